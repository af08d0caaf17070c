/*
 * Runs the piano roll and the track overview as real widgets over a small song, sends them mouse
 * and key events and commands, and checks the song, the layout, the undo journal and what the
 * document or the player was told. A typical test adds notes, paints, turns a time and key into
 * pixels, acts on those pixels and reads the notes back. Tests paint again after an edit or an
 * undo, so that the view's items match the song before the next press. Dialogs are modal, so their
 * answer is registered with WhenModalShown before the click or command that opens them. The play
 * timer, the music font and the custom instrument names outlive a single view, and a test that
 * changes one restores or resets it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>

#include <QAbstractButton>

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QScrollBar>

#include "midi/model/mid_score_link.h"
#include "midi/model/mid_time.h"
#include "midi/model/mid_track.h"
#include "midi/model/smf_file.h"
#include "midi/model/tests/test_doc.h"
#include "midi/playback/tests/engine_timer.h"
#include "midi/views/chan_combo.h"
#include "midi/views/event_dialogs.h"
#include "midi/views/instrument_names.h"
#include "midi/views/midi_edit_dialogs.h"
#include "midi/views/overview.h"
#include "midi/views/pickers.h"
#include "midi/views/play_range_dialog.h"
#include "midi/views/tests/view_test_doc.h"
#include "midi/views/view_rules.h"
#include "platform/gdi/fonts.h"
#include "platform/gdi/music_font_selector.h"
#include "platform/ui/tests/ui_test_util.h"

namespace qv::midviews {
namespace {

using midi::testing::AddNote;
using midi::testing::Notes;
using midi::testing::NoteSpan;
using midi::testing::Spans;

// Works on track 1 throughout: the helpers read its event list from head to end and look at
// note-ons only, so a note's end event does not count as a second note.
class PianoRollTest : public test::ViewFixture<CMidView> {
 protected:
  midi::CMidTrack& Track() { return *doc->ctx.song.GetTrack(1); }
  // Five quarter notes a quarter apart, keys rising; the window shows an
  // octave from C4.
  void AddMelody() {
    // The third note ends at 288 and the fourth starts at 384, the one gap in the melody. The
    // notes go in before SelectTrack, because choosing the track is what fits the layout to the
    // notes it finds.
    for (const auto& [start, key] : {std::pair{0, 62}, {96, 64}, {192, 65}, {384, 67}, {480, 69}})
      AddNote(Track(), start, 96, key);
    view->SelectTrack(1);
    test::Paint(view);
  }
  // Two notes of key 72, 96-192 and 192-288, tied into one sound; answers
  // the first note-on.
  midi::CMidNoteEvent* AddTiedChain() {
    // A tie is marked on both sides of the joint: on the end event of the first note, reached
    // through its partner, and on the start event of the second. The track still holds two notes.
    midi::CMidNoteEvent* first = AddNote(Track(), 96, 96, 72);
    midi::CMidNoteEvent* second = AddNote(Track(), 192, 96, 72);
    midi::MidCastToNoteEvent(first->GetPartner())->SetTied(true);
    second->SetTied(true);
    view->SelectTrack(1);
    test::Paint(view);
    return first;
  }
  // The pixel rectangle of a note as the view draws it.
  // What the player is sent while the note of key 64 from 96 to 192 is
  // pressed and released.
  std::vector<playback::test::Sent> PressAndReleaseNote() {
    // The timer lives on this function's stack, so the previous one must be back in place before
    // the return. The messages are copied out while the timer still exists. The note must be in
    // view at key 64 from 96 to 192, as AddMelody leaves it.
    playback::test::EngineTimer timer;
    playback::IPlayTimer* previous = playback::PlaySetTimer(&timer);
    const qv::gdi::Rect r = NoteRect(96, 192, 64);
    const QPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    test::Mouse(view, QEvent::MouseButtonPress, at.x(), at.y());
    test::Mouse(view, QEvent::MouseButtonRelease, at.x(), at.y());
    std::vector<playback::test::Sent> sent = timer.SentMessages();
    playback::PlaySetTimer(previous);
    return sent;
  }
  qv::gdi::Rect NoteRect(std::int64_t start, std::int64_t end, int key) {
    return test::NoteRect(*view, start, end, key);
  }
  // The velocity of the first note-on of a key, or -1.
  int VelocityOf(int key) {
    for (midi::EventPos p = Track().Events().Head(); p; p = Track().Events().NextOf(p))
      if (const midi::CMidEvent* e = Track().Events().At(p); e->IsNoteOn() && e->GetKey() == key)
        return e->GetVelocity();
    return -1;
  }
  // A set, so two selected notes of one key show up once. Tests that care about the number of
  // notes compare Notes() instead.
  std::set<int> SelectedKeys() {
    std::set<int> keys;
    for (midi::EventPos p = Track().Events().Head(); p; p = Track().Events().NextOf(p)) {
      const midi::CMidEvent* e = Track().Events().At(p);
      if (e->IsNoteOn() && e->IsSelected()) keys.insert(e->GetKey());
    }
    return keys;
  }
};

class OverviewTest : public test::ViewFixture<COverView> {
 protected:
  // The height is set first so that the base class finds it when it sets up the view.
  void SetUp() override {
    frameHeight = 400;
    ViewFixture::SetUp();
  }
};

// The band reaches 2 pixels beyond the two notes. Key 65 is the higher row, so the band's top
// comes from its rectangle and its bottom from that of key 64. The four runs drag between opposite
// corners both ways, and each starts over because no modifier is held.
TEST_F(PianoRollTest, ABandSelectsTheSameNotesInEitherDirection) {
  AddMelody();
  ASSERT_GT(view->Items().Count(), 0u);
  // Around the notes of keys 64 and 65, and no further.
  const qv::gdi::Rect a = NoteRect(96, 192, 64), b = NoteRect(192, 288, 65);
  const QPoint topLeft(a.left - 2, b.top - 2), bottomRight(b.right + 2, a.bottom + 2);
  const QPoint topRight(bottomRight.x(), topLeft.y()), bottomLeft(topLeft.x(), bottomRight.y());
  const std::pair<QPoint, QPoint> bands[] = {
      {topLeft, bottomRight}, {bottomRight, topLeft}, {topRight, bottomLeft}, {bottomLeft, topRight}};
  for (const auto& [from, to] : bands) {
    test::Drag(view, from, to);
    EXPECT_EQ(SelectedKeys(), (std::set<int>{64, 65})) << from.x() << "," << from.y();
    test::Paint(view);
  }
  // With Ctrl a band adds to the selection; without, it starts over.
  const qv::gdi::Rect c = NoteRect(480, 576, 69);
  test::Drag(view, {c.left - 2, c.top - 2}, {c.right + 2, c.bottom + 2}, Qt::ControlModifier);
  EXPECT_EQ(SelectedKeys(), (std::set<int>{64, 65, 69}));
  test::Paint(view);
  test::Drag(view, {c.left - 2, c.top - 2}, {c.right + 2, c.bottom + 2});
  EXPECT_EQ(SelectedKeys(), (std::set<int>{69}));
  // A band that covers a note only partly leaves it alone.
  test::Paint(view);
  // Starting 4 pixels inside the note leaves its beginning outside the band. The selection ends up
  // empty, not unchanged, since a band without Ctrl clears what was selected before it picks.
  test::Drag(view, {c.left + 4, c.top - 2}, {c.right + 2, c.bottom + 2});
  EXPECT_TRUE(SelectedKeys().empty());
}

// The notes are filled with their row's brush: a file's by channel, a score's
// performance by the part that plays the channel.
TEST_F(PianoRollTest, NotesAreFilledWithTheirRowsColour) {
  // Both notes share a key, so only the channel can make their colours differ. Velocity 127 makes
  // the bars nearly as tall as the row, and the pixel is taken from the middle of the bar, away
  // from its outline.
  AddNote(Track(), 0, 192, 64, 127, 2);
  AddNote(Track(), 192, 192, 64, 127, 5);
  view->SelectTrack(1);
  const auto fillAt = [&](std::int64_t start) {
    test::Paint(view);
    const qv::gdi::Rect r = NoteRect(start, start + 192, 64);
    const QRgb p = view->GetWidget()->grab().toImage().pixel((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    return qv::gdi::Rgb(qRed(p), qGreen(p), qBlue(p));
  };
  EXPECT_EQ(fillAt(0), 0x00FF00u) << "channel 3's display colour";
  EXPECT_EQ(fillAt(192), 0xFF00FFu) << "channel 6's";
  // Channel index 5 is given row 1 and index 2 row 0, the reverse of the order in time. The first
  // note must therefore take the first brush, 0x0000C0, and the second note the other one; a
  // colour picked by position or channel number would not match.
  Track().SetChannelRow(5, 1, midi::CMidTrack::kRowsByPart);
  Track().SetChannelRow(2, 0, midi::CMidTrack::kRowsByPart);
  doc->ctx.rowBrushes = [] {
    return midi::CMidTrack::MakeRowBrushes({true, midi::CMidTrack::kRowsByPart, 2}, {0x0000C0, 0xC00000});
  };
  EXPECT_EQ(fillAt(0), 0x0000C0u) << "part 1's colour";
  EXPECT_EQ(fillAt(192), 0xC00000u) << "part 2's colour";
}

// The band selects both notes, so dragging one of them carries the other along. The 10 pixels come
// to 72 ticks on the grid, three steps of 24: 96 becomes 168 and 192 becomes 264. Two rows up turn
// keys 64 and 65 into 66 and 67. The remaining three notes are compared too, so an edit that
// reached them would show.
TEST_F(PianoRollTest, DraggedNotesMoveBySnapStepsAndUndoRestoresTheSong) {
  AddMelody();
  const Spans before = Notes(Track());
  doc->ctx.snap = 24;
  // Select the notes of keys 64 and 65, then drag the second by 10 pixels
  // to the right and two keys up (with Shift, which lets a note taken to
  // another row move in time as well).
  const qv::gdi::Rect a = NoteRect(96, 192, 64), b = NoteRect(192, 288, 65);
  test::Drag(view, {a.left - 2, b.top - 2}, {b.right + 2, a.bottom + 2});
  test::Paint(view);
  const int keyPixels = std::abs(view->MidDC().SizeYToPixels(kKeyHeight));
  const QPoint press((b.left + b.right) / 2, (b.top + b.bottom) / 2);
  test::Drag(view, press, press + QPoint(10, -2 * keyPixels), Qt::ShiftModifier);
  const Spans after = Notes(Track());
  ASSERT_EQ(after.size(), before.size());
  // Both moved by the same whole number of snap steps and two keys.
  const Spans expected = {before[0], {168, 264, 66}, {264, 360, 67}, before[3], before[4]};
  EXPECT_EQ(after, expected);
  EXPECT_EQ((std::get<0>(after[2]) - std::get<0>(before[2])) % 24, 0u);
  EXPECT_TRUE(doc->ctx.modified);

  ASSERT_TRUE(doc->Undo());
  EXPECT_EQ(Notes(Track()), before);
}

// A note taken to another key row keeps its time unless Shift is held;
// inside its own row it moves in time freely.
TEST_F(PianoRollTest, ANoteTakenToAnotherRowKeepsItsTimeUnlessShiftIsHeld) {
  AddMelody();
  const Spans before = Notes(Track());
  doc->ctx.snap = 24;
  const qv::gdi::Rect r = NoteRect(384, 480, 67);
  const int keyPixels = std::abs(view->MidDC().SizeYToPixels(kKeyHeight));
  // 192 ticks to the right of 384 is 576, just where the melody's own note of key 69 ends. In the
  // other case the moved note ends at 480, where that note begins. Neither result overlaps it, so
  // no note is cut back and the other four spans can be expected unchanged.
  const int twoBeats = view->MidDC().SizeXToPixels(192);
  const QPoint press((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  const struct {
    const char* what;
    QPoint by;
    Qt::KeyboardModifiers mods;
    NoteSpan moved;
  } cases[] = {
      {"up two rows and later: the time stays", {twoBeats, -2 * keyPixels}, Qt::NoModifier, {384, 480, 69}},
      {"the same with Shift: both change", {twoBeats, -2 * keyPixels}, Qt::ShiftModifier, {576, 672, 69}},
      {"along its own row: the time changes", {twoBeats, 0}, Qt::NoModifier, {576, 672, 67}},
  };
  for (const auto& c : cases) {
    test::Drag(view, press, press + c.by, c.mods);
    // A note moved to 576 comes after the one at 480, so its place in the list changes. Sorting
    // both lists lets one entry be replaced by its index without working out the new order.
    Spans expected = before, after = Notes(Track());
    expected[3] = c.moved;
    std::sort(expected.begin(), expected.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, expected) << c.what;
    ASSERT_TRUE(doc->Undo()) << c.what;
    EXPECT_EQ(Notes(Track()), before) << c.what;
    test::Paint(view);
  }
}

// With Ctrl the drag adds a note at 576 on key 69 and leaves the original in place, so the count
// grows by one. Shift is held as well because the copy changes row and time together, under the
// same rule as a move. The selection passes to the copy, so that the next edit would act on it.
TEST_F(PianoRollTest, CtrlDraggingANoteCopiesItAndOneUndoTakesTheCopyBack) {
  AddMelody();
  const Spans before = Notes(Track());
  doc->ctx.snap = 24;
  const qv::gdi::Rect r = NoteRect(384, 480, 67);
  const int keyPixels = std::abs(view->MidDC().SizeYToPixels(kKeyHeight));
  const QPoint press((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  test::Drag(view, press, press + QPoint(view->MidDC().SizeXToPixels(192), -2 * keyPixels),
             Qt::ControlModifier | Qt::ShiftModifier);
  const Spans after = Notes(Track());
  ASSERT_EQ(after.size(), before.size() + 1);
  for (const NoteSpan& n : before)
    EXPECT_NE(std::find(after.begin(), after.end(), n), after.end()) << "the source stays";
  EXPECT_NE(std::find(after.begin(), after.end(), NoteSpan{576, 672, 69}), after.end());
  EXPECT_EQ(SelectedKeys(), (std::set<int>{69})) << "the copy is the selection";
  EXPECT_TRUE(doc->ctx.modified);
  ASSERT_TRUE(doc->Undo());
  EXPECT_EQ(Notes(Track()), before);
}

// A drag whose two points are equal is a click. Ctrl toggles only the note under the mouse, so the
// first Ctrl click leaves 65 and the second brings 64 back. A plain click on a note that is
// already selected cuts the selection down to it, which a press alone cannot do, as the press
// might still begin a drag of the whole selection.
TEST_F(PianoRollTest, ClickingASelectedNoteMakesItTheSelectionAndCtrlTakesItOut) {
  AddMelody();
  const qv::gdi::Rect a = NoteRect(96, 192, 64), b = NoteRect(192, 288, 65);
  const QPoint onA((a.left + a.right) / 2, (a.top + a.bottom) / 2), onB((b.left + b.right) / 2, (b.top + b.bottom) / 2);
  // A failed ASSERT inside this lambda leaves only the lambda; the test itself goes on.
  const auto band = [&] {
    test::Drag(view, {a.left - 2, b.top - 2}, {b.right + 2, a.bottom + 2});
    test::Paint(view);
    ASSERT_EQ(SelectedKeys(), (std::set<int>{64, 65}));
  };
  band();
  test::Drag(view, onA, onA, Qt::ControlModifier);
  EXPECT_EQ(SelectedKeys(), (std::set<int>{65}));
  test::Paint(view);
  test::Drag(view, onA, onA, Qt::ControlModifier);
  EXPECT_EQ(SelectedKeys(), (std::set<int>{64, 65})) << "Ctrl on an unselected note adds it";
  band();
  test::Drag(view, onB, onB);
  EXPECT_EQ(SelectedKeys(), (std::set<int>{65}));
}

// The press is one pixel inside the right edge, since the right side of a rectangle lies just
// outside it. The drag covers 14 pixels. How many ticks that makes depends on the window's width,
// so the test asks only for a later end on the grid of 24, with start and key unchanged.
TEST_F(PianoRollTest, DraggingANotesEndChangesItsLengthOnTheGrid) {
  AddMelody();
  const Spans before = Notes(Track());
  doc->ctx.snap = 24;
  const qv::gdi::Rect r = NoteRect(384, 480, 67);
  const int y = (r.top + r.bottom) / 2;
  test::Drag(view, {r.right - 1, y}, {r.right + 13, y});
  const auto [start, end, key] = Notes(Track())[3];
  EXPECT_EQ(start, 384u);
  EXPECT_EQ(key, 67);
  EXPECT_GT(end, 480u);
  EXPECT_EQ(end % 24, 0u);
  ASSERT_TRUE(doc->Undo());
  EXPECT_EQ(Notes(Track()), before);
}

// Zoomed in with snapping off, a stir of the end by less than half a tick
// leaves the note as it was: nothing to undo, nothing to save.
TEST_F(PianoRollTest, AnEndStirredByLessThanATickChangesNothing) {
  AddMelody();
  doc->ctx.snapOn = false;
  // An extent of 128 ticks across spreads each tick over several pixels, and 440 lies within the
  // note close to its end at 480, so the right edge is in view. The change is drawn before the
  // flag is cleared, so that modified can be set again only by the drag.
  view->ZoomTo(128, view->layout.windYExt, 440, view->layout.windYOrg);
  test::Paint(view);
  doc->ctx.modified = false;
  const Spans before = Notes(Track());
  const std::size_t steps = doc->ctx.song.Undo().Count();
  const qv::gdi::Rect r = NoteRect(384, 480, 67);
  const int y = (r.top + r.bottom) / 2;
  // The precondition of the whole test: the drag below covers exactly two pixels, and these must
  // round to a length of 0. In a wider window it would still hold, in a much narrower one the test
  // would stop here.
  ASSERT_EQ(view->MidDC().PixelsToSizeX(2), 0) << "two pixels are less than half a tick";
  test::Drag(view, {r.right - 1, y}, {r.right + 1, y});
  EXPECT_EQ(Notes(Track()), before);
  EXPECT_FALSE(doc->ctx.modified);
  EXPECT_EQ(doc->ctx.song.Undo().Count(), steps) << "no undo step";
}

// Two notes of one key may not overlap: a file sounds one at a time and its
// writer would keep only one. A longer end, a copy or the Note Event dialog
// that makes the note run into the next of its key cuts that one back, as a
// move does; the saved file then holds every note. One undo takes it back.
TEST_F(PianoRollTest, EditsThatRunANoteIntoTheNextOfItsKeyCutThatOneBack) {
  const auto twoNotes = [&] {
    // Old notes are removed first, so the lambda can also reset the song after an edit that was
    // not undone. The notes run from 0 to 96 and from 192 to 288, which leaves a gap of 96 ticks
    // between them.
    midi::testing::RemoveNotes(Track());
    AddNote(Track(), 0, 96, 64);
    AddNote(Track(), 192, 96, 64);
  };
  twoNotes();
  view->SelectTrack(1);
  const Spans before = Notes(Track());
  doc->ctx.snap = 24;
  // Neither call names a document. The bytes are therefore written before the second document
  // exists, and the reading then fills the one just made. Comparing the notes read back checks the
  // written file and not only the song in memory.
  const auto saved = [&] {
    const std::vector<std::uint8_t> bytes = midi::MidWriteMidiBytes(midi::MidSaveType::Format1);
    midi::testing::Doc read;
    midi::MidReadMidiBytes(bytes, "saved");
    return Notes(read.Track(1));
  };
  using D = CNoteEventDlg;
  // In the first case the end moves from 96 by 144 to 240, inside the second note, which is cut to
  // 240 to 288. The copy starts at 144 and also ends at 240. The move passes wholly over the
  // second note and lands at 288, so nothing is cut. In the dialog that sets the start earlier,
  // the second note becomes 0 to 24 and it is the first that loses its beginning, keeping 24 to
  // 96.
  const struct {
    const char* what;
    std::function<void(const QPoint& centre, int right)> edit;
    Spans expected;
  } cases[] = {
      {"end dragged",
       [&](const QPoint& c, int right) {
         test::Drag(view, {right - 1, c.y()}, {right - 1 + view->MidDC().SizeXToPixels(144), c.y()});
       },
       {{0, 240, 64}, {240, 288, 64}}},
      {"Ctrl-drag copy",
       [&](const QPoint& c, int) {
         test::Drag(view, c, c + QPoint(view->MidDC().SizeXToPixels(144), 0), Qt::ControlModifier);
       },
       {{0, 96, 64}, {144, 240, 64}, {240, 288, 64}}},
      // Past the next note: both halves walk past it.
      {"moved to start where the next ends",
       [&](const QPoint& c, int) {
         doc->ctx.snap = 96;
         // The distance is the difference of two drawn left edges, so it carries a pixel's
         // rounding. The coarser grid of 96 absorbs it and puts the note on 288 exactly; the grid
         // goes back to 24 for the cases that follow.
         test::Drag(view, c, c + QPoint(NoteRect(288, 384, 64).left - NoteRect(0, 96, 64).left, 0));
         doc->ctx.snap = 24;
       },
       {{192, 288, 64}, {288, 384, 64}}},
      {"Note Event dialog start earlier",
       [&](const QPoint&, int) {
         const qv::gdi::Rect r = NoteRect(192, 288, 64);
         // The answer is queued before the double click, because the mouse call does not come back
         // until the dialog closes.
         qv::test::WhenModalShown<D>([](D* d) {
           d->SetDlgItemText(D::kStart, midi::MidFormatTime(0));
           d->SetDlgItemText(D::kDuration, midi::MidFormatTime(24, midi::MidTimeFormat::Document, true));
           d->SendMessage(WM_COMMAND, IDOK, 0);
         });
         test::Mouse(view, QEvent::MouseButtonDblClick, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
       },
       {{0, 24, 64}, {24, 96, 64}}},
      {"Note Event dialog",
       [&](const QPoint& c, int) {
         qv::test::WhenModalShown<D>([](D* d) {
           d->SetDlgItemText(D::kDuration, midi::MidFormatTime(240, midi::MidTimeFormat::Document, true));
           d->SendMessage(WM_COMMAND, IDOK, 0);
         });
         test::Mouse(view, QEvent::MouseButtonDblClick, c.x(), c.y());
       },
       {{0, 240, 64}, {240, 288, 64}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The rectangle is worked out anew at each run, after painting, since the edit is made twice
    // and the song has been changed and undone in between.
    const auto edit = [&] {
      test::Paint(view);
      const qv::gdi::Rect r = NoteRect(0, 96, 64);
      c.edit({(r.left + r.right) / 2, (r.top + r.bottom) / 2}, r.right);
    };
    edit();
    EXPECT_EQ(Notes(Track()), c.expected);
    ASSERT_TRUE(doc->Undo());
    EXPECT_EQ(Notes(Track()), before);
    // Saved, the file holds the same notes.
    edit();
    EXPECT_EQ(saved(), c.expected);
    // The second edit is left in the song for the saved file to show, so the two notes are put in
    // afresh here instead of being undone.
    twoNotes();
  }
}

// The left edge moves a note's start on the grid, earlier or later; its end
// stays. One undo takes it back.
TEST_F(PianoRollTest, DraggingANotesStartMovesItOnTheGridAndKeepsItsEnd) {
  AddMelody();
  const Spans before = Notes(Track());
  doc->ctx.snap = 24;
  const qv::gdi::Rect r = NoteRect(384, 480, 67);
  const int y = (r.top + r.bottom) / 2;
  // Converting one grid step to pixels lets the drag ask for whole steps: -2 takes the start from
  // 384 to 336, and 1 takes it to 408. The step must be more than 2 pixels wide, so that a pixel's
  // rounding stays within half a step and the grid still gives the time asked for.
  const int step = view->MidDC().SizeXToPixels(24);
  ASSERT_GT(step, 2);
  for (const int steps : {-2, 1}) {
    test::Drag(view, {r.left + 1, y}, {r.left + 1 + steps * step, y});
    const auto [start, end, key] = Notes(Track())[3];
    EXPECT_EQ(start, static_cast<std::uint32_t>(384 + 24 * steps)) << steps;
    EXPECT_EQ(end, 480u) << steps;
    EXPECT_EQ(key, 67) << steps;
    ASSERT_TRUE(doc->Undo()) << steps;
    EXPECT_EQ(Notes(Track()), before) << steps;
    test::Paint(view);
  }
}

// Two notes tied into one sound are one bar; dragging its end makes them one
// note of the new length, and one undo brings the tie back.
TEST_F(PianoRollTest, ATiedChainIsOneBarAndItsEndDragJoinsItIntoOneNote) {
  // The pointer to the first note-on is used again after the undo. The test thus relies on the
  // undo keeping that event in the song, and not only on an equal note coming back.
  midi::CMidNoteEvent* first = AddTiedChain();
  const qv::gdi::Rect row = NoteRect(96, 288, 72);
  // Every event item lying inside the row of key 72 is collected, whatever its time. A second bar
  // for the second note would therefore be counted, and so would a leftover piece at the joint.
  // The one bar must run from the first note's start to the last one's end.
  std::vector<qv::gdi::Rect> bars;
  view->Items().ForEach([&](const CMidGraphicItem& item) {
    if (item.itemKind == kItemEvent && item.rect.top >= row.top && item.rect.bottom <= row.bottom)
      bars.push_back(item.rect);
  });
  ASSERT_EQ(bars.size(), 1u) << "one bar for the chain";
  EXPECT_EQ(bars[0].left, row.left);
  EXPECT_EQ(bars[0].right, row.right);

  doc->ctx.snap = 24;
  const int y = (bars[0].top + bars[0].bottom) / 2;
  test::Drag(view, {bars[0].right - 1, y}, {bars[0].right - 1 + view->MidDC().SizeXToPixels(48), y});
  // 48 ticks beyond 288 gives 336. The joint at 192 is gone and the chain has become one plain
  // note.
  EXPECT_EQ(Notes(Track()), (Spans{{96, 336, 72}})) << "one note, no tie left";
  ASSERT_TRUE(doc->Undo());
  ASSERT_EQ(Notes(Track()).size(), 2u);
  // The span check alone would pass for two separate notes that touch; a tied duration of 192,
  // twice 96, shows that both tie marks are back.
  EXPECT_EQ(first->GetTiedDuration(), 192u) << "tied again";
}

// The channel messages of a written file as "tick status key", in file order.
std::vector<std::string> ChannelMessages(const std::vector<std::uint8_t>& file) {
  // Reads the Standard MIDI File chunk by chunk. Ticks start at 0 in each chunk and the messages
  // of all chunks go into one list, so entries from different tracks follow each other without
  // being merged by time.
  std::vector<std::string> out;
  // The header chunk is 14 bytes long: 4 for its name, 4 for its length and 6 of data. The first
  // track chunk begins right after it.
  std::size_t at = 14;
  // Reads a variable length number: 7 bits a byte, highest first, with the top bit set on each
  // byte but the last. The bytes 0x82 0x20 give 2 * 128 + 32 = 288. The index is passed by
  // reference and left on the byte after the number; the end given stops a number that is cut off.
  const auto vlq = [&](std::size_t& i, std::size_t end) {
    std::uint32_t v = 0;
    while (i < end) {
      const std::uint8_t b = file[i++];
      v = v << 7 | (b & 0x7F);
      if (!(b & 0x80)) break;
    }
    return v;
  };
  while (at + 8 <= file.size()) {
    // The length is stored with its highest byte first. The first byte is widened before the shift
    // by 24, because as an int it could be shifted into the sign bit.
    const std::size_t size = std::size_t{file[at + 4]} << 24 | file[at + 5] << 16 | file[at + 6] << 8 | file[at + 7];
    std::size_t i = at + 8;
    // A chunk that claims more bytes than there are ends with the file.
    const std::size_t end = std::min(file.size(), i + size);
    std::uint32_t tick = 0;
    std::uint8_t status = 0;
    while (i < end) {
      tick += vlq(i, end);
      // A byte without the top bit is already data: the message then uses the status of the one
      // before it, and the index stays where it is.
      if (file[i] & 0x80) status = file[i++];
      if (status == 0xFF) {
        // A meta event has a type byte and then a length with that many bytes; neither is a
        // channel message, so all of it is passed over.
        ++i;
        i += vlq(i, end);
      } else if (status == 0xF0 || status == 0xF7) {
        i += vlq(i, end);
      } else {
        const std::uint8_t key = i < end ? file[i] : 0;
        // Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other channel
        // messages two. For those two the value listed as the key is that single byte.
        i += (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
        out.push_back(std::to_string(tick) + " " + std::to_string(status) + " " + std::to_string(key));
      }
    }
    at = end;
  }
  return out;
}

// A tied chain moved to another voice in the Note Event dialog is saved as one
// note on that voice: its start and its end both go there.
TEST_F(PianoRollTest, ATiedNoteMovedToAnotherVoiceIsSavedWholeOnIt) {
  // The bar of the chain runs from 96 to 288, and the double click falls near the joint at 192, so
  // the dialog opens on the whole chain rather than on one of its notes.
  AddTiedChain();
  const qv::gdi::Rect r = NoteRect(96, 288, 72);
  using D = CNoteEventDlg;
  qv::test::WhenModalShown<D>([](D* d) {
    dynamic_cast<CComboBox*>(d->GetDlgItem(D::kVoice))->SetCurSel(5);
    d->SendMessage(WM_COMMAND, IDOK, 0);
  });
  test::Mouse(view, QEvent::MouseButtonDblClick, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  // 149 is 0x95 and 133 is 0x85, note on and note off on channel index 5, the entry chosen in the
  // box. Only two messages are expected: nothing at 192, where the joint was, and nothing left on
  // the old channel 0.
  EXPECT_EQ(ChannelMessages(midi::MidWriteMidiBytes(midi::MidSaveType::Format1)),
            (std::vector<std::string>{"96 149 72", "288 133 72"}));
  EXPECT_TRUE(doc->ctx.modified);
}

// A note's bar is as tall as its velocity in key units, about the row's
// middle; dragging its top or bottom edge makes it louder or softer, both
// edges moving together. Time and key stay; one undo takes it back.
TEST_F(PianoRollTest, DraggingANotesTopOrBottomEdgeSetsItsVelocityFromTheBarsHeight) {
  AddMelody();
  const Spans before = Notes(Track());
  const qv::gdi::Rect row = NoteRect(384, 480, 67);
  const CMidDC& dc = view->MidDC();
  const int rowMiddle = (row.top + row.bottom) / 2;
  const auto velocity = [&] { return VelocityOf(67); };
  // The melody's notes have velocity 100: a bar 100 key units tall.
  qv::gdi::Rect bar;
  // The bar is shorter than its row, so it cannot be looked up by the row's rectangle. The item
  // that starts at the note's left edge and lies within the row is taken, and the assertion on its
  // width catches a search that found none.
  view->Items().ForEach([&](const CMidGraphicItem& item) {
    if (item.itemKind == kItemEvent && item.rect.left == row.left && item.rect.top >= row.top &&
        item.rect.bottom <= row.bottom)
      bar = item.rect;
  });
  ASSERT_GT(bar.Width(), 0);
  EXPECT_NEAR(std::abs(dc.PixelsToSizeY(bar.Height())), 100, std::abs(dc.PixelsToSizeY(2)));
  EXPECT_NEAR((bar.top + bar.bottom) / 2, rowMiddle, 1);
  // How much velocity one pixel of height stands for. Both edges move together, so dragging one by
  // a pixel changes the velocity by twice this; the ranges below allow one such step either way.
  const int unit = std::abs(dc.PixelsToSizeY(1));  // key units a pixel

  struct Case {
    const char* what;
    int pressY, releaseY;  // relative to the bar's top or bottom edge
    bool top;
    int low, high;  // the velocity expected
  };
  // A quarter of the bar's height. The bottom edge moved up by it takes away half the height, so
  // velocity 100 falls to about 50. The top edge moves by half of it, an eighth of the bar, which
  // adds a quarter and gives about 125, still below the limit of 127 that the last case is there
  // to reach.
  const int shrink = bar.Height() / 4;
  const Case cases[] = {
      {"the top edge up: louder", 0, -shrink / 2, true, 100 + 2 * unit * (shrink / 2) - 2 * unit,
       100 + 2 * unit * (shrink / 2) + 2 * unit},
      {"the bottom edge up: softer", 0, -shrink, false, 100 - 2 * unit * shrink - 2 * unit,
       100 - 2 * unit * shrink + 2 * unit},
      {"far beyond the row: the loudest a note can be", 0, -10 * row.Height(), true, 127, 127},
  };
  for (const Case& c : cases) {
    // The bottom is exclusive, so its edge is pressed one pixel higher.
    const int edge = c.top ? bar.top : bar.bottom - 1;
    test::Drag(view, {(bar.left + bar.right) / 2, edge + c.pressY}, {(bar.left + bar.right) / 2, edge + c.releaseY});
    EXPECT_GE(velocity(), c.low) << c.what;
    EXPECT_LE(velocity(), c.high) << c.what;
    EXPECT_EQ(Notes(Track()), before) << c.what << ": time and key stay";
    EXPECT_TRUE(doc->ctx.modified) << c.what;
    ASSERT_TRUE(doc->Undo()) << c.what;
    EXPECT_EQ(velocity(), 100) << c.what;
    test::Paint(view);
  }
}

// The first click selects key 62, so that there is a selection to lose. The second lies at about
// tick 1000, where the melody has no note. The expected time is worked out from the pixel pressed,
// as the pixel may stand for a tick slightly off 1000, and the check against 24 then shows that it
// was snapped.
TEST_F(PianoRollTest, AClickOnEmptyGroundSetsTheSnappedTimeAndClearsTheSelection) {
  AddMelody();
  const qv::gdi::Rect a = NoteRect(0, 96, 62);
  const int ay = (a.top + a.bottom) / 2;
  test::Drag(view, {a.left + 4, ay}, {a.left + 4, ay});  // selects key 62
  EXPECT_EQ(SelectedKeys(), (std::set<int>{62}));
  const qv::gdi::Rect far = NoteRect(1000, 1100, 70);
  test::Drag(view, {far.left, far.top}, {far.left, far.top});
  EXPECT_TRUE(SelectedKeys().empty());
  EXPECT_EQ(doc->ctx.cursorStart, SnapTimeNearest(doc->ctx, view->MidDC().PixelToX(far.left)));
  EXPECT_EQ(doc->ctx.cursorStart % 24, 0);
}

// A drag along a key row on empty ground draws a note there on the grid, in
// either direction, with the default velocity on the view's channel; one undo
// takes it back. A click draws nothing.
TEST_F(PianoRollTest, ADragAlongAnEmptyKeyRowDrawsANote) {
  AddMelody();
  const Spans before = Notes(Track());
  const qv::gdi::Rect row = NoteRect(600, 800, 72);
  const int y = (row.top + row.bottom) / 2;
  // The same conversion a drag makes, from pixel to tick to nearest grid line. Using it for both
  // ends keeps the expected span right whatever the width of the window; the assertion below rules
  // out one so narrow that both ends fall on the same line.
  const auto snapped = [&](int x) {
    return static_cast<std::uint32_t>(SnapTimeNearest(doc->ctx, view->MidDC().PixelToX(x)));
  };
  const std::uint32_t start = snapped(row.left), end = snapped(row.right);
  ASSERT_LT(start, end);
  const std::pair<QPoint, QPoint> drags[] = {{{row.left, y}, {row.right, y}}, {{row.right, y}, {row.left, y}}};
  // Both directions must give the same span, so the earlier end becomes the start. The new note
  // begins after the last note of the melody, which is why it can be appended to the expected list
  // without sorting.
  for (const auto& [from, to] : drags) {
    test::Drag(view, from, to);
    Spans expected = before;
    expected.push_back(NoteSpan{start, end, 72});
    EXPECT_EQ(Notes(Track()), expected) << from.x();
    midi::CMidEvent* on = nullptr;
    for (midi::EventPos p = Track().Events().Head(); p; p = Track().Events().NextOf(p))
      if (Track().Events().At(p)->IsNoteOn() && Track().Events().At(p)->GetKey() == 72) on = Track().Events().At(p);
    ASSERT_NE(on, nullptr);
    EXPECT_EQ(on->GetVelocity(), 120);
    EXPECT_EQ(on->GetChannel(), view->viewChannel);
    EXPECT_EQ(SelectedKeys(), (std::set<int>{72})) << "the new note is the selection";
    EXPECT_TRUE(doc->ctx.modified);
    ASSERT_TRUE(doc->Undo());
    EXPECT_EQ(Notes(Track()), before);
    test::Paint(view);
  }
  test::Drag(view, {row.left, y}, {row.left, y});
  EXPECT_EQ(Notes(Track()), before) << "a click draws nothing";

  // With Shift the press's distance from the row's middle gives the velocity:
  // loud at the row's edge, soft near its middle.
  const auto shiftDrawn = [&](int pressY) {
    // The height of the press within the row stays the same through the drag, so only the press
    // decides the velocity. The value is read before the undo removes the note again.
    test::Drag(view, {row.left, pressY}, {row.right, pressY}, Qt::ShiftModifier);
    int velocity = -1;
    for (midi::EventPos p = Track().Events().Head(); p; p = Track().Events().NextOf(p))
      if (Track().Events().At(p)->IsNoteOn() && Track().Events().At(p)->GetKey() == 72)
        velocity = Track().Events().At(p)->GetVelocity();
    EXPECT_TRUE(doc->Undo());
    test::Paint(view);
    return velocity;
  };
  const int edge = shiftDrawn(row.top + 1), middle = shiftDrawn(y);
  EXPECT_GT(edge, 100);
  EXPECT_LT(middle, 30);
  // The lower bound matters because in MIDI a note-on with velocity 0 counts as a note off.
  EXPECT_GE(middle, 1);
}

// Track 0 and no track at all must leave the layout alone. The window's origin lies in the middle
// of its height, so half the extent below it gives the lowest row and half above it, less one
// unit, the highest; without that one the position would already belong to the row above. Rows
// count from kLowestNote, so note 51 is row 39.
TEST_F(PianoRollTest, SelectingATrackFitsTheLayoutToItsNotes) {
  const ViewLayout start = view->layout;
  view->SelectTrack(0);
  view->SelectTrack(midi::kNoTrack);
  EXPECT_EQ(view->layout, start);
  // No notes: MIDI notes 51 to 68 (key rows 39 to 56).
  view->SelectTrack(1);
  const ViewLayout& l = view->layout;
  EXPECT_EQ(MviewKeyFromY(l.windYOrg - l.windYExt / 2), 39);
  EXPECT_EQ(MviewKeyFromY(l.windYOrg + l.windYExt / 2 - 1), 56);
  EXPECT_EQ(l.windXExt, 20 * 384);
  // A narrow range widens to an octave about its middle.
  const int t2 = doc->ctx.song.AddTrack(true, midi::kNoTrack, false, false);
  ASSERT_EQ(t2, 2);
  AddNote(*doc->ctx.song.GetTrack(2), 0, 96, 70);
  AddNote(*doc->ctx.song.GetTrack(2), 96, 96, 72);
  view->SelectTrack(2);
  // The notes 70 to 72 cover three rows, which widen to 13, an octave with both its ends. About
  // the middle key 71 that is 65 to 77, and 65 is the lowest row expected.
  EXPECT_EQ(view->layout.windYExt, 13 * kKeyHeight);
  EXPECT_EQ(MviewKeyFromY(view->layout.windYOrg - view->layout.windYExt / 2), 65 - kLowestNote);
}

TEST_F(PianoRollTest, ScrollRangesFollowTheSong) {
  AddMelody();
  // A song shorter than the window: nothing to scroll.
  doc->ctx.songLength = 1 << 30;
  doc->ctx.extent = 100;
  view->SetupHorzScroll();
  EXPECT_EQ(view->hScroll.min, view->hScroll.max);
  EXPECT_EQ(view->hScroll.pos, view->hScroll.min);
  // 100000 ticks beyond the window: the range is shifted into 16 bits.
  view->PrepareMapping();
  const std::int32_t width = view->MidDC().noteBox.right - view->MidDC().noteBox.left;
  // The range is halved until it fits a signed 16-bit number: 100000 gives 50000, still above
  // 32767, and then 25000. Hence a shift of 2 and a maximum of 25000, each step of the bar
  // standing for 4 ticks.
  doc->ctx.songLength = doc->ctx.extent = 100000 + width;
  view->SetupHorzScroll();
  EXPECT_EQ(view->horzShift, 2);
  EXPECT_EQ(view->hScroll.max, 25000);
  // A line scroll moves by a measure; the end of the song stops it.
  view->HorzScroll(kLineDown);
  EXPECT_EQ(view->layout.windXOrg, 384);
  const std::int32_t end = view->GetUsedArea().right;
  view->HorzScroll(kBottom);
  // The position passes through the shifted range, which cannot name every tick, so a few ticks of
  // difference are allowed. The next check makes sure that the extent the view reports has not
  // shrunk by scrolling.
  EXPECT_NEAR(view->layout.windXOrg, end - width, 8);
  EXPECT_GE(view->GetUsedArea().right, end);
  view->HorzScroll(kTop);
  EXPECT_EQ(view->layout.windXOrg, 0);
  view->HorzScroll(kLineUp);
  EXPECT_EQ(view->layout.windXOrg, 0);
  // Vertically the top key row is the limit.
  view->VertScroll(kTop);
  view->PrepareMapping();
  EXPECT_EQ(MviewKeyFromY(view->MidDC().noteBox.top - 1), kKeyCount - 1);
  view->VertScroll(kLineUp);
  const std::int32_t top = view->layout.windYOrg;
  view->VertScroll(kLineUp);
  EXPECT_EQ(view->layout.windYOrg, top);
  EXPECT_LE(view->MidDC().noteBox.top, kLogYMax + kKeyHeight / 8);
}

// The press at a note shows that zoom mode takes the mouse before editing does: both extents are
// halved and the five notes are untouched. The doubling afterwards calls ZoomTo directly and
// starts from the halved width of 3840, giving 7680, 15360 and 30720; 61440 would pass the limit,
// so it stays at 32768. The factors are widened to 64 bits before the limit is applied.
TEST_F(PianoRollTest, ZoomModeHalvesAndDoublesWithinTheLimits) {
  AddMelody();
  view->zoomMode = true;
  const qv::gdi::Rect r = NoteRect(192, 288, 65);
  const QPoint inNotes((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  const std::int32_t ex = view->layout.windXExt, ey = view->layout.windYExt;
  test::Mouse(view, QEvent::MouseButtonPress, inNotes.x(), inNotes.y());
  test::Mouse(view, QEvent::MouseButtonRelease, inNotes.x(), inNotes.y());
  EXPECT_EQ(view->layout.windXExt, ZoomHalf(ex));
  EXPECT_EQ(view->layout.windYExt, ZoomHalf(ey));
  EXPECT_EQ(Notes(Track()).size(), 5u);  // zooming edits nothing
  // Zooming out by doubling stops at the limits.
  std::vector<std::int32_t> xs;
  for (int i = 0; i < 6; ++i) {
    view->ZoomTo(2 * std::int64_t{view->layout.windXExt}, 2 * std::int64_t{view->layout.windYExt},
                 view->layout.windXOrg, view->layout.windYOrg);
    xs.push_back(view->layout.windXExt);
  }
  EXPECT_EQ(xs, (std::vector<std::int32_t>{7680, 15360, 30720, 32768, 32768, 32768}));
  EXPECT_EQ(view->layout.windYExt, kMaxWindYExt);
}

// The height marker is set by hand to the value that means it has yet to be measured. Preparing
// the mapping while hidden must leave it, since a hidden window's size is no guide, and doing so
// once shown must replace it. The result is negative, the ruler's height less the client's,
// because keys rise while pixel rows count downwards.
TEST_F(PianoRollTest, AHiddenViewDoesNotMeasureItsHeight) {
  view->layout.viewYExt = -kNotComputed;
  view->ShowWindow(SW_HIDE);
  view->PrepareMapping();
  EXPECT_EQ(view->layout.viewYExt, -kNotComputed);
  view->ShowWindow(SW_SHOW);
  view->PrepareMapping();
  CRect c;
  view->GetClientRect(&c);
  EXPECT_EQ(view->layout.viewYExt, view->layout.axesWidth - c.Height());
}

TEST_F(PianoRollTest, TheRulersFootAndTheKeyEdgesScaleTheKeyRows) {
  AddMelody();
  // The key in the middle of the view stays in view whatever the scale.
  const auto middleKey = [&] { return MviewKeyFromY(view->layout.windYOrg) + kLowestNote; };
  const auto rowHeight = [&] {
    // The key is looked up again at each call, because scaling moves the rows and a key chosen
    // earlier might have left the view.
    const qv::gdi::Rect r = NoteRect(0, 96, middleKey());
    return r.bottom - r.top;
  };
  const int before = rowHeight();
  const int axes = view->layout.axesWidth;
  // The ruler's foot dragged down by half its height: rows half as high again.
  test::Drag(view, {400, axes - 1}, {400, axes - 1 + axes / 2});
  EXPECT_NEAR(rowHeight(), before * 3 / 2, 1);
  EXPECT_EQ(view->layout.axesWidth, axes) << "the ruler keeps its height";
  // A key's bottom edge dragged down 10 pixels, then its top edge down 6.
  const int keyX = view->layout.keybWidth / 2;
  int h = rowHeight();
  qv::gdi::Rect key = NoteRect(0, 96, middleKey());
  // From one pixel inside the edge to 9 beyond it is 10 pixels, all added to the height of the
  // row. At the top edge, 1 to 7 is 6 pixels taken away. Each part reads the height and the
  // rectangle again, since the last drag has changed both.
  test::Drag(view, {keyX, key.bottom - 1}, {keyX, key.bottom + 9});
  EXPECT_NEAR(rowHeight(), h + 10, 1);
  h = rowHeight();
  key = NoteRect(0, 96, middleKey());
  test::Drag(view, {keyX, key.top + 1}, {keyX, key.top + 7});
  EXPECT_NEAR(rowHeight(), h - 6, 1);
  // A press inside a key sounds it and changes nothing.
  h = rowHeight();
  key = NoteRect(0, 96, middleKey());
  test::Drag(view, {keyX, (key.top + key.bottom) / 2}, {keyX, (key.top + key.bottom) / 2 + 4});
  EXPECT_EQ(rowHeight(), h);
}

// Keys go to the canvas, as they would with the focus there. The part with the shuttle compares
// cursors by the cache key of their pixmaps, which is equal only for the same image data. The
// lists are emptied between the parts, so the later counts begin at nothing.
TEST_F(PianoRollTest, ShuttleAndStepKeysGoToTheDocument) {
  AddMelody();
  const qv::gdi::Rect n = NoteRect(96, 192, 64);
  // Without the option a press in the notes is an edit, not a shuttle.
  const int y = (n.top + n.bottom) / 2;
  // This click also selects the note of key 64, the selection still expected after the shuttle.
  test::Drag(view, {n.left + n.Width() / 2, y}, {n.left + n.Width() / 2, y});
  EXPECT_TRUE(doc->shuttled.empty());
  // S switches the option on; a drag then shuttles from the press to the release.
  QKeyEvent s(QEvent::KeyPress, Qt::Key_S, Qt::NoModifier, "s");
  QApplication::sendEvent(view->GetCanvas(), &s);
  ASSERT_TRUE(doc->shuttle);
  // The shuttle shows its own cursor from the press to the release.
  const auto cursorKey = [&] { return view->GetCanvas()->cursor().pixmap().cacheKey(); };
  const qint64 shuttleKey = MviewShuttleCursor().pixmap().cacheKey();
  test::Mouse(view, QEvent::MouseButtonPress, n.left, y);
  EXPECT_TRUE(view->IsShuttling());
  EXPECT_EQ(cursorKey(), shuttleKey);
  test::Mouse(view, QEvent::MouseMove, (n.left + n.right) / 2, y);
  EXPECT_EQ(cursorKey(), shuttleKey);
  test::Mouse(view, QEvent::MouseButtonRelease, (n.left + n.right) / 2, y);
  EXPECT_FALSE(view->IsShuttling());
  EXPECT_EQ(view->GetCanvas()->cursor().shape(), Qt::ArrowCursor);
  doc->shuttled.clear();
  doc->shuttleEnds = 0;
  test::Drag(view, {n.left, y}, {n.right, y});
  ASSERT_GE(doc->shuttled.size(), 2u);
  EXPECT_TRUE(doc->shuttled.front().second) << "the press starts";
  EXPECT_NEAR(doc->shuttled.front().first, 96, 8);
  EXPECT_FALSE(doc->shuttled.back().second);
  EXPECT_NEAR(doc->shuttled.back().first, 192, 8);
  EXPECT_EQ(doc->shuttleEnds, 1);
  EXPECT_EQ(SelectedKeys(), (std::set<int>{64})) << "the press selected the note, the shuttle moved nothing";

  // Step keys reach the document only while it records in step time.
  const auto key = [&](int qtKey, Qt::KeyboardModifiers mods) {
    QKeyEvent e(QEvent::KeyPress, qtKey, mods);
    QApplication::sendEvent(view->GetCanvas(), &e);
  };
  doc->shuttle = false;
  const auto notesBefore = Notes(Track());
  key(Qt::Key_2, Qt::KeypadModifier);
  EXPECT_TRUE(doc->stepCommands.empty());
  doc->stepTime = true;
  key(Qt::Key_2, Qt::KeypadModifier);
  key(Qt::Key_Right, Qt::NoModifier);
  // The command for the keypad's 2 is 318. It was also sent before step time was switched on, and
  // then left no entry. The helper sends presses only, so in the list of shown keys only Delete,
  // whose release is sent separately, has an entry for letting go.
  EXPECT_EQ(doc->stepCommands, (std::vector<std::pair<int, bool>>{{318, false}, {kStepBeatOn, false}}));
  EXPECT_EQ(Notes(Track()), notesBefore) << "the arrow moved no note";
  // Each step key is shown pressed on the keypad, and released on key up.
  QKeyEvent up(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
  key(Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(view->GetCanvas(), &up);
  EXPECT_EQ(doc->stepCommands.back(), (std::pair<int, bool>{kStepDelete, false}));
  EXPECT_EQ(doc->shownStepKeys, (std::vector<std::pair<int, bool>>{
                                    {318, true}, {kStepBeatOn, true}, {kStepDelete, true}, {kStepDelete, false}}));
  EXPECT_EQ(Notes(Track()), notesBefore) << "Delete in step time is the document's step delete, not a note delete";
  // The same keys reach the view while the channel box has the focus; other
  // keys stay with the box.
  auto* box = view->ChannelBox()->GetWidget();
  doc->stepCommands.clear();
  // Digit and arrow pass through the box to the document, while the letter does not, so two
  // commands come of three keys. Once step time is off, the arrow is the box's own and changes its
  // choice.
  for (const int k : {int(Qt::Key_2), int(Qt::Key_Left), int(Qt::Key_A)}) {
    QKeyEvent e(QEvent::KeyPress, k, k == Qt::Key_2 ? Qt::KeypadModifier : Qt::NoModifier);
    QApplication::sendEvent(box, &e);
  }
  EXPECT_EQ(doc->stepCommands, (std::vector<std::pair<int, bool>>{{318, false}, {kStepBeatBack, false}}));
  doc->stepTime = false;
  const int chosen = view->ChannelBox()->GetCurSel();
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(box, &down);
  EXPECT_EQ(doc->stepCommands.size(), 2u);
  EXPECT_NE(view->ChannelBox()->GetCurSel(), chosen) << "out of step time the box takes its keys";
}

TEST(ViewRules, StepKeysAndMoves) {
  struct Key {
    unsigned key;
    bool ctrl;
    int command;
  };
  // The digits do not form one run: 0 and 6 give 316 and 322, but 7 and 9 give 313 and 315. A
  // digit on the main row counts like one on the keypad. Ctrl gives the arrows other commands, and
  // a key without a meaning gives 0.
  for (const Key k : {Key{VK_NUMPAD0, false, 316},
                      {VK_NUMPAD0 + 6, false, 322},
                      {VK_NUMPAD0 + 7, false, 313},
                      {'9', false, 315},
                      {VK_DIVIDE, false, 310},
                      {VK_SUBTRACT, false, 312},
                      {VK_RETURN, false, 325},
                      {VK_RIGHT, true, 327},
                      {VK_LEFT, false, 324},
                      {VK_LEFT, true, 326},
                      {VK_DECIMAL, false, 323},
                      {VK_DELETE, false, 323},
                      {'A', false, 0},
                      {VK_UP, false, 0}})
    EXPECT_EQ(StepKeyCommand(k.key, k.ctrl), k.command) << k.key;
  // The two numbers are kept as they are, not reduced: 2 and 12 do not become 1 and 6.
  EXPECT_EQ(StepValueOf(310), (StepValue{2, 12}));
  EXPECT_EQ(StepValueOf(315), (StepValue{3, 16}));
  EXPECT_EQ(StepValueOf(318), (StepValue{1, 4}));

  // Measures are 384 ticks long with beats of 96. A move goes to the nearest line strictly beyond
  // the position, so from 96 a beat on is 192 and a beat back is 0. Going back stops at 0, and a
  // beat back from 384 crosses into the measure before, to 288. From the end of the map, moves on
  // still advance by a full beat or measure.
  midi::testing::Doc d;
  d.ctx.measureMap.ExtendToTime(4 * 384);
  const std::int64_t end = d.ctx.measureMap.GetMeasureEnd(d.ctx.measureMap.Count() - 1);
  struct Move {
    std::int64_t from;
    int command;
    std::int64_t to;
  };
  for (const Move m : {Move{100, kStepBeatOn, 192},
                       {96, kStepBeatOn, 192},
                       {100, kStepBeatBack, 96},
                       {96, kStepBeatBack, 0},
                       {384, kStepBeatBack, 288},
                       {0, kStepBeatBack, 0},
                       {400, kStepMeasureBack, 384},
                       {384, kStepMeasureBack, 0},
                       {0, kStepMeasureBack, 0},
                       {10, kStepMeasureOn, 384},
                       {end, kStepMeasureOn, end + 384},
                       {end, kStepBeatOn, end + 96}})
    EXPECT_EQ(StepMoveTarget(d.ctx.measureMap, m.from, m.command), m.to) << m.from << " " << m.command;
}

// The answers given to the Set Play Range dialog.
struct PlayRangeAnswer {
  // With Play All chosen the two texts are not entered. They are measure numbers as a user types
  // them, counted from 1.
  bool all;
  const char *from, *to;
  bool loop;
};
// Runs Set Play Range from the view's command and answers it; the dialog's
// picture goes to QV_SHOT_DIR when that is set.
void AnswerPlayRange(CMidViewCore& view, const PlayRangeAnswer& a, PlayRangeMeasures* shown = nullptr) {
  // The handler runs inside the SendMessage below, after this call has returned, so the answers
  // are copied into it. The pointer is only borrowed and must stay valid until the dialog closes.
  // What the dialog shows is read first, before any of the answers changes it; Play All is
  // reported as a first measure of 0.
  qv::test::WhenModalShown<CPlayRangeDlg>([a, shown](CPlayRangeDlg* d) {
    const auto click = [d](int id) { qobject_cast<QAbstractButton*>(d->GetDlgItem(id)->GetWidget())->click(); };
    if (shown)
      *shown = {d->IsDlgButtonChecked(CPlayRangeDlg::kPlayAll)
                    ? 0
                    : std::atoi(d->GetDlgItemText(CPlayRangeDlg::kFrom).c_str()),
                std::atoi(d->GetDlgItemText(CPlayRangeDlg::kTo).c_str())};
    click(a.all ? CPlayRangeDlg::kPlayAll : CPlayRangeDlg::kPlayRange);
    if (!a.all) {
      d->SetDlgItemText(CPlayRangeDlg::kFrom, a.from);
      d->SetDlgItemText(CPlayRangeDlg::kTo, a.to);
    }
    // A click toggles the box, so it is clicked only when its state differs from the one wanted.
    // OK comes last, as it closes the dialog.
    if ((d->IsDlgButtonChecked(CPlayRangeDlg::kLoop) != 0) != a.loop) click(CPlayRangeDlg::kLoop);
    if (const char* dir = std::getenv("QV_SHOT_DIR")) d->GetWidget()->grab().save(QString(dir) + "/play_range.png");
    click(IDOK);
  });
  view.SendMessage(WM_COMMAND, CMidViewCore::kCmdPlayRange, 0);
}

// Measures 2 to 4 of equal length run from one bar to four bars: the start is where measure 2
// begins and the end is where measure 4 ends. The map is extended to 12 measures first so that
// both exist. The second run answers Play All, and the counter shows that each run told the
// document exactly once.
TEST_F(PianoRollTest, SetPlayRangeSetsMeasureBoundsAndLoopAndPlayAllClearsThem) {
  AddMelody();
  doc->ctx.measureMap.ExtendToTime(12 * 384);
  const std::int32_t bar = static_cast<std::int32_t>(doc->ctx.measureMap.GetMeasureLength(0));
  PlayRangeMeasures shown{-1, -1};
  AnswerPlayRange(*view, {false, "2", "4", true}, &shown);
  EXPECT_EQ(shown.first, 0) << "no range opens on Play All";
  EXPECT_EQ(doc->ctx.playRangeStart, bar);
  EXPECT_EQ(doc->ctx.playRangeEnd, 4 * bar);
  EXPECT_TRUE(doc->loop);
  EXPECT_EQ(doc->playRangeChanges, 1);
  test::Paint(view);
  if (const char* dir = std::getenv("QV_SHOT_DIR"))
    view->GetWidget()->grab().save(QString(dir) + "/play_range_roll.png");

  // The dialog opens on the range just set; Play All clears it.
  AnswerPlayRange(*view, {true, "", "", false}, &shown);
  EXPECT_EQ(shown, (PlayRangeMeasures{2, 4}));
  EXPECT_EQ(doc->ctx.playRangeStart, midi::kUnsetTime);
  EXPECT_EQ(doc->ctx.playRangeEnd, midi::kUnsetTime);
  EXPECT_FALSE(doc->loop);
  EXPECT_EQ(doc->playRangeChanges, 2);
}

// In a song of another format the rows begin with track 1, so a track's row is its number less
// one. Format 0 adds track 0 and moves the rest down by one. Logical y falls from row to row,
// hence the used area's bottom at minus three row heights for tracks 0 to 2.
TEST_F(OverviewTest, RowsLeaveOutTrackZeroUnlessTheSongIsFormatZero) {
  COverView* overview = view;
  test::SongDoc& song = *doc;
  song.ctx.song.AddTrack(true, midi::kNoTrack, false, false);
  AddNote(*song.ctx.song.GetTrack(2), 0, 96, 60);
  EXPECT_EQ(overview->RowOfTrack(0), -1);
  EXPECT_EQ(overview->RowOfTrack(1), 0);
  EXPECT_EQ(overview->RowOfTrack(2), 1);
  song.ctx.song.format = 0;
  EXPECT_EQ(overview->RowOfTrack(0), 0);
  EXPECT_EQ(overview->RowOfTrack(2), 2);
  test::Paint(overview);
  EXPECT_GT(overview->Items().Count(), 0u);
  EXPECT_EQ(overview->GetUsedArea().bottom, -3 * overview->RowHeightLogical());
}

// The presses fall in the middle of the note area, left of which are the keys and above which is
// the ruler, so both axes are zoomed each time. A height of 128 units is a single key row. No
// track is chosen first, so the zoom starts from the view's own defaults and not from a layout
// fitted to notes.
TEST_F(PianoRollTest, ZoomingInFiveTimesFromTheDefaultsStopsAtTheLimits) {
  view->zoomMode = true;
  CRect c;
  view->GetClientRect(&c);
  const QPoint middle((view->layout.keybWidth + c.right) / 2, (view->layout.axesWidth + c.bottom) / 2);
  for (int i = 0; i < 5; ++i) {
    test::Mouse(view, QEvent::MouseButtonPress, middle.x(), middle.y());
    test::Mouse(view, QEvent::MouseButtonRelease, middle.x(), middle.y());
  }
  EXPECT_EQ(view->layout.windXExt, 500);
  EXPECT_EQ(view->layout.windYExt, 128);
  // The zoom command switches the mode back off; the press then edits again.
  view->SendMessage(WM_COMMAND, kCmdZoomMode);
  EXPECT_FALSE(view->zoomMode);
}

// A score's repeat-last-measure mark shows over the stretch it repeats:
// from its link to the next link's measure length on.
TEST_F(PianoRollTest, ARepeatLastMeasureMarkShowsOverTheMeasureItRepeats) {
  // The glyph needs the music font. The assertion comes before the face is changed, so a missing
  // font ends the test with the old face still set; otherwise the last line puts it back.
  const std::optional<std::string> family = gdi::RegisterFontFile(QV_MUSIC_FONT_FILE);
  ASSERT_TRUE(family.has_value());
  const std::string face = AppMusicFontFace();
  AppSetMusicFontFace(*family);
  const auto addLink = [this](std::uint32_t time, int system) {
    // The link on the stack is only a pattern. What is returned is the event found in the track by
    // the id of the insertion, and setting the flag later must reach that one.
    midi::CMidScoreNoteLink l;
    l.SetTime(time);
    l.SetScoreKey(0, 0, system, 0);
    return midi::MidCastToScoreNoteLink(
        Track().GetEventById(l.InsertIntoTrack(Track(), true, false, 0, false, false, false)));
  };
  midi::CMidScoreNoteLink* mark = addLink(384, 1);
  addLink(768, 2)->SetExtent(384);
  view->SelectTrack(1);
  // Counts the nearly black pixels between the two links, leaving out a few columns at each side
  // where the measure lines stand. The same count without the flag is taken first, so grid and
  // text that are there anyway do not matter. The 20 pixels asked for on top keep small
  // differences in drawing from passing as the glyph.
  const auto ink = [this] {
    test::Paint(view);
    const QImage shot = view->GetCanvas()->grab().toImage();
    const int x0 = view->MidDC().XToPixel(384), x1 = view->MidDC().XToPixel(768);
    int dark = 0;
    for (int y = view->layout.axesWidth; y < shot.height(); ++y)
      for (int x = x0 + 2; x < x1 - 1 && x < shot.width(); ++x) dark += qGray(shot.pixel(x, y)) < 64 ? 1 : 0;
    return dark;
  };
  const int plain = ink();
  mark->SetLinkFlags(midi::kLinkRepeatLastMeasure);
  EXPECT_GT(ink(), plain + 20) << "the glyph";
  AppSetMusicFontFace(face);
}

// Two steps right and one left make 24 ticks, from 192 to 216, and one up turns key 65 into 66.
// The click selects the note beforehand, as the keys act on the selection. Each press is its own
// undo step, so four undos are needed to get back.
TEST_F(PianoRollTest, ArrowKeysMoveTheSelectionByASnapStepOrAKey) {
  AddMelody();
  const Spans before = Notes(Track());
  doc->ctx.snap = 24;
  const qv::gdi::Rect b = NoteRect(192, 288, 65);
  const int by = (b.top + b.bottom) / 2;
  test::Drag(view, {b.left + 4, by}, {b.left + 4, by});  // selects it
  const auto key = [&](int k) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(view->GetCanvas(), &press);
  };
  key(Qt::Key_Right);
  key(Qt::Key_Right);
  key(Qt::Key_Up);
  key(Qt::Key_Left);
  EXPECT_EQ(Notes(Track())[2], (midi::testing::NoteSpan{216, 312, 66}));
  // Each key is one step of the journal.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(doc->Undo());
  EXPECT_EQ(Notes(Track()), before);
}

// Track 0 exists but is not offered: from track 1 there is no previous one. The loop ends on track
// 3, so the command afterwards must lead to track 2.
TEST_F(PianoRollTest, PreviousAndNextTrackStopAtTheEnds) {
  doc->ctx.song.AddTrack(true, midi::kNoTrack, false, false);
  doc->ctx.song.AddTrack(true, midi::kNoTrack, false, false);  // tracks 0 to 3
  struct Case {
    int track, previous, next;
  };
  for (const Case c : {Case{1, midi::kNoTrack, 2}, {2, 1, 3}, {3, 2, midi::kNoTrack}}) {
    view->SelectTrack(c.track);
    EXPECT_EQ(view->PreviousTrack(), c.previous) << c.track;
    EXPECT_EQ(view->NextTrack(), c.next) << c.track;
  }
  view->SendMessage(WM_COMMAND, kCmdPreviousTrack);
  EXPECT_EQ(view->m_track, 2);
}

// A range that begins with measure 1 is stored with an unset start, and only the end carries a
// time. Code that reads the range has to take an unset start as the song's beginning.
TEST_F(OverviewTest, SetPlayRangeRunsFromTheOverviewToo) {
  doc->ctx.measureMap.ExtendToTime(8 * 384);
  AnswerPlayRange(*view, {false, "1", "1", false});
  EXPECT_EQ(doc->ctx.playRangeStart, midi::kUnsetTime);
  EXPECT_EQ(doc->ctx.playRangeEnd, doc->ctx.measureMap.GetMeasureEnd(0));
}

// The track has a single note, so the one event item found is its bar. The second click lies 40
// pixels lower, beside the note, and must clear the selection, which also shows that the first
// click did not simply select the row.
TEST_F(OverviewTest, AClickPicksTheNoteUnderThePress) {
  COverView* overview = view;
  test::SongDoc& song = *doc;
  midi::CMidNoteEvent* on = AddNote(*song.ctx.song.GetTrack(1), 384, 384, 60);
  test::Paint(overview);
  // The one note of the row: a click on it selects the note, a click beside
  // it clears the selection again.
  qv::gdi::Rect r;
  overview->Items().ForEach([&](CMidGraphicItem& i) {
    if (i.itemKind == kItemEvent) r = i.rect;
  });
  ASSERT_FALSE(r.IsEmpty());
  const QPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  test::Drag(overview, at, at);
  EXPECT_TRUE(on->IsSelected());
  test::Paint(overview);
  test::Drag(overview, at + QPoint(0, 40), at + QPoint(0, 40));
  EXPECT_FALSE(on->IsSelected());
}

// The steps build on one another. After the plain click on 2, Ctrl adds 1, and Shift then takes
// the range from that last clicked track to 3. Ctrl on 2 takes it out and leaves a gap, and the
// last plain click starts over.
TEST_F(OverviewTest, TrackNameClicksSelectTracks) {
  COverView* overview = view;
  test::SongDoc& song = *doc;
  song.ctx.song.AddTrack(true, midi::kNoTrack, false, false);
  song.ctx.song.AddTrack(true, midi::kNoTrack, false, false);  // tracks 0 to 3, rows for 1 to 3
  test::Paint(overview);
  const auto selected = [&] {
    std::set<int> out;
    for (int i = 0; i < 4; ++i)
      if (song.ctx.song.GetTrack(i)->Flags() & midi::CMidTrack::kSelected) out.insert(i);
    return out;
  };
  struct Step {
    int track;
    Qt::KeyboardModifiers keys;
    std::set<int> after;
  };
  const Step steps[] = {
      {2, Qt::NoModifier, {2}},          {1, Qt::ControlModifier, {1, 2}},
      {3, Qt::ShiftModifier, {1, 2, 3}},  // from the last track clicked
      {2, Qt::ControlModifier, {1, 3}},  {3, Qt::NoModifier, {3}},
  };
  for (const Step& st : steps) {
    overview->PrepareMapping();
    const int row = overview->RowOfTrack(st.track);
    // The middle of the row in logical units: rows go down from 0, so half a row is subtracted as
    // well. x 10 lies in the column of names.
    const int y = overview->MidDC().YToPixel(-(row * overview->RowHeightLogical()) - overview->RowHeightLogical() / 2);
    test::Drag(overview, {10, y}, {10, y}, st.keys);
    EXPECT_EQ(selected(), st.after) << st.track;
  }
}

// The first checks compare the real bars with the view's own figures; the actions then work a bar
// as a user would and look for the effect in the layout. Qt puts a vertical bar's minimum at its
// top, and that must show the highest key. Going there and back through a middle row may round by
// one.
TEST_F(PianoRollTest, TheScrollBarsShowAndDriveTheView) {
  AddMelody();
  auto* area = qobject_cast<QAbstractScrollArea*>(view->GetWidget());
  ASSERT_NE(area, nullptr);
  QScrollBar* h = area->horizontalScrollBar();
  QScrollBar* v = area->verticalScrollBar();
  EXPECT_EQ(h->minimum(), view->hScroll.min);
  EXPECT_EQ(h->maximum(), view->hScroll.max);
  EXPECT_EQ(v->value(), view->vScroll.pos);
  EXPECT_EQ(h->value(), view->hScroll.pos);
  h->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(view->layout.windXOrg, 384);  // one measure
  EXPECT_EQ(h->value(), view->hScroll.pos);
  h->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(view->layout.windXOrg, 0);
  // The top of the bar is the highest key.
  v->triggerAction(QAbstractSlider::SliderToMinimum);
  view->PrepareMapping();
  EXPECT_EQ(MviewKeyFromY(view->MidDC().noteBox.top - 1), kKeyCount - 1);
  EXPECT_NEAR(v->value(), v->minimum(), 1);  // the middle row rounds
}

TEST_F(PianoRollTest, AProgramChangeMarkerMovesSidewaysBySnapSteps) {
  AddMelody();
  doc->ctx.snap = 24;
  Track().SetProgram(0, 384, 40);
  const Spans notes = Notes(Track());
  test::Paint(view);
  // A program change at time 0 is passed over, so the one found is the marker placed at 384. The
  // answer is -1 if there is none.
  const auto programTime = [&] {
    for (midi::EventPos p = Track().Events().Head(); p; p = Track().Events().NextOf(p))
      if (const auto* e = midi::MidCastToProgramEvent(Track().Events().At(p)); e && e->GetAbsoluteTime() > 0)
        return static_cast<std::int64_t>(e->GetAbsoluteTime());
    return std::int64_t{-1};
  };
  ASSERT_EQ(programTime(), 384);
  view->PrepareMapping();
  CRect c;
  view->GetClientRect(&c);
  // The markers stand along the bottom of the view, so the press is taken 4 pixels above its lower
  // edge. The drag also goes 60 pixels up, which must neither change the program nor touch a note.
  const QPoint marker(view->MidDC().XToPixel(384), c.bottom - 4);
  test::Drag(view, marker, marker + QPoint(10, -60));  // the upward part means nothing
  const std::int64_t moved = programTime();
  EXPECT_GT(moved, 384);
  EXPECT_EQ(moved % 24, 0);
  EXPECT_EQ(Notes(Track()), notes);
  ASSERT_TRUE(doc->Undo());
  EXPECT_EQ(programTime(), 384);
}

}  // namespace
}  // namespace qv::midviews

namespace qv::midviews {
namespace {

TEST_F(PianoRollTest, ThePointTextNamesTheTimeAndTheKeyByTheChosenChannel) {
  AddMelody();
  ASSERT_NE(view->ChannelBox(), nullptr);
  EXPECT_EQ(view->viewChannel, 0) << "the track's first channel";
  EXPECT_EQ(view->ChannelBox()->GetCount(), CChanComboBox::kChannelCount);
  // A score's track offers only the channels its voices use.
  doc->ctx.scoreLinked = true;
  // Only channel indexes 0 and 3 have notes, yet the list has four entries, which fits a list that
  // runs up to the highest channel in use.
  AddNote(Track(), 0, 96, 50, 100, 3);  // voices on channels 1 and 4
  view->ChannelBox()->Fill(1);
  EXPECT_EQ(view->ChannelBox()->GetCount(), 4);
  doc->ctx.scoreLinked = false;
  view->ChannelBox()->Fill(1);
  const qv::gdi::Rect note = NoteRect(96, 192, 64);
  const int kb = view->layout.keybWidth, axes = view->layout.axesWidth;
  const CPoint inNote((note.left + note.right) / 2, (note.top + note.bottom) / 2);
  view->PrepareMapping();
  const std::string noteTime = midi::MidFormatTime(view->MidDC().PixelToX(inNote.x));
  struct Case {
    const char* where;
    CPoint p;
    std::string time, key;
  };
  // A strip leaves out the part it does not measure: the ruler gives a time but no key, the
  // keyboard a key but no time, and the corner neither. The expected time comes from the pixel and
  // not from the note, so it is not rounded to the note's start.
  for (const Case& c :
       {Case{"corner", {kb / 2, axes / 2}, "", ""}, Case{"ruler", {inNote.x, axes / 2}, noteTime, ""},
        Case{"keyboard", {kb / 2, inNote.y}, "", KeyName(64)}, Case{"note", inNote, noteTime, KeyName(64)}}) {
    std::string time, key;
    view->GetPointText(c.p, time, key);
    EXPECT_EQ(time, c.time) << c.where;
    EXPECT_EQ(key, c.key) << c.where;
  }
  // Channel 10 picked in the corner names the drums.
  auto* box = qobject_cast<QComboBox*>(view->ChannelBox()->GetWidget());
  ASSERT_NE(box, nullptr);
  if (const char* dir = std::getenv("QV_SHOT_DIR")) {
    box->showPopup();
    box->view()->window()->grab().save(QString(dir) + "/channel_picker.png");
    box->hidePopup();
  }
  // Setting the index from code does not emit Qt's activated signal, so the signal is sent by hand
  // for the view to take up the choice.
  box->setCurrentIndex(kDrumChannel);
  emit box->activated(kDrumChannel);
  EXPECT_EQ(view->viewChannel, kDrumChannel);
  std::string time, key;
  view->GetPointText(inNote, time, key);
  EXPECT_EQ(key, MviewGetDrumName(64, kSetGeneralMidiDrums));
  EXPECT_NE(key, KeyName(64));
  // Another track takes its own first channel again.
  ASSERT_EQ(doc->ctx.song.AddTrack(true, midi::kNoTrack, false, false), 2);
  AddNote(*doc->ctx.song.GetTrack(2), 0, 96, 60, 100, 4);
  view->SelectTrack(2);
  EXPECT_EQ(view->viewChannel, 4);
  EXPECT_EQ(view->ChannelBox()->GetCurSel(), 4);
}

TEST_F(OverviewTest, NamesNoKeysAndHasNoChannelBox) {
  EXPECT_EQ(view->ChannelBox(), nullptr);
  std::string time, key;
  view->GetPointText({view->layout.keybWidth + 10, view->layout.axesWidth + 10}, time, key);
  EXPECT_FALSE(time.empty());
  EXPECT_TRUE(key.empty());
}

// Track 1 is zoomed and moved up by 256 units, two rows, and that state must survive a visit to
// track 2. The last part puts an extent of 0 into the stored layout of track 2, which would leave
// a mapping without any ticks across; choosing the track must bring it up to the minimum.
TEST_F(PianoRollTest, EachTrackComesBackAsItWasLastShown) {
  AddMelody();
  ASSERT_EQ(doc->ctx.song.AddTrack(true, midi::kNoTrack, false, false), 2);
  AddNote(*doc->ctx.song.GetTrack(2), 0, 96, 40);
  view->ZoomTo(view->layout.windXExt / 2, view->layout.windYExt / 2, 200, view->layout.windYOrg + 256);
  const ViewLayout zoomed = view->layout;
  view->SelectTrack(2);
  EXPECT_NE(view->layout.windYOrg, zoomed.windYOrg) << "fitted to the other track's notes";
  view->SelectTrack(1);
  EXPECT_EQ(view->layout.windXExt, zoomed.windXExt);
  EXPECT_EQ(view->layout.windYExt, zoomed.windYExt);
  EXPECT_EQ(view->layout.windYOrg, zoomed.windYOrg);
  // A stored layout beyond the zoom limits is brought back within them.
  doc->trackLayouts[2].windXExt = 0;
  view->SelectTrack(2);
  EXPECT_GE(view->layout.windXExt, kMinExtent);
}

TEST_F(OverviewTest, TrackCommandsFollowTheSelectedTracks) {
  midi::CMidSong& song = doc->ctx.song;
  song.format = 1;
  song.AddTrack(true, midi::kNoTrack, false, false);
  song.AddTrack(true, midi::kNoTrack, false, false);  // tracks 0 to 3
  for (int t = 1; t <= 3; ++t) AddNote(*song.GetTrack(t), 0, 96, 60 + t);
  // Asks for a command's state the way a menu does before it opens: the view fills in the object,
  // and nothing is carried out.
  const auto enabled = [&](UINT id) {
    CCmdUI ui;
    ui.m_nID = id;
    view->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui);
    return std::pair{ui.enabled(), ui.check()};
  };
  struct Case {
    std::set<int> selected;
    int deleted;
  };
  // Delete Track needs exactly one selected track. None selected, or two of them, leaves nothing
  // to delete, and the command must be disabled in step with what TrackToDelete answers. Each case
  // sets the flag of all four tracks, so nothing is carried over from the case before.
  for (const Case& c :
       {Case{{}, midi::kNoTrack}, Case{{2}, 2}, Case{{1, 3}, midi::kNoTrack}, Case{{0, 1}, midi::kNoTrack}}) {
    for (int t = 0; t <= 3; ++t) song.SetTrackSelected(t, c.selected.count(t) > 0);
    EXPECT_EQ(view->TrackToDelete(), c.deleted) << c.selected.size();
    EXPECT_EQ(enabled(kCmdDeleteTrack).first, c.deleted != midi::kNoTrack);
  }
  for (int t = 0; t <= 3; ++t) song.SetTrackSelected(t, t == 2);
  const int before = song.CountTracks();
  view->OnCmdMsg(kCmdDeleteTrack, CN_COMMAND, nullptr);
  EXPECT_EQ(song.CountTracks(), before - 1);
  EXPECT_TRUE(doc->Undo());
  EXPECT_EQ(song.CountTracks(), before);

  // Show Track 0 adds its row; a format 0 song always has it.
  EXPECT_EQ(view->RowOfTrack(0), -1);
  // Show Track 0 is a switch: once on, it is shown checked and row 0 belongs to track 0. Under
  // format 0 that row is there in any case, so the command is disabled.
  view->OnCmdMsg(kCmdShowTrack0, CN_COMMAND, nullptr);
  EXPECT_EQ(view->RowOfTrack(0), 0);
  EXPECT_EQ(enabled(kCmdShowTrack0), (std::pair{true, 1}));
  song.format = 0;
  EXPECT_FALSE(enabled(kCmdShowTrack0).first);

  // Select All takes every track's notes.
  view->OnCmdMsg(kCmdSelectAll, CN_COMMAND, nullptr);
  for (int t = 1; t <= 3; ++t) {
    const auto& events = song.GetTrack(t)->Events();
    EXPECT_TRUE(events.At(events.Head())->IsSelected()) << t;
  }
}

// The roll deletes the track it shows, whatever is selected. Setting the member directly gives the
// view track 0 without a change of layout, which is enough here, as only the command's state is
// asked for.
TEST_F(PianoRollTest, DeleteTrackRemovesTheShownTrackButNeverTrackZero) {
  AddMelody();
  const auto enabled = [&] {
    CCmdUI ui;
    ui.m_nID = kCmdDeleteTrack;
    view->OnCmdMsg(kCmdDeleteTrack, CN_UPDATE_COMMAND_UI, &ui);
    return ui.enabled();
  };
  EXPECT_TRUE(enabled());
  const int before = doc->ctx.song.CountTracks();
  view->OnCmdMsg(kCmdDeleteTrack, CN_COMMAND, nullptr);
  EXPECT_EQ(doc->ctx.song.CountTracks(), before - 1);
  EXPECT_TRUE(doc->Undo());
  EXPECT_EQ(doc->ctx.song.CountTracks(), before);
  view->m_track = 0;
  EXPECT_FALSE(enabled());
}

TEST_F(PianoRollTest, CtrlDraggingAMarkerCopiesTheChangeAndADoubleClickEditsIt) {
  AddMelody();
  doc->ctx.snap = 24;
  Track().SetProgram(0, 384, 40);
  test::Paint(view);
  // Lists time and program together, so that one comparison shows a move, a changed program and an
  // extra copy. Program changes at time 0 are left out.
  const auto programs = [&] {
    std::vector<std::pair<std::int64_t, int>> out;
    for (midi::EventPos p = Track().Events().Head(); p; p = Track().Events().NextOf(p))
      if (const auto* e = midi::MidCastToProgramEvent(Track().Events().At(p)); e && e->GetAbsoluteTime() > 0)
        out.emplace_back(e->GetAbsoluteTime(), e->Program());
    return out;
  };
  ASSERT_EQ(programs().size(), 1u);
  view->PrepareMapping();
  CRect c;
  view->GetClientRect(&c);
  const QPoint marker(view->MidDC().XToPixel(384), c.bottom - 4);
  // The copy's exact time depends on the window's width, so only its place on the grid is checked.
  // It must carry program 40 like the original.
  test::Drag(view, marker, marker + QPoint(40, 0), Qt::ControlModifier);
  auto after = programs();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], (std::pair<std::int64_t, int>{384, 40})) << "the source stays";
  EXPECT_GT(after[1].first, 384);
  EXPECT_EQ(after[1].first % 24, 0);
  EXPECT_EQ(after[1].second, 40);
  ASSERT_TRUE(doc->Undo());
  EXPECT_EQ(programs(), (std::vector<std::pair<std::int64_t, int>>{{384, 40}})) << "one undo takes the copy only";

  // A double click on the marker opens the Program Change dialog on its
  // time, channel and program; each change is one undo step.
  using D = CProgramChangeDlg;
  struct Case {
    const char* what;
    std::function<void(D*)> edit;
    std::vector<std::pair<std::int64_t, int>> expected;
    int channel;
  } cases[] = {
      {"time", [](D* d) { d->SetDlgItemText(D::kTime, midi::MidFormatTime(768)); }, {{768, 40}}, 0},
      {"program", [](D* d) { dynamic_cast<CComboBox*>(d->GetDlgItem(D::kInstrument))->SetCurSel(12); }, {{384, 12}}, 0},
      {"channel", [](D* d) { dynamic_cast<CComboBox*>(d->GetDlgItem(D::kVoice))->SetCurSel(3); }, {{384, 40}}, 3},
  };
  // Each case starts from the same marker, since the last one was undone. The dialog's first
  // contents are noted before the edit and must show program 40 and time 384. The channel is read
  // separately because the list above does not hold it; in the first two cases it must stay 0.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    test::Paint(view);
    int shownProgram = -1;
    std::string shownTime;
    qv::test::WhenModalShown<D>([&](D* d) {
      shownProgram = dynamic_cast<CComboBox*>(d->GetDlgItem(D::kInstrument))->GetCurSel();
      shownTime = d->GetDlgItemText(D::kTime);
      k.edit(d);
      d->SendMessage(WM_COMMAND, IDOK, 0);
    });
    test::Mouse(view, QEvent::MouseButtonDblClick, marker.x(), marker.y());
    EXPECT_EQ(shownProgram, 40);
    EXPECT_EQ(shownTime, midi::MidFormatTime(384));
    EXPECT_EQ(programs(), k.expected);
    int channel = -1;
    for (midi::EventPos p = Track().Events().Head(); p; p = Track().Events().NextOf(p))
      if (const auto* e = midi::MidCastToProgramEvent(Track().Events().At(p)); e && e->GetAbsoluteTime() > 0)
        channel = e->GetChannel();
    EXPECT_EQ(channel, k.channel);
    ASSERT_TRUE(doc->Undo());
    EXPECT_EQ(programs(), (std::vector<std::pair<std::int64_t, int>>{{384, 40}}));
  }
  // Cancel records nothing.
  const bool modified = doc->IsModified();
  test::Paint(view);
  qv::test::WhenModalShown<D>([](D* d) {
    d->SetDlgItemText(D::kTime, midi::MidFormatTime(768));
    d->SendMessage(WM_COMMAND, IDCANCEL, 0);
  });
  test::Mouse(view, QEvent::MouseButtonDblClick, marker.x(), marker.y());
  EXPECT_EQ(programs(), (std::vector<std::pair<std::int64_t, int>>{{384, 40}}));
  EXPECT_EQ(doc->IsModified(), modified);
}

// The Program Change dialog names the programs by the instrument set of the
// port the track sends the chosen channel to, and names them afresh when
// another channel is chosen.
TEST_F(PianoRollTest, TheProgramChangeDialogNamesProgramsByTheChannelsSet) {
  AddMelody();
  // The object belongs to this test, and the document only borrows a pointer to it. That pointer
  // is cleared before the function ends, and the custom names are reset so that a later test does
  // not find them.
  DocInstrumentNames names(doc->ctx);
  doc->ctx.names = &names;
  // The port is in the upper bits and the channel in the lower four: port 1, channel 0 is 1 << 4 |
  // 0 = 16. The channel settings are indexed by the same number.
  constexpr std::uint16_t kPort1Channel0 = 16;
  Track().SetChannelMap(0, kPort1Channel0);
  doc->ctx.channelSettings[kPort1Channel0].instrumentSet = kSetCustom;
  MviewResetCustomNames();
  MviewSetCustomInstrumentName(40, "Thunder");
  Track().SetProgram(0, 384, 40);
  test::Paint(view);
  view->PrepareMapping();
  CRect c;
  view->GetClientRect(&c);
  const QPoint marker(view->MidDC().XToPixel(384), c.bottom - 4);
  using D = CProgramChangeDlg;
  std::string onPort1, onPort0;
  qv::test::WhenModalShown<D>([&](D* d) {
    auto* list = dynamic_cast<CComboBox*>(d->GetDlgItem(D::kInstrument));
    onPort1 = list->GetLBText(40);
    auto* voice = dynamic_cast<CComboBox*>(d->GetDlgItem(D::kVoice));
    voice->SetCurSel(1);
    // Choosing an entry from code sends no notification, so the message that a user's choice would
    // cause is sent by hand: the notification code in the upper half of the word, the control's id
    // in the lower. Channel 1 was not mapped to port 1, so the names must now come from the
    // General MIDI set.
    d->SendMessage(WM_COMMAND, static_cast<WPARAM>(CBN_SELCHANGE) << 16 | D::kVoice, 0);
    onPort0 = list->GetLBText(40);
    d->SendMessage(WM_COMMAND, IDCANCEL, 0);
  });
  test::Mouse(view, QEvent::MouseButtonDblClick, marker.x(), marker.y());
  doc->ctx.names = nullptr;
  MviewResetCustomNames();
  // The list counts programs from 1, so program 40 appears as 41.
  EXPECT_EQ(onPort1, "41 Thunder");
  EXPECT_EQ(onPort0, "41 " + MviewGetInstrumentName(40, kSetGeneralMidi));
}

TEST_F(PianoRollTest, ADoubleClickedNoteOpensTheNoteEventDialogAndOneUndoTakesTheEditBack) {
  AddMelody();
  const Spans before = Notes(Track());
  const qv::gdi::Rect r = NoteRect(384, 480, 67);
  const QPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  using D = CNoteEventDlg;
  // The time and key say where to look for the note after the edit, as two of the cases move it. A
  // new start keeps the length of 96, so 768 gives 864 and the note becomes the last of the list.
  // The velocity case must leave all spans as they were.
  struct Case {
    const char* what;
    std::function<void(D*)> edit;
    Spans expected;
    std::uint32_t time;  // where the edited note is found afterwards
    int key, velocity;
  } cases[] = {
      {"start",
       [](D* d) { d->SetDlgItemText(D::kStart, midi::MidFormatTime(768)); },
       {before[0], before[1], before[2], before[4], {768, 864, 67}},
       768,
       67,
       100},
      {"pitch",
       [](D* d) { dynamic_cast<CComboBox*>(d->GetDlgItem(D::kPitch))->SetCurSel(PickerIndexOfKey(70)); },
       {before[0], before[1], before[2], {384, 480, 70}, before[4]},
       384,
       70,
       100},
      {"velocity", [](D* d) { d->SetDlgItemText(D::kVelocity, "45"); }, before, 384, 67, 45},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    test::Paint(view);
    std::string shownStart;
    int shownPitch = -1;
    qv::test::WhenModalShown<D>([&](D* d) {
      shownStart = d->GetDlgItemText(D::kStart);
      shownPitch = dynamic_cast<CComboBox*>(d->GetDlgItem(D::kPitch))->GetCurSel();
      k.edit(d);
      d->SendMessage(WM_COMMAND, IDOK, 0);
    });
    test::Mouse(view, QEvent::MouseButtonDblClick, at.x(), at.y());
    EXPECT_EQ(shownStart, midi::MidFormatTime(384));
    EXPECT_EQ(shownPitch, PickerIndexOfKey(67));
    EXPECT_EQ(Notes(Track()), k.expected);
    int velocity = -1;
    for (midi::EventPos p = Track().Events().Head(); p; p = Track().Events().NextOf(p))
      if (const midi::CMidEvent* e = Track().Events().At(p);
          e->IsNoteOn() && e->GetAbsoluteTime() == k.time && e->GetKey() == k.key)
        velocity = e->GetVelocity();
    EXPECT_EQ(velocity, k.velocity);
    EXPECT_TRUE(doc->ctx.modified);
    // The list must hold one entry for the whole edit. It is emptied afterwards, so that the next
    // case counts its own and the cancelled dialog at the end can be checked against an empty
    // list.
    EXPECT_EQ(doc->writtenToScore, std::vector<int>{IMidViewDocument::kAllViewTracks}) << "every track to the score";
    doc->writtenToScore.clear();
    ASSERT_TRUE(doc->Undo());
    EXPECT_EQ(Notes(Track()), before);
  }
  // Cancel changes nothing.
  test::Paint(view);
  qv::test::WhenModalShown<D>([](D* d) {
    d->SetDlgItemText(D::kStart, midi::MidFormatTime(768));
    d->SendMessage(WM_COMMAND, IDCANCEL, 0);
  });
  test::Mouse(view, QEvent::MouseButtonDblClick, at.x(), at.y());
  EXPECT_EQ(Notes(Track()), before);
  EXPECT_TRUE(doc->writtenToScore.empty());
}

// A linked score takes the notes back after every drag that changed them: a
// move or copy (the selection may span tracks), a new length or a drawn note
// (the view's track); a click that changed nothing writes nothing.
TEST_F(PianoRollTest, NotesChangedByADragAreWrittenBackToTheScore) {
  AddMelody();
  doc->ctx.snap = 24;
  const int keyPixels = std::abs(view->MidDC().SizeYToPixels(kKeyHeight));
  const qv::gdi::Rect r = NoteRect(384, 480, 67), empty = NoteRect(600, 800, 72);
  const QPoint mid((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  const int emptyY = (empty.top + empty.bottom) / 2;
  constexpr int kAll = IMidViewDocument::kAllViewTracks;
  // The expected list holds what the document is told for each drag: kAll for a move or copy, 1
  // for the view's own track, and nothing for a click. The copy keeps its row and so needs no
  // Shift to change time.
  struct Case {
    const char* what;
    QPoint from, to;
    Qt::KeyboardModifiers keys;
    std::vector<int> written;
  } cases[] = {
      {"move", mid, mid + QPoint(0, -2 * keyPixels), Qt::NoModifier, {kAll}},
      {"copy", mid, mid + QPoint(view->MidDC().SizeXToPixels(192), 0), Qt::ControlModifier, {kAll}},
      {"length", {r.right - 1, mid.y()}, {r.right + 13, mid.y()}, Qt::NoModifier, {1}},
      {"drawn", {empty.left, emptyY}, {empty.right, emptyY}, Qt::NoModifier, {1}},
      {"click", mid, mid, Qt::NoModifier, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::Paint(view);
    doc->writtenToScore.clear();
    const Spans before = Notes(Track());
    test::Drag(view, c.from, c.to, c.keys);
    EXPECT_EQ(doc->writtenToScore, c.written);
    EXPECT_EQ(Notes(Track()) != before, !c.written.empty());
    // The click made no undo step, so an undo after it would take back something from before the
    // test's drags.
    if (!c.written.empty()) {
      ASSERT_TRUE(doc->Undo());
    }
  }
}

// The marker is selected by a click and the note directly, which gives a selection of two kinds of
// event. Ctrl must toggle only the marker under the mouse, and a plain click must drop the note.
// Painting between the clicks brings the drawn items up to date with the selection.
TEST_F(PianoRollTest, CtrlClickingASelectedMarkerDeselectsOnlyIt) {
  AddMelody();
  Track().SetProgram(0, 384, 40);
  test::Paint(view);
  midi::CMidEvent* program = nullptr;
  for (midi::EventPos p = Track().Events().Head(); p; p = Track().Events().NextOf(p))
    if (auto* e = midi::MidCastToProgramEvent(Track().Events().At(p)); e && e->GetAbsoluteTime() > 0) program = e;
  ASSERT_NE(program, nullptr);
  midi::CMidEvent* note = nullptr;
  for (midi::EventPos p = Track().Events().Head(); p && !note; p = Track().Events().NextOf(p))
    if (Track().Events().At(p)->IsNoteOn()) note = Track().Events().At(p);
  ASSERT_NE(note, nullptr);
  view->PrepareMapping();
  CRect c;
  view->GetClientRect(&c);
  const QPoint marker(view->MidDC().XToPixel(384), c.bottom - 4);
  const auto click = [&](Qt::KeyboardModifiers mods) {
    test::Mouse(view, QEvent::MouseButtonPress, marker.x(), marker.y(), mods);
    test::Mouse(view, QEvent::MouseButtonRelease, marker.x(), marker.y(), mods);
  };
  click(Qt::NoModifier);
  EXPECT_TRUE(program->IsSelected()) << "a plain click selects the marker";
  note->SetSelected(true, false, nullptr);
  test::Paint(view);
  click(Qt::ControlModifier);
  EXPECT_FALSE(program->IsSelected());
  EXPECT_TRUE(note->IsSelected()) << "the other selected events stay";
  test::Paint(view);
  click(Qt::ControlModifier);
  EXPECT_TRUE(program->IsSelected()) << "Ctrl on an unselected marker adds it";
  EXPECT_TRUE(note->IsSelected());
  test::Paint(view);
  click(Qt::NoModifier);
  EXPECT_TRUE(program->IsSelected());
  EXPECT_FALSE(note->IsSelected()) << "a plain click on a selected marker selects only it";
}

TEST_F(PianoRollTest, APressedNoteSoundsWithItsKeyAndVelocityOnItsTracksChannelUntilReleased) {
  AddMelody();
  Track().SetChannelMap(0, 5);  // the track sends channel 1 to channel 6
  const std::vector<playback::test::Sent> sent = PressAndReleaseNote();
  ASSERT_EQ(sent.size(), 2u);
  // The message is packed with the status in the lowest byte: 0x95 is a note on for channel index
  // 5, then 0x40 is key 64 and 0x64 velocity 100. For the release only the two lower bytes are
  // compared, which leaves its velocity open.
  EXPECT_EQ(sent[0].msg, 0x644095u);  // note on, channel 6, key 64, velocity 100
  EXPECT_EQ(sent[1].msg & 0xFFFFu, 0x4085u);
}

// The channel map's port picks the device a pressed note sounds on; a port
// past the sixteen device bits sounds on the player's output devices instead
// of on whatever port its low bits happen to name.
TEST_F(PianoRollTest, APressedNoteSoundsOnItsPortsDeviceOrTheOutputDevicesPastTheSixteenth) {
  AddMelody();
  // Port 40 is the telling case: its low four bits are 8, and the note must sound on device 0 and
  // not on 8. Port 15 is the last with a bit of its own. The map value is the port shifted by 4
  // with channel 5 in the low bits, so port 3 gives 53, and the message must be the same for each
  // port.
  const struct { int port, soundsOn; } cases[] = {{0, 0}, {3, 3}, {15, 15}, {16, 0}, {40, 0}};
  for (const auto& c : cases) {
    Track().SetChannelMap(0, static_cast<std::uint16_t>(c.port << 4 | 5));
    const std::vector<playback::test::Sent> sent = PressAndReleaseNote();
    ASSERT_EQ(sent.size(), 2u) << "port " << c.port;
    EXPECT_EQ(sent[0].port, c.soundsOn) << "port " << c.port;
    EXPECT_EQ(sent[0].msg, 0x644095u) << "port " << c.port;
    EXPECT_EQ(sent[1].port, c.soundsOn) << "port " << c.port;
  }
}

// The keyboard strip names the keys by the set of the channel the view edits:
// a channel sent to the drum channel shows drum names, another melodic
// channel the same note names as before.
TEST_F(PianoRollTest, TheKeyboardStripNamesTheKeysByTheChannelsSet) {
  AddMelody();
  // The map counts channels from 0 and OnChannelChosen is given them from 1, so choosing 4 below
  // is what picks the channel mapped here.
  Track().SetChannelMap(3, 9);
  const auto strip = [&] {
    // Painting first, then copying only the area below the ruler and short of the strip's last
    // column, so that the corner's channel box, whose text differs with each choice, stays out of
    // the comparison.
    test::Paint(view);
    const int kb = view->layout.keybWidth, top = view->layout.axesWidth;
    const QImage shot = view->GetWidget()->grab().toImage();
    return shot.copy(0, top, kb - 1, shot.height() - top);
  };
  view->OnChannelChosen(1);
  const QImage first = strip();
  view->OnChannelChosen(2);
  EXPECT_EQ(strip(), first) << "note names on another melodic channel";
  view->OnChannelChosen(4);
  const QImage drums = strip();
  EXPECT_NE(drums, first) << "drum names on the channel sent to the drum channel";
  // More keys carry a label: every drum in view, not only the C keys.
  const auto inkRows = [](const QImage& img) {
    int rows = 0;
    for (int y = 0; y < img.height(); ++y) {
      int dark = 0;
      for (int x = 0; x < img.width() * 3 / 4; ++x) dark += qGray(img.pixel(x, y)) < 100;
      rows += dark > 0 && dark < img.width() * 3 / 4 - 2;  // text, not a black key or an outline
    }
    return rows;
  };
  EXPECT_GT(inkRows(drums), inkRows(first));
}

// The messages keep only status and key, so 0x4090 is the start of key 64 and 0x4080 its end.
// Moving one more pixel after the first row change stays inside that row and must add nothing.
// Each new key follows the end of the one before, so no two sound together.
TEST_F(PianoRollTest, ANoteDraggedToOtherRowsSoundsEachNewKey) {
  AddMelody();
  playback::test::EngineTimer timer;
  playback::IPlayTimer* previous = playback::PlaySetTimer(&timer);
  const qv::gdi::Rect r = NoteRect(96, 192, 64);
  const int keyPixels = std::abs(view->MidDC().SizeYToPixels(kKeyHeight));
  const QPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  test::Mouse(view, QEvent::MouseButtonPress, at.x(), at.y());
  test::Mouse(view, QEvent::MouseMove, at.x(), at.y() - keyPixels);
  test::Mouse(view, QEvent::MouseMove, at.x(), at.y() - keyPixels - 1);
  test::Mouse(view, QEvent::MouseMove, at.x(), at.y() - 2 * keyPixels);
  test::Mouse(view, QEvent::MouseButtonRelease, at.x(), at.y() - 2 * keyPixels);
  std::vector<std::uint32_t> keys;
  for (const playback::test::Sent& s : timer.SentMessages()) keys.push_back(s.msg & 0xFFFFu);
  playback::PlaySetTimer(previous);
  // On and off for E, F and F sharp, each once: a move inside a row sends nothing.
  EXPECT_EQ(keys, (std::vector<std::uint32_t>{0x4090, 0x4080, 0x4190, 0x4180, 0x4290, 0x4280}));
  EXPECT_EQ(std::get<2>(Notes(Track())[1]), 66);
}

TEST_F(PianoRollTest, TheStripsEdgeDragsItsWidthAndItsKeysSoundWhileHeld) {
  AddMelody();
  // The timer is a local of this test, so the previous one is put back once the messages have been
  // compared, before the drags that need no sound.
  playback::test::EngineTimer timer;
  playback::IPlayTimer* previous = playback::PlaySetTimer(&timer);
  const qv::gdi::Rect e4 = NoteRect(96, 192, 64), f4 = NoteRect(192, 288, 65);
  const int kb = view->layout.keybWidth;
  // Pressed on E, slid to F, released: E sounds, then F, then nothing.
  test::Mouse(view, QEvent::MouseButtonPress, kb / 2, (e4.top + e4.bottom) / 2);
  EXPECT_EQ(view->SoundingKey(), 64);
  test::Mouse(view, QEvent::MouseMove, kb / 2, (f4.top + f4.bottom) / 2);
  EXPECT_EQ(view->SoundingKey(), 65);
  test::Mouse(view, QEvent::MouseButtonRelease, kb / 2, (f4.top + f4.bottom) / 2);
  EXPECT_EQ(view->SoundingKey(), -1);
  const std::vector<playback::test::Sent> sent = timer.SentMessages();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].msg, 0x7F4090u);  // note on, key 64, velocity 127
  EXPECT_EQ(sent[1].msg & 0xFFFFu, 0x4080u);
  EXPECT_EQ(sent[2].msg, 0x7F4190u);
  EXPECT_EQ(sent[3].msg & 0xFFFFu, 0x4180u);
  playback::PlaySetTimer(previous);

  // The edge between strip and notes drags the strip's width, within limits;
  // the time at the note area's left edge stays.
  const std::int32_t left = view->layout.windXOrg;
  const int y = view->layout.axesWidth + 40;
  test::Drag(view, {kb, y}, {kb + 50, y});
  EXPECT_EQ(view->layout.keybWidth, kb + 50);
  EXPECT_EQ(view->layout.viewXOrg, kb + 50);
  EXPECT_EQ(view->layout.windXOrg, left);
  EXPECT_EQ(view->ChannelBox()->GetWidget()->width(), kb + 50);
  test::Drag(view, {kb + 50, y}, {2, y});
  EXPECT_EQ(view->layout.keybWidth, CMidView::kMinStripWidth);
  EXPECT_EQ(doc->ctx.song.Selection().InUse(), 0u) << "no band came of it";
}

// Pressed one pixel inside the column and moved 60 to the left, the edge moves by the same 60 and
// does not jump to the mouse. The track must stay unselected, as the press lies over its label.
TEST_F(OverviewTest, TheLabelColumnsEdgeDragsItsWidth) {
  AddNote(*doc->ctx.song.GetTrack(1), 0, 96, 60);
  test::Paint(view);
  const int kb = view->layout.keybWidth, y = view->layout.axesWidth + 10;
  test::Drag(view, {kb - 1, y}, {kb - 61, y});
  EXPECT_EQ(view->layout.keybWidth, kb - 60);
  EXPECT_FALSE(doc->ctx.song.GetTrack(1)->Flags() & midi::CMidTrack::kSelected) << "not a click on the label";
}

TEST_F(OverviewTest, TheSizeHandlesRescaleTimeAndLaneHeight) {
  for (int i = 0; i < 16; ++i) AddNote(*doc->ctx.song.GetTrack(1), i * 96, 96, 60 + i % 5 * 2);
  test::Paint(view);
  view->PrepareMapping();
  const ViewLayout start = view->layout;
  const int kb = start.keybWidth, axes = start.axesWidth;
  const int laneTop = view->MidDC().YToPixel(0), laneBottom = view->MidDC().YToPixel(-view->RowHeightLogical());
  const int lane = laneBottom - laneTop;
  ASSERT_GT(lane, 8);
  // An extent shrinks as the box grows. A title made half as wide again leaves two thirds of the
  // ticks across, and a lane pulled to twice its height leaves half of the units.
  struct Case {
    const char* what;
    QPoint from;
    QPoint to;
    double xScale, yScale;  // of the extents: the inverse of the box's growth
  };
  const Case cases[] = {
      {"title's right edge", {kb, axes / 2}, {kb + kb / 2, axes / 2}, 2.0 / 3, 1},
      {"title's bottom edge", {kb / 2, axes}, {kb / 2, axes + axes / 2}, 1, 2.0 / 3},
      {"a name's bottom edge", {kb / 2, laneBottom}, {kb / 2, laneBottom + lane}, 1, 0.5},
  };
  const char* dir = std::getenv("QV_SHOT_DIR");
  if (dir) view->GetWidget()->grab().save(QString(dir) + "/overview_before.png");
  for (const Case& c : cases) {
    // Each case begins with the first layout, since the drag before has changed the extents. The
    // tolerance is 2 percent across and 5 percent down, where a pixel weighs more.
    view->layout = start;
    test::Paint(view);
    test::Drag(view, c.from, c.to);
    if (dir) {
      test::Paint(view);
      view->GetWidget()->grab().save(QString(dir) + "/overview_after_" +
                                     QString(c.what).remove('\'').replace(' ', '_') + ".png");
    }
    EXPECT_NEAR(view->layout.windXExt, start.windXExt * c.xScale, start.windXExt / 50.0) << c.what;
    EXPECT_NEAR(view->layout.windYExt, start.windYExt * c.yScale, start.windYExt / 20.0) << c.what;
    EXPECT_EQ(view->layout.windXOrg, start.windXOrg) << c.what;
    // The title's right edge is also the edge of the column, but a drag of it in the title must
    // change the scale and leave the column's width alone.
    EXPECT_EQ(view->layout.keybWidth, kb) << c.what;
    EXPECT_FALSE(doc->ctx.song.GetTrack(1)->Flags() & midi::CMidTrack::kSelected) << c.what << ": not a click";
  }
  // The middle of a name box stays a click.
  view->layout = start;
  test::Paint(view);
  EXPECT_EQ(view->SizeHandleAt({kb / 2, (laneTop + laneBottom) / 2}), COverView::kNoHandle);
}

// Rows made tall keep their names whole: the name's font grows with the row
// only while the name fits its column, so no ink reaches the column's edge.
TEST_F(OverviewTest, ALongNameInATallRowStaysWithinItsColumn) {
  AddNote(*doc->ctx.song.GetTrack(1), 0, 96, 60);
  doc->ctx.song.GetTrack(1)->SetTrackName("accompaniment strings", false);
  test::Paint(view);
  view->PrepareMapping();
  const int kb = view->layout.keybWidth;
  const int laneTop = view->MidDC().YToPixel(0), laneBottom = view->MidDC().YToPixel(-view->RowHeightLogical());
  // Pulling the lower edge down by three lane heights makes the lane four times as tall. The
  // assertion below allows 8 pixels for rounding; without the growth, the checks on the name would
  // prove nothing.
  test::Drag(view, {kb / 2, laneBottom}, {kb / 2, laneBottom + 3 * (laneBottom - laneTop)});
  test::Paint(view);
  const int top = view->MidDC().YToPixel(0), bottom = view->MidDC().YToPixel(-view->RowHeightLogical());
  ASSERT_GT(bottom - top, 4 * (laneBottom - laneTop) - 8) << "the row grew";
  const QImage shot = view->GetWidget()->grab().toImage();
  // Looks for dark pixels in the name's row only, short of the column's last line, and keeps the
  // leftmost and rightmost of them. Ink in the last columns before the edge would mean that the
  // name was cut there. The starting values lie outside the range, so a row with no ink gives a
  // negative width and fails the last check.
  int inkRows = 0, edgeInk = 0, left = kb, right = -1;
  for (int y = top; y < std::min(bottom, shot.height()); ++y) {
    bool ink = false;
    for (int x = 0; x < kb - 1; ++x)
      if (qGray(shot.pixel(x, y)) < 100) {
        ink = true;
        left = std::min(left, x);
        right = std::max(right, x);
        if (x >= kb - 8) ++edgeInk;
      }
    inkRows += ink;
  }
  EXPECT_GT(inkRows, 4) << "the name is drawn";
  EXPECT_EQ(edgeInk, 0) << "and not cut at the column's edge";
  // A name cut short to its first letters would leave most of the column empty.
  EXPECT_GE(right - left, kb * 3 / 4) << "the whole name, across the column";
}

// The edge is found by asking for it at its computed pixel, and the middle of the measure must not
// count as one. Dragging it to twice the width halves the extent. The tolerances of a pixel or two
// come from rounding the extent and origin to whole units; the next mapping must be prepared
// before the new positions are read.
TEST_F(PianoRollTest, DraggingAMeasuresRightEdgeInTheRulerRescalesTime) {
  AddMelody();
  view->PrepareMapping();
  const auto& map = doc->ctx.measureMap;
  ASSERT_GT(map.Count(), 2);
  const CMidDC& dc = view->MidDC();
  const int x0 = dc.XToPixel(map.GetMeasureStart(1));
  const int x1 = dc.XToPixel(std::int64_t{map.GetMeasureStart(1)} + map.GetMeasureLength(1));
  const int y = view->layout.axesWidth / 2;
  ASSERT_EQ(view->RulerEdgeAt({x1, y}), 1);
  EXPECT_EQ(view->RulerEdgeAt({(x0 + x1) / 2, y}), -1);
  const std::int32_t before = view->layout.windXExt;
  // Twice as wide: half the ticks across, and the measure starts where it did.
  test::Drag(view, {x1, y}, {x0 + 2 * (x1 - x0), y});
  EXPECT_NEAR(view->layout.windXExt, before / 2, 2);
  view->PrepareMapping();
  EXPECT_NEAR(view->MidDC().XToPixel(map.GetMeasureStart(1)), x0, 1);
  EXPECT_NEAR(view->MidDC().XToPixel(std::int64_t{map.GetMeasureStart(1)} + map.GetMeasureLength(1)),
              x0 + 2 * (x1 - x0), 2);
}

}  // namespace
}  // namespace qv::midviews
