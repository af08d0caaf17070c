/*
 * Turns, shears, shrinks and crops raster images of one bit or more per pixel. Most operations
 * fill a separate destination: they set up its size and type, carry over the resolution, move the
 * pixels, and for turns and crops compose the placement last, so that a point can be traced back
 * to the source. ImgRotateInto picks the exact quarter and half turns where it can and resamples
 * for other angles; ImgRotate wraps it to replace an image's own pixels. The shear rotation
 * instead works in place on memory rows. Scaling goes from bi-level to grey by counting black
 * pixels, and a bi-level result is made by thresholding that grey.
 */
#include "image/image_geometry.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

namespace qv {

namespace {

constexpr double kPi = std::numbers::pi;

bool IsBilevel(const RasterImage* image) { return ImgGetType(image) == kImgBilevel; }
bool IsGrey(const RasterImage* image) { return ImgGetType(image) == kImgGrey256; }

// Logs under the name Rotate and returns the code, so the rotations can refuse a type in one
// statement.
int Unsupported() {
  ImgLog("Rotate", 1, "Image type not supported");
  return kImgTypeNotSupported;
}

// A new image of src's type and resolution.
int InitLike(RasterImage* dst, const RasterImage* src, std::int32_t height, std::int32_t width) {
  int rc = ImgInit(dst, height, width, IsBilevel(src) ? kImgBilevel : kImgGrey256);
  if (rc == kImgOk) ImgCopyResolution(dst, src);
  return rc;
}

// Calls f(x, y) for every black pixel, skipping zero bytes.
template <class F>
void ForEachBlack(const RasterImage* src, F f) {
  const std::int32_t w = src->width(), h = src->height();
  const std::int32_t bytes = (w + 7) / 8;
  for (std::int32_t y = 0; y < h; ++y) {
    const std::uint8_t* r = src->row(y);
    for (std::int32_t b = 0; b < bytes; ++b) {
      if (!r[b]) continue;
      for (int bit = 0; bit < 8; ++bit) {
        const std::int32_t x = b * 8 + bit;
        if (x < w && (r[b] & (0x80 >> bit))) f(x, y);
      }
    }
  }
}

// Built on first use, then shared. Each entry holds its index with the bit order turned round:
// 0x01 gives 0x80 and 0xC0 gives 0x03.
const std::array<std::uint8_t, 256>& BitReverse() {
  static const std::array<std::uint8_t, 256> table = [] {
    std::array<std::uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
      int r = 0;
      for (int b = 0; b < 8; ++b)
        if (i & (1 << b)) r |= 0x80 >> b;
      t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(r);
    }
    return t;
  }();
  return table;
}

// Adds the two projections before rounding, so the error stays within half a pixel. A page 1000
// wide and 600 high turned by 30 degrees gets 300 + 866.03, or 1166, as width and 500 + 519.6, or
// 1020, as height.
std::int32_t RoundedSide(double a, double b) { return static_cast<std::int32_t>(std::floor(a + b + 0.5)); }

}  // namespace

// A placement sends an original point p to R(angle) p + (placeX, placeY). Turning by a and then
// moving by (dx, dy) therefore adds the angles, and the old offset has to be turned before the new
// one is added. With y running down, a positive a is counter-clockwise. dx and dy are where the
// source's corner (0, 0) lands in dst.
void ImgComposePlacement(const RasterImage* src, RasterImage* dst, double dx, double dy, double a) {
  const double c = std::cos(a), s = std::sin(a);
  dst->placeAngle = src->placeAngle + a;
  dst->placeX = c * src->placeX + s * src->placeY + dx;
  dst->placeY = c * src->placeY - s * src->placeX + dy;
  dst->tag = src->tag;
}

int ImgRotate90(RasterImage* dst, const RasterImage* src) {
  if (!IsBilevel(src) && !IsGrey(src)) return Unsupported();
  const std::int32_t w = src->width(), h = src->height();
  // The sides change places: the new height is the old width. InitLike copies the resolutions as
  // they are; exchanging them is left to ImgRotate.
  int rc = InitLike(dst, src, w, h);
  if (rc != kImgOk) return rc;
  if (IsBilevel(src)) {
    // The right-hand column becomes the top row: pixel (w - 1, 0) goes to (0, 0). Only black
    // pixels are written, so the new bi-level image has to start out white.
    ForEachBlack(src, [&](std::int32_t x, std::int32_t y) { ImgSetBit(dst->row(w - 1 - x), y); });
  } else {
    for (std::int32_t j = 0; j < w; ++j) {
      std::uint8_t* out = dst->row(j);
      for (std::int32_t i = 0; i < h; ++i) out[i] = src->row(i)[w - 1 - j];
    }
  }
  // Placement follows points on pixel edges, not pixel indices, hence w and not w - 1: the corner
  // (0, 0) lands at (0, w), while the pixel (0, 0) lands in row w - 1.
  ImgComposePlacement(src, dst, 0, w, kPi / 2);
  return kImgOk;
}

