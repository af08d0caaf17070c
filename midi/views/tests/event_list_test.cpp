/*
 * Drives the event list and a piano roll over the same document through real commands, mouse and
 * key events, then checks rows, song, selection and undo. A fixture supplies document and view;
 * tests put notes straight into track 1, refill the list, and look rows up by key because edits
 * re-sort them. Cell editors hold typed text until it is applied, and one undo must then take back
 * the whole edit. Dialog and popup handlers are registered before the call that opens the window,
 * since that call returns only once it closes. Picker and new-event tables are checked without a
 * view.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

#include "midi/model/mid_clipboard.h"
#include "midi/model/mid_event.h"
#include "midi/model/mid_strings.h"
#include "midi/model/mid_time.h"
#include "midi/model/mid_track.h"
#include "midi/model/tests/test_doc.h"
#include "midi/playback/tests/smf_bytes.h"
#include "midi/views/chan_combo.h"
#include "midi/views/event_dialogs.h"
#include "midi/views/event_list_view.h"
#include "midi/views/instrument_names.h"
#include "midi/views/pickers.h"
#include "midi/views/tests/view_test_doc.h"
#include "midi/views/view_rules.h"
#include "platform/gdi/cdc.h"
#include "platform/gdi/recording_dc.h"
#include "platform/ui/controls.h"
#include "platform/ui/qt_clipboard.h"
#include "platform/ui/tests/ui_test_util.h"
#include "tests/support/test_env.h"

namespace qv::midviews {
namespace {

using midi::CMidEvent;
using midi::testing::AddNote;

// The default filter hides note-off rows, so a note shows as one row; with this mask it shows as
// two. The three notes of AddNotes then give three note-on and three note-off rows.
constexpr std::uint32_t kBothNoteHalves = kDefaultEventFilter | midi::kFilterNoteOff;

// Tests here work on track 1, since track 0 is the tempo track. Row numbers hold only until the
// next refill, filter change or time edit, so the tests call RowOfNote again instead of keeping a
// number across such a step.
class EventListTest : public test::ViewFixture<CEventListView> {
 protected:
  // Looked up afresh on each call and dereferenced unchecked: track 1 must exist, which matters in
  // the tests that delete tracks or read another file.
  midi::CMidTrack& Track() { return *doc->ctx.song.GetTrack(1); }
  CEventListBox& List() { return view->List(); }
  // Whether the view's update handler enables the command.
  bool Enabled(UINT id) {
    // CN_UPDATE_COMMAND_UI asks for a command's state, which the view writes into the CCmdUI;
    // CN_COMMAND with the same id runs it. The two are separate paths, so a command reported as
    // disabled can still be sent.
    CCmdUI ui;
    ui.m_nID = id;
    view->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui);
    return ui.enabled();
  }
  // Three notes a quarter apart on channel 1, shown in the list.
  void AddNotes() {
    // With 96 ticks each, the notes span 0-96, 96-192 and 192-288: each ends on the tick where the
    // next starts, so they never overlap.
    for (const auto& [start, key] : {std::pair{0, 60}, {96, 62}, {192, 64}}) AddNote(Track(), start, 96, key, 100);
    ShowTrack();
  }
  // Notes added straight into the track send no hints: the list is filled again.
  void ShowTrack() {
    // SelectTrack does nothing to the rows when the track is already shown, so the explicit refill
    // is what brings freshly added notes in.
    view->SelectTrack(1);
    List().Refill();
  }
  // Returns the first match in row order, or -1 when no row matches, which includes a note whose
  // half is filtered out: asking for a note-off under the default filter gives -1. IsNote comes
  // first so that rows of other kinds are never asked for a key.
  int RowOfNote(int key, bool on = true) {
    for (int r = 0; r < List().RowCount(); ++r) {
      const CMidEvent* e = List().GetRowEvent(r);
      if (e->IsNote() && e->GetKey() == key && e->IsNoteOn() == on) return r;
    }
    return -1;
  }
  // Adds up comparisons as 0 or 1. Called with false it would count all rows that are not
  // note-offs, meta events included, not just note-ons.
  int CountRows(bool noteOff) {
    int n = 0;
    for (int r = 0; r < List().RowCount(); ++r) n += List().GetRowEvent(r)->IsNoteOff() == noteOff;
    return n;
  }
};

// Every column has a heading: the caret row's event names its fields and
// the form's own headings stand over the rest.
TEST_F(EventListTest, EveryColumnHasAHeading) {
  AddNotes();
  // At least four columns must lie beyond the fields of the first row's event; otherwise the loop
  // below would not exercise the headings that the form itself supplies.
  ASSERT_LT(List().GetRowEvent(0)->GetFieldCount(), kEventListColumns - 3);
  test::Paint(view);
  const QImage shot = view->GetCanvas()->grab().toImage();
  // Columns that start within 20 pixels of the image's right edge, or beyond it, are skipped.
  // Within a column two pixels are left out on either side so that a dividing line is not counted
  // as heading text. The right bound asks ColumnLeft for c + 1, so it has to answer for one past
  // the last column as well.
  for (int c = 0; c < kEventListColumns && view->ColumnLeft(c) + 20 < shot.width(); ++c) {
    int ink = 0;
    for (int y = 0; y < CEventListView::kHeaderHeight; ++y)
      for (int x = view->ColumnLeft(c) + 2; x < view->ColumnLeft(c + 1) - 2 && x < shot.width(); ++x)
        ink += qGray(shot.pixel(x, y)) < 100 ? 1 : 0;
    EXPECT_GT(ink, 0) << "column " << c;
  }
}

// Pitches are spelt by the key signature in force: flats in E-flat, sharps
// once the key changes to D.
TEST_F(EventListTest, PitchesAreSpeltByTheKeySignatureInForce) {
  using playback::test::SmfFile;
  // Each event starts with its delta time. The key signature bytes are a signed count of
  // accidentals and a mode: 0xFD is -3, E-flat major, and 2 is D major from tick 384. The note
  // deltas add up to note-ons at 0, 192 - 96 = 96, and 96 + 96 + 192 = 384, so the last note falls
  // exactly on the change and must already use sharps: key 63 reads Eb first and D# later.
  const auto bytes = SmfFile(1, {{{0, {0xFF, 0x59, 2, 0xFD, 0}}, {384, {0xFF, 0x59, 2, 2, 0}}},
                                 {{0, {0x90, 63, 100}},
                                  {96, {0x80, 63, 0}},
                                  {0, {0x90, 66, 100}},
                                  {96, {0x80, 66, 0}},
                                  {192, {0x90, 63, 100}},
                                  {96, {0x80, 63, 0}}}});
  const std::filesystem::path file = qv::test::MakeTempDir("keys") / "e_flat.mid";
  // The stream is a temporary, destroyed at the end of this statement. That flushes and closes the
  // file before Read opens it; a named stream would still hold unwritten bytes at that point.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  doc->Read(file);
  DocInstrumentNames names(doc->ctx);
  doc->ctx.names = &names;
  ShowTrack();
  std::vector<std::string> pitches;
  for (int r = 0; r < List().RowCount(); ++r)
    if (List().GetRowEvent(r)->IsNoteOn()) pitches.push_back(List().GetRowEvent(r)->GetFieldText(midi::kFieldP1));
  // The context keeps a plain pointer to the local names object, and the document outlives this
  // function. The pointer is cleared before anything can return, so the teardown cannot reach a
  // destroyed object.
  doc->ctx.names = nullptr;
  EXPECT_EQ(pitches, (std::vector<std::string>{"Eb-5", "Gb-5", "D#-5"}));
}

TEST_F(EventListTest, TheFilterDecidesWhetherANoteIsSelectedWhole) {
  AddNotes();
  // The list starts with the note-off rows hidden: a note-on stands alone.
  EXPECT_EQ(CountRows(true), 0);
  // One visible row is clicked, yet the song's selection counts two events, the note-on and its
  // hidden partner. Selection is therefore judged by the song, not by the number of highlighted
  // rows.
  List().ClickRow(RowOfNote(62), false);
  EXPECT_TRUE(List().IsRowSelected(RowOfNote(62)));
  EXPECT_EQ(doc->ctx.song.Selection().InUse(), 2u) << "the song takes the note whole";

  view->SetFilter(kBothNoteHalves);
  EXPECT_EQ(CountRows(true), 3);
  // With both halves shown, clicking the note-on must highlight the note-off row too, while the
  // two rows of the note selected before are released.
  List().ClickRow(RowOfNote(64), false);
  EXPECT_TRUE(List().IsRowSelected(RowOfNote(64, false)));
  EXPECT_FALSE(List().IsRowSelected(RowOfNote(62))) << "a plain click starts over";
  EXPECT_FALSE(List().IsRowSelected(RowOfNote(62, false)));
  // A refill keeps the song's selection in the rows.
  List().Refill();
  EXPECT_TRUE(List().IsRowSelected(RowOfNote(64)));
  EXPECT_TRUE(List().IsRowSelected(RowOfNote(64, false)));
}

// Edit > Select All takes every event of the shown track, and only those.
TEST_F(EventListTest, SelectAllTakesEveryEventOfTheShownTrack) {
  AddNotes();
  AddNote(*doc->ctx.song.GetTrack(0), 0, 96, 40, 100);
  EXPECT_TRUE(Enabled(kCmdSelectAll));
  view->OnCmdMsg(kCmdSelectAll, CN_COMMAND, nullptr);
  for (int r = 0; r < List().RowCount(); ++r) EXPECT_TRUE(List().IsRowSelected(r)) << r;
  // The track's event count includes the note-offs that the default filter hides, so a selection
  // built from visible rows alone would fall short. If the note on track 0 were taken as well, the
  // count would be two too high.
  EXPECT_EQ(doc->ctx.song.Selection().InUse(), Track().EventCount()) << "none of the tempo track";
}

// A click beside the rows drops the selection, unless Ctrl is held.
TEST_F(EventListTest, AClickBesideTheRowsClearsTheSelectionUnlessCtrl) {
  AddNotes();
  List().ClickRow(RowOfNote(62), false);
  ASSERT_NE(doc->ctx.song.Selection().InUse(), 0u);
  // One whole row height beyond the end of the last row: with three rows at the top of the list
  // this is the header plus four row heights, clear of the third row's bottom edge.
  const int below = CEventListView::kHeaderHeight + (List().RowCount() + 1) * CEventListView::kRowHeight;
  const int header = CEventListView::kHeaderHeight / 2;
  for (const int y : {below, header}) {
    view->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MAKELONG(20, y));
    EXPECT_TRUE(List().IsRowSelected(RowOfNote(62))) << y;
  }
  view->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(20, below));
  EXPECT_EQ(doc->ctx.song.Selection().InUse(), 0u);
  // The refill takes the highlighting from the song's selection again, so the next check cannot
  // pass or fail on marks left in the old rows.
  List().Refill();
  EXPECT_FALSE(List().IsRowSelected(RowOfNote(62)));
  // The click below the rows emptied the selection; a new one is needed, or the header click would
  // have nothing to clear.
  List().ClickRow(RowOfNote(64), false);
  view->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(20, header));
  EXPECT_EQ(doc->ctx.song.Selection().InUse(), 0u);
}

TEST_F(EventListTest, FindRowSearchesBothWaysFromTheStart) {
  AddNotes();
  view->SetFilter(kBothNoteHalves);
  // The start argument is a hint for where to begin, not a limit: events before it must be found
  // too, and values past the last row or below zero (99, -4) must give the same answer.
  for (int start : {0, 2, 5, 99, -4})
    for (int r = 0; r < List().RowCount(); ++r) EXPECT_EQ(List().FindRow(List().GetRowEvent(r), start), r);
  EXPECT_EQ(List().FindRow(nullptr, 0), -1);
}

// Checks each keystroke against the whole text it would produce. "6" replaces 100, "4" makes 64,
// and a further "9" would make 649, above the velocity limit of 127, so it is refused though it is
// a digit. Escape brings back the text the editor opened with and clears the modified mark, so
// ending the edit leaves the velocity at 100.
TEST_F(EventListTest, AVelocityCellTakesDigitsOnlyAndEscapeRestores) {
  AddNotes();
  ASSERT_TRUE(List().BeginEdit(RowOfNote(60)));
  CCellEditor* velocity = List().Editor(midi::kFieldP2);
  ASSERT_NE(velocity, nullptr);
  ASSERT_FALSE(velocity->IsList());
  EXPECT_EQ(velocity->Text(), "100");
  // The beep counter is static and shared by all editors, so the test compares against its value
  // beforehand. The four refusals are x, q, the minus sign and the 9.
  const int beeps = CCellEditor::Beeps();
  struct Key {
    const char* typed;
    bool taken;
    const char* text;
  };
  // The first keystroke replaces the text; a refused one leaves it alone.
  for (const Key& k : {Key{"x", false, "100"}, Key{"6", true, "6"}, Key{"q", false, "6"}, Key{"4", true, "64"},
                       Key{"-", false, "64"}, Key{"9", false, "64"}}) {
    EXPECT_EQ(velocity->Type(k.typed), k.taken) << k.typed;
    EXPECT_EQ(velocity->Text(), k.text) << k.typed;
  }
  EXPECT_EQ(CCellEditor::Beeps() - beeps, 4);
  EXPECT_TRUE(velocity->Modified());
  velocity->Escape();
  EXPECT_EQ(velocity->Text(), "100");
  EXPECT_FALSE(velocity->Modified());
  List().EndEdit(true);
  EXPECT_EQ(List().GetRowEvent(RowOfNote(60))->GetVelocity(), 100);
}

// Columns without an editor return null from Editor and are left out of the walk. The loop takes
// as many steps as there are editors: at i equal to the size the remainder is 0, so the last step
// must land on the first column again.
TEST_F(EventListTest, TabWalksTheRowsEditorsAndWraps) {
  AddNotes();
  ASSERT_TRUE(List().BeginEdit(RowOfNote(60)));
  std::vector<int> columns;
  for (int c = 0; c < kEventListColumns; ++c)
    if (List().Editor(c)) columns.push_back(c);
  ASSERT_GE(columns.size(), 3u);
  EXPECT_EQ(List().FocusColumn(), columns.front());
  for (std::size_t i = 1; i <= columns.size(); ++i) {
    List().NextEditor();
    EXPECT_EQ(List().FocusColumn(), columns[i % columns.size()]);
  }
}

// The filter toggles and edit actions as the menus send them.
TEST_F(EventListTest, MenuCommandsToggleFiltersAndEndEdits) {
  AddNotes();
  // Returns the enabled state and the check mark of one query together, because the filter items
  // need both and the Apply item needs the first.
  const auto check = [&](UINT id) {
    CCmdUI ui;
    ui.m_nID = id;
    view->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui);
    return std::pair{ui.enabled(), ui.check()};
  };
  // Filter commands have consecutive ids, with the note-off toggle second. Sending it twice must
  // return the list to its starting state, which the row counts 3 and then 0 confirm.
  const UINT noteOff = kCmdEventFilterFirst + 1;
  EXPECT_EQ(check(noteOff), (std::pair{true, 0})) << "note-offs start hidden";
  EXPECT_EQ(check(kCmdEventFilterFirst), (std::pair{true, 1}));
  view->OnCmdMsg(noteOff, CN_COMMAND, nullptr);
  EXPECT_EQ(CountRows(true), 3);
  EXPECT_EQ(check(noteOff).second, 1);
  view->OnCmdMsg(noteOff, CN_COMMAND, nullptr);
  EXPECT_EQ(CountRows(true), 0);

  EXPECT_FALSE(check(kCmdEventApply).first) << "nothing in edit";
  const int row = RowOfNote(62);
  List().BeginEdit(row);
  ASSERT_TRUE(List().Editor(midi::kFieldP2)->Type("55"));
  EXPECT_TRUE(check(kCmdEventApply).first);
  view->OnCmdMsg(kCmdEventApply, CN_COMMAND, nullptr);
  EXPECT_EQ(List().GetRowEvent(row)->GetVelocity(), 55);

  EXPECT_EQ(check(kCmdEventSynchronize).second, 0);
  view->OnCmdMsg(kCmdEventSynchronize, CN_COMMAND, nullptr);
  // The flag is kept in the document, not the view, so other views of the same song see the switch
  // as well.
  EXPECT_TRUE(doc->synchronize);
}

// Events > Apply keeps the row in edit with every cell shown: its time and
// duration read as before the velocity typed into it was applied.
TEST_F(EventListTest, TheRowAppliedStillShowsItsTimeAndDuration) {
  AddNotes();
  const int row = RowOfNote(62);
  // Between the user's messages no document is the model's current one.
  scope.reset();
  const int y = view->RowTop(row) + CEventListView::kRowHeight / 2;
  // A press and release on the velocity cell opens the row for editing as a user would. The view
  // has to make its own document current for each message, as the test no longer holds one
  // current.
  view->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(view->ColumnLeft(midi::kFieldP2) + 4, y));
  view->SendMessage(WM_LBUTTONUP, 0, MAKELONG(view->ColumnLeft(midi::kFieldP2) + 4, y));
  ASSERT_EQ(List().EditedRow(), row);
  // An editor that has gone away yields "(none)" in place of a null access, so losing a cell shows
  // up as a difference in the comparison at the end. The two checks for empty text after it keep
  // blank cells from matching blank cells.
  const auto shown = [&] {
    std::vector<std::string> texts;
    for (const int field : {midi::kFieldTime, midi::kFieldDuration})
      texts.push_back(List().Editor(field) ? List().Editor(field)->Text() : "(none)");
    return texts;
  };
  const std::vector<std::string> before = shown();
  ASSERT_FALSE(before[0].empty());
  ASSERT_FALSE(before[1].empty());
  List().FocusEditorAt(midi::kFieldP2);
  for (const char c : {'6', '4'}) {
    // The keys go to the canvas instead of the editor's Type, so they pass through the view's key
    // handling. The digit's distance from '0' gives its Qt key code, and the first one replaces
    // the 100, leaving 64.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_0 + (c - '0'), Qt::NoModifier, QString(QChar(c)));
    QApplication::sendEvent(view->GetCanvas(), &key);
  }
  view->OnCmdMsg(kCmdEventApply, CN_COMMAND, nullptr);
  EXPECT_EQ(List().GetRowEvent(row)->GetVelocity(), 64);
  ASSERT_EQ(List().EditedRow(), row);
  EXPECT_EQ(shown(), before);
}

// One command stands for a whole group of filter bits. Checked means that at least one of them is
// set; running it then clears the group, and running it again sets the full group instead of
// restoring the single bit that was shown before.
TEST_F(EventListTest, ControllersShowsAndHidesEveryControlKindTogether) {
  const auto controlChecked = [&] {
    CCmdUI ui;
    ui.m_nID = kCmdEventFilterControl;
    view->OnCmdMsg(kCmdEventFilterControl, CN_UPDATE_COMMAND_UI, &ui);
    return ui.check();
  };
  constexpr std::uint32_t kNoControls = kBothNoteHalves & ~kControlFilterBits, kPitchWheel = 0x100;
  view->SetFilter(kNoControls | kPitchWheel);
  EXPECT_EQ(controlChecked(), 1) << "one control kind shown is enough";
  view->OnCmdMsg(kCmdEventFilterControl, CN_COMMAND, nullptr);
  EXPECT_EQ(List().Filter(), kNoControls);
  EXPECT_EQ(controlChecked(), 0);
  view->OnCmdMsg(kCmdEventFilterControl, CN_COMMAND, nullptr);
  EXPECT_EQ(List().Filter(), kNoControls | kControlFilterBits);
  EXPECT_EQ(controlChecked(), 1);
}

// The command wraps round even where its button is disabled: at the first track Previous is
// reported as disabled, yet sending it goes to the last. Having at least two tracks is asserted
// first, as with one track a wrap could not be told from standing still.
TEST_F(EventListTest, TrackButtonsStepThroughTheTracksAndWrapRound) {
  const auto enabled = [&](UINT id) { return Enabled(id); };
  const midi::CMidSong& song = doc->ctx.song;
  const int first = song.GetFirstTrackIndex(), last = song.GetLastTrackIndex();
  ASSERT_EQ(first, 0);
  ASSERT_EQ(last, song.CountTracks() - 1);
  ASSERT_GE(last, 1);
  view->SelectTrack(first);
  EXPECT_FALSE(enabled(kCmdPreviousTrack));
  EXPECT_TRUE(enabled(kCmdNextTrack));
  view->OnCmdMsg(kCmdPreviousTrack, CN_COMMAND, nullptr);
  EXPECT_EQ(List().Track(), last) << "the first wraps to the last";
  EXPECT_FALSE(enabled(kCmdNextTrack));
  EXPECT_TRUE(enabled(kCmdPreviousTrack));
  view->OnCmdMsg(kCmdNextTrack, CN_COMMAND, nullptr);
  EXPECT_EQ(List().Track(), first) << "the last wraps to the first";
  view->OnCmdMsg(kCmdNextTrack, CN_COMMAND, nullptr);
  EXPECT_EQ(List().Track(), song.GetNextTrackIndex(first));
}

// Delete Track removes the shown track, never the tempo track, as one undo
// step.
TEST_F(EventListTest, DeleteTrackRemovesTheShownTrackButNeverTheTempoTrack) {
  const auto enabled = [&] { return Enabled(kCmdDeleteTrack); };
  midi::CMidSong& song = doc->ctx.song;
  view->SelectTrack(0);
  EXPECT_FALSE(enabled());
  // The command is sent although it is disabled, so the handler itself must refuse the tempo
  // track. If it deleted track 0 the following tracks would move up, and the helpers that
  // dereference track 1 depend on the assertion after this.
  view->OnCmdMsg(kCmdDeleteTrack, CN_COMMAND, nullptr);
  ASSERT_NE(song.GetTrack(1), nullptr);
  // AddNotes also switches the view to track 1, which is what makes the command available below.
  AddNotes();
  const int tracks = song.CountTracks();
  EXPECT_TRUE(enabled());
  view->OnCmdMsg(kCmdDeleteTrack, CN_COMMAND, nullptr);
  EXPECT_EQ(song.CountTracks(), tracks - 1);
  EXPECT_TRUE(doc->ctx.modified);
  ASSERT_TRUE(doc->Undo());
  EXPECT_EQ(song.CountTracks(), tracks);
}

// Clicking a row selects it without opening it; BeginEdit does that. The edit is made twice:
// Cancel must drop both the chosen key and the typed velocity while the row stays open, and Apply
// must write both as a single undo step.
TEST_F(EventListTest, ApplyIsOneUndoStepAndCancelDiscards) {
  AddNotes();
  const int row = RowOfNote(62);
  List().ClickRow(row, false);
  ASSERT_EQ(List().EditedRow(), -1);
  List().BeginEdit(row);
  List().Choose(midi::kFieldP1, PickerIndexOfKey(67));
  ASSERT_TRUE(List().Editor(midi::kFieldP2)->Type("55"));
  view->Cancel();
  EXPECT_EQ(List().GetRowEvent(row)->GetKey(), 62);
  EXPECT_EQ(List().GetRowEvent(row)->GetVelocity(), 100);
  EXPECT_EQ(List().EditedRow(), row) << "the row stays in edit";

  List().Choose(midi::kFieldP1, PickerIndexOfKey(67));
  // Typing 55 is accepted only if it replaces the restored 100, as 10055 would be out of range; so
  // Cancel must also leave the editor ready for its text to be replaced.
  ASSERT_TRUE(List().Editor(midi::kFieldP2)->Type("55"));
  view->Apply();
  const CMidEvent* e = List().GetRowEvent(RowOfNote(67));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetVelocity(), 55);
  EXPECT_TRUE(doc->Undo());
  List().Refill();
  EXPECT_EQ(RowOfNote(67), -1);
  ASSERT_GE(RowOfNote(62), 0);
  EXPECT_EQ(List().GetRowEvent(RowOfNote(62))->GetVelocity(), 100) << "one undo takes back both cells";
}

// Moving the note from 0 to 400 puts it behind the last note, which starts at 192, so its row
// changes while the velocity is part of the same apply. Both values have to reach the event
// itself; writing by the old row number would put 70 on another note.
TEST_F(EventListTest, ATimeEditResortsTheRowsWhileTheEditorsApply) {
  AddNotes();
  view->SetFilter(kBothNoteHalves);
  List().BeginEdit(RowOfNote(60));
  CCellEditor* time = List().Editor(midi::kFieldTime);
  ASSERT_NE(time, nullptr);
  // Past the last note: the event moves to the end of the track.
  const std::string later = midi::MidFormatTime(400);
  ASSERT_TRUE(time->Type(later)) << later;
  ASSERT_TRUE(List().Editor(midi::kFieldP2)->Type("70"));
  view->Apply();
  const CMidEvent* moved = List().GetRowEvent(RowOfNote(60));
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->GetAbsoluteTime(), 400u);
  EXPECT_EQ(moved->GetVelocity(), 70);
  EXPECT_GT(RowOfNote(60), RowOfNote(64));
  // Painting after the re-sort runs the drawing code over the new row order, with the row still
  // open for editing.
  test::Paint(view);
}

// A length or a key typed into the list that makes a note run into the next
// of its key cuts that one back, as the file can hold only one of them.
TEST_F(EventListTest, AnEditThatMakesNotesOfOneKeyOverlapCutsTheLaterBack) {
  using midi::testing::Notes;
  using midi::testing::Spans;
  // The edited note keeps its span and the other one of its key gives way. Length: 0-96 becomes
  // 0-240, so the note at 192-288 is left with 240-288. Key: the note at 240-336 turns from 62 to
  // 60, so the one at 192-288 ends at 240. In the first case the note of key 62 overlaps as well
  // but stays whole, since its key differs.
  const struct {
    const char* what;
    int field;
    std::string typed;  // or, for the key, the picked key
    int picked;
    Spans expected;
  } cases[] = {
      {"length",
       midi::kFieldDuration,
       midi::MidFormatTime(240, midi::MidTimeFormat::Document, true),
       0,
       {{0, 240, 60}, {240, 288, 60}, {240, 336, 62}}},
      {"key", midi::kFieldP1, "", 60, {{0, 96, 60}, {192, 240, 60}, {240, 336, 60}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both cases share one document, so the notes left by the previous case go first.
    midi::testing::RemoveNotes(Track());
    AddNote(Track(), 0, 96, 60);
    AddNote(Track(), 192, 96, 60);
    AddNote(Track(), 240, 96, 62);
    ShowTrack();
    // Two notes have key 60 here; RowOfNote returns the earlier one, which is the note whose
    // length is to grow.
    List().BeginEdit(c.field == midi::kFieldP1 ? RowOfNote(62) : RowOfNote(60));
    if (c.field == midi::kFieldP1) List().Choose(c.field, PickerIndexOfKey(c.picked));
    else ASSERT_TRUE(List().Editor(c.field)->Type(c.typed)) << c.typed;
    view->Apply();
    Spans got = Notes(Track());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(EventListTest, ClickingAnotherRowAppliesTheEditFirst) {
  AddNotes();
  List().BeginEdit(RowOfNote(60));
  ASSERT_TRUE(List().Editor(midi::kFieldTime)->Type(midi::MidFormatTime(400)));
  // The event is remembered, not its row number. Before the click the notes stand in the order 60,
  // 62, 64; applying the edit moves 60 to the end, and the number that meant 62 now means 64. The
  // caret and the selection must follow the event that was under the click.
  const CMidEvent* clicked = List().GetRowEvent(RowOfNote(62));
  List().ClickRow(RowOfNote(62), false);
  EXPECT_EQ(List().GetRowEvent(RowOfNote(60))->GetAbsoluteTime(), 400u);
  EXPECT_EQ(List().GetRowEvent(List().CaretRow()), clicked) << "the rows moved under the click";
  EXPECT_TRUE(List().IsRowSelected(RowOfNote(62)));
  EXPECT_FALSE(List().IsRowSelected(RowOfNote(64)));
}

TEST_F(EventListTest, NewEventsTakeTheirTimeFromTheirKindAndTheEditedRow) {
  AddNotes();
  ASSERT_TRUE(doc->ctx.song.GetTrack(1));
  const int row = RowOfNote(64);
  List().BeginEdit(row);
  // The template's own time 0 and channel 5 are there to be overridden: the inserted event must
  // take time 192 and the channel of the row in edit.
  midi::CMidControlEvent control(0, 7, 90);
  control.SetChannel(5);
  const midi::CMidEvent* onNote = List().GetRowEvent(row);
  const int channel = onNote->GetChannel();
  const midi::EventPos c = List().NewEvent(control);
  ASSERT_NE(c, 0);
  EXPECT_EQ(Track().GetEventById(c)->GetAbsoluteTime(), 192u);
  EXPECT_EQ(Track().GetEventById(c)->GetChannel(), channel);

  List().BeginEdit(RowOfNote(64));
  const midi::CMidMetaEvent name(midi::CMidMetaEvent::kCopyright, {'a', 'b'});
  const midi::EventPos m = List().NewEvent(name);
  ASSERT_NE(m, 0);
  EXPECT_EQ(Track().GetEventById(m)->GetAbsoluteTime(), 0u) << "a start-of-song meta";
}

// With both halves shown, the selection holds two rows of one note. Deleting the first half takes
// its partner along, so the loop over the selection must not delete the partner again; two
// remaining note-offs show that no other note was hit.
TEST_F(EventListTest, DeletingBothHalvesOfANoteRemovesItOnce) {
  AddNotes();
  view->SetFilter(kBothNoteHalves);
  List().ClickRow(RowOfNote(62), false);
  List().DeleteSelected();
  EXPECT_EQ(RowOfNote(62), -1);
  EXPECT_EQ(RowOfNote(62, false), -1);
  EXPECT_EQ(CountRows(true), 2);
  EXPECT_TRUE(doc->Undo());
  List().Refill();
  EXPECT_GE(RowOfNote(62), 0);
}

TEST_F(EventListTest, AChannelSwitchToTenNamesTheDrums) {
  AddNotes();
  List().BeginEdit(RowOfNote(60));
  CCellEditor* pitch = List().Editor(midi::kFieldP1);
  ASSERT_NE(pitch, nullptr);
  ASSERT_EQ(pitch->Kind(), midi::MidFieldEditor::KeyList);
  const int index = pitch->Index();
  EXPECT_EQ(index, PickerIndexOfKey(60));
  // Counts how often the pitch list was rebuilt. Going from channel 1 to 11 leaves the key names
  // as they are and must not rebuild it; entering and leaving the drum channel each rebuild it
  // once. The chosen index stays, because drum names stand on the same lines as the keys.
  const int fills = pitch->ListFills();
  List().Choose(midi::kFieldChannel, kDrumChannel + 1);  // channel 11: still notes
  EXPECT_EQ(pitch->ListFills(), fills);
  List().Choose(midi::kFieldChannel, kDrumChannel);
  EXPECT_EQ(pitch->ListFills(), fills + 1);
  EXPECT_EQ(pitch->Index(), index);
  const int snare = PickerIndexOfKey(38);
  EXPECT_NE(pitch->Items()[static_cast<std::size_t>(snare)].find(MviewGetDrumName(38, kSetGeneralMidiDrums)),
            std::string::npos);
  List().Choose(midi::kFieldChannel, 0);
  EXPECT_EQ(pitch->ListFills(), fills + 2);
}

// Scrolling sends a hint when the top row really changes, synchronizing is on and nothing is
// playing. Setting a play position stands for playing; the scroll after it must leave the hint
// count alone.
TEST_F(EventListTest, ScrollingWithSynchronizeAnnouncesTheTopRowsTime) {
  AddNotes();
  doc->synchronize = true;
  const int before = doc->hints;
  view->ScrollRows(1);
  EXPECT_EQ(doc->hints, before + 1);
  view->ScrollRows(0);
  EXPECT_EQ(doc->hints, before + 1) << "the same top row is not announced again";
  doc->playPosition = 10;
  view->ScrollRows(1);
  EXPECT_EQ(doc->hints, before + 1) << "not while playing";
}

// The piano roll of the same document beside the list.
class EventListAndRollTest : public EventListTest {
 protected:
  // Builds a second template and frame around the document the base fixture already opened, so the
  // list and the roll are two views of one song. Events are processed after the resize so that the
  // roll has its final size before a test asks for note rectangles.
  void SetUp() override {
    EventListTest::SetUp();
    rollTemplate = std::make_unique<CMultiDocTemplate>(
        2, [] { return new test::SongDoc; }, []() -> CFrameWnd* { return new CMDIChildWnd; },
        [] { return new CMidView; });
    CFrameWnd* frame = rollTemplate->CreateNewFrame(doc, nullptr);
    ASSERT_NE(frame, nullptr);
    rollTemplate->InitialUpdateFrame(frame, doc);
    roll = dynamic_cast<CMidView*>(frame->GetActiveView());
    ASSERT_NE(roll, nullptr);
    dynamic_cast<CMDIChildWnd*>(frame)->SubWindow()->resize(820, 560);
    QApplication::processEvents();
  }
  // The base teardown runs while the template still exists, as the roll's frame was created
  // through it; the template is released afterwards.
  void TearDown() override {
    EventListTest::TearDown();
    rollTemplate.reset();
  }
  // The note rectangles the roll drew, by key row.
  std::vector<qv::gdi::Rect> DrawnNotes() {
    // Painting comes first because the rectangles are those of the roll's last drawing; without it
    // they would describe the state before the edit.
    test::Paint(roll);
    std::vector<qv::gdi::Rect> rects;
    roll->Items().ForEach([&](const CMidGraphicItem& item) {
      if (item.itemKind == kItemEvent) rects.push_back(item.rect);
    });
    return rects;
  }
  qv::gdi::Rect NoteRect(std::int64_t start, std::int64_t end, int key) {
    return test::NoteRect(*roll, start, end, key);
  }
  // Matches the exact left edge and a top and bottom inside the key's row, which means start time
  // and key. The right edge takes no part, so a difference in length alone is not noticed here.
  bool Drawn(const qv::gdi::Rect& r) {
    for (const auto& d : DrawnNotes())
      if (d.left == r.left && d.top >= r.top && d.bottom <= r.bottom) return true;  // a bar within the key's row
    return false;
  }

  std::unique_ptr<CDocTemplate> rollTemplate;
  CMidView* roll = nullptr;
};

TEST_F(EventListAndRollTest, EditingANoteInTheListRedrawsThePianoRoll) {
  AddNotes();
  roll->SelectTrack(1);
  // Both rectangles are checked before the edit too, so the results at the end can come only from
  // the change of key from 62 to 65.
  ASSERT_TRUE(Drawn(NoteRect(96, 192, 62)));
  ASSERT_FALSE(Drawn(NoteRect(96, 192, 65)));
  List().ClickRow(RowOfNote(62), false);
  List().BeginEdit(RowOfNote(62));
  List().Choose(midi::kFieldP1, PickerIndexOfKey(65));
  ASSERT_TRUE(List().Editor(midi::kFieldP2)->Type("33"));
  view->Apply();
  EXPECT_TRUE(Drawn(NoteRect(96, 192, 65)));
  EXPECT_FALSE(Drawn(NoteRect(96, 192, 62)));
  EXPECT_EQ(Track().GetEventById(List().GetRowEvent(RowOfNote(65))->GetEventId())->GetVelocity(), 33);
}

TEST_F(EventListTest, FollowingPlaybackKeepsASoundingNoteAtTheTop) {
  AddNotes();
  // A long note under the second one: it sounds from 0 to 300.
  AddNote(Track(), 0, 300, 50);
  ShowTrack();
  // Scroll When Playing.
  const auto following = [&] {
    CCmdUI ui;
    ui.m_nID = kCmdEventFollowPlay;
    view->OnCmdMsg(kCmdEventFollowPlay, CN_UPDATE_COMMAND_UI, &ui);
    return ui.check();
  };
  EXPECT_EQ(following(), 0);
  view->OnCmdMsg(kCmdEventFollowPlay, CN_COMMAND, nullptr);
  EXPECT_EQ(following(), 1);
  struct Case {
    std::int32_t play;
    int topKey;
  };
  // At 100 the notes 50 (0-300) and 62 (96-192) sound; at 250 it is 50 and 64. In both cases the
  // top must be the long note that began first, not the latest start. ScrollToTime differs: for 96
  // it goes to note 62, which starts there.
  for (const Case& c : {Case{100, 50}, Case{250, 50}}) {
    doc->playPosition = c.play;
    doc->UpdateViews(nullptr, kHintPlayPosition, nullptr);
    const CMidEvent* top = List().GetRowEvent(List().TopRow());
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->GetKey(), c.topKey) << c.play;
  }
  ASSERT_TRUE(List().ScrollToTime(96));
  EXPECT_EQ(List().GetRowEvent(List().TopRow())->GetKey(), 62) << "by start time";
  view->OnCmdMsg(kCmdEventFollowPlay, CN_COMMAND, nullptr);
  EXPECT_EQ(following(), 0);
  // The row is set back to the top and the position sent again with following switched off: the
  // same hint that scrolled the list before must now leave it at row 0.
  List().SetTopRow(0);
  doc->playPosition = 250;
  doc->UpdateViews(nullptr, kHintPlayPosition, nullptr);
  EXPECT_EQ(List().TopRow(), 0);
}

// Types characters into a dialog's edit as the keyboard does.
void TypeInto(CDialog& d, int id, const std::string& text) {
  QWidget* w = d.GetDlgItem(id)->GetWidget();
  w->setFocus();
  for (char c : text) {
    // Handles digits and lowercase letters, whose Qt key codes run in the same order as the
    // characters; other characters would get a wrong code. The events go to the control itself, so
    // its own input check sees them one by one.
    const int code = c >= '0' && c <= '9' ? Qt::Key_0 + (c - '0') : Qt::Key_A + (c - 'a');
    QKeyEvent key(QEvent::KeyPress, code, Qt::NoModifier, QString(QChar(c)));
    QApplication::sendEvent(w, &key);
  }
}

TEST_F(EventListTest, TheEventDialogWritesItsFieldsAsOneUndoStep) {
  AddNotes();
  CMidEvent* note = List().GetRowEvent(RowOfNote(62));
  CEventDialog dlg(*note, doc->ctx);
  ASSERT_TRUE(dlg.Create(kEventDialogTemplate));
  EXPECT_EQ(dlg.GetDlgItemText(CEventDialog::kEditorBase + midi::kFieldP2), "100");
  auto* pitch = dynamic_cast<CComboBox*>(dlg.GetDlgItem(CEventDialog::kEditorBase + midi::kFieldP1));
  ASSERT_NE(pitch, nullptr);
  EXPECT_EQ(pitch->GetCount(), kPickedKeyCount);
  EXPECT_EQ(pitch->GetCurSel(), PickerIndexOfKey(62));
  pitch->SetCurSel(PickerIndexOfKey(66));
  constexpr int kVelocityEdit = CEventDialog::kEditorBase + midi::kFieldP2;
  constexpr int kTimeEdit = CEventDialog::kEditorBase + midi::kFieldTime;
  // A keystroke the event refuses is taken back at once, with a beep.
  dynamic_cast<CEdit*>(dlg.GetDlgItem(kVelocityEdit))->SetSel(0, -1);
  // The selected text is replaced by 4, the x is refused and taken back, and the 0 is appended,
  // giving 40 with one refusal.
  TypeInto(dlg, kVelocityEdit, "4x0");
  EXPECT_EQ(dlg.GetDlgItemText(kVelocityEdit), "40");
  EXPECT_EQ(dlg.Refusals(), 1);
  // A field left empty is refused at OK: the dialog stays, nothing written.
  const std::string time = dlg.GetDlgItemText(kTimeEdit);
  dlg.SetDlgItemText(kTimeEdit, "");
  dlg.ShowWindow(SW_SHOW);
  // The pitch and the velocity are valid by now, but the empty time must hold back the whole
  // dialog: a half-written note would show as a velocity other than 100. The window is shown
  // beforehand so that its visibility says whether OK closed it.
  dlg.OnOK();
  EXPECT_EQ(dlg.Refusals(), 2);
  EXPECT_TRUE(dlg.GetWidget()->isVisible());
  EXPECT_EQ(dlg.Applied(), 0);
  EXPECT_EQ(note->GetVelocity(), 100);
  dlg.SetDlgItemText(kTimeEdit, time);
  dlg.OnOK();
  EXPECT_NE(dlg.Applied(), 0);
  EXPECT_EQ(note->GetKey(), 66);
  EXPECT_EQ(note->GetVelocity(), 40);
  EXPECT_EQ(note->GetAbsoluteTime(), 96u);
  // The time was put back unchanged, so key and velocity are the fields that differ; a single undo
  // has to restore the note.
  EXPECT_TRUE(doc->Undo());
  List().Refill();
  ASSERT_GE(RowOfNote(62), 0);
  EXPECT_EQ(List().GetRowEvent(RowOfNote(62))->GetVelocity(), 100);
}

// Renaming the shown track renames the frame; another track's name does not.
TEST_F(EventListTest, TheFrameFollowsTheShownTracksNewName) {
  AddNotes();
  CFrameWnd* frame = view->GetParentFrame();
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(doc->ctx.song.GetTrack(0), nullptr);
  const std::string before = frame->GetWindowText();
  ASSERT_TRUE(doc->ctx.song.GetTrack(0)->SetTrackName("Tempo map", true));
  EXPECT_EQ(frame->GetWindowText(), before);
  ASSERT_TRUE(Track().SetTrackName("Melody", true));
  EXPECT_NE(frame->GetWindowText().find("Melody"), std::string::npos) << frame->GetWindowText();
}

TEST_F(EventListTest, SelectingATrackNamesTheFrameAndOnlyAChangeRefills) {
  AddNotes();
  CFrameWnd* frame = view->GetParentFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_NE(frame->GetWindowText().find(Track().GetDisplayName(7, 128)), std::string::npos) << frame->GetWindowText();
  // A note added without a hint stays out: the same track is not filled again.
  const int rows = List().RowCount();
  AddNote(Track(), 500, 96, 70, 100);
  // Selecting the track already shown leaves the rows as they are, so the added note does not
  // appear. This keeps repeated selection cheap and is why ShowTrack refills by itself.
  view->SelectTrack(1);
  EXPECT_EQ(List().RowCount(), rows);
  // No such track: nothing changes.
  view->SelectTrack(40);
  EXPECT_EQ(List().Track(), 1);
}

// ---- the clipboard ----

std::string ClipboardText() {
  const auto block = qv::AppClipboard().GetData(QtClipboard::kText);
  return block ? std::string(block->begin(), block->end()) : std::string("<none>");
}
void SetClipboardText(const std::string& text) {
  qv::AppClipboard().SetData({{QtClipboard::kText, std::vector<std::uint8_t>(text.begin(), text.end())}});
}

// Copy, Cut and Paste work on the focused cell's text, not on events, while a row is in edit. A
// paste is taken whole or refused whole: "4x" leaves 100 in place, and "42" followed by a line
// break and more text gives 42. After Cut the cell is empty, and applying it keeps the velocity of
// 42 instead of writing zero.
TEST_F(EventListTest, CopyCutAndPasteActOnTheCellBeingTyped) {
  AddNotes();
  const auto run = [&](UINT id) { view->OnCmdMsg(id, CN_COMMAND, nullptr); };
  const auto enabled = [&](UINT id) { return Enabled(id); };
  EXPECT_FALSE(enabled(kCmdEditCopy)) << "no cell is being typed in";
  List().ClickRow(RowOfNote(60), false);
  List().BeginEdit(RowOfNote(60));
  List().FocusEditorAt(midi::kFieldP2);
  ASSERT_TRUE(enabled(kCmdEditCopy));
  run(kCmdEditCopy);
  EXPECT_EQ(ClipboardText(), "100");

  // A pasted text is checked as typing is; only its first line counts.
  List().FocusEditorAt(midi::kFieldP2);
  SetClipboardText("4x");
  run(kCmdEditPaste);
  EXPECT_EQ(List().FocusEditor()->Text(), "100");
  SetClipboardText("42\r\nmore");
  run(kCmdEditPaste);
  EXPECT_EQ(List().FocusEditor()->Text(), "42");
  view->Apply();
  EXPECT_EQ(Track().GetEventById(List().GetRowEvent(RowOfNote(60))->GetEventId())->GetVelocity(), 42);

  // Cut takes the text away; an empty cell writes nothing.
  List().FocusEditorAt(midi::kFieldP2);
  run(kCmdEditCut);
  EXPECT_EQ(ClipboardText(), "42");
  EXPECT_EQ(List().FocusEditor()->Text(), "");
  view->Apply();
  EXPECT_EQ(List().GetRowEvent(RowOfNote(60))->GetVelocity(), 42);
}

// ---- Create New Event and Note Event ----

// A picture of the dialog for a reader, when QV_SHOT_DIR names a folder.
void Shot(CDialog& d, const char* name) {
  if (const char* dir = std::getenv("QV_SHOT_DIR")) d.GetWidget()->grab().save(QString(dir) + "/" + name);
}

TEST(CreateEvent, TheFilterDecidesTheKindsOffered) {
  using K = NewEventKind;
  const std::vector<K> channelKinds = {K::KeyPressure, K::Control, K::Program, K::ChannelPressure, K::PitchWheel};
  struct Case {
    std::uint32_t filter;
    std::vector<K> kinds;
  };
  std::vector<K> all = {K::NoteOn};
  all.insert(all.end(), channelKinds.begin(), channelKinds.end());
  all.push_back(K::Meta);
  std::vector<K> program = channelKinds;
  // A single channel-event bit offers all five channel kinds, as the program filter alone shows.
  // Note On and Note Off each need their own bit, so the default filter offers no Note Off, and
  // the SysEx bit offers nothing.
  for (const Case& c :
       {Case{midi::kFilterMeta, {K::Meta}}, Case{midi::kFilterNoteOn | midi::kFilterNoteOff, {K::NoteOn, K::NoteOff}},
        Case{kDefaultEventFilter, all}, Case{midi::kFilterProgram, program}, Case{midi::kFilterSysEx, {}}})
    EXPECT_EQ(NewEventKinds(c.filter), c.kinds) << std::hex << c.filter;
}

TEST(CreateEvent, SubtypesNameControllersAndMetaTypes) {
  const auto controls = NewEventSubtypes(NewEventKind::Control);
  const auto has = [&](int value) {
    return std::any_of(controls.begin(), controls.end(), [&](const NewEventSubtype& s) { return s.value == value; });
  };
  EXPECT_TRUE(has(7) && has(64) && has(127));
  EXPECT_FALSE(has(3) || has(102)) << "unnamed controllers are left out";
  const auto metas = NewEventSubtypes(NewEventKind::Meta);
  ASSERT_EQ(metas.size(), 15u);
  EXPECT_EQ(metas.front().value, 0);
  EXPECT_EQ(metas.back().value, midi::CMidMetaEvent::kSequencer);
  EXPECT_TRUE(NewEventSubtypes(NewEventKind::NoteOn).empty());

  // Every offered subtype makes an event; anything else makes none.
  for (const NewEventSubtype& m : metas) {
    const auto e = MakeNewEvent(NewEventKind::Meta, m.value);
    ASSERT_NE(e, nullptr) << m.value;
    EXPECT_TRUE(e->IsMetaType(m.value));
  }
  // 0x30 is not among the offered meta types and 128 is past the last controller, 127; both must
  // give null. Note Off has no subtypes, so -1 is accepted for it.
  EXPECT_EQ(MakeNewEvent(NewEventKind::Meta, 0x30), nullptr);
  EXPECT_EQ(MakeNewEvent(NewEventKind::Control, 128), nullptr);
  EXPECT_TRUE(MakeNewEvent(NewEventKind::Control, 7)->IsController(7));
  EXPECT_TRUE(MakeNewEvent(NewEventKind::NoteOff, -1)->IsNoteOff());
}

TEST_F(EventListTest, NewAsksForTheKindAndInsertsOneUndoStep) {
  AddNotes();
  List().BeginEdit(RowOfNote(64));
  const midi::EventPos before = Track().Events().InUse();
  // A control change of the Volume controller, chosen in the dialog.
  qv::test::WhenModalShown<CCreateEventDlg>([](CCreateEventDlg* d) {
    auto* types = dynamic_cast<CComboBox*>(d->GetDlgItem(CCreateEventDlg::kTypeCombo));
    auto* subtypes = dynamic_cast<CComboBox*>(d->GetDlgItem(CCreateEventDlg::kSubtypeCombo));
    ASSERT_TRUE(types && subtypes);
    EXPECT_FALSE(subtypes->IsWindowEnabled()) << "Note On has no subtype";
    types->SetCurSel(types->FindStringExact(-1, "Control Change"));
    // SetCurSel does not send a change notice by itself, as in Win32, so the test sends it: the
    // notification code in the high word, the control id in the low word. Without it the dialog
    // would not fill and enable the subtype list.
    d->SendMessage(WM_COMMAND, static_cast<WPARAM>(CBN_SELCHANGE) << 16 | CCreateEventDlg::kTypeCombo, 0);
    EXPECT_TRUE(subtypes->IsWindowEnabled());
    subtypes->SetCurSel(subtypes->FindStringExact(-1, midi::MidControllerName(7)));
    Shot(*d, "create-new-event.png");
    d->SendMessage(WM_COMMAND, IDOK, 0);
  });
  view->OnCmdMsg(kCmdEventNew, CN_COMMAND, nullptr);
  // A control change has no partner event, so exactly one is added, unlike a note, which counts as
  // two.
  ASSERT_EQ(Track().Events().InUse(), before + 1);
  const CMidEvent* made = nullptr;
  for (int r = 0; r < List().RowCount(); ++r)
    if (List().GetRowEvent(r)->IsController(7)) made = List().GetRowEvent(r);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetAbsoluteTime(), 192u) << "the edited row's time";
  EXPECT_TRUE(doc->Undo());
  EXPECT_EQ(Track().Events().InUse(), before);
}

TEST_F(EventListTest, TheNoteEventDialogRefusesUnreadableTextAndFollowsTheVoice) {
  AddNotes();
  CMidEvent* note = List().GetRowEvent(RowOfNote(62));
  CNoteEventDlg dlg(*note);
  ASSERT_TRUE(dlg.Create(CNoteEventDlg::kTemplate));
  using D = CNoteEventDlg;
  EXPECT_EQ(dlg.GetDlgItemText(D::kVelocity), midi::MidFormatVelocity(100));
  EXPECT_EQ(dlg.GetDlgItemText(D::kStart), midi::MidFormatTime(96));

  // Letters are taken back one by one; clearing the field is allowed.
  dynamic_cast<CEdit*>(dlg.GetDlgItem(D::kVelocity))->SetSel(0, -1);
  TypeInto(dlg, D::kVelocity, "8x");
  EXPECT_EQ(dlg.GetDlgItemText(D::kVelocity), "8");
  EXPECT_EQ(dlg.Refusals(), 1);
  dlg.SetDlgItemText(D::kVelocity, "");
  EXPECT_EQ(dlg.Refusals(), 1);

  // Channel 10 names the drums on the same line of the list.
  auto* pitch = dynamic_cast<CComboBox*>(dlg.GetDlgItem(D::kPitch));
  auto* voice = dynamic_cast<CComboBox*>(dlg.GetDlgItem(D::kVoice));
  const int line = pitch->GetCurSel();
  EXPECT_EQ(line, PickerIndexOfKey(62));
  const std::string plain = pitch->GetLBText(line);
  voice->SetCurSel(kDrumChannel);
  dlg.SendMessage(WM_COMMAND, static_cast<WPARAM>(CBN_SELCHANGE) << 16 | D::kVoice, 0);
  EXPECT_EQ(dlg.ShownChannel(), kDrumChannel);
  EXPECT_EQ(pitch->GetCurSel(), line);
  EXPECT_NE(pitch->GetLBText(line), plain);
  EXPECT_EQ(note->GetChannel(), 0) << "the note keeps its channel until OK";

  // The spinner's up is a higher key; an empty velocity keeps the note's.
  dlg.OnVScroll(SB_LINEUP, 0, dlg.GetDlgItem(D::kPitchSpin));
  // One line up is key 63. At OK the dialog's fields hold that key, while the velocity cleared
  // above falls back to the note's 100.
  EXPECT_EQ(pitch->GetCurSel(), line - 1);
  dlg.ShowWindow(SW_SHOW);
  Shot(dlg, "note-event.png");
  dlg.OnOK();
  EXPECT_EQ(dlg.pitch, 63);
  EXPECT_EQ(dlg.channel, kDrumChannel);
  EXPECT_EQ(dlg.velocity, 100);
  EXPECT_EQ(dlg.startTime, 96u);
  EXPECT_EQ(dlg.duration, 96u);
}

TEST_F(EventListAndRollTest, ADoubleClickedNoteIsEditedInTheNoteEventDialog) {
  AddNotes();
  roll->SelectTrack(1);
  const int row = RowOfNote(62);
  ASSERT_GE(row, 0);
  // The handler must be in place before the double click, because the dialog runs its own loop
  // inside that call and would otherwise wait for input.
  qv::test::WhenModalShown<CNoteEventDlg>([](CNoteEventDlg* d) {
    using D = CNoteEventDlg;
    auto* pitch = dynamic_cast<CComboBox*>(d->GetDlgItem(D::kPitch));
    pitch->SetCurSel(PickerIndexOfKey(66));
    d->SetDlgItemText(D::kVelocity, "45");
    d->SetDlgItemText(D::kStart, midi::MidFormatTime(384));
    d->SendMessage(WM_COMMAND, IDOK, 0);
  });
  const int y = view->RowTop(row) + CEventListView::kRowHeight / 2;
  test::Mouse(view, QEvent::MouseButtonDblClick, 20, y);
  const int moved = RowOfNote(66);
  ASSERT_GE(moved, 0);
  const CMidEvent* note = List().GetRowEvent(moved);
  EXPECT_EQ(note->GetVelocity(), 45);
  EXPECT_EQ(note->GetAbsoluteTime(), 384u);
  // The dialog changes the start and not the length: 384 + 96 = 480. The partner has to move and
  // change key together with the note-on, or the two halves would no longer match.
  EXPECT_EQ(note->GetPartner()->GetAbsoluteTime(), 480u) << "the length stays";
  EXPECT_EQ(note->GetPartner()->GetKey(), 66);
  EXPECT_EQ(RowOfNote(62), -1);
  EXPECT_TRUE(Drawn(NoteRect(384, 480, 66))) << "the piano roll shows the change";
  // One undo step brings the note back whole.
  EXPECT_TRUE(doc->Undo());
  List().Refill();
  ASSERT_GE(RowOfNote(62), 0);
  EXPECT_EQ(List().GetRowEvent(RowOfNote(62))->GetAbsoluteTime(), 96u);
  EXPECT_EQ(RowOfNote(66), -1);
}

TEST_F(EventListAndRollTest, PasteInsertsTheClipboardsEventsAtTheCurrentTime) {
  AddNotes();
  roll->SelectTrack(1);
  // The same paste is run through each view. The undo at the end of a pass restores the track, so
  // the second pass starts with the same events.
  for (CView* target : {static_cast<CView*>(view), static_cast<CView*>(roll)}) {
    SCOPED_TRACE(target == roll ? "piano roll" : "event list");
    // Closes, without writing, any edit still open from the previous pass, so that Paste acts on
    // events and not on a cell's text.
    List().EndEdit(false);
    doc->ctx.song.ClearSelection(nullptr);
    List().ClickRow(RowOfNote(62), false);
    ASSERT_EQ(midi::MidCopyToClipboard(doc->ctx.song, midi::kNoTime), 1);
    doc->ctx.song.ClearSelection(nullptr);
    // An empty range from 384 to 384 selects no events but sets the time at which the paste is to
    // insert.
    doc->ctx.song.SelectRange(384, 384, midi::kAllEvents, 1);
    const midi::EventPos before = Track().Events().InUse();
    target->OnCmdMsg(kCmdEditPaste, CN_COMMAND, nullptr);
    // The pasted note counts as two events, its on and its off.
    ASSERT_EQ(Track().Events().InUse(), before + 2);
    List().Refill();
    bool found = false;
    for (int r = 0; r < List().RowCount(); ++r) {
      const CMidEvent* e = List().GetRowEvent(r);
      found = found || (e->IsNoteOn() && e->GetKey() == 62 && e->GetAbsoluteTime() == 384);
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(doc->Undo());
    EXPECT_EQ(Track().Events().InUse(), before);
  }
}

TEST_F(EventListAndRollTest, SynchronizeCarriesTheTimeAxisBetweenTheViews) {
  AddNotes();
  constexpr std::int64_t kFar = 9000;  // beyond the roll's first page
  AddNote(Track(), kFar, 96, 65, 100);
  ShowTrack();
  roll->SelectTrack(1);
  ASSERT_EQ(List().TopRow(), 0);
  // Off: the roll pages to the play position alone.
  roll->SetPlayPosition(kFar);
  // The roll pages so that its left edge is the play position itself. That exact value is what the
  // list is later scrolled to, which puts the note at 9000 in its top row.
  ASSERT_EQ(roll->layout.windXOrg, kFar);
  EXPECT_EQ(List().TopRow(), 0);
  // Switched on in the roll: the list goes to the roll's left edge.
  roll->OnCmdMsg(kCmdSynchronize, CN_COMMAND, nullptr);
  EXPECT_TRUE(doc->synchronize);
  EXPECT_EQ(List().TopRow(), RowOfNote(65));
  // The list scrolled back: the roll follows its top row's time.
  view->ScrollRows(-List().TopRow());
  EXPECT_EQ(roll->layout.windXOrg, 0);
  // Paging with the play position takes the list along.
  roll->SetPlayPosition(kFar);
  EXPECT_EQ(List().TopRow(), RowOfNote(65));
}

TEST(Pickers, PitchAndSignatureLists) {
  const auto pitches = PickerPitchItems(0);
  ASSERT_EQ(pitches.size(), static_cast<std::size_t>(kPickedKeyCount));
  EXPECT_EQ(pitches.front().substr(0, 4), "107 ");
  EXPECT_EQ(pitches.back().substr(0, 3), "12 ");
  struct Case {
    int key, index;
  };
  // The index is 107 minus the key, limited to the 96 lines for keys 107 down to 12: 60 gives 47,
  // while 200 and 0 end on the first and last line. The way back is limited too, so index -3 gives
  // key 107.
  for (const Case& c : {Case{107, 0}, Case{60, 47}, Case{12, 95}, Case{200, 0}, Case{0, 95}})
    EXPECT_EQ(PickerIndexOfKey(c.key), c.index) << c.key;
  EXPECT_EQ(PickerKeyOfIndex(47), 60);
  EXPECT_EQ(PickerKeyOfIndex(-3), 107);
  EXPECT_EQ(PickerChannelItems().front(), " 1");
  EXPECT_EQ(PickerChannelItems().back(), "16");
  EXPECT_EQ(PickerProgramItems().size(), 128u);
  EXPECT_EQ(PickerDenominatorItems().back(), "64");
  const auto keys = PickerKeySignatureItems();
  ASSERT_EQ(keys.size(), 15u);
  EXPECT_EQ(keys.front(), "7 b");
  EXPECT_EQ(keys[static_cast<std::size_t>(PickerIndexOfAccidentals(0))], "C");
  EXPECT_EQ(keys[static_cast<std::size_t>(PickerIndexOfAccidentals(-2))], "2 b");
  EXPECT_EQ(keys.back(), "7 #");
  EXPECT_EQ(PickerKeyModeItems(), (std::vector<std::string>{"major", "minor"}));
}

TEST(Pickers, PortLists) {
  constexpr std::uint32_t kPorts0And2 = 0b101;
  const auto name = [](int p) { return "port " + std::to_string(p); };
  struct List {
    std::uint32_t mask;
    bool all;
    PortLabel label;
    std::vector<PortItem> items;
  };
  const List lists[] = {
      {1, true, PortLabel::Letter, {{"A", 0}}},  // one port: no "All devices"
      {kPorts0And2, true, PortLabel::Letter, {{"All devices", kAllDevicesPort}, {"A", 0}, {"C", 2}}},
      {kPorts0And2, false, PortLabel::Number, {{"0", 0}, {"2", 2}}},
      {kPorts0And2, false, PortLabel::Name, {{"port 0", 0}, {"port 2", 2}}},
      {0b110000, false, PortLabel::Letter, {}},  // enabled ports beyond the count
  };
  // The mask has one bit per port and the second argument is the number of ports: 0b101 offers
  // ports 0 and 2, while the bits for ports 4 and 5 lie beyond four ports and give an empty list.
  // The entry for all devices appears only when there is more than one port to choose from.
  for (const List& l : lists) EXPECT_EQ(PickerPortItems(l.mask, 4, l.all, l.label, name), l.items) << l.mask;
}

// The pickers as the controls of a dialog, filled from the document's names.
TEST_F(EventListTest, PickerControlsFollowTheDocumentsNamesAndKeepTheirChoice) {
  DocInstrumentNames names(doc->ctx);
  doc->ctx.names = &names;
  enum : int { kVoice = 100, kPort, kPitch, kProgram, kNumerator, kDenominator, kKeySignature, kMode };
  constexpr UINT kPickerTemplate = 29991;
  DlgTemplate t{"Pickers", {200, 150}, {}};
  const std::pair<int, const char*> rows[] = {{kVoice, "Voice:"},      {kPort, "Port:"},       {kPitch, "Pitch:"},
                                              {kProgram, "Program:"},  {kNumerator, "Beats:"}, {kDenominator, "Beat:"},
                                              {kKeySignature, "Key:"}, {kMode, "Mode:"}};
  int y = 7;
  for (const auto& [id, label] : rows) {
    t.controls.push_back({-1, CtrlKind::Static, label, {7, y + 2, 50, y + 12}});
    // The channel list alone is owner-drawn, so it needs DrawItemsOf in the handler below to have
    // its items painted.
    t.controls.push_back(
        {id, CtrlKind::ComboDropList, "", {52, y, 190, y + 12}, id == kVoice ? DWORD{CBS_OWNERDRAWFIXED} : DWORD{0}});
    y += 16;
  }
  t.controls.push_back({IDOK, CtrlKind::DefButton, "OK", {140, y, 190, y + 14}});
  RegisterDialogTemplate(kPickerTemplate, t);

  CDialog dlg(kPickerTemplate);
  qv::test::WhenModalShown<CDialog>([](CDialog* d) {
    const auto box = [d](int id) { return dynamic_cast<CComboBox*>(d->GetDlgItem(id)); };
    CChanComboBox::DrawItemsOf(*box(kVoice));
    PickerFill(*box(kVoice), PickerChannelItems(), kDrumChannel);
    // Ports 0 and 2 of four: "All devices" first, port 2 chosen.
    ASSERT_TRUE(PortPickerFill(*box(kPort), 2, 0b101, 4, true, PortLabel::Letter));
    EXPECT_EQ(box(kPort)->GetCount(), 3);
    EXPECT_EQ(PortPickerPort(*box(kPort)), 2);
    EXPECT_TRUE(PortPickerSelect(*box(kPort), kAllDevicesPort));
    EXPECT_EQ(PortPickerPort(*box(kPort)), kAllDevicesPort);
    // An empty mask is refused before the list is touched: the call returns false and the three
    // entries remain.
    EXPECT_FALSE(PortPickerFill(*box(kPort), 0, 0, 4, true, PortLabel::Letter)) << "no port";
    EXPECT_EQ(box(kPort)->GetCount(), 3) << "the list stays as it was";
    // The drum channel names its keys; the key chosen stays over a refill.
    PitchPickerFill(*box(kPitch), kDrumChannel, 1);
    box(kPitch)->SetCurSel(PickerIndexOfKey(38));
    EXPECT_NE(box(kPitch)->GetLBText(box(kPitch)->GetCurSel()).find("Snare"), std::string::npos);
    // Leaving the drum channel rebuilds the list under the chosen key. Key 38 stays selected, but
    // its line now carries the plain key name instead of the drum's.
    PitchPickerFill(*box(kPitch), 0, 1);
    EXPECT_EQ(PitchPickerKey(*box(kPitch)), 38);
    EXPECT_EQ(box(kPitch)->GetLBText(box(kPitch)->GetCurSel()), "38 " + KeyName(38));
    PitchPickerFill(*box(kPitch), kDrumChannel, 1);
    ProgramPickerFill(*box(kProgram), 1, 0);
    EXPECT_EQ(box(kProgram)->GetCount(), 128);
    PickerFill(*box(kNumerator), PickerNumeratorItems(), 5);
    PickerFill(*box(kDenominator), PickerDenominatorItems(), 3);
    PickerFill(*box(kKeySignature), PickerKeySignatureItems(), PickerIndexOfAccidentals(-3));
    PickerFill(*box(kMode), PickerKeyModeItems(), 1);
    EXPECT_EQ(box(kKeySignature)->GetLBText(box(kKeySignature)->GetCurSel()), "3 b");
    if (const char* dir = std::getenv("QV_SHOT_DIR")) {
      d->GetWidget()->grab().save(QString(dir) + "/pickers.png");
      // The owner-drawn channel list, dropped down.
      auto* voice = qobject_cast<QComboBox*>(box(kVoice)->GetWidget());
      voice->showPopup();
      QApplication::processEvents();
      voice->view()->window()->grab().save(QString(dir) + "/pickers-channels.png");
      voice->hidePopup();
    }
    // Ends the modal loop; DoModal below returns the code given here.
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  // Clears the document's pointer before the local names object goes out of scope.
  doc->ctx.names = nullptr;
}

// Painted while another document is current (another window had the focus),
// the rows still show their times in measures of their own song.
TEST_F(EventListTest, RowsShowTheirTimesWhateverDocumentIsCurrent) {
  midi::CMidDocContext other;
  // The other document stays current for the rest of the test, so OnDraw must switch to its own.
  // The recording target keeps the drawing calls as text; 1:1:000 is measure 1, beat 1, tick 0 of
  // a row at the song's start. No notes are added, as the fixture's song already has such a row.
  midi::MidScopedDocument elsewhere(other);
  gdi::RecordingDC target(1000, 400);
  CDC dc(target);
  view->OnDraw(&dc);
  const auto& calls = target.Calls();
  EXPECT_TRUE(std::any_of(calls.begin(), calls.end(),
                          [](const std::string& c) { return c.find("1:1:000") != std::string::npos; }));
}

}  // namespace
}  // namespace qv::midviews

namespace qv::midviews {
namespace {

using qv::test::WhenPopupShown;

// A list cell of the edited row is a drop-down list: Up and Down step its
// choice, a click or F4 offers its items; a channel chosen there renames the
// row's pitch list, and Enter writes the choices.
TEST_F(EventListTest, ListCellsDropDownAndStepLikeAComboBox) {
  AddNotes();
  const int row = RowOfNote(60);
  List().ClickRow(row, false);
  ASSERT_TRUE(List().BeginEdit(row));
  const auto key = [&](int code) {
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
    QApplication::sendEvent(view->GetCanvas(), &press);
  };
  // Clicked: the channel cell offers the 16 channels; channel 10 is taken.
  std::size_t offered = 0;
  // Registered before the click, since the menu runs inside the mouse handling. The action index
  // equals the channel number counted from zero, so the drum channel's entry is the tenth.
  WhenPopupShown([&](QMenu* menu) {
    offered = static_cast<std::size_t>(menu->actions().size());
    // Chosen as the keyboard chooses.
    menu->setActiveAction(menu->actions().at(kDrumChannel));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(menu, &enter);
  });
  const int fills = List().Editor(midi::kFieldP1)->ListFills();
  const QPoint cell(view->ColumnLeft(midi::kFieldChannel) + 2, view->RowTop(row) + 2);
  test::Mouse(view, QEvent::MouseButtonPress, cell.x(), cell.y());
  test::Mouse(view, QEvent::MouseButtonRelease, cell.x(), cell.y());
  EXPECT_EQ(offered, 16u);
  EXPECT_EQ(List().FocusColumn(), midi::kFieldChannel);
  EXPECT_EQ(List().Editor(midi::kFieldChannel)->Index(), kDrumChannel);
  EXPECT_EQ(List().Editor(midi::kFieldP1)->ListFills(), fills + 1) << "the pitch list names drums";
  // A click inside the row already in edit moves the focus to that cell and does not apply or
  // close the edit.
  EXPECT_EQ(List().EditedRow(), row) << "the click kept the row's edit";

  // Up and Down step the focused list and stop at its ends; the rows stay.
  List().FocusEditorAt(midi::kFieldP1);
  const int pitch = List().Editor(midi::kFieldP1)->Index();
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  key(Qt::Key_Up);
  EXPECT_EQ(List().Editor(midi::kFieldP1)->Index(), pitch + 1);
  EXPECT_EQ(List().EditedRow(), row);
  List().FocusEditorAt(midi::kFieldChannel);
  // Twenty steps from index 9 would reach 29; the list has to stop at 15, its last channel,
  // without wrapping or moving on to the next row.
  for (int i = 0; i < 20; ++i) key(Qt::Key_Down);
  EXPECT_EQ(List().Editor(midi::kFieldChannel)->Index(), 15);

  // F4 drops the list down too; closing it without a choice changes nothing.
  bool dropped = false;
  WhenPopupShown([&](QMenu* menu) {
    dropped = true;
    menu->close();
  });
  key(Qt::Key_F4);
  EXPECT_TRUE(dropped);
  EXPECT_EQ(List().Editor(midi::kFieldChannel)->Index(), 15);

  key(Qt::Key_Return);
  // Return writes the key and the channel together. The note is found by its new key, which the
  // picker derives from the stepped index, as the old key no longer exists.
  const CMidEvent* note = List().GetRowEvent(RowOfNote(PickerKeyOfIndex(pitch + 1)));
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->GetChannel(), 15);
}

// The cell being typed shows where the next character goes: a caret after
// its text, at the cell's start when the text is empty.
TEST_F(EventListTest, TheTypedCellShowsACaretAfterItsText) {
  AddNotes();
  const int row = RowOfNote(62);
  const int left = view->ColumnLeft(midi::kFieldTime), right = view->ColumnLeft(midi::kFieldTime + 1);
  const int top = view->RowTop(row), bottom = view->RowTop(row + 1);
  test::Mouse(view, QEvent::MouseButtonPress, left + 2, top + 2);
  test::Mouse(view, QEvent::MouseButtonRelease, left + 2, top + 2);
  ASSERT_EQ(List().EditedRow(), row);
  ASSERT_EQ(List().FocusColumn(), midi::kFieldTime);
  // The dark columns of the cell, away from its focus line.
  const auto darkColumns = [&] {
    test::Paint(view);
    const QImage shot = view->GetWidget()->grab().toImage();
    std::vector<int> xs;
    // Clear of the grid lines on either side.
    for (int x = left + 2; x < right - 2; ++x)
      for (int y = top + 3; y < bottom - 4; ++y)
        if (const QColor c = shot.pixelColor(x, y); c.red() < 80 && c.green() < 80 && c.blue() < 80) {
          xs.push_back(x - left);
          break;
        }
    return xs;
  };
  // Limited to 16 presses, so that an editor that ignored Backspace would fail the assertion after
  // the loop instead of hanging the test.
  for (int i = 0; i < 16 && !List().Editor(midi::kFieldTime)->Text().empty(); ++i) {
    QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(view->GetCanvas(), &back);
  }
  ASSERT_EQ(List().Editor(midi::kFieldTime)->Text(), "");
  const std::vector<int> empty = darkColumns();
  // With no text, the single dark column must be the caret, one pixel wide. Once "1" is typed, the
  // rightmost dark column has to lie more than two pixels further on.
  ASSERT_EQ(empty.size(), 1u) << "the caret alone";
  QKeyEvent one(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, "1");
  QApplication::sendEvent(view->GetCanvas(), &one);
  ASSERT_EQ(List().Editor(midi::kFieldTime)->Text(), "1");
  const std::vector<int> typed = darkColumns();
  if (const char* dir = std::getenv("QV_SHOT_DIR")) view->GetWidget()->grab().save(QString(dir) + "/list-caret.png");
  ASSERT_GT(typed.size(), 1u);
  EXPECT_GT(typed.back(), empty.front() + 2) << "the caret follows the text";
}

// Left and Right move the caret inside the typed cell: the next character,
// Backspace and Delete act where it stands.
TEST_F(EventListTest, TheArrowKeysMoveTheCaretInsideTheTypedCell) {
  AddNotes();
  const int row = RowOfNote(62);
  const int x = view->ColumnLeft(midi::kFieldP2) + 2, y = view->RowTop(row) + 2;
  // The first digit replaces the 100, the rest go in at the caret: 1, 2, Left, 0 gives 102. In the
  // last case the third Left stops at the start, Delete removes the 1, and 3 is put before the 2,
  // giving 32. The results stay within 127, as a larger velocity would be refused.
  struct Case {
    std::vector<int> keys;
    const char* text;
  } cases[] = {
      {{Qt::Key_1, Qt::Key_2, Qt::Key_Left, Qt::Key_0}, "102"},
      {{Qt::Key_1, Qt::Key_2, Qt::Key_Left, Qt::Key_Left, Qt::Key_1}, "112"},
      {{Qt::Key_1, Qt::Key_2, Qt::Key_Left, Qt::Key_Right, Qt::Key_0}, "120"},
      {{Qt::Key_1, Qt::Key_2, Qt::Key_Left, Qt::Key_Backspace}, "2"},
      {{Qt::Key_1, Qt::Key_2, Qt::Key_Left, Qt::Key_Delete}, "1"},
      {{Qt::Key_1, Qt::Key_2, Qt::Key_Left, Qt::Key_Left, Qt::Key_Left, Qt::Key_Delete, Qt::Key_3}, "32"},
  };
  for (const Case& c : cases) {
    test::Mouse(view, QEvent::MouseButtonPress, x, y);
    test::Mouse(view, QEvent::MouseButtonRelease, x, y);
    ASSERT_EQ(List().FocusColumn(), midi::kFieldP2);
    for (const int k : c.keys) {
      // Qt's codes for the digit keys equal their character codes, so the key converts directly to
      // its text; the arrow and erase keys carry no text.
      const QString text = k >= Qt::Key_0 && k <= Qt::Key_9 ? QString(QChar(k)) : QString();
      QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier, text);
      QApplication::sendEvent(view->GetCanvas(), &e);
    }
    EXPECT_EQ(List().Editor(midi::kFieldP2)->Text(), c.text) << c.text;
    // Escape puts the original text back, so each case starts from the same cell content when it
    // clicks again.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(view->GetCanvas(), &esc);
  }
}
}  // namespace
}  // namespace qv::midviews

namespace qv::midviews {
namespace {

// A click or a key starts the row's editors in this document's time format,
// whichever document was current before.
TEST_F(EventListTest, EditorsOpenedByMouseOrKeysShowTheRowsTime) {
  AddNotes();
  const int row = RowOfNote(62);
  // Both texts are read while the fixture's own document is still current, as formatting a time
  // depends on the current one. They are the reference for what the editors must show later.
  const std::string expected = List().GetRowEvent(row)->GetFieldText(midi::kFieldTime);
  const std::string expectedNext = List().GetRowEvent(row + 1)->GetFieldText(midi::kFieldTime);
  ASSERT_FALSE(expected.empty());
  midi::CMidDocContext other;
  other.song.ClearSong();
  // Another document with a cleared song is current from here on, so editors opened without
  // switching back would format times by the wrong song.
  midi::MidScopedDocument elsewhere(other);
  const int y = view->RowTop(row) + 2, x = view->ColumnLeft(midi::kFieldTime) + 2;
  test::Mouse(view, QEvent::MouseButtonPress, x, y);
  test::Mouse(view, QEvent::MouseButtonRelease, x, y);
  ASSERT_EQ(List().EditedRow(), row);
  EXPECT_EQ(List().Editor(midi::kFieldTime)->Text(), expected);
  // In a typed cell such as the time, Down moves the edit to the next row, while in a list cell it
  // steps the choice. The editors of the new row are created on this key path and need the right
  // document just as those opened by the click.
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(view->GetCanvas(), &down);
  ASSERT_EQ(List().EditedRow(), row + 1);
  EXPECT_EQ(List().Editor(midi::kFieldTime)->Text(), expectedNext);
}

}  // namespace
}  // namespace qv::midviews
