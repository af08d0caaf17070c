#pragma once

// Control points of the cubic curves slurs and ties are drawn with, from
// their two end points. Plain integer coordinates (page or device units);
// y grows downwards. Shared by the notation layer and the score file
// reader, which builds the curves of old files that kept only end points.

#include <cstdint>

namespace qv {

// t truncated toward zero, plus one when the dropped fraction is one half or
// more: halves round up for positive t, negative t is truncated.
int BezRoundHalfUp(double t);

// `points` holds x0, y0, x1, y1, x2, y2, x3, y3; P1 and P2 are filled from
// P0 and P3. The curve bends to the left of its direction (above the chord
// when drawn from left to right); a tie is flatter than a slur. 1, or 0 for
// a null array or equal end points.
int BezControlPoints(std::int32_t* points, bool tie);

// The control points of a curve from (x1, y1) to (x2, y2) bending below the
// chord when `below` is set, else above, whatever the order of the ends.
// `first` is the control point next to (x1, y1). Nothing is written when an
// out array is null or the ends are equal.
void BezSideControlPoints(int x1, int y1, int x2, int y2, bool below, bool tie, std::int32_t* first,
                          std::int32_t* second);

}  // namespace qv
