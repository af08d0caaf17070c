// Any bytes as a MIDI file, then the karaoke lines of its lyrics, with and
// without dashes, and the lines followed through the whole song.

#include <cstddef>
#include <cstdint>

#include "midi/model/mid_doc_context.h"
#include "midi/model/smf_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qv::midi;
  CMidDocContext doc;
  MidScopedDocument scope(doc);
  try {
    MidReadMidiBytes({data, size}, "fuzz.kar");
  } catch (const MidFileError&) {
    return 0;
  }
  constexpr int kSteps = 64;
  for (const bool dashes : {false, true}) {
    doc.BuildLyricLines(dashes);
    doc.ResetLyricPositions();
    const std::int64_t step = doc.songLength / kSteps + 1;
    for (std::int64_t t = 0; t <= doc.songLength; t += step) doc.AdvanceLyricPositions(t);
  }
  return 0;
}
