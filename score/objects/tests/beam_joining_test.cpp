/*
 * Exercises joining a stem's newly attached beam record to the beam group before or after it on
 * one staff. Each test inserts chords, attaches beam records right behind their stems, makes the
 * join call and then reads the resulting record bytes back. Records are addressed by offset and
 * looked up again through rec(), since an insertion shifts every record behind it. An offset
 * therefore holds only until something is inserted in front of it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "score/objects/beam_joining.h"
#include "score/store/record_fields.h"
#include "score/store/tests/score_check.h"
#include "score/store/tests/store_fixture.h"

namespace qv {
namespace {

constexpr int kUp = stem_field::kUp, kDown = stem_field::kDown;

struct BeamJoining : ::testing::Test, test::OneStaffFixture {
  // An eighth at x with the direction; its stem's offset.
  int Eighth(int x, int direction, int step = 130) {
    const int at = test::AddChord(store, x, 0, {step}, false, 5);
    std::uint8_t* s = rec(at + 24);
    // The high nibble of the byte is kept, while the low nibble is replaced by the direction with
    // bit 2 set.
    s[stem_field::kDirection] = static_cast<std::uint8_t>((s[stem_field::kDirection] & 0xF0) | direction | 2);
    return at + 24;
  }
  // A record of the tag inserted right after the stem; its offset.
  int Attach(int stem, RecordTag tag, int size) {
    StoSetCurrentRecord(store, 0, stem + 36);
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void;
    // the offset is returned even if the insertion fails.
    EXPECT_NE(StoInsertRecord(store, 0, size, StoFindTagType(tag)), nullptr);
    return stem + 36;
  }
  std::vector<int> Offsets(RecordTag tag) {
    std::vector<int> out;
    // Byte 4 of a record is its length, so adding it steps to the next one; a zero length would
    // never end the loop. The walk begins behind the 18 bytes at the front.
    for (int off = 18; off < Get16(block(), layout::kStaffRecordBytes); off += rec(off)[4])
      if (StoTagIs(rec(off), tag)) out.push_back(off);
    return out;
  }
};

TEST_F(BeamJoining, AStemWithNoChordOfItsDirectionStartsAGroup) {
  const int down = Eighth(400, kDown);
  rec(down)[20] = 0x01;
  Attach(down, kTagBeam, 24);
  // The new stem points up, the chord before it down: a group of its own.
  const int stem = Eighth(600, kUp);
  const int provisional = Attach(stem, kTagBeamCont, 12);
  ObjJoinBeamWithPrevious(store, 0, provisional, stem, false);
  const std::vector<int> beams = Offsets(kTagBeam);
  ASSERT_EQ(beams.size(), 2u);
  // The continuation has turned into a start at the same offset, though a start takes 24 bytes and
  // a continuation 12.
  EXPECT_EQ(beams[1], stem + 36);
  EXPECT_TRUE(Offsets(kTagBeamCont).empty());
  std::uint8_t* b = rec(beams[1]);
  EXPECT_EQ(b[beam_field::kCount], 1);
  EXPECT_EQ(b[beam_field::kLevels], 2);
  EXPECT_NE(Get16(b, beam_field::kId), 0);
  EXPECT_EQ(rec(stem)[31], 0xF0);
  // Its box: the stem's widened 10 to the left, cut to the quarter at its top.
  const Rect16 s = GetRect(rec(stem), 8);
  EXPECT_EQ(GetRect(b, 8), (Rect16{static_cast<std::int16_t>(s.left - 10), s.top, s.right,
                                   static_cast<std::int16_t>(s.top + (s.bottom - s.top) / 4)}));
}

TEST_F(BeamJoining, JoiningThePreviousGroupAcrossABarlineSetsTheBreakNibbles) {
  const int first = Eighth(400, kUp);
  rec(first)[20] = 0x01;
  const int beam = Attach(first, kTagBeam, 24);
  Set16(rec(beam), beam_field::kId, 77);
  rec(beam)[beam_field::kCount] = 1;
  std::uint8_t* bar =
      StoInsertRecordAtX(store, 0, 500, StoObjectType(StoFindTagType(kTagBarl)).length, StoFindTagType(kTagBarl));
  ASSERT_NE(bar, nullptr);
  const int stem = Eighth(600, kUp);
  // A voice other than the group's 0, so that the change made by the join shows.
  rec(stem)[stem_field::kVoice] = 3;
  const int provisional = Attach(stem, kTagBeamCont, 12);
  // Stopping at barlines leaves everything as it was.
  ObjJoinBeamWithPrevious(store, 0, provisional, stem, true);
  EXPECT_EQ(Get16(rec(provisional), beam_field::kContId), 0);
  ObjJoinBeamWithPrevious(store, 0, provisional, stem, false);
  EXPECT_EQ(Get16(rec(provisional), beam_field::kContId), 77);
  EXPECT_EQ(rec(beam)[beam_field::kCount], 2);
  EXPECT_EQ(rec(stem)[stem_field::kVoice], 0);  // it took the group's voice
  EXPECT_EQ(rec(provisional)[10], 2);
  EXPECT_EQ(rec(provisional)[11], 1);
  // The break is marked on both sides of the barline: in the low nibble of the earlier stem and
  // the high nibble of the later one.
  EXPECT_EQ(rec(first)[31] & 0x0F, 0x0F);
  EXPECT_EQ(rec(stem)[31] & 0xF0, 0xF0);
  EXPECT_EQ(GetRect(rec(beam), 8).right, GetRect(rec(stem), 8).right);
  // FindInStemGroup from the continuation's stem finds the group's start.
  EXPECT_EQ(ObjFindInStemGroup(store, 0, stem, kTagBeam, true, true), beam);
  EXPECT_EQ(ObjFindInStemGroup(store, 0, stem, kTagBeam, false, false), provisional);
  // This stem carries just a continuation; the start hangs on the earlier stem, so the result is
  // -1.
  EXPECT_EQ(ObjFindInStemGroup(store, 0, stem, kTagBeam, false, true), -1);
  EXPECT_EQ(ObjFindInStemGroup(store, 0, stem, kTagTupl, true, false), -1);
}

TEST_F(BeamJoining, AStemBeforeTheGroupBecomesItsStart) {
  const int later = Eighth(600, kUp);
  rec(later)[20] = 0x01;
  const int start = Attach(later, kTagBeam, 24);
  Set16(rec(start), beam_field::kId, 55);
  rec(start)[beam_field::kCount] = 1;
  rec(start)[beam_field::kLevels] = 0x12;
  // This chord goes in ahead of the one at 600, so later and start no longer point at their
  // records; the old start is found again through Offsets.
  const int stem = Eighth(400, kUp);
  const int provisional = Attach(stem, kTagBeam, 24);
  ObjJoinBeamWithNext(store, 0, provisional, stem, false);
  const std::vector<int> beams = Offsets(kTagBeam), conts = Offsets(kTagBeamCont);
  ASSERT_EQ(beams, std::vector<int>{provisional});
  ASSERT_EQ(conts.size(), 1u);
  EXPECT_EQ(Get16(rec(provisional), beam_field::kId), 55);
  // The group's count of 1 moves to the new start and grows by the joining stem.
  EXPECT_EQ(rec(provisional)[beam_field::kCount], 2);
  EXPECT_EQ(rec(provisional)[beam_field::kLevels], 0x12);
  EXPECT_EQ(Get16(rec(conts[0]), beam_field::kContId), 55);
  EXPECT_EQ(rec(conts[0])[11], 1);
  EXPECT_EQ(test::ScoreProblem(store), "");
}

}  // namespace
}  // namespace qv
