#include "recognition/symbols/signs/fretboards.h"

#include <algorithm>
#include <cstdlib>

#include "recognition/engine/localizer.h"
#include "recognition/engine/symbol_passes.h"
#include "recognition/layout/engine.h"
#include "recognition/layout/stroke_measures.h"
#include "recognition/symbols/signs/profiles.h"
#include "score/store/blocks.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/store.h"
#include "score/store/store_types.h"

namespace qv::rec {

namespace {

constexpr int kMaxSpacingPairs = 20;
// From this gap on a stroke must be joined to the grid to lengthen it.
constexpr int kSixthGap = 6;
constexpr int kMaxLines = 18;  // lines a grid may show; the record holds kMaxGridLines

using Line = RecLine;

// Runs of profile entries at or above `level`, as inclusive index ranges
// offset by `origin`; at most kMaxLines.
std::vector<Line> RunsAtLeast(const SignProfile& p, int level, int origin) {
  std::vector<Line> out;
  for (int i = 0; i < p.Size() && static_cast<int>(out.size()) <= kMaxLines;) {
    if (p.At(i) < level) {
      ++i;
      continue;
    }
    const int start = i;
    while (i < p.Size() && p.At(i) >= level) ++i;
    out.push_back({origin + start, origin + i - 1});
  }
  return out;
}

// The rows a stave's lines cover: its highest top line and lowest bottom
// line over all its samples.
RecRect StaveRegion(const StaveEntry& e) {
  RecRect r{e.StartX, e.First().y[0], e.EndX, e.First().y[4]};
  for (int i = 1; i <= std::min(e.SampleCount, kMaxSamples); ++i) {
    r.top = std::min(r.top, e.Samples[static_cast<std::size_t>(i)].y[0]);
    r.bottom = std::max(r.bottom, e.Samples[static_cast<std::size_t>(i)].y[4]);
  }
  return r;
}

// The ring or cross over a string: the ink in the window above the top
// fret line, as a box; empty when there is none or it is not mark-sized.
RecRect MarkAbove(const PageAnalysis& page, const RecRect& window, int s) {
  const SignProfile rows = RecRowsOf(page, window), cols = RecColumnsOf(page, window);
  int t = 0, b = rows.Size(), l = 0, r = cols.Size();
  while (t < b && rows.At(t) == 0) ++t;
  while (b > t && rows.At(b - 1) == 0) --b;
  while (l < r && cols.At(l) == 0) ++l;
  while (r > l && cols.At(r - 1) == 0) --r;
  if (t >= b || l >= r) return {};
  const RecRect box{window.left + l, window.top + t, window.left + r, window.top + b};
  const int w = box.right - box.left, h = box.bottom - box.top;
  // Smaller than 1.5 s high and 2 s wide, and more than a speck.
  if (2 * h >= 3 * s || w >= 2 * s || 3 * h < s || 3 * w < s) return {};
  return box;
}

// Ink runs [a, b) of row y within the columns [l, r).
std::vector<std::pair<int, int>> InkRuns(const PageAnalysis& page, int y, int l, int r) {
  std::vector<std::pair<int, int>> out;
  for (int x = l; x < r;) {
    if (!RecInk(page, x, y)) {
      ++x;
      continue;
    }
    const int a = x;
    while (x < r && RecInk(page, x, y)) ++x;
    out.emplace_back(a, x);
  }
  return out;
}

// The most frequent distance between neighbouring line middles (within u),
// and between every second line when below 1.5 `spacing`; the larger on
// equal counts; 0 for fewer than two lines.
int LineSpacing(const std::vector<Line>& lines, int u, int spacing) {
  struct Cluster {
    int mean = 0, count = 0;
  };
  std::vector<Cluster> clusters;
  const auto add = [&](int d) {
    auto c =
        std::find_if(clusters.begin(), clusters.end(), [&](const Cluster& k) { return std::abs(d - k.mean) <= u; });
    if (c == clusters.end()) clusters.push_back({d, 1});
    else c->mean = (c->mean * c->count + d) / (c->count + 1), ++c->count;
  };
  for (std::size_t i = 1; i < lines.size(); ++i) {
    add(lines[i].Middle() - lines[i - 1].Middle());
    if (i >= 2 && 2 * (lines[i].Middle() - lines[i - 2].Middle()) < 3 * spacing)
      add(lines[i].Middle() - lines[i - 2].Middle());
  }
  int best = 0, count = 0;
  for (const Cluster& c : clusters)
    if (c.count > count || (c.count == count && c.mean > best)) best = c.mean, count = c.count;
  return best;
}

}  // namespace

std::vector<FretStroke> RecSplitRunsIntoStrokes(const std::vector<int>& profile, int x0, const SegmentList& runs,
                                                int first, int s, int u) {
  std::vector<FretStroke> out;
  const int e = 2 * s / 3, size = static_cast<int>(profile.size());
  const auto at = [&](int i) { return i >= 0 && i < size ? profile[static_cast<std::size_t>(i)] : 0; };
  for (int wi = std::max(first, 4); wi + 4 <= runs.Used(); wi += 4) {
    const int begin = runs.words[static_cast<std::size_t>(wi)] - x0;
    const int end = std::min(begin + runs.words[static_cast<std::size_t>(wi) + 1], size);
    for (int i = std::max(begin, 0); i < end;) {  // each column against the one two to its left
      if (at(i) - at(i - 2) <= e) {
        ++i;
        continue;
      }
      // The rise over two columns: the stroke starts at the steeper step.
      int a = at(i - 1) - at(i - 2) > at(i) - at(i - 1) ? i - 1 : i;
      a = std::max(a, 0);
      // The fall: the column before the steeper step is the last one, and
      // columns still falling steeply go with it.
      int last = end - 1;
      for (int j = a; j <= end; ++j)
        if (at(j) - at(j + 2) > e) {
          last = at(j) - at(j + 1) >= at(j + 1) - at(j + 2) ? j : j + 1;
          while (last + 1 < end && at(last + 1) - at(last + 2) > e) ++last;
          break;
        }
      int b = last + 1;
      if (b - a > std::max(u, e / 2)) {
        int peak = a;
        for (int k = a; k < b; ++k)
          if (at(k) > at(peak)) peak = k;
        const int keep = at(peak) - (at(peak) + 4) / 8, from = a, to = b;
        a = peak;
        b = peak + 1;
        while (a > from && at(a - 1) >= keep) --a;
        while (b < to && at(b) >= keep) ++b;
        const int least = std::max(2, (u + 1) / 2);
        while (b - a < least && (a > from || b < to)) {
          if (a > from) --a;
          if (b - a < least && b < to) ++b;
        }
      }
      out.push_back({x0 + a, b - a, 0, 0});
      i = std::max(last, i) + 1;  // a stroke may end left of the rise that found it
    }
  }
  return out;
}

int RecRegularizeLineList(std::vector<RecLine>& lines, int spacing, int u) {
  const int D = LineSpacing(lines, u, spacing);
  if (D <= 0) return 0;
  // A line between two others that together lie one spacing apart is no
  // fret line (a barre's arc in the first space, a row of dots); taken out
  // before the test of the first line, which would take the nut instead.
  for (std::size_t i = 1; i + 1 < lines.size();) {
    const int a = lines[i].Middle() - lines[i - 1].Middle(), b = lines[i + 1].Middle() - lines[i].Middle();
    const bool inside = (a < D - u && b < D - u && std::abs(a + b - D) <= u) ||
                        (a < D && b < D && std::abs(a + b - D) <= std::min(D - a, D - b));
    if (inside) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
    else ++i;
  }
  // A thin first line just over the second (a barre or a mark's foot) goes.
  if (lines.size() >= 2 && lines[0].last - lines[0].first + 1 <= D / 2 && lines[1].first - lines[0].last <= D / 2 &&
      4 * (lines[1].last - lines[0].first) <= 3 * D)
    lines.erase(lines.begin());
  // A line missing between two lines twice the spacing apart comes back.
  for (std::size_t i = 1; i < lines.size() && static_cast<int>(lines.size()) < kMaxLines; ++i) {
    const int d = lines[i].Middle() - lines[i - 1].Middle();
    if (std::abs(d - 2 * D) <= std::min((D + 1) / 2, 2 * u)) {
      const int m = lines[i - 1].Middle() + d / 2, half = (lines[i].last - lines[i].first) / 2;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), RecLine{m - half, m + half});
      ++i;
    }
  }
  return static_cast<int>(lines.size());
}

