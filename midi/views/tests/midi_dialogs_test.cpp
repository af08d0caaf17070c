/*
 * Opens the MIDI dialogs modally and plays the user's part in them. Each test fills a dialog
 * object's fields, registers a callback with WhenModalShown and then calls DoModal, which returns
 * once the dialog is closed. The callback therefore has to be registered first, and it has to end
 * the dialog itself. Meanwhile it works the controls through notifications, direct scroll calls
 * and made-up key or mouse events. Afterwards the test reads the results from the same dialog
 * object.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QWidget>

#include <cstdlib>

#include "midi/model/tests/test_doc.h"
#include "midi/views/midi_dialogs.h"
#include "midi/views/midi_edit_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/tests/ui_test_util.h"

namespace qv::midviews {
namespace {

// The notification a control sends its dialog.
void Notify(CDialog* d, int id, UINT code) {
  // WM_COMMAND carries the notification in the high word and the control's id in the low word:
  // code 2 from control 5 is 0x20005.
  d->SendMessage(WM_COMMAND, static_cast<WPARAM>(code) << 16 | static_cast<WPARAM>(id), 0);
}

void Click(CDialog* d, int id, bool check) {
  // The state is set before the notification, so that the dialog's handler finds the button as it
  // is after a real click.
  d->CheckDlgButton(id, check ? BST_CHECKED : BST_UNCHECKED);
  Notify(d, id, BN_CLICKED);
}

// Types into an edit as the keyboard does, over its whole text.
void Type(CDialog* d, int id, const std::string& text) {
  QWidget* w = d->GetDlgItem(id)->GetWidget();
  w->setFocus();
  // Ctrl+A selects the old text, so the first character typed replaces it.
  QKeyEvent all(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
  QApplication::sendEvent(w, &all);
  for (char c : text) {
    // Digits map onto Qt's keys by their distance from '0': '6' gives Key_0 + 6, which is Key_6.
    // The character itself travels in the event's text. Keys go one at a time, so a dialog that
    // checks its input sees "6" before "65".
    const int code = c == '-' ? Qt::Key_Minus : Qt::Key_0 + (c - '0');
    QKeyEvent key(QEvent::KeyPress, code, Qt::NoModifier, QString(QChar(c)));
    QApplication::sendEvent(w, &key);
  }
}

bool Enabled(CDialog* d, int id) { return d->GetDlgItem(id)->IsWindowEnabled() != FALSE; }

void Shot(CDialog* d, const char* name) {
  // Pictures are saved just when QV_SHOT_DIR is set. The directory must exist already, as saving
  // does not create it, and a failed save goes unnoticed.
  if (const char* dir = std::getenv("QV_SHOT_DIR")) d->GetWidget()->grab().save(QString(dir) + "/" + name);
}

using Fixture = qv::test::MdiFixture<CWinApp, CMDIFrameWnd>;
// Adds nothing of its own; the base supplies the application and the MDI frame the dialogs run
// under.
class MidiDialogsTest : public Fixture {};

TEST_F(MidiDialogsTest, VelocityAndDurationRefuseZeroAndWidenTheirRange) {
  CVelocityDurationDlg dlg;
  dlg.velocityPercent = 100;
  dlg.durationPercent = 100;
  dlg.fixedSide = 0;
  qv::test::WhenModalShown<CVelocityDurationDlg>([](CVelocityDurationDlg* d) {
    using D = CVelocityDurationDlg;
    // "0" typed alone is undone in the duration; in the velocity it stays
    // (velocities unchanged), and so does the bar's left end.
    Type(d, D::kDurationEdit, "0");
    EXPECT_EQ(d->GetDlgItemText(D::kDurationEdit), "100");
    Type(d, D::kVelocityEdit, "0");
    // Typing alone does not show that the value was accepted; leaving the field gives the dialog
    // its chance to correct the 0.
    Notify(d, D::kVelocityEdit, EN_KILLFOCUS);
    EXPECT_EQ(d->GetDlgItemText(D::kVelocityEdit), "0");
    d->OnHScroll(SB_LEFT, 0, d->GetDlgItem(D::kVelocityBar));
    EXPECT_EQ(d->GetDlgItemText(D::kVelocityEdit), "0");
    // 250 typed and left widens the bar to 250.
    d->SetDlgItemText(D::kVelocityEdit, "250");
    Notify(d, D::kVelocityEdit, EN_KILLFOCUS);
    EXPECT_EQ(d->Velocity().Range().max, 250);
    auto* bar = dynamic_cast<CScrollBar*>(d->GetDlgItem(D::kVelocityBar));
    int low = 0, high = 0;
    bar->GetScrollRange(&low, &high);
    EXPECT_EQ(high, 250);
    EXPECT_EQ(bar->GetScrollPos(), 250);
    // The bar's right end is the widened range's.
    d->OnHScroll(7, 0, bar);
    EXPECT_EQ(d->GetDlgItemText(D::kVelocityEdit), "250");
    // The group is read back as an index counted from 0, so its last button comes out as fixedSide
    // 2.
    d->CheckRadioButton(D::kLeft, D::kRight, D::kRight);
    Shot(d, "velocity_duration.png");
    d->OnOK();
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.velocityPercent, 250);
  // The "0" typed into the duration was undone, so the starting value comes back.
  EXPECT_EQ(dlg.durationPercent, 100);
  EXPECT_EQ(dlg.fixedSide, 2);
}

TEST_F(MidiDialogsTest, MeasureSettingsJumpControlsAndTempo) {
  CMeasureSettingsDlg dlg;
  dlg.values.tempo = 120;
  dlg.values.numeratorIndex = 3;
  dlg.values.denominatorIndex = 2;
  dlg.values.keyIndex = 7;
  dlg.values.minor = 0;
  dlg.values.jump = true;
  dlg.values.jumpKind = MeasureSettings::kDaCapo;
  qv::test::WhenModalShown<CMeasureSettingsDlg>([](CMeasureSettingsDlg* d) {
    using D = CMeasureSettingsDlg;
    // The start is a Da Capo jump, which may end at a segno or a fine but not at a coda. Choosing
    // Da Coda below turns the segno and coda choices round.
    EXPECT_TRUE(Enabled(d, D::kAlSegno));
    EXPECT_TRUE(Enabled(d, D::kAlFine));
    EXPECT_FALSE(Enabled(d, D::kAlCoda));
    Click(d, D::kDaCoda, true);
    EXPECT_FALSE(Enabled(d, D::kAlSegno));
    EXPECT_TRUE(Enabled(d, D::kAlCoda));
    // Al Fine and Al Coda exclude each other: the second click has to clear the first.
    Click(d, D::kAlFine, true);
    Click(d, D::kAlCoda, true);
    EXPECT_EQ(d->IsDlgButtonChecked(D::kAlFine), static_cast<UINT>(BST_UNCHECKED));
    // On pass: 6 typed and left is refused.
    Click(d, D::kOnPass, true);
    // Switching the option on fills in pass 1, and that is the value the refused 6 falls back to,
    // in the field as well as in the text.
    EXPECT_EQ(d->GetDlgItemText(D::kOnPassEdit), "1");
    d->SetDlgItemText(D::kOnPassEdit, "6");
    Notify(d, D::kOnPassEdit, EN_KILLFOCUS);
    EXPECT_EQ(d->values.onPassNumber, 1);
    EXPECT_EQ(d->GetDlgItemText(D::kOnPassEdit), "1");
    // Ending: pass 1 is chosen for a first measure without passes.
    Click(d, D::kEndingFirst, true);
    auto* list = dynamic_cast<CListBox*>(d->GetDlgItem(D::kEndingList));
    ASSERT_EQ(list->GetCount(), 10);
    EXPECT_GT(list->GetSel(0), 0);
    // Marking the start of a repeat fills in two passes, which survive to the result.
    Click(d, D::kRepeatFirst, true);
    EXPECT_EQ(d->GetDlgItemText(D::kPassesEdit), "2");
    // A tempo of 350 widens the bar.
    d->SetDlgItemText(D::kTempoEdit, "350");
    Notify(d, D::kTempoEdit, EN_KILLFOCUS);
    EXPECT_EQ(d->Tempo().Range().max, 350);
    Shot(d, "measure_settings.png");
    // Unchecking Jump takes everything that hangs on it.
    Click(d, D::kJump, false);
    for (int id : {D::kDaCapo, D::kDalSegno, D::kDaCoda, D::kToMeasure, D::kAlFine, D::kAlSegno, D::kAlCoda, D::kOnPass,
                   D::kToMeasureEdit})
      EXPECT_FALSE(Enabled(d, id)) << id;
    EXPECT_EQ(d->GetDlgItemText(D::kToMeasureEdit), "");
    d->OnOK();
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  const MeasureSettings& v = dlg.values;
  EXPECT_EQ(v.tempo, 350);
  // The jump's fields come back cleared, although the dialog opened with Da Capo and was given
  // pass 1. The ending, the repeat and the tempo do not depend on Jump and are kept.
  EXPECT_FALSE(v.jump);
  EXPECT_EQ(v.jumpKind, MeasureSettings::kJumpNone);
  EXPECT_EQ(v.onPassNumber, 0);
  EXPECT_EQ(v.passes, 2);
  EXPECT_EQ(v.endingPasses, 1u);
  EXPECT_EQ(v.numeratorIndex, 3);
  EXPECT_EQ(v.minor, 0);
}

TEST_F(MidiDialogsTest, DrumSetLinksByDraggingAndAsksWhenIncomplete) {
  CDrumSetDlg dlg(DefaultDrumMap());
  // Answers No to message boxes and keeps their texts. It has to be in place before DoModal, as
  // the question comes up while the dialog runs.
  qv::test::MessageBoxRecorder boxes(IDNO);
  qv::test::WhenModalShown<CDrumSetDlg>([&boxes](CDrumSetDlg* d) {
    CDrumMapCtrl& ctrl = d->MapControl();
    QWidget* w = ctrl.GetCanvas();
    const qv::gdi::Point o = ctrl.Origin();
    // The model's rectangles are relative to the map's origin, while mouse events need canvas
    // coordinates, so the origin is added.
    const auto centre = [&](const qv::gdi::Rect& r) {
      return QPointF(o.x + (r.left + r.right) / 2, o.y + (r.top + r.bottom) / 2);
    };
    // Qt tells the button that changed from those held down: a press names the left button in
    // both, a move has no changed button but the left one held, and a release has none held any
    // more.
    const auto send = [&](QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons held) {
      QMouseEvent e(type, p, w->mapToGlobal(p), button, held, Qt::NoModifier);
      QApplication::sendEvent(w, &e);
    };
    // Dragging the label of key 38 onto position 12 has to store 38 in entry 12 of the key map.
    const QPointF from = centre(d->Model().LabelOf(38)->rect), to = centre(d->Model().Positions()[12].rect);
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(d->GetKeyMap()[12], 38);
    // The focus going elsewhere in the middle of a drag ends it unlinked.
    const QPointF pos3 = centre(d->Model().Positions()[3].rect);
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, pos3, Qt::NoButton, Qt::LeftButton);
    ctrl.SendMessage(WM_KILLFOCUS, 0, 0);
    EXPECT_EQ(d->Model().DragSource(), nullptr);
    // The late release must find no drag to finish, so entry 3 must not become 38.
    send(QEvent::MouseButtonRelease, pos3, Qt::LeftButton, Qt::NoButton);
    EXPECT_NE(d->GetKeyMap()[3], 38);
    // Right-click a position: OK asks, and No keeps the dialog.
    const QPointF pos5 = centre(d->Model().Positions()[5].rect);
    send(QEvent::MouseButtonPress, pos5, Qt::RightButton, Qt::RightButton);
    send(QEvent::MouseButtonRelease, pos5, Qt::RightButton, Qt::NoButton);
    // An entry of 0 means no key is linked, which leaves the set incomplete for the OK below.
    EXPECT_EQ(d->GetKeyMap()[5], 0);
    // The hint's one sentence run wraps whole inside its box.
    auto* hint = qobject_cast<QLabel*>(d->GetDlgItem(CDrumSetDlg::kHint)->GetWidget());
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->text().contains("delete link. Shift+click to sound."));
    // heightForWidth gives the height the wrapped text needs at the label's present width;
    // anything above the label's own height would be cut off.
    EXPECT_LE(hint->heightForWidth(hint->width()), hint->height());
    Shot(d, "drum_set.png");
    d->OnOK();
    EXPECT_EQ(boxes.Texts().size(), 1u);
    EXPECT_TRUE(d->GetWidget()->isVisible());
    // The answer No left the dialog open, so it takes a cancel to let DoModal return. The count
    // after it shows that cancelling asks nothing.
    d->OnCancel();
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], "Drum set is not completed.\nDo you want to finish assignment anyway?");
}

TEST_F(MidiDialogsTest, TrackPropertiesRefusesTranspositionsBeyondFourOctavesAndReturnsItsAction) {
  CTrackPropertiesDlg dlg;
  dlg.name = "Piano";
  dlg.transpose = 5;
  dlg.trackNumber = 0;
  qv::test::WhenModalShown<CTrackPropertiesDlg>([](CTrackPropertiesDlg* d) {
    using D = CTrackPropertiesDlg;
    // Track 0 can be neither deleted nor duplicated.
    EXPECT_FALSE(Enabled(d, D::kDeleteTrack));
    EXPECT_FALSE(Enabled(d, D::kDuplicateTrack));
    Type(d, D::kTranspose, "65");
    EXPECT_NE(d->GetDlgItemText(D::kTranspose), "65");
    Type(d, D::kTranspose, "-64");
    EXPECT_EQ(d->GetDlgItemText(D::kTranspose), "-64");
    // One more step down from -64 changes nothing, so -64 is the lowest transposition for the bar
    // as well as for typing.
    d->OnVScroll(SB_LINEDOWN, 0, d->GetDlgItem(D::kTransposeBar));
    EXPECT_EQ(d->GetDlgItemText(D::kTranspose), "-64");
    // A tempo track has no transposition and no piano roll. The mark is taken off again so that
    // the fields below are open and tempoTrack comes back false.
    Click(d, D::kTempo, true);
    EXPECT_FALSE(Enabled(d, D::kTranspose));
    EXPECT_FALSE(Enabled(d, D::kPianoRoll));
    Click(d, D::kTempo, false);
    Type(d, D::kName, std::string(200, 'n'));
    EXPECT_EQ(d->GetDlgItemText(D::kName).size(), 128u) << "a name takes at most 128 characters";
    d->SetDlgItemText(D::kName, "Left hand");
    Shot(d, "track_properties.png");
    // This button closes the dialog with IDOK and records which window to open, so no OnOK
    // follows. The name and the transposition are taken over as with OK.
    Notify(d, D::kEventList, BN_CLICKED);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.action, CTrackPropertiesDlg::kOpenEventList);
  EXPECT_EQ(dlg.name, "Left hand");
  EXPECT_EQ(dlg.transpose, -64);
  EXPECT_FALSE(dlg.tempoTrack);
}

TEST_F(MidiDialogsTest, ProgramChangeKeepsItselfOpenOnAnUnreadableTime) {
  midi::testing::Doc song;
  CProgramChangeDlg dlg;
  dlg.choice.channel = 1;
  dlg.choice.program = 20;
  dlg.choice.programTable[1] = 20;
  dlg.choice.programTable[3] = 33;
  dlg.time = 0;
  dlg.maxTime = 10000;
  dlg.snap = 384;
  bool stayed = false;
  qv::test::WhenModalShown<CProgramChangeDlg>([&stayed](CProgramChangeDlg* d) {
    using D = CProgramChangeDlg;
    auto* voice = dynamic_cast<CComboBox*>(d->GetDlgItem(D::kVoice));
    // Picking channel 3 has to bring up that channel's own program, 33 in programTable, in place
    // of the 20 of channel 1.
    voice->SetCurSel(3);
    Notify(d, D::kVoice, CBN_SELCHANGE);
    EXPECT_EQ(dynamic_cast<CComboBox*>(d->GetDlgItem(D::kInstrument))->GetCurSel(), 33);
    // Kept so that a readable time can be put back after the "x".
    const std::string shown = d->GetDlgItemText(D::kTime);
    d->SetDlgItemText(D::kTime, "x");
    d->OnOK();
    stayed = d->GetWidget()->isVisible();
    d->SetDlgItemText(D::kTime, shown);
    // One line up adds one snap: 0 + 384 = 384.
    d->OnVScroll(SB_LINEUP, 0, d->GetDlgItem(D::kTimeBar));
    Shot(d, "program_change.png");
    d->OnOK();
    // If the second OK is refused too, cancelling lets DoModal return, and the test fails on its
    // result instead of hanging.
    if (d->GetWidget()->isVisible()) d->OnCancel();
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(stayed);
  EXPECT_EQ(dlg.choice.channel, 3);
  EXPECT_EQ(dlg.choice.program, 33);
  EXPECT_EQ(dlg.time, 384u);
}

TEST_F(MidiDialogsTest, MetronomeSynchroAndLeadInExcludeEachOther) {
  CMetronomeDlg dlg;
  dlg.values.synchroOn = false;
  dlg.values.leadIn = 2;
  dlg.values.channelIndex = 9;
  dlg.values.primaryKey = 76;
  dlg.values.secondaryKey = 77;
  dlg.ports = {0, 1};
  dlg.portNames = {"Synthesizer", "Port B"};
  dlg.values.port = 1;
  qv::test::WhenModalShown<CMetronomeDlg>([](CMetronomeDlg* d) {
    using D = CMetronomeDlg;
    // Switching synchro on resets the lead-in of 2 to 0, and raising the lead-in by its bar then
    // switches synchro off again.
    Click(d, D::kSynchroOn, true);
    EXPECT_EQ(d->GetDlgItemText(D::kLeadIn), "0");
    d->OnVScroll(SB_LINEUP, 0, d->GetDlgItem(D::kLeadInBar));
    EXPECT_EQ(d->IsDlgButtonChecked(D::kSynchroOn), static_cast<UINT>(BST_UNCHECKED));
    Click(d, D::kSynchroOn, true);
    d->SetDlgItemText(D::kLeadIn, "3");
    Notify(d, D::kLeadIn, EN_KILLFOCUS);
    EXPECT_EQ(d->IsDlgButtonChecked(D::kSynchroOn), static_cast<UINT>(BST_CHECKED)) << "typed lead-ins leave it";
    Click(d, D::kMetronomeOn, true);
    Click(d, D::kStepOn, true);
    EXPECT_EQ(d->IsDlgButtonChecked(D::kMetronomeOn), static_cast<UINT>(BST_UNCHECKED));
    // The volume has to stop at 127 and neither wrap nor run on, however many of the 200 steps are
    // left.
    for (int i = 0; i < 200; ++i) d->OnVScroll(SB_LINEUP, 0, d->GetDlgItem(D::kPrimaryBar));
    EXPECT_EQ(d->GetDlgItemText(D::kPrimaryVolume), "127");
    Shot(d, "metronome.png");
    d->OnOK();
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  // Synchro and a lead-in of 3 come back together, because the lead-in was typed and not set by
  // its bar.
  EXPECT_TRUE(dlg.values.synchroOn);
  EXPECT_EQ(dlg.values.leadIn, 3);
  EXPECT_TRUE(dlg.values.stepOn);
  EXPECT_FALSE(dlg.values.metronomeOn);
  EXPECT_EQ(dlg.values.primaryVolume, 127);
  // The port and the two keys were not touched and must come back as they went in.
  EXPECT_EQ(dlg.values.port, 1);
  EXPECT_EQ(dlg.values.primaryKey, 76);
  EXPECT_EQ(dlg.values.secondaryKey, 77);
}

TEST_F(MidiDialogsTest, SelectCollapsesAndWidensTheRangeWithTheTracks) {
  midi::testing::Doc song;
  CSelectDlg dlg;
  dlg.trackNames = {"Tempo", "Melody", "Bass"};
  dlg.choice.trackNumbers = {0, 1, 2};
  dlg.choice.maxTime = 4 * 1536;
  dlg.choice.fromTime = 0;
  dlg.choice.toTime = 1536;
  dlg.choice.track = 1;
  qv::test::WhenModalShown<CSelectDlg>([](CSelectDlg* d) {
    using D = CSelectDlg;
    auto* tracks = dynamic_cast<CListBox*>(d->GetDlgItem(D::kTracks));
    EXPECT_GT(tracks->GetSel(1), 0) << "the current track is chosen for the range";
    // With no track left the range collapses onto its start, so both fields show the same time.
    // Choosing a track again widens it to the full 4 * 1536 = 6144 and not to the single measure
    // it had before.
    tracks->SetSel(1, FALSE);
    Notify(d, D::kTracks, LBN_SELCHANGE);
    EXPECT_EQ(d->GetDlgItemText(D::kTo), d->GetDlgItemText(D::kFrom));
    tracks->SetSel(2, TRUE);
    Notify(d, D::kTracks, LBN_SELCHANGE);
    EXPECT_EQ(d->IsDlgButtonChecked(D::kFull), static_cast<UINT>(BST_CHECKED));
    Click(d, D::kAllVoices, false);
    auto* voices = dynamic_cast<CListBox*>(d->GetDlgItem(D::kVoices));
    voices->SetSel(2, TRUE);
    Shot(d, "select.png");
    d->OnOK();
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  // Each voice is a bit: 5 is 1 + 4, for row 0, which is selected without the test's help, and row
  // 2, picked above.
  EXPECT_EQ(dlg.voiceMask, 5u);
  EXPECT_EQ(dlg.choice.fromTime, 0);
  EXPECT_EQ(dlg.choice.toTime, 4 * 1536);
  EXPECT_EQ(dlg.choice.tracks, (std::vector<bool>{false, false, true}));
}

TEST_F(MidiDialogsTest, NewViewListsTracksForTheChosenKind) {
  CNewViewDlg dlg;
  dlg.trackNames = {"Tempo", "Melody", "Bass"};
  dlg.multiTrack = true;
  dlg.trackIndex = 2;
  qv::test::WhenModalShown<CNewViewDlg>([](CNewViewDlg* d) {
    using D = CNewViewDlg;
    auto* tracks = dynamic_cast<CListBox*>(d->GetDlgItem(D::kTracks));
    // The tempo track is left out of the list and a row for a new track is added at the end.
    ASSERT_EQ(tracks->GetCount(), 3) << "Melody, Bass and a new track";
    EXPECT_EQ(tracks->GetText(2), "Track  3 : <new track>");
    // trackIndex counts the tempo track, so index 2, the Bass, is row 1 here and row 2 once the
    // event list brings the tempo track in.
    EXPECT_EQ(tracks->GetCurSel(), 1);
    auto* type = dynamic_cast<CComboBox*>(d->GetDlgItem(D::kType));
    // The view kinds serve as rows of the type list. The selection is set by code, so the change
    // is notified by hand.
    type->SetCurSel(kViewEventList);
    Notify(d, D::kType, CBN_SELCHANGE);
    EXPECT_EQ(tracks->GetCount(), 4) << "the event list shows the tempo track too";
    EXPECT_EQ(tracks->GetCurSel(), 2);
    type->SetCurSel(kViewKaraoke);
    Notify(d, D::kType, CBN_SELCHANGE);
    EXPECT_FALSE(Enabled(d, D::kTracks));
    EXPECT_EQ(tracks->GetCurSel(), -1);
    d->OnOK();
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.viewType, kViewKaraoke);
  // With no row selected the result is track 0 and not the list's -1.
  EXPECT_EQ(dlg.trackIndex, 0);
}

}  // namespace
}  // namespace qv::midviews
