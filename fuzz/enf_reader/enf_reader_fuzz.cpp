// Any bytes through the score file reader; what it reads is written again.

#include <cstddef>
#include <cstdint>
#include <span>

#include "score/objects/enf_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qv::CEnfDocument doc;
  if (doc.ReadEnfBytes(std::span(data, size))) doc.WriteEnfBytes();
  return 0;
}
