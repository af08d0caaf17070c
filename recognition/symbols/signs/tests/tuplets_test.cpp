#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "page_painter.h"
#include "recognition/symbols/signs/curves.h"
#include "recognition/symbols/signs/profiles.h"
#include "recognition/symbols/signs/tuplets.h"
#include "score/store/chords.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/store.h"
#include "sign_pages.h"

namespace qv::rec {
namespace {

constexpr CurveOptions kTriplets{false, true, false};

// Pixels as recognised on a page, one string a row ('#' ink), painted with
// the first row's first at (x0, y0).
template <std::size_t N>
void PaintRows(test::PagePainter& paint, const char* const (&rows)[N], int x0, int y0) {
  for (std::size_t r = 0; r < N; ++r)
    for (int x = 0; rows[r][x]; ++x)
      if (rows[r][x] == '#') paint.Set(x0 + x, y0 + static_cast<int>(r));
}

// A stave of 21-pixel spaces, its hollow heads 26 wide.
CurveStaveScale SpacesOf21(int lineMass) {
  CurveStaveScale s;
  s.headWidthB = 26;
  s.lineSpacing = 21;
  s.lineMass = lineMass;
  return s;
}

// The complete brackets on the page, by stave and x.
std::vector<TupletBracket> TupletsOn(const std::string& file) {
  std::vector<TupletBracket> t = BracketsOn(file, kTriplets).tuplets;
  std::sort(t.begin(), t.end(), [](const TupletBracket& a, const TupletBracket& b) {
    return a.stave != b.stave ? a.stave < b.stave : a.box.left < b.box.left;
  });
  return t;
}

// A 3 cut from a turned page levelled again (spaces of 21 pixels): its
// tail holds on to the rest by a corner only. The number is the whole
// digit, tail and all, and reads as a 3.
TEST(TupletNumbers, DigitHeldByACorner) {
  static constexpr const char* const kRows[] = {
      "......................", "......................", ".........####.........", ".......########.......",
      "......##.....####.....", ".....##.......###.....", ".....##.......####....", "....##.##......####...",
      ".....####......####...", ".....####......####...", "...............###....", "..............####....",
      ".............####.....", "............####......", ".......#######........", "........#..####.......",
      "............####......", ".............###......", ".............####.....", ".............####.....",
      "..#..........####.....", ".####........####.....", "#####.......####......", "#####.......####......",
      "####.......####.......", ".##.......####........", ".##......####.........", "..###.######..........",
      "...###................",
  };
  test::PagePainter paint{100, 80};
  PaintRows(paint, kRows, 40, 20);
  PageAnalysis page;
  page.BuildRuns(paint.Packed());
  RecRect region{30, 10, 70, 60};
  EXPECT_EQ(RecIsTupletNumber(page, region, SpacesOf21(15), true), 3);
  EXPECT_EQ(region.left, 40);
  EXPECT_EQ(region.bottom, 20 + 29);
}

// A 3 of three strokes across, joined on the right and open on the left
// between them, is a tuplet number; closed on the left, or with two or
// four strokes, it is not.
TEST(TupletNumbers, ThreeStrokesOpenOnTheLeft) {
  struct Case {
    const char* name;
    bool closedLeft;
    std::vector<int> strokes;  // top rows of 3-row strokes across
    bool three;
  };
  const Case cases[] = {
      {"three strokes", false, {0, 9, 18}, true},
      {"closed on the left", true, {0, 9, 18}, false},
      {"two strokes", false, {0, 18}, false},
      {"four strokes", false, {0, 6, 12, 18}, false},
  };
  for (const Case& c : cases) {
    test::PagePainter paint{100, 80};
    constexpr int x0 = 40, y0 = 20, w = 14, h = 21;
    for (const int top : c.strokes) paint.Box(x0, y0 + top, x0 + w, y0 + top + 3);
    paint.Box(x0 + w - 2, y0, x0 + w, y0 + h);
    if (c.closedLeft) paint.Box(x0, y0, x0 + 3, y0 + h);
    PageAnalysis page;
    page.BuildRuns(paint.Packed());
    EXPECT_EQ(RecIsThreeStrokeNumber(page, {x0, y0, x0 + w, y0 + h}, 21), c.three) << c.name;
    if (c.three) {
      RecRect region{30, 10, 70, 60};
      EXPECT_EQ(RecIsTupletNumber(page, region, SpacesOf21(15), true), kTripletNumber) << c.name;
    }
  }
}

// A levelled page steps a 3's top stroke by a row: a few pixels above it,
// its second row a pixel short. It is still a tuplet number; a row that
// stands well out of the rows around it is not a stroke's top.
TEST(TupletNumbers, TopStrokeSteppedByARow) {
  struct Case {
    const char* name;
    int secondRow;  // the stroke's second row starts this far in
    bool three;
  };
  const Case cases[] = {
      {"second row a pixel short", 1, true},
      {"a row standing out", 6, false},
  };
  for (const Case& c : cases) {
    test::PagePainter paint{100, 80};
    constexpr int x0 = 40, y0 = 20, w = 14, h = 21;
    paint.Box(x0 + w - 4, y0, x0 + w, y0 + 1);            // the step above
    paint.Box(x0, y0 + 1, x0 + w, y0 + 2);                // the stroke's first row
    paint.Box(x0 + c.secondRow, y0 + 2, x0 + w, y0 + 3);  // its second
    for (const int top : {9, 18}) paint.Box(x0, y0 + top, x0 + w, y0 + top + 3);
    paint.Box(x0 + w - 2, y0, x0 + w, y0 + h);
    PageAnalysis page;
    page.BuildRuns(paint.Packed());
    EXPECT_EQ(RecIsThreeStrokeNumber(page, {x0, y0, x0 + w, y0 + h}, 21), c.three) << c.name;
  }
}

// Three strokes the area cuts out of a larger sign (a tempo mark's 9 whose
// bowl runs on above the area) are no tuplet number; the same strokes whole,
// touching the area's edge, still are.
TEST(TupletNumbers, ThreeStrokesCutByTheArea) {
  struct Case {
    const char* name;
    bool runsOnAbove;
    int areaTop;
    int number;
  };
  constexpr int x0 = 40, y0 = 20, w = 14, h = 21;
  const Case cases[] = {
      {"whole, touching the top", false, y0, kTripletNumber},
      {"whole, clear of the top", false, y0 - 10, kTripletNumber},
      {"running on above the area", true, y0, 0},
  };
  for (const Case& c : cases) {
    test::PagePainter paint{100, 80};
    for (const int top : {0, 9, 18}) paint.Box(x0, y0 + top, x0 + w, y0 + top + 3);
    paint.Box(x0 + w - 2, y0, x0 + w, y0 + h);
    if (c.runsOnAbove) paint.Box(x0 + w - 2, y0 - 12, x0 + w, y0);
    PageAnalysis page;
    page.BuildRuns(paint.Packed());
    RecRect region{30, c.areaTop, 70, 60};
    EXPECT_EQ(RecIsTupletNumber(page, region, SpacesOf21(15), true), c.number) << c.name;
  }
}

// Level and sloped brackets above and below quarters and beamed eighths,
// one of them inside the stave in the lowest space, its number across the
// staff lines.
TEST(EngravedTuplets, BracketsAboveAndBelowTheNotes) {
  const std::vector<TupletBracket> t = TupletsOn(std::string(QV_LAYOUT_PAGES_DIR) + "tuplets-300.tif");
  std::string sides;
  for (const TupletBracket& b : t) {
    sides += b.below ? 'v' : '^';
    EXPECT_EQ(b.number, 3);
    EXPECT_EQ(b.base, 2);
    EXPECT_GT(b.box.right - b.box.left, 2 * b.spacing);
    EXPECT_LT(b.leftPart.right, b.rightPart.left);
  }
  EXPECT_EQ(sides, "vv^^vvv^^^vv^v");
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.back().stave, 1);
}

// Fives, sixes and sevens over sixteenths (the sevens' halves so steep that
// no row holds a head's width of them), duplets and a quadruplet in 6/8:
// each number read between the halves, the notes it stands for from the
// number.
TEST(EngravedTuplets, NumbersOtherThanThree) {
  const std::vector<TupletBracket> t = TupletsOn(std::string(QV_LAYOUT_PAGES_DIR) + "tuplets-more-300.tif");
  std::string read;
  for (const TupletBracket& b : t) {
    read += std::to_string(b.number) + ":" + std::to_string(b.base) + " ";
    EXPECT_EQ(b.base, RecTupletBase(b.number));
  }
  // The second system's five below the beamed sixteenths: its left half
  // runs into the stave's lowest line and is found from the right half
  // once the page is done, the line lifted out of the number.
  EXPECT_EQ(read, "5:4 5:4 6:4 6:4 7:4 7:4 2:3 2:3 4:3 2:3 5:4 6:4 ");
}

// numbers-fonts.musicxml drawn by the fourth engraver in its
// handwritten-style font: heavy upright 2s, 3s with a flat top, 5s and 6s
// over and under the beams, each read with the notes it stands for.
TEST(EngravedTuplets, NumbersOfAHandwrittenStyleFont) {
  const std::vector<TupletBracket> t =
      TupletsOn(std::string(QV_SIGN_PAGES_DIR) + "numbers-fonts-petaluma-verovio-300.tif");
  std::string read;
  for (const TupletBracket& b : t) {
    read += std::to_string(b.number) + ":" + std::to_string(b.base) + " ";
    EXPECT_EQ(b.base, RecTupletBase(b.number));
  }
  // Staves of 3/4, 5/4, 6/8 (with a duplet), 2/4 and 4/4: every number the
  // source prints, in its order, those touching their beams too.
  EXPECT_EQ(read, "3:2 5:4 6:4 3:2 5:4 6:4 3:2 3:2 3:2 2:3 3:2 5:4 6:4 3:2 ");
}

// Endings (hooked lines too), slurs, ties, hairpins, beams and ledger lines
// are no tuplets.
TEST(EngravedTuplets, NoneOnPagesWithout) {
  for (const char* name : {"endings-300.tif", "marks-300.tif", "piano-300.tif", "quartet-300.tif", "ledger-300.tif",
                           "beams-300.tif", "choir4-300.tif"})
    EXPECT_TRUE(TupletsOn(std::string(QV_LAYOUT_PAGES_DIR) + name).empty()) << name;
}

// A stave 20 pixels a space with brackets drawn around it; their number is
// the engraved 3 of the first bracket of the tuplets page.
struct TupletPage {
  static constexpr int kSpace = 20, kTop = 300, kBottom = kTop + 4 * kSpace, kHook = 15;
  test::PagePainter paint{1000, 700};
  TupletPage() { paint.Staff(50, 950, kTop, kSpace, 2); }
  // Two halves from x0 to x1 around a gap of 40 at row y, hooks up or down,
  // the number in the gap when asked for.
  void Bracket(int x0, int x1, int y, bool hooksUp, bool number, bool rightHook = true, int hook = kHook) {
    const int gap = (x0 + x1) / 2 - 20;
    paint.Line(x0, gap, y, 3);
    paint.Line(gap + 40, x1, y, 3);
    const int top = hooksUp ? y - hook : y, bottom = hooksUp ? y + 3 : y + hook;
    paint.Box(x0, top, x0 + 3, bottom);
    if (rightHook) paint.Box(x1 - 3, top, x1, bottom);
    if (number) Three(gap + 11, y - 12);
  }
  // Drawn at `percent` of its size (nearest pixel).
  void Three(int x, int y, int percent = 100) {
    static const PageAnalysis engraved = [] {
      PageAnalysis page;
      AnalyseSignPage(std::string(QV_LAYOUT_PAGES_DIR) + "tuplets-300.tif", page);
      return page;
    }();
    constexpr RecRect kEngravedThree{1049, 79, 1067, 106};
    for (int dy = 0; dy * 100 / percent < kEngravedThree.bottom - kEngravedThree.top; ++dy)
      for (int dx = 0; dx * 100 / percent < kEngravedThree.right - kEngravedThree.left; ++dx)
        if (RecInk(engraved, kEngravedThree.left + dx * 100 / percent, kEngravedThree.top + dy * 100 / percent))
          paint.Set(x + dx, y + dy);
  }
  PageAnalysis Page() const {
    PageAnalysis page;
    page.BuildRuns(paint.Packed());
    AddLevelStave(page, 50, 950, kTop, kSpace);
    return page;
  }
};

// Above the stave with its hooks down, below it with its hooks up: each
// read as a triplet on the stave, its halves either side of the number.
TEST(TupletFinder, TripletBracketsWithHooksDownAndUp) {
  TupletPage f;
  f.Bracket(200, 400, TupletPage::kTop - 50, false, true);
  f.Bracket(600, 800, TupletPage::kBottom + 50, true, true);
  const PageAnalysis page = f.Page();
  const std::vector<TupletBracket> t = AnalyseBrackets(page, kTriplets).tuplets;
  ASSERT_EQ(t.size(), 2u);
  for (std::size_t i = 0; i < t.size(); ++i) {
    EXPECT_EQ(t[i].below, i == 1) << i;
    EXPECT_EQ(t[i].stave, 0) << i;
    EXPECT_EQ(t[i].number, 3) << i;
    EXPECT_EQ(t[i].box.left, i ? 600 : 200) << i;
    EXPECT_EQ(t[i].box.right, i ? 800 : 400) << i;
    EXPECT_LE(t[i].leftPart.right, t[i].box.left + 100 - 20) << i;
    EXPECT_GE(t[i].rightPart.left, t[i].box.left + 100 + 20) << i;
  }
  EXPECT_TRUE(AnalyseBrackets(page, {}).tuplets.empty());
}

// Hooks of 9 pixels up to one and a half spaces (30 here) make a bracket,
// counted from any row of the 3-pixel line; 8 pixels are too short whatever
// the scale, more than 30 below its last row a stem's.
TEST(TupletFinder, HookLengths) {
  for (const auto& [hook, found] : {std::pair{8, 0u}, {9, 1u}, {30, 1u}, {32, 1u}, {33, 0u}}) {
    TupletPage f;
    f.Bracket(200, 400, TupletPage::kTop - 50, false, true, true, hook);
    EXPECT_EQ(AnalyseBrackets(f.Page(), kTriplets).tuplets.size(), found) << hook;
  }
}

// A half without its hook is no half of itself: once the page is done the
// half that has one finds it along its line, the number centred between.
TEST(TupletFinder, LoneHalfCompletedAcrossTheNumber) {
  TupletPage f;
  f.Bracket(200, 400, TupletPage::kTop - 50, false, true, false);
  const std::vector<TupletBracket> t = AnalyseBrackets(f.Page(), kTriplets).tuplets;
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].number, 3);
  EXPECT_EQ(t[0].box.left, 200);
  EXPECT_EQ(t[0].box.right, 400);
  EXPECT_FALSE(t[0].below);
}

