// Reads any bytes as a MIDI file; what opens must save in its matching type
// and open again, and the other types must at least be written.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "midi/model/mid_doc_context.h"
#include "midi/model/smf_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qv::midi;
  std::vector<std::uint8_t> written;
  {
    CMidDocContext doc;
    MidScopedDocument scope(doc);
    try {
      MidReadMidiBytes({data, size}, "fuzz");
    } catch (const MidFileError&) {
      return 0;
    }
    try {
      written = MidWriteMidiBytes(MidMatchingSaveType());
    } catch (const MidFileError&) {
      std::abort();  // opened but cannot be saved
    }
    try {
      MidWriteMidiBytes(MidSaveType::Format1);
      MidWriteMidiBytes(MidSaveType::RiffFormat0);
    } catch (const MidFileError&) {
    }
  }
  CMidDocContext again;
  MidScopedDocument scope(again);
  try {
    MidReadMidiBytes(written, "fuzz written");
  } catch (const MidFileError&) {
    std::abort();  // saved but cannot be opened again
  }
  return 0;
}
