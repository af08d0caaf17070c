#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "recognition/symbols/head_search.h"
#include "symbol_pages.h"

namespace qv::rec {
namespace {

using test::PagePainter;

constexpr int kSpace = 20, kTop = 200, kBottomLine = kTop + 4 * kSpace;

void Ellipse(PagePainter& p, double cx, double cy, double a, double b, double ring = 0) {
  test::PaintEllipse(p, cx, cy, a, b, ring);
}

// y of a step: lines at the step's row, spaces halfway.
int StepY(int step) { return test::StepRow(step, kBottomLine, kSpace); }

struct SearchPage : ::testing::Test {
  PagePainter paint{500, 500};
  PageAnalysis page;
  StaveEntry stave = test::MakeStaveEntry(kTop, kSpace, 40, 460);
  StaveParams params;

  void SetUp() override {
    paint.Staff(40, 460, kTop, kSpace, 2);
    test::SeedStaveParams(params, stave, kSpace);
  }
  // A head left of a stem at x 226..229 rising 70 pixels from it; ledger
  // lines drawn as the step needs.
  StemSlot Head(int step, bool hollow = false, int stemX = 226) {
    StemSlot s;
    s.box = s.extent = test::PaintStemUpNote(paint, stemX, step, hollow, kBottomLine, kSpace);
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
  // High above the staff the stem's search range leaves out the ledger
  // lines nearest the staff: the steps still count from the staff.
  for (const Case k :
       {Case{133, false}, Case{132, false}, Case{129, true}, Case{136, true}, Case{139, false}, Case{138, false},
        Case{127, false}, Case{126, true}, Case{144, false}, Case{145, true}, Case{146, false}}) {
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

TEST_F(SearchPage, ThirdsTouchingEachOtherAndASecondAcrossTheStem) {
  // Every head touches another, so each first looks joined to outside ink.
  StemSlot s = Head(131);
  for (const int step : {132, 134, 136}) Ellipse(paint, 229 + 11.5, StepY(step) + 0.5, 12, 11);
  ASSERT_EQ(Find(s), 4);
  // Stored as the search walks, left side first, each from the top down,
  // however late a place was found: the chord completion merges by it.
  std::vector<std::pair<int, int>> found;
  for (int i = 0; i < 4; ++i) found.emplace_back(s.heads.notes[i].step, s.heads.notes[i].left);
  EXPECT_EQ(found, (std::vector<std::pair<int, int>>{{131, 1}, {136, 0}, {134, 0}, {132, 0}}));
}

TEST_F(SearchPage, TouchingHeadsOfAFallingStemStayInSearchOrder) {
  // A falling stem: heads right of it, the lower head of the second (133,
  // 134) left of it; the places found on retries go back into the order
  // the search walks.
  StemSlot s;
  s.box = s.extent = RecRect{226, StepY(136) - 2, 229, StepY(131) + 70};
  paint.Box(226, StepY(136) - 2, 229, StepY(131) + 70);
  for (const int step : {136, 134, 131}) Ellipse(paint, 229 + 11.5, StepY(step) + 0.5, 12, 11);
  Ellipse(paint, 226 - 11.5, StepY(133) + 0.5, 12, 11);
  ASSERT_EQ(Find(s), 4);
  std::vector<std::pair<int, int>> found;
  for (int i = 0; i < 4; ++i) found.emplace_back(s.heads.notes[i].step, s.heads.notes[i].left);
  EXPECT_EQ(found, (std::vector<std::pair<int, int>>{{133, 1}, {136, 0}, {134, 0}, {131, 0}}));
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
    n.head = RecRect{10, 100 - 10 * i, 20, 110 - 10 * i};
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

TEST_F(SearchPage, EqualScoresKeepTheHeadAtTheStemsEnd) {
  // Two hollow places half a space apart both score fully; the one centred
  // at the end the heads hang from is the head, up and down stems alike.
  struct Case {
    bool down;
    int expected;
  };
  for (const Case k : {Case{true, 142}, Case{false, 126}}) {
    StemSlot s;
    s.box = RecRect{200, 100, 203, 200};
    const int end = k.down ? s.box.top : s.box.bottom;
    const int steps[2] = {k.expected, k.down ? k.expected - 1 : k.expected + 1};
    const int centres[2] = {end, k.down ? end + 10 : end - 10};
    for (int i = 0; i < 2; ++i) {
      NoteRecord& n = s.heads.notes[static_cast<std::size_t>(i)];
      n.kind = 0;
      n.left = 0;
      n.score = 1.0;
      n.step = steps[i];
      n.head = RecRect{203, centres[i] - 10, 228, centres[i] + 10};
    }
    s.heads.count = 2;
    s.heads.perSide = {0, 2};
    page.BuildRuns(paint.Packed());
    RecResolveNoteConflicts(StemSearchContext{page, params}, s);
    ASSERT_EQ(s.heads.count, 1) << k.down;
    EXPECT_EQ(s.heads.notes[0].step, k.expected) << k.down;
  }
}

}  // namespace
}  // namespace qv::rec
