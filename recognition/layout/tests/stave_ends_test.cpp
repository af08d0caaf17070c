#include "recognition/layout/stave_ends.h"

#include <gtest/gtest.h>

#include <vector>

#include "page_painter.h"
#include "recognition/layout/page_analysis.h"

namespace qv::rec {
namespace {

using test::PagePainter;

// Six lines 20 pixels apart whose polylines start at x 300; the first five
// are inked from `inkFrom`, the sixth from `sixthFrom`. Each polyline's
// left end sits one row below its line's top row, so a placed end shows.
struct SixLines {
  static constexpr int kSpacing = 20, kTop = 100, kStart = 300, kEnd = 900, kThickness = 3;
  PageAnalysis page;
  StaveLineSet set;

  SixLines(int inkFrom, int sixthFrom) {
    PagePainter p(1000, 400);
    for (int k = 0; k < 6; ++k) p.Line(k < 5 ? inkFrom : sixthFrom, kEnd, kTop + k * kSpacing, kThickness);
    const RecPackedPage packed = p.Packed();
    page.scale = packed.scale;
    page.BuildRuns(packed);
    set.FirstSlot = 1;
    set.EndSlot = 7;
    set.LineSpacing = kSpacing;
    set.LeftX1 = kStart;
    set.LeftCount1 = 6;
    set.LeftSlot1 = 1;
    set.RightX1 = kEnd;
    set.RightCount1 = 6;
    set.RightSlot1 = 1;
    for (int k = 0; k < 6; ++k) {
      StaveLinePolyline& l = set.lines[static_cast<std::size_t>(k + 1)];
      const int y = kTop + k * kSpacing + 1;
      l.first = StaveLinePolyline::kNewFirst;
      l.end = StaveLinePolyline::kNewEnd;
      l.p[StaveLinePolyline::kNewFirst] = {kStart, y};
      l.p[StaveLinePolyline::kCoreA] = {500, y};
      l.p[StaveLinePolyline::kCoreB] = {700, y};
      l.p[StaveLinePolyline::kNewLast] = {kEnd, y};
    }
  }
};

// The left-end search with row profiles over [260, 420): an outer line much
// shorter than the others is dropped from the lines found, and with it from
// their average, which must reach half the window (80) for the end to be
// placed on the rows found.
TEST(StaveEnds, AnOuterLineDroppedFromTheSearchLeavesTheAverageToo) {
  const struct {
    int inkFrom;  // the five lines' ink in the window: 420 - inkFrom
    bool placed;
  } cases[] = {{345, false}, {330, true}};
  for (const auto& c : cases) {
    SixLines s(c.inkFrom, 390);
    std::vector<int> work;
    RecReachStaveEnd(s.page, s.set, 0, 0, work);
    for (int k = 0; k < 5; ++k) {
      const RecPoint& front = s.set.lines[static_cast<std::size_t>(k + 1)].Front();
      EXPECT_EQ(front.x, SixLines::kStart) << c.inkFrom << " line " << k;
      EXPECT_EQ(front.y, SixLines::kTop + k * SixLines::kSpacing + (c.placed ? 0 : 1)) << c.inkFrom << " line " << k;
    }
    // The dropped line keeps its end either way.
    EXPECT_EQ(s.set.lines[6].Front().y, SixLines::kTop + 5 * SixLines::kSpacing + 1) << c.inkFrom;
  }
}

// With fewer than five lines found the search gives up on the left end and
// moves the first point of every long line 16 spacings (320) inwards. Here
// the first segments are only 200 long: the moved ends pass their second
// points, which go, so that every line's points stay ordered by x.
TEST(StaveEnds, AnEndMovedInwardsPastItsNeighbourKeepsTheLineInOrder) {
  SixLines s(2000, 2000);  // no ink at all: the lines below are painted apart
  PagePainter p(1000, 400);
  for (int k = 0; k < 3; ++k) p.Line(SixLines::kStart, SixLines::kEnd, SixLines::kTop + k * SixLines::kSpacing, 3);
  const RecPackedPage packed = p.Packed();
  s.page.BuildRuns(packed);
  std::vector<int> work;
  RecReachStaveEnd(s.page, s.set, 0, 0, work);
  for (int k = 1; k <= 6; ++k) {
    const StaveLinePolyline& l = s.set.lines[static_cast<std::size_t>(k)];
    EXPECT_EQ(l.Front().x, SixLines::kStart + 16 * SixLines::kSpacing) << "line " << k;
    for (int i = l.first + 1; i < l.end; ++i) EXPECT_LT(l.p[i - 1].x, l.p[i].x) << "line " << k << " point " << i;
  }
}

}  // namespace
}  // namespace qv::rec
