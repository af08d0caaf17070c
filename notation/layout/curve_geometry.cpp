// Walks along cubic curves by third-order forward differences, for drawing
// swelling bands and for hit tests.

#include "notation/layout/curve_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "notation/metrics/staff_metrics.h"
#include "platform/util/bezier_curve.h"

namespace qv::notation {
namespace {

constexpr int kStepsPerThickness = 20, kMinSteps = 100;
constexpr double kMaxWidthShare = 0.8;    // the band swells over this share of each half
constexpr double kShortestStep = 0.0001;  // shorter steps have no direction
constexpr double kTurnForPiece = 0.03;    // |cross| of the directions
constexpr double kWidthChangeForPiece = 1.0;
constexpr int kSkipCloserThan = 2;

bool Degenerate(const std::int32_t* p) { return !p || (p[0] == p[6] && p[1] == p[7]); }

// Position and the three differences of a walk with n steps.
struct Walker {
  double x, y, d1x, d1y, d2x, d2y, d3x, d3y;
  Walker(const std::int32_t* p, int n) {
    const double h = 1.0 / n, h2 = h * h, h3 = h2 * h;
    const double ax = -p[0] + 3.0 * p[2] - 3.0 * p[4] + p[6], ay = -p[1] + 3.0 * p[3] - 3.0 * p[5] + p[7];
    const double bx = 3.0 * p[0] - 6.0 * p[2] + 3.0 * p[4], by = 3.0 * p[1] - 6.0 * p[3] + 3.0 * p[5];
    const double cx = -3.0 * p[0] + 3.0 * p[2], cy = -3.0 * p[1] + 3.0 * p[3];
    x = p[0], y = p[1];
    d1x = ax * h3 + bx * h2 + cx * h, d1y = ay * h3 + by * h2 + cy * h;
    d2x = 6 * ax * h3 + 2 * bx * h2, d2y = 6 * ay * h3 + 2 * by * h2;
    d3x = 6 * ax * h3, d3y = 6 * ay * h3;
  }
  void Step() {
    x += d1x, y += d1y;
    d1x += d2x, d1y += d2y;
    d2x += d3x, d2y += d3y;
  }
};

// Calls step(previous x, y, x, y, last) for each of the n steps; stops early
// when it returns true.
template <class F>
bool WalkSteps(const std::int32_t* p, int n, F step) {
  Walker w(p, n);
  for (int i = 1; i <= n; ++i) {
    const double px = w.x, py = w.y;
    w.Step();
    if (i == n) w.x = p[6], w.y = p[7];
    if (step(px, py, w.x, w.y)) return true;
  }
  return false;
}

struct EdgePair {
  gdi::Point upper, lower;
};

void DrawOutlinePiece(gdi::DeviceContext& dc, const EdgePair& from, const EdgePair& to, bool last) {
  dc.MoveTo(from.upper.x, from.upper.y);
  dc.LineTo(to.upper.x, to.upper.y);
  dc.MoveTo(from.lower.x, from.lower.y);
  dc.LineTo(to.lower.x, to.lower.y);
  if (last) dc.LineTo(to.upper.x, to.upper.y);
}

// The band's outline filled in the pen's colour; the pen's outline keeps
// the thin tips a pixel wide.
void FillBand(gdi::DeviceContext& dc, std::vector<gdi::Point> upper, const std::vector<gdi::Point>& lower) {
  upper.insert(upper.end(), lower.rbegin(), lower.rend());
  const gdi::Pen pen = dc.SelectPen({});
  dc.SelectPen(pen);
  const gdi::Brush old = dc.SelectBrush(gdi::Brush::Solid(pen.color));
  dc.Polygon(upper.data(), static_cast<int>(upper.size()));
  dc.SelectBrush(old);
}

// Rounding never makes the band wider than it is: an edge point farther
// out than the exact width along an axis comes one unit in.
void Tighten(EdgePair& e, gdi::Point centre, double ox, double oy) {
  const int wx = BezRoundHalfUp(std::abs(2 * ox)), wy = BezRoundHalfUp(std::abs(2 * oy));
  auto pull = [](int& farther, int middle) { farther += farther > middle ? -1 : 1; };
  if (std::abs(e.upper.x - e.lower.x) > wx)
    pull(std::abs(e.upper.x - centre.x) >= std::abs(e.lower.x - centre.x) ? e.upper.x : e.lower.x, centre.x);
  if (std::abs(e.upper.y - e.lower.y) > wy)
    pull(std::abs(e.upper.y - centre.y) >= std::abs(e.lower.y - centre.y) ? e.upper.y : e.lower.y, centre.y);
}

}  // namespace

int NotaCurveSteps(int thickness) { return std::max(kStepsPerThickness * thickness, kMinSteps); }

void NotaComputeSlurBezier(int x1, int y1, int x2, int y2, bool below, std::int32_t* first, std::int32_t* second,
                           bool tie) {
  BezSideControlPoints(x1, y1, x2, y2, below, tie, first, second);
}

int NotaDrawThickCurve(gdi::DeviceContext* dc, const std::int32_t* p, int thickness, bool fill, int tip) {
  if (!dc || !p || thickness < 1 || Degenerate(p)) return 0;
  if (thickness == 1) {
    const gdi::Point pts[4] = {{p[0], p[1]}, {p[2], p[3]}, {p[4], p[5]}, {p[6], p[7]}};
    dc->PolyBezier(pts, 4);
    return 1;
  }
  const int n = NotaCurveSteps(thickness);
  const double half = n / 2.0;
  // Both tips keep the tip width and swell to the thickness: a tip thinner
  // than a pixel broke up into loose dots on screen and paper.
  const double tipWidth = std::clamp(tip, 1, thickness), swell = thickness - tipWidth;
  auto widthAt = [&](int i) {
    const double d = half - std::abs(half - i);
    return tipWidth + swell * std::min(d / (half * kMaxWidthShare), 1.0);
  };
  Walker w(p, n);
  double carry = 0;
  // The first step's direction stands for the start's.
  double dirX = w.d1x, dirY = w.d1y;
  {
    const double len = std::hypot(dirX, dirY);
    if (len >= kShortestStep) dirX /= len, dirY /= len;
  }
  auto edgesAt = [&](double x, double y, double width, double ux, double uy, bool last) {
    if (last) x = p[6], y = p[7];
    const gdi::Point c = last ? gdi::Point{p[6], p[7]} : gdi::Point{BezRoundHalfUp(x), NotaRoundWithCarry(y, &carry)};
    EdgePair e{c, c};
    const double ox = -uy * width / 2, oy = ux * width / 2;
    e.upper = {BezRoundHalfUp(x - ox), NotaRoundWithCarry(y - oy, &carry)};
    e.lower = {BezRoundHalfUp(x + ox), NotaRoundWithCarry(y + oy, &carry)};
    Tighten(e, c, ox, oy);
    return std::pair{e, c};
  };
  auto [lastEdges, lastPoint] = edgesAt(w.x, w.y, widthAt(0), dirX, dirY, false);
  double lastWidth = widthAt(0), lastDirX = dirX, lastDirY = dirY;
  // A filled band is one closed shape: its upper edge out, its lower edge
  // back. Filled piece by piece, with lines, it showed holes at the tips.
  std::vector<gdi::Point> upper{lastEdges.upper}, lower{lastEdges.lower};
  for (int i = 1; i <= n; ++i) {
    const double px = w.x, py = w.y;
    w.Step();
    const bool last = i == n;
    double sx = w.x - px, sy = w.y - py;
    const double len = std::hypot(sx, sy);
    if (len < kShortestStep && !last) continue;
    if (len >= kShortestStep) dirX = sx / len, dirY = sy / len;
    const double width = widthAt(i);
    const bool turned = std::abs(dirX * lastDirY - dirY * lastDirX) >= kTurnForPiece;
    if (!last && !turned && std::abs(width - lastWidth) < kWidthChangeForPiece) continue;
    const gdi::Point near{BezRoundHalfUp(w.x), static_cast<int>(std::lround(w.y))};
    if (!last && std::abs(near.x - lastPoint.x) < kSkipCloserThan && std::abs(near.y - lastPoint.y) < kSkipCloserThan)
      continue;
    auto [edges, point] = edgesAt(w.x, w.y, width, dirX, dirY, last);
    if (fill) upper.push_back(edges.upper), lower.push_back(edges.lower);
    else DrawOutlinePiece(*dc, lastEdges, edges, last);
    lastEdges = edges, lastPoint = point, lastWidth = width, lastDirX = dirX, lastDirY = dirY;
  }
  if (fill) FillBand(*dc, std::move(upper), lower);
  return 1;
}

int NotaCurveTipWidth(const StaffMetrics& m) { return std::max(m.deviceUnit - 1, 1); }

int NotaHitTestCurve(gdi::Point pt, const std::int32_t* p, int tolerance) {
  if (Degenerate(p)) return 0;
  return WalkSteps(p, NotaCurveSteps(tolerance),
                   [&](double ax, double ay, double bx, double by) {
                     if (pt.x < std::min(ax, bx) || pt.x > std::max(ax, bx)) return false;
                     if (std::abs(bx - ax) > 1) {
                       const double y = ay + (by - ay) * (pt.x - ax) / (bx - ax);
                       return std::abs(y - pt.y) <= tolerance;
                     }
                     return std::abs(pt.y - ay) <= tolerance || std::abs(pt.y - by) <= tolerance ||
                            (pt.y >= std::min(ay, by) && pt.y <= std::max(ay, by));
                   })
             ? 1
             : 0;
}

int NotaCurveYAtX(int x, const std::int32_t* p, int thickness) {
  if (Degenerate(p)) return p ? p[1] : 0;
  int y = p[1];
  WalkSteps(p, NotaCurveSteps(thickness), [&](double ax, double ay, double bx, double by) {
    if (x < std::min(ax, bx) || x > std::max(ax, bx)) return false;
    y = std::abs(bx - ax) > 1 ? static_cast<int>(ay + (by - ay) * (x - ax) / (bx - ax)) : static_cast<int>(by);
    return true;
  });
  return y;
}

}  // namespace qv::notation
