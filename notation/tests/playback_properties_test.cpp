/*
 * Checks playback data kept inside stem, trill and note records. The stem and trill tests work on
 * plain bytes: a stem array is loaded into a StemPlayback, changed and stored back, and a trill
 * byte is split into mode and value and joined again. The velocity tests need a whole score, so
 * their fixture builds chords on staff 0 and keeps pointers to the note records. Those commands
 * run on cursor 3 and report through a callback that counts its calls.
 */
#include <gtest/gtest.h>

#include "notation/metrics/playback_properties.h"
#include "notation/tests/notation_fixture.h"

namespace qv::notation {
namespace {

using test::ChordSpec;
using test::NotationScore;

std::array<std::uint8_t, field::kStemSize> Stem(std::uint8_t marks, std::uint8_t fermata, std::uint8_t beams) {
  std::array<std::uint8_t, field::kStemSize> s{};
  s[kStemArticulations] = marks;
  s[field::kStemFermata] = fermata;
  s[field::kStemBeams] = beams;
  return s;
}

TEST(StemPlayback, PresenceFollowsTheArticulationAndBeamBits) {
  struct Case {
    std::uint8_t marks, fermata, beams;
    // Flags in the order staccato, tenuto, fermata, accent, beam side. The beam byte holds a count
    // in each half: 0x31 is 3 high and 1 low and offers a side, while 0x22 and 0x03 offer none.
    std::array<bool, kStemPlayKinds> present;
  };
  const Case cases[] = {
      {0x40, 0, 0, {true, false, false, false, false}},   // staccato only
      {0x10, 0, 0, {false, true, false, false, false}},   // tenuto
      {0x04, 0, 0, {false, false, false, true, false}},   // accent, upper pair
      {0x01, 0, 0, {false, false, false, true, false}},   // accent, lower pair
      {0, 0x02, 0, {false, false, true, false, false}},   // fermata
      {0, 0, 0x31, {false, false, false, false, true}},   // split beam 3 / 1
      {0, 0, 0x22, {false, false, false, false, false}},  // equal counts: no beam side
      {0, 0, 0x03, {false, false, false, false, false}},  // no beam towards the left
      {0, 0xC0, 0, {false, false, false, false, false}},  // bow marks are no fermata
  };
  for (const Case& c : cases) {
    const auto s = Stem(c.marks, c.fermata, c.beams);
    const StemPlayback p = NotaLoadStemPlayback(s.data());
    EXPECT_EQ(p.present, c.present) << int{c.marks} << " " << int{c.fermata} << " " << int{c.beams};
    EXPECT_EQ(p.Any(), (c.present != std::array<bool, kStemPlayKinds>{}));
  }
}

TEST(StemPlayback, PercentagesAndStoredBytes) {
  // Staccato is stored as the percentage itself: 0x48 is 72, and the don't-use bit 0x80 makes it
  // 0xC8.
  EXPECT_EQ(StemPlayPercent(kPlayStaccato, 0x48), 72);
  EXPECT_EQ(StemPlayByte(kPlayStaccato, 72, true), 0xC8);
  // Tenuto is stored as the part above 100, so 130 becomes 30.
  EXPECT_EQ(StemPlayByte(kPlayTenuto, 130, false), 30);
  EXPECT_EQ(StemPlayPercent(kPlayAccent, kStemPlayFactory[kPlayAccent]), 125);
  EXPECT_EQ(StemPlayPercent(kPlayTenuto, 0x80 | 25), 125);  // don't-use bit is not part of the value
  // Out-of-range values are clamped into the kind's slider range.
  EXPECT_EQ(StemPlayByte(kPlayStaccato, 5, false), 25);
  EXPECT_EQ(StemPlayByte(kPlayFermata, 99, false), 90);
  EXPECT_EQ(StemPlayByte(kPlayAccent, 250, false), 100);
  EXPECT_EQ(StemPlayByte(kPlayTenuto, 0, false), 5);
}

TEST(StemPlayback, StoreWritesTheBytesAndSwapsTheBeamSide) {
  auto s = Stem(0x40, 0, 0x31);
  s[kStemPlayFirst] = 0x48;
  StemPlayback p = NotaLoadStemPlayback(s.data());
  EXPECT_FALSE(p.rightBeam);  // 3 high, 1 low: the left side
  // The flag names a side and is no toggle: true swaps the halves of 0x31 to 0x13, and storing
  // false later brings back 0x31.
  p.rightBeam = true;
  p.bytes[kPlayStaccato] = 0xC8;
  NotaStoreStemPlayback(p, s.data());
  EXPECT_EQ(s[field::kStemBeams], 0x13);
  EXPECT_EQ(s[kStemPlayFirst], 0xC8);
  EXPECT_TRUE(NotaLoadStemPlayback(s.data()).rightBeam);
  p.rightBeam = false;
  NotaStoreStemPlayback(p, s.data());
  EXPECT_EQ(s[field::kStemBeams], 0x31);

  // Without the beam side offered, byte 20 is left alone.
  auto t = Stem(0x40, 0, 0x22);
  StemPlayback q = NotaLoadStemPlayback(t.data());
  q.rightBeam = true;
  NotaStoreStemPlayback(q, t.data());
  EXPECT_EQ(t[field::kStemBeams], 0x22);
}

TEST(TrillSetting, ModeAndValueRoundTrip) {
  struct Case {
    std::uint8_t byte;
    int mode, value;
    std::uint8_t written;
  };
  // 0x80 and 0x40 are the mode bits and the low six hold the value, so 0x20 is 32 with no mode bit
  // set. 0xC5 comes back as 0x85, with a single mode bit.
  const Case cases[] = {
      {0xC5, kTrillVariableDuration, 5, 0x85},  // both mode bits read as variable
      {0x48, kTrillFixedDivisions, 8, 0x48},
      {0x84, kTrillVariableDuration, 4, 0x84},
      {0x20, kTrillFixedDuration, 32, 0x20},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrillModeOf(c.byte), c.mode) << int{c.byte};
    EXPECT_EQ(TrillValueOf(c.byte), c.value) << int{c.byte};
    EXPECT_EQ(TrillSetting(TrillValueOf(c.byte), TrillModeOf(c.byte)), c.written) << int{c.byte};
  }
}

struct Velocities : NotationScore {
  std::vector<std::uint8_t*> notes;
  int updates = 0;