int ImgRotateMinus90(RasterImage* dst, const RasterImage* src) {
  if (!IsBilevel(src) && !IsGrey(src)) return Unsupported();
  const std::int32_t w = src->width(), h = src->height();
  int rc = InitLike(dst, src, w, h);
  if (rc != kImgOk) return rc;
  if (IsBilevel(src)) {
    // The left-hand column becomes the top row, read from the bottom up: pixel (0, h - 1) goes to
    // (0, 0).
    ForEachBlack(src, [&](std::int32_t x, std::int32_t y) { ImgSetBit(dst->row(x), h - 1 - y); });
  } else {
    for (std::int32_t j = 0; j < w; ++j) {
      std::uint8_t* out = dst->row(j);
      for (std::int32_t i = 0; i < h; ++i) out[i] = src->row(h - 1 - i)[j];
    }
  }
  ImgComposePlacement(src, dst, h, 0, -kPi / 2);
  return kImgOk;
}

int ImgRotate180(RasterImage* dst, const RasterImage* src) {
  if (!IsBilevel(src) && !IsGrey(src)) return Unsupported();
  const std::int32_t w = src->width(), h = src->height();
  int rc = InitLike(dst, src, h, w);
  if (rc != kImgOk) return rc;
  for (std::int32_t i = 0; i < h; ++i) {
    const std::uint8_t* in = src->row(h - 1 - i);
    std::uint8_t* out = dst->row(i);
    if (IsGrey(src)) {
      std::reverse_copy(in, in + w, out);
    } else if (w % 8 == 0) {
      const auto& rev = BitReverse();
      const std::int32_t bytes = w / 8;
      for (std::int32_t b = 0; b < bytes; ++b) out[b] = rev[in[bytes - 1 - b]];
    } else {
      for (std::int32_t x = 0; x < w; ++x)
        if (ImgBitAt(in, x)) ImgSetBit(out, w - 1 - x);
    }
  }
  ImgComposePlacement(src, dst, w, h, kPi);
  return kImgOk;
}

