/*
 * Checks how the editor beams, unbeams and flips selected stems. Chords go in at rising x, their
 * stems are flagged as selected, a command runs, and the test reads the result back from the
 * staff: beam and continuation records for the groups, flag bytes on the stems. Inserted barlines
 * and beam records shift what follows, so stem offsets are collected again by a walk over the
 * staff. BeamSelectedStems works without a staff mark, while BeamSelectionInSection needs bit 0x80
 * on the staff.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "notation/tests/notation_fixture.h"
#include "notation/tests/note_entry_fixture.h"
#include "score/performance/beam_regroup.h"
#include "score/store/spanning.h"

namespace qv::notation::test {
namespace {

// The codes rise by one as the note value halves. Of these three, eighths and sixteenths take a
// beam and a quarter ends a run.
constexpr int kEighth = 5, kQuarter = 4, kSixteenth = 6;

struct SelectionStems : NotationScore {
  int Stem(int vrte) { return vrte + static_cast<int>(field::kVrteSize); }
  void Select(int offset) { Rec(offset)[field::kFlags] |= field::kFlagSelected; }
  // Selected chords at x = 400, 600, ... of the values (grace ones marked).
  std::vector<int> Chords(std::initializer_list<std::pair<int, bool>> values, int x = 400) {
    for (auto [value, grace] : values) {
      AddChord({x, {132}, value, 0, 0, grace});
      x += 200;
    }
    // Offsets move as chords go in: read them back in staff order.
    std::vector<int> stems;
    StaffRecordView staff(store, 0);
    for (int off = 0; off >= 0; off = staff.Next(off))
      if (StoTagIs(staff.At(off), kTagStem)) {
        // The walk covers the whole staff, so stems put in earlier are selected too. Chords({})
        // adds nothing and just selects what is there.
        Select(off);
        stems.push_back(off);
      }
    return stems;
  }
  // Returns the new record's offset, or -1 if the store gives no record. The record is placed by
  // x: a barline at 700 lands between the chords at 600 and 800 and shifts the records behind it.
  int AddBarline(int x, bool selected) {
    std::uint8_t* b = StoInsertRecordAtX(store, 0, x, 32, StoFindTagType(kTagBarl));
    if (!b) return -1;
    PutRect(b, 8, Rect16{static_cast<std::int16_t>(x), 0, static_cast<std::int16_t>(x + 4), 80});
    if (selected) b[field::kFlags] |= field::kFlagSelected;
    return StoGetCurrentRecordOffset(store, 0);
  }
  // The ids of the "beam" records and how many stems each group names.
  std::vector<std::pair<int, int>> Groups() {
    std::vector<std::pair<int, int>> groups;
    StaffRecordView staff(store, 0);
    for (int off = 0; off >= 0; off = staff.Next(off))
      if (const std::uint8_t* r = staff.At(off); StoTagIs(r, kTagBeam))
        groups.emplace_back(Get16(r, field::kBeamId), r[field::kBeamStems]);
    return groups;
  }
  // A set, because continuation records of one group share its id, and because std::includes needs
  // sorted ranges.
  std::set<int> ContinuationIds() {
    std::set<int> ids;
    StaffRecordView staff(store, 0);
    for (int off = 0; off >= 0; off = staff.Next(off))
      if (const std::uint8_t* r = staff.At(off); StoTagIs(r, kTagBeamCont)) ids.insert(Get16(r, field::kBeamContId));
    return ids;
  }
};

// groupSizes lists the stems of each beam record in staff order, and closed is the number the
// command returns. In these cases it equals the count of groups.
struct BeamCase {
  const char* what;
  std::vector<std::pair<int, bool>> values;
  std::vector<int> groupSizes;
  int closed;
};

struct BeamNotes : SelectionStems, ::testing::WithParamInterface<BeamCase> {};

TEST_P(BeamNotes, FormsGroupsFromRunsOfBeamableValues) {
  const BeamCase& c = GetParam();
  int x = 400;
  for (auto [value, grace] : c.values) {
    AddChord({x, {132}, value, 0, 0, grace});
    x += 200;
  }
  Chords({});
  EXPECT_EQ(editor->BeamSelectedStems(false), c.closed);
  std::vector<int> sizes;
  std::set<int> ids;
  for (auto [id, stems] : Groups()) {
    sizes.push_back(stems);
    ids.insert(id);
  }
  EXPECT_EQ(sizes, c.groupSizes);
  EXPECT_EQ(ids.size(), sizes.size()) << "each group its own id";
  // A continuation must name the id of a beam record on the staff, or it would belong to no group.
  const std::set<int> conts = ContinuationIds();
  EXPECT_TRUE(std::includes(ids.begin(), ids.end(), conts.begin(), conts.end()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BeamNotes,
    ::testing::Values(
        BeamCase{"quarters form no group", {{kQuarter, false}, {kQuarter, false}, {kQuarter, false}}, {}, 0},
        BeamCase{"four eighths, one group",
                 {{kEighth, false}, {kEighth, false}, {kSixteenth, false}, {kEighth, false}},
                 {4},
                 1},
        BeamCase{"a quarter breaks the run",
                 {{kEighth, false}, {kEighth, false}, {kQuarter, false}, {kEighth, false}, {kEighth, false}},
                 {2, 2},
                 2},
        BeamCase{"grace notes group apart, closed by the next chord",
                 {{kEighth, true}, {kEighth, true}, {kEighth, false}, {kEighth, false}},
                 {2, 2},
                 2}));

struct BarlineSplit : SelectionStems, ::testing::WithParamInterface<bool> {};

// The barline at 700 falls between the second stem at 600 and the third at 800. Selected, it gives
// two groups; unselected, the run of four stays one.
TEST_P(BarlineSplit, OnlyASelectedBarlineSplitsTheRun) {
  const bool selected = GetParam();
  Chords({{kEighth, false}, {kEighth, false}, {kEighth, false}, {kEighth, false}});
  AddBarline(700, selected);
  editor->BeamSelectedStems(false);
  const auto groups = Groups();
  ASSERT_EQ(groups.size(), selected ? 2u : 1u);
  if (selected) {
    // The stem before the barline closes its group there, the one after
    // opens the next.
    StaffRecordView staff(store, 0);
    std::vector<int> joints;
    for (int off = 0; off >= 0; off = staff.Next(off))
      if (const std::uint8_t* r = staff.At(off); StoTagIs(r, kTagStem)) joints.push_back(r[field::kStemJoints]);
    ASSERT_EQ(joints.size(), 4u);
    // The low four bits concern the stem's right side and the high four its left. The stem at 600
    // ends its group toward the barline on its right; the one at 800 starts with the barline on
    // its left.
    EXPECT_EQ(joints[1] & 0x0F, 0x0F);
    EXPECT_EQ(joints[2] & 0xF0, 0xF0);
  }
}

INSTANTIATE_TEST_SUITE_P(SelectedOrNot, BarlineSplit, ::testing::Bool());

// A lone eighth before a selected barline keeps a beam toward the barline,
// so that the group after it can join it over the barline.
TEST_F(SelectionStems, ALoneNoteBeforeASelectedBarlineTakesAPartBeam) {
  Chords({{kEighth, false}, {kEighth, false}, {kEighth, false}});
  // At 500 the barline leaves the stem at 400 alone on its left and two stems, at 600 and 800, on
  // its right.
  AddBarline(500, true);
  EXPECT_EQ(editor->BeamSelectedStems(false), 2);
  StaffRecordView staff(store, 0);
  std::vector<int> stems;
  for (int off = 0; off >= 0; off = staff.Next(off))
    if (StoTagIs(staff.At(off), kTagStem)) stems.push_back(off);
  ASSERT_EQ(stems.size(), 3u);
  const std::uint8_t* lone = Rec(stems[0]);
  EXPECT_EQ(lone[field::kStemFlags] & (field::kStemBeamed | field::kStemFlagged), field::kStemBeamed);
  EXPECT_EQ(lone[field::kStemBeams], 0x0F) << "a beam to the right, started";
  EXPECT_EQ(Rec(stems[0] + static_cast<int>(field::kStemSize))[field::kBeamStems], 1);
  EXPECT_EQ(lone[field::kStemJoints], 0x0F);
  EXPECT_TRUE(StoTagIs(Rec(stems[0] + static_cast<int>(field::kStemSize)), kTagBeam));
  const auto groups = Groups();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].second, 1);
  EXPECT_EQ(groups[1].second, 2);
  EXPECT_NE(groups[0].first, groups[1].first);
  // Joined over the barline, the three stems are one group.
  EXPECT_EQ(playback::PlayJoinBeamsAcrossBarlines(store, 0), 1);
  ASSERT_EQ(Groups().size(), 1u);
  EXPECT_EQ(Groups()[0].second, 3);
}

// Unjoined, the part-beam outlives the layout that follows the command: a
// stub from the lone stem toward the barline.
TEST_F(SelectionStems, APartBeamStaysThroughTheCommandsLayout) {
  Chords({{kEighth, false}, {kEighth, false}, {kEighth, false}});
  AddBarline(500, true);
  store->cursors[0].pStaff[0] |= 0x80;
  EXPECT_EQ(editor->BeamSelectionInSection(), 2);
  StoSeekStaff(store, 0, 0);
  StaffRecordView staff(store, 0);
  int lone = -1;
  for (int off = 0; off >= 0 && lone < 0; off = staff.Next(off))
    if (StoTagIs(staff.At(off), kTagStem)) lone = off;
  ASSERT_GE(lone, 0);
  EXPECT_EQ(Rec(lone)[field::kStemFlags] & field::kStemBeamed, field::kStemBeamed);
  const std::uint8_t* beam = Rec(lone + static_cast<int>(field::kStemSize));
  ASSERT_TRUE(StoTagIs(beam, kTagBeam));
  // The word at byte 6 counts from the box's left edge, so stem.left plus that word is the stem's
  // x, in the same frame as the beam's box.
  const Rect16 stem = GetRect(Rec(lone), 8), box = GetRect(beam, 8);
  // From the stem's line rightward.
  EXPECT_GT(box.left, stem.left + GetS16(Rec(lone), 6)) << "the stub starts right of the stem's x";
  EXPECT_GT(box.right, box.left);
  EXPECT_LT(box.right, 500) << "and stops short of the barline";
}

TEST_F(SelectionStems, ATouchedBeamIsDissolvedWhole) {
  const std::vector<int> stems = Chords({{kEighth, false}, {kEighth, false}, {kEighth, false}});
  for (int s : stems) Rec(s)[field::kFlags] &= static_cast<std::uint8_t>(~field::kFlagSelected);
  // The offsets are still good here, since clearing flags moved nothing. Putting in the beam
  // records then shifts them, and the stems are collected anew below.
  BeamStems(stems, field::kStemUp, 7);
  ASSERT_EQ(Groups().size(), 1u);
  // Only the middle stem is selected; its offset moved behind the first beam.
  StaffRecordView staff(store, 0);
  std::vector<int> now;
  for (int off = 0; off >= 0; off = staff.Next(off))
    if (StoTagIs(staff.At(off), kTagStem)) now.push_back(off);
  Select(now[1]);
  // One selected stem is enough: the command takes in the whole group and returns its 3 stems, not
  // the 1 selected.
  EXPECT_EQ(editor->UnbeamSelectedStems(), 3);
  EXPECT_EQ(CountTag(kTagBeam) + CountTag(kTagBeamCont), 0);
  StaffRecordView after(store, 0);
  for (int off = 0; off >= 0; off = after.Next(off)) {
    const std::uint8_t* r = after.At(off);
    if (!StoTagIs(r, kTagStem)) continue;
    EXPECT_EQ(r[field::kStemFlags] & (field::kStemBeamed | field::kStemFlagged), field::kStemFlagged);
  }
}

TEST_F(SelectionStems, BeamNotesOverTheSectionWorksOnMarkedStavesOnly) {
  Chords({{kEighth, false}, {kEighth, false}});
  EXPECT_EQ(editor->BeamSelectionInSection(), 0);  // the staff is not marked
  EXPECT_TRUE(Groups().empty());
  store->cursors[0].pStaff[0] |= 0x80;
  // Cursor 0 is put on staff 1 while the notes are on staff 0. The command has to visit staff 0
  // and then bring the cursor back.
  ASSERT_TRUE(StoSeekSystem(store, 0, 0) && StoSeekStaff(store, 0, 1));
  EXPECT_EQ(editor->BeamSelectionInSection(), 1);
  EXPECT_EQ(StoGetStaffIndex(store, 0), 1);  // cursor 0 kept its staff
  StoSeekStaff(store, 0, 0);
  EXPECT_EQ(Groups().size(), 1u);
}

// Beaming a marked staff brings its performance and layout along.
TEST_F(SelectionStems, BeamNotesUpdatesThePerformanceOfEachBeamedStaff) {
  note_entry::RecordingPlayback playback;
  playback.joinChanges = true;
  NotePlayback* previous = NotaSetNotePlayback(&playback);
  Chords({{kEighth, false}, {kEighth, false}});
  store->cursors[0].pStaff[0] |= 0x80;
  EXPECT_EQ(editor->BeamSelectionInSection(), 1);
  // The order counts: the update comes before the beams are joined, and the new layout comes last.
  EXPECT_EQ(playback.calls, (std::vector<std::string>{"disable", "enable", "update", "join", "relayout"}));
  // The recorder is a local, so the earlier playback must be back in place before the test
  // returns. The checks above are EXPECTs, which let the test run on to this line after a failure.
  NotaSetNotePlayback(previous);
}

TEST_F(SelectionStems, FlipStemTurnsSelectedStemsWithTheirHeads) {
  const int stem = Chords({{kQuarter, false}})[0];
  // The rest has a stem record but no notes. It is selected as well, to show that it is neither
  // turned nor counted.
  const int rest = AddRest(1200, kQuarter, Rect16{1196, 20, 1204, 60});
  Select(Stem(rest));
  // The top two bits of the byte name the side of the stem, and the low six hold another value.
  // The 3 is there to show that a flip changes the side alone.
  Rec(stem + 36)[field::kNoteSide] = field::kNoteRightOfStem | 3;
  store->cursors[0].pStaff[0] |= 0x80;
  const std::vector<std::uint8_t> restBefore(Rec(Stem(rest)), Rec(Stem(rest)) + 36);

  EXPECT_EQ(editor->FlipSelectedStems(), 1);
  StoSeekStaff(store, 0, 0);
  StaffRecordView staff(store, 0);
  std::vector<int> stemOffsets;
  for (int off = 0; off >= 0; off = staff.Next(off))
    if (StoTagIs(staff.At(off), kTagStem)) stemOffsets.push_back(off);
  ASSERT_EQ(stemOffsets.size(), 2u);
  const std::uint8_t* turned = Rec(stemOffsets[0]);
  EXPECT_EQ(turned[field::kStemFlags] & (field::kStemUp | field::kStemDown), field::kStemDown);
  // One unbeamed stem turned: its flip bit records the turn.
  EXPECT_EQ(turned[field::kStemFlipped] & field::kStemFlippedBit, field::kStemFlippedBit);
  const std::uint8_t* note = Rec(stemOffsets[0] + 36);
  EXPECT_EQ(note[field::kNoteSide] & 0xC0, field::kNoteLeftOfStem);
  EXPECT_EQ(note[field::kNoteSide] & 0x3F, 3);
  // The rest has no notes: nothing turns.
  EXPECT_EQ(std::vector<std::uint8_t>(Rec(stemOffsets[1]), Rec(stemOffsets[1]) + 16),
            std::vector<std::uint8_t>(restBefore.begin(), restBefore.begin() + 16));

  // Two unbeamed stems turned together keep no flip bit.
  Chords({{kQuarter, false}}, 1600);
  // The chord at 1600 turns for the first time and the one at 400 turns back; the rest adds
  // nothing, hence 2. The flip bit that the first call set at 400 has to be gone afterwards.
  EXPECT_EQ(editor->FlipSelectedStems(), 2);
  StaffRecordView again(store, 0);
  for (int off = 0; off >= 0; off = again.Next(off)) {
    const std::uint8_t* r = again.At(off);
    if (!StoTagIs(r, kTagStem) || !(r[field::kStemFlags] & 0xF0)) continue;
    EXPECT_EQ(r[field::kStemFlipped] & field::kStemFlippedBit, 0) << off;
  }
}

}  // namespace
}  // namespace qv::notation::test
