#include "recognition/symbols/signs/clef_shapes.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "recognition/layout/engine.h"
#include "recognition/layout/stave_table.h"
#include "recognition/symbols/chord_marks.h"
#include "recognition/symbols/signs/profiles.h"

namespace qv::rec {

const std::array<ClefFeature, kTrebleFeatures> kTrebleClefTable{{
    {1.0, -0.5, 0.25, -0.25, 0.05},   // shape top below the candidate top, per H
    {1.0, 0.85, 1.75, 1.0, 1.5},      // shape height per H
    {1.0, 1.7, 3.66, 2.1, 3.0},       // shape height per width
    {1.0, -0.25, 0.24, -0.125, 0.1},  // left half less right half
    {1.0, 0.01, 0.52, 0.165, 0.27},   // ink of the first band
    {1.0, 0.22, 0.95, 0.5, 0.8},      // ink of the second band
    {1.25, 0.0, 0.5, 0.1, 0.33},      // upper stroke
    {1.5, 0.05, 1.1, 0.25, 0.8},      // main stroke
    {1.5, 0.1, 8.0, 0.75, 8.0},       // lower loop
}};
const ClefFeature kTrebleStartTop{1.0, -0.4, 0.05, -0.4, -0.2};

const std::array<ClefFeature, kBassFeatures> kBassClefTable{{
    {1.0, 0.0, 0.25, 0.0, 0.125},  // shape top below the candidate top, per H
    {1.0, 0.33, 1.0, 0.55, 0.8},   // shape height per H
    {1.0, 0.8, 3.0, 1.2, 2.0},     // shape height per width
    {1.0, 1.0, 10.0, 1.45, 6.0},   // upper half against lower half
    {1.0, 0.175, 1.0, 0.38, 0.8},  // top quarter per width
    {1.0, 0.0, 0.5, 0.1, 0.3},     // bottom quarter per width
    {1.0, 0.8, 4.0, 1.05, 3.0},    // quarter above the middle against the one below
    {1.5, 0.15, 1.0, 0.4, 1.0},    // course of the right edge
    {1.5, 0.0, 4.0, 1.75, 2.25},   // the two dots
    {1.5, 0.05, 1.0, 0.2, 1.0},    // course of the tail
    {1.5, 0.0, 2.0, 0.11, 2.0},    // curve below the hollow
}};

const std::array<ClefFeature, kCFeatures> kCClefTable{{
    {1.0, -0.625, 0.625, -0.375, 0.375},  // shape top below the candidate top, per H
    {1.0, 0.6, 1.4, 0.75, 1.2},           // shape height per H
    {1.0, 1.0, 2.5, 1.5, 2.0},            // shape height per width
    {1.5, 0.8, 1.0, 0.93, 1.0},           // the bar
    {1.5, 0.2, 1.0, 0.4, 0.8},            // the gap between the bars
    {1.25, 0.0, 1.0, 0.2, 1.0},           // upper curve, outer edge
    {1.25, 0.0, 1.0, 0.3, 1.0},           // upper curve, inner edge
    {1.25, 0.0, 1.0, 0.2, 1.0},           // lower curve, outer edge
    {1.25, 0.0, 1.0, 0.3, 1.0},           // lower curve, inner edge
    {1.0, 0.25, 0.9, 0.45, 0.7},          // middle third per width
}};

double RecGradeClefFeatures(const ClefFeature* table, const double* x, int n) {
  std::vector<MembershipSample> samples(static_cast<std::size_t>(n) + 1);
  for (int i = 0; i < n; ++i) {
    const ClefFeature& f = table[i];
    samples[static_cast<std::size_t>(i)] = {f.w, f.a, f.b, f.c, f.d, x[i], 0};
  }
  return RecWeightedPositionRatio(samples);
}

namespace {

// Rows crossed this often start the upper stroke of a treble clef. Drawn
// small a clef change's upper loop is crossed twice, three times at most:
// asking for four leaves the stroke unmeasured, clef changes score
// 0.78-0.80 (below kInsideScore) and are lost.
constexpr std::size_t kUpperStrokeRuns = 2;

// The ink of a page rectangle, a byte per pixel.
struct Bits {
  RecRect r{};
  int w = 0, h = 0;
  std::vector<std::uint8_t> v;

