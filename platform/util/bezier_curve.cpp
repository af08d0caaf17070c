/*
 * Computes the inner control points of a cubic curve for slurs and ties. Both are pulled from
 * their endpoints toward one apex beside the chord's middle, by a fraction that shrinks on long
 * chords. BezSideControlPoints chooses the side by ordering the endpoints, since swapping them
 * mirrors the apex.
 */
#include "platform/util/bezier_curve.h"

#include <algorithm>
#include <cmath>

namespace qv {
namespace {

constexpr double kApexDistance = 0.4;  // the apex stands this many chord lengths off the chord
constexpr double kSlurPull = 130.0, kTiePull = 140.0;
constexpr double kSlurMaxFactor = 0.5, kTieMaxFactor = 0.6;
constexpr double kTieCompressFrom = 0.1, kTieCompressTo = 1.0;
constexpr double kTieCompression = 0.4444444444444445;

int Trunc(double v) { return static_cast<int>(v); }

}  // namespace

// Negative input just truncates toward zero: 2.5 gives 3, -2.7 gives -2.
int BezRoundHalfUp(double t) {
  const int whole = Trunc(t);
  return whole + (t - whole >= 0.5 ? 1 : 0);
}

int BezControlPoints(std::int32_t* p, bool tie) {
  if (!p) return 0;
  const int x0 = p[0], y0 = p[1], x3 = p[6], y3 = p[7];
  // Coincident endpoints would make the length below zero, and it is a divisor.
  if (x0 == x3 && y0 == y3) return 0;
  const int dx = x3 - x0, dy = y3 - y0;
  const int mx = (x0 + x3) / 2, my = (y0 + y3) / 2;
  const int cx = mx + BezRoundHalfUp(kApexDistance * dy), cy = my - BezRoundHalfUp(kApexDistance * dx);
  const double length = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
  double k = (tie ? kTiePull : kSlurPull) / length;
  // A tie 280 long has k = 0.5, compressed to about 0.28.
  if (tie && k > kTieCompressFrom && k < kTieCompressTo)
    k = kTieCompressFrom + (k - kTieCompressFrom) * kTieCompression;
  const double f = std::min(k, tie ? kTieMaxFactor : kSlurMaxFactor);
  p[2] = Trunc(x0 + f * (cx - x0));
  p[3] = Trunc(y0 + f * (cy - y0));
  p[4] = Trunc(x3 + f * (cx - x3));
  p[5] = Trunc(y3 + f * (cy - y3));
  return 1;
}

void BezSideControlPoints(int x1, int y1, int x2, int y2, bool below, bool tie, std::int32_t* first,
                          std::int32_t* second) {
  if (!first || !second) return;
  // Drawn from right to left the construction bends the other way.
  const bool reverse = below ? x1 < x2 : x1 > x2;
  std::int32_t p[8] = {x1, y1, 0, 0, 0, 0, x2, y2};
  if (reverse) p[0] = x2, p[1] = y2, p[6] = x1, p[7] = y1;
  // Coincident endpoints leave both outputs untouched.
  if (!BezControlPoints(p, tie)) return;
  // After a swap the point nearest x1, y1 is at p[4].
  const int a = reverse ? 4 : 2, b = reverse ? 2 : 4;
  first[0] = p[a], first[1] = p[a + 1];
  second[0] = p[b], second[1] = p[b + 1];
}

}  // namespace qv
