#pragma once

// The layout of a Windows bitmap file, checked from its first bytes against
// the file's size before the rest is read. Internal to the image library.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "image/raster_image.h"

namespace qv {

constexpr std::size_t kBmpFileHeaderBytes = 14;
// The file header's field holding the file's size.
constexpr std::size_t kBmpSizeField = 2;
// The file header and the bitmap header's size field: enough to judge a file.
constexpr std::size_t kBmpHeadBytes = kBmpFileHeaderBytes + 4;
// The largest bitmap header defined is 124 bytes; more is damage.
constexpr std::size_t kBmpMaxHeaderBytes = 1024;
// Palettes hold at most 256 entries of 4 bytes.
constexpr std::size_t kBmpMaxPaletteBytes = 1024;

struct BmpLayout {
  std::size_t headerSize = 0;
  std::uint64_t pixelOffset = 0;
  std::uint64_t paletteBytes = 0;  // what lies between the header and the pixels
};

// False unless head starts a bitmap whose size field is fileSize and whose
// header and pixel offset fit in it.
bool BmpCheckHead(std::span<const std::uint8_t> head, std::uint64_t fileSize, BmpLayout* out);

// One page from the parts of a bitmap file; null with the reason when they
// are refused.
RasterImageListPtr BmpPagesFromParts(std::span<const std::uint8_t> header, std::span<const std::uint8_t> palette,
                                     std::span<const std::uint8_t> bits, std::uint16_t* status, bool convert,
                                     std::string* reason);

}  // namespace qv
