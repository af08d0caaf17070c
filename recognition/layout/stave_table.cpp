/*
 * Answers where the five staff lines run at a given x and which of them a row range touches, and
 * derives the page slant from the staves' drift. Lookups interpolate between neighbouring samples
 * and so rely on samples ordered by x; pruning removes those that break the order.
 */
#include "recognition/layout/stave_table.h"

#include <algorithm>
#include <cstdlib>

namespace qv::rec {

int RecStaffLineAt(const StaveSample& lines, int y1, int y2, int tolerance) {
  if (y2 <= lines.y[0] - tolerance || y1 > lines.y[4] + tolerance) return -1;
  // With lines at 100, 110, 120 and tolerance 2, rows 111 to 118 give 1, while rows 105 to 107
  // fall between two lines and give -1.
  for (int i = 0; i < 5; ++i)
    if (y1 <= lines.y[i] + tolerance && y2 > lines.y[i] - tolerance) return i;
  return -1;
}

// out.x is the input. At or beyond a stave end it is replaced by the sample's own x; with no
// samples out stays untouched.
int RecStaveLinesAtX(StaveSample& out, const StaveEntry& e) {
  if (e.SampleCount < 1) return 0;
  const int x = out.x;
  if (x <= e.StartX) {
    out = e.First();
    return 0;
  }
  if (x >= e.EndX) {
    out = e.Last();
    return 0;
  }
  int i = 1;
  while (i < e.SampleCount - 1 && x > e.Samples[i + 1].x) ++i;
  const StaveSample& a = e.Samples[i];
  const StaveSample& b = e.Samples[std::min(i + 1, e.SampleCount)];
  const int dx = b.x - a.x;
  for (int t = 0; t < 5; ++t) {
    // Samples with equal x exist until pruning: take the left sample there.
    out.y[t] = dx > 0 ? (b.y[t] - a.y[t]) * (x - a.x) / dx + a.y[t] : a.y[t];
  }
  return 1;
}

int RecCurrentStaveLinesAtX(StaveSample& out, const PageStaveTable& table) {
  return RecStaveLinesAtX(out, table.entries[table.Current]);
}

void RecPruneStaveSamples(PageStaveTable& table) {
  for (int k = 0; k < table.Count; ++k) {
    StaveEntry& e = table.entries[k];
    if (e.SampleCount < 2) continue;
    int i = 1;
    while (i < e.SampleCount) {
      if (e.Samples[i + 1].x > e.Samples[i].x) {
        ++i;
        continue;
      }
      // i stays put after a removal, because the sample moved into i + 1 must be compared with the
      // same left neighbour.
      for (int j = i + 1; j < e.SampleCount; ++j) e.Samples[j] = e.Samples[j + 1];
      e.Samples[e.SampleCount] = StaveSample{};
      --e.SampleCount;
    }
    e.EndX = e.Last().x;
  }
}

int RecMeasurePageSlant(PageStaveTable& table, int span) {
  int strongRise = 0, rise = 0, level = 0, fall = 0, strongFall = 0;
  // A stave too short for a reliable drift votes as level.
  auto drop = [&](const StaveEntry& e) { return e.EndX - e.StartX > 16 * span ? e.LineDrop : 0; };
  for (int k = 0; k < table.Count; ++k) {
    StaveEntry& e = table.entries[k];
    if (e.EndX - e.StartX > 16 * span) e.LineDrop = e.Last().y[0] - e.First().y[0];
    const int d = drop(e);
    if (d < -40) ++strongRise;
    else if (d < -15) ++rise;
    else if (d < 16) ++level;
    else if (d <= 40) ++fall;
    else ++strongFall;
  }
  const int r = rise + strongRise, f = fall + strongFall, l = level;
  int dir = 0;  // 1 falling, -1 rising
  if (l == 0 && f == 0 && r > 0) dir = -1;
  else if (l == 0 && r == 0 && f > 0) dir = 1;
  else if ((l + f < 2 && r > 3) || (l + f < 3 && r > 6)) dir = -1;
  else if ((l + r < 2 && f > 3) || (l + r < 3 && f > 6)) dir = 1;
  int result = 0;
  if (dir != 0) {
    long sum = 0;
    int n = 0;
    for (int k = 0; k < table.Count; ++k) {
      const StaveEntry& e = table.entries[k];
      const int d = drop(e);
      if ((dir > 0 && d >= 16) || (dir < 0 && d < -15)) {
        // Half the drift is added for rounding: width 2000 and drift 20 give 2010 / 20 = 100. The
        // filter above keeps d away from 0.
        sum += (std::abs(d >> 1) + (e.EndX - e.StartX)) / d;
        ++n;
      }
    }
    if (n > 0) result = static_cast<int>(dir > 0 ? (sum + (n >> 1)) / n : (sum - (n >> 1)) / n);
  }
  table.InverseSlant = result;
  return result;
}

}  // namespace qv::rec
