#include "recognition/symbols/signs/time_digits.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "recognition/layout/engine.h"
#include "recognition/symbols/signs/profiles.h"

namespace qv::rec {

namespace {

constexpr int kMaxTraceRows = 128;
constexpr int kSideBits = 8;

int W(const RecRect& r) { return r.right - r.left; }
int H(const RecRect& r) { return r.bottom - r.top; }
// a x 1.15 compared with b, in integers.
bool WideAsHigh(int w, int h) { return 115 * h <= 100 * w; }

struct Run {
  bool ink = false;
  int start = 0, end = 0;
};

Run RowRun(const PageAnalysis& page, int x, int y) {
  Run r;
  r.start = x;
  r.ink = page.FindRowRun(r.start, r.end, y) == 0;
  return r;
}

Run ColumnRun(const PageAnalysis& page, int x, int y) {
  Run r;
  r.start = y;
  r.ink = page.FindColumnRun(x, r.start, r.end) == 0;
  return r;
}

// Profile over a rising then falling hump: rises at least twice, then falls
// at least twice, and never rises after a fall.
bool OneCleanHump(const SignProfile& p, int a, int b) {
  int rises = 0, falls = 0;
  for (int i = std::max(a, 0) + 1; i <= std::min(b, p.Size() - 1); ++i) {
    const int d = p.At(i) - p.At(i - 1);
    if (d > 0) {
      if (falls) return false;
      ++rises;
    } else if (d < 0) {
      ++falls;
    }
  }
  return rises >= 2 && falls >= 2;
}

// The profile rises again after having fallen.
bool RisesAfterFall(const SignProfile& p, int a, int b) {
  bool fell = false;
  for (int i = std::max(a, 0) + 1; i <= std::min(b, p.Size() - 1); ++i) {
    const int d = p.At(i) - p.At(i - 1);
    if (d < 0) fell = true;
    else if (d > 0 && fell) return true;
  }
  return false;
}

bool IsTwo(const PageAnalysis& page, const RecRect& r, int lb) {
  const int w = W(r), h = H(r), hw = w / 2, m = lb - r.top;
  const int mid = (r.left + r.right) / 2;
  const SignProfile R = RecRowsOf(page, {mid, r.top, r.right, r.bottom});
  if (!(R.Mean(0, (h + 2) / 4) > (hw + 4) / 8 && R.Mean((7 * h + 4) / 8, h - 1) > (hw + 2) / 4 &&
        R.Min(m + h / 64, (7 * h + 4) / 8) <= (3 * hw + 4) / 8))
    return false;
  const SignProfile all = RecRowsOf(page, r);
  if (all.Mean((3 * h + 2) / 4, h - 1) < (3 * w + 4) / 8) return false;
  const SignProfile L = RecRowsOf(page, {r.left, r.top, mid, r.bottom});
  const int need = (hw + 2) / 4;
  if (L.Mean(1, (h + 2) / 4) < need || L.Mean((3 * h + 2) / 4, h - 2) < need - 1) return false;
  const SignProfile low = RecColumnsOf(page, {r.left, (r.top + r.bottom) / 2, r.right, r.bottom});
  if (low.stats.max - low.Mean(w / 4, 3 * w / 4) > 2 * (h / 2) / 5) return false;
  // The diagonal of a two: below the middle line the white run at the left
  // edge shortens row by row.
  int shrinks = 0, grows = 0, prev = -1;
  for (int y = lb + 2, n = 0; y < r.bottom && n < kMaxTraceRows; ++y, ++n) {
    const int len = RecWhiteRunRight(page, r.left, y, r.right);
    if (prev < 0) {
      if (len > 0) prev = len;
      continue;
    }
    if (len < prev) ++shrinks;
    else if (len > prev) ++grows;
    prev = len;
  }
  return shrinks >= grows + 2;
}

int TraceHalf(const PageAnalysis& page, const RecRect& r, bool upper);

// Rows a digit needs for its upper loop to tell a nine from a three.
constexpr int kNineClosedRows = 28;

// 0: no decision; otherwise the loop digit.
int LoopDigit(const PageAnalysis& page, const RecRect& r, int lb) {
  const int w = W(r), h = H(r), hw = w / 2, m = lb - r.top;
  const int mid = (r.left + r.right) / 2;
  const SignProfile C = RecColumnsOf(page, r);
  int full = 0;
  for (int i = 0; i < C.Size(); ++i) full += C.At(i) >= h;
  const int top = C.stats.max;
  // The tallest column, a bowl's side, runs three quarters of the digit:
  // thin lines leave a loop's top and foot rows apart from them, and the
  // digit a row or two taller than its sides.
  if (full > (2 * w + 2) / 5 + 1 || top < (3 * h + 2) / 4) return 0;
  int i1 = 0, i2 = 0;
  const int p1 = C.Max(0, w / 2, &i1), p2 = C.Max(w / 2 + 1, w - 1, &i2);
  if (top - p1 > (2 * h + 2) / 5 || top - p2 > (2 * h + 2) / 5) return 0;
  if (std::min(p1, p2) - C.Min(i1, i2) < (3 * h + 5) / 10) return 0;
  const SignProfile R = RecRowsOf(page, {mid, r.top, r.right, r.bottom});
  const int need = (hw + 2) / 4;
  if (R.Mean(2, m - 2) < need || R.Mean(m + 2, h - 2) < need || R.Mean((3 * h + 2) / 4, h - 2) <= (hw + 4) / 8)
    return 0;
  const int q1 = (h + 2) / 4, q3 = (3 * h + 2) / 4;
  const bool openAbove = R.Min(h / 4, m) <= (hw + 2) / 5;
  const SignProfile RQ = RecRowsOf(page, {r.right - w / 4, r.top, r.right, r.bottom});
  const SignProfile CQ = RecRowsOf(page, {mid, r.top, mid + w / 4, r.bottom});
  const bool fullRight = w / 4 - RQ.Min(q1, q3) <= (RQ.stats.mean + 1) / 2 && !OneCleanHump(CQ, q1, q3);
  const SignProfile L = RecRowsOf(page, {r.left, r.top, mid, r.bottom});
  const bool closedLeft = L.Min(q1, q3) > (hw + 4) / 8;
  const SignProfile LQ = RecRowsOf(page, {r.left, r.top, r.left + w / 4, r.bottom});
  const bool notch = RisesAfterFall(LQ, q1, q3);
  // A nine's loop is closed on the left down to the middle line, where a
  // three's upper bowl opens, and its right quarter is ink all the way
  // down past the middle (a three whose ball fills its upper bowl thins
  // there): a nine whose bowl thickens low on the right makes a hump in
  // the columns right of the middle as a three's middle stroke does. Drawn
  // small (150 dpi) a three's ball closes its bowl as thick as a nine's.
  const bool upperLeftClosed =
      h >= kNineClosedRows && L.Min(q1, m - (h + 8) / 16) > (hw + 4) / 8 && 4 * RQ.Min(q1, q3) >= 3 * (w / 4);
  if (L.Mean(2, q1) < need || L.Mean(q3, h - 2) < need) return 0;
  // A six's stem stands alone in its top quarter, nothing right of the
  // middle there, over its closed bowl; where the bowl rises high or a
  // staff line crosses it the loops traced read an eight or nothing.
  if (closedLeft && R.Mean(0, q1 - 1) < (hw + 4) / 8 && L.Mean(0, q1 - 1) >= need && TraceHalf(page, r, false) == 0)
    return 6;
  bool open = false;
  int digit = RecTraceDigitLoops(page, r, open);
  if (digit == 6) {
    if (openAbove) return 6;
    if (open) return 0;
    digit = 8;
  }
  switch (digit) {
    case 8:
      // A nine whose tail curls back to a ball under its loop: the lower
      // loop traced open, the right quarter ink down past the middle and
      // the loop closed on the left.
      if (open && fullRight && upperLeftClosed) return 9;
      // A hand-drawn six's stem rises alone at the left over its bowl:
      // nothing right of the middle in its top quarter, where an eight's
      // upper loop stands.
      if (openAbove && R.Mean(0, q1 - 1) < (hw + 4) / 8) return closedLeft ? 6 : 3;
      return closedLeft ? (notch ? 8 : 6) : 3;
    case 9:
      return fullRight || upperLeftClosed ? 9 : 3;
    case 3:
      return 3;
    default:
      return 0;
  }
}

bool IsFive(const PageAnalysis& page, const RecRect& r, int lb) {
  const int w = W(r), h = H(r), hw = w / 2, m = lb - r.top;
  const int mid = (r.left + r.right) / 2;
  const SignProfile L = RecRowsOf(page, {r.left, r.top, mid, r.bottom});
  const int low = (3 * hw + 4) / 8;
  if (!(L.Min(h / 4, m) <= low || L.Min(m, (3 * h + 2) / 4) <= low)) return false;
  int at = 0;
  // The upper bowl's shoulder: the first row about as heavy as the
  // heaviest, as the stroke widens row by row at finer resolutions.
  const int top = L.Max(h / 8, m - h / 8, &at);
  for (int y = h / 8; y < at; ++y)
    if (L.At(y) >= top - page.U() / 4) {
      at = y;
      break;
    }
  if (at > (3 * h + 4) / 8) return false;
  L.Max(m + h / 8, (7 * h + 4) / 8, &at);
  if (at < (5 * h + 4) / 8) return false;
  const SignProfile R = RecRowsOf(page, {mid, r.top, r.right, r.bottom});
  if (R.Min(h / 4, m - h / 64) > (hw + 2) / 4) return false;
  const int cx = (r.left + r.right + 1) / 2 - 1;
  bool opensRight = false;
  for (int y = r.top + (h + 2) / 4 - 2; y <= r.top + (h + 2) / 4 + 2 && !opensRight; ++y) {
    const Run run = RowRun(page, cx, y);
    opensRight = !run.ink && run.start > r.left && run.end > r.right;
  }
  if (!opensRight) return false;
  const RecRect lower{r.left, (r.top + r.bottom) / 2 + 1, r.right, r.bottom};
  const int v = RecTraceHalfLoop(page, lower, r.bottom - 1, false);
  return v != kTraceNone && (v >> kSideBits) != 0 && (v & 0xFF) == 0;
}

// Strokes crossed along row y of r.
int StrokesInRow(const PageAnalysis& page, const RecRect& r, int y) {
  int runs = 0;
  for (int x = r.left, prev = 0; x < r.right; ++x) {
    const int ink = RecInk(page, x, y) ? 1 : 0;
    runs += ink && !prev;
    prev = ink;
  }
  return runs;
}

// Most rows from a to b per cent of the digit's height cross two strokes with
// paper between them, as the sides of a bowl do.
bool TwoStrokes(const PageAnalysis& page, const RecRect& r, int a, int b) {
  const int h = H(r);
  int rows = 0, two = 0;
  for (int y = r.top + (a * h + 50) / 100; y <= r.top + (b * h + 50) / 100 && y < r.bottom; ++y, ++rows) {
    two += StrokesInRow(page, r, y) >= 2;
  }
  return rows > 0 && 2 * two > rows;
}

// The paper between the first two strokes of a row above the middle line
// lb is shut in by ink: spread over the rows above lb, it touches none of
// the box's sides nor the middle line.
bool UpperLoopClosed(const PageAnalysis& page, const RecRect& r, int lb) {
  const int w = W(r), h = lb - r.top;
  if (w < 4 || h < 4 || w * h > kMaxTraceRows * kMaxTraceRows) return false;
  int seedX = -1, seedY = -1;
  for (int y = r.top + (H(r) + 4) / 8; y < lb && seedX < 0; ++y) {
    if (StrokesInRow(page, r, y) < 2) continue;
    int x = r.left;
    while (x < r.right && !RecInk(page, x, y)) ++x;
    while (x < r.right && RecInk(page, x, y)) ++x;
    if (x < r.right) seedX = x, seedY = y;
  }
  if (seedX < 0) return false;
  std::vector<char> seen(static_cast<std::size_t>(w * h), 0);
  std::vector<std::pair<int, int>> todo{{seedX, seedY}};
  seen[static_cast<std::size_t>((seedY - r.top) * w + seedX - r.left)] = 1;
  while (!todo.empty()) {
    const auto [x, y] = todo.back();
    todo.pop_back();
    if (x == r.left || x == r.right - 1 || y == r.top || y == lb - 1) return false;
    for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
      const int nx = x + dx, ny = y + dy;
      char& s = seen[static_cast<std::size_t>((ny - r.top) * w + nx - r.left)];
      if (!s && !RecInk(page, nx, ny)) {
        s = 1;
        todo.emplace_back(nx, ny);
      }
    }
  }
  return true;
}

// Below the middle line lb, past the line itself, each row crosses one
// thin stroke: a hand-drawn nine's tail, a seven's stem.
bool OneThinStrokeBelow(const PageAnalysis& page, const RecRect& r, int lb) {
  const int u = page.U(), w = W(r);
  int rows = 0;
  for (int y = lb + u + 1; y < r.bottom - 1; ++y, ++rows)
    if (StrokesInRow(page, r, y) != 1 || 3 * page.RowInk(y, r.left, r.right) > w) return false;
  return 4 * rows >= H(r);
}

// Low in a six the sides of its bowl; a four has only its stem there.
bool TwoStrokesLow(const PageAnalysis& page, const RecRect& r) { return TwoStrokes(page, r, 75, 90); }

// The half loop traced in the digit's upper half (up from its middle) or
// lower half (up from its bottom).
int TraceHalf(const PageAnalysis& page, const RecRect& r, bool upper) {
  const int mid = (r.top + r.bottom) / 2;
  return upper ? RecTraceHalfLoop(page, {r.left, r.top, r.right, mid}, mid - 1, true)
               : RecTraceHalfLoop(page, {r.left, mid + 1, r.right, r.bottom}, r.bottom - 1, false);
}

// The paper in the upper or lower half of the digit opens to the left.
bool OpensLeft(const PageAnalysis& page, const RecRect& r, bool upper) {
  const int v = TraceHalf(page, r, upper);
  return v != kTraceNone && (v >> kSideBits) == kSideOpen;
}

// A hand-drawn four's crossbar curls down at its left end beside the stem:
// the paper between them opens to the left, where a six's bowl is closed.
// A three's lower bowl opens so too, but then so does its upper one; over
// a four's crossbar the stem and the diagonal meet.
bool CurledFour(const PageAnalysis& page, const RecRect& r) {
  return OpensLeft(page, r, false) && !OpensLeft(page, r, true);
}

// A seven: its bar runs across the top to the right edge, while below the
// middle line its stem leans away to the left, the right quarter paper.
// A barline beside a four's diagonal stays where it is.
bool IsSeven(const PageAnalysis& page, const RecRect& r, int lb) {
  const int w = W(r), h = H(r), q = r.right - (w + 2) / 4;
  if (w < 4 || lb <= r.top || lb >= r.bottom) return false;
  int topRows = 0, reaching = 0, bar = 0;
  for (int y = r.top; y < r.top + (h + 2) / 5; ++y, ++topRows) {
    reaching += page.RowInk(y, q, r.right) > 0;
    bar = std::max(bar, page.RowInk(y, r.left, r.right));
  }
  if (2 * reaching <= topRows || 2 * bar < w) return false;
  // A thick stem passes close to the right edge below the middle line:
  // only the right fifth must be paper there, each row one stroke.
  const int from = lb + (h + 4) / 8, q5 = r.right - (w + 2) / 5;
  int lowRows = 0, inked = 0, stray = 0;
  for (int y = from; y < r.bottom; ++y, ++lowRows) {
    const int ink = page.RowInk(y, r.left, r.right);
    inked += ink > 0;
    stray += page.RowInk(y, q5, r.right) > 0 || ink > (3 * w + 2) / 5 || StrokesInRow(page, r, y) > 1;
  }
  if (lowRows < 4 || 4 * inked < 3 * lowRows || stray > lowRows / 8) return false;
  const int foot = RecWhiteRunRight(page, r.left, r.bottom - 1, r.right);
  const int leans = RecWhiteRunRight(page, r.left, from, r.right) - foot;
  if (8 * leans >= w) return true;
  // A hand-drawn seven's stem drops upright, right of the middle, under a
  // bar across three fifths of the digit.
  return 2 * foot >= w && 5 * bar >= 3 * w;
}

int OneOrFour(const PageAnalysis& page, const RecRect& r, int lb) {
  const int w = W(r), h = H(r), m = lb - r.top, u = page.U();
  const SignProfile LQ = RecRowsOf(page, {r.left, r.top, r.left + w / 4, r.bottom});
  if (LQ.Mean((h + 4) / 8, m / 2) > (w / 4 + 1) / 2) return 0;
  const SignProfile C = RecColumnsOf(page, r);
  if (C.stats.max < (3 * h + 2) / 4) return 0;
  const SignProfile P = RecRowsOf(page, r);
  const int e = (h + 4) / 8;
  if (P.Mean(m + e, h - e - 1) >= (h + 2) / 4 || P.Mean(m, m + e - 1) >= (h + 1) / 2) {
    int foot = P.Mean(7 * h / 8, 11 * h / 12);
    if (foot == 0) foot = P.Mean(5 * h / 6, 7 * h / 8);
    if (foot == 0) foot = P.Min(h - 5, h - 1);
    if (foot > (w + 4) / 8 && foot <= (3 * w + 2) / 4 && P.Max(m + e, h - e - 1) >= (5 * w + 4) / 9 &&
        !(TwoStrokesLow(page, r) && !CurledFour(page, r)))
      return RecTestFour(page, r, lb);
  }
  const int s = (h + 5) / 10;
  const int upper = P.Mean(s, m - s), lower = P.Mean(m + s, h - s - 1);
  if (upper >= (h + 4) / 8 && lower >= (h + 4) / 8 && upper - lower > u / 2 &&
      P.Max(m + s, h - s - 1) - P.Min(m + s, h - s - 1) <= w / 8)
    return 1;
  return 0;
}

// Column x of the group r is paper from near its top to near its middle
// (above), from near its middle to near its bottom (below): a staff line
// crossing near the middle leaves both true.
bool WhiteAboveMiddle(const PageAnalysis& page, const RecRect& r, int x) {
  const int t = (H(r) + 4) / 8, c = (r.top + r.bottom) / 2;
  const Run a = ColumnRun(page, x, r.top + H(r) / 4);
  return !a.ink && a.start <= r.top + t && a.end >= c - t;
}
bool WhiteBelowMiddle(const PageAnalysis& page, const RecRect& r, int x) {
  const int t = (H(r) + 4) / 8, c = (r.top + r.bottom) / 2;
  const Run b = ColumnRun(page, x, r.bottom - 1 - H(r) / 4);
  return !b.ink && b.start <= c + t && b.end >= r.bottom - t;
}

}  // namespace

