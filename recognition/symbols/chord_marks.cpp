#include "recognition/symbols/chord_marks.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace qv::rec {

namespace {

// Roundness limits of a dot: growth over the outline at most this share,
// shrink steps at least this share, and shrink less growth at least this.
constexpr double kDotMaxGrowth = 0.3, kDotMinShrink = 0.16, kDotMinExcess = 0.05;

struct Span {
  int l = 0, r = 0;  // [l, r)
  int Len() const { return r - l; }
};

// The ink run of row y through x; false on white or off the page.
bool RowRunAt(const PageAnalysis& page, int x, int y, Span& out) {
  if (x < 0 || y < 0 || x >= page.W() || y >= page.H()) return false;
  int s = x, e = 0;
  if (page.FindRowRun(s, e, y) != 0) return false;
  out = {s, e};
  return true;
}

// The first ink run of row y meeting [from, to) that is longer than minLen.
bool FirstRunIn(const PageAnalysis& page, int from, int to, int y, int minLen, Span& out) {
  if (y < 0 || y >= page.H()) return false;
  int x = std::max(from, 0);
  const int end = std::min(to, page.W());
  while (x < end) {
    int s = x, e = 0;
    if (page.FindRowRun(s, e, y) == 0) {
      if (e - s > minLen) {
        out = {s, e};
        return true;
      }
    }
    if (e <= x) break;
    x = e;
  }
  return false;
}

// Follows a shape from its middle row in one direction (dy = -1 or 1);
// the last row reached.
int FollowShape(const PageAnalysis& page, Span span, int y, int dy, int limit, int m, int M) {
  int last = y;
  for (int row = y + dy; dy < 0 ? row >= limit : row < limit; row += dy) {
    Span run;
    if (!FirstRunIn(page, span.l, span.r, row, 2, run)) break;
    if (run.Len() >= m && run.Len() <= M) span = run;
    if (2 * run.Len() <= m) break;
    last = row;
  }
  return last;
}

bool RoundEnough(int growth, int shrink, int width, int height) {
  if (growth == 0) return true;
  const double P = 2.0 * (width + height) + 4;
  return growth / P <= kDotMaxGrowth && shrink / P >= kDotMinShrink && (shrink - growth) / P >= kDotMinExcess;
}

// Tests the shape around the probe run at (x, midRow): true with its box.
bool TestDotShape(const PageAnalysis& page, const RecRect& R, Span start, int midRow, int m, int M, int rightMargin,
                  RecRect& out) {
  const int h = R.bottom - R.top;
  const int top = FollowShape(page, start, midRow, -1, std::max(0, R.top - h), m, M);
  const int bottom = FollowShape(page, start, midRow, 1, std::min(page.H(), R.bottom + h), m, M);
  const int rows = bottom - top + 1;
  std::vector<Span> rec(static_cast<std::size_t>(rows));
  int bad = 0, shrink = 0, growth = 0;
  rec[static_cast<std::size_t>(midRow - top)] = start;
  for (int dy : {-1, 1}) {
    Span prev = start;
    for (int y = midRow + dy; y >= top && y <= bottom; y += dy) {
      Span run;
      if (!FirstRunIn(page, prev.l, prev.r, y, 0, run) || run.Len() > M) {
        run = prev;
        ++bad;
      } else {
        if (run.l > prev.l) ++shrink;
        else growth += prev.l - run.l;
        if (run.r < prev.r) ++shrink;
        else growth += run.r - prev.r;
      }
      rec[static_cast<std::size_t>(y - top)] = run;
      prev = run;
    }
  }
  if (2 * bad >= rows) return false;
  int left = start.l, right = start.r;
  for (const Span& s : rec) {
    left = std::min(left, s.l);
    right = std::max(right, s.r);
  }
  const int width = right - left, height = rows;
  if (width < m || width > M || height < m || height > M) return false;
  if (std::max(width, height) >= 2 * std::min(width, height)) return false;
  const int centre = (left + right) / 2;
  const int hl = centre - start.l, hr = start.r - centre;
  if (hl <= 0 || hr <= 0 || hl > 2 * hr || hr > 2 * hl) return false;
  if (2 * width >= 3 * (start.Len() + 1)) return false;
  if (rightMargin >= 1 && right >= R.right - rightMargin) return false;
  // Columns from the middle outwards: their top and bottom edges close in.
  auto edges = [&](int x, int& t, int& b) {
    t = -1;
    b = -1;
    for (int i = 0; i < rows; ++i) {
      const Span& s = rec[static_cast<std::size_t>(i)];
      if (x >= s.l && x < s.r) {
        if (t < 0) t = i;
        b = i;
      }
    }
    return t >= 0;
  };
  for (int dx : {-1, 1}) {
    int pt = 0, pb = 0;
    if (!edges(centre, pt, pb)) return false;
    for (int x = centre + dx; x >= left && x < right; x += dx) {
      int t = 0, b = 0;
      if (!edges(x, t, b)) {
        growth += 2;
        continue;
      }
      if (t > pt) ++shrink;
      else growth += pt - t;
      if (b < pb) ++shrink;
      else growth += b - pb;
      pt = t;
      pb = b;
    }
  }
  if (!RoundEnough(growth, shrink, width, height)) return false;
  out = {left, top, right, bottom + 1};
  return true;
}

RecRect ClipToPage(const PageAnalysis& page, RecRect r) { return page.Clip(r); }

}  // namespace