// Without a number between them two halves stay apart, each as it was
// found, and no tuplet is kept; nor is a beam whose stems hang from its ends.
TEST(TupletFinder, NoTupletWithoutItsNumber) {
  TupletPage f;
  f.Bracket(200, 400, TupletPage::kTop - 50, false, false);
  f.paint.Line(600, 800, TupletPage::kTop - 50, 9);
  f.paint.Box(600, TupletPage::kTop - 50, 603, TupletPage::kTop + 40);
  f.paint.Box(797, TupletPage::kTop - 50, 800, TupletPage::kTop + 40);
  const PageAnalysis page = f.Page();
  CBandShapeRecognisers shapes;
  CLocCurveAnalyser a;
  a.Analyse(page, kTriplets, shapes, RecSeedCurveStaveScale);
  ASSERT_EQ(a.tuplets.size(), 2u);
  EXPECT_EQ(a.tuplets[0].box.left, 200);
  EXPECT_LT(a.tuplets[0].box.right, 300);
  EXPECT_EQ(a.tuplets[0].box.left, a.tuplets[0].leftPart.left);
  EXPECT_EQ(a.tuplets[0].box.right, a.tuplets[0].leftPart.right);
  EXPECT_GT(a.tuplets[1].box.left, 300);
  EXPECT_EQ(a.tuplets[1].box.right, 400);
  EXPECT_FALSE(a.tuplets[0].Complete() || a.tuplets[1].Complete());
  RecFinishBrackets(a);
  EXPECT_TRUE(a.tuplets.empty());
}

