// Reads any bytes as a drum style file, renders it into a small song and
// writes it again.

#include <cstddef>
#include <cstdint>

#include "midi/model/drum_style.h"
#include "midi/model/mid_doc_context.h"
#include "platform/core/byte_order.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qv::midi;
  DrumStyle style;
  try {
    style.FromBytes({data, size}, true);
  } catch (const qv::FormatError&) {
    return 0;
  }
  for (int m = 0; m < 4; ++m) {
    style.StartMeasure(m);
    while (const DrumStyleNote* n = style.NextNote()) {
      n->GetOffset(384, 4);
      n->GetLength(288, 3);
    }
  }
  style.ToBytes();
  return 0;
}
