#include "recognition/layout/systems.h"

#include <gtest/gtest.h>

#include "page_painter.h"
#include "recognition/layout/page_analysis.h"

namespace qv::rec {
namespace {

using test::PagePainter;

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
    const RecPackedPage packed = p.Packed();
    page.scale = packed.scale;
    page.BuildRuns(packed);
    page.staves.Count = 2;
    for (int k = 0; k < 2; ++k) {
      StaveEntry& e = page.staves.entries[static_cast<std::size_t>(k)];
      const int top = k == 0 ? kUpperTop : kLowerTop;
      e.Spacing = kSpacing;
      e.SampleCount = 2;
      e.StartX = 100;
      e.EndX = kEndX;
      for (int i = 1; i <= 2; ++i) {
        e.Samples[static_cast<std::size_t>(i)].x = i == 1 ? 100 : kEndX;
        for (int line = 0; line < 5; ++line) e.Samples[static_cast<std::size_t>(i)].y[line] = top + line * kSpacing + 1;
      }
    }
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

}  // namespace
}  // namespace qv::rec