RecRect RecTrimDigitRows(const PageAnalysis& page, RecRect r) {
  const int h = H(r), cx = (r.left + r.right) / 2;
  // A scanner's white specks break a staff line's row into runs: a row
  // missing no more than a speck or two of ink across the box is line.
  const int specks = (W(r) + 6) / 12;
  auto spans = [&](int y, bool& ink) {
    const Run run = RowRun(page, cx, y);
    ink = run.ink;
    if (run.start <= r.left && run.end >= r.right) return true;
    ink = page.RowInk(y, r.left, r.right) >= W(r) - specks;
    return ink;
  };
  auto line = [&](int y) {
    bool ink = false;
    return spans(y, ink) && ink;
  };
  // A levelled page's line steps by a row: beside a row of line, a row
  // whose ink runs out of the box, longer than the box is wide, is line too.
  auto stepped = [&](int y, int step) {
    const Run a = RowRun(page, r.left, y), b = RowRun(page, r.right - 1, y);
    return ((a.ink && a.start < r.left && a.end - a.start >= W(r)) ||
            (b.ink && b.end > r.right && b.end - b.start >= W(r))) &&
           line(y - step);
  };
  // The rows of paper past the line are counted apart: drawn small, the
  // line's own rows are a tenth of the box.
  auto edge = [&](int from, int step, int limit, int& paper) {
    int y = from, lines = 0;
    bool ink = false;
    while (y != limit && (line(y) || stepped(y, step)) && lines < (h + 5) / 10) y += step, ++lines;
    const int past = y;
    while (y != limit && spans(y, ink) && !ink) y += step;
    paper = std::abs(y - past);
    return y;
  };
  int paperAbove = 0, paperBelow = 0;
  const int top = edge(r.top, 1, r.bottom, paperAbove);
  if (top >= r.bottom) return r;
  const int bottom = edge(r.bottom - 1, -1, top, paperBelow) + 1;
  if (std::max(paperAbove, paperBelow) < (h + 3) / 6) {
    r.top = top;
    r.bottom = bottom;
  }
  return r;
}

