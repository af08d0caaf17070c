/*
 * Holds the arithmetic of scanning without calling SANE: fitting wanted values to what an option
 * accepts, placing a cut inside an image and turning raw scanner rows into a Page. Memory is
 * bounded twice, by PageByteBudget for the raw bytes collected and by RepackRows for the finished
 * page. Finished pages have 1 or 8 bits per pixel and store their rows bottom-up.
 */
#include "platform/scan/scan_rules.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace qv::scan {

namespace {
constexpr std::int64_t kMaxPageBytes = 1ll << 28;
constexpr std::int32_t kMaxSide = 100000;
// Raw data of one page: a Legal page at 600 dpi in 16-bit colour is about 300 MB.
constexpr std::int64_t kMaxRawPageBytes = 1ll << 30;
// Integer luma weights out of 256 (ITU-R 601).
constexpr int kLumaR = 77, kLumaG = 150, kLumaB = 29;
}  // namespace

double FitToRange(double wanted, const ValueRange& range) {
  if (range.max < range.min) return range.max;
  double v = wanted < range.min ? range.min : (wanted > range.max ? range.max : wanted);
  if (range.quant > 0) {
    // Steps count from min, not from zero. With min 5, max 50 and quant 10, a wanted 50 rounds up
    // to 55, which is past max, so it steps back to 45.
    v = range.min + std::round((v - range.min) / range.quant) * range.quant;
    if (v > range.max) v -= range.quant;
  }
  return v;
}

double PercentToRange(int percent, const ValueRange& range) {
  constexpr int kFull = 100;
  const double share = (std::clamp(percent, -kFull, kFull) + kFull) / (2.0 * kFull);
  return FitToRange(range.min + share * (range.max - range.min), range);
}

double NearestInList(std::span<const double> values, double wanted, std::size_t start) {
  if (values.empty()) return wanted;
  if (start >= values.size()) start = 0;
  double best = values[start];
  // Only a strictly nearer value replaces best, so the start value wins a tie: from 200 and 400, a
  // wanted 300 gives 200.
  for (std::size_t i = values.size(); i-- > 0;) {
    if (std::fabs(values[i] - wanted) < std::fabs(best - wanted)) best = values[i];
  }
  return best;
}

PixelRect CutRect(const Frame& requested, const Frame& scanned, std::int32_t w, std::int32_t h) {
  const double ws = scanned.width(), hs = scanned.height();
  // Written as !(ws > 0) so that a NaN size is refused along with zero and negative ones.
  if (!(ws > 0) || !(hs > 0) || w <= 0 || h <= 0) return {};
  auto px = [](double part, double whole, std::int32_t n) {
    return static_cast<std::int32_t>(std::fabs(part) / whole * n);
  };
  // Inches scale by the image's own size: in a scan 8 inches and 2400 pixels wide, a frame from 1
  // to 3 inches gives x 300 and width 600.
  PixelRect r{px(requested.left - scanned.left, ws, w), px(requested.top - scanned.top, hs, h),
              px(requested.right - requested.left, ws, w), px(requested.bottom - requested.top, hs, h)};
  // Keep it inside the image: backends may return a frame smaller than asked.
  if (r.x >= w || r.y >= h) return {};
  if (r.width > w - r.x) r.width = w - r.x;
  if (r.height > h - r.y) r.height = h - r.y;
  return r;
}

std::int64_t PageByteBudget(const FrameLayout& layout) {
  if (layout.bytesPerLine <= 0) return 0;
  // A negative line count means the length is unknown, so the budget allows the largest number of
  // lines.
  const std::int64_t lines = layout.lines >= 0 ? std::min<std::int64_t>(layout.lines, kMaxSide) : kMaxSide;
  return std::min(lines * layout.bytesPerLine, kMaxRawPageBytes);
}

bool RepackRows(const FrameLayout& layout, std::span<const std::uint8_t> data, Page* page, std::string* reason) {
  auto fail = [reason](const char* why) {
    if (reason) *reason = why;
    return false;
  };
  const int samples = layout.format == Format::Rgb ? 3 : 1;
  if (layout.depth != 1 && layout.depth != 8 && layout.depth != 16) return fail("unsupported bit depth");
  if (layout.depth == 1 && samples != 1) return fail("1-bit colour is not supported");
  const std::int32_t w = layout.pixelsPerLine;
  if (w <= 0 || w > kMaxSide) return fail("bad line width");
  const std::int64_t need = (static_cast<std::int64_t>(w) * samples * layout.depth + 7) / 8;
  if (layout.bytesPerLine < need) return fail("line shorter than its pixels");
  // The division drops an incomplete last line, and lines beyond the announced count are ignored.
  std::int64_t lines = static_cast<std::int64_t>(data.size()) / layout.bytesPerLine;
  if (layout.lines >= 0 && layout.lines < lines) lines = layout.lines;
  if (lines <= 0 || lines > kMaxSide) return fail("no complete line");

  Page out;
  out.width = w;
  out.height = static_cast<std::int32_t>(lines);
  out.bitsPerPixel = layout.depth == 1 ? 1 : 8;
  const std::int64_t stride = out.stride();
  if (stride * lines > kMaxPageBytes) return fail("page too large");
  out.bits.assign(static_cast<std::size_t>(stride * lines), 0);
  for (std::int32_t y = 0; y < out.height; ++y) {
    const std::uint8_t* src = data.data() + static_cast<std::size_t>(y) * layout.bytesPerLine;
    std::uint8_t* dst = out.bits.data() + static_cast<std::size_t>(out.height - 1 - y) * stride;
    if (layout.depth == 1) {
      std::memcpy(dst, src, static_cast<std::size_t>(need));
      // Clears the padding bits after the last pixel: a width of 10 needs 2 bytes, leaving 6 spare
      // bits, and the mask 0xC0 keeps the top two.
      if (const int spare = static_cast<int>(need * 8 - w); spare > 0)
        dst[need - 1] &= static_cast<std::uint8_t>(0xFF << spare);
      continue;
    }
    const int bytesPerSample = layout.depth / 8;
    for (std::int32_t x = 0; x < w; ++x) {
      int v[3];
      for (int s = 0; s < samples; ++s) {
        const std::uint8_t* p = src + (static_cast<std::size_t>(x) * samples + s) * bytesPerSample;
        if (bytesPerSample == 2) {
          std::uint16_t word;
          std::memcpy(&word, p, sizeof word);  // native byte order, as SANE sends it
          v[s] = word >> 8;
        } else {
          v[s] = *p;
        }
      }
      // The weights add up to 256, so the shift by 8 keeps full white at 255.
      dst[x] = static_cast<std::uint8_t>(samples == 1 ? v[0] : (v[0] * kLumaR + v[1] * kLumaG + v[2] * kLumaB) >> 8);
    }
  }
  *page = std::move(out);
  return true;
}

}  // namespace qv::scan
