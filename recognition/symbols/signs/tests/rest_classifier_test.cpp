#include <gtest/gtest.h>

#include "page_painter.h"
#include "recognition/symbols/signs/rest_classifier.h"
#include "recognition/symbols/signs/rests.h"
#include "score/store/notes.h"
#include "sign_pages.h"

namespace qv::rec {
namespace {

using test::PagePainter;

constexpr int kSp = 20, kTop = 200, kLeft = 40, kRight = 760;
// The staff lines' rows (each two pixels thick).
constexpr int Line(int k) { return kTop + k * kSp; }

// A page of one stave, the painting done by `paint`.
struct StavePage {
  PageAnalysis page;
  template <class Paint>
  explicit StavePage(Paint paint, int spacing = kSp) {
    PagePainter p{800, 600};
    p.Staff(kLeft, kRight, kTop, kSp, 2);
    paint(p);
    page.BuildRuns(p.Packed());
    AddLevelStave(page, kLeft, kRight, kTop, kSp);
    page.staves.entries[0].Spacing = spacing;
    page.staves.entries[0].ColumnLevel = 10;  // five lines two pixels thick
  }
};

bool SameBox(const RecRect& a, const RecRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Blocks 1.5 spaces wide and 0.65 tall: hanging from line 2 a whole rest,
// sitting on line 3 a half rest, with the caller's box left as it was.
// Away from those lines a line along one edge decides; lines along both
// edges, or a block taller than five spaces, are no block rest.
TEST(RestClassifier, BlockRestsHangFromOrSitOnALine) {
  constexpr int kW = 30, kH = 13;
  struct Case {
    const char* name;
    int top, bottom;  // the block's rows
    int extraLine;    // a further long line at this row, 0 for none
    int kind;         // 0: not a block rest
  };
  const Case cases[] = {
      {"under line 2", Line(1), Line(1) + kH, 0, rest::kWhole},
      {"over line 3", Line(2) - kH + 2, Line(2) + 2, 0, rest::kHalf},
      {"under line 4", Line(3), Line(3) + kH, 0, rest::kWhole},
      {"over line 1", Line(0) - kH + 2, Line(0) + 2, 0, rest::kHalf},
      {"between two lines", Line(3), Line(3) + kH, Line(3) + kH - 2, 0},
  };
  for (const Case& c : cases) {
    StavePage s([&](PagePainter& p) {
      p.Box(300, c.top, 300 + kW, c.bottom);
      if (c.extraLine) p.Line(260, 380, c.extraLine, 2);
    });
    CLocRestClassifier classifier(s.page);
    RecRect box{300, c.top, 300 + kW, c.bottom};
    const RecRect given = box;
    int kind = -1, confidence = -1;
    const bool found = classifier.Classify(box, 0, kind, confidence);
    EXPECT_EQ(found && kind <= rest::kHalf ? kind : 0, c.kind) << c.name;
    if (c.kind) {
      EXPECT_TRUE(SameBox(box, given)) << c.name;
      EXPECT_EQ(confidence, 0) << c.name;
    }
  }
  StavePage tall([](PagePainter& p) { p.Box(300, Line(1), 330, Line(1) + 5 * kSp + 1); });
  CLocRestClassifier classifier(tall.page);
  RecRect box{300, Line(1), 330, Line(1) + 5 * kSp + 1};
  ASSERT_TRUE(classifier.SelectStave(box, 0));
  EXPECT_FALSE(classifier.TestBlockRest(box));
}

// A whole rest nearly two spaces wide is read only beside a breve rest's
// column from line 2 to line 3; a barline or a stem there is no breve rest.
TEST(RestClassifier, WideWholeRestOnlyBesideABreveRest) {
  constexpr int kW = 38, kH = 12, kX = 300;
  struct Case {
    const char* name;
    int top, bottom;  // the column's rows left of the block, 0 for none
    int kind;         // 0: no whole rest
  };
  const Case cases[] = {
      {"alone", 0, 0, 0},
      {"beside a breve rest", Line(1), Line(2) + 2, rest::kWhole},
      {"beside a barline", Line(0), Line(4) + 2, 0},
      {"beside a stem", Line(1), Line(4) + 3 * kSp, 0},
  };
  for (const Case& c : cases) {
    StavePage s([&](PagePainter& p) {
      p.Box(kX, Line(1), kX + kW, Line(1) + kH);
      if (c.bottom) p.Box(kX - 14, c.top, kX - 8, c.bottom);
    });
    CLocRestClassifier classifier(s.page);
    RecRect box{kX, Line(1), kX + kW, Line(1) + kH};
    int kind = -1, confidence = -1;
    const bool found = classifier.Classify(box, 0, kind, confidence);
    EXPECT_EQ(found && kind == rest::kWhole ? kind : 0, c.kind) << c.name;
  }
}

// The segmenter may cut a block short, leaving a sliver at its left edge (a
// head masked a column off on a levelled page): the block the classifier
// ran on to is the rest's box, so a head under it is seen there.
TEST(RestClassifier, BlockRunOnPastTheCutIsTheRestsBox) {
  constexpr int kW = 30, kH = 13;
  StavePage s([&](PagePainter& p) { p.Box(300, Line(2) - kH + 2, 300 + kW, Line(2) + 2); });
  CLocRestClassifier classifier(s.page);
  RecRect box{300, Line(2) - kH + 2, 302, Line(2) + 2};
  int kind = -1, confidence = -1;
  ASSERT_TRUE(classifier.Classify(box, 0, kind, confidence));
  EXPECT_EQ(kind, rest::kHalf);
  EXPECT_EQ(box.left, 300);
  EXPECT_EQ(box.right, 300 + kW);
}

// Rests of several measures drawn as church rests: a block filling one
// space from a line to the next stands for two measures, one filling two
// spaces for four. A block of the same size joined to ink beside it (a
// piece of a note head), one a white row parts from each line (a dot
// filling a space of a small print) or one filling three spaces is none.
TEST(RestClassifier, ChurchRestsCountTheirMeasures) {
  constexpr int kW = 12;
  struct Case {
    const char* name;
    int top, bottom;  // the block's rows, from a line's top to a line's top
    bool joined;      // ink running on right of it
    int kind;         // 0: no rest of several measures
  };
  const Case cases[] = {
      {"breve rest, lines 3 to 4", Line(1), Line(2), false, kMultiMeasureRestBit | 2},
      {"longa rest, lines 2 to 4", Line(1), Line(3), false, kMultiMeasureRestBit | 4},
      {"head piece", Line(1), Line(2), true, 0},
      {"parted from both lines", Line(1) + 3, Line(2) - 1, false, 0},
      {"three spaces", Line(0), Line(3), false, 0},
  };
  for (const Case& c : cases) {
    StavePage s([&](PagePainter& p) {
      p.Box(300, c.top, 300 + kW, c.bottom);
      if (c.joined) p.Box(300 + kW, c.top + 3, 300 + 2 * kW, c.bottom - 3);
    });
    CLocRestClassifier classifier(s.page);
    RecRect box{300, c.top, 300 + kW, c.bottom};
    int kind = -1, confidence = -1;
    const bool found = classifier.Classify(box, 0, kind, confidence);
    EXPECT_EQ(found && (kind & kMultiMeasureRestBit) ? kind : 0, c.kind) << c.name;
  }
}

// Boxes no rest can fill, and staves the page lacks, are refused with
// kind and confidence 0 and the box untouched.
TEST(RestClassifier, RefusesBadBoxesAndStaves) {
  StavePage s([](PagePainter& p) {
    p.Box(200, Line(1) + 4, 208, Line(3) - 4);      // half a space wide at most
    p.Box(300, Line(1) + 5, 318, Line(2) - 5);      // no taller than a space
    p.Box(400, Line(0) - 200, 422, Line(0) - 150);  // far above the stave
    p.Box(500, Line(1) + 3, 600, Line(3) - 3);      // wider than any rest
  });
  CLocRestClassifier classifier(s.page);
  struct Case {
    const char* name;
    RecRect box;
    int stave;
  };
  const Case cases[] = {
      {"narrow", {200, Line(1) + 4, 208, Line(3) - 4}, 0},
      {"short", {300, Line(1) + 5, 318, Line(2) - 5}, 0},
      {"far above", {400, Line(0) - 200, 422, Line(0) - 150}, 0},
      {"too wide", {500, Line(1) + 3, 600, Line(3) - 3}, 0},
      {"stave 36", {300, Line(1), 330, Line(1) + 13}, kMaxStaves},
      {"no such stave", {300, Line(1), 330, Line(1) + 13}, 1},
      {"negative stave", {300, Line(1), 330, Line(1) + 13}, -1},
  };
  for (const Case& c : cases) {
    RecRect box = c.box;
    int kind = -1, confidence = -1;
    EXPECT_FALSE(classifier.Classify(box, c.stave, kind, confidence)) << c.name;
    EXPECT_EQ(kind, 0) << c.name;
    EXPECT_EQ(confidence, 0) << c.name;
    EXPECT_TRUE(SameBox(box, c.box)) << c.name;
  }
}

// Windows are open at both ends; a feature without a window always counts.
TEST(RestClassifier, MatchScoreWindows) {
  const RestWindow w[] = {{0.5, 1.5, 1.0}, {0.5, 1.5, 1.0}, {0, 0, 0.2, true}};
  const double inside[] = {1.0, 0.75, 0.7};
  EXPECT_DOUBLE_EQ(RecRestMatchScore(inside, w, 3), (1.0 + 0.75 + 0.5) / 3);
  const double atBounds[] = {0.5, 1.5, 0.2};
  EXPECT_DOUBLE_EQ(RecRestMatchScore(atBounds, w, 3), 1.0 / 3);
  EXPECT_DOUBLE_EQ(RecRestMatchScore(inside, w, 0), 0);
}

// Quarter rests as measured on pages: a thin-stroked font's rest read
// on its page, the same font's rest thinned on a turned page (alike: the
// page's rest vouches for it), and a hand-drawn font's rest beside another
// of its signs that scores as close to the prototype (not alike). One
// measure far apart is enough to part two shapes close on average.
TEST(RestClassifier, QuarterRestsAlikeByTheirMeasures) {
  using Q = CLocRestClassifier::QuarterFeatures;
  const auto q = [](std::array<double, CLocRestClassifier::kQuarterMeasures> m) {
    Q f;
    f.heightRatio = m[0], f.widthRatio = m[1], f.fullRows = m[2], f.fullColumns = m[3], f.peakPosition = m[4];
    f.peakHeight = m[5], f.lowerDepth = m[6], f.lowerWeight = m[7], f.waistOffset = m[8], f.waistWeight = m[9];
    f.upperDepth = m[10], f.upperWeight = m[11], f.straightEdge = m[12];
    return f;
  };
  const Q read = q({1.03, 0.70, 1, 1, 0.42, 0.92, 0.26, 0.68, 0.26, 0.11, 0.05, 0.47, 0.32});
  const Q thinned = q({1.03, 0.70, 1, 1, 0.42, 0.95, 0.13, 0.63, 0.13, 0.11, 0.08, 0.47, 0.47});
  const Q handRest = q({1.26, 0.89, 1, 1, 0.53, 1.16, 0.71, 0.89, 0.29, 0.26, 0.03, 0.74, 0.42});
  const Q handOther = q({1.30, 0.76, 1, 1, 0.47, 1.53, 0.55, 0.79, 0.29, 0.37, 0.37, 1.11, 0.79});
  EXPECT_TRUE(RecQuarterRestsAlike(read, thinned));
  EXPECT_TRUE(RecQuarterRestsAlike(thinned, read));
  EXPECT_FALSE(RecQuarterRestsAlike(handRest, handOther));
  EXPECT_FALSE(RecQuarterRestsAlike(read, handRest));
  Q apart = read;
  apart.upperWeight += 0.35;  // the only difference, but past the bound
  EXPECT_FALSE(RecQuarterRestsAlike(read, apart));
}

// The box grows over the symbol's columns in the gaps between the lines;
// columns that hold only staff lines are trimmed, and ink hanging more
// than 10 pixels below a line stops the left edge but not the right.
TEST(RestClassifier, BoxRefinement) {
  StavePage s([](PagePainter& p) {
    p.Box(200, Line(1) + 4, 230, Line(2) - 4);  // the symbol, in the second space
    p.Box(300, Line(1) + 8, 320, Line(2) - 8);
    p.Box(290, Line(2), 292, Line(2) + 15);       // hanging from line 3, left of it
    p.Box(330, Line(2), 332, Line(2) + 15);       // and right of it
    p.Box(400, Line(0) - 60, 700, Line(0) - 50);  // a long bar over the stave
  });
  CLocRestClassifier c(s.page);
  ASSERT_TRUE(c.SelectStave({}, 0));
  RecRect box{205, Line(1) + 6, 220, Line(2) - 6};
  c.GrowToSymbol(box);
  EXPECT_EQ(box.left, 200);
  EXPECT_EQ(box.right, 230);  // on the paper after the symbol
  const RecRect once = box;
  c.GrowToSymbol(box);
  EXPECT_TRUE(SameBox(box, once));

  RecRect trim{288, Line(0) + 3, 335, Line(2) + 5};
  c.TrimBlankColumns(trim);
  EXPECT_EQ(trim.left, 290);
  EXPECT_EQ(trim.right, 319);

  EXPECT_FALSE(c.RecIsWhiteColumnSpan(100, Line(0) + 5, Line(0) + 5));
  EXPECT_TRUE(c.RecIsWhiteColumnSpan(100, Line(0) + 5, Line(1) - 3));
  EXPECT_FALSE(c.RecIsWhiteColumnSpan(100, Line(0) - 2, Line(1) - 3));

  RecRect bar{550, Line(0) - 58, 560, Line(0) - 52};
  const RecRect barGiven = bar;
  c.GrowColumns(bar, bar.bottom, bar.top);
  EXPECT_TRUE(SameBox(bar, barGiven));
  c.GrowColumns(bar, bar.top, bar.bottom);
  EXPECT_EQ(bar.right, 550 + c.LargestExtent());
  EXPECT_EQ(bar.left, 550 - c.LargestExtent());
}

// One jump steeper than the limit (a spacing below 20 pixels, three
// quarters of one from 20 on) or two rises make the columns irregular.
TEST(RestClassifier, IrregularColumns) {
  const auto irregular = [](int spacing, auto paint, RecRect box) {
    StavePage s(paint, spacing);
    CLocRestClassifier c(s.page);
    EXPECT_TRUE(c.SelectStave(box, 0));
    return c.HasIrregularColumns(box);
  };
  const auto oneJump = [](PagePainter& p) { p.Box(310, Line(0) - 60, 320, Line(0) - 43); };
  const RecRect box{300, Line(0) - 60, 320, Line(0) - 40};
  EXPECT_FALSE(irregular(19, oneJump, box));
  EXPECT_TRUE(irregular(20, oneJump, box));
  const auto twoRises = [](PagePainter& p) {
    p.Box(304, Line(0) - 60, 308, Line(0) - 52);
    p.Box(314, Line(0) - 60, 318, Line(0) - 52);
  };
  EXPECT_TRUE(irregular(20, twoRises, box));
}

// Full rows count against a rest only away from the staff lines; a box of
// one row has no straight edge.
TEST(RestClassifier, RowMeasures) {
  StavePage s([](PagePainter& p) {
    p.Box(300, Line(2) - 3, 320, Line(2) + 3);
    p.Box(400, Line(1) + 7, 420, Line(1) + 13);
  });
  CLocRestClassifier c(s.page);
  const RecRect onLine{300, Line(2) - 3, 320, Line(2) + 3}, inSpace{400, Line(1) + 7, 420, Line(1) + 13};
  ASSERT_TRUE(c.SelectStave(onLine, 0));
  EXPECT_DOUBLE_EQ(c.MeasureFullRows(onLine), 1.0);
  ASSERT_TRUE(c.SelectStave(inSpace, 0));
  EXPECT_DOUBLE_EQ(c.MeasureFullRows(inSpace), 0.0);
  const RecRect row{400, Line(1) + 8, 420, Line(1) + 9};
  ASSERT_TRUE(c.SelectStave(row, 0));
  EXPECT_DOUBLE_EQ(c.MeasureStraightEdge(row), 0.0);
}

// With nothing at the box's lower left the stem is an empty column over the
// box and its features are cleared, whatever an earlier box left.
TEST(RestClassifier, StemTraceWithoutAStart) {
  StavePage s([](PagePainter& p) {
    for (int y = 0; y < 50; ++y) p.Box(300 + (50 - y) / 3, Line(0) - 100 + y, 303 + (50 - y) / 3, Line(0) - 99 + y);
  });
  CLocRestClassifier c(s.page);
  CLocRestClassifier::FlagFeatures set;
  const RecRect stroke{295, Line(0) - 100, 325, Line(0) - 50};
  ASSERT_TRUE(c.SelectStave(stroke, 0));
  c.TraceStem(stroke, set);
  EXPECT_GT(set.stemLength, 1.5);
  EXPECT_GT(set.stemWidth, 0.0);
  const RecRect empty{500, Line(0) - 100, 530, Line(0) - 50};
  ASSERT_TRUE(c.SelectStave(empty, 0));
  c.TraceStem(empty, set);
  EXPECT_EQ(set.stemLength, 0.0);
  EXPECT_EQ(set.stemWidth, 0.0);
  EXPECT_TRUE(SameBox(c.StemPart(), {500, Line(0) - 100, 500, Line(0) - 50}));
}

}  // namespace
}  // namespace qv::rec

namespace qv::rec {
namespace {

// The quarter rest's upper part with no row narrow enough to be its peak:
// the depth is measured from the part's first row, the weight is nothing.
TEST(RestClassifier, UpperPartWithoutAPeakIsDeepAndWeightless) {
  constexpr int kBoxTop = Line(0) - 150;
  StavePage s([](PagePainter& p) {
    p.Box(300, kBoxTop, 340, kBoxTop + 40);       // wide rows only
    p.Box(315, kBoxTop + 40, 325, kBoxTop + 60);  // the lower part's stroke
  });
  CLocRestClassifier c(s.page);
  const RecRect box{300, kBoxTop, 340, kBoxTop + 60};
  ASSERT_TRUE(c.SelectStave(box, 0));
  c.MeasureQuarterRows(box);
  // The lower peak is the last row; the upper part runs from 0.3 s below
  // the top to a space above it: 60 - 1 - 20 - 6 = 33 rows.
  EXPECT_DOUBLE_EQ(c.Quarter().lowerDepth, 1.0 / (2 * kSp));
  EXPECT_DOUBLE_EQ(c.Quarter().upperDepth, 33.0 / (2 * kSp));
  EXPECT_DOUBLE_EQ(c.Quarter().upperWeight, 0.0);
}

// A straight stretch counts unless it lies wholly above the box's middle
// row: one that ends on the middle row counts.
TEST(RestClassifier, StraightEdgeEndingOnTheMiddleRowCounts) {
  constexpr int kBoxTop = Line(0) - 150;
  StavePage s([](PagePainter& p) {
    p.Box(300, kBoxTop, 305, kBoxTop + 10);       // a narrow stroke down to the middle
    p.Box(320, kBoxTop + 10, 335, kBoxTop + 21);  // then a wide one further right
  });
  CLocRestClassifier c(s.page);
  const RecRect box{300, kBoxTop, 340, kBoxTop + 21};
  ASSERT_TRUE(c.SelectStave(box, 0));
  // Rows 1..9 continue the stroke of row 0; row 10, the middle, ends it.
  EXPECT_DOUBLE_EQ(c.MeasureStraightEdge(box), 9.0 / kSp);
}

}  // namespace
}  // namespace qv::rec

namespace qv::rec {
namespace {

// A hook 0.95 of a space wide (a handwritten-style font's runs on into its
// arm) is an eighth rest's where its stem leaves it right of its left
// quarter (5 of 19 columns in or more); a blob as wide whose stem leaves
// it nearer its left edge is a head's, no rest.
TEST(RestClassifier, WideEighthHookNeedsItsStemInFromTheLeft) {
  // The stem, three columns wide, slants down-left to stemOffset columns
  // right of the hook's left edge.
  struct Case {
    int stemOffset;
    bool rest;
  };
  for (const Case k : {Case{7, true}, Case{5, true}, Case{4, false}, Case{3, false}}) {
    SCOPED_TRACE(k.stemOffset);
    constexpr int kHookLeft = 300, kHookTop = Line(1) + 3;
    StavePage s([&](PagePainter& p) {
      p.Box(kHookLeft, kHookTop, kHookLeft + 19, kHookTop + 10);
      for (int y = 0; y < 22; ++y) {
        const int x = kHookLeft + k.stemOffset + (22 - y) / 6;
        p.Box(x, kHookTop + 10 + y, x + 3, kHookTop + 11 + y);
      }
    });
    CLocRestClassifier c(s.page);
    RecRect box{kHookLeft - 2, kHookTop - 2, kHookLeft + 22, kHookTop + 42};
    ASSERT_TRUE(c.SelectStave(box, 0));
    int confidence = 0;
    EXPECT_EQ(c.MatchEighthRest(box, confidence), k.rest);
  }
}

}  // namespace
}  // namespace qv::rec
