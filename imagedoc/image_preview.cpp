/*
 * Reduces a page to a grey thumbnail and finds the rectangle of a bi-level page that holds printed
 * matter. MakeThumbnail takes its factor from PreviewFactor and turns each block of pixels into
 * one grey value. PreviewContentRect narrows the whole page with up to two passes of Narrow, adds
 * a margin and divides by the caller's factor. Nothing is kept between calls, and the page is only
 * read.
 */
#include "imagedoc/image_preview.h"

#include <algorithm>

#include "image/image_geometry.h"

namespace qv {

namespace {

constexpr int kStripe = 8;
constexpr double kMinShare = 0.005, kMaxShare = 0.995;
// Marks shorter than this many rows are not the top or bottom of matter.
constexpr int kRunRows = 7;
constexpr int kMarginShift = 5;  // margin: 1/32 of the smaller side
constexpr int kMaxSample = 255;
constexpr int kContentPasses = 2;

// Both limits are exclusive, so nearly blank and nearly solid areas are passed over: a row of 2480
// pixels needs 13 to 2467 set bits.
bool Qualifies(std::int64_t set, std::int64_t total) {
  if (total <= 0) return false;
  const double share = double(set) / double(total);
  return share > kMinShare && share < kMaxShare;
}

std::int64_t SetBits(const RasterImage& page, std::int32_t y, std::int32_t x0, std::int32_t x1) {
  // The cast is there only to call row(); the bits are not written.
  const std::uint8_t* row = const_cast<RasterImage&>(page).row(y);
  std::int64_t n = 0;
  for (std::int32_t x = x0; x <= x1; ++x) n += ImgBitAt(row, x);
  return n;
}

// One search on rect (inclusive edges); false when nothing qualifies.
bool Narrow(const RasterImage& page, PreviewRect* rect) {
  const PreviewRect r = *rect;
  const std::int64_t rows = r.bottom - r.top + 1;
  std::vector<std::int32_t> stripes;
  for (std::int32_t sx = r.left; sx <= r.right; sx += kStripe) {
    // The last stripe may be narrower than 8 columns, and its share is taken of its real width.
    const std::int32_t ex = std::min(sx + kStripe - 1, r.right);
    std::int64_t set = 0;
    for (std::int32_t y = r.top; y <= r.bottom; ++y) set += SetBits(page, y, sx, ex);
    if (Qualifies(set, rows * (ex - sx + 1))) stripes.push_back(sx);
  }
  if (stripes.empty()) return false;
  std::vector<bool> rowOk(static_cast<std::size_t>(rows));
  for (std::int32_t y = r.top; y <= r.bottom; ++y)
    rowOk[static_cast<std::size_t>(y - r.top)] = Qualifies(SetBits(page, y, r.left, r.right), r.right - r.left + 1);
  auto runEnd = [&](bool down) -> std::int32_t {
    int run = 0;
    for (std::int64_t i = 0; i < rows; ++i) {
      const std::int64_t k = down ? i : rows - 1 - i;
      run = rowOk[static_cast<std::size_t>(k)] ? run + 1 : 0;
      // This is the seventh row of the run, not its first: matter starting at row 100 gives 106.
      // The margin added later makes up for such losses on a page of ordinary size.
      if (run == kRunRows) return static_cast<std::int32_t>(r.top + k);
    }
    return -1;
  };
  const std::int32_t top = runEnd(true), bottom = runEnd(false);
  if (top < 0 || bottom < 0) return false;
  const PreviewRect found{stripes.front(), top, stripes.back(), bottom};
  // A lone run of rows 100 to 106 gives top 106 and bottom 100 and is rejected here; a lone run
  // needs 13 rows to pass.
  if (found.right < found.left || found.bottom < found.top) return false;
  *rect = found;
  return true;
}

}  // namespace

int PreviewFactor(std::int32_t w, std::int32_t h, std::int32_t clientW, std::int32_t clientH) {
  if (clientW <= 0 || clientH <= 0 || w <= 0 || h <= 0) return 1;
  // Whole division can start too low, so the loop steps up: 2480 x 3508 into 200 x 280 starts at
  // 12, where the width is still 206, and ends at 13.
  int factor = std::max(h / clientH, w / clientW);
  if (factor < 1) factor = 1;
  while (w / factor > clientW || h / factor > clientH) ++factor;
  return factor;
}

Thumbnail MakeThumbnail(const RasterImage& page, std::int32_t clientW, std::int32_t clientH) {
  Thumbnail t;
  if (page.empty() || (page.bitCount() != 1 && page.bitCount() != 8)) return t;
  const std::int32_t w = page.width(), h = page.height();
  t.factor = PreviewFactor(w, h, clientW, clientH);
  const int f = t.factor;
  // Columns left over by the division belong to no block; the lower limit of 1 keeps a very narrow
  // page from vanishing.
  t.width = std::max(w / f, 1);
  t.height = std::max(h / f, 1);
  t.grey.assign(static_cast<std::size_t>(t.width) * static_cast<std::size_t>(t.height), kMaxSample);
  std::vector<int> v(t.grey.size(), 0);
  int vmax = 0;
  for (std::int32_t ty = 0; ty < t.height; ++ty)
    for (std::int32_t tx = 0; tx < t.width; ++tx) {
      std::int64_t sum = 0, count = 0;
      for (std::int32_t y = ty * f; y < std::min(ty * f + f, h); ++y) {
        const std::uint8_t* row = const_cast<RasterImage&>(page).row(y);
        for (std::int32_t x = tx * f; x < std::min(tx * f + f, w); ++x) {
          sum += page.bitCount() == 1 ? ImgBitAt(row, x) : row[x];
          ++count;
        }
      }
      const std::size_t i =
          static_cast<std::size_t>(ty) * static_cast<std::size_t>(t.width) + static_cast<std::size_t>(tx);
      if (page.bitCount() == 8) {
        t.grey[i] = static_cast<std::uint8_t>(count ? sum / count : kMaxSample);
        continue;
      }
      // Divides by the full block, so one cut off by the page edge counts the missing part as
      // paper. In a 4 x 4 block, 4 set bits give 63.
      v[i] = static_cast<int>(sum * kMaxSample / (std::int64_t{f} * f));
      vmax = std::max(vmax, v[i]);
    }
  if (page.bitCount() == 1 && vmax > 0) {
    // Darkness rises steeply with a little ink, so thin staff lines show.
    for (std::size_t i = 0; i < v.size(); ++i) {
      // Needs vmax from the whole page, hence the second loop. A block with half the darkest ink
      // has d 0.5 and g 191, so it comes out at 64 rather than about 128.
      const double d = 1.0 - double(v[i]) / vmax;
      const double g = (1.0 - d * d) * kMaxSample;
      t.grey[i] = static_cast<std::uint8_t>(kMaxSample - static_cast<int>(g));
    }
  }
  return t;
}

PreviewRect PreviewContentRect(const RasterImage& page, int factor) {
  if (page.empty() || page.bitCount() != 1 || factor < 1) return {};
  const std::int32_t w = page.width(), h = page.height();
  PreviewRect r{0, 0, w - 1, h - 1};
  // Once blank borders are cut away the shares are taken of a smaller area, so a second pass can
  // narrow further. A pass that finds nothing keeps the rectangle so far.
  for (int pass = 0; pass < kContentPasses; ++pass) {
    PreviewRect next = r;
    if (!Narrow(page, &next) || next == r) break;
    r = next;
  }
  // A page of 2480 x 3508 gets a margin of 77 pixels, clamped to the page below.
  const std::int32_t m = std::min(w >> kMarginShift, h >> kMarginShift);
  r = {std::max(r.left - m, 0), std::max(r.top - m, 0), std::min(r.right + m, w - 1), std::min(r.bottom + m, h - 1)};
  return {r.left / factor, r.top / factor, r.right / factor, r.bottom / factor};
}

}  // namespace qv