// A short arch over the stave with a 3 under its crest is a tuplet's curved
// bracket; over a 3 two thirds that size, narrower than half a head (a
// fingering under a slur), it is not.
TEST(TupletFinder, CurvedBracketOnlyOverANumberOfItsSize) {
  for (const auto& [percent, taken] : {std::pair{100, true}, {66, false}}) {
    TupletPage f;
    constexpr int x = 400, crest = TupletPage::kTop - 90;
    f.Three(x, crest + 6, percent);
    const PageAnalysis page = f.Page();
    CBandShapeRecognisers shapes;
    CLocCurveAnalyser a;
    a.Analyse(page, kTriplets, shapes, RecSeedCurveStaveScale);
    Curve c;
    c.box = {x - 2, crest, x + 20, crest + 3};
    c.anchor = {x - 80, crest, x + 100, crest + 20};
    EXPECT_EQ(RecFindCurvedTuplet(a, c), taken) << percent;
    ASSERT_EQ(a.tuplets.size(), taken ? 1u : 0u) << percent;
    if (taken) {
      EXPECT_EQ(a.tuplets[0].number, 3);
    }
  }
}

// Beams of three stems, their number beyond the beam or, for a beam inside
// the stave, just outside it.
struct BeamPage : TupletPage {
  static constexpr int kBeam = 8;
  // Stems at x0, the middle and x1 hanging from a level beam whose outer
  // edge is at row `edge`; upward stems for a beam at their upper end.
  TupletBeam Beam(int x0, int x1, int edge, bool lower, int stems = 3) {
    const int inner = lower ? edge - kBeam : edge;
    paint.Line(x0, x1, inner, kBeam);
    for (int k = 0; k < stems; ++k) {
      const int x = x0 + (x1 - 3 - x0) * k / (stems - 1);
      if (lower) paint.Box(x, edge - 70, x + 3, edge);
      else paint.Box(x, edge, x + 3, edge + 70);
    }
    return {0, lower ? 1 : 0, stems, x0, edge, x1, edge};
  }
};

