#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "page_painter.h"
#include "recognition/symbols/signs/bands.h"
#include "recognition/symbols/signs/fretboards.h"
#include "score/store/records.h"
#include "score/store/store.h"
#include "sign_pages.h"

namespace qv::rec {
namespace {

using qv::rec::test::PagePainter;

constexpr int kSpace = 20, kTop = 300, kStaffLeft = 50, kStaffRight = 1150;
constexpr int kString = 24, kFret = 24, kGridTop = 150;

// One stave with room above it for chord diagrams.
struct DiagramPage {
  PagePainter paint{1200, 600};
  PageAnalysis page;
  DiagramPage() { paint.Staff(kStaffLeft, kStaffRight, kTop, kSpace, 2); }
  void Disc(int cx, int cy, int r) {
    for (int y = -r; y <= r; ++y)
      for (int x = -r; x <= r; ++x)
        if (x * x + y * y <= r * r) paint.Set(cx + x, cy + y);
  }
  void Ring(int cx, int cy, int r) {
    for (int y = -r; y <= r; ++y)
      for (int x = -r; x <= r; ++x) {
        const int d = x * x + y * y;
        if (d <= r * r && d >= (r - 2) * (r - 2)) paint.Set(cx + x, cy + y);
      }
  }
  // A grid at x: `strings` string lines, five fret lines under a nut.
  void Grid(int x, int strings) {
    const int right = x + (strings - 1) * kString + 2, bottom = kGridTop + 4 * kFret + 2;
    for (int k = 0; k < strings; ++k) paint.Box(x + k * kString, kGridTop, x + k * kString + 2, bottom);
    paint.Box(x, kGridTop, right, kGridTop + 6);  // the nut
    for (int f = 1; f <= 4; ++f) paint.Box(x, kGridTop + f * kFret, right, kGridTop + f * kFret + 2);
  }
  std::vector<Fretboard> Find(int strings) {
    page.BuildRuns(paint.Packed());
    AddLevelStave(page, kStaffLeft, kStaffRight, kTop, kSpace);
    StaveBands bands;
    EXPECT_EQ(RecStaveBands(page, 0, bands), 1);
    return RecRecognizeFretboards(page, 0, bands, strings);
  }
};

// Six strings under a nut: a dot in the second fret space of the second
// string, a ring over the first, a barre over strings three to six.
TEST(Fretboards, GridWithNutDotsRingAndBarre) {
  DiagramPage f;
  const int x = 200;
  f.Grid(x, 6);
  f.Disc(x + kString + 1, kGridTop + kFret + kFret / 2, 7);
  f.Ring(x + 1, kGridTop - 14, 7);
  f.paint.Box(x + 2 * kString, kGridTop - 12, x + 5 * kString + 2, kGridTop - 9);
  f.paint.Box(x + 2 * kString, kGridTop - 12, x + 2 * kString + 3, kGridTop - 5);  // hooks
  f.paint.Box(x + 5 * kString - 1, kGridTop - 12, x + 5 * kString + 2, kGridTop - 5);
  const std::vector<Fretboard> found = f.Find(6);
  ASSERT_EQ(found.size(), 1u);
  const Fretboard& b = found[0];
  EXPECT_EQ(b.strings, 6);
  EXPECT_EQ(b.frets, 5);  // the nut is one fret line
  EXPECT_TRUE(b.barre);
  EXPECT_EQ(b.words[0], kStringFound);
  EXPECT_EQ(b.words[1], kStringFound + 2);
  EXPECT_EQ(b.words[2], kStringFound | kBarreStart | (5 << kBarreEndShift));
  for (int k = 3; k < 6; ++k) EXPECT_EQ(b.words[static_cast<std::size_t>(k)], 0) << k;
  EXPECT_LE(b.box.top, kGridTop - 20);  // the ring is part of the diagram
  EXPECT_LE(b.box.left, x);
}

// A bar over two strings only is a barre when both its ends turn down.
TEST(Fretboards, ShortBarreNeedsHooksAtBothEnds) {
  struct Case {
    const char* name;
    bool leftHook, rightHook, barre;
  };
  const Case cases[] = {
      {"hooks at both ends", true, true, true},
      {"a hook at the left end only", true, false, false},
      {"no hooks", false, false, false},
  };
  for (const Case& c : cases) {
    DiagramPage f;
    const int x = 200, l = x + 2 * kString, r = x + 3 * kString + 2;
    f.Grid(x, 6);
    f.paint.Box(l, kGridTop - 12, r, kGridTop - 9);
    if (c.leftHook) f.paint.Box(l, kGridTop - 12, l + 3, kGridTop - 5);
    if (c.rightHook) f.paint.Box(r - 3, kGridTop - 12, r, kGridTop - 5);
    const std::vector<Fretboard> found = f.Find(6);
    ASSERT_EQ(found.size(), 1u) << c.name;
    EXPECT_EQ(found[0].barre, c.barre) << c.name;
    if (c.barre) {
      EXPECT_EQ(found[0].words[2], kStringFound | kBarreStart | (3 << kBarreEndShift)) << c.name;
    }
  }
}

// The ring tracer: a closed ring gives its hole inside its ink; a cross, a
// ring open at the top and a filled disc are no ring.
TEST(Fretboards, RingTracedUpwardsFromItsLowestRun) {
  constexpr int cx = 100, cy = 100, r = 7;
  struct Case {
    const char* name;
    int shape;  // 0 ring, 1 cross, 2 open at the top, 3 disc
    bool ring;
  };
  const Case cases[] = {
      {"a ring", 0, true}, {"a cross", 1, false}, {"a ring open at the top", 2, false}, {"a disc", 3, false}};
  for (const Case& c : cases) {
    PagePainter paint{200, 200};
    for (int y = -r; y <= r; ++y)
      for (int x = -r; x <= r; ++x) {
        const int d = x * x + y * y;
        const bool wall = d <= r * r && d >= (r - 2) * (r - 2);
        const bool on = c.shape == 0   ? wall
                        : c.shape == 1 ? std::abs(std::abs(x) - std::abs(y)) <= 1
                        : c.shape == 2 ? wall && y > -r / 2
                                       : d <= r * r;
        if (on) paint.Set(cx + x, cy + y);
      }
    PageAnalysis page;
    page.BuildRuns(paint.Packed());
    RecRect inner, outer;
    const int got = RecFindRingMark(page, {cx - 4, cy - 3 * r, cx + 5, cy + r + 1}, 24, inner, outer);
    EXPECT_EQ(got != 0, c.ring) << c.name;
    if (got && c.ring) {
      EXPECT_EQ(outer.left, cx - r) << c.name;
      EXPECT_EQ(outer.right, cx + r + 1) << c.name;
      EXPECT_EQ(outer.top, cy - r) << c.name;
      EXPECT_GT(inner.left, outer.left) << c.name;
      EXPECT_LT(inner.right, outer.right) << c.name;
      EXPECT_GT(inner.top, outer.top) << c.name;
      EXPECT_LT(inner.bottom, outer.bottom) << c.name;
    }
  }
}

// With six strings asked for: five or seven strokes are no diagram, nor a row of
// stems at the string spacing too short for fret lines; two diagrams side
// by side are both found.
TEST(Fretboards, OnlyGridsOfTheStringsAskedFor) {
  {
    DiagramPage f;
    f.Grid(200, 5);
    EXPECT_TRUE(f.Find(6).empty());
    DiagramPage g;
    g.Grid(200, 5);
    EXPECT_EQ(g.Find(5).size(), 1u);
  }
  {
    // Seven strings: neither the first six nor the last six.
    DiagramPage f;
    f.Grid(200, 7);
    EXPECT_TRUE(f.Find(6).empty());
  }
  {
    DiagramPage f;
    for (int k = 0; k < 6; ++k) f.paint.Box(200 + k * kString, kGridTop, 202 + k * kString, kGridTop + 100);
    EXPECT_TRUE(f.Find(6).empty());
  }
  {
    DiagramPage f;
    f.Grid(200, 6);
    f.Grid(600, 6);
    const std::vector<Fretboard> found = f.Find(6);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_LT(found[0].box.right, found[1].box.left);
  }
}

// A short stroke just before a string, three strings into the grid (a
// stem, a mark's edge): the string nearer where one is due is taken.
TEST(Fretboards, StrokeBeforeAStringGivesWay) {
  DiagramPage f;
  const int x = 200, stray = x + 3 * kString - 6;
  f.Grid(x, 6);
  f.paint.Box(stray, kGridTop - 30, stray + 2, kGridTop + 25);
  const std::vector<Fretboard> found = f.Find(6);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].strings, 6);
  EXPECT_LE(found[0].box.left, x);

