#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "recognition/file_pages.h"
#include "recognition/layout/page_layout.h"
#include "recognition/symbols/chord_marks.h"
#include "recognition/symbols/note_pass.h"
#include "recognition/symbols/whole_notes.h"
#include "symbol_pages.h"

namespace qv::rec {
namespace {

using test::PagePainter;

constexpr int kSpace = 20, kTop = 200, kBottomLine = kTop + 4 * kSpace;

// An engraved whole note at 300 dpi: thick slanted rims, a narrow hollow.
constexpr int kHeadW = 43, kHeadH = 20;
constexpr const char* kEngravedWhole[kHeadH] = {
    ".........#######################...........", ".......########.......############.........",
    ".....#########..........############.......", "....#########............############......",
    "...#########..............############.....", "..##########...............############....",
    ".###########...............#############...", "############................############...",
    "############................#############..", "############.................############..",
    "############.................############..", "############.................############..",
    "#############................###########...", ".############................###########...",
    "..############...............##########....", "...############.............##########.....",
    "....############............#########......", ".....############..........#########.......",
    ".......#############......########.........", "..........######################...........",
};

struct WholePage : ::testing::Test {
  PagePainter paint{600, 500};
  PageAnalysis page;
  int ledgerThickness = 2;

  void SetUp() override { paint.Staff(40, 560, kTop, kSpace, 2); }
  // The head centred on the row of `step` with its left edge at x; filled
  // closes its hollow. Ledger lines as the step needs unless told not to.
  // `reshape` redraws the middle of the oval: given a pixel and whether the
  // stamp inks it, it tells whether to ink it.
  RecRect Stamp(int x, int step, bool filled = false, bool ledgers = true,
                const std::function<bool(int col, int row, bool ink)>& reshape = {}) {
    const int cy = test::StepRow(step, kBottomLine, kSpace), top = cy - kHeadH / 2;
    for (int row = 0; row < kHeadH; ++row)
      for (int col = 0; col < kHeadW; ++col) {
        const char* line = kEngravedWhole[row];
        const bool inside = col > 8 && col < 34 && row > 0 && row < kHeadH - 1;
        bool ink = line[col] == '#' || (inside && filled);
        if (inside && reshape) ink = reshape(col, row, ink);
        if (ink) paint.Set(x + col, top + row);
      }
    if (ledgers) {
      const int shift = (ledgerThickness - 2) / 2;
      for (int s = kStaveTopStep + 2; s <= step; s += 2)
        paint.Line(x - 6, x + kHeadW + 6, test::StepRow(s, kBottomLine, kSpace) - shift, ledgerThickness);
      for (int s = kStaveBottomStep - 2; s >= step; s -= 2)
        paint.Line(x - 6, x + kHeadW + 6, test::StepRow(s, kBottomLine, kSpace) - shift, ledgerThickness);
    }
    return RecRect{x, top, x + kHeadW, top + kHeadH};
  }
  void Build() {
    page.BuildRuns(paint.Packed());
    page.staves.Count = 1;
    page.staves.entries[0] = test::MakeStaveEntry(kTop, kSpace, 40, 560);
  }
};

TEST_F(WholePage, HeadsOnLinesSpacesAndLedgerLines) {
  // Ledger lines drawn a quarter of a space thick, as engravers often draw
  // them, cross the head as a line, not as a filled middle.
  struct Case {
    int step;
    bool found;
    bool ledgers;
    int thickness = 2;
  };
  for (const Case k : {Case{133, true, true}, Case{132, true, true}, Case{127, true, true}, Case{126, true, true},
                       Case{125, true, true}, Case{140, true, true}, Case{126, false, false}, Case{124, false, false},
                       Case{126, true, true, 5}, Case{138, true, true, 5}, Case{124, true, true, 5}}) {
    paint = PagePainter(600, 500);
    ledgerThickness = k.thickness;
    SetUp();
    const RecRect head = Stamp(200, k.step, false, k.ledgers);
    Build();
    CLocWholeNoteFinder finder(page);
    const RecRect box{head.left, head.top - 2, head.right, head.bottom + 2};
    ASSERT_EQ(finder.FindInBox(box, 0), k.found) << k.step;
    if (!k.found) continue;
    ASSERT_EQ(finder.GetFoundCount(), 1) << k.step;
    EXPECT_EQ(finder.Found(0).step, k.step);
  }
}

TEST_F(WholePage, FilledOvalAndLowBoxAreNoHeads) {
  const RecRect filled = Stamp(200, 133, true);
  Build();
  CLocWholeNoteFinder finder(page);
  EXPECT_FALSE(finder.FindInBox(filled, 0));
  // Less than 0.9 of a space high: no band to try.
  const RecRect low{filled.left, filled.top, filled.right, filled.top + (9 * kSpace) / 10 - 1};
  EXPECT_FALSE(finder.FindInBox(low, 0));
}

TEST_F(WholePage, HollowMustBeAnOval) {
  // A hollow whose top climbs over about half its columns (the gap of a
  // slanted stroke) and a hollow open along the row next to the rim are no
  // head; the plain oval in the same place is, and so is one whose hollow
  // is nearly a space wide (a bolder font at 600 dpi).
  struct Case {
    const char* what;
    int step;  // open rims clear of staff and ledger lines
    std::function<bool(int, int, bool)> reshape;
    bool found;
  };
  const Case cases[] = {
      {"oval", 133, [](int, int, bool ink) { return ink; }, true},
      {"wide hollow", 133,
       [](int col, int row, bool ink) { return ink && !(row >= 6 && row <= 13 && col >= 10 && col <= 28); }, true},
      {"climbing top", 133, [](int col, int row, bool ink) { return ink || row < 12 - ((col - 12) * 11) / 16; }, false},
      {"open top", 139, [](int col, int row, bool ink) { return ink && !(row == 1 && col > 11 && col < 29); }, false},
      {"open bottom", 125,
       [](int col, int row, bool ink) { return ink && !(row == kHeadH - 2 && col > 11 && col < 29); }, false},
  };
  for (const Case& k : cases) {
    paint = PagePainter(600, 500);
    SetUp();
    const RecRect head = Stamp(200, k.step, false, true, k.reshape);
    Build();
    CLocWholeNoteFinder finder(page);
    EXPECT_EQ(finder.FindInBox(RecRect{head.left, head.top - 2, head.right, head.bottom + 2}, 0), k.found) << k.what;
  }
}

TEST_F(WholePage, ThinPenRingIsMeasuredOnlyOverItsFirstRows) {
  // An engraved head's hollow is walked whole; the walk down the hollow of
  // a ring drawn with a thin pen ends after its first thin-rimmed rows,
  // while its height is still measured whole.
  const RecRect head = Stamp(100, 133);
  const int cx = 320, cy = test::StepRow(133, kBottomLine, kSpace);
  auto inside = [](double dx, double dy, double a, double b) { return (dx * dx) / (a * a) + (dy * dy) / (b * b) <= 1; };
  for (int y = cy - 10; y <= cy + 10; ++y)
    for (int x = cx - 21; x <= cx + 21; ++x)
      if (inside(x - cx, y - cy, 20.5, 9.5) && !inside(x - cx, y - cy, 18.5, 7.5)) paint.Set(x, y);
  Build();
  CLocWholeNoteFinder finder(page);
  finder.space = kSpace;
  int width = 0, height = 0, area = 0;
  double rise = 0;
  ASSERT_TRUE(finder.MeasureHollow(head, -1, width, height, area, rise));
  EXPECT_GT(area, 10 * width);
  ASSERT_TRUE(finder.MeasureHollow(RecRect{cx - 21, cy - 9, cx + 22, cy + 10}, -1, width, height, area, rise));
  EXPECT_GE(height, 14);
  EXPECT_GT(width, 30);
  EXPECT_LT(area, 7 * width);
}

TEST_F(WholePage, HeadCutInTwoIsFoundOnce) {
  // The segmentation cuts an oval at its thin middle: either part finds
  // the whole head, and the other part then finds nothing new.
  const RecRect head = Stamp(200, 131);
  Build();
  CLocWholeNoteFinder finder(page);
  const int mid = head.left + 19;
  ASSERT_TRUE(finder.FindInBox(RecRect{head.left, head.top, mid, head.bottom}, 0));
  EXPECT_EQ(finder.Found(0).step, 131);
  EXPECT_GE(finder.Found(0).box.right, head.right - 2);
  EXPECT_FALSE(finder.FindInBox(RecRect{mid + 6, head.top, head.right, head.bottom}, 0));
}

TEST_F(WholePage, ChordInOneBoxAndTheSlotWritten) {
  Stamp(200, 129);
  Stamp(200, 133);
  Build();
  CLocWholeNoteFinder finder(page);
  const int top = test::StepRow(133, kBottomLine, kSpace) - 12, bottom = test::StepRow(129, kBottomLine, kSpace) + 12;
  ASSERT_TRUE(finder.FindInBox(RecRect{200, top, 243, bottom}, 0));
  ASSERT_EQ(finder.GetFoundCount(), 2);
  const StemSlot slot = RecWholeChordSlot(finder);
  EXPECT_EQ(slot.whole, 1);
  EXPECT_EQ(slot.heads.count, 2);
  EXPECT_EQ(slot.heads.notes[0].kind, 0);
  EXPECT_NE(slot.heads.notes[0].step, slot.heads.notes[1].step);
}

TEST_F(WholePage, ThirdsStackedWithTouchingRimsAreEachFound) {
  // Heads a third apart touch rim to rim: the box's bands fitted to the
  // ink run from one head into the next.
  // The segmentation may cut the chord at the heads' thin middles: the
  // left or the right part alone finds every head too.
  enum Part { kWhole, kLeft, kRight };
  for (const std::vector<int>& steps :
       std::vector<std::vector<int>>{{129, 131}, {130, 132}, {127, 129, 131}, {130, 132, 134}})
    for (const Part part : {kWhole, kLeft, kRight}) {
      SCOPED_TRACE(testing::Message() << steps.front() << " part " << part);
      paint = PagePainter(600, 500);
      SetUp();
      RecRect box{200, 1 << 20, 200 + kHeadW, 0};
      for (const int step : steps) {
        const RecRect r = Stamp(200, step);
        box.top = std::min(box.top, r.top);
        box.bottom = std::max(box.bottom, r.bottom);
      }
      if (part == kLeft) box.right = 200 + 19;
      if (part == kRight) box.left = 200 + 25;
      Build();
      CLocWholeNoteFinder finder(page);
      ASSERT_TRUE(finder.FindInBox(box, 0));
      std::vector<int> found;
      for (int i = 0; i < finder.GetFoundCount(); ++i) found.push_back(finder.Found(i).step);
      std::sort(found.begin(), found.end());
      EXPECT_EQ(found, steps);
    }
}

TEST_F(WholePage, SecondSideBySideIsOneChord) {
  // The heads of a second stand side by side, half a space apart and
  // touching: the box holds both, and the neighbour of the head found
  // first is found beside it.
  for (const bool upperRight : {true, false}) {
    paint = PagePainter(600, 500);
    SetUp();
    const RecRect a = Stamp(200, upperRight ? 131 : 132);
    const RecRect b = Stamp(200 + kHeadW - 2, upperRight ? 132 : 131);
    Build();
    CLocWholeNoteFinder finder(page);
    const RecRect box{a.left, std::min(a.top, b.top), b.right, std::max(a.bottom, b.bottom)};
    ASSERT_TRUE(finder.FindInBox(box, 0)) << upperRight;
    ASSERT_EQ(finder.GetFoundCount(), 2) << upperRight;
    EXPECT_EQ(finder.Found(0).step + finder.Found(1).step, 263) << upperRight;
    const StemSlot slot = RecWholeChordSlot(finder);
    EXPECT_EQ(slot.heads.count, 2);
    EXPECT_EQ(slot.box.left, std::min(finder.Found(0).box.left, finder.Found(1).box.left));
    EXPECT_EQ(slot.box.right, std::max(finder.Found(0).box.right, finder.Found(1).box.right));
  }
}

TEST_F(WholePage, MarksOverAndUnderStemlessChords) {
  // Heads a step apart but a measure's width away from each other stay
  // chords of their own, and each gets the marks around it: a fermata over
  // the first, none at the second, a fermata under the third.
  const RecRect heads[] = {Stamp(100, 133), Stamp(250, 132), Stamp(400, 131)};
  const int middle = kHeadW / 2;
  paint.Ring(100 + middle, kTop - 12, 22, 17, -1);
  paint.Ring(100 + middle, kTop - 20, 4, 0);
  paint.Ring(400 + middle, kBottomLine + 12, 22, 17, 1);
  paint.Ring(400 + middle, kBottomLine + 20, 4, 0);
  Build();
  StaveParams params;
  test::SeedStaveParams(params, page.staves.entries[0], kSpace);
  const NotePassContext c{page, params, 12};
  CLocWholeNoteFinder finder(page);
  WholeChords chords;
  for (const RecRect& h : heads) {
    ASSERT_TRUE(finder.FindInBox(RecRect{h.left, h.top - 2, h.right, h.bottom + 2}, 0));
    RecCollectWholeChord(chords, 0, finder);
  }
  ASSERT_EQ(chords.size(), 3u);
  const int words[] = {mark::kFermataAbove, 0, mark::kFermataBelow};
  for (std::size_t i = 0; i < chords.size(); ++i) {
    EXPECT_EQ(chords[i].second.heads.count, 1) << i;
    EXPECT_EQ(RecFindWholeChordMarks(c, chords[i].second), words[i] != 0 ? 1 : 0) << i;
    EXPECT_EQ(chords[i].second.markWord, words[i]) << i;
  }
}

TEST(EngravedWholeNotes, SecondFoundFromTwoBoxesIsOneChord) {
  // voices.ly, third measure of the upper staff: the c'' and d'' of a
  // whole-note second, the lower head's rim run into the upper head's. The
  // segmentation hands them over in two boxes (the lower head with the
  // barline's stroke before it); each box finds one head, and the heads
  // make one chord.
  RecPageFile f;
  ASSERT_TRUE(RecReadPageFile(std::string(QV_PAGES_DIR) + "voices-300.tif", f));
  ASSERT_FALSE(f.pages.empty());
  const RecPackedPage packed = RecCopyPage(f.pages[0]);
  PageAnalysis page;
  ASSERT_NE(RecAnalysePageLayout(page, packed), 0);
  ASSERT_EQ(page.staves.Count, 2);
  CLocWholeNoteFinder finder(page);
  WholeChords chords;
  for (const RecRect& box : {RecRect{814, 151, 818, 274}, RecRect{890, 162, 907, 183}}) {
    ASSERT_TRUE(finder.FindInBox(box, 0));
    ASSERT_EQ(finder.GetFoundCount(), 1);
    RecCollectWholeChord(chords, 0, finder);
  }
  ASSERT_EQ(chords.size(), 1u);
  const StemNotes& n = chords[0].second.heads;
  ASSERT_EQ(n.count, 2);
  EXPECT_EQ(n.notes[0].step + n.notes[1].step, 133 + 134);
  EXPECT_EQ(chords[0].second.whole, 1);
}

TEST(WholeSlot, AddsNotesUpToFifteen) {
  StemSlot s;
  for (int i = 0; i < kMaxStemNotes; ++i)
    ASSERT_TRUE(RecAddWholeNote(s, 120 + i, RecRect{100, 300 - 10 * i, 140, 320 - 10 * i}));
  EXPECT_FALSE(RecAddWholeNote(s, 140, RecRect{100, 0, 140, 20}));
  EXPECT_EQ(s.heads.count, kMaxStemNotes);
  EXPECT_EQ(s.whole, 1);
  EXPECT_EQ(s.heads.perSide[1], kMaxStemNotes);
  EXPECT_EQ(s.box.top, 300 - 10 * (kMaxStemNotes - 1));
  EXPECT_EQ(s.box.bottom, 320);
  EXPECT_EQ(s.heads.notesRect.top, s.box.top);
  EXPECT_EQ(s.heads.notes[3].kind, 0);
  EXPECT_EQ(s.heads.notes[3].accidentalCode, -1);
}

TEST(WholeChords, ThoseOnAStemsHeadAreDropped) {
  // A half note's head on a stem of stave 1, taken for a whole note too;
  // a whole note beside it, one on stave 0 at the same place, and one on a
  // stave the engine does not hold stay.
  CLocalizer engine;
  engine.GetStave(0);
  StaveRecord& r = *engine.GetStave(1);
  StemSlot& stem = r.stems[0];
  stem.box = RecRect{200, 300, 203, 380};
  stem.heads.count = 1;
  stem.heads.notes[0].head = RecRect{203, 290, 228, 310};
  r.stemCount = 1;
  WholeChords chords;
  for (const auto& [stave, box] :
       {std::pair{1, RecRect{200, 288, 232, 314}}, std::pair{1, RecRect{260, 288, 292, 314}},
        std::pair{0, RecRect{200, 288, 232, 314}}, std::pair{5, RecRect{200, 288, 232, 314}}}) {
    StemSlot s;
    ASSERT_TRUE(RecAddWholeNote(s, 132, box));
    chords.emplace_back(stave, s);
  }
  EXPECT_EQ(RecDropWholeChordsOnStemHeads(engine, chords), 1);
  ASSERT_EQ(chords.size(), 3u);
  EXPECT_EQ(chords[0].second.box.left, 260);
  EXPECT_EQ(chords[1].first, 0);
  EXPECT_EQ(chords[2].first, 5);
}

TEST_F(WholePage, StaveOutOfRangeFindsNothing) {
  const RecRect head = Stamp(200, 133);
  Build();
  CLocWholeNoteFinder finder(page);
  EXPECT_FALSE(finder.FindInBox(head, 1));
  EXPECT_FALSE(finder.FindInBox(head, kWholeNoteStaves));
  EXPECT_FALSE(finder.FindInBox(head, -1));
}

}  // namespace
}  // namespace qv::rec
