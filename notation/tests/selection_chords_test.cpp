/*
 * Checks how the editor regroups selected chords: joining neighbours into one chord record with
 * several stems, separating stems again, splitting two-note stems and widening a selection to
 * whole chords. The fixture builds chords with known stem boxes and sets the selection bits by
 * hand; a command rewrites the staff, and the test compares record order, boxes and counts.
 * Regrouping moves records, so offsets are read afresh afterwards. The helpers read through cursor
 * 0, hence the seeks to staff 0 after a command.
 */
#include <gtest/gtest.h>

#include <string>

#include "notation/tests/notation_fixture.h"

namespace qv::notation::test {
namespace {

struct SelectionChords : NotationScore {
  // Bit 0x80 in the staff's first byte marks the staff. BeamSelectionInSection, tested with the
  // stems, passes over a staff without it, so staff 0 is marked before a command runs.
  SelectionChords() { store->cursors[0].pStaff[0] |= 0x80; }
  // A chord at x whose single stem is `width` wide, selected with its record.
  int Chord(int x, std::initializer_list<int> steps = {132}, int width = 10, bool grace = false) {
    const int at = AddChord({x, steps, 4, 0, 0, grace});
    // Halving drops the remainder: a width of 11 gives a box 10 wide. With the default 10, a chord
    // at 400 gets a stem box from 395 to 405.
    const std::int16_t half = static_cast<std::int16_t>(width / 2);
    PutRect(Rec(at + 24), 8, Rect16{static_cast<std::int16_t>(x - half), 0, static_cast<std::int16_t>(x + half), 80});
    return at;
  }
  void SelectAll(bool on = true) {
    StaffRecordView staff(store, 0);
    // Offset 0 is a valid record, so the walk ends on a negative offset, not on zero.
    for (int off = 0; off >= 0; off = staff.Next(off)) {
      std::uint8_t* r = staff.At(off);
      if (StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn) || StoTagIs(r, kTagStem))
        r[field::kFlags] = static_cast<std::uint8_t>(on ? r[field::kFlags] | 1 : r[field::kFlags] & ~1);
    }
  }
  // The staff's records as tags, with each chord's stem count, e.g.
  // "vrte2 stem not~ stem not~ send".
  std::string Shape() {
    std::string out;
    StaffRecordView staff(store, 0);
    for (int off = 0; off >= 0; off = staff.Next(off)) {
      const std::uint8_t* r = staff.At(off);
      if (StoTagIs(r, kTagSbeg)) continue;
      if (!out.empty()) out += ' ';
      out.append(reinterpret_cast<const char*>(r), 4);
      if (StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn)) out += std::to_string(r[field::kVrteStemCount] & 0x0F);
    }
    return out;
  }
  // The offsets hold only until records are put in or moved, so callers fetch them again after a
  // command.
  std::vector<int> Offsets(RecordTag tag) {
    std::vector<int> out;
    StaffRecordView staff(store, 0);
    for (int off = 0; off >= 0; off = staff.Next(off))
      if (StoTagIs(staff.At(off), tag)) out.push_back(off);
    return out;
  }
  Rect16 BoxAt(int off) { return Rect16::FromRecord({Rec(off), 16}); }
};

struct JoinCase {
  const char* what;
  int secondX;
  bool secondGrace;
  bool secondSelected;
  // 0 asks for the automatic rule. Other values are compared with the gap between the stems: 25
  // takes in a gap of 20, 15 does not.
  int tolerance;
  int joins;
};

struct JoinChords : SelectionChords, ::testing::WithParamInterface<JoinCase> {};