  const FretStroke prev{248, 2, 150, 98}, string{272, 2, 150, 98};
  struct Case {
    const char* name;
    FretStroke st, next;
    bool givesWay;
  };
  const Case cases[] = {
      {"the next stands at the spacing", {266, 2, 120, 55}, string, true},
      {"this one stands at the spacing", string, {278, 2, 150, 98}, false},
      {"the next is as far off but as tall as the string before", {269, 2, 120, 55}, {275, 2, 150, 98}, true},
      {"as far off and no nearer in height", {269, 2, 150, 98}, {275, 2, 120, 55}, false},
      {"the next too far off to be a string", {262, 2, 150, 98}, {281, 2, 150, 98}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(RecStrokeGivesWay(prev, c.st, c.next, kString, 4), c.givesWay) << c.name;
}

// With six strings asked for, a seventh stroke lengthens the grid only when
// the fret lines join it at the spacing: a stem beside the grid, or a
// stroke too close to the last string, leaves the diagram whole.
TEST(Fretboards, SeventhStrokeMustJoinTheGrid) {
  const int x = 200, right = x + 5 * kString + 2, bottom = kGridTop + 4 * kFret + 2;
  {
    DiagramPage f;
    f.Grid(x, 6);
    f.paint.Box(x + 6 * kString, kGridTop, x + 6 * kString + 2, bottom);  // nothing joins it
    const std::vector<Fretboard> found = f.Find(6);
    EXPECT_EQ(found.size(), 1u) << "a stem beside the grid";
    if (!found.empty()) {
      EXPECT_LE(found[0].box.right, right + kString / 2 + 1);
    }
  }
  {
    DiagramPage f;
    f.Grid(x, 6);
    const int close = x + 5 * kString + 18;
    f.paint.Box(close, kGridTop, close + 2, bottom);
    for (int fl = 1; fl <= 4; ++fl) f.paint.Box(right, kGridTop + fl * kFret, close, kGridTop + fl * kFret + 2);
    f.paint.Box(right, kGridTop, close, kGridTop + 6);
    EXPECT_EQ(f.Find(6).size(), 1u) << "a stroke too close to the last string";
  }
  {
    // Off the spacing by two columns, and one empty column breaks the
    // fret lines on the way to it.
    DiagramPage f;
    f.Grid(x, 6);
    const int off = x + 5 * kString + kString + 2, gap = right + 10;
    f.paint.Box(off, kGridTop, off + 2, bottom);
    for (int fl = 1; fl <= 4; ++fl) {
      f.paint.Box(right, kGridTop + fl * kFret, gap, kGridTop + fl * kFret + 2);
      f.paint.Box(gap + 1, kGridTop + fl * kFret, off, kGridTop + fl * kFret + 2);
    }
    f.paint.Box(right, kGridTop, gap, kGridTop + 6);
    f.paint.Box(gap + 1, kGridTop, off, kGridTop + 6);
    EXPECT_EQ(f.Find(6).size(), 1u) << "a stroke off the spacing past an empty column";
  }
}

// fretboards.ly: four six-string diagrams over the first stave, the last
// with a curved barre across its first fret space (dots at its ends). The
// strings run a fret on past the last line: five fret spaces, six lines.
TEST(EngravedFretboards, DiagramsOverTheFirstStave) {
  PageAnalysis page;
  ASSERT_TRUE(AnalyseSignPage(std::string(QV_LAYOUT_PAGES_DIR) + "fretboards-300.tif", page));
  ASSERT_EQ(page.staves.Count, 2);
  StaveBands bands;
  ASSERT_EQ(RecStaveBands(page, 0, bands), 1);
  const std::vector<Fretboard> found = RecRecognizeFretboards(page, 0, bands, 6);
  constexpr std::uint16_t kBarre = kStringFound | kBarreStart | (5 << kBarreEndShift);
  const std::vector<std::vector<int>> want{
      {16, 19, 18, 16, 17, 16}, {16, 16, 18, 18, 18, 16}, {19, 18, 16, 16, 16, 19}, {kBarre | 1, 19, 19, 18, 17, 17}};
  ASSERT_EQ(found.size(), want.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].strings, 6) << i;
    EXPECT_EQ(found[i].frets, 6) << i;
    EXPECT_EQ(std::vector<int>(found[i].words.begin(), found[i].words.begin() + 6), want[i]) << i;
    EXPECT_EQ(found[i].barre, i == 3) << i;
  }
  // The second stave and other string counts find none.
  StaveBands second;
  ASSERT_EQ(RecStaveBands(page, 1, second), 1);
  EXPECT_TRUE(RecRecognizeFretboards(page, 1, second, 6).empty());
  EXPECT_TRUE(RecRecognizeFretboards(page, 0, bands, 4).empty());
  EXPECT_TRUE(RecRecognizeFretboards(page, 0, bands, 0).empty());
}

