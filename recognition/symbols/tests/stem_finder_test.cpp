#include <gtest/gtest.h>

#include "recognition/engine/object_lists.h"
#include "recognition/symbols/stem_finder.h"
#include "symbol_pages.h"

namespace qv::rec {
namespace {

using test::PagePainter;

constexpr int kSpace = 20;  // S: t_rise 8, t_gap 6, t_width 6
constexpr int kTop = 200;   // top line; the bottom line at 280

StaveEntry MakeStave(int top) { return test::MakeStaveEntry(top, kSpace, 40, 560); }

struct StemPage : ::testing::Test {
  PagePainter paint{600, 600};
  PageAnalysis page;
  StaveEntry stave = MakeStave(kTop);
  CLocStemFinder finder;
  std::array<RecRect, 3> regions{RecRect{50, 120, 550, 360}, RecRect{50, 120, 550, 360}, RecRect{50, 120, 550, 360}};

  void SetUp() override { paint.Staff(40, 560, kTop, kSpace, 2); }
  void Stem(int x, int top, int bottom, int width = 3) { paint.Box(x, top, x + width, bottom); }
  void Find(const StaveEntry* prev = nullptr, const StaveEntry* next = nullptr) {
    page.BuildRuns(paint.Packed());
    finder.SelectStave(0);
    finder.FindStems(page, prev, stave, next, regions);
  }
  std::vector<RecRect> Strokes() const {
    std::vector<RecRect> out;
    for (int i = 0; i < finder.Count(); ++i) out.push_back(finder.Stroke(i));
    return out;
  }
};

bool Same(const RecRect& a, const RecRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(StemPage, StaffLinesAloneGiveNothing) {
  Find();
  EXPECT_EQ(finder.Count(), 0);
  EXPECT_EQ(finder.rise, 8);
  EXPECT_EQ(finder.gap, 6);
  EXPECT_EQ(finder.widthLimit, 6);
  EXPECT_EQ(finder.probes, 4);
}

TEST_F(StemPage, FindsStemsRightToLeft) {
  Stem(200, 180, 260);
  Stem(400, 230, 330);
  Stem(300, 150, 171);  // S + 1 tall, above the stave
  Find();
  const auto s = Strokes();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_TRUE(Same(s[0], RecRect{400, 230, 403, 330}));
  EXPECT_TRUE(Same(s[1], RecRect{300, 150, 303, 171}));
  EXPECT_TRUE(Same(s[2], RecRect{200, 180, 203, 262}));  // on a line: its ink counts
}

TEST_F(StemPage, StrokeOfOneSpaceOrFullWidthIsRejected) {
  Stem(200, 150, 170);     // exactly S tall
  Stem(300, 150, 190, 6);  // as wide as the limit
  Stem(400, 150, 190, 5);
  Find();
  const auto s = Strokes();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_TRUE(Same(s[0], RecRect{400, 150, 405, 190}));
}

// A stave as drawn at 600 dpi: lines 3 thick, 42 apart. Its stems are 5 or
// 6 pixels wide by how they fall on the pixel grid: narrower than a fifth
// of a space, they are stems however thin the lines; a stroke a fifth of a
// space wide is not.
TEST(StemPage600, StemsOfALargeStaveKeepTheirWidth) {
  constexpr int kSpace600 = 42, kTop600 = 150;
  PagePainter paint{600, 500};
  paint.Staff(40, 560, kTop600, kSpace600, 3);
  StaveEntry stave = test::MakeStaveEntry(kTop600, kSpace600, 40, 560);
  stave.ColumnLevel = 15;
  const struct {
    int x, width;
    bool stem;
  } cases[] = {{150, 5, true}, {250, 6, true}, {350, 7, true}, {450, 8, false}};
  for (const auto& c : cases) paint.Box(c.x, 120, c.x + c.width, 280);
  PageAnalysis page;
  page.BuildRuns(paint.Packed());
  CLocStemFinder finder;
  finder.SelectStave(0);
  const RecRect all{50, 60, 550, 400};
  finder.FindStems(page, nullptr, stave, nullptr, {all, all, all});
  for (const auto& c : cases) {
    bool found = false;
    for (int i = 0; i < finder.Count(); ++i) found |= Same(finder.Stroke(i), RecRect{c.x, 120, c.x + c.width, 280});
    EXPECT_EQ(found, c.stem) << "a stroke " << c.width << " wide";
  }
}

TEST_F(StemPage, ShortGapsAreBridgedLongerOnesSplit) {
  // Gaps inside the second space (222..240): 6 rows bridged, 7 not.
  Stem(200, 170, 225);
  Stem(200, 231, 300);
  Stem(400, 170, 225);
  Stem(400, 232, 300);
  Find();
  const auto s = Strokes();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_TRUE(Same(s[0], RecRect{400, 232, 403, 300}));
  EXPECT_TRUE(Same(s[1], RecRect{400, 170, 403, 225}));
  EXPECT_TRUE(Same(s[2], RecRect{200, 170, 203, 300}));
}

TEST_F(StemPage, StrokeNearerTheNextStaveIsLeftToIt) {
  const StaveEntry next = MakeStave(420);
  paint.Staff(40, 560, 420, kSpace, 2);
  Stem(200, 380, 415);  // just above the next stave
  Stem(300, 285, 320);  // just below this one
  regions.fill(RecRect{50, 120, 550, 420});
  Find(nullptr, &next);
  const auto s = Strokes();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].left, 300);
}

TEST_F(StemPage, ObjectsCutOrSwallowStrokes) {
  Stem(200, 150, 260);
  Stem(300, 150, 190);
  Stem(400, 100, 190);
  CLocObjectList objects;
  objects.AddItem(0, RecRect{195, 240, 215, 270});  // over the stem's foot
  objects.AddItem(0, RecRect{290, 140, 320, 200});  // the whole stroke
  objects.AddItem(0, RecRect{390, 120, 410, 130});  // across, the lower part longer
  finder.SetObjects(&objects, nullptr);
  Find();
  const auto s = Strokes();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_TRUE(Same(s[0], RecRect{400, 130, 403, 190}));
  EXPECT_TRUE(Same(s[1], RecRect{200, 150, 203, 240}));
}

TEST(StemList, MergesKeepsOrderAndRefusesPastTheTable) {
  CLocStemFinder f;
  f.AddStroke({200, 100, 203, 150});
  f.AddStroke({300, 100, 303, 150});
  f.AddStroke({300, 200, 303, 250});
  f.AddStroke({200, 140, 203, 200});  // same columns, overlapping: one stroke
  f.AddStroke({198, 104, 201, 205});  // same height: joins, moves by its new left
  ASSERT_EQ(f.Count(), 3);
  EXPECT_TRUE(Same(f.Stroke(0), RecRect{300, 200, 303, 250}));
  EXPECT_TRUE(Same(f.Stroke(1), RecRect{300, 100, 303, 150}));
  EXPECT_TRUE(Same(f.Stroke(2), RecRect{198, 100, 203, 205}));

  f.Reset();
  for (int i = 0; i < kMaxStemStrokes; ++i) f.AddStroke({10 * i, 0, 10 * i + 3, 50});
  f.AddStroke({-100, 0, -97, 50});
  EXPECT_EQ(f.Count(), kMaxStemStrokes);
  EXPECT_EQ(f.Stroke(kMaxStemStrokes - 1).left, 0);
  f.SelectStave(3);
  EXPECT_EQ(f.Count(), 0);
}

TEST(StemList, RemoveCoveredDropsTheInnerOfANeighbourPair) {
  CLocStemFinder f;
  f.AddStroke({300, 100, 303, 200});
  f.AddStroke({300, 120, 302, 130});  // merged: same columns
  ASSERT_EQ(f.Count(), 1);
  f.Reset();
  // Neighbours that nest without merging: the inner one goes.
  f.AddStroke({310, 100, 320, 200});
  f.AddStroke({311, 150, 314, 160});
  f.AddStroke({100, 100, 103, 200});
  ASSERT_EQ(f.Count(), 3);
  f.RemoveCovered();
  ASSERT_EQ(f.Count(), 2);
  EXPECT_TRUE(Same(f.Stroke(0), RecRect{310, 100, 320, 200}));
  EXPECT_EQ(f.Stroke(1).left, 100);
}

}  // namespace
}  // namespace qv::rec
