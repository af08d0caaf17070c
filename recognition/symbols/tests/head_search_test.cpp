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
  // Two head candidates left of the stem, a hollow then a filled one, each
  // with its step, score and box; then the conflicts are settled.
  void SettleHollowAndFilled(StemSlot& s, const int (&steps)[2], const double (&scores)[2], const RecRect (&heads)[2]) {
    for (int i = 0; i < 2; ++i) {
      NoteRecord& n = s.heads.notes[static_cast<std::size_t>(i)];
      n.kind = i;
      n.left = 1;
      n.score = scores[i];
      n.step = steps[i];
      n.head = heads[i];
    }
    s.heads.count = 2;
    s.heads.perSide = {2, 0};
    page.BuildRuns(paint.Packed());
    RecResolveNoteConflicts(StemSearchContext{page, params}, s);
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

// Beyond the first ledger line's place a head stands on ledger lines: a
// head that high or low with none beside it (the note of a tempo mark over
// the stave) is no note; with its ledger lines it is.
TEST_F(SearchPage, HeadsFarOutsideTheStaveNeedLedgerLines) {
  struct Case {
    int step;
    bool ledgers;
    int found;
  };
  for (const Case k : {Case{141, false, 0}, Case{140, false, 0}, Case{123, false, 0}, Case{141, true, 1},
                       Case{123, true, 1}, Case{137, false, 1}}) {
    SCOPED_TRACE(k.step);
    paint = PagePainter(500, 500);
    SetUp();
    StemSlot s;
    if (k.ledgers) {
      s = Head(k.step);
    } else {
      const int y = StepY(k.step);
      Ellipse(paint, 226 - 11.5, y + 0.5, 12, 10);
      paint.Box(226, y - 70, 229, y + 1);
      s.box = s.extent = RecRect{226, y - 70, 229, y + 1};
    }
    ASSERT_EQ(Find(s), k.found);
    if (k.found) {
      EXPECT_EQ(s.heads.notes[0].step, k.step);
    }
  }
}

// A lone stem's head three or more ledger lines off the staff needs all its
// lines but one: the beam of the notes under a tempo mark's note, lying at
// the first ledger line's place, is no ledger line of that note. A beamed
// stem keeps its head with one line, the band hiding the lines it crosses.
TEST_F(SearchPage, HeadsFarOffTheStaveNeedAllTheirLedgerLinesButOne) {
  struct Case {
    int step;
    std::vector<int> lines;
    bool beamed;
    int found;
  };
  const std::vector<Case> cases = {
      {142, {138}, false, 0},      {144, {138, 140}, false, 0}, {142, {138, 140}, false, 1},
      {142, {140, 142}, false, 1}, {140, {138}, false, 1},      {142, {138}, true, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.step);
    paint = PagePainter(500, 500);
    SetUp();
    const int y = StepY(k.step);
    const double cx = 226 - 11.5;
    Ellipse(paint, cx, y + 0.5, 12, 10);
    for (const int line : k.lines) paint.Line(int(cx) - 18, int(cx) + 18, StepY(line), 2);
    paint.Box(226, y - 70, 229, y + 1);
    StemSlot s;
    s.box = s.extent = RecRect{226, y - 70, 229, y + 1};
    if (k.beamed) s.beams[0] = BeamAttachment{1, 0, y - 70, y - 64, 0, 6, 0.0};
    ASSERT_EQ(Find(s), k.found);
    if (k.found) {
      EXPECT_EQ(s.heads.notes[0].step, k.step);
    }
  }
}

// On a large stave the staff lines stay thin while ledger lines grow with
// the space, a tenth of it thicker than a staff line: a head resting on
// such a ledger line, or in the space just above one, is still a head.
TEST(LargeStave, HeadsOnThickLedgerLines) {
  constexpr int kBig = 28, kBigTop = 150, kBigBottom = kBigTop + 4 * kBig, kLedger = 6;
  for (const int step : {140, 141}) {
    SCOPED_TRACE(step);
    PagePainter paint{500, 500};
    paint.Staff(40, 460, kBigTop, kBig, 2);
    const StaveEntry stave = test::MakeStaveEntry(kBigTop, kBig, 40, 460);
    StaveParams params;
    test::SeedStaveParams(params, stave, kBig);
    params.estimate1.Seed(32);
    const int y = test::StepRow(step, kBigBottom, kBig);
    // The head tilted as engraved.
    for (int x = 264; x < 304; ++x)
      for (int row = y - 16; row < y + 17; ++row) {
        const double dx = x + 0.5 - 284, dy = row + 0.5 - (y + 0.5), c = std::cos(0.25), sn = std::sin(0.25);
        const double u = (dx * c - dy * sn) / 16.5, v = (dx * sn + dy * c) / 11.5;
        if (u * u + v * v <= 1) paint.Set(x, row);
      }
    for (int s = 138; s <= step; s += 2) {
      const int row = test::StepRow(s, kBigBottom, kBig);
      paint.Box(260, row - kLedger / 2, 310, row + kLedger / 2);
    }
    paint.Box(300, y - 90, 303, y + 1);
    StemSlot s;
    s.box = s.extent = RecRect{300, y - 90, 303, y + 1};
    PageAnalysis page;
    page.BuildRuns(paint.Packed());
    ASSERT_EQ(RecFindNoteHeads(StemSearchContext{page, params}, s), 1);
    EXPECT_EQ(s.heads.notes[0].step, step);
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

// Sixteenths beamed close over heads in the space above the first ledger
// line, which runs on from head to head: the walk up from the staff meets
// the beam's band more than a space above that line, and the head's place
// stays a space tall, not stretched to the band, so the head is found.
TEST_F(SearchPage, HeadUnderACloseBeamKeepsAPlaceASpaceTall) {
  for (const int gapToBeam : {18, 20, 22, 24}) {
    SCOPED_TRACE(gapToBeam);
    paint = PagePainter(500, 500);
    SetUp();
    const int y = StepY(139);
    const double cx = 226 - 11.5;
    Ellipse(paint, cx, y + 0.5, 11, 9);
    paint.Line(150, 320, StepY(138), 2);
    const int beamBottom = y - 10 - gapToBeam, beamTop = beamBottom - 8;
    paint.Box(226, beamTop, 229, y + 1);
    for (int row = beamTop; row < beamBottom; ++row) paint.Line(226, 320, row, 1);
    StemSlot s;
    s.box = s.extent = RecRect{226, beamTop, 229, y + 1};
    s.beams[0] = BeamAttachment{0, 1, beamTop, 0, beamBottom, 8, 0.0};
    ASSERT_EQ(Find(s), 1);
    EXPECT_EQ(s.heads.notes[0].step, 139);
  }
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

TEST_F(SearchPage, FilledHeadWinsOverAHollowPlaceAStepOff) {
  // A filled head on a ledger line, and a hollow place a step beside it
  // taking in the head's one half and the white beside the ledger line,
  // scoring better (as measured on turned pages: a sixteenth's head below
  // the staff, a quarter's above it). Two heads a step apart on one side
  // cannot both be, and the filled one is the head, beamed stem or not.
  for (const bool beamed : {true, false}) {
    StemSlot s;
    s.box = RecRect{226, 100, 229, 170};
    if (beamed) s.beams[0] = BeamAttachment{0, 1, 100, 108, 108, 8, 0.0};
    SettleHollowAndFilled(s, {127, 126}, {0.96, 0.889}, {RecRect{203, 146, 226, 164}, RecRect{203, 156, 226, 174}});
    ASSERT_EQ(s.heads.count, 1) << beamed;
    EXPECT_EQ(s.heads.notes[0].step, 126) << beamed;
    EXPECT_EQ(s.heads.notes[0].kind, 1) << beamed;
  }
}

TEST_F(SearchPage, EqualScoresKeepTheHeadAtTheStemsEnd) {
  // Two hollow places half a space apart both score fully; the one centred
  // at the end the heads hang from is the head, up and down stems alike
  // (heads left of a stem going up, right of one going down).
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
      n.left = k.down ? 0 : 1;
      n.score = 1.0;
      n.step = steps[i];
      n.head = k.down ? RecRect{203, centres[i] - 10, 228, centres[i] + 10}
                      : RecRect{175, centres[i] - 10, 200, centres[i] + 10};
    }
    s.heads.count = 2;
    s.heads.perSide = k.down ? std::array<int, 2>{0, 2} : std::array<int, 2>{2, 0};
    page.BuildRuns(paint.Packed());
    RecResolveNoteConflicts(StemSearchContext{page, params}, s);
    ASSERT_EQ(s.heads.count, 1) << k.down;
    EXPECT_EQ(s.heads.notes[0].step, k.expected) << k.down;
  }
}

// A filled head on a ledger line under the stave with the paper between
// the bottom line and a thick ledger line scoring as a hollow place a step
// above it: the hollow place goes, beamed or not, on a ledger line or
// inside the stave (a filled head beside a hollow place a step off it on
// the same side is the head).
TEST_F(SearchPage, BeamedStemKeepsTheFilledHeadOnItsLedgerLine) {
  struct Case {
    const char* what;
    bool beamed;
    int filledStep, expected;
  };
  for (const Case k : {Case{"beamed, on a ledger line", true, 126, 126}, Case{"no beam", false, 126, 126},
                       Case{"beamed, inside the stave", true, 130, 130}}) {
    SCOPED_TRACE(k.what);
    StemSlot s;
    s.box = RecRect{200, 100, 203, 200};
    if (k.beamed) s.beams[0].rightLines = 1;
    SettleHollowAndFilled(s, {k.filledStep + 1, k.filledStep}, {0.97, 0.96},
                          {RecRect{175, 180, 200, 200}, RecRect{175, 190, 200, 210}});
    ASSERT_EQ(s.heads.count, 1);
    EXPECT_EQ(s.heads.notes[0].step, k.expected);
  }
}

}  // namespace
}  // namespace qv::rec
