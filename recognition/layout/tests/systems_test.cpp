#include "recognition/layout/systems.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "page_painter.h"
#include "recognition/layout/page_analysis.h"

namespace qv::rec {
namespace {

using test::PagePainter;

// The painted page with one stave entry for each top: lines `spacing` apart,
// two samples, at startX and endX, which are also the stave's ends.
void LoadStaves(PageAnalysis& page, const PagePainter& p, std::initializer_list<int> tops, int spacing, int startX,
                int endX) {
  const RecPackedPage packed = p.Packed();
  page.scale = packed.scale;
  page.BuildRuns(packed);
  page.staves.Count = static_cast<int>(tops.size());
  std::size_t k = 0;
  for (int top : tops) {
    StaveEntry& e = page.staves.entries[k++];
    e.Spacing = spacing;
    e.SampleCount = 2;
    e.StartX = startX;
    e.EndX = endX;
    for (int i = 1; i <= 2; ++i) {
      StaveSample& sample = e.Samples[static_cast<std::size_t>(i)];
      sample.x = i == 1 ? startX : endX;
      for (int line = 0; line < 5; ++line) sample.y[line] = top + line * spacing + 1;
    }
  }
}

// Two staves, lines 20 apart from x 100 to 800, whose recorded ends stop at
// 792, inside a barline 786..799 wide drawn down each stave; `throughGap`
// draws it across the gap between them too.
struct TwoStaves {
  static constexpr int kSpacing = 20, kUpperTop = 100, kLowerTop = 300, kEndX = 792;
  PageAnalysis page;

  explicit TwoStaves(bool throughGap) {
    PagePainter p(1000, 500);
    p.Staff(100, 800, kUpperTop, kSpacing);
    p.Staff(100, 800, kLowerTop, kSpacing);
    if (throughGap) {
      p.Box(786, kUpperTop, 800, kLowerTop + 4 * kSpacing + 3);
    } else {
      p.Box(786, kUpperTop, 800, kUpperTop + 4 * kSpacing + 3);
      p.Box(786, kLowerTop, 800, kLowerTop + 4 * kSpacing + 3);
    }
    LoadStaves(page, p, {kUpperTop, kLowerTop}, kSpacing, 100, kEndX);
  }
};

// Where a barline runs through the gap at the staves' ends, each stave's
// end moves right to the barline's last column that fills seven eighths of
// the stave's band; without one the ends stay.
TEST(SystemGrouping, AnEndBarlineThroughTheGapCarriesTheEndsToItsRightEdge) {
  const struct {
    bool throughGap;
    int endX;
  } cases[] = {{true, 799}, {false, TwoStaves::kEndX}};
  for (const auto& c : cases) {
    TwoStaves s(c.throughGap);
    ASSERT_EQ(RecGroupSystems(s.page), 1);
    for (int k = 0; k < 2; ++k)
      EXPECT_EQ(s.page.staves.entries[static_cast<std::size_t>(k)].EndX, c.endX) << c.throughGap << " " << k;
  }
}

// Four staves 20 apart starting at x 150, tops 200 apart, joined at their
// starts by strokes through the gaps at the given x (3 wide).
PageAnalysis FourStavesJoinedAt(const int (&strokes)[3]) {
  PagePainter p(1000, 1000);
  constexpr int kSpacing = 20;
  for (int k = 0; k < 4; ++k) p.Staff(150, 900, 100 + 200 * k, kSpacing);
  for (int k = 0; k < 3; ++k) p.Box(strokes[k], 100 + 200 * k + 4 * kSpacing, strokes[k] + 3, 100 + 200 * (k + 1) + 3);
  PageAnalysis page;
  LoadStaves(page, p, {100, 300, 500, 700}, kSpacing, 150, 900);
  return page;
}

// A joined stave's start is moved to the start of the pair below it only
// when that start lies apart from the starts of both earlier pairs: here the
// third pair's start (168) is close to the first pair's (174), so the second
// stave keeps the second pair's start (180).
TEST(SystemGrouping, AStartIsAlignedOnlyWhenApartFromBothEarlierPairs) {
  PageAnalysis page = FourStavesJoinedAt({176, 182, 170});
  ASSERT_EQ(RecGroupSystems(page), 1);
  const auto& e = page.staves.entries;
  EXPECT_EQ(e[0].StartX, 174);
  EXPECT_EQ(e[1].StartX, 180);
  EXPECT_EQ(e[1].StartGapFlags & kFlagBelow, 0);
  EXPECT_EQ(e[2].StartX, 168);
  EXPECT_EQ(e[3].StartX, 168);
  for (int k = 0; k < 3; ++k) EXPECT_NE(e[static_cast<std::size_t>(k)].JoinFlags & kFlagBelow, 0) << k;
}

// A sample whose top line followed the short ledger lines of a run of notes
// above the stave, the four lines below it where the sample has them: the
// refined sample has the stave's five lines, the top one a spacing above
// the second, not the ledger's row and the four lines shifted up by one.
TEST(StaveSamples, ATopLineOnALedgerIsPlacedAboveTheSecondLine) {
  constexpr int kSpacing = 20, kTop = 200;
  PagePainter p(1000, 500);
  p.Staff(100, 900, kTop, kSpacing);
  for (const int x : {430, 480}) p.Line(x, x + 30, kTop - kSpacing, 3);  // ledger lines
  PageAnalysis page;
  LoadStaves(page, p, {kTop}, kSpacing, 100, 900);
  StaveEntry& e = page.staves.entries[0];
  e.SampleCount = 3;
  e.Samples[3] = e.Samples[2];
  StaveSample& middle = e.Samples[2];
  middle.x = 480;
  middle.y[0] = kTop - kSpacing + 1;
  RecRefineStaveSamples(page);
  for (int line = 0; line < 5; ++line) EXPECT_EQ(middle.y[line], kTop + line * kSpacing + 1) << line;
}

}  // namespace
}  // namespace qv::rec