// Column runs over a band's profile cut into strokes (s = 10, u = 4: a
// stroke rises and falls by more than 6 over two columns).
TEST(Fretboards, RunsSplitIntoStrokes) {
  struct Case {
    const char* name;
    std::vector<int> profile;  // the run is every column above 0
    std::vector<std::pair<int, int>> want;
  };
  const Case cases[] = {
      {"one string", {0, 0, 60, 60, 0, 0}, {{2, 2}}},
      {"two strings joined by a barre's columns", {0, 0, 60, 60, 20, 20, 20, 20, 60, 60, 0, 0}, {{2, 2}, {8, 2}}},
      {"a wide stroke keeps its darkest columns", {0, 0, 30, 60, 100, 100, 60, 30, 0, 0}, {{4, 2}}},
      // The rise two columns on finds a stroke that ends before it: the
      // scan still moves on.
      {"a stroke found past its end", {0, 0, 100, 0, 100, 40, 36, 0, 0}, {{2, 1}, {4, 1}}},
      {"a run barely over its surroundings", {40, 40, 40, 40, 45, 46, 46, 45, 40, 40}, {}},
  };
  for (const Case& c : cases) {
    SegmentList runs;
    runs.Reset();
    const int x0 = 100;
    int first = -1;
    for (std::size_t i = 0; i <= c.profile.size(); ++i) {
      const bool in = i < c.profile.size() && c.profile[i] > (c.profile[0] > 0 ? 45 : 0);
      if (in && first < 0) first = static_cast<int>(i);
      if (!in && first >= 0) {
        runs.Add(x0 + first, static_cast<int>(i) - first, 0, 0);
        first = -1;
      }
    }
    std::vector<std::pair<int, int>> got;
    for (const FretStroke& st : RecSplitRunsIntoStrokes(c.profile, x0, runs, 4, 10, 4))
      got.emplace_back(st.x - x0, st.w);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// A thick first string whose middle columns run on into a mark above: the
// split keeps those columns, and the stroke widens back to the string's.
TEST(Fretboards, ThickStringTakenWhole) {
  DiagramPage f;
  const int x = 200, top = kGridTop + 30, right = x + 5 * kString + 2, bottom = top + 4 * kFret + 2;
  for (int k = 0; k < 6; ++k) f.paint.Box(x + k * kString, top, x + k * kString + 2, bottom);
  for (int fl = 0; fl <= 4; ++fl) f.paint.Box(x, top + fl * kFret, right, top + fl * kFret + 2);
  f.paint.Box(x - 8, top, x + 2, bottom);     // the first string 10 wide
  f.paint.Box(x - 2, top - 40, x, top - 10);  // a stroke over two of its columns
  const std::vector<Fretboard> found = f.Find(6);
  ASSERT_EQ(found.size(), 1u);
  // Half a spacing out from the string's left edge.
  EXPECT_LE(found[0].box.left, x - 8 - kString / 2 + 2);
}

// A string drawn only through the first two fret spaces (a scan that lost
// the rest) falls short of the string test: the strings are evened out
// like the fret lines, and the one missing between two others twice the
// spacing apart comes back.
TEST(Fretboards, StringMissingBetweenTwoComesBack) {
  DiagramPage f;
  const int x = 200, right = x + 5 * kString + 2, bottom = kGridTop + 4 * kFret + 2;
  for (int k = 0; k < 6; ++k)
    f.paint.Box(x + k * kString, kGridTop, x + k * kString + 2, k == 2 ? kGridTop + 2 * kFret : bottom);
  f.paint.Box(x, kGridTop, right, kGridTop + 6);
  for (int fl = 1; fl <= 4; ++fl) f.paint.Box(x, kGridTop + fl * kFret, right, kGridTop + fl * kFret + 2);
  const std::vector<Fretboard> found = f.Find(6);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].strings, 6);
}