  Bits(const PageAnalysis& page, const RecRect& want) : r(page.Clip(want)) {
    w = std::max(r.right - r.left, 0);
    h = std::max(r.bottom - r.top, 0);
    v.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    for (int y = 0; y < h; ++y) {
      for (int x = r.left; x < r.right;) {
        int s = x, e = 0;
        const bool ink = page.FindRowRun(s, e, r.top + y) == 0;
        if (e <= x) break;  // never stall on a bad run
        if (ink)
          for (int i = std::max(s, r.left); i < std::min(e, r.right); ++i) v[Index(i - r.left, y)] = 1;
        x = e;
      }
    }
  }
  std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
  }
  bool At(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h && v[Index(x, y)]; }
  int Count(int y, int x0, int x1) const {
    int n = 0;
    for (int x = std::max(x0, 0); x < std::min(x1, w); ++x) n += At(x, y);
    return n;
  }
  // Runs of ink in row y between x0 and x1, as (start, end) pairs.
  std::vector<std::pair<int, int>> Runs(int y, int x0, int x1) const {
    std::vector<std::pair<int, int>> out;
    for (int x = std::max(x0, 0); x < std::min(x1, w);) {
      if (!At(x, y)) {
        ++x;
        continue;
      }
      int e = x;
      while (e < std::min(x1, w) && At(e, y)) ++e;
      out.emplace_back(x, e);
      x = e;
    }
    return out;
  }
  // The vertical run of ink through (x, y): its length, 0 on paper.
  int VerticalRun(int x, int y, int lo = 0, int hi = 1 << 20) const {
    if (!At(x, y)) return 0;
    int a = y, b = y;
    while (a - 1 >= lo && At(x, a - 1)) --a;
    while (b + 1 <= hi && At(x, b + 1)) ++b;
    return b - a + 1;
  }
};

double Ratio(double num, double den, const ClefFeature& f) { return den < 1 ? RecMissingFeature(f) : num / den; }

// Shape rows found from the middle row outwards: a row with ink that is not
// a staff line row carries the shape; the walk stops at two empty rows in a
// row, and outside [inTop, inBottom) after `quiet` rows without shape.
struct ShapeRows {
  int top = 0, bottom = -1;
  int Height() const { return bottom - top + 1; }
};
ShapeRows FindShapeRows(const std::vector<int>& count, const std::vector<bool>& line, int middle, int inTop,
                        int inBottom, int quiet) {
  ShapeRows s{middle, middle};
  const int n = static_cast<int>(count.size());
  for (int dir : {-1, 1}) {
    int empties = 0, since = 0, last = middle;
    for (int y = middle; y >= 0 && y < n; y += dir) {
      const auto i = static_cast<std::size_t>(y);
      if (line[i]) {
        ++since;
      } else if (count[i] == 0) {
        ++since;
        if (++empties >= 2) break;
      } else {
        empties = 0;
        since = 0;
        last = y;
      }
      if ((y < inTop || y >= inBottom) && since >= quiet) break;
    }
    (dir < 0 ? s.top : s.bottom) = last;
  }
  return s;
}

// Follows a stroke downwards (step 1) or upwards (-1) from the run under
// (x0, x1) in row y0 to row yEnd: rows with a run touching the last one are
// followed, rows without are missed (three in a row end the walk); staff line
// rows are passed over. The run nearest the last one is taken; a run wider
// than `widest` (the stroke joined by another) ends the walk, or with
// passJoins is passed over uncounted.
struct Follow {
  int followed = 0, missed = 0, movedLeft = 0, movedRight = 0, innerLeft = 0, innerRight = 0, breaks = 0;
};
Follow FollowStroke(const Bits& b, const std::vector<bool>& line, int y0, int yEnd, int step, int x0, int x1, int xMin,
                    int xMax, int widest = 1 << 20, bool passJoins = false) {
  Follow f;
  int a = x0, e = x1, gap = 0;
  for (int y = y0 + step; step > 0 ? y <= yEnd : y >= yEnd; y += step) {
    if (y < 0 || y >= b.h) break;
    if (line[static_cast<std::size_t>(y)]) continue;
    int best = -1, bestDist = 1 << 20;
    const auto runs = b.Runs(y, xMin, xMax);
    for (std::size_t k = 0; k < runs.size(); ++k) {
      if (runs[k].second < a - 1 || runs[k].first > e) continue;
      const int d = std::abs(runs[k].first - a) + std::abs(runs[k].second - e);
      if (d < bestDist) best = static_cast<int>(k), bestDist = d;
    }
    if (best < 0) {
      ++f.missed;
      if (++gap > 3) break;
      continue;
    }
    if (gap) ++f.breaks;
    gap = 0;
    const auto [na, ne] = runs[static_cast<std::size_t>(best)];
    if (ne - na > widest) {  // joined by another stroke
      if (!passJoins) break;
      gap = 0;
      continue;
    }
    if (na < a) ++f.movedLeft;
    if (na > a) ++f.movedRight;
    if (ne < e) ++f.innerLeft;
    if (ne > e) ++f.innerRight;
    a = na;
    e = ne;
    ++f.followed;
  }
  return f;
}

// Rows at the stave's lines (at the candidate's middle) or filled nearly
// across: a stroke crossing them is not told from the line.
std::vector<bool> LineRows(const PageAnalysis& page, const Bits& b, const std::vector<int>& count, int full) {
  std::vector<bool> line(count.size());
  for (std::size_t i = 0; i < count.size(); ++i) line[i] = count[i] >= full;
  const int cur = page.staves.Current;
  if (cur < 0 || cur >= page.staves.Count) return line;
  StaveSample at;
  at.x = b.r.left + b.w / 2;
  RecStaveLinesAtX(at, page.staves.entries[static_cast<std::size_t>(cur)]);
  const int u = std::max(page.U(), 2);
  for (const int y : at.y)
    for (int r = y - u / 2 - b.r.top; r <= y + 3 * u / 4 - b.r.top; ++r)
      if (r >= 0 && r < static_cast<int>(line.size())) line[static_cast<std::size_t>(r)] = true;
  return line;
}

double Mean(const std::vector<int>& v, const std::vector<bool>& skip, int a, int b) {
  long sum = 0;
  int n = 0;
  for (int i = std::max(a, 0); i <= std::min(b, static_cast<int>(v.size()) - 1); ++i) {
    if (!skip.empty() && skip[static_cast<std::size_t>(i)]) continue;
    sum += v[static_cast<std::size_t>(i)];
    ++n;
  }
  return n ? static_cast<double>(sum) / n : 0.0;
}

}  // namespace

