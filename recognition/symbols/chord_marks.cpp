#include "recognition/symbols/chord_marks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace qv::rec {

namespace {

// Roundness limits of a dot: growth over the outline at most this share,
// shrink steps at least this share, and shrink less growth at least this.
constexpr double kDotMaxGrowth = 0.3, kDotMinShrink = 0.16, kDotMinExcess = 0.05;
// A dot's shape is followed over rows holding a run longer than this.
constexpr int kDotEndRowShorter = 2;
// Slants a stroke through a touched dot may take, steep to shallow, either
// way, and the fewest steps along one that make it a stroke.
constexpr std::array<std::pair<int, int>, 6> kSlants{{{1, 1}, {1, -1}, {2, 1}, {2, -1}, {1, 2}, {1, -2}}};
constexpr int kLeastSlantReach = 5;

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

// Follows a shape from its middle row in one direction (dy = -1 or 1),
// over rows holding a run longer than `shorter` (with `endAtLines`, not
// past one longer than M, a staff line the shape touches); the last row
// reached.
int FollowShape(const PageAnalysis& page, Span span, int y, int dy, int limit, int m, int M, int shorter,
                bool endAtLines) {
  int last = y;
  for (int row = y + dy; dy < 0 ? row >= limit : row < limit; row += dy) {
    Span run;
    if (!FirstRunIn(page, span.l, span.r, row, shorter, run)) break;
    if (endAtLines && run.Len() > M) break;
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
                  int shorter, RecRect& out) {
  const int h = R.bottom - R.top;
  // A small dot, whose end rows may be two pixels long, stops at a run
  // longer than a dot (a staff line it touches): the line's rows would be
  // taken for its own.
  const bool endAtLines = shorter < kDotEndRowShorter;
  const int top = FollowShape(page, start, midRow, -1, std::max(0, R.top - h), m, M, shorter, endAtLines);
  const int bottom = FollowShape(page, start, midRow, 1, std::min(page.H(), R.bottom + h), m, M, shorter, endAtLines);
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
  if (rightMargin != 0 && right >= R.right - rightMargin) return false;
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

// A blob of cells (w by h, row after row) walked whole from (x0, y0), its
// cells cleared: its box, its cell count and whether it reaches the edge.
struct Blob {
  int left = 0, right = 0, top = 0, bottom = 0;
  long area = 0;
  bool edge = false;
};
Blob WalkBlob(std::vector<char>& cells, int w, int h, int x0, int y0, std::vector<std::pair<int, int>>& stack) {
  auto at = [w](int x, int y) { return static_cast<std::size_t>(y) * w + x; };
  Blob b{x0, x0, y0, y0, 0, false};
  stack.assign(1, {x0, y0});
  cells[at(x0, y0)] = 0;
  while (!stack.empty()) {
    const auto [x, y] = stack.back();
    stack.pop_back();
    ++b.area;
    b.left = std::min(b.left, x);
    b.right = std::max(b.right, x);
    b.top = std::min(b.top, y);
    b.bottom = std::max(b.bottom, y);
    b.edge = b.edge || x == 0 || y == 0 || x == w - 1 || y == h - 1;
    for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
      const int nx = x + dx, ny = y + dy;
      if (nx < 0 || ny < 0 || nx >= w || ny >= h || !cells[at(nx, ny)]) continue;
      cells[at(nx, ny)] = 0;
      stack.emplace_back(nx, ny);
    }
  }
  return b;
}

int FindDot(const PageAnalysis& page, const RecRect& box, int m, int M, int rightMargin, bool tallBands, int shorter,
            RecRect& out) {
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
      // The band's middle row first; a band taller than a dot holds
      // something else beside it, so its other rows may be probed too,
      // half a dot apart.
      std::vector<int> probes{R.top + (y + end) / 2};
      if (tallBands && end - y > M)
        for (int row = y + m / 2; row < end; row += std::max(1, m / 2)) probes.push_back(R.top + row);
      for (const int mid : probes) {
        Span previous{-1, -1};
        for (int x = R.left + m - 1; x < R.right - m; x += m) {
          Span run;
          if (!RowRunAt(page, x, mid, run) || (run.l == previous.l && run.r == previous.r)) continue;
          previous = run;
          run.l = std::max(run.l, R.left);
          // A negative margin looks that far past the edge, to see ink
          // running on there; the rows' bands stay those of R.
          run.r = std::min(run.r, R.right + std::max(0, -rightMargin));
          RecRect found;
          if (TestDotShape(page, R, run, mid, m, M, rightMargin, shorter, found)) {
            out = found;
            return std::max(1, (found.left + found.right) / 2);
          }
        }
      }
    }
    y = end;
  }
  return 0;
}

}  // namespace

int RecFindDot(const PageAnalysis& page, const RecRect& box, int m, int M, int rightMargin, RecRect& out) {
  return FindDot(page, box, m, M, rightMargin, false, kDotEndRowShorter, out);
}

