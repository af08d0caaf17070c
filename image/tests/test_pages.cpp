/*
 * Makes repeatable pages for the image tests and the tools to check them. Patterns depend only on
 * their arguments, so a failing comparison can be reproduced. The TIFF helpers encode such noise
 * pages in memory and then walk the directory chain of the result, which tells a test where each
 * page's directory begins.
 */
#include "test_pages.h"

#include <cmath>

#include "image/image_files.h"
#include "image/image_geometry.h"
#include "platform/core/byte_order.h"

namespace qv::test {

// ImgCreate takes the height first, the reverse of the order used here.
RasterImagePtr BlankPage(std::int32_t width, std::int32_t height) { return ImgCreate(height, width); }

RasterImagePtr GreyPattern(std::int32_t width, std::int32_t height) {
  RasterImagePtr image = ImgAllocEmpty();
  ImgInit(image.get(), height, width, kImgGrey256);
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x) image->row(y)[x] = static_cast<std::uint8_t>((x * 7 + y * 13) % 256);
  return image;
}

RasterImagePtr BilevelPattern(std::int32_t width, std::int32_t height, unsigned seed) {
  RasterImagePtr image = BlankPage(width, height);
  unsigned v = seed * 2654435761u + 1;
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x) {
      // A linear congruential step that relies on unsigned wrap-around. Bit 16 is used because the
      // low bits of such a generator repeat after very short periods.
      v = v * 1103515245u + 12345u;
      if ((v >> 16) & 1) ImgSetBit(image->row(y), x);
    }
  return image;
}

void DrawStaves(RasterImage* page, std::int32_t x0, std::int32_t x1, std::int32_t top, int staves, int spacing,
                int staffGap, double rise) {
  for (int k = 0; k < staves; ++k)
    for (int line = 0; line < 5; ++line)
      for (std::int32_t x = x0; x < x1; ++x) {
        // Rows count downwards, so a rise is subtracted: with top 200 and rise 1, the first line
        // is at row 195 after 500 pixels.
        const auto y =
            static_cast<std::int32_t>(std::lround(top + k * staffGap + line * spacing - (x - x0) * rise / 100.0));
        // Only rows are clipped to the page; the caller keeps x0 and x1 within its width.
        for (int t = 0; t < 2; ++t)
          if (y + t >= 0 && y + t < page->height()) ImgSetBit(page->row(y + t), x);
      }
}

std::string ComparePixels(const RasterImage& a, const RasterImage& b) {
  if (a.width() != b.width() || a.height() != b.height() || a.bitCount() != b.bitCount())
    return "size " + std::to_string(a.width()) + "x" + std::to_string(a.height()) + "/" + std::to_string(a.bitCount()) +
           " vs " + std::to_string(b.width()) + "x" + std::to_string(b.height()) + "/" + std::to_string(b.bitCount());
  for (std::int32_t y = 0; y < a.height(); ++y)
    for (std::int32_t x = 0; x < a.width(); ++x) {
      // Bi-level rows are compared bit by bit up to the width, so padding bits after the last
      // pixel don't count.
      const bool differ = a.bitCount() == 1 ? ImgBitAt(a.row(y), x) != ImgBitAt(b.row(y), x)
                                            : a.row(y)[x * a.bitCount() / 8] != b.row(y)[x * a.bitCount() / 8];
      if (differ) return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    }
  return "";
}

std::string DataPath(const char* name) { return std::string(QV_TEST_DATA_DIR) + "/" + name; }

std::vector<std::uint8_t> TiffOfPages(int pages, int compression) {
  std::vector<RasterImagePtr> owned;
  std::vector<const RasterImage*> raw;
  for (int k = 0; k < pages; ++k) {
    // A different seed for each page lets a test notice pages that are swapped or repeated.
    owned.push_back(BilevelPattern(300, 200, static_cast<unsigned>(k + 1)));
    raw.push_back(owned.back().get());
  }
  std::vector<std::uint8_t> bytes;
  if (ImgEncodeTiff(raw, compression, &bytes) != kImgOk) bytes.clear();
  return bytes;
}

std::vector<std::uint32_t> TiffDirectoryOffsets(const std::vector<std::uint8_t>& bytes) {
  constexpr std::uint32_t kEntryBytes = 12;
  std::vector<std::uint32_t> offsets;
  if (bytes.size() < 8) return offsets;
  // A directory is a 2-byte entry count, 12 bytes per entry and the 4-byte offset of the next one:
  // at offset 8 with 10 entries, that link is at 8 + 2 + 120 = 130. The limit of 64 ends a chain
  // that loops back on itself.
  for (std::uint32_t at = GetU32LE(bytes.data() + 4); at != 0 && at + 2 <= bytes.size() && offsets.size() < 64;) {
    offsets.push_back(at);
    const std::uint32_t next = at + 2 + kEntryBytes * GetU16LE(bytes.data() + at);
    if (next + 4 > bytes.size()) break;
    at = GetU32LE(bytes.data() + next);
  }
  return offsets;
}

}  // namespace qv::test
