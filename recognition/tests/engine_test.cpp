#include <gtest/gtest.h>

#include "recognition/engine/localizer.h"
#include "score/store/store.h"
#include "score/store/tests/store_fixture.h"
#include "stave_fixture.h"

namespace qv::rec {
namespace {

struct EngineTest : ::testing::Test {
  void SetUp() override { RecClearEngine(e); }
  void TearDown() override { RecClearEngine(e); }
  CLocalizer e;
};

LocError ErrorOf(const std::function<void()>& f, int* value = nullptr) {
  try {
    f();
  } catch (const CLocExc& x) {
    if (value) *value = x.Value();
    return x.Kind();
  }
  ADD_FAILURE() << "no error";
  return LocError::NoTakenNote;
}

TEST_F(EngineTest, StaveSlotsAreCheckedAndMadeOnFirstUse) {
  for (int bad : {64, -1}) {
    int v = 0;
    EXPECT_EQ(ErrorOf([&] { e.GetStave(bad); }, &v), LocError::BadNumStave);
    EXPECT_EQ(v, bad);
  }
  int v = 0;
  EXPECT_EQ(ErrorOf([&] { e.GetStem(5, 0); }, &v), LocError::BadNumStave);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(e.StaveCount(), 0);  // the failed lookup made nothing

  e.GetStave(3);
  EXPECT_EQ(e.StaveCount(), 1);
  EXPECT_EQ(e.CountStaves(), 0);  // slot 0 is still empty
  e.GetStave(0);
  e.GetStave(1);
  e.GetStave(2);
  EXPECT_EQ(e.CountStaves(), 4);
  EXPECT_EQ(ErrorOf([&] { e.GetStem(3, 256); }, &v), LocError::BadNumStem);
  EXPECT_NE(e.GetStem(3, 255), nullptr);

  e.GetStaveLinks(2)->hasStaveBelow = 0;
  RecClearEngine(e);
  EXPECT_EQ(e.CountStaves(), 0);
  EXPECT_EQ(e.StaveCount(), 0);
  EXPECT_EQ(e.GetStaveLinks(2)->hasStaveBelow, 1);
}

TEST_F(EngineTest, StaveRecordsOfAnEarlierPageComeBackCleared) {
  StaveRecord& used = *e.GetStave(0);
  used.InsertStem(0, StemSlot{});
  used.stems[0].kind = 3;
  used.stems[255].heads.notes[4].step = 130;  // a slot past the ones in use
  used.params.valid = 1;
  RecClearEngine(e);
  const StaveRecord& again = *e.GetStave(1);
  EXPECT_EQ(again.stemCount, 0u);
  EXPECT_EQ(again.stems[0].kind, 0);
  EXPECT_EQ(again.stems[255].heads.notes[4].step, 0);
  EXPECT_EQ(again.params.valid, 0);
  EXPECT_EQ(e.StaveCount(), 1);
}

TEST_F(EngineTest, AClearedSlotHoldsNoChordAndCountsAsFilled) {
  // A slot the head search never reached must not read as a hollow chord.
  StemSlot s;
  s.heads.count = 2;
  s.heads.filled = 0;
  s.heads.direction = 1;
  s.heads.notes[1].accidentalCode = 3;
  s.heads.notes[1].dots = 2;
  s.dotCount = 2;
  s.flagCount = 1;
  s.markWord = 5;
  s.written = 1;
  s.Clear();
  EXPECT_EQ(s.heads.filled, 1);
  EXPECT_EQ(s.heads.count, 0);
  EXPECT_EQ(s.heads.direction, 0);
  EXPECT_EQ(s.heads.notes[1].accidentalCode, -1);
  EXPECT_EQ(s.heads.notes[1].dots, 0);
  EXPECT_EQ(s.dotCount + s.flagCount + s.markWord + s.written, 0);
}

TEST_F(EngineTest, ErrorTextsNameTheErrorAndItsNumbers) {
  EXPECT_EQ(CLocExc(LocError::BadNumStave, 7).GetText(), "CLocExc_BadNumStave(7)");
  EXPECT_EQ(CLocExc(LocError::BadRect, 1, 2, 3, 4).GetText(), "CLocExc_BadRect(1,2,3,4)");
  EXPECT_EQ(CLocExc(LocError::NoMemory).GetText(), "CLocExc_NoMemory");
}

TEST_F(EngineTest, UniqueMarksWithinFourPixelsAreKeptOnce) {
  RecAddUniqueMarkRect(e, 0, {100, 100, 120, 130});
  RecAddUniqueMarkRect(e, 0, {100, 100, 120, 130});
  EXPECT_EQ(e.workListB.GetCount(), 1);
  EXPECT_EQ(e.workListB.GetItem(0).bounds.right, 123);  // grown right and down
  EXPECT_EQ(e.workListB.GetItem(0).bounds.bottom, 133);
  // Compared with the stored, grown rectangle: 120 against 123 is within 4.
  RecAddUniqueMarkRect(e, 1, {104, 96, 120, 130});
  EXPECT_EQ(e.workListB.GetCount(), 1);
  RecAddUniqueMarkRect(e, 0, {105, 100, 120, 130});
  EXPECT_EQ(e.workListB.GetCount(), 2);

  // The overlap search raises the stored top by a sixth of its height.
  RecRect probe{110, 90, 112, 95};
  ASSERT_TRUE(e.FindOverlappingObject(probe));
  EXPECT_EQ(probe.top, 100);
  RecRect far{110, 80, 112, 85};
  EXPECT_FALSE(e.FindOverlappingObject(far));
}

TEST_F(EngineTest, StaveParamsSeedsAndCutFailure) {
  StaveEntry one;
  one.SampleCount = 1;
  one.Samples[1] = {100, {200, 210, 220, 230, 240}};
  one.ColumnLevel = 3;
  PageRasterInfo raster{2000, 3000, 252, 252 * 3000, 1};
  EXPECT_EQ(ErrorOf([&] { RecInitStaveParams(e, 2, &one, &raster, 10, 11); }), LocError::BadStaveParamsCut);
  const StaveParams& p = e.GetStave(2)->params;
  EXPECT_EQ(p.valid, 1);
  EXPECT_EQ(p.height, 40);
  EXPECT_EQ(p.estimate1.mean, 10);
  EXPECT_EQ(p.estimate2.mean, 11);
  // a = 4, b = (4*3+2)/5 = 2, beam = (2 + 44/8 + 2)/2 = 4
  EXPECT_EQ(p.beamEstimate.mean, 4);

  StaveEntry two = one;
  two.SampleCount = 2;
  two.Samples[2] = {1100, {210, 220, 230, 240, 250}};
  two.StartX = 100;
  two.EndX = 1100;
  RecInitStaveParams(e, 4, &two, &raster, 10, 11);
  EXPECT_DOUBLE_EQ(e.GetStave(4)->params.slope, 0.01);
  EXPECT_EQ(RecAverageEstimate2(e), 0);  // staves 0 and 1 are missing: no leading staves

  StaveParams q = e.GetStave(4)->params;
  q.AddEstimate2(14);  // (11 + 14 + 1) / 2
  EXPECT_EQ(q.estimate2.mean, 13);
  q.AddBeamWeighted(8, 4);  // weight 0: nothing
  EXPECT_EQ(q.beamEstimate.count, 1);
  EXPECT_EQ(ErrorOf([&] { q.GetTransferEntry(0); }), LocError::BadStaveParamsTrBuf);
}

TEST_F(EngineTest, ListsSortWriteAndSearchLikeTheirCallersExpect) {
  CLocObjectList l;
  RecRect r{};
  EXPECT_FALSE(l.FindOverlapping(r));
  l.Arrange();

  // Sorted insertion: a new item goes before equal ones.
  l.InsertSorted(1, {40, 0, 41, 1});
  l.InsertSorted(1, {50, 0, 51, 1});
  l.InsertSorted(2, {10, 0, 11, 1});
  l.InsertSorted(1, {50, 5, 51, 6});
  ASSERT_EQ(l.GetCount(), 4);
  EXPECT_EQ(l.GetItem(1).bounds.top, 5);
  EXPECT_EQ(l.GetItem(2).bounds.top, 0);
  EXPECT_EQ(ErrorOf([&] { l.GetItem(4); }), LocError::BadNum);

  // The base order: stave rising, then right to left.
  l.Arrange();
  EXPECT_EQ(l.GetItem(0).bounds.left, 50);
  EXPECT_EQ(l.GetItem(2).bounds.left, 40);
  EXPECT_EQ(l.GetItem(3).stave, 2);

  // Touching edges meet.
  RecRect touch{11, 0, 20, 1};
  EXPECT_TRUE(l.FindOverlapping(touch));
  EXPECT_EQ(touch.left, 10);
}

// A clef search may keep to one stave and to clef changes (code bit 128);
// the first clef that passes and meets the probe answers.
TEST_F(EngineTest, ClefSearchKeepsToItsStaveAndCodeBits) {
  constexpr int kSmallBit = 128;
  e.clefs.AddItem(0, {100, 0, 140, 50}, 2);
  e.clefs.AddItem(1, {100, 100, 140, 150}, kSmallBit | 1);
  e.clefs.AddItem(0, {300, 0, 320, 50}, kSmallBit | 2);
  struct Case {
    RecRect probe;
    int stave, bits;
    bool found;
    int left, top;  // the clef found
  } cases[] = {
      {{120, 20, 120, 20}, CLocalizer::kAnyStave, 0, true, 100, 0},
      {{120, 0, 120, 200}, CLocalizer::kAnyStave, kSmallBit, true, 100, 100},
      {{120, 0, 120, 200}, 0, kSmallBit, false, 0, 0},
      {{140, 0, 140, 200}, 0, 0, true, 100, 0},  // closed edges
      {{141, 0, 141, 200}, 0, 0, false, 0, 0},
      {{310, 0, 310, 200}, 0, kSmallBit, true, 300, 0},
      {{310, 0, 310, 200}, 1, kSmallBit, false, 0, 0},
  };
  for (const Case& c : cases) {
    RecRect r = c.probe;
    EXPECT_EQ(e.FindOverlappingClef(r, c.stave, c.bits), c.found) << c.probe.left << " stave " << c.stave;
    if (c.found) {
      EXPECT_EQ(r.left, c.left);
      EXPECT_EQ(r.top, c.top);
    }
  }
}

// Items of staves 2, 0, 2 are written as 0, 2, 2 with one seek per stave.
struct RecordingList : CLocObjectList {
  std::vector<std::pair<int, int>> written;  // stave, staff index reached
  int WriteItem(int k, ScoreStore* store, int cursor) override {
    written.push_back({GetItem(k).stave, StoGetStaffIndex(store, cursor)});
    return 1;
  }
};

TEST_F(EngineTest, WritingSeeksEachStaveOnceAcrossSystems) {
  test::StoreFixture f;
  f.BuildSystem({0, 1});
  StoInsertSystem(f.header.get(), f.store, 1, qv::Rect16{0, 500, 2000, 900});
  StoBuildStavesFromLayout(f.store);
  f.Open(0, 0, 0, -1);
  StoCloseSystem(f.store, 0);

  RecordingList l;
  l.AddItem(2, {5, 0, 6, 1});
  l.AddItem(0, {5, 0, 6, 1});
  l.AddItem(2, {9, 0, 10, 1});
  EXPECT_EQ(l.WriteToScore(f.store, 0), 3);
  ASSERT_EQ(l.written.size(), 3u);
  EXPECT_EQ(l.written[0], (std::pair<int, int>{0, 0}));
  EXPECT_EQ(l.written[1], (std::pair<int, int>{2, 0}));  // staff 0 of the second system
  EXPECT_EQ(StoGetSystemIndex(f.store, 0), 1);

  EXPECT_TRUE(RecSeekScoreX(f.store, 0, 3));
  EXPECT_EQ(StoGetStaffIndex(f.store, 0), 1);
  EXPECT_FALSE(RecSeekScoreX(f.store, 0, 4));  // the page's stave count

  // A page of one system with three staves: the outer links are cleared.
  test::StoreFixture g;
  g.BuildSystem({0, 1, 2});
  g.Open(0, 0, 0, -1);
  RecMarkSystemEnds(e, g.store, 0);
  EXPECT_EQ(e.GetStaveLinks(0)->hasStaveAbove, 0);
  EXPECT_EQ(e.GetStaveLinks(0)->hasStaveBelow, 1);
  EXPECT_EQ(e.GetStaveLinks(1)->hasStaveAbove, 1);
  EXPECT_EQ(e.GetStaveLinks(1)->hasStaveBelow, 1);
  EXPECT_EQ(e.GetStaveLinks(2)->hasStaveBelow, 0);
}

TEST_F(EngineTest, SignatureListsCollectPartsAndCapThem) {
  const RecRect acc[9] = {{0, 0, 5, 5}, {6, 0, 10, 5}, {11, 0, 15, 9}, {}, {}, {}, {}, {}, {}};
  RecAddKeySignature(e, 1, 0x200, 3, acc);
  const auto& k = static_cast<const KeySignatureItem&>(e.keySignatures.GetItem(0));
  EXPECT_EQ(k.partCount, 3);
  EXPECT_EQ(k.bounds.right, 15);
  EXPECT_EQ(k.bounds.bottom, 9);
  RecAddKeySignature(e, 1, 0, 20, acc);  // more than the item holds
  EXPECT_EQ(static_cast<const KeySignatureItem&>(e.keySignatures.GetItem(1)).partCount, 8);

  // Same codes join the last item even on another stave; new codes without
  // startNew record nothing.
  RecAddTimeSignature(e, 1, 0, {100, 0, 110, 20}, 4, 4);
  RecAddTimeSignature(e, 1, 1, {100, 50, 110, 70}, 4, 4);
  RecAddTimeSignature(e, 0, 1, {300, 50, 310, 70}, 3, 4);
  ASSERT_EQ(e.timeSignatures.GetCount(), 1);
  const auto& t = static_cast<const TimeSignatureItem&>(e.timeSignatures.GetItem(0));
  EXPECT_EQ(t.partCount, 2);
  EXPECT_EQ(t.bounds.bottom, 70);
}

}  // namespace
}  // namespace qv::rec