TEST_P(JoinChords, JoinsNeighboursThatStandCloseEnough) {
  const JoinCase& c = GetParam();
  Chord(400);
  // At 430 the second stem's box starts at 425, 20 from the first one's right edge at 405 and
  // inside the automatic reach of 22. At 435 the gap is 25, which is too wide.
  Chord(c.secondX, {136}, 10, c.secondGrace);
  SelectAll();
  if (!c.secondSelected) Rec(Offsets(kTagStem)[1])[field::kFlags] &= static_cast<std::uint8_t>(~1);
  if (!c.secondSelected) Rec(Offsets(kTagVrte).back())[field::kFlags] &= static_cast<std::uint8_t>(~1);
  EXPECT_EQ(editor->JoinSelectedChords(c.tolerance, false), c.joins);
  StoSeekStaff(store, 0, 0);
  EXPECT_EQ(CountTag(kTagVrte) + CountTag(kTagGrcn), 2 - c.joins);
  EXPECT_EQ(CountTag(kTagStem), 2) << "stems are never lost";
}

// Stems 10 wide: the automatic rule reaches 2*10 + 10/4 = 22 units.
INSTANTIATE_TEST_SUITE_P(Cases, JoinChords,
                         ::testing::Values(JoinCase{"20 apart, automatic rule", 430, false, true, 0, 1},
                                           JoinCase{"20 apart, tolerance 15", 430, false, true, 15, 0},
                                           JoinCase{"20 apart, tolerance 25", 430, false, true, 25, 1},
                                           JoinCase{"25 apart, automatic rule", 435, false, true, 0, 0},
                                           JoinCase{"a grace chord stays apart", 430, true, true, 0, 0},
                                           JoinCase{"an unselected chord stays apart", 430, false, false, 0, 0}));

TEST_F(SelectionChords, JoinCarriesForeignRecordsInFrontAndKeepsStemPlaces) {
  Chord(400);
  Chord(430, {136});
  LayOutStaff();
  const int type = StoFindTagType(kTagDyns);
  ASSERT_NE(StoInsertRecordAtX(store, 0, 415, StoObjectType(type).length, type), nullptr);
  SelectAll();
  const std::vector<int> stems = Offsets(kTagStem);
  const Rect16 first = BoxAt(stems[0]), second = BoxAt(stems[1]);
  ASSERT_EQ(Shape(), "vrte1 stem not~ dyns vrte1 stem not~ send");

  EXPECT_EQ(editor->JoinSelectedChords(0, false), 1);
  StoSeekStaff(store, 0, 0);
  // The dyns record stood between the two chords and now stands in front of the joined one, so the
  // stems and notes follow their chord record unbroken.
  EXPECT_EQ(Shape(), "dyns vrte2 stem not~ stem not~ send");
  const std::vector<int> after = Offsets(kTagStem);
  EXPECT_EQ(BoxAt(after[0]), first);
  EXPECT_EQ(BoxAt(after[1]), second);
  const Rect16 chord = BoxAt(Offsets(kTagVrte)[0]);
  EXPECT_LE(chord.left, first.left);
  EXPECT_GE(chord.right, second.right);
  EXPECT_EQ(qv::test::ScoreProblem(store), "");
}

TEST_F(SelectionChords, SeparateThenJoinRoundTrips) {
  // The chords are 8 apart and their stems 10 wide, so neighbouring boxes overlap by 2 as entered.
  // The steps come out as 128, 130, 132 and 134.
  for (int x : {400, 408, 416, 424}) Chord(x, {static_cast<int>(128 + (x - 400) / 4)});
  LayOutStaff();
  SelectAll();
  ASSERT_EQ(editor->JoinSelectedChords(0, true), 3);
  StoSeekStaff(store, 0, 0);
  const std::string joined = Shape();
  ASSERT_EQ(joined, "vrte4 stem not~ stem not~ stem not~ stem not~ send");
  const int chord = Offsets(kTagVrte)[0];
  const Rect16 before = BoxAt(chord);

  // The third stem alone selected: it takes the fourth with it.
  SelectAll(false);
  Rec(Offsets(kTagStem)[2])[field::kFlags] |= 1;
  EXPECT_EQ(editor->SeparateSelectedStems(), 1);
  StoSeekStaff(store, 0, 0);
  EXPECT_EQ(Shape(), "vrte2 stem not~ stem not~ vrte2 stem not~ stem not~ send");
  const std::vector<int> chords = Offsets(kTagVrte);
  EXPECT_GE(BoxAt(chords[1]).left, BoxAt(chords[0]).right - 1) << "the new chord stands right of the old";
  EXPECT_LE(BoxAt(chords[0]).right, before.right);
  EXPECT_EQ(qv::test::ScoreProblem(store), "");

  SelectAll();
  // A tolerance of 1000 takes in whatever gap the separation left, so the test does not hang on
  // its size.
  EXPECT_EQ(editor->JoinSelectedChords(1000, true), 1);
  StoSeekStaff(store, 0, 0);
  EXPECT_EQ(Shape(), joined);
  EXPECT_EQ(qv::test::ScoreProblem(store), "");
}

