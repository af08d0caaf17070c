/*
 * These tests pin down how staff records are stored and walked: raw byte records in one staff
 * block, reached through numbered cursors. The fixture builds a small score, Append places records
 * in front of the staff end, and the tests then check offsets, sizes and header counters against
 * literal numbers. Those numbers follow from the record lengths, so a changed length shifts many
 * expectations. Later tests cover object ids, positions of paired records, rectangle arithmetic
 * and the counts kept for notes that cross staves.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string_view>
#include <type_traits>

#include "score/store/blocks.h"
#include "score/store/copies.h"
#include "score/store/cursors.h"
#include "score/store/geometry.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/records/stem.h"
#include "score/store/store_types.h"
#include "store_fixture.h"

namespace qv {
namespace {

using test::StoreFixture;

// Inserts a record before the staff-end record.
std::uint8_t* Append(ScoreStore* s, int type, int x = 0, int size = 0) {
  // The record-bytes word leaves out the closing staff-end record, so as an offset it points
  // exactly at that record. Inserting there keeps the end record last.
  StaffRecordCursor* rc = StoGetStaffRecordCursor(s, 0);
  rc->current = static_cast<std::int16_t>(Get16(s->cursors[0].pStaff, layout::kStaffRecordBytes));
  // A size of 0 selects the type's default length. Inserting can replace the block, so finish
  // writing through a returned pointer before the next insertion.
  std::uint8_t* r = StoInsertRecord(s, 0, size ? size : StoObjectType(type).length, type);
  // The rectangle sits at byte 8 and is 20 wide and 80 high. For types without one, x is ignored.
  if (r && StoHasRect(r)) PutRect(r, 8, Rect16{static_cast<std::int16_t>(x), 0, static_cast<std::int16_t>(x + 20), 80});
  return r;
}

// Tags come only from the named constants or from record bytes.
static_assert(!std::is_constructible_v<RecordTag, const char (&)[5]>);
static_assert(!std::is_constructible_v<RecordTag, const char*>);
static_assert(!std::is_constructible_v<RecordTag, std::string_view>);
static_assert(kTagNote.HasRect() == false && kTagStem.HasRect() && kTagCres.SharesStem(kTagCresEnd));

TEST(ObjectRecords, TypeTable) {
  const std::uint8_t unknown[] = {'x', 'x', 'x', 'x'};
  // Type 0 is a real result, here for kTagArpg, so a failed lookup has to be -1; callers cannot
  // test for zero.
  const std::pair<RecordTag, int> cases[] = {{kTagCresEnd, 47}, {kTagArpg, 0},  {RecordTag::Of(unknown), -1},
                                             {RecordTag(), -1}, {kTagVrte, 15}, {kTagSend, 9}};
  for (auto& [tag, type] : cases) EXPECT_EQ(StoFindTagType(tag), type) << tag.Text();
  EXPECT_EQ(StoFindObjectType(nullptr), -1);
}

TEST(ObjectRecords, WalkAndResyncOverDamage) {
  StoreFixture f;
  f.BuildSystem({0});
  ScoreStore* s = f.store;
  Append(s, 1, 100);  // barl at 18
  Append(s, 4, 200);  // clef at 50
  Append(s, 1, 300);  // barl at 68
  std::uint8_t* recs = StoGetStaffRecords(s, 0);
  // The length word sits at byte 4 of a record. With 7 there, the next record would start at 18 +
  // 7 = 25, where the bytes written below form no known tag, so the walk has to search onward to
  // the clef at 50.
  recs[18 + 4] = 7;  // a length that lands inside the barline
  std::memcpy(recs + 18 + 7, "zzzz", 4);
  StoRewindStaff(s, 0);
  ASSERT_TRUE(StoNextRecord(s, 0));
  EXPECT_EQ(StoGetCurrentRecordOffset(s, 0), 18);
  ASSERT_TRUE(StoNextRecord(s, 0));
  EXPECT_EQ(StoGetCurrentRecordOffset(s, 0), 50);  // found by its tag
  ASSERT_TRUE(StoNextRecord(s, 0));
  ASSERT_TRUE(StoNextRecord(s, 0));
  EXPECT_EQ(StoGetCurrentRecordOffset(s, 0), 100);  // staff end
  EXPECT_EQ(StoNextRecord(s, 0), nullptr);
  EXPECT_EQ(StoGetCurrentRecordOffset(s, 0), 100);
  // The two calls differ at the end: StoNextRecord returns null and stays on the staff end, while
  // StoAdvanceRecord returns -1 and puts the cursor back at 0.
  EXPECT_EQ(StoAdvanceRecord(s, 0), -1);
  EXPECT_EQ(StoGetCurrentRecordOffset(s, 0), 0);

  // A record-bytes word past the block never lets the walk leave it.
  Set16(s->cursors[0].pStaff, layout::kStaffRecordBytes, 60000);
  Set16(s->cursors[0].pStaff, layout::kStaffUsed, 60000);
  StoRewindStaff(s, 0);
  int steps = 0;
  while (StoNextRecord(s, 0) && steps < 2000) ++steps;
  // The step limit keeps a runaway walk from hanging the test. The offset limit is the 1024-byte
  // block less its 44-byte header.
  EXPECT_LT(steps, 2000);
  EXPECT_LT(StoGetCurrentRecordOffset(s, 0), 1024 - 44);
}

TEST(ObjectRecords, GroupsStepAsOne) {
  StoreFixture f;
  f.BuildSystem({0});
  ScoreStore* s = f.store;
  std::uint8_t* v = Append(s, 15, 100);  // vrte 18..42
  // The voice holds one stem, and the stem's note count of 2 is stored shifted within its
  // direction byte. The group sizes below depend on both counts.
  v[16] = 1;
  std::uint8_t* stem = Append(s, 10, 100);  // stem 42..78
  stem[stem_field::kDirection] = 2 << stem_field::kNoteCountShift;
  Append(s, 7);       // not~ 78..96
  Append(s, 20);      // tie- 96..138
  Append(s, 7);       // not~ 138..156
  Append(s, 1, 300);  // barl 156
  const std::uint8_t* recs = StoGetStaffRecords(s, 0);
  // A note item includes the tie after it: 18 + 42 = 60. The stem group adds its own 36 bytes and
  // the second note: 36 + 60 + 18 = 114. The voice adds its 24-byte head: 138.
  EXPECT_EQ(StoGetNoteItemSize(recs + 78, 1000), 60);
  EXPECT_EQ(StoGetStemGroupSize(recs + 42, 1000), 114);
  EXPECT_EQ(StoGetVoiceRecordSize(recs + 18, 1000), 138);
  StoRewindStaff(s, 0);
  // The first step reaches the voice at 18; the second must clear its stem, notes and tie in one
  // move, 18 + 138 = 156.
  StoNextTopRecord(s, 0);
  ASSERT_TRUE(StoNextTopRecord(s, 0));
  EXPECT_EQ(StoGetCurrentRecordOffset(s, 0), 156);
  EXPECT_EQ(StoSetCurrentNote(s, 0, 18, 42, 138), 18);
  EXPECT_EQ(StoGetCurrentNoteOffset(s, 0), 138);
  // Offset 78 holds a note, not a stem, so the call returns 0 and leaves no current stem behind.
  EXPECT_EQ(StoSetCurrentNote(s, 0, 18, 78, 138), 0);
  EXPECT_EQ(StoGetCurrentStemOffset(s, 0), -1);
  EXPECT_EQ(StoSeekRecordNearX(s, 0, 105), recs + 18);
  // 250 lies between the voice at 100 and the barline at 300, and the seek settles on the later
  // record.
  EXPECT_EQ(StoSeekRecordAtX(s, 0, 250), recs + 156);
}

TEST(ObjectRecords, InsertGrowsKeepingPoolAndCursors) {
  StoreFixture f;
  f.BuildSystem({0});
  ScoreStore* s = f.store;
  std::uint8_t* blk = s->cursors[0].pStaff;
  // A recognisable pool and 250 free bytes.
  Set16(blk, layout::kStaffPoolSize, 10);
  // Header, used bytes, free bytes and pool must add up to the block size: 44 + 720 + 250 + 10 =
  // 1024. The 6 is what the pool gains in growing to 10 bytes.
  Set16(blk, layout::kStaffFree, 940 - 6 - 684);
  Set16(blk, layout::kStaffUsed, 36 + 684);
  Set16(blk, layout::kStaffRecordBytes, 18 + 684);
  // Moves the staff-end record behind the 684 filler bytes, so that it still sits where the
  // record-bytes word points.
  std::memmove(blk + 44 + 18 + 684, blk + 44 + 18, 18);
  std::memset(blk + 44 + 18, 0, 684);
  std::memcpy(blk + 1024 - 10, "POOLBYTES!", 10);
  ASSERT_EQ(Get16(blk, layout::kStaffFree), 250);
  StoResetCursor(s, 2);
  // A second cursor on the same staff shows that growth must also redirect the other cursors
  // holding the old block.
  ASSERT_EQ(StoCopyCursor(s, 0, 2), 1);
  const BlockHandle old = s->cursors[0].hStaff;
  StoRewindStaff(s, 0);
  StoNextRecord(s, 0);
  ASSERT_TRUE(StoInsertBytes(s, 0, 30));
  blk = s->cursors[0].pStaff;
  EXPECT_NE(s->cursors[0].hStaff, old);
  EXPECT_TRUE(BlockValid(old));  // older versions may hold it
  EXPECT_EQ(Get16(blk, layout::kStaffSize), 2048);
  // The block doubles although 30 bytes would fit in 250: 250 + 1024 - 30 = 1244. The pool moves
  // along to the new block's end.
  EXPECT_EQ(Get16(blk, layout::kStaffFree), 1244);
  EXPECT_EQ(std::memcmp(blk + 2048 - 10, "POOLBYTES!", 10), 0);
  EXPECT_EQ(s->cursors[2].hStaff, s->cursors[0].hStaff);
  EXPECT_EQ(s->cursors[2].pStaff, blk);
  EXPECT_EQ(44 + Get16(blk, layout::kStaffUsed) + Get16(blk, layout::kStaffFree) + 10, 2048);
  // The replaced block stays valid until this collection, which frees it once nothing refers to
  // it.
  StoCollectStaffBlocks(f.header.get());
  EXPECT_FALSE(BlockValid(old));
}

TEST(ObjectRecords, DeleteBytesRefusals) {
  StoreFixture f;
  f.BuildSystem({0});
  ScoreStore* s = f.store;
  Append(s, 4, 10);
  StoRewindStaff(s, 0);
  EXPECT_EQ(StoDeleteBytes(s, 0, 18), nullptr);  // inside the staff-begin record
  StoNextRecord(s, 0);
  EXPECT_EQ(StoDeleteBytes(s, 0, 0), nullptr);
  // The record bytes are 18 + 18 = 36, so from offset 18 at most 18 can go; 19 would cut into the
  // staff end.
  EXPECT_EQ(StoDeleteBytes(s, 0, 19), nullptr);  // past the record bytes
  ASSERT_TRUE(StoDeleteBytes(s, 0, 18));
  EXPECT_EQ(Get16(s->cursors[0].pStaff, layout::kStaffRecordBytes), 18);
  EXPECT_EQ(Get16(s->cursors[0].pStaff, layout::kStaffFree), 940);
}

TEST(ObjectRecords, IdCounterWrapsPastZero) {
  StoreFixture f;  // no active score: the counter alone decides
  std::uint16_t id = 0;
  // There are 65535 nonzero ids, so this is one full lap, ending on 1 because the counter starts
  // there and 0 is skipped.
  for (int i = 0; i < 65535; ++i) id = StoNextObjectId(nullptr);
  EXPECT_EQ(id, 1);
  StoSetObjectIdCounter(65535);
  // StoTakeBeamId hands out the counter's own value and then moves on, whereas StoNextObjectId
  // moves first.
  EXPECT_EQ(StoTakeBeamId(nullptr), 65535);
  EXPECT_EQ(StoTakeBeamId(nullptr), 1);
}

// Linked records naming ids 2, 3 and 65535 in one staff, a staff of another
// system naming 9.
struct LinkedIdsFixture : test::OneStaffFixture {
  LinkedIdsFixture() {
    for (auto [tag, id] :
         {std::pair{kTagArpg, 2}, std::pair{kTagSlur, 3}, std::pair{kTagSlurEnd, 3}, std::pair{kTagSfzd, 65535}})
      Set16(Append(tag), 16, id);
    StoInsertSystem(header.get(), store, 1, Rect16{0, 500, 2000, 900});
    StoBuildStavesFromLayout(store);
    Open(1, 0, 1, 0);
    StoRewindStaff(store, 1);
    // Puts cursor 1 on the staff end of the second system, so that the new record goes in front of
    // it.
    StoSetCurrentRecord(store, 1, Get16(store->cursors[1].pStaff, layout::kStaffRecordBytes));
    Set16(StoInsertRecord(store, 1, 24, StoFindTagType(kTagArpg)), 16, 9);
  }
};

TEST(ObjectRecords, NewIdsSkipTheIdsRecordsStillName) {
  const struct {
    std::uint16_t counter;
    std::uint16_t next, beam;  // StoNextObjectId, StoTakeBeamId
  } cases[] = {
      {1, 4, 1},          // 2 and 3 are taken
      {8, 10, 8},         // 9 lies in another system
      {65534, 1, 65534},  // 65535 is taken: wraps to 1
      {65535, 1, 1},
  };
  for (const auto& c : cases) {
    for (bool beam : {false, true}) {
      // A new fixture for each call keeps ids handed out by one case from affecting the next.
      LinkedIdsFixture f;
      StoSetObjectIdCounter(c.counter);
      EXPECT_EQ(beam ? StoTakeBeamId(f.store) : StoNextObjectId(f.store), beam ? c.beam : c.next) << c.counter;
    }
  }
  LinkedIdsFixture f;
  // Consecutive ids keep stepping over the taken ones.
  EXPECT_EQ(StoTakeBeamId(f.store), 1);
  // 2 and 3 are named by records, so 4 follows and the counter stands at 5. StoNextObjectId then
  // moves before taking, which gives 6 and leaves 5 unused.
  EXPECT_EQ(StoTakeBeamId(f.store), 4);
  EXPECT_EQ(StoNextObjectId(f.store), 6);
  // An id handed out is not handed out again, even before a record names it.
  StoSetObjectIdCounter(1);
  // 1 and 4 were handed out and 2 and 3 are named, so 5 is the first one free, even though the
  // counter was set back.
  EXPECT_EQ(StoTakeBeamId(f.store), 5);
  // Records inserted later are seen.
  StoSetObjectIdCounter(6);
  Set16(f.Append(kTagTupl), 16, 7);
  EXPECT_EQ(StoNextObjectId(f.store), 8);
  // With no store given the active score's ids count.
  LinkedIdsFixture g;
  ObjSetActiveHeaderBuffer(g.header.get());
  EXPECT_EQ(StoNextObjectId(nullptr), 4);
  // The active header belongs to g, so it must be cleared before g is destroyed. Tests that pass a
  // null store also count on no score being active.
  ObjSetActiveHeaderBuffer(nullptr);
}

TEST(ObjectRecords, EndRecordPositions) {
  StoreFixture f;
  f.BuildSystem({0});
  ScoreStore* s = f.store;
  std::uint8_t* start = Append(s, 46, 100);
  Set16(start, 16, 77);
  std::uint8_t* end = Append(s, 47);
  Set16(end, 8, 50);
  Set16(end, 10, 77);
  // An end record stores its x relative to the start record with the same link: 100 + 50 = 150.
  EXPECT_EQ(StoGetRecordX(s, 0, 44), 150);
  Set16(StoGetStaffRecords(s, 0) + 44, 10, 78);  // no start with this link
  EXPECT_EQ(StoGetRecordX(s, 0, 44), -1);
}

TEST(Rects, Table) {
  Rect16 out{1, 2, 3, 4};
  // The second rectangle has no width (5 to 5), so the union fails and out keeps its old value.
  EXPECT_FALSE(StoUnionRect(out, Rect16{0, 0, 10, 10}, Rect16{5, 5, 5, 9}));
  EXPECT_EQ(out, (Rect16{1, 2, 3, 4}));
  EXPECT_TRUE(StoUnionRect(out, Rect16{0, 0, 10, 10}, Rect16{5, 5, 20, 9}));
  EXPECT_EQ(out, (Rect16{0, 0, 20, 10}));
  EXPECT_FALSE(StoIntersectRect(out, Rect16{0, 0, 10, 10}, Rect16{10, 0, 20, 10}));
  // A shared corner counts as touching, while the shared edge above gives no intersection.
  EXPECT_TRUE(StoRectsTouch(Rect16{0, 0, 10, 10}, Rect16{10, 10, 20, 20}));
}

TEST(CrossStaff, CountsFollowBothBits) {
  StoreFixture f;
  f.BuildSystem({0, 1, 2});
  ScoreStore* s = f.store;
  StoSeekStaff(s, 0, 1);
  std::uint8_t* n = Append(s, 7);
  // Bit 16 sends the note from the middle staff to the one below, which counts it as coming from
  // above; bit 32 sends it to the staff above.
  n[10] = 16;
  ASSERT_EQ(StoUpdateCrossStaffCounts(s, 0), 1);
  auto countOf = [&](int staff, std::size_t field) {
    // Looks through cursor 3 so that cursor 0 stays on the note's staff for the adjustment below.
    f.Open(3, 0, 0, staff);
    return Get16(s->cursors[3].pStaff, field);
  };
  EXPECT_EQ(countOf(2, layout::kStaffFromAbove), 1);
  // Takes the old and new bits and corrects both neighbours: staff 2 loses the note and staff 0
  // gains it.
  StoAdjustCrossStaffCount(s, 0, 16, 32);
  EXPECT_EQ(countOf(2, layout::kStaffFromAbove), 0);
  EXPECT_EQ(countOf(0, layout::kStaffFromBelow), 1);
}

}  // namespace
}  // namespace qv
