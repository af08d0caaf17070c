#include <gtest/gtest.h>

#include "notation/tests/notation_fixture.h"
#include "score/store/blocks.h"
#include "score/store/notes.h"
#include "score/store/store_services.h"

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

// Deleting a note lets go of what pointed at it: the other half of its tie
// (and that note's tie mark), a slur left around nothing.
TEST_F(TieRemoval, DeletingANoteTakesItsTiesAndAnEmptySlur) {
  struct Link : StoreEditorLink {
    int ClearStemGlissando(ScoreStore*, int, int) override { return 0; }
    int DeleteTie(ScoreStore* s, int id) override { return NotaDeleteTie(s, id); }
  } link;
  StoSetEditorLink(&link);
  // Three tied pairs; the deleted note is the pair's end, its start, and
  // the tied upper note of a two-note chord.
  const int a = AddChord({200, {130}, 4}), b = AddChord({300, {130}, 4});
  const int c = AddChord({500, {130}, 4}), d = AddChord({600, {130}, 4});
  const int e = AddChord({800, {130, 126}, 4}), f = AddChord({900, {130}, 4});
  LayOutStaff();
  const Rect16 staff = GetRect(store->cursors[0].pStaff, layout::kStaffRect);
  // A note's place: its stem's middle across, its step's line or space down.
  const int h = StoStaffHeight(store, 0);
  auto centre = [&](int note) {
    const Rect16 box = GetRect(Rec(note - 36), 8);  // the first note of its stem
    const int step = Rec(note)[field::kNoteStep];
    return Point16{static_cast<std::int16_t>(staff.left + (box.left + box.right) / 2),
                   static_cast<std::int16_t>(staff.top + h - (step - 128) * ((h + 2) / 4) / 2)};
  };
  struct Case {
    int deleted, kept;
  };
  const Case cases[] = {{b + 60, a + 60}, {c + 60, d + 60}, {e + 60, f + 60}};
  std::vector<std::pair<Point16, Point16>> points;
  for (const Case& k : cases) points.emplace_back(centre(k.deleted), centre(k.kept));
  // Records go in from the back: the offsets in front stay.
  for (int i = 2; i >= 0; --i) {
    const int start = std::vector<int>{a, c, e}[static_cast<std::size_t>(i)];
    const int end = std::vector<int>{b, d, f}[static_cast<std::size_t>(i)];
    Rec(start + 60)[11] = 0x30;
    Rec(end + 60)[11] = 0x03;
    AddTie(end + 78, kTagTieEnd, static_cast<std::uint16_t>(kTie + i));
    AddTie(start + 78, kTagTieb, static_cast<std::uint16_t>(kTie + i));
  }
  for (std::size_t i = 0; i < points.size(); ++i) {
    ASSERT_GE(StoDeleteNoteAt(store, points[i].first), 0) << i;
    EXPECT_EQ(Count(kTagTieb), 2 - static_cast<int>(i)) << i;
    EXPECT_EQ(Count(kTagTieEnd), 2 - static_cast<int>(i)) << i;
    const int kept = StoFindNoteAtPoint(store, points[i].second);
    ASSERT_GE(kept, 0) << i;
    EXPECT_EQ(Rec(kept)[11], 0) << i;
  }

  // A slur whose only chord goes goes with it.
  const int lone = FindTag(kTagVrte, 0);
  const Point16 lonePoint = centre(lone + 60);
  StoSetCurrentRecord(store, 0, lone + StoGetVoiceRecordSize(Rec(lone), 1 << 14));
  ASSERT_NE(StoInsertRecord(store, 0, 42, StoFindTagType(kTagSlurEnd)), nullptr);
  Set16(Rec(lone + StoGetVoiceRecordSize(Rec(lone), 1 << 14)), 16, 5);
  StoSetCurrentRecord(store, 0, lone);
  ASSERT_NE(StoInsertRecord(store, 0, 42, StoFindTagType(kTagSlur)), nullptr);
  Set16(Rec(lone), 16, 5);
  ASSERT_EQ(StoDeleteNoteAt(store, lonePoint), 0);
  EXPECT_EQ(Count(kTagSlur), 0);
  EXPECT_EQ(Count(kTagSlurEnd), 0);
  StoSetEditorLink(nullptr);
}

}  // namespace
}  // namespace qv::notation::test
