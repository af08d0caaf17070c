#include <gtest/gtest.h>

#include <cmath>

#include "recognition/symbols/note_heads.h"
#include "symbol_pages.h"

namespace qv::rec {
namespace {

using test::PagePainter;
using test::PaintEllipse;

void Ellipse(PagePainter& p, double cx, double cy, double a, double b, double ring = 0) {
  PaintEllipse(p, cx, cy, a, b, ring);
}

constexpr int kSpace = 20, kTop = 200;

struct HeadPage : ::testing::Test {
  PagePainter paint{500, 500};
  PageAnalysis page;
  StaveEntry stave = test::MakeStaveEntry(kTop, kSpace, 40, 460);
  StaveParams params;
  RecRect stem{226, 150, 229, 232};

  void SetUp() override {
    paint.Staff(40, 460, kTop, kSpace, 2);
    test::SeedStaveParams(params, stave, kSpace);
    paint.Box(stem.left, stem.top, stem.right, stem.bottom);
  }
  int Recognise(NoteRecord& note, int step, RecRect r) {
    page.BuildRuns(paint.Packed());
    return RecRecogniseNoteHead(HeadTestContext{page, params, stem}, note, 1, step, r);
  }
};

TEST_F(HeadPage, FilledHeadInASpace) {
  Ellipse(paint, 214.5, 231, 12, 10);
  NoteRecord note;
  ASSERT_EQ(Recognise(note, 133, RecRect{203, 221, 226, 241}), 1) << note.score;
  EXPECT_EQ(note.kind, 1);
  EXPECT_EQ(note.left, 1);
  EXPECT_EQ(note.step, 133);
  EXPECT_GE(note.score, 0.85);
  EXPECT_EQ(note.head.right, 226);
}

TEST_F(HeadPage, HollowHeadOnALine) {
  Ellipse(paint, 213.5, 240, 13, 10, 4);
  NoteRecord note;
  ASSERT_EQ(Recognise(note, 132, RecRect{201, 230, 226, 251}), 1) << note.score;
  EXPECT_EQ(note.kind, 0);
  EXPECT_GE(note.score, 0.9);
}

// An engraved hollow head (300 dpi) left of its stem: its hole slants, so
// a staff line through or along it leaves paper pockets against the rim.
constexpr const char* kEngravedHalfHead[] = {
    "........#############...##", ".......############......#", ".....############.........",
    "....###########...........", "...###########............", "...#########.............#",
    "..#########..............#", "..#######..............###", ".#######..............####",
    ".#####...............#####", ".####..............#######", "####..............########",
    "###..............#########", "###............##########.", "###..........###########..",
    "###.........###########...", "###.......############....", ".####..#############......",
    ".#################........", "...###########............",
};

TEST_F(HeadPage, EngravedHollowHeadOnAndBesideLines) {
  struct Case {
    const char* where;
    int step, centre;
  };
  for (const Case& k :
       {Case{"on a line", 132, 240}, Case{"in a space", 131, 250}, Case{"hanging below the stave", 127, 290}}) {
    paint = PagePainter{500, 500};
    SetUp();
    const int top = k.centre - 10;
    for (int row = 0; row < 20; ++row)
      for (int col = 0; col < 26; ++col)
        if (kEngravedHalfHead[row][col] == '#') paint.Set(200 + col, top + row);
    NoteRecord note;
    EXPECT_EQ(Recognise(note, k.step, RecRect{201, k.centre - 9, 226, k.centre + 9}), 1)
        << k.where << " " << note.score;
    EXPECT_EQ(note.kind, 0) << k.where;
  }
}

// A hollow head of a page turned and levelled again (300 dpi), left of its
// stem in the space under the top line, with those staff lines: its rim
// merges into the line below, so the hole's left part runs down to it.
constexpr const char* kTurnedHalfHead[] = {
    "...............######......###..", "################################", "################################",
    "################################", ".........############.....####..", "........###########.......####..",
    "......###########..........###..", ".....##########............##...", "....###########............##...",
    "....#########.............###...", "...#########.............####...", "...#######..............#####...",
    "..#######.............######....", "..#####...............#######...", "..#####.............########....",
    "..####.............#########....", "..###............##########.....", "..##............##########......",
    "..##............##########......", "..##..........##########........", "..###.......###########.........",
    "################################", "################################", "################################",
    ".......#########................",
};

TEST_F(HeadPage, HollowHeadWhoseRimMergesIntoAStaffLine) {
  for (int row = 0; row < 25; ++row)
    for (int col = 0; col < 32; ++col)
      if (kTurnedHalfHead[row][col] == '#') paint.Set(199 + col, 199 + row);
  NoteRecord note;
  ASSERT_EQ(Recognise(note, 135, RecRect{201, 202, 226, 220}), 1) << note.score;
  EXPECT_EQ(note.kind, 0);
}

// A natural sign on a 600-dpi page, left of the down stem of the chord it
// stands before (stem at the right edge): its box, closed above and below
// by the sign's thick slanted bars, stands on a staff line in the place of
// a head left of the stem. Bars and walls running on far past the place
// make it no hollow head.
constexpr const char* kNaturalBesideAStem600[] = {
    ".....########......................................#####",
    ".....########.....................................######",
    ".....########.....................................######",
    ".....########.....................................######",
    ".....########.............#######.................######",
    ".....########........#############................######",
    ".....########...##################................######",
    ".....#############################...............#######",
    ".....#############################...............#######",
    ".....#############################...............#######",
    ".....#############################...............#######",
    ".....#############################...............#######",
    ".....#############################...............#######",
    ".....#############################...............#######",
    ".....#############################...............#######",
    ".....#############################...............#######",
    ".....#############################...............#######",
    ".....#############################...............######.",
    ".....#############################...............######.",
    ".....#############################...............######.",
    ".....#############################...............######.",
    ".....#################......######...............######.",
    ".....############...........######...............######.",
    ".....########...............######...............######.",
    ".....########...............######...............######.",
    ".....########...............######...............######.",
    ".....########...............######...............######.",
    ".....########...............######...............######.",
    ".....########...............######...............######.",
    ".....########..............#######...............######.",
    ".....#######...............#######...............######.",
    ".....#######...............#######...............######.",
    ".....#######...............#######...............#######",
    ".....#######...............#######...............#######",
    ".....#######...............#######...............#######",
    ".....#######...............#######...............#######",
    ".....#######...............#######...............#######",
    "########################################################",
    "########################################################",
    "########################################################",
    "########################################################",
    "########################################################",
    "......######...............#######...............#######",
    "......######...............#######...............#######",
    "......######...............#######...............#######",
    "......######...............#######...............#######",
    "......######...............#######...............#######",
    "......######...............#######...............#######",
    "......######...............#######...............#######",
    "......######...............#######...............#######",
    "......######...............#######...............#######",
    "......######...............#######...............#######",
    "......######...............#######...............#######",
    "......######...............#######...............#######",
    "......######...............#######...............#######",
    "......######...........###########...............#######",
    "......######......################...............#######",
    "......############################...............#######",
    "......############################...............######.",
    "......#############################..............######.",
    "......#############################..............######.",
    "......#############################..............######.",
    "......#############################..............######.",
    "......#############################..............######.",
    "......#############################..............######.",
    "......#############################..............######.",
    "......#############################..............######.",
    "......#############################..............######.",
    "......#############################..............######.",
    "......#############################..............######.",
    "......#############################..............######.",
    "......##################...########..............######.",
    "......#############........########..............######.",
    ".......######..............########..............######.",
    "...........................########..............######.",
    "...........................########..............######.",
    "...........................########..............######.",
};

TEST(HeadPage600, BoxOfANaturalBesideAStemIsNoHollowHead) {
  PagePainter paint{400, 400, 600};
  StaveEntry stave = test::MakeStaveEntry(140, 41, 20, 380);
  stave.ColumnLevel = 25;  // five lines of 5
  const int lines[] = {140, 181, 223, 264, 306};
  for (std::size_t l = 0; l < 5; ++l) {
    for (std::size_t s = 1; s <= 2; ++s) stave.Samples[s].y[l] = lines[l];
    paint.Line(20, 380, lines[l], 5);
  }
  for (int row = 0; row < 77; ++row)
    for (int col = 0; col < 56; ++col)
      if (kNaturalBesideAStem600[row][col] == '#') paint.Set(62 + col, 186 + row);
  StaveParams params;
  test::SeedStaveParams(params, stave, 41);
  params.estimate2.Seed(50);
  PageAnalysis page;
  page.BuildRuns(paint.Packed());
  NoteRecord note;
  EXPECT_EQ(RecRecogniseNoteHead(HeadTestContext{page, params, RecRect{111, 176, 117, 380}}, note, 1, 132,
                                 RecRect{67, 207, 111, 243}),
            0)
      << note.score;
}

// Two grace stems joined at their tops by two beams: the paper between the
// beams, closed by both stems, has a hole's shape. A stroke closing the far
// end and running on down with the stem makes it no head; one leaving the
// other way (a second voice's stem on a shared head) does not.
TEST_F(HeadPage, PaperBetweenTwoBeamedStemsIsNoHollowHead) {
  struct Case {
    const char* what;
    int strokeTop, strokeBottom;
    bool graceHead;
    int heads;
  };
  for (const Case& k : {Case{"second stem running down", 176, 225, false, 0},
                        Case{"shorter second stem ending in its grace head", 176, 212, true, 0},
                        Case{"stroke running up", 130, 195, false, 1}}) {
    paint = PagePainter{500, 500};
    stem = RecRect{226, 176, 229, 232};
    SetUp();
    // Beams rising a pixel every four columns to the right.
    for (int x = 202; x < 226; ++x) {
      const int rise = (x - 202) / 4;
      paint.Box(x, 182 - rise, x + 1, 187 - rise);
      paint.Box(x, 194 - rise, x + 1, 199 - rise);
    }
    paint.Box(199, k.strokeTop, 202, k.strokeBottom);
    if (k.graceHead) paint.Box(186, 203, 202, 213);
    NoteRecord note;
    EXPECT_EQ(Recognise(note, 137, RecRect{201, 175, 226, 195}), k.heads) << k.what << " " << note.score;
  }
}

TEST_F(HeadPage, FilledHeadOnALedgerLineTwiceAsThickAsTheStaffLines) {
  // Engraved ledger lines stand out past the head on both sides and are
  // thicker than staff lines: they join the head to nothing.
  stave.ColumnLevel = 15;  // staff lines 3 thick, the ledger line 5
  Ellipse(paint, 214.5, 180.5, 12, 9.5);
  paint.Box(196, 178, 236, 183);
  NoteRecord note;
  ASSERT_EQ(Recognise(note, 138, RecRect{203, 171, 226, 190}), 1) << note.score;
  EXPECT_EQ(note.kind, 1);
}

TEST_F(HeadPage, FilledHeadRestingOnAThickLedgerLineAboveOrBelowIt) {
  // A head in the space beyond a ledger line sinks into it, and the line
  // runs on past the place searched: a line twice a staff line's thickness
  // is no join there either. Staff lines 2.5 pixels thick are drawn 2 or 3
  // thick (column level 11), their ledger line 5.
  struct Case {
    const char* where;
    int step;
    double centre;
    RecRect ledger, place;
    int columnLevel;
  };
  for (const Case& k : {Case{"above", 139, 172.5, {196, 179, 236, 185}, {203, 161, 226, 180}, 15},
                        Case{"below", 125, 307.5, {196, 295, 236, 301}, {203, 300, 226, 319}, 15},
                        Case{"below, thin staff lines", 125, 307.5, {196, 295, 236, 300}, {203, 300, 226, 319}, 11}}) {
    paint = PagePainter{500, 500};
    SetUp();
    stave.ColumnLevel = k.columnLevel;  // 15: staff lines 3 thick, the ledger line 6
    Ellipse(paint, 214.5, k.centre, 12, 9.5);
    paint.Box(k.ledger.left, k.ledger.top, k.ledger.right, k.ledger.bottom);
    NoteRecord note;
    EXPECT_EQ(Recognise(note, k.step, k.place), 1) << k.where << " " << note.score;
  }
}

TEST_F(HeadPage, LedgerLineOfALargeStaveJoinsTheHeadToNothing) {
  // A large stave (spaces of 27, staff lines 2 thick): its ledger lines are
  // a tenth of a space thicker than the staff lines, 6 here, three times a
  // staff line. Running on past the head on both sides, the line scores
  // the head no lower than a line cut at the head's edges.
  double scores[2] = {};
  for (const bool past : {true, false}) {
    paint = PagePainter{500, 500};
    SetUp();
    params.height = 108;
    params.estimate1.Seed(32);
    Ellipse(paint, 210, 180.5, 16, 12.5);
    if (past) paint.Box(186, 178, 240, 184);
    else paint.Box(194, 178, 226, 184);
    NoteRecord note;
    ASSERT_EQ(Recognise(note, 138, RecRect{194, 168, 226, 193}), 1) << past << " " << note.score;
    EXPECT_EQ(note.kind, 1);
    scores[past ? 1 : 0] = note.score;
  }
  EXPECT_EQ(scores[1], scores[0]);
}

TEST_F(HeadPage, SolidBlockScoresOneAndANarrowBlobIsRefused) {
  paint.Box(203, 222, 226, 240);
  NoteRecord note;
  ASSERT_EQ(Recognise(note, 133, RecRect{203, 222, 226, 240}), 1);
  EXPECT_EQ(note.kind, 1);
  EXPECT_DOUBLE_EQ(note.score, 1.0);
}

TEST_F(HeadPage, EmptyPlaceOrNarrowBlobIsNoHead) {
  NoteRecord note;
  EXPECT_EQ(Recognise(note, 133, RecRect{203, 221, 226, 241}), 0);
  EXPECT_EQ(note.taken, 0);
  Ellipse(paint, 219, 231, 6, 10);  // 12 wide, 20 high
  EXPECT_EQ(Recognise(note, 133, RecRect{203, 221, 226, 241}), 0);
}

TEST(HeadVerdicts, ThresholdsOfBothTests) {
  double score = 0;
  // Perfect hollow measures pass; the first four at 0.74 stop the test.
  std::array<double, kHollowMeasures> hollow{1.0, 0.5, 1.0, 0.1, 0.75, 0.5, 0.5};
  EXPECT_TRUE(RecHollowHeadVerdict(hollow, score));
  EXPECT_DOUBLE_EQ(score, 1.0);
  hollow[2] = 0.44 + 0.96 * 0.22;
  hollow[3] = 0.33;
  EXPECT_FALSE(RecHollowHeadVerdict(hollow, score));
  EXPECT_NEAR(score, 0.74, 1e-9);

  std::array<double, kFilledMeasures> filled{1.0, 0.5, 0.5, 0.9, 0.97, 0, 0.1};
  EXPECT_TRUE(RecFilledHeadVerdict(filled, score));
  filled[4] = 0.85;  // too light without its top and bottom: weight 1.75 lost
  EXPECT_FALSE(RecFilledHeadVerdict(filled, score));

  // The density bound without top and bottom by the head's width: a
  // full-width head that leans empties two corners of its box, a narrower
  // one (a grace note's, two thirds of a head) does not.
  const struct {
    double width, density;
    bool head;
  } cases[] = {
      {1.08, 0.91, true},    // a handwritten-style font's head on a ledger line
      {1.0, 0.90, true},     // its ledger line missing a row
      {0.65, 0.944, false},  // a grace head beside a stem
      {0.65, 0.97, true},    // a small head of full density
  };
  for (const auto& c : cases) {
    std::array<double, kFilledMeasures> v{c.width, 0.91, 0.86, 0.97, c.density, 0, 0};
    EXPECT_EQ(RecFilledHeadVerdict(v, score), c.head) << c.width << " wide, density " << c.density;
  }
}

TEST(HeadWidths, EstimatesFromTheStemSide) {
  // A filled head 10 wide, then paper.
  std::vector<int> filled{12, 16, 18, 18, 18, 18, 18, 16, 14, 10, 0, 0, 0, 0};
  EXPECT_EQ(RecEstimateFilledWidth(filled, 10, 18), 10);
  // A hollow head: sides, an open middle, sides again, then paper.
  std::vector<int> hollow{10, 12, 12, 4, 4, 4, 4, 12, 12, 10, 0, 0, 0, 0};
  EXPECT_EQ(RecEstimateHollowWidth(hollow, 10), 10);
}

}  // namespace
}  // namespace qv::rec