std::array<int, 8> RecStaffSpacesInRect(const PageAnalysis& page, const RecRect& r) {
  std::array<int, 8> spaces{};
  StaveSample at0, at1;
  at0.x = r.left;
  at1.x = std::max(r.left, r.right - 1);
  RecCurrentStaveLinesAtX(page, at0);
  RecCurrentStaveLinesAtX(page, at1);
  const int u = page.U();
  for (int k = 0; k < 4; ++k) {
    const int upper = (at0.y[k] + at1.y[k]) / 2, lower = (at0.y[k + 1] + at1.y[k + 1]) / 2;
    const int top = std::max(r.top, upper + u), bottom = std::min(r.bottom - 1, lower - u);
    spaces[static_cast<std::size_t>(2 * k)] = top - r.top;
    spaces[static_cast<std::size_t>(2 * k + 1)] = bottom - r.top;
  }
  return spaces;
}

double RecScoreTrebleClef(const PageAnalysis& page, const RecRect& cand, bool startMode,
                          std::vector<double>* measures) {
  const int H = cand.bottom - cand.top, W = cand.right - cand.left;
  if (H < 8 || W < 2) return 0;
  const Bits b(page, {cand.left, cand.top - H / 4, cand.right, cand.bottom + H / 4});
  if (b.w < 2 || b.h < 8) return 0;
  const int mid = b.w / 2, top0 = cand.top - b.r.top;
  std::vector<int> left(static_cast<std::size_t>(b.h)), right(left.size()), count(left.size());
  for (int y = 0; y < b.h; ++y) {
    const auto i = static_cast<std::size_t>(y);
    left[i] = b.Count(y, 0, mid);
    right[i] = b.Count(y, mid, b.w);
    count[i] = left[i] + right[i];
  }
  const std::vector<bool> line = LineRows(page, b, count, (5 * W + 3) / 6);
  const ShapeRows s = FindShapeRows(count, line, top0 + H / 2, top0, top0 + H, (H + 3) / 6);
  const int sh = s.Height();
  std::array<double, kTrebleFeatures> x{};
  const auto& t = kTrebleClefTable;
  x[0] = static_cast<double>(s.top - top0) / H;
  x[1] = static_cast<double>(sh) / H;
  x[2] = static_cast<double>(sh) / W;
  // Four bands of H/4 rows from the candidate top, counted inside the shape.
  double sumL = 0, sumR = 0;
  int rows = 0;
  std::array<double, 4> band{};
  // A clef change is drawn smaller: its bands are taken at the same
  // places of its shape as a full clef's, which rises 0.4 H above the top
  // line and is 1.75 H high.
  auto bandRow = [&](int k) {
    return startMode ? top0 + k * H / 4 : s.top + static_cast<int>(sh * (0.4 + 0.25 * k) / 1.75);
  };
  for (int k = 0; k < 4; ++k) {
    double bl = 0, br = 0;
    int n = 0;
    for (int y = bandRow(k); y < bandRow(k + 1); ++y) {
      if (y < s.top || y > s.bottom || line[static_cast<std::size_t>(y)]) continue;
      bl += left[static_cast<std::size_t>(y)];
      br += right[static_cast<std::size_t>(y)];
      ++n;
    }
    sumL += bl;
    sumR += br;
    rows += n;
    band[static_cast<std::size_t>(k)] = n ? (bl + br) / n : -1;
  }
  x[3] = rows ? Ratio((sumL - sumR) / rows, W, t[3]) : RecMissingFeature(t[3]);
  x[4] = band[0] < 0 ? RecMissingFeature(t[4]) : band[0] / W;
  x[5] = band[1] < 0 ? RecMissingFeature(t[5]) : band[1] / W;
  // Upper stroke: the right side of the upper loop, from the first row of
  // the shape's upper quarter crossed twice or more, followed down until it
  // joins the other side.
  {
    int start = -1;
    for (int y = s.top; y <= s.top + sh / 4 && start < 0; ++y)
      if (!line[static_cast<std::size_t>(y)] && b.Runs(y, 0, b.w).size() >= kUpperStrokeRuns) start = y;
    x[6] = RecMissingFeature(t[6]);
    if (start >= 0 && sh > 0) {
      const auto [ra, re] = b.Runs(start, 0, b.w).back();
      const Follow f =
          FollowStroke(b, line, start, s.top + sh / 2, 1, ra, re, ra - (re - ra) - 2, b.w, 2 * (re - ra) + 2);
      x[6] = (f.followed - (f.missed - 3.0)) / sh;
    }
  }
  // Main stroke: followed from below the top down to two thirds of the shape.
  {
    const int y0 = std::max(top0 + H / 8, s.top + sh / 6), y1 = s.top + 2 * sh / 3;
    x[7] = RecMissingFeature(t[7]);
    const auto runs = y0 < b.h ? b.Runs(y0, 0, b.w) : std::vector<std::pair<int, int>>{};
    if (!runs.empty() && !line[static_cast<std::size_t>(y0)]) {
      // The run nearest the middle.
      auto near = runs.front();
      for (const auto& r : runs)
        if (std::abs((r.first + r.second) / 2 - mid) < std::abs((near.first + near.second) / 2 - mid)) near = r;
      const Follow f =
          FollowStroke(b, line, y0, y1, 1, near.first, near.second, 0, b.w, 2 * (near.second - near.first) + 2, true);
      double followed = f.followed;
      if (f.followed >= std::max(7, W / 7)) followed += (W + 10) / 20;
      x[7] = (followed - f.missed) / W;
    }
  }
  // Lower loop: its two sides cross the middle row apart; followed down
  // row by row until they meet, per quarter of H. A shape without two sides
  // there has no loop.
  {
    int followed = 0, missed = 0;
    bool open = false;
    for (int y = top0 + H / 2; y <= s.bottom; ++y) {
      if (line[static_cast<std::size_t>(y)]) continue;
      const std::size_t runs = b.Runs(y, 0, b.w).size();
      if (!open && followed == 0 && missed == 0) open = runs >= 2;
      if (!open) break;
      if (runs >= 2) ++followed;
      else if (runs == 0) ++missed;
      else break;
    }
    x[8] = open && H >= 4 ? static_cast<double>(followed - missed) / (H / 4) : RecMissingFeature(t[8]);
  }
  if (measures) measures->assign(x.begin(), x.end());
  std::array<ClefFeature, kTrebleFeatures> table = t;
  if (startMode) table[0] = kTrebleStartTop;
  return RecGradeClefFeatures(table.data(), x.data(), kTrebleFeatures);
}

