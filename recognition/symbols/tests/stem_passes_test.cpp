#include <gtest/gtest.h>

#include "recognition/engine/localizer.h"
#include "recognition/symbols/stem_passes.h"
#include "symbol_pages.h"

namespace qv::rec {
namespace {

using test::PagePainter;

constexpr int kSpace = 20, kTop = 200, kBottomLine = kTop + 4 * kSpace;

void Head(PagePainter& p, int stemX, int step, bool hollow) {
  test::PaintStemUpNote(p, stemX, step, hollow, kBottomLine, kSpace);
}

// Runs the note pass over one stave of the painted page.
const StaveRecord& FindStems(CLocalizer& engine, const PagePainter& paint, PageAnalysis& page, int musicStart = 0) {
  page.BuildRuns(paint.Packed());
  page.staves.Count = 1;
  StaveEntry& e = page.staves.entries[0];
  e = test::MakeStaveEntry(kTop, kSpace, 40, 560);
  RecInitStaveParams(engine, 0, &e, &page.info, 23, 25);
  CLocStemFinder finder;
  RecFindStaveStems(engine, page, 0, finder, musicStart);
  return *engine.GetStave(0);
}

TEST(StemPasses, StaveNotesReachTheEngineRightToLeft) {
  PagePainter paint(600, 600);
  paint.Staff(40, 560, kTop, kSpace, 2);
  Head(paint, 200, 133, false);
  Head(paint, 300, 130, true);
  Head(paint, 400, 139, false);
  PageAnalysis page;
  CLocalizer engine;
  const StaveRecord& r = FindStems(engine, paint, page);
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
}

TEST(StemPasses, NoStemsLeftOfTheMusicStart) {
  // A note stamped where the clef stands: left of the music start its
  // stroke is the clef's, not a stem.
  PagePainter paint(600, 600);
  paint.Staff(40, 560, kTop, kSpace, 2);
  Head(paint, 100, 133, false);
  Head(paint, 300, 133, false);
  PageAnalysis page;
  CLocalizer engine;
  const StaveRecord& r = FindStems(engine, paint, page, 150);
  ASSERT_EQ(r.stemCount, 1u);
  EXPECT_EQ(r.stems[0].box.left, 300);
}

}  // namespace
}  // namespace qv::rec
