// The renderer's MIDI check must refuse any bytes with FormatError, never
// read past them.
#include <cstddef>
#include <cstdint>
#include <span>

#include "midi2wave/midi_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    qv::m2w::M2wScanMidi(qv::m2w::M2wUnwrapRiffMidi(std::span(data, size)));
  } catch (const qv::FormatError&) {
  }
  return 0;
}
