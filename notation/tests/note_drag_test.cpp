#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "notation/edit/note_drag.h"
#include "notation/layout/tie_slur_records.h"
#include "notation/metrics/palette_set.h"
#include "notation/tests/notation_fixture.h"
#include "notation/tests/note_entry_fixture.h"
#include "score/store/history.h"

namespace qv::notation::test {
namespace {

namespace em = edit_mode;

struct NoteDrags : NotationScore {
  NoteDrags() { NotaPalettes().SetFlagBits(em::kModeMask, em::kChange | em::kShiftChange); }
  ~NoteDrags() override {
    NotaPalettes().ResetStates(true);
    NotaPalettes().SetFlagBits(em::kModeMask, em::kInsert);
  }
  int Stem(int vrte) { return vrte + static_cast<int>(field::kVrteSize); }
  void Select(int stem) { Rec(stem)[field::kFlags] |= field::kFlagSelected; }
  // The page point in the middle of a stem's box.
  Point At(int stem) {
    const Rect16 b = GetRect(Rec(stem), 8);
    const StaffMetrics m = Metrics();
    return {m.pageX + (b.left + b.right) / 2, m.pageY + (b.top + b.bottom) / 2};
  }
  std::vector<int> Steps() {
    std::vector<int> steps;
    StaffRecordView view(store, 0);
    for (int off = 0; off >= 0; off = view.Next(off))
      if (StoTagIs(view.At(off), kTagNote)) steps.push_back(view.At(off)[field::kNoteStep]);
    return steps;
  }
};

// A selection larger than any fixed table: every note and rest moves.
TEST_F(NoteDrags, ASelectionMovesEveryNoteAndRestHoweverMany) {
  constexpr int kChords = 42, kRests = 130;  // 42 x 15 = 630 notes
  std::vector<int> stems;
  for (int i = 0; i < kChords; ++i)
    stems.push_back(
        Stem(AddChord({200 + 40 * i, {120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134}})));
  for (int i = 0; i < kRests; ++i) stems.push_back(Stem(AddRest(2000 + 2 * i, 4, {0, 20, 1, 60})));
  LayOutStaff();
  // Offsets moved as records were added: select by walking.
  StaffRecordView view(store, 0);
  std::vector<int> all;
  for (int off = 0; off >= 0; off = view.Next(off))
    if (StoTagIs(view.At(off), kTagStem)) all.push_back(off), Select(off);
  const std::vector<int> before = Steps();
  ASSERT_EQ(before.size(), static_cast<std::size_t>(kChords * 15));
  std::vector<Rect16> restBoxes;
  for (int i = kChords; i < kChords + kRests; ++i)
    restBoxes.push_back(GetRect(Rec(all[static_cast<std::size_t>(i)]), 8));

  ASSERT_EQ(StoTakeInitialSnapshot(header.get()), 1);
  NoteDrag drag;
  const Point press = At(all.front());
  ASSERT_EQ(drag.Begin(*editor, press.x, press.y), 1);
  EXPECT_EQ(drag.CollectedNotes(), before.size());
  EXPECT_EQ(drag.CollectedRests(), static_cast<std::size_t>(kRests));
  // Two spaces up: four steps.
  const int spacing = Metrics().pageSpacing;
  EXPECT_EQ(drag.Track(press.x, press.y - 2 * spacing), 1);
  EXPECT_EQ(drag.End(), 0);
  EXPECT_TRUE(drag.Changed());
  const std::vector<int> after = Steps();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) ASSERT_EQ(after[i], before[i] + 4) << i;
  for (int i = 0; i < kRests; ++i)
    // Laid out again at the release: snapped to the nearest unit.
    EXPECT_NEAR(GetRect(Rec(all[static_cast<std::size_t>(kChords + i)]), 8).top,
                restBoxes[static_cast<std::size_t>(i)].top - 2 * spacing, 1)
        << i;
  // One undo step takes the whole move back.
  ASSERT_TRUE(StoCanUndo(header.get()));
  ScoreStore* field = store;
  ASSERT_NE(StoUndo(header.get(), &field), 0);
  store = StoGetCurrentStore(header.get());
  editor->SetStore(store);
  Open(0, 0, 0, 0);
  EXPECT_EQ(Steps(), before);
  EXPECT_FALSE(StoCanUndo(header.get()));
}

// Notes moved to new pitches are heard there: the performance is rendered
// again once they are written.
TEST_F(NoteDrags, AMovedSelectionIsRenderedAgain) {
  note_entry::RecordingPlayback playback;
  NotePlayback* previous = NotaSetNotePlayback(&playback);
  const int stem = Stem(AddChord({400, {130}}));
  LayOutStaff();
  Select(stem);
  NoteDrag drag;
  const Point press = At(stem);
  ASSERT_EQ(drag.Begin(*editor, press.x, press.y), 1);
  drag.Track(press.x, press.y - 2 * Metrics().pageSpacing);
  EXPECT_EQ(drag.End(), 0);
  EXPECT_EQ(Steps(), (std::vector<int>{134}));
  EXPECT_NE(std::find(playback.calls.begin(), playback.calls.end(), "update"), playback.calls.end());
  NotaSetNotePlayback(previous);
}

// A tie between two moved notes goes to their new pitch; a tie whose other
// note stayed is left as it was.
TEST_F(NoteDrags, ATieBetweenMovedNotesFollowsThemAndOneToANoteLeftBehindStays) {
  AddChord({300, {130}});
  AddChord({700, {130}});
  AddChord({1100, {130}});
  LayOutStaff();
  const auto chord = [&](int n) { return FindTag(kTagVrte, n); };
  const auto noteOf = [&](int c) { return StaffRecordView(store, 0).NoteOffsetsOf(Stem(c)).front(); };
  ASSERT_EQ(editor->AddTieAtNote(noteOf(chord(0)), -1, 1, true, nullptr), 1);
  ASSERT_EQ(editor->AddTieAtNote(noteOf(chord(1)), -1, 1, true, nullptr), 1);
  const auto tieY = [&](int n) { return GetS16(Rec(FindTag(kTagTieb, n)), 22 + 2); };  // P0's y
  const int held = tieY(1);
  const int first = tieY(0);
  // The first two chords move; the third stays.
  Select(Stem(chord(0)));
  Select(Stem(chord(1)));
  NoteDrag drag;
  const Point press = At(Stem(chord(0)));
  ASSERT_EQ(drag.Begin(*editor, press.x, press.y), 1);
  const int spacing = Metrics().pageSpacing;
  drag.Track(press.x, press.y - 2 * spacing);  // four steps up: two spaces
  EXPECT_EQ(drag.End(), 0);
  EXPECT_EQ(Steps(), (std::vector<int>{134, 134, 130}));
  EXPECT_EQ(tieY(0), first - 2 * spacing);
  EXPECT_EQ(tieY(1), held);
}

// A slur over notes moved up is shaped again over their new pitch.
TEST_F(NoteDrags, ASlurOverMovedNotesFollowsThem) {
  AddChord({300, {130}});
  AddChord({500, {132}});
  LayOutStaff();
  const StaffMetrics m = Metrics();
  ASSERT_EQ(editor->InsertSlur({m.pageX + 250, m.pageY - 60}, {m.pageX + 560, m.pageY + 140}), 2);
  const auto startY = [&] { return GetS16(Rec(FindTag(kTagSlur)), kCurvePointWords + 2); };
  const int before = startY();
  for (int n : {0, 1}) Select(Stem(FindTag(kTagVrte, n)));
  NoteDrag drag;
  const Point press = At(Stem(FindTag(kTagVrte, 0)));
  ASSERT_EQ(drag.Begin(*editor, press.x, press.y), 1);
  drag.Track(press.x, press.y - 4 * m.pageSpacing);  // eight steps up
  EXPECT_EQ(drag.End(), 0);
  EXPECT_LT(startY(), before);
}

TEST_F(NoteDrags, AZeroStepMoveLeavesNoHistory) {
  const int stem = Stem(AddChord({400, {130, 132}}));
  LayOutStaff();
  Select(stem);
  const std::vector<int> before = Steps();
  ASSERT_EQ(StoTakeInitialSnapshot(header.get()), 1);
  NoteDrag drag;
  const Point press = At(stem);
  ASSERT_EQ(drag.Begin(*editor, press.x, press.y), 1);
  drag.Track(press.x, press.y - 3 * Metrics().pageSpacing);
  drag.Track(press.x + 50, press.y);  // back where it began, sideways
  EXPECT_EQ(drag.End(), 0);
  EXPECT_FALSE(drag.Changed());
  EXPECT_EQ(Steps(), before);
  EXPECT_FALSE(StoCanUndo(header.get()));
}

TEST_F(NoteDrags, ASingleNoteIsPutBackForThePaletteAction) {
  const int stem = Stem(AddChord({400, {130}}));
  LayOutStaff();
  const StaffMetrics m = Metrics();
  const Point head{At(stem).x, m.pageY + m.StepToY(130, 0)};
  struct Case {
    const char* name;
    std::uint32_t mode;
    int symbol, begins;
  } cases[] = {
      {"Change alone", em::kChange, palette::kNoteQuarter, 0},
      {"Change with Shift", em::kChange | em::kShiftChange, 0, 1},
      {"Change with the Cluster tool", em::kChange, palette::kCluster, 1},
      {"Insert", em::kInsert | em::kShiftChange, 0, 0},
  };
  for (const Case& c : cases) {
    NotaPalettes().ResetStates(true);
    NotaPalettes().SetFlagBits(em::kModeMask, c.mode);
    if (c.symbol) NotaPalettes().SelectSymbol(c.symbol);
    NoteDrag drag;
    EXPECT_EQ(drag.Begin(*editor, head.x, head.y), c.begins) << c.name;
    if (!c.begins) continue;
    EXPECT_EQ(drag.Track(head.x, head.y - 3 * m.pageSpacing / 2), 1) << c.name;
    EXPECT_EQ(Steps(), (std::vector<int>{133})) << c.name;  // shown where it would go
    EXPECT_EQ(drag.End(), 1) << c.name;
    EXPECT_EQ(Steps(), (std::vector<int>{130})) << c.name;
    EXPECT_EQ(drag.PressPoint().y, head.y) << c.name;
  }
}

// The area repainted while one note is dragged takes in its accidental on
// the left and its dots on the right, a space beyond each.
TEST_F(NoteDrags, TheDraggedNotesAccidentalAndDotsAreRepainted) {
  NotaPalettes().SetFlagBits(em::kModeMask, em::kChange | em::kShiftChange);
  const int stem = Stem(AddChord({400, {130}, 4, 2, 0x04}));
  LayOutStaff();
  const StaffMetrics m = Metrics();
  const Rect16 box = GetRect(Rec(stem), 8);
  const int dots = 2 * (16 * m.pageHeight + 50) / 100;
  const Point head{At(stem).x, m.pageY + m.StepToY(130, 0)};
  NoteDrag drag;
  ASSERT_EQ(drag.Begin(*editor, head.x, head.y), 1);
  ASSERT_EQ(drag.Track(head.x, head.y - 3 * m.pageSpacing / 2), 1);
  EXPECT_LE(drag.Repaint().left, m.pageX + box.left - 2 * m.pageSpacing);
  EXPECT_GE(drag.Repaint().right, m.pageX + box.right + dots + m.pageSpacing);
  drag.End();
}

// A note drawn on the staff below (or above) its own moves by the steps of
// the staff it is drawn on.
TEST_F(NoteDrags, ANoteDrawnOnTheNeighbouringStaffMovesByThatStaffsSteps) {
  NotaPalettes().SetFlagBits(em::kModeMask, em::kChange | em::kShiftChange);
  const int stem = Stem(AddChord({400, {130}}));
  const int note = StaffRecordView(store, 0).NoteOffsetsOf(stem).front();
  Rec(note)[field::kNoteSide] |= field::kNoteOnNextStaff;
  LayOutStaff();
  Open(0, 0, 0, 1);
  const StaffMetrics below = Metrics();
  Open(0, 0, 0, 0);
  const Point head{At(stem).x, below.pageY + below.StepToY(130, 0)};
  NoteDrag drag;
  ASSERT_EQ(drag.Begin(*editor, head.x, head.y), 1);
  EXPECT_EQ(drag.Track(head.x, head.y - 3 * below.pageSpacing / 2), 1);
  EXPECT_EQ(Steps(), (std::vector<int>{133}));
  EXPECT_EQ(drag.End(), 1);
  EXPECT_EQ(Steps(), (std::vector<int>{130}));
}

// A dragged rest's top follows the pointer from where it was, the top line
// included.
TEST_F(NoteDrags, ARestMovesByThePointersDistance) {
  struct Case {
    const char* name;
    std::int16_t top;
  } cases[] = {{"from the top line", 0}, {"from inside the staff", 20}};
  int x = 400;
  for (const Case& c : cases) {
    x += 400;
    const auto left = static_cast<std::int16_t>(x);
    const int rest =
        Stem(AddRest(x, 4, {left, c.top, static_cast<std::int16_t>(x + 30), static_cast<std::int16_t>(c.top + 40)}));
    const Point press = At(rest);
    NoteDrag drag;
    ASSERT_EQ(drag.Begin(*editor, press.x, press.y), 1) << c.name;
    EXPECT_EQ(drag.Track(press.x, press.y + 10), 1) << c.name;
    EXPECT_EQ(GetRect(Rec(rest), 8).top, c.top + 10) << c.name;
    EXPECT_EQ(drag.End(), 1) << c.name;
    EXPECT_EQ(GetRect(Rec(rest), 8).top, c.top + 10) << c.name << ": the rest stays where it was dropped";
  }
}

// A staff drawn at its own nominal size has no steps of the usual spacing to
// drag by: neither a note, a rest nor a selection moves there.
TEST_F(NoteDrags, NothingDragsOnAStaffAtItsNominalSize) {
  const int chord = Stem(AddChord({400, {130}}));
  const int selected = Stem(AddChord({800, {130}}));
  const int rest = Stem(AddRest(1200, 4, {0, 20, 30, 60}));
  LayOutStaff();
  Select(selected);
  std::uint8_t* l = editor->FindStaffLayout(0);
  ASSERT_TRUE(l);
  l[layout::kLayoutEntries + layout::kEntryFlag] = 1;
  const StaffMetrics m = Metrics();
  ASSERT_TRUE(m.nominalSize);
  for (int stem : {chord, selected, rest}) {
    const Point head = stem == rest ? At(stem) : Point{At(stem).x, m.pageY + m.StepToY(130, 0)};
    NoteDrag drag;
    EXPECT_EQ(drag.Begin(*editor, head.x, head.y), 0) << stem;
    EXPECT_EQ(drag.End(), -1) << stem;
  }
}

}  // namespace
}  // namespace qv::notation::test