// Works in two passes: black pixels are first pushed forward to where they land, then the gaps
// this leaves in the ink are filled by looking back into the source.
int ImgRotateAnyBilevel(RasterImage* dst, const RasterImage* src, double degrees) {
  if (!IsBilevel(src)) return Unsupported();
  const double theta = degrees * kPi / 180;
  const double c = std::cos(theta), s = std::sin(theta);
  const std::int32_t w = src->width(), h = src->height();
  const std::int32_t w2 = RoundedSide(std::fabs(s) * h, std::fabs(c) * w);
  const std::int32_t h2 = RoundedSide(std::fabs(s) * w, std::fabs(c) * h);
  if (w2 == w && h2 == h) return ImgCopy(dst, src);
  int rc = InitLike(dst, src, h2, w2);
  if (rc != kImgOk) return rc;
  const double hw = w / 2.0, hh = h / 2.0, hw2 = w2 / 2.0, hh2 = h2 / 2.0;
  // Each black source pixel goes to the turned pixel it lands in.
  auto forward = [&](std::int32_t x, std::int32_t y, std::int32_t& x2, std::int32_t& y2) {
    // Coordinates are taken from the middle of the source and put back around the middle of the
    // result. Both the first pass and reached use this function; if they rounded differently,
    // reached would misjudge which pixels were hit.
    const double dx = x - hw, dy = y - hh;
    x2 = static_cast<std::int32_t>(c * dx + s * dy + hw2);
    y2 = static_cast<std::int32_t>(c * dy - s * dx + hh2);
  };
  ForEachBlack(src, [&](std::int32_t x, std::int32_t y) {
    std::int32_t x2 = 0, y2 = 0;
    forward(x, y, x2, y2);
    if (x2 >= 0 && x2 < w2 && y2 >= 0 && y2 < h2) ImgSetBit(dst->row(y2), x2);
  });
  // Where two land in one pixel, a pixel nearby gets none: such holes line
  // up across the page and cut staff lines, stems, beams and digits. A
  // pixel no source pixel reached takes the one under its centre; one that
  // is black lands next to the hole, so only pixels beside ink are tried.
  auto ink = [&](std::int32_t x, std::int32_t y) {
    return x >= 0 && x < w && y >= 0 && y < h && ImgBitAt(src->row(y), x);
  };
  // Asks about source pixels of either colour. If a white one landed in (i, j), that white is a
  // true value and must stay; only a pixel that nothing landed in counts as a hole.
  auto reached = [&](std::int32_t i, std::int32_t j, std::int32_t sx, std::int32_t sy) {
    // The source pixels landing in (i, j) lie within a pixel of the one
    // under its centre.
    for (std::int32_t y = sy - 1; y <= sy + 2; ++y)
      for (std::int32_t x = sx - 1; x <= sx + 2; ++x) {
        if (x < 0 || x >= w || y < 0 || y >= h) continue;
        std::int32_t x2 = 0, y2 = 0;
        forward(x, y, x2, y2);
        if (x2 == i && y2 == j) return true;
      }
    return false;
  };
  const std::int32_t bytes = (w2 + 7) / 8;
  std::vector<std::uint8_t> nearInk(static_cast<std::size_t>(bytes));
  for (std::int32_t j = 0; j < h2; ++j) {
    // The bytes of this row with ink in them or beside them, a row either way.
    std::fill(nearInk.begin(), nearInk.end(), std::uint8_t{0});
    // Marks whole bytes, as a cheap filter before the costly per-pixel test: ink in byte 3 of any
    // of the three rows makes bytes 2 to 4, that is pixels 16 to 39, candidates in row j.
    for (std::int32_t r = std::max(j - 1, 0); r <= std::min(j + 1, h2 - 1); ++r) {
      const std::uint8_t* row = dst->row(r);
      for (std::int32_t b = 0; b < bytes; ++b)
        if (row[b]) {
          nearInk[static_cast<std::size_t>(b)] = 1;
          if (b > 0) nearInk[static_cast<std::size_t>(b - 1)] = 1;
          if (b + 1 < bytes) nearInk[static_cast<std::size_t>(b + 1)] = 1;
        }
    }
    std::uint8_t* out = dst->row(j);
    for (std::int32_t b = 0; b < bytes; ++b) {
      if (!nearInk[static_cast<std::size_t>(b)] || out[b] == 0xFF) continue;
      // The limit at w2 keeps the padding bits of the last byte untouched.
      for (std::int32_t i = b * 8; i < std::min(b * 8 + 8, w2); ++i) {
        if (ImgBitAt(out, i)) continue;
        // The turn run backwards from the pixel's centre, hence the 0.5 and the opposite signs on
        // s. floor rather than a plain cast keeps points just left of or above the source at -1,
        // where ink rejects them.
        const double u = i + 0.5 - hw2, v = j + 0.5 - hh2;
        const auto sx = static_cast<std::int32_t>(std::floor(c * u - s * v + hw));
        const auto sy = static_cast<std::int32_t>(std::floor(s * u + c * v + hh));
        if (ink(sx, sy) && !reached(i, j, sx, sy)) ImgSetBit(out, i);
      }
    }
  }
  // The offsets are the forward formula applied to the source corner (0, 0), so they must change
  // together with it.
  ImgComposePlacement(src, dst, hw2 - hw * c - hh * s, hh2 - hh * c + hw * s, theta);
  return kImgOk;
}

