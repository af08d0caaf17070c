#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "notation/edit/score_editor.h"
#include "notation/layout/tie_slur_records.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/palette_set.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "platform/gdi/fonts.h"
#include "score/objects/enf_document.h"
#include "score/store/cursors.h"
#include "score/store/geometry.h"
#include "score/store/records.h"

namespace qv::notation {
namespace {

// The curves sample's first staff: chords under one slur and chords
// outside it.
class StaffRelayout : public ::testing::Test {
 protected:
  void SetUp() override {
    gdi::RegisterFontFile(QV_MUSIC_FONT_FILE);
    ASSERT_TRUE(doc.ReadEnfFile(QV_CURVES_SAMPLE_FILE)) << doc.LastError();
    editor = std::make_unique<CScoreEditor>(doc.Header(), doc.Store(), &settings);
    editor->Activate();
    ScoreStore* store = doc.Store();
    StoResetCursor(store, 0);
    ASSERT_TRUE(StoSeekSection(store, 0, 0) && StoSeekPage(store, 0, 0) && StoSeekSystem(store, 0, 0) &&
                StoSeekStaff(store, 0, 0));
    StaffRecordView staff(store, 0);
    for (int off = 0; off >= 0; off = staff.Next(off)) {
      const std::uint8_t* r = staff.At(off);
      if (StoTagIs(r, kTagSlur)) slur = off;
      if (StoTagIs(r, kTagSlurEnd)) slurEnd = off;
      if (StoTagIs(r, kTagVrte)) chords.push_back(off);
    }
    ASSERT_GE(slur, 0);
    ASSERT_GT(slurEnd, slur);
  }
  std::uint8_t* At(int offset) { return StaffRecordView(doc.Store(), 0).At(offset); }
  std::vector<int> Points() {
    std::vector<int> p;
    for (std::size_t i = 0; i < 8; ++i) p.push_back(GetS16(At(slur), kCurvePointWords + 2 * i));
    return p;
  }
  // The slur flattened to a line and the first stem of each chord turned
  // the wrong way, as stale geometry would leave them.
  void Disturb() {
    for (std::size_t i = 2; i < 6; ++i) Set16(At(slur), kCurvePointWords + 2 * i, 0);
    for (int chord : chords) {
      const std::vector<int> stems = StaffRecordView(doc.Store(), 0).StemsOf(chord);
      if (stems.empty()) continue;
      std::uint8_t& flags = At(stems.front())[field::kStemFlags];
      flags = static_cast<std::uint8_t>(flags ^ (field::kStemUp | field::kStemDown));
    }
  }
  std::uint8_t StemFlags(int chord) {
    const std::vector<int> stems = StaffRecordView(doc.Store(), 0).StemsOf(chord);
    return stems.empty() ? 0 : At(stems.front())[field::kStemFlags];
  }
  void Select(int chord) { At(chord)[field::kFlags] |= field::kFlagSelected; }
  // The slur flattened to a line; the last chord under it (-1 when none).
  int FlattenedSlurChord() {
    for (std::size_t i = 2; i < 6; ++i) Set16(At(slur), kCurvePointWords + 2 * i, 0);
    int inside = -1;
    for (int chord : chords)
      if (chord > slur && chord < slurEnd) inside = chord;
    return inside;
  }

