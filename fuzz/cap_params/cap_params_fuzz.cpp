// Stored capture-object state: any bytes are loaded or refused, never read
// past, and never open a file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "capturedmo/dxdorn.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qv::cap::CDXDORN object;
  qv::cap::MemoryByteStream stream(std::vector<std::uint8_t>(data, data + size));
  object.Load(&stream);
  return 0;
}