// Pulls each result pixel from the nearest source pixel, so no holes can arise and no filling is
// needed; nothing is blended, so only grey values of the source, or 255 outside it, appear. src is
// read at once and must not be null; ImgRotateInto checks that before calling.
int ImgRotateAnyGrey(RasterImage* dst, const RasterImage* src, double degrees) {
  if (src->bitCount() != 8) return Unsupported();
  const double theta = degrees * kPi / 180;
  const double c = std::cos(theta), s = std::sin(theta);
  const std::int32_t w = src->width(), h = src->height();
  const std::int32_t w2 = RoundedSide(std::fabs(s) * h, std::fabs(c) * w);
  const std::int32_t h2 = RoundedSide(std::fabs(s) * w, std::fabs(c) * h);
  int rc = ImgInit(dst, h2, w2, ImgGetType(src));
  if (rc != kImgOk) return rc;
  ImgCopyResolution(dst, src);
  // Pixel values are copied as they stand, so they need the source's palette of 256 entries of 4
  // bytes to keep their meaning.
  std::copy(src->palette(), src->palette() + 4 * 256, dst->palette());
  // Whole-number halves, unlike the bi-level turn: a width of 101 gives 50. The pixel loop and the
  // placement below must use the same centre, or traced points would be off by up to a pixel.
  const std::int32_t hw = w / 2, hh = h / 2, hw2 = w2 / 2, hh2 = h2 / 2;
  for (std::int32_t j = 0; j < h2; ++j) {
    std::uint8_t* out = dst->row(j);
    const double v = j - hh2;
    for (std::int32_t i = 0; i < w2; ++i) {
      const double u = i - hw2;
      const auto sx = static_cast<std::int32_t>(std::floor(c * u - s * v + hw + 0.5));
      const auto sy = static_cast<std::int32_t>(std::floor(s * u + c * v + hh + 0.5));
      out[i] = sx >= 0 && sx < w && sy >= 0 && sy < h ? src->row(sy)[sx] : 255;
    }
  }
  ImgComposePlacement(src, dst, hw2 - hw * c - hh * s, hh2 - hh * c + hw * s, theta);
  return kImgOk;
}

int ImgRotateInto(RasterImage* dst, const RasterImage* src, double degrees) {
  ImgLog("Rotate", 3, "Image rotated by an angle of %f", degrees);
  if (!src || src->empty()) return kImgNoImage;
  // Takes off at most one full turn: 270 becomes -90 and -180 becomes 180, so both reach an exact
  // turn. The comparisons below are exact as well, so 90.001 is resampled.
  if (degrees > 180) degrees -= 360;
  else if (degrees <= -180) degrees += 360;
  if (degrees == -90) return ImgRotateMinus90(dst, src);
  if (degrees == 90) return ImgRotate90(dst, src);
  if (degrees == 180) return ImgRotate180(dst, src);
  if (degrees == 0) return ImgCopy(dst, src);
  return IsBilevel(src) ? ImgRotateAnyBilevel(dst, src, degrees) : ImgRotateAnyGrey(dst, src, degrees);
}

// Builds the turned image in a local object, so a failure leaves the caller's pixels as they were.
// Whatever went wrong, the code returned is kImgNoImage.
int ImgRotate(RasterImage* image, int degrees) {
  RasterImage rotated;
  if (ImgRotateInto(&rotated, image, degrees) != kImgOk) return kImgNoImage;
  // Repeats the range step of ImgRotateInto, so that 270 is recognised as the quarter turn it was
  // treated as. The two must stay in step, or the resolutions would not be exchanged.
  int normal = degrees > 180 ? degrees - 360 : degrees <= -180 ? degrees + 360 : degrees;
  if (normal == 90 || normal == -90) {
    const std::uint32_t x = rotated.headerU32(dibfield::kXPelsPerMeter);
    rotated.setHeaderU32(dibfield::kXPelsPerMeter, rotated.headerU32(dibfield::kYPelsPerMeter));
    rotated.setHeaderU32(dibfield::kYPelsPerMeter, x);
  }
  ImgTakeOver(image, std::move(rotated));
  return kImgOk;
}

// ---- three-shear rotation ----