// LilyPond-style grids leave the last fret space open: the strings run a
// fret past the last line, and a dot there still counts.
TEST(Fretboards, FretLineAddedWhereTheStringsEnd) {
  DiagramPage f;
  const int x = 200;
  f.Grid(x, 6);
  for (int k = 0; k < 6; ++k) f.paint.Box(x + k * kString, kGridTop, x + k * kString + 2, kGridTop + 5 * kFret + 2);
  f.Disc(x + 3 * kString + 1, kGridTop + 4 * kFret + kFret / 2 + 1, 7);
  const std::vector<Fretboard> found = f.Find(6);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].frets, 6);
  EXPECT_EQ(found[0].words[3], kStringFound + 5);
  EXPECT_GE(found[0].box.bottom, kGridTop + 5 * kFret);
}

// Strokes that climb into the stave above (its stems, its barlines) make no
// diagram, though they are as regular as strings.
TEST(Fretboards, NoGridReachingIntoTheStaveAbove) {
  PagePainter paint{1200, 600};
  paint.Staff(kStaffLeft, kStaffRight, 40, kSpace, 2);
  paint.Staff(kStaffLeft, kStaffRight, kTop, kSpace, 2);
  const int x = 200, top = 40 + 4 * kSpace - 6, bottom = top + 5 * kFret + 2;
  for (int k = 0; k < 6; ++k) paint.Box(x + k * kString, top, x + k * kString + 2, bottom);
  for (int fl = 0; fl <= 5; ++fl) paint.Box(x, top + fl * kFret, x + 5 * kString + 2, top + fl * kFret + 2);
  PageAnalysis page;
  page.BuildRuns(paint.Packed());
  AddLevelStave(page, kStaffLeft, kStaffRight, 40, kSpace);
  AddLevelStave(page, kStaffLeft, kStaffRight, kTop, kSpace);
  StaveBands bands;
  ASSERT_EQ(RecStaveBands(page, 1, bands), 1);
  EXPECT_TRUE(RecRecognizeFretboards(page, 1, bands, 6).empty());
  // The same grid clear of the stave above is a diagram.
  PagePainter clear{1200, 600};
  clear.Staff(kStaffLeft, kStaffRight, 40, kSpace, 2);
  clear.Staff(kStaffLeft, kStaffRight, kTop, kSpace, 2);
  for (int k = 0; k < 6; ++k) clear.Box(x + k * kString, top + 20, x + k * kString + 2, bottom + 20);
  for (int fl = 0; fl <= 5; ++fl) clear.Box(x, top + 20 + fl * kFret, x + 5 * kString + 2, top + 22 + fl * kFret);
  PageAnalysis page2;
  page2.BuildRuns(clear.Packed());
  AddLevelStave(page2, kStaffLeft, kStaffRight, 40, kSpace);
  AddLevelStave(page2, kStaffLeft, kStaffRight, kTop, kSpace);
  ASSERT_EQ(RecStaveBands(page2, 1, bands), 1);
  EXPECT_EQ(RecRecognizeFretboards(page2, 1, bands, 6).size(), 1u);
}

