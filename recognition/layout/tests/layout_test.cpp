#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "page_painter.h"
#include "recognition/layout/barline_checks.h"
#include "recognition/layout/engine.h"
#include "recognition/layout/page_image.h"
#include "recognition/layout/page_layout.h"

namespace qv::rec {
namespace {

using test::PagePainter;

int Analyse(const PagePainter& p, PageAnalysis& page) { return RecAnalysePageLayout(page, p.Packed()); }

std::vector<int> BarlineXs(const PageAnalysis& page, int stave) {
  std::vector<int> xs;
  const BarlineTable& t = page.staveBarlines[stave];
  for (int i = 1; i < t.Next(); ++i) xs.push_back(t[i].left);
  return xs;
}

// The barlines of a page painted with one stave; none when the page holds
// another count of staves.
std::vector<int> LoneStaveBarlineXs(const PagePainter& p) {
  PageAnalysis page;
  if (Analyse(p, page) != 1 || page.staves.Count != 1) return {};
  return BarlineXs(page, 0);
}

// Three staves 200 apart from x 150 to 1850, tied by the system's start and
// end lines.
PagePainter ThreeStavesWithEndLines() {
  PagePainter p(2000, 1200);
  for (int y : {300, 500, 700}) p.Staff(150, 1850, y, 20, 3);
  p.Box(150, 300, 153, 783);
  p.Box(1847, 300, 1850, 783);
  return p;
}

// A stave with barlines and a thin-thick ending: the painted lines, ends and
// barlines come back, thin and thick told apart.
TEST(PageLayout, SyntheticStaveGivesBackWhatWasPainted) {
  for (int drop : {0, 12}) {
    SCOPED_TRACE(drop);
    PagePainter p(2000, 800);
    p.Staff(150, 1850, 300, 20, 3, drop);
    for (int x : {600, 1100, 1600}) p.Box(x, 300, x + 3, 383 + drop);
    p.Box(1832, 300, 1835, 383 + drop);
    p.Box(1840, 300, 1850, 383 + drop);
    PageAnalysis page;
    ASSERT_EQ(Analyse(p, page), 1);
    ASSERT_EQ(page.staves.Count, 1);
    const StaveGeometry& e = page.staves.entries[0];
    StaveSample mid;
    mid.x = 1000;
    page.staves.Current = 0;
    EXPECT_EQ(RecCurrentStaveLinesAtX(page, mid), 1);
    EXPECT_NEAR(mid.y[2], 341 + drop / 2, 2);
    EXPECT_NEAR(e.Spacing, 20, 1);
    for (int ln = 0; ln < 5; ++ln) EXPECT_NEAR(e.First().y[ln], 301 + 20 * ln, 1);
    EXPECT_NEAR(e.Last().y[0], 301 + drop, 2);
    EXPECT_NEAR(e.StartX, 150, 4);
    EXPECT_NEAR(e.EndX, 1850, 12);
    const std::vector<int> xs = BarlineXs(page, 0);
    ASSERT_EQ(xs.size(), 5u);
    const int expect[] = {600, 1100, 1600, 1832, 1840};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(xs[i], expect[i], 2);
    const BarlineTable& t = page.staveBarlines[0];
    constexpr int kClass = KindBits(BarlineKind::Stroke) | KindBits(BarlineKind::Thin) | KindBits(BarlineKind::Thick);
    EXPECT_EQ(t[1].kind & kClass, KindBits(BarlineKind::Thin));
    EXPECT_EQ(t[4].kind & kClass, KindBits(BarlineKind::Thin));
    EXPECT_EQ(t[5].kind & kClass, KindBits(BarlineKind::Thick));
  }
}

// A turned page whose staves disagree (one built level out of lines that
// drift through its notes) is still straightened by the slant its long
// lines agree on; a level page is not.
TEST(PageLayout, StavesThatDisagreeOnATurnLeaveItToTheLines) {
  for (int drop : {-50, 0}) {
    SCOPED_TRACE(drop);
    PagePainter p(2000, 1400);
    for (int y : {200, 450, 700}) p.Staff(150, 1850, y, 20, 3, drop);
    p.Staff(150, 1850, 1000, 20, 3);
    PageAnalysis page;
    ASSERT_EQ(Analyse(p, page), 1);
    ASSERT_EQ(page.staves.Count, 4);
    if (drop == 0) EXPECT_EQ(page.staves.InverseSlant, 0);
    else EXPECT_NEAR(page.staves.InverseSlant, 1700 / drop, 3);
  }
}

// Below two full staves, lines that never reach the middle of the page: a
// short stave is taken, while a ruled table of more than five lines at the
// staff spacing and five lines no longer than a stave is high are not.
TEST(PageLayout, ShortStaveBelowFullOnesIsFound) {
  PagePainter p(2000, 1600);
  for (int y : {200, 400}) p.Staff(150, 1850, y, 20, 3);
  p.Staff(150, 700, 600, 20, 3);
  for (int k = 0; k < 8; ++k) p.Line(150, 700, 800 + 20 * k, 3);
  p.Staff(150, 400, 1100, 20, 3);
  PageAnalysis page;
  ASSERT_EQ(Analyse(p, page), 1);
  ASSERT_EQ(page.staves.Count, 3);
  const StaveGeometry& e = page.staves.entries[2];
  for (int ln = 0; ln < 5; ++ln) EXPECT_NEAR(e.First().y[ln], 601 + 20 * ln, 1);
  EXPECT_NEAR(e.StartX, 150, 4);
  EXPECT_NEAR(e.EndX, 700, 12);
}

// Two staves tied by a system line and barlines through the gap form one
// system, and every system barline is on both staves.
TEST(PageLayout, SyntheticPianoPairIsOneSystem) {
  PagePainter p(2000, 1000);
  p.Staff(150, 1850, 300, 20, 3);
  p.Staff(150, 1850, 500, 20, 3);
  p.Box(150, 300, 153, 583);
  for (int x : {700, 1200, 1847}) p.Box(x, 300, x + 3, 583);
  PageAnalysis page;
  ASSERT_EQ(Analyse(p, page), 1);
  ASSERT_EQ(page.staves.Count, 2);
  EXPECT_EQ(page.staves.entries[0].JoinFlags & kFlagNeighbours, kFlagBelow);
  EXPECT_EQ(page.staves.entries[1].JoinFlags & kFlagNeighbours, kFlagAbove);
  EXPECT_EQ(page.staves.entries[0].GapFlags & kFlagNeighbours, kFlagBelow);
  EXPECT_EQ(page.staves.entries[1].GapFlags & kFlagNeighbours, kFlagAbove);
  for (int s = 0; s < 2; ++s) {
    const std::vector<int> xs = BarlineXs(page, s);
    ASSERT_EQ(xs.size(), 4u) << s;
    EXPECT_NEAR(xs[1], 700, 2);
    EXPECT_NEAR(xs[2], 1200, 2);
  }
}

// Three staves tied at the start; the barlines run through the upper gap,
// but only two of the six interior ones cross into the lower stave. The
// system barlines are committed on every stave, and the connection of the
// lower gap, which most of them do not continue into, is withdrawn.
TEST(PageLayout, ConnectionMostBarlinesDoNotCrossIsWithdrawn) {
  PagePainter p(2000, 1200);
  const int tops[] = {300, 500, 700};
  for (int y : tops) p.Staff(150, 1850, y, 20, 3);
  p.Box(150, 300, 153, 783);
  for (int x : {450, 650, 850, 1050, 1250, 1450}) {
    const bool crosses = x >= 1250;
    p.Box(x, 300, x + 3, 583);
    p.Box(x, crosses ? 583 : 700, x + 3, 783);
  }
  p.Box(1847, 300, 1850, 783);
  PageAnalysis page;
  ASSERT_EQ(Analyse(p, page), 1);
  ASSERT_EQ(page.staves.Count, 3);
  const std::vector<int> expect{150, 450, 650, 850, 1050, 1250, 1450, 1847};
  const int connections[] = {kFlagBelow, kFlagAbove, 0};
  for (int s = 0; s < 3; ++s) {
    SCOPED_TRACE(s);
    const std::vector<int> xs = BarlineXs(page, s);
    ASSERT_EQ(xs.size(), expect.size());
    for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(xs[i], expect[i], 2);
    EXPECT_EQ(page.staves.entries[s].BarlineFlags & kFlagNeighbours, connections[s]);
  }
  // Four committed barlines stop short of the lower gap, on both its sides.
  EXPECT_EQ(page.staveBarlines[1].header.stopShortBelow, 4);
  EXPECT_EQ(page.staveBarlines[2].header.stopShortAbove, 4);
}

// A system barline through three staves whose middle stave holds, at that
// x, a block far too wide for a barline: the transfer rejects it there, and
// the middle stave keeps no barline in that slot, while the others keep it.
TEST(PageLayout, BarlineRejectedOnOneStaveLeavesNoSlotThere) {
  PagePainter p = ThreeStavesWithEndLines();
  for (int x : {450, 1050, 1450}) p.Box(x, 300, x + 3, 783);
  p.Box(1040, 500, 1075, 583);  // the middle stave's stroke is a wide block
  PageAnalysis page;
  ASSERT_EQ(Analyse(p, page), 1);
  ASSERT_EQ(page.staves.Count, 3);
  for (int s = 0; s < 3; ++s) {
    SCOPED_TRACE(s);
    const BarlineTable& t = page.staveBarlines[s];
    int at1050 = 0;
    for (int i = 1; i < t.Next(); ++i) {
      EXPECT_NE(t[i].kind, KindBits(BarlineKind::None));
      if (std::abs(t[i].left - 1050) <= 30) ++at1050;
    }
    EXPECT_EQ(at1050, s == 1 ? 0 : 1);
    std::vector<int> xs = BarlineXs(page, s);
    EXPECT_NE(std::find_if(xs.begin(), xs.end(), [](int x) { return std::abs(x - 1450) <= 2; }), xs.end());
  }
}

// Three staves with no barline but the system's start and end lines: the
// transfer leaves them to the per-stave search, connections withdrawn.
TEST(PageLayout, SystemWithOnlyItsEndLinesGoesBackToEachStave) {
  const PagePainter p = ThreeStavesWithEndLines();
  PageAnalysis page;
  ASSERT_EQ(Analyse(p, page), 1);
  ASSERT_EQ(page.staves.Count, 3);
  for (int s = 0; s < 3; ++s) {
    SCOPED_TRACE(s);
    const StaveEntry& e = page.staves.entries[s];
    EXPECT_EQ(e.GapFlags & (kFlagEndsJoined | kFlagNeighbours), 0);
    EXPECT_EQ(e.BarlineFlags & (kFlagBarlinesPlaced | kFlagNeighbours), 0);
    ASSERT_GE(page.staveBarlines[s].Count(), 1);
    EXPECT_NEAR(page.staveBarlines[s][1].left, 150, 2);
  }
}

// A start repeat mid-stave: dots right of its thin line mark it; a solid
// block filling the space above the middle line is no dot.
TEST(PageLayout, RepeatDotsBesideAThinLine) {
  for (bool solid : {false, true}) {
    SCOPED_TRACE(solid);
    PagePainter p(2000, 800);
    p.Staff(150, 1850, 300, 20, 3);
    for (int x : {500, 1300}) p.Box(x, 300, x + 3, 383);
    p.Box(800, 300, 810, 383);
    p.Box(818, 300, 821, 383);
    if (solid) p.Box(830, 320, 839, 343);
    else p.Box(830, 327, 839, 336);
    p.Box(830, 347, 839, 356);
    PageAnalysis page;
    ASSERT_EQ(Analyse(p, page), 1);
    const BarlineTable& t = page.staveBarlines[0];
    ASSERT_EQ(t.Count(), 4);
    EXPECT_NEAR(t[3].left, 818, 2);
    const int thin = KindBits(BarlineKind::Thin);
    EXPECT_EQ(t[2].kind, KindBits(BarlineKind::Thick));
    EXPECT_EQ(t[3].kind, solid ? thin : thin | KindBits(BarlineKind::RepeatDots));
    EXPECT_EQ(t[1].kind | t[4].kind, thin);
  }
}

// Stems as long as the stave with note heads against them are no barlines:
// a filled head, a chord with a second (heads on both sides of the stem),
// a hollow head and a hollow second. A tie crossing a barline and repeat
// dots beside one leave it a barline.
TEST(PageLayout, StemsWithHeadsAgainstThemAreNoBarlines) {
  PagePainter p(2000, 800);
  p.Staff(150, 1850, 300, 20, 3);
  for (int x : {400, 600, 800, 1000, 1200, 1400, 1600}) p.Box(x, 300, x + 3, 383);
  auto hollow = [&](int left, int top) {
    p.Box(left, top, left + 20, top + 3);
    p.Box(left, top + 13, left + 20, top + 16);
    p.Box(left, top, left + 5, top + 16);
    p.Box(left + 15, top, left + 20, top + 16);
  };
  p.Box(580, 366, 600, 382);  // filled head left of the stem
  p.Box(780, 366, 800, 382);  // second: heads on both sides
  p.Box(803, 350, 823, 366);
  hollow(1003, 301);  // half note
  hollow(1180, 366);  // hollow second
  hollow(1203, 350);
  p.Line(360, 460, 327, 3);     // a tie across the barline at 400
  p.Box(1410, 327, 1419, 336);  // repeat dots
  p.Box(1410, 347, 1419, 356);
  PageAnalysis page;
  ASSERT_EQ(Analyse(p, page), 1);
  ASSERT_EQ(page.staves.Count, 1);
  const std::vector<int> xs = BarlineXs(page, 0);
  ASSERT_EQ(xs.size(), 3u);
  const int expect[] = {400, 1400, 1600};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(xs[i], expect[i], 2);
}

// On a photocopy the lines and a tie across a barline come out thick: the
// tie beside the barline is no note head, while a hollow head of the same
// thick strokes against a stem still is.
TEST(PageLayout, ThickTieAcrossABarlineIsNoHead) {
  PagePainter p(2000, 800);
  p.Staff(150, 1850, 300, 21, 6);
  for (int x : {600, 1100, 1600}) p.Box(x, 300, x + 6, 390);
  p.Line(560, 680, 330, 7);     // the tie across the barline at 600
  p.Box(1103, 301, 1126, 308);  // a hollow half note against the stem at 1100
  p.Box(1103, 317, 1126, 324);
  p.Box(1103, 301, 1109, 324);
  p.Box(1120, 301, 1126, 324);
  PageAnalysis page;
  ASSERT_EQ(Analyse(p, page), 1);
  ASSERT_EQ(page.staves.Count, 1);
  const std::vector<int> xs = BarlineXs(page, 0);
  ASSERT_EQ(xs.size(), 2u);
  EXPECT_NEAR(xs[0], 600, 2);
  EXPECT_NEAR(xs[1], 1600, 2);
}

// A lower voice's tie sagging to the bottom line under a barline's foot,
// thicker in its middle than a staff line (a fourth engraver's tie), on
// both sides of the barline: no note head, and the barline stays.
TEST(PageLayout, TieUnderABarlinesFootIsNoHead) {
  PagePainter p(2000, 800);
  p.Staff(150, 1850, 300, 22, 3);
  for (int x : {600, 1100, 1600}) p.Box(x, 300, x + 3, 391);
  p.Box(560, 382, 643, 388);  // the tie's middle, on the bottom line
  const std::vector<int> xs = LoneStaveBarlineXs(p);
  ASSERT_EQ(xs.size(), 3u);
  EXPECT_NEAR(xs[0], 600, 2);
}

// A painted brace, nowhere as tall as a stave in any column, left of a piano
// pair is found; the same pair without it gets neither brace nor bracket.
TEST(PageLayout, PaintedBraceJoinsThePair) {
  for (bool brace : {true, false}) {
    SCOPED_TRACE(brace);
    PagePainter p(2000, 1000);
    p.Staff(150, 1850, 300, 20, 3);
    p.Staff(150, 1850, 500, 20, 3);
    p.Box(150, 300, 153, 583);
    for (int x : {700, 1200, 1847}) p.Box(x, 300, x + 3, 583);
    if (brace) p.Brace(110, 300, 583, 30);
    PageAnalysis page;
    ASSERT_EQ(Analyse(p, page), 1);
    ASSERT_EQ(page.staves.Count, 2);
    EXPECT_EQ(page.staves.entries[0].BraceFlags, brace ? kFlagBelow : 0);
    EXPECT_EQ(page.staves.entries[1].BraceFlags, brace ? kFlagAbove : 0);
    EXPECT_EQ(page.staves.entries[0].BracketFlags | page.staves.entries[1].BracketFlags, 0);
  }
}

// A placed barline ends at the stave: one that runs on far beyond either
// outer line like a stem, with nothing over the stave, is refused at that
// end; a stroke from line to line passes both ends.
TEST(PageLayout, PlacedBarlineRunningOnLikeAStemFailsItsEndCheck) {
  PagePainter p(2000, 800);
  p.Staff(150, 1850, 300, 20, 3);
  p.Box(600, 300, 603, 383);    // line to line
  p.Box(1000, 300, 1003, 503);  // on down by six spaces
  p.Box(1400, 180, 1403, 383);  // on up by six spaces
  PageAnalysis page;
  ASSERT_EQ(Analyse(p, page), 1);
  ASSERT_EQ(page.staves.Count, 1);
  const StaveEntry& e = page.staves.entries[0];
  ASSERT_EQ(e.BarlineFlags & (kFlagAbove | kFlagBelow), 0);  // no barline joins it to a neighbour
  page.staves.Current = 0;
  const int y1 = e.First().y[0], y5 = e.First().y[4];
  EXPECT_EQ(RecCheckBarlineTopEnd(page, e, {600, y1, 603, y5}), 1);
  EXPECT_EQ(RecCheckBarlineBottomEnd(page, e, {600, y1, 603, y5}), 1);
  EXPECT_EQ(RecCheckBarlineBottomEnd(page, e, {1000, y1, 1003, y5}), 0);
  EXPECT_EQ(RecCheckBarlineTopEnd(page, e, {1400, y1, 1403, y5}), 0);
}

TEST(PageLayout, BlankPageFindsNothingQuietly) {
  PagePainter p(1200, 1600);
  p.Box(0, 0, 1200, 30);  // a black scanner border
  PageAnalysis page;
  EXPECT_EQ(Analyse(p, page), 0);
  EXPECT_EQ(page.staves.Count, 0);
  EXPECT_TRUE(page.messages.empty());
}

TEST(PageLayout, ThirtySeventhStaveIsRefusedOnce) {
  PagePainter p(1600, 4600);
  // 38 staves: 190 line candidates, below the 198 that empty the list.
  for (int k = 0; k < 38; ++k) p.Staff(100, 1500, 40 + 112 * k, 16, 3);
  PageAnalysis page;
  Analyse(p, page);
  EXPECT_EQ(page.staves.Count, kMaxStaves);
  ASSERT_EQ(page.messages.size(), 1u);
  EXPECT_EQ(page.messages[0].text, "This version recognize up to 36 staves on page.");
  EXPECT_EQ(page.messages[0].caption, "WARNING");

  // Forty staves make 200 line candidates, more than the list holds: the
  // candidates it holds still make the 36 staves, with the same message.
  PagePainter many(1600, 4600);
  for (int k = 0; k < 40; ++k) many.Staff(100, 1500, 40 + 112 * k, 16, 3);
  PageAnalysis full;
  EXPECT_EQ(Analyse(many, full), 1);
  EXPECT_EQ(full.staves.Count, kMaxStaves);
  EXPECT_NEAR(full.staves.entries[kMaxStaves - 1].First().y[0], 40 + 112 * (kMaxStaves - 1), 2);
  ASSERT_EQ(full.messages.size(), 1u);
  EXPECT_EQ(full.messages[0].text, page.messages[0].text);
}

// Pages engraved by LilyPond (sources and the script that made them are in
// data/pages): every stave, system and barline of the engraving is found,
// and the piano braces, which reach nowhere near the full stave height in
// any one column, are told from the choir and quartet brackets. Among them:
// runs of notes five ledger lines above their stave (the stave is not built
// from the ledger lines), voices whose stems stand on the staff lines like
// barlines, small four-stave systems on a page turned by under a degree
// (no stave is lost), and stems with heads against them (chords with a
// second, whose heads stand on both sides of the stem, and half notes) on
// lone staves, at 300 and 600 dpi and turned.
struct EngravedCase {
  const char* file;
  std::vector<int> systemSizes;
  std::vector<int> barlines;  // per stave
  bool bracket;
  bool brace;
  int spacing = 21;  // at 300 dpi
};

TEST(PageLayout, EngravedPages) {
  const std::vector<int> piano{9, 9, 10, 10, 8, 8};
  std::vector<int> small(24, 7);
  for (int k = 20; k < 24; ++k) small[k] = 8;
  const EngravedCase cases[] = {
      {"piano-300.tif", {2, 2, 2}, piano, false, true},
      {"piano-200.tif", {2, 2, 2}, piano, false, true},
      {"piano-600.tif", {2, 2, 2}, piano, false, true},
      // A beam rising into the gap breaks its profile into some hundred
      // short runs before the barlines right of it.
      {"piano-beams-600.tif", {2, 2, 2, 2}, {6, 6, 7, 7, 7, 7, 9, 9}, false, true},
      {"piano-300-rot08.tif", {2, 2, 2}, piano, false, true},
      {"quartet-300.tif", {4, 4}, {5, 5, 5, 5, 6, 6, 6, 6}, true, false},
      {"choir-300.tif", {3, 3}, {5, 5, 5, 6, 6, 6}, true, false},
      {"choir4-300.tif", {4, 4}, {9, 9, 9, 9, 10, 10, 10, 10}, true, false},
      {"ledger-300.tif", {1, 1, 1}, {5, 4, 5}, false, false},
      {"quartet-small-300-rot065.tif", {4, 4, 4, 4, 4, 4}, small, true, false, 15},
      {"single-300.tif", {1, 1, 1}, {5, 9, 8}, false, false},
      // A photocopy: barlines with rough edges and thick ties across them.
      {"tied-bars-300-copy.tif", {1, 1}, {5, 6}, false, false},
      // A second engraver's photocopy: staff lines six rows thick whose
      // rough edges leave scraps beside each barline, no wavy line.
      {"copied-bars-abc-300-copy.tif", {1, 1}, {6, 6}, false, false, 19},
      // A page of one long stave and a last one of three measures: the
      // short stave is found with no second long one to set the spacing.
      {"copied-bars-verovio-300.tif", {1, 1}, {8, 4}, false, false, 22},
      // Its copy: thin barlines thickened to two units, their rough edges
      // around a core as thin as before.
      {"copied-bars-verovio-300-copy.tif", {1, 1}, {8, 4}, false, false, 22},
      // A copied grand staff whose thickened slurs run through the gap
      // into barlines: each joins its barline into one run wider than a
      // space, the barline still found in it.
      {"slurs-over-bars-300-copy.tif", {2}, {10, 10}, false, true, 22},
      // Lone staves at 150 dpi, where a barline is two pixels wide.
      // A second engraver's ties across barlines at 600 dpi, as thick as a
      // quarter space there: the barlines they cross are no stems with heads.
      {"ties-over-bars-abc-600.tif", {1, 1}, {4, 5}, false, false, 19},
      {"single-150.tif", {1, 1, 1}, {5, 9, 8}, false, false},
      // A fourth engraver's ties over the top line at 150 dpi, three rows
      // thick, across barlines with a time signature close after them: no
      // head beside a stem.
      {"ties-meters-verovio-150.tif", {1, 1}, {5, 2}, false, false, 22},
      {"accidentals-300.tif", {1, 1, 1}, {4, 5, 5}, false, false},
      {"marks-300.tif", {1, 1, 1, 1}, {4, 4, 4, 5}, false, false},
      {"marks-600.tif", {1, 1, 1, 1}, {4, 4, 4, 5}, false, false},
      {"marks-300-rot08.tif", {1, 1, 1, 1}, {4, 4, 4, 5}, false, false},
      // A third engraver's grand staff at 600 dpi: a wide brace, and a
      // barline through the gap where the final one stops at each stave.
      {"grand-mscore-600.tif", {2}, {4, 4}, false, true},
      // Stems through both staves of a grand staff (a chord with notes on
      // each) are no barlines: the start, three bars and the final double.
      {"crossstaff-300.tif", {2}, {6, 6}, false, true},
      // The last system stops after one measure, its lines far shorter than
      // the others and nowhere near the middle of the page.
      {"ragged-last-300.tif", {2, 2}, {7, 7, 3, 3}, true, false},
  };
  for (const EngravedCase& c : cases) {
    SCOPED_TRACE(c.file);
    RecPageFile file;
    ASSERT_TRUE(RecReadPageFile(std::string(QV_TEST_DATA_DIR) + "/pages/" + c.file, file));
    ASSERT_EQ(file.pages.size(), 1u);
    PageAnalysis page;
    ASSERT_EQ(RecAnalysePageLayout(page, file.pages[0]), 1);
    const PageStaveTable& t = page.staves;
    ASSERT_EQ(t.Count, static_cast<int>(c.barlines.size()));
    std::vector<int> sizes;
    for (int k = 0; k < t.Count;) {
      int e = k + 1;
      while (e < t.Count && (t.entries[e - 1].JoinFlags & kFlagBelow)) ++e;
      sizes.push_back(e - k);
      EXPECT_EQ((t.entries[k].BracketFlags & kFlagBelow) != 0, c.bracket && e - k > 1);
      EXPECT_EQ((t.entries[k].BraceFlags & kFlagBelow) != 0, c.brace && e - k > 1) << "stave " << k;
      k = e;
    }
    EXPECT_EQ(sizes, c.systemSizes);
    for (int k = 0; k < t.Count; ++k) {
      EXPECT_EQ(page.staveBarlines[k].Count(), c.barlines[k]) << "stave " << k;
      const StaveEntry& e = t.entries[k];
      EXPECT_LT(e.StartX, e.EndX);
      EXPECT_NEAR(e.Spacing, c.spacing * page.D() / 300, 1 + page.D() / 300);
    }
  }
}

}  // namespace
}  // namespace qv::rec
