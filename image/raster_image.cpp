/*
 * Holds a page as one little-endian bitmap buffer of header, palette and pixel rows, and makes,
 * converts and imports such pages. ImgInit lays out the buffer, and thresholding, grey conversion
 * and bitmap import all fill an image it has prepared. ImgGetType derives the kind of page from
 * the header and palette on each call, and ImgInvert and ImgChangeType choose their path by it.
 * Bitmap input passes through ParseDibHeader before BuildFromDib touches its pixels. Messages from
 * any thread go to one bounded list guarded by a mutex.
 */
#include "image/raster_image.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <deque>
#include <limits>
#include <mutex>
#include <new>

#include "image/paper_level.h"
#include "platform/core/byte_order.h"

namespace qv {

using namespace dibfield;

std::uint32_t RasterImage::headerU32(std::size_t at) const { return empty() ? 0 : GetU32LE(dib.data() + at); }

void RasterImage::setHeaderU32(std::size_t at, std::uint32_t v) {
  if (!empty()) PutU32LE(dib.data() + at, v);
}

std::uint16_t RasterImage::bitCount() const { return empty() ? 0 : GetU16LE(dib.data() + kBitCount); }

// An empty image gives 0, since a bit count of 0 leaves (31 >> 3) & ~3 = 0.
std::int32_t RasterImage::stride() const { return ImgStrideFor(bitCount(), width()); }

// A plain sum of the three colour bytes, 0 to 765, not an average. The index is not checked
// against the palette.
int RasterImage::paletteLuma(std::uint32_t i) const {
  const std::uint8_t* p = palette() + 4 * i;
  return p[0] + p[1] + p[2];
}

std::int32_t ImgStrideFor(int bitsPerPixel, std::int32_t width) {
  // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) >> 3
  // is 18, and masking gives 16. The product is taken in 64 bits so that a wide row cannot
  // overflow it.
  std::int64_t bytes = ((static_cast<std::int64_t>(bitsPerPixel) * width + 31) >> 3) & ~std::int64_t{3};
  return static_cast<std::int32_t>(bytes);
}

RasterImagePtr ImgAllocEmpty() {
  try {
    return std::make_unique<RasterImage>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int ImgInit(RasterImage* image, std::int32_t height, std::int32_t width, int type) {
  // Both tables are indexed by the type value, so their order must follow the type constants.
  static constexpr int kEntries[] = {2, 256, 0, 256, 16};
  static constexpr int kBits[] = {1, 8, 24, 8, 4};
  if (type < 0 || type > 4) return kImgTypeNotSupported;
  if (!image || width <= 0 || height <= 0 || width > kImgMaxSide || height > kImgMaxSide) return kImgNoImage;
  const int entries = kEntries[type];
  const int bits = kBits[type];
  const std::int32_t stride = ImgStrideFor(bits, width);
  const std::uint64_t pixelBytes = static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(height);
  if (pixelBytes > kImgMaxPixelBytes) return kImgNoImage;

  std::vector<std::uint8_t> dib;
  try {
    // Zeroed pixels make a new bi-level page blank white, as palette entry 0 is white;
    // ImgThreshold relies on this and sets only the black bits. A new grey page is black instead.
    dib.assign(kHeaderBytes + 4 * entries + pixelBytes, 0);
  } catch (const std::bad_alloc&) {
    return kImgNoImage;
  }
  std::uint8_t* h = dib.data();
  PutU32LE(h + kSize, kHeaderBytes);
  PutU32LE(h + kWidth, static_cast<std::uint32_t>(width));
  PutU32LE(h + kHeight, static_cast<std::uint32_t>(height));
  PutU16LE(h + kPlanes, 1);
  PutU16LE(h + kBitCount, static_cast<std::uint16_t>(bits));
  PutU32LE(h + kSizeImage, static_cast<std::uint32_t>(pixelBytes));
  PutU32LE(h + kXPelsPerMeter, 7800);
  PutU32LE(h + kYPelsPerMeter, 7800);
  PutU32LE(h + kClrUsed, static_cast<std::uint32_t>(entries));
  PutU32LE(h + kClrImportant, static_cast<std::uint32_t>(entries));
  std::uint8_t* pal = h + kHeaderBytes;
  if (type == kImgBilevel) {
    pal[0] = pal[1] = pal[2] = 255;  // entry 1 stays black
  } else {
    // Sixteen levels are spread over the full range: 15 * 17 = 255.
    const int step = type == kImgGrey16 ? 17 : 1;
    for (int i = 0; i < entries; ++i)
      pal[4 * i] = pal[4 * i + 1] = pal[4 * i + 2] = static_cast<std::uint8_t>(i * step);
  }
  // The image is changed only from here on, after every check and the allocation, so a failed call
  // leaves its old contents in place.
  image->dib = std::move(dib);
  image->placeX = image->placeY = image->placeAngle = 0;
  image->tag = 0;
  return kImgOk;
}

RasterImagePtr ImgCreate(std::int32_t height, std::int32_t width) {
  RasterImagePtr image = ImgAllocEmpty();
  if (!image || ImgInit(image.get(), height, width, kImgBilevel) != kImgOk) return nullptr;
  return image;
}

std::uint8_t* ImgGetBits(RasterImage* image) { return image && !image->empty() ? image->bits() : nullptr; }
std::int32_t ImgGetStride(const RasterImage* image) { return image ? image->stride() : 0; }
std::uint8_t* ImgGetRow(RasterImage* image, std::int32_t y) { return image->row(y); }

int ImgGetType(const RasterImage* image) {
  if (!image || image->empty()) return kImgTypeNotSupported;
  switch (image->bitCount()) {
    case 1:
      return kImgBilevel;
    case 4:
      return kImgGrey16;
    case 24:
      return kImgRgb;
    case 8: {
      // An 8-bit page counts as grey only if its palette is the exact ramp 0 to 255. A shorter or
      // altered palette makes it kImgPalette256, which ImgInvert and ImgChangeType refuse.
      if (image->paletteEntries() != 256) return kImgPalette256;
      const std::uint8_t* p = image->palette();
      for (int i = 0; i < 256; ++i)
        if (p[4 * i] != i || p[4 * i + 1] != i || p[4 * i + 2] != i) return kImgPalette256;
      return kImgGrey256;
    }
    default:
      return kImgTypeNotSupported;
  }
}

int ImgDpiFromPelsPerMeter(std::uint32_t pelsPerMeter) {
  return static_cast<int>(std::lround(pelsPerMeter / kPelsPerMeterPerDpi));
}
std::uint32_t ImgPelsPerMeterFromDpi(int dpi) {
  // A zero or negative dpi is stored as 0.
  return dpi <= 0 ? 0 : static_cast<std::uint32_t>(std::lround(dpi * kPelsPerMeterPerDpi));
}
int ImgGetXDpi(const RasterImage* image) { return ImgDpiFromPelsPerMeter(image->headerU32(kXPelsPerMeter)); }
int ImgGetYDpi(const RasterImage* image) { return ImgDpiFromPelsPerMeter(image->headerU32(kYPelsPerMeter)); }
bool ImgIsPlausibleDpi(double dpi) { return dpi >= kImgMinPlausibleDpi && dpi <= kImgMaxPlausibleDpi; }
void ImgSetXDpi(RasterImage* image, int dpi) { image->setHeaderU32(kXPelsPerMeter, ImgPelsPerMeterFromDpi(dpi)); }
void ImgSetYDpi(RasterImage* image, int dpi) { image->setHeaderU32(kYPelsPerMeter, ImgPelsPerMeterFromDpi(dpi)); }
RasterImage* ImgSetXPelsPerMeter(RasterImage* image, std::uint32_t value) {
  image->setHeaderU32(kXPelsPerMeter, value);
  return image;
}
RasterImage* ImgSetYPelsPerMeter(RasterImage* image, std::uint32_t value) {
  image->setHeaderU32(kYPelsPerMeter, value);
  return image;
}
// The values pass through whole dpi, so they may shift a little: 7800 pixels per metre reads as
// 198 dpi and is written as 7795.
void ImgCopyResolution(RasterImage* dst, const RasterImage* src) {
  ImgSetXDpi(dst, ImgGetXDpi(src));
  ImgSetYDpi(dst, ImgGetYDpi(src));
}

int ImgCopy(RasterImage* dst, const RasterImage* src) {
  if (!dst || !src || src->empty()) return kImgNoImage;
  try {
    dst->dib = src->dib;
  } catch (const std::bad_alloc&) {
    return kImgNoImage;
  }
  // The buffer copy already brought the resolution over; this rewrites it rounded to whole dpi, so
  // the two headers can differ in these fields.
  ImgCopyResolution(dst, src);
  dst->placeX = src->placeX;
  dst->placeY = src->placeY;
  dst->placeAngle = src->placeAngle;
  dst->tag = src->tag;
  return kImgOk;
}

// Levels strictly below threshold turn black: with 128, level 127 is black and 128 white. dst must
// be another image than src, because ImgInit replaces its buffer before the source rows are read.
int ImgThreshold(RasterImage* dst, const RasterImage* src, int threshold) {
  if (!src || src->empty()) return kImgNoImage;
  if (src->bitCount() != 8) return kImgTypeNotSupported;
  const std::int32_t w = src->width(), h = src->height();
  int rc = ImgInit(dst, h, w, kImgBilevel);
  if (rc != kImgOk) return rc;
  ImgCopyResolution(dst, src);
  for (std::int32_t y = 0; y < h; ++y) {
    const std::uint8_t* in = src->row(y);
    std::uint8_t* out = dst->row(y);
    // The leftmost pixel is the highest bit of its byte: x = 10 falls in byte 1 under mask 0x20.
    for (std::int32_t x = 0; x < w; ++x)
      if (in[x] < threshold) out[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
  }
  return kImgOk;
}

// Tries each cut t and keeps the one whose two-level picture (each pixel replaced by the mean of
// its side) correlates best with the grey page. Expects a non-empty 8-bit page. With half the
// pixels at 50 and half at 200, every t from 50 to 199 scores 1; the first is kept and 70 is
// returned.
int ImgAutoThreshold(const RasterImage* image) {
  const std::int32_t w = image->width(), h = image->height();
  double p[256] = {};
  {
    std::uint64_t counts[256] = {};
    for (std::int32_t y = 0; y < h; ++y) {
      const std::uint8_t* r = image->row(y);
      for (std::int32_t x = 0; x < w; ++x) ++counts[r[x]];
    }
    const double scale = 1.0 / (static_cast<double>(w) * h);
    for (int i = 0; i < 256; ++i) p[i] = static_cast<double>(counts[i]) * scale;
  }
  double mu = 0, m2sum = 0;
  for (int i = 0; i < 256; ++i) {
    mu += i * p[i];
    m2sum += static_cast<double>(i) * i * p[i];
  }
  // Variance of the grey levels, the same for every t, so it is worked out once outside score.
  const double var = m2sum - mu * mu;

  // The correlation for one cut: a and b are the mean and mean square of the two-level picture, c
  // its mean product with the grey level. The mean given to an empty side has no effect, because
  // the shares there are 0.
  auto score = [&](int t) {
    double w1 = 0, s1 = 0, w2 = 0, s2 = 0;
    for (int i = 0; i <= t; ++i) w1 += p[i], s1 += i * p[i];
    for (int i = t + 1; i < 256; ++i) w2 += p[i], s2 += i * p[i];
    const double m1 = w1 > 0 ? s1 / w1 : 0.0;
    const double m2 = w2 > 0 ? s2 / w2 : 255.0;
    double a = 0, b = 0, c = 0;
    for (int i = 0; i < 256; ++i) {
      const double m = i <= t ? m1 : m2;
      a += p[i] * m;
      b += p[i] * m * m;
      c += i * p[i] * m;
    }
    // Rounding leaves a tiny positive remainder where the value is zero.
    const double denom = (b - a * a) * var;
    // A cut with all pixels on one side, or a page of a single level, has no variance to divide by
    // and scores 0.
    if (denom <= 1e-9) return 0.0;
    return (c - a * mu) / std::sqrt(denom);
  };

  double best = score(0);
  int bestT = 0;
  for (int t = 1; t < 256; ++t) {
    const double s = score(t);
    // The strict comparison keeps the lowest of equal cuts. A page of one level never beats the
    // first score, so bestT stays 0 and the result is 20.
    if (s > best) best = s, bestT = t;
  }
  return std::min(bestT + 20, 254);
}

// Grey is the unweighted mean of the three bytes, rounded down, so the channel order does not
// matter: 10, 20 and 40 give 23. dst must not be src, whose buffer ImgInit would replace.
int ImgRgbToGrey(RasterImage* dst, const RasterImage* src) {
  if (!src || src->empty()) return kImgNoImage;
  if (src->bitCount() != 24) return kImgTypeNotSupported;
  const std::int32_t w = src->width(), h = src->height();
  int rc = ImgInit(dst, h, w, kImgGrey256);
  if (rc != kImgOk) return rc;
  ImgCopyResolution(dst, src);
  for (std::int32_t y = 0; y < h; ++y) {
    const std::uint8_t* in = src->row(y);
    std::uint8_t* out = dst->row(y);
    for (std::int32_t x = 0; x < w; ++x)
      out[x] = static_cast<std::uint8_t>((in[3 * x] + in[3 * x + 1] + in[3 * x + 2]) / 3);
  }
  return kImgOk;
}

// src is handed over by the caller and is not given back when the conversion fails.
RasterImagePtr ImgRgbToGreyReplace(RasterImagePtr src) {
  RasterImagePtr dst = ImgAllocEmpty();
  if (!dst || ImgRgbToGrey(dst.get(), src.get()) != kImgOk) return nullptr;
  return dst;
}

void ImgTakeOver(RasterImage* image, RasterImage&& from) { *image = std::move(from); }

// Converts only to bi-level, and only from true grey; a page that is already bi-level is left
// alone. The threshold applies to the page after its paper has been evened, not to the raw levels,
// and kImgAutoCut lets ImgThresholdEven choose it.
int ImgChangeType(RasterImage* image, int threshold) {
  switch (ImgGetType(image)) {
    case kImgBilevel:
      return kImgOk;
    case kImgGrey256: {
      RasterImage bilevel;
      if (ImgThresholdEven(&bilevel, image, threshold) != kImgOk) return kImgNoImage;
      // ImgInit reset the placement and tag of the new image, so they are carried over by hand;
      // the resolution was already copied by ImgThreshold.
      bilevel.placeX = image->placeX;
      bilevel.placeY = image->placeY;
      bilevel.placeAngle = image->placeAngle;
      bilevel.tag = image->tag;
      // The result is built apart and moved in last, so a failed conversion leaves the page as it
      // was.
      ImgTakeOver(image, std::move(bilevel));
      return kImgOk;
    }
    default:
      return kImgNoImage;
  }
}

int ImgInvert(RasterImage* image) {
  switch (ImgGetType(image)) {
    case kImgBilevel: {
      std::uint8_t* b = image->bits();
      // Whole rows are flipped, padding included, so bits past the width may be set afterwards.
      // The palette is not touched.
      for (std::size_t i = 0, n = image->pixelBytes(); i < n; ++i) b[i] = static_cast<std::uint8_t>(~b[i]);
      return kImgOk;
    }
    case kImgGrey256:
      for (std::int32_t y = 0; y < image->height(); ++y) {
        std::uint8_t* r = image->row(y);
        for (std::int32_t x = 0; x < image->width(); ++x) r[x] = static_cast<std::uint8_t>(255 - r[x]);
      }
      return kImgOk;
    default:
      ImgLog("Invert", 1, "Image type not handled");
      return kImgTypeNotSupported;
  }
}

// ---- packed DIBs ----

namespace {

// A checked view of a bitmap header and what follows it.
struct DibLayout {
  std::int32_t width = 0, height = 0;  // height positive; topDown says the row order
  bool topDown = false;
  int bits = 0;
  std::uint32_t entries = 0;
  std::uint32_t xPpm = 0, yPpm = 0;
  std::size_t pixelBytes = 0;
};

// Reads and checks the header; kImgNoImage when it is not a bitmap we take.
int ParseDibHeader(std::span<const std::uint8_t> header, DibLayout* out) {
  if (header.size() < kHeaderBytes) return kImgNoImage;
  ByteReader r(header, ByteOrder::Little);
  const std::uint32_t size = r.u32();
  // A header longer than kHeaderBytes is accepted, but it must fit in the span: ImgFromPackedDib
  // uses this size as the offset of the palette.
  if (size < kHeaderBytes || size > header.size()) return kImgNoImage;
  const std::int32_t width = r.i32();
  const std::int32_t height = r.i32();
  r.u16();  // planes
  const std::uint16_t bits = r.u16();
  const std::uint32_t compression = r.u32();
  r.u32();  // size image, often 0 in files
  out->xPpm = r.u32();
  out->yPpm = r.u32();
  const std::uint32_t clrUsed = r.u32();
  // Only uncompressed pixels are taken, as their size is computed from the stride below.
  if (compression != 0) return kImgNoImage;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return kImgNoImage;
  // A negative height marks rows stored top first. The lower bound also keeps the negation below
  // from overflowing.
  if (width <= 0 || width > kImgMaxSide || height == 0 || height < -kImgMaxSide || height > kImgMaxSide)
    return kImgNoImage;
  const std::uint32_t maxEntries = bits <= 8 ? (1u << bits) : 256u;
  if (clrUsed > maxEntries) return kImgNoImage;
  out->width = width;
  out->height = height < 0 ? -height : height;
  out->topDown = height < 0;
  out->bits = bits;
  // A count of 0 means a full palette for indexed pixels, 16 entries at 4 bits, and none at 24
  // bits. A 24-bit bitmap may still declare entries, which have to be stepped over to reach the
  // pixels.
  out->entries = clrUsed != 0 ? clrUsed : (bits <= 8 ? maxEntries : 0);
  const std::uint64_t bytes = static_cast<std::uint64_t>(ImgStrideFor(bits, width)) * out->height;
  if (bytes > kImgMaxPixelBytes) return kImgNoImage;
  out->pixelBytes = static_cast<std::size_t>(bytes);
  return kImgOk;
}

int GreyOfEntry(std::span<const std::uint8_t> palette, std::uint32_t i) {
  // An entry whose three colour bytes are not all present counts as black.
  if (4 * static_cast<std::size_t>(i) + 3 > palette.size()) return 0;
  return (palette[4 * i] + palette[4 * i + 1] + palette[4 * i + 2]) / 3;
}

RasterImagePtr BuildFromDib(const DibLayout& l, std::span<const std::uint8_t> palette,
                            std::span<const std::uint8_t> bits) {
  // More bytes than needed are accepted; fewer would let the row copy read past the end.
  if (bits.size() < l.pixelBytes) return nullptr;
  const int type = l.bits == 1 ? kImgBilevel : l.bits == 4 ? kImgGrey16 : l.bits == 8 ? kImgGrey256 : kImgRgb;
  RasterImagePtr image = ImgAllocEmpty();
  if (!image || ImgInit(image.get(), l.height, l.width, type) != kImgOk) return nullptr;
  ImgSetXPelsPerMeter(image.get(), l.xPpm);
  ImgSetYPelsPerMeter(image.get(), l.yPpm);
  // The source rows have the same stride as the new image, since depth and width are equal, so
  // whole rows can be copied.
  const std::size_t stride = static_cast<std::size_t>(image->stride());
  for (std::int32_t y = 0; y < l.height; ++y) {
    // Bottom-up files hold the last row first: in a page of 100 rows, row 0 comes from file row
    // 99.
    const std::int32_t fileRow = l.topDown ? y : l.height - 1 - y;
    const std::uint8_t* in = bits.data() + static_cast<std::size_t>(fileRow) * stride;
    std::copy(in, in + stride, image->row(y));
  }
  // A palette with fewer than two entries, or with two equally grey ones, leaves the bits as they
  // are.
  if (l.bits == 1) {
    // Set bits must be black: turn round a palette whose entry 0 is the darker.
    if (palette.size() >= 8 && GreyOfEntry(palette, 0) < GreyOfEntry(palette, 1)) ImgInvert(image.get());
  } else if (l.bits == 8 || l.bits == 4) {
    // Indices read through the source palette, so a colour palette gives grey
    // levels rather than index values.
    int map[256];
    // Indices beyond the palette become black. For 4-bit pages the grey is rounded to the nearest
    // of sixteen levels: 100 gives 108 / 17 = 6, which the new palette shows as 102.
    for (std::uint32_t i = 0; i < 256; ++i) {
      const int g = i < l.entries ? GreyOfEntry(palette, i) : 0;
      map[i] = l.bits == 8 ? g : (g + 8) / 17;
    }
    for (std::int32_t y = 0; y < l.height; ++y) {
      std::uint8_t* r = image->row(y);
      if (l.bits == 8) {
        for (std::int32_t x = 0; x < l.width; ++x) r[x] = static_cast<std::uint8_t>(map[r[x]]);
      } else {
        // Two pixels share a byte, the left one in the high half. An odd width rounds up, so 5
        // pixels take 3 bytes and the spare half of the last is mapped too.
        for (std::int32_t x = 0; x < (l.width + 1) / 2; ++x)
          r[x] = static_cast<std::uint8_t>(map[r[x] >> 4] << 4 | map[r[x] & 15]);
      }
    }
  }
  return image;
}

}  // namespace

// An accepted header has at least one row and one column, so 0 can only mean that it was refused.
std::size_t ImgDibPixelBytes(std::span<const std::uint8_t> header) {
  DibLayout l;
  return ParseDibHeader(header, &l) == kImgOk ? l.pixelBytes : 0;
}

RasterImagePtr ImgFromDibParts(std::span<const std::uint8_t> header, std::span<const std::uint8_t> palette,
                               std::span<const std::uint8_t> bits) {
  DibLayout l;
  if (ParseDibHeader(header, &l) != kImgOk) return nullptr;
  // The palette must hold all the declared entries, although GreyOfEntry would tolerate a short
  // one.
  if (palette.size() < 4 * static_cast<std::size_t>(l.entries)) return nullptr;
  return BuildFromDib(l, palette, bits);
}

int ImgFromPackedDib(std::span<const std::uint8_t> packed, RasterImage* image) {
  DibLayout l;
  if (!image || ParseDibHeader(packed, &l) != kImgOk) return kImgNoImage;
  // The palette starts after the size the header states, which may exceed kHeaderBytes.
  const std::size_t headerSize = GetU32LE(packed.data());
  const std::size_t paletteBytes = 4 * static_cast<std::size_t>(l.entries);
  // The subtraction cannot wrap, because ParseDibHeader has checked that the header size fits in
  // the span.
  if (packed.size() - headerSize < paletteBytes) return kImgNoImage;
  RasterImagePtr built =
      BuildFromDib(l, packed.subspan(headerSize, paletteBytes), packed.subspan(headerSize + paletteBytes));
  if (!built) return kImgNoImage;
  // Replaces the exact values set by BuildFromDib with ones rounded to whole dpi: 4000 pixels per
  // metre is 101.6 dpi, kept as 102 and stored as 4016. ImgFromDibParts keeps the file's values.
  ImgSetXDpi(built.get(), static_cast<int>(std::lround(l.xPpm * 0.0254)));
  ImgSetYDpi(built.get(), static_cast<int>(std::lround(l.yPpm * 0.0254)));
  ImgTakeOver(image, std::move(*built));
  return kImgOk;
}

RasterImagePtr ImgFromPackedDibNew(std::span<const std::uint8_t> packed) {
  RasterImagePtr image = ImgAllocEmpty();
  if (!image || ImgFromPackedDib(packed, image.get()) != kImgOk) return nullptr;
  return image;
}

// ---- lists ----

RasterImageListPtr ImgListCreate() {
  try {
    return std::make_unique<RasterImageList>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int ImgListReserve(RasterImageList* list, int capacity) {
  try {
    list->m_items.reserve(static_cast<std::size_t>(capacity));
    // Recorded only once reserve has succeeded, because ImgAddToList trusts this figure when it
    // appends without a guard.
    list->m_capacity = capacity;
    return kImgOk;
  } catch (const std::exception&) {
    ImgError("AddImage", "Out of memory");
    return kImgNoImage;
  }
}

int ImgAddToList(RasterImageList* list, RasterImagePtr image) {
  if (!list || !image) return kImgNoImage;
  // Room grows by 128 places when the list is full, so the first image added to a list of capacity
  // 0 makes it 128. On failure the list keeps its images, but the new one, passed by value, is not
  // handed back.
  if (list->count() == list->m_capacity && ImgListReserve(list, list->m_capacity + 128) != kImgOk) return kImgNoImage;
  list->m_items.push_back(std::move(image));  // cannot throw: capacity was reserved
  return kImgOk;
}

// ---- diagnostics ----

namespace {

// Messages above this level are not echoed to stderr but are still kept.
constexpr int kLogLimit = 1;
constexpr std::size_t kKeptMessages = 200;
std::atomic<bool> g_echo{true};

// A local static is built on first use, so messages can be logged even while other globals are
// still being constructed.
std::mutex& MessageMutex() {
  static std::mutex m;
  return m;
}
std::deque<ImgMessage>& Messages() {
  static std::deque<ImgMessage> list;
  return list;
}

std::string FormatV(const char* format, va_list args) {
  // Formatting consumes a va_list, so the first try works on a copy and leaves args for a second
  // pass.
  va_list copy;
  va_copy(copy, args);
  char small[256];
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return {};
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
  // Text that does not fit is formatted again at its full length: 300 characters need 301 bytes
  // with the terminator, which the resize then drops.
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// The list grows only here, under the lock, so testing for equality is enough to hold it at
// kKeptMessages; the oldest message makes room. A null function is stored as an empty name.
void Keep(const char* function, int level, std::string text) {
  std::lock_guard<std::mutex> lock(MessageMutex());
  auto& list = Messages();
  if (list.size() == kKeptMessages) list.pop_front();
  list.push_back({function ? function : "", level, std::move(text)});
}

}  // namespace

void ImgLog(const char* function, int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  // Echoing happens outside the lock, so with several threads the order on stderr may differ from
  // the order kept.
  if (level <= kLogLimit && g_echo) {
    const char* prefix = level == 1 ? "**** " : level == 2 ? " *** " : level == 3 ? "  ** " : "   * ";
    if (function) std::fprintf(stderr, "%s%s: %s.\n", prefix, function, text.c_str());
    else std::fprintf(stderr, "%s%s.\n", prefix, text.c_str());
  }
  // Must come after the echo, as the text is moved away.
  Keep(function, level, std::move(text));
}

void ImgError(const char* function, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  if (g_echo) {
    if (function) std::fprintf(stderr, "%s: %s.\n", function, text.c_str());
    else std::fprintf(stderr, "%s.\n", text.c_str());
  }
  // Errors are kept at level 0, and their echo depends on g_echo alone, not on kLogLimit.
  Keep(function, 0, std::move(text));
}

// Switches only the output to stderr; messages are collected either way.
void ImgEchoMessages(bool on) { g_echo = on; }

std::vector<ImgMessage> ImgPeekMessages() {
  std::lock_guard<std::mutex> lock(MessageMutex());
  return {Messages().begin(), Messages().end()};
}

// Copying and clearing under one lock means a message added by another thread is either returned
// now or left for the next call, never dropped between the two steps.
std::vector<ImgMessage> ImgTakeMessages() {
  std::lock_guard<std::mutex> lock(MessageMutex());
  std::vector<ImgMessage> out(Messages().begin(), Messages().end());
  Messages().clear();
  return out;
}

}  // namespace qv
