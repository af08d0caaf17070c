/*
 * Checks the tree of sections, pages, systems and staves in a score store, the cursors that walk
 * it, the copies that share its staff blocks, and the voice and channel tables. Inserts, removals
 * and layout changes work at the position of cursor 0, so the seek or close before such a call
 * decides what it acts on. The performance link and the active header lie outside the store: tests
 * that set them put them back to null, since a later test would otherwise meet them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "score/store/blocks.h"
#include "score/store/copies.h"
#include "score/store/cursors.h"
#include "score/store/geometry.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/store_services.h"
#include "score/store/store_types.h"
#include "score/store/voices.h"
#include "store_fixture.h"

namespace qv {
namespace {

using test::StoreFixture;

// Keeps the part numbers and record offsets it is called with, in call order, so that a test can
// compare them with what the staff then holds.
class RecordingLink : public PerformanceLink {
 public:
  bool EnsurePartTrack(ScoreHeaderBuffer*, ScoreStore*, int, int part) override {
    parts.push_back(part);
    return true;
  }
  // The answer is 100 plus the calls so far, 101 for the first and 102 for the second, so a number
  // found in a record tells which call filled it.
  std::uint16_t RebuildTrackEvents(ScoreHeaderBuffer*, ScoreStore*, const TrackEventRequest& r) override {
    offsets.push_back(r.offset);
    return static_cast<std::uint16_t>(100 + offsets.size());
  }
  bool BeginMidiEdit(ScoreHeaderBuffer*, ScoreStore*) override { return true; }
  int OutputRowCount() override { return rows; }
  int PortOfRow(int row) override { return row; }
  int RowOfPort(int port) override { return port; }
  std::vector<int> parts, offsets;
  int rows = 1;
};

// A table's offset plus its capacity times its entry size must meet the next field or the end of
// the block. Handles take 4 bytes, so the 64, 36 and 36 here are the page, system and staff limits
// that InsertionPositionsAndLimits fills up. A changed offset or capacity that overlaps a
// neighbour or leaves a gap fails here.
TEST(ScoreStore, FixedImageSizes) {
  EXPECT_EQ(layout::kSectionPages + 64 * 4, kSectionBlockSize);
  EXPECT_EQ(layout::kPageSystems + 36 * 4, kPageBlockSize);
  EXPECT_EQ(layout::kSystemStaves + 36 * 4, kSystemBlockSize);
  EXPECT_EQ(layout::kSectionAssignments + 36 * kStaffAssignmentSize, layout::kSectionVoices);
  EXPECT_EQ(layout::kSectionVoices + 36 * 4 * kVoiceEntrySize, layout::kSectionWord);
  EXPECT_EQ(layout::kPartEntries + 256 * kPartEntrySize, kPartTableSize);
}

TEST(ScoreStore, InsertionPositionsAndLimits) {
  StoreFixture f;
  ScoreHeaderBuffer* h = f.header.get();
  ScoreStore* s = f.store;
  // Position 1 into an empty store is section 0.
  ASSERT_EQ(StoInsertSection(h, s, 1, "B", "b"), 1);
  EXPECT_EQ(StoGetSectionIndex(s, 0), 0);
  // Positions count from the section cursor 0 is on, and an insert leaves the cursor on the new
  // section. The order therefore grows from B to A B, and then to A A2 B.
  ASSERT_EQ(StoInsertSection(h, s, -1, "A", "a"), 1);  // before B
  EXPECT_EQ(StoGetSectionIndex(s, 0), 0);
  ASSERT_EQ(StoInsertSection(h, s, 1, "A2", ""), 1);  // after A
  EXPECT_STREQ(reinterpret_cast<const char*>(s->cursors[0].pSection + layout::kSectionName), "A2");
  StoSeekSection(s, 0, 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(s->cursors[0].pSection + layout::kSectionName), "A");
  StoSeekSection(s, 0, 2);
  EXPECT_STREQ(reinterpret_cast<const char*>(s->cursors[0].pSection + layout::kSectionName), "B");

  while (StoGetSectionCount(s) < kMaxSections) ASSERT_EQ(StoInsertSection(h, s, 1, "x", ""), 1);
  // A full store answers 0 and keeps its count.
  EXPECT_EQ(StoInsertSection(h, s, 1, "33rd", ""), 0);
  EXPECT_EQ(StoGetSectionCount(s), 32);

  // One row for each level below the section: how to insert a child, how to count the children,
  // and how many the parent takes. The rows must run from page to system to staff, because each
  // insert needs the parent that the row before left open in cursor 0.
  struct Limit {
    int (*insert)(StoreFixture&);
    int (*count)(ScoreStore*);
    int max;
  };
  const Limit limits[] = {
      {[](StoreFixture& x) { return StoInsertPage(x.header.get(), x.store, 1); },
       [](ScoreStore* st) { return StoGetPageCount(st, 0); }, 64},
      {[](StoreFixture& x) { return StoInsertSystem(x.header.get(), x.store, 1, Rect16{}); },
       [](ScoreStore* st) { return StoGetSystemCount(st, 0); }, 36},
      {[](StoreFixture& x) { return StoInsertStaff(x.store, 1, Rect16{}); },
       [](ScoreStore* st) { return StoGetStaffCount(st, 0); }, 36},
  };
  for (const Limit& l : limits) {
    for (int i = 0; i < l.max; ++i) ASSERT_EQ(l.insert(f), 1) << i;
    // The refused insert must leave the cursor where it was, or the next row would have no parent
    // to insert into.
    EXPECT_EQ(l.insert(f), 0);
    EXPECT_EQ(l.count(s), l.max);
  }
}

TEST(ScoreStore, FreshStaffBlock) {
  StoreFixture f;
  RecordingLink link;
  StoSetPerformanceLink(&link);
  f.BuildSystem({0});
  // The link is a local object handed over by address, so it has to be unset before the test ends.
  // The staff is built by now, and its calls are recorded.
  StoSetPerformanceLink(nullptr);
  ScoreStore* s = f.store;
  ASSERT_EQ(StoGetCursorLevel(s, 0), kLevelStaff);
  const std::uint8_t* b = s->cursors[0].pStaff;
  EXPECT_EQ(Get16(b, layout::kStaffSize), 1024);
  // The record bytes stop before the send record, so they are also its offset: 18. The used bytes
  // count both records: 18 + 18 = 36.
  EXPECT_EQ(Get16(b, layout::kStaffRecordBytes), 18);
  EXPECT_EQ(Get16(b, layout::kStaffUsed), 36);
  EXPECT_EQ(Get16(b, layout::kStaffPoolSize), 4);
  // What is left of the block after the header, the records and the pool: 1024 - 44 - 36 - 4 =
  // 940.
  EXPECT_EQ(Get16(b, layout::kStaffFree), 940);
  EXPECT_TRUE(kTagSbeg.Matches(b + 44));
  EXPECT_TRUE(kTagSend.Matches(b + 62));
  // sbeg: left min(1-100, -9) = -99, right min(2-100, -8) = -98, height 80.
  EXPECT_EQ(GetRect(b + 44, 8), (Rect16{-99, 0, -98, 80}));
  EXPECT_EQ(GetRect(b + 62, 8), (Rect16{2549, 0, 2550, 80}));
  // The link is asked once for each record, in staff order. Its answers, 101 and 102, must land at
  // byte 16 of the record they were made for.
  EXPECT_EQ(link.offsets, (std::vector<int>{0, 18}));
  EXPECT_EQ(Get16(b + 44, 16), 101);
  EXPECT_EQ(Get16(b + 62, 16), 102);
}

// The staves stand at positions 0, 1 and 3, and 0, 2 and 3 are wanted. Only the middle one
// differs, so the outer two must keep their blocks, and with them their records.
TEST(ScoreStore, ApplyLayoutRemovesAndInsertsStaves) {
  StoreFixture f;
  f.BuildSystem({0, 1, 3});
  ScoreStore* s = f.store;
  StoCloseStaff(s, 0);
  ASSERT_EQ(StoGetStaffCount(s, 0), 3);
  BlockHandle first = 0, last = 0;
  StoSeekStaff(s, 0, 0);
  first = s->cursors[0].hStaff;
  StoSeekStaff(s, 0, 2);
  last = s->cursors[0].hStaff;
  StoCloseStaff(s, 0);

  std::uint8_t wanted[kStaffLayoutSize];
  // Starting from the system's own layout leaves just the two edits below as differences. An entry
  // takes 12 bytes, so + 12 is the middle staff and + 24 the last.
  std::memcpy(wanted, s->cursors[0].pSystem + layout::kSystemLayout, kStaffLayoutSize);
  wanted[layout::kLayoutEntries + 12 + layout::kEntryPosition] = 2;
  Set16(wanted, layout::kLayoutEntries + 24 + layout::kEntryGap, 999);
  ASSERT_EQ(StoApplyStaffLayoutToSystem(f.header.get(), s, s->cursors[0].pSystem + layout::kSystemLayout, wanted), 1);
  StoCloseStaff(s, 0);
  ASSERT_EQ(StoGetStaffCount(s, 0), 3);
  StoSeekStaff(s, 0, 0);
  EXPECT_EQ(s->cursors[0].hStaff, first);
  StoSeekStaff(s, 0, 2);
  EXPECT_EQ(s->cursors[0].hStaff, last);
  StoSeekStaff(s, 0, 1);
  EXPECT_NE(s->cursors[0].hStaff, first);
  const std::uint8_t* own = s->cursors[0].pSystem + layout::kSystemLayout;
  EXPECT_EQ(own[layout::kLayoutEntries + 12 + layout::kEntryPosition], 2);
  // The fixture sets a gap of 40 plus the position, 43 for the staff at 3. The 999 asked for must
  // not replace it.
  EXPECT_EQ(Get16(own, layout::kLayoutEntries + 24 + layout::kEntryGap), 43);  // last gap kept
}

TEST(StoreCursors, SeekRules) {
  StoreFixture f;
  f.BuildSystem({0, 1, 2, 3, 4});
  ScoreStore* s = f.store;
  StoCloseStaff(s, 0);
  // With no staff open, the next one is the first.
  EXPECT_EQ(StoSeekStaff(s, 0, kSeekNext), kLevelStaff);
  EXPECT_EQ(StoGetStaffIndex(s, 0), 0);
  StoSeekStaff(s, 0, 3);
  EXPECT_EQ(StoSeekStaff(s, 0, kSeekNext), kLevelStaff);
  EXPECT_EQ(StoGetStaffIndex(s, 0), 4);
  // A step past the last staff returns 0 and leaves the cursor on staff 4.
  EXPECT_EQ(StoSeekStaff(s, 0, kSeekNext), 0);
  EXPECT_EQ(StoGetStaffIndex(s, 0), 4);
  // A negative index steps back from the open staff: 4 - 2 = 2.
  EXPECT_EQ(StoSeekStaff(s, 0, -2), kLevelStaff);
  EXPECT_EQ(StoGetStaffIndex(s, 0), 2);

  EXPECT_EQ(StoSeekSystem(s, 0, -1), 0);  // system 0 open
  StoCloseSystem(s, 0);
  EXPECT_EQ(StoSeekSystem(s, 0, -1), 0);  // none open
  StoSeekSystem(s, 0, 0);
  StoSeekStaff(s, 0, 1);
  // The store has a single section, so index 5 fails. A failed seek must not close the levels that
  // are open below the section.
  EXPECT_EQ(StoSeekSection(s, 0, 5), 0);
  EXPECT_EQ(StoGetStaffIndex(s, 0), 1);
  EXPECT_EQ(StoGetCursorLevel(s, 0), kLevelStaff);
}

// Each staff's record position is remembered while its system stays open: a visit to staff 3 finds
// staff 2 still at offset 18 afterwards. Closing the system forgets it, and the reopened staff
// starts at offset 0.
TEST(StoreCursors, RecordCursorsKeptWhileSystemOpen) {
  StoreFixture f;
  f.BuildSystem({0, 1, 2, 3});
  ScoreStore* s = f.store;
  StoSeekStaff(s, 0, 2);
  StoRewindStaff(s, 0);
  StoNextRecord(s, 0);
  EXPECT_EQ(StoGetCurrentRecordOffset(s, 0), 18);
  StoSeekStaff(s, 0, 3);
  StoSeekStaff(s, 0, 2);
  EXPECT_EQ(StoGetCurrentRecordOffset(s, 0), 18);
  StoCloseSystem(s, 0);
  StoSeekSystem(s, 0, 0);
  StoSeekStaff(s, 0, 2);
  EXPECT_EQ(StoGetCurrentRecordOffset(s, 0), 0);
}

TEST(StoreCursors, CopySaveRestoreAndGeometry) {
  StoreFixture f;
  f.BuildSystem({0, 1});
  f.BuildSystem({0, 1});  // a second page
  ScoreStore* s = f.store;
  StoSeekStaff(s, 0, 1);
  StoRewindStaff(s, 0);
  StoNextRecord(s, 0);
  StoResetCursor(s, 1);
  StoSeekSection(s, 1, 0);
  StoSeekPage(s, 1, 0);
  // Cursor 1 was parked on page 0 with no system open, so the checks below pass only if the copy
  // brings over the page, the staff and the record position.
  ASSERT_EQ(StoCopyCursor(s, 0, 1), 1);
  EXPECT_EQ(StoGetPageIndex(s, 1), 1);
  EXPECT_EQ(StoGetStaffIndex(s, 1), 1);
  EXPECT_EQ(StoGetCurrentRecordOffset(s, 1), 18);
  EXPECT_EQ(StoGetCurrentRecord(s, 1), StoGetCurrentRecord(s, 0));

  // 320 bytes hold 2560 bits, room for the fixture's 2550 pixels at one bit each.
  EXPECT_EQ(RecGetImageGeometry().bytesPerRow, 320);
  EXPECT_EQ(RecGetImageGeometry().width, 2550);

  // A position saved at page level restores to page level, not to a sibling.
  StoClosePage(s, 1);
  StoSeekPage(s, 1, 0);
  CursorPosition pos;
  StoSaveCursorPosition(s, 1, pos);
  StoSeekSystem(s, 2, 0);
  // Cursor 2 starts on the other page and one level deeper, so the restore has to change the page
  // and also close the system.
  f.Open(2, 1, 0, -1);
  StoRestoreCursorPosition(s, 2, pos);
  EXPECT_EQ(StoGetCursorLevel(s, 2), kLevelPage);
  EXPECT_EQ(StoGetPageIndex(s, 2), 0);

  // Stepping systems crosses pages.
  f.Open(2, 0, 0, -1);
  // Each page has one system, so the step goes on to the next page and opens staff 0 there. At the
  // last system it returns 0 and stays, which is why the step back then reaches page 0.
  EXPECT_EQ(StoStepSystem(s, 2, kSeekNext), 1);
  EXPECT_EQ(StoGetPageIndex(s, 2), 1);
  EXPECT_EQ(StoGetStaffIndex(s, 2), 0);
  EXPECT_EQ(StoStepSystem(s, 2, kSeekNext), 0);
  EXPECT_EQ(StoStepSystem(s, 2, -1), 1);
  EXPECT_EQ(StoGetPageIndex(s, 2), 0);
}

// A staff block lives as long as one store still names it. The test shares a block first with the
// aux store, then with a second version, and gives up the uses one by one.
TEST(StoreCopies, SharedStaffBlocksAndAux) {
  StoreFixture f;
  f.BuildSystem({0, 1});
  ScoreHeaderBuffer* h = f.header.get();
  ScoreStore* s = f.store;
  s->measureNumberOffset = -1;
  const std::size_t blocksBefore = h->staffBlocks.size();
  ASSERT_TRUE(StoCreateAuxStore(h));
  ASSERT_EQ(StoFillAuxStore(h), 1);
  EXPECT_EQ(h->aux->measureNumberOffset, -1);
  StoSeekStaff(s, 0, 0);
  const BlockHandle staff = s->cursors[0].hStaff;
  // The aux store shares the staff block; freeing it keeps the block.
  ASSERT_EQ(StoFreeAuxStore(h), 1);
  EXPECT_TRUE(BlockValid(staff));
  EXPECT_EQ(h->staffBlocks.size(), blocksBefore);

  // Two versions share it: releasing from one keeps it.
  auto second = std::make_unique<ScoreStore>();
  second->header = h;
  ASSERT_EQ(StoCopyScoreData(second.get(), s), 1);
  StoResetCursor(s, 3);
  StoSeekSection(s, 3, 0);
  ASSERT_EQ(StoCopySectionTree(h, second.get(), s), 1);
  // The second version counts as a user of the block once it stands in the header's slots, so it
  // is filed in slot 2 before the users are counted.
  h->stores[2] = std::move(second);
  h->storeNewest = 2;
  EXPECT_EQ(StoCountBlockUsers(h, staff), 2);
  StoSeekStaff(s, 0, 0);
  // With two users the call returns 1 but leaves both the block and the staff's place in the tree,
  // so the count stays 2. The same call at the end of the test, with one user left, frees the
  // block and takes the count to 1.
  ASSERT_EQ(StoReleaseStaffBlock(h, s), 1);
  EXPECT_TRUE(BlockValid(staff));
  EXPECT_EQ(StoGetStaffCount(s, 0), 2);
  // Freeing the other version leaves the current one whole.
  h->storeFreeing = 2;
  ASSERT_EQ(StoFreeStoreVersion(h), 1);
  EXPECT_TRUE(BlockValid(staff));
  EXPECT_EQ(StoCountBlockUsers(h, staff), 1);
  StoSeekStaff(s, 0, 0);
  ASSERT_EQ(StoReleaseStaffBlock(h, s), 1);
  EXPECT_FALSE(BlockValid(staff));
  EXPECT_EQ(StoGetStaffCount(s, 0), 1);
}

TEST(StoreCopies, RemovalsAndCursorRepair) {
  StoreFixture f;
  f.BuildSystem({0});
  ScoreHeaderBuffer* h = f.header.get();
  ScoreStore* s = f.store;
  StoInsertSystem(h, s, 1, Rect16{});
  StoBuildStavesFromLayout(s);
  // Cursor 1 on the last system; removing it moves cursor 1 to the new last.
  f.Open(1, 0, 1, 0);
  StoCloseStaff(s, 0);
  ASSERT_EQ(StoGetSystemIndex(s, 0), 1);
  // Removes the system cursor 0 is on. Cursor 1 stood on staff 0 of that system, so it has to be
  // moved to one that still exists.
  ASSERT_EQ(StoRemoveSystem(h, s), 1);
  EXPECT_EQ(StoGetSystemCount(s, 0), 1);
  EXPECT_EQ(StoGetSystemIndex(s, 1), 0);
  EXPECT_EQ(StoGetStaffIndex(s, 1), 0);
  EXPECT_EQ(StoRemoveSection(h, s), 0);  // the only section stays
  // After the collection just the block of the one staff left in the tree may remain.
  StoCollectStaffBlocks(h);
  EXPECT_EQ(h->staffBlocks.size(), 1u);
}

TEST(StoreCopies, TempoCurveDuplicateIsIndependent) {
  StoreFixture f;
  ScoreStore* s = f.store;
  s->tempoCurve = BlockAlloc(12);
  s->tempoCurveSize = 12;
  static_cast<std::uint8_t*>(BlockLock(s->tempoCurve))[3] = 7;
  BlockUnlock(s->tempoCurve);
  ScoreStore other;
  ASSERT_EQ(StoCopyScoreData(&other, s), 1);
  // If the copy had taken over the handle instead of the bytes, freeing the source here would
  // leave the copy with a dead block.
  StoFreeScoreBlob(s);
  ASSERT_TRUE(BlockValid(other.tempoCurve));
  EXPECT_EQ(other.tempoCurvePtr[3], 7);
}

// Setting the tempo curve replaces its bytes; a curve too long for its
// 16-bit size is refused and the one held stays; empty bytes remove it.
TEST(Store, TempoCurveSetAndGet) {
  ScoreStore s;
  EXPECT_TRUE(StoGetTempoCurve(&s).empty());
  const std::vector<std::uint8_t> a{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_TRUE(StoSetTempoCurve(&s, a));
  auto got = StoGetTempoCurve(&s);
  EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.end()), a);
  // 0x10000 is 65536, one more than 16 bits can hold; cut down to 16 bits the size would read as
  // 0.
  const std::vector<std::uint8_t> huge(0x10000, 1);
  EXPECT_FALSE(StoSetTempoCurve(&s, huge));
  got = StoGetTempoCurve(&s);
  EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.end()), a);
  ASSERT_TRUE(StoSetTempoCurve(&s, {}));
  EXPECT_TRUE(StoGetTempoCurve(&s).empty());
  EXPECT_EQ(s.tempoCurve, 0u);
}

TEST(Voices, ResetPansAndChannelWalk) {
  StoreFixture f;
  ScoreStore* s = f.store;
  StoInsertSection(f.header.get(), s, 0, "", "");
  s->cursors[0].pSection[0] = 8;
  f.SetSectionLayout({0, 1});
  StoResetVoiceTable(s, 0);
  // Pans are signed numbers kept in a byte. Without the cast, -30 would read as 226.
  EXPECT_EQ(static_cast<std::int8_t>(StoGetVoiceEntry(s, 0, 0, 2)[voice::kPan]), 30);
  EXPECT_EQ(static_cast<std::int8_t>(StoGetVoiceEntry(s, 0, 1, 0)[voice::kPan]), -30);
  EXPECT_EQ(StoGetVoiceEntry(s, 0, 0, 0)[voice::kVolume], 100);

  // The walk passes over channel 9. Beyond either end it goes on in the neighbouring row if there
  // is one, and otherwise turns round: from 15 upwards it gives channel 14 and direction -1 with
  // one row, but row 1, channel 0 with two.
  struct Step {
    int row, channel, direction, rows, wantRow, wantChannel, wantDirection;
  };
  const Step steps[] = {
      {0, 8, 1, 1, 0, 10, 1},   {0, 15, 1, 1, 0, 14, -1}, {0, 15, 1, 2, 1, 0, 1},
      {1, 0, -1, 2, 0, 15, -1}, {0, 0, -1, 1, 0, 1, 1},   {0, 10, -1, 1, 0, 8, -1},
  };
  for (const Step& t : steps) {
    int r = t.row, c = t.channel, d = t.direction;
    StoStepChannel(r, c, d, t.rows);
    EXPECT_EQ(r, t.wantRow);
    EXPECT_EQ(c, t.wantChannel);
    EXPECT_EQ(d, t.wantDirection);
  }

  // All 15 usable channels of one port in use: the allocator gives (0, 0).
  for (int c = 0; c < 16; ++c)
    if (c != 9) s->channels.cellUse[0][static_cast<std::size_t>(c)] = 1;
  // Both start at 5, so the zeros below must have been written by the call.
  int row = 5, channel = 5;
  ASSERT_EQ(StoAllocateChannel(s, row, channel), 1);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(channel, 0);
  // Channel 4 is now the only free one besides the skipped 9, so the search has to end there.
  s->channels.cellUse[0][4] = 0;
  s->channels.direction = 0;
  ASSERT_EQ(StoNextChannel(s, row, channel), 1);
  EXPECT_EQ(channel, 4);

  // Muting the solo voice clears the solo.
  std::uint8_t* e = StoGetVoiceEntry(s, 0, 0, 0);
  // The solo is held as a row and a channel, not as a voice. The entry must therefore name row 0,
  // channel 3 for the mute to recognise it as the solo voice; a solo row of -1 means there is
  // none.
  e[voice::kRow] = 0;
  e[voice::kChannel] = 3;
  StoSetSoloCell(s, 0, 3);
  StoSetVoiceMute(s, 0, 0, 0, 1);
  EXPECT_EQ(s->channels.soloRow, -1);
}

TEST(ActiveScore, BelongsToTheThreadThatSetIt) {
  StoreFixture f;
  ObjSetActiveHeaderBuffer(f.header.get());
  ASSERT_EQ(StoResolveStore(nullptr), f.store);
  // Both start non-null, so finding null later proves that the other thread looked and had no
  // active score.
  ScoreHeaderBuffer* seen = f.header.get();
  ScoreStore* resolved = f.store;
  std::thread other([&] {
    seen = ObjGetActiveHeaderBuffer();
    resolved = StoResolveStore(nullptr);
  });
  // The join puts the thread's writes before the checks that read them.
  other.join();
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(resolved, nullptr);
  EXPECT_EQ(ObjGetActiveHeaderBuffer(), f.header.get());  // untouched here
  ObjSetActiveHeaderBuffer(nullptr);
}

TEST(ActiveScore, GuardSetsOnlyWhenNoneIsActive) {
  // Both fixtures must exist before the first guard, because their constructor sets the active
  // header to null.
  StoreFixture a, b;
  {
    CActiveScoreGuard guard(a.header.get());
    EXPECT_EQ(ObjGetActiveHeaderBuffer(), a.header.get());
    {
      // This guard finds a header already active, so it sets nothing, and at the end of its scope
      // it must clear nothing. The outer guard did set one, and clears it when it ends.
      CActiveScoreGuard inner(b.header.get());  // a stays active
      EXPECT_EQ(ObjGetActiveHeaderBuffer(), a.header.get());
    }
    EXPECT_EQ(ObjGetActiveHeaderBuffer(), a.header.get());
  }
  EXPECT_EQ(ObjGetActiveHeaderBuffer(), nullptr);
}

}  // namespace
}  // namespace qv
