#include "recognition/symbols/note_heads.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <span>

#include "recognition/symbols/small_print.h"

namespace qv::rec {

namespace {

struct Trapezoid {
  double weight, a, b, c, d;
};

constexpr std::array<Trapezoid, kHollowMeasures> kHollow{{
    {1.0, 0.66, 1.5, 0.75, 1.25},  // width / hollow-width mean
    {1.0, 0.2, 0.9, 0.25, 0.75},   // mean column fill / height
    {1.0, 0.44, 1.0, 0.66, 1.0},   // balance of the halves
    {1.0, 0.0, 0.33, 0.0, 0.25},   // rows reaching out sideways / height
    {1.0, 0.33, 1.0, 0.5, 0.95},   // columns holding the hole
    {1.0, 0.1, 1.0, 0.25, 1.0},    // upper hole edge arching
    {1.0, 0.1, 1.0, 0.25, 1.0},    // lower hole edge arching
}};
constexpr int kHollowFirstMeasures = 4;
constexpr double kHollowFirstScore = 0.75, kHollowScore = 0.9;

// The filled head's measure of density without its top and bottom rows.
constexpr std::size_t kFilledCoreDensity = 4;
constexpr std::array<Trapezoid, kFilledMeasures> kFilled{{
    {1.15, 0.6, 1.55, 0.75, 1.3},  // width / filled-width mean
    {1.0, -0.2, 1.0, -0.15, 1.0},  // column profile arching
    {1.0, -0.15, 1.0, 0.0, 1.0},   // row profile arching
    {0.5, 0.6, 1.0, 0.8, 1.0},     // inner density
    // Density without top and bottom: from 0.89 (not 0.91), as a head on
    // a turned page levelled again loses its corners (0.92 and 0.93 on
    // the turned tuning pages, whose eighths and sixteenths were lost).
    {1.75, 0.89, 1.0, 0.96, 1.0},
    {1.0, 0.0, 1.5, 0.0, 2.5},       // rows of more than two runs
    {1.15, 0.0, 0.525, 0.0, 0.425},  // joins with outside ink / height
}};
constexpr double kFilledScore = 0.85, kSolidShare = 0.975;
// Bare columns beside the stem that part a head from it.
constexpr int kMinStemGap = 3;
// A head of full width that leans (a handwritten-style font's) leaves two
// corners of its box empty: its density without top and bottom is 0.91 to
// 0.92, and it counts from 0.86. A narrower head, a grace note's among
// them, keeps the bound above.
constexpr double kFullWidth = 0.9, kFullWidthCoreDensity = 0.86;
constexpr std::array<Trapezoid, kFilledMeasures> kFilledFullWidth = [] {
  auto t = kFilled;
  t[kFilledCoreDensity].a = kFullWidthCoreDensity;
  return t;
}();

template <std::size_t N>
double Score(const std::array<Trapezoid, N>& table, const double* values, std::size_t n) {
  // On the stack: every head place of every stem is scored.
  std::array<MembershipSample, N + 1> s{};
  for (std::size_t i = 0; i < n; ++i) {
    const Trapezoid& t = table[i];
    s[i] = {t.weight, t.a, t.b, t.c, t.d, values[i], 0};
  }
  return RecWeightedPositionRatio(std::span(s.data(), n + 1));
}

bool Ink(const PageAnalysis& page, int x, int y) {
  int start = y, end = 0;
  return RecFindColumnRun(page, x, start, end) == 0 && end > y;
}

int InkIn(const PageAnalysis& page, const RecRect& r) {
  int n = 0;
  for (int x = r.left; x < r.right; ++x) {
    for (int y = r.top; y < r.bottom;) {
      int start = y, end = 0;
      const int paper = RecFindColumnRun(page, x, start, end);
      if (end <= y) break;
      if (!paper) n += std::min(end, r.bottom) - y;
      y = end;
    }
  }
  return n;
}

double Density(const PageAnalysis& page, const RecRect& r) {
  const long area = long(r.right - r.left) * (r.bottom - r.top);
  return area > 0 ? double(InkIn(page, r)) / area : 0;
}

// Pairs of neighbours rising towards the middle and falling after it (a
// level pair agrees: a head is flat at its middle), less those doing the
// opposite; `up` says which way is rising.
int Arching(const std::vector<int>& v, bool up) {
  const int n = static_cast<int>(v.size()), mid = n / 2;
  int score = 0;
  for (int i = 1; i < n; ++i) {
    const int d = v[static_cast<std::size_t>(i)] - v[static_cast<std::size_t>(i - 1)];
    const int rising = up ? d : -d;
    score += rising == 0 || (i <= mid) == (rising > 0) ? 1 : -1;
  }
  return score;
}

// Both edges of a hole rise to the right, as a head leans, and keep within
// a row of the straight line joining their ends, the hole a quarter of the
// head's height or more: a small head's slit. The paper between beams
// crossing a line falls to the right or is a row or two tall.
bool LeaningSlit(const std::vector<int>& tops, const std::vector<int>& bottoms, int ht) {
  const int n = static_cast<int>(tops.size());
  if (n < 3 || bottoms.size() != tops.size()) return false;
  if (tops.back() >= tops.front() || bottoms.back() >= bottoms.front()) return false;
  for (int i = 0; i < n; ++i)
    if (4 * (bottoms[static_cast<std::size_t>(i)] - tops[static_cast<std::size_t>(i)]) < ht) return false;
  auto straight = [n](const std::vector<int>& e) {
    for (int i = 0; i < n; ++i) {
      const int line = e.front() * (n - 1 - i) + e.back() * i;
      if (std::abs(e[static_cast<std::size_t>(i)] * (n - 1) - line) > n - 1) return false;
    }
    return true;
  };
  return straight(tops) && straight(bottoms);
}

bool InKnownHead(const HeadTestContext& c, int x, int y) {
  for (const RecRect& k : c.known)
    if (x >= k.left && x < k.right && y >= k.top && y < k.bottom) return true;
  return false;
}

// The column run of rows [top, bottom) at x reaches into a head already
// found (or standing in for one): the rows between two places belong to
// neither.
bool RunMeetsKnownHead(const HeadTestContext& c, int x, int top, int bottom) {
  for (const RecRect& k : c.known)
    if (x >= k.left && x < k.right && top < k.bottom && bottom > k.top) return true;
  return false;
}

// A head meets its stem across its middle rows, and its far rim is thinner
// than a third of it. Bare columns there right beside the stem, then a
// solid block that wide, are a blob apart from the stem: on a photocopy an
// up-stem note's thickened augmentation dot, close right of the stem,
// fills a space with the lines as a head does, filled or hollow.
bool DotBesideStem(const HeadTestContext& c, const RecRect& h, bool headLeft) {
  const int ht = h.bottom - h.top, wd = h.right - h.left;
  const int top = h.top + ht / 4, bottom = h.bottom - ht / 4;
  if (bottom <= top || c.stem.right <= c.stem.left) return false;
  const int dir = headLeft ? -1 : 1;
  const auto inside = [&](int x) { return x >= h.left && x < h.right; };
  // The stem's rough edge may run a few pixels past its box.
  int x = headLeft ? std::min(h.right, c.stem.left) - 1 : std::max(h.left, c.stem.right);
  for (int k = 0; k < kMinStemGap && c.page.ColumnInk(x, top, bottom) > 0; ++k) x += dir;
  int bare = 0;
  for (; inside(x) && c.page.ColumnInk(x, top, bottom) == 0; x += dir) ++bare;
  if (bare < std::max(kMinStemGap, wd / 5)) return false;
  // A dot is solid across its middle row; a hollow head's far rim is thin
  // there.
  const int mid = (h.top + h.bottom) / 2;
  const int solid = headLeft ? c.page.RowInk(mid, h.left, x + 1) : c.page.RowInk(mid, x, h.right);
  return 3 * solid >= wd;
}

// Ink outside the head that is only a staff or ledger line (a thin
// horizontal band), or that reaches a head already found on the stem, does
// not join the head to anything.
// Only the part of the run outside the head counts: dir -1 above its top,
// +1 below its bottom, 0 beside it.
bool JoinsAt(const HeadTestContext& c, const RecRect& h, int x, int y, int dir) {
  int start = y, end = 0;
  if (RecFindColumnRun(c.page, x, start, end) != 0 || end <= y) return false;
  if (RunMeetsKnownHead(c, x, dir < 0 ? start : y, dir > 0 ? end : y + 1)) return false;
  const int outside = dir < 0 ? h.top - start : dir > 0 ? end - h.bottom : end - start;
  // Ledger lines are drawn up to twice as thick as staff lines, or a tenth
  // of a space thicker (on large staves that is more); a head in the space
  // above or below one rests on it. Lines of a fractional thickness are
  // drawn a pixel thicker or thinner from one to the next, so the staff
  // lines' mean may be one short.
  const int line = std::max(2 * c.LineThickness(), c.LineThickness() + (c.H() + 20) / 40) + 1;
  return outside > line;
}

// Rows whose ink reaches more than two pixels past the head's sides; on the
// stem side the stem itself does not count.
int RowsReachingOut(const HeadTestContext& c, const RecRect& h, bool headLeft) {
  const int nearLimit = headLeft ? std::max(h.right, c.stem.right) + 2 : std::min(h.left, c.stem.left) - 2;
  int rows = 0;
  for (int y = h.top; y < h.bottom; ++y) {
    int x = h.left, end = 0;
    const bool leftInk = RecFindRowRun(c.page, x, end, y) == 0;
    const int leftStart = x;
    x = h.right - 1;
    const bool rightInk = RecFindRowRun(c.page, x, end, y) == 0;
    const bool outLeft = leftInk && leftStart < (headLeft ? h.left - 2 : nearLimit) && !InKnownHead(c, leftStart, y);
    const bool outRight = rightInk && end > (headLeft ? nearLimit : h.right + 2) && !InKnownHead(c, end - 1, y);
    if (outLeft || outRight) ++rows;
  }
  return rows;
}

// The test's outcome into the note: the score always, kind and taken mark
// when accepted.
int Settle(NoteRecord& note, bool ok, double score, int kind) {
  note.score = score;
  if (!ok) return 0;
  note.kind = kind;
  note.taken = 1;
  return 1;
}

// A staff line through or along a head closes small pockets of paper
// against the outside of its rim. They count as no hole: of the hole
// columns in the head's outer quarters, only those joined to the longest
// run of hole columns stay.
template <typename Column>
void DropLinePockets(std::vector<Column>& column, int wd) {
  int bestFrom = 0, bestLen = 0;
  for (int i = 0; i < wd;) {
    if (!column[static_cast<std::size_t>(i)].hole) {
      ++i;
      continue;
    }
    int j = i;
    while (j < wd && column[static_cast<std::size_t>(j)].hole) ++j;
    if (j - i > bestLen) {
      bestFrom = i;
      bestLen = j - i;
    }
    i = j;
  }
  if (bestLen == 0) return;
  const int quarter = wd / 4;
  for (int i = 0; i < wd; ++i) {
    const bool outer = i < quarter || i >= wd - quarter;
    if (outer && (i < bestFrom || i >= bestFrom + bestLen)) column[static_cast<std::size_t>(i)].hole = false;
  }
}

// A hole may reach the place's first or last row, or run past it by up to a
// quarter of the place's height, where the ink closing it there is the
// head's rim: a head a third taller than a space (a handwritten-style
// font's) has its rim beyond the place, and on a page turned and levelled
// again a rim may merge into the staff line bordering the place. Rim ink
// runs on past a staff line's thickness but stops short of a beam's; a
// staff line alone closes the paper under a filled head.
bool RimBeyond(const HeadTestContext& c, int x, int y, int dir, int ht) {
  const int line = c.LineThickness();
  int n = 0;
  while (n < ht && Ink(c.page, x, y + dir * n)) ++n;
  return n > line && n < ht / 3 + line;
}

// A staff line alone closes the paper at row y (the ink there, dir going
// out of the hole, is no thicker than a line).
bool LineCloses(const HeadTestContext& c, int x, int y, int dir, int ht) {
  const int line = c.LineThickness();
  int n = 0;
  while (n < ht && Ink(c.page, x, y + dir * n)) ++n;
  return n > 0 && n <= line + 1;
}

bool HoleInside(const HeadTestContext& c, const RecRect& h, int x, int start, int end) {
  const int ht = h.bottom - h.top, reach = ht / 4;
  if (start < h.top - reach || end > h.bottom + reach) return false;
  return (start > h.top || RimBeyond(c, x, start - 1, -1, ht)) && (end < h.bottom || RimBeyond(c, x, end, 1, ht));
}

// The upright ink run first met walking from (x, y) the way dir goes, at
// most `limit` columns on: x moves to its column; false when there is none.
bool UprightRunFrom(const HeadTestContext& c, int& x, int y, int dir, int limit, int& top, int& bottom) {
  for (int k = 0; k < limit && !Ink(c.page, x, y); ++k) x += dir;
  if (!Ink(c.page, x, y)) return false;
  top = y;
  RecFindColumnRun(c.page, x, top, bottom);
  return true;
}

// The ink closing a hole's end at row y runs on upright past the place by
// more than half its height: a wall, as a natural sign's strokes are, not a
// head's rim curving round.
bool WallBeyond(const HeadTestContext& c, const RecRect& h, int x, int y, int dir) {
  const int ht = h.bottom - h.top;
  int top = 0, bottom = 0;
  if (!UprightRunFrom(c, x, y, dir, ht / 2, top, bottom)) return false;
  return 2 * (h.top - top) > ht || 2 * (bottom - h.bottom) > ht;
}

// Hole columns reaching the place's edge count only beside columns whose
// hole the rim closes inside the place.
template <typename Column>
void DropEdgeOnlyStretches(std::vector<Column>& column, const RecRect& h) {
  const std::size_t n = column.size();
  for (std::size_t i = 0; i < n;) {
    if (!column[i].hole) {
      ++i;
      continue;
    }
    std::size_t j = i;
    bool closedInside = false;
    for (; j < n && column[j].hole; ++j)
      closedInside = closedInside || (column[j].top > h.top && column[j].end < h.bottom);
    if (!closedInside)
      for (std::size_t k = i; k < j; ++k) column[k].hole = false;
    i = j;
  }
}

// A run of paper in column x inside the place's rows that meets the rows
// [top, end): top and end become its own.
bool PaperInsideMeeting(const HeadTestContext& c, const RecRect& h, int x, int& top, int& end) {
  for (int y = top; y < end;) {
    int start = y, stop = 0;
    const int paper = RecFindColumnRun(c.page, x, start, stop);
    if (stop <= y) return false;
    if (paper && start > h.top && stop < h.bottom) {
      top = start;
      end = stop;
      return true;
    }
    y = stop;
  }
  return false;
}

// Columns past the hole's ends (first and last, from the middle row) where
// a slanted hole runs on above or below that row: paper inside the place
// that meets the paper of the column before it. A head's rim closes such an
// end within an eighth of its width; paper running on further (between two
// beams) or to the place's edge adds nothing.
template <typename Column>
int SlantedHoleEnds(const HeadTestContext& c, const std::vector<Column>& column, const RecRect& h, int first,
                    int last) {
  if (first < 0) return 0;
  const int wd = static_cast<int>(column.size()), most = wd / 8;
  int n = 0;
  for (const auto& [from, dir] : {std::pair{first, -1}, std::pair{last, 1}}) {
    int top = column[static_cast<std::size_t>(from)].top, end = column[static_cast<std::size_t>(from)].end;
    int tail = 0, i = from + dir;
    for (; i >= 0 && i < wd && tail <= most; i += dir, ++tail)
      if (column[static_cast<std::size_t>(i)].paper || !PaperInsideMeeting(c, h, h.left + i, top, end)) break;
    const bool closed = i >= 0 && i < wd;
    if (closed && tail <= most) n += tail;
  }
  return n;
}

int StemSideFirst(std::vector<int>& t, bool headLeft) {
  if (headLeft) std::reverse(t.begin(), t.end());
  return static_cast<int>(t.size());
}

}  // namespace

bool RecHollowHeadVerdict(const std::array<double, kHollowMeasures>& v, double& score) {
  score = Score(kHollow, v.data(), kHollowFirstMeasures);
  if (score < kHollowFirstScore) return false;
  score = Score(kHollow, v.data(), kHollowMeasures);
  return score >= kHollowScore;
}

bool RecFilledHeadVerdict(const std::array<double, kFilledMeasures>& v, double& score) {
  score = Score(v[0] >= kFullWidth ? kFilledFullWidth : kFilled, v.data(), kFilledMeasures);
  return score >= kFilledScore;
}

int RecEstimateFilledWidth(const std::vector<int>& t, int W, int h) {
  const int n = static_cast<int>(t.size());
  if (n == 0) return 0;
  const long sum = std::accumulate(t.begin(), t.end(), 0L);
  const int m = static_cast<int>((sum + n / 2) / n);
  const int level = std::min(m, (h + 1) / 2 + 1);
  int i = (h + 2) / 4;
  while (i < n && t[static_cast<std::size_t>(i)] >= level) ++i;
  int c = i;
  if (c >= 4 * W / 3) {
    // The head runs into something: its end is the first valley.
    const int last = std::min((5 * W + 2) / 4, n - 4);
    for (int j = std::max((3 * W + 2) / 4, 3); j <= last; ++j) {
      int higher = 0, lower = 0;
      for (int d = -3; d <= 3; ++d) {
        if (d == 0) continue;
        const int v = t[static_cast<std::size_t>(j + d)], here = t[static_cast<std::size_t>(j)];
        higher += v > here;
        lower += v < here;
      }
      if (higher - lower >= 4) {
        c = j + 1;
        break;
      }
    }
  }
  return c;
}

int RecEstimateHollowWidth(const std::vector<int>& t, int W) {
  const int n = static_cast<int>(t.size());
  if (n == 0) return 0;
  const long sum = std::accumulate(t.begin(), t.end(), 0L);
  const int m = static_cast<int>((sum + n / 2) / n);
  const int near = (3 * W + 3) / 5;
  int d1 = -1, width = n;
  bool open = false;
  for (int i = 0; i < n; ++i) {
    const bool isOpen = t[static_cast<std::size_t>(i)] < m - 1;
    if (isOpen && !open) {
      if (d1 < 0) {
        d1 = i;
      } else if (i >= near) {
        width = i;
        break;
      }
    }
    open = isOpen;
  }
  if (d1 >= 0 && std::abs(d1 - W) - 1 <= std::abs(width - W)) width = d1;
  if (width >= (3 * W - 1) / 2) {
    int j = std::min((3 * W + 2) / 4, n - 1);
    while (j + 1 < n && t[static_cast<std::size_t>(j + 1)] <= t[static_cast<std::size_t>(j)]) ++j;
    width = j + 1;
  }
  return width;
}

namespace {

// The hole's end away from the stem is closed by a thin upright stroke
// running on three quarters of a head height past the head's rows: that
// is another stem, the hole the paper between two beams joining the stems
// (a grace pair's), not a head's rim.
bool FarEndIsAStroke(const HeadTestContext& c, const NoteRecord& note, int x, int y) {
  const RecRect& h = note.head;
  const int ht = h.bottom - h.top, dir = note.left ? -1 : 1;
  int top = 0, bottom = 0;
  if (!UprightRunFrom(c, x, y, dir, ht / 2, top, bottom)) return false;
  // Both run on the same way, as two stems under one beam do; a stroke
  // leaving the other way is a second voice's stem on a shared head.
  const bool down = c.stem.bottom - h.bottom > h.top - c.stem.top;
  if (4 * (down ? bottom - h.bottom : h.top - top) < 3 * ht) return false;
  // Thin in some row it runs through there (a grace head may sit on the
  // stroke's end).
  const int thin = std::max(2, ht / 4);
  for (int k = 1; 4 * k <= 3 * ht; ++k) {
    const int row = down ? h.bottom + k : h.top - k;
    if (!Ink(c.page, x, row)) break;
    int l = x, r = x;
    while (x - l <= thin && Ink(c.page, l - 1, row)) --l;
    while (r - x <= thin && Ink(c.page, r + 1, row)) ++r;
    if (r - l + 1 <= thin) return true;
  }
  return false;
}

}  // namespace

int RecTestHollowHead(const HeadTestContext& c, NoteRecord& note, const std::vector<int>& p) {
  const RecRect& h = note.head;
  const int wd = h.right - h.left, ht = h.bottom - h.top;
  if (wd < 2 || ht < 2 || static_cast<int>(p.size()) < wd || DotBesideStem(c, h, note.left != 0)) return 0;
  const bool onLine = (note.step & 1) == 0;
  std::array<double, kHollowMeasures> v{};
  v[0] = c.params.estimate2.mean > 0 ? double(wd) / c.params.estimate2.mean : 0;
  const int margin = wd / 8;
  double fill = 0;
  int cols = 0;
  for (int i = margin; i < wd - margin; ++i, ++cols) fill += p[static_cast<std::size_t>(i)];
  if (cols) fill = fill / cols - (onLine ? c.LineThickness() : 0);
  v[1] = fill / ht;
  double leftHalf = 0, rightHalf = 0;
  for (int i = 0; i < wd; ++i) (i < wd / 2 ? leftHalf : rightHalf) += p[static_cast<std::size_t>(i)];
  leftHalf /= std::max(1, wd / 2);
  rightHalf /= std::max(1, wd - wd / 2);
  v[2] = std::max(leftHalf, rightHalf) > 0 ? std::min(leftHalf, rightHalf) / std::max(leftHalf, rightHalf) : 0;
  v[3] = double(RowsReachingOut(c, h, note.left != 0)) / ht;
  double score = Score(kHollow, v.data(), kHollowFirstMeasures);
  if (score < kHollowFirstScore) return Settle(note, false, score, 0);

  // The hole, traced up and down from the middle row (above a staff line
  // that crosses it).
  struct HoleColumn {
    int top = 0, end = 0;
    bool paper = false, hole = false, lineClosed = false;
  };
  std::vector<HoleColumn> column(static_cast<std::size_t>(wd));
  int openMiddle = 0;
  // The columns again, with the hole below the line where there is none
  // above it.
  std::vector<HoleColumn> split;
  int belowHoles = 0, aboveHoles = 0;
  for (int x = h.left; x < h.right; ++x) {
    int y = (h.top + h.bottom) / 2, start = y, end = 0;
    int paper = RecFindColumnRun(c.page, x, start, end);
    if (paper) ++openMiddle;
    const int lineEnd = end;
    const bool paperMiddle = paper != 0;
    if (!paper && onLine && start - 1 > h.top) {
      y = start - 1;
      start = y;
      paper = RecFindColumnRun(c.page, x, start, end);
    }
    column[static_cast<std::size_t>(x - h.left)] = {start, end, paper != 0, paper && start > h.top && end < h.bottom};
    split.push_back(column[static_cast<std::size_t>(x - h.left)]);
    // In small print a slanted hole lies either side of the line through
    // it: where the paper above the line is no hole, that below may be.
    const bool above = paper && start > h.top && end < h.bottom;
    aboveHoles += onLine && !paperMiddle && above;
    if (onLine && !paperMiddle && !above && c.H() <= kSmallPrintHeight) {
      int below = lineEnd, belowEnd = 0;
      if (RecFindColumnRun(c.page, x, below, belowEnd) && below > h.top && belowEnd < h.bottom) {
        split[static_cast<std::size_t>(x - h.left)] = {below, belowEnd, true, true};
        ++belowHoles;
      }
    }
  }
  int firstHole = -1, lastHole = -1;
  auto measure = [&](std::vector<HoleColumn>& k) {
    DropEdgeOnlyStretches(k, h);
    DropLinePockets(k, wd);
    std::vector<int> tops, bottoms;
    tops.reserve(static_cast<std::size_t>(wd));
    bottoms.reserve(static_cast<std::size_t>(wd));
    int holes = 0, missing = 0;
    firstHole = lastHole = -1;
    for (int i = 0; i < wd; ++i) {
      const HoleColumn& col = k[static_cast<std::size_t>(i)];
      if (!col.hole) continue;
      ++holes;
      tops.push_back(col.top);
      bottoms.push_back(col.end);
      if (firstHole < 0) firstHole = i;
      lastHole = i;
    }
    // Columns without hole count only between the hole's ends: the rim has none.
    if (firstHole >= 0) missing = lastHole - firstHole + 1 - holes;
    const auto share = [&](int columns) {
      const double f = double(columns + (onLine ? (wd + 4) / 8 : 0)) / wd;
      return onLine ? std::min(f, 0.95) : f;
    };
    v[4] = share(holes);
    v[5] = (Arching(tops, false) - 1.5 * missing) / ht;
    v[6] = (Arching(bottoms, true) - 1.5 * missing) / ht;
    if (RecHollowHeadVerdict(v, score)) return true;
    // In small print a slanted hole is a slit a few rows tall between two
    // straight edges leaning the same way: they have no arch to show, and
    // count as a hole's edges do.
    if (c.H() <= kSmallPrintHeight && missing == 0 && LeaningSlit(tops, bottoms, ht)) {
      v[5] = std::max(v[5], kHollow[5].c);
      v[6] = std::max(v[6], kHollow[6].c);
      if (RecHollowHeadVerdict(v, score)) return true;
    }
    // A slanted hole's ends past the middle row count where the share of
    // hole columns is what the head lacks.
    if (firstHole < 0 || v[4] >= kHollow[4].c) return false;
    auto full = v;
    full[4] = kHollow[4].c;
    double best = 0;
    if (!RecHollowHeadVerdict(full, best)) return false;
    const int slanted = SlantedHoleEnds(c, k, h, firstHole, lastHole);
    if (slanted == 0) return false;
    v[4] = share(holes + slanted);
    return RecHollowHeadVerdict(v, score);
  };
  bool ok = measure(column);
  // A head refused with the hole its place bounds is measured again with the
  // hole run on past the place where the head's rim closes it. Not at first:
  // the end column of a slanted hole that meets the rim on a staff line
  // lowers the arching of its edge.
  if (!ok) {
    bool past = false;
    for (int i = 0; i < wd; ++i) {
      HoleColumn& col = column[static_cast<std::size_t>(i)];
      col.hole = col.paper && HoleInside(c, h, h.left + i, col.top, col.end);
      past = past || (col.hole && (col.top <= h.top || col.end >= h.bottom));
    }
    // Between hole columns the rim of a head taller than its space may lie
    // in the staff line itself (ink thickened in printing): a gap whose
    // columns the line alone closes at one end, the rim inside the place at
    // the other, is hole too, counted neither way below. Paper from line to
    // line is the space beside a sign, not a hole.
    auto lineClosed = [&](int k) {
      const HoleColumn& gap = column[static_cast<std::size_t>(k)];
      const int x = h.left + k;
      return gap.paper && gap.top >= h.top - 1 && gap.end <= h.bottom + 1 && (gap.top > h.top || gap.end < h.bottom) &&
             (gap.top > h.top || LineCloses(c, x, gap.top - 1, -1, ht)) &&
             (gap.end < h.bottom || LineCloses(c, x, gap.end, 1, ht));
    };
    for (int i = 0, from = -1; i < wd; ++i) {
      if (!column[static_cast<std::size_t>(i)].hole) continue;
      // The rim stands beside the hole: a gap between hole columns at the
      // box's own edges is the paper in some other sign.
      bool closes = from >= 1 && i - from > 1 && i < wd - 1;
      for (int k = from + 1; closes && k < i; ++k) closes = lineClosed(k);
      for (int k = from + 1; closes && k < i; ++k)
        column[static_cast<std::size_t>(k)].hole = column[static_cast<std::size_t>(k)].lineClosed = true;
      past = past || closes;
      from = i;
    }
    // In small print a slanted hole fills its space from line to line: past
    // its ends the line alone closes it on the one side, the thin rim inside
    // the place on the other.
    if (c.H() <= kSmallPrintHeight) {
      int first = -1, last = -1;
      for (int i = 0; i < wd; ++i)
        if (column[static_cast<std::size_t>(i)].hole) {
          if (first < 0) first = i;
          last = i;
        }
      for (const auto& [from, dir] : {std::pair{first, -1}, std::pair{last, 1}}) {
        if (from < 0) break;
        for (int k = from + dir; k >= 1 && k < wd - 1 && lineClosed(k); k += dir) {
          column[static_cast<std::size_t>(k)].hole = column[static_cast<std::size_t>(k)].lineClosed = true;
          past = true;
        }
      }
    }
    if (past) {
      ok = measure(column);
      // A head's hole reaches past its place at its ends only; the box
      // inside a natural sign does all along.
      int inside = 0, reaching = 0;
      for (const HoleColumn& col : column) {
        if (!col.hole || col.lineClosed) continue;
        (col.top > h.top && col.end < h.bottom ? inside : reaching)++;
      }
      if (reaching >= inside) ok = false;
      // Walls on both sides running on past the place make a sign's box.
      if (ok && firstHole >= 0) {
        const HoleColumn& a = column[static_cast<std::size_t>(firstHole)];
        const HoleColumn& b = column[static_cast<std::size_t>(lastHole)];
        if (WallBeyond(c, h, h.left + firstHole, (a.top + a.end) / 2, -1) &&
            WallBeyond(c, h, h.left + lastHole, (b.top + b.end) / 2, 1))
          ok = false;
      }
    }
  }
  // A hole with its ends either side of the line is tried last: it
  // measures worse where the part above the line alone makes the head.
  if (!ok && belowHoles > 0 && aboveHoles > 0 && measure(split)) {
    ok = true;
    column = split;
  }
  if (ok && firstHole >= 0) {
    const int far = note.left ? firstHole : lastHole;
    const HoleColumn& k = column[static_cast<std::size_t>(far)];
    if (FarEndIsAStroke(c, note, h.left + far, (k.top + k.end) / 2)) ok = false;
  }
  // A hollow head on a ledger line has the line across its hole. Paper
  // through most of the middle row is a hole no line crosses: the gap
  // between two beams, closed by their stems, off the staff.
  const bool ledgerStep = note.step > kStaveTopStep || note.step < kStaveBottomStep;
  if (onLine && ledgerStep && 2 * openMiddle > wd) ok = false;
  return Settle(note, ok, score, 0);
}

int RecTestFilledHead(const HeadTestContext& c, NoteRecord& note, const std::vector<int>& p) {
  const RecRect& h = note.head;
  const int wd = h.right - h.left, ht = h.bottom - h.top;
  if (wd < 4 || ht < 2 || DotBesideStem(c, h, note.left != 0)) return 0;
  const RecRect core{h.left + 1, h.top, h.right - 2, h.bottom};
  const int ink = InkIn(c.page, core);
  const long area = long(core.right - core.left) * ht;
  if (ink > kSolidShare * area) {
    note.kind = 1;
    note.score = 1.0;
    note.taken = 1;
    return 1;
  }
  if (2L * ink < area || 4 * wd < 3 * ht || wd < c.H() / 6) return 0;
  std::array<double, kFilledMeasures> v{};
  const int H = c.H();
  const double mean = c.params.estimate1.mean + (wd < H / 4 ? H / 4 - wd - 1 : 0);
  v[0] = mean > 0 ? wd / mean : 0;
  const std::vector<int> cols(p.begin(), p.begin() + std::min<std::size_t>(p.size(), std::size_t(wd)));
  v[1] = double(Arching(cols, true)) / wd;
  const int trim = (ht + 5) / 8;
  ProfileStats stats;
  std::vector<int> rows;
  const RecRect band{h.left, h.top + trim, h.right, h.bottom - trim};
  if (band.bottom > band.top && c.page.RowProfile(band, stats, rows) >= 0 && !rows.empty()) {
    rows.resize(static_cast<std::size_t>(band.bottom - band.top));
    v[2] = double(Arching(rows, true)) / static_cast<double>(rows.size());
  }
  v[3] = Density(c.page, RecRect{h.left + wd / 4, h.top + ht / 8, h.right - wd / 4, h.bottom - ht / 8});
  v[kFilledCoreDensity] = Density(c.page, RecRect{core.left, h.top + ht / 8, core.right, h.bottom - ht / 8});
  int busyRows = 0;
  for (int y = h.top; y < h.bottom; ++y) {
    int runs = 0;
    for (int x = h.left; x < h.right;) {
      int start = x, end = 0;
      const int paper = RecFindRowRun(c.page, start, end, y);
      if (end <= x) break;
      runs += !paper;
      x = end;
    }
    busyRows += runs > 2;
  }
  v[5] = busyRows;
  // Where the head's edge ink goes on outside it (the stem not counted).
  const bool headLeft = note.left != 0;
  int joins = 0;
  for (int x = h.left; x < h.right; ++x) {
    joins += Ink(c.page, x, h.top) && JoinsAt(c, h, x, h.top - 1, -1);
    joins += Ink(c.page, x, h.bottom - 1) && JoinsAt(c, h, x, h.bottom, 1);
  }
  // Sideways a join is ink running on past the edge: more than two pixels
  // past the stem on its side; on the far side more than a sixth of the
  // width, as the width estimate from the smoothed profile can fall short
  // of the head's rim by that much.
  const int farEdge = headLeft ? h.left : h.right - 1;
  const int nearEdge = headLeft ? std::max(h.right, c.stem.right) - 1 : std::min(h.left, c.stem.left);
  const int rimSpill = std::max(2, wd / 6);
  for (int y = h.top; y < h.bottom; ++y) {
    for (const int edge : {farEdge, nearEdge}) {
      const bool outLeft = edge == (headLeft ? farEdge : nearEdge);
      const int spill = edge == farEdge ? rimSpill : 2;
      int x = edge, end = 0;
      if (RecFindRowRun(c.page, x, end, y) != 0) continue;
      const int beyond = outLeft ? edge - x : end - 1 - edge;
      const int probe = outLeft ? edge - spill - 1 : edge + spill + 1;
      joins += beyond > spill && JoinsAt(c, h, probe, y, 0);
    }
  }
  v[6] = double(joins) / ht;
  double score = 0;
  const bool ok = RecFilledHeadVerdict(v, score);
  return Settle(note, ok, score, 1);
}

int RecRecogniseNoteHead(const HeadTestContext& c, NoteRecord& note, int left, int step, const RecRect& r) {
  note.taken = 0;
  const int w = r.right - r.left, ht = r.bottom - r.top;
  if (w <= 0 || ht <= 0) return 0;
  RecRect area = r;
  if (left) area.left = std::max(0, r.left - 3 * w / 4);
  else area.right = std::min(c.page.W() - 1, r.right + 3 * w / 4);
  ProfileStats stats;
  std::vector<int> t;
  c.page.ColumnProfile(area, stats, t);
  t.resize(static_cast<std::size_t>(std::max(0, area.right - area.left)));
  for (std::size_t i = 1; i < t.size(); ++i) t[i] = (t[i] + t[i - 1]) / 2;
  std::vector<int> fromStem = t;
  const int n = StemSideFirst(fromStem, left != 0);
  if (n == 0) return 0;
  note.left = left;
  note.step = step;
  int c1 = RecEstimateFilledWidth(fromStem, c.params.estimate1.mean, ht);
  const int c2 = RecEstimateHollowWidth(fromStem, c.params.estimate2.mean);
  const int lo = w / 2, hi = (3 * w - 1) / 2 + 1;
  if (c1 <= lo || c1 > hi) c1 = c2;
  auto tryWidth = [&](int width, bool hollow) {
    note.head = r;
    if (left) note.head.left = r.right - width;
    else note.head.right = r.left + width;
    const int from = note.head.left - area.left;
    if (from < 0 || note.head.right - area.left > n) return 0;
    const std::vector<int> under(t.begin() + from, t.begin() + (note.head.right - area.left));
    return hollow ? RecTestHollowHead(c, note, under) : RecTestFilledHead(c, note, under);
  };
  if (c2 > lo && c2 <= hi && tryWidth(c2, true)) return 1;
  if (c1 > lo && c1 <= hi && tryWidth(c1, false)) return 1;
  if (c2 - c1 > ht / 6 && c1 > 0 && tryWidth(c1, true)) return 1;
  note.head = r;
  return 0;
}

}  // namespace qv::rec
