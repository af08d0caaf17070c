#include <gtest/gtest.h>

#include "recognition/engine/pixel_mask.h"
#include "recognition/layout/page_analysis.h"
#include "stave_fixture.h"

namespace qv::rec {
namespace {

// A white page of w x h (polarity 1: set bits are paper).
RecPackedPage WhitePage(int w, int h) {
  RecPackedPage p;
  p.info.width = w;
  p.info.height = h;
  p.info.bytesPerRow = ((w + 31) >> 3) & ~3;
  p.info.byteSize = static_cast<std::uint32_t>(p.info.bytesPerRow * h);
  p.info.polarity = 1;
  p.bits.assign(p.info.byteSize, 0xFF);
  return p;
}

bool Ink(const RecPackedPage& p, int x, int y) {
  const std::uint8_t b = p.bits[static_cast<std::size_t>(p.info.height - 1 - y) * p.info.bytesPerRow + (x >> 3)];
  return ((b >> (7 - (x & 7))) & 1) == 0;
}

void Fill(RecPackedPage& p, int l, int t, int r, int b) {
  for (int y = t; y < b; ++y)
    for (int x = l; x < r; ++x)
      p.bits[static_cast<std::size_t>(p.info.height - 1 - y) * p.info.bytesPerRow + (x >> 3)] &=
          static_cast<std::uint8_t>(~(0x80 >> (x & 7)));
}

// One stave with three samples, lines at 100, 110, ... 140, ColumnLevel 20.
PageStaveTable OneStave() {
  PageStaveTable t = fixture::StaveTable({fixture::LevelStave(100, 10, 40, 200, 3)});
  t.entries[0].ColumnLevel = 20;
  return t;
}

// The page analysed with that stave.
PageAnalysis OneStavePage(const RecPackedPage& page) {
  PageAnalysis a;
  a.info = page.info;
  a.staves = OneStave();
  a.BuildRuns(page);
  return a;
}

TEST(PixelMask, ProtectedStripsCountAndStep) {
  RecPackedPage page = WhitePage(256, 200);
  RecPageOptions o;
  o.page = &page;
  PageStaveTable t = OneStave();
  CLocPixelMask m;
  m.Init(&o, t, kMaskLevel);
  EXPECT_EQ(m.Protected().size(), 80u);  // 2 intervals x 8 pieces x 5 lines
  EXPECT_EQ(m.Step(), 10);
  t.Count = 12;
  for (int i = 1; i < 12; ++i) t.entries[i] = t.entries[0];
  m.Init(&o, t, kMaskLevel);
  EXPECT_EQ(m.Protected().size(), 960u);
}

TEST(PixelMask, PaintingKeepsStaffLinesAndRedrawFillsGaps) {
  RecPackedPage page = WhitePage(256, 200);
  for (int l = 0; l < 5; ++l) Fill(page, 40, 100 + 10 * l, 200, 101 + 10 * l);  // staff lines
  Fill(page, 90, 90, 100, 150);                                                 // a stem across them
  Fill(page, 150, 110, 160, 111);                                               // a gap in line 2 ...
  for (int x = 150; x < 160; ++x)
    page.bits[static_cast<std::size_t>(page.info.height - 1 - 110) * page.info.bytesPerRow + (x >> 3)] |=
        static_cast<std::uint8_t>(0x80 >> (x & 7));
  RecPageOptions o;
  o.page = &page;
  CLocPixelMask m;
  m.Init(&o, OneStave(), kMaskLevel);
  m.PaintRect(90, 90, 100, 150);
  EXPECT_FALSE(Ink(page, 95, 105));  // the stem is gone between the lines
  EXPECT_FALSE(Ink(page, 95, 91));
  EXPECT_TRUE(Ink(page, 95, 120));  // the line strip is kept
  EXPECT_FALSE(Ink(page, 155, 110));
  m.RedrawProtected();
  EXPECT_TRUE(Ink(page, 155, 110));  // ... redrawn solid
  EXPECT_TRUE(Ink(page, 155, 108));  // strips are ColumnLevel / 10 thick each way

  // Unprotected painting clears the line too; painting outside is clipped.
  m.unprotected = true;
  m.PaintRect(90, 90, 100, 150);
  EXPECT_FALSE(Ink(page, 95, 120));
  m.PaintRect(-50, -10, 400, -1);
  m.PaintRect(250, 190, 1000, 1000);
  m.PaintRowSpan(500, 0, 10);
}

TEST(PixelMask, BandAndSwapAndRebuild) {
  RecPackedPage page = WhitePage(128, 64);
  Fill(page, 0, 0, 128, 64);
  RecPageOptions o;
  o.page = &page;
  CLocPixelMask m;
  m.Init(&o, PageStaveTable{}, kMaskLevel);
  EXPECT_EQ(m.Step(), 65535);  // no strips: spans in one piece

  std::vector<std::uint8_t> saved = m.CopyPage();
  m.PaintBand(10, 10, 20, 110, 30, 40);  // a rising beam
  EXPECT_FALSE(Ink(page, 10, 15));
  EXPECT_TRUE(Ink(page, 10, 25));
  EXPECT_FALSE(Ink(page, 109, 35));
  EXPECT_TRUE(Ink(page, 109, 15));
  EXPECT_TRUE(Ink(page, 111, 35));  // right of x1

  const std::vector<std::uint8_t> painted = page.bits;
  m.SwapPage(saved);
  EXPECT_TRUE(Ink(page, 10, 15));
  m.SwapPage(saved);
  EXPECT_EQ(page.bits, painted);

  PageAnalysis a;
  m.RebuildRunImages(a);
  int x = 10, end = 0;
  EXPECT_EQ(a.FindRowRun(x, end, 15), 1);  // painted white

  // Swapping the untouched page in and out gives its images and the painted
  // one's again; a page painted since is read afresh, both ways.
  m.SwapPage(saved);
  m.RebuildRunImages(a);
  x = 10;
  EXPECT_EQ(a.FindRowRun(x, end, 15), 0);
  m.SwapPage(saved);
  m.RebuildRunImages(a);
  x = 10;
  EXPECT_EQ(a.FindRowRun(x, end, 15), 1);
  m.PaintRect(60, 50, 61, 51);
  m.RebuildRunImages(a);
  x = 60;
  int y = 50;
  EXPECT_EQ(a.FindRowRun(x, end, 50), 1);
  EXPECT_EQ(a.FindColumnRun(60, y, end), 1);
}

}  // namespace
}  // namespace qv::rec

