#include <gtest/gtest.h>

#include <cmath>

#include "page_painter.h"
#include "recognition/layout/wavy_stroke.h"

namespace qv::rec {
namespace {

using test::PagePainter;

struct WavyPage : ::testing::Test {
  PagePainter paint{300, 400};
  PageAnalysis page;
  bool Test(RecRect& r, int maxHeight, int u) {
    page.BuildRuns(paint.Packed());
    return RecTestWavyStroke(page, r, maxHeight, u);
  }
};

TEST_F(WavyPage, RegularWaveIsAcceptedAndTightened) {
  paint.Wavy(100, 50, 170, 20, 20);
  RecRect r{90, 40, 115, 180};
  ASSERT_TRUE(Test(r, 1000, 20));
  EXPECT_EQ(r.top, 50);
  EXPECT_EQ(r.bottom, 170);
}

// An arpeggio beside a chord of three close notes is only two and a half
// waves tall, one over a grand staff's chord of ten notes sixteen: both are
// wavy lines.
TEST_F(WavyPage, ShortAndLongArpeggiosAreAccepted) {
  for (const int height : {50, 60, 320}) {
    PagePainter p(300, 400);
    p.Wavy(100, 40, 40 + height, 20, 20);
    page.BuildRuns(p.Packed());
    RecRect r{92, 40, 110, 40 + height};
    EXPECT_TRUE(RecTestWavyStroke(page, r, 1000, 20)) << height;
  }
}

TEST_F(WavyPage, StraightStrokeAndSquatBoxAreRefused) {
  paint.Box(100, 50, 104, 170);
  RecRect r{90, 40, 115, 180};
  EXPECT_FALSE(Test(r, 1000, 20));
  paint.Wavy(200, 50, 90, 16, 16);
  RecRect squat{185, 60, 215, 119};  // less than twice as tall as wide
  EXPECT_FALSE(Test(squat, 1000, 20));
}

TEST_F(WavyPage, OutlinesWavingOutOfStepAreRefused) {
  paint.Wavy(100, 50, 170, 12, 36);
  RecRect r{90, 40, 115, 180};
  EXPECT_FALSE(Test(r, 1000, 30));
}

TEST_F(WavyPage, WavesLongerThanTheUnitAreRefused) {
  paint.Wavy(100, 50, 170, 20, 20);
  RecRect r{90, 40, 115, 180};
  EXPECT_FALSE(Test(r, 1000, 12));  // mean distance 20 > 3u/2
}

// A box as wide as a clef, a wavy line and chord heads in it, holds the
// line wherever it stands; a straight stem there is no wavy line.
TEST_F(WavyPage, AWideBoxHoldsTheWavyLineWhereverItStands) {
  for (const int x : {104, 120, 136}) {
    PagePainter p(300, 400);
    p.Wavy(x, 60, 160, 20, 20);
    p.Ring(150, 100, 9, 0);
    p.Ring(150, 130, 9, 0);
    p.Box(180, 60, 183, 160);
    page.BuildRuns(p.Packed());
    EXPECT_TRUE(RecHoldsWavyStroke(page, {100, 60, 160, 160}, 20)) << x;
    EXPECT_FALSE(RecHoldsWavyStroke(page, {165, 60, 200, 160}, 20)) << x;
  }
}

}  // namespace
}  // namespace qv::rec
