// Windows bitmaps: a 14-byte file header, then the packed bitmap as in
// memory. Every size and offset is checked against the file's bytes.

#include "image/bmp_file.h"

#include <algorithm>

#include "image/image_files.h"
#include "image/paper_level.h"
#include "platform/core/byte_order.h"

namespace qv {

namespace {

// Place of the 32-bit little-endian pixel offset, counted from the start of the file.
constexpr std::size_t kBfOffBits = 10;

// Gives the caller's null result and its reason in one return; reason may be null.
RasterImageListPtr Refuse(std::string* reason, const char* why) {
  if (reason) *reason = why;
  return nullptr;
}

}  // namespace

// Takes the file size apart from the bytes, so the start of a file is enough to check it. On
// failure *out stays untouched.
bool BmpCheckHead(std::span<const std::uint8_t> head, std::uint64_t fileSize, BmpLayout* out) {
  if (head.size() < kBmpHeadBytes || head[0] != 'B' || head[1] != 'M') return false;
  if (GetU32LE(head.data() + kBmpSizeField) != fileSize) return false;
  // Held in 64 bits so that adding the file header size to a huge stored value cannot wrap around.
  const std::uint64_t headerSize = GetU32LE(head.data() + kBmpFileHeaderBytes);
  const std::uint64_t pixelOffset = GetU32LE(head.data() + kBfOffBits);
  if (headerSize < dibfield::kHeaderBytes || headerSize > kBmpMaxHeaderBytes) return false;
  // Keeps the palette subtraction below from going negative. With a 40-byte header, an offset of
  // 62 leaves 62 - 40 - 14 = 8 palette bytes, two entries.
  if (pixelOffset < kBmpFileHeaderBytes + headerSize) return false;
  if (pixelOffset >= fileSize) return false;  // no pixel bytes after the header
  out->headerSize = static_cast<std::size_t>(headerSize);
  out->pixelOffset = pixelOffset;
  out->paletteBytes = pixelOffset - headerSize - kBmpFileHeaderBytes;
  return true;
}

// The header must reach past its compression field, which the minimum size in BmpCheckHead
// ensures. Success gives a list of one image.
RasterImageListPtr BmpPagesFromParts(std::span<const std::uint8_t> header, std::span<const std::uint8_t> palette,
                                     std::span<const std::uint8_t> bits, std::uint16_t* status, bool convert,
                                     std::string* reason) {
  const std::uint16_t code = GetU32LE(header.data() + dibfield::kCompression) != 0 ? kBmpCompressedStatus : 0;
  // Set before the refusal, since a compressed and a damaged bitmap both return null and the
  // status tells them apart.
  if (status) *status = code;
  if (code) return Refuse(reason, "compressed bitmaps cannot be read");

  RasterImagePtr image = ImgFromDibParts(header, palette, bits);
  if (!image) return Refuse(reason, "damaged bitmap");
  // A resolution no scanner gives counts as none, as for TIFF pages.
  if (!ImgIsPlausibleDpi(ImgGetXDpi(image.get()))) ImgSetXDpi(image.get(), kImgDefaultDpi);
  if (!ImgIsPlausibleDpi(ImgGetYDpi(image.get()))) ImgSetYDpi(image.get(), kImgDefaultDpi);
  if (convert) {
    const int type = ImgGetType(image.get());
    // Grey pages are thresholded into a new image that replaces the old one; bi-level pages pass
    // through as they are.
    if (type == kImgGrey256) {
      RasterImagePtr bilevel = ImgAllocEmpty();
      if (!bilevel || ImgThresholdEven(bilevel.get(), image.get()) != kImgOk) return Refuse(reason, "out of memory");
      image = std::move(bilevel);
    } else if (type != kImgBilevel) {
      return Refuse(reason, "only bi-level and 256-grey bitmaps can be converted");
    }
  }
  RasterImageListPtr list = ImgListCreate();
  if (!list || ImgAddToList(list.get(), std::move(image)) != kImgOk) return Refuse(reason, "out of memory");
  return list;
}

// When the head is refused, *status is not written, so the caller should set it beforehand. The
// checked offsets keep all three spans within data.
RasterImageListPtr ImgReadBmpBytes(std::span<const std::uint8_t> data, std::uint16_t* status, bool convert) {
  BmpLayout l;
  if (!BmpCheckHead(data, data.size(), &l)) return nullptr;
  if (data.size() < kBmpFileHeaderBytes + l.headerSize) return nullptr;
  return BmpPagesFromParts(data.subspan(kBmpFileHeaderBytes, l.headerSize),
                           data.subspan(kBmpFileHeaderBytes + l.headerSize, static_cast<std::size_t>(l.paletteBytes)),
                           data.subspan(static_cast<std::size_t>(l.pixelOffset)), status, convert, nullptr);
}

std::vector<std::uint8_t> ImgEncodeBmp(const RasterImage& image) {
  // Four bytes for each of 2^bits colours: 8 bytes at 1 bit, 1024 at 8 bits, none above that.
  const std::size_t paletteBytes = image.bitCount() <= 8 ? 4u << image.bitCount() : 0;
  const std::size_t headerBytes = dibfield::kHeaderBytes;
  const std::size_t pixelBytes = image.pixelBytes();
  ByteWriter w(ByteOrder::Little);
  w.u8('B');
  w.u8('M');
  // BmpCheckHead compares this total with the real file size, so it must count every part written
  // below.
  w.u32(static_cast<std::uint32_t>(kBmpFileHeaderBytes + headerBytes + paletteBytes + pixelBytes));
  w.u16(0);
  w.u16(0);
  w.u32(static_cast<std::uint32_t>(kBmpFileHeaderBytes + headerBytes + paletteBytes));
  w.bytes(image.dib.data(), headerBytes);
  // The image's palette holds 2^bits entries for every palette type.
  const std::size_t have = 4 * static_cast<std::size_t>(image.paletteEntries());
  w.bytes(image.palette(), std::min(have, paletteBytes));
  // Fills a short palette up to its full size, because the pixel offset already written counts on
  // it: 16 entries at 8 bits give 64 bytes and 960 zeros.
  w.zeros(paletteBytes - std::min(have, paletteBytes));
  w.bytes(image.bits(), pixelBytes);
  return w.take();
}

}  // namespace qv