RecRect RecTrimDigitColumns(const PageAnalysis& page, RecRect r, int reach) {
  const int h = H(r), w = W(r);
  auto whiteAbove = [&](int x) { return WhiteAboveMiddle(page, r, x); };
  auto whiteBelow = [&](int x) { return WhiteBelowMiddle(page, r, x); };
  auto blank = [&](int x) { return whiteAbove(x) && whiteBelow(x); };
  // Past the columns white above the middle, then those white below it (a
  // digit's ink at one probe may lie beside paper at the other), then back
  // over the columns with ink at either probe. The way back stops `reach`
  // columns past the box's edge: further out lies a neighbouring sign.
  int left = r.left, right = r.right;
  while (left < right && whiteAbove(left)) ++left;
  while (left < right && whiteBelow(left)) ++left;
  while (left > r.left - reach && !blank(left - 1)) --left;
  while (right > left && whiteAbove(right - 1)) --right;
  while (right > left && whiteBelow(right - 1)) --right;
  while (right < r.right + reach && !blank(right)) ++right;
  // A digit wider than its box is taken in whole while it stays a digit's
  // shape, taller than wide.
  const bool grown = right - left > w && right - left < h;
  if (right > left && (std::abs(left - r.left) + std::abs(r.right - right) <= (w + 2) / 5 || grown)) {
    r.left = left;
    r.right = right;
  }
  return r;
}

