// Whole pieces and measures entered from the palette, the cluster tool and
// the whole rests of empty measures.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notation/edit/note_playback.h"
#include "notation/edit/note_request.h"
#include "notation/edit/palette_dispatch.h"
#include "notation/layout/beam_group.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/palette_set.h"
#include "notation/palette/inserter_registry.h"
#include "notation/tests/notation_fixture.h"
#include "notation/tests/note_entry_fixture.h"
#include "score/objects/object_services.h"
#include "score/store/blocks.h"
#include "score/store/history.h"
#include "score/store/notes.h"
#include "score/store/record_fields.h"

namespace qv::notation::test {
namespace {

using namespace note_entry;

using namespace palette;

// A short two-staff piece entered by palette actions alone, then every step
// undone: the empty score comes back byte for byte.
TEST_F(NoteEntry, PieceFromPaletteActionsUndoesToTheEmptyScore) {
  NotaRegisterAllInserters();
  const auto staves = [&] { return StaffBlocks(); };
  const auto empty = staves();
  const int lower = 260;  // staff 1's top
  struct Step {
    int id;
    std::uint32_t mode;
    int staff;
    Rect at;
    int result;
  };
  const Step steps[] = {
      {kNoteQuarter, edit_mode::kInsert, 0, {400, YOf(2), 400, YOf(2)}, 3},
      {kNoteQuarter, edit_mode::kInsert, 0, {600, YOf(2), 600, YOf(2)}, 3},
      {kNoteBreve + 2, edit_mode::kInsert, 0, {800, YOf(5), 800, YOf(5)}, 3},
      {kSharp, edit_mode::kInsert, 0, {800, YOf(5), 800, YOf(5)}, 2},
      {kTie, edit_mode::kInsert, 0, {400, YOf(2), 400, YOf(2)}, 4},
      {kSlur, edit_mode::kInsert, 0, {380, YOf(2), 820, YOf(5)}, 2},
      {kBarlineSingle, edit_mode::kInsert, 0, {1000, YOf(4), 1000, YOf(4)}, 3},
      {kClefTreble + 1, edit_mode::kInsert, 1, {1100, lower + 40, 1100, lower + 40}, 3},
      {kRestBreve + 1, edit_mode::kInsert, 1, {500, lower + 40, 500, lower + 40}, 3},
      {kNoteBreve + 2, edit_mode::kInsert, 1, {1300, lower + 30, 1300, lower + 30}, 3},
  };
  int done = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.id);
    store = StoGetCurrentStore(header.get());
    editor->SetStore(store);
    Open(0, 0, 0, s.staff);
    Mode(s.mode);
    Rect at = s.at;
    const int result = editor->ApplyToolAndInvalidate(s.id, &at, nullptr);
    EXPECT_EQ(result != 0, s.result != 0);
    done += result != 0;
  }
  EXPECT_EQ(done, static_cast<int>(std::size(steps)));
  const auto full = staves();
  EXPECT_NE(full, empty);
  ScoreStore* field = StoGetCurrentStore(header.get());
  for (int guard = 0; StoCanUndo(header.get()) && guard < 100; ++guard) ASSERT_NE(StoUndo(header.get(), &field), 0);
  EXPECT_EQ(staves(), empty);
  // Redone, QV_NOTES_PIECE_FILE keeps it as a score file.
  for (int guard = 0; StoCanRedo(header.get()) && guard < 100; ++guard) ASSERT_NE(StoRedo(header.get(), &field), 0);
  EXPECT_EQ(staves(), full);
  store = StoGetCurrentStore(header.get());
  editor->SetStore(store);
  Open(0, 0, 0, 0);
  WriteSampleIfAsked("QV_NOTES_PIECE_FILE");
}