int RecFindDot(const PageAnalysis& page, const RecRect& box, int m, int M, int rightMargin, RecRect& out) {
  if (m < 1 || M < m) return 0;
  const RecRect R = ClipToPage(page, box);
  if (R.right - R.left < m || R.bottom - R.top < m) return 0;
  ProfileStats st;
  std::vector<int> rows;
  page.RowProfile(R, st, rows);
  const int n = R.bottom - R.top;
  for (int y = 0; y < n;) {
    if (rows[static_cast<std::size_t>(y)] < m) {
      ++y;
      continue;
    }
    int end = y;
    while (end < n && rows[static_cast<std::size_t>(end)] >= m) ++end;
    if (end - y >= m) {
      const int mid = R.top + (y + end) / 2;
      Span previous{-1, -1};
      for (int x = R.left + m - 1; x < R.right - m; x += m) {
        Span run;
        if (!RowRunAt(page, x, mid, run) || (run.l == previous.l && run.r == previous.r)) continue;
        previous = run;
        run.l = std::max(run.l, R.left);
        run.r = std::min(run.r, R.right);
        RecRect found;
        if (TestDotShape(page, R, run, mid, m, M, rightMargin, found)) {
          out = found;
          return std::max(1, (found.left + found.right) / 2);
        }
      }
    }
    y = end;
  }
  return 0;
}

int RecFindStaccato(const PageAnalysis& page, const MarkSearch& s, RecRect& above, RecRect& below) {
  const int a = s.a;
  const int minSize = std::max((a + 4) / 8, 4), maxSize = a - (a + 2) / 4, e = a + (a + 1) / 2;
  RecRect box;
  // Below first: a dot there ends the search.
  if (RecFindDot(page, {s.note.left, s.note.bottom, s.note.right, s.note.bottom + e}, minSize, maxSize, minSize, box)) {
    below = box;
    return mark::kStaccatoBelow;
  }
  if (RecFindDot(page, {s.note.left, s.note.top - e, s.note.right, s.note.top}, minSize, maxSize, minSize, box)) {
    above = box;
    return mark::kStaccatoAbove;
  }
  return 0;
}

