#include <gtest/gtest.h>

#include <string>

#include "recognition/engine/localizer.h"
#include "recognition/symbols/signs/marks.h"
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

}  // namespace
}  // namespace qv::rec
