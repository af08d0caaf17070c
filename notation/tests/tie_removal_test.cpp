#include <gtest/gtest.h>

#include "notation/tests/notation_fixture.h"
#include "score/store/blocks.h"

namespace qv::notation::test {
namespace {

constexpr std::uint16_t kTie = 77;

struct TieRemoval : NotationScore {
  // A tie record right after the note that ends at `noteEnd` in cursor 0's staff.
  void AddTie(int noteEnd, RecordTag tag, std::uint16_t id = kTie) {
    StoSetCurrentRecord(store, 0, noteEnd);
    std::uint8_t* t = StoInsertRecord(store, 0, 42, StoFindTagType(tag));
    ASSERT_NE(t, nullptr);
    Set16(t, 16, id);
  }
  int Count(RecordTag tag) {
    int n = 0;
    StaffRecordView staff(store, 0);
    for (int off = 0; off >= 0; off = staff.Next(off)) n += StoTagIs(staff.At(off), tag) ? 1 : 0;
    return n;
  }
};

TEST_F(TieRemoval, BothHalvesInOneStaffGoInOneWalk) {
  const int first = AddChord({400, {130}, 4});
  const int second = AddChord({700, {130}, 4});
  Rec(first + 60)[11] = 0x30;
  Rec(second + 60)[11] = 0x03;
  AddTie(second + 78, kTagTieEnd);
  AddTie(first + 78, kTagTieb);
  AddTie(second + 78 + 42, kTagTieEnd, kTie + 1);  // another tie stays
  EXPECT_EQ(NotaRemoveTieById(store, 0, kTie), 3);
  EXPECT_EQ(Count(kTagTieb), 0);
  EXPECT_EQ(Count(kTagTieEnd), 1);
  EXPECT_EQ(Rec(first + 60)[11], 0x00);
  EXPECT_EQ(Rec(second + 60)[11], 0x00);
  EXPECT_EQ(NotaRemoveTieById(store, 0, kTie), 0);
}

TEST_F(TieRemoval, ATieAcrossThePageEndIsCompletedOnTheSameStaffId) {
  const int first = AddChord({400, {130}, 4});
  const int later = AddChord({900, {128}, 4});
  AddTie(first + 78, kTagTieb);
  // Cursor 0 stands on the later note, past the tie record.
  StoSetCurrentNote(store, 0, later + 42, later + 42 + 24, later + 42 + 60);
  // The next page's system has the staves the other way round: staff id 0 is index 1.
  BuildSystem({1, 0});
  SetStaffRects(1);
  for (int s : {0, 1}) {
    StoSeekStaff(store, 0, s);
    const int at = qv::test::AddChord(store, 300, 0, {130});
    AddTie(at + 24 + 36 + 18, kTagTieEnd);
  }
  Open(0, 0, 0, 0);
  StoSetCurrentNote(store, 0, later + 42, later + 42 + 24, later + 42 + 60);
  EXPECT_EQ(NotaDeleteTie(store, kTie), 1);
  EXPECT_EQ(StoGetPageIndex(store, 0), 0);
  EXPECT_EQ(Count(kTagTieb), 0);
  // The note offsets moved back past the removed record and still name the note.
  EXPECT_EQ(StoGetCurrentNoteOffset(store, 0), later + 60);
  EXPECT_EQ(Rec(StoGetCurrentNoteOffset(store, 0))[field::kNoteStep], 128);
  EXPECT_EQ(StoGetCurrentVoiceOffset(store, 0), later);
  Open(0, 1, 0, 1);
  EXPECT_EQ(Count(kTagTieEnd), 0);  // staff id 0
  Open(0, 1, 0, 0);
  EXPECT_EQ(Count(kTagTieEnd), 1);  // staff id 1 keeps its record
}

TEST_F(TieRemoval, OnlyOffsetsPastTheRemovedRecordMove) {
  // The tie hangs on the chord's first note; the cursor stands on its second.
  const int at = AddChord({400, {128, 132}, 4});
  const int next = AddChord({700, {128}, 4});
  AddTie(next + 78, kTagTieEnd);
  AddTie(at + 78, kTagTieb);
  StoSetCurrentNote(store, 0, at, at + 24, at + 78 + 42);
  EXPECT_EQ(NotaDeleteTie(store, kTie), 1);
  EXPECT_EQ(StoGetCurrentVoiceOffset(store, 0), at);  // before the tie: kept
  EXPECT_EQ(StoGetCurrentStemOffset(store, 0), at + 24);
  EXPECT_EQ(StoGetCurrentNoteOffset(store, 0), at + 78);
  EXPECT_EQ(Rec(at + 78)[field::kNoteStep], 132);
}

}  // namespace
}  // namespace qv::notation::test
