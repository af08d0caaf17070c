// Any bytes as a MIDI file read with raw events, its notes then paired and
// their overlaps resolved as when raw events are turned off, and the song written.

#include <cstddef>
#include <cstdint>

#include "midi/model/mid_doc_context.h"
#include "midi/model/smf_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qv::midi;
  CMidDocContext doc;
  MidScopedDocument scope(doc);
  doc.rawEventMode = true;
  try {
    MidReadMidiBytes({data, size}, "fuzz.mid");
    doc.rawEventMode = false;
    doc.song.ResolveAllNoteOverlaps();
    (void)MidWriteMidiBytes(MidMatchingSaveType());
  } catch (const MidFileError&) {
  }
  return 0;
}
