#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "page_painter.h"
#include "recognition/symbols/head_search.h"
#include "recognition/symbols/note_pass.h"
#include "recognition/symbols/stem_pairs.h"
#include "symbol_pages.h"

namespace qv::rec {
namespace {

using test::PagePainter;

constexpr int kSpace = 20, kH = 4 * kSpace;

struct Head {
  int step;
  bool left;
  RecRect r;
};

// A stem with its heads as the note pass leaves them; direction 0 rises.
StemSlot Chord(RecRect stem, int direction, const std::vector<Head>& heads) {
  StemSlot s;
  s.box = stem;
  for (const Head& h : heads) {
    NoteRecord& n = s.heads.notes[static_cast<std::size_t>(s.heads.count++)];
    n.step = h.step;
    n.left = h.left ? 1 : 0;
    n.head = h.r;
    n.kind = 1;
    n.taken = 1;
  }
  RecRefreshChord(s);
  s.heads.direction = direction;
  return s;
}

struct PairPage : ::testing::Test {
  PagePainter paint{600, 600};
  PageAnalysis page;
  StaveEntry stave = test::MakeStaveEntry(150, kSpace, 40, 560);
  StaveParams params;
  void SetUp() override {
    test::SeedStaveParams(params, stave, kSpace);
    page.BuildRuns(paint.Packed());
  }
  NotePassContext Context() { return NotePassContext{page, params, 10}; }
};

TEST_F(PairPage, SameWayClaimsStayWithTheBetterRatedStem) {
  // One head left of two rising strokes at the same place: the long stem
  // rates 2, the short one 1 and goes, whichever of the pair it is.
  const RecRect head{178, 190, 200, 210};
  const StemSlot longStem = Chord({200, 100, 203, 200}, 0, {{131, true, head}});
  const StemSlot shortStem = Chord({201, 160, 204, 205}, 0, {{131, true, head}});
  EXPECT_EQ(RecChordRating(longStem, shortStem, kH), 2);
  EXPECT_EQ(RecChordRating(shortStem, longStem, kH), 1);
  for (const bool shortFirst : {true, false}) {
    StemSlot a = shortFirst ? shortStem : longStem;
    StemSlot b = shortFirst ? longStem : shortStem;
    int o = -1;
    ASSERT_EQ(RecResolveSharedNotes(Context(), a, b, o), 1) << shortFirst;
    EXPECT_EQ(o, shortFirst ? 1 : 0);
    EXPECT_EQ((shortFirst ? b : a).heads.count, 1);
  }
}

TEST_F(PairPage, OppositeStemsOnOneHead) {
  // A rising stem right of a head and a falling one left of it: the same
  // step is a unison of two voices and both stay; a different step on the
  // same place is a conflict and the shorter stem goes.
  const RecRect head{180, 190, 203, 210};
  struct Case {
    int otherStep;
    int bottom;  // of the falling stem
    int result, o;
  };
  for (const Case k : {Case{131, 300, 0, -1}, Case{132, 280, 1, 0}}) {
    StemSlot up = Chord({203, 100, 206, 200}, 0, {{131, true, head}});
    StemSlot down = Chord({177, 200, 180, k.bottom}, 1, {{k.otherStep, false, head}});
    int o = -1;
    EXPECT_EQ(RecResolveSharedNotes(Context(), up, down, o), k.result) << k.otherStep;
    EXPECT_EQ(o, k.o) << k.otherStep;
    if (k.result == 0) {
      EXPECT_EQ(up.heads.count + down.heads.count, 2);
    }
  }
}

TEST_F(PairPage, TouchingThirdInOneColumnIsParted) {
  // Two voices a third apart with their heads in one column: the rising
  // stem right of them may run on down the lower head's edge, the falling
  // one left of them up the upper head's, so one or both hold both heads.
  // The rising stem keeps the upper head and the falling one the lower,
  // whichever of the pair comes first.
  const RecRect upper{180, 180, 203, 200}, lower{180, 200, 203, 220};
  struct Case {
    int upBottom, downTop;
    bool upHoldsLower, downHoldsUpper;
  };
  for (const Case k : {Case{222, 178, true, true}, Case{204, 178, false, true}, Case{222, 198, true, false}})
    for (const bool upFirst : {true, false}) {
      std::vector<Head> upHeads{{133, true, upper}}, downHeads{{131, false, lower}};
      if (k.upHoldsLower) upHeads.push_back({131, true, lower});
      if (k.downHoldsUpper) downHeads.insert(downHeads.begin(), {133, false, upper});
      StemSlot up = Chord({203, 100, 206, k.upBottom}, 0, upHeads);
      StemSlot down = Chord({177, k.downTop, 180, 300}, 1, downHeads);
      int o = -1;
      const int r =
          upFirst ? RecResolveSharedNotes(Context(), up, down, o) : RecResolveSharedNotes(Context(), down, up, o);
      const std::string what =
          std::to_string(k.upBottom) + " " + std::to_string(k.downTop) + " " + std::to_string(upFirst);
      EXPECT_EQ(r, 0) << what;
      ASSERT_EQ(up.heads.count, 1) << what;
      ASSERT_EQ(down.heads.count, 1) << what;
      EXPECT_EQ(up.heads.notes[0].step, 133) << what;
      EXPECT_EQ(down.heads.notes[0].step, 131) << what;
    }
}

TEST_F(PairPage, SharedHeadTakesItsPartnersAccidental) {
  const RecRect head{180, 190, 203, 210};
  StemSlot up = Chord({203, 100, 206, 200}, 0, {{131, true, head}});
  StemSlot down = Chord({177, 200, 180, 300}, 1, {{131, false, head}});
  up.heads.notes[0].accidentalCode = 128;
  up.heads.notes[0].accidental = RecRect{160, 180, 175, 220};
  SharedPairing p;
  ASSERT_EQ(RecPairSharedNotes(up, down, p), 1);
  EXPECT_EQ(p.shared, 1);
  EXPECT_EQ(down.heads.notes[0].accidentalCode, 128);
  EXPECT_EQ(down.heads.notes[0].accidental.left, 160);
  // Heads apart share nothing.
  StemSlot far = Chord({400, 100, 403, 200}, 0, {{131, true, RecRect{378, 190, 400, 210}}});
  EXPECT_EQ(RecPairSharedNotes(up, far, p), 0);
}

TEST(StemClip, HeadsBeyondTheNewEndsGo) {
  StemSlot s = Chord({200, 100, 203, 300}, 1, {{136, false, {203, 100, 226, 120}}, {126, false, {203, 280, 226, 300}}});
  EXPECT_EQ(RecClipStem(s, 0, 400), 0);  // nothing shorter
  EXPECT_EQ(RecClipStem(s, 50, 200), 1);
  EXPECT_EQ(s.box.top, 100);
  EXPECT_EQ(s.box.bottom, 200);
  ASSERT_EQ(s.heads.count, 1);
  EXPECT_EQ(s.heads.notes[0].step, 136);
  EXPECT_EQ(s.noteCount, 1);
}

TEST(DoubleStem, TwoVoicesOnOneStrokeAreSplit) {
  // Left heads hang from the rising voice, right heads from the falling
  // one; the stroke runs on 3/8 of a stave height past them both ways.
  const StemSlot two =
      Chord({200, 100, 203, 300}, 0, {{131, true, {178, 190, 200, 210}}, {130, false, {203, 200, 226, 220}}});
  struct Case {
    RecRect stem;
    int expected;
  };
  for (const Case k : {Case{{200, 100, 203, 300}, 1}, Case{{200, 170, 203, 300}, 0}, Case{{200, 100, 203, 240}, 0}}) {
    StemSlot s = two;
    s.box = k.stem;
    EXPECT_EQ(RecIsDoubleStem(s, kH), k.expected) << k.stem.top << " " << k.stem.bottom;
  }
  StemSlot oneSide =
      Chord({200, 100, 203, 300}, 0, {{131, true, {178, 190, 200, 210}}, {129, true, {178, 210, 200, 230}}});
  EXPECT_EQ(RecIsDoubleStem(oneSide, kH), 0);
  StemSlot beamed = oneSide;
  beamed.beams[0].leftLines = beamed.beams[1].rightLines = 1;
  EXPECT_EQ(RecIsDoubleStem(beamed, kH), 1);

  StemSlot up = two, down;
  RecSplitDoubleStem(up, down);
  ASSERT_EQ(up.heads.count, 1);
  ASSERT_EQ(down.heads.count, 1);
  EXPECT_EQ(up.heads.notes[0].step, 131);
  EXPECT_EQ(down.heads.notes[0].step, 130);
  EXPECT_EQ(up.heads.direction, 0);
  EXPECT_EQ(down.heads.direction, 1);
  EXPECT_EQ(up.box.top, 100);
  EXPECT_EQ(up.box.bottom, 210);
  EXPECT_EQ(down.box.top, 200);
  EXPECT_EQ(down.box.bottom, 300);
}

TEST(CrossStaff, NotesInTheStaveBelowTakeItsStep) {
  // The stave below: lines from 400, its bottom line at 480.
  const StaveEntry below = test::MakeStaveEntry(400, kSpace, 40, 560);
  StaveParams p;
  test::SeedStaveParams(p, below, kSpace);
  const StemSlot chord =
      Chord({203, 100, 206, 460}, 1,
            {{131, false, {206, 90, 229, 110}}, {0, false, {206, 410, 229, 430}}, {0, false, {206, 440, 229, 460}}});
  StemSlot s = chord;
  EXPECT_EQ(RecAssignCrossStaffNotes(s, nullptr, p, 1), 2);
  EXPECT_EQ(s.heads.notes[0].crossStaff, 0);  // its own stave's note
  EXPECT_EQ(s.heads.notes[0].step, 131);
  EXPECT_EQ(s.heads.notes[1].crossStaff, 1);
  EXPECT_EQ(s.heads.notes[1].step, 134);  // centre 420: two spaces above the bottom line
  EXPECT_EQ(s.heads.notes[2].step, 131);
  // A note of the other stave's stem on the same head gives its step.
  const StemSlot other = Chord({203, 400, 206, 470}, 1, {{133, false, {206, 412, 229, 432}}});
  s = chord;
  RecAssignCrossStaffNotes(s, &other, p, 1);
  EXPECT_EQ(s.heads.notes[1].step, 133);
  // The stave above is not reached; a single note is never moved.
  s = chord;
  EXPECT_EQ(RecAssignCrossStaffNotes(s, nullptr, p, 0), 0);
  StemSlot single = Chord({203, 100, 206, 460}, 1, {{0, false, {206, 410, 229, 430}}});
  EXPECT_EQ(RecAssignCrossStaffNotes(single, nullptr, p, 1), 0);
}

TEST(CrossStaff, StepsCountedOnTheStaveTheHeadStandsOn) {
  // Lines from 400, the bottom line at 480; steps below it go on down.
  const StaveEntry below = test::MakeStaveEntry(400, kSpace, 40, 560);
  StaveParams p;
  test::SeedStaveParams(p, below, kSpace);
  const std::pair<int, int> places[] = {{420, 134}, {470, 129}, {480, 128}, {490, 127}, {500, 126}, {520, 124}};
  for (const auto& [centre, step] : places) EXPECT_EQ(RecStepOnStave(p, 204, centre), step) << centre;

  // A stem handed over from the stave below to the one above (lines from
  // 150): its own head still holds the step counted on the lower stave's
  // lines and is counted again; the note of the stave below keeps its
  // cross-staff step, and a ledger-line head a step off stays as read.
  const StaveEntry above = test::MakeStaveEntry(150, kSpace, 40, 560);
  StaveParams own;
  test::SeedStaveParams(own, above, kSpace);
  StemSlot s =
      Chord({200, 100, 203, 430}, 0,
            {{148, true, {178, 210, 200, 230}}, {139, true, {178, 120, 200, 140}}, {131, true, {178, 410, 200, 430}}});
  s.heads.notes[2].crossStaff = 1;
  EXPECT_EQ(RecRecountStraySteps(s, own), 1);
  EXPECT_EQ(s.heads.notes[0].step, 129);
  EXPECT_EQ(s.heads.notes[1].step, 139);
  EXPECT_EQ(s.heads.notes[2].step, 131);

  // Heads on two staves are never neighbours: a step apart, both stay, the
  // one on the stave below under the other.
  StemSlot two = Chord({200, 100, 203, 430}, 0, {{130, true, {178, 170, 200, 190}}, {131, true, {178, 410, 200, 430}}});
  two.heads.notes[1].crossStaff = 1;
  std::array<int, kNoteRecords> order{};
  int n = 0;
  RecNoteOrder(two, order, n);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(order[0], 0);
  EXPECT_EQ(RecCheckChordSides(two), 0);
  EXPECT_EQ(two.heads.count, 2);
}

TEST(CoveredDots, DroppedOrTrimmed) {
  // Dots 8 wide, 4 apart, right of two notes.
  StemSlot s = Chord({200, 100, 203, 200}, 0, {{131, true, {178, 190, 200, 210}}, {133, true, {178, 170, 200, 190}}});
  s.heads.notes[0].dots = 1;
  s.heads.notes[0].dotsRect = RecRect{210, 196, 218, 204};
  s.heads.notes[1].dots = 2;
  s.heads.notes[1].dotsRect = RecRect{210, 176, 230, 184};
  RecDecideDots(s);
  EXPECT_EQ(RecRemoveDotsInRect(s, RecRect{300, 0, 320, 400}), 0);  // apart
  // A sign over the second dot of the upper note leaves it one.
  EXPECT_EQ(RecRemoveDotsInRect(s, RecRect{221, 170, 240, 190}), 1);
  EXPECT_EQ(s.heads.notes[1].dots, 1);
  EXPECT_EQ(s.heads.notes[1].dotsRect.right, 221);
  EXPECT_EQ(s.heads.notes[0].dots, 1);
  EXPECT_EQ(s.dotCount, 1);
  // A single dot under another sign goes.
  EXPECT_EQ(RecRemoveDotsInRect(s, RecRect{212, 194, 216, 206}), 1);
  EXPECT_EQ(s.heads.notes[0].dots, 0);
}

TEST(ChordSides, OnlyTheNotesGivenMayGo) {
  // A rising stem with one head on its wrong side.
  StemSlot s = Chord({200, 100, 203, 220}, 0, {{131, true, {178, 190, 200, 210}}, {135, false, {203, 150, 226, 170}}});
  std::array<bool, kNoteRecords> none{};
  EXPECT_EQ(RecCheckChordSides(s, &none), 0);
  EXPECT_EQ(s.heads.count, 2);
  std::array<bool, kNoteRecords> second{};
  second[1] = true;
  EXPECT_EQ(RecCheckChordSides(s, &second), 1);
  ASSERT_EQ(s.heads.count, 1);
  EXPECT_EQ(s.heads.notes[0].step, 131);
}

TEST(ChordSides, ADotInAKeptHeadsSpacePassesToIt) {
  // A falling stem holding, left of it, the upper head of two voices a
  // second apart, and right of it the lower, dotted in its space. The dot
  // search gave the dot to the upper head: set aside, it leaves the dot to
  // the lower one when the dot stands nearer its middle, and takes it with
  // it when nearer its own.
  for (const auto& [dotTop, kept] : {std::pair{166, 1}, std::pair{146, 0}}) {
    StemSlot s =
        Chord({200, 150, 203, 240}, 1, {{136, true, {177, 145, 200, 164}}, {135, false, {203, 155, 226, 174}}});
    s.heads.notes[0].dots = 1;
    s.heads.notes[0].dotsRect = RecRect{236, dotTop, 244, dotTop + 8};
    EXPECT_EQ(RecCheckChordSides(s), 1) << dotTop;
    ASSERT_EQ(s.heads.count, 1) << dotTop;
    EXPECT_EQ(s.heads.notes[0].step, 135) << dotTop;
    EXPECT_EQ(s.heads.notes[0].dots, kept) << dotTop;
  }
}

}  // namespace
}  // namespace qv::rec