// The empty two-staff score, for entering a piece with score-edit
// (scripts/enter-notes-piece.sh); skipped unless QV_NOTES_EMPTY_FILE is set.
TEST_F(NoteEntry, EmptyScoreSample) {
  if (!std::getenv("QV_NOTES_EMPTY_FILE")) GTEST_SKIP();
  WriteSampleIfAsked("QV_NOTES_EMPTY_FILE");
}

TEST_F(NoteEntry, ClusterToolAddsMovesAndDeletesSingleNotes) {
  ASSERT_EQ(Insert(kNoteQuarter, 400, 4), 3);
  ASSERT_EQ(Insert(kRestBreve + 3, 800, 4), 3);
  const auto steps = [&] {
    std::vector<int> out;
    for (int n = 0; n < CountTag(kTagNote); ++n) out.push_back(Rec(FindTag(kTagNote, n))[field::kNoteStep]);
    return out;
  };
  const auto click = [&](int x, int p, int x2, int p2) {
    Rect r{x, YOf(p), x2, YOf(p2)};
    return editor->ApplyClusterAt(kCluster, r);
  };
  Mode(edit_mode::kInsert);
  EXPECT_EQ(click(400, 2, 400, 2), 2);
  EXPECT_EQ(click(400, 2, 400, 2), 0);  // already there
  EXPECT_EQ(click(800, 2, 800, 2), 0);  // a rest takes no note
  EXPECT_EQ(steps(), (std::vector<int>{134, 132}));
  EXPECT_EQ(Rec(FindTag(kTagStem))[field::kStemFlags] >> 4, 2);

  Mode(edit_mode::kChange);
  EXPECT_EQ(click(400, 4, 400, 0), 2);  // moved above the other: the order follows
  EXPECT_EQ(steps(), (std::vector<int>{136, 134}));
  EXPECT_EQ(click(400, 0, 400, 2), 0);  // onto a held step
  EXPECT_EQ(click(800, 4, 800, 4), 2);  // a rest is laid out again

  Mode(edit_mode::kDeleteGroup);
  EXPECT_EQ(click(400, 0, 400, 0), 2);
  EXPECT_EQ(steps(), (std::vector<int>{134}));
  EXPECT_EQ(click(400, 2, 400, 2), 2);  // the only note: stem and chord go
  EXPECT_EQ(CountTag(kTagVrte), 1);
  EXPECT_EQ(click(1600, 2, 1600, 2), 0);
}

// With "Sound Tone when Inserting Notes" on, the notes the Cluster tool adds
// are marked; notes entered otherwise, or with the option off, are not.
TEST_F(NoteEntry, ClusterNotesCarryTheToneOptionsMark) {
  settings.insertTone = true;
  ASSERT_EQ(Insert(kNoteQuarter, 400, 4), 3);
  Mode(edit_mode::kInsert);
  const auto add = [&](int p, bool tone) {
    settings.insertTone = tone;
    return editor->ApplyClusterAt(kCluster, Rect{400, YOf(p), 400, YOf(p)});
  };
  ASSERT_EQ(add(2, true), 2);
  ASSERT_EQ(add(0, false), 2);
  settings.insertTone = false;
  ASSERT_EQ(Insert(kNoteQuarter, 800, 4), 3);
  std::vector<std::pair<int, int>> marks;  // step, mark, in record order
  for (int n = 0; n < CountTag(kTagNote); ++n) {
    const std::uint8_t* note = Rec(FindTag(kTagNote, n));
    marks.emplace_back(note[note_field::kStep], note[note_field::kByte15] & note_field::kInsertedMark);
  }
  EXPECT_EQ(marks, (std::vector<std::pair<int, int>>{{136, 0}, {134, 1}, {132, 0}, {132, 0}}));
}

// A record of the tag at x in cursor 0's staff, of the width.
void AddSign(ScoreStore* store, RecordTag tag, int x, int width) {
  std::uint8_t* r = StoInsertRecordAtX(store, 0, x, StoObjectType(StoFindTagType(tag)).length, StoFindTagType(tag));
  ASSERT_NE(r, nullptr);
  PutRect(r, 8, Rect16{static_cast<std::int16_t>(x), 0, static_cast<std::int16_t>(x + width), 80});
}