  // One note per velocity, in chords along staff 0.
  void Notes(std::initializer_list<std::pair<int, int>> velocities) {
    int x = 200;
    for (auto [a, b] : velocities) {
      (void)a, (void)b;
      AddChord(ChordSpec{x, {132}});
      x += 200;
    }
    // The pointers are taken after the last chord is in, because they point straight into the
    // staff's records and an insertion can move those.
    notes.clear();
    for (int n = 0; n < static_cast<int>(velocities.size()); ++n) notes.push_back(Rec(FindTag(kTagNote, n)));
    int n = 0;
    for (auto [a, b] : velocities) {
      notes[static_cast<std::size_t>(n)][kNoteVelocityA] = static_cast<std::uint8_t>(a);
      notes[static_cast<std::size_t>(n++)][kNoteVelocity] = static_cast<std::uint8_t>(b);
    }
  }
  static void Count(ScoreStore*, int, void* self) { ++static_cast<Velocities*>(self)->updates; }
  int V(int n, std::size_t byte = kNoteVelocity) { return notes[static_cast<std::size_t>(n)][byte]; }
};

TEST_F(Velocities, ResetReportsOnlyRealChangesAndUpdatesTheStaff) {
  Notes({{85, 85}, {85, 85}});
  EXPECT_FALSE(NotaResetVelocities(store, 3, &Count, this));
  EXPECT_EQ(updates, 0);
  notes[1][kNoteVelocityA] = 40;
  EXPECT_TRUE(NotaResetVelocities(store, 3, &Count, this));
  EXPECT_EQ(V(1, kNoteVelocityA), 85);
  EXPECT_EQ(updates, 1);
}

TEST_F(Velocities, NormalisePullsTowardTheMiddle) {
  Notes({{0, 40}, {0, 100}});
  // The gap of 60 between the two notes shrinks to 31. Both notes change, yet the callback runs
  // once.
  EXPECT_TRUE(NotaNormaliseVelocities(store, 3, 0.5, &Count, this));
  EXPECT_EQ(V(0), 55);
  EXPECT_EQ(V(1), 86);
  EXPECT_EQ(V(0, kNoteVelocityA), 0);  // the other byte is not normalised
  EXPECT_EQ(updates, 1);
}

TEST_F(Velocities, RefusedFactorsAndEqualVelocitiesChangeNothing) {
  Notes({{0, 40}, {0, 100}});
  // The factor must lie strictly between 0 and 1. NaN needs its own case because ordered
  // comparisons with it are false.
  for (double f : {0.0, 1.0, -0.2, 1.5, std::nan("")}) {
    EXPECT_FALSE(NotaNormaliseVelocities(store, 3, f)) << f;
    EXPECT_EQ(V(0), 40);
    EXPECT_EQ(V(1), 100);
  }
  notes[0][kNoteVelocity] = 100;
  EXPECT_FALSE(NotaNormaliseVelocities(store, 3, 0.8));
  EXPECT_EQ(V(0), 100);
}

TEST_F(Velocities, TheCursorStaysWhereItWas) {
  Notes({{0, 40}, {0, 100}});
  StoResetCursor(store, 3);
  // The cursor is parked on staff 1 while the notes are on staff 0, so the walk over the notes has
  // to put it back.
  StoSeekSection(store, 3, 0), StoSeekPage(store, 3, 0), StoSeekSystem(store, 3, 0), StoSeekStaff(store, 3, 1);
  NotaNormaliseVelocities(store, 3, 0.2);
  EXPECT_EQ(StoGetStaffIndex(store, 3), 1);
}

}  // namespace
}  // namespace qv::notation