int RecEstimateStrokeSpacing(const std::vector<FretStroke>& strokes, int s, int u, int first) {
  struct Cluster {
    int mean = 0, count = 0;
  };
  std::vector<Cluster> clusters;
  const int n = static_cast<int>(strokes.size());
  for (int i = std::max(first, 0); i + 1 < n && i - first < kMaxSpacingPairs; ++i) {
    const FretStroke &a = strokes[static_cast<std::size_t>(i)], &b = strokes[static_cast<std::size_t>(i + 1)];
    const int d = (b.x + (b.w + 1) / 2) - (a.x + (a.w + 1) / 2);
    if (d > 2 * s) break;
    if (d < 1 || 2 * d > 3 * s) continue;
    auto c = std::find_if(clusters.begin(), clusters.end(),
                          [&](const Cluster& k) { return std::abs(d - k.mean) <= (u + 1) / 2; });
    if (c == clusters.end()) {
      clusters.push_back({d, 1});
    } else {
      c->mean = (c->mean * c->count + d + (c->count + 1) / 2) / (c->count + 1);
      ++c->count;
    }
  }
  const Cluster* best = nullptr;
  for (const Cluster& c : clusters)
    if (c.count >= 2 && c.mean >= 2 * u && (!best || c.count >= best->count)) best = &c;
  return best ? best->mean : 0;
}

