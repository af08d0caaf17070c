/*
 * Settles where the lines of an assembled stave begin and stop, judged from the page's ink. It
 * works at two scales: single polylines are followed outward through the runs of nearby rows, and
 * the stave as a whole is measured in row and column ink profiles of a window around its end.
 * Results go straight into the caller's StaveLineSet, whose spacing, slot range and reference slot
 * for each side must be set beforehand. RecAssembleStaves alternates the two scales and reclusters
 * the ends in between. Side 0 is the left end, another value the right.
 */
#include "recognition/layout/stave_ends.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qv::rec {

namespace {

constexpr int kNoSlope = 4095;

// Slope in units of 1 / kSlopeUnit, truncated towards zero. Swapping the points gives the same
// value, and two points in one column give 0 instead of dividing by zero.
int Slope(const RecPoint& from, const RecPoint& to) {
  const int dx = to.x - from.x;
  return dx != 0 ? (to.y - from.y) * kSlopeUnit / dx : 0;
}

}  // namespace

// Follows one end outward twice from the same start, once through smaller row numbers and once
// through larger ones, then keeps at most one result. The point `inner` serves only as the anchor
// for slopes. endPoint changes only when 1 is returned.
int RecTraceLineEndStep(const PageAnalysis& page, RecPoint& endPoint, const RecPoint& inner, int side) {
  const int dpi = page.D(), S = page.S(), U = page.U(), W = page.W(), H = page.H();
  const int u = dpi >> 6;
  const bool left = side == 0;
  // At 300 dpi this is 9 - 2 = 7: the starting row and seven more in each direction.
  const int maxRows = (dpi >> 5) - (dpi >> 7);
  struct Copy {
    RecPoint pt;
    bool moved = false;
  } copies[2];
  for (int k = 0; k < 2; ++k) {
    const int step = k == 0 ? -1 : 1;
    RecPoint pt = endPoint;
    int row = endPoint.y;
    for (int rows = 0; rows <= maxRows && row >= 0 && row < H;) {
      RunRecord rec = page.Row(row);
      bool accepted = false;
      const int x = pt.x;
      auto take = [&](int start, int end, int len, int minLen) {
        if (len <= minLen) return false;
        // A gain must exceed u pixels, which also bounds the number of retries on one row.
        if (left ? start < x - u : end > x + u) {
          pt = {left ? start : end, row};
          return true;
        }
        return false;
      };
      int end = 0;
      int len = RecRunLengthAt(rec, left ? x + 2 : x - 2, end, W);
      accepted = take(end - len, end, len, u);
      // Tried only when the direct probe gains nothing. With S = 50 the probes lie 6, 25 and 50
      // pixels inside the end and need runs longer than 25, 25 and 50 pixels.
      const int offs[3] = {S >> 3, S >> 1, S};
      const int mins[3] = {S >> 1, S >> 1, S};
      for (int p = 0; p < 3 && !accepted; ++p) {
        len = RecBridgedRunLengthAt(rec, left ? x - offs[p] : x + offs[p], end, W, dpi);
        accepted = take(end - len, end, len, mins[p]);
      }
      if (accepted) {
        copies[k].moved = true;
        // The same row is tried again from its new end. Only a row without a gain uses up the row
        // budget, and a gain does not renew it.
        continue;
      }
      row += step;
      ++rows;
    }
    copies[k].pt = pt;
  }
  if (!copies[0].moved && !copies[1].moved) return 0;
  const int own = Slope(inner, endPoint);
  bool ok[2];
  for (int k = 0; k < 2; ++k) {
    const int dist = std::abs(copies[k].pt.x - endPoint.x);
    // An end moved by U or less gives no slope to compare.
    const int slope = dist <= U ? kNoSlope : Slope(inner, copies[k].pt);
    const int diff = std::abs(slope - own);
    // The wider slope limit is open only to ends that moved more than 2 * S.
    ok[k] = diff < kLineSlopeTolerance || (diff < kMaxLineSlope && dist > 2 * S);
  }
  auto further = [&](const RecPoint& a, const RecPoint& b) { return left ? a.x < b.x : a.x > b.x; };
  int win = -1;
  // A tie goes to the second copy. A copy that passes alone must also have gone further than the
  // rejected one, otherwise the end stays where it was.
  if (ok[0] && ok[1]) win = further(copies[0].pt, copies[1].pt) ? 0 : 1;
  else if (ok[0] && further(copies[0].pt, copies[1].pt)) win = 0;
  else if (ok[1] && further(copies[1].pt, copies[0].pt)) win = 1;
  if (win < 0 || copies[win].pt.x == endPoint.x) return 0;
  endPoint = copies[win].pt;
  return 1;
}

