// Windows bitmaps: a 14-byte file header, then the packed bitmap as in
// memory. Every size and offset is checked against the file's bytes.

#include <algorithm>

#include "image/image_files.h"
#include "platform/core/byte_order.h"

namespace qv {

RasterImageListPtr ImgReadBmpBytes(std::span<const std::uint8_t> data, std::uint16_t* status, bool convert) {
  const std::size_t n = data.size();
  if (n < 8 || data[0] != 'B' || data[1] != 'M') return nullptr;
  if (GetU32LE(data.data() + 2) != n || n < 18) return nullptr;
  const std::uint64_t headerSize = GetU32LE(data.data() + 14);
  const std::uint64_t pixelOffset = GetU32LE(data.data() + 10);
  if (headerSize < dibfield::kHeaderBytes || pixelOffset < 14 + headerSize) return nullptr;
  const std::uint64_t paletteBytes = pixelOffset - headerSize - 14;
  if (14 + headerSize + paletteBytes >= n) return nullptr;  // no pixel bytes after them

  const auto header = data.subspan(14, static_cast<std::size_t>(headerSize));
  const std::uint16_t code = GetU32LE(header.data() + dibfield::kCompression) != 0 ? kBmpCompressedStatus : 0;
  if (status) *status = code;
  if (code) return nullptr;

  const auto palette = data.subspan(static_cast<std::size_t>(14 + headerSize), static_cast<std::size_t>(paletteBytes));
  RasterImagePtr image = ImgFromDibParts(header, palette, data.subspan(static_cast<std::size_t>(pixelOffset)));
  if (!image) return nullptr;
  if (convert) {
    const int type = ImgGetType(image.get());
    if (type == kImgGrey256) {
      RasterImagePtr bilevel = ImgAllocEmpty();
      if (!bilevel || ImgThreshold(bilevel.get(), image.get(), ImgAutoThreshold(image.get())) != kImgOk)
        return nullptr;
      image = std::move(bilevel);
    } else if (type != kImgBilevel) {
      return nullptr;
    }
  }
  RasterImageListPtr list = ImgListCreate();
  if (!list || ImgAddToList(list.get(), std::move(image)) != kImgOk) return nullptr;
  return list;
}

std::vector<std::uint8_t> ImgEncodeBmp(const RasterImage& image) {
  const std::size_t paletteBytes = image.bitCount() <= 8 ? 4u << image.bitCount() : 0;
  const std::size_t headerBytes = dibfield::kHeaderBytes;
  const std::size_t pixelBytes = image.pixelBytes();
  ByteWriter w(ByteOrder::Little);
  w.u8('B');
  w.u8('M');
  w.u32(static_cast<std::uint32_t>(14 + headerBytes + paletteBytes + pixelBytes));
  w.u16(0);
  w.u16(0);
  w.u32(static_cast<std::uint32_t>(14 + headerBytes + paletteBytes));
  w.bytes(image.dib.data(), headerBytes);
  // The image's palette holds 2^bits entries for every palette type.
  const std::size_t have = 4 * static_cast<std::size_t>(image.paletteEntries());
  w.bytes(image.palette(), std::min(have, paletteBytes));
  w.zeros(paletteBytes - std::min(have, paletteBytes));
  w.bytes(image.bits(), pixelBytes);
  return w.take();
}

}  // namespace qv
