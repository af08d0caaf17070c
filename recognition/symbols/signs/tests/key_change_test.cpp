#include <gtest/gtest.h>

#include "recognition/symbols/signs/key_changes.h"
#include "recognition/symbols/signs/key_signatures.h"
#include "sign_pages.h"

namespace qv::rec {
namespace {

TEST(KeyChange, DecisionOverKeysAndNaturals) {
  constexpr int S = kKeySharps, F = kKeyFlats;
  struct Case {
    const char* name;
    int inForce, key, n1, n2;
    bool n2Searched, accepted;
    int result;
  };
  const Case cases[] = {
      {"more sharps, no naturals", S | 1, S | 2, 0, 0, false, true, S | 2},
      {"the same key again is no change", S | 2, S | 2, 0, 0, false, false, 0},
      {"a first key after none", 0, F | 3, 0, 0, false, true, F | 3},
      {"flats after sharps without naturals", S | 2, F | 1, 0, 0, false, false, 0},
      {"flats after sharps, every sharp cancelled", S | 2, F | 1, 2, 0, false, true, F | 1},
      {"flats after sharps, one of two cancelled", S | 2, F | 1, 1, 0, false, false, 0},
      {"fewer sharps with naturals after them", S | 3, S | 1, 0, 2, true, true, S | 1},
      {"one sharp left, no naturals: maybe a note's own", S | 3, S | 1, 0, 0, true, false, 0},
      {"two flats left, no naturals printed", F | 4, F | 2, 0, 0, true, true, F | 2},
      {"sharps after flats, no naturals printed", F | 2, S | 3, 0, 0, false, true, S | 3},
      {"naturals alone cancel the whole key", F | 2, 0, 2, 0, false, true, -2},
      {"naturals cancelling part of the key alone", F | 3, 0, 2, 0, false, false, 0},
      {"naturals with no key in force", 0, 0, 2, 0, false, false, 0},
  };
  for (const Case& c : cases) {
    int result = 99;
    EXPECT_EQ(RecAcceptKeyChange(c.inForce, c.key, c.n1, c.n2, c.n2Searched, result), c.accepted) << c.name;
    EXPECT_EQ(result, c.result) << c.name;
  }
}

TEST(KeyChange, StepRowsAndClefTables) {
  StaveSample s;
  for (int i = 0; i < 5; ++i) s.y[i] = 100 + 20 * i;  // top line 100, bottom 180
  EXPECT_EQ(RecStepY(s, kBottomLineStep), 180);
  EXPECT_EQ(RecStepY(s, kBottomLineStep + 1), 170);
  EXPECT_EQ(RecStepY(s, kBottomLineStep + 8), 100);
  EXPECT_EQ(RecStepY(s, kBottomLineStep + 9), 90);   // the space above the staff
  EXPECT_EQ(RecStepY(s, kBottomLineStep - 1), 190);  // the space below it
  std::array<int, 7> steps{};
  ASSERT_TRUE(RecKeySteps(1, false, steps));
  EXPECT_EQ(steps[0], kBottomLineStep + 8);  // treble F sharp on the top line
  ASSERT_TRUE(RecKeySteps(2, true, steps));
  EXPECT_EQ(steps[0], kBottomLineStep + 2);  // bass B flat on line 2
  for (int clef : {0, 6, 9, 10}) EXPECT_FALSE(RecKeySteps(clef, false, steps)) << clef;
}

// A natural in the second space of a 200 dpi stave (space 13), its bars
// rising to the right: left out the staff lines and the bars, its two
// strokes stand apart, the left one higher; a stem further on is a third.
TEST(KeyChange, StrokeBoxesSplitANaturalIntoItsStrokes) {
  constexpr int kTop = 100, kSpace = 13;
  test::PagePainter paint{600, 300, 200};
  paint.Staff(50, 550, kTop, kSpace, 2);
  StaveSample at;
  for (int i = 0; i < 5; ++i) at.y[i] = kTop + i * kSpace;
  const int yc = RecStepY(at, kBottomLineStep + 3), x = 300;
  paint.Box(x, yc - 20, x + 3, yc + 10);       // left stroke
  paint.Box(x + 8, yc - 10, x + 11, yc + 20);  // right stroke
  paint.Line(x, x + 11, yc - 9, 4, -2);        // upper bar
  paint.Line(x, x + 11, yc + 8, 4, -2);        // lower bar
  paint.Box(x + 40, kTop - 10, x + 41, kTop + 40);
  PageAnalysis page;
  page.BuildRuns(paint.Packed());
  const std::vector<RecRect> boxes = RecStrokeBoxes(page, {x - 20, kTop - 30, x + 60, kTop + 90}, kSpace);
  ASSERT_EQ(boxes.size(), 3U);
  EXPECT_LT(boxes[0].right, boxes[1].left);  // the bars are gone
  EXPECT_LT(boxes[0].top, boxes[1].top);
  EXPECT_LT(boxes[0].bottom, boxes[1].bottom);
  EXPECT_GT(boxes[0].bottom, boxes[1].top);       // the strokes overlap in height
  EXPECT_LT(boxes[0].bottom - boxes[0].top, 40);  // no staff line joined
  EXPECT_EQ(boxes[2].left, x + 40);
}

// Naturals cancelling three sharps (treble F, C, G), packed close: when the
// middle one is not read, the third is still sought from the first one's
// right edge and counts towards the cancellation. Naturals may start at a
// later sharp of the key; no more than half of those expected is none.
TEST(KeyChange, CancellationGoesOnPastANaturalNotRead) {
  constexpr int kTop = 100, kSpace = 13, kSharps = kKeySharps | 3;
  std::array<int, 7> steps{};
  ASSERT_TRUE(RecKeySteps(1, false, steps));
  struct Case {
    const char* name;
    bool middleBars;
    int first, last;  // the naturals drawn, by position in the key
    int expected;
    bool sharps = false;  // sharps drawn in their place (the right stroke higher)
    int stepShift = 0;    // drawn this many steps off the key's places
  };
  const Case cases[] = {
      {"every natural whole", true, 0, 2, 3},
      {"the middle natural without bars", false, 0, 2, 3},
      {"the first sharp left standing", true, 1, 2, 2},
      {"one natural of three", true, 0, 0, 0},
      {"two naturals of three, one missing after them", true, 0, 1, 3},
      {"sharps in the naturals' places", true, 0, 2, 0, true},
      {"naturals a step below the key's places", true, 0, 2, 0, false, -1},
  };
  for (const Case& c : cases) {
    test::PagePainter paint{600, 300, 200};
    paint.Staff(50, 550, kTop, kSpace, 2);
    StaveSample at;
    for (int i = 0; i < 5; ++i) at.y[i] = kTop + i * kSpace;
    constexpr int x0 = 300;
    for (int k = c.first; k <= c.last; ++k) {
      const int x = x0 + 13 * k, yc = RecStepY(at, steps[static_cast<std::size_t>(k)] + c.stepShift);
      paint.Box(x, c.sharps ? yc - 15 : yc - 20, x + 3, c.sharps ? yc + 20 : yc + 10);
      paint.Box(x + 8, c.sharps ? yc - 20 : yc - 10, x + 11, c.sharps ? yc + 15 : yc + 20);
      if (k == 1 && !c.middleBars) continue;
      paint.Line(x, x + 11, yc - 9, 4, -2);
      paint.Line(x, x + 11, yc + 8, 4, -2);
    }
    PageAnalysis page;
    page.BuildRuns(paint.Packed());
    AddLevelStave(page, 50, 550, kTop, kSpace);
    page.staves.entries[0].ColumnLevel = 10;  // five lines of two pixels
    page.staves.Current = 0;
    RecRect box{x0 - 6, kTop - 2 * kSpace, x0 - 6, kTop + 6 * kSpace};
    EXPECT_EQ(RecRecognizeCancellation(page, 1, kSharps, box), c.expected) << c.name;
  }
}

// A stave under another one: a down stem of the upper stave reaches into
// the space above the lower stave, left of the naturals cancelling its key
// (two flats, B and E, in the bass). It is no stroke of the lower stave.
TEST(KeyChange, NeighbourStaveStemIsNoStrokeOfTheNaturals) {
  constexpr int kSpace = 13, kUpper = 60, kLower = 160, kFlats = kKeyFlats | 2;
  std::array<int, 7> steps{};
  ASSERT_TRUE(RecKeySteps(2, true, steps));
  for (const bool stem : {false, true}) {
    test::PagePainter paint{600, 300, 200};
    paint.Staff(50, 550, kUpper, kSpace, 2);
    paint.Staff(50, 550, kLower, kSpace, 2);
    StaveSample at;
    for (int i = 0; i < 5; ++i) at.y[i] = kLower + i * kSpace;
    constexpr int x0 = 300;
    if (stem) paint.Box(x0 - 4, kUpper + 3 * kSpace, x0 - 2, kLower - 30);
    for (int k = 0; k < 2; ++k) {
      const int x = x0 + 13 * k, yc = RecStepY(at, steps[static_cast<std::size_t>(k)]);
      paint.Box(x, yc - 20, x + 3, yc + 10);
      paint.Box(x + 8, yc - 10, x + 11, yc + 20);
      paint.Line(x, x + 11, yc - 9, 4, -2);
      paint.Line(x, x + 11, yc + 8, 4, -2);
    }
    PageAnalysis page;
    page.BuildRuns(paint.Packed());
    AddLevelStave(page, 50, 550, kUpper, kSpace);
    AddLevelStave(page, 50, 550, kLower, kSpace);
    page.staves.entries[1].ColumnLevel = 10;
    page.staves.Current = 1;
    RecRect box{x0 - 8, kLower, x0 - 8, kLower + 4 * kSpace};
    EXPECT_EQ(RecRecognizeCancellation(page, 2, kFlats, box), 2) << stem;
  }
}

}  // namespace
}  // namespace qv::rec
