#include <gtest/gtest.h>

#include <array>
#include <string>

#include "page_painter.h"
#include "recognition/engine/localizer.h"
#include "recognition/symbols/signs/marks.h"
#include "recognition/symbols/stem_finder.h"
#include "sign_pages.h"

namespace qv::rec {
namespace {

// The engraved page of marks: p, mf; f, pp, ff; Ped. * mp sfz; Ped. * mf.
struct MarksPage : ::testing::Test {
  CLocalizer engine;
  PageAnalysis page;
  void SetUp() override {
    ASSERT_TRUE(AnalyseSignPage(std::string(QV_LAYOUT_PAGES_DIR) + "marks-300.tif", page));
    ASSERT_EQ(page.staves.Count, 4);
  }
};

struct Case {
  const char* name;
  int stave;
  RecRect box;
  MarkKind kind;
};

constexpr Case kMarks[] = {
    {"p", 0, {286, 254, 327, 290}, MarkKind::Piano},         {"mf", 0, {1387, 235, 1461, 288}, MarkKind::Mezzoforte},
    {"f", 1, {230, 484, 275, 537}, MarkKind::Forte},         {"pp", 1, {1352, 484, 1423, 520}, MarkKind::Pianissimo},
    {"ff", 1, {2015, 484, 2083, 537}, MarkKind::Fortissimo}, {"Ped.", 2, {202, 745, 275, 787}, MarkKind::PedalDown},
    {"*", 2, {641, 746, 673, 778}, MarkKind::PedalUp},       {"mp", 2, {1296, 733, 1371, 770}, MarkKind::Mezzopiano},
    {"sfz", 2, {1905, 733, 1971, 786}, MarkKind::Sforzando},
};

TEST_F(MarksPage, EachMarkGoesToItsRecogniser) {
  CLocMarkScanner scanner(engine, page, true);
  for (const Case& c : kMarks) {
    MarkKind kind = MarkKind::None;
    EXPECT_TRUE(scanner.TryBox(c.box, c.stave, &kind)) << c.name;
    EXPECT_EQ(kind, c.kind) << c.name;
  }
  // Each item holds its fitted box on its stave.
  const LocItem& sfz = RecMarkList(engine, MarkKind::Sforzando).GetItem(0);
  EXPECT_EQ(sfz.stave, 2);
  EXPECT_EQ(sfz.bounds.left, 1905);
  EXPECT_EQ(sfz.bounds.bottom, 786);
}

TEST_F(MarksPage, BoxesGrowToTheirInkAndStayOffTheStaves) {
  const CLocMarkScanner scanner(engine, page, true);
  RecRect seed{295, 262, 318, 282};  // inside the p
  ASSERT_TRUE(scanner.FitBox(seed, 0));
  EXPECT_EQ(seed.left, 286);
  EXPECT_EQ(seed.top, 254);
  EXPECT_EQ(seed.right, 327);
  EXPECT_EQ(seed.bottom, 290);
  // Across the stave's bottom line (its clef and notes), and far below the
  // last stave: no mark.
  RecRect clef{200, 100, 260, 250};
  EXPECT_FALSE(scanner.FitBox(clef, 0));
  RecRect below{300, 2500, 340, 2540};
  EXPECT_FALSE(scanner.FitBox(below, 3));
}

TEST_F(MarksPage, ExaminedBoxesAreSkippedAndTakenOnesKnown) {
  CLocMarkScanner scanner(engine, page, true);
  EXPECT_TRUE(scanner.TryBox(kMarks[0].box, 0));
  // The same ink again: already an item.
  EXPECT_FALSE(scanner.TryBox(kMarks[0].box, 0));
  EXPECT_EQ(RecMarkList(engine, MarkKind::Piano).GetCount(), 1);
  // A part of a box examined on its stave costs nothing.
  EXPECT_FALSE(scanner.TryBox({100, 2000, 140, 2040}, 3));
  const int skippedBefore = scanner.skipped;
  EXPECT_FALSE(scanner.TryBox({100, 2000, 140, 2040}, 3));
  EXPECT_EQ(scanner.skipped, skippedBefore + 1);
}

TEST_F(MarksPage, PedalMarksOnlyWhenAskedFor) {
  CLocMarkScanner scanner(engine, page, false);
  for (const Case& c : kMarks) {
    MarkKind kind = MarkKind::None;
    scanner.TryBox(c.box, c.stave, &kind);
    EXPECT_NE(kind, MarkKind::PedalDown) << c.name;
    EXPECT_NE(kind, MarkKind::PedalUp) << c.name;
  }
  EXPECT_EQ(RecMarkList(engine, MarkKind::PedalDown).GetCount() + RecMarkList(engine, MarkKind::PedalUp).GetCount(), 0);
}

// A recognised p is no stem: the stem finder cuts a stroke running through
// it at its box and drops one inside it, which it kept while the p was not
// known.
TEST_F(MarksPage, RecognisedMarksCutAndSwallowStemStrokes) {
  const RecRect p = kMarks[0].box;
  CLocStemFinder finder;
  finder.SelectStave(0);
  finder.FindStems(page, nullptr, page.staves.entries[0], &page.staves.entries[1], {});
  const int x = p.left + 10;
  RecRect inside{x, p.top + 2, x + 3, p.bottom - 2};
  RecRect kept = inside;
  EXPECT_TRUE(finder.ClipAgainstObjects(kept));
  CLocMarkScanner scanner(engine, page, true);
  ASSERT_TRUE(scanner.TryBox(p, 0));
  finder.SetObjects(nullptr, &engine);
  EXPECT_FALSE(finder.ClipAgainstObjects(inside));
  // Strokes through the p's box: the longer part outside it stays.
  RecRect through{x, p.top - 30, x + 3, p.bottom + 5};
  ASSERT_TRUE(finder.ClipAgainstObjects(through));
  EXPECT_EQ(through.top, p.top - 30);
  EXPECT_EQ(through.bottom, p.top);
  RecRect below{x, p.top + 5, x + 3, p.bottom + 40};
  ASSERT_TRUE(finder.ClipAgainstObjects(below));
  EXPECT_EQ(below.top, p.bottom);
  EXPECT_EQ(below.bottom, p.bottom + 40);
  // A stroke clear of the p is left as it is.
  RecRect beside{p.right + 20, p.top - 30, p.right + 23, p.bottom + 5};
  const RecRect before = beside;
  ASSERT_TRUE(finder.ClipAgainstObjects(beside));
  EXPECT_EQ(beside.top, before.top);
  EXPECT_EQ(beside.bottom, before.bottom);
}

// The same page engraved at 600 dpi: each mark, at twice the box, still
// goes to its recogniser (the holes of its p's are twice as wide).
TEST(MarksPages, EachMarkAt600Dpi) {
  PageAnalysis page;
  ASSERT_TRUE(AnalyseSignPage(std::string(QV_LAYOUT_PAGES_DIR) + "marks-600.tif", page));
  ASSERT_EQ(page.staves.Count, 4);
  CLocalizer engine;
  CLocMarkScanner scanner(engine, page, true);
  for (const Case& c : kMarks) {
    MarkKind kind = MarkKind::None;
    const RecRect box{2 * c.box.left, 2 * c.box.top, 2 * c.box.right, 2 * c.box.bottom};
    EXPECT_TRUE(scanner.TryBox(box, c.stave, &kind)) << c.name;
    EXPECT_EQ(kind, c.kind) << c.name;
  }
}

// The page of the dynamics the marks page lacks: sf, fp and sfz. In this
// engraving the f and the p of fp overlap, the f's top above the p's bowl.
// (The first sf hangs from a note's stem: its box grows up along the stem
// into the stave and is no mark, as a fitted box must not cross the stave.)
TEST(MarksPages, SforzatoFortepianoAndSforzando) {
  PageAnalysis page;
  ASSERT_TRUE(AnalyseSignPage(std::string(QV_LAYOUT_PAGES_DIR) + "dynamics-300.tif", page));
  ASSERT_EQ(page.staves.Count, 2);
  const Case marks[] = {
      {"fp", 0, {889, 230, 955, 267}, MarkKind::Fortepiano}, {"sfz", 0, {1389, 230, 1455, 267}, MarkKind::Sforzando},
      {"sf", 0, {2039, 230, 2082, 267}, MarkKind::Sforzato}, {"fp", 1, {215, 479, 280, 516}, MarkKind::Fortepiano},
      {"sf", 1, {859, 479, 902, 516}, MarkKind::Sforzato},   {"fp", 1, {1996, 479, 2061, 516}, MarkKind::Fortepiano},
  };
  CLocalizer engine;
  CLocMarkScanner scanner(engine, page, true);
  for (const Case& c : marks) {
    MarkKind kind = MarkKind::None;
    EXPECT_TRUE(scanner.TryBox(c.box, c.stave, &kind)) << c.name << " at " << c.box.left;
    EXPECT_EQ(kind, c.kind) << c.name << " at " << c.box.left;
  }
}

// The leading letter of a sforzato, in the left half of a box 50 pixels
// wide at 20-pixel spaces, with a bar for the f on the right: a round s
// about a space wide and high is one; one twice as tall, one half as wide
// and high, or a letter with a stroke its full height are not.
TEST(MarkLetters, ASforzatoLeadsWithAnSOfItsSize) {
  constexpr int S = 20;
  struct LeadCase {
    const char* name;
    int shape;
    bool fits;
  };
  enum { kRound, kTall, kSmall, kStroke };
  const LeadCase cases[] = {
      {"a round letter a space across", kRound, true},
      {"two rings stacked, nearly two spaces tall", kTall, false},
      {"a ring half a space across", kSmall, false},
      {"a round letter with a stroke its full height", kStroke, false},
  };
  for (const LeadCase& c : cases) {
    test::PagePainter paint{300, 300};
    paint.Box(130, 100, 135, 150);  // the f
    if (c.shape == kTall) {
      paint.Ring(111, 113, 9, 4.5);
      paint.Ring(111, 131, 9, 4.5);
    } else {
      paint.Ring(111, 125, c.shape == kSmall ? 5 : 11, c.shape == kSmall ? 2 : 6);
    }
    if (c.shape == kStroke) paint.Box(100, 114, 103, 137);
    PageAnalysis page;
    page.BuildRuns(paint.Packed());
    EXPECT_EQ(RecSforzatoLeadFits(page, {100, 100, 150, 150}, S), c.fits) << c.name;
  }
}

// A mark painted under a stave of 20-pixel spaces (bottom line at 280),
// with what lies beside it: the box keeps to the mark's own ink.
TEST(MarkFit, TheBoxKeepsToTheMarksOwnInk) {
  struct FitCase {
    const char* name;
    RecRect extra;  // more ink beside the mark (empty: none)
    int seedTop;    // the box offered starts here
    int top;        // the fitted box's top
  };
  const FitCase cases[] = {
      {"the mark alone", {}, 355, 350},
      {"a stroke three pixels wide ending on its top left corner", {300, 330, 303, 350}, 355, 350},
      {"a stroke a space wide there is part of the mark", {300, 330, 320, 350}, 355, 330},
      {"a piece above the box's middle, parted by white rows", {300, 336, 340, 344}, 338, 350},
  };
  for (const FitCase& c : cases) {
    test::PagePainter paint{600, 500};
    paint.Staff(50, 550, 200, 20, 2);
    paint.Box(300, 350, 340, 385);  // the mark
    if (c.extra.right > c.extra.left) paint.Box(c.extra.left, c.extra.top, c.extra.right, c.extra.bottom);
    PageAnalysis page;
    page.BuildRuns(paint.Packed());
    AddLevelStave(page, 50, 550, 200, 20);
    CLocalizer engine;
    const CLocMarkScanner scanner(engine, page, true);
    RecRect box{305, c.seedTop, 335, 380};
    ASSERT_TRUE(scanner.FitBox(box, 0)) << c.name;
    EXPECT_EQ(box.top, c.top) << c.name;
    EXPECT_EQ(box.left, 300) << c.name;
    EXPECT_EQ(box.right, 340) << c.name;
    EXPECT_EQ(box.bottom, 385) << c.name;
  }
}

// The letter p drawn with a stem and a round bowl at 20-pixel spaces and
// twice as large at 40-pixel ones (a hole 20 pixels wide, as a 600-dpi page
// prints it); and the same with the stem's lower half slanting away to the
// right.
TEST(MarkLetters, APHasAStraightStemAndARoundBowl) {
  struct LetterCase {
    const char* name;
    int scale;
    bool slant, p;
  };
  const LetterCase cases[] = {
      {"a stem and a round bowl", 1, false, true},
      {"the same twice as large", 2, false, true},
      {"the stem's lower half slants away", 1, true, false},
      {"the large one's lower half slants away", 2, true, false},
  };
  for (const LetterCase& c : cases) {
    const int k = c.scale, S = 20 * k, x0 = 100, y0 = 100, half = 18 * k, stem = 6 * k;
    test::PagePainter paint{400, 400};
    paint.Box(x0, y0, x0 + stem, y0 + (c.slant ? half : 2 * half));
    for (int y = 0; c.slant && y < half; ++y)
      paint.Box(x0 + y / 2, y0 + half + y, x0 + stem + y / 2, y0 + half + y + 1);
    paint.Ring(x0 + 14 * k, y0 + 11 * k, 10 * k, 5 * k);
    PageAnalysis page;
    page.BuildRuns(paint.Packed());
    EXPECT_EQ(RecMarkLetterP(page, {x0, y0, x0 + 25 * k, y0 + 2 * half}, S), c.p) << c.name;
  }
}

}  // namespace
}  // namespace qv::rec