int RecFindRingMark(const PageAnalysis& page, const RecRect& area, int spacing, RecRect& inner, RecRect& outer) {
  if (area.right <= area.left || area.bottom <= area.top || spacing <= 0) return 0;
  // Nothing wider or taller than two spacings is a mark.
  const int reach = 2 * spacing;
  const RecRect bound = page.Clip({area.left - reach, area.bottom - 1 - reach, area.right + reach, area.bottom});
  int y = area.bottom - 1;
  const auto lowest = InkRuns(page, y, area.left, area.right);
  if (lowest.empty()) return 0;
  auto run = *std::max_element(lowest.begin(), lowest.end(),
                               [](const auto& a, const auto& b) { return a.second - a.first < b.second - b.first; });
  // Follow the ink upwards: a bottom of one run, walls of two runs with
  // paper between them, then one run again over that paper.
  enum class Phase { kBottom, kWalls, kTop } phase = Phase::kBottom;
  int L = run.first, R = run.second, gapL = 0, gapR = 0;
  outer = {L, y, R, y + 1};
  inner = {};
  for (--y; y >= bound.top; --y) {
    std::vector<std::pair<int, int>> joined;
    for (const auto& r : InkRuns(page, y, bound.left, bound.right))
      if (r.first <= R && r.second >= L) joined.push_back(r);
    if (joined.empty()) break;
    const int nl = joined.front().first, nr = joined.back().second;
    if (joined.size() >= 2) {
      if (phase == Phase::kTop) return 0;  // opens again
      gapL = joined.front().second;
      gapR = joined.back().first;
      inner = phase == Phase::kWalls ? RecRect{std::min(inner.left, gapL), y, std::max(inner.right, gapR), inner.bottom}
                                     : RecRect{gapL, y, gapR, y + 1};
      phase = Phase::kWalls;
    } else if (phase == Phase::kWalls) {
      // The walls close only over the paper between them.
      if (nl > gapL || nr < gapR) return 0;
      phase = Phase::kTop;
    }
    L = nl;
    R = nr;
    outer = {std::min(outer.left, nl), y, std::max(outer.right, nr), outer.bottom};
    if (outer.right - outer.left > reach) return 0;
  }
  return phase == Phase::kTop ? 1 : 0;
}

int RecFindBarreAbove(const PageAnalysis& page, RecRect& area, int spacing) {
  const RecRect a = page.Clip(area);
  if (a.right <= a.left || a.bottom <= a.top) return -1;
  const int u = page.U();
  RecPoint left, right;
  RecTraceHorizontalStroke(page, a, 0, left, right);
  if (8 * (right.x - left.x) < 7 * spacing) return -1;
  // Its thickness at the middle.
  const int mid = (left.x + right.x) / 2, y = (left.y + right.y) / 2;
  if (!RecInk(page, mid, y)) return -1;
  int top = y, bottom = y;
  while (top > 0 && RecInk(page, mid, top - 1)) --top;
  while (bottom + 1 < page.H() && RecInk(page, mid, bottom + 1)) ++bottom;
  const int thick = bottom - top + 1;
  if (thick > 2 * u) return -1;
  // Both ends turn down: near each end a column's ink runs on below the bar.
  const int hook = (u + 1) / 2;
  auto turnsDown = [&](int from, int to, int row) {
    for (int x = std::max(from, 0); x < std::min(to, page.W()); ++x) {
      if (!RecInk(page, x, row)) continue;
      int t = row, b = row;
      while (t > 0 && t > row - thick && RecInk(page, x, t - 1)) --t;
      while (b + 1 < page.H() && b - t + 1 < thick + hook && RecInk(page, x, b + 1)) ++b;
      if (b - t + 1 >= thick + hook) return true;
    }
    return false;
  };
  if (!turnsDown(left.x, left.x + 2 * thick, left.y) || !turnsDown(right.x - 2 * thick, right.x, right.y)) return -1;
  area = {left.x, std::min({top, left.y, right.y}), right.x, std::max({bottom, left.y, right.y}) + 1 + hook};
  return 1;
}