RecRect RecNarrowDigitGroup(const PageAnalysis& page, RecRect r, int middleLine) {
  const int d = (H(r) + 5) / 10;
  int leftmost = r.right, rightmost = r.left - 1;
  for (int y = r.top + d; y < r.bottom - d; ++y) {
    if (std::abs(y - middleLine) <= d) continue;
    const int a = r.left + RecWhiteRunRight(page, r.left, y, r.right);
    if (a >= r.right) continue;
    leftmost = std::min(leftmost, a);
    rightmost = std::max(rightmost, RecWhiteRunFromRight(page, r.left, r.right, y) - 1);
  }
  if (leftmost < rightmost) {
    r.left = leftmost;
    r.right = rightmost + 1;
  }
  return r;
}

int RecTraceHalfLoop(const PageAnalysis& page, const RecRect& half, int y0, bool upward) {
  const int l = half.left, r = half.right, hh = half.bottom - half.top;
  // (1) The column to follow.
  int col = (l + r) / 2;
  const Run centre = RowRun(page, col, y0 - hh / 2);
  if (centre.ink) {
    if (centre.start <= l + 1 && centre.end >= r - 1) return kTraceNone;
    const Run left = centre.start > l ? RowRun(page, centre.start - 1, y0 - hh / 2) : Run{true, 0, 0};
    if (!left.ink && left.start > l) {
      col = (left.start + left.end) / 2;
    } else {
      const Run right = RowRun(page, centre.end, y0 - hh / 2);
      if (right.ink || right.end >= r) return kTraceNone;
      col = (right.start + right.end) / 2;
    }
  }
  // (2) Up through the stroke at the start into the loop.
  int y = y0, white = 0;
  while (y > half.top && !RecInk(page, col, y) && white < hh / 4) --y, ++white;
  if (white >= hh / 4) y = y0;
  while (y > half.top && RecInk(page, col, y)) --y;
  if (RecInk(page, col, y)) return kTraceNone;
  // (3) Up the interior to its top.
  int x = col;
  for (;;) {
    const Run run = RowRun(page, x, y);
    if (run.ink) break;
    if (run.start < l) return kSideOpen << kSideBits;
    if (run.end > r) return kSideOpen;
    x = (run.start + run.end) / 2;
    if (y - 1 < half.top - hh) break;
    --y;
  }
  // (4) Down the interior, recording the strokes on both sides.
  struct Row {
    int ls, le, rs, re;
    bool clipped;
  };
  std::vector<Row> rows;
  for (int n = 0, yy = y + 1; n < kMaxTraceRows && yy <= y0; ++n, ++yy) {
    const Run run = RowRun(page, x, yy);
    if (run.ink) break;
    if (run.start <= l) return kSideOpen << kSideBits;
    if (run.end >= r) return kSideOpen;
    const Run ls = RowRun(page, run.start - 1, yy), rs = RowRun(page, run.end, yy);
    Row row{std::max(ls.start, l), run.start, run.end, std::min(rs.end, r), ls.start < l || rs.end > r};
    rows.push_back(row);
    x = (run.start + run.end) / 2;
  }
  // (5)
  if (rows.size() < 4 || std::all_of(rows.begin(), rows.end(), [](const Row& w) { return w.clipped; }))
    return kTraceNone;
  // (6) Stroke widths over the half of the rows nearer the start.
  // A row whose stroke runs on out of the box is a staff line's (a
  // levelled page's line steps by a row through the digit): no stroke width.
  const std::size_t n = rows.size(), from = upward ? n / 2 : 0, to = upward ? n : (n + 1) / 2;
  const bool skipClipped =
      std::any_of(rows.begin() + static_cast<std::ptrdiff_t>(from), rows.begin() + static_cast<std::ptrdiff_t>(to),
                  [](const Row& w) { return !w.clipped; });
  long lsum = 0, rsum = 0;
  int lmin = 1 << 20, rmin = 1 << 20, cnt = 0;
  for (std::size_t i = from; i < to; ++i) {
    const Row& w = rows[i];
    if (skipClipped && w.clipped) continue;
    ++cnt;
    lsum += w.le - w.ls;
    rsum += w.re - w.rs;
    lmin = std::min(lmin, w.le - w.ls);
    rmin = std::min(rmin, w.re - w.rs);
    if (i > from && !(skipClipped && rows[i - 1].clipped)) {
      const Row& p = rows[i - 1];
      lmin = std::min(lmin, std::min(w.le, p.le) - std::max(w.ls, p.ls));
      rmin = std::min(rmin, std::min(w.re, p.re) - std::max(w.rs, p.rs));
    }
  }
  const int lmean = static_cast<int>(lsum / cnt), rmean = static_cast<int>(rsum / cnt);
  const int d = std::max(2, ((lmean + rmean) / 2 + 1) / 3);
  int code = 0;
  if (lmin < rmin - d || lmean <= rmean - d) code = kSideThin << kSideBits;
  else if (rmin < lmin - d || rmean <= lmean - d) code = kSideThin;
  // (7) A loop's interior widens from its top before it narrows again; a
  // gap between two strokes that only closes in is no loop. The staff line
  // may cut the top off, so half the rows may narrow unmatched.
  int narrows = 0, widens = 0;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const int a = rows[i].rs - rows[i].le, b = rows[i + 1].rs - rows[i + 1].le;
    if (b < a) ++narrows;
    else if (b > a) ++widens;
  }
  return narrows > widens + static_cast<int>(n) / 2 ? kTraceNone : code;
}