#include "recognition/engine/localizer.h"
#include "recognition/engine/reconcile_stage.h"

namespace qv::rec {
namespace {

TEST(MaskStage, PaintsTheListsAndCurvesSeeTheUntouchedPage) {
  CLocalizer e;
  RecPackedPage page = WhitePage(256, 200);
  for (int l = 0; l < 5; ++l) Fill(page, 40, 100 + 10 * l, 200, 101 + 10 * l);
  Fill(page, 60, 95, 80, 145);  // a clef across the lines
  RecPageOptions o;
  o.page = &page;
  PageAnalysis a = OneStavePage(page);
  RecAddObjectRect(e, 0, {60, 95, 80, 145}, 2);
  IReconcileOps none;
  RecRunMaskStage(e, o, a, none);
  EXPECT_FALSE(Ink(page, 70, 105));  // painted out
  EXPECT_TRUE(Ink(page, 70, 110));   // the staff line stays
  int x = 70, end = 0;
  EXPECT_EQ(a.FindRowRun(x, end, 105), 1);  // the run images follow the painted page

  bool sawClef = false;
  e.RunCurveStage(a, [&] {
    sawClef = Ink(page, 70, 105);
    int cx = 70, cend = 0;
    sawClef = sawClef && a.FindRowRun(cx, cend, 105) == 0;
  });
  EXPECT_TRUE(sawClef);
  EXPECT_FALSE(Ink(page, 70, 105));  // painted page back after the curves
  RecClearEngine(e);
  EXPECT_FALSE(e.hasSavedPage);
}

// A barline's rectangle reaches past its stave's outer lines and beside its
// ink, but only the barline is painted out: a tie or slur crossing above,
// below or through it stays whole for the curves, which are read on the
// painted page.
TEST(MaskStage, BarlinesArePaintedOverTheirStaveOnly) {
  CLocalizer e;
  RecPackedPage page = WhitePage(256, 200);
  for (int l = 0; l < 5; ++l) Fill(page, 40, 100 + 10 * l, 200, 101 + 10 * l);
  Fill(page, 120, 100, 122, 141);  // the barline
  Fill(page, 100, 92, 150, 94);    // a tie passing over it, 7 rows above the top line
  Fill(page, 100, 148, 150, 150);  // and one under it
  Fill(page, 100, 104, 150, 106);  // one crossing it inside the stave
  RecPageOptions o;
  o.page = &page;
  PageAnalysis a = OneStavePage(page);
  RecInitStaveParams(e, 0, &a.staves.entries[0], &a.info, 8, 8);
  RecAddBarlineRect(e, 0, {116, 70, 126, 170}, 0);
  IReconcileOps none;
  RecRunMaskStage(e, o, a, none);
  EXPECT_FALSE(Ink(page, 121, 125));  // the barline painted out
  EXPECT_TRUE(Ink(page, 121, 93));    // the ties kept
  EXPECT_TRUE(Ink(page, 121, 149));
  EXPECT_TRUE(Ink(page, 117, 105));
  EXPECT_TRUE(Ink(page, 121, 105));
  RecClearEngine(e);
}

// A final thin-thick barline on a turned page, levelled again: the thick
// line leans a column past the rectangle found for it over most of the
// stave, and the thin line stands in the column left of it. That ink on
// both sides is the barline's own, no tie crossing: the barline is painted
// out, or the note search would read the thick line as a stem with heads.
TEST(MaskStage, LeaningFinalBarlineIsPaintedOut) {
  CLocalizer e;
  RecPackedPage page = WhitePage(256, 200);
  for (int l = 0; l < 5; ++l) Fill(page, 40, 100 + 10 * l, 200, 101 + 10 * l);
  Fill(page, 116, 90, 119, 150);   // the thin line
  Fill(page, 124, 90, 134, 150);   // the thick line
  Fill(page, 134, 90, 135, 132);   // its edge leaning past the rectangle
  Fill(page, 100, 104, 150, 106);  // a tie crossing both inside the stave
  RecPageOptions o;
  o.page = &page;
  PageAnalysis a = OneStavePage(page);
  RecInitStaveParams(e, 0, &a.staves.entries[0], &a.info, 8, 8);
  RecAddBarlineRect(e, 0, {118, 70, 134, 170}, 0);
  IReconcileOps none;
  RecRunMaskStage(e, o, a, none);
  for (int x : {117, 128, 134}) {
    SCOPED_TRACE(x);
    EXPECT_FALSE(Ink(page, x, 125));  // both lines painted out, the edge too
    EXPECT_TRUE(Ink(page, x, 105));   // the tie kept
  }
  RecClearEngine(e);
}

}  // namespace
}  // namespace qv::rec
