/*
 * Checks the measure check, the velocity commands and the voice colour and step drawing dialogs
 * against a small stored score. The fixture opens that score anew for a test, which then calls the
 * walk or a command and reads the marker, the report or the store. Modal dialogs block the caller,
 * so a test first registers a callback that reads and clicks the dialog once it is up, then opens
 * it. The palettes, the active source, the colour chooser and the view settings block outlive a
 * single test, so the tests that change them put them back at the end.
 */
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QKeyEvent>
#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "notation/metrics/palette_set.h"
#include "notation/metrics/playback_properties.h"
#include "notation/metrics/staff_access.h"
#include "platform/gdi/recording_dc.h"
#include "platform/ui/controls.h"
#include "platform/ui/tests/ui_test_util.h"
#include "platform/util/scale_factor.h"
#include "score/store/cursors.h"
#include "score/store/records.h"
#include "scoredoc/error_check_dialog.h"
#include "scoredoc/score_dialog_commands.h"
#include "scoredoc/score_dialogs.h"
#include "scoredoc/score_document.h"
#include "scoredoc/view_dialogs.h"
#include "tests/support/dialog_test_util.h"

namespace {

using qv::test::Click;

using namespace qv;
using namespace qv::scoredoc;

// Saves a picture only when QV_DIALOG_SHOTS names a directory. The result of save is not looked
// at, so a directory that is not there does not fail the test.
void Shot(CDialog& d, const char* name) {
  if (const char* dir = std::getenv("QV_DIALOG_SHOTS")) d.Dialog()->grab().save(QString(dir) + "/" + name + ".png");
}

// A colour as the recording context logs it.
std::string HexColour(gdi::ColorRef c) {
  // Six digits, zero-padded, so 0xFF becomes "0000FF". A 32-bit value needs at most eight digits
  // and the terminator, which 16 bytes hold.
  char b[16];
  std::snprintf(b, sizeof b, "%06X", c);
  return b;
}

struct Piece : ::testing::Test {
  CScoreDocument doc;
  // EXPECT rather than ASSERT, because a fatal assertion returns from its function with a value
  // and a constructor cannot do that. A test body therefore still runs after a failed open.
  Piece() { EXPECT_TRUE(doc.OnOpenDocument((std::string(QV_TEST_DATA_DIR) + "/entered_piece.enf").c_str())); }
  // A reference into the editor, so the tests see what the walk writes and can move the marker
  // themselves.
  ErrorCheckMarker& Marker() { return doc.Editor()->GetErrorMarker(); }
};

// The piece: its upper staff is right in both measures (the second empty),
// the lower one holds a whole rest, then a half note alone.
TEST_F(Piece, TheWalkStopsAtTheIncompleteMeasureThenSkipsItToTheEnd) {
  ScoreStore* store = doc.Store();
  CursorPosition before{};
  StoSaveCursorPosition(store, 3, before);
  ErrorCheckReport report;
  // The walk starts where the marker stands and leaves it on the measure it found. The marker
  // counts staves from 0 while the report's texts count from 1, so the lower staff is staff 1 here
  // and part "2" there.
  ASSERT_TRUE(ErrorCheckWalk(store, Marker(), 0, report));
  EXPECT_EQ(report.message, kMsgMeasureIncomplete);
  EXPECT_EQ(report.voices, "1");
  EXPECT_EQ(report.part, "2");
  EXPECT_EQ(report.scorePart, "1");
  EXPECT_EQ(Marker().staff, 1);
  EXPECT_EQ(Marker().measure, 2);
  EXPECT_TRUE(Marker().shown);
  EXPECT_GT(Marker().rect.right, Marker().rect.left);
  // The page shows the measure behind its staff's lines.
  const auto highlighted = [&] {
    // The recording context logs drawing calls as text, so the highlight can be counted without
    // comparing pixels. Cursor 0 is put on the first page before the page is drawn.
    gdi::RecordingDC dc(2550, 3300);
    StoResetCursor(store, 0);
    StoSeekSection(store, 0, 0), StoSeekPage(store, 0, 0);
    doc.Editor()->DrawPage(0, dc, ScaleFactor(1, 1));
    // The comma and the closing parenthesis tie the colour to the last argument of the call, so a
    // coordinate with the same digits is not taken for it.
    const std::string fill = "," + HexColour(doc.Editor()->Settings().errorHighlight) + ")";
    return std::count_if(dc.Calls().begin(), dc.Calls().end(), [&](const std::string& c) {
      return c.rfind("FillSolidRect(", 0) == 0 && c.find(fill) != std::string::npos;
    });
  };
  EXPECT_EQ(highlighted(), 1);
  // Resuming finds it again; with it skipped the rest is correct.
  const std::string measure = report.measure;
  // The marker still stands on the measure, so the walk stops there again. The third argument is
  // added to the reported number: measure 2 with 9 before it reads "11". The report is overwritten
  // by this call, which is why the first text was copied.
  ASSERT_TRUE(ErrorCheckWalk(store, Marker(), 9, report));
  EXPECT_EQ(measure, "2");
  EXPECT_EQ(report.measure, "11");
  // Moving the marker one measure on is what ignoring a fault amounts to. Nothing incomplete
  // follows, so the walk returns false.
  ++Marker().measure;
  EXPECT_FALSE(ErrorCheckWalk(store, Marker(), 0, report));
  // A place that no longer exists finishes the check.
  Marker().Init();
  // Init also takes the highlight off the page, so the same drawing now logs no fill in that
  // colour.
  EXPECT_EQ(highlighted(), 0);
  Marker().section = 5;
  EXPECT_FALSE(ErrorCheckWalk(store, Marker(), 0, report));
}

TEST_F(Piece, TheDialogTurnsResumeIntoIgnoreAndFinishes) {
  // The value -1 tells a callback that never ran from one that ran with false, which would give 0.
  int finished = -1;
  // The dialog asks this function for its score and marker instead of holding them, so what it
  // checks can change while it is open.
  CErrorCheckDlg dlg(
      [this] {
        CErrorCheckDlg::Target t;
        t.store = doc.Store();
        t.marker = &Marker();
        return t;
      },
      [&](bool completed) { finished = completed ? 1 : 0; });
  ASSERT_TRUE(dlg.Create(CErrorCheckDlg::kTemplate));
  EXPECT_EQ(dlg.State(), CErrorCheckDlg::kStateResume);
  // Run does one walk. It finds the incomplete measure, and the same button that read as resume
  // now stands for ignoring it.
  ASSERT_TRUE(dlg.Run());
  EXPECT_EQ(dlg.State(), CErrorCheckDlg::kStateIgnore);
  EXPECT_EQ(dlg.GetDlgItemText(CErrorCheckDlg::kResume), "Ignore");
  EXPECT_EQ(dlg.GetDlgItemText(CErrorCheckDlg::kMessage), ErrorCheckMessage(kMsgMeasureIncomplete));
  Shot(dlg, "error_check");
  // The click steps over the measure and walks on. With no other incomplete measure the check
  // ends, and the callback receives true.
  Click(dlg, CErrorCheckDlg::kResume);  // Ignore: past the last fault
  EXPECT_EQ(finished, 1);
  // Without a document the button is disabled.
  CErrorCheckDlg none([] { return CErrorCheckDlg::Target{}; }, nullptr);
  // An empty target has no store to walk. The dialog can still be created, but it starts in the
  // disabled state. No callback is needed as nothing finishes.
  ASSERT_TRUE(none.Create(CErrorCheckDlg::kTemplate));
  EXPECT_EQ(none.State(), CErrorCheckDlg::kStateDisabled);
  EXPECT_FALSE(none.GetDlgItem(CErrorCheckDlg::kResume)->GetWidget()->isEnabled());
  none.DestroyWindow();
  dlg.DestroyWindow();
}

// The running check goes with the active window: another score window
// takes it over with its own marker, a window without a score disables it,
// and quitting puts every score's marker back to the start.
TEST_F(Piece, TheCheckFollowsTheActiveScoreWindow) {
  // The same file again, so the second score has the same incomplete measure on staff 1, but its
  // own marker.
  CScoreDocument second;
  ASSERT_TRUE(second.OnOpenDocument((std::string(QV_TEST_DATA_DIR) + "/entered_piece.enf").c_str()));
  ErrorCheckMarker& other = second.Editor()->GetErrorMarker();
  CScoreDocument* active = &doc;
  // The function captures the variable by reference, so assigning to it later is enough to switch
  // windows. It must be cleared before the variable goes out of scope.
  ErrorCheckSetActiveSource([&] { return active; });
  // A note armed in Change mode: the check disarms it, so that clicks made
  // while looking at a faulty measure edit nothing.
  namespace em = notation::edit_mode;
  notation::SymbolPaletteSet& palettes = notation::NotaPalettes();
  palettes.Reset();
  palettes.SelectSymbol(notation::palette::kNoteQuarter);
  palettes.SetMode(em::kChange);
  // Makes sure that the note really is armed, or the later check for a disarmed palette would
  // prove nothing.
  ASSERT_EQ(palettes.CurrentSymbol(), notation::palette::kNoteQuarter);
  // Disarmed means three things at once: no edit mode bits, no current symbol and no pressed
  // button. The mask leaves other bits of the mode out of the comparison.
  const auto disarmed = [&palettes] {
    return (palettes.Mode() & em::kModeMask) == 0 && palettes.CurrentSymbol() == 0 &&
           !palettes.IsPressed(notation::palette::kNoteQuarter);
  };
  // Starting does the first walk at once, so the first score's marker is shown without a click.
  // The second score is not touched yet.
  ErrorCheckStart(doc);
  CErrorCheckDlg* dlg = ErrorCheckDialog();
  ASSERT_NE(dlg, nullptr);
  EXPECT_TRUE(Marker().shown);
  EXPECT_FALSE(other.shown);
  EXPECT_TRUE(disarmed());

  // Armed again meanwhile; another score window taking the check disarms it.
  palettes.SelectSymbol(notation::palette::kNoteQuarter);
  palettes.SetMode(em::kInsert);
  active = &second;
  // Following the window changes the target but does not walk. The button goes back to resume, and
  // the second score is checked only after the click below.
  ErrorCheckFollowActive();
  EXPECT_TRUE(disarmed());
  EXPECT_EQ(dlg->State(), CErrorCheckDlg::kStateResume);
  Click(*dlg, CErrorCheckDlg::kResume);
  EXPECT_TRUE(other.shown) << "the second score was checked";
  EXPECT_EQ(other.staff, 1);
  EXPECT_EQ(dlg->GetDlgItemText(CErrorCheckDlg::kResume), "Ignore");
  Shot(*dlg, "error_check_second_window");

  active = nullptr;  // a window without a score: its modes are left alone
  palettes.SetMode(em::kInsert);
  ErrorCheckFollowActive();
  EXPECT_EQ(palettes.Mode() & em::kModeMask, em::kInsert);
  EXPECT_EQ(dlg->State(), CErrorCheckDlg::kStateDisabled);
  EXPECT_FALSE(dlg->GetDlgItem(CErrorCheckDlg::kResume)->GetWidget()->isEnabled());

  active = &doc;
  ErrorCheckFollowActive();
  EXPECT_EQ(dlg->State(), CErrorCheckDlg::kStateResume);
  // Quitting removes the dialog and hides the markers of both scores, including the one that was
  // not active at that moment.
  Click(*dlg, CErrorCheckDlg::kQuit);
  EXPECT_EQ(ErrorCheckDialog(), nullptr);
  EXPECT_FALSE(Marker().shown);
  EXPECT_FALSE(other.shown);
  // The scores are dropped and the source is cleared while the documents and the captured variable
  // still exist.
  ErrorCheckForget(&second);
  ErrorCheckForget(&doc);
  ErrorCheckSetActiveSource(nullptr);
  palettes.Reset();
}

// Velocities of the piece's notes by staff order.
std::vector<int> Velocities(ScoreStore* store) {
  std::vector<int> out;
  // The length passed is one past the velocity byte, the least a record must have for that byte to
  // lie within it. The walk uses cursor 3.
  notation::NotaForEveryRecord(
      store, 3, kTagNote, notation::kNoteVelocity + 1,
      [&](std::uint8_t* n, const notation::StaffRecordView&, int) { out.push_back(n[notation::kNoteVelocity]); });
  return out;
}

TEST_F(Piece, VelocityCommandsAreOneUndoStepAndNothingLeavesNoHistory) {
  const bool couldUndo = doc.CanUndo();
  // A command that would change no velocity returns false and must leave the undo state as it was.
  EXPECT_FALSE(ApplyVelocityCommand(doc, kCmdResetVelocity));        // all 85 already
  EXPECT_FALSE(ApplyVelocityCommand(doc, kCmdNormalizeVelocity20));  // all equal
  EXPECT_EQ(doc.CanUndo(), couldUndo);
  std::vector<int> set = {40, 100};
  int i = 0;
  // Writes 40 and 100 in turn straight into the store, past the undo history. The Undo below
  // therefore comes back to these values and not to the 85 of the file.
  notation::NotaForEveryRecord(doc.Store(), 3, kTagNote, notation::kNoteVelocity + 1,
                               [&](std::uint8_t* n, const notation::StaffRecordView&, int) {
                                 n[notation::kNoteVelocity] = static_cast<std::uint8_t>(set[i++ % 2]);
                               });
  const std::vector<int> before = Velocities(doc.Store());
  // 60 %: mid 70; 40 -> 40 + trunc(30 * 0.6 + 0.5) = 58, 100 -> 100 + trunc(-30 * 0.6 + 0.5) = 83.
  ASSERT_TRUE(ApplyVelocityCommand(doc, kCmdNormalizeVelocity20 + 2));
  const std::vector<int> after = Velocities(doc.Store());
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t k = 0; k < after.size(); ++k) EXPECT_EQ(after[k], before[k] == 40 ? 58 : 83) << k;
  // One Undo brings back the whole list, which shows that the notes were changed in a single step.
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(Velocities(doc.Store()), before);
}

