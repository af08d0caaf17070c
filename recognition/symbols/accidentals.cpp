/*
 * Finds the accidentals printed left of note heads by measuring ink in page rectangles.
 * RecFindNoteAccidentals runs rounds over a group of notes: it calls the finders for double
 * sharps, sharps or naturals, and flats, picks a result per note, then settles overlaps and moves
 * neighbours' search limits left. The finders narrow a box with column profiles and stroke lengths
 * through the head's middle row; sharps, naturals and flats then go to a scorer that turns points
 * into a confidence. A confidence of 0 means not found, and rectangles exclude their right and
 * bottom edges.
 */
#include "recognition/symbols/accidentals.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <numeric>

namespace qv::rec {

namespace {

// Start value for the minimum of a run profile. It stays as the result when the column range is
// empty, so a minimum of 4095 next to a maximum of 0 means nothing was measured.
constexpr int kNoMin = 4095;
// Heads below the bottom line walk a flat's bowl at a lower level.
constexpr int kBottomLineStep = 128;
// Applied to the confidence, not to the points: 37 sharp points give (37 - 33) * 1000 / 27 = 148
// and are dropped, 38 give 185 and are kept. Naturals have no such floor.
constexpr int kMinSharpConfidence = 150;
// A sign must score more points than its base, and the range scales the excess to a confidence.
// The sharp tests add up to at most 50 points, so a sharp reaches at most 17 * 1000 / 27 = 629.
// Changing the points of a test shifts how sharps compare with naturals and flats, because the
// confidences are compared directly.
constexpr int kSharpBase = 33, kSharpRange = 27;
// The natural tests add up to at most 42 points, which gives a top confidence of 14 * 1000 / 24 =
// 583.
constexpr int kNaturalBase = 28, kNaturalRange = 24;
// The flat tests add up to at most 27 points, so a full score gives exactly 1000.
constexpr int kFlatBase = 18, kFlatRange = 9;
// The range here is the full 22 points and the base is not subtracted, so the lowest passing
// score, 18, already gives 818.
constexpr int kDoubleSharpBase = 17, kDoubleSharpRange = 22;

// A row or column profile of a page rectangle; a rectangle not wholly on the
// page gives no entries and zero statistics.
struct Profile {
  std::vector<int> v;
  ProfileStats s;
  int Size() const { return static_cast<int>(v.size()); }
  // Reads outside the profile give 0, so callers may probe a neighbour such as r - 1 or walk past
  // an edge without a bounds check.
  int At(int i) const { return i >= 0 && i < Size() ? v[static_cast<std::size_t>(i)] : 0; }
  // min < mean - k and mean + k < max, the mean unrounded: a small staff's
  // strokes are a few pixels, a fraction of one apart from the mean.
  bool Varies(int k = 1) const {
    // Both sides are multiplied by n to avoid a division. For entries 0, 0, 1, 5 the sum is 6 and
    // n is 4: 4 < 6 and 6 + 4 < 20, so the profile varies, while a mean cut down to 1 would fail
    // the first test. An empty profile does not vary.
    const long n = Size(), sum = std::accumulate(v.begin(), v.end(), 0L);
    return n > 0 && (s.min + k) * n < sum && sum + k * n < s.max * n;
  }
  int MaxIndexFrom(int from, int to) const {  // first index of the largest entry of [from, to)
    int best = from;
    for (int i = from + 1; i < to; ++i)
      if (At(i) > At(best)) best = i;
    return best;
  }
};

bool OnPage(const PageAnalysis& page, const RecRect& r) {
  // Right and bottom are exclusive, so they may equal the page size. Empty and inverted rectangles
  // fail too, which lets callers pass computed boxes and just test for an empty profile.
  return r.left >= 0 && r.top >= 0 && r.right <= page.W() && r.bottom <= page.H() && r.left < r.right &&
         r.top < r.bottom;
}

// Ink per column (per row) of a rectangle wholly on the page.
Profile Of(const PageAnalysis& page, const RecRect& r, bool columns) {
  Profile p;
  if (!OnPage(page, r)) return p;
  if (columns) page.ColumnProfile(r, p.s, p.v);
  else page.RowProfile(r, p.s, p.v);
  // Ties Size() to the rectangle's width or height, because the callers use indices as offsets
  // from its left or top edge.
  p.v.resize(static_cast<std::size_t>(columns ? r.right - r.left : r.bottom - r.top));
  return p;
}

Profile Columns(const PageAnalysis& page, const RecRect& r) { return Of(page, r, true); }
Profile Rows(const PageAnalysis& page, const RecRect& r) { return Of(page, r, false); }

// Length of the vertical ink run through (x, y), 0 on white.
int ColumnRunAt(const PageAnalysis& page, int x, int y, int* start = nullptr, int* end = nullptr) {
  // Off the page, start and end are left unwritten, so a caller that reads them afterwards must
  // set them first.
  if (x < 0 || y < 0 || x >= page.W() || y >= page.H()) return 0;
  int s = y, e = 0;
  // A return of 0 from FindColumnRun is read as ink. On white, s and e still bound the white run,
  // which the bridged profile below relies on.
  const bool ink = page.FindColumnRun(x, s, e) == 0;
  if (start) *start = s;
  if (end) *end = e;
  return ink ? e - s : 0;
}

// Length of the white run of row y through x, 0 on ink.
int WhiteRowRunAt(const PageAnalysis& page, int x, int y) {
  if (x < 0 || y < 0 || x >= page.W() || y >= page.H()) return 0;
  int s = x, e = 0;
  return page.FindRowRun(s, e, y) == 0 ? 0 : e - s;
}

int WhiteColumnRunAt(const PageAnalysis& page, int x, int y) {
  if (x < 0 || y < 0 || x >= page.W() || y >= page.H()) return 0;
  int s = y, e = 0;
  return page.FindColumnRun(x, s, e) == 0 ? 0 : e - s;
}

RecRect Union(const RecRect& a, const RecRect& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// The two column peaks of a sign of two strokes over [0, 2n): the first
// largest of the left half, and the largest of the right half met scanning
// down from its end after its first index.
void PeakPair(const Profile& P, int n, int& a, int& b) {
  // Ties go to the outer side in both halves. With n = 4 and right half entries 3, 5, 5, 2 at 4 to
  // 7, b moves from 4 to 6 and stays there, since the 5 at index 5 is not larger.
  a = P.MaxIndexFrom(0, n);
  b = n;
  for (int i = 2 * n - 1; i > n; --i)
    if (P.At(i) > P.At(b)) b = i;
}

// Width of the stroke around `peak` over the entries above `level` (at or
// above with `orEqual`), walking no further than [lo, hi].
void StrokeWidth(const Profile& P, int peak, int level, bool orEqual, int lo, int hi, int& left, int& right) {
  // left is inclusive and right exclusive, so right - left is the width. For entries 0, 5, 9, 6, 1
  // with the peak at 2 and level 4, left becomes 1 and right 4, a width of 3. A peak that is
  // itself not above the level can give a width of 0.
  auto above = [&](int i) { return orEqual ? P.At(i) >= level : P.At(i) > level; };
  left = peak;
  while (left > lo && above(left - 1)) --left;
  right = peak;
  while (right < hi && above(right)) ++right;
}

// Points of one stroke walk: widths within t1 and t2, positive when asked.
int StrokePoints(int width, int t1, int t2, bool positive) {
  // The callers' t2 is never larger than t1, so a thin stroke earns both points. With n = 16, t1
  // is 8 and t2 is 6: width 5 earns 2, width 7 earns 1 and width 9 earns none.
  const bool ok = !positive || width > 0;
  return (ok && width <= t1 ? 1 : 0) + (ok && width <= t2 ? 1 : 0);
}

// Steps 5 and 6 of the sharp and natural tests: the bar band between the
// strokes and the two bars in the box's row profile.
int BarPoints(const PageAnalysis& page, const RecRect& box, int yc, int d, int H, int a, int a2, int b, int b2) {
  int score = 0;
  // The inner peaks of the upper and lower halves bound the band, which keeps the strokes' peak
  // columns out of it except for the left one. The left peaks lie below n and the right ones at n
  // or above, so the band has a positive width.
  const RecRect band{box.left + std::max(a, a2), yc - d / 4, box.left + std::min(b, b2), yc + (d >> 2)};
  const Profile bb = Columns(page, band);
  if (bb.Size()) {
    if (bb.s.max > bb.s.min + (bb.s.max >> 3)) score += 2;
    int below = 0;
    // The second pair of points needs at least half of the band's columns to hold less ink than
    // the mean.
    for (int v : bb.v) below += v < bb.s.mean;
    if (2 * below >= bb.Size()) score += 2;
  }
  const Profile rows = Rows(page, box);
  // Row d of the box is the centre row, as the box starts d above yc. The bars are expected H / 8
  // above and below it, with one row of tolerance: H = 40 and d = 16 test rows 10 to 12 and 20 to
  // 22. One bar earns 2 points however many of its rows pass.
  for (int r : {d - (H >> 3), d + (H >> 3)})
    if (rows.At(r - 1) > rows.s.mean || rows.At(r) > rows.s.mean || rows.At(r + 1) > rows.s.mean) score += 2;
  return score;
}

}  // namespace

// A box of 5 rows with profile 2, 0, 1 counts 3: one zero entry and two rows past the end. An
// inverted box counts 0.
int RecCountEmptyProfileRows(const RecRect& box, std::span<const int> profile) {
  // Rows past the profile's end read as empty.
  const int height = std::max(0, box.bottom - box.top);
  int empty = 0;
  for (int i = 0; i < height; ++i)
    empty += static_cast<std::size_t>(i) >= profile.size() || profile[static_cast<std::size_t>(i)] == 0;
  return empty;
}

// The entry at the clamped start is read even when the range is empty, so the result then is that
// entry. An empty profile gives 0.
int RecProfileMin(std::span<const int> profile, int from, int to) {
  const int n = static_cast<int>(profile.size());
  if (n == 0) return 0;
  from = std::clamp(from, 0, n - 1);
  to = std::min(to, n);
  int best = profile[static_cast<std::size_t>(from)];
  for (int i = from + 1; i < to; ++i) best = std::min(best, profile[static_cast<std::size_t>(i)]);
  return best;
}

// Counts separate falls; two or more mean more than one peak. A level stretch inside a fall
// belongs to it, so 1, 3, 2, 2, 1 has one fall and passes, while 1, 3, 1, 2, 0 has two and fails.
// Fewer than two entries count as a single peak.
int RecIsSinglePeak(std::span<const int> profile, int count) {
  count = std::min(count, static_cast<int>(profile.size()));
  auto at = [&](int i) { return profile[static_cast<std::size_t>(i)]; };
  int falls = 0;
  for (int i = 1; i < count;) {
    if (at(i) < at(i - 1)) {
      ++falls;
      while (i < count && at(i) <= at(i - 1)) ++i;
    } else {
      ++i;
    }
  }
  return falls < 2 ? 1 : 0;
}

// Returns the first entry equal to target, unless an earlier peak within slack of it has already
// dropped below the band. For 0, 8, 3, 9 with target 9 and slack 2, the 8 is remembered and the 3
// ends the search at index 1; with slack 0 the result is index 3. It is -1 when no entry equals
// target or lies above target - slack.
int RecFindFirstPeak(std::span<const int> p, int target, int slack) {
  const int t = target - slack;
  int best = -1, bestIndex = -1;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const int v = p[i];
    if (v == target) return static_cast<int>(i);
    if (v > t && v > best) {
      best = v;
      bestIndex = static_cast<int>(i);
    } else if (v < best && v < t) {
      return bestIndex;
    }
  }
  return bestIndex;
}

// The same search from the right, starting at last or at the profile's end if that comes first.
// Together with RecFindFirstPeak it finds the outer strokes of a sign; equal results mean that
// there is a single stroke.
int RecFindLastPeak(std::span<const int> p, int last, int target, int slack) {
  const int t = target - slack;
  int best = -1, bestIndex = -1;
  for (int i = std::min(last, static_cast<int>(p.size()) - 1); i >= 0; --i) {
    const int v = p[static_cast<std::size_t>(i)];
    if (v == target) return i;
    if (v > t && v > best) {
      best = v;
      bestIndex = i;
    } else if (v < best && v < t) {
      return bestIndex;
    }
  }
  return bestIndex;
}

// Measures strokes along one row: the entry for a column is the full length of the ink run
// crossing row y, even where the run leaves the caller's box. White columns give 0 and so pull the
// minimum to 0.
void RecStrokeRunProfile(const PageAnalysis& page, int x0, int x1, int y, std::vector<int>& out, int& max, int& min) {
  out.assign(static_cast<std::size_t>(std::max(0, x1 - x0)), 0);
  max = 0;
  min = kNoMin;
  for (int x = x0; x < x1; ++x) {
    const int len = ColumnRunAt(page, x, y);
    out[static_cast<std::size_t>(x - x0)] = len;
    max = std::max(max, len);
    min = std::min(min, len);
  }
}

// Joins strokes broken near row y. If the run around y ends less than near away, the ink run found
// gap pixels beyond that end is added. With gap 4 and near 5, a run from y - 3 to y + 20 is 23
// long; the probe at y - 7 adds a run of 10 there, giving 33.
void RecBridgedStrokeRunProfile(const PageAnalysis& page, int x0, int x1, int y, std::vector<int>& out, int& max,
                                int& min, int gap, int near) {
  out.assign(static_cast<std::size_t>(std::max(0, x1 - x0)), 0);
  max = 0;
  min = kNoMin;
  for (int x = x0; x < x1; ++x) {
    // Both ends start at y so that a column off the page still has defined probe points.
    int start = y, end = y;
    int len = ColumnRunAt(page, x, y, &start, &end);
    if (y - start < near) len += ColumnRunAt(page, x, start - gap);
    if (end - y < near) len += ColumnRunAt(page, x, end + gap);
    out[static_cast<std::size_t>(x - x0)] = len;
    max = std::max(max, len);
    min = std::min(min, len);
  }
}

// n is half the sign's width, so the strokes are sought in [0, n) and [n, 2n). The columns above
// and below yc are scored separately, then the bars and the strokes crossing row yc. out is
// written only on a positive result.
int RecScoreSharp(const PageAnalysis& page, const RecRect& box, RecRect& out, int yc, int n, int d, int H) {
  const int x0 = box.left, y0 = box.top, x1 = box.right, y1 = box.bottom;
  const int h = y1 - y0, W = x1 - x0;
  const int q = n >> 2, t1 = q + 4, t2 = (n >> 3) + 4;
  if (n <= 0 || h <= 0) return 0;
  // Strokes must stand out in the top and bottom thirds, which rejects an even blob before
  // scoring. A box less than 3 rows high gives empty thirds and fails here.
  if (!Columns(page, {x0, y0, x1, y0 + h / 3}).Varies() || !Columns(page, {x0, y1 - h / 3, x1, y1}).Varies()) return 0;
  // The strokes run through the middle of the sign, so a blank row in the middle half means
  // separate pieces of ink.
  const Profile mid = Rows(page, {x0, y0 + h / 4, x1, y1 - h / 4});
  if (!mid.Size() || std::count(mid.v.begin(), mid.v.end(), 0) > 0) return 0;
  int score = 0;

  const Profile up = Columns(page, {x0, y0, x1, yc});
  if (!up.Varies()) return 0;
  int a = 0, b = 0, l = 0, r = 0;
  PeakPair(up, n, a, b);
  // The right stroke of a sharp reaches higher, so above the centre the left one may be at most 2
  // pixels longer. The test on the lower half is reversed; a natural has the opposite order in
  // both halves, which is the main difference between the two scorers.
  if (up.At(a) <= up.At(b) + 2 && up.At(b) <= 2 * up.At(a)) score += 5;
  // Peaks must keep away from the box edges and from the middle: with n = 16, a lies in 4 to 13
  // and b in 20 to 28. The edge points further down likewise ask for a margin of n / 8, since a
  // sharp's bars overhang its strokes.
  if (q <= a && a <= n - q + 1) score += 2;
  if (n + q <= b && b <= 2 * n - q) score += 2;
  int L = (up.s.max + up.s.mean) >> 1;
  StrokeWidth(up, a, L, false, 0, n, l, r);
  score += StrokePoints(r - l, t1, t2, true) + (l >= (n >> 3) ? 2 : 0);
  StrokeWidth(up, b, L, true, n, 2 * n, l, r);
  score += StrokePoints(r - l, t1, t2, true) + (r <= 2 * n - (n >> 3) ? 2 : 0);

  const Profile lo = Columns(page, {x0, yc, x1, y1});
  if (!lo.Varies()) return 0;
  int a2 = 0, b2 = 0;
  PeakPair(lo, n, a2, b2);
  if (lo.At(b2) <= lo.At(a2) && lo.At(a2) <= 2 * lo.At(b2)) score += 5;
  if (q <= a2 && a2 <= n - q) score += 2;
  if (n + q <= b2 && b2 <= 2 * n - q) score += 2;
  L = lo.s.mean;
  StrokeWidth(lo, a2, L, true, 0, n, l, r);
  score += StrokePoints(r - l, t1, t2, false) + (l >= (n >> 3) ? 2 : 0);
  StrokeWidth(lo, b2, L, true, n, 2 * n, l, r);
  score += StrokePoints(r - l, t1, t2, true) + (r <= 2 * n - (n >> 3) ? 2 : 0);

  score += BarPoints(page, box, yc, d, H, a, a2, b, b2);

  std::vector<int> P;
  int m = 0, mn = 0;
  // Strokes through the centre row. The longest run must lie between H / 4 and about 7H / 8, which
  // for H = 40 is 10 to 35; the nested tests then need a tall stroke on either side of the middle.
  RecBridgedStrokeRunProfile(page, x0, x1, yc, P, m, mn, 4, H >> 3);
  if (m >= (H >> 2)) {
    ++score;
    if (m <= (H >> 1) + (H >> 2) + (H >> 3)) {
      ++score;
      const int Lp = RecFindFirstPeak(P, m, m >> 2), Rp = RecFindLastPeak(P, W - 1, m, m >> 2);
      if (Lp != Rp) {
        ++score;
        if (Lp <= (W >> 1)) {
          ++score;
          if (Rp >= (W >> 1)) {
            ++score;
            // A column between the strokes must fall below three quarters of the longest run,
            // which shows that there is space between them: 15 when m is 20.
            const int shortRun = (m >> 1) + (m >> 2);
            for (int i = std::max(Lp, 0); i < Rp; ++i)
              if (P[static_cast<std::size_t>(i)] < shortRun) {
                score += 3;
                break;
              }
          }
        }
      }
    }
  }
  if (score <= kSharpBase) return 0;
  out = box;
  return (score - kSharpBase) * 1000 / kSharpRange;
}

// Measures like RecScoreSharp but expects the reverse stroke lengths and has no test along the
// centre row. On success it returns the whole box it was given, as the sharp scorer does.
int RecScoreNatural(const PageAnalysis& page, const RecRect& box, RecRect& out, int yc, int n, int d, int H) {
  const int x0 = box.left, y0 = box.top, x1 = box.right, y1 = box.bottom;
  const int h = y1 - y0;
  const int q = n >> 2, t1 = q + 4, t2 = (n >> 3) + 4;
  if (n <= 0 || h <= 0) return 0;
  if (!Columns(page, {x0, y0, x1, y0 + h / 3}).Varies() || !Columns(page, {x0, y1 - h / 3, x1, y1}).Varies()) return 0;
  int score = 0, a = 0, b = 0, a2 = 0, b2 = 0, l = 0, r = 0;
  const Profile up = Columns(page, {x0, y0, x1, yc});
  if (!up.Varies()) return 0;
  PeakPair(up, n, a, b);
  if (up.At(b) < up.At(a)) score += 5;
  if (a <= n - q) score += 2;
  if (b >= n + q) score += 2;
  int L = (up.s.max + up.s.mean) >> 1;
  StrokeWidth(up, a, L, false, 0, n, l, r);
  // A natural's bars end at its strokes, so the left stroke must touch the box's left edge and the
  // right one its right edge. This is why the caller has to trim the box closely.
  score += StrokePoints(r - l, t1, t2, true) + (l == 0 ? 2 : 0);
  StrokeWidth(up, b, L, true, n, 2 * n, l, r);
  score += StrokePoints(r - l, t1, t2, true) + (r >= 2 * n - 1 ? 2 : 0);

  const Profile lo = Columns(page, {x0, yc, x1, y1});
  if (!lo.Varies()) return 0;
  PeakPair(lo, n, a2, b2);
  if (lo.At(a2) < lo.At(b2)) score += 5;
  if (a2 <= n - q) score += 2;
  if (b2 >= n + q) score += 2;
  L = lo.s.mean;
  StrokeWidth(lo, a2, L, true, 0, n, l, r);
  score += StrokePoints(r - l, t1, t2, false) + (l == 0 ? 2 : 0);
  StrokeWidth(lo, b2, L, true, n, 2 * n, l, r);
  score += StrokePoints(r - l, t1, t2, true) + (r >= 2 * n - 1 ? 2 : 0);

  score += BarPoints(page, box, yc, d, H, a, a2, b, b2);
  if (score <= kNaturalBase) return 0;
  out = box;
  return (score - kNaturalBase) * 1000 / kNaturalRange;
}

// Collects points for a stem at the left, a bowl that falls away to the right, and thin ink above
// the box. lenience lowers the pass mark but leaves the confidence scale as it is.
int RecScoreFlat(const PageAnalysis& page, const RecRect& box, RecRect& out, int yc, int H, int lenience) {
  const int x0 = box.left, y0 = box.top, x1 = box.right, y1 = box.bottom;
  const int W = x1 - x0, h = y1 - y0;
  if (W <= 0 || h <= 0) return 0;
  const Profile up = Columns(page, {x0, y0, x1, yc}), lo = Columns(page, {x0, yc, x1, y1});
  auto spread = [](const Profile& p) { return p.Size() && p.s.mean != p.s.min && p.s.mean != p.s.max; };
  if (!spread(up) || !spread(lo)) return 0;
  int score = 0;

  // The stem on the left.
  const RecRect zone{x0, yc - H / 4, x1 - W / 4, yc + H / 8};
  // Looks for the stem around the centre row with the right quarter cut off, so that the bowl's
  // outer side does not compete with it.
  const Profile Z = Columns(page, zone);
  const int Wz = Z.Size(), zh = zone.bottom - zone.top;
  bool stemSeen = false;
  int ws = 0;
  if (Wz > 0) {
    const int i = RecFindFirstPeak(Z.v, Z.s.max, 3);
    const int e = Wz - (H >> 4) - (H >> 3);
    if (i >= 0 && (i < e || (e < 5 && i < 5) || i < (Wz >> 2))) {
      score = 2;
      if (Z.At(i) > Z.s.mean + 1 && 3 * Z.At(i) > zh) {
        stemSeen = true;
        // This replaces the 2 points given above instead of adding to them, so the stem position
        // and height together give at most 4.
        if (Z.At(i) >= (H >> 4)) score = 4;
        const int level = (Z.s.max + Z.s.mean) >> 1;
        for (int j = i; j >= 1 && Z.At(j) >= level; --j) ++ws;
        for (int j = i + 1; j < Wz && Z.At(j) > level; ++j) ++ws;
        if (Wz / 8 <= ws && ws <= Wz / 2) score += 2;
      }
    }
  }

  const Profile P = Columns(page, box);
  // Second look at the stem over the full height of the box. It must start in the left quarter,
  // and its width should agree with the first measurement to within a factor of two.
  const int i2 = RecFindFirstPeak(P.v, P.s.max, 1);
  if (i2 >= 0 && i2 <= W / 4) score += 3;
  int ws2 = 0;
  for (int j = i2; j > 0 && P.At(j) > P.s.mean; --j) ++ws2;
  for (int j = i2 + 1; i2 >= 0 && j < W && P.At(j) > P.s.mean; ++j) ++ws2;
  if (W / 8 <= ws2 && ws2 <= W / 8 + W / 4) score += 2;
  if (stemSeen && ws2 <= 2 * ws && ws < 2 * ws2) score += 2;

  // The bowl's right edge falls away.
  const int from = W / 2 + W / 8, to = from + (W / 2 - W / 8) - 1;
  bool rises = false;
  for (int j = from; j < to; ++j) rises |= P.At(j + 1) > P.At(j);
  if (!rises) score += 2;

  const Profile right = Columns(page, {(x0 + x1) / 2, y0, x1, y1});
  if ((h & ~1) <= (((right.s.max + right.s.mean) >> 1) & ~1)) score += 1;

  auto narrowRows = [&](const Profile& rows) {
    int k = 0;
    for (int v : rows.v) k += 2 * v < W;
    return k;
  };
  const Profile ru = Rows(page, {x0, y0, x1, yc}), rl = Rows(page, {x0, yc, x1, y1});
  // Earns a point per half when between a quarter and three quarters of its rows hold ink over
  // less than half the width. Of 20 rows, 5 to 15 must be narrow, which suits a stem with a bowl
  // attached.
  for (const Profile* part : {&ru, &rl}) {
    const int ph = part->Size(), k = narrowRows(*part);
    if (ph > 0 && ph / 4 <= k && k <= ph - ph / 4) score += 1;
  }
  // Above the bowl little more than the stem should remain. A band that leaves the page at the top
  // earns nothing but does not reject the sign.
  const Profile above = Rows(page, {x0, y0 - H / 4, x1, y0});
  if (above.Size()) {
    if (2 * narrowRows(above) >= above.Size()) score += 1;
    if (2 * above.s.mean < ru.s.mean + rl.s.mean) score += 2;
  }

  std::vector<int> S;
  int m = 0, mn = 0;
  RecBridgedStrokeRunProfile(page, x0, x1, yc, S, m, mn, 3, H >> 3);
  if (m >= H / 4) {
    ++score;
    if (m <= H / 2 + H / 4) {
      ++score;
      int m2 = 0, mn2 = 0;
      // Refills S without bridging, so the tests below see the real strokes. A tall run in the
      // right half would be a second stroke, as in a sharp or natural; the last quarter must still
      // show the bowl's side.
      RecStrokeRunProfile(page, x0, x1, yc, S, m2, mn2);
      const int reach = (m2 >> 1) + (m2 >> 2);
      bool reached = false;
      for (int j = W / 2; j < W; ++j) reached |= S[static_cast<std::size_t>(j)] >= reach;
      if (!reached) {
        score += 1;
        for (int j = W / 2 + W / 4; j < W; ++j)
          if (S[static_cast<std::size_t>(j)] > 2 * mn2 + 1) {
            score += 3;
            break;
          }
      }
    }
  }
  const int pass = kFlatBase - lenience;
  if (score <= pass) return 0;
  out = box;
  // A score let through by lenience can lie at or below the base. With lenience 3, 16 points pass
  // the mark of 15 but scale to -222; the floor of 1 keeps the result distinct from not found.
  return std::max((score - kFlatBase) * 1000 / kFlatRange, 1);
}

// Direction 1 runs down from the top left corner and -1 up from the bottom left. Another direction
// or an empty box gives a profile of zeros, with the maximum 0 and the minimum 4095.
void RecDiagonalRunProfile(const PageAnalysis& page, const RecRect& box, std::vector<int>& out, int& max, int& min,
                           int direction) {
  const int w = box.right - box.left, h = box.bottom - box.top;
  out.assign(static_cast<std::size_t>(std::max(0, w)), 0);
  max = 0;
  min = kNoMin;
  if (w <= 0 || h <= 0 || (direction != 1 && direction != -1)) return;
  for (int i = 0; i < w; ++i) {
    // i stays below w, so dy stays below h and y remains inside the box. For w = 4 and h = 8 the
    // offsets are 0, 2, 4 and 6.
    const int dy = i * h / w;
    const int y = direction == 1 ? box.top + dy : box.bottom - 1 - dy;
    const int len = ColumnRunAt(page, box.left + i, y);
    out[static_cast<std::size_t>(i)] = len;
    max = std::max(max, len);
    min = std::min(min, len);
  }
}

// Measured against the area of a, so swapping the arguments can change the result. Two 10 by 10
// boxes shifted by 5 columns give 500.
int RecOverlapPerMille(const RecRect& a, const RecRect& b) {
  auto inside = [](int x, int y, const RecRect& r) {
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
  };
  auto corner = [&](const RecRect& p, const RecRect& q) {
    return inside(p.left, p.top, q) || inside(p.right, p.top, q) || inside(p.left, p.bottom, q) ||
           inside(p.right, p.bottom, q);
  };
  // Boxes that cross with no corner of one inside the other count as not overlapping, such as a
  // tall narrow box through a wide flat one.
  if (!corner(a, b) && !corner(b, a)) return 0;
  const long area = static_cast<long>(a.right - a.left) * (a.bottom - a.top);
  if (area <= 0) return 0;
  const long w = std::max(0, std::min(a.right, b.right) - std::max(a.left, b.left));
  const long h = std::max(0, std::min(a.bottom, b.bottom) - std::max(a.top, b.top));
  return static_cast<int>(w * h * 1000 / area);
}

// Looks for a small cross in a band H / 4 high just left of the head. Ink must be found near H / 4
// from the band's right end and is followed both ways to get the width; shape tests then score it,
// mostly on symmetry and on the white notches between the arms.
int RecFindDoubleSharp(const PageAnalysis& page, const RecRect& head, int y, int H, RecRect& out) {
  const int x0 = head.left;
  RecRect box{x0 - H / 2 - 1, y - H / 8, x0, y + H / 8};
  const Profile P = Columns(page, box);
  if (!P.Size()) return 0;
  const int start = P.Size() - H / 4;
  if (start < 0 || P.At(start) <= H / 16) return 0;
  int l = start, r = start;
  while (l > 0 && P.At(l - 1) > H / 16) --l;
  while (r < P.Size() && P.At(r) > H / 16) ++r;
  const int w = r - l;
  if (w < H / 8 || w > H / 8 + H / 4) return 0;
  // right must be set before left moves, because l and r are both offsets from the old left edge.
  box.right = box.left + r;
  box.left += l;
  const int h = box.bottom - box.top;
  const Profile inner = Columns(page, {box.left + w / 4, box.top + h / 3, box.right - w / 4, box.bottom - h / 3});
  // The arms meet in the centre, so the middle part must be at least half ink. For h = 10 it is 4
  // rows high and needs a mean of 2 or more.
  if (!inner.Size() || 2 * inner.s.mean < h - 2 * (h / 3)) return 0;
  const Profile C = Columns(page, box), R = Rows(page, box);
  if (!C.Size() || C.s.mean == C.s.min || C.s.mean == C.s.max) return 0;
  int score = 0;
  int pairs = 0;
  for (int i = 0; i < w / 2; ++i) pairs += std::abs(C.At(i) - C.At(w - 1 - i)) < 2;
  // w / 2 pairs are compared, so this asks for about two thirds of them to match: 4 of 6 when w is
  // 12.
  if (3 * pairs >= w) score += 2;
  pairs = 0;
  for (int i = 0; i < h / 2; ++i) pairs += std::abs(R.At(i) - R.At(h - 1 - i)) < 2;
  if (3 * pairs >= h) score += 2;
  std::vector<int> d1, d2;
  int m1 = 0, n1 = 0, m2 = 0, n2 = 0;
  RecDiagonalRunProfile(page, box, d1, m1, n1, 1);
  RecDiagonalRunProfile(page, box, d2, m2, n2, -1);
  // A run longer than 3H / 8 on either diagonal is too long for an arm and points to a stem or
  // other tall stroke.
  if (m1 > H / 4 + H / 8 || m2 > H / 4 + H / 8) return 0;
  int agree = 0;
  for (int i = 0; i < w; ++i) agree += std::abs(d1[static_cast<std::size_t>(i)] - d2[static_cast<std::size_t>(i)]) <= 5;
  // At a given column the two diagonals lie at mirrored heights, so a cross gives nearly equal
  // runs. For w = 12, 10 columns must agree.
  if (agree >= w - w / 8 - 1) score += 2;
  const Profile cu = Columns(page, {box.left, box.top, box.right, y}),
                cl = Columns(page, {box.left, y, box.right, box.bottom});
  agree = 0;
  for (int i = 0; i < w; ++i) agree += std::abs(cu.At(i) - cl.At(i)) <= 3;
  if (agree >= w - w / 8 - 1) score += 2;
  const int xm = (box.left + box.right) / 2;
  const Profile rl = Rows(page, {box.left, box.top, xm, box.bottom}),
                rr = Rows(page, {xm, box.top, box.right, box.bottom});
  agree = 0;
  for (int i = 0; i < h; ++i) agree += std::abs(rl.At(i) - rr.At(i)) <= 3;
  if (agree >= h - h / 8 - 1) score += 2;
  // White gaps between the arms, short in each outer third.
  auto shortRowGap = [&](int from, int to) {
    for (int yy = from; yy < to; ++yy) {
      const int run = WhiteRowRunAt(page, xm, yy);
      // A white run shorter than three quarters of the sign's width is a notch closed in by arms;
      // a longer one is open background.
      if (run > 0 && 4 * run < 3 * w) return true;
    }
    return false;
  };
  auto shortColumnGap = [&](int from, int to) {
    const int ym = (box.top + box.bottom) / 2;
    for (int xx = from; xx < to; ++xx)
      for (int yy = ym - 3; yy <= ym + 3; ++yy) {
        const int run = WhiteColumnRunAt(page, xx, yy);
        if (run > 0 && 4 * run < 3 * h) return true;
      }
    return false;
  };
  if (shortRowGap(box.top, box.top + h / 3)) score += 3;
  if (shortRowGap(box.bottom - h / 3, box.bottom)) score += 3;
  if (shortColumnGap(box.left, box.left + w / 3)) score += 3;
  if (shortColumnGap(box.right - w / 3, box.right)) score += 3;
  if (score <= kDoubleSharpBase) return 0;
  out = box;
  return score * 1000 / kDoubleSharpRange;
}

// Locates the rightmost tall stroke left of the head, trims a box around it, checks for two
// strokes through row y and then lets both scorers judge the same box. code is set to kAccNone
// first, so it is valid on every return.
int RecFindSharpOrNatural(const PageAnalysis& page, const RecRect& head, int step, int y, int H, RecRect& out,
                          int& code, const StaffLines& lines) {
  code = kAccNone;
  const int x0 = head.left, d = 2 * H / 5;
  RecRect box{x0 - H / 2 - H / 4, lines[0], x0 - 3, lines[4]};
  const Profile S = Columns(page, box);
  if (!S.Size()) return 0;
  int cut = -1;
  // A column inked over the full stave height is a barline or stem rather than part of a sign. The
  // search area then starts 2 pixels right of the last such column.
  if (S.s.max > H - 1) {
    const int k = RecFindLastPeak(S.v, S.Size() - 1, S.s.max, 1);
    if (k >= 0) cut = box.left + k + 2;
  }
  if (cut >= 0) box.left = cut;
  box.top = y - d;
  box.bottom = y + d;
  const Profile P = Columns(page, box);
  if (!P.Varies(2)) return 0;
  const int k = RecFindLastPeak(P.v, P.Size() - 1, P.s.max, H / 8);
  if (k < 0) return 0;
  const int x = box.left + k;
  box.left = cut >= 0 ? std::max(cut, x - d) : x - d;
  box.right = std::min(x + d, x0);
  if (box.right <= box.left) return 0;
  const int stroke = x - box.left;

  // Edges of the sign in the upper and lower band.
  int left = box.left, right = box.right;
  // Both bands must contain the sign, so the larger left edge and the smaller right edge win.
  // Starting from the stroke, the walk outwards stops where the ink drops to a level between the
  // band's minimum and mean.
  for (const RecRect band : {RecRect{box.left, y - H / 4, box.right, y}, RecRect{box.left, y, box.right, y + H / 4}}) {
    const Profile B = Columns(page, band);
    if (!B.Size() || !(B.s.min < B.s.mean - 1 || B.s.mean + 1 < B.s.max)) return 0;
    int m = B.At(0);
    for (int i = 0; i < stroke; ++i) m = std::min(m, B.At(i));
    int i = stroke;
    while (i > 0 && B.At(i - 1) > (m + B.s.mean) / 2) --i;
    left = std::max(left, band.left + i);
    int m2 = B.At(stroke);
    for (int j = stroke; j < B.Size(); ++j) m2 = std::min(m2, B.At(j));
    // Odd steps use a lower level than even ones: for a minimum of 2 and a mean of 10, 4 instead
    // of 6. The floor of 1 makes a column with a single ink pixel or none end the walk.
    const int level = std::max(1, step % 2 == 0 ? (m2 + B.s.mean) / 2 : (3 * m2 + B.s.mean) / 4);
    int j = stroke;
    while (j < B.Size() && B.At(j) > level) ++j;
    right = std::min(right, band.left + j);
  }
  const int width = right - left;
  // For d = 16 the width must lie between 7 and 32.
  if (width < d / 16 + d / 8 + d / 4 || width > 2 * d) return 0;
  const Profile hu = Columns(page, {left, y - d, right, y}), hl = Columns(page, {left, y, right, y + d});
  if (2 * hu.s.max < d || 2 * hl.s.max < d) return 0;
  std::vector<int> R;
  int m = 0, mn = 0;
  RecBridgedStrokeRunProfile(page, left, right, y, R, m, mn, H / 8, H / 8);
  if (m < H / 4 || m > H / 16 + H / 8 + H / 4 + H / 2) return 0;
  const int Lp = RecFindFirstPeak(R, m, m >> 2), Rp = RecFindLastPeak(R, width - 1, m, m >> 2);
  const int middle = width / 2;
  // The outer strokes must be different and stand on opposite sides of the middle; a lone stem
  // fails here.
  if (Lp < 0 || Lp == Rp || Lp > middle || Rp < middle) return 0;
  bool shortOne = false;
  for (int i = Lp; i < Rp; ++i) shortOne |= R[static_cast<std::size_t>(i)] < (m >> 1) + (m >> 2);
  if (!shortOne) return 0;

  const RecRect sign{left, y - d, right, y + d};
  RecRect sharpBox, naturalBox;
  int sharp = RecScoreSharp(page, sign, sharpBox, y, width / 2, d, H);
  if (sharp < kMinSharpConfidence) sharp = 0;
  const int natural = RecScoreNatural(page, sign, naturalBox, y, width / 2, d, H);
  // Equal confidences go to the sharp. When both are 0 the sharp path below returns 0.
  if (natural > sharp) {
    code = kAccNatural;
    out = naturalBox;
    return natural;
  }
  if (sharp <= 0) return 0;
  code = kAccSharp;
  out = sharpBox;
  return sharp;
}

// Finds the stem first, then follows the bowl rightwards from it until the ink thins out. The hard
// checks along row y repeat some of RecScoreFlat's ideas, so a box that reaches the scorer already
// has one stem and a bowl.
int RecFindFlatBeforeHead(const PageAnalysis& page, const RecRect& head, int step, int y, int H, RecRect& out,
                          const StaffLines& lines) {
  const int x0 = head.left;
  RecRect box{x0 - H / 2, lines[0], x0 - 2, lines[4]};
  const Profile S = Columns(page, box);
  if (!S.Size()) return 0;
  if (S.s.max >= H - 2) {
    int k = RecFindLastPeak(S.v, S.Size() - 1, S.s.max, 2);
    // Steps past a stroke of about stave height, such as a barline, so that it is not taken for
    // the flat's stem.
    if (k >= 0) {
      while (k < S.Size() && S.At(k) > S.s.mean) ++k;
      if (k > 0) box.left += k;
    }
  }
  // Reaches twice as far above y as below, since a flat's stem rises above its bowl.
  const Profile P = Columns(page, {box.left, y - H / 2, box.right - 1, y + H / 4});
  if (!P.Size()) return 0;
  int k = RecFindLastPeak(P.v, P.Size() - 1, P.s.max, H / 8);
  if (k < 0) return 0;
  // Back to the stem's left edge; a second flat's bowl joined to the stem
  // (a double flat) is not taken for stem.
  const int stemLevel = std::max(P.s.mean, (P.At(k) + P.s.mean) / 2);
  while (k >= 0 && P.At(k) >= stemLevel) --k;
  const int stem = box.left + k + 1;
  box.left = stem;
  box.right = std::min(stem + H / 2 + H / 8, x0);
  box.top = y - H / 4;
  box.bottom = y + H / 4;
  const Profile B = Columns(page, box);
  if (!B.Size() || !(B.s.min + 1 < B.s.mean && B.s.mean < B.s.max - 1)) return 0;
  const int level = step < kBottomLineStep ? (3 * B.s.min + B.s.mean) / 4 : (B.s.min + B.s.mean) / 2;
  // Starts the walk beyond the stem's expected width, 6 columns for H = 40. If the ink there is
  // already at or below the level, there is no bowl and the search ends.
  const int c0 = H / 32 + H / 8;
  int c = c0;
  while (c < B.Size() && B.At(c) > level) ++c;
  if (c == c0) return 0;
  box.right = box.left + c;
  const int width = box.right - box.left;
  if (width < H / 16 || width > H / 4 + H / 8) return 0;
  if (B.s.max <= H / 4) return 0;
  std::vector<int> R;
  int m = 0, mn = 0;
  RecBridgedStrokeRunProfile(page, box.left, box.right, y, R, m, mn, 3, H / 8);
  if (m < H / 4 || m > H / 2 + H / 4) return 0;
  int m2 = 0, n2 = 0;
  RecStrokeRunProfile(page, box.left, box.right, y, R, m2, n2);
  // A run in the right half of three quarters of the longest one is a second stroke, so the sign
  // is not a flat.
  for (int i = width / 2; i < width; ++i)
    if (R[static_cast<std::size_t>(i)] >= (m2 >> 1) + (m2 >> 2)) return 0;
  bool bowl = false;
  for (int i = width / 2 + width / 4; i < width; ++i) bowl |= 2 * R[static_cast<std::size_t>(i)] > n2 + B.s.mean;
  if (!bowl) return 0;
  return RecScoreFlat(page, box, out, y, H);
}

// Upper bound that ends the rounds even if notes keep displacing one another: three notes get at
// most 8 rounds.
int RecMaxAccidentalRounds(int notes) { return 2 * std::max(notes, 0) + 2; }

namespace {

struct Slot {
  // A score of 0 marks the slot as empty, so assigning {} discards a candidate.
  RecRect box;
  int code = kAccNone;
  int score = 0;
};

struct NoteState {
  Slot result, flat, doubleSharp, secondFlat;
  // Asks for a search in the next round. It has effect only while the note has no result.
  bool pending = true;
  // Replaces the head's left edge when the finders are called, so they look left of it. Taken
  // signs and neighbouring heads move it.
  int limit = 0;  // left edge of the search
};

// Picks the note's result among its candidates; nonzero asks for a round.
int ChooseNoteAccidental(const PageAnalysis& page, NoteState& n) {
  // A sharp's or natural's left stroke can pass for a flat's stem. If a column from the flat's
  // bottom quarter down to the other sign's bottom is at least three quarters ink, a stroke runs
  // on past the bowl and the flat is dropped. A flat from 100 to 120 with the other sign ending at
  // 132 gives a band of 17 rows and needs 13 inked.
  if (n.result.score > 0 && n.flat.score > 0) {
    const RecRect& f = n.flat.box;
    const RecRect band{std::min(f.left, n.result.box.left), f.bottom - (f.bottom - f.top) / 4,
                       std::max(f.right, n.result.box.right), n.result.box.bottom};
    const Profile P = Columns(page, band);
    if (P.Size() && 4 * P.s.max >= 3 * (band.bottom - band.top)) n.flat = {};
  }
  // A double sharp wins whatever the other confidences are, as its scale differs from theirs.
  if (n.doubleSharp.score > 0) {
    n.result = n.doubleSharp;
    return 1;
  }
  if (n.flat.score > n.result.score) {
    n.result = n.flat;
    return 1;
  }
  return n.result.score > 0 ? 1 : 0;
}

}  // namespace

// Fills in code and box for the queries and returns 1 if at least one accidental was found.
// Without notes, or with a stave height that is not positive, it returns 0 and leaves the queries
// untouched. The order of notes matters, because the staggering step compares neighbours by index.
int RecFindNoteAccidentals(const PageAnalysis& page, std::span<AccidentalQuery> notes, const StaffLines& lines) {
  const int count = static_cast<int>(notes.size());
  if (count <= 0) return 0;
  const int H = lines[4] - lines[0];
  if (H <= 0) return 0;
  std::vector<NoteState> st(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) st[static_cast<std::size_t>(i)].limit = notes[static_cast<std::size_t>(i)].head.left;

  const int maxRounds = RecMaxAccidentalRounds(count);
  for (int round = 0; round < maxRounds; ++round) {
    bool again = false;
    for (int i = 0; i < count; ++i) {
      NoteState& n = st[static_cast<std::size_t>(i)];
      const AccidentalQuery& q = notes[static_cast<std::size_t>(i)];
      // A note keeps its result until the overlap step clears it, so later rounds search just for
      // notes that were sent back.
      if (!n.pending || n.result.score > 0) continue;
      n.pending = false;
      n.doubleSharp = n.flat = n.secondFlat = {};
      const int y = (q.head.top + q.head.bottom) / 2;
      RecRect head = q.head;
      head.left = n.limit;
      RecRect box;
      if (const int c = RecFindDoubleSharp(page, head, y, H, box); c > 0) n.doubleSharp = {box, kAccDoubleSharp, c};
      int code = 0;
      if (const int c = RecFindSharpOrNatural(page, head, q.step, y, H, box, code, lines); c > 0)
        n.result = {box, code, c};
      if (const int c = RecFindFlatBeforeHead(page, head, q.step, y, H, box, lines); c > 0) {
        n.flat = {box, kAccFlat, c};
        const int saved = n.limit;
        // The second flat of a double flat ends in the first one's stem:
        // its search runs up to that stem.
        RecRect further = head;
        further.left = box.left;
        // The second sign must end close to the first flat's stem: for a box from 100 to 112 it
        // must reach at least 97. Otherwise it is separate ink.
        const int near = box.left - (box.right - box.left) / 4;
        RecRect second;
        int sc = 0;
        if ((sc = RecFindFlatBeforeHead(page, further, q.step, y, H, second, lines)) > 0 && second.right >= near) {
          n.secondFlat = {second, kAccFlat, sc};
          n.flat = {Union(box, second), kAccDoubleFlat, std::max(c, sc)};
        } else if ((sc = RecFindSharpOrNatural(page, further, q.step, y, H, second, code, lines)) > 0 &&
                   second.right >= near) {
          // A sharp or natural reading right beside the flat is taken as part of it. The box grows
          // and the code stays flat, with the mean confidence: 600 and 200 give 400.
          n.flat = {Union(box, second), kAccFlat, (c + sc) / 2};
        } else {
          n.limit = saved;
        }
      }
      if (ChooseNoteAccidental(page, n)) again = true;
    }

    // Overlapping results of two notes: the less confident one looks again
    // further left.
    for (int i = 0; i < count; ++i)
      for (int j = i + 1; j < count; ++j) {
        NoteState& a = st[static_cast<std::size_t>(i)];
        NoteState& b = st[static_cast<std::size_t>(j)];
        if (a.result.score <= 0 || b.result.score <= 0) continue;
        // The share is that of the earlier note's box, and exactly half is still accepted.
        if (RecOverlapPerMille(a.result.box, b.result.box) <= 500) continue;
        bool aLoses = a.result.score < b.result.score;
        // On equal confidence the box with the lower tallest column loses; if these match too, the
        // later note loses.
        if (a.result.score == b.result.score)
          aLoses = Columns(page, a.result.box).s.max < Columns(page, b.result.box).s.max;
        NoteState& loser = aLoses ? a : b;
        const NoteState& winner = aLoses ? b : a;
        loser.limit = winner.result.box.left;
        loser.result = {};
        loser.pending = true;
        again = true;
      }

    // Staggering: a neighbour's accidental stands left of this one.
    for (int i = 0; i < count; ++i) {
      const NoteState& n = st[static_cast<std::size_t>(i)];
      for (int j = std::max(0, i - 2); j <= std::min(count - 1, i + 2); ++j) {
        if (j == i) continue;
        NoteState& o = st[static_cast<std::size_t>(j)];
        // Steps 6 or more apart leave enough height for both signs in the same column. A neighbour
        // that already has a result is left alone.
        if (o.result.score > 0 ||
            std::abs(notes[static_cast<std::size_t>(j)].step - notes[static_cast<std::size_t>(i)].step) >= 6)
          continue;
        int newLimit = o.limit;
        if (n.result.score <= 0) {
          // This note has no sign of its own, but a neighbour whose head stands further right must
          // have its accidental left of this head as well.
          if (notes[static_cast<std::size_t>(j)].head.left > notes[static_cast<std::size_t>(i)].head.left)
            newLimit = std::min(o.limit, notes[static_cast<std::size_t>(i)].head.left);
        } else if (o.limit > n.result.box.left - 1) {
          newLimit = n.result.box.left - 1;
        }
        // The limit moves only to the left in this step, and an unchanged one does not trigger a
        // new search, which lets the rounds come to rest.
        if (newLimit != o.limit) {
          o.limit = newLimit;
          o.pending = true;
          again = true;
        }
      }
    }
    if (!again) break;
  }

  int found = 0;
  for (int i = 0; i < count; ++i) {
    const NoteState& n = st[static_cast<std::size_t>(i)];
    AccidentalQuery& q = notes[static_cast<std::size_t>(i)];
    if (n.result.score > 0) {
      q.code = n.result.code;
      q.box = n.result.box;
      ++found;
    } else {
      // The query's box keeps its old value here, so callers must check code before using it.
      q.code = kAccNone;
    }
  }
  return found > 0 ? 1 : 0;
}

}  // namespace qv::rec
