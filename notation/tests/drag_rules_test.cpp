#include "notation/edit/drag_rules.h"

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "notation/edit/drag_families.h"

namespace qv::notation {
namespace {

namespace F = drag_family;
using gdi::Rect;

TEST(DragRulesTest, MovesKeepToTheirFamilysAxis) {
  struct Case {
    int family;
    int dx, dy;
  } const cases[] = {
      {F::kChord, 7, 0},   {F::kClef, 7, 0},     {F::kBarline, 7, 0}, {F::kArpeggio, 7, 0},
      {F::kTuplet, 0, -4}, {F::kHairpin, 7, -4}, {F::kText, 7, -4},
  };
  for (const Case& c : cases) {
    const DragStep step = NotaConstrainDrag(c.family, {100, 50}, 107, 46);
    EXPECT_EQ(step.dx, c.dx) << c.family;
    EXPECT_EQ(step.dy, c.dy) << c.family;
    EXPECT_EQ(step.x, 100 + c.dx) << c.family;
    EXPECT_EQ(step.y, 50 + c.dy) << c.family;
  }
}

TEST(DragRulesTest, ManualHeightNeverBecomesAutomatic) {
  EXPECT_EQ(NotaShiftManualHeight(3, -3), kManualZeroHeight);
  EXPECT_EQ(NotaShiftManualHeight(-1, 4), 3);
  EXPECT_EQ(NotaShiftManualHeight(5, 2), 7);
}

TEST(DragRulesTest, PedalPointStaysASpaceClearOfItsNeighbours) {
  // Neighbours at 0 and 200, a space of 20: the point lives in [20, 180].
  EXPECT_EQ(NotaSlidePedalPoint(0, 200, 100, 20, 30), 130);
  EXPECT_EQ(NotaSlidePedalPoint(0, 200, 100, 20, -95), 20);
  EXPECT_EQ(NotaSlidePedalPoint(0, 200, 100, 20, 95), 180);
  EXPECT_EQ(NotaSlidePedalPoint(0, 30, 15, 20, 5), std::nullopt);
}

TEST(DragRulesTest, HairpinHandlesReshapeAndTurnIt) {
  const Rect box{100, 40, 200, 60};
  // The point of a crescendo dragged right stays a crescendo.
  HairpinShape s = NotaDragHairpinHandle(box, true, 1, 30, 0);
  EXPECT_EQ(s.box, (Rect{130, 40, 200, 60}));
  EXPECT_TRUE(s.crescendo);
  // Past its open end it becomes a decrescendo in a normalised box.
  s = NotaDragHairpinHandle(box, true, 1, 150, 0);
  EXPECT_EQ(s.box, (Rect{200, 40, 250, 60}));
  EXPECT_FALSE(s.crescendo);
  // A decrescendo's point is its right edge.
  s = NotaDragHairpinHandle(box, false, 1, 10, 0);
  EXPECT_EQ(s.box, (Rect{100, 40, 210, 60}));
  // The top edge dragged below the bottom becomes the bottom handle.
  s = NotaDragHairpinHandle(box, true, 0, 0, 30);
  EXPECT_EQ(s.box, (Rect{100, 60, 200, 70}));
  EXPECT_EQ(s.handle, 2);
  // The open end (handle 3) moves the other side.
  s = NotaDragHairpinHandle(box, true, 3, -20, 5);
  EXPECT_EQ(s.box, (Rect{100, 40, 180, 60}));
  EXPECT_EQ(s.handle, 3);
}

TEST(DragRulesTest, TrillEndsSwapWhenTheyCross) {
  TrillShape s = NotaDragTrillHandle({100, 10, 200, 30}, 1, -40);
  EXPECT_EQ(s.box, (Rect{100, 10, 160, 30}));
  EXPECT_EQ(s.handle, 1);
  s = NotaDragTrillHandle({100, 10, 200, 30}, 0, 130);
  EXPECT_EQ(s.box, (Rect{200, 10, 230, 30}));
  EXPECT_EQ(s.handle, 1);
}

TEST(DragRulesTest, CurveEndsTakeTheirControlPointsAndTurnRound) {
  int p[8] = {0, 0, 10, -10, 40, -10, 50, 0};
  NotaDragCurveHandle(p, 0, 5, 2);
  EXPECT_EQ((std::vector<int>(p, p + 8)), (std::vector<int>{5, 2, 15, -8, 40, -10, 50, 0}));
  NotaDragCurveHandle(p, 2, 0, -5);
  EXPECT_EQ((std::vector<int>(p, p + 8)), (std::vector<int>{5, 2, 15, -8, 40, -15, 50, 0}));
  // The end dragged left of the start: P0..P3 read the other way.
  NotaDragCurveHandle(p, 3, -60, 0);
  EXPECT_EQ((std::vector<int>(p, p + 8)), (std::vector<int>{-10, 0, -20, -15, 15, -8, 5, 2}));
}

TEST(DragRulesTest, LineEndsSetTheSlopeAndMoveTheBeamBox) {
  const Rect line{0, 50, 100, 50}, box{0, 40, 100, 60};
  // The left end raised: the left is higher.
  LineShape s = NotaDragLineHandle(line, box, 0x03, 0, -10, true);
  EXPECT_EQ(s.line, (Rect{0, 40, 100, 50}));
  EXPECT_EQ(s.slope, 0x03 | kLeftHigher);
  EXPECT_EQ(s.box, (Rect{0, 30, 100, 60}));
  // Under a right-higher slope the left end moves the box's bottom.
  s = NotaDragLineHandle(line, box, kRightHigher, 0, 10, true);
  EXPECT_EQ(s.box, (Rect{0, 40, 100, 70}));
  EXPECT_EQ(s.slope, kRightHigher);
  // Levelled again: no slope bit; a bracket's box does not follow.
  s = NotaDragLineHandle({0, 50, 100, 60}, box, kRightHigher, 0, 10, false);
  EXPECT_EQ(s.slope, 0);
  EXPECT_EQ(s.box, box);
}

}  // namespace
}  // namespace qv::notation