TEST(VoiceColors, StandardColoursSelectTheirEntryAndTheHiddenDialogWritesItsOwnIndexes) {
  // Colours here keep red in the low byte, so 0x0000FF is red. In the ordinary dialog the first
  // box shows entry 17 and the second entry 18.
  std::array<std::uint8_t, kViewSettingsSize> block{};
  SetViewColour(block, 17, 0x0000FF);  // a standard red
  SetViewColour(block, 18, 0x123456);  // a colour of its own
  SetViewColour(block, 22, 0x00C000);
  const std::array<std::uint8_t, kViewSettingsSize> original = block;
  {
    CVoiceColorsDlg dlg(block);
    qv::test::WhenModalShown<CVoiceColorsDlg>([](CVoiceColorsDlg* d) {
      Shot(*d, "voice_colors");
      auto* first = dynamic_cast<CComboBox*>(d->GetDlgItem(CVoiceColorsDlg::kVoiceCombo));
      auto* second = dynamic_cast<CComboBox*>(d->GetDlgItem(CVoiceColorsDlg::kVoiceCombo + 1));
      EXPECT_EQ(first->GetCurSel(), 1);
      // The standard colours fill the indexes below kStandardColours, so the custom entry sits at
      // that index. A colour that matches no standard one selects it.
      EXPECT_EQ(second->GetCurSel(), CVoiceColorsDlg::kStandardColours);  // the custom entry
      EXPECT_EQ(d->SelectedColor(CVoiceColorsDlg::kVoiceCombo + 1), 0x123456u);
      Click(*d, IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // Cancel must leave the block as it was, byte for byte.
    EXPECT_EQ(block, original);
  }
  // The same dialog class with the other template works on other entries: the first box writes
  // entry 21 and the fifth entry 14.
  CVoiceColorsDlg hidden(block, CVoiceColorsDlg::kHiddenTemplate);
  qv::test::WhenModalShown<CVoiceColorsDlg>([](CVoiceColorsDlg* d) {
    d->SelectColor(CVoiceColorsDlg::kVoiceCombo, 0xFF0000);
    d->SelectColor(CVoiceColorsDlg::kFifthCombo, 0x808080);
    Click(*d, IDOK);
  });
  ASSERT_EQ(hidden.DoModal(), IDOK);
  EXPECT_EQ(ViewColour(block, 21), 0xFF0000u);
  EXPECT_EQ(ViewColour(block, 14), 0x808080u);
  // The second box was left alone, so OK has to write its custom colour back unchanged instead of
  // replacing it with a standard one.
  EXPECT_EQ(ViewColour(block, 22), 0x00C000u);
  for (int index : {16, 17, 18, 19, 20}) EXPECT_EQ(ViewColour(block, index), ViewColour(original, index)) << index;
}

// A closed box shows its colour, a colour of the user's own as well as a
// standard one.
TEST(VoiceColors, TheClosedBoxShowsTheChosenColour) {
  std::array<std::uint8_t, kViewSettingsSize> block{};
  SetViewColour(block, 17, 0x0000FF);  // red
  SetViewColour(block, 18, 0x123456);  // red 0x56, green 0x34, blue 0x12
  CVoiceColorsDlg dlg(block);
  std::array<int, 2> shown{};
  qv::test::WhenModalShown<CVoiceColorsDlg>([&](CVoiceColorsDlg* d) {
    // qRgb takes red first, while the block holds red in the low byte, so 0x123456 is given here
    // as 0x56, 0x34, 0x12.
    const std::array<QRgb, 2> wanted{qRgb(0xFF, 0, 0), qRgb(0x56, 0x34, 0x12)};
    for (int i = 0; i < 2; ++i) {
      const QImage box = d->GetDlgItem(CVoiceColorsDlg::kVoiceCombo + i)->GetWidget()->grab().toImage();
      // Counts the pixels of exactly the wanted colour. The mask drops the alpha byte, which a
      // grabbed image may set.
      for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x)
          shown[static_cast<std::size_t>(i)] +=
              (box.pixel(x, y) & 0xFFFFFF) == (wanted[static_cast<std::size_t>(i)] & 0xFFFFFF);
    }
    Click(*d, IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  // A lower bound rather than an exact area, so the size of the box and its frame may vary with
  // the style.
  EXPECT_GT(shown[0], 100);
  EXPECT_GT(shown[1], 100);
}

// Reset gives the factory colours; with Shift and Ctrl held every box takes
// the first voice's own colour instead.
TEST(VoiceColors, ResetWithShiftAndCtrlSpreadsTheFirstVoicesOwnColour) {
  std::array<std::uint8_t, kViewSettingsSize> block{};
  SetViewColour(block, 17, 0x123456);
  SetViewColour(block, 18, 0x0000FF);
  for (const bool held : {false, true}) {
    CVoiceColorsDlg dlg(block);
    std::array<gdi::ColorRef, 5> after{};
    qv::test::WhenModalShown<CVoiceColorsDlg>([&](CVoiceColorsDlg* d) {
      const Qt::KeyboardModifiers mods = held ? Qt::ShiftModifier | Qt::ControlModifier : Qt::NoModifier;
      // Both passes send the same Control key press and differ only in its modifiers, so the
      // outcome depends on the modifiers the event carries and not on the key.
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Control, mods);
      QApplication::sendEvent(d->GetWidget(), &press);
      Click(*d, CVoiceColorsDlg::kReset);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
      QApplication::sendEvent(d->GetWidget(), &release);
      // The five boxes have consecutive ids, so the distance from the first one is the index into
      // the array.
      for (int id = CVoiceColorsDlg::kVoiceCombo; id <= CVoiceColorsDlg::kFifthCombo; ++id)
        after[static_cast<std::size_t>(id - CVoiceColorsDlg::kVoiceCombo)] = d->SelectedColor(id);
      Click(*d, IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // With the keys held each box must show 0x123456. Without them no box may, not even the first,
    // since the factory colours replace it.
    for (const gdi::ColorRef c : after) EXPECT_EQ(c == 0x123456u, held) << std::hex << c;
  }
}

// Options > Define Colors > Voices...: the custom entry opens the colour
// dialog; its colour is kept, and a cancelled dialog keeps the old one.
TEST_F(Piece, OtherOpensTheColourDialogAndKeepsItsColour) {
  // The span refers to the live settings block that the command reads, so its bytes are copied
  // here and written back at the end.
  const std::span<std::uint8_t> block = ViewSettingsBlock();
  const std::array<std::uint8_t, kViewSettingsSize> was = [&] {
    std::array<std::uint8_t, kViewSettingsSize> copy{};
    std::copy(block.begin(), block.end(), copy.begin());
    return copy;
  }();
  static constexpr COLORREF kRed = 0x0000FF, kTeal = 0x00808000;
  for (const bool confirmed : {true, false}) {
    // Set again in each pass, because the confirmed pass leaves teal behind and the cancelled one
    // must start from red.
    SetViewColour(block, kColourVoiceFirst, kRed);
    std::vector<COLORREF> asked;
    // Stands in for the colour dialog and records the colour it was given. An empty optional means
    // that the user cancelled.
    SetColourChooser([&](COLORREF now, CWnd*) -> std::optional<COLORREF> {
      asked.push_back(now);
      if (!confirmed) return std::nullopt;
      return kTeal;
    });
    qv::test::WhenModalShown<CVoiceColorsDlg>([](CVoiceColorsDlg* d) {
      QWidget* box = d->GetDlgItem(CVoiceColorsDlg::kVoiceCombo)->GetWidget();
      // End moves the box to its last entry, the custom one, which calls the chooser. The voices
      // dialog itself is confirmed in both passes, so just the chooser's answer differs.
      QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
      QApplication::sendEvent(box, &end);
      Click(*d, IDOK);
    });
    ASSERT_TRUE(doc.OnCmdMsg(kCmdVoiceColors, 0, nullptr));
    // The chooser captures locals of this pass by reference, so it is taken out before they are
    // gone.
    SetColourChooser({});
    ASSERT_EQ(asked.size(), 1u) << confirmed;
    EXPECT_EQ(asked.front(), kRed);
    EXPECT_EQ(ViewColour(block, kColourVoiceFirst), confirmed ? kTeal : kRed);
  }
  std::copy(was.begin(), was.end(), block.begin());
}

TEST(StepDrawing, CaptionNamesTheOffsetAndTheTag) {
  // The offset is padded to four digits but not cut: 44 gives "0044" and 12345 keeps its five.
  EXPECT_EQ(CStepDrawingDlg::Caption(44, kTagClef), "0044 - clef");
  EXPECT_EQ(CStepDrawingDlg::Caption(12345, kTagNote), "12345 - not~");
  // Cancel switches stepping off for the rest of the drawing.
  SetStepDrawing(true);
  int shown = 0;
  qv::test::WhenModalShown<CStepDrawingDlg>([&](CStepDrawingDlg* d) {
    ++shown;
    EXPECT_EQ(d->Dialog()->windowTitle().toStdString(), "0044 - clef");
    Click(*d, IDCANCEL);
  });
  // Cancel makes the call return false and turns stepping off. The next call then returns false
  // without opening a dialog, so the count stays at 1.
  EXPECT_FALSE(ShowStepDrawing(44, kTagClef));
  EXPECT_FALSE(StepDrawingOn());
  EXPECT_FALSE(ShowStepDrawing(60, kTagClef));
  EXPECT_EQ(shown, 1);
}

}  // namespace