namespace qv::rec {
namespace {

TEST_F(EngineTest, NoteHeadTestLooksForLedgerLinesOnTheRightSide) {
  const StaveEntry stave = fixture::LevelStave(200, 20, 100, 900);
  PageRasterInfo raster{1000, 1000, 128, 128000, 1};
  RecInitStaveParams(e, 0, &stave, &raster, 20, 21);
  struct Seen {
    RecRect r;
    int ledgers = -1;
  } seen;
  auto test = [](const RecRect& r, int ledgers, const StaveParams&, void* ctx) {
    auto* s = static_cast<Seen*>(ctx);
    s->r = r;
    s->ledgers = ledgers;
    return 7;
  };
  EXPECT_EQ(RecTestNoteHeadAt(e, 132, {400, 100, 420, 120}, 0, test, &seen), 0);
  EXPECT_EQ(seen.ledgers, -1);  // on the stave: not asked
  EXPECT_EQ(RecTestNoteHeadAt(e, 150, {400, 100, 420, 120}, 0, test, &seen), 7);
  EXPECT_EQ(seen.ledgers, 9);
  EXPECT_EQ(seen.r.left, 398);
  EXPECT_EQ(seen.r.bottom, 190);  // half a space above the top line
  EXPECT_EQ(seen.r.top, 106);
  RecTestNoteHeadAt(e, 90, {400, 330, 420, 350}, 0, test, &seen);
  EXPECT_EQ(seen.ledgers, 20);
  EXPECT_EQ(seen.r.top, 290);
}

}  // namespace
}  // namespace qv::rec
