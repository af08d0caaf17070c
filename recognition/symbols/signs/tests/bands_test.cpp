#include <gtest/gtest.h>

#include <vector>

#include "page_painter.h"
#include "recognition/symbols/signs/bands.h"
#include "sign_pages.h"

namespace qv::rec {
namespace {

constexpr int kSpace = 20;

// Staves of height 4 * kSpace at the given tops, from x 50 to 1150.
PageAnalysis StavePage(std::initializer_list<int> tops) {
  PageAnalysis page;
  page.info.width = 1200;
  page.info.height = 2000;
  page.scale.unit = 4;
  for (int top : tops) AddLevelStave(page, 50, 1150, top, kSpace);
  return page;
}

TEST(StaveBands, ClippedAtThePageAndBetweenStaves) {
  const PageAnalysis page = StavePage({60, 400});
  StaveBands first, second;
  ASSERT_EQ(RecStaveBands(page, 0, first), 1);
  ASSERT_EQ(RecStaveBands(page, 1, second), 1);
  const int H = 4 * kSpace, centre = 60 + H / 2;
  // No stave above the first: its bands stop at the page's top.
  EXPECT_EQ(first.above.top, 0);
  EXPECT_EQ(first.stave.top, centre - H);
  EXPECT_GE(first.above.top, centre - 5 * H / 2);
  EXPECT_EQ(first.above.bottom, centre - H / 2);
  EXPECT_EQ(first.below.top, centre + H / 2);
  // Between the staves the bands keep a quarter stave clear of the other.
  EXPECT_LE(first.below.bottom, 400 - H / 4);
  EXPECT_GE(second.above.top, 60 + H + H / 4);
  EXPECT_EQ(first.stave.left, 50);
  EXPECT_EQ(first.stave.right, 1150);
  StaveBands none;
  EXPECT_EQ(RecStaveBands(page, 2, none), 0);
}

TEST(StaveBands, MeasuresBetweenBarlines) {
  PageAnalysis page = StavePage({200});
  BarlineTable& bars = page.staveBarlines[0];
  bars.header.next = 3;
  bars[1] = {400, 200, 404, 281, 0};
  bars[2] = {1135, 200, 1139, 281, 0};  // within a space of the stave's end
  const int u = 4;
  StaveBands b;
  ASSERT_EQ(RecMeasureBands(page, 0, 1, 0, b), 1);
  EXPECT_EQ(b.stave.left, 50 + u);
  EXPECT_EQ(b.stave.right, 400 - u);
  ASSERT_EQ(RecMeasureBands(page, 0, 2, 0, b), 1);
  EXPECT_EQ(b.above.left, 404 + u);
  EXPECT_EQ(b.above.right, 1135 - u);
  // A caller's lower bound moves the start on.
  ASSERT_EQ(RecMeasureBands(page, 0, 2, 500, b), 1);
  EXPECT_EQ(b.below.left, 500 + u);
  // After the last barline, right at the stave's end: nothing to search.
  EXPECT_EQ(RecMeasureBands(page, 0, 3, 0, b), 0);
  EXPECT_EQ(RecMeasureBands(page, 0, 4, 0, b), 0);
}

TEST(StaveBands, FirstMeasureAfterASystemStartRecord) {
  // Slot 1 holds the system-start record at the stave's start: the first
  // measure is slot 2 and runs from the stave's start to barline 2.
  PageAnalysis page = StavePage({200});
  BarlineTable& bars = page.staveBarlines[0];
  bars.header.next = 4;
  bars[1] = {50, 200, 54, 281, 0};
  bars[2] = {400, 200, 404, 281, 0};
  bars[3] = {800, 200, 804, 281, 0};
  FirstMeasureSlot(bars) = 2;
  const int u = 4;
  StaveBands b;
  EXPECT_EQ(RecMeasureBands(page, 0, 1, 0, b), 0);
  ASSERT_EQ(RecMeasureBands(page, 0, 2, 300, b), 1);
  EXPECT_EQ(b.below.left, 50 + u);
  EXPECT_EQ(b.below.right, 400 - u);
  ASSERT_EQ(RecMeasureBands(page, 0, 3, 0, b), 1);
  EXPECT_EQ(b.below.left, 404 + u);
}

TEST(BandRuns, CollectSubtractAndMerge) {
  const RecRect band{100, 0, 200, 40};
  std::vector<int> profile(100, 0);
  for (int x : {10, 11, 12, 40, 41, 70}) profile[static_cast<std::size_t>(x)] = 30;
  // An object over columns 138-142 takes its ink out of the band.
  const RecRect object{138, 10, 143, 30};
  EXPECT_EQ(RecSubtractProfile(band, profile, object, std::vector<int>(5, 30)), 1);
  EXPECT_EQ(RecSubtractProfile(band, profile, {300, 0, 310, 40}, std::vector<int>(10, 30)), 0);
  SegmentList above, stave, below, merged;
  for (SegmentList* l : {&above, &stave, &below}) l->Reset();
  EXPECT_EQ(RecCollectColumnRuns(20, band, profile, above), 2);  // 110-112 and 170
  EXPECT_EQ(above.words[4], 110);
  EXPECT_EQ(above.words[5], 3);
  EXPECT_EQ(above.words[7], 20);  // the band's middle
  // Runs of the other bands: one overlapping the first run's widened
  // columns by u - g, one far off.
  stave.Add(112, 2, 40, 0);
  below.Add(140, 2, 40, 0);
  EXPECT_EQ(RecMergeBandRuns(4, merged, above, stave, below), 3);
  EXPECT_EQ(merged.words[4], 110 - 2);
  EXPECT_GE(merged.words[4] + merged.words[5], 116);
  // A full list takes no more runs.
  SegmentList full;
  full.Reset();
  while (full.Add(0, 1, 1, 0)) {
  }
  const int used = full.Used();
  RecCollectColumnRuns(20, band, profile, full);
  EXPECT_EQ(full.Used(), used);
}

// Merged runs refined into boxes: each run's rows cut into the symbols
// stacked in it, runs that widen into one another joined, rows under an
// object already placed left out.
TEST(BandRuns, RefinedIntoCandidateBoxes) {
  test::PagePainter paint{1200, 600};
  constexpr int kTop = 300;
  paint.Staff(50, 1150, kTop, kSpace, 2);
  paint.Box(200, 200, 212, 230);  // above the stave
  paint.Box(200, 400, 212, 420);  // below it, in the same columns
  paint.Box(300, 200, 340, 215);  // a wide one, found as two runs
  PageAnalysis page;
  page.BuildRuns(paint.Packed());
  AddLevelStave(page, 50, 1150, kTop, kSpace);
  StaveBands bands;
  ASSERT_EQ(RecStaveBands(page, 0, bands), 1);
  struct Box {
    int x, w, h, y;
    bool operator==(const Box&) const = default;
  };
  const auto refine = [&](const SegmentList& upper) {
    SegmentList merged, lower;
    merged.Reset();
    lower.Reset();
    merged.Add(198, 16, 0, 0);
    merged.Add(300, 10, 0, 0);
    merged.Add(325, 10, 0, 0);
    EXPECT_EQ(RecRefineRuns(page, 0, bands, upper, 4, lower, 4, merged), 1);
    std::vector<Box> out;
    for (int w = merged.words[1]; w + 4 <= merged.Used(); w += 4)
      out.push_back({merged.words[static_cast<std::size_t>(w)], merged.words[static_cast<std::size_t>(w) + 1],
                     merged.words[static_cast<std::size_t>(w) + 2], merged.words[static_cast<std::size_t>(w) + 3]});
    return out;
  };
  SegmentList none;
  none.Reset();
  const std::vector<Box> got = refine(none);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (Box{198, 16, 30, 215}));
  EXPECT_EQ(got[1], (Box{198, 16, 20, 410}));
  EXPECT_EQ(got[2].h, 15);
  EXPECT_LE(got[2].x, 300);
  EXPECT_GE(got[2].x + got[2].w, 340);
  // A clef already placed over the first symbol: only the one below it.
  SegmentList placed;
  placed.Reset();
  placed.Add(195, 190, 215, 232);
  const std::vector<Box> under = refine(placed);
  ASSERT_FALSE(under.empty());
  EXPECT_EQ(under[0], (Box{198, 16, 20, 410}));
}

}  // namespace
}  // namespace qv::rec
