/*
 * Turns rectangles of the page into ink counts per row or per column, and measures ranges of those
 * counts. Row and column requests share one builder that clips the rectangle and has the page
 * count it; afterwards the measures work on the stored counts alone. The pixel and white-run
 * probes skip the counts and ask the page for a row's run directly. The digit matcher needs no
 * page, just cell values and prototype grids. No state is kept between calls.
 */
#include "recognition/symbols/signs/profiles.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace qv::rec {

int SignProfile::Mean(int a, int b) const {
  a = std::max(a, 0);
  b = std::min(b, Size() - 1);
  // Tested after clamping, so a range cut down to a single entry also gives 0.
  if (a >= b) return 0;
  const int n = b - a + 1;
  long sum = 0;
  for (int i = a; i <= b; ++i) sum += v[static_cast<std::size_t>(i)];
  // Adding n / 2 rounds to nearest: counts 3 and 4 give (7 + 1) / 2 = 4.
  return static_cast<int>((sum + n / 2) / n);
}

int SignProfile::Min(int a, int b, int* at) const {
  a = std::max(a, 0);
  b = std::min(b, Size() - 1);
  // At checks its index, so an empty profile yields 0 here and the loop never runs.
  int best = At(a), where = a;
  for (int i = a + 1; i <= b; ++i)
    if (v[static_cast<std::size_t>(i)] < best) best = v[static_cast<std::size_t>(i)], where = i;
  if (at) *at = where;
  return best;
}

int SignProfile::Max(int a, int b, int* at) const {
  a = std::max(a, 0);
  b = std::min(b, Size() - 1);
  int best = At(a), where = a;
  for (int i = a + 1; i <= b; ++i)
    if (v[static_cast<std::size_t>(i)] > best) best = v[static_cast<std::size_t>(i)], where = i;
  if (at) *at = where;
  return best;
}

int SignProfile::Mode() const {
  if (v.empty()) return 0;
  std::vector<int> sorted = v;
  std::sort(sorted.begin(), sorted.end());
  int best = sorted[0], bestCount = 0;
  for (std::size_t i = 0; i < sorted.size();) {
    std::size_t j = i;
    while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
    // Sorting makes equal entries adjacent, and the strict test keeps the earlier run: 5, 2, 5, 2
    // gives 2.
    if (static_cast<int>(j - i) > bestCount) best = sorted[i], bestCount = static_cast<int>(j - i);
    i = j;
  }
  return best;
}

namespace {

SignProfile Make(const PageAnalysis& page, const RecRect& r, bool rows) {
  SignProfile p;
  const RecRect c = page.Clip(r);
  if (c.left >= c.right || c.top >= c.bottom) return p;
  if (rows) page.RowProfile(c, p.stats, p.v);
  else page.ColumnProfile(c, p.stats, p.v);
  // Size() must equal the clipped extent; entry 0 is the clipped edge, not necessarily r's.
  p.v.resize(static_cast<std::size_t>(rows ? c.bottom - c.top : c.right - c.left));
  return p;
}

}  // namespace

SignProfile RecRowsOf(const PageAnalysis& page, const RecRect& r) { return Make(page, r, true); }
SignProfile RecColumnsOf(const PageAnalysis& page, const RecRect& r) { return Make(page, r, false); }

int RecExtraInk(const PageAnalysis& page, int l, int r, int top, int bottom) {
  if (bottom - top < 1) return 0;
  const SignProfile Q = RecColumnsOf(page, {l, top, r, bottom});
  // Lines adding 12 to every column cancel: a largest count of 30 leaves 18.
  return Q.Size() ? Q.stats.max - Q.stats.min : 0;
}

bool RecInk(const PageAnalysis& page, int x, int y) {
  if (x < 0 || y < 0 || x >= page.W() || y >= page.H()) return false;
  int s = x, e = 0;
  return page.FindRowRun(s, e, y) == 0;
}

int RecWhiteRunRight(const PageAnalysis& page, int x, int y, int limit) {
  if (x >= limit) return 0;
  int s = x, e = 0;
  if (page.FindRowRun(s, e, y) == 0) return 0;
  return std::min(e, limit) - x;
}

int RecWhiteRunFromRight(const PageAnalysis& page, int left, int right, int y) {
  if (right <= left) return right;
  int s = right - 1, e = 0;
  if (page.FindRowRun(s, e, y) == 0) return right;
  // The run may begin before `left`: start 12 with left 15 gives 15.
  return std::max(s, left);
}

int RecNearestGridDigit(std::span<const int> cells, std::span<const DigitGrid> digits, int lowest, int maxDistance,
                        int minMargin) {
  constexpr int kDigits = 10, kFar = 1 << 30;
  std::array<int, kDigits> nearest{};
  nearest.fill(kFar);
  for (const DigitGrid& d : digits) {
    if (d.digit < lowest || d.digit >= kDigits) continue;
    int distance = 0;
    // A grid shorter than `cells` is compared over its own length.
    for (std::size_t c = 0; c < cells.size() && d.grid[c]; ++c) distance += std::abs(cells[c] - (d.grid[c] - '0'));
    int& n = nearest[static_cast<std::size_t>(d.digit)];
    n = std::min(n, distance);
  }
  int best = 0, bestDistance = kFar, second = kFar;
  for (int d = lowest; d < kDigits; ++d) {
    const int distance = nearest[static_cast<std::size_t>(d)];
    if (distance < bestDistance) {
      // The old best becomes the runner-up; an equal distance goes to the else branch, leaving a
      // margin of 0.
      second = bestDistance;
      bestDistance = distance;
      best = d;
    } else {
      second = std::min(second, distance);
    }
  }
  // Distances 6 and 9 with minMargin 4 are refused, however large maxDistance is.
  return bestDistance <= maxDistance && second - bestDistance >= minMargin ? best : 0;
}

}  // namespace qv::rec
