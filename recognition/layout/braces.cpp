#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "recognition/layout/barline_detection.h"
#include "recognition/layout/stroke_measures.h"

namespace qv::rec {

namespace {

int At(const std::vector<int>& p, const RecRect& r, int x) { return x >= r.left && x < r.right ? p[x - r.left] : 0; }

}  // namespace

void RecFindTallColumnSegments(SegmentList& list, const std::vector<int>& p, int& next, const RecRect& r, int start,
                               int level) {
  int x = start;
  while (next >= 3) {
    while (x >= r.left && At(p, r, x) < level) --x;
    if (x < r.left) {
      list[--next] = r.left;
      list[--next] = r.left;
      break;
    }
    int right = x;
    // A valley right of the segment bounds it there.
    for (int c = right + 2; c < r.right; ++c) {
      const int v = At(p, r, c), p1 = At(p, r, c - 1), p2 = At(p, r, c - 2);
      const bool last = c == r.right - 1, last2 = c >= r.right - 2;
      if (p2 + p1 <= 2 * v && (last || p1 + v <= 2 * At(p, r, c + 1)) &&
          (last2 || At(p, r, c + 1) + v <= 2 * At(p, r, c + 2))) {
        if (c > right + 2) right = At(p, r, c - 1) < At(p, r, c - 2) ? c - 1 : c - 2;
        break;
      }
    }
    list[--next] = right;
    while (x >= r.left && At(p, r, x) >= level) --x;
    int left = x + 1;
    for (int c = left - 2; c > r.left; --c) {
      const int v = At(p, r, c), n1 = At(p, r, c + 1), n2 = At(p, r, c + 2);
      if (n2 + n1 <= 2 * v && (c == r.left + 1 || n1 + v <= 2 * At(p, r, c - 1)) &&
          (c <= r.left + 2 || At(p, r, c - 1) + v <= 2 * At(p, r, c - 2))) {
        if (c < left - 2) {
          left = At(p, r, c + 1) < At(p, r, c + 2) ? c + 1 : c + 2;
          x = left - 1;
        }
        break;
      }
    }
    list[--next] = left;
  }
  if (next & 1) list[--next] = r.left;
  list[0] = next;
}

namespace {

// The limits are in pixels of a 300-dpi page; a finer page measures a
// brace's widths that many times wider and their spread that many times
// squared, so its fits are scaled back before they are compared (a coarser
// page keeps the limits).
constexpr double kContourDpi = 300.0;

int Contour(const RecRect& r, const std::vector<int>& w, int unit, int dpi, double slopeLo, double bHi, double cHi) {
  const int h = r.bottom - r.top;
  const float f = static_cast<float>(std::max(1.0, dpi / kContourDpi));
  float a = 0, b = 0, res = 0;
  const int n = RecFitLine(w, h, unit, a, b, res);
  if (n > h / 4 && n > 0 && a > slopeLo && a < -0.1f) {
    const float d = std::fabs(b - static_cast<float>(w.size() > 1 ? w[1] : 0)) / f, spread = res / (f * f);
    if ((d < 4 && spread < 4) || spread + d < 8) return 1;
  }
  float pa = 0, pb = 0, pc = 0, pres = 0;
  const int m = RecFitParabola(w, h, unit, pa, pb, pc, pres);
  pa *= f;
  pc /= f;
  if (m > h / 4 && m > 0 && (n == 0 || pres < res) && pa > 0 && pa < 0.05f && pb > -1.2f && pb < bHi && pc > 10 &&
      pc < cHi)
    return 1;
  return 0;
}

// Tests every stored pair, leftmost first; the index of the first pair that
// has the brace shape, or -1.
int FirstBracePair(const PageAnalysis& page, const SegmentList& list, const RecRect& r, const std::vector<int>& prof,
                   bool gap) {
  std::vector<int> widths;
  for (int i = list[0]; i + 1 < kSegmentEntries; i += 2) {
    const int left = list[i], right = list[i + 1];
    if (right <= left) continue;
    RecCumulativeProfile(r, left, right + 1, prof, widths);
    const int ok =
        gap ? RecIsGapBraceContour(r, widths, page.U(), page.D()) : RecIsBraceContour(r, widths, page.U(), page.D());
    if (ok) return i;
  }
  return -1;
}

void DropEmptyPair(SegmentList& list, const RecRect& r) {
  if (list[0] < kSegmentEntries && list[0] + 1 < kSegmentEntries && list[list[0]] == r.left &&
      list[list[0] + 1] == r.left)
    list[0] += 2;
}

// When no tall segment had the brace shape, the area left of the leftmost
// segment is scanned again at a quarter of the height into the same list,
// the profile is cleared but for the new segment next to that one, and the
// whole width curve is tested once more. stored: the entries the first scan
// stored, the empty pair it may have ended with included, so a brace that is
// nowhere nearly as tall as the stave, beside a start barline, gets its retry.
bool RetryBrace(const PageAnalysis& page, const SegmentList& list, int stored, const RecRect& r, std::vector<int> prof,
                int h, bool gap) {
  const bool allUsed = list[0] == 0;
  if (stored <= 2 && !allUsed) return false;
  const int first = allUsed ? kSegmentEntries : list[0];
  const int oldLeft = allUsed ? r.right - 1 : list[first];
  if (!allUsed && oldLeft <= r.left + 3) return false;
  SegmentList again = list;
  int next = first;
  RecFindTallColumnSegments(again, prof, next, r, oldLeft - 1, (h + 2) / 4);
  if (next < first && again[next + 1] <= r.left) next += 2;
  if (next >= first) return false;
  const int from = again[first - 2];
  for (int x = r.left; x < r.right; ++x)
    if (x < from || x >= oldLeft) prof[x - r.left] = 0;
  std::vector<int> widths;
  RecCumulativeProfile(r, r.left, r.right, prof, widths);
  return gap ? RecIsGapBraceContour(r, widths, page.U(), page.D()) : RecIsBraceContour(r, widths, page.U(), page.D());
}

}  // namespace

int RecIsBraceContour(const RecRect& r, const std::vector<int>& w, int unit, int dpi) {
  return Contour(r, w, unit, dpi, -0.55, -0.2, 30);
}

int RecIsGapBraceContour(const RecRect& r, const std::vector<int>& w, int unit, int dpi) {
  return Contour(r, w, unit, dpi, -0.5, -0.12, 40);
}

int RecDetectBracesAndBrackets(PageAnalysis& page) {
  const int U = page.U(), W = page.W();
  PageStaveTable& t = page.staves;
  std::vector<int> prof;
  std::array<SegmentList, kMaxStaves> gapLists{};
  std::array<int, kMaxStaves> leftResult{}, gapResult{};
  ProfileStats st;
  for (int i = 0; i < t.Count; ++i) {
    t.Current = i;
    StaveEntry& e = t.entries[i];
    e.BracketFlags = e.BraceFlags = 0;
    const StaveSample& s = e.First();
    const int h = s.y[4] - s.y[0];
    const RecRect r = page.Clip({std::max(0, s.x - h), s.y[0], std::min(W, s.x + U), s.y[4]});
    if (r.right <= r.left || r.bottom <= r.top) continue;
    page.ColumnProfile(r, st, prof);
    SegmentList list{};
    int next = kSegmentEntries;
    RecFindTallColumnSegments(list, prof, next, r, r.right - 1, h - (h + 4) / 8);
    const int stored = kSegmentEntries - list[0];
    DropEmptyPair(list, r);
    leftResult[i] =
        FirstBracePair(page, list, r, prof, false) >= 0 || RetryBrace(page, list, stored, r, prof, h, false);
  }
  for (int i = 1; i < t.Count; ++i) {
    StaveEntry& e = t.entries[i];
    if (!(e.JoinFlags & kFlagAbove)) continue;
    const StaveEntry& p = t.entries[i - 1];
    const int m = std::max(p.First().x, e.First().x);
    const int hh = std::max(p.First().y[4] - p.First().y[0], e.First().y[4] - e.First().y[0]);
    const RecRect g = page.Clip({std::max(0, m - hh), p.First().y[4] + U, std::min(W, m + U), e.First().y[0] - U});
    const int gh = g.bottom - g.top;
    if (g.right <= g.left || gh <= 0) continue;
    page.ColumnProfile(g, st, prof);
    SegmentList& list = gapLists[i];
    int next = kSegmentEntries;
    RecFindTallColumnSegments(list, prof, next, g, g.right - 1, gh - (gh + 4) / 8);
    const int stored = kSegmentEntries - list[0];
    DropEmptyPair(list, g);
    const int found = FirstBracePair(page, list, g, prof, true);
    if (found < 0 && RetryBrace(page, list, stored, g, prof, gh, true)) gapResult[i] = 1;
    if (found >= 0) {
      gapResult[i] = 1;
      // The brace is no bracket: the pairs right of it remain.
      list[found] = list[found + 1] = 0;
      if (found == list[0]) list[0] += 2;
    }
  }
  for (int i = 1; i < t.Count; ++i) {
    StaveEntry& e = t.entries[i];
    if (!(e.JoinFlags & kFlagAbove)) continue;
    StaveEntry& p = t.entries[i - 1];
    const SegmentList& list = gapLists[i];
    const int q = std::max((p.First().y[4] - p.First().y[0] + 2) / 4, (e.First().y[4] - e.First().y[0] + 2) / 4);
    if (list[0] == 0 || list[0] >= kRightmostRight) continue;
    // The rightmost segment, or the one left of it when the rightmost lies
    // at a stave start.
    const int l89 = list[kRightmostLeft], r89 = list[kRightmostRight];
    auto nearStart = [&](int x) { return std::abs(x - p.StartX) <= U || std::abs(x - e.StartX) <= U; };
    bool joined = false;
    if (!(nearStart(l89) || nearStart(r89))) {
      joined = list[0] <= kRightmostLeft && r89 < p.StartX && r89 < e.StartX && r89 - l89 >= 1 && r89 - l89 <= q;
    } else if (list[0] <= kRightmostLeft - 2) {
      const int l67 = list[kRightmostLeft - 2], r67 = list[kRightmostRight - 2];
      joined = l89 - r67 <= q && r67 - l67 >= 1 && r67 - l67 <= q;
    }
    if (joined) {
      p.BracketFlags |= kFlagBelow;
      e.BracketFlags |= kFlagAbove;
    }
  }
  for (int i = 1; i < t.Count; ++i) {
    if (leftResult[i - 1] && leftResult[i] && gapResult[i]) {
      t.entries[i - 1].BraceFlags |= kFlagBelow;
      t.entries[i].BraceFlags |= kFlagAbove;
    }
  }
  return 1;
}

}  // namespace qv::rec