int RecFindSmallDot(const PageAnalysis& page, const RecRect& box, int m, int M, int rightMargin, RecRect& out) {
  return FindDot(page, box, m, M, rightMargin, false, std::min(kDotEndRowShorter, m - 1), out);
}

int RecFindAugmentationDot(const PageAnalysis& page, const RecRect& box, int m, int M, int rightMargin, RecRect& out) {
  return FindDot(page, box, m, M, rightMargin, true, kDotEndRowShorter, out);
}

int RecFindTouchedDot(const PageAnalysis& page, const RecRect& r, int minSize, int maxSize, int headWidth,
                      RecRect& out) {
  // The ink opened with a disc of radius w / 7 (a dot is about a third of
  // a head across): thin strokes (ties, slurs, staff lines) fall away, and
  // a dot a tie touches stands alone, a blob of a dot's size; heads and
  // beams stay larger. The page around the window is taken in, so that a
  // head or beam reaching into it is seen whole.
  const int core = std::max(2, headWidth / 7);
  const RecRect R = page.Clip({r.left - maxSize, r.top - maxSize, r.right + maxSize, r.bottom + maxSize});
  const int w = R.right - R.left, h = R.bottom - R.top;
  if (w <= 2 * core || h <= 2 * core || minSize < 1) return 0;
  const std::vector<char> ink = page.InkCells(R);
  std::vector<char> kept(ink.size(), 0), open(ink.size(), 0);
  auto at = [w](int x, int y) { return static_cast<std::size_t>(y) * w + x; };
  std::vector<std::pair<int, int>> disc;
  for (int dx = -core; dx <= core; ++dx)
    for (int dy = -core; dy <= core; ++dy)
      if (dx * dx + dy * dy <= core * core + core) disc.emplace_back(dx, dy);  // round, not a cross
  const auto fits = [&](int x, int y) {
    return std::all_of(disc.begin(), disc.end(), [&](const auto& d) { return ink[at(x + d.first, y + d.second)]; });
  };
  // A dot's core lies in the window: without one there, nothing to open.
  bool any = false;
  for (int x = std::max(core, r.left - R.left); x < std::min(w - core, r.right - R.left) && !any; ++x)
    for (int y = std::max(core, r.top - R.top); y < std::min(h - core, r.bottom - R.top) && !any; ++y) any = fits(x, y);
  if (!any) return 0;
  for (int x = core; x < w - core; ++x)
    for (int y = core; y < h - core; ++y) kept[at(x, y)] = fits(x, y);
  for (int x = core; x < w - core; ++x)
    for (int y = core; y < h - core; ++y)
      if (kept[at(x, y)])
        for (const auto& [dx, dy] : disc) open[at(x + dx, y + dy)] = 1;
  // Blobs of the opened ink, each walked whole.
  std::vector<std::pair<int, int>> stack;
  for (int x0 = 0; x0 < w; ++x0)
    for (int y0 = 0; y0 < h; ++y0) {
      if (!open[at(x0, y0)]) continue;
      const Blob b = WalkBlob(open, w, h, x0, y0, stack);
      const int left = b.left, right = b.right, top = b.top, bottom = b.bottom;
      const bool edge = b.edge;
      const int bw = right - left + 1, bh = bottom - top + 1;
      const int cx = R.left + (left + right) / 2, cy = R.top + (top + bottom) / 2;
      if (edge || bw < minSize || bh < minSize || bw > maxSize || bh > maxSize || 2 * bw > 3 * bh || 2 * bh > 3 * bw)
        continue;
      if (cx < r.left || cx >= r.right || cy < r.top || cy >= r.bottom) continue;
      // Where a stem crosses a staff line the opening leaves a blob too:
      // from a dot's centre the ink runs no further than its rim one way or
      // the other along each axis (a tie may lead on from one side).
      auto run = [&](int dx, int dy) {
        int n = 0, x = cx - R.left, y = cy - R.top;
        while (x >= 0 && y >= 0 && x < w && y < h && ink[at(x, y)] && n <= maxSize) x += dx, y += dy, ++n;
        return n;
      };
      if (std::min(run(1, 0), run(-1, 0)) > maxSize / 2 || std::min(run(0, 1), run(0, -1)) > maxSize / 2) continue;
      // Nor along a slant: a copy thickens a tie where it leaves its head
      // into a stroke the opening keeps, and from there the stroke runs on
      // both ways, along any two slants or further along one, where a dot
      // that a tie touches reaches so far along one slant at most.
      const int reach = std::max(kLeastSlantReach, 5 * minSize / 4);
      int along = 0;
      bool further = false;
      for (const auto& [dx, dy] : kSlants) {
        const int both = std::min(run(dx, dy), run(-dx, -dy));
        along += both >= reach ? 1 : 0;
        further = further || both > reach;
      }
      if (further || along > 1) continue;
      // Nor does a stroke climb on from it, row after row over its columns,
      // past a dot's size: a flag whose tail curls down beside its head
      // thickens there as a dot would. A tie crosses in a few rows.
      auto climbs = [&](int from, int dy) {
        const int l = std::max(0, left - bw / 2), rr = std::min(w - 1, right + bw / 2);
        for (int y = from + dy, n = 0; n <= maxSize; y += dy, ++n) {
          // Running out of the rows taken in, it climbs on.
          if (y < 0 || y >= h) break;
          const auto row = ink.begin() + static_cast<std::ptrdiff_t>(at(l, y));
          if (std::none_of(row, row + (rr - l + 1), [](char c) { return c != 0; })) return n;
        }
        return maxSize + 1;
      };
      if (std::max(climbs(top, -1), climbs(bottom, 1)) > maxSize) continue;
      out = {R.left + left, R.top + top, R.left + right + 1, R.top + bottom + 1};
      return std::max(1, cx);
    }
  return 0;
}

