#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "recognition/engine/stem_stages.h"
#include "recognition/engine/symbol_passes.h"
#include "recognition/layout/page_analysis.h"
#include "stave_fixture.h"

namespace qv::rec {
namespace {

// Two staves: lines 100..140 and 300..340, x 100..900, level.
struct TwoStaves : ::testing::Test {
  CLocalizer engine;
  StaveEntry upper, lower;
  PageRasterInfo raster{1000, 1000, 128, 128000, 1};
  void SetUp() override {
    RecClearEngine(engine);
    Make(upper, 100);
    Make(lower, 300);
    RecInitStaveParams(engine, 0, &upper, &raster, 10, 11);
    RecInitStaveParams(engine, 1, &lower, &raster, 10, 11);
  }
  void TearDown() override { RecClearEngine(engine); }
  static void Make(StaveEntry& e, int y) { e = fixture::LevelStave(y, 10, 100, 900); }
  StemSlot& Add(int stave, RecRect box, RecRect notes, int heads = 1) {
    StaveRecord& r = *engine.GetStave(stave);
    StemSlot& s = r.stems[r.stemCount++];
    s.box = box;
    s.noteBox = notes;
    s.noteCount = 1;
    s.headCount = heads;
    s.headBox = notes;
    return s;
  }
  int Count(int stave) { return static_cast<int>(engine.GetStave(stave)->stemCount); }
  void RunStemPipeline() {
    PageAnalysis page;
    RecPageOptions options;
    SymbolContext ctx{page, nullptr, options, engine, {}, {}, {}, {}, {}, {}, {}};
    struct Passes : ISymbolPasses {
    } passes;
    passes.RunStemPipeline(ctx);
  }
};

TEST_F(TwoStaves, StemInTheGapIsOfferedToTheStaveAbove) {
  Add(1, {400, 150, 402, 330}, {395, 150, 410, 160});
  RecAssignGapStems(engine);
  ASSERT_EQ(Count(0), 1);
  EXPECT_EQ(engine.GetStem(0, 0)->handOver, 1);
  EXPECT_EQ(engine.GetStem(1, 0)->handOver, 1);
  // A handed-over stem whose notes stand above the upper stave's bottom line
  // loses its copy in the lower stave.
  engine.GetStem(1, 0)->noteBox = {395, 120, 410, 130};
  struct None : IStemSettlement {
  } none;
  RecResolveCrossStaveStems(engine, none);
  EXPECT_EQ(Count(1), 0);
  EXPECT_EQ(Count(0), 1);
}

TEST_F(TwoStaves, FullStaveKeepsTheStemWhereItIs) {
  for (int i = 0; i < kMaxStemsUsed; ++i) Add(0, {800 - i, 100, 801 - i, 140}, {790 - i, 100, 800 - i, 110});
  Add(1, {400, 150, 402, 330}, {395, 150, 410, 160});
  RecAssignGapStems(engine);  // does not throw
  EXPECT_EQ(Count(0), kMaxStemsUsed);
  EXPECT_EQ(engine.GetStem(1, 0)->handOver, 0);
}

TEST_F(TwoStaves, CrossStaveCopyNearTheLowerStaveStaysThere) {
  StemSlot& a = Add(1, {400, 200, 402, 290}, {395, 280, 410, 292});
  StemSlot& b = Add(0, {400, 200, 402, 290}, {395, 280, 410, 292});
  a.handOver = b.handOver = 1;
  struct Recorder : IStemSettlement {
    int direction = -1;
    void SettleNotes(StemSlot&, StemSlot&, int d) override { direction = d; }
  } rec;
  RecResolveCrossStaveStems(engine, rec);
  EXPECT_EQ(rec.direction, 1);
  EXPECT_EQ(Count(0), 0);
  EXPECT_EQ(Count(1), 1);
}

// One stroke found by both staves' stem passes (no hand-over): the second
// phase keeps one copy, which takes the other's notes counted on the stave
// they stand in.
TEST_F(TwoStaves, OneStrokeInBothStavesKeepsOneCopyWithAllNotes) {
  struct Case {
    RecRect upperHead, lowerHead;
    int keptStave;
    int crossStaff;  // of the note the kept copy took
  } cases[] = {
      // Heads in each stave, the lower one lower in its stave: the lower copy.
      {{395, 120, 410, 130}, {395, 330, 410, 340}, 1, -1},
      // The lower copy's head high in the gap: the upper copy keeps it.
      {{395, 120, 410, 130}, {395, 150, 410, 160}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keptStave);
    RecClearEngine(engine);
    SetUp();
    const RecRect stroke{400, 120, 402, 340};
    for (auto [stave, head] : {std::pair{0, c.upperHead}, std::pair{1, c.lowerHead}}) {
      StemSlot& s = Add(stave, stroke, head);
      s.extent = stroke;
      s.heads.count = 1;
      s.heads.notes[0].head = head;
      s.heads.notes[0].step = 130;
    }
    CRecStemSettlement settle;
    RecResolveCrossStaveStems(engine, settle);
    ASSERT_EQ(Count(c.keptStave), 1);
    EXPECT_EQ(Count(1 - c.keptStave), 0);
    const StemSlot& kept = *engine.GetStem(c.keptStave, 0);
    ASSERT_EQ(kept.heads.count, 2);
    EXPECT_EQ(kept.noteCount, 2);
    EXPECT_EQ(kept.heads.notes[0].crossStaff, 0);
    EXPECT_EQ(kept.heads.notes[1].crossStaff, c.crossStaff);
    EXPECT_EQ(kept.heads.notes[1].step, 130);
  }
}

TEST_F(TwoStaves, UndecidedPairWhoseNotesMeetLosesTheLowerSlot) {
  StemSlot& a = Add(1, {400, 200, 402, 290}, {395, 280, 410, 292});
  StemSlot& b = Add(0, {300, 120, 302, 285}, {396, 282, 411, 294});
  a.extent = {395, 200, 410, 292};
  b.extent = {300, 120, 411, 294};
  IStemSettlement none;
  RecResolveCrossStaveStems(engine, none);
  EXPECT_EQ(Count(1), 0);
  EXPECT_EQ(Count(0), 1);
  // Apart, both stay.
  RecClearEngine(engine);
  SetUp();
  Add(1, {400, 200, 402, 290}, {395, 280, 410, 292}).extent = {395, 200, 410, 292};
  Add(0, {300, 120, 302, 185}, {296, 182, 311, 194}).extent = {296, 120, 410, 194};
  RecResolveCrossStaveStems(engine, none);
  EXPECT_EQ(Count(0) + Count(1), 2);
}

TEST(StemSettlement, WinnerTakesOnlyTheNotesItLacks) {
  StemSlot winner, loser;
  auto note = [](StemSlot& s, RecRect head, int cross) {
    NoteRecord& n = s.heads.notes[static_cast<std::size_t>(s.heads.count++)];
    n.head = head;
    n.crossStaff = cross;
    s.noteCount = s.headCount = s.heads.count;
  };
  note(winner, {0, 100, 10, 110}, 0);
  note(loser, {0, 104, 10, 114}, 0);  // the same head found twice
  note(loser, {0, 300, 10, 310}, 0);  // the loser's own stave
  note(loser, {0, 500, 10, 510}, 1);  // two staves from the winner
  EXPECT_EQ(RecSettleSlotNotes(winner, loser, 0), 1);
  EXPECT_EQ(winner.heads.count, 2);
  EXPECT_EQ(winner.heads.notes[1].crossStaff, 1);
  EXPECT_EQ(winner.noteBox.bottom, 310);
  // A slot left without notes is rejected by the last step.
  CRecStemSettlement settle;
  EXPECT_FALSE(settle.FinalStemTest(winner));
  EXPECT_TRUE(settle.FinalStemTest(StemSlot{}));
}

TEST_F(TwoStaves, EmptyStemsGoAndTheVoteClearsTheMinority) {
  Add(0, {500, 100, 502, 140}, {}).noteCount = 0;
  Add(0, {400, 100, 402, 140}, {395, 100, 410, 110});
  RecRemoveEmptyStems(engine);
  ASSERT_EQ(Count(0), 1);
  EXPECT_EQ(engine.GetStem(0, 0)->box.left, 400);

  RecClearEngine(engine);
  SetUp();
  for (int i = 0; i < 6; ++i) {
    StemSlot& s = Add(i % 2, {800 - 50 * i, 100, 801 - 50 * i, 140}, {});
    s.markCount = 1;
    s.kind = i < 3 ? 1 : 0;
    s.markRect = {1, 2, 3, 4};
  }
  RecVoteStemKind(engine);  // three each: the slots without the kind lose their marks
  int kept = 0;
  for (int st = 0; st < 2; ++st)
    for (int i = 0; i < Count(st); ++i) {
      const StemSlot& s = *engine.GetStem(st, i);
      EXPECT_EQ(s.markCount, s.kind ? 1 : 0);
      kept += s.markCount;
    }
  EXPECT_EQ(kept, 3);
}

TEST(StemComparison, HeadsDecideWhichStaveKeepsAStem) {
  // B = 140 (upper bottom line), T = 300 (lower top line), height 40.
  StemSlot a, b;
  a.noteBox = {0, 130, 10, 140};  // mid well above: the upper copy wins
  EXPECT_FALSE(RecLowerStemWins(a, b, 140, 300, 40));
  a.noteBox = {0, 290, 10, 300};
  EXPECT_TRUE(RecLowerStemWins(a, b, 140, 300, 40));
  // In the middle without heads: the lower copy wins below the centre line.
  a.noteBox = {0, 230, 10, 240};
  EXPECT_TRUE(RecLowerStemWins(a, b, 140, 300, 40));
  a.noteBox = {0, 200, 10, 210};
  EXPECT_FALSE(RecLowerStemWins(a, b, 140, 300, 40));
  // Heads only on the lower copy.
  a.headCount = 1;
  a.headBox = {0, 200, 10, 210};
  EXPECT_TRUE(RecLowerStemWins(a, b, 140, 300, 40));
  // Both copies of a stem wholly inside the gap hold the head, whose box is
  // not yet known (as before the reconcile stage): its notes' box places it.
  // B = 140, T = 267, height 85: a head a space and a half above the lower
  // stave is its ledger note, one in the gap's upper half the upper's.
  StemSlot c, d;
  c.headCount = d.headCount = 1;
  c.box = d.box = {0, 150, 3, 243};
  c.noteBox = d.noteBox = {0, 225, 10, 243};
  EXPECT_TRUE(RecLowerStemWins(c, d, 140, 267, 85));
  c.noteBox = d.noteBox = {0, 175, 10, 193};
  EXPECT_FALSE(RecLowerStemWins(c, d, 140, 267, 85));
}

// Answers the overlap tests from a table keyed by the two slots' left edges
// and records what it was asked.
struct ScriptedOverlaps : IStemSettlement {
  std::vector<std::tuple<int, int, int, StemDecision>> answers;  // (test, a left, b left, answer)
  std::vector<std::string> asked;
  StemDecision OverlapTest(int test, StemSlot& a, StemSlot& b, const StaveParams&) override {
    asked.push_back("t" + std::to_string(test) + ":" + std::to_string(a.box.left) + "/" + std::to_string(b.box.left));
    for (const auto& [t, al, bl, d] : answers)
      if (t == test && al == a.box.left && bl == b.box.left) return d;
    return {};
  }
  void SettleOverlapNotes(StemSlot& a, StemSlot& b, const StaveParams&) override {
    asked.push_back("settle:" + std::to_string(a.box.left) + "/" + std::to_string(b.box.left));
  }
};

TEST_F(TwoStaves, OverlapTestsAreAskedInOrderAndTheFirstDecisionSettlesThePair) {
  // Slots right to left; extents meet pairwise except the far one at 100.
  for (int left : {600, 590, 580, 100}) {
    StemSlot& s = Add(0, {left, 100, left + 2, 140}, {left - 15, 100, left, 110});
    s.extent = {left - 20, 90, left + 20, 150};
  }
  ScriptedOverlaps settle;
  settle.answers = {{1, 600, 590, {true, true}},    // second test: the first slot (600) goes
                    {2, 590, 580, {true, false}}};  // third test: the later slot (580) goes
  RecResolveStemOverlaps(engine, 0, settle);
  EXPECT_EQ(settle.asked, (std::vector<std::string>{"t0:600/590", "t1:600/590",  // 600 goes, 590 is worked
                                                    "t0:590/580", "t1:590/580", "t2:590/580"}));
  ASSERT_EQ(Count(0), 2);
  EXPECT_EQ(engine.GetStem(0, 0)->box.left, 590);
  EXPECT_EQ(engine.GetStem(0, 1)->box.left, 100);

  // No test decides: the notes settle and the scan goes on.
  settle.answers.clear();
  settle.asked.clear();
  Add(0, {80, 100, 82, 140}, {65, 100, 80, 110}).extent = {60, 90, 102, 150};
  RecResolveStemOverlaps(engine, 0, settle);
  EXPECT_EQ(settle.asked, (std::vector<std::string>{"t0:100/80", "t1:100/80", "t2:100/80", "settle:100/80"}));
  EXPECT_EQ(Count(0), 3);
}

TEST_F(TwoStaves, OverlappingSlotsDropClaimsOnEachOthersHeads) {
  // Claim 8 of the right slot lies on the left slot's head; its claim 9
  // lies well below it. Height 40: the head box grows by 4.
  StemSlot& a = Add(0, {600, 100, 602, 140}, {600, 130, 615, 140});
  a.extent = {598, 100, 640, 150};
  a.claimFlags = 0x100 | 0x200;
  a.claims[8] = {570, 142, 580, 146};
  a.claims[9] = {570, 160, 580, 170};
  StemSlot& b = Add(0, {560, 100, 562, 140}, {565, 130, 580, 138});
  b.extent = {560, 100, 600, 140};
  struct None : IStemSettlement {
  } none;
  RecResolveStemOverlaps(engine, 0, none);
  EXPECT_EQ(engine.GetStem(0, 0)->claimFlags, 0x200);
}

TEST_F(TwoStaves, OneStrokeReadTwiceKeepsTheSlotWithMoreHeadsInTheStemPipeline) {
  StemSlot& one = Add(0, {600, 60, 602, 140}, {602, 130, 617, 140});
  one.extent = {600, 60, 617, 140};
  one.heads.count = 1;
  one.heads.notes[0].head = {602, 130, 617, 140};
  StemSlot& two = Add(0, {599, 60, 601, 140}, {585, 120, 600, 140}, 2);
  two.extent = {585, 60, 601, 140};
  two.heads.count = 2;
  two.heads.notes[0].head = {585, 130, 600, 140};
  two.heads.notes[1].head = {585, 120, 600, 130};
  StemSlot& beside = Add(0, {520, 60, 522, 140}, {522, 130, 537, 140});
  beside.extent = {520, 60, 537, 140};
  beside.heads.count = 1;
  beside.heads.notes[0].head = {522, 130, 537, 140};

  RunStemPipeline();
  // The two reads of the stroke at 600 are one slot with all three heads;
  // the one beside it stays.
  ASSERT_EQ(Count(0), 2);
  EXPECT_EQ(engine.GetStem(0, 0)->heads.count, 3);
  EXPECT_EQ(engine.GetStem(0, 1)->box.left, 520);

  // A slot without heads whose extent meets one with heads goes; two with
  // heads whose stems do not meet are left to the note settlement.
  CRecStemSettlement settle;
  StemSlot headless;
  headless.box = {530, 60, 532, 100};
  const StaveParams& p = engine.GetStave(0)->params;
  for (int t = 0; t < kStemOverlapTests; ++t) {
    const StemDecision d = settle.OverlapTest(t, headless, *engine.GetStem(0, 1), p);
    if (!d.decided) continue;
    EXPECT_EQ(t, 1);
    EXPECT_TRUE(d.removeFirst);
    break;
  }
  for (int t = 0; t < kStemOverlapTests; ++t)
    EXPECT_FALSE(settle.OverlapTest(t, *engine.GetStem(0, 0), *engine.GetStem(0, 1), p).decided) << t;
}

// Two voices a second apart: the upper head left of the lower, the rising
// stem at its right edge and the falling stem at the lower head's left edge,
// the two strokes meeting only in the heads' rows. Both stay, each with its
// own head; slots that share more of their length are one stroke read twice.
TEST_F(TwoStaves, StemsRisingAndFallingFromHeadsASecondApartStayTwo) {
  for (const auto& [fallFrom, slots] : {std::pair{118, 2}, std::pair{80, 1}}) {
    TearDown();
    SetUp();
    StemSlot& up = Add(0, {599, 75, 602, 122}, {585, 113, 600, 122});
    up.extent = {585, 75, 602, 122};
    up.heads.count = 1;
    up.heads.notes[0].head = {585, 113, 600, 122};
    up.heads.notesRect = up.heads.notes[0].head;
    StemSlot& down = Add(0, {601, fallFrom, 604, 160}, {602, 118, 617, 127});
    down.extent = {601, fallFrom, 617, 160};
    down.heads.count = 1;
    down.heads.direction = 1;
    down.heads.notes[0].head = {602, 118, 617, 127};
    down.heads.notesRect = down.heads.notes[0].head;

    RunStemPipeline();
    ASSERT_EQ(Count(0), slots) << fallFrom;
    for (int i = 0; i < slots; ++i) EXPECT_EQ(engine.GetStem(0, i)->heads.count, 3 - slots) << fallFrom;
  }
}

}  // namespace
}  // namespace qv::rec
