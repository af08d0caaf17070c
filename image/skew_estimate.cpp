/*
 * Measures page skew from staves seen in narrow vertical strips across the middle half of the
 * page. Row counts of a strip become line centres, evenly spaced centres become staves, and the
 * staff followed through the largest number of strips supplies the points of a least-squares line.
 * Gaps between centres also fill a histogram that gives the staff spacing. Two further functions
 * deal in resolution: one reads it from a handle and may rewrite it there, the other derives one
 * from a spacing.
 */
#include "image/skew_estimate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace qv {

namespace {

constexpr int kMaxBandRows = 1024;
constexpr std::size_t kMaxLines = 32;
constexpr std::size_t kMaxStrips = 20;
constexpr std::size_t kMaxStavesPerStrip = 20;
constexpr int kHistogramBins = 150;
constexpr int kStripStep = 17;
// The comparison is strict, so a staff may move at most 15 rows from where it was last seen.
constexpr int kFollowDistance = 16;

using Strip = std::vector<StaffPoint>;

// Line centres of the dark runs no thicker than maxThickness rows.
std::vector<std::int32_t> FindLines(std::span<const std::uint8_t> counts, std::int32_t y0, int maxThickness) {
  std::vector<std::int32_t> lines;
  std::int32_t runStart = -1;
  const auto n = static_cast<std::int32_t>(counts.size());
  // The extra pass at r == n counts as light and closes a run that reaches the end of the band. A
  // run over rows 10 to 13 with y0 = 100 gives the centre 11 + 100 = 111.
  for (std::int32_t r = 0; r <= n; ++r) {
    const bool dark = r < n && counts[static_cast<std::size_t>(r)] > 8;
    if (dark && runStart < 0) runStart = r;
    if (!dark && runStart >= 0) {
      const std::int32_t last = r - 1;
      if (last - runStart + 1 <= maxThickness && lines.size() < kMaxLines) lines.push_back((runStart + last) / 2 + y0);
      runStart = -1;
    }
  }
  return lines;
}

Strip FindStaves(const std::vector<std::int32_t>& c, std::int32_t x) {
  Strip staves;
  for (std::size_t j = 0; j + 4 < c.size() && staves.size() < kMaxStavesPerStrip; ++j) {
    const std::int32_t g1 = c[j + 1] - c[j];
    const std::int32_t g2 = c[j + 2] - c[j + 1], g3 = c[j + 3] - c[j + 2], g4 = c[j + 4] - c[j + 3];
    // A staff is recorded by its second line. As j moves one line at a time, six evenly spaced
    // lines give two staves.
    if (std::abs(g2 - g1) <= 3 && std::abs(g3 - g1) <= 3 && std::abs(g4 - g1) <= 3) staves.push_back({x, c[j + 1]});
  }
  return staves;
}

// Follows a staff from the reference strip outwards; calls seen(point) for
// every strip that sees it, the reference included.
template <class F>
void FollowStaff(const std::vector<Strip>& strips, std::size_t ref, StaffPoint staff, F seen) {
  seen(staff);
  StaffPoint cur = staff;
  // A strip without a staff near enough leaves cur alone, so the next strip is measured from the
  // last sighting.
  for (std::size_t i = ref; i-- > 0;) {
    StaffPoint p = cur;
    if (ScanNearestStaff(strips[i], &p) < kFollowDistance) cur = p, seen(p);
  }
  cur = staff;
  for (std::size_t i = ref + 1; i < strips.size(); ++i) {
    StaffPoint p = cur;
    if (ScanNearestStaff(strips[i], &p) < kFollowDistance) cur = p, seen(p);
  }
}

int SmoothedPeak(const std::array<int, kHistogramBins>& h) {
  auto at = [&](int j) { return j >= 1 && j < kHistogramBins ? h[static_cast<std::size_t>(j)] : 0; };
  int best = 0, bestJ = 0;
  for (int j = 0; j < kHistogramBins; ++j) {
    // The centre bin counts twice and its neighbours once: a lone 10 in bin 20 scores 10 at bin 18
    // and 20 at bin 20. Ties keep the smaller gap, and an empty histogram gives 0.
    const int v = 2 * h[static_cast<std::size_t>(j)] + at(j - 2) + at(j - 1) + at(j + 1) + at(j + 2);
    if (v > best) best = v, bestJ = j;
  }
  return bestJ;
}

}  // namespace

int ScanNearestStaff(std::span<const StaffPoint> strip, StaffPoint* reference) {
  int best = -1;
  StaffPoint found = *reference;
  for (const StaffPoint& p : strip) {
    const int d = std::abs(p.y - reference->y);
    if (best < 0 || d < best) best = d, found = p;
  }
  // For an empty strip the result lies far above kFollowDistance, and the reference stays as it
  // was.
  if (best < 0) return 1 << 30;
  *reference = found;
  return best;
}

void ScanStripRowCounts(const RasterImage& image, std::int32_t x, std::int32_t top, std::int32_t bottom,
                        std::span<std::uint8_t> counts) {
  const std::size_t b = static_cast<std::size_t>(x >> 3);
  const bool second = b + 1 < static_cast<std::size_t>(image.stride());
  for (std::int32_t y = top; y < bottom; ++y) {
    const std::uint8_t* r = image.row(y);
    // Past the last byte of a row the missing eight pixels count as white.
    const unsigned bits = static_cast<unsigned>(r[b]) << 8 | (second ? r[b + 1] : 0xFFu);
    counts[static_cast<std::size_t>(y - top)] = static_cast<std::uint8_t>(16 - std::popcount(bits));
  }
}