namespace {

// A mark over string l: ink standing on the top fret line, or a ring above
// it. Its top row, or -1 for none.
int MarkOnString(const PageAnalysis& page, const Line& l, bool inner, int topFret, int s, int D) {
  const int u = page.U();
  const RecRect w = page.Clip({l.first - u, std::max(0, topFret - s - u), l.last + u + 1, topFret});
  const SignProfile rows = RecRowsOf(page, w);
  int lowest = rows.Size() - 1;
  while (lowest >= 0 && rows.At(lowest) == 0) --lowest;
  if (lowest < 0) return -1;
  int standing = 0;
  while (standing < rows.Size() && rows.At(rows.Size() - 1 - standing) > 0) ++standing;
  if (standing > u) return w.top + rows.Size() - standing;
  if (4 * (topFret - (w.top + lowest)) < rows.Size()) return -1;
  RecRect in, out;
  if (!RecFindRingMark(page, {w.left, w.top, w.right, w.top + lowest + 1}, D, in, out)) return -1;
  auto small = [&](const RecRect& r) { return 2 * (r.bottom - r.top) < 3 * s && r.right - r.left < 2 * s; };
  const bool within = in.left > out.left && in.right < out.right && in.top > out.top && in.bottom < out.bottom;
  const bool meets = inner ? out.left <= l.first && l.last < out.right : out.left <= l.last && l.first < out.right;
  return small(out) && small(in) && within && meets ? out.top : -1;
}

}  // namespace