double RecScoreBassClef(const PageAnalysis& page, const RecRect& cand, bool startMode, std::vector<double>* measures) {
  const int H = cand.bottom - cand.top, W = cand.right - cand.left;
  if (H < 8 || W < H / 4 || W > 2 * H) return 0;
  const Bits b(page, cand);
  if (b.h != H || b.w != W) return 0;
  std::vector<int> count(static_cast<std::size_t>(H));
  for (int y = 0; y < H; ++y) count[static_cast<std::size_t>(y)] = b.Count(y, 0, W);
  auto c = [&](int y) { return y >= 0 && y < H ? count[static_cast<std::size_t>(y)] : 0; };
  auto shapeRow = [&](int y) {
    for (int d = -1; d <= 1; ++d)
      if (!(c(y + d) > 1 && c(y + d) < W - 2)) return false;
    return true;
  };
  int top = 0;
  for (int y = 0; y < H / 2; ++y) {
    if (!shapeRow(y)) continue;
    top = y;
    if (c(y + 2) <= 1) {
      top = y + 2;
      while (top < H - 1 && c(top) <= 1) ++top;
    }
    break;
  }
  if (top > (3 * H + 4) / 8) top = 0;
  int bottom = H - 1;
  for (int y = startMode ? H - H / 8 - 2 : H - H / 4 - 2; y > H / 2; --y) {
    if (shapeRow(y)) {
      bottom = y;
      break;
    }
  }
  for (int y = H / 2 + 1; y < bottom; ++y) {
    if (c(y) < 2) {
      bottom = y - 1;
      break;
    }
  }
  const int sh = bottom - top + 1;
  if (sh < H / 4) return 0;
  // Staff line rows count no more than the space rows beside them.
  const std::array<int, 8> sp = RecStaffSpacesInRect(page, cand);
  std::vector<bool> line(count.size(), false);
  for (int k = 0; k <= 4; ++k) {
    const int from = k == 0 ? 0 : sp[static_cast<std::size_t>(2 * k - 1)] + 1;
    const int to = k == 4 ? H - 1 : sp[static_cast<std::size_t>(2 * k)] - 1;
    const int ref = c(k == 4 ? sp[7] : sp[static_cast<std::size_t>(2 * k)]);
    for (int y = std::max(from, 0); y <= std::min(to, H - 1); ++y) {
      line[static_cast<std::size_t>(y)] = true;
      count[static_cast<std::size_t>(y)] = std::min(count[static_cast<std::size_t>(y)], ref);
    }
  }
  const auto& t = kBassClefTable;
  std::array<double, kBassFeatures> x{};
  x[0] = static_cast<double>(top) / H;
  x[1] = static_cast<double>(sh) / H;
  x[2] = static_cast<double>(sh) / W;
  const int half = top + sh / 2, quarter = std::max(sh / 4, 1);
  const std::vector<bool> none;
  const double upper = Mean(count, none, top, half - 1), lower = Mean(count, none, half, bottom);
  x[3] = lower > 0 ? upper / lower : 6.0;
  x[4] = Mean(count, none, top, top + quarter - 1) / W;
  x[5] = Mean(count, none, bottom - quarter + 1, bottom) / W;
  const double above = Mean(count, none, half - quarter, half - 1), below = Mean(count, none, half, half + quarter - 1);
  x[6] = below > 0 ? above / below : 0.8;
  // The right edge runs out to the right from the top down to the middle.
  {
    int right = 0, left = 0, breaks = 0, n = 0, last = -1;
    for (int y = top; y <= half; ++y) {
      if (line[static_cast<std::size_t>(y)]) continue;
      int edge = -1;
      for (int xx = W - 1; xx >= 0; --xx)
        if (b.At(xx, y)) {
          edge = xx;
          break;
        }
      ++n;
      if (edge < 0 || (last >= 0 && std::abs(edge - last) > W / 4)) ++breaks;
      else if (last >= 0 && edge > last) ++right;
      else if (last >= 0 && edge < last) ++left;
      if (edge >= 0) last = edge;
    }
    x[7] = n ? std::min(1.0, (right - 2.0 * breaks - left) / n) : RecMissingFeature(t[7]);
  }
  // The two dots right of the curve, one in each of two staff spaces.
  {
    const int sp4 = (H + 2) / 4, maxSmall = sp4 / 2;
    // Three twentieths of a space: the rows left out of each space at
    // either end, and the least dot (at 150 dpi a dot three or four pixels
    // across lies a row from the line, and only its middle rows are three
    // wide).
    const int inset = (3 * sp4 + 10) / 20;
    int found = 0, penalties = 0, firstDotY = -1;
    bool lastEmpty = false;
    for (int k = 0; k < 4; ++k) {
      const int y0 = cand.top + k * sp4 + inset, y1 = y0 + sp4 - 2 * inset;
      if (y1 <= y0 || y1 < cand.top + top || y0 > cand.top + bottom) continue;
      RecRect dot{};
      const int r = cand.right;
      bool hit = RecFindSmallDot(page, {r - 2, y0, r - 2 + sp4 / 2, y1}, inset, maxSmall, 0, dot) ||
                 RecFindSmallDot(page, {r + 1, y0, r + 1 + sp4 / 2, y1}, inset, maxSmall, 0, dot);
      if (!hit && RecFindDot(page, {r + 1, y0, r + 1 + sp4, y1}, inset, sp4, 0, dot))
        hit = dot.right <= r + 1 + sp4 + sp4 / 16;
      if (hit) {
        ++found;
        if (found == 1) firstDotY = dot.top;
        if (found == 2 && lastEmpty) ++penalties;
      }
      lastEmpty = !hit;
    }
    if (firstDotY >= 0 && firstDotY - (cand.top + top) > sh / 3) ++penalties;
    x[8] = std::min(2.0, found - 0.55 * penalties);
  }
  // The tail: its mean ink position moves right from the bottom up.
  {
    int right = 0, left = 0, breaks = 0, n = 0;
    double last = -1;
    for (int y = bottom; y >= half; --y) {
      if (line[static_cast<std::size_t>(y)]) continue;
      long sum = 0;
      int k = 0;
      for (int xx = 0; xx < W; ++xx)
        if (b.At(xx, y)) sum += xx, ++k;
      ++n;
      if (!k) {
        ++breaks;
        continue;
      }
      const double m = static_cast<double>(sum) / k;
      if (last >= 0 && m > last + 0.25) ++right;
      else if (last >= 0 && m < last - 0.25) ++left;
      last = m;
    }
    x[9] = n ? (right - left - 1.5 * breaks) / n : RecMissingFeature(t[9]);
  }
  // The hollow under the curve in the upper half; the stroke below it,
  // followed from the bottom up, turns right towards the curve.
  {
    int hollow = -1;
    for (int y = top; y <= half && hollow < 0; ++y)
      if (!line[static_cast<std::size_t>(y)] && b.Runs(y, 0, W).size() >= 2) hollow = y;
    x[10] = RecMissingFeature(t[10]);
    if (hollow >= 0) {
      int right = 0, left = 0, n = 0, last = -1;
      for (int y = bottom; y > hollow; --y) {
        if (line[static_cast<std::size_t>(y)]) continue;
        const auto runs = b.Runs(y, 0, W);
        if (runs.empty()) continue;
        const int edge = runs.back().first;
        ++n;
        if (last >= 0 && edge > last) ++right;
        else if (last >= 0 && edge < last) ++left;
        last = edge;
      }
      if (n) x[10] = static_cast<double>(right - left) / n;
    }
  }
  if (measures) measures->assign(x.begin(), x.end());
  return RecGradeClefFeatures(t.data(), x.data(), kBassFeatures);
}

