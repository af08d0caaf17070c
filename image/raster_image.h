#pragma once

// A scanned page in memory: a packed device-independent bitmap (40-byte
// header, palette, rows stored bottom-up on 4-byte strides), plus where it
// lies in the image it was derived from. Library bit sense: in a bi-level
// image a set bit is black, the leftmost pixel is the high bit.
//
// Geometry is in image_geometry.h, files in image_files.h, the display sense
// and image handles in image_handle.h.

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace qv {

// Status results of the image library.
enum : int {
  kImgOk = 0,
  kImgNoImage = -1,  // no image, no memory, or input refused
  kImgWriteFailed = -2,
  kImgTypeNotSupported = -4,
  kImgTiffError = -5,
  kImgPageNotInFile = -2006,
  kImgFileUnreadable = -2010,
  kImgCompressedBitmap = -2040,
};

enum ImgType : int {
  kImgBilevel = 0,
  kImgGrey256 = 1,
  kImgRgb = 2,
  kImgPalette256 = 3,
  kImgGrey16 = 4,
};

// Offsets of the BITMAPINFOHEADER fields, little-endian.
namespace dibfield {
constexpr std::size_t kSize = 0, kWidth = 4, kHeight = 8, kPlanes = 12, kBitCount = 14, kCompression = 16,
                      kSizeImage = 20, kXPelsPerMeter = 24, kYPelsPerMeter = 28, kClrUsed = 32, kClrImportant = 36;
constexpr std::size_t kHeaderBytes = 40;
}  // namespace dibfield

// Pages larger than this are refused as input damage rather than allocated.
constexpr std::int32_t kImgMaxSide = 100000;
constexpr std::uint64_t kImgMaxPixelBytes = 1ull << 28;
// A file's pages together may take this many pixel bytes per byte of the
// file (or one largest page, whichever is more): compressed blank pages
// shrink a thousandfold, and a few kilobytes must not claim gigabytes.
constexpr std::uint64_t kImgMaxExpansion = 1024;

class RasterImage {
 public:
  std::vector<std::uint8_t> dib;  // empty in an empty image
  std::uint32_t tag = 0;
  double placeX = 0, placeY = 0, placeAngle = 0;

  bool empty() const { return dib.size() < dibfield::kHeaderBytes; }
  std::uint32_t headerU32(std::size_t at) const;
  void setHeaderU32(std::size_t at, std::uint32_t v);
  std::int32_t width() const { return static_cast<std::int32_t>(headerU32(dibfield::kWidth)); }
  std::int32_t height() const { return static_cast<std::int32_t>(headerU32(dibfield::kHeight)); }
  std::uint16_t bitCount() const;
  std::int32_t stride() const;
  std::uint32_t paletteEntries() const { return headerU32(dibfield::kClrUsed); }
  std::uint8_t* palette() { return dib.data() + dibfield::kHeaderBytes; }
  const std::uint8_t* palette() const { return dib.data() + dibfield::kHeaderBytes; }
  std::uint8_t* bits() { return palette() + 4 * paletteEntries(); }
  const std::uint8_t* bits() const { return palette() + 4 * paletteEntries(); }
  std::size_t pixelBytes() const { return static_cast<std::size_t>(stride()) * static_cast<std::size_t>(height()); }
  // Row y counted from the top of the picture.
  std::uint8_t* row(std::int32_t y) { return bits() + static_cast<std::size_t>(height() - 1 - y) * stride(); }
  const std::uint8_t* row(std::int32_t y) const {
    return bits() + static_cast<std::size_t>(height() - 1 - y) * stride();
  }
  // Palette entry i as blue, green, red.
  int paletteLuma(std::uint32_t i) const;
};

using RasterImagePtr = std::unique_ptr<RasterImage>;

std::int32_t ImgStrideFor(int bitsPerPixel, std::int32_t width);

// Creation and access.
RasterImagePtr ImgAllocEmpty();
int ImgInit(RasterImage* image, std::int32_t height, std::int32_t width, int type);
RasterImagePtr ImgCreate(std::int32_t height, std::int32_t width);
std::uint8_t* ImgGetBits(RasterImage* image);
std::int32_t ImgGetStride(const RasterImage* image);
std::uint8_t* ImgGetRow(RasterImage* image, std::int32_t y);
int ImgGetType(const RasterImage* image);

// Resolution is held as pixels per metre. Dots per inch convert with the
// exact factor, rounded, so that 300 dpi is stored as 11811 and reads back
// as 300 (the older factor of 39 stored 11700, which other programs read as
// 297 dpi).
constexpr double kPelsPerMeterPerDpi = 39.3701;
int ImgDpiFromPelsPerMeter(std::uint32_t pelsPerMeter);
std::uint32_t ImgPelsPerMeterFromDpi(int dpi);
int ImgGetXDpi(const RasterImage* image);
int ImgGetYDpi(const RasterImage* image);
void ImgSetXDpi(RasterImage* image, int dpi);
void ImgSetYDpi(RasterImage* image, int dpi);
RasterImage* ImgSetXPelsPerMeter(RasterImage* image, std::uint32_t value);
RasterImage* ImgSetYPelsPerMeter(RasterImage* image, std::uint32_t value);
// Resolutions outside this range are taken as absent: a header left at 0,
// or a value no scanner makes, would otherwise scale every measure of the
// page wrongly. Readers put kImgDefaultDpi in their place.
constexpr double kImgMinPlausibleDpi = 10;
constexpr double kImgMaxPlausibleDpi = 12800;
constexpr int kImgDefaultDpi = 200;
bool ImgIsPlausibleDpi(double dpi);
// Copies the resolution through the dpi accessors.
void ImgCopyResolution(RasterImage* dst, const RasterImage* src);

// Conversions. dst must be empty.
int ImgCopy(RasterImage* dst, const RasterImage* src);
int ImgThreshold(RasterImage* dst, const RasterImage* src, int threshold);
int ImgAutoThreshold(const RasterImage* image);
int ImgRgbToGrey(RasterImage* dst, const RasterImage* src);
// Converts and consumes the source.
RasterImagePtr ImgRgbToGreyReplace(RasterImagePtr src);
int ImgChangeType(RasterImage* image, int threshold);
// 0, or kImgTypeNotSupported for types other than bi-level and 256-grey.
int ImgInvert(RasterImage* image);
// Replaces image's fields by those of from (the "replace" operations).
void ImgTakeOver(RasterImage* image, RasterImage&& from);

// Exchange with packed device-independent bitmaps (clipboard, scanner,
// BMP files). Every header field is checked against the bytes given;
// top-down bitmaps are turned the right way up. Palette images become grey
// through their palette, so colour palettes do not read as index values.
int ImgFromPackedDib(std::span<const std::uint8_t> packed, RasterImage* image);
RasterImagePtr ImgFromPackedDibNew(std::span<const std::uint8_t> packed);
// The bytes of pixels a bitmap header describes; 0 for a header refused.
std::size_t ImgDibPixelBytes(std::span<const std::uint8_t> header);
RasterImagePtr ImgFromDibParts(std::span<const std::uint8_t> header, std::span<const std::uint8_t> palette,
                               std::span<const std::uint8_t> bits);

// The pages of a multi-page file; owns its images.
class RasterImageList {
 public:
  int count() const { return static_cast<int>(m_items.size()); }
  int capacity() const { return m_capacity; }
  RasterImage* get(int index) const { return m_items[static_cast<std::size_t>(index)].get(); }
  std::vector<RasterImagePtr>& items() { return m_items; }

 private:
  friend int ImgAddToList(RasterImageList*, RasterImagePtr);
  friend int ImgListReserve(RasterImageList*, int);
  std::vector<RasterImagePtr> m_items;
  int m_capacity = 0;
};
using RasterImageListPtr = std::unique_ptr<RasterImageList>;

RasterImageListPtr ImgListCreate();
// Takes the image; grows the list by 128 entries at a time. Out of memory
// is reported ("AddImage", "Out of memory") and returned as -1.
int ImgAddToList(RasterImageList* list, RasterImagePtr image);
int ImgListReserve(RasterImageList* list, int capacity);

// Diagnostics. Level-1 messages go to the standard error stream; every
// message (and every error) is also kept in a bounded in-memory list, which
// the error report and tests read. Errors never end the process.
struct ImgMessage {
  std::string function;
  int level = 0;  // 0 for errors
  std::string text;
};
void ImgLog(const char* function, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
void ImgError(const char* function, const char* format, ...) __attribute__((format(printf, 2, 3)));
std::vector<ImgMessage> ImgTakeMessages();
// The kept messages, left in the list.
std::vector<ImgMessage> ImgPeekMessages();
// Whether level-1 messages and errors also go to the standard error stream
// (on by default). A tool that reports failures itself turns it off.
void ImgEchoMessages(bool on);

}  // namespace qv