// Moves each line's end by up to nine steps, stopping at the first that gains nothing. A line
// needs at least two points, since the neighbour of the end supplies the slope.
void RecTraceLineEnds(const PageAnalysis& page, StaveLineSet& set, int side) {
  const int dpi = page.D(), S = page.S(), U = page.U();
  const int margin = (dpi >> 7) + (dpi >> 6);
  for (int k = set.FirstSlot; k < set.EndSlot; ++k) {
    StaveLinePolyline& l = set.lines[k];
    if (side == 0 ? l.Front().x <= margin : l.Back().x >= kMaxPageSide - margin) continue;
    for (int step = 0; step < 9; ++step) {
      const int e = side == 0 ? l.first : l.end - 1;
      const int in = side == 0 ? l.first + 1 : l.end - 2;
      RecPoint n = l.p[e];
      if (!RecTraceLineEndStep(page, n, l.p[in], side == 0 ? 0 : 2)) break;
      const RecPoint p = l.p[e];
      const double dx1 = l.p[in].x - p.x;
      const double s1 = dx1 != 0 ? (l.p[in].y - p.y) / dx1 : 0;
      const double dxn = l.p[in].x - n.x;
      const double sn = dxn != 0 ? (l.p[in].y - n.y) / dxn : 0;
      const bool far = std::abs(p.x - n.x) > S || std::abs(p.x - n.x) >= U;
      // True when the new slope has the old one's sign and is less than twice as steep: from
      // 0.010, a slope of 0.015 agrees and 0.030 does not. A level line never agrees, so its end
      // is replaced.
      const bool agrees = std::fabs(s1 - sn) < std::fabs(s1);
      if (side == 0) {
        // Adding a point keeps the old end as a bend and makes it the neighbour for the next step.
        // With no room left in the array the end is overwritten instead.
        if (far && l.first > 0 && agrees) l.p[--l.first] = n;
        else l.p[l.first] = n;
      } else {
        if (far && l.end < StaveLinePolyline::kPoints && agrees) l.p[l.end++] = n;
        else l.p[l.end - 1] = n;
      }
    }
  }
}

namespace {

// A band of rows whose counts exceed a falling level near `pos`; pos becomes
// its first row and count its largest count, both 0 when none.
void FindLineInProfile(int& pos, int& count, int sp, int mx, int level0, const std::vector<int>& prof, int n, int U) {
  // The level falls by half a spacing per round, so a strong row within reach wins over a weaker
  // one closer to pos. With U = 4, sp = 20 and mx = 150 the levels are 142, 132, 122 and so on.
  int level = mx - std::max(2 * U, 4);
  const int half = std::max(sp / 2, 1);
  while (level <= 8 * sp && level > level0 + sp / 2 && level > sp / 2) {
    for (int off = 0; off <= half; ++off) {
      for (int sgn : {1, -1}) {
        const int y = pos + sgn * off;
        if (y < 0 || y >= n || prof[y] <= level) continue;
        // The band may grow beyond the searched distance, so the returned first row can lie
        // further than `half` from the expected one.
        int a = y, b = y;
        while (a > 0 && prof[a - 1] > level) --a;
        while (b + 1 < n && prof[b + 1] > level) ++b;
        pos = a;
        count = *std::max_element(prof.begin() + a, prof.begin() + b + 1);
        return;
      }
    }
    level -= half;
  }
  pos = 0;
  count = 0;
}

// First low column after the inked columns, walking from `pos` in `dir`.
int FindProfileEnd(int pos, int n, int dir, const std::vector<int>& prof, int threshold) {
  while (pos >= 0 && pos < n && prof[pos] >= threshold) pos += dir;
  // A walk that leaves the profile yields its edge column; n must be at least 1.
  return std::clamp(pos, 0, n - 1);
}

}  // namespace