constexpr CurveOptions kImplied{false, true, true};

// A 3 over an upper beam above the stave and under a lower beam inside it
// (found only once the search moves outside the stave): each a triplet
// reaching past the heads beside its end stems. A beam without its number,
// and one of four stems with a 3, are none; with the Implied option every
// three-stem beam is one, and a bracket found before keeps its notes.
TEST(TupletNumbers, ThreesBesideThreeStemBeams) {
  BeamPage f;
  constexpr int kTop = TupletPage::kTop, kBottom = TupletPage::kBottom;
  std::vector<TupletBeam> beams{f.Beam(150, 250, kTop - 40, false), f.Beam(350, 450, kBottom - 35, true),
                                f.Beam(550, 650, kTop - 40, false), f.Beam(720, 880, kTop - 40, false, 4)};
  f.Three(191, kTop - 40 - 32);
  f.Three(391, kBottom + 6);
  f.Three(791, kTop - 40 - 32);
  const PageAnalysis page = f.Page();
  const int hw = RecSeedCurveStaveScale(page, 0).headWidthB;
  ASSERT_GT(hw, 0);
  const std::vector<TupletBracket> t = AnalyseBrackets(page, kTriplets, nullptr, beams).tuplets;
  ASSERT_EQ(t.size(), 2u);
  EXPECT_FALSE(t[0].below);
  EXPECT_EQ(t[0].box.left, 150 - hw / 2);
  EXPECT_EQ(t[0].box.right, 250);
  EXPECT_LT(t[0].box.bottom, kTop - 40);
  EXPECT_TRUE(t[1].below);
  EXPECT_EQ(t[1].box.left, 350);
  EXPECT_EQ(t[1].box.right, 450 + hw / 2);
  for (const TupletBracket& b : t) {
    EXPECT_EQ(b.number, 3);
    EXPECT_EQ(b.base, 2);
    EXPECT_EQ(b.stave, 0);
    EXPECT_TRUE(b.Complete());
  }
  EXPECT_TRUE(AnalyseBrackets(page, {}, nullptr, beams).tuplets.empty());
  EXPECT_EQ(AnalyseBrackets(page, kImplied, nullptr, beams).tuplets.size(), 3u);
  // A printed bracket over the first beam's notes is that triplet.
  f.Bracket(130, 260, kTop - 90, false, true);
  EXPECT_EQ(AnalyseBrackets(f.Page(), kImplied, nullptr, beams).tuplets.size(), 3u);
}