namespace {

// A pixel of 1, 2 or 4 bits, packed from the most significant bit.
std::uint8_t FieldAt(const std::uint8_t* row, std::int32_t x, int bits) {
  const std::int32_t bit = x * bits;
  const int shift = 8 - bits - (bit & 7);
  return static_cast<std::uint8_t>((row[bit >> 3] >> shift) & ((1u << bits) - 1));
}

// Clears the field before setting it, so neighbours in the same byte keep their values; bits of
// value beyond the field are masked off.
void PutField(std::uint8_t* row, std::int32_t x, int bits, std::uint8_t value) {
  const std::int32_t bit = x * bits;
  const int shift = 8 - bits - (bit & 7);
  const auto mask = static_cast<std::uint8_t>(((1u << bits) - 1) << shift);
  row[bit >> 3] = static_cast<std::uint8_t>((row[bit >> 3] & ~mask) | ((value << shift) & mask));
}

// Pixel access by memory row, for packed fields or whole bytes per pixel.
struct PixelRows {
  RasterImage* image;
  int bits;
  std::int32_t w, h, stride;
  std::uint8_t* memRow(std::int32_t k) { return image->bits() + static_cast<std::size_t>(k) * stride; }
};

// Positive n moves towards higher x: with n = 2, pixel 5 takes pixel 3, and pixels 0 and 1 are
// vacated. The row is assembled in tmp and copied back whole, so source and target may overlap.
// The caller passes tmp in to reuse its memory from row to row.
void ShiftRow(PixelRows& p, std::int32_t k, std::int32_t n, std::vector<std::uint8_t>& tmp) {
  if (n == 0) return;
  std::uint8_t* r = p.memRow(k);
  if (p.bits < 8) {
    // Vacated pixels become set bits; the padding stays set.
    tmp.assign(static_cast<std::size_t>(p.stride), 0xFF);
    for (std::int32_t x = 0; x < p.w; ++x) {
      const std::int32_t from = x - n;
      if (from >= 0 && from < p.w) PutField(tmp.data(), x, p.bits, FieldAt(r, from, p.bits));
    }
  } else {
    const std::int32_t bpp = p.bits / 8;
    tmp.assign(static_cast<std::size_t>(p.stride), 0);
    for (std::int32_t x = 0; x < p.w; ++x) {
      const std::int32_t from = x - n;
      if (from >= 0 && from < p.w) std::copy(r + from * bpp, r + (from + 1) * bpp, tmp.data() + x * bpp);
    }
  }
  std::copy(tmp.begin(), tmp.end(), r);
}

void ShiftColumn(PixelRows& p, std::int32_t x, std::int32_t n) {
  if (n == 0) return;
  // Zero marks packed pixels, which have no whole number of bytes; the branches below test for it.
  const std::int32_t bpp = p.bits < 8 ? 0 : p.bits / 8;
  const auto allSet = static_cast<std::uint8_t>(bpp == 0 ? (1u << p.bits) - 1 : 0);
  // Up by n: memory row k takes what was at k - n; walk against the move.
  auto move = [&](std::int32_t k) {
    const std::int32_t from = k - n;
    std::uint8_t* dst = p.memRow(k);
    if (from >= 0 && from < p.h) {
      const std::uint8_t* src = p.memRow(from);
      if (bpp == 0) PutField(dst, x, p.bits, FieldAt(src, x, p.bits));
      else std::copy(src + x * bpp, src + (x + 1) * bpp, dst + x * bpp);
    } else if (bpp == 0) {
      PutField(dst, x, p.bits, allSet);
    } else {
      std::fill(dst + x * bpp, dst + (x + 1) * bpp, std::uint8_t{0});
    }
  };
  // There is no buffer here, so the order protects the data. With n = 2 and 10 rows, row 9 takes
  // row 7, then row 8 takes row 6: each row is read before it is overwritten. Walking the other
  // way would spread the first rows along the column.
  if (n > 0)
    for (std::int32_t k = p.h - 1; k >= 0; --k) move(k);
  else
    for (std::int32_t k = 0; k < p.h; ++k) move(k);
}

}  // namespace

int ImgShearRotate(RasterImage* image, double degrees, bool enable) {
  if (!enable || !image || image->empty()) return 0;
  const int bits = image->bitCount();
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24) return 0;
  PixelRows p{image, bits, image->width(), image->height(), image->stride()};
  const double theta = degrees * kPi / 180;
  // A turn equals a row shear by -tan(theta / 2), a column shear by sin(theta) and the same row
  // shear again. Each step only slides whole rows or columns, so no second image is needed; what
  // slides past an edge is lost.
  const double a = -std::tan(theta / 2), b = std::sin(theta);
  std::vector<std::uint8_t> tmp;
  auto shearRows = [&] {
    for (std::int32_t k = 0; k < p.h; ++k) {
      // Measured from the middle, so the centre stays put. At 10 degrees and 1000 rows, memory row
      // 0 has d = 500 and shifts by floor(-43.74 + 0.5) = -44 pixels.
      const std::int32_t d = p.h / 2 - k;
      ShiftRow(p, k, static_cast<std::int32_t>(std::floor(d * a + 0.5)), tmp);
    }
  };
  shearRows();
  for (std::int32_t x = 0; x < p.w; ++x) {
    const std::int32_t e = p.w / 2 - x;
    ShiftColumn(p, x, static_cast<std::int32_t>(std::floor(e * b + 0.5)));
  }
  shearRows();
  return 1;
}

