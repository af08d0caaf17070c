#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "page_painter.h"
#include "recognition/symbols/head_search.h"

namespace qv::rec {
namespace {

using test::PagePainter;

constexpr int kSpace = 20, kTop = 200, kBottomLine = kTop + 4 * kSpace;

void Ellipse(PagePainter& p, double cx, double cy, double a, double b, double ring = 0) {
  for (int y = int(cy - b) - 1; y <= int(cy + b) + 1; ++y)
    for (int x = int(cx - a) - 1; x <= int(cx + a) + 1; ++x) {
      const double dx = (x + 0.5 - cx) / a, dy = (y + 0.5 - cy) / b;
      if (dx * dx + dy * dy > 1) continue;
      if (ring > 0) {
        const double ix = (x + 0.5 - cx) / (a - ring), iy = (y + 0.5 - cy) / (b - ring / 2);
        if (ix * ix + iy * iy < 1) continue;
      }
      p.Set(x, y);
    }
}

// y of a step: lines at the step's row, spaces halfway.
int StepY(int step) { return kBottomLine - (step - kStaveBottomStep) * kSpace / 2; }

struct SearchPage : ::testing::Test {
  PagePainter paint{500, 500};
  PageAnalysis page;
  StaveEntry stave;
  StaveParams params;

  void SetUp() override {
    paint.Staff(40, 460, kTop, kSpace, 2);
    stave.Spacing = kSpace;
    stave.ColumnLevel = 10;  // five lines of 2
    stave.SampleCount = 2;
    stave.StartX = 40;
    stave.EndX = 460;
    for (int i = 1; i <= 2; ++i) {
      stave.Samples[static_cast<std::size_t>(i)].x = i == 1 ? 40 : 460;
      for (int l = 0; l < 5; ++l) stave.Samples[static_cast<std::size_t>(i)].y[l] = kTop + kSpace * l;
    }
    params.entry = &stave;
    params.height = 4 * kSpace;
    params.estimate1.Seed(23);
    params.estimate2.Seed(25);
  }
  // A head left of a stem at x 226..229 rising 70 pixels from it; ledger
  // lines drawn as the step needs.
  StemSlot Head(int step, bool hollow = false, int stemX = 226) {
    const int y = StepY(step);
    const double cx = stemX - 11.5;
    Ellipse(paint, cx, y + 0.5, 12, 10, hollow ? 4 : 0);
    for (int s = 138; s <= step; s += 2) paint.Line(int(cx) - 18, int(cx) + 18, StepY(s), 2);
    for (int s = 126; s >= step; s -= 2) paint.Line(int(cx) - 18, int(cx) + 18, StepY(s), 2);
    paint.Box(stemX, y - 70, stemX + 3, y + 1);
    StemSlot s;
    s.box = s.extent = Rect16{stemX, y - 70, stemX + 3, y + 1};
    return s;
  }
  int Find(StemSlot& s) {
    page.BuildRuns(paint.Packed());
    return RecFindNoteHeads(StemSearchContext{page, params}, s);
  }
};

TEST_F(SearchPage, StampedHeadsGiveTheirSteps) {
  struct Case {
    int step;
    bool hollow;
  };
  for (const Case k : {Case{133, false}, Case{132, false}, Case{129, true}, Case{136, true}, Case{139, false},
                       Case{138, false}, Case{127, false}, Case{126, true}}) {
    SetUp();
    paint = PagePainter(500, 500);
    paint.Staff(40, 460, kTop, kSpace, 2);
    StemSlot s = Head(k.step, k.hollow);
    ASSERT_EQ(Find(s), 1) << k.step;
    const NoteRecord& n = s.heads.notes[0];
    EXPECT_EQ(n.step, k.step);
    EXPECT_EQ(n.left, 1);
    EXPECT_EQ(n.kind, k.hollow ? 0 : 1) << k.step;
    EXPECT_EQ(s.heads.filled, k.hollow ? 0 : 1);
    EXPECT_EQ(s.noteCount, 1);
  }
}

TEST_F(SearchPage, SecondOnBothSidesOfTheStem) {
  // Stem up: the lower head left of the stem, the upper one right of it.
  StemSlot s = Head(131);
  Ellipse(paint, 229 + 11.5, StepY(132) + 0.5, 12, 10);
  ASSERT_EQ(Find(s), 2);
  const NoteRecord& a = s.heads.notes[0];
  const NoteRecord& b = s.heads.notes[1];
  EXPECT_EQ(a.left ? a.step : b.step, 131);
  EXPECT_EQ(a.left ? b.step : a.step, 132);
  EXPECT_EQ(s.heads.perSide[0], 1);
  EXPECT_EQ(s.heads.perSide[1], 1);
}

TEST_F(SearchPage, BeamedEndKeepsTheSearchBelowItsLines) {
  StemSlot s = Head(133);  // stem rows 160..230
  page.BuildRuns(paint.Packed());
  StemSearchContext c{page, params};
  StemSlot free = s;
  ASSERT_GT(RecFindHeadCandidates(c, free), 0);
  EXPECT_EQ(free.heads.candidates[0].step, 140);  // from d = 10 above the stem
  // Beam lines 160..170 on the left of the upper end: heads start below
  // 170 + 5, so the first place is the space under the ledger place at 180.
  s.beams[0] = BeamAttachment{1, 0, 160, 170, 0, 10, 0.0};
  ASSERT_GT(RecFindHeadCandidates(c, s), 0);
  EXPECT_EQ(s.heads.candidates[0].step, 137);
}

TEST(StemNotes, RemovingNotesKeepsCountsAndRefusesBadIndexes) {
  StemSlot s;
  for (int i = 0; i < 3; ++i) {
    NoteRecord& n = s.heads.notes[static_cast<std::size_t>(i)];
    n.kind = i == 1 ? 1 : 0;
    n.left = i == 2 ? 0 : 1;
    n.step = 130 + i;
    n.head = Rect16{10, 100 - 10 * i, 20, 110 - 10 * i};
    ++s.heads.perSide[static_cast<std::size_t>(n.left ? 0 : 1)];
  }
  s.heads.count = 3;
  EXPECT_THROW(RecRemoveNote(s, 3), CLocExc);
  EXPECT_EQ(RecRemoveNotesOfKind(s, 0), 1);  // the filled one
  ASSERT_EQ(s.heads.count, 2);
  EXPECT_EQ(s.heads.notes[1].step, 132);
  EXPECT_EQ(s.heads.notesRect.top, 80);
  RecRemoveSide(s, 1);
  EXPECT_EQ(s.heads.count, 1);
  EXPECT_EQ(s.heads.perSide[0], 1);
  EXPECT_EQ(s.heads.perSide[1], 0);
}

}  // namespace
}  // namespace qv::rec
