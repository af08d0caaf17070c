/*
 * Checks selection by rectangle: picking stems with a band, marking whole systems, taking the area
 * to repaint and reading the measure range. The fixture puts a chord with the same boxes in each
 * of two systems, so only the page position tells them apart. Bands and repaint boxes are in page
 * units, record boxes are relative to their staff. SelectRecordsInRect and MarkSystemsInRect
 * replace the band with the area to repaint, and TakeInvalidRect gives that area and clears the
 * selection.
 */
#include <gtest/gtest.h>

#include "notation/tests/notation_fixture.h"
#include "score/store/blocks.h"

namespace qv::notation::test {
namespace {

// Two systems on the page, each with two staves; chords in staff 0 of the
// first and of the second system.
struct Selection : NotationScore {
  // Offsets of the two chord records. Each holds in its own system's staff 0 alone, so Open must
  // bring cursor 0 there before Rec uses it.
  int first = -1, second = -1;
  Selection() {
    first = AddChord({400, {130}, 4});
    Open(0, 0, 0, -1);
    EXPECT_EQ(StoInsertSystem(header.get(), store, 1, Rect16{0, 500, 2000, 900}), 1);
    StoBuildStavesFromLayout(store);
    Open(0, 0, 1, -1);
    for (int s = StoGetStaffCount(store, 0) - 1; s >= 0; --s) {
      StoSeekStaff(store, 0, s);
      PutRect(store->cursors[0].pStaff, layout::kStaffRect,
              Rect16{100, static_cast<std::int16_t>(600 + 160 * s), 2400, static_cast<std::int16_t>(680 + 160 * s)});
    }
    StoSeekStaff(store, 0, 0);
    second = qv::test::AddChord(store, 400, 2, {130});
    for (int system : {0, 1}) {
      Open(0, 0, system, 0);
      // Added to the staff's corner, this stem box gives page units: from 100, 100 in the first
      // system it is 496, 110, 520, 170; from 100, 600 in the second, 496, 610, 520, 670.
      PutRect(Rec(system ? second + 24 : first + 24), 8, Rect16{396, 10, 420, 70});
      PutRect(Rec(system ? second : first), 8, Rect16{390, 0, 430, 80});
    }
    Open(0, 0, 0, 0);
  }
  std::uint8_t PageFlags() { return store->cursors[0].pPage[0]; }
};

TEST_F(Selection, BandSelectsInTheFirstSystemThatYieldsAndTakesItBack) {
  ASSERT_EQ(StoGetSystemCount(store, 0), 2);
  Rect band{600, 0, 2000, 1000};  // right of both chords
  // 1 means that nothing was found, and the band is emptied; 2 means that a stem was hit.
  EXPECT_EQ(editor->SelectRecordsInRect(0, band, false, 4), 1);
  EXPECT_EQ(band, Rect{});
  Rect both{0, 0, 2500, 1000};
  EXPECT_EQ(editor->SelectRecordsInRect(0, both, false, 4), 2);  // the stem of the first system only
  EXPECT_EQ(both, (Rect{496, 110, 520, 170}));
  EXPECT_TRUE(Rec(first)[field::kFlags] & field::kFlagSelected);  // its chord record too
  EXPECT_TRUE(PageFlags() & 0x40);
  EXPECT_EQ(editor->CountSelectedStems(0), 1);
  Rect repaint;
  EXPECT_EQ(editor->TakeInvalidRect(0, &repaint), 2);  // the chord record adds no box
  EXPECT_EQ(repaint, (Rect{496, 110, 520, 170}));
  EXPECT_FALSE(Rec(first)[field::kFlags] & field::kFlagSelected);
  EXPECT_FALSE(Rec(first + 24)[field::kFlags] & field::kFlagSelected);
  EXPECT_FALSE(PageFlags() & 0x40);
  EXPECT_EQ(editor->CountSelectedStems(0), 0);
}

TEST_F(Selection, SecondSystemIsFoundWhenTheFirstYieldsNothing) {
  Rect band{0, 550, 2500, 1000};
  EXPECT_EQ(editor->SelectRecordsInRect(0, band, false, 4), 2);
  EXPECT_EQ(band, (Rect{496, 610, 520, 670}));
}

TEST_F(Selection, VoiceFilterMarksTheStaffButNotAStemOfAnotherVoice) {
  Open(0, 0, 1, 0);
  Rect band{0, 550, 2500, 1000};
  EXPECT_EQ(editor->SelectRecordsInRect(0, band, false, 1), 2);  // the voice-2 stem still counts
  EXPECT_EQ(band, (Rect{496, 610, 520, 670}));
  EXPECT_FALSE(Rec(second + 24)[field::kFlags] & field::kFlagSelected);
  EXPECT_TRUE(store->cursors[0].pStaff[0] & 0x80);
}

TEST_F(Selection, ChordRecordsAloneGiveAnEmptyRepaintButAreCleared) {
  Rec(first)[field::kFlags] |= field::kFlagSelected;
  store->cursors[0].pSystem[0] |= 0x40;
  store->cursors[0].pPage[0] |= 0x40;
  // A non-empty start value shows that the call empties the box itself.
  Rect repaint{1, 1, 2, 2};
  EXPECT_EQ(editor->TakeInvalidRect(0, &repaint), 1);
  EXPECT_EQ(repaint, Rect{});
  EXPECT_FALSE(Rec(first)[field::kFlags] & field::kFlagSelected);
}

TEST_F(Selection, WholeSystemsFromABandOverTwo) {
  // The band ends at 700, inside the second system, which runs from 500 to 900; both systems are
  // still taken whole.
  Rect band{50, 50, 1900, 700};
  EXPECT_EQ(editor->RectCoversSystems(0, band), 1);
  EXPECT_EQ(editor->RectCoversSystems(0, Rect{300, 10, 500, 300}), 0);  // inside one system
  EXPECT_EQ(editor->MarkSystemsInRect(0, band), 1);
  EXPECT_EQ(band, (Rect{0, 0, 2000, 900}));
  EXPECT_EQ(editor->m_markedBlockCount, 2);
  EXPECT_EQ(editor->GetSelectedMeasureRange(0), 0u);  // whole systems of one measure each: high drops below low
  Rect repaint;
  EXPECT_EQ(editor->TakeInvalidRect(0, &repaint), 1);
  EXPECT_EQ(repaint, (Rect{0, 0, 2000, 900}));
  EXPECT_EQ(editor->m_markedBlockCount, 0);
}

TEST_F(Selection, MeasureRangeReadsBarlineWordsAsTheirMagnitude) {
  std::uint8_t* bar =
      StoInsertRecordAtX(store, 0, 600, StoObjectType(StoFindTagType(kTagBarl)).length, StoFindTagType(kTagBarl));
  ASSERT_NE(bar, nullptr);
  Set16(bar, 20, -7);
  qv::test::AddChord(store, 800, 0, {130}, true);
  // The range packs the last measure in the high 16 bits and the first in the low 16. The chord
  // behind the barline takes its 7 from the -7; the one in front of it, selected next, counts as
  // measure 1.
  EXPECT_EQ(editor->GetSelectedMeasureRange(0), 7u << 16 | 7u);
  Rec(first + 24)[field::kFlags] |= field::kFlagSelected;
  EXPECT_EQ(editor->GetSelectedMeasureRange(0), 7u << 16 | 1u);
}

}  // namespace
}  // namespace qv::notation::test