bool RecFindJoinedDots(const PageAnalysis& page, const RecRect& r, int minSize, int maxSize, RecRect& out) {
  if (minSize < 1 || maxSize < minSize) return false;
  // The page around the window is taken in, so that a blob running on into
  // a head, stem or line is seen to touch the edge and refused.
  const RecRect R = page.Clip({r.left - 2 * maxSize, r.top - maxSize, r.right + 2 * maxSize, r.bottom + maxSize});
  const int w = R.right - R.left, h = R.bottom - R.top;
  if (w <= 0 || h <= 0) return false;
  std::vector<char> ink = page.InkCells(R);
  auto at = [w](int x, int y) { return static_cast<std::size_t>(y) * w + x; };
  std::vector<std::pair<int, int>> stack;
  const int x0 = std::max(0, r.left - R.left), x1 = std::min(w, r.right - R.left);
  const int y0 = std::max(0, r.top - R.top), y1 = std::min(h, r.bottom - R.top);
  for (int sx = x0; sx < x1; ++sx)
    for (int sy = y0; sy < y1; ++sy) {
      if (!ink[at(sx, sy)]) continue;
      const Blob b = WalkBlob(ink, w, h, sx, sy, stack);
      const int bw = b.right - b.left + 1, bh = b.bottom - b.top + 1;
      const int cx = R.left + (b.left + b.right) / 2, cy = R.top + (b.top + b.bottom) / 2;
      // Two dots side by side: a dot's height, 1.75 to 2.5 heights wide,
      // filled as two dots fill their box (a tie or slur is thin and bowed).
      if (b.edge || bh < minSize || bh > maxSize || 4 * bw < 7 * bh || 2 * bw > 5 * bh) continue;
      if (10 * b.area < 7 * static_cast<long>(bw) * bh) continue;
      if (cx < r.left || cx >= r.right || cy < r.top || cy >= r.bottom) continue;
      out = {R.left + b.left, R.top + b.top, R.left + b.right + 1, R.top + b.bottom + 1};
      return true;
    }
  return false;
}

bool RecStrokeCrossesLine(const PageAnalysis& page, const RecRect& r, int limit) {
  const RecRect cols = page.Clip(r);
  if (cols.right <= cols.left) return false;
  // A staff line runs through the blob and on past it both ways.
  bool onLine = false;
  for (int y = cols.top; y < cols.bottom && !onLine; ++y) {
    Span run;
    onLine = RowRunAt(page, cols.left - limit, y, run) && run.r >= cols.right + limit;
  }
  if (!onLine) return false;
  // The stroke may lean half the blob's width off its columns.
  const int lean = (cols.right - cols.left) / 2;
  for (const int dy : {-1, 1}) {
    int n = 0;
    for (int y = dy < 0 ? r.top - 1 : r.bottom; n <= limit && y >= 0 && y < page.H(); y += dy, ++n) {
      Span run;
      if (!FirstRunIn(page, cols.left - lean, cols.right + lean, y, 0, run)) break;
    }
    if (n > limit) return true;
  }
  return false;
}

namespace {

// A dot is never printed on a staff line: one that crosses the rows next to
// the note pushes the dot beyond it, so the rows reach `reach` past the
// farthest line in r (below: r lies under the note).
RecRect PastStaffLine(const PageAnalysis& page, RecRect r, int reach, bool below) {
  const RecRect c = page.Clip(r);
  const int w = c.right - c.left, n = c.bottom - c.top;
  if (w <= 0 || n <= 0) return r;
  ProfileStats st;
  std::vector<int> rows;
  page.RowProfile(c, st, rows);
  rows.resize(static_cast<std::size_t>(n));
  for (int k = n - 1; k >= 0; --k) {
    const int i = below ? k : n - 1 - k;  // from the far side
    if (rows[static_cast<std::size_t>(i)] < w - 2) continue;
    if (below) r.bottom = std::max(r.bottom, c.top + i + 1 + reach);
    else r.top = std::min(r.top, c.top + i - reach);
    break;
  }
  return r;
}

}  // namespace

