#include "recognition/layout/barline_checks.h"

#include <gtest/gtest.h>

#include "page_painter.h"
#include "recognition/layout/page_analysis.h"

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
  } cases[] = {{"plain", {}, 1}, {"thick at the top", {498, 101, 505, 121}, 0}, {"thick at the bottom", {498, 161, 505, 181}, 0}};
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

}  // namespace
}  // namespace qv::rec