bool RecBuildFretboard(const PageAnalysis& page, int stave, RecRect grid, int spacing, Fretboard& out) {
  if (stave < 0 || stave >= std::min(page.staves.Count, kMaxStaves)) return false;
  grid = page.Clip(grid);
  const int W = grid.right - grid.left, u = page.U();
  if (W <= 0 || grid.bottom - grid.top <= 0 || spacing <= 0) return false;
  const StaveEntry& e = page.staves.entries[static_cast<std::size_t>(stave)];
  const int s = e.Spacing, g = (e.First().y[4] - e.First().y[0] + 2) / 4;

  // Fret lines: rows reaching F; a thick nut stays one line.
  const SignProfile rows = RecRowsOf(page, grid);
  const int F = std::max(5 * W / 8, rows.stats.mean + (rows.stats.max - rows.stats.mean) / 4);
  std::vector<Line> frets;
  for (int i = 0; i < rows.Size() && static_cast<int>(frets.size()) <= kMaxLines;) {
    if (rows.At(i) < F) {
      ++i;
      continue;
    }
    const int start = i;
    while (i < rows.Size() && (rows.At(i) >= F || (frets.empty() && i - start < 2 * u && rows.At(i + 1) >= F))) ++i;
    Line l{grid.top + start, grid.top + i - 1};
    if (l.last - l.first + 1 > std::max(g / 2, 2 * u)) {
      int peak = start;
      const int m = rows.Max(start, i - 1, &peak), keep = m - (m + 4) / 8;
      int a = peak, b = peak;
      while (a > start && rows.At(a - 1) >= keep) --a;
      while (b + 1 < i && rows.At(b + 1) >= keep) ++b;
      l = {grid.top + a, grid.top + b};
    }
    if (l.last - l.first + 1 < std::min(g / 2 + g / 8, 3 * u)) frets.push_back(l);
  }
  RecRegularizeLineList(frets, g, u);
  if (frets.size() < 4 || static_cast<int>(frets.size()) > kMaxGridLines) return false;
  // A grid reaching into its own stave or into the stave above is made of
  // their stems and lines.
  if (frets.back().last >= StaveRegion(e).top) return false;
  if (stave > 0 && frets.front().first <= StaveRegion(page.staves.entries[static_cast<std::size_t>(stave - 1)]).bottom)
    return false;

  // Strings: columns crossing the grid between its first and last fret line.
  const RecRect between{grid.left, frets.front().first, grid.right, frets.back().last + 1};
  const int height = between.bottom - between.top;
  std::vector<Line> strings = RunsAtLeast(RecColumnsOf(page, between), 5 * height / 8 + 1, grid.left);
  RecRegularizeLineList(strings, g, u);
  const int n = static_cast<int>(strings.size());
  if (n < 4 || n > kMaxGridLines) return false;
  const int spanned = strings.back().Middle() - strings.front().Middle();
  const int staffHeight = e.First().y[4] - e.First().y[0];
  if (n == 4) {
    const int g1 = strings[1].Middle() - strings[0].Middle(), g2 = strings[2].Middle() - strings[1].Middle();
    if (2 * (g2 - g1) >= spacing) return false;
  }
  if (n >= 7 && spanned >= 2 * staffHeight) return false;

  // Strings running on past the last fret line by half a fret or more: the
  // grid's last line was cut off (it ran too near the stave); it is put back
  // where they end.
  if (static_cast<int>(frets.size()) < kMaxGridLines) {
    const int lastMiddle = frets.back().Middle();
    const int fretSpacing = (lastMiddle - frets.front().Middle()) / (static_cast<int>(frets.size()) - 1);
    int over = 0, overrun = 0;
    for (const Line& l : strings) {
      RecPoint top, bottom;
      RecTraceVerticalStroke(page, {l.first, frets.front().first, l.last + 1, grid.bottom}, 0, top, bottom);
      if (2 * (bottom.y - lastMiddle) >= fretSpacing) ++over, overrun += bottom.y - lastMiddle;
    }
    if (over > 0 && over >= n - (n + 1) / 4) {
      const int y = lastMiddle + overrun / over, half = (frets.back().last - frets.back().first) / 2;
      frets.push_back({y - half, y + half});
      grid.bottom = std::max(grid.bottom, y + half + 1);
    }
  }

  Fretboard board;
  board.stave = stave;
  board.strings = n;
  board.frets = static_cast<int>(frets.size());
  int widths = 0;
  for (const Line& l : strings) widths += l.last - l.first + 1;
  const int w = std::max(1, widths / n), D = std::max(1, spanned / (n - 1));

  // Finger dots: the widest ink across each string in each fret space, one
  // row run at a time; the longest traced line and a size from the mean
  // extent lost the first-fret dots a curved barre runs through.
  std::vector<int> dotFret(static_cast<std::size_t>(n), 0);
  for (int k = 0; k < n; ++k) {
    const int cx = strings[static_cast<std::size_t>(k)].Middle();
    int bestExtent = 0;
    for (int j = 1; j < board.frets; ++j) {
      const int top = frets[static_cast<std::size_t>(j - 1)].last + 1,
                bottom = frets[static_cast<std::size_t>(j)].first;
      const int space = bottom - top;
      if (space <= 2 * u) continue;
      const int shrink = std::max(space / 4, (u + 1) / 2);
      for (int y = top + shrink; y < bottom - shrink; ++y) {
        int a = cx, b = cx;
        if (page.FindRowRun(a, b, y) != 0) continue;
        const int extent = b - a;
        // Wider than a string, narrower than the strings' spacing, and
        // about centred on the string.
        if (2 * extent < 3 * w || extent >= D || std::abs((a + b) / 2 - cx) > 3 * D / 8) continue;
        // A dot is round: as tall through its middle as half its width at
        // least (a barre's arc crossing the string is not).
        int from = y, to = y;
        if (page.FindColumnRun((a + b) / 2, from, to) != 0 || 2 * (to - from) < extent) continue;
        if (extent > bestExtent) bestExtent = extent, dotFret[static_cast<std::size_t>(k)] = j;
      }
    }
    if (bestExtent < w + (w + 1) / 2 + 1) dotFret[static_cast<std::size_t>(k)] = 0;
  }

  RecRect box = grid;
  int barreFirst = -1, barreLast = -1;
  const int topFret = frets.front().first;
  // A barre: a thin bar over the grid whose ends turn down, or else a long
  // thin line over the grid or across its first fret space (fret line rows
  // left out), as engravers draw it curved over the first fret's dots.
  RecRect bar{grid.left, std::max(0, grid.top - s / 2 - s), grid.right, grid.top - u};
  const bool hooked = RecFindBarreAbove(page, bar, D) > 0;
  const RecRect area =
      page.Clip({grid.left - D / 2, std::max(0, topFret - s / 2 - s), grid.right + D / 2, frets[1].first});
  int longest = 0, la = 0, lb = 0, ly = 0;
  for (int y = area.top; y < area.bottom; ++y) {
    if (y >= frets[0].first - 1 && y <= frets[0].last + 1) continue;
    for (int x = area.left; x < area.right;) {
      int a = x, b = x;
      const bool ink = page.FindRowRun(a, b, y) == 0;
      if (b <= x) break;
      x = b;
      a = std::max(a, area.left);
      b = std::min(b, area.right);
      if (ink && b - a > longest) longest = b - a, la = a, lb = b, ly = y;
    }
  }
  // A curved barre: followed from its flattest row out to its ends (the
  // dots it joins included) column by column.
  const auto follow = [&](int x, int y, int step) {
    for (;;) {
      const int nx = x + step;
      if (nx < area.left || nx >= area.right) return x;
      int dy = 0;
      while (dy <= 2 && !RecInk(page, nx, y + dy)) dy = dy > 0 ? -dy : 1 - dy;
      if (dy > 2) return x;
      x = nx;
      y += dy;
    }
  };
  if (hooked) {
    la = bar.left;
    lb = bar.right;
    ly = bar.top;
  } else if (longest > 0) {
    la = follow(la, ly, -1);
    lb = follow(lb - 1, ly, 1) + 1;
    longest = lb - la;
  }
  if (hooked || (8 * longest >= 7 * 2 * D && 8 * longest >= 7 * spacing)) {
    auto nearest = [&](int x) {
      int best = 0;
      for (int k = 1; k < n; ++k)
        if (std::abs(strings[static_cast<std::size_t>(k)].Middle() - x) <
            std::abs(strings[static_cast<std::size_t>(best)].Middle() - x))
          best = k;
      return best;
    };
    const int first = nearest(la), last = nearest(lb - 1);
    if (last > first) {
      barreFirst = first;
      barreLast = last;
      board.barre = true;
      box.top = std::min(box.top, ly - u);
    }
  }
  // Marks over the strings without a dot: a ring or a cross in the space
  // above the top fret line.
  for (int k = 0; k < n; ++k) {
    auto& word = board.words[static_cast<std::size_t>(k)];
    if (dotFret[static_cast<std::size_t>(k)]) {
      word = static_cast<std::uint16_t>(kStringFound + dotFret[static_cast<std::size_t>(k)]);
      continue;
    }
    // A barre's hooks over its strings are no marks.
    if (k >= barreFirst && k <= barreLast) continue;
    const Line& l = strings[static_cast<std::size_t>(k)];
    if (const int ringTop = MarkOnString(page, l, k > 0 && k < n - 1, topFret, s, D); ringTop >= 0) {
      word = kStringFound;
      box.top = std::min(box.top, ringTop);
      continue;
    }
    // Else any mark-sized ink there: the cross charts print over a string
    // not played.
    const int half = std::max(D / 2 - u / 2, u);
    const RecRect window =
        page.Clip({l.Middle() - half, std::max(0, topFret - s - u - s / 2), l.Middle() + half + 1, topFret - u / 2});
    const RecRect mark = MarkAbove(page, window, s);
    if (mark.right <= mark.left) continue;
    word = kStringFound;
    box.top = std::min(box.top, mark.top);
  }

  if (board.barre) {
    auto& word = board.words[static_cast<std::size_t>(barreFirst)];
    word = static_cast<std::uint16_t>(word | kStringFound | kBarreStart | (barreLast << kBarreEndShift));
  }
  // Dots and marks on the outer strings stand half a spacing out.
  box.left = std::max(0, box.left - D / 2);
  box.right = std::min(page.W(), box.right + D / 2);
  board.box = box;
  out = board;
  return true;
}