int RecFindStaccato(const PageAnalysis& page, const MarkSearch& s, RecRect& above, RecRect& below) {
  const int a = s.a;
  // A dot is up to two fifths of a head across whatever the line mass says:
  // speckle or a turn thins the lines, not the dots.
  const int minSize = std::max((a + 4) / 8, 4), maxSize = std::max(a - (a + 2) / 4, 2 * s.b / 5);
  const int e = a + (a + 1) / 2;
  RecRect box;
  // A staccato stands over the middle of its note, or past the stem's end
  // across the stem; a dot off to one side (an ending's number, a
  // neighbour's dot) is not one...
  const int centre = (s.note.left + s.note.right) / 2, slack = (s.note.right - s.note.left) / 4;
  const bool stem = s.stem.right > s.stem.left && s.stem.bottom > s.stem.top;
  // ... and alone in its rows: a dot beside a digit is that number's.
  auto alone = [&](const RecRect& d) {
    const int w = d.right - d.left, h = d.bottom - d.top;
    for (const RecRect side :
         {RecRect{d.left - w, d.top, d.left - 1, d.bottom}, RecRect{d.right + 1, d.top, d.right + w, d.bottom}}) {
      const RecRect c = page.Clip(side);
      if (c.right <= c.left || c.bottom <= c.top) continue;
      ProfileStats st;
      std::vector<int> cols;
      page.ColumnProfile(c, st, cols);
      if (3 * st.max > h) return false;
    }
    return true;
  };
  // Over the note's middle; failing that, with the stem's end bounding the
  // note box on that side (pastStem), in columns around the stem, where a
  // dot centred on it at the box's edge is whole: it reaches past both the
  // stem's sides (a tuplet number's ball beside the stem is no staccato).
  auto find = [&](int top, int bottom, bool pastStem, bool under) {
    const int x = RecFindDot(page, PastStaffLine(page, {s.note.left, top, s.note.right, bottom}, e, under), minSize,
                             maxSize, minSize, box);
    if (x && std::abs(x - centre) <= slack && alone(box)) return true;
    if (!pastStem) return false;
    const RecRect r{s.stem.left - maxSize, top, s.stem.right + maxSize + minSize, bottom};
    return RecFindDot(page, PastStaffLine(page, r, e, under), minSize, maxSize, minSize, box) &&
           box.left <= s.stem.left && box.right >= s.stem.right && alone(box);
  };
  // Below first: a dot there ends the search.
  if (find(s.note.bottom, s.note.bottom + e, stem && s.stem.bottom >= s.note.bottom, true)) {
    below = box;
    return mark::kStaccatoBelow;
  }
  if (find(s.note.top - e, s.note.top, stem && s.stem.top <= s.note.top, false)) {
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
  // The first band of rows wider than half a line, from the note's side;
  // ink at the box's edge there is the note's own head or stem, not a line.
  int first = -1, last = -1;
  int k0 = 0;
  while (k0 < n && 2 * rows[static_cast<std::size_t>(below ? k0 : n - 1 - k0)] > b) ++k0;
  for (int k = k0; k < n; ++k) {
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
  // At each corner a stroke leaving the line upwards (top corners) or
  // downwards (bottom ones) may not turn outwards past the line's end: the
  // line is then part of a bracket or a hook.
  for (const bool upper : {true, false})
    for (const bool leftEnd : {true, false}) {
      const int x = leftEnd ? x0 : x1 - 1, y = upper ? top : bottom - 1;
      int s = y, e = 0;
      if (page.FindColumnRun(x, s, e) != 0) continue;
      Span run;
      if (!RowRunAt(page, x, upper ? s : e - 1, run)) continue;
      if (leftEnd ? run.l < x0 - slack : run.r > x1 + slack) return false;
    }
  long sum = 0;
  for (int i = l; i < r; ++i) sum += cols[static_cast<std::size_t>(i)];
  if (3 * sum <= 2L * thick * lineLen) return false;
  // A bar as long as the line just beyond it, past a white gap no wider
  // than two lines: the two are an equals sign (a tempo mark's).
  bool gap = false;
  for (int k = 1; k <= 3 * thick + 2; ++k) {
    const int y = below ? bottom - 1 + k : top - k;
    Span run;
    if (!RowRunAt(page, mid, y, run)) {
      gap = true;
      continue;
    }
    if (!gap) continue;
    if (std::abs(run.l - x0) <= slack && std::abs(run.r - x1) <= slack) return false;
    break;
  }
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

namespace {

// Of rows y0..y1 the one whose ink run through x reaches furthest left
// (right) of x; runs of maxLen or more count as 0. last: the last row with
// the largest reach, else the first with the strictly largest. y0 when none.
int RowWithLongestRun(const PageAnalysis& page, int x, int y0, int y1, bool last, int maxLen, bool left) {
  int best = -1, row = y0;
  for (int y = y0; y <= y1; ++y) {
    Span run;
    int reach = 0;
    if (RowRunAt(page, x, y, run) && run.Len() < maxLen) reach = left ? x - run.l : run.r - 1 - x;
    if (reach > best || (last && reach == best)) {
      best = reach;
      row = y;
    }
  }
  return row;
}

// The vertical ink run through (x, y) as [start, end); false on white.
bool ColumnSpan(const PageAnalysis& page, int x, int y, Span& out) {
  if (x < 0 || y < 0 || x >= page.W() || y >= page.H()) return false;
  int s = y, e = 0;
  if (page.FindColumnRun(x, s, e) != 0) return false;
  out = {s, e};
  return true;
}

// The ink run of column x through or below y, starting above bottom; y
// moves past it, so that a rejected candidate resumes below its run.
bool NextColumnRun(const PageAnalysis& page, int x, int& y, int bottom, Span& run) {
  while (y < bottom) {
    if (ColumnSpan(page, x, y, run)) {
      y = run.r;
      return true;
    }
    int s = y, e = 0;
    page.FindColumnRun(x, s, e);
    if (e <= y) return false;
    y = e;
  }
  return false;
}

// Whether each traced arm holds the line from the tip towards the middle of
// its last two steps in at least num/den of its first len steps.
bool ArmsStraight(const std::vector<Span> (&arm)[2], int len, int tip, int num, int den) {
  for (const std::vector<Span>& a : arm) {
    auto at = [&](int i) { return a[static_cast<std::size_t>(i)]; };
    const int c = (at(len - 1).l + at(len - 1).r - 1 + at(len - 2).l + at(len - 2).r - 1) / 4;
    int on = 0;
    for (int i = 0; i < len; ++i) {
      const int v = tip + i * (c - tip) / len;
      on += v >= at(i).l && v <= at(i).r - 1;
    }
    if (den * on < num * len) return false;
  }
  return true;
}

// An accent (two arms meeting at a tip on the right) in B: its box.
bool TraceAccent(const PageAnalysis& page, const RecRect& B, int a, int b, RecRect& out) {
  const int bw = B.right - B.left, bh = B.bottom - B.top;
  if (bw <= 0 || bh <= 0 || b <= 0) return false;
  const int cx = (B.left + B.right) / 2;
  Span run;
  for (int y = B.top; NextColumnRun(page, cx, y, B.bottom, run);) {
    if (run.l < B.top || run.r > B.bottom + a) continue;
    Span first;
    if (!RowRunAt(page, cx, run.l, first) || first.Len() > 2 * bw) continue;
    // The tip: along the arm to the right.
    int row = (run.l + run.r) / 2, tipX = cx, tipRow = row;
    for (int x = cx; x < page.W(); ++x) {
      Span r, v;
      if (!RowRunAt(page, x, row, r) || r.Len() > 2 * bw || !ColumnSpan(page, x, row, v)) break;
      tipX = x;
      tipRow = (v.l + v.r) / 2;
      const int f = RowWithLongestRun(page, x, v.l, v.r - 1, false, 2 * bh, false);
      const int l = RowWithLongestRun(page, x, v.l, v.r - 1, true, 2 * bh, false);
      const int mid = (v.l + v.r) / 2;
      row = std::abs(l - mid) < std::abs(f - mid) ? l : f;
    }
    // Both arms leftwards from the tip.
    std::vector<Span> arm[2];
    bool rejected = false;
    for (int k = 0; k < 2 && !rejected; ++k) {
      Span prev{tipRow, tipRow};
      for (int x = tipX; x >= 0; --x) {
        const int mid = (prev.l + prev.r) / 2;
        const int r = k == 0 ? RowWithLongestRun(page, x, prev.l, mid, false, 2 * bh, true)
                             : RowWithLongestRun(page, x, mid, prev.r, true, 2 * bh, true);
        Span v;
        if (!ColumnSpan(page, x, r, v) || 2 * v.Len() >= bh) break;
        arm[k].push_back(v);
        prev = {v.l, v.r - 1};
        if (static_cast<int>(arm[k].size()) > 2 * bw) {
          rejected = true;
          break;
        }
      }
    }
    if (rejected) continue;
    const int L1 = static_cast<int>(arm[0].size()), L2 = static_cast<int>(arm[1].size());
    if (L1 == 0 || L2 == 0) continue;
    if (L1 == L2) {
      int differ = 0;
      for (int i = 0; i < L1; ++i)
        differ += (arm[0][static_cast<std::size_t>(i)].l != arm[1][static_cast<std::size_t>(i)].l) +
                  (arm[0][static_cast<std::size_t>(i)].r != arm[1][static_cast<std::size_t>(i)].r);
      if (3 * differ < 2 * L1) continue;
    }
    if (2 * L1 < L2 || 2 * L2 < L1) continue;
    const int len = std::min(L1, L2) & ~1;
    if (len < b - b / 4 || len > 3 * b || len < 2) continue;
    if (tipX - len / 2 < B.left || tipX - len / 2 >= B.right || tipX - len > B.right) continue;
    auto at = [&](int k, int i) { return arm[k][static_cast<std::size_t>(i)]; };
    // The upper arm's top rises, the lower arm's bottom falls.
    if (!(at(0, 0).l > at(0, len / 2).l && at(0, len / 2).l > at(0, len - 1).l)) continue;
    if (!(at(1, 0).r < at(1, len / 2).r && at(1, len / 2).r < at(1, len - 1).r)) continue;
    int up = 0, down = 0;
    for (int i = 1; i < len; ++i) {
      const int d0 = at(0, i - 1).l - at(0, i).l;  // > 0 rising
      up += d0 > 0 ? 12 * d0 : d0 == 0 ? 2 : 14 * d0;
      const int d1 = at(1, i).r - at(1, i - 1).r;  // > 0 falling
      down += d1 > 0 ? 11 * d1 : d1 == 0 ? 2 : 12 * d1;
    }
    if (up <= 3 * len || down <= 3 * len) continue;
    if (!ArmsStraight(arm, len, tipRow, 3, 4)) continue;
    out = {tipX - len, at(0, len - 1).l, tipX + 1, at(1, len - 1).r};
    return true;
  }
  return false;
}

}  // namespace

int RecFindAccent(const PageAnalysis& page, const MarkSearch& s, RecRect& above, RecRect& below) {
  const int a = s.a;
  int bits = 0;
  RecRect box;
  const RecRect up = page.Clip({s.note.left, std::min(s.note.top, s.staffTop) - 6 * a, s.note.right, s.note.top});
  if (TraceAccent(page, up, a, s.b, box)) {
    above = box;
    bits |= mark::kAccentAbove;
  }
  const RecRect low =
      page.Clip({s.note.left, s.note.bottom, s.note.right, std::max(s.note.bottom, s.staffBottom) + 6 * a});
  if (TraceAccent(page, low, a, s.b, box)) {
    below = box;
    bits |= mark::kAccentBelow;
  }
  return bits;
}

namespace {

// Of the columns x0..x1 the one whose vertical ink run through (x, y)
// reaches furthest above y (up) or below it; runs of maxLen or more count
// as 0. mode -1: the first strictly largest; +1: the last largest; 0: the
// columns from the middle outwards, the first strictly largest. x0 when none.
int ColumnWithLongestRun(const PageAnalysis& page, int x0, int x1, int y, int mode, int maxLen, bool up) {
  auto reach = [&](int x) {
    Span v;
    if (!ColumnSpan(page, x, y, v) || v.Len() >= maxLen) return 0;
    return up ? y - v.l : v.r - 1 - y;
  };
  int best = -1, column = x0;
  auto visit = [&](int x, bool ties) {
    const int r = reach(x);
    if (r > best || (ties && r == best)) {
      best = r;
      column = x;
    }
  };
  if (mode == 0) {
    const int middle = (x0 + x1) / 2;
    visit(middle, false);
    for (int k = 1; k <= (x1 - x0) / 2; ++k) {
      if (middle - k >= x0) visit(middle - k, false);
      if (middle + k <= x1) visit(middle + k, false);
    }
  } else {
    for (int x = x0; x <= x1; ++x) visit(x, mode > 0);
  }
  return column;
}

// What a wedge or an arc tracer found: its box and the mean thickness of
// each arm (-1 when the arms never part).
struct OpenShape {
  RecRect box;
  int thick1 = -1, thick2 = -1;
};

enum class Opening { kWedge, kArc };

// Mean thickness of both arms past the stretch near the tip where they are
// one; false when too few of their values differ for two arms.
bool ArmThickness(const std::vector<Span>& a1, const std::vector<Span>& a2, int len, int& t1, int& t2) {
  int differ = 0, same = 0;
  bool joined = true;
  for (int i = 0; i < len; ++i) {
    const Span &p = a1[static_cast<std::size_t>(i)], &q = a2[static_cast<std::size_t>(i)];
    for (const bool eq : {p.l == q.l, p.r == q.r}) {
      differ += !eq;
      if (joined && eq) ++same;
      else joined = false;
    }
  }
  if (5 * differ < 3 * len) return false;
  const int s = same / 2, n = len - s;
  if (n <= 0) return false;
  long S1 = 0, S2 = 0;
  for (int i = s; i < len; ++i) {
    S1 += a1[static_cast<std::size_t>(i)].Len();
    S2 += a2[static_cast<std::size_t>(i)].Len();
  }
  t1 = static_cast<int>((2 * S1 + 1) / (2 * n));
  t2 = static_cast<int>((2 * S2 + 1) / (2 * n));
  return true;
}

// A wedge (two straight arms from a tip) or an arc (a fermata's bow with its
// dot) in B. down 0: the tip on top, the shape opening downward; 1: the tip
// at the bottom. b is the stave's head width; arms are traced row by row.
bool TraceOpenShape(const PageAnalysis& page, const RecRect& B, int a, int b, int down, Opening kind, OpenShape& out) {
  const int bw = B.right - B.left, bh = B.bottom - B.top;
  if (bw <= 0 || bh <= 0 || b <= 0 || a <= 0) return false;
  const bool arc = kind == Opening::kArc;
  const int step = down == 0 ? 1 : -1;  // away from the tip
  const int cx = (B.left + B.right) / 2;
  Span run;
  for (int y = B.top; NextColumnRun(page, cx, y, B.bottom, run);) {
    // Past any long row (a staff line) on the side away from the tip.
    int row = down == 0 ? run.l : run.r - 1;
    Span r;
    bool ink = true;
    while ((ink = RowRunAt(page, cx, row, r)) && r.Len() >= 3 * b) row += step;
    if (!ink) continue;
    // Towards the tip along the longest vertical runs.
    for (;;) {
      const int c = ColumnWithLongestRun(page, r.l, r.r - 1, row, 0, 3 * b, down == 0);
      Span next;
      if (!RowRunAt(page, c, row - step, next) || next.Len() > 3 * b) break;
      row -= step;
      r = next;
    }
    const int tipRow = row, tipX = (r.l + r.r) / 2;
    if (r.Len() > (arc ? b : b / 2) || tipX < B.left || tipX >= B.right) continue;
    // Both arms away from the tip.
    std::vector<Span> arm[2];
    bool rejected = false;
    for (int k = 0; k < 2 && !rejected; ++k) {
      int x = tipX;
      for (int i = 0;; ++i) {
        const int yy = tipRow + i * step;
        Span p;
        if (!RowRunAt(page, x, yy, p)) break;
        if (p.Len() > 2 * b) {
          if (i == 0) break;
          p = arm[k].back();  // a staff line across the arm
        }
        arm[k].push_back(p);
        if (static_cast<int>(arm[k].size()) > bh) {
          rejected = true;
          break;
        }
        const int third = std::max(1, p.Len() / 3);
        x = k == 0 ? ColumnWithLongestRun(page, p.l, p.l + third - 1, yy, -1, 3 * b, down != 0)
                   : ColumnWithLongestRun(page, p.r - third, p.r - 1, yy, 1, 3 * b, down != 0);
      }
    }
    if (rejected) continue;
    const int L1 = static_cast<int>(arm[0].size()), L2 = static_cast<int>(arm[1].size());
    if (3 * L1 < 2 * L2 || 3 * L2 < 2 * L1) continue;
    const int len = std::min(L1, L2) & ~1;
    if (len < 2 || len < (arc ? a / 2 : a)) continue;
    auto at = [&](int k, int i) { return arm[k][static_cast<std::size_t>(i)]; };
    const int left = at(0, len - 1).l, right = at(1, len - 1).r;
    const int opening = right - left;
    if (arc ? (opening < b || opening > 4 * b) : (2 * opening < b || opening > 3 * b)) continue;
    if (tipX <= left || tipX >= right) continue;
    const int halfway = tipRow + step * (len / 2);
    if (halfway < B.top || halfway >= B.bottom) continue;
    // Centred: both arms about as far from the middle.
    const int m = arc ? (left + right) / 2 : tipX;
    int centred = 0;
    for (int i = 0; i < len; ++i) {
      const int d1 = m - at(0, i).l, d2 = at(1, i).r - m;
      centred += 2 * d1 > d2 && 2 * d2 > d1;
    }
    if (2 * centred <= len) continue;
    // Opening steadily: each arm's outer edge moves outward.
    int out1 = 0, out2 = 0;
    for (int i = 1; i < len; ++i) {
      const int d1 = at(0, i - 1).l - at(0, i).l, d2 = at(1, i).r - at(1, i - 1).r;
      out1 += d1 > 0 ? 8 * d1 : d1 == 0 ? 1 : 10 * d1;
      out2 += d2 > 0 ? 8 * d2 : d2 == 0 ? 1 : 10 * d2;
    }
    if (out1 < 2 * len || out2 < 2 * len) continue;
    if (!arc && !ArmsStraight(arm, len, tipX, 2, 3)) continue;
    const int far = tipRow + step * len;
    RecRect box{left, std::min(tipRow, far), right, std::max(tipRow, far) + 1};
    int t1 = -1, t2 = -1;
    const bool parted = ArmThickness(arm[0], arm[1], len, t1, t2);
    if (!arc) {
      if (2 * (box.right - box.left) > 3 * bw) continue;
      out = {box, parted ? t1 : -1, parted ? t2 : -1};
      return true;
    }
    if (!parted || t2 > 2 * t1 || t1 > 2 * t2) continue;
    // The arc's dot, inside it towards the opening.
    const int h = ((len + 1) / 2 + 1) & ~1, k = std::max(0, (len + h) / 2 - 1);
    const int mid = (box.top + box.bottom) / 2;
    const RecRect inside{at(0, std::min(k, len - 1)).r, std::min(mid, mid + step * len), at(1, std::min(k, len - 1)).l,
                         std::max(mid, mid + step * len) + 1};
    RecRect dot;
    if (inside.right <= inside.left || !RecFindDot(page, inside, 2, box.right - box.left, 0, dot)) continue;
    box.top = std::min(box.top, dot.top);
    box.bottom = std::max(box.bottom, dot.bottom);
    out = {box, t1, t2};
    return true;
  }
  return false;
}

// A down bow in B: a bar with a leg down from each end.
bool FindDownBowShape(const PageAnalysis& page, const RecRect& B, int b, RecRect& out) {
  const int bw = B.right - B.left, n = B.bottom - B.top;
  if (bw <= 0 || n <= 0 || b <= 0) return false;
  ProfileStats st;
  std::vector<int> rows;
  page.RowProfile(B, st, rows);
  rows.resize(static_cast<std::size_t>(n));
  const int full = (bw + 1) / 2;
  for (int end = n - 1; end >= 0;) {
    if (rows[static_cast<std::size_t>(end)] < full) {
      --end;
      continue;
    }
    int start = end;
    while (start > 0 && rows[static_cast<std::size_t>(start - 1)] >= full) --start;
    const int top = B.top + start, bottom = B.top + end + 1, height = bottom - top;
    end = start - 1;  // a failed band sends the search on above it
    const RecRect grown = page.Clip({B.left - bw / 3, top, B.right + bw / 3, bottom});
    const int gw = grown.right - grown.left;
    if (gw <= 0) continue;
    ProfileStats cs;
    std::vector<int> cols;
    page.ColumnProfile(grown, cs, cols);
    cols.resize(static_cast<std::size_t>(gw));
    const int middle = (B.left + B.right) / 2 - grown.left;
    auto holds = [&](int i) { return 2 * cols[static_cast<std::size_t>(i)] >= height; };
    if (middle < 0 || middle >= gw || !holds(middle)) continue;
    int l = middle, r = middle;
    while (l > 0 && holds(l - 1)) --l;
    while (r + 1 < gw && holds(r + 1)) ++r;
    if (l == 0 || r == gw - 1) continue;
    const int x0 = grown.left + l, x1 = grown.left + r, barLen = x1 - x0 + 1;
    if (barLen < b) continue;
    const int midRow = (top + bottom) / 2, legEnd = top + 2 * height;
    // The lowest end of a leg among the columns from..to (walked from from).
    auto leg = [&](int from, int to) {
      const int dir = to >= from ? 1 : -1;
      for (int x = from;; x += dir) {
        Span v;
        if (ColumnSpan(page, x, midRow, v) && v.r - 1 > legEnd) return v.r;
        if (x == to) return 0;
      }
    };
    const int q = barLen / 4;
    const int leftLeg = leg(x0 + q, x0), rightLeg = leg(x1 - q, x1);
    if (!leftLeg || !rightLeg) continue;
    bool open = true;
    for (int x = x0 + q + 1; x < x1 - q && open; ++x) {
      Span v;
      if (ColumnSpan(page, x, midRow, v)) open = v.r - 1 <= legEnd && v.l >= top - height;
    }
    if (!open) continue;
    out = {x0, top, x1 + 1, std::max(leftLeg, rightLeg)};
    return true;
  }
  return false;
}

// The rows above a note where bowings, fermatas and soft accents stand.
int AboveTop(const MarkSearch& s) { return std::min(s.note.top, s.staffTop) - 6 * s.a; }

// A wedge or an arc in box counts only when its first arm has a thickness:
// two arms that never part are one stroke. Found, the box goes to out and
// bit joins bits.
void FindOpenShape(const PageAnalysis& page, const MarkSearch& s, const RecRect& box, int down, Opening kind, int bit,
                   int& bits, RecRect& out) {
  OpenShape f;
  if (TraceOpenShape(page, page.Clip(box), s.a, s.b, down, kind, f) && f.thick1 > 0) {
    out = f.box;
    bits |= bit;
  }
}

}  // namespace

int RecFindFermata(const PageAnalysis& page, const MarkSearch& s, RecRect& above, RecRect& below) {
  int bits = 0;
  const int top = std::min(s.note.top, s.staffTop);
  FindOpenShape(page, s, {s.note.left, top - 6 * s.a, s.note.right, top}, 0, Opening::kArc, mark::kFermataAbove, bits,
                above);
  const int bottom = std::max(s.note.bottom, s.staffBottom);
  FindOpenShape(page, s, {s.note.left, bottom, s.note.right, bottom + 6 * s.a}, 1, Opening::kArc, mark::kFermataBelow,
                bits, below);
  return bits;
}

int RecFindBowing(const PageAnalysis& page, const MarkSearch& s, RecRect& down, RecRect& up) {
  int bits = 0;
  RecRect box;
  const int top = std::min(s.note.top, s.staffTop);
  if (FindDownBowShape(page, page.Clip({s.note.left, top - 6 * s.a, s.note.right, top}), s.b, box)) {
    down = box;
    bits |= mark::kDownBow;
  }
  FindOpenShape(page, s, {s.note.left, AboveTop(s), s.note.right, s.note.top}, 1, Opening::kWedge, mark::kUpBow, bits,
                up);
  return bits;
}

int RecFindSoftAccent(const PageAnalysis& page, const MarkSearch& s, RecRect& above, RecRect& below) {
  int bits = 0;
  FindOpenShape(page, s, {s.note.left, AboveTop(s), s.note.right, s.note.top}, 0, Opening::kWedge,
                mark::kSoftAccentAbove, bits, above);
  const int bottom = std::max(s.note.bottom, s.staffBottom);
  FindOpenShape(page, s, {s.note.left, s.note.bottom, s.note.right, bottom + 6 * s.a}, 1, Opening::kWedge,
                mark::kSoftAccentBelow, bits, below);
  return bits;
}

}  // namespace qv::rec
