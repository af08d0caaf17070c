// Reads any bytes as a MIDI file, then writes the song again.

#include <cstddef>
#include <cstdint>

#include "midi/model/mid_doc_context.h"
#include "midi/model/smf_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qv::midi;
  CMidDocContext doc;
  MidScopedDocument scope(doc);
  try {
    MidReadMidiBytes({data, size}, "fuzz");
    MidWriteMidiBytes(MidSaveType::Format1);
    MidWriteMidiBytes(MidSaveType::RiffFormat0);
  } catch (const MidFileError&) {
  }
  return 0;
}