TEST(Fretboards, LinesEvenedOut) {
  struct Case {
    const char* name;
    std::vector<int> middles, want;
  };
  const Case cases[] = {
      {"regular", {100, 124, 148, 172, 196}, {100, 124, 148, 172, 196}},
      {"a barre's arc in the first space", {100, 109, 124, 148, 172, 196}, {100, 124, 148, 172, 196}},
      {"a line missing", {100, 124, 172, 196, 220}, {100, 124, 148, 172, 196, 220}},
      // As many short distances as long ones: every second line tells.
      {"two rows of dots", {100, 109, 124, 133, 148, 172}, {100, 124, 148, 172}},
  };
  for (const Case& c : cases) {
    std::vector<RecLine> lines;
    for (int m : c.middles) lines.push_back({m - 1, m + 1});
    RecRegularizeLineList(lines, 24, 4);
    std::vector<int> got;
    for (const RecLine& l : lines) got.push_back(l.Middle());
    EXPECT_EQ(got, c.want) << c.name;
  }
}

struct FretboardStore : OneStaffStore {
  std::vector<std::uint8_t*> Records() {
    std::vector<std::uint8_t*> out;
    Open(0, 0, 0, 0);
    std::uint8_t* recs = StoGetStaffRecords(store, 0);
    for (int off = 0; off < RecordBytes(); off += StoGetRecordLength(recs + off))
      if (StoFindObjectType(recs + off) == kTypeGuitarChord) out.push_back(recs + off);
    return out;
  }
};