  CEnfDocument doc;
  NotationSettings settings;
  std::unique_ptr<CScoreEditor> editor;
  int slur = -1, slurEnd = -1;
  std::vector<int> chords;
};

TEST_F(StaffRelayout, SelectedChordsAreLaidOutAndOnlyTheSlursOverThemReshaped) {
  int inside = -1, outside = -1;
  for (int chord : chords) (chord > slur && chord < slurEnd ? inside : outside) = chord;
  ASSERT_GE(inside, 0);
  ASSERT_GE(outside, 0);
  const std::uint8_t insideFlags = StemFlags(inside), outsideFlags = StemFlags(outside);

  Disturb();
  const std::vector<int> flat = Points();
  Select(outside);
  EXPECT_EQ(editor->RelayoutChordsAndSlurs(false, 1), 1);
  EXPECT_EQ(StemFlags(outside), outsideFlags);
  EXPECT_NE(StemFlags(inside), insideFlags);  // not selected: left alone
  EXPECT_EQ(Points(), flat);                  // no chord under it changed

  Select(inside);
  EXPECT_EQ(editor->RelayoutChordsAndSlurs(false, 1), 2);
  EXPECT_EQ(StemFlags(inside), insideFlags);
  EXPECT_NE(Points(), flat);
  // The reshaped slur bends away from the line between its ends.
  const std::vector<int> p = Points();
  EXPECT_NE(p[3], p[1] + (p[7] - p[1]) * (p[2] - p[0]) / std::max(1, p[6] - p[0]));
}

// Flip Stem on a chord under the slur shapes the slur again over it.
TEST_F(StaffRelayout, FlipStemReshapesTheSlurOverTheTurnedChord) {
  const int inside = FlattenedSlurChord();
  ASSERT_GE(inside, 0);
  const std::vector<int> flat = Points();
  Select(inside);
  const std::vector<int> stems = StaffRecordView(doc.Store(), 0).StemsOf(inside);
  ASSERT_FALSE(stems.empty());
  At(stems.front())[field::kFlags] |= field::kFlagSelected;
  doc.Store()->cursors[0].pStaff[0] |= 0x80;  // the staff holds a selection
  const std::uint8_t before = StemFlags(inside);
  EXPECT_EQ(editor->FlipSelectedStems(), 1);
  EXPECT_NE(StemFlags(inside), before);
  EXPECT_NE(Points(), flat);
}

// A note moved with the Cluster tool under a slur: the slur is shaped again
// over its chords, and the chord keeps its own selection mark.
TEST_F(StaffRelayout, AClusterMoveUnderASlurReshapesIt) {
  const int inside = FlattenedSlurChord();
  ASSERT_GE(inside, 0);
  const std::vector<int> flat = Points();
  const std::vector<int> stems = StaffRecordView(doc.Store(), 0).StemsOf(inside);
  ASSERT_FALSE(stems.empty());
  const std::vector<std::uint8_t*> notes = StaffRecordView(doc.Store(), 0).NotesOf(stems.front());
  ASSERT_FALSE(notes.empty());
  StaffMetrics m;
  Rect staff;
  ASSERT_TRUE(editor->LoadStaffMetrics(0, nullptr, m));
  ASSERT_TRUE(editor->GetStaffRect(0, &staff));
  const Rect16 box = GetRect(At(stems.front()), 8);
  // Staff steps count half spaces up from 128 on the bottom line (136 the top).
  const int step = notes.front()[field::kNoteStep];
  const int x = staff.left + (box.left + box.right) / 2, y = staff.top + (136 - step) * m.pageSpacing / 2;
  NotaPalettes().SetFlagBits(edit_mode::kModeMask, edit_mode::kChange);
  EXPECT_EQ(editor->ApplyClusterAt(palette::kCluster, Rect{x, y, x, y - 3 * m.pageSpacing}), 2);
  NotaPalettes().SetFlagBits(edit_mode::kModeMask, edit_mode::kInsert);
  EXPECT_NE(Points(), flat);
  EXPECT_FALSE(At(inside)[field::kFlags] & field::kFlagSelected);
}

// A click with no symbol on a note head lays out the head's chord even where
// a later chord's stale box covers the head; a press of the right button
// lays out nothing.
TEST_F(StaffRelayout, TheHeadUnderTheClickChoosesTheChordAndOnlyTheLeftButtonActs) {
  ASSERT_GE(chords.size(), 2u);
  const int first = chords[0], second = chords[1];
  const std::vector<int> stems = StaffRecordView(doc.Store(), 0).StemsOf(first);
  ASSERT_FALSE(stems.empty());
  const std::vector<std::uint8_t*> notes = StaffRecordView(doc.Store(), 0).NotesOf(stems.front());
  ASSERT_FALSE(notes.empty());
  Rect staff, head;
  ASSERT_TRUE(editor->GetStaffRect(0, &staff));
  ASSERT_TRUE(editor->GetNoteHeadRect(0, first, stems.front(), static_cast<int>(notes.front() - At(0)), head));
  const int x = staff.left + (head.left + head.right) / 2, y = staff.top + (head.top + head.bottom) / 2;
  // The first chord's stem left too long, the second's turned round and its
  // box stretched back over the first chord.
  const Rect16 stem = GetRect(At(stems.front()), record_field::kBox);
  Rect16 longer = stem;
  longer.top = static_cast<std::int16_t>(longer.top - 40);
  longer.bottom = static_cast<std::int16_t>(longer.bottom + 40);
  PutRect(At(stems.front()), record_field::kBox, longer);
  const std::vector<int> secondStems = StaffRecordView(doc.Store(), 0).StemsOf(second);
  ASSERT_FALSE(secondStems.empty());
  At(secondStems.front())[field::kStemFlags] ^= field::kStemUp | field::kStemDown;
  const std::uint8_t secondTurned = StemFlags(second);
  Rect16 over = GetRect(At(first), record_field::kBox);
  over.right = GetRect(At(second), record_field::kBox).right;
  PutRect(At(second), record_field::kBox, over);

  EXPECT_EQ(editor->RelayoutObjectAt(x, y, false), -1);
  EXPECT_EQ(GetRect(At(stems.front()), record_field::kBox).bottom, longer.bottom);

  EXPECT_EQ(editor->RelayoutObjectAt(x, y), 4);
  EXPECT_EQ(GetRect(At(stems.front()), record_field::kBox).top, stem.top);
  EXPECT_EQ(GetRect(At(stems.front()), record_field::kBox).bottom, stem.bottom);
  EXPECT_EQ(StemFlags(second), secondTurned);
}

TEST_F(StaffRelayout, AllLaysOutEveryChordOfTheStaff) {
  Disturb();
  EXPECT_EQ(editor->RelayoutChordsAndSlurs(true, 1), static_cast<int>(chords.size()));
}

}  // namespace
}  // namespace qv::notation
