/*
 * Checks chord-level stem operations on records laid directly into a staff: sorting a chord's
 * stems by height, swapping their places, finding the chord and stem that own a note, and the
 * commands that act on selected stems. The fixtures build chords as consecutive records, 24 bytes
 * for the chord, 36 for a stem and 18 for a note, so the tests reach a stem at chord + 24 and its
 * note at chord + 60. Expected results are read back from the stored boxes and voice bytes.
 */
#include <gtest/gtest.h>

#include "notation/tests/notation_fixture.h"

namespace qv::notation::test {
namespace {

// A chord of cursor 0's staff with a stem per entry: {top, bottom, voice}.
struct ChordStems : NotationScore {
  int chord = -1;
  // Record offsets in Build order. They stay valid while building because each later stem is
  // inserted behind the earlier ones.
  std::vector<int> stems;
  void Build(std::initializer_list<std::array<int, 3>> boxes) {
    chord = AddChord({400, {130}, 4});
    Rec(chord)[field::kVrteStemCount] = static_cast<std::uint8_t>(boxes.size());
    int at = chord + 24;
    bool first = true;
    for (auto [top, bottom, voice] : boxes) {
      // AddChord has already made the first stem and its note; only the further entries need
      // records inserted.
      if (!first) {
        StoSetCurrentRecord(store, 0, at);
        std::uint8_t* s = StoInsertRecord(store, 0, 36, StoFindTagType(kTagStem));
        s[field::kStemValue] = 4;
        // The high four bits hold the stem's note count, here the one note inserted next.
        s[field::kStemFlags] = 1 << 4 | field::kStemUp;
        StoSetCurrentRecord(store, 0, at + 36);
        StoInsertRecord(store, 0, 18, StoFindTagType(kTagNote))[field::kNoteStep] = 130;
      }
      first = false;
      PutRect(Rec(at), 8, Rect16{396, static_cast<std::int16_t>(top), 420, static_cast<std::int16_t>(bottom)});
      Rec(at)[field::kStemVoice] = static_cast<std::uint8_t>(voice);
      stems.push_back(at);
      at += 36 + 18;
    }
  }
  // Voices in record order, so a test sees how the sort rearranged the stems.
  std::vector<int> Voices() {
    std::vector<int> v;
    for (int s : StaffRecordView(store, 0).StemsOf(chord)) v.push_back(Rec(s)[field::kStemVoice]);
    return v;
  }
};

TEST_F(ChordStems, SortTopToBottomKeepingEqualCentres) {
  // The centres are 80, 20, 50 and 20. Voices 2 and 4 tie at 20 and must keep their order, which
  // gives 2, 4, 3, 1.
  Build({{60, 100, 1}, {0, 40, 2}, {30, 70, 3}, {0, 40, 4}});
  EXPECT_EQ(editor->SortChordStems(chord), 1);
  EXPECT_EQ(Voices(), (std::vector<int>{2, 4, 3, 1}));
  EXPECT_EQ(editor->SortChordStems(chord + 24), -1);  // a stem is no chord
}

TEST_F(ChordStems, SwapPutsOverlappingStemsSideBySide) {
  Build({{0, 80, 1}, {20, 100, 2}});
  // Build puts both stems at 396 to 420. Moving the second to 440 leaves a gap of 20 that the swap
  // must close.
  PutRect(Rec(stems[1]), 8, Rect16{440, 20, 460, 100});
  EXPECT_EQ(editor->SwapChordStems(0, false, chord), 1);
  // Overlapping: the left stem goes right after the other, whatever the gap.
  EXPECT_EQ(Rect16::FromRecord({Rec(stems[1]), 36}).left, 396);
  // The 20 is the other stem's width, 460 - 440.
  EXPECT_EQ(Rect16::FromRecord({Rec(stems[0]), 36}).left, 396 + 20);
  // Apart vertically: they exchange left edges.
  PutRect(Rec(stems[0]), 8, Rect16{396, 0, 420, 30});
  PutRect(Rec(stems[1]), 8, Rect16{440, 60, 460, 100});
  EXPECT_EQ(editor->SwapChordStems(0, false, chord), 1);
  EXPECT_EQ(Rect16::FromRecord({Rec(stems[1]), 36}).left, 396);
  EXPECT_EQ(Rect16::FromRecord({Rec(stems[0]), 36}).left, 440);
}

TEST_F(ChordStems, OneStemIsNotSwappedAndOwnersAreFound) {
  Build({{0, 80, 1}});
  EXPECT_EQ(editor->SwapChordStems(0, false, chord), 0);
  int c = -1, s = -1, n = -1;
  EXPECT_EQ(editor->FindChordOfObject(0, chord + 60, c, s, n), chord + 60);
  EXPECT_EQ(c, chord);
  EXPECT_EQ(s, chord + 24);
  EXPECT_EQ(n, chord + 60);
  EXPECT_EQ(NotaUnionChordRect(Rec(chord + 24), {0, 0, 5, 5}), 0);
  EXPECT_EQ(NotaUnionChordRect(Rec(chord), {0, 0, 5, 5}), 1);
}

// Chords of two apart stems at x, selected or not, in cursor 0's staff.
struct SelectedStems : NotationScore {
  // The second stem is 30 to the right and spans 50 to 80 against 0 to 30, so the two are apart
  // vertically and a swap exchanges left edges: the first stem goes from x to x + 30.
  int Chord(int x, bool selected, int stemCount = 2) {
    const int at = AddChord({x, {130}, 4});
    Rec(at)[field::kVrteStemCount] = static_cast<std::uint8_t>(stemCount);
    PutRect(Rec(at + 24), 8, Rect16{static_cast<std::int16_t>(x), 0, static_cast<std::int16_t>(x + 10), 30});
    if (stemCount == 2) {
      StoSetCurrentRecord(store, 0, at + 24 + 36 + 18);
      std::uint8_t* s = StoInsertRecord(store, 0, 36, StoFindTagType(kTagStem));
      s[field::kStemValue] = 4;
      PutRect(s, 8, Rect16{static_cast<std::int16_t>(x + 30), 50, static_cast<std::int16_t>(x + 40), 80});
    }
    if (selected) {
      Rec(at)[field::kFlags] |= field::kFlagSelected;
      for (int s : StaffRecordView(store, 0).StemsOf(at)) Rec(s)[field::kFlags] |= field::kFlagSelected;
    }
    return at;
  }
  int FirstStemLeft(int chord) { return Rect16::FromRecord({Rec(chord + 24), 36}).left; }
  // The selection commands pass over a staff without this bit, even when its chords are selected.
  void MarkStaff() { store->cursors[0].pStaff[layout::kStaffFlags] |= 0x80; }
};

TEST_F(SelectedStems, SwapCommandTakesTheFirstRunOfSelectedChords) {
  // Offsets move as chords go in: build from the right.
  const int last = Chord(900, true), gap = Chord(800, false), single = Chord(700, true, 1), second = Chord(600, true),
            first = Chord(500, true), before = Chord(400, false);
  (void)last, (void)gap, (void)single, (void)second, (void)first, (void)before;
  StaffRecordView view(store, 0);
  std::vector<int> chords;
  // The offsets Chord returned are stale by now, since each later chord went in further left;
  // walking the finished staff collects them afresh, in x order.
  for (int off = 0; off >= 0; off = view.Next(off))
    if (StoTagIs(view.At(off), kTagVrte)) chords.push_back(off);
  ASSERT_EQ(chords.size(), 6u);
  EXPECT_EQ(editor->SwapSelectedStems(), 0);  // nothing marked
  MarkStaff();
  EXPECT_EQ(editor->SwapSelectedStems(), 2);
  // The run 500, 600 (and the one-stem chord) swapped; 900 after the gap not.
  const int expected[] = {400, 530, 630, 700, 800, 900};
  for (std::size_t i = 0; i < chords.size(); ++i) EXPECT_EQ(FirstStemLeft(chords[i]), expected[i]) << i;
  EXPECT_EQ(StoGetStaffIndex(store, 0), 0);
  // A marked system takes every chord.
  store->cursors[0].pSystem[layout::kSystemFlags] |= 0x80;
  // Selection no longer counts: the five chords with two stems swap, the unselected 400 and 800
  // among them, and the one-stem chord at 700 still does not.
  EXPECT_EQ(editor->SwapSelectedStems(), 5);
}

TEST_F(SelectedStems, UserVoicesAreSetAndReleasedMeasureByMeasure) {
  const int b = Chord(700, true, 1);
  std::uint8_t* bar =
      StoInsertRecordAtX(store, 0, 600, StoObjectType(StoFindTagType(kTagBarl)).length, StoFindTagType(kTagBarl));
  ASSERT_NE(bar, nullptr);
  Chord(400, true, 1);
  Chord(300, false, 1);
  (void)b;
  MarkStaff();
  EXPECT_EQ(editor->SetSelectedStemsVoice(2), 2);
  StaffRecordView view(store, 0);
  std::vector<int> voices;
  for (int off = 0; off >= 0; off = view.Next(off))
    if (StoTagIs(view.At(off), kTagStem)) voices.push_back(Rec(off)[field::kStemVoice]);
  // Read from left to right: the unselected stem at 300 keeps 0, while the others get voice 2 plus
  // the 0x40 bit that marks a voice set by the user.
  EXPECT_EQ(voices, (std::vector<int>{0, 0x42, 0x42}));
  EXPECT_EQ(editor->ReleaseSelectedVoices(), 2);  // one measure each side of the barline
  voices.clear();
  for (int off = 0; off >= 0; off = view.Next(off))
    if (StoTagIs(view.At(off), kTagStem)) voices.push_back(Rec(off)[field::kStemVoice]);
  // Releasing clears only the 0x40 bit; the voice number 2 stays.
  EXPECT_EQ(voices, (std::vector<int>{0, 0x02, 0x02}));
}

}  // namespace
}  // namespace qv::notation::test
