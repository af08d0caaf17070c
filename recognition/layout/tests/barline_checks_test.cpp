#include "recognition/layout/barline_checks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "page_painter.h"
#include "recognition/layout/page_analysis.h"
#include "recognition/layout/page_layout.h"

namespace qv::rec {
namespace {

using test::PagePainter;

// A system barline placed inside a stave (lines 20 apart, top line at 100)
// is a barline only when its ends are plain: a stroke whose columns near
// an outer line are all ink, as wide as the strips beside it, is refused.
TEST(InteriorBarline, AStrokeThickenedAtAnOuterLineIsRefused) {
  const struct {
    const char* name;
    RecRect blot;  // extra ink hugging the stroke; empty for none
    int answer;
  } cases[] = {{"plain", {}, 1},
               {"thick at the top", {498, 101, 505, 121}, 0},
               {"thick at the bottom", {498, 161, 505, 181}, 0}};
  for (const auto& c : cases) {
    PagePainter p(1000, 300);
    p.Staff(100, 900, 100, 20, 3);
    p.Box(500, 100, 503, 183);
    if (c.blot.right > c.blot.left) p.Box(c.blot.left, c.blot.top, c.blot.right, c.blot.bottom);
    PageAnalysis page;
    const RecPackedPage packed = p.Packed();
    page.scale = packed.scale;
    page.BuildRuns(packed);
    StaveEntry e;
    e.Spacing = 20;
    e.ColumnLevel = 16;
    e.StartX = 100;
    e.EndX = 900;
    EXPECT_EQ(RecTestInteriorBarline(page, e, {500, 101, 503, 181}, e.ColumnLevel / 8 + e.Spacing), c.answer) << c.name;
  }
}

// A lone stave's barline is judged by the ink beside it between the outer
// lines: both outer lines broken just left of a barline (as a scan may
// break them) leave it a barline. Read over the outer lines, the two sides
// would differ by both breaks and the barline would be lost.
TEST(LoneStaveBarline, OuterLineBreaksBesideItKeepIt) {
  for (bool breaks : {false, true}) {
    PagePainter p(2000, 800);
    p.Staff(150, 1850, 300, 20, 4);
    for (int x : {600, 1100, 1600}) p.Box(x, 300, x + 3, 384);
    if (breaks)
      for (int y : {300, 301, 302, 303, 380, 381, 382, 383})
        for (int x = 1092; x < 1100; ++x) p.Set(x, y, false);
    PageAnalysis page;
    ASSERT_EQ(RecAnalysePageLayout(page, p.Packed()), 1);
    ASSERT_EQ(page.staves.Count, 1);
    const BarlineTable& t = page.staveBarlines[0];
    std::vector<int> xs;
    for (int i = 1; i < t.Next(); ++i)
      if (t[i].kind != KindBits(BarlineKind::None)) xs.push_back(t[i].left);
    ASSERT_EQ(xs.size(), 3u) << breaks;
    EXPECT_NEAR(xs[1], 1100, 2) << breaks;
  }
}

// Across the gap between two joined staves, an arpeggio's wavy line with a
// straight stroke close on its right is no barline: the probe kept off the
// stroke shows the wavy line alone. A straight line there is one.
TEST(GapBarline, AWavyLineBesideAStrokeIsRefused) {
  for (bool wavy : {false, true}) {
    PagePainter p(2000, 900);
    p.Staff(150, 1850, 300, 20, 3);
    p.Staff(150, 1850, 500, 20, 3);
    for (int x : {150, 1847}) p.Box(x, 300, x + 3, 584);
    if (wavy) {
      p.Wavy(1000, 300, 584, 20, 20, 2);
    } else {
      p.Box(1000, 300, 1004, 584);
    }
    p.Box(1011, 383, 1014, 500);
    PageAnalysis page;
    ASSERT_EQ(RecAnalysePageLayout(page, p.Packed()), 1);
    ASSERT_EQ(page.staves.Count, 2);
    const BarlineTable& t = page.gapBarlines[1];
    int found = 0;
    for (int i = 1; i < t.Next(); ++i) found += t[i].kind != 0 && std::abs(t[i].left - 1000) < 8;
    EXPECT_EQ(found, wavy ? 0 : 1) << wavy;
  }
}

}  // namespace
}  // namespace qv::rec
