#include <gtest/gtest.h>

#include "page_painter.h"
#include "recognition/localizer.h"
#include "recognition/symbols/stem_passes.h"

namespace qv::rec {
namespace {

using test::PagePainter;

constexpr int kSpace = 20, kTop = 200, kBottomLine = kTop + 4 * kSpace;

int StepY(int step) { return kBottomLine - (step - kStaveBottomStep) * kSpace / 2; }

void Head(PagePainter& p, int stemX, int step, bool hollow) {
  const int y = StepY(step);
  const double cx = stemX - 11.5, cy = y + 0.5, a = 12, b = 10, ring = 4;
  for (int yy = y - 12; yy <= y + 12; ++yy)
    for (int x = stemX - 26; x <= stemX + 2; ++x) {
      const double dx = (x + 0.5 - cx) / a, dy = (yy + 0.5 - cy) / b;
      const double ix = (x + 0.5 - cx) / (a - ring), iy = (yy + 0.5 - cy) / (b - ring / 2);
      if (dx * dx + dy * dy <= 1 && (!hollow || ix * ix + iy * iy >= 1)) p.Set(x, yy);
    }
  for (int s = 138; s <= step; s += 2) p.Line(int(cx) - 18, int(cx) + 18, StepY(s), 2);
  p.Box(stemX, y - 70, stemX + 3, y + 1);
}

TEST(StemPasses, StaveNotesReachTheEngineRightToLeft) {
  PagePainter paint(600, 600);
  paint.Staff(40, 560, kTop, kSpace, 2);
  Head(paint, 200, 133, false);
  Head(paint, 300, 130, true);
  Head(paint, 400, 139, false);
  PageAnalysis page;
  page.BuildRuns(paint.Packed());
  page.staves.Count = 1;
  StaveEntry& e = page.staves.entries[0];
  e.Spacing = kSpace;
  e.ColumnLevel = 10;  // five lines of 2
  e.SampleCount = 2;
  e.StartX = 40;
  e.EndX = 560;
  for (int i = 1; i <= 2; ++i) {
    e.Samples[static_cast<std::size_t>(i)].x = i == 1 ? 40 : 560;
    for (int l = 0; l < 5; ++l) e.Samples[static_cast<std::size_t>(i)].y[l] = kTop + kSpace * l;
  }
  RecClearEngine();
  RecInitStaveParams(0, &e, &page.info, 23, 25);
  CLocStemFinder finder;
  RecFindStaveStems(page, 0, finder);
  const StaveRecord& r = *RecEngine().GetStave(0);
  ASSERT_EQ(r.stemCount, 3u);
  const int lefts[] = {400, 300, 200}, steps[] = {139, 130, 133}, kinds[] = {1, 0, 1};
  for (std::size_t i = 0; i < 3; ++i) {
    const StemSlot& s = r.stems[i];
    EXPECT_EQ(s.box.left, lefts[i]);
    ASSERT_EQ(s.heads.count, 1) << i;
    EXPECT_EQ(s.heads.notes[0].step, steps[i]);
    EXPECT_EQ(s.heads.notes[0].kind, kinds[i]);
    EXPECT_EQ(s.noteCount, 1);
  }
  RecClearEngine();
}

}  // namespace
}  // namespace qv::rec