double RecScoreCClef(const PageAnalysis& page, RecRect& cand, std::vector<double>* measures) {
  const int H = cand.bottom - cand.top, W = cand.right - cand.left;
  if (H < 8 || W < 2) return 0;
  const Bits b(page, {cand.left, cand.top - H / 3, cand.right, cand.bottom + H / 3});
  if (b.w != W || b.h < 8) return 0;
  const int top0 = cand.top - b.r.top;
  std::vector<int> count(static_cast<std::size_t>(b.h));
  for (int y = 0; y < b.h; ++y) count[static_cast<std::size_t>(y)] = b.Count(y, 0, W);
  const std::vector<bool> line = LineRows(page, b, count, (7 * W + 4) / 8 + 1);
  const ShapeRows s = FindShapeRows(count, line, top0 + H / 2, top0, top0 + H, (H + 4) / 8);
  const int sh = s.Height();
  const auto& t = kCClefTable;
  std::array<double, kCFeatures> x{};
  x[0] = static_cast<double>(s.top - top0) / H;
  x[1] = static_cast<double>(sh) / H;
  x[2] = static_cast<double>(sh) / W;
  if (x[1] < 0.575 || (x[2] >= 2.75 && W <= H / 2)) return 0;
  const int midRow = (s.top + s.bottom) / 2;
  // The bar: the longest vertical run through the middle in the left sixth.
  // Only the bar's rows inside the shape count: where it meets the top or
  // bottom line the run goes on through the line's rows, which are no
  // part of the shape.
  int bar = 0;
  for (int xx = 0; xx < std::max(W / 6, 1); ++xx) bar = std::max(bar, b.VerticalRun(xx, midRow, s.top, s.bottom));
  x[3] = static_cast<double>(bar) / sh;
  // The gap between the bars: short columns after a full-height one.
  int full = -1, widest = 0, run = 0, barsEnd = 0;
  for (int xx = 0; xx < std::max(W / 3, 1); ++xx) {
    const int v = b.VerticalRun(xx, midRow);
    if (v > 3 * sh / 4) {
      full = xx;
      run = 0;
      barsEnd = xx + 1;
    } else if (full >= 0) {
      widest = std::max(widest, ++run);
    }
  }
  x[4] = static_cast<double>(widest) / (std::min(H, sh) * 0.25);
  // The curves right of the bars, followed from near the middle to the top
  // and to the bottom: their outer edges turn back left, their inner edges
  // run on to the right first.
  for (int half = 0; half < 2; ++half) {
    const int step = half == 0 ? -1 : 1, end = half == 0 ? s.top : s.bottom;
    int startY = -1, a = 0, e = 0;
    for (int y = midRow; step < 0 ? y >= s.top : y <= s.bottom; y += step) {
      if (line[static_cast<std::size_t>(y)]) continue;
      const auto runs = b.Runs(y, barsEnd + 1, W);
      if (runs.empty()) continue;
      startY = y;
      a = runs.front().first;
      e = runs.front().second;
      break;
    }
    x[5 + 2 * half] = RecMissingFeature(t[static_cast<std::size_t>(5 + 2 * half)]);
    x[6 + 2 * half] = RecMissingFeature(t[static_cast<std::size_t>(6 + 2 * half)]);
    if (startY < 0 || sh < 2) continue;
    const Follow f = FollowStroke(b, line, startY, end, step, a, e, barsEnd + 1, W);
    const double len = sh * 0.5;
    // Followed out from the middle, an engraved C clef's curves move right
    // for most of their rows and turn back only at the tip: counted the
    // other way round its curves grade nothing and an alto clef passes as
    // a treble clef.
    x[5 + 2 * half] = (f.movedRight - std::max(f.breaks - 1, 0) - f.movedLeft) / len;
    x[6 + 2 * half] = (f.innerRight - f.missed - f.innerLeft) / len;
  }
  // Ink of the middle third.
  {
    const int a = s.top + sh / 3, z = s.top + 2 * sh / 3;
    double sum = 0;
    int n = 0;
    for (int y = a; y < z; ++y)
      if (!line[static_cast<std::size_t>(y)]) sum += count[static_cast<std::size_t>(y)], ++n;
    x[9] = n ? sum / n / W : RecMissingFeature(t[9]);
  }
  if (measures) measures->assign(x.begin(), x.end());
  cand.top = b.r.top + s.top;
  cand.bottom = b.r.top + s.bottom + 1;
  return RecGradeClefFeatures(t.data(), x.data(), kCFeatures);
}

}  // namespace qv::rec