bool RecFindTenutoLine(const PageAnalysis& page, RecRect B, int len, int a, bool below, RecRect& out) {
  const int b = len;
  B.left -= b / 2;
  B.right += b / 2;
  B = page.Clip(B);
  const int W = B.right - B.left, n = B.bottom - B.top;
  if (W <= 0 || n <= 0 || b <= 0) return false;
  ProfileStats st;
  std::vector<int> rows;
  page.RowProfile(B, st, rows);
  rows.resize(static_cast<std::size_t>(n));
  for (int& v : rows)
    if (v >= W - 2) v = 0;  // a staff line across the box
  // The first band of rows wider than half a line, from the note's side.
  int first = -1, last = -1;
  for (int k = 0; k < n; ++k) {
    const int i = below ? k : n - 1 - k;
    if (2 * rows[static_cast<std::size_t>(i)] > b) {
      if (first < 0) first = last = i;
      else if (std::abs(i - last) == 1) last = i;
      else break;
    } else if (first >= 0) {
      break;
    }
  }
  if (first < 0) return false;
  const int top = B.top + std::min(first, last), bottom = B.top + std::max(first, last) + 1;
  const int thick = bottom - top;
  if (thick < 2 || thick > 2 * a / 3) return false;
  const RecRect band{B.left, top - 1, B.right, bottom + 1};
  ProfileStats cs;
  std::vector<int> cols;
  if (band.top < 0 || band.bottom > page.H()) return false;
  page.ColumnProfile(band, cs, cols);
  cols.resize(static_cast<std::size_t>(W));
  int c = W / 2;
  for (int k = 0; k < W; ++k) {
    if (c - k >= 0 && cols[static_cast<std::size_t>(c - k)] == cs.max) {
      c = c - k;
      break;
    }
    if (c + k < W && cols[static_cast<std::size_t>(c + k)] == cs.max) {
      c = c + k;
      break;
    }
  }
  const int level = (3 * cs.min + cs.max) / 4;
  int l = c, r = c;
  while (l > 0 && cols[static_cast<std::size_t>(l - 1)] > level) --l;
  while (r < W && cols[static_cast<std::size_t>(r)] > level) ++r;
  const int lineLen = r - l, x0 = B.left + l, x1 = B.left + r;
  if (lineLen < b - b / 4 || lineLen > 2 * b) return false;
  const int slack = b / 3 + 1;
  const RecRect note{B.left + b / 2, B.top, B.right - b / 2, B.bottom};
  const int mid = (x0 + x1) / 2;
  if (mid < note.left || mid >= note.right) return false;
  const int overL = std::max(0, note.left - x0), overR = std::max(0, x1 - note.right);
  if (overL > slack || overR > slack || overL + overR > 2 * slack) return false;
  for (int y = top; y < bottom; ++y) {
    Span run;
    if (!RowRunAt(page, mid, y, run)) continue;
    if (run.Len() > 2 * b || std::abs(run.l - x0) > slack || std::abs(run.r - x1) > slack) return false;
  }
  const int midRow = (top + bottom) / 2;
  for (int x = x0; x < x1; ++x) {
    int s = midRow, e = 0;
    if (page.FindColumnRun(x, s, e) != 0) continue;
    if (3 * (e - s) > 2 * a || s < top - slack || e > bottom + slack) return false;
  }
  long sum = 0;
  for (int i = l; i < r; ++i) sum += cols[static_cast<std::size_t>(i)];
  if (3 * sum <= 2L * thick * lineLen) return false;
  out = {x0, top, x1, bottom};
  return true;
}

int RecFindTenuto(const PageAnalysis& page, const MarkSearch& s, RecRect& above, RecRect& below) {
  int bits = 0;
  RecRect box;
  if (RecFindTenutoLine(page, {s.note.left, s.note.top - 3 * s.a, s.note.right, s.note.top}, s.b, s.a, false, box)) {
    above = box;
    bits |= mark::kTenutoAbove;
  }
  if (RecFindTenutoLine(page, {s.note.left, s.note.bottom, s.note.right, s.note.bottom + 3 * s.a}, s.b, s.a, true,
                        box)) {
    below = box;
    bits |= mark::kTenutoBelow;
  }
  return bits;
}

}  // namespace qv::rec