bool RecStrokeGivesWay(const FretStroke& prev, const FretStroke& st, const FretStroke& next, int D, int u) {
  const int off = std::abs(st.x - prev.x - D), nextOff = std::abs(next.x - prev.x - D);
  if (nextOff >= std::min(2 * u, D / 2)) return false;
  return nextOff < off || (nextOff == off && std::abs(next.h - prev.h) < std::abs(st.h - prev.h));
}

bool RecStrokeContinuesGrid(const PageAnalysis& page, const FretStroke& prev, const FretStroke& st, int D) {
  const int u = page.U(), white = st.x - (prev.x + prev.w);
  if (white <= std::min(D - u, 2 * D / 3)) return false;
  // The fret lines run on from string to string; a stroke that nothing
  // joins to the grid stands beside it.
  const int top = std::min(prev.top, st.top), bottom = std::max(prev.top + prev.h, st.top + st.h);
  const SignProfile cols = RecColumnsOf(page, {prev.x + prev.w, top, st.x, bottom});
  int empty = 0;
  for (int i = 0; i < cols.Size(); ++i) empty += cols.At(i) == 0;
  if (empty > 0 && std::abs(st.x - prev.x - D) >= (u + 1) / 4) return false;
  return 3 * empty < white;
}

std::vector<Fretboard> RecRecognizeFretboards(const PageAnalysis& page, int stave, const StaveBands& bands,
                                              int strings) {
  std::vector<Fretboard> found;
  if (strings < 4 || strings > kMaxGridLines || stave < 0 || stave >= std::min(page.staves.Count, kMaxStaves))
    return found;
  const auto& entries = page.staves.entries;
  const StaveEntry& e = entries[static_cast<std::size_t>(stave)];
  const int s = e.Spacing, u = page.U();
  if (s <= 0) return found;
  const StaveSample atLeft = RecStaveLinesAt(e, e.StartX), atRight = RecStaveLinesAt(e, e.EndX);
  const int H = atLeft.y[4] - atLeft.y[0];
  RecRect search{e.StartX, 0, std::min(e.EndX + s, page.W()), (atLeft.y[0] + atRight.y[0]) / 2 - u};
  search.top = std::max(0, std::min(bands.above.top, search.bottom - 2 * H));
  if (stave > 0) {
    search.top = std::max(search.top, StaveRegion(entries[static_cast<std::size_t>(stave - 1)]).bottom);
  }
  search = page.Clip(search);
  if (search.right <= search.left || search.bottom <= search.top) return found;

  // Column runs tall enough for string lines, split into strokes.
  ProfileStats stats;
  std::vector<int> profile;
  page.ColumnProfile(search, stats, profile);
  profile.resize(static_cast<std::size_t>(search.right - search.left));
  SegmentList runs;
  runs.Reset();
  RecExtractProfileRuns(profile, search.left, search.right - search.left, s / 4 + 2 * s, runs);
  search.bottom = std::min<int>(search.bottom, std::min(atLeft.y[0], atRight.y[0]) - u);
  std::vector<FretStroke> strokes;
  for (FretStroke st : RecSplitRunsIntoStrokes(profile, search.left, runs, 4, s, u)) {
    RecPoint top, bottom;
    RecTraceVerticalStroke(page, {st.x, search.top, st.x + st.w, search.bottom}, u, top, bottom);
    st.top = top.y;
    st.h = bottom.y - top.y + 1;
    if (st.h <= 0) continue;
    // The split keeps a stroke's darkest columns; its edges go back out
    // over the columns nearly as full, so a thick string is whole.
    const RecRect wide = page.Clip({st.x - 4 * u, st.top - u / 2, st.x + st.w + 4 * u, st.top + st.h + u / 2});
    const SignProfile cols = RecColumnsOf(page, wide);
    const int m = cols.stats.max, keep = m - (m + 8) / 16;
    int a = st.x - wide.left, b = a + st.w;
    while (a > 0 && cols.At(a - 1) > keep) --a;
    while (b < cols.Size() && cols.At(b) > keep) ++b;
    st.x = wide.left + a;
    st.w = b - a;
    strokes.push_back(st);
  }

  // Grids of exactly `strings` strokes at a regular spacing.
  const int n = static_cast<int>(strokes.size());
  for (int i = 0; i < n;) {
    int D = RecEstimateStrokeSpacing(strokes, s, u, i);
    if (D <= 0 || D >= s + s / 2 + s / 4) D = s;
    // A stroke just before at the spacing, as tall: this one is inside a
    // wider grid, whose fret lines run on past it.
    if (i > 0) {
      const FretStroke &p = strokes[static_cast<std::size_t>(i - 1)], &q = strokes[static_cast<std::size_t>(i)];
      if (std::abs(q.x - p.x - D) <= std::max((D + 1) / 3, u) && std::abs(p.top - q.top) <= 2 * u &&
          std::abs(p.h - q.h) <= 2 * u) {
        ++i;
        continue;
      }
    }
    std::vector<int> grid{i};
    int gaps = 0;
    bool ended = false;
    for (int j = i + 1; j < n && !ended; ++j) {
      const FretStroke &prev = strokes[static_cast<std::size_t>(grid.back())],
                       &st = strokes[static_cast<std::size_t>(j)];
      const int dist = st.x - prev.x, off = std::abs(dist - D);
      if (gaps == 0 && dist < D - std::max(D / 2, u)) continue;
      if (gaps >= 2 && st.top + st.h + u < prev.top) continue;
      // A stroke just before the next string (a stem, a mark's edge) gives
      // way to the string when that stands nearer where one is due.
      if (gaps >= 2 && j + 1 < n && RecStrokeGivesWay(prev, st, strokes[static_cast<std::size_t>(j + 1)], D, u))
        continue;
      if (gaps < 4 && std::abs(dist - 2 * D) <= u) {
        gaps += 2;  // one string line missing
        grid.push_back(j);
        continue;
      }
      if (dist - D > std::max((D + 1) / 3, u) ||
          (static_cast<int>(grid.size()) >= 6 && off > std::max((D + 2) / 4, u)) || off > std::max((D + 1) / 3, u)) {
        ended = true;
        break;
      }
      if (gaps >= kSixthGap - 1 && !RecStrokeContinuesGrid(page, prev, st, D)) break;
      ++gaps;
      grid.push_back(j);
      if (gaps >= strings) break;  // a further string at the spacing: too long
    }
    if (gaps != strings - 1) {
      ++i;
      continue;
    }
    RecRect r{strokes[static_cast<std::size_t>(grid.front())].x, page.H(),
              strokes[static_cast<std::size_t>(grid.back())].x + strokes[static_cast<std::size_t>(grid.back())].w, 0};
    for (int k : grid) {
      const FretStroke& st = strokes[static_cast<std::size_t>(k)];
      r.top = std::min(r.top, st.top);
      r.bottom = std::max(r.bottom, st.top + st.h);
    }
    r.bottom = std::min(r.bottom, RecStaveLinesAt(e, r.left).y[0] - u / 2 - u);
    Fretboard board;
    if (RecBuildFretboard(page, stave, r, D, board)) {
      // Found twice within a few pixels: listed once.
      const bool twice = std::any_of(found.begin(), found.end(), [&](const Fretboard& f) {
        return std::abs(f.box.left - board.box.left) <= 4 && std::abs(f.box.top - board.box.top) <= 4 &&
               std::abs(f.box.right - board.box.right) <= 4 && std::abs(f.box.bottom - board.box.bottom) <= 4;
      });
      if (!twice) found.push_back(board);
      i = grid.back() + 1;
    } else {
      ++i;
    }
  }
  return found;
}

