/*
 * Checks how clefs, key signatures, time signatures and barlines are put into the records of a
 * staff, changed and taken out again, how measures are numbered from them, and how signatures
 * carry from one system to the next. A case typically builds a fresh store, lays down records
 * through cursor 0 with the fixture's helpers, calls the operation under test and reads the record
 * bytes back. The helpers work on whatever staff cursor 0 has open, so seeks between steps are
 * part of a test's meaning. The propagation tests add a second page and make the score the active
 * one, because those calls take no store.
 */
#include <gtest/gtest.h>

#include <vector>

#include "score/store/cursors.h"
#include "score/store/geometry.h"
#include "score/store/measures.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/records/barline.h"
#include "score/store/records/key.h"
#include "score/store/signatures.h"
#include "score/store/spanning.h"
#include "score/store/store_types.h"
#include "score_check.h"
#include "store_fixture.h"

namespace qv {
namespace {

// Object type numbers, as taken by Put and by StoFindRecordOfTypeAtPoint. Time signatures appear
// below as the plain number 12.
constexpr int kBarline = 1, kClef = 4, kKey = 6;

// One system on page 0 with a staff for each given position. The helpers hold no staff of their
// own: after a seek of cursor 0, block, rec, Page, Put and Numbers refer to the newly opened
// staff.
struct MeasureFixture : test::StoreFixture {
  explicit MeasureFixture(std::initializer_list<int> positions = {0}) {
    BuildSystem(positions);
    SetStaffRects(0);
  }
  // Fetched from the cursor on each call and not kept, so the pointer follows cursor 0 to another
  // staff.
  std::uint8_t* block() { return store->cursors[0].pStaff; }
  // Offsets count from the end of the staff header, so the first record is at 0. The insert calls
  // return offsets on the same scale, and they shift once something is put in or taken out before
  // them.
  std::uint8_t* rec(int off) { return block() + kStaffHeaderSize + off; }
  Rect16 staff() { return GetRect(block(), layout::kStaffRect); }
  int width() { return staff().right - staff().left; }
  // Turns staff-relative coordinates into the page coordinates that most of the insert, set and
  // delete calls take. The default y of 40 is halfway down a staff 80 high.
  Point16 Page(int x, int y = 40) { return {x + staff().left, y + staff().top}; }
  // A record of the type at the staff-relative x of cursor 0's staff.
  int Put(int type, int x, int byte = -1, int at = 16) {
    // Writes at most one byte of the new record, at the index that matters for its type: 16 for a
    // clef's code, 18 for a time's numerator, 22 for a barline's kind. A byte of -1 leaves the
    // record as inserted. Since this goes below the signature and barline calls, tests can also
    // build states those calls would refuse.
    std::uint8_t* r = StoInsertRecordAtX(store, 0, x, StoObjectType(type).length, type);
    if (!r) return -1;
    if (byte >= 0) r[at] = static_cast<std::uint8_t>(byte);
    return StoGetCurrentRecordOffset(store, 0);
  }
  // A leading treble clef in every staff; cursor 0 back on staff 0.
  void TrebleClefs() {
    // Runs from the last staff up so that the loop ends with cursor 0 on staff 0, where the
    // callers go on.
    for (int s = StoGetStaffCount(store, 0) - 1; s >= 0; --s) {
      StoSeekStaff(store, 0, s);
      Put(4, 40, 1);
    }
  }
  // The x is staff-relative and goes in unshifted, unlike the points made with Page.
  int Key(int x, int kind, int count) { return StoInsertKeySignature(store, Point16{x, 0}, kind, count); }
  // Measure numbers of the barlines of cursor 0's staff, in order.
  std::vector<int> Numbers() {
    std::vector<int> n;
    // Byte 4 of a record is its length in bytes, which takes the walk to the next record.
    for (int off = 0; off < RecordBytes(); off += rec(off)[4])
      if (StoTagIs(rec(off), kTagBarl)) n.push_back(GetS16(rec(off), barl_field::kMeasureNumber));
    return n;
  }
};

// The high bit of the stored code tells a clef change from a leading clef: code 1 is stored as 1
// at x 40 but as 0x81 at x 800. Code 10 is accepted as a leading clef and refused as a change.
TEST(Clefs, LeadingClefChangeAndRefusedPercussionChange) {
  struct Case {
    int x, code, result;  // result: -1 refused, else the stored code
  } cases[] = {{40, 1, 1}, {40, 10, 10}, {800, 1, 0x81}, {800, 10, -1}, {4000, 1, -1}};
  for (const Case& c : cases) {
    MeasureFixture f;
    // Farther along the staff the new clef has to be a change, so there must be a different clef
    // in force before it.
    if (c.x > 100) {
      ASSERT_NE(StoInsertClef(f.store, f.Page(40), 2), -1);  // a leading bass clef
    }
    // A refused clef must leave the record bytes at their old length.
    const int before = f.RecordBytes();
    const int off = StoInsertClef(f.store, f.Page(c.x), c.code);
    if (c.result < 0) {
      EXPECT_EQ(off, -1) << c.x << " " << c.code;
      EXPECT_EQ(f.RecordBytes(), before);
      continue;
    }
    ASSERT_NE(off, -1);
    EXPECT_EQ(f.rec(off)[16], c.result) << c.x << " " << c.code;
  }
  MeasureFixture f;
  const int leading = StoInsertClef(f.store, f.Page(40), 1);
  const int change = StoInsertClef(f.store, f.Page(900), 1);
  // Setting another code keeps the record where it is and keeps the change bit: 0x81 becomes 0x82.
  EXPECT_EQ(StoSetClefAt(f.store, f.Page(900), 2), change);
  EXPECT_EQ(f.rec(change)[16], 0x82);
  EXPECT_EQ(StoDeleteClefAt(f.store, f.Page(40)), leading);
  // With the leading clef's record removed, the change has moved down to its offset, so this reads
  // the second clef.
  EXPECT_EQ(f.rec(leading)[16], 0x82);  // still a change: it lies too far from the start to lead
  EXPECT_EQ(StoDeleteClefAt(f.store, f.Page(40)), -1);
}

// Notes what a clef edit asks the performance side to render again: whole staves of other parts of
// the system, and record ranges within the edited staff.
struct StaffRenders : test::QuietPerformance {
  void UpdateMidiForStaff(ScoreStore*, int, int page, int system, int staff) override {
    staves.push_back(page * 100 + system * 10 + staff);
  }
  void UpdateMidiForObjectRange(ScoreStore*, int, int first, int last) override { ranges.push_back({first, last}); }
  std::vector<int> staves;  // page * 100 + system * 10 + staff
  // First and last are record offsets in the edited staff; the last one is where the range stops.
  std::vector<std::pair<int, int>> ranges;
};

TEST(Clefs, ChangesRerenderTheStavesDrawnInThemUpToTheNextClef) {
  // Staff 0 of both pages draws notes of staff 1; a clef change in staff 0
  // of page 0 re-renders staff 1 until the part's next clef.
  struct Case {
    const char* name;
    bool laterClef, nextSystemClef;
    // Packed as in StaffRenders: 1 is staff 1 of page 0, and 101 is staff 1 of page 1.
    std::vector<int> staves;
  } cases[] = {
      {"into the next system", false, false, {1, 101}},
      {"next system has a clef", false, true, {1}},
      {"a later clef in this staff", true, false, {1}},
  };
  for (const Case& c : cases) {
    StaffRenders perf;
    MeasureFixture f({0, 1});
    f.BuildSystem({0, 1});
    f.SetStaffRects(1);
    Set16(f.block(), layout::kStaffFromBelow, 1);
    if (c.nextSystemClef) f.Put(kClef, 40, 1);
    f.Open(0, 0, 0, 0);
    Set16(f.block(), layout::kStaffFromBelow, 1);
    f.TrebleClefs();
    if (c.laterClef) f.Put(kClef, 1500, 0x82);
    // Linked after the setup, so that the lists hold nothing but the calls made by the edits that
    // follow.
    StoSetPerformanceLink(&perf);
    const int off = StoInsertClef(f.store, f.Page(900), 2);
    ASSERT_NE(off, -1) << c.name;
    EXPECT_EQ(perf.staves, c.staves) << c.name;
    ASSERT_EQ(perf.ranges.size(), 1u);
    EXPECT_EQ(perf.ranges[0].first, off);
    // The new clef is 18 bytes long, so a later clef now starts at off + 18 and ends the range.
    // Without one the range runs to the end of the staff's records.
    EXPECT_EQ(perf.ranges[0].second, c.laterClef ? off + 18 : f.RecordBytes()) << c.name;
    EXPECT_EQ(f.store->cursors[0].page, 0);
    // Emptied so that the second comparison sees the deletion alone, which has to reach the same
    // staves as the insertion.
    perf.staves.clear();
    EXPECT_EQ(StoDeleteClefAt(f.store, f.Page(900)), off);
    EXPECT_EQ(perf.staves, c.staves) << c.name;
    StoSetPerformanceLink(nullptr);
  }
}

TEST(KeySignatures, NaturalsChainAndRedundantKeysGo) {
  MeasureFixture f;
  f.Put(kClef, 40, 2);  // bass clef
  struct Key {
    int x, kind, count;
    // The kind of the key before this one and how many of its signs must be cancelled. Going from
    // three of kind 16 to one of the same kind cancels 3 - 1 = 2; a switch of kind cancels the
    // whole earlier count, so one of kind 16 before two of kind 1 gives 1. A key equal to the one
    // in force is removed, as at 1400 and 2200.
    int before, naturals;  // -1: deleted
  } keys[] = {{200, 16, 3, 0, 0},   {600, 16, 1, 16, 2}, {1000, 1, 2, 16, 1},
              {1400, 1, 2, -1, -1}, {1800, 16, 0, 1, 2}, {2200, 16, 0, -1, -1}};
  for (const Key& k : keys) f.Key(k.x, k.kind, k.count);
  StoRefreshStaffAttributes(f.store, 0);
  std::vector<const Key*> kept;
  for (const Key& k : keys)
    if (k.before >= 0) kept.push_back(&k);
  std::size_t i = 0;
  for (int off = 0; off < f.RecordBytes(); off += f.rec(off)[4]) {
    if (!StoTagIs(f.rec(off), kTagKysg)) continue;
    // Stops a surplus key from indexing past the end of kept.
    ASSERT_LT(i, kept.size());
    EXPECT_EQ(Get16(f.rec(off), kysg_field::kX), kept[i]->x);
    EXPECT_EQ(f.rec(off)[18], kept[i]->before) << kept[i]->x;
    EXPECT_EQ(f.rec(off)[19], kept[i]->naturals) << kept[i]->x;
    EXPECT_EQ(f.rec(off)[22], 2);  // the clef in force
    ++i;
  }
  EXPECT_EQ(i, kept.size());
}

TEST(KeySignatures, SystemKeyNeedsAPlaceInEveryStaff) {
  MeasureFixture f({0, 1});
  ASSERT_NE(StoInsertClef(f.store, f.Page(40), 1), -1);
  // Staff 1 has no clef yet: no place for the key.
  EXPECT_EQ(StoInsertUniformKeySignature(f.store, f.Page(100), 16, 2), -1);
  StoSeekStaff(f.store, 0, 1);
  ASSERT_NE(StoInsertClef(f.store, f.Page(40), 2), -1);
  StoSeekStaff(f.store, 0, 0);
  const int off = StoInsertUniformKeySignature(f.store, f.Page(100), 16, 2);
  ASSERT_NE(off, -1);
  for (int s : {0, 1}) {
    StoSeekStaff(f.store, 0, s);
    // The finder takes a staff-relative point, so the x is not shifted as it is for the insertion.
    const int key = StoFindRecordOfTypeAtPoint(f.store, 0, Point16{100, 40}, kKey);
    ASSERT_GE(key, 0) << s;
    EXPECT_EQ(f.rec(key)[21], 2);
    // Byte 22 of a key is the clef in force in its own staff, so one system key differs here
    // between the staves.
    EXPECT_EQ(f.rec(key)[22], s == 0 ? 1 : 2);
  }
  StoSeekStaff(f.store, 0, 0);
  EXPECT_EQ(StoInsertUniformKeySignature(f.store, f.Page(140), 16, 2), -1);  // every staff shows it already
}

TEST(KeySignatures, SetAtAPointInsertsChangesOrDeletes) {
  struct Case {
    const char* name;
    int x, kind, count;
    // An offset of 0 cannot be mistaken for a deletion: the leading clef occupies offset 0, so a
    // key in this staff lies beyond it.
    int result;  // -1 refused, 0 deleted, 1 an offset
    int stored;  // x field of the key at x afterwards, -1 none
  } cases[] = {
      {"after the clef", 100, 16, 2, 1, 100},
      {"staff x below 1", 0, 16, 2, -1, -1},
      {"change in place", 300, 1, 3, 1, 300},
      {"count 0 with nothing before", 300, 16, 0, 0, -1},
      {"right before a key", 290, 16, 4, -1, -1},
      {"after a barline", 620, 16, 3, 1, 620},
      {"before a clef after a barline", 1010, 16, 1, -1, -1},
      {"not after a clef, barline or start", 1500, 16, 1, -1, -1},
  };
  for (const Case& c : cases) {
    // The places of the cases follow from this row: clef 40, barline 200, key 300, barlines 600
    // and 1000, clef 1020, chord 1400. So 620 follows a barline directly, 1010 falls between a
    // barline and a clef, and 1500 comes after notes.
    MeasureFixture f;
    f.Put(kClef, 40, 1);
    f.Put(kBarline, 200, 129, 22);
    f.Key(300, 16, 1);
    StoRefreshStaffAttributes(f.store, 0);
    f.Put(kBarline, 600, 129, 22);
    f.Put(kBarline, 1000, 129, 22);
    f.Put(kClef, 1020, 2);
    test::AddChord(f.store, 1400, 0, {120}, false);
    const int before = f.RecordBytes();
    const int r = StoSetKeySignatureAt(f.store, f.Page(c.x), c.kind, c.count);
    if (c.result == 1) {
      ASSERT_GT(r, 0) << c.name;
      EXPECT_EQ(f.rec(r)[20], c.kind) << c.name;
      EXPECT_EQ(f.rec(r)[21], c.count) << c.name;
    } else {
      EXPECT_EQ(r, c.result) << c.name;
    }
    if (c.result == -1) {
      EXPECT_EQ(f.RecordBytes(), before) << c.name;
    }
    const int key = StoFindRecordOfTypeAtPoint(f.store, 0, Point16{c.x, 40}, kKey);
    EXPECT_EQ(key < 0 ? -1 : Get16(f.rec(key), kysg_field::kX), c.x == 0 ? -1 : c.stored) << c.name;
  }
  // A new key lines up with a key of another staff within a staff height.
  MeasureFixture f({0, 1});
  f.TrebleClefs();
  f.Key(200, 16, 2);
  StoSeekStaff(f.store, 0, 1);
  // The point is 50 units from staff 0's key, less than the staff height of 80, so the new key
  // takes over x 200.
  const int off = StoSetKeySignatureAt(f.store, f.Page(250), 16, 2);
  ASSERT_GT(off, 0);
  EXPECT_EQ(Get16(f.rec(off), kysg_field::kX), 200);
}

TEST(KeySignatures, SystemKeyDeletionProbesBesideThePoint) {
  MeasureFixture f({0, 1});
  f.TrebleClefs();
  const int key = StoInsertUniformKeySignature(f.store, f.Page(200), 16, 3);  // box 200..280
  ASSERT_NE(key, -1);
  EXPECT_EQ(StoDeleteSystemKeySignatureAt(f.store, f.Page(400)), -1);  // none there
  // 185 misses, and so does 175; the probe at 185 + (h + 2) / 4 hits.
  EXPECT_EQ(StoDeleteSystemKeySignatureAt(f.store, f.Page(185)), 2 * key - 1);
  // With a staff height of 80 the last probe falls at 185 + 20 = 205, inside the box. The key must
  // then be gone from both staves, not just from the one under the point.
  for (int s : {0, 1}) {
    StoSeekStaff(f.store, 0, s);
    EXPECT_EQ(StoFindRecordOfTypeAtPoint(f.store, 0, Point16{220, 40}, kKey), -1) << s;
  }
}

TEST(TimeSignatures, ReplacedAndDeletedInEveryStaff) {
  MeasureFixture f({0, 1});
  f.TrebleClefs();
  const int off = StoInsertTimeSignature(f.store, f.Page(100), 3, 4, 0);
  ASSERT_NE(off, -1);
  // Copied out before the replacement, since the points used later are worked out from this box.
  const Rect16 box = GetRect(f.rec(off), 8);
  const Point16 on = f.Page(box.left + 2);
  EXPECT_EQ(StoReplaceTimeSignatureAt(f.store, f.Page(box.right + 200), 6, 8, 0), -1);  // none there
  const int replaced = StoReplaceTimeSignatureAt(f.store, on, 6, 8, 0);
  ASSERT_NE(replaced, -1);
  // Lists numerator and denominator from both staves, then returns to staff 0, because the calls
  // that follow start from cursor 0.
  const auto times = [&] {
    std::vector<int> t;
    for (int s : {0, 1}) {
      StoSeekStaff(f.store, 0, s);
      for (int o = 0; o < f.RecordBytes(); o += f.rec(o)[4])
        if (StoTagIs(f.rec(o), kTagTmsg)) t.push_back(f.rec(o)[18] << 8 | f.rec(o)[19]);
    }
    StoSeekStaff(f.store, 0, 0);
    return t;
  };
  EXPECT_EQ(times(), (std::vector<int>{6 << 8 | 8, 6 << 8 | 8}));
  // The box is read again from the new record instead of reusing the one of the 3/4.
  EXPECT_EQ(StoDeleteSystemTimeSignatureAt(f.store, f.Page(GetS16(f.rec(replaced), record_field::kBoxLeft) + 2)),
            replaced);
  EXPECT_TRUE(times().empty());
  EXPECT_EQ(StoDeleteSystemTimeSignatureAt(f.store, on), -1);
}

TEST(LeadingAttributes, BytesOfTheClefKeyAndTimeBeforeTheMusic) {
  struct Case {
    const char* name;
    bool barline, clef, key, time;
    // The record lengths add up: clef 18, key 24, time 20, barline 32. An opening barline is
    // counted when a clef follows, but a barline with no attribute after it gives 0.
    int bytes;
  } cases[] = {
      {"clef, key and time", false, true, true, true, 18 + 24 + 20},
      {"opening barline counts", true, true, false, false, 32 + 18},
      {"no attribute", true, false, false, false, 0},
  };
  for (const Case& c : cases) {
    MeasureFixture f;
    if (c.barline) f.Put(kBarline, 10, 129, 22);
    if (c.clef) f.Put(kClef, 40, 1);
    if (c.key) f.Key(70, 16, 1);
    if (c.time) f.Put(12, 110, 4, 18);
    test::AddChord(f.store, 400, 0, {120}, false);
    StoSetCurrentRecord(f.store, 0, 0);
    EXPECT_EQ(StoGetLeadingAttributeBytes(f.store, 0), c.bytes) << c.name;
    // The call also moves the cursor: when it finds attributes, the current record is the clef,
    // past an opening barline.
    const int at = StoGetCurrentRecordOffset(f.store, 0);
    if (c.bytes) {
      EXPECT_TRUE(StoTagIs(f.rec(at), kTagClef)) << c.name;
    }
  }
}

TEST(TimeSignatures, PlacesAndTheTempoBeatUnit) {
  struct Case {
    // The unit goes up by one each time the note value halves: denominator 2 gives 3, 4 gives 4
    // and 8 gives 5. A time of 0/0 gives 1.
    int numerator, denominator, unit;
  } cases[] = {{3, 8, 5}, {4, 4, 4}, {2, 2, 3}, {0, 0, 1}};
  for (const Case& c : cases) {
    MeasureFixture f({0, 1});
    EXPECT_EQ(StoInsertTimeSignature(f.store, f.Page(100), c.numerator, c.denominator, 0), -1);  // no clef yet
    for (int s : {0, 1}) {
      StoSeekStaff(f.store, 0, s);
      f.Put(kClef, 40, 1);
    }
    StoSeekStaff(f.store, 0, 0);
    const int off = StoInsertTimeSignature(f.store, f.Page(100), c.numerator, c.denominator, 0x40);
    ASSERT_NE(off, -1);
    EXPECT_EQ(f.rec(off)[18], c.numerator);
    EXPECT_EQ(f.rec(off)[19], c.denominator);
    EXPECT_EQ(f.rec(off)[5] & 0x40, 0x40);
    EXPECT_EQ(f.store->tempoBeatUnit, c.unit) << c.numerator << "/" << c.denominator;
    EXPECT_EQ(StoInsertTimeSignature(f.store, f.Page(130), 2, 4, 0), -1);  // right after another
    StoSeekStaff(f.store, 0, 1);
    // Cursor 0 is on staff 1 by now, so rec(off) reads that staff's record. The offset of staff 0
    // still fits because both staves have just one clef before the time.
    const int other =
        StoFindRecordOfTypeAtPoint(f.store, 0, Point16{GetS16(f.rec(off), record_field::kBoxLeft) + 1, 40}, 12);
    EXPECT_GE(other, 0);  // staff 1 got one at the same place
  }
}

TEST(Measures, NumberingCases) {
  // Records of staff 0 of a one-staff system, left to right.
  struct Item {
    int type, x, byte, at;
  };
  struct Case {
    const char* name;
    std::vector<Item> items;
    // A barline holds the number of the measure that begins at it, so the first one after music
    // gets 2 and an opening one gets 1. With only a key between two barlines no measure has passed
    // and the number 2 repeats. A rest of 8 measures from measure 1 leads to 1 + 8 = 9.
    std::vector<int> numbers;
  };
  const int kRest = 15;  // a one-stem vertical holding a multi-measure rest
  const std::vector<Case> cases = {
      {"measure begins at sbeg", {{kClef, 40, 1, 16}, {kBarline, 500, 129, 22}, {kBarline, 900, 129, 22}}, {2, 3}},
      {"opening barline", {{kBarline, 10, 129, 22}, {kBarline, 500, 129, 22}}, {1, 2}},
      {"repeat start after a key change",
       {{kClef, 40, 1, 16},
        {kBarline, 500, 129, 22},
        {kKey, 600, 16, 20},
        {kBarline, 700, 136, 22},
        {kBarline, 1100, 129, 22}},
       {2, 2, 3}},
      {"multi-measure rest of 8", {{kClef, 40, 1, 16}, {kRest, 300, 0x88, 0}, {kBarline, 900, 129, 22}}, {9}},
  };
  for (const Case& c : cases) {
    MeasureFixture f;
    for (const Item& i : c.items) {
      if (i.type == kRest) test::AddChord(f.store, i.x, 0, {}, false, i.byte);
      else if (i.type == kKey) f.Key(i.x, i.byte, 1);
      else f.Put(i.type, i.x, i.byte, i.at);
    }
    EXPECT_EQ(StoRenumberMeasures(f.store, 0), 1);
    EXPECT_EQ(f.Numbers(), c.numbers) << c.name;
  }
  // The temporary fixture lives until the call has returned, so the store is still there while it
  // is used.
  EXPECT_EQ(StoRenumberMeasures(MeasureFixture().store, 3), -1);  // no such section
}

TEST(Measures, CourtesyEndIsNegativeAndTheNextSystemContinues) {
  MeasureFixture f;
  f.Put(kClef, 40, 1);
  f.Put(kBarline, 600, 129, 22);
  const int end = f.width() - 100;  // within two staff heights of the end
  f.Put(kBarline, end, 132, 22);
  f.Put(kClef, end + 20, 2);
  f.Key(end + 50, 16, 1);
  f.BuildSystem({0});  // a second page with one system
  // Cursor 0 is on page 1 from here on, where the next records and the first reading of the
  // numbers belong.
  f.SetStaffRects(1);
  f.Put(kClef, 40, 2);
  f.Put(kBarline, 600, 129, 22);
  StoRenumberMeasures(f.store, 0);
  EXPECT_EQ(f.Numbers(), (std::vector<int>{4}));  // measures 1 and 2 before; this system starts measure 3
  f.Open(0, 0, 0, 0);
  // The last barline has nothing but a clef and a key after it, so measure 3 really begins on the
  // next page; the number is kept here with a minus sign.
  EXPECT_EQ(f.Numbers(), (std::vector<int>{2, -3}));
  EXPECT_EQ(test::ScoreProblem(f.store), "");
}

TEST(Barlines, SystemBarlinesEveryStaffKindDeletionAndNormalisation) {
  MeasureFixture f({0, 1});
  const int d = RecGetResolution().per64;
  for (int s : {0, 1}) {
    StoSeekStaff(f.store, 0, s);
    f.Put(kClef, 40, 1);
  }
  StoSeekStaff(f.store, 0, 0);
  EXPECT_EQ(StoInsertSystemBarline(f.store, Point16{-5000, 0}, 129), -1);  // outside the system
  const int a = StoInsertSystemBarline(f.store, f.Page(600), 129);
  // One unit nearer to the first barline than 2 * d. The insertion accepts that, and the
  // normalisation further down removes it.
  const int b = StoInsertSystemBarline(f.store, f.Page(600 + 2 * d - 1), 137);
  const int c = StoInsertSystemBarline(f.store, f.Page(1200), 129);
  ASSERT_NE(a, -1);
  ASSERT_NE(b, -1);
  ASSERT_NE(c, -1);
  for (int s : {0, 1}) {
    StoSeekStaff(f.store, 0, s);
    EXPECT_EQ(f.Numbers(), (std::vector<int>{2, 3, 4})) << s;
  }
  // Staff 0 reaches down by its gap, staff 1 up by staff 0's.
  StoSeekStaff(f.store, 0, 0);
  EXPECT_EQ(GetS16(f.rec(a), record_field::kBoxBottom), 80 + 40);
  StoSeekStaff(f.store, 0, 1);
  EXPECT_EQ(GetS16(f.rec(a), record_field::kBoxTop), -40);
  StoSeekStaff(f.store, 0, 0);
  // Changing the kind rewrites the record in place, so the offset stays the same.
  EXPECT_EQ(StoSetSystemBarlineKind(f.store, f.Page(1200), 140), c);
  EXPECT_EQ(f.rec(c)[22], 140);
  EXPECT_EQ(StoNormalizeSystemBarlines(f.store, 1), 1);
  for (int s : {0, 1}) {
    StoSeekStaff(f.store, 0, s);
    EXPECT_EQ(f.Numbers(), (std::vector<int>{2, 3})) << s;  // the barline 2d - 1 after another went
  }
  StoSeekStaff(f.store, 0, 0);
  EXPECT_EQ(GetS16(f.rec(a), record_field::kBoxTop), -40);  // staff 0 starts half a staff up
  // Taking out the first barline leaves the one at 1200, whose number drops from 3 to 2.
  EXPECT_NE(StoDeleteSystemBarline(f.store, f.Page(600)), -1);
  EXPECT_EQ(f.Numbers(), (std::vector<int>{2}));
  EXPECT_EQ(StoDeleteSystemBarline(f.store, f.Page(600)), -1);
  EXPECT_EQ(test::ScoreProblem(f.store), "");
}

// Two pages of one two-staff system each, page 0 open; the active score.
struct TwoSystems : MeasureFixture {
  TwoSystems() : MeasureFixture({0, 1}) {
    BuildSystem({0, 1});
    SetStaffRects(1);
    Open(0, 0, 0, 0);
    // The propagation calls are given no store or header and find the score through this setting.
    ObjSetActiveHeaderBuffer(header.get());
  }
  // Runs before the base fixture is destroyed, so the active setting does not outlive the header
  // it points to.
  ~TwoSystems() { ObjSetActiveHeaderBuffer(nullptr); }
  // The (type << 16 | code) of the clefs and times of a staff, in order.
  std::vector<int> Signatures(int page, int staff) {
    // Moves cursor 0 to the staff asked for and ends on staff 0 of page 0, whatever was open
    // before the call.
    Open(0, page, 0, staff);
    std::vector<int> out;
    for (int off = 0; off < RecordBytes(); off += rec(off)[4]) {
      if (StoTagIs(rec(off), kTagClef)) out.push_back(kClef << 16 | rec(off)[16]);
      if (StoTagIs(rec(off), kTagTmsg)) out.push_back(12 << 16 | rec(off)[18] << 8 | rec(off)[19]);
      // A key is packed with its kind above its count: two of kind 16 is 6 << 16 | 16 << 8 | 2.
      if (StoTagIs(rec(off), kTagKysg)) out.push_back(kKey << 16 | rec(off)[20] << 8 | rec(off)[21]);
    }
    Open(0, 0, 0, 0);
    return out;
  }
};

TEST(Propagation, LeadingClefsCarryToTheNextSystem) {
  struct Case {
    const char* name;
    bool fromSectionStart;
    // Page 1 starts with a bass clef in staff 0 and none in staff 1, so one is corrected and the
    // other added. A carried change loses its high bit: 0x81 at the end of page 0 becomes a
    // leading 1. With false the change is removed first, and staff 1 carries its bass clef
    // instead.
    std::vector<int> page0staff1, page1staff0, page1staff1;
  } cases[] = {
      {"last clef carries on", true, {kClef << 16 | 2, kClef << 16 | 0x81}, {kClef << 16 | 1}, {kClef << 16 | 1}},
      {"changes go", false, {kClef << 16 | 2}, {kClef << 16 | 1}, {kClef << 16 | 2}},
  };
  for (const Case& c : cases) {
    TwoSystems f;
    f.Open(0, 1, 0, 0);
    f.Put(kClef, 40, 2);  // a wrong leading clef on page 1
    f.Open(0, 0, 0, 1);
    f.Put(kClef, 40, 2);
    f.Put(kClef, 900, 0x81);  // a change to treble
    f.Open(0, 0, 0, 0);
    f.Put(kClef, 40, 1);
    EXPECT_EQ(StoPropagateClefs(c.fromSectionStart), 0) << c.name;
    EXPECT_EQ(f.Signatures(0, 1), c.page0staff1) << c.name;
    EXPECT_EQ(f.Signatures(1, 0), c.page1staff0) << c.name;
    EXPECT_EQ(f.Signatures(1, 1), c.page1staff1) << c.name;
    EXPECT_EQ(test::ScoreProblem(f.store), "") << c.name;
  }
  StoResetCursor(TwoSystems().store, 0);
  EXPECT_EQ(StoPropagateClefs(false), -1);  // no open system
}

TEST(Propagation, ATimeAtTheEndOfASystemOpensTheNext) {
  struct Case {
    const char* name;
    bool notesAfter;
    // The leading time put on page 1 is gone in both cases; what differs is whether the 6/8 takes
    // its place.
    std::vector<int> page1;
  } cases[] = {
      {"courtesy time at the end", false, {kClef << 16 | 1, 12 << 16 | 6 << 8 | 8}},
      {"time followed by notes", true, {kClef << 16 | 1}},
  };
  for (const Case& c : cases) {
    TwoSystems f;
    for (int page : {0, 1})
      for (int staff : {1, 0}) {
        f.Open(0, page, 0, staff);
        f.Put(kClef, 20, 1);                   // where a carried clef goes
        if (page == 1) f.Put(12, 120, 2, 18);  // a wrong leading time goes
        if (page == 1) continue;
        f.Put(kBarline, 1800, 129, 22);
        f.Put(12, 1850, 6, 18);
        // Put writes a single byte, here the numerator, so the denominator is set by hand.
        f.rec(StoGetCurrentRecordOffset(f.store, 0))[19] = 8;
        if (c.notesAfter) test::AddChord(f.store, 2000, 0, {120}, false);
      }
    f.Open(0, 0, 0, 0);
    ASSERT_EQ(StoPropagateTimeSignatures(0), 0);
    // The time added at the start reads back as 0 over 4, which is how common time appears in
    // these two bytes.
    EXPECT_EQ(f.Signatures(0, 1), (std::vector<int>{kClef << 16 | 1, 12 << 16 | 0 << 8 | 4, 12 << 16 | 6 << 8 | 8}))
        << c.name;  // no time at the start: common time opens the score
    for (int staff : {0, 1}) EXPECT_EQ(f.Signatures(1, staff), c.page1) << c.name;
    EXPECT_EQ(test::ScoreProblem(f.store), "") << c.name;
  }
}

TEST(Propagation, ASystemWithoutPlaceForTheTimeInForceKeepsItsOwn) {
  TwoSystems f;
  for (int staff : {1, 0}) {
    f.Open(0, 0, 0, staff);
    if (staff == 0) f.Put(kClef, 20, 1);  // staff 1 has no clef, so no place at the start
    f.Put(12, 120, 3, 18);
    f.rec(StoGetCurrentRecordOffset(f.store, 0))[19] = 4;
  }
  f.Open(0, 0, 0, 0);
  ASSERT_EQ(StoPropagateTimeSignatures(0), 0);
  // Staff 1 offers no place for a leading time. If the old times were removed before that was
  // known, the 3/4 would be lost from both staves.
  EXPECT_EQ(f.Signatures(0, 0), (std::vector<int>{kClef << 16 | 1, 12 << 16 | 3 << 8 | 4}));
  EXPECT_EQ(f.Signatures(0, 1), (std::vector<int>{12 << 16 | 3 << 8 | 4}));
}

TEST(Propagation, KeysCarryAndChangeByMode) {
  const int clef = kClef << 16 | 1;
  const auto key = [](int kind, int count) { return kKey << 16 | kind << 8 | count; };
  struct Case {
    const char* name;
    int mode;
    bool change;
    std::vector<int> page0staff1, page1;
  } cases[] = {
      {"staff 0's key everywhere", 0, true, {clef, key(16, 2), key(1, 3)}, {clef, key(1, 3)}},
      {"each staff its own", 1, true, {clef, key(1, 1), key(1, 3)}, {clef, key(1, 3)}},
      {"no change: the leading key carries", 1, false, {clef, key(1, 1)}, {clef, key(1, 1)}},
  };
  for (const Case& c : cases) {
    TwoSystems f;
    for (int page : {0, 1})
      for (int staff : {1, 0}) {
        f.Open(0, page, 0, staff);
        f.Put(kClef, 20, 1);
        if (page == 1) continue;
        // The two staves get different keys so that mode 0, which spreads staff 0's key, can be
        // told from mode 1, which leaves each staff its own.
        f.Key(60, staff == 0 ? 16 : 1, staff == 0 ? 2 : 1);
        f.Put(kBarline, 1800, 129, 22);
        if (c.change) f.Key(1850, 1, 3);
      }
    f.Open(0, 0, 0, 0);
    ASSERT_EQ(StoPropagateKeySignatures(c.mode), 0);
    EXPECT_EQ(f.Signatures(0, 1), c.page0staff1) << c.name;
    // The table's page1 describes staff 1. Staff 0 differs from it when the staves keep their own
    // keys and no later change brings them together: it then carries two of kind 16 while staff 1
    // carries one of kind 1.
    const std::vector<int> page1staff0 = c.change || c.mode == 0 ? c.page1 : std::vector<int>{clef, key(16, 2)};
    EXPECT_EQ(f.Signatures(1, 0), page1staff0) << c.name;
    EXPECT_EQ(f.Signatures(1, 1), c.page1) << c.name;
    EXPECT_EQ(test::ScoreProblem(f.store), "") << c.name;
  }
}

// A key or time carried into a system whose chords stand close after its
// clefs: the system's signatures are lined up and its chords make room in
// both staves alike, unless the section's options hold the signatures.
TEST(Propagation, CarriedSignaturesMakeRoomInEveryStaffUnlessHeld) {
  struct Case {
    const char* name;
    int (*carry)(int);
    RecordTag tag;
    std::uint8_t options;
    bool roomMade;
  } cases[] = {
      {"keys", StoPropagateKeySignatures, kTagKysg, 0, true},
      {"times", StoPropagateTimeSignatures, kTagTmsg, 0, true},
      {"keys held", StoPropagateKeySignatures, kTagKysg, kHoldChanged, false},
      {"times held", StoPropagateTimeSignatures, kTagTmsg, kHoldChanged, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoSystems f;
    // The option belongs to the section, and both pages lie in section 0, so it governs the system
    // on page 1 as well.
    f.store->cursors[0].pSection[layout::kSectionOptions] = c.options;
    for (int page : {0, 1})
      for (int staff : {1, 0}) {
        f.Open(0, page, 0, staff);
        f.Put(kClef, 20, 1);
        if (page == 0) {
          // Three sharps, and a courtesy 6/8 at the end of the system.
          f.Key(60, 16, 3);
          f.Put(kBarline, 1800, 129, 22);
          f.Put(12, 1850, 6, 18);
          f.rec(StoGetCurrentRecordOffset(f.store, 0))[19] = 8;
        } else {
          // The chord at 50 stands too close behind the clef at 20 for a signature to fit between
          // them, so room has to be made. The one at 400 shows whether later columns still agree.
          for (int x : {50, 400}) test::AddChord(f.store, x, 0, {120}, false);
        }
      }
    f.Open(0, 0, 0, 0);
    ASSERT_EQ(c.carry(0), 0);
    // Page 1: the carried signature's right edge and the chords' left edges.
    std::vector<int> chords[2];
    // Stays at -1 when no signature of the wanted tag was carried, which the assertion below
    // reports.
    int right[2] = {-1, -1};
    for (int staff : {0, 1}) {
      f.Open(0, 1, 0, staff);
      for (int off = 0; off < f.RecordBytes(); off += f.rec(off)[4]) {
        if (StoTagIs(f.rec(off), c.tag)) right[staff] = GetS16(f.rec(off), record_field::kBoxRight);
        if (StoTagIs(f.rec(off), kTagVrte)) chords[staff].push_back(GetS16(f.rec(off), record_field::kBoxLeft));
      }
      ASSERT_GE(right[staff], 0) << "staff " << staff << ": nothing carried";
      ASSERT_EQ(chords[staff].size(), 2u);
      // Where room was made, the first chord starts to the right of the signature; where the
      // options hold the layout, it does not.
      EXPECT_EQ(chords[staff].front() > right[staff], c.roomMade) << "staff " << staff;
    }
    EXPECT_EQ(chords[0], chords[1]);  // the columns stay
    EXPECT_EQ(test::ScoreProblem(f.store), "");
  }
}

}  // namespace
}  // namespace qv
