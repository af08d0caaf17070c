#include <gtest/gtest.h>

#include <array>

#include "recognition/engine/chord_codes.h"

namespace qv::rec {
namespace {

TEST(ChordCodes, ValueFlagsAndBeamCodes) {
  struct Case {
    ChordSummary c;
    int value, flags, beam;
  };
  const Case cases[] = {
      {{0, 1, 0, 2, false, 0, 0}, 6, 9, 0},    // unbeamed, two flags: drawn flagged
      {{0, 0, 1, 2, false, 0, 0}, 3, 4, 0},    // hollow: a half whatever its flags
      {{1, 0, 0, 0, false, 0, 0}, 2, 8, 0},    // stemless hollow: whole
      {{0, 1, 1, 0, true, 1, 2}, 6, 6, 0x12},  // beamed, two lines on the right
      {{0, 1, 0, 1, true, 0, 0}, 5, 10, 0},    // beamed group, no lines at this end
  };
  for (const Case& k : cases) {
    EXPECT_EQ(RecChordValueCode(k.c), k.value);
    EXPECT_EQ(RecChordFlags(k.c), k.flags);
    EXPECT_EQ(RecChordBeamCode(k.c), k.beam);
  }
}

TEST(ChordCodes, StepsToStaffRows) {
  EXPECT_EQ(RecStepToY(128, 100, 180), 180);
  EXPECT_EQ(RecStepToY(136, 100, 180), 100);
  EXPECT_EQ(RecStepToY(133, 100, 180), 130);
  EXPECT_EQ(RecStepToY(126, 100, 180), 200);
}

TEST(ChordCodes, MarkWordBits) {
  std::array<std::uint8_t, kStemRecordSize> stem{};
  RecApplyMarkWord(stem, 3);  // bowing, both: an up bow
  EXPECT_EQ(stem[kStemOrnamentByte], 64);
  stem = {};
  RecApplyMarkWord(stem, 2 | (1 << 2) | (3 << 10) | (2 << 8));  // down bow, fermata, staccato both, tenuto below
  EXPECT_EQ(stem[kStemOrnamentByte], 128 | 2);
  EXPECT_EQ(stem[kStemArticulationByte], 192 | 48);
  stem[kStemArticulationByte] = 1;
  RecApplyMarkWord(stem, 1 << 4);  // nothing is cleared
  EXPECT_EQ(stem[kStemArticulationByte], 1 | 8);
}

TEST(ChordCodes, NoteBytesAndPosition) {
  std::array<std::uint8_t, kNoteRecordSize> note{};
  note[kNoteAccidentalByte] = 0x55;
  NoteRecord n;
  n.step = 131;
  RecFillNoteBytes(note, -1, 500, n);
  EXPECT_EQ(note[kNoteStepByte], 131);
  EXPECT_EQ(note[kNoteCrossByte], 32);
  EXPECT_EQ(note[kNoteAccidentalByte], 0x55);  // no accidental: left as it was
  n.accidentalCode = 128;
  n.accidental = RecRect{240, 0, 250, 10};
  RecFillNoteBytes(note, 1, 500, n);
  EXPECT_EQ(note[kNoteAccidentalByte], 128);
  EXPECT_EQ(note[kNoteAccidentalDistance], 255);  // 260 is held at the field's top, not wrapped to 4
  EXPECT_EQ(note[kNoteAccidentalDistance + 1], 0);
  EXPECT_EQ(note[kNoteCrossByte], 32 | 16);
  n.accidental = RecRect{470, 0, 480, 10};
  RecFillNoteBytes(note, 0, 500, n);
  EXPECT_EQ(note[kNoteAccidentalDistance], 30);
  n.accidental = RecRect{505, 0, 515, 10};  // never negative
  RecFillNoteBytes(note, 0, 500, n);
  EXPECT_EQ(note[kNoteAccidentalDistance], 0);

  EXPECT_EQ(RecChordPositionValue(RecRect{100, 0, 103, 50}, RecRect{80, 40, 125, 60}), 21);
  EXPECT_EQ(RecChordPositionValue(RecRect{100, 0, 103, 50}, RecRect{80, 40, 103, 60}), 0);
}

}  // namespace
}  // namespace qv::rec
