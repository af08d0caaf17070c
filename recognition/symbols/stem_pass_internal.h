#pragma once

// What the stem pass, the beam attachment and the beam grouping share: the
// most lines a segment counts, the ink of a band along a line, and a run
// that is a staff line alone.

#include <algorithm>

#include "recognition/symbols/stem_pass.h"

namespace qv::rec::detail {

// The most lines a beam segment counts.
inline constexpr int kMaxLines = 4;

// Ink of a band t rows high whose top follows the line (x0, y0, slope),
// over the columns [x0, x1).
inline int BandInk(const PageAnalysis& page, int x0, int x1, int cx, int y0, double slope, int t) {
  int ink = 0;
  for (int x = x0; x < x1; ++x) {
    const int y = RecLineYAtX(x, cx, y0, slope);
    ink += page.ColumnInk(x, y, y + t);
  }
  return ink;
}

// The stave's lines at column x; false when the stave has no samples.
inline bool StaveLinesAt(const StemPassContext& c, int x, StaveSample& lines) {
  if (!c.params.entry || c.params.entry->SampleCount < 1) return false;
  lines.x = x;
  RecStaveLinesAtX(lines, *c.params.entry);
  return true;
}

// The ink run [start, end) of column x is a staff line and nothing else: no
// thicker than a line and lying on one of the stave's lines.
inline bool StaffLineAlone(const StemPassContext& c, int x, int start, int end) {
  StaveSample lines;
  if (end - start > c.LineThickness() + 1 || !StaveLinesAt(c, x, lines)) return false;
  return RecStaffLineAt(lines, start, end, (c.LineMass() / 5 + 2) / 2) >= 0;
}

}  // namespace qv::rec::detail
