#include <gtest/gtest.h>

#include <vector>

#include "page_painter.h"
#include "recognition/engine/localizer.h"
#include "recognition/symbol_driver.h"
#include "recognition/symbols/signs/bands.h"
#include "recognition/symbols/signs/ledger_grid.h"
#include "recognition/symbols/signs/sign_passes.h"
#include "sign_pages.h"

namespace qv::rec {
namespace {

using qv::rec::test::PagePainter;

constexpr int kSpace = 20, kTop = 200, kLeft = 50, kRight = 1150;

// The y of grid position k over the painted stave.
constexpr int PositionY(int k) { return kTop + (k - kGridTopLine) * kSpace; }

struct LedgerPage {
  PagePainter paint{1200, 700};
  PageAnalysis page;
  LedgerPage() { paint.Staff(kLeft, kRight, kTop, kSpace, 2); }
  // A filled head centred on position k with ledger lines from the stave
  // out to it, `ledger` long.
  void Note(int x, int k, int ledger = 36) {
    const int y = PositionY(k);
    for (int dy = -11; dy <= 11; ++dy)
      for (int dx = -12; dx <= 12; ++dx)
        if (dx * dx * 121 + dy * dy * 144 <= 144 * 121) paint.Set(x + dx, y + dy);
    const int step = k > kGridBottomLine ? -1 : 1;
    for (int j = k; j != (k > kGridBottomLine ? kGridBottomLine : kGridTopLine); j += step)
      paint.Box(x - ledger / 2, PositionY(j) - 1, x + ledger / 2, PositionY(j) + 1);
  }
  void Analyse() {
    page.BuildRuns(paint.Packed());
    AddLevelStave(page, kLeft, kRight, kTop, kSpace);
  }
};

TEST(LedgerGrid, NoteColumnsFromTheStaveOut) {
  struct Case {
    const char* name;
    int k, ledger;
    bool lines;
  };
  const Case cases[] = {
      {"second ledger line below", 16, 36, true},
      {"second ledger line above", 8, 36, true},
      // Longer than 1.5 spaces: the measure comes back negated and still counts.
      {"long ledger lines below", 17, 56, true},
      {"a head with no ledger lines", 17, 0, false},
  };
  for (const Case& c : cases) {
    LedgerPage f;
    if (c.lines) {
      f.Note(300, c.k, c.ledger);
    } else {
      f.paint.Box(288, PositionY(c.k) - 11, 312, PositionY(c.k) + 11);
    }
    f.Analyse();
    RecRect blob{288, PositionY(c.k) - 11, 313, PositionY(c.k) + 12};
    LedgerGrid grid;
    ASSERT_EQ(RecFitLedgerGrid(f.page, 0, blob, grid), c.lines ? 1 : 0) << c.name;
    if (!c.lines) continue;
    EXPECT_LE(grid.first, c.k) << c.name;
    EXPECT_GE(grid.last, c.k) << c.name;
    EXPECT_EQ(grid.y[kGridTopLine], kTop) << c.name;
    EXPECT_NEAR(grid.y[static_cast<std::size_t>(c.k)], PositionY(c.k), 2) << c.name;
  }
}

TEST(LedgerGrid, BandBlobsThatAreNoNoteColumns) {
  LedgerPage f;
  // Three heads close together on the fourth ledger line below, their
  // ledger lines running on into each other.
  for (int x : {300, 330, 360}) f.Note(x, 18, 40);
  // Words in the same rows, three stave heights wide.
  f.paint.Box(600, PositionY(18) - 11, 840, PositionY(18) + 11);
  f.Analyse();
  StaveBands bands;
  ASSERT_EQ(RecStaveBands(f.page, 0, bands), 1);
  std::vector<RecRect> blobs;
  RecCollectBandBlobs(f.page, 0, true, bands, blobs);
  ASSERT_EQ(blobs.size(), 1u);
  EXPECT_EQ(blobs[0].left, 600);
  // Nothing above the stave.
  blobs.clear();
  RecCollectBandBlobs(f.page, 0, false, bands, blobs);
  EXPECT_TRUE(blobs.empty());
}

// The note stage of the page's first stave lists the words below each of
// its measures, the first measure too when a system-start record stands in
// slot 1, among the objects below the staves; notes on ledger lines stay
// out.
TEST(LedgerGrid, FirstStaveBlobsGoToTheObjectsBelow) {
  LedgerPage f;
  f.Note(150, 18, 40);
  f.paint.Box(300, PositionY(18) - 11, 540, PositionY(18) + 11);  // in the first measure
  f.paint.Box(700, PositionY(18) - 11, 940, PositionY(18) + 11);  // in the second
  f.Analyse();
  BarlineTable& bars = f.page.staveBarlines[0];
  bars.header.next = 3;
  bars[1] = {kLeft, kTop, kLeft + 4, PositionY(kGridBottomLine) + 1, 0};  // the system's start
  bars[2] = {600, kTop, 604, PositionY(kGridBottomLine) + 1, 0};
  CLocalizer engine;
  RecPageOptions options;
  SymbolContext ctx{f.page, nullptr, options, engine, {}, {}, {}, {}, {}, {}, {}};
  ctx.measures.resize(4);
  for (SegmentList& l : ctx.lists) l.Reset();
  ISymbolPasses none;
  CRecSignPasses passes(none);
  RecFindStaveNotes(ctx, passes, 0);
  const SegmentList& below = ctx.lists[7];
  ASSERT_EQ(below.ItemCount(), 2);
  EXPECT_EQ(below.words[4], 300);
  EXPECT_EQ(below.words[8], 700);
  EXPECT_EQ(below.words[10], 940);
}

}  // namespace
}  // namespace qv::rec