int RecTraceDigitLoops(const PageAnalysis& page, const RecRect& r, bool& open) {
  open = false;
  const int U = TraceHalf(page, r, true);
  const int V = TraceHalf(page, r, false);
  if (U == kTraceNone || V == kTraceNone) return 0;
  const int ul = U >> kSideBits, ur = U & 0xFF, vl = V >> kSideBits, vr = V & 0xFF;
  if (ul && vl && !ur && !vr) {
    open = ul == kSideOpen && vl == kSideOpen;
    return 3;
  }
  if (ul == kSideOpen && !vl && !ur && !vr) return 3;
  if (!U && !V) {
    open = true;
    return 8;
  }
  // Turned, a staff line may cut the lower loop's thin left side open.
  if (ur == kSideThin && vl >= kSideThin && !ul && !vr) return 8;
  // A hand-drawn eight's upper loop leans, its left side a thin stroke over
  // the closed lower loop.
  if (ul == kSideThin && !ur && !V) return 8;
  if (ur && ul < kSideOpen && vl < kSideOpen && vr < kSideOpen) {
    open = ur == kSideOpen;
    return 6;
  }
  if (vl && !vr && !U) {
    open = vl == kSideOpen;
    return 9;
  }
  return 0;
}

int RecTestFour(const PageAnalysis& page, const RecRect& r, int lb) {
  const int w = W(r), h = H(r);
  // (1) The upper tip: the row whose white run at the right edge reaches
  // furthest left.
  int tipRow = r.top, tipX = r.right;
  for (int y = r.top; y <= r.top + (h + 5) / 10 && y < r.bottom; ++y) {
    const int s = RecWhiteRunFromRight(page, r.left, r.right, y);
    if (s < tipX) tipX = s, tipRow = y;
  }
  // (2) Ink on the right below the tip.
  bool edgeInk = false, columnInk = false;
  // A copy's thickened four, as wide as a four (a narrower box holds part
  // of a digit), its crossbar a run across three quarters of it below the
  // middle line, over its foot; a staff line's run reaches far past it.
  auto crossbar = [&] {
    for (int y = lb + 1; y < r.bottom - (h + 4) / 8; ++y) {
      const Run run = RowRun(page, (r.left + r.right) / 2, y);
      if (run.ink && 4 * (std::min(run.end, r.right) - std::max(run.start, r.left)) >= 3 * w &&
          (run.start > r.left - w / 2 || run.end < r.right + w / 2))
        return true;
    }
    return false;
  };
  const bool thickFour = 5 * w >= 3 * h && crossbar();
  for (int y = tipRow + 1; y < lb; ++y) {
    // The rightmost ink of the row and the stroke it ends.
    const int white = RecWhiteRunFromRight(page, r.left, r.right, y);
    if (white > r.left) {
      const Run run = RowRun(page, white - 1, y);
      // A copy's thickened diagonal joins the stem under the tip: their
      // one stroke starts past the left quarter and ends in the right one.
      if (run.ink && (run.start > r.left + (3 * w + 4) / 8 ||
                      (thickFour && run.start > r.left + w / 4 && run.end >= r.right - w / 4)))
        edgeInk = true;
    }
    if (RecInk(page, r.left + (3 * w + 2) / 4, y)) columnInk = true;
  }
  if (!edgeInk || !columnInk) return 0;
  // (3) Both contours from the tip down to the middle line.
  std::vector<int> right, left;
  for (int y = tipRow; y < lb && static_cast<int>(right.size()) < kMaxTraceRows; ++y)
    right.push_back(std::max(RecWhiteRunFromRight(page, r.left, r.right, y), r.left));
  for (int y = tipRow; y < lb && static_cast<int>(left.size()) < kMaxTraceRows; ++y)
    left.push_back(std::min(r.left + RecWhiteRunRight(page, r.left, y, r.right), r.right));
  if (right.size() < 4) return 0;
  const int n = static_cast<int>(right.size() + left.size());
  int L = 0, R = 0;
  for (std::size_t i = 1; i < right.size(); ++i) {
    if (right[i] <= right[i - 1]) ++L;
    else ++R;
  }
  for (std::size_t i = 1; i < left.size(); ++i) {
    if (left[i] < left[i - 1]) ++L;
    else if (left[i] > left[i - 1]) ++R;
  }
  return L > (n + 4) / 8 && R < (n + 2) / 4 && L >= R + std::max(2, (n + 8) / 16) ? 4 : 0;
}

int RecClassifyDigit(const PageAnalysis& page, const RecRect& r, int /*la*/, int lb, int /*lc*/) {
  if (W(r) < 2 || H(r) < 4) return 0;
  // A seven's stem leans alone below the middle line, where a two's
  // diagonal ends in a bar across the foot.
  if (IsSeven(page, r, lb)) return 7;
  if (IsTwo(page, r, lb)) return 2;
  // A tie or slur over a five closes its upper bowl on the right: its
  // loops trace as a three's, the five's bar and stem still there. A five
  // whose lower bowl curls round to a ball by its stem (Leland) traces as
  // a six's loops, its bar across the top all the same.
  if (const int d = LoopDigit(page, r, lb)) return (d == 3 || d == 6) && IsFive(page, r, lb) ? 5 : d;
  if (IsFive(page, r, lb)) return 5;
  // A hand-drawn nine whose thin tail leans down from its loop: no column
  // runs the digit's height, and the tail is as even as a one's stem.
  if (UpperLoopClosed(page, r, lb) && OneThinStrokeBelow(page, r, lb)) return 9;
  if (const int d = OneOrFour(page, r, lb)) return d;
  // Fonts of other proportions fail the profile tests above; the loops
  // traced alone still tell a closed digit apart, unless a stroke runs the
  // group's full height (a barline's).
  if (RecColumnsOf(page, r).stats.max >= H(r) - 1) return 0;
  bool open = false;
  const int d = RecTraceDigitLoops(page, r, open);
  if (d == 3) return 3;
  if (d != 0) return 0;
  // A six's closed bowl below, or a nine's above.
  if (TwoStrokesLow(page, r) && TraceHalf(page, r, false) == 0) return 6;
  if (TwoStrokes(page, r, 10, 30) && !TwoStrokesLow(page, r) && TraceHalf(page, r, true) == 0) return 9;
  return 0;
}

