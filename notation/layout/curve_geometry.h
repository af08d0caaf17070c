#pragma once

// Cubic curves of slurs, ties and round tuplet brackets: control points from
// the two ends, a band that swells towards the middle, the hit test and the
// curve's height at an x. Points are four (x, y) pairs in one array, in
// whatever units the caller works in; equal end points are refused.

#include <cstdint>

#include "platform/gdi/device_context.h"

namespace qv::notation {

struct StaffMetrics;

using CurvePoints = std::int32_t[8];

// Samples of a walk along a curve: 20 per unit of thickness, at least 100.
int NotaCurveSteps(int thickness);

// Orientation for slurs: the control points of a curve between the two ends
// bending below them when `below` is set, whatever the order of the ends.
void NotaComputeSlurBezier(int x1, int y1, int x2, int y2, bool below, std::int32_t* first, std::int32_t* second,
                           bool tie);
// Thickness 1 is the plain curve; thicker curves are drawn as a band in the
// current pen, filled or as its two edges, `tip` wide at both ends (at
// least a pixel, at most the thickness). 1 when drawn.
int NotaDrawThickCurve(gdi::DeviceContext* dc, const std::int32_t* points, int thickness, bool fill, int tip = 1);
// The tip width that inks a curve's ends as heavy as the staff's lines (the
// pen's outline adds a pixel).
int NotaCurveTipWidth(const StaffMetrics& m);
// 1 when the point lies within the tolerance of the curve.
int NotaHitTestCurve(gdi::Point point, const std::int32_t* points, int tolerance);
// The curve's y where it crosses x; y0 when it does not.
int NotaCurveYAtX(int x, const std::int32_t* points, int thickness);

}  // namespace qv::notation
