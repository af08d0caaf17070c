#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognition/engine/reconcile_stage.h"
#include "recognition/layout/page_analysis.h"
#include "stave_fixture.h"

namespace qv::rec {
namespace {

// Recognisers that confirm candidates by a rule, record the notes they are
// given, and answer the key test for one rectangle.
struct FakeOps : IReconcileOps {
  std::vector<SegmentRecord> segments;  // (stave in box.top < 300 ? 0 : 1)
  bool confirm = true;
  std::vector<std::pair<int, int>> taken;  // (stem box left, rest left)
  RecRect keyOfStem{-1, -1, -1, -1};
  void RunSegmentation(StaveCandidateSet& set) override {
    for (const SegmentRecord& s : segments) RecCheckCandidateNotes(set, s.box.top < 250 ? 0 : 1, s, *this);
  }
  bool ConfirmCandidate(StemSlot& c, int) override {
    c.box = {c.extent.right, c.extent.top - 30, c.extent.right + 2, c.extent.bottom};
    return confirm;
  }
  void TakeRest(StemSlot& slot, const LocItem& rest) override { taken.emplace_back(slot.box.left, rest.bounds.left); }
  std::pair<int, int> TestKey(StemSlot&, const RecRect& key) override {
    return key.left == keyOfStem.left ? std::pair{1, 1} : std::pair{1, 0};
  }
};

// Two staves: lines 100..140 and 300..340, x 100..900, level.
struct Reconcile : ::testing::Test {
  CLocalizer engine;
  StaveEntry upper, lower;
  PageRasterInfo raster{1000, 1000, 128, 128000, 1};
  PageAnalysis page;
  FakeOps ops;
  void SetUp() override {
    RecClearEngine(engine);
    upper = fixture::LevelStave(100, 10, 100, 900);
    lower = fixture::LevelStave(300, 10, 100, 900);
    RecInitStaveParams(engine, 0, &upper, &raster, 10, 11);
    RecInitStaveParams(engine, 1, &lower, &raster, 10, 11);
  }
  void TearDown() override { RecClearEngine(engine); }
  StemSlot& Add(int stave, RecRect box) {
    StaveRecord& r = *engine.GetStave(stave);
    StemSlot& s = r.stems[r.stemCount++];
    s.box = box;
    s.extent = box;
    s.noteBox = box;
    return s;
  }
  std::vector<int> Lefts(int stave) {
    std::vector<int> xs;
    StaveRecord& r = *engine.GetStave(stave);
    for (std::uint32_t i = 0; i < r.stemCount; ++i) xs.push_back(r.stems[i].box.left);
    return xs;
  }
};

TEST_F(Reconcile, SegmentsJoinTheNearCandidateOrStartOne) {
  StaveCandidateSet set(engine, 2);
  const SegmentRecord a{{400, 100, 412, 140}, {{130, {400, 118, 412, 126}}, {132, {400, 108, 412, 116}}}};
  ASSERT_TRUE(RecCheckCandidateNotes(set, 0, a, ops));
  // Within twice the segment's width: the notes join, a step it has is not
  // added twice.
  const SegmentRecord b{{420, 100, 432, 140}, {{132, {420, 108, 432, 116}}, {134, {420, 98, 432, 106}}}};
  ASSERT_TRUE(RecCheckCandidateNotes(set, 0, b, ops));
  ASSERT_EQ(set.Candidates(0).size(), 1u);
  EXPECT_EQ(set.Candidates(0)[0].heads.count, 3);
  // Further away: a new candidate.
  const SegmentRecord c{{600, 100, 612, 140}, {{130, {600, 118, 612, 126}}}};
  ASSERT_TRUE(RecCheckCandidateNotes(set, 0, c, ops));
  EXPECT_EQ(set.Candidates(0).size(), 2u);
  // A segment without notes, or for a stave the set does not hold, adds nothing.
  EXPECT_FALSE(RecCheckCandidateNotes(set, 0, SegmentRecord{{700, 100, 712, 140}, {}}, ops));
  EXPECT_FALSE(RecCheckCandidateNotes(set, 2, c, ops));
  EXPECT_FALSE(RecCheckCandidateNotes(set, -1, c, ops));
}

TEST_F(Reconcile, OfTwoNeighbourNotesTheOneOnTheOddStepStays) {
  struct Case {
    int stepA, topA, stepB, topB;
    std::vector<int> kept;
  } cases[] = {
      {130, 100, 131, 101, {131}},       // tops within a quarter of the height
      {131, 100, 130, 101, {131}},       // either order
      {130, 100, 131, 96, {130, 131}},   // a full step apart in height
      {130, 100, 132, 100, {130, 132}},  // not neighbours
  };
  for (const Case& k : cases) {
    StemSlot c;
    c.heads.count = 2;
    c.heads.notes[0].step = k.stepA;
    c.heads.notes[0].head = {0, k.topA, 12, k.topA + 10};
    c.heads.notes[1].step = k.stepB;
    c.heads.notes[1].head = {0, k.topB, 12, k.topB + 10};
    RecMergeNeighbourNotes(c);
    std::vector<int> steps;
    for (int i = 0; i < c.heads.count; ++i) steps.push_back(c.heads.notes[static_cast<std::size_t>(i)].step);
    EXPECT_EQ(steps, k.kept) << k.stepA << " " << k.stepB;
  }
}

// Confirmed candidates go in right to left; one that a time signature
// explains, or that the head tests do not confirm, does not.
TEST_F(Reconcile, ConfirmedCandidatesAreInsertedInOrder) {
  Add(0, {700, 70, 702, 140});
  Add(0, {300, 70, 302, 140});
  engine.timeSignatures.AddPart(true, 0, {190, 100, 210, 140}, 4, 4);
  ops.segments = {{{500, 100, 512, 140}, {{130, {500, 118, 512, 126}}}},
                  {{195, 100, 207, 140}, {{130, {195, 118, 207, 126}}}}};
  RecRunReconcileStage(engine, page, ops);
  EXPECT_EQ(Lefts(0), (std::vector<int>{700, 512, 300}));
  EXPECT_EQ(engine.stems.GetCount(), 1);

  RecClearEngine(engine);
  SetUp();
  Add(0, {700, 70, 702, 140});
  ops.confirm = false;
  RecRunReconcileStage(engine, page, ops);
  EXPECT_EQ(Lefts(0), (std::vector<int>{700}));
}

TEST_F(Reconcile, RestsGoToTheStemJustLeftOfThem) {
  Add(0, {700, 70, 702, 140});
  Add(0, {400, 70, 402, 140});
  engine.rests.AddItem(0, {405, 110, 415, 120}, rest::kEighth);  // right after the 400 stem
  engine.rests.AddItem(0, {704, 110, 714, 120}, rest::kSixteenth);
  engine.rests.AddItem(0, {600, 110, 610, 120}, rest::kQuarter);  // a kind with no round hook
  engine.rests.AddItem(0, {560, 110, 570, 120}, rest::kEighth);   // too far right of any stem
  engine.rests.Arrange();
  RecMatchRestsToStems(engine, ops);
  EXPECT_EQ(ops.taken, (std::vector<std::pair<int, int>>{{700, 704}, {400, 405}}));
}

TEST_F(Reconcile, KeyThatBelongsToAStemIsRemoved) {
  Add(0, {700, 70, 702, 140});
  Add(0, {400, 70, 402, 140}).extent.left = 385;          // its head reaches left
  engine.keySignatures.AddItem(0, {380, 100, 395, 140});  // accidental of the 400 stem
  engine.keySignatures.AddItem(0, {150, 100, 180, 140});  // the key at the stave start
  engine.keySignatures.Arrange();
  ops.keyOfStem = {380, 100, 395, 140};
  RecMatchKeysToStems(engine, ops);
  ASSERT_EQ(engine.keySignatures.GetCount(), 1);
  EXPECT_EQ(engine.keySignatures.GetItem(0).bounds.left, 150);
}

// A mark two stems claim stays with the nearer one; on equal distance with
// the earlier slot.
TEST_F(Reconcile, SharedClaimStaysWithTheNearerStem) {
  struct Case {
    int claim;
    int topA, bottomA, topB, bottomB;  // the two stems
    bool aKeeps, bKeeps;
  } cases[] = {
      {4, 60, 140, 80, 140, true, false},   // above: from the mark's top to the stem's top
      {4, 80, 140, 60, 140, false, true},   //
      {4, 70, 140, 70, 140, true, false},   // equal: the earlier slot
      {5, 60, 150, 60, 170, false, true},   // below: from the stem's bottom to the mark's bottom
      {3, 60, 175, 60, 150, true, false},   //
      {11, 60, 160, 60, 160, true, false},  //
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.claim);
    TearDown();
    SetUp();
    const RecRect mark = (k.claim & 1) ? RecRect{395, 180, 410, 190} : RecRect{395, 40, 410, 50};
    StemSlot& a = Add(0, {400, k.topA, 402, k.bottomA});
    StemSlot& b = Add(0, {401, k.topB, 403, k.bottomB});
    a.claims[static_cast<std::size_t>(k.claim)] = b.claims[static_cast<std::size_t>(k.claim)] = mark;
    a.claimFlags = b.claimFlags = ClaimBit(k.claim);
    a.markWord = b.markWord = ClaimBit(k.claim) | ClaimBit(k.claim ^ 1);
    RecReleaseExplainedClaims(engine);
    EXPECT_EQ((a.claimFlags & ClaimBit(k.claim)) != 0, k.aKeeps);
    EXPECT_EQ((b.claimFlags & ClaimBit(k.claim)) != 0, k.bKeeps);
    // Only the stem that kept the mark writes it.
    RecKeepClaimedMarks(engine);
    EXPECT_EQ(a.markWord, k.aKeeps ? ClaimBit(k.claim) : 0);
    EXPECT_EQ(b.markWord, k.bKeeps ? ClaimBit(k.claim) : 0);
  }
}

TEST_F(Reconcile, ClaimsOtherObjectsExplainAreDropped) {
  StemSlot& a = Add(0, {400, 60, 402, 140});
  a.claims[0] = {405, 110, 415, 120};
  a.claims[1] = {405, 40, 415, 50};
  a.claims[2] = {380, 40, 390, 50};
  a.claims[7] = {380, 150, 390, 160};
  a.claimFlags = ClaimBit(0) | ClaimBit(1) | ClaimBit(2) | ClaimBit(7);
  engine.rests.AddItem(0, {408, 112, 418, 122}, rest::kEighth);  // explains claim 0
  engine.stems.AddItem(0, {410, 30, 412, 52});                   // explains claim 1
  RecReleaseExplainedClaims(engine);
  EXPECT_EQ(a.claimFlags, ClaimBit(2) | ClaimBit(7));

  // A dynamic explains claim 7, a fortepiano does not.
  struct Case {
    int command;
    bool kept;
  } cases[] = {{kDynamicsCommands[0], false}, {kFortepianoCommand, true}, {kPedalCommands[1], false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.command);
    for (auto& d : engine.dynamics) d.RemoveAll();
    for (auto& d : engine.pedals) d.RemoveAll();
    for (auto& d : engine.dynamics)
      if (d.commandId == k.command) d.AddItem(0, {385, 155, 400, 170});
    for (auto& d : engine.pedals)
      if (d.commandId == k.command) d.AddItem(0, {385, 155, 400, 170});
    a.claimFlags = ClaimBit(7);
    RecReleaseExplainedClaims(engine);
    EXPECT_EQ(a.claimFlags, k.kept ? ClaimBit(7) : 0);
  }
}

// A mark between two staves claimed by a stem of each: the stem whose
// middle lies nearer the mark keeps it.
TEST_F(Reconcile, MarkBetweenStavesStaysWithTheNearerStave) {
  StemSlot& a = Add(0, {400, 100, 402, 200});  // middle 150
  StemSlot& b = Add(1, {400, 230, 402, 330});  // middle 280
  const RecRect mark{395, 210, 410, 220};      // middle 215
  a.claims[5] = mark;
  a.claimFlags = ClaimBit(5);
  b.claims[4] = mark;
  b.claimFlags = ClaimBit(4);
  RecReleaseCrossStaveClaims(engine);
  EXPECT_EQ(a.claimFlags, 0);  // 65 from either middle: the upper stem gives way
  EXPECT_EQ(b.claimFlags, ClaimBit(4));

  a.claimFlags = ClaimBit(5);
  b.claimFlags = ClaimBit(4);
  a.extent = {400, 180, 402, 240};  // middle 210, 5 from the mark's against 65
  RecReleaseCrossStaveClaims(engine);
  EXPECT_EQ(a.claimFlags, ClaimBit(5));
  EXPECT_EQ(b.claimFlags, 0);
}

// The mask stage paints every slot before the lists and again after the
// heads are checked, and settles the notes of slots whose boxes meet.
TEST_F(Reconcile, MaskStageChecksHeadsAndSettlesOverlappingNotes) {
  struct Recording : IReconcileOps {
    std::vector<std::string> log;
    void PaintStemSlot(StemSlot& s, CLocPixelMask&, int pass) override {
      log.push_back("paint" + std::to_string(pass) + " " + std::to_string(s.box.left));
    }
    int CheckNoteHeads(StemSlot& s) override {
      log.push_back("check " + std::to_string(s.box.left));
      return 1;
    }
    void SettleNotes(StemSlot& a, StemSlot& b) override {
      log.push_back("settle " + std::to_string(a.box.left) + " " + std::to_string(b.box.left));
    }
  } rec;
  Add(0, {700, 70, 702, 140});
  Add(0, {690, 70, 692, 140}).extent = {680, 70, 701, 140};  // meets the 700 stem
  Add(0, {300, 70, 302, 140});
  RecPackedPage white;
  white.info = {1000, 1000, 128, 128000, 1};
  white.bits.assign(128000, 0xFF);
  RecPageOptions o;
  o.page = &white;
  page.info = white.info;
  RecRunMaskStage(engine, o, page, rec);
  const std::vector<std::string> want{"paint0 700", "paint0 690",     "paint0 300", "check 700",  "check 690",
                                      "check 300",  "settle 700 690", "paint1 700", "paint1 690", "paint1 300"};
  EXPECT_EQ(rec.log, want);
  EXPECT_TRUE(engine.hasSavedPage);
}

// Without recognisers and without staves the stage does nothing and
// does not fail.
TEST(ReconcileStage, EmptyEngineIsLeftAlone) {
  CLocalizer engine;
  PageAnalysis page;
  IReconcileOps none;
  RecRunReconcileStage(engine, page, none);
  EXPECT_EQ(engine.CountStaves(), 0);
}

}  // namespace
}  // namespace qv::rec