namespace {

// Whether the ink of `r` right of column `split` is a one as the first is:
// a stroke near the group's height, in the middle rows no wider than the
// first one's stem. A serif font's one, its foot joined to the first one's,
// passes none of a lone digit's tests.
bool IsSecondOne(const PageAnalysis& page, const RecRect& r, int split) {
  const int h = H(r);
  const RecRect second{r.left + split, r.top, r.right, r.bottom};
  if (W(second) < 2 || RecColumnsOf(page, second).stats.max < (4 * h + 2) / 5) return false;
  // Middle rows' widths by their median: staff lines cross some of them.
  auto middle = [&](const RecRect& part) {
    const SignProfile p = RecRowsOf(page, part);
    std::vector<int> v(p.v.begin() + h / 4, p.v.begin() + (h - h / 4));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
  };
  const int a = middle({r.left, r.top, r.left + split, r.bottom}), b = middle(second);
  if (b <= 0 || b > a + page.U() / 2 + 1) return false;
  // A one's stem stands upright, beside it no more than its thin flag; a
  // two's thickened bowl and diagonal, as heavy as a stem on a copy, cross
  // two heavy strokes in some middle rows or draw back their right edge
  // down them by more than the stroke is wide. Rows a staff line crosses
  // are left out.
  int least = second.right, most = second.left, bowl = 0;
  for (int y = r.top + h / 4; y < r.bottom - h / 4; ++y) {
    if (8 * page.RowInk(y, r.left, r.right) >= 7 * W(r)) continue;
    const int edge = RecWhiteRunFromRight(page, second.left, second.right, y);
    if (edge <= second.left) continue;
    least = std::min(least, edge);
    most = std::max(most, edge);
    if (StrokesInRow(page, second, y) < 2) continue;
    const int first = second.left + RecWhiteRunRight(page, second.left, y, second.right);
    const Run run = RowRun(page, first, y);
    bowl += 2 * (std::min(run.end, second.right) - first) >= b;
  }
  return most - least <= b && bowl < (h + 4) / 8;
}

// Column `c` of `r` holds no ink above its lowest quarter but the staff
// lines crossing the group. A straightened line steps by a row: its row
// beside one crossing the group may reach past only one side.
bool OpenOverFeet(const PageAnalysis& page, const RecRect& r, int c) {
  auto line = [&](int y) { return RecInk(page, r.left - 1, y) && RecInk(page, r.right, y); };
  auto side = [&](int y) { return RecInk(page, r.left - 1, y) || RecInk(page, r.right, y); };
  for (int y = r.top; y < r.bottom - H(r) / 4; ++y)
    if (RecInk(page, r.left + c, y) && !line(y) && !(side(y) && (line(y - 1) || line(y + 1)))) return false;
  return true;
}

// A group of a one followed by a digit, read as ten and that digit; 0 when
// it is none.
int ReadOneAndDigit(const PageAnalysis& page, const RecRect& r, int la, int lb, int lc) {
  const int w = W(r), h = H(r);
  const SignProfile C = RecColumnsOf(page, r);
  int c1 = 0;
  if (C.Max(0, (w + 1) / 3 - 1, &c1) < (4 * h + 2) / 5) return 0;
  int c2 = 0;
  if (C.Min(c1 + 1, c1 + (w + 1) / 3, &c2) > h / 2) return 0;
  const RecRect rest{r.left + c2, r.top, r.right, r.bottom};
  if (WideAsHigh(W(rest), H(rest))) return 0;
  int d = RecClassifyDigit(page, rest, la, lb, lc);
  bool twoAlone = false;  // a two read on its own columns stands
  if (d != 2) {
    // A two's tests want its own columns: the paper before it (wider on a
    // straightened page) fails them, or reads its bowl and foot as a four.
    int c3 = c2;
    while (c3 + 1 < w && C.At(c3) <= h / 5 && WhiteAboveMiddle(page, r, r.left + c3) &&
           WhiteBelowMiddle(page, r, r.left + c3))
      ++c3;
    twoAlone = c3 > c2 && RecClassifyDigit(page, {r.left + c3, r.top, r.right, r.bottom}, la, lb, lc) == 2;
    if (twoAlone) d = 2;
  }
  // Two ones stand apart but for their feet; a digit's own bowls and bars
  // cross the gap between its strokes.
  if (d == 0 && C.At(c2) <= h / 5 && IsSecondOne(page, r, c2)) return 11;
  // A serif one's foot, or on a copy the lines thickened across the gap,
  // may run on past the columns searched, the paper after it left in the
  // digit's box (drawn small, a few columns are much of the digit's width):
  // the digit read from where that paper ends, unless only a sliver of it
  // is left in the box. A second one reads as one with the paper beside
  // it, and without may read as a four.
  int from = c2;
  while (from + 1 < w && C.At(from + 1) <= C.At(c2)) ++from;
  const RecRect past{r.left + from + 1, r.top, r.right, r.bottom};
  if (d != 1 && !twoAlone && from > c2 && 3 * W(past) >= H(past) && !WideAsHigh(W(past), H(past)))
    if (const int e = RecClassifyDigit(page, past, la, lb, lc)) d = e;
  return d > 0 ? 10 + d : d;
}

}  // namespace