// The lefts of the whole rests of a staff.
std::vector<int> WholeRestsIn(NoteEntry& t, int staff) {
  t.Open(0, 0, 0, staff);
  std::vector<int> lefts;
  StaffRecordView view(t.store, 0);
  for (int off = 0; off >= 0; off = view.Next(off)) {
    const std::uint8_t* r = view.At(off);
    if (!StoTagIs(r, kTagVrte)) continue;
    const std::uint8_t* s = view.At(off + 24, field::kStemSize);
    if (s[field::kStemFlags] >> 4 == 0 && s[field::kStemValue] == 2) lefts.push_back(GetRect(s, 8).left);
  }
  return lefts;
}

// Empty measures get a whole rest; a filled, narrow or staff-start measure
// without a signature before its barline is left alone.
TEST_F(NoteEntry, EmptyMeasuresGetWholeRests) {
  const auto add = [&](RecordTag tag, int x, int width) { AddSign(store, tag, x, width); };
  Open(0, 0, 0, 0);
  for (int x : {600, 1000, 1400, 1450}) add(kTagBarl, x, 4);
  AddChord({800, {132}, 4});  // the measure 600..1000 is not empty
  Open(0, 0, 0, 1);
  add(kTagTmsg, 150, 30);
  add(kTagBarl, 600, 4);
  Open(0, 0, 0, 0);
  EXPECT_EQ(editor->FillStaffGaps(true), 2);
  EXPECT_EQ(StoGetStaffIndex(store, 0), 0);  // the cursor comes back
  const std::vector<int> upper = WholeRestsIn(*this, 0), lower = WholeRestsIn(*this, 1);
  ASSERT_EQ(upper.size(), 1u);
  EXPECT_GT(upper[0], 1004);
  EXPECT_LT(upper[0], 1400);
  ASSERT_EQ(lower.size(), 1u);
  EXPECT_GT(lower[0], 180);
  EXPECT_LT(lower[0], 600);
  // Filled measures stay as they are.
  Open(0, 0, 0, 0);
  EXPECT_EQ(editor->FillStaffGaps(true), 0);
  // Without a section open nothing can start.
  StoResetCursor(store, 0);
  EXPECT_EQ(editor->FillStaffGaps(true), -1);
}

// A measure whose only heads are those the other staff's chords draw on it
// (cross-staff notes, from above and from below) is not empty: it gets no
// rest, while a measure empty in both staves gets one in each.
TEST_F(NoteEntry, HeadsDrawnFromTheOtherStaffKeepAMeasureWithoutARest) {
  constexpr int kFirstNote = 24 + 36;  // the stem and the vertical before it
  for (int staff : {0, 1}) {
    Open(0, 0, 0, staff);
    for (int x : {600, 1000, 1400, 1800}) AddSign(store, kTagBarl, x, 4);
  }
  const int below = AddChord({800, {132}, 4});
  Rec(below + kFirstNote)[note_field::kPlacement] |= note_field::kOnStaffBelow;
  Open(0, 0, 0, 1);
  const int above = qv::test::AddChord(store, 1200, 0, {132}, false, 4);
  ASSERT_GE(above, 0);
  Rec(above + kFirstNote)[note_field::kPlacement] |= note_field::kOnStaffAbove;
  Open(0, 0, 0, 0);
  EXPECT_EQ(editor->FillStaffGaps(true), 2);
  for (int staff : {0, 1}) {
    const std::vector<int> rests = WholeRestsIn(*this, staff);
    ASSERT_EQ(rests.size(), 1u) << staff;
    EXPECT_GT(rests[0], 1404) << staff;
    EXPECT_LT(rests[0], 1800) << staff;
  }
}

}  // namespace
}  // namespace qv::notation::test
