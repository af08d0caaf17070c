#pragma once

// The stem pass: at both ends of a stem, the straight band leaving it on
// each side (a beam segment) is traced, its line count and slope measured
// and the two sides combined into the end's record; a stem end that
// overshoots its beam through a short white gap is cut back. Also the line
// operations on end records that the beam grouping uses.

#include <algorithm>
#include <vector>

#include "recognition/engine/localizer.h"
#include "recognition/layout/engine.h"
#include "recognition/symbols/small_print.h"

namespace qv::rec {

// The page and stave a stem pass works in.
struct StemPassContext {
  const PageAnalysis& page;
  StaveParams& params;
  int H() const { return params.height; }
  int B() const { return std::max(1, params.beamEstimate.mean); }
  int FilledWidth() const { return params.estimate1.mean; }
  int Spacing() const { return params.entry ? params.entry->Spacing : 0; }
  int LineMass() const { return params.entry ? params.entry->ColumnLevel : 0; }
  // A staff line's thickness in rows, at least one.
  int LineThickness() const { return std::max(1, (LineMass() + 3) / 5); }
};

// 1 when either end of the stem got a beam segment.
int RecAnalyseStem(const StemPassContext& c, StemSlot& s);

// One side's segment from column xStart in the direction of xEnd, the beam
// edge searched from row yFrom towards yTo; 1 when found.
int RecMeasureSegment(const StemPassContext& c, StemEndRecord& out, int xStart, int yFrom, int xEnd, int yTo);
// The beam edge column by column; the edge rows, one per column traced,
// until the edge leaves row yFrom by more than `reach` rows (0: an eighth
// of the stave's height).
std::vector<int> RecTraceBeamEdge(const StemPassContext& c, int xStart, int yFrom, int xEnd, int yTo, int reach = 0);
// Least squares y = slope * x + intercept over the points; false for fewer
// than two distinct x.
bool RecFitEdgeLine(const std::vector<int>& xs, const std::vector<int>& ys, double& slope, double& intercept);

// The end record from the right and the left side's segments.
int RecCombineSides(const StemEndRecord& right, const StemEndRecord& left, StemEndRecord& out);

// The first white gap of at least two rows across columns [l, r) after some
// ink, walking from `from` to `to`; mode 0 also accepts rows white across
// half the stem. 1 with its first and last row, else both -1.
int RecFindStemGap(const PageAnalysis& page, int mode, int from, int to, int l, int r, int& start, int& end);

// End record e; NotRecognizedBeam when it has no segment.
StemEndRecord& RecGetEnd(StemSlot& s, int e);

int RecEndYAtX(const StemEndRecord& r, int x);
int RecLineYAtX(int x, int px, int py, double slope);
void RecSetXRange(StemEndRecord& r, int xa, int xb);
int RecUpdateSlope(StemEndRecord& r);
void RecBlendSlope(StemEndRecord& r, const StemEndRecord& other);
int RecPointLineDistance(int px, int py, int qx, int qy, double slope);
bool RecSlopesAgree(double a, double b);
// 1 when the rectangle is at least 5/8 ink or smaller than 3 x 3.
int RecIsBeamInProbe(const PageAnalysis& page, const RecRect& r);
// Joins b into a when they continue one another within t columns.
int RecMergeSegment(const PageAnalysis& page, StemEndRecord& a, const StemEndRecord& b, int t);

// Re-estimates the line count of end e from its thickness against B.
void RecUpdateEndLineCount(StemSlot& s, int B, int e);

}  // namespace qv::rec