double ScanEstimateSkew(const ImageHandle* handle, bool wantSpacing, int* spacing, int dpi) {
  if (spacing) *spacing = 0;
  if (!ImgHandleIsValid(handle) || handle->image->bitCount() != 1) return 0.0;
  const RasterImage& image = *handle->image;
  const std::int32_t w = image.width(), h = image.height();
  // At 200 dpi a line may be 41 rows thick, at 0 dpi a single row.
  const int maxThickness = std::max(dpi, 0) / 5 + 1;
  const std::int32_t x0 = (w / 4) & ~7, xEnd = w - w / 4;
  const std::int32_t bandRows = std::min(h / 2, kMaxBandRows);
  if (bandRows < 1) return 0.0;
  std::int32_t y0 = h / 8, y1 = y0 + bandRows;

  std::array<int, kHistogramBins> histogram{};
  std::array<std::uint8_t, kMaxBandRows> counts{};
  std::vector<Strip> strips;
  for (;;) {
    // Strips start afresh in every band, while the histogram keeps the gaps of earlier bands.
    strips.clear();
    for (std::int32_t x = x0; x + 16 <= xEnd && strips.size() < kMaxStrips; x += kStripStep) {
      std::span<std::uint8_t> band(counts.data(), static_cast<std::size_t>(bandRows));
      ScanStripRowCounts(image, x, y0, y1, band);
      const std::vector<std::int32_t> lines = FindLines(band, y0, maxThickness);
      for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::int32_t d = lines[i] - lines[i - 1];
        if (d > 0 && d < kHistogramBins) ++histogram[static_cast<std::size_t>(d)];
      }
      Strip staves = FindStaves(lines, x);
      if (!staves.empty()) strips.push_back(std::move(staves));
    }
    if (strips.size() >= 5) break;
    // A band with too few staves: try one starting half a band lower.
    const std::int32_t next = std::max((y0 + y1) / 2, y0 + 1);
    // With h = 3300 the bands start at 412, 924 and 1436; the next, 1948, would end at 2972, past
    // 2888, and the search gives up with spacing still 0.
    if (next + bandRows >= h - h / 8) return 0.0;
    y0 = next;
    y1 = next + bandRows;
  }

  std::size_t ref = 0;
  for (std::size_t i = 1; i < strips.size(); ++i)
    if (strips[i].size() > strips[ref].size()) ref = i;
  int bestCount = 0;
  StaffPoint bestStaff;
  for (const StaffPoint& staff : strips[ref]) {
    int n = 0;
    FollowStaff(strips, ref, staff, [&](StaffPoint) { ++n; });
    if (n > bestCount) bestCount = n, bestStaff = staff;
  }
  // Stored before the test on bestCount, so a spacing can be reported even when the skew is 0.0.
  if (wantSpacing && spacing) *spacing = SmoothedPeak(histogram);
  if (bestCount < 5) return 0.0;

  double n = 0, sx = 0, sy = 0, sxy = 0, sxx = 0;
  FollowStaff(strips, ref, bestStaff, [&](StaffPoint p) {
    n += 1;
    sx += p.x;
    sy += p.y;
    sxy += static_cast<double>(p.x) * p.y;
    sxx += static_cast<double>(p.x) * p.x;
  });
  const double denom = n * sxx - sx * sx;
  if (denom == 0) return 0.0;
  const double slope = (n * sxy - sx * sy) / denom;
  // y grows downwards, so staves rising to the right have a negative slope; the minus makes their
  // angle positive.
  return -std::atan(slope) * 57.29577950560105;
}

void ImgHandleReadDpi(DpiPoint* point, ImageHandle* handle) {
  *point = {};
  double x = 0, xd = 1, y = 0, yd = 1;
  int unit = 1;
  if (ImgHandleGetResolution(handle, &x, &xd, &y, &yd, &unit) != kImgOk) return;
  x /= xd;
  y /= yd;
  double factor = 1;
  switch (unit) {
    case 2:
      factor = 0.0254;
      break;
    case 6:
      factor = 0.254;
      break;
    case 4:
      factor = 2.54;
      break;
    case 5:
      factor = 0.1;
      break;
    default:
      break;
  }
  x *= factor;
  y *= factor;
  if (x > 7000) x *= 0.01;
  if (y > 7000) y *= 0.01;
  // The converted values go back as unit 1, so a later read does not apply the factor twice.
  if (unit != 1) ImgHandleSetResolution(handle, x, 1, y, 1);
  point->x = static_cast<std::int32_t>(std::floor(x + 0.5));
  point->y = static_cast<std::int32_t>(std::floor(y + 0.5));
}

int ScanRecommendedDpi(int spacing, int dpi) {
  if (spacing <= 0) return std::clamp(dpi, 150, 600);
  // Integer division drops the last digit: spacing 18 at 300 dpi gives 6900 / 18 = 383, then 380.
  return std::clamp(dpi * 23 / spacing / 10 * 10, 150, 600);
}

}  // namespace qv