// A triplet's 3 under a beam in the lowest space of a page turned by -1.2
// degrees and levelled again (its pixels as recognised there): the bottom
// staff line runs through the 3's lower bowl and steps a row down and back
// up across it, so no single row of the line crosses the whole number.
TEST(TupletNumbers, ThreeAcrossAStaffLineThatSteps) {
  const char* const rows[] = {
      "##############..............##########", "######################################",
      "..............########################", "......................................",
      "......................................", "......................................",
      "..................######..............", "................#########.............",
      "...............##......###............", ".............####......####...........",
      ".............####.......###...........", ".............####.......###...........",
      "..............###.......###...........", "..............###......####...........",
      ".......................####...........", "......................####............",
      ".....................####.............", ".................#.####...............",
      "................#######...............", "....................####..............",
      ".....................####.............", "##############.......#################",
      "######################################", "..........##################..........",
      ".........#####........####............", ".........#####........####............",
      ".........####........####.............", "..........##.........####.............",
      "..........##........####..............", "...........###.....####...............",
      "............##...#####................", "..............######..................",
  };
  constexpr int kX = 30, kY = 20, kMargin = 6;
  test::PagePainter paint{120, 90};
  PaintRows(paint, rows, kX, kY);
  // The line runs on beyond the region on both sides.
  paint.Box(0, kY + 22, kX, kY + 23);
  paint.Box(kX + 38, kY + 22, 120, kY + 23);
  PageAnalysis page;
  page.BuildRuns(paint.Packed());
  // Two spaces under the beam's edge, a head wide.
  RecRect region{kX + kMargin, kY + 1, kX + kMargin + 26, kY + 43};
  EXPECT_EQ(RecIsTupletNumber(page, region, SpacesOf21(10), true), 3);
}

