#include <gtest/gtest.h>

#include "recognition/engine/beam_groups.h"
#include "recognition/engine/localizer.h"
#include "recognition/engine/reconcile_stage.h"
#include "recognition/symbols/reconcile_ops.h"
#include "recognition/symbols/stem_passes.h"
#include "recognition/symbols/stem_table.h"
#include "symbol_pages.h"

namespace qv::rec {
namespace {

using test::PagePainter;

constexpr int kSpace = 20, kTop = 200, kBottomLine = kTop + 4 * kSpace;

struct Page {
  PagePainter paint{600, 600};
  RecPackedPage packed;
  PageAnalysis page;
  CLocalizer engine;
  RecPageOptions options;
  CRecReconcileOps ops;

  Page() { paint.Staff(40, 560, kTop, kSpace, 2); }
  void Head(int stemX, int step) { test::PaintStemUpNote(paint, stemX, step, false, kBottomLine, kSpace); }
  // The note pass over the painted stave, then the page handed to the ops.
  StaveRecord& FindStems() {
    packed = paint.Packed();
    page.BuildRuns(packed);
    page.staves.Count = 1;
    StaveEntry& e = page.staves.entries[0];
    e = test::MakeStaveEntry(kTop, kSpace, 40, 560);
    RecInitStaveParams(engine, 0, &e, &page.info, 23, 25);
    CLocStemFinder finder;
    RecFindStaveStems(engine, page, 0, finder);
    options.page = &packed;
    ops.Bind(engine, page, {0});
    return *engine.GetStave(0);
  }
  // Rows are stored bottom up; a set bit is paper.
  bool InkAt(int x, int y) const {
    const std::size_t row = static_cast<std::size_t>(packed.info.height - 1 - y);
    const std::uint8_t byte =
        packed.bits[row * static_cast<std::size_t>(packed.info.bytesPerRow) + static_cast<std::size_t>(x / 8)];
    return ((byte >> (7 - x % 8)) & 1) == 0;
  }
};

// A note the first pass lost (its slot gone, as when a beam or barline
// hid its stem) is found again on the masked page, confirmed on the
// untouched one and inserted in its place; the notes already held are not
// found twice.
TEST(ReconcileOps, LostNoteIsFoundAgainOnce) {
  Page p;
  p.Head(200, 133);
  p.Head(300, 130);
  p.Head(400, 137);
  StaveRecord& r = p.FindStems();
  ASSERT_EQ(r.stemCount, 3u);
  r.RemoveStem(1);  // the note at 300
  RecRunMaskStage(p.engine, p.options, p.page, p.ops);
  RecRunReconcileStage(p.engine, p.page, p.ops);
  ASSERT_EQ(r.stemCount, 3u);
  const int lefts[] = {400, 300, 200}, steps[] = {137, 130, 133};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(r.stems[i].box.left, lefts[i]) << i;
    ASSERT_EQ(r.stems[i].heads.count, 1) << i;
    EXPECT_EQ(r.stems[i].heads.notes[0].step, steps[i]) << i;
  }
}

// A lost stem that carries a beam comes back with the beam attached as
// the note pass attaches it, so it keeps its length: an eighth, not a
// quarter.
TEST(ReconcileOps, LostBeamedStemComesBackWithItsBeam) {
  Page p;
  const RecRect a = test::PaintStemUpNote(p.paint, 200, 133, false, kBottomLine, kSpace);
  const RecRect b = test::PaintStemUpNote(p.paint, 260, 133, false, kBottomLine, kSpace);
  p.paint.Box(a.left, a.top, b.right, a.top + 8);
  StaveRecord& r = p.FindStems();
  ASSERT_EQ(r.stemCount, 2u);
  r.RemoveStem(0);  // the right-hand stem
  RecRunMaskStage(p.engine, p.options, p.page, p.ops);
  RecRunReconcileStage(p.engine, p.page, p.ops);
  ASSERT_EQ(r.stemCount, 2u);
  const StemSlot& back = r.stems[0];
  EXPECT_EQ(back.box.left, 260);
  EXPECT_EQ(back.heads.direction, 0);
  EXPECT_EQ(RecStemSummary(back).flagCount, 1);
}

// The mask paints a slot's stem and heads out of the page but keeps the
// staff lines the head sat on.
TEST(ReconcileOps, PaintingKeepsTheStaffLines) {
  Page p;
  p.Head(300, 130);  // a head on the second line from the bottom
  StaveRecord& r = p.FindStems();
  ASSERT_EQ(r.stemCount, 1u);
  const RecRect head = r.stems[0].heads.notes[0].head;
  p.engine.mask.Init(&p.options, p.page.staves, kMaskLevel);
  p.ops.PaintStemSlot(r.stems[0], p.engine.mask, 0);
  p.engine.mask.RedrawProtected();
  const int cx = (head.left + head.right) / 2, line = kBottomLine - kSpace;
  EXPECT_FALSE(p.InkAt(cx, line - kSpace / 3));                                    // head ink above the line
  EXPECT_FALSE(p.InkAt(r.stems[0].box.left + 1, line - 2 * kSpace - kSpace / 2));  // the stem
  EXPECT_TRUE(p.InkAt(cx, line));
  EXPECT_TRUE(p.InkAt(cx, kBottomLine));
}

// A beam leaves the masked page with its stems, between them only: the
// staff lines under it stay, and nothing right of the last stem goes.
TEST(ReconcileOps, PaintingTakesTheBeamBetweenItsStems) {
  Page p;
  const RecRect a = test::PaintStemUpNote(p.paint, 200, 133, false, kBottomLine, kSpace);
  const RecRect b = test::PaintStemUpNote(p.paint, 300, 133, false, kBottomLine, kSpace);
  p.paint.Box(a.left, a.top, b.right, a.top + 8);
  p.paint.Box(b.right + 20, a.top, b.right + 40, a.top + 8);  // ink of something else beyond
  StaveRecord& r = p.FindStems();
  ASSERT_EQ(r.stemCount, 2u);
  p.engine.mask.Init(&p.options, p.page.staves, kMaskLevel);
  for (std::uint32_t i = 0; i < r.stemCount; ++i) p.ops.PaintStemSlot(r.stems[i], p.engine.mask, 0);
  p.engine.mask.RedrawProtected();
  for (int x : {a.right + 10, 250, b.left - 10}) EXPECT_FALSE(p.InkAt(x, a.top + 4)) << x;
  EXPECT_TRUE(p.InkAt(b.right + 30, a.top + 4));
  EXPECT_TRUE(p.InkAt(250, kBottomLine));
}

// A beam between the two staves of a system leaves the masked page too:
// from an upper stave's stem, whose lower end it meets, to the lower
// stave's stem, whose upper end it meets.
TEST(ReconcileOps, PaintingTakesABeamBetweenTheStaves) {
  Page p;
  constexpr int kLowerTop = 420;
  p.paint.Staff(40, 560, kLowerTop, kSpace, 2);
  const RecRect up{200, 250, 204, 340}, down{300, 330, 304, 460};
  p.paint.Box(up.left, up.top, up.right, up.bottom);
  p.paint.Box(down.left, down.top, down.right, down.bottom);
  p.paint.Box(up.left, 330, down.right, 340);  // the beam
  p.packed = p.paint.Packed();
  p.page.BuildRuns(p.packed);
  p.page.staves.Count = 2;
  p.page.staves.entries[0] = test::MakeStaveEntry(kTop, kSpace, 40, 560);
  p.page.staves.entries[1] = test::MakeStaveEntry(kLowerTop, kSpace, 40, 560);
  for (int s = 0; s < 2; ++s) RecInitStaveParams(p.engine, s, &p.page.staves.entries[s], &p.page.info, 23, 25);
  p.options.page = &p.packed;
  p.ops.Bind(p.engine, p.page, {0, 0});
  // One stem on the stave, the beam leaving it to one side at end e.
  const auto beamed = [&](int stave, const RecRect& box, int e, bool right) -> StemSlot& {
    StaveRecord& r = *p.engine.GetStave(stave);
    StemSlot& s = r.stems[0];
    s.box = box;
    BeamAttachment& at = s.beams[static_cast<std::size_t>(e)];
    (right ? at.rightLines : at.leftLines) = 1;
    at.outer = e ? 340 : 330;
    at.innerLeft = at.innerRight = e ? 330 : 340;
    r.stemCount = 1;
    return s;
  };
  StemSlot& u = beamed(0, up, 1, true);
  beamed(1, down, 0, false);
  p.engine.mask.Init(&p.options, p.page.staves, kMaskLevel);
  p.ops.PaintStemSlot(u, p.engine.mask, 0);
  p.engine.mask.RedrawProtected();
  for (int x : {230, 250, 280}) EXPECT_FALSE(p.InkAt(x, 335)) << x;
  EXPECT_TRUE(p.InkAt(250, kLowerTop));
}

// A key signature found inside the music is the chord's accidental when it
// is no wider than the accidentals it meets.
TEST(ReconcileOps, KeyTestTakesOnlyAccidentalSizedKeys) {
  StemSlot s;
  s.heads.count = 2;
  s.heads.notes[0].accidentalCode = 1;
  s.heads.notes[0].accidental = {100, 100, 112, 140};
  s.heads.notes[1].accidentalCode = -1;
  struct Case {
    RecRect key;
    std::pair<int, int> want;
  } cases[] = {
      {{98, 95, 114, 142}, {1, 1}},   // the accidental itself
      {{60, 95, 114, 142}, {1, 0}},   // a wider key that reaches it
      {{200, 95, 214, 142}, {0, 0}},  // elsewhere
  };
  CRecReconcileOps ops;
  for (const Case& c : cases) EXPECT_EQ(ops.TestKey(s, c.key), c.want) << c.key.left;
}

}  // namespace
}  // namespace qv::rec
