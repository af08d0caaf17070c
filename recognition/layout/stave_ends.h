#pragma once

// Where a stave really begins and ends: end tracing follows every line of a
// set outwards; the stave-end search reads the end from ink profiles of a
// window around the current end (rows, or columns first with method 1).

#include <vector>

#include "recognition/layout/stave_lines.h"

namespace qv::rec {

// side 0 left, 1 right.
void RecTraceLineEnds(const PageAnalysis& page, StaveLineSet& set, int side);
// end: the outer point, inner: its neighbour; side 0 left, 2 right.
int RecTraceLineEndStep(const PageAnalysis& page, RecPoint& end, const RecPoint& inner, int side);
// 0 when the end was placed and another round may improve it; non-zero when
// the profiles gave no usable evidence.
int RecReachStaveEnd(const PageAnalysis& page, StaveLineSet& set, int method, int side, std::vector<int>& work);
int RecImproveStaveEnd(const PageAnalysis& page, StaveLineSet& set, RecRect& window, int side, std::vector<int>& work);

}  // namespace qv::rec
