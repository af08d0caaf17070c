#include "recognition/layout/wavy_stroke.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

namespace qv::rec {

namespace {

constexpr int kNone = -1;
// A row's run wider than this many halves of the median run, for at most
// kLinePieceRows rows, is no part of the stroke.
constexpr int kWidestRun = 3, kRunScale = 2;
constexpr std::size_t kLinePieceRows = 2;

// Rows without an edge take the straight line between their neighbours.
void FillGaps(std::vector<int>& v) {
  const int n = static_cast<int>(v.size());
  int last = kNone;
  for (int i = 0; i < n; ++i) {
    if (v[static_cast<std::size_t>(i)] == kNone) continue;
    if (last == kNone) {
      for (int k = 0; k < i; ++k) v[static_cast<std::size_t>(k)] = v[static_cast<std::size_t>(i)];
    } else {
      const int a = v[static_cast<std::size_t>(last)], b = v[static_cast<std::size_t>(i)];
      for (int k = last + 1; k < i; ++k) v[static_cast<std::size_t>(k)] = a + (b - a) * (k - last) / (i - last);
    }
    last = i;
  }
  if (last != kNone)
    for (int k = last + 1; k < n; ++k) v[static_cast<std::size_t>(k)] = v[static_cast<std::size_t>(last)];
}

struct Waves {
  int maxima = 0, minima = 0;
  double maxDistance = 0, minDistance = 0;
};

// Alternating turns; a turn counts once the profile has come back by half
// the amplitude of its middle rows from the last turn (hysteresis against
// pixel steps and the curl at either end), and is placed at the extreme row
// reached. A turn at the first or last row is none: the stroke just ends
// there.
bool CountWaves(const std::vector<int>& v, int skip, Waves& w) {
  const int n = static_cast<int>(v.size()), from = skip, to = n - skip;
  if (to - from < 4) return false;
  const auto [lo, hi] = std::minmax_element(v.begin() + from, v.begin() + to);
  const int amplitude = *hi - *lo;
  if (amplitude < 2) return false;
  const int back = (amplitude + 1) / 2;
  std::vector<int> maxRows, minRows;
  const auto inside = [&](int row) { return row > 0 && row < n - 1; };
  int dir = 0;
  int hiV = v[0], loV = hiV, hiR = 0, loR = 0;
  for (int i = 1; i < n; ++i) {
    const int x = v[static_cast<std::size_t>(i)];
    if (x > hiV) hiV = x, hiR = i;
    if (x < loV) loV = x, loR = i;
    if (dir >= 0 && hiV - x >= back) {
      if (inside(hiR)) maxRows.push_back(hiR);
      dir = -1;
      loV = x, loR = i;
    } else if (dir <= 0 && x - loV >= back) {
      if (inside(loR)) minRows.push_back(loR);
      dir = 1;
      hiV = x, hiR = i;
    }
  }
  if (maxRows.size() < 2 || minRows.size() < 2) return false;
  w.maxima = static_cast<int>(maxRows.size());
  w.minima = static_cast<int>(minRows.size());
  w.maxDistance = double(maxRows.back() - maxRows.front()) / (maxRows.size() - 1);
  w.minDistance = double(minRows.back() - minRows.front()) / (minRows.size() - 1);
  return true;
}

// Two pixels, in half pixels.
constexpr int kLeastSwing = 4;

bool Agree(double a, double b) { return a <= 2 * b && b <= 2 * a; }

// A wavy line swings as a whole, its middle as far as its outlines; the
// rough edges of a copied barline jitter each on their own, and its middle
// stays put.
bool SwingsTogether(const std::vector<int>& lefts, const std::vector<int>& rights, int skip) {
  const int n = static_cast<int>(lefts.size());
  if (n - 2 * skip < 4) return true;
  int loL = INT_MAX, hiL = INT_MIN, loM = INT_MAX, hiM = INT_MIN;
  for (int i = skip; i < n - skip; ++i) {
    const int l = lefts[static_cast<std::size_t>(i)], m = l + rights[static_cast<std::size_t>(i)];
    loL = std::min(loL, l), hiL = std::max(hiL, l);
    loM = std::min(loM, m), hiM = std::max(hiM, m);
  }
  // The middle in half pixels: it swings at least half as far as the left
  // outline, and by two pixels.
  return hiM - loM >= std::max(kLeastSwing, hiL - loL);
}

// Whether row i's run touches (or meets corner to corner) the run of a
// neighbouring row that has one.
bool TouchesNeighbour(const std::vector<int>& lefts, const std::vector<int>& rights, std::size_t i) {
  for (const std::size_t k : {i - 1, i + 1}) {
    if (k >= lefts.size() || lefts[k] == kNone) continue;
    if (lefts[i] <= rights[k] && lefts[k] <= rights[i]) return true;
  }
  return false;
}

// Whether a rectangle wholly on the page holds ink: the first inked row
// answers.
bool HoldsInk(const PageAnalysis& page, const RecRect& c) {
  if (c.left < 0 || c.top < 0 || c.right > page.W() || c.bottom > page.H() || c.left >= c.right || c.top >= c.bottom)
    return false;
  for (int y = c.top; y < c.bottom; ++y)
    if (page.RowInk(y, c.left, c.right) > 0) return true;
  return false;
}

}  // namespace

bool RecFindStrokeRun(const PageAnalysis& page, int& left, int& right, int row) {
  const int l = left, r = right;
  left = right = kNone;
  if (r <= l) return false;
  const int quarter = l + (r - l) / 4;
  // The run at the quarter point, else the nearest one to its left, then to
  // its right: a paper run's ends give the next place to look.
  for (const int step : {-1, 1}) {
    for (int x = step < 0 ? quarter : quarter + 1; x >= l && x < r;) {
      int start = x, end = 0;
      if (page.FindRowRun(start, end, row) == 0) {
        if (start < l || end > r) return false;
        left = start;
        right = end;
        return true;
      }
      const int next = step < 0 ? start - 1 : end;
      if (step > 0 && next <= x) break;  // past the row's end
      x = next;
    }
  }
  return false;
}

bool RecTestWavyStroke(const PageAnalysis& page, RecRect& r, int maxHeight, int u, RecWaveTurns* turns) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || 2 * w > h) return false;
  const RecRect core{r.left, r.top + w / 2, r.right, r.bottom - w / 2};
  if (core.bottom - core.top > maxHeight) return false;
  if (!HoldsInk(page, core) || w > maxHeight) return false;
  ProfileStats stats;
  std::vector<int> profile;
  page.ColumnProfile(r, stats, profile);
  profile.resize(static_cast<std::size_t>(w));
  const int peak = static_cast<int>(std::max_element(profile.begin(), profile.end()) - profile.begin());
  // The body's columns hold a third of the height, and well more than the
  // rows inked right across the box: a photocopy's staff lines, thick
  // enough to fill a third of the box themselves, are no part of it.
  ProfileStats rowStats;
  std::vector<int> rowInk;
  page.RowProfile(r, rowStats, rowInk);
  rowInk.resize(static_cast<std::size_t>(h));
  const int fullRows = static_cast<int>(std::count(rowInk.begin(), rowInk.begin() + h, w));
  const int body = std::max(h / 3, fullRows + h / 8);
  int b0 = peak, b1 = peak + 1;
  while (b0 > 0 && profile[static_cast<std::size_t>(b0 - 1)] > body) --b0;
  while (b1 < w && profile[static_cast<std::size_t>(b1)] > body) ++b1;
  const int half = (b1 - b0) / 2;
  const int bodyLeft = r.left + b0 - half, bodyRight = r.left + b1 + half;
  const int W = bodyRight - bodyLeft;
  // The body as found, not as widened: a short arpeggio beside a chord of
  // three notes is barely three of its widths tall.
  if (3 * (b1 - b0) > h) return false;
  int top = -1, bottom = -1;
  for (int y = r.top; y < r.bottom && top < 0; ++y) {
    int a = bodyLeft, b = bodyRight;
    if (RecFindStrokeRun(page, a, b, y)) top = y;
  }
  for (int y = r.bottom - 1; y >= r.top && bottom < 0; --y) {
    int a = bodyLeft, b = bodyRight;
    if (RecFindStrokeRun(page, a, b, y)) bottom = y + 1;
  }
  const int hh = bottom - top;
  if (top < 0 || hh < W || (maxHeight < INT_MAX / 2 && 2 * hh > maxHeight)) return false;
  std::vector<int> lefts, rights, widths;
  for (auto* v : {&lefts, &rights, &widths}) v->reserve(static_cast<std::size_t>(hh));
  for (int y = top; y < bottom; ++y) {
    int a = bodyLeft, b = bodyRight;
    if (RecFindStrokeRun(page, a, b, y)) widths.push_back(b - a);
    lefts.push_back(a);
    rights.push_back(b);
  }
  // A turned page's staff lines step by a row: the piece of a line's extra
  // row that joins the stroke widens its run far past the stroke's own for
  // a row or two. Such rows are gaps, as a whole line's rows are; outlines
  // drifting apart over more rows stay.
  const auto [narrowest, broadest] = std::minmax_element(widths.begin(), widths.end());
  if (!widths.empty() && kRunScale * *broadest > kWidestRun * *narrowest) {
    std::nth_element(widths.begin(), widths.begin() + static_cast<std::ptrdiff_t>(widths.size() / 2), widths.end());
    const int widest = kWidestRun * widths[widths.size() / 2];
    const auto wide = [&](std::size_t i) {
      return i < lefts.size() && lefts[i] != kNone && kRunScale * (rights[i] - lefts[i]) > widest;
    };
    for (std::size_t i = 0; i < lefts.size();) {
      std::size_t end = i;
      while (wide(end)) ++end;
      if (end > i && end - i <= kLinePieceRows)
        for (std::size_t k = i; k < end; ++k) lefts[k] = rights[k] = kNone;
      i = std::max(end, i + 1);
    }
  }
  // A photocopy's staff lines have rough edges: a row at a line's edge may
  // hold a scrap of ink beside a stroke under three units wide, under half
  // its width and touching none of its runs. Such scraps beside a line's
  // rows are gaps too, or each line would make a wave. (A stack of hollow
  // heads on ledger lines, its outlines wider, keeps its specks: they
  // break its waves.)
  if (!widths.empty()) {
    std::nth_element(widths.begin(), widths.begin() + static_cast<std::ptrdiff_t>(widths.size() / 2), widths.end());
    const int median = widths[widths.size() / 2];
    const std::size_t n = lefts.size();
    const int thin = std::max(3 * page.U(), 6);
    const auto gap = [&](std::size_t i) { return i < n && lefts[i] == kNone; };
    for (std::size_t pass = 0; median < thin && pass < kLinePieceRows; ++pass) {
      std::vector<std::size_t> scraps;
      for (std::size_t i = 0; i < n; ++i)
        if (!gap(i) && kRunScale * (rights[i] - lefts[i]) < median && ((i > 0 && gap(i - 1)) || gap(i + 1)) &&
            !TouchesNeighbour(lefts, rights, i))
          scraps.push_back(i);
      for (const std::size_t i : scraps) lefts[i] = rights[i] = kNone;
    }
  }
  FillGaps(lefts);
  FillGaps(rights);
  if (!SwingsTogether(lefts, rights, hh / 10)) return false;
  Waves wl, wr;
  // A tenth off each end: with a fifth off, a long stroke's waves fell
  // short of the four fifths of its height the count must cover.
  if (!CountWaves(lefts, hh / 10, wl) || !CountWaves(rights, hh / 10, wr)) return false;
  if (!Agree(wl.maxDistance, wr.maxDistance) || !Agree(wl.minDistance, wr.minDistance)) return false;
  // Both outlines of one line turn as often; where the other outline
  // crosses, dents make a wave of a longer period look shorter.
  if (std::abs(wl.maxima - wr.maxima) > 1 || std::abs(wl.minima - wr.minima) > 1) return false;
  for (const auto& [count, distance] : {std::pair{wl.maxima, wl.maxDistance}, std::pair{wl.minima, wl.minDistance},
                                        std::pair{wr.maxima, wr.maxDistance}, std::pair{wr.minima, wr.minDistance}}) {
    if (distance > 1.5 * u || (count + 2) * distance < 0.8 * hh) return false;
  }
  if (turns) {
    turns->fewest = std::min({wl.maxima, wl.minima, wr.maxima, wr.minima});
    turns->shortest = std::min({wl.maxDistance, wl.minDistance, wr.maxDistance, wr.minDistance});
    turns->longest = std::max({wl.maxDistance, wl.minDistance, wr.maxDistance, wr.minDistance});
  }
  r = RecRect{bodyLeft, top, bodyRight, bottom};
  return true;
}

bool RecTestWavyStrokeBox(const PageAnalysis& page, RecRect& r) {
  return RecTestWavyStroke(page, r, INT_MAX, (r.bottom - r.top) / 5);
}

bool RecHoldsWavyStroke(const PageAnalysis& page, const RecRect& box, int spacing) {
  const int step = std::max(1, spacing / 2), width = std::max(2, 3 * spacing / 2);
  for (int x = box.left - step; x < box.right; x += step) {
    RecRect r = page.Clip({x, box.top, x + width, box.bottom});
    if (r.right > r.left && r.bottom > r.top && RecTestWavyStrokeBox(page, r)) return true;
  }
  return false;
}

}  // namespace qv::rec
