/*
 * Paints synthetic stave pages, runs the stem pass over them and checks which stems and noteheads
 * land in the engine's stave record; a separate table-driven test covers how staves share a beam
 * thickness. The stem tests follow one path: the painted page becomes runs, a stave entry supplies
 * the geometry, the stave parameters are set up from that entry, and the pass then fills the
 * record. Painted positions and steps double as the expected results, so the painter and the stave
 * entry must agree on top, spacing and ends.
 */
#include <gtest/gtest.h>

#include <vector>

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
  // The order matters: runs, stave entry, parameters taken from that entry, and the pass last,
  // since it is handed the page and engine prepared here. The result is a reference obtained from
  // the engine, so the caller's engine must outlive it.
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
  // The notes were painted from left to right, so slot 0 holds the last one painted. Kind is 0 for
  // the hollow head at step 130 and 1 for the two filled ones.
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
  // The start at 150 falls between the two strokes, so the one at 100 is dropped and the one at
  // 300 becomes slot 0.
  const StaveRecord& r = FindStems(engine, paint, page, 150);
  ASSERT_EQ(r.stemCount, 1u);
  EXPECT_EQ(r.stems[0].box.left, 300);
}

TEST(StemPasses, AStaveWithMoreStemsThanItsTableKeepsTheNotesOfThoseLoaded) {
  // 300 notes: the table holds 255 stems; those get their heads, the rest
  // of the stave is left out instead of the whole stave.
  constexpr int kNotes = 300, kPitch = 32, kFirst = 80;
  // The last note stands at 80 + 299 * 32 = 9648 on a page 9720 wide. FindStems ends its stave at
  // 560, so the set-up is spelled out here with the wider stave.
  const int width = kFirst + kNotes * kPitch + 40;
  PagePainter paint(width, 600);
  paint.Staff(40, width - 20, kTop, kSpace, 2);
  for (int i = 0; i < kNotes; ++i) Head(paint, kFirst + i * kPitch, 133, false);
  PageAnalysis page;
  page.BuildRuns(paint.Packed());
  page.staves.Count = 1;
  StaveEntry& e = page.staves.entries[0];
  e = test::MakeStaveEntry(kTop, kSpace, 40, width - 20);
  CLocalizer engine;
  RecInitStaveParams(engine, 0, &e, &page.info, 23, 25);
  CLocStemFinder finder;
  ASSERT_NO_THROW(RecFindStaveStems(engine, page, 0, finder, 0));
  const StaveRecord& r = *engine.GetStave(0);
  ASSERT_EQ(r.stemCount, static_cast<unsigned>(kMaxStemsUsed));
  for (int i = 0; i < kMaxStemsUsed; ++i) {
    const StemSlot& s = r.stems[static_cast<std::size_t>(i)];
    // Slots fill from the right: slot 0 is at 9648 and slot 254 at 80 + 45 * 32 = 1520, so the 45
    // leftmost notes are the ones left out.
    EXPECT_EQ(s.box.left, kFirst + (kNotes - 1 - i) * kPitch) << i;
    EXPECT_EQ(s.heads.count, 1) << i;
  }
}

// Staves of one size share the thickness the well-measured ones give; a
// stave a sixth larger or smaller keeps each its own.
TEST(PoolBeamThickness, StavesOfOneSizeShareTheirMean) {
  struct Stave {
    int height, mean, samples;
  };
  struct Case {
    const char* what;
    std::vector<Stave> staves;
    int pooled;
    std::vector<int> after;
  };
  for (const Case& k : {
           // The means count equally, whatever their samples: (10 + 13) / 2 = 11.5 rounds up to
           // 12, while weighting by 5 and 3 would give 11. The third stave's single sample does
           // not enter the mean, yet that stave receives the result.
           Case{"two measured, one not", {{80, 10, 5}, {82, 13, 3}, {79, 4, 1}}, 1, {12, 12, 12}},
           Case{"a rounded mean", {{80, 10, 2}, {80, 11, 2}}, 1, {11, 11}},
           Case{"one a sixth larger", {{80, 10, 5}, {94, 13, 3}}, 0, {10, 13}},
           Case{"one a sixth smaller", {{96, 10, 5}, {80, 13, 3}}, 0, {10, 13}},
           Case{"none measured twice", {{80, 10, 1}, {80, 13, 1}}, 0, {10, 13}},
       }) {
    SCOPED_TRACE(k.what);
    std::vector<StaveParams> params(k.staves.size());
    // These pointers lead into params, which has its full size already and must not grow while
    // they are in use.
    std::vector<StaveParams*> at;
    for (std::size_t i = 0; i < params.size(); ++i) {
      params[i].height = k.staves[i].height;
      params[i].beamEstimate =
          RunningMean{k.staves[i].mean, k.staves[i].samples, k.staves[i].mean * k.staves[i].samples};
      at.push_back(&params[i]);
    }
    EXPECT_EQ(RecPoolBeamThickness(at), k.pooled);
    for (std::size_t i = 0; i < params.size(); ++i) {
      EXPECT_EQ(params[i].beamEstimate.mean, k.after[i]) << i;
      // Pooling also resets the sample count to 1, even for a stave that came in with 5.
      if (k.pooled) {
        EXPECT_EQ(params[i].beamEstimate.count, 1) << i;
      }
    }
  }
}

}  // namespace
}  // namespace qv::rec
