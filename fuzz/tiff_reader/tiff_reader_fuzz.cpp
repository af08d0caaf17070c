// Any bytes through the TIFF reader, as stored and converted to bi-level.

#include <cstddef>
#include <cstdint>

#include "image/image_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  std::uint16_t compression = 0;
  qv::ImgReadTiffBytes(bytes, false, false, &compression);
  qv::ImgReadTiffBytes(bytes, true, false, nullptr);
  qv::ImgTakeMessages();
  return 0;
}
