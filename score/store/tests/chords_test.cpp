#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "score/store/chords.h"
#include "score/store/cursors.h"
#include "score/store/geometry.h"
#include "score/store/record_fields.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/records/record_view.h"
#include "score/store/store_types.h"
#include "store_fixture.h"

namespace qv {
namespace {

// One staff open in cursor 0; chords are built before its kTagSend record.
struct ChordFixture : test::StoreFixture {
  ChordFixture() {
    BuildSystem({0});
    Open(0, 0, 0, 0);
  }
  std::uint8_t* block() { return store->cursors[0].pStaff; }
  std::uint8_t* rec(int off) { return block() + kStaffHeaderSize + off; }
  int end() { return Get16(block(), layout::kStaffRecordBytes); }
  // The page rectangle over the staff's lines from staff x l to r.
  Rect16 PageSpan(int l, int r) {
    const Rect16 staff = GetRect(block(), layout::kStaffRect);
    return Rect16{static_cast<std::int16_t>(staff.left + l), static_cast<std::int16_t>(staff.top),
                  static_cast<std::int16_t>(staff.left + r), static_cast<std::int16_t>(staff.top + 80)};
  }

  std::uint8_t* Insert(int off, int type, int size = 0) {
    StoRewindStaff(store, 0);
    StoSetCurrentRecord(store, 0, off);
    return StoInsertRecord(store, 0, size ? size : StoObjectType(type).length, type);
  }
  // A vertical at x with one stem per entry of `stems`; each stem gets the
  // given note steps (highest first) and flags. Returns the vertical's offset.
  int Chord(int x, const std::vector<std::pair<int, std::vector<int>>>& stems) {
    int off = end();
    const int vertical = off;
    std::uint8_t* v = Insert(off, StoFindTagType(kTagVrte));
    v[16] = static_cast<std::uint8_t>(stems.size());
    Set16(v, 8, x - 4);
    Set16(v, 12, x + 4);
    off += 24;
    for (const auto& [flags, steps] : stems) {
      std::uint8_t* s = Insert(off, StoFindTagType(kTagStem));
      PutRect(s, 8, Rect16{static_cast<std::int16_t>(x - 4), 0, static_cast<std::int16_t>(x + 4), 80});
      s[18] = static_cast<std::uint8_t>(flags | (steps.size() << 4));
      StoInitStemVoice(block(), s, 0);
      off += 36;
      for (int step : steps) {
        std::uint8_t* n = Insert(off, StoFindTagType(kTagNote));
        n[9] = static_cast<std::uint8_t>(step);
        off += 18;
      }
    }
    return vertical;
  }
  void SelectVoice(int cursor, int vertical) {
    StaffRecordCursor* rc = StoGetStaffRecordCursor(store, cursor);
    rc->voice = static_cast<std::int16_t>(vertical);
    rc->stem = rc->note = 0;
  }
};

TEST(ChordRecords, StaffStepsRoundHalfAwayFromZero) {
  ChordFixture f;
  PutRect(f.block(), layout::kStaffRect, Rect16{0, 0, 2000, 40});
  struct Case {
    int y, step;
  };
  for (const Case c :
       {Case{40, 128}, Case{0, 136}, Case{35, 129}, Case{37, 129}, Case{38, 128}, Case{42, 128}, Case{43, 127}})
    EXPECT_EQ(StoGetStaffStep(f.store, 0, Point16{100, c.y}), c.step) << c.y;
}

TEST(ChordRecords, SteppingThroughStemsAndNotes) {
  ChordFixture f;
  const int v = f.Chord(500, {{8, {134, 130}}, {4, {}}});
  // Two ties after the first note belong to its item.
  f.Insert(v + 24 + 36 + 18, StoFindTagType(kTagTieb));
  f.Insert(v + 24 + 36 + 18, StoFindTagType(kTagTieEnd));
  EXPECT_EQ(StoGetNoteItemSize(f.rec(v + 60), f.end() - v - 60), 18 + 42 + 42);
  f.SelectVoice(0, v);
  EXPECT_EQ(StoNextStemInVoice(f.store, 0, 0), v + 24);
  EXPECT_EQ(StoNextNoteInStem(f.store, 0, 0), v + 60);
  EXPECT_EQ(StoNextNoteInStem(f.store, 0, kSeekNext), v + 60 + 102);
  EXPECT_EQ(StoNextNoteInStem(f.store, 0, kSeekNext), -1);
  const int rest = StoNextStemInVoice(f.store, 0, kSeekNext);
  EXPECT_EQ(rest, v + 60 + 102 + 18);
  EXPECT_EQ(StoGetStemGroupSize(f.rec(rest), f.end() - rest), 36);
  EXPECT_EQ(StoNextNoteInStem(f.store, 0, 0), -1);
  EXPECT_EQ(StoGetStaffRecordCursor(f.store, 0)->note, 0);
  EXPECT_EQ(StoNextStemInVoice(f.store, 0, kSeekNext), -1);
  EXPECT_EQ(StoSeekStemAppendPoint(f.store, 0), rest + 36);
  EXPECT_EQ(Get16(f.block(), layout::kStaffVoiceCounts), 2);
  StoSetStemVoice(f.block(), f.rec(rest), 3);
  EXPECT_EQ(Get16(f.block(), layout::kStaffVoiceCounts), 1);
  EXPECT_EQ(Get16(f.block(), layout::kStaffVoiceCounts + 6), 1);
}

TEST(ChordRecords, BeamRecordsKeepEveryCursorOnItsRecord) {
  ChordFixture f;
  const int a = f.Chord(300, {{8, {130}}});
  const int b = f.Chord(400, {{4, {128}}});
  // Fill the block until fewer than 256 bytes are free.
  while (Get16(f.block(), layout::kStaffFree) >= 256) f.Insert(f.end(), StoFindTagType(kTagText));
  const int send = f.end();
  for (int k = 1; k < 4; ++k) {
    f.Open(k, 0, 0, 0);
    StoRewindStaff(f.store, k);
    StoSetCurrentRecord(f.store, k, k == 1 ? b : k == 2 ? a : send);
  }
  const int size = Get16(f.block(), layout::kStaffSize);
  const int at = StoAttachBeamRecord(f.store, 0, f.block(), a + 24, kTypeBeam, 77, 5, 0, 4);
  ASSERT_EQ(at, a + 60);
  EXPECT_EQ(Get16(f.block(), layout::kStaffSize), size + 1024);
  EXPECT_EQ(f.rec(a + 24)[18] & 2, 2);
  EXPECT_EQ(GetRect(f.rec(at), 8), (Rect16{296, 0, 354, 20}));  // stem up: the upper quarter
  EXPECT_EQ(StoGetBeamRecordId(f.block(), at, kTypeBeam), 77);
  EXPECT_EQ(f.rec(at)[19] & 15, 1);
  const int cont = StoAttachBeamRecord(f.store, 0, f.block(), b + 24 + 24, kTypeBeamCont, 77, 1, 2, 0);
  const RecordTag expect[4] = {RecordTag(), kTagVrte, kTagVrte, kTagSend};
  for (int k = 1; k < 4; ++k) {
    const std::uint8_t* cur = StoGetCurrentRecord(f.store, k);
    ASSERT_NE(cur, nullptr);
    EXPECT_TRUE(expect[k].Matches(cur)) << k;
  }
  EXPECT_EQ(StoGetCurrentRecordOffset(f.store, 1), b + 24);
  EXPECT_EQ(StoGetCurrentRecordOffset(f.store, 3), send + 36);

  BeamPair pairs[8];
  ASSERT_EQ(StoCollectBeamGroup(f.block(), 0, kTypeBeam, 77, pairs, 8), 2);
  EXPECT_EQ(pairs[1].record, cont);
  EXPECT_EQ(pairs[1].stem, b + 48);
  // Removing the beam moves the later cursors back.
  EXPECT_EQ(StoRemoveBeamRecord(f.store, 0, f.block(), a + 24, at), 1);
  EXPECT_EQ(f.rec(a + 24)[18] & 2, 0);
  EXPECT_EQ(StoGetCurrentRecordOffset(f.store, 1), b);
  EXPECT_EQ(StoGetCurrentRecordOffset(f.store, 2), a);
  EXPECT_EQ(StoRemoveBeamRecord(f.store, 0, f.block(), a + 24, a), 0);  // not a beam record
}

TEST(ChordRecords, HeadSidesAndDots) {
  struct Case {
    int flags;
    std::vector<int> steps;  // highest first
    std::vector<int> sides;  // in the same order
  };
  const Case cases[] = {
      {8, {131, 130}, {128, 64}},           // up: lower left, upper right
      {4, {131, 130}, {128, 64}},           // down: upper right, lower left
      {8, {132, 131, 130}, {64, 128, 64}},  // up: left, right, left from the lowest
      {8, {136, 130}, {64, 64}},            // no seconds
      {0, {131, 130}, {64, 128}},           // no direction: right side, lowest first
  };
  for (const Case& c : cases) {
    ChordFixture f;
    const int v = f.Chord(500, {{c.flags, c.steps}});
    f.SelectVoice(0, v);
    ASSERT_EQ(StoNextStemInVoice(f.store, 0, 0), v + 24);
    ASSERT_EQ(StoLayoutNoteHeads(f.store, 0), 1);
    for (std::size_t i = 0; i < c.steps.size(); ++i)
      EXPECT_EQ(f.rec(v + 60 + 18 * static_cast<int>(i))[10] & 0xc0, c.sides[i]) << c.flags << " note " << i;
  }

  struct Dots {
    int flags;
    std::vector<int> steps;
    std::vector<int> placement;
  };
  const Dots dots[] = {
      {8, {131, 130}, {6, 2}},                  // r = 1, odd step: note 1 -4
      {8, {130, 129}, {6, 6}},                  // r = 1, even step
      {8, {132, 131, 130}, {6, 7, 5}},          // r = 2, even, up
      {4, {132, 131, 130}, {3, 5, 2}},          // r = 2, even, down
      {8, {133, 132, 131}, {7, 5, 6}},          // r = 2, odd
      {4, {134, 133, 132, 131}, {3, 5, 3, 5}},  // r = 3, even, down
      {8, {135, 134, 133, 132}, {7, 5, 7, 5}},  // r = 3, odd
      {8, {140, 135, 134}, {6, 6, 2}},          // a lone note, then r = 1 on an odd step
  };
  for (const Dots& d : dots) {
    ChordFixture f;
    const int v = f.Chord(500, {{d.flags, d.steps}});
    f.rec(v + 24)[17] = 1;
    f.SelectVoice(0, v);
    StoNextStemInVoice(f.store, 0, 0);
    StoLayoutNoteHeads(f.store, 0);
    for (std::size_t i = 0; i < d.steps.size(); ++i)
      EXPECT_EQ(f.rec(v + 60 + 18 * static_cast<int>(i))[10] & 15, d.placement[i]) << d.steps[0] << " note " << i;
  }
}

TEST(ChordRecords, TupletsFromARectangle) {
  ChordFixture f;
  const Rect16 staff = GetRect(f.block(), layout::kStaffRect);
  auto page = [&](int l, int r) { return f.PageSpan(l, r); };
  int v[4];
  for (int i = 0; i < 4; ++i) v[i] = f.Chord(300 + 100 * i, {{8, {130}}}) + 0;
  const int t = StoMakeTupletInRect(f.store, page(280, 530), 3, 2);
  ASSERT_EQ(t, v[0] + 60);
  EXPECT_EQ(f.rec(t)[18], 3);
  EXPECT_EQ(f.rec(t)[24], 3);
  EXPECT_EQ(f.rec(t)[25], 2);
  const int id = Get16(f.rec(t), record_field::kLinkId);
  EXPECT_NE(id, 0);
  BeamPair pairs[8];
  ASSERT_EQ(StoCollectBeamGroup(f.block(), 0, kTypeTuplet, id, pairs, 8), 3);
  EXPECT_EQ(f.rec(pairs[2].record)[11], 2);
  EXPECT_EQ(f.rec(pairs[2].record)[10], 3);
  // A rectangle that cuts the tuplet in two is refused.
  const std::vector<std::uint8_t> before(f.block(), f.block() + 1024);
  EXPECT_EQ(StoMakeTupletInRect(f.store, page(480, 650), 3, 2), -1);
  EXPECT_EQ(std::vector<std::uint8_t>(f.block(), f.block() + 1024), before);
  // Deleting it removes every record of the group.
  EXPECT_EQ(StoDeleteTupletAt(f.store, Point16{staff.left + 300, staff.top + 10}), v[0] + 24);
  EXPECT_EQ(StoCollectBeamGroup(f.block(), 0, kTypeTuplet, id, pairs, 8), 0);
  EXPECT_EQ(Get16(f.block(), layout::kStaffRecordBytes), v[3] + 24 + 36 + 18);
  EXPECT_EQ(StoDeleteTupletAt(f.store, Point16{staff.left + 300, staff.top + 10}), -1);
}

// A tuplet stays within one measure: a rectangle dragged over a barline
// takes the measure where it meets the most stems, the first of equals.
TEST(ChordRecords, ATupletOverABarlineTakesTheMeasureWithMostOfItsStems) {
  struct Case {
    int left, right;
    std::vector<int> xs;  // the stems of the group
  };
  const Case cases[] = {
      {480, 830, {600, 700, 800}},  // one stem before the barline, three after
      {280, 630, {300, 400, 500}},  // three before, one after
      {480, 630, {500}},            // one on each side
      {580, 830, {600, 700, 800}},  // none before
  };
  for (const Case& c : cases) {
    ChordFixture f;
    for (int x : {300, 400, 500}) f.Chord(x, {{8, {130}}});
    std::uint8_t* bar = f.Insert(f.end(), StoFindTagType(kTagBarl));
    PutRect(bar, record_field::kBox, Rect16{550, 0, 552, 80});
    for (int x : {600, 700, 800}) f.Chord(x, {{8, {130}}});
    const int t = StoMakeTupletInRect(f.store, f.PageSpan(c.left, c.right), 3, 2);
    ASSERT_GE(t, 0) << c.left;
    EXPECT_EQ(f.rec(t)[18], static_cast<int>(c.xs.size())) << c.left;
    BeamPair pairs[8];
    const int n = StoCollectBeamGroup(f.block(), 0, kTypeTuplet, Get16(f.rec(t), record_field::kLinkId), pairs, 8);
    std::vector<int> xs;
    for (int i = 0; i < n; ++i) xs.push_back(GetRect(f.rec(pairs[i].stem), record_field::kBox).left + 4);
    EXPECT_EQ(xs, c.xs) << c.left;
    EXPECT_EQ(StoFindTupletOverSameStems(f.store, f.PageSpan(c.left, c.right)), t) << c.left;
  }
}

// A group in the measure the rectangle reaches into but does not take is
// not cut by the new one: the drag is not refused for it.
TEST(ChordRecords, ATupletBesideAnotherOverTheBarlineIsMade) {
  ChordFixture f;
  for (int x : {300, 400, 500}) f.Chord(x, {{8, {130}}});
  std::uint8_t* bar = f.Insert(f.end(), StoFindTagType(kTagBarl));
  PutRect(bar, record_field::kBox, Rect16{550, 0, 552, 80});
  for (int x : {600, 700, 800}) f.Chord(x, {{8, {130}}});
  ASSERT_GE(StoMakeTupletInRect(f.store, f.PageSpan(280, 530), 3, 2), 0);
  const int t = StoMakeTupletInRect(f.store, f.PageSpan(480, 830), 3, 2);
  ASSERT_GE(t, 0);
  BeamPair pairs[8];
  ASSERT_EQ(StoCollectBeamGroup(f.block(), 0, kTypeTuplet, Get16(f.rec(t), record_field::kLinkId), pairs, 8), 3);
  EXPECT_EQ(GetRect(f.rec(pairs[0].stem), record_field::kBox).left + 4, 600);
  // A rectangle that takes part of a group is still refused.
  EXPECT_EQ(StoMakeTupletInRect(f.store, f.PageSpan(380, 530), 3, 2), -1);
}

// A rectangle holding a tuplet whole makes a tuplet around it: the inner
// stems carry a record of each group, and each group keeps its own count.
// A rectangle over the very stems of a group finds that group.
TEST(ChordRecords, TupletsNestInAWiderRectangle) {
  ChordFixture f;
  auto page = [&](int l, int r) { return f.PageSpan(l, r); };
  for (int i = 0; i < 5; ++i) f.Chord(300 + 100 * i, {{8, {130}}});
  EXPECT_EQ(StoFindTupletOverSameStems(f.store, page(280, 530)), -1);
  const int inner = StoMakeTupletInRect(f.store, page(280, 530), 3, 2);
  ASSERT_GE(inner, 0);
  const int innerId = Get16(f.rec(inner), record_field::kLinkId);
  EXPECT_EQ(StoFindTupletOverSameStems(f.store, page(290, 520)), inner);
  EXPECT_EQ(StoFindTupletOverSameStems(f.store, page(280, 430)), -1);
  EXPECT_EQ(StoFindTupletOverSameStems(f.store, page(280, 730)), -1);
  const int outer = StoMakeTupletInRect(f.store, page(280, 730), 5, 4);
  ASSERT_GE(outer, 0);
  const int outerId = Get16(f.rec(outer), record_field::kLinkId);
  EXPECT_NE(outerId, innerId);
  BeamPair in[8], out[8];
  ASSERT_EQ(StoCollectBeamGroup(f.block(), 0, kTypeTuplet, innerId, in, 8), 3);
  ASSERT_EQ(StoCollectBeamGroup(f.block(), 0, kTypeTuplet, outerId, out, 8), 5);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(in[i].stem, out[i].stem) << i;
  EXPECT_EQ(f.rec(in[0].record)[18], 3);
  EXPECT_EQ(f.rec(out[0].record)[18], 5);
  EXPECT_EQ(f.rec(out[0].record)[24], 5);
  EXPECT_EQ(f.rec(out[4].record)[10], 5);
  EXPECT_EQ(f.rec(out[4].record)[11], 4);
  EXPECT_EQ(f.rec(in[2].record)[10], 3);
  EXPECT_EQ(StoFindTupletOverSameStems(f.store, page(280, 730)), out[0].record);
  // Only a rectangle that cuts a group is refused.
  EXPECT_EQ(StoMakeTupletInRect(f.store, page(480, 730), 3, 2), -1);
}

// Each beamed stem is visited once, in order, while visits put beam records
// behind their stems; a stem that drops its beam bit (a record refused)
// does not hide the next one. Then each group's first stem, once.
TEST(ChordRecords, BeamedStemsAreVisitedOnceEachAsRecordsGoIn) {
  ChordFixture f;
  constexpr int kUp = stem_field::kUp, kBeamedUp = stem_field::kBeamed | stem_field::kUp;
  const std::vector<int> xs{100, 200, 300, 400, 500, 600};
  for (int x : xs) f.Chord(x, {{x == 400 ? kUp : kBeamedUp, {130}}});
  auto xOf = [&](int stem) {
    EXPECT_TRUE(StoTagIs(f.rec(stem), kTagStem));
    return GetRect(f.rec(stem), 8).left + 4;
  };
  const auto open = [&] {
    f.Open(0, 0, 0, 0);
    return true;
  };
  std::vector<int> seen;
  StoForEachBeamedStem(f.store, false, open, [&](int stem) {
    const int x = xOf(stem);
    seen.push_back(x);
    if (x == 200) {
      f.rec(stem)[stem_field::kDirection] &= static_cast<std::uint8_t>(~stem_field::kBeamed);
      return;
    }
    // Groups 100-300 (200 left out) and 500-600.
    const bool start = x == 100 || x == 500;
    ASSERT_GE(
        StoAttachBeamRecord(f.store, 0, f.block(), stem, start ? kTypeBeam : kTypeBeamCont, start ? 1 : 2, 0, 0, 0), 0);
  });
  EXPECT_EQ(seen, (std::vector<int>{100, 200, 300, 500, 600}));
  seen.clear();
  StoForEachBeamedStem(f.store, true, open, [&](int stem) {
    seen.push_back(xOf(stem));
    // A record behind the stem moves the later groups.
    f.Insert(stem + 36, StoFindTagType(kTagText));
  });
  EXPECT_EQ(seen, (std::vector<int>{100, 500}));
}

}  // namespace
}  // namespace qv