// ---- reduction ----

namespace {

// Indexed by a byte of the upper row times 256 plus the byte below it. Each entry packs four grey
// pixels, the leftmost in the lowest byte, one for each 2 by 2 block. Zero to four black pixels
// give 255, 191, 127, 63 and 0. Upper 0xC0 over lower 0x80 has three black in its first block,
// giving 0xFFFFFF3F.
const std::vector<std::uint32_t>& HalvingTable() {
  static const std::vector<std::uint32_t> table = [] {
    std::vector<std::uint32_t> t(65536);
    for (std::uint32_t i = 0; i < 65536; ++i) {
      const std::uint32_t upper = i >> 8, lower = i & 0xFF;
      std::uint32_t packed = 0;
      for (int k = 0; k < 4; ++k) {
        const int shift = 6 - 2 * k;
        const int set = std::popcount((upper >> shift) & 3u) + std::popcount((lower >> shift) & 3u);
        packed |= static_cast<std::uint32_t>(255 * (4 - set) / 4) << (8 * k);
      }
      t[i] = packed;
    }
    return t;
  }();
  return table;
}

// Must use the same formula as HalvingTable, or the right-hand edge would differ in shade from the
// rest of the row.
std::uint8_t HalfPixel(const std::uint8_t* upper, const std::uint8_t* lower, std::int32_t x) {
  const int set =
      ImgBitAt(upper, 2 * x) + ImgBitAt(upper, 2 * x + 1) + ImgBitAt(lower, 2 * x) + ImgBitAt(lower, 2 * x + 1);
  return static_cast<std::uint8_t>(255 * (4 - set) / 4);
}

}  // namespace

int ImgHalveToGrey(RasterImage* dst, const RasterImage* src) {
  if (!IsBilevel(src)) return kImgTypeNotSupported;
  // An odd last column or row is dropped. At width 21 the result is 10 wide: two full bytes give
  // pixels 0 to 7 from the table, and HalfPixel supplies 8 and 9.
  const std::int32_t w = src->width() / 2, h = src->height() / 2;
  int rc = ImgInit(dst, h, w, kImgGrey256);
  if (rc != kImgOk) return rc;
  ImgCopyResolution(dst, src);
  const auto& table = HalvingTable();
  const std::int32_t fullBytes = src->width() / 8;
  for (std::int32_t j = 0; j < h; ++j) {
    const std::uint8_t* upper = src->row(2 * j);
    const std::uint8_t* lower = src->row(2 * j + 1);
    std::uint8_t* out = dst->row(j);
    for (std::int32_t b = 0; b < fullBytes; ++b) {
      const std::uint32_t v = table[static_cast<std::size_t>(upper[b]) << 8 | lower[b]];
      for (int k = 0; k < 4; ++k) out[4 * b + k] = static_cast<std::uint8_t>(v >> (8 * k));
    }
    for (std::int32_t x = 4 * fullBytes; x < w; ++x) out[x] = HalfPixel(upper, lower, x);
  }
  return kImgOk;
}