int RecClassifyDigitGroup(const PageAnalysis& page, RecRect r, int la, int lb, int lc) {
  if (W(r) <= 0 || H(r) <= 0) return 0;
  if (WideAsHigh(W(r), H(r))) r = RecNarrowDigitGroup(page, r, lb);
  const int w = W(r), h = H(r);
  bool twoUprights = false;
  if (w > 2) {
    // Two ones joined at their feet and flags close a loop a single digit's
    // tests may read: two uprights of unbroken ink the group's height, all
    // but paper between them, where an eight's sides pinch at its waist.
    // Between them only the feet and the lines: a six's bowl closes over
    // its middle.
    const SignProfile C = RecColumnsOf(page, r);
    int c1 = 0, c2 = 0, c3 = 0;
    auto upright = [&](int c) {
      const Run run = ColumnRun(page, r.left + c, (r.top + r.bottom) / 2);
      return run.ink && run.end - run.start >= (3 * h) / 4;
    };
    twoUprights = C.Max(0, w / 2 - 1, &c1) >= (4 * h + 2) / 5 && C.Min(c1 + 1, c1 + (w + 1) / 2, &c2) <= h / 5 &&
                  C.Max(c2, w - 1, &c3) >= (4 * h + 2) / 5 && upright(c1) && upright(c3);
    if (twoUprights && OpenOverFeet(page, r, c2) && IsSecondOne(page, r, c2)) return 11;
  }
  if (115 * h >= 100 * w) {
    const int d = RecClassifyDigit(page, r, la, lb, lc);
    // Two ones whose flags and feet the staff lines shut into loops read as
    // an eight (a grey scan's ones stand bold and close): read as a one and
    // a digit, an eleven is kept.
    if (d == 8 && twoUprights && ReadOneAndDigit(page, r, la, lb, lc) == 11) return 11;
    // Two narrow digits may stand in a group less wide than high.
    if (d || 10 * w < 7 * h) return d;
  }
  return ReadOneAndDigit(page, r, la, lb, lc);
}

namespace {

// Cells of a tall digit's grid and the ink share each holds, in ninths.
constexpr int kTallColumns = 6, kTallRows = 9, kTallCells = kTallColumns * kTallRows, kTallShades = 9;
using TallGrid = std::array<int, kTallCells>;

// Ink at (x, y) with the staff lines lifted out: a pixel of a row run
// reaching far past the box is line, ink only where the digit's stroke goes
// on above and below the line.
bool TallInk(const PageAnalysis& page, const RecRect& box, int x, int y) {
  if (!RecInk(page, x, y)) return false;
  const int reach = W(box) + page.U();
  auto line = [&](int yy) {
    const Run run = RowRun(page, x, yy);
    return run.ink && run.end - run.start > reach;
  };
  if (!line(y)) return true;
  int above = y, below = y;
  for (int n = 0; line(above) && n < 2 * page.U(); ++n) --above;
  for (int n = 0; line(below) && n < 2 * page.U(); ++n) ++below;
  return RecInk(page, x, above) && RecInk(page, x, below);
}

// The group's ink from the middle line `from` outward (step -1 up, +1
// down): rows holding ink, beyond the outer line `edge` up to the first
// blank one; the columns cut to the ink.
RecRect TallGroup(const PageAnalysis& page, const RecRect& box, int from, int edge, int step, int limit) {
  int last = from, y = from;
  for (int n = 0; n < limit; ++n, y += step) {
    bool ink = false;
    for (int x = box.left; x < box.right && !ink; ++x) ink = TallInk(page, box, x, y);
    if (ink) last = y;
    else if ((step < 0 && y < edge) || (step > 0 && y > edge)) break;
  }
  RecRect g{box.right, std::min(from, last), box.left, std::max(from, last) + 1};
  for (int yy = g.top; yy < g.bottom; ++yy)
    for (int x = box.left; x < box.right; ++x)
      if (TallInk(page, box, x, yy)) g.left = std::min(g.left, x), g.right = std::max(g.right, x + 1);
  return g;
}

bool TallGridOf(const PageAnalysis& page, const RecRect& box, const RecRect& g, TallGrid& grid) {
  const int w = W(g), h = H(g);
  grid.fill(0);
  if (w < kTallColumns / 2 || h < kTallRows) return false;
  TallGrid ink{}, all{};
  for (int y = g.top; y < g.bottom; ++y)
    for (int x = g.left; x < g.right; ++x) {
      const auto c = static_cast<std::size_t>((2 * (y - g.top) + 1) * kTallRows / (2 * h) * kTallColumns +
                                              (2 * (x - g.left) + 1) * kTallColumns / (2 * w));
      ++all[c];
      if (TallInk(page, box, x, y)) ++ink[c];
    }
  for (std::size_t c = 0; c < grid.size(); ++c) grid[c] = all[c] ? (kTallShades * ink[c] + all[c] / 2) / all[c] : 0;
  return true;
}

int ReadTallDigit(const TallGrid& grid) {
  // The fourth engraver's handwritten-style digits: a 3 with a flat top,
  // open 4s whose stem runs on below (cut at the middle line over another
  // digit), eights of every width, a 9 whose tail curls back, 2s (after a
  // one, with its long tail); a 5 and a 4 read over their whole ink, the
  // five's flag and the four's bar reaching past the box.
  static constexpr std::array<DigitGrid, 15> kDigits{{
      {3, "888888555578000292002860019997025239300018964485389950"},
      {4, "001700018300064040560051910052633473000060000070000060"},
      {6, "002793049864184000650000910498605868718106787588179961"},
      {7, "820014376689000069000495001970005810029600069300078000"},
      {8, "169982773257810018854587289989383005840003985469489862"},
      {8, "179950672281710061754591289898382029730008884585389840"},
      {8, "069940672380710070754681289897381039730019884584399730"},
      {9, "048962484478610008571278179957000027200173823860589500"},
      {4, "017000073000750500700510200521556830000600000600000600"},
      {4, "027000182000730400500510000523334730000600000700000600"},
      {2, "048994696479720027000173001860018710188310694993830255"},
      {2, "059996784359610026000183002860019500298420693896830245"},
      {2, "048700385820810410200600005400038000184004599887632651"},
      {5, "002458008985029100039510026970000290000260875820788300"},
      {4, "002400007100045120170140653377766773000140000140000230"},
  }};
  constexpr int kMaxDistance = 60, kMinMargin = 20;
  return RecNearestGridDigit(grid, kDigits, 1, kMaxDistance, kMinMargin);
}

// Whether column x holds the box's ink over the group's rows.
bool TallColumnInked(const PageAnalysis& page, const RecRect& box, const RecRect& g, int x) {
  for (int y = g.top; y < g.bottom; ++y)
    if (TallInk(page, box, x, y)) return true;
  return false;
}

// A group of two tall digits, a one and the digit after it (11, 12): a
// narrow stroke, paper, then the digit (a two's tail reaching on right);
// 10 + d, or 0.
int ReadTallOneAnd(const PageAnalysis& page, const RecRect& box, const RecRect& g) {
  const int h = H(g);
  auto blank = [&](int x) { return !TallColumnInked(page, box, g, x); };
  int x = g.left;
  while (x < g.right && !blank(x)) ++x;
  if (x >= g.right || x - g.left > h / 3) return 0;
  int next = x;
  while (next < g.right && blank(next)) ++next;
  if (next >= g.right) return 0;
  // Ink past paper after the digit is the next sign's (a note's head).
  int end = next;
  while (end < g.right && !blank(end)) ++end;
  // A second one as narrow as the first.
  if (2 * (end - next) <= 3 * (x - g.left)) return 11;
  TallGrid second{};
  if (!TallGridOf(page, box, {next, g.top, end, g.bottom}, second)) return 0;
  const int d = ReadTallDigit(second);
  return d ? 10 + d : 0;
}

// The group `g` found within the box's columns grown over the digit's ink
// on past them (a five's flag, a four's bar reach past the columns the
// box was cut to), up to `reach` either side, and its rows found again
// over those columns; the box `wide` the columns searched.
RecRect TallGroupGrown(const PageAnalysis& page, const RecRect& box, RecRect g, int from, int edge, int step, int limit,
                       int reach, RecRect& wide) {
  // Lines are told from strokes over the columns searched: a four's bar
  // runs wider than the box.
  const RecRect search{std::max(box.left - reach, 0), box.top, std::min(box.right + reach, page.W()), box.bottom};
  auto inked = [&](int x) { return TallColumnInked(page, search, g, x); };
  int left = g.left, right = g.right;
  while (left > search.left && inked(left - 1)) --left;
  while (right < search.right && inked(right)) ++right;
  wide = {left, box.top, right, box.bottom};
  return TallGroup(page, wide, from, edge, step, limit);
}

}  // namespace

