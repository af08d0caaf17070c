#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "recognition/engine/localizer.h"
#include "recognition/symbols/beam_list.h"
#include "recognition/symbols/stem_passes.h"
#include "symbol_pages.h"

namespace qv::rec {
namespace {

using test::PagePainter;

constexpr int kSpace = 20, kTop = 200, kBottomLine = kTop + 4 * kSpace, kBeam = 10;

StemCandidate Beam(int x1, int y1, int x2, double slope, std::vector<int> stems, int end) {
  StemCandidate c;
  c.beam.present = 1;
  c.beam.x1 = x1, c.beam.y1 = y1, c.beam.x2 = x2;
  c.beam.y2 = y1 + static_cast<int>(std::lround((x2 - x1) * slope));
  c.beam.slope = slope;
  c.beam.thickness = kBeam;
  c.beam.lines = 1;
  for (const int s : stems) c.AddStem(0, s, end);
  return c;
}

// Two lines over the same stems: the one further from the heads stays
// (higher over stems rising from their heads, lower under falling ones).
TEST(MergeSharedStems, TheLineFurtherFromTheHeadsStays) {
  CLocalizer engine;
  StaveRecord& r = *engine.GetStave(0);
  r.stemCount = 3;
  for (int i = 0; i < 3; ++i) r.stems[static_cast<std::size_t>(i)].box = RecRect{100 + 50 * i, 150, 103 + 50 * i, 300};
  struct Case {
    const char* what;
    int yFirst, ySecond, end;
    bool dropFirst;
  } cases[] = {
      {"stems up, the second higher", 200, 185, 0, true},
      {"stems up, the first higher", 185, 200, 0, false},
      {"stems down, the second lower", 300, 315, 1, true},
      {"stems down, the first lower", 315, 300, 1, false},
  };
  for (const Case& k : cases) {
    StemCandidate a = Beam(100, k.yFirst, 153, 0.0, {0, 1}, k.end), b = Beam(100, k.ySecond, 153, 0.0, {0, 1}, k.end);
    bool dropFirst = !k.dropFirst;
    ASSERT_TRUE(RecMergeSharedStems(engine, a, b, dropFirst)) << k.what;
    EXPECT_EQ(dropFirst, k.dropFirst) << k.what;
  }
  // No stem shared: no merge.
  StemCandidate a = Beam(100, 200, 153, 0.0, {0, 1}, 0), b = Beam(100, 185, 153, 0.0, {2}, 0);
  bool dropFirst = false;
  EXPECT_FALSE(RecMergeSharedStems(engine, a, b, dropFirst));
}

// The line kept takes the stems only the other held, blends the other's
// slope by their lengths and reaches to the columns of its new stem.
TEST(MergeSharedStems, TheKeptLineTakesTheOthersStems) {
  CLocalizer engine;
  StaveRecord& r = *engine.GetStave(0);
  r.stemCount = 3;
  for (int i = 0; i < 3; ++i) r.stems[static_cast<std::size_t>(i)].box = RecRect{100 + 50 * i, 150, 103 + 50 * i, 300};
  StemCandidate kept = Beam(100, 185, 153, 0.0, {0, 1}, 0), other = Beam(100, 200, 203, 0.2, {0, 1, 2}, 0);
  bool dropFirst = true;
  ASSERT_TRUE(RecMergeSharedStems(engine, kept, other, dropFirst));
  EXPECT_FALSE(dropFirst);
  EXPECT_EQ(kept.count, 3);
  EXPECT_TRUE(kept.HasEntry(0, 2, 0));
  const double slope = 0.2 * 103.0 / 156.0;  // lengths 53 and 103
  EXPECT_NEAR(kept.beam.slope, slope, 1e-9);
  EXPECT_EQ(kept.beam.x1, 100);
  EXPECT_EQ(kept.beam.x2, 203);
  EXPECT_EQ(kept.beam.y2, 185 + static_cast<int>(103 * slope + 0.5));
}

// A steep beam between two stems far apart: each stem measures only its
// own part of it, and the parts join into one beam holding both stems.
TEST(ArrangeBeams, TheMeasuredPartsOfOneSteepBeamJoin) {
  PagePainter paint(600, 600);
  paint.Staff(40, 560, kTop, kSpace, 2);
  const RecRect a = test::PaintStemUpNote(paint, 200, 128, false, kBottomLine, kSpace);
  const RecRect b = test::PaintStemUpNote(paint, 320, 132, false, kBottomLine, kSpace);
  const double slope = double(b.top - a.top) / (b.right - a.left);
  for (int x = a.left; x < b.right; ++x) {
    const int y = a.top + static_cast<int>(std::lround((x - a.left) * slope));
    paint.Box(x, y, x + 1, y + kBeam);
  }
  PageAnalysis page;
  page.BuildRuns(paint.Packed());
  page.staves.Count = 1;
  StaveEntry& e = page.staves.entries[0];
  e = test::MakeStaveEntry(kTop, kSpace, 40, 560);
  CLocalizer engine;
  RecInitStaveParams(engine, 0, &e, &page.info, 23, 25);
  CLocStemFinder finder;
  RecFindStaveStems(engine, page, 0, finder);
  const StaveRecord& r = *engine.GetStave(0);
  ASSERT_EQ(r.stemCount, 2u);
  ASSERT_EQ(RecArrangeBeams(engine, page), 1);
  EXPECT_EQ(engine.stemList.GetBeamStemCount(0), 2);
  for (std::uint32_t i = 0; i < r.stemCount; ++i) {
    const BeamAttachment& at = r.stems[i].beams[0];
    EXPECT_EQ(at.leftLines + at.rightLines, 1) << i;
  }
}

}  // namespace
}  // namespace qv::rec
