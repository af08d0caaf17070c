#include "recognition/symbols/shape_moments.h"

#include <algorithm>
#include <cmath>

namespace qv::rec {

template <class F>
void CLocShapeMoments::ForEachInk(F&& f) const {
  for (int x = left; x < right; ++x) {
    int y = top;
    while (y < bottom) {
      int start = y, end = 0;
      const int paper = RecFindColumnRun(*m_page, x, start, end);
      if (end <= y) break;  // outside the page: no further runs
      if (!paper)
        for (int yy = std::max(start, top); yy < std::min(end, bottom); ++yy) f(x - left, yy - top);
      y = end;
    }
  }
}

namespace {

// v to a small whole power by multiplication: the moments' powers are 0 to
// 3, where a general pow costs more than the rest of a pixel's term.
double Power(double v, int n) {
  double result = 1;
  for (int i = 0; i < n; ++i) result *= v;
  return result;
}

// The orders (p, q) of the raw moments a box keeps, in the order of Sums.
constexpr int kMoments = 9;
constexpr int kOrders[kMoments][2] = {{1, 0}, {0, 1}, {1, 1}, {2, 0}, {0, 2}, {0, 3}, {3, 0}, {1, 2}, {2, 1}};

}  // namespace

void CLocShapeMoments::Compute(int l, int t, int rt, int b) {
  *this = CLocShapeMoments(*m_page);
  m00 = 1;
  left = l, top = t, right = rt, bottom = b;
  count = 0;
  ForEachInk([this](int, int) { ++count; });
  const int w = right - left, h = bottom - top;
  // Every moment in one walk over the ink.
  double sums[kMoments] = {};
  if (count != 0 && w >= 2 && h >= 2) {
    const double rr = 0.5 * std::sqrt(double(w) * w + double(h) * h);
    const int hw = w / 2, hh = h / 2;
    ForEachInk([&](int x, int y) {
      const double dx = (x - hw) / rr, dy = (y - hh) / rr;
      for (int k = 0; k < kMoments; ++k) sums[k] += Power(dx, kOrders[k][0]) * Power(dy, kOrders[k][1]);
    });
    for (double& sum : sums) sum /= count;
  }
  cx = sums[0] / m00;
  cy = sums[1] / m00;
  m11 = sums[2];
  m20 = sums[3];
  m02 = sums[4];
  m03 = sums[5];
  m30 = sums[6];
  m12 = sums[7];
  m21 = sums[8];
  r = count == 0 || w < 2 || h < 2 ? 0 : 0.5 * std::sqrt(double(w) * w + double(h) * h);
  mu20 = m20 - cx * cx * m00;
  mu02 = m02 - cy * cy * m00;
  mu11 = m11 - m00 * cy * cx;
  mu30 = m30 - 3 * m20 * cx + 2 * cx * cx * cx * m00;
  mu03 = m03 - 3 * m02 * cy + 2 * cy * cy * cy * m00;
  mu21 = m21 - m20 * cy - 2 * cx * m11 + 2 * m00 * cy * cx * cx;
  mu12 = m12 - cx * m02 - 2 * m11 * cy + 2 * m00 * cx * cy * cy;
}

double CLocShapeMoments::GetHu1() const { return mu20 + mu02; }

double CLocShapeMoments::GetHu2Root() const {
  const double d = mu20 - mu02;
  return std::sqrt(d * d + 4 * mu11 * mu11);
}

double CLocShapeMoments::GetHu3Root() const {
  const double a = mu30 - 3 * mu12, b = 3 * mu21 - mu03;
  return std::sqrt(a * a + b * b);
}

double CLocShapeMoments::GetHu4Root() const {
  const double a = mu30 + mu12, b = mu21 + mu03;
  return std::sqrt(a * a + b * b);
}

double CLocShapeMoments::GetHu5Root() const {
  const double s = mu30 + mu12, t = mu21 + mu03;
  const double phi = (mu30 - 3 * mu12) * s * (s * s - 3 * t * t) + (3 * mu21 - mu03) * t * (3 * s * s - t * t);
  return std::sqrt(std::fabs(phi));
}

double CLocShapeMoments::GetHu6Root() const {
  const double s = mu30 + mu12, t = mu21 + mu03;
  const double phi = (mu20 - mu02) * (s * s - t * t) + 4 * mu11 * s * t;
  return std::sqrt(std::fabs(phi));
}

}  // namespace qv::rec