// Moves the stave's end to where the ink columns stop. The caller supplies the window's left and
// right; top and bottom are set here, and the window comes back enlarged for the row profile that
// follows.
int RecImproveStaveEnd(const PageAnalysis& page, StaveLineSet& set, RecRect& window, int side, std::vector<int>& work) {
  const int U = page.U(), sp = set.LineSpacing;
  const int ref = side == 0 ? set.LeftSlot1 : set.RightSlot1;
  const StaveLinePolyline& rl = set.lines[ref];
  const int ye = side == 0 ? rl.Front().y : rl.Back().y;
  // A quarter spacing is left beyond the outer lines. For slots 4 to 8 with ref = 5, ye = 500 and
  // sp = 20 the lines lie at 480 to 560 and the window spans 475 to 565.
  window.top = ye - (ref - set.FirstSlot) * sp - sp / 4;
  window.bottom = ye + (set.EndSlot - ref - 1) * sp + sp / 4;
  window = page.Clip(window);
  ProfileStats st;
  page.ColumnProfile(window, st, work);
  const int n = window.right - window.left;
  int result = 0;
  // Without a nearly empty column the window shows no end, and the stored one is kept.
  if (n > 0 && window.bottom > window.top && st.min < U) {
    const int threshold = std::max(U, 2);
    if (side == 0) {
      const int start = std::clamp(set.LeftX1 + sp - window.left, 0, n - 1);
      const int low = FindProfileEnd(start, n, -1, work, threshold);
      const int x = window.left + low + 1;
      // When the end falls back inwards and a second end position exists, that position's line
      // receives the new x, which comes from the profile in either case.
      if (x > set.LeftX1 && set.LeftCount2 > 0) {
        set.LeftX1 = set.LeftX2;
        set.LeftSlot1 = set.LeftSlot2;
      }
      set.LeftX1 = x;
      set.lines[set.LeftSlot1].Front().x = x;
      window.left = std::max(0, window.left - 2 * sp);
      // Relies on window.left as just moved: the window becomes at least 8 * sp wide where the
      // page allows it.
      window.right = std::min(page.W(), std::max(window.right, window.left + 8 * sp));
    } else {
      const int start = std::clamp(set.RightX1 - sp - window.left, 0, n - 1);
      const int low = FindProfileEnd(start, n, +1, work, threshold);
      const int x = window.left + low;
      if (x < set.RightX1 && set.RightCount2 > 0) {
        set.RightX1 = set.RightX2;
        set.RightSlot1 = set.RightSlot2;
      }
      set.RightX1 = x;
      set.lines[set.RightSlot1].Back().x = x;
      window.right = std::min(page.W(), window.right + 2 * sp);
      window.left = std::max(0, std::min(window.left, window.right - 8 * sp));
    }
    result = 1;
  }
  window.top = std::max(0, window.top - sp / 2);
  window.bottom = std::min(page.H(), window.bottom + sp / 2);
  return result;
}