int ImgScaleToGrey(RasterImage* dst, const RasterImage* src, std::int32_t width, std::int32_t height) {
  if (!IsBilevel(src)) return kImgTypeNotSupported;
  const std::int32_t sw = src->width(), sh = src->height();
  // An exact half takes the table route. Its rounding differs slightly: one black pixel in four
  // gives 191 there, but 192 by the formula below.
  if (width == sw / 2 && height == sh / 2) return ImgHalveToGrey(dst, src);
  int rc = ImgInit(dst, height, width, kImgGrey256);
  if (rc != kImgOk) return rc;
  ImgCopyResolution(dst, src);
  std::vector<std::int32_t> xb(static_cast<std::size_t>(width) + 1);
  // Left edges of the source columns behind each result pixel; 10 columns reduced to 4 start at 0,
  // 2, 5 and 7, with 10 closing the last. The 64-bit product avoids overflow on wide pages.
  for (std::int32_t i = 0; i < width; ++i) xb[i] = static_cast<std::int32_t>(std::int64_t{i} * sw / width);
  xb[width] = sw;
  std::int32_t start = 0;
  for (std::int32_t j = 0; j < height; ++j) {
    // Enlarging repeats the last row rather than reading past it.
    start = std::min(start, sh - 1);
    std::int32_t end = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{j + 1} * sh / height, sh));
    end = std::max(end, start + 1);
    std::uint8_t* out = dst->row(j);
    for (std::int32_t i = 0; i < width; ++i) {
      // When enlarging, neighbouring edges can coincide. Taking at least one column keeps the area
      // above zero, so the division below is always possible.
      const std::int32_t x0 = xb[i], x1 = std::max(xb[i + 1], x0 + 1);
      int count = 0;
      for (std::int32_t y = start; y < end; ++y) {
        const std::uint8_t* r = src->row(y);
        for (std::int32_t x = x0; x < x1; ++x) {
          // Skips eight white pixels at once, but only from a byte boundary and when the whole
          // byte lies inside the box. The step is 7 because the loop adds one more.
          if ((x & 7) == 0 && x + 8 <= x1 && r[x >> 3] == 0) {
            x += 7;
            continue;
          }
          count += ImgBitAt(r, x);
        }
      }
      const std::int64_t area = std::int64_t{x1 - x0} * (end - start);
      // Black share turned into darkness: 2 black of 6 gives 255 - 85 = 170; none gives 255 and
      // all give 0.
      out[i] = static_cast<std::uint8_t>(255 - count * std::int64_t{255} / area);
    }
    start = end;
  }
  return kImgOk;
}

// The threshold applies to the averaged grey, so it decides how much ink a box needs to stay
// black. Returns null if any step fails.
RasterImagePtr ImgScaleBilevel(const RasterImage* src, std::int32_t width, std::int32_t height, int threshold) {
  RasterImage grey;
  if (ImgScaleToGrey(&grey, src, width, height) != kImgOk) return nullptr;
  RasterImagePtr out = ImgAllocEmpty();
  if (!out || ImgThreshold(out.get(), &grey, threshold) != kImgOk) return nullptr;
  return out;
}

// ---- rectangles ----

int ImgCopyRectInto(RasterImage* dst, const RasterImage* src, std::int32_t x, std::int32_t y, std::int32_t width,
                    std::int32_t height) {
  const bool bilevel = IsBilevel(src);
  if (!bilevel && !IsGrey(src)) return kImgTypeNotSupported;
  int rc = InitLike(dst, src, height, width);
  if (rc != kImgOk) return rc;
  const std::int32_t sw = src->width(), sh = src->height();
  for (std::int32_t r = 0; r < height; ++r) {
    std::uint8_t* out = dst->row(r);
    const std::int32_t sy = y + r;
    const bool rowInside = sy >= 0 && sy < sh;
    for (std::int32_t c = 0; c < width; ++c) {
      const std::int32_t sx = x + c;
      const bool inside = rowInside && sx >= 0 && sx < sw;
      if (bilevel) {
        if (inside && ImgBitAt(src->row(sy), sx)) ImgSetBit(out, c);
      } else {
        out[c] = inside ? src->row(sy)[sx] : 255;
      }
    }
  }
  // A crop is a plain shift: with x = 30 and y = 10, the source point (100, 40) becomes (70, 30).
  ImgComposePlacement(src, dst, -x, -y, 0);
  return kImgOk;
}

RasterImagePtr ImgCopyRect(const RasterImage* src, std::int32_t x, std::int32_t y, std::int32_t width,
                           std::int32_t height) {
  if (!src || src->empty()) return nullptr;
  const std::int64_t w = src->width(), h = src->height();
  std::int64_t x0 = std::max<std::int64_t>(x, 0), y0 = std::max<std::int64_t>(y, 0);
  // Worked in 64 bits so that x + width cannot overflow. Clipping shrinks the result instead of
  // padding it: x = -10 with width 50 gives 40 columns starting at source column 0. A rectangle
  // wholly outside the image, or without area, gives null.
  std::int64_t x1 = std::min<std::int64_t>(std::int64_t{x} + width, w);
  std::int64_t y1 = std::min<std::int64_t>(std::int64_t{y} + height, h);
  if (x1 <= x0 || y1 <= y0) return nullptr;
  RasterImagePtr out = ImgAllocEmpty();
  if (!out || ImgCopyRectInto(out.get(), src, static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                              static_cast<std::int32_t>(x1 - x0), static_cast<std::int32_t>(y1 - y0)) != kImgOk)
    return nullptr;
  return out;
}

}  // namespace qv
