#include <gtest/gtest.h>

#include <cmath>

#include "page_painter.h"
#include "recognition/symbols/wavy_stroke.h"

namespace qv::rec {
namespace {

using test::PagePainter;

// A stroke 4 wide from top to bottom whose left and right edges swing by
// `amp` with the given periods.
void Wavy(PagePainter& p, int x, int top, int bottom, double leftPeriod, double rightPeriod, double amp = 4) {
  for (int y = top; y < bottom; ++y) {
    const int l = x + int(std::lround(amp * std::sin(2 * M_PI * (y - top) / leftPeriod)));
    const int r = x + 4 + int(std::lround(amp * std::sin(2 * M_PI * (y - top) / rightPeriod)));
    p.Box(l, y, std::max(r, l + 1), y + 1);
  }
}

struct WavyPage : ::testing::Test {
  PagePainter paint{300, 400};
  PageAnalysis page;
  bool Test(RecRect& r, int maxHeight, int u) {
    page.BuildRuns(paint.Packed());
    return RecTestWavyStroke(page, r, maxHeight, u);
  }
};

TEST_F(WavyPage, RegularWaveIsAcceptedAndTightened) {
  Wavy(paint, 100, 50, 170, 20, 20);
  RecRect r{90, 40, 115, 180};
  ASSERT_TRUE(Test(r, 1000, 20));
  EXPECT_EQ(r.top, 50);
  EXPECT_EQ(r.bottom, 170);
}

TEST_F(WavyPage, StraightStrokeAndSquatBoxAreRefused) {
  paint.Box(100, 50, 104, 170);
  RecRect r{90, 40, 115, 180};
  EXPECT_FALSE(Test(r, 1000, 20));
  Wavy(paint, 200, 50, 90, 16, 16);
  RecRect squat{185, 60, 215, 119};  // less than twice as tall as wide
  EXPECT_FALSE(Test(squat, 1000, 20));
}

TEST_F(WavyPage, OutlinesWavingOutOfStepAreRefused) {
  Wavy(paint, 100, 50, 170, 12, 36);
  RecRect r{90, 40, 115, 180};
  EXPECT_FALSE(Test(r, 1000, 30));
}

TEST_F(WavyPage, WavesLongerThanTheUnitAreRefused) {
  Wavy(paint, 100, 50, 170, 20, 20);
  RecRect r{90, 40, 115, 180};
  EXPECT_FALSE(Test(r, 1000, 12));  // mean distance 20 > 3u/2
}

}  // namespace
}  // namespace qv::rec