// Compares the end with the line rows found in a window around it. Method 0 uses a window reaching
// 6 * sp into the stave and 2 * sp beyond; method 1 first corrects the end by the column profile.
// A result of 0 makes RecAssembleStaves try another round, anything else ends its rounds.
int RecReachStaveEnd(const PageAnalysis& page, StaveLineSet& set, int method, int side, std::vector<int>& work) {
  const int U = page.U(), W = page.W(), sp = set.LineSpacing;
  if (sp <= 0 || set.Count() < 1) return 1;
  const int ref = side == 0 ? set.LeftSlot1 : set.RightSlot1;
  if (ref < set.FirstSlot || ref >= set.EndSlot) return 1;
  StaveLinePolyline& rl = set.lines[ref];
  int xe = side == 0 ? rl.Front().x : rl.Back().x;
  const int ye = side == 0 ? rl.Front().y : rl.Back().y;
  RecRect win{xe - 4 * sp, ye - (ref - set.FirstSlot + 2) * sp, xe + 4 * sp, ye + (set.EndSlot - ref + 1) * sp};
  int r = 0;
  if (method == 0) {
    win.left = side == 0 ? xe - 2 * sp : xe - 6 * sp;
    win.right = side == 0 ? xe + 6 * sp : xe + 2 * sp;
    win = page.Clip(win);
  } else {
    win = page.Clip(win);
    r = RecImproveStaveEnd(page, set, win, side, work);
    // Read again because the call above may have moved the end or chosen another slot.
    xe = side == 0 ? set.lines[set.LeftSlot1].Front().x : set.lines[set.RightSlot1].Back().x;
  }
  const int width = win.right - win.left, n = win.bottom - win.top;
  if (width <= 0 || n <= 0) return std::max(r + 1, 0);
  ProfileStats st;
  page.RowProfile(win, st, work);
  const std::vector<int> rows(work.begin(), work.begin() + n);
  const int level0 = st.mean - st.min / 4;
  const int lines = set.Count();
  std::vector<int> found(StaveLineSet::kSlots, -1), counts(StaveLineSet::kSlots, 0);
  auto look = [&](int slot, int expected) {
    int pos = expected, count = 0;
    FindLineInProfile(pos, count, sp, st.max, level0, rows, n, U);
    if (count > 0) {
      found[slot] = pos;
      counts[slot] = count;
    }
    // A line not found passes on its expected row, so the search for the next slot still starts
    // one spacing further.
    return count > 0 ? pos : expected;
  };
  const int refRow = look(ref, ye - win.top);
  for (int k = ref - 1, prev = refRow; k >= set.FirstSlot; --k) prev = look(k, prev - sp);
  for (int k = ref + 1, prev = refRow; k < set.EndSlot; ++k) prev = look(k, prev + sp);
  int nFound = 0, smallest = 1 << 30;
  long sum = 0;
  for (int k = set.FirstSlot; k < set.EndSlot; ++k) {
    if (found[k] < 0) continue;
    ++nFound;
    sum += counts[k];
    smallest = std::min(smallest, counts[k]);
  }
  if (nFound == 0) return std::max(r + 1, 0);
  if (method == 1) {
    ProfileStats cs;
    page.ColumnProfile(win, cs, work);
    // Even the emptiest column holds ink of several rows, so the stave is taken to run through the
    // whole window.
    if (cs.min > U + (U >> 1)) smallest = width;
  }
  // Takes the shortest line as solid from the window's inner edge. On the left, with a window of
  // 100 to 260 and a smallest count of 150, xm is 110. The end then only moves outward, but r
  // becomes -1 for a difference in either direction.
  const int xm = side == 0 ? win.right - smallest : win.left + smallest;
  if (std::abs(xe - xm) > U) {
    xe = side == 0 ? std::min(xe, xm) : std::max(xe, xm);
    r = -1;
  }
  if (side == 0 && method == 0) {
    int lo = set.FirstSlot, hi = set.EndSlot - 1;
    while (nFound > 5) {
      while (lo < hi && found[lo] < 0) ++lo;
      while (hi > lo && found[hi] < 0) --hi;
      // Outer lines of nearly equal count give no ground for choosing, so both stay.
      if (std::abs(counts[lo] - counts[hi]) < U) break;
      // A dropped line counts no more towards the average below.
      const int drop = counts[lo] < counts[hi] ? lo++ : hi--;
      found[drop] = -1;
      sum -= counts[drop];
      --nFound;
    }
    // Too few lines at the left end of a long stave: the end is moved inwards and 0 is returned
    // for a new round. With sp = 20, a first segment from (100, 500) to (900, 508) gives a new end
    // at (420, 503).
    if (nFound < 5 && rl.Back().x - rl.Front().x > 16 * sp) {
      for (int k = set.FirstSlot; k < set.EndSlot; ++k) {
        StaveLinePolyline& l = set.lines[k];
        if (l.Back().x - l.Front().x > 17 * sp) {
          const RecPoint a = l.p[l.first], b = l.p[l.first + 1];
          const int dx = b.x - a.x;
          const RecPoint moved{a.x + 16 * sp,
                               dx != 0 ? a.y + static_cast<int>(std::lround(double(b.y - a.y) * 16 * sp / dx)) : a.y};
          // Points the moved end passes go, so the line stays ordered by x.
          while (l.end - l.first > 2 && l.p[l.first + 1].x <= moved.x) ++l.first;
          l.p[l.first] = moved;
        } else if (l.end - l.first > 2) {
          ++l.first;
        }
      }
      return std::max(r, 0);
    }
  }
  const int avg = static_cast<int>(sum / nFound);
  const int need = (std::min(width, 8 * sp) + 1) / 2;
  const bool windowOk = side == 0 ? (win.left > U || method == 1) : (win.right + U > W || method == 1);
  // The left end tolerates two missing lines, the right end none.
  const bool enough = side == 0 ? nFound >= lines - 2 : nFound >= lines;
  if (avg >= need && windowOk && enough) {
    for (int k = set.FirstSlot; k < set.EndSlot; ++k) {
      if (found[k] < 0) continue;
      StaveLinePolyline& l = set.lines[k];
      const int yf = win.top + found[k];
      RecPoint& end = side == 0 ? l.Front() : l.Back();
      // With sp = 20, a row more than 9 away from the old end restarts the polyline's end at
      // another index. That is why the write below asks for Front() or Back() again instead of
      // using `end`.
      if (std::abs(end.y - yf) > ((sp - 1) >> 1)) {
        if (side == 0) l.first = StaveLinePolyline::kNewFirst;
        else l.end = StaveLinePolyline::kNewEnd;
      }
      (side == 0 ? l.Front() : l.Back()) = {xe, yf};
    }
  } else {
    // Turns -1 into 0, which asks for another round, and 0 into 1, which stops.
    r += 1;
  }
  return std::max(r, 0);
}

}  // namespace qv::rec