struct TupletStore : OneStaffStore {
  TupletBracket Over(int from, int to, bool below) const {
    TupletBracket b;
    b.spacing = 20;
    b.below = below;
    // A space or so off the note heads at y 40.
    const int y = below ? staff.top + 75 : staff.top + 5;
    b.box = {staff.left + from, y - 10, staff.left + to, y + 10};
    return b;
  }
  WriterPage w;
  int Write(std::vector<TupletBracket> brackets) {
    w.analyser.tuplets = std::move(brackets);
    return w.Write(*this).tuplets;
  }
  // (number, base, placement) of each tuplet record, and the stems in tuplets.
  struct Found {
    std::vector<std::vector<int>> tuplets;
    int grouped = 0;
  };
  Found Tuplets() {
    Found out;
    Open(0, 0, 0, 0);
    std::uint8_t* recs = StoGetStaffRecords(store, 0);
    for (int off = 0; off < RecordBytes(); off += StoGetRecordLength(recs + off)) {
      const int type = StoFindObjectType(recs + off);
      if (type == kTypeTuplet)
        out.tuplets.push_back({recs[off + tupl_field::kNumber], recs[off + tupl_field::kBase],
                               recs[off + tupl_field::kPlace] & tupl_field::kPlaceBelow});
      if (type == kTypeTuplet || type == kTypeTupletCont) ++out.grouped;
    }
    return out;
  }
};

