/*
 * Drives the trill, note, tempo and tuplet property dialogs through their real controls and checks
 * which bytes they leave behind. The first tests run a dialog on its own over a local byte or stem
 * array; the PropertiesMode tests go through a document's editor and also check the record, the
 * performance and the undo history. In each case the callback given to WhenShown has to be in
 * place before the call that opens the dialog, because that call is modal and it is the callback's
 * OK or Cancel click that ends it. The document tests read records through cursor 0, so it must
 * stand on a staff before a StaffRecordView is made.
 */
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QDialog>
#include <QPixmap>
#include <QWidget>

#include <array>
#include <cstdlib>
#include <functional>
#include <string>

#include "notation/draw/metronome_marks.h"
#include "notation/edit/palette_dispatch.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/palette_set.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "platform/dialogs/palette_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/tests/ui_test_util.h"
#include "score/store/cursors.h"
#include "score/store/records.h"
#include "score/store/records/note.h"
#include "score/store/records/tuplet.h"
#include "scoredoc/properties_dialogs.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_play.h"
#include "scoredoc/tempo_dialog.h"
#include "tests/support/dialog_test_util.h"

namespace {

using qv::test::Click;
using qv::test::WhenShown;

using namespace qv;
using namespace qv::scoredoc;
using namespace qv::notation;
using namespace qv::notation::metronome_marks;

// Qt reports a widget as disabled also when one of its parents is, so this is the state the user
// meets and not just the control's own flag.
bool Enabled(CDialog& d, int id) { return d.GetDlgItem(id)->GetWidget()->isEnabled(); }

// With QV_DIALOG_SHOTS set, the dialog as shown is saved there.
void Shot(CDialog& d, const char* name) {
  // Without the variable nothing is grabbed. The result of save is dropped, so a shot that cannot
  // be written does not fail the test.
  if (const char* dir = std::getenv("QV_DIALOG_SHOTS")) d.Dialog()->grab().save(QString(dir) + "/" + name + ".png");
}

// A tab chosen as the user does: the selection moves and the dialog is told.
void SelectTab(CStemPropDlg& d, int index) {
  CWnd* tabs = d.GetDlgItem(CStemPropDlg::kTabs);
  dynamic_cast<CTabCtrl*>(tabs)->SetCurSel(index);
  // In Win32 a SetCurSel made by the program sends no TCN_SELCHANGE, so the notification is built
  // by hand; without it the tab would move while the page kept the old tab's values. SendMessage
  // returns after the handler has run, so the header may live on the stack.
  NMHDR nm{tabs->m_hWnd, static_cast<UINT>(CStemPropDlg::kTabs), TCN_SELCHANGE};
  d.SendMessage(WM_NOTIFY, static_cast<WPARAM>(CStemPropDlg::kTabs), reinterpret_cast<LPARAM>(&nm));
}

// Everything but the two given bytes is zero, so a test has to fill in the play bytes of the marks
// it sets. The beam byte holds two counts, one in each half: 0x31 is 3 and 1, a split beam, while
// 0x22 is the same on both sides.
std::array<std::uint8_t, field::kStemSize> Stem(std::uint8_t marks, std::uint8_t beams = 0) {
  std::array<std::uint8_t, field::kStemSize> s{};
  s[kStemArticulations] = marks;
  s[field::kStemBeams] = beams;
  return s;
}

// The setting packs mode and value into one byte: 0x48 is the mode bit 0x40, fixed divisions, plus
// the value 8. OK without a change must give back the same byte.
TEST(TrillDialog, OpensOnTheByteAndWritesModeAndValue) {
  std::uint8_t def = kTrillFactory;
  CTrillPropDlg dlg(&def);
  dlg.Load(0x48);
  bool divisions = false;
  std::string shown;
  WhenShown<CTrillPropDlg>([&](CTrillPropDlg& d) {
    divisions = d.IsDlgButtonChecked(CTrillPropDlg::kFixedDivisions) != 0;
    shown = d.GetDlgItemText(CTrillPropDlg::kValueText);
    Shot(d, "trill_properties");
    Click(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(divisions);
  EXPECT_EQ(shown, "8");
  EXPECT_EQ(dlg.Setting(), 0x48);
  EXPECT_EQ(def, kTrillFactory);  // not saved as default unless asked
}

// The value survives a mode that does not use it. Resetting the defaults replaces 0x05 with the
// factory setting, going back to it shows variable duration and 4, and choosing fixed duration
// then clears the mode bits but keeps the 4, giving 0x04.
TEST(TrillDialog, FixedDurationDisablesTheValueAndDefaultsRoundTrip) {
  std::uint8_t def = 0x05;
  CTrillPropDlg dlg(&def);
  dlg.Load(0x8A);
  bool sliderOff = false, backAtDefault = false;
  WhenShown<CTrillPropDlg>([&](CTrillPropDlg& d) {
    Click(d, CTrillPropDlg::kFixedDuration);
    sliderOff = !Enabled(d, CTrillPropDlg::kSlider) && !Enabled(d, CTrillPropDlg::kValueText);
    Click(d, CTrillPropDlg::kResetDefaults);
    // Going back to the default has to follow the reset: the reset changes the default, and this
    // click is what loads it into the controls.
    Click(d, CTrillPropDlg::kBackToDefault);
    backAtDefault = d.IsDlgButtonChecked(CTrillPropDlg::kVariableDuration) != 0 &&
                    d.GetDlgItemText(CTrillPropDlg::kValueText) == "4";
    Click(d, CTrillPropDlg::kFixedDuration);
    Click(d, CTrillPropDlg::kSaveAsDefault);
    Click(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(sliderOff);
  EXPECT_TRUE(backAtDefault);
  EXPECT_EQ(dlg.Setting(), 0x04);  // value kept, no mode bits
  EXPECT_EQ(def, 0x04);
}

// Saving as default counts only together with OK. The click asks for it, Cancel discards the
// request, and the caller's byte stays 0x90.
TEST(TrillDialog, CancelLeavesTheDefaultAlone) {
  std::uint8_t def = 0x90;
  CTrillPropDlg dlg(&def);
  WhenShown<CTrillPropDlg>([&](CTrillPropDlg& d) {
    Click(d, CTrillPropDlg::kSaveAsDefault);
    Click(d, IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(def, 0x90);
}

// The value lies in the low seven bits and bit 7 says that it is not used, so 0x48 (72) becomes
// 0xC8 and the 72 can still be recovered. The one mark bit 0x40 and the unsplit beam leave a
// single tab.
TEST(NotePropertiesDialog, StaccatoOnlyShowsOneTabAndDontUseSetsBit7) {
  std::array<std::uint8_t, 4> defaults = kStemPlayFactory;
  auto stem = Stem(0x40);
  stem[kStemPlayFirst] = 0x48;
  CStemPropDlg dlg(defaults.data());
  dlg.LoadFromStem(stem.data());
  int tabs = 0;
  std::string shown;
  WhenShown<CStemPropDlg>([&](CStemPropDlg& d) {
    tabs = dynamic_cast<CTabCtrl*>(d.GetDlgItem(CStemPropDlg::kTabs))->GetItemCount();
    shown = d.GetDlgItemText(CStemPropDlg::kValueText);
    Click(d, CStemPropDlg::kDontUse);
    Click(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  dlg.StoreToStem(stem.data());
  EXPECT_EQ(tabs, 1);
  EXPECT_EQ(shown, "72");
  EXPECT_EQ(stem[kStemPlayFirst], 0xC8);
  EXPECT_FALSE(dlg.AnyApplyToAll());
}

// Tenuto and accent store the excess over 100, so 30 is shown as 130 and 25 as 125. Each tab's
// state, apply-to-all included, must be kept when another tab is chosen, since all of them share
// the same controls.
TEST(NotePropertiesDialog, TabsKeepTheirValuesAndTheBeamSideSwaps) {
  std::array<std::uint8_t, 4> defaults = kStemPlayFactory;
  auto stem = Stem(0x10 | 0x04, 0x31);  // tenuto, accent, split beam 3 / 1
  stem[kStemPlayFirst + kPlayTenuto] = 30;
  stem[kStemPlayFirst + kPlayAccent] = 60;
  CStemPropDlg dlg(defaults.data());
  dlg.LoadFromStem(stem.data());
  std::string tenuto, accentDefault;
  bool leftAtStart = false;
  WhenShown<CStemPropDlg>([&](CStemPropDlg& d) {
    tenuto = d.GetDlgItemText(CStemPropDlg::kValueText);
    Click(d, CStemPropDlg::kApplyToAll);
    SelectTab(d, 1);  // accent
    // A default changed behind the open dialog tells the reset apart from a plain reload: if the
    // reset did nothing, the accent would come back as 116 (0x10 is 16) and not as the factory's
    // 125.
    defaults[kPlayAccent] = 0x10;
    Click(d, CStemPropDlg::kResetDefaults);
    Click(d, CStemPropDlg::kBackToDefault);
    accentDefault = d.GetDlgItemText(CStemPropDlg::kValueText);
    SelectTab(d, 2);  // beam
    leftAtStart = d.IsDlgButtonChecked(CStemPropDlg::kLeftBeam) != 0;
    Shot(d, "note_properties_beam");
    // The stem opened with 3 beams on the left and 1 on the right. Choosing the right side
    // exchanges the halves of the byte, 0x31 to 0x13.
    Click(d, CStemPropDlg::kRightBeam);
    SelectTab(d, 0);
    Shot(d, "note_properties");
    Click(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(tenuto, "130");
  EXPECT_EQ(accentDefault, "125");
  EXPECT_TRUE(leftAtStart);
  EXPECT_EQ(defaults[kPlayAccent], 25);
  dlg.StoreToStem(stem.data());
  EXPECT_EQ(stem[kStemPlayFirst + kPlayTenuto], 30);  // apply-to-all on the first tab survived the tab changes
  EXPECT_EQ(stem[kStemPlayFirst + kPlayAccent], 25);
  EXPECT_EQ(stem[field::kStemBeams], 0x13);
  ASSERT_TRUE(dlg.AnyApplyToAll());
  // The other stem has no marks at all, yet it receives the tenuto value: ApplyToStem goes by the
  // tabs ticked for apply-to-all and not by the articulations of the stem it writes to.
  auto other = Stem(0);
  dlg.ApplyToStem(other.data());
  EXPECT_EQ(other[kStemPlayFirst + kPlayTenuto], 30);
  EXPECT_EQ(other[kStemPlayFirst + kPlayAccent], 0);  // only the tabs asked for
}

// With no articulation and equal beam halves (0x22) there is no tab, so DoModal returns IDCANCEL
// without a callback to close it. The defaults pointer may be null here.
TEST(NotePropertiesDialog, NothingToShowCancelsAtOnce) {
  auto stem = Stem(0, 0x22);
  CStemPropDlg dlg(nullptr);
  dlg.LoadFromStem(stem.data());
  EXPECT_FALSE(dlg.HasTabs());
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

// The first stem of staff 0 in cursor 0; its offset or -1.
int FirstStem(CScoreDocument& doc) {
  ScoreStore* store = doc.Store();
  // The levels have to be sought from the section down to the staff. On success cursor 0 is left
  // on staff 0, and callers rely on that for the views they make afterwards.
  StoResetCursor(store, 0);
  if (!StoSeekSection(store, 0, 0) || !StoSeekPage(store, 0, 0) || !StoSeekSystem(store, 0, 0) ||
      StoSeekStaff(store, 0, 0) != kLevelStaff)
    return -1;
  StaffRecordView view(store, 0);
  // Next gives a negative offset after the last record, which ends the walk. The sized At may give
  // null, and such a stem is passed over.
  for (int off = 0; off >= 0; off = view.Next(off))
    if (StoTagIs(view.At(off), kTagStem) && view.At(off, field::kStemSize)) return off;
  return -1;
}

// An empty performance gives -1, which the caller's check for a positive length turns into a
// failure instead of a read past the end.
std::int64_t FirstLength(CScoreDocument& doc) {
  const auto& notes = doc.Playback().Performance().notes;
  return notes.empty() ? -1 : notes[0].length;
}

TEST(PropertiesMode, AStaccatoChangedInItsDialogChangesRecordAndPerformanceAndUndoRestoresBoth) {
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument((std::string(QV_TEST_DATA_DIR) + "/entered_piece.enf").c_str()));
  const int offset = FirstStem(doc);
  ASSERT_GE(offset, 0);
  // A staccato at 72 % on the first chord, as stored before the edit; the
  // chord's tie goes, since a chord tied on is not shortened.
  StaffRecordView view(doc.Store(), 0);
  std::uint8_t* stem = view.At(offset);
  stem[kStemArticulations] |= 0x40;
  stem[kStemPlayFirst + kPlayStaccato] = 72;
  // The notes of a chord follow its stem, so the walk ends at the next stem and leaves the ties of
  // later chords alone.
  for (int off = view.Next(offset); off >= 0 && !StoTagIs(view.At(off), kTagStem); off = view.Next(off))
    if (StoTagIs(view.At(off), kTagNote)) view.At(off)[note_field::kTies] &= ~note_field::kTieForward;
  // The bytes above were written straight into the store, past the editor, so the performance
  // still has the old lengths until it is rebuilt.
  doc.Playback().Rebuild();
  const std::int64_t before = FirstLength(doc);
  ASSERT_GT(before, 0);

  WhenShown<CStemPropDlg>([](CStemPropDlg& d) {
    dynamic_cast<CSliderCtrl*>(d.GetDlgItem(CStemPropDlg::kSlider))->SetPos(25);
    Click(d, IDOK);
  });
  ASSERT_EQ(EditStemProperties(*doc.Editor(), offset, nullptr), kPropsObject);
  // The record is looked up through a new view, since the one above was taken before the edit.
  EXPECT_EQ(StaffRecordView(doc.Store(), 0).At(offset)[kStemPlayFirst + kPlayStaccato], 25);
  const std::int64_t shorter = FirstLength(doc);
  EXPECT_LT(shorter, before);

  ASSERT_TRUE(doc.Undo());
  // This call also puts cursor 0 back on staff 0 after the undo, before the views below read
  // through it.
  ASSERT_GE(FirstStem(doc), 0);
  EXPECT_EQ(StaffRecordView(doc.Store(), 0).At(offset)[kStemPlayFirst + kPlayStaccato], 72);
  EXPECT_EQ(FirstLength(doc), before);
}

TEST(PropertiesMode, CancelOrNothingToShowLeavesNoHistory) {
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument((std::string(QV_TEST_DATA_DIR) + "/entered_piece.enf").c_str()));
  const int offset = FirstStem(doc);
  ASSERT_GE(offset, 0);
  // The state is remembered rather than assumed, so the last check holds whatever history opening
  // the file leaves.
  const bool couldUndo = doc.CanUndo();
  // No articulation and no split beam: no dialog at all.
  EXPECT_EQ(EditStemProperties(*doc.Editor(), offset, nullptr), kPropsNothing);
  // Setting the mark directly gives the dialog a tab to show without adding an undo step of its
  // own.
  StaffRecordView(doc.Store(), 0).At(offset)[kStemArticulations] |= 0x40;
  WhenShown<CStemPropDlg>([](CStemPropDlg& d) { Click(d, IDCANCEL); });
  EXPECT_EQ(EditStemProperties(*doc.Editor(), offset, nullptr), kPropsNothing);
  EXPECT_EQ(EditTrillProperties(*doc.Editor(), offset, nullptr), kPropsNothing);  // a stem is no trill
  EXPECT_EQ(doc.CanUndo(), couldUndo);
}

TEST(PropertiesMode, AClickOnAChordOpensTheDialogOfItsStem) {
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument((std::string(QV_TEST_DATA_DIR) + "/entered_piece.enf").c_str()));
  const int stem = FirstStem(doc);
  ASSERT_GE(stem, 0);
  StaffRecordView view(doc.Store(), 0);
  view.At(stem)[kStemArticulations] |= 0x40;
  view.At(stem)[kStemPlayFirst + kPlayStaccato] = 60;
  // The click is aimed at the voice group that owns the stem, not at the stem itself, so the
  // editor has to find its way from the chord to the stem.
  const int voice = view.VoiceOfStem(stem);
  ASSERT_GE(voice, 0);
  qv::gdi::Rect box{};
  ASSERT_GT(doc.Editor()->GetRecordPageRect(voice, &box), 0);
  std::uint8_t settings[kArticulationDefaultsOffset + kArticulationKinds]{};
  RegisterPropertiesEditor([&settings] { return settings; });
  // The palettes are shared beyond this document, so the mode bits are kept and put back after the
  // click; otherwise later tests would run in Properties mode.
  const std::uint32_t mode = NotaPalettes().Mode();
  NotaPalettes().SetFlagBits(edit_mode::kModeMask, edit_mode::kProperties);
  bool shown = false;
  WhenShown<CStemPropDlg>([&](CStemPropDlg& d) {
    shown = true;
    Click(d, CStemPropDlg::kForFutureFiles);
    Click(d, IDOK);
  });
  qv::gdi::Rect click{(box.left + box.right) / 2, (box.top + box.bottom) / 2, 0, 0};
  // A click is a rectangle without extent: both corners are the middle of the box.
  click.right = click.left, click.bottom = click.top;
  EXPECT_EQ(doc.Editor()->ApplyToolAt(0, &click, nullptr), kToolStaff);
  NotaPalettes().SetFlagBits(edit_mode::kModeMask, mode & edit_mode::kModeMask);
  EXPECT_TRUE(shown);
  // "For all future files" wrote the shown value into the defaults block.
  EXPECT_EQ(settings[kArticulationDefaultsOffset + kPlayStaccato], 60);
}

// A Properties-mode click on a metronome mark opens the tempo dialog and
// one on a tuplet the Rhythmic Groups dialog; each changes its mark in one
// undoable step.
TEST(PropertiesMode, AClickOnAMetronomeMarkOrATupletOpensItsDialog) {
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument((std::string(QV_TEST_DATA_DIR) + "/entered_piece.enf").c_str()));
  CScoreDocEditor& editor = *doc.Editor();
  ScoreStore* store = doc.Store();
  StoResetCursor(store, 0);
  StoSeekSection(store, 0, 0), StoSeekPage(store, 0, 0), StoSeekSystem(store, 0, 0), StoSeekStaff(store, 0, 0);
  qv::gdi::Rect staff{};
  editor.GetStaffRect(0, &staff);
  // Inserting a metronome mark opens the tempo dialog too, so it needs a callback of its own
  // before the one for the later click.
  WhenShown<CTempoDlg>([](CTempoDlg& d) { Click(d, IDOK); });
  ASSERT_EQ(editor.MetronomeMarkEdit(edit_mode::kInsert, {staff.left + 600, staff.top - 60}), kTemkSet);
  // The stems are collected after the mark has been inserted, because an offset taken earlier need
  // not still point at the same record.
  std::vector<int> stems;
  for (int off = 0; off >= 0; off = StaffRecordView(store, 0).Next(off))
    if (StoTagIs(StaffRecordView(store, 0).At(off), kTagStem)) stems.push_back(off);
  ASSERT_GE(stems.size(), 2u);
  qv::gdi::Rect first{}, second{};
  editor.GetRecordPageRect(stems[0], &first);
  editor.GetRecordPageRect(stems[1], &second);
  // The box reaches 2 units beyond both stems so that it takes in the two of them. The tuplet puts
  // 3 in the place of 2.
  ASSERT_GE(editor.InsertTuplet({first.left - 2, first.top}, {second.right + 2, second.bottom}, 3, 2), 0);
  const auto find = [&](RecordTag tag) {
    const StaffRecordView view(store, 0);
    for (int off = 0; off >= 0; off = view.Next(off))
      if (StoTagIs(view.At(off), tag)) return off;
    return -1;
  };
  ASSERT_GE(find(kTagTupl), 0);
  RegisterPropertiesEditor([] { return nullptr; });
  const std::uint32_t mode = NotaPalettes().Mode();
  NotaPalettes().SetFlagBits(edit_mode::kModeMask, edit_mode::kProperties);
  const auto clickOn = [&](RecordTag tag) {
    qv::gdi::Rect box{};
    // The record is searched for at every click, since the edits in between may have moved it.
    editor.GetRecordPageRect(find(tag), &box);
    qv::gdi::Rect click{(box.left + box.right) / 2, (box.top + box.bottom) / 2, 0, 0};
    click.right = click.left, click.bottom = click.top;
    return editor.ApplyToolAt(0, &click, nullptr);
  };
  bool shown = false;
  WhenShown<CTempoDlg>([&](CTempoDlg& d) {
    shown = true;
    d.SetDlgItemText(CTempoDlg::kTempo, "72");
    Click(d, IDOK);
  });
  EXPECT_EQ(clickOn(kTagTemk), kToolStaff);
  EXPECT_TRUE(shown);
  EXPECT_EQ(Get16(StaffRecordView(store, 0).At(find(kTagTemk)), kTemkNumber), 72);
  shown = false;
  WhenShown<CPaletteValueDlg>([&](CPaletteValueDlg& d) {
    shown = true;
    EXPECT_EQ(d.GetDlgItemInt(CPaletteValueDlg::kFirstEdit), 3);
    EXPECT_EQ(d.GetDlgItemInt(CPaletteValueDlg::kSecondEdit), 2);
    d.SetDlgItemText(CPaletteValueDlg::kFirstEdit, "5");
    d.SetDlgItemText(CPaletteValueDlg::kSecondEdit, "4");
    Click(d, IDOK);
  });
  EXPECT_EQ(clickOn(kTagTupl), kToolStaff);
  NotaPalettes().SetFlagBits(edit_mode::kModeMask, mode & edit_mode::kModeMask);
  EXPECT_TRUE(shown);
  const TupletView tuplet(StaffRecordView(store, 0).At(find(kTagTupl), tupl_field::kSize));
  EXPECT_EQ(tuplet.Number(), 5);
  EXPECT_EQ(tuplet.Replaced(), 4);
  // One undo takes back the change from 3 to 5 but not the insertion, so the tuplet is still found
  // and reads 3 again.
  ASSERT_TRUE(doc.Undo());
  StoResetCursor(doc.Store(), 0);
  // After the undo the store is fetched again and cursor 0 is led back down to the staff before a
  // record is read.
  store = doc.Store();
  StoSeekSection(store, 0, 0), StoSeekPage(store, 0, 0), StoSeekSystem(store, 0, 0), StoSeekStaff(store, 0, 0);
  EXPECT_EQ(TupletView(StaffRecordView(store, 0).At(find(kTagTupl), tupl_field::kSize)).Number(), 3);
}

}  // namespace
