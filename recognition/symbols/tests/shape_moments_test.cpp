#include <gtest/gtest.h>

#include "page_painter.h"
#include "recognition/symbols/shape_moments.h"

namespace qv::rec {
namespace {

using test::PagePainter;

struct MomentsPage {
  explicit MomentsPage(const PagePainter& p) { page.BuildRuns(p.Packed()); }
  PageAnalysis page;
};

std::array<double, 6> Invariants(const CLocShapeMoments& m) {
  return {m.GetHu1(), m.GetHu2Root(), m.GetHu3Root(), m.GetHu4Root(), m.GetHu5Root(), m.GetHu6Root()};
}

TEST(ShapeMoments, DegenerateBoxesGiveZero) {
  PagePainter p(100, 100);
  p.Box(10, 10, 30, 30);
  MomentsPage mp(p);
  CLocShapeMoments m(mp.page);
  for (const RecRect r : {RecRect{10, 10, 11, 30}, RecRect{10, 10, 30, 11}, RecRect{50, 50, 70, 70}}) {
    m.Compute(r.left, r.top, r.right, r.bottom);
    EXPECT_EQ(m.m20, 0.0);
    for (double v : Invariants(m)) EXPECT_EQ(v, 0.0);
  }
  // A one-pixel-wide box still counts its ink.
  m.Compute(10, 10, 11, 30);
  EXPECT_EQ(m.Count(), 20);
}

TEST(ShapeMoments, FilledSquareIsSymmetric) {
  PagePainter p(100, 100);
  p.Box(20, 20, 40, 40);
  MomentsPage mp(p);
  CLocShapeMoments m(mp.page);
  m.Compute(20, 20, 40, 40);
  EXPECT_EQ(m.Count(), 400);
  EXPECT_NEAR(m.mu11, 0.0, 1e-12);
  EXPECT_NEAR(m.GetHu2Root(), 0.0, 1e-9);
  EXPECT_GT(m.GetHu1(), 0.0);
  // Origin at the box centre by integer halves: the ink's mean x is -0.5 / r.
  EXPECT_NEAR(m.cx, -0.5 / m.r, 1e-12);
}

TEST(ShapeMoments, MirrorImageAndScaleKeepTheInvariants) {
  // An L and its mirror image; the L again at twice the size.
  PagePainter p(200, 200);
  p.Box(10, 10, 16, 40);
  p.Box(10, 34, 30, 40);
  p.Box(84, 10, 90, 40);
  p.Box(70, 34, 90, 40);
  p.Box(110, 110, 122, 170);
  p.Box(110, 158, 150, 170);
  MomentsPage mp(p);
  CLocShapeMoments a(mp.page), b(mp.page), c(mp.page);
  a.Compute(10, 10, 30, 40);
  b.Compute(70, 10, 90, 40);
  c.Compute(110, 110, 150, 170);
  const auto ia = Invariants(a), ib = Invariants(b), ic = Invariants(c);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_NEAR(ia[i], ib[i], 1e-9) << i;
    EXPECT_NEAR(ia[i], ic[i], 0.02) << i;
  }
  EXPECT_GT(ia[2], 0.0);  // not symmetric: the third-order terms show
}

}  // namespace
}  // namespace qv::rec