TEST(FretboardWriter, OneRecordPerDiagramInStaffCoordinates) {
  FretboardStore f;
  Fretboard b;
  b.box = {f.staff.left + 100, f.staff.top - 150, f.staff.left + 222, f.staff.top - 30};
  b.strings = 6;
  b.frets = 5;
  b.words = {kStringFound, kStringFound + 2, 0, 0, 0, kStringFound};
  // More strings or fret lines than the record holds are refused, and a
  // stave the score lacks gets nothing.
  Fretboard wide = b;
  wide.strings = 16;
  Fretboard elsewhere = b;
  elsewhere.stave = 5;
  EXPECT_EQ(RecWriteFretboards(f.store, 0, {b, wide, elsewhere}), 1);
  const auto r = f.Records();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(StoGetRecordLength(r[0]), kGuitarChordSize);
  EXPECT_EQ(r[0][kGuchGrid], 6 * 16 + 5);
  EXPECT_EQ(GetS16(r[0], 8), 100);
  EXPECT_EQ(GetS16(r[0], 10), -150);
  const int words[] = {kStringFound, kStringFound + 2, 0, 0, 0, kStringFound};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(Get16(r[0], kGuchStrings + 2 * k), words[k]) << k;
}

}  // namespace
}  // namespace qv::rec