int RecReadTallTimeSignature(const PageAnalysis& page, const RecRect& box, int& numerator, int& denominator) {
  numerator = denominator = 0;
  StaveSample a;
  a.x = (box.left + box.right) / 2;
  RecCurrentStaveLinesAtX(page, a);
  const int H = a.y[4] - a.y[0];
  if (H <= 0 || W(box) <= 0) return 0;
  const RecRect up = TallGroup(page, box, a.y[2] - 1, a.y[0], -1, H);
  const RecRect down = TallGroup(page, box, a.y[2] + 1, a.y[4], 1, H);
  TallGrid gu{}, gd{};
  if (!TallGridOf(page, box, up, gu) || !TallGridOf(page, box, down, gd)) return 0;
  int num = ReadTallDigit(gu);
  int den = ReadTallDigit(gd);
  if (!num && den) {
    // A numerator of two digits stands wider than the one under it: read
    // over the box grown by a digit's width.
    const RecRect wide{box.left, box.top, std::min(box.right + H / 2, page.W()), box.bottom};
    num = ReadTallOneAnd(page, wide, TallGroup(page, wide, a.y[2] - 1, a.y[0], -1, H));
  }
  // Cut to the box, a digit reaching well past it reads as none: read
  // again over its whole ink.
  const int reach = H / 4;
  if (!num) {
    RecRect wide{};
    const RecRect g = TallGroupGrown(page, box, up, a.y[2] - 1, a.y[0], -1, H, reach, wide);
    if (TallGridOf(page, wide, g, gu)) num = ReadTallDigit(gu);
  }
  if (!den) {
    RecRect wide{};
    const RecRect g = TallGroupGrown(page, box, down, a.y[2] + 1, a.y[4], 1, H, reach, wide);
    if (TallGridOf(page, wide, g, gd)) den = ReadTallDigit(gd);
  }
  if (num < 2 || (den != 2 && den != 4 && den != 8)) return 0;
  numerator = num;
  denominator = den;
  return 1;
}

int RecRowsPastLine(const PageAnalysis& page, const RecRect& box, int y, int step, int limit, int& edge) {
  const int cx = (box.left + box.right) / 2;
  auto line = [&](int yy) {
    const Run run = RowRun(page, cx, yy);
    return run.ink && run.start <= box.left && run.end >= box.right;
  };
  int n = 0;
  while (n < limit && line(y)) y += step, ++n;
  if (n == 0 || n == limit) return 0;
  int rows = 0;
  for (; rows < limit && y >= 0 && y < page.H() && page.RowInk(y, box.left, box.right) > 0; y += step) {
    edge = y;
    ++rows;
  }
  return rows < limit ? rows : 0;
}

namespace {

// The digits of the two halves, a time signature's numerator and
// denominator; false where either is no metre's.
bool ReadDigitHalves(const PageAnalysis& page, const RecRect& upper, const RecRect& lower, const int (&L)[5], int& num,
                     int& den) {
  auto trim = [&](RecRect r, int reach) { return RecTrimDigitRows(page, RecTrimDigitColumns(page, r, reach)); };
  num = RecClassifyDigitGroup(page, trim(upper, 0), L[0], L[1], L[2]);
  constexpr int kNumerators[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12};
  if (std::find(std::begin(kNumerators), std::end(kNumerators), num) == std::end(kNumerators)) return false;
  den = RecClassifyDigitGroup(page, trim(lower, 0), L[2], L[3], L[4]);
  // The box is cut to the upper group's columns; on a levelled page the
  // lower digit may stand a column or two wider: unread within the box, it
  // is read again with its columns grown a unit past it.
  if (!den) den = RecClassifyDigitGroup(page, trim(lower, page.U()), L[2], L[3], L[4]);
  // One digit under two keeps their columns: read it cut to its own ink.
  if (!den && num >= 10)
    den = RecClassifyDigitGroup(page, RecNarrowDigitGroup(page, trim(lower, 0), L[3]), L[2], L[3], L[4]);
  if (den == 3 || den == 6) den = 8;
  return den == 2 || den == 4 || den == 8 || den == 16;
}

}  // namespace

int RecClassifyTimeSignature(const PageAnalysis& page, const RecRect& box, int& numerator, int& denominator) {
  numerator = denominator = 0;
  StaveSample a, b;
  a.x = box.left;
  b.x = box.right - 1;
  RecCurrentStaveLinesAtX(page, a);
  RecCurrentStaveLinesAtX(page, b);
  int L[5];
  for (int i = 0; i < 5; ++i) L[i] = (a.y[i] + b.y[i]) / 2;
  RecRect upper{box.left, box.top, box.right, L[2] + 1}, lower{box.left, L[2], box.right, box.bottom};
  int num = 0, den = 0;
  if (!ReadDigitHalves(page, upper, lower, L, num, den)) {
    // A hand-written font's digits stand past the outer lines (a 2's foot,
    // a 5's flag), cut there they read as no digit or another: read again,
    // each half taking in its ink past the line.
    const int space = (L[4] - L[0]) / 4, limit = space / 2, least = std::max(1, (space + 3) / 5);
    int top = 0, bottom = 0;
    const bool above = RecRowsPastLine(page, box, L[0], -1, limit, top) >= least;
    const bool below = RecRowsPastLine(page, box, L[4], 1, limit, bottom) >= least;
    if (!above && !below) return 0;
    if (above) upper.top = top;
    if (below) lower.bottom = bottom + 1;
    if (!ReadDigitHalves(page, upper, lower, L, num, den)) return 0;
  }
  numerator = num;
  denominator = den;
  return 1;
}

}  // namespace qv::rec
