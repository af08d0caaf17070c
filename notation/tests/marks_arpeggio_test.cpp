#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notation/edit/chord_mover.h"
#include "notation/edit/palette_dispatch.h"
#include "notation/metrics/clef_tables.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/palette_set.h"
#include "notation/palette/inserter_registry.h"
#include "notation/tests/marks_lines_fixture.h"
#include "notation/tests/notation_fixture.h"
#include "score/objects/symbol_catalog.h"
#include "score/store/history.h"
#include "score/store/record_fields.h"

namespace qv::notation::test {
namespace {

using namespace marks;

// Staff 1's rectangle, cursor 0 left where it was.
Rect LowerStaff(CScoreEditor& editor) {
  Rect lower;
  CCursorGuard back(&editor, 0, true);
  editor.SeekStaff(0, 1);
  editor.GetStaffRect(0, &lower);
  return lower;
}

// A lone note takes no arpeggio of its own; over two staves it joins the
// chord below.
TEST_F(Marks, ALoneNoteTakesNoArpeggio) {
  const int chord = AddChord({600, {128}});
  LayOutStaves({0});
  const Rect16 vb = BoxAt(chord);
  settings.editMode = kModeInsert;
  EXPECT_EQ(editor->InsertArpeggio(palette::kArpeggio, Tool(vb.left - 30, 0, vb.left + 5, 80)), 0);
  EXPECT_EQ(CountTag(kTagArpg), 0);
  EXPECT_FALSE(Rec(StaffRecordView(store, 0).Next(chord))[field::kStemArpeggio] & 0x80);
}

TEST_F(Marks, ArpeggiosCoverTheDraggedChordsInOneOrTwoStaves) {
  const int chord = AddChord({600, {120, 128, 136}});
  StoSeekStaff(store, 0, 1);
  qv::test::AddChord(store, 600, 0, {124, 132}, false, 4);
  StoSeekStaff(store, 0, 0);
  LayOutStaves({0, 1});
  Record();
  const auto blocks = UsedBlocks();
  const Rect lower = LowerStaff(*editor);
  const Rect16 vb = BoxAt(chord);
  settings.editMode = kModeInsert;
  // One staff, dragged downwards: plain.
  ASSERT_EQ(editor->InsertArpeggio(palette::kArpeggio, Tool(vb.left - 30, 0, vb.left + 5, 80)), 2);
  int arpg = FindTag(kTagArpg);
  ASSERT_GT(arpg, chord);
  EXPECT_TRUE(StoTagIs(Rec(StaffRecordView(store, 0).Next(arpg)), kTagStem));
  EXPECT_EQ(Rec(arpg)[arpg_field::kStyle], 0);
  EXPECT_EQ(Rec(arpg)[arpg_field::kFirstStaff], Rec(arpg)[arpg_field::kSecondStaff]);
  EXPECT_TRUE(Rec(StaffRecordView(store, 0).Next(arpg))[field::kStemArpeggio] & 0x80);
  settings.editMode = kModeDeleteGroup;
  const Rect16 ab = BoxAt(arpg);
  ASSERT_EQ(editor->InsertArpeggio(palette::kArpeggio, Tool(ab.left, ab.top + 2, ab.left, ab.top + 2)), 2);
  EXPECT_EQ(CountTag(kTagArpg), 0);
  EXPECT_FALSE(Rec(StaffRecordView(store, 0).Next(chord))[field::kStemArpeggio] & 0x80);
  // Two staves, dragged upwards: the arrow, one link id in both staves.
  settings.editMode = kModeInsert;
  const Rect up{staff.left + vb.left - 30, lower.top + 60, staff.left + vb.left + 5, staff.top};
  ASSERT_EQ(editor->InsertArpeggio(palette::kArpeggio, up), 3);
  arpg = FindTag(kTagArpg);
  ASSERT_GE(arpg, 0);
  EXPECT_EQ(Rec(arpg)[arpg_field::kStyle], 1);
  EXPECT_EQ(Rec(arpg)[arpg_field::kFirstStaff], 0);
  EXPECT_EQ(Rec(arpg)[arpg_field::kSecondStaff], 1);
  const int id = Get16(Rec(arpg), arpg_field::kLinkId);
  StoSeekStaff(store, 0, 1);
  const int other = FindTag(kTagArpg);
  ASSERT_GE(other, 0);
  EXPECT_EQ(Get16(Rec(other), arpg_field::kLinkId), id);
  StoSeekStaff(store, 0, 0);
  // Undoing every step gives both staves back byte for byte.
  UndoAll();
  EXPECT_EQ(UsedBlocks(), blocks);
}

// A chord dropped past the next chord takes the chord its arpeggio links it
// to in the other staff along: both are filed after the next chords.
TEST_F(Marks, ADroppedChordFilesItsArpeggioPartnerToo) {
  const int chord = AddChord({600, {120, 128, 136}});
  AddChord({1000, {128}});
  StoSeekStaff(store, 0, 1);
  qv::test::AddChord(store, 600, 0, {124, 132}, false, 4);
  qv::test::AddChord(store, 1000, 0, {128}, false, 4);
  StoSeekStaff(store, 0, 0);
  LayOutStaves({0, 1});
  const Rect lower = LowerStaff(*editor);
  const Rect16 vb = BoxAt(chord);
  settings.editMode = kModeInsert;
  ASSERT_EQ(editor->InsertArpeggio(palette::kArpeggio,
                                   {staff.left + vb.left - 30, lower.top + 60, staff.left + vb.left + 5, staff.top}),
            3);
  // The drag moved both chords 600 to the right.
  const auto shift = [&](int staffIndex) {
    StoSeekStaff(store, 0, staffIndex);
    StaffRecordView view(store, 0);
    for (int off = FindTag(kTagVrte); off >= 0; off = view.Next(off)) {
      std::uint8_t* r = view.At(off);
      if (off != FindTag(kTagVrte) && StoTagIs(r, kTagVrte)) break;
      if (!StoHasRect(r)) continue;
      Rect16 b = GetRect(r, record_field::kBox);
      b.left = static_cast<std::int16_t>(b.left + 600);
      b.right = static_cast<std::int16_t>(b.right + 600);
      PutRect(r, record_field::kBox, b);
    }
  };
  shift(1);
  shift(0);
  editor->m_grabbedRecord = FindTag(kTagVrte);
  editor->m_grabFamily = palette::kNoteBreve;
  ASSERT_EQ(editor->DropGrabbedObject(nullptr, true, nullptr), 1);
  for (int s : {0, 1}) {
    StoSeekStaff(store, 0, s);
    EXPECT_GT(BoxAt(FindTag(kTagVrte, 1)).left, BoxAt(FindTag(kTagVrte, 0)).left) << "staff " << s;
  }
}

// A note of another value entered into a chord under an arpeggio gets its
// own stem, and the arpeggio covers that stem too.
TEST_F(Marks, ANewStemInAnArpeggiatedChordIsCoveredByIt) {
  const int chord = AddChord({600, {120, 128, 136}});
  LayOutStaves({0});
  settings.editMode = kModeInsert;
  const Rect16 vb = BoxAt(chord);
  ASSERT_EQ(editor->InsertArpeggio(palette::kArpeggio, Tool(vb.left - 30, 0, vb.left + 5, 80)), 2);
  NotaPalettes().SetFlagBits(edit_mode::kModeMask, edit_mode::kInsert);
  // Step 132, between the chord's heads.
  ASSERT_EQ(editor->InsertNoteOrRest(0, palette::kNoteEighth, Page((vb.left + vb.right) / 2, 40)), 3);
  StaffRecordView view(store, 0);
  int stems = 0;
  for (int off = 0; off >= 0; off = view.Next(off))
    if (StoTagIs(view.At(off), kTagStem)) {
      ++stems;
      EXPECT_TRUE(view.At(off)[field::kStemArpeggio] & 0x80) << off;
    }
  EXPECT_EQ(stems, 2);
}

// A chord left with one note by the Cluster tool loses its arpeggio, and its
// stem the mark of one.
TEST_F(Marks, AChordLeftWithOneNoteLosesItsArpeggio) {
  const int chord = AddChord({600, {120, 136}});
  LayOutStaves({0});
  settings.editMode = kModeInsert;
  const Rect16 vb = BoxAt(chord);
  ASSERT_EQ(editor->InsertArpeggio(palette::kArpeggio, Tool(vb.left - 30, 0, vb.left + 5, 80)), 2);
  ASSERT_EQ(CountTag(kTagArpg), 1);
  NotaPalettes().SetFlagBits(edit_mode::kModeMask, edit_mode::kDeleteGroup);
  // Step 136, the top line.
  const Point top = Page((vb.left + vb.right) / 2, 0);
  const int deleted = editor->ApplyClusterAt(palette::kCluster, Rect{top.x, top.y, top.x, top.y});
  NotaPalettes().SetFlagBits(edit_mode::kModeMask, edit_mode::kInsert);
  ASSERT_EQ(deleted, 2);
  EXPECT_EQ(CountTag(kTagArpg), 0);
  const int stem = FindTag(kTagStem);
  ASSERT_GE(stem, 0);
  EXPECT_FALSE(Rec(stem)[field::kStemArpeggio] & 0x80);
  EXPECT_EQ(qv::test::StaffProblem(store->cursors[0].pStaff), "");
}

// A drag at a selected chord puts one arpeggio over the selected chords of
// both staves; undo gives both staves back byte for byte.
constexpr std::uint8_t kMarkedRecord = 0x02;

TEST_F(Marks, RelayoutAtAnArpeggioFitsItToItsChordAgain) {
  const int chord = AddChord({600, {120, 128, 136}});
  LayOutStaves({0});
  settings.editMode = kModeInsert;
  const Rect16 vb = BoxAt(chord);
  ASSERT_EQ(editor->InsertArpeggio(palette::kArpeggio, Tool(vb.left - 30, 0, vb.left + 5, 80)), 2);
  const int arpg = FindTag(kTagArpg);
  const Rect16 fitted = BoxAt(arpg);
  Record();
  // A box left stale by an edit elsewhere: far taller than its chord.
  Rect16 stale = fitted;
  stale.top = static_cast<std::int16_t>(stale.top - 40);
  stale.bottom = static_cast<std::int16_t>(stale.bottom + 40);
  PutRect(Rec(arpg), record_field::kBox, stale);
  EXPECT_EQ(editor->RelayoutArpeggio(-1), -1);
  const Point at = Page((stale.left + stale.right) / 2, stale.top + 5);
  EXPECT_GT(editor->RelayoutObjectAt(at.x, at.y), 0);
  EXPECT_EQ(BoxAt(arpg).top, fitted.top);
  EXPECT_EQ(BoxAt(arpg).bottom, fitted.bottom);
}

TEST_F(Marks, AnArpeggioDraggedAtTheSelectionCoversEverySelectedChord) {
  const int chord = AddChord({600, {120, 128}});
  StoSeekStaff(store, 0, 1);
  const int lower = qv::test::AddChord(store, 600, 0, {124, 132}, false, 4);
  StoSeekStaff(store, 0, 0);
  LayOutStaves({0, 1});
  for (int k : {1, 0}) {
    StoSeekStaff(store, 0, k);
    store->cursors[0].pStaff[layout::kStaffFlags] |= 0x80;
    const int v = k == 0 ? chord : lower;
    Rec(v)[record_field::kFlags] |= 1;
    Rec(v + 24)[record_field::kFlags] |= 1;
  }
  Record();
  const auto blocks = UsedBlocks();
  settings.arpeggioPlayback = 64;
  settings.editMode = kModeInsert;
  const Rect16 vb = BoxAt(chord);
  // Dragged in the upper staff alone, downwards: the plain style.
  ASSERT_EQ(editor->InsertArpeggio(palette::kArpeggio, Tool(vb.left - 30, 0, vb.left + 5, 40)), 3);
  for (int k : {0, 1}) {
    StoSeekStaff(store, 0, k);
    const int arpg = FindTag(kTagArpg);
    ASSERT_GE(arpg, 0) << k;
    EXPECT_EQ(Rec(arpg)[arpg_field::kFirstStaff], 0);
    EXPECT_EQ(Rec(arpg)[arpg_field::kSecondStaff], 1);
    EXPECT_EQ(Rec(arpg)[arpg_field::kStyle], 0);
    EXPECT_EQ(Rec(arpg)[arpg_field::kPlayback], 64);
  }
  StoSeekStaff(store, 0, 0);
  EXPECT_EQ(Rec(chord)[record_field::kFlags] & kMarkedRecord, 0) << "marked only when new objects are";
  UndoAll();
  EXPECT_EQ(UsedBlocks(), blocks);
  // Marking new objects marks the chords of both staves.
  settings.editMode = kModeInsert | kModeHiddenSymbols;
  ASSERT_EQ(editor->InsertArpeggio(palette::kArpeggio, Tool(vb.left - 30, 0, vb.left + 5, 40)), 3);
  for (int k : {0, 1}) {
    StoSeekStaff(store, 0, k);
    EXPECT_NE(Rec(k == 0 ? chord : lower)[record_field::kFlags] & kMarkedRecord, 0) << k;
  }
  StoSeekStaff(store, 0, 0);
  UndoAll();
  EXPECT_EQ(UsedBlocks(), blocks);
}

// A selected chord dragged sideways takes along the chord its two-staff
// arpeggio joins it to, selected or not, which is not dragged twice.
TEST_F(Marks, AMovedChordTakesItsArpeggioPartnerAlong) {
  const int chord = AddChord({600, {120, 128}});
  StoSeekStaff(store, 0, 1);
  const int lower = qv::test::AddChord(store, 600, 0, {124, 132}, false, 4);
  StoSeekStaff(store, 0, 0);
  LayOutStaves({0, 1});
  Rect below;
  {
    CCursorGuard back(&*editor, 0, true);
    editor->SeekStaff(0, 1);
    editor->GetStaffRect(0, &below);
  }
  settings.editMode = kModeInsert;
  const Rect16 vb = BoxAt(chord);
  ASSERT_EQ(editor->InsertArpeggio(palette::kArpeggio, Rect{staff.left + vb.left - 30, below.top + 60,
                                                            staff.left + vb.left + 5, staff.top}),
            3);
  Record();
  auto left = [&](int s, int off) {
    CCursorGuard back(&*editor, 0, true);
    editor->SeekStaff(0, s);
    return static_cast<int>(BoxAt(off).left);
  };
  for (const bool lowerSelected : {false, true}) {
    StoSeekStaff(store, 0, 1);
    if (lowerSelected) Rec(lower)[record_field::kFlags] |= 1;
    StoSeekStaff(store, 0, 0);
    Rec(chord)[record_field::kFlags] |= 1;
    const auto blocks = UsedBlocks();
    const int upperBefore = left(0, chord), lowerBefore = left(1, lower);
    const Rect16 box = BoxAt(chord);
    const int x = staff.left + (box.left + box.right) / 2, y = staff.top + (box.top + box.bottom) / 2;
    ChordMover mover;
    ASSERT_EQ(mover.Begin(*editor, x, y), 1) << lowerSelected;
    EXPECT_EQ(mover.Count(), 1u) << lowerSelected;
    constexpr int kStep = 40;
    gdi::Rect repaint;
    ASSERT_EQ(mover.Track(x + kStep, &repaint), 1) << lowerSelected;
    EXPECT_EQ(left(0, chord) - upperBefore, kStep) << lowerSelected;
    EXPECT_EQ(left(1, lower) - lowerBefore, kStep) << lowerSelected;
    EXPECT_EQ(mover.End(&repaint), 1) << lowerSelected;
    StoSeekStaff(store, 0, 1);
    const int lowerAfter = FindTag(kTagVrte);
    ASSERT_GE(lowerAfter, 0);
    EXPECT_GT(left(1, lowerAfter), lowerBefore) << lowerSelected;
    StoSeekStaff(store, 0, 0);
    // One step takes both staves back.
    UndoAll();
    EXPECT_EQ(UsedBlocks(), blocks) << lowerSelected;
  }
}

}  // namespace
}  // namespace qv::notation::test