int RecWriteFretboards(ScoreStore* store, int cursor, const std::vector<Fretboard>& boards) {
  int written = 0;
  for (const Fretboard& b : boards) {
    if (b.strings < 1 || b.strings > kMaxGridLines || b.frets < 1 || b.frets > kMaxGridLines) continue;
    if (!RecSeekScoreX(store, cursor, b.stave)) continue;  // never on another stave
    Rect16 staff{};
    if (!StoGetStaffRect(store, cursor, staff)) continue;
    StoSeekRecordAtX(store, cursor, b.box.left - staff.left);
    std::uint8_t* r = StoInsertRecord(store, cursor, kGuitarChordSize, kTypeGuitarChord);
    if (!r) continue;
    Set16(r, record_field::kBox, b.box.left - staff.left);
    Set16(r, record_field::kBox + 2, b.box.top - staff.top);
    Set16(r, record_field::kBox + 4, b.box.right - staff.left);
    Set16(r, record_field::kBox + 6, b.box.bottom - staff.top);
    r[kGuchGrid] = static_cast<std::uint8_t>(b.strings * 16 + b.frets);
    for (int k = 0; k < b.strings; ++k)
      Set16(r, static_cast<std::size_t>(kGuchStrings + 2 * k), b.words[static_cast<std::size_t>(k)]);
    ++written;
  }
  return written;
}

}  // namespace qv::rec