TEST(TupletWriter, StemsUnderEachBracketBecomeATriplet) {
  TupletStore f;
  for (int x : {100, 160, 220, 300, 360, 420, 500}) f.Note(x, 40);
  EXPECT_EQ(f.Write({f.Over(90, 230, false), f.Over(290, 430, true)}), 2);
  const TupletStore::Found t = f.Tuplets();
  ASSERT_EQ(t.tuplets.size(), 2u);
  EXPECT_EQ(t.tuplets[0], (std::vector<int>{3, 2, 0}));
  EXPECT_EQ(t.tuplets[1], (std::vector<int>{3, 2, tupl_field::kPlaceBelow}));
  EXPECT_EQ(t.grouped, 6);  // the last note stays out
}

// A bracket set above the stave for its high notes takes a low note whose
// stem ends well inside the stave too (these stems are boxed at their heads).
TEST(TupletWriter, BracketAboveTakesTheLowNotesStem) {
  TupletStore f;
  for (auto [x, y] : {std::pair{100, 70}, {160, 20}, {220, 20}}) f.Note(x, y);
  TupletBracket b = f.Over(90, 230, false);
  b.box.top = f.staff.top - 20, b.box.bottom = f.staff.top;
  EXPECT_EQ(f.Write({b}), 1);
  EXPECT_EQ(f.Tuplets().grouped, 3);
}

// A bracket over no stems, over stems already grouped, or on a stave the
// score lacks writes nothing and leaves what is there.
TEST(TupletWriter, SkipsBracketsWithoutFreeStems) {
  TupletStore f;
  for (int x : {100, 160, 220}) f.Note(x, 40);
  TupletBracket elsewhere = f.Over(90, 230, false);
  elsewhere.stave = 4;
  EXPECT_EQ(f.Write({f.Over(90, 230, false), f.Over(600, 800, false), f.Over(90, 230, true), elsewhere}), 1);
  const TupletStore::Found t = f.Tuplets();
  ASSERT_EQ(t.tuplets.size(), 1u);
  EXPECT_EQ(t.tuplets[0][2], 0);
  EXPECT_EQ(t.grouped, 3);
}

// A bracket round a written tuplet and more stems nests it; the same
// bracket found again is still written once. Found the other way round,
// the inner bracket would cut the outer tuplet in two and is refused.
TEST(TupletWriter, WiderBracketNestsATupletInside) {
  const struct {
    bool innerFirst;
    int written, grouped;
  } cases[] = {{true, 2, 3 + 6}, {false, 1, 6}};
  for (const auto& c : cases) {
    TupletStore f;
    for (int x : {100, 160, 220, 280, 340, 400}) f.Note(x, 40);
    const TupletBracket inner = f.Over(90, 230, false), outer = f.Over(90, 410, true);
    std::vector<TupletBracket> found = c.innerFirst ? std::vector{inner, outer} : std::vector{outer, inner};
    found.push_back(found.front());
    EXPECT_EQ(f.Write(found), c.written) << c.innerFirst;
    const TupletStore::Found t = f.Tuplets();
    EXPECT_EQ(static_cast<int>(t.tuplets.size()), c.written) << c.innerFirst;
    EXPECT_EQ(t.grouped, c.grouped) << c.innerFirst;
  }
}

}  // namespace
}  // namespace qv::rec
