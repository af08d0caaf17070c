// Any bytes through the bitmap reader and the packed-bitmap exchange.

#include <cstddef>
#include <cstdint>

#include "image/image_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  std::uint16_t status = 0;
  qv::ImgReadBmpBytes(bytes, &status, false);
  qv::ImgReadBmpBytes(bytes, nullptr, true);
  qv::ImgFromPackedDibNew(bytes);
  qv::ImgTakeMessages();
  return 0;
}
