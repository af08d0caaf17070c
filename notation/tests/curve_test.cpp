#include <gtest/gtest.h>

#include "notation/layout/curve_geometry.h"
#include "notation/tests/notation_fixture.h"
#include "platform/gdi/recording_dc.h"
#include "platform/util/bezier_curve.h"

namespace qv::notation::test {
namespace {

struct ControlCase {
  const char* name;
  int x3, y3;
  bool tie;
  int p1x, p1y, p2x, p2y;
};

TEST(CurveControlPoints, SlursAndTiesPullTowardsTheApex) {
  const ControlCase cases[] = {
      {"slur 300 long", 300, 0, false, 65, -52, 235, -52},
      {"tie 300 long is flatter", 300, 0, true, 39, -31, 260, -31},
      // Short curves: the factor is capped at one half (slur) and 0.6 (tie).
      {"slur 100 long", 100, 0, false, 25, -20, 75, -20},
      {"tie 100 long", 100, 0, true, 30, -24, 70, -24},
      // Drawn from right to left the curve bends the other way.
      {"slur backwards", -300, 0, false, -65, 52, -235, 52},
  };
  for (const ControlCase& c : cases) {
    std::int32_t p[8] = {0, 0, 7, 7, 7, 7, c.x3, c.y3};
    ASSERT_EQ(BezControlPoints(p, c.tie), 1) << c.name;
    EXPECT_EQ(p[2], c.p1x) << c.name;
    EXPECT_EQ(p[3], c.p1y) << c.name;
    EXPECT_EQ(p[4], c.p2x) << c.name;
    EXPECT_EQ(p[5], c.p2y) << c.name;
  }
}

TEST(CurveControlPoints, SlurOrientationFollowsTheSideNotTheOrderOfTheEnds) {
  std::int32_t a[2], b[2];
  for (bool below : {false, true})
    for (bool reversed : {false, true}) {
      const int x1 = reversed ? 300 : 0, x2 = reversed ? 0 : 300;
      NotaComputeSlurBezier(x1, 0, x2, 0, below, a, b, false);
      EXPECT_EQ(a[1], below ? 52 : -52) << below << reversed;
      EXPECT_EQ(b[1], below ? 52 : -52) << below << reversed;
      // The first control point stays next to the first end.
      EXPECT_EQ(a[0], reversed ? 235 : 65) << below << reversed;
    }
}

TEST(CurveControlPoints, DegenerateCurvesAreRefusedEverywhere) {
  std::int32_t p[8] = {10, 20, 1, 2, 3, 4, 10, 20};
  EXPECT_EQ(BezControlPoints(p, false), 0);
  EXPECT_EQ(p[2], 1);
  EXPECT_EQ(BezControlPoints(nullptr, false), 0);
  gdi::RecordingDC dc(100, 100);
  EXPECT_EQ(NotaDrawThickCurve(&dc, p, 5, true), 0);
  EXPECT_EQ(NotaDrawThickCurve(&dc, nullptr, 5, true), 0);
  std::int32_t fine[8] = {0, 0, 65, -52, 235, -52, 300, 0};
  EXPECT_EQ(NotaDrawThickCurve(nullptr, fine, 5, true), 0);
  EXPECT_EQ(NotaDrawThickCurve(&dc, fine, 0, true), 0);
  EXPECT_TRUE(dc.Calls().empty());
  EXPECT_EQ(NotaHitTestCurve({10, 20}, p, 5), 0);
}

TEST(CurveDrawing, ThicknessOneIsThePlainCurveThickerCurvesSampleTwentyPerUnit) {
  std::int32_t p[8] = {0, 0, 65, -52, 235, -52, 300, 0};
  gdi::RecordingDC dc(400, 200);
  ASSERT_EQ(NotaDrawThickCurve(&dc, p, 1, true), 1);
  ASSERT_EQ(dc.Calls().size(), 1u);
  EXPECT_EQ(dc.Calls()[0], "PolyBezier((0,0) (65,-52) (235,-52) (300,0))");
  for (auto [thickness, steps] : {std::pair{1, 100}, {5, 100}, {6, 120}, {10, 200}})
    EXPECT_EQ(NotaCurveSteps(thickness), steps) << thickness;
}

// Rows of ink in one column of the image.
int InkRows(const QImage& image, int x) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) n += (image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
  return n;
}

TEST(CurveDrawing, TheBandSwellsToItsThicknessInTheMiddleAndStaysThinAtTheEnds) {
  std::int32_t p[8] = {20, 100, 85, 48, 255, 48, 320, 100};
  for (bool fill : {true, false}) {
    gdi::RecordingDC dc(340, 140);
    dc.SelectPen({gdi::PenStyle::Solid, 0, 0});
    ASSERT_EQ(NotaDrawThickCurve(&dc, p, 8, fill), 1);
    const QImage& image = dc.Inner().Bitmap();
    const int middle = InkRows(image, 170), nearEnd = InkRows(image, 24);
    if (fill) {
      EXPECT_GE(middle, 8);
      EXPECT_LE(middle, 11);
    } else {
      EXPECT_GE(middle, 2);  // the two edges
      EXPECT_LE(middle, 4);
    }
    EXPECT_LE(nearEnd, 5) << fill;
    // Nothing strays from the curve's box by more than half the thickness.
    const Rect ink = InkBox(image);
    EXPECT_TRUE(Inside(ink, Rect{20, 61, 321, 101}, 5))
        << ink.left << "," << ink.top << " " << ink.right << "," << ink.bottom;
  }
}

// Runs of ink in one column of the image.
int InkRuns(const QImage& image, int x) {
  int runs = 0;
  bool ink = false;
  for (int y = 0; y < image.height(); ++y) {
    const bool here = (image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
    runs += here && !ink;
    ink = here;
  }
  return runs;
}

// A filled band has no holes: each column crosses it as one run of ink,
// at the thin tips of a rising slur too.
TEST(CurveDrawing, AFilledBandIsSolidToItsTips) {
  const std::int32_t flat[8] = {20, 100, 85, 48, 255, 48, 320, 100};
  const std::int32_t rising[8] = {20, 130, 90, 60, 250, 20, 320, 30};
  for (const auto& [p, thickness] : {std::pair{flat, 8}, std::pair{flat, 4}, std::pair{rising, 4}}) {
    gdi::RecordingDC dc(340, 160);
    dc.SelectPen({gdi::PenStyle::Solid, 0, 0});
    ASSERT_EQ(NotaDrawThickCurve(&dc, p, thickness, true), 1);
    const QImage& image = dc.Inner().Bitmap();
    for (int x = p[0] + 1; x < p[6]; ++x) EXPECT_EQ(InkRuns(image, x), 1) << "x " << x << " thickness " << thickness;
  }
}

// Rows of ink in one column, counted from the first ink to the last.
int InkSpan(const QImage& image, int x) {
  int top = -1, bottom = -1;
  for (int y = 0; y < image.height(); ++y)
    if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) bottom = y, top = top < 0 ? y : top;
  return top < 0 ? 0 : bottom - top + 1;
}

// Both tips end as heavy as a staff line, not in loose dots or a point, and
// each column near them crosses the band as one run of ink.
TEST(CurveDrawing, BothTipsTaperToTheTipWidth) {
  // Level at both ends, so a column there crosses the band square.
  const std::int32_t rising[8] = {20, 100, 120, 100, 220, 50, 320, 50};
  const std::int32_t falling[8] = {20, 50, 120, 50, 220, 100, 320, 100};
  struct Case {
    const std::int32_t* curve;
    int thickness, tip;
  } cases[] = {{rising, 12, 3}, {rising, 6, 2}, {falling, 12, 4}, {falling, 3, 1}};
  for (const Case& c : cases) {
    gdi::RecordingDC dc(340, 160);
    dc.SelectPen({gdi::PenStyle::Solid, 0, 0});
    ASSERT_EQ(NotaDrawThickCurve(&dc, c.curve, c.thickness, true, c.tip), 1);
    const QImage& image = dc.Inner().Bitmap();
    for (int x : {c.curve[0] + 1, c.curve[0] + 3, c.curve[6] - 3, c.curve[6] - 1}) {
      EXPECT_EQ(InkRuns(image, x), 1) << "x " << x << " thickness " << c.thickness;
      // The pen's outline adds a pixel.
      EXPECT_GE(InkSpan(image, x), c.tip) << "x " << x << " thickness " << c.thickness;
      EXPECT_LE(InkSpan(image, x), c.tip + 2) << "x " << x << " thickness " << c.thickness;
    }
  }
}

TEST(CurveHitTest, PointsNearTheCurveHitAndOthersMiss) {
  const std::int32_t p[8] = {0, 0, 65, -52, 235, -52, 300, 0};
  const std::int32_t steep[8] = {0, 0, 0, -40, 0, -80, 0, -120};
  struct Case {
    const std::int32_t* curve;
    gdi::Point point;
    int tolerance;
    int hit;
  } cases[] = {
      {p, {150, -39}, 3, 1},    // the apex
      {p, {150, -33}, 3, 0},    // under it
      {p, {150, -33}, 6, 1},    // within a wider tolerance
      {p, {0, 0}, 2, 1},        // an end
      {p, {301 + 5, 0}, 3, 0},  // past the end
      {p, {30, -18}, 3, 1},     {p, {30, -10}, 3, 0},
      {steep, {0, -60}, 2, 1},  // a nearly vertical curve hits between its step ends
      {steep, {0, -200}, 2, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NotaHitTestCurve(c.point, c.curve, c.tolerance), c.hit) << c.point.x << "," << c.point.y;
}

TEST(CurveHitTest, HeightAtAnX) {
  const std::int32_t p[8] = {0, 0, 65, -52, 235, -52, 300, 0};
  EXPECT_EQ(NotaCurveYAtX(150, p, 1), -39);
  EXPECT_EQ(NotaCurveYAtX(0, p, 1), 0);
  EXPECT_EQ(NotaCurveYAtX(500, p, 1), 0);  // not crossed: y0
  const std::int32_t low[8] = {0, 10, 65, 62, 235, 62, 300, 10};
  EXPECT_EQ(NotaCurveYAtX(150, low, 1), 49);
}

}  // namespace
}  // namespace qv::notation::test