TEST_F(SelectionChords, SeparateRefusesAWholeSystem) {
  Chord(400);
  // Here the bit 0x80 is on the system, not on the staff: the whole system is marked, and the
  // command answers -1 instead of a count.
  store->cursors[0].pSystem[0] |= 0x80;
  EXPECT_EQ(editor->SeparateSelectedStems(), -1);
  store->cursors[0].pSystem[0] &= 0x7F;
}

TEST_F(SelectionChords, ExtendSelectionMarksWholeChords) {
  Chord(400);
  Chord(430, {136});
  Chord(460, {140});
  ASSERT_EQ(editor->JoinSelectedChords(1000, false), 0) << "nothing selected yet";
  SelectAll();
  ASSERT_EQ(editor->JoinSelectedChords(6, false), 0);
  ASSERT_EQ(editor->JoinSelectedChords(1000, false), 2);
  StoSeekStaff(store, 0, 0);
  Chord(600, {130});
  SelectAll(false);
  // Index 1 is the middle stem of the joined chord, index 3 the only stem of the chord at 600. The
  // chord records were cleared too, so their flags at the end come from the call below.
  Rec(Offsets(kTagStem)[1])[field::kFlags] |= 1;
  Rec(Offsets(kTagStem)[3])[field::kFlags] |= 1;
  EXPECT_EQ(editor->ExtendSelectionToChords(), 2);
  for (int off : Offsets(kTagStem)) EXPECT_TRUE(Rec(off)[field::kFlags] & 1) << off;
  for (int off : Offsets(kTagVrte)) EXPECT_TRUE(Rec(off)[field::kFlags] & 1) << off;
}

TEST_F(SelectionChords, SplitVoicesTurnsTwoNoteStemsIntoTwoStems) {
  Chord(400, {130, 134});
  Chord(600, {130, 134, 138});
  LayOutStaff();
  SelectAll();
  const std::uint8_t before = store->cursors[0].pStaff[layout::kStaffVoiceCounts];

  EXPECT_EQ(editor->SplitSelectedStems(), 1) << "a three-note stem is left alone";
  StoSeekStaff(store, 0, 0);
  EXPECT_EQ(Shape(), "vrte2 stem not~ stem not~ vrte1 stem not~ not~ not~ send");
  const std::vector<int> stems = Offsets(kTagStem);
  const std::uint8_t* up = Rec(stems[0]);
  const std::uint8_t* down = Rec(stems[1]);
  // The mask drops the two lowest flag bits. The first stem points up and keeps note 130, the
  // second points down with note 134, and both stay in one voice.
  EXPECT_EQ(up[field::kStemFlags] & 0xFC, 0x18);
  EXPECT_EQ(down[field::kStemFlags] & 0xFC, 0x14);
  EXPECT_EQ(up[field::kStemVoice], down[field::kStemVoice]);
  EXPECT_EQ(Rec(stems[0] + 36)[field::kNoteStep], 130);
  EXPECT_EQ(Rec(stems[1] + 36)[field::kNoteStep], 134);
  EXPECT_EQ(store->cursors[0].pStaff[layout::kStaffVoiceCounts], before + 1);
  EXPECT_EQ(qv::test::ScoreProblem(store), "");
  // Each stem now has one note: a second split finds nothing.
  EXPECT_EQ(editor->SplitSelectedStems(), 0);
}

}  // namespace
}  // namespace qv::notation::test
