/*
 * Checks the rules behind several MIDI edit dialogs twice over: first as plain functions and state
 * structs fed with tables of values, then through the real dialogs run offscreen. In the dialog
 * half a test fills the dialog's fields, queues a callback that works the controls, and calls
 * DoModal, which runs that callback while the dialog is up. What the user would get back is then
 * read from the same fields after DoModal returns. Small helpers imitate clicks, notifications and
 * typing, so control changes reach the dialog's own handlers.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <cstdlib>

#include "midi/model/tests/test_doc.h"
#include "midi/views/midi_edit_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/tests/ui_test_util.h"

namespace qv::midviews {
namespace {

// ---- rules ----

TEST(EditDialogRules, TrackPropertiesButtons) {
  struct Case {
    const char* what;
    TrackPropertiesState state;
    TrackPropertiesEnabled expected;
  };
  // The state reads: tempo flag now, tempo flag at opening, one-track song, playing, track number.
  // The last two expected values are Delete and Duplicate, so track 0 loses both while playing
  // blocks Delete alone.
  const Case cases[] = {
      {"an ordinary track", {false, false, false, false, 3}, {true, true, true, true, true}},
      {"track 0", {false, false, false, false, 0}, {true, true, true, false, false}},
      {"while playing", {false, false, false, true, 3}, {true, true, true, false, true}},
      {"one-track song", {false, false, true, false, 3}, {true, true, false, false, false}},
      {"tempo track", {true, true, false, false, 3}, {false, false, true, false, false}},
      // Unchecking Tempo frees the transposition and Delete; Duplicate
      // follows the flag the track had when the dialog opened.
      {"tempo unchecked", {false, true, false, false, 3}, {true, true, true, true, false}},
      {"tempo checked", {true, false, false, false, 3}, {false, false, true, false, true}},
  };
  for (const Case& c : cases) EXPECT_EQ(TrackPropertiesControls(c.state), c.expected) << c.what;
}

TEST(EditDialogRules, TranspositionTypingAndSteps) {
  // Every keystroke is judged on the whole text so far, so the unfinished forms "" and "-" must
  // pass or "-64" could never be typed. A plus sign is refused, and 99999999999, too large for a
  // 32-bit int, must be refused rather than wrap into the range.
  const std::pair<const char*, bool> typed[] = {{"-64", true}, {"64", true},          {"0", true},    {"", true},
                                                {"-", true},   {"65", false},         {"-65", false}, {"1a", false},
                                                {"+3", false}, {"99999999999", false}};
  for (const auto& [text, ok] : typed) EXPECT_EQ(AcceptTypedTransposition(text), ok) << text;
  // Steps stop at 64 and -64, and an empty field counts as 0, so one step up from it gives 1.
  EXPECT_EQ(StepTransposition("64", 1), 64);
  EXPECT_EQ(StepTransposition("-64", -1), -64);
  EXPECT_EQ(StepTransposition("", 1), 1);
  EXPECT_EQ(StepTransposition("12", -1), 11);
}

TEST(EditDialogRules, CreateEventKindsFollowTheFilter) {
  // Order matters here: the vectors are compared element by element, and the dialog test below
  // picks kinds by their position in this list.
  const std::vector<int> channelKinds = {kEventKeyPressure, kEventControlChange, kEventProgramChange,
                                         kEventChannelPressure, kEventPitchBend};
  struct Case {
    std::uint32_t filter;
    std::vector<int> kinds;
  };
  std::vector<int> all = {kEventNoteOn, kEventNoteOff};
  all.insert(all.end(), channelKinds.begin(), channelKinds.end());
  all.push_back(kEventMeta);
  // Each filter bit adds its own kinds: 0x1 note on, 0x2 note off, 0x8 meta, 0x20 all five channel
  // kinds, while 0x10 adds none. With 0xFFFF each kind appears once, in the fixed order of the
  // list.
  const Case cases[] = {
      {0x8, {kEventMeta}}, {0x1, {kEventNoteOn}}, {0x2, {kEventNoteOff}}, {0x20, channelKinds},
      {0x10, {}},          {0xFFFF, all},
  };
  for (const Case& c : cases) EXPECT_EQ(CreateEventTypes(c.filter), c.kinds) << std::hex << c.filter;

  const std::vector<int> controllers = CreateEventSubtypes(kEventControlChange);
  ASSERT_FALSE(controllers.empty());
  // A subtype is the controller number plus kControllerNameBase. Undefined controllers are left
  // out, so from number 3 on a list position no longer equals its controller number.
  EXPECT_EQ(controllers.front(), kControllerNameBase);
  EXPECT_EQ(std::count(controllers.begin(), controllers.end(), kControllerNameBase + 3), 0) << "3 is undefined";
  EXPECT_EQ(controllers.back(), kControllerNameBase + 127);
  EXPECT_EQ(CreateEventText(kControllerNameBase + 7), "@ Volume");
  EXPECT_EQ(CreateEventSubtypes(kEventMeta).size(), 15u);
  EXPECT_TRUE(CreateEventSubtypes(kEventNoteOn).empty());
  EXPECT_EQ(CreateEventText(kEventControlChange), "Control Change");
}

TEST(EditDialogRules, ProgramChoiceRemembersEachVoicesProgram) {
  ProgramChoice c;
  // The table holds one program per channel. Choosing a program writes it to the current channel's
  // entry, here 0, and choosing a channel loads that channel's entry: 40 for channel 2, then 12
  // again for channel 0.
  c.programTable[2] = 40;
  c.ChooseProgram(12);
  EXPECT_EQ(c.programTable[0], 12);
  c.ChooseChannel(2);
  EXPECT_EQ(c.program, 40);
  c.ChooseChannel(0);
  EXPECT_EQ(c.program, 12);

  // With a fixed program the table is neither read nor written: 12 survives the change to channel
  // 2, whose entry is 40, and entry 0 keeps its 0.
  ProgramChoice fixed;
  fixed.fixedProgram = true;
  fixed.programTable[2] = 40;
  fixed.ChooseProgram(12);
  fixed.ChooseChannel(2);
  EXPECT_EQ(fixed.program, 12);
  EXPECT_EQ(fixed.programTable[0], 0);

  // The time bar stops at the song's end and at 0.
  auto same = [](std::int64_t t) { return t; };
  // 900 + 384 = 1284 is cut to the end at 1000, and 100 - 384 = -284 is raised to 0. The identity
  // function passed last leaves times as they are, so 100 + 384 stays 484.
  EXPECT_EQ(StepTime(900, 1, 384, 0, 1000, same), 1000);
  EXPECT_EQ(StepTime(100, -1, 384, 0, 1000, same), 0);
  EXPECT_EQ(StepTime(100, 1, 384, 0, 1000, same), 484) << "moved by whole steps without rounding";
}

TEST(EditDialogRules, SelectRangeAndTracksFollowEachOther) {
  SelectChoice s;
  s.minTime = 0;
  s.maxTime = 5000;
  s.trackNumbers = {0, 1, 2};
  s.tracks = {false, true, false};
  s.fromTime = 100;
  s.toTime = 900;
  // Every track deselected: the range collapses to its start.
  s.tracks = {false, false, false};
  // The tracks are edited directly, so TracksChanged has to be called afterwards to bring the
  // range into line with them.
  s.TracksChanged();
  EXPECT_EQ(s.toTime, 100);
  // A track selected again with an empty range: the whole song.
  s.tracks[2] = true;
  s.TracksChanged();
  EXPECT_EQ(s.fromTime, 0);
  EXPECT_EQ(s.toTime, 5000);
  EXPECT_TRUE(s.Full());

  // From pushes To forward and To pulls From back; both stay in the song.
  s.SetFrom(6000);
  // 6000 is first cut to maxTime. To already stands at 5000, so the range is empty and track 2,
  // selected a moment ago, is dropped.
  EXPECT_EQ(s.fromTime, 5000);
  EXPECT_EQ(s.toTime, 5000);
  EXPECT_FALSE(s.AnyTrack()) << "an empty range leaves no track selected";
  s.SetTo(-5);
  EXPECT_EQ(s.fromTime, 0);
  EXPECT_EQ(s.toTime, 0);
  // A range without tracks selects the current track, or all for 127.
  s.track = 1;
  // The range becomes 0 to 400 with no track selected, which brings in track 1 from the track
  // field.
  s.SetTo(400);
  EXPECT_EQ(s.tracks, (std::vector<bool>{false, true, false}));
  s.SetFull(false);
  s.track = kEveryTrack;
  s.SetFull(true);
  EXPECT_TRUE(s.AllTracks());

  // Entries 0 and 2 are set, giving bits 1 + 4 = 5. Selecting no voice yields the full mask
  // instead of 0, and a true second argument overrides the list altogether.
  EXPECT_EQ(SelectVoiceMask({true, false, true, false, false, false, false, false, false, false, false, false}, false),
            5u);
  EXPECT_EQ(SelectVoiceMask(std::vector<bool>(12, false), false), kAllVoices);
  EXPECT_EQ(SelectVoiceMask({true, true}, true), kAllVoices);
}

TEST(EditDialogRules, NewViewTrackList) {
  // The index is passed in as the wanted track and changed by the call; it becomes -1 when the
  // view takes no track.
  int index = 3;
  NewViewList k = FillNewViewList(kViewKaraoke, 4, true, false, index);
  EXPECT_FALSE(k.trackListEnabled);
  EXPECT_EQ(k.selected, -1);
  EXPECT_EQ(index, -1);

  // A multi-track song hides its tempo track except in the event list.
  index = 2;
  NewViewList roll = FillNewViewList(kViewPianoRoll, 4, true, true, index);
  EXPECT_TRUE(roll.hiddenFirst);
  EXPECT_EQ(roll.tracks, (std::vector<int>{1, 2, 3, -1}));
  // The selection is a position in the list, not a track number: with track 0 hidden, track 2
  // stands at position 1.
  EXPECT_EQ(roll.selected, 1);
  index = 9;
  NewViewList list = FillNewViewList(kViewEventList, 4, true, false, index);
  EXPECT_FALSE(list.hiddenFirst);
  EXPECT_EQ(index, 1) << "a position not listed becomes the first track after the tempo track";
  // Here track 0 is listed, so position and track number agree.
  EXPECT_EQ(list.selected, 1);
  index = 5;
  NewViewList empty = FillNewViewList(kViewPianoRoll, 1, true, false, index);
  EXPECT_TRUE(empty.tracks.empty());
  EXPECT_EQ(empty.selected, -1);
}

// ---- the dialogs offscreen ----

void Notify(CDialog* d, int id, UINT code) {
  // WM_COMMAND carries the notification code in the high word and the control id in the low word.
  // SendMessage returns after the handler has run, so a test can check the effect on its next
  // line.
  d->SendMessage(WM_COMMAND, static_cast<WPARAM>(code) << 16 | static_cast<WPARAM>(id), 0);
}

void Click(CDialog* d, int id, bool check) {
  // The box is set before the notification, so that the handler reads the new state.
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
    // Only digits and the minus sign map to a proper key code here, for example '5' to Qt::Key_0 +
    // 5; other characters would need their own case.
    const int key = c == '-' ? Qt::Key_Minus : Qt::Key_0 + (c - '0');
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(QChar(c)));
    QApplication::sendEvent(w, &press);
  }
}

bool Enabled(CDialog* d, int id) { return d->GetDlgItem(id)->IsWindowEnabled() != FALSE; }

// Saves a picture of the dialog for viewing by eye, and does nothing unless QV_SHOT_DIR is set. No
// check depends on it.
void Shot(CDialog* d, const char* name) {
  if (const char* dir = std::getenv("QV_SHOT_DIR")) d->GetWidget()->grab().save(QString(dir) + "/" + name);
}

using Fixture = qv::test::MdiFixture<CWinApp, CMDIFrameWnd>;
class EditDialogsTest : public Fixture {};

TEST_F(EditDialogsTest, TrackPropertiesRefusesTranspositionsBeyondFourOctavesAndReturnsItsAction) {
  CTrackPropertiesDlg dlg;
  dlg.name = "Piano";
  dlg.transpose = 5;
  dlg.trackNumber = 0;
  // This must come before DoModal, which does not return until the dialog ends. The callback
  // therefore also has to close the dialog as its last step.
  qv::test::WhenModalShown<CTrackPropertiesDlg>([](CTrackPropertiesDlg* d) {
    using D = CTrackPropertiesDlg;
    EXPECT_FALSE(Enabled(d, D::kDeleteTrack));
    EXPECT_FALSE(Enabled(d, D::kDuplicateTrack));
    Type(d, D::kTranspose, "65");
    // Only the refusal of 65 is checked, not which text remains after the second digit is turned
    // down.
    EXPECT_NE(d->GetDlgItemText(D::kTranspose), "65");
    Type(d, D::kTranspose, "-64");
    EXPECT_EQ(d->GetDlgItemText(D::kTranspose), "-64");
    // One step down from the lower limit must change nothing.
    d->OnVScroll(SB_LINEDOWN, 0, d->GetDlgItem(D::kTransposeBar));
    EXPECT_EQ(d->GetDlgItemText(D::kTranspose), "-64");
    Click(d, D::kTempo, true);
    EXPECT_FALSE(Enabled(d, D::kTranspose));
    EXPECT_FALSE(Enabled(d, D::kPianoRoll));
    Click(d, D::kTempo, false);
    d->SetDlgItemText(D::kName, "Left hand");
    Shot(d, "track_properties.png");
    // The button ends the dialog with IDOK by itself, so no OnOK follows. It must also store the
    // edited fields, since name and transposition are checked afterwards.
    Notify(d, D::kEventList, BN_CLICKED);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.action, CTrackPropertiesDlg::kOpenEventList);
  EXPECT_EQ(dlg.name, "Left hand");
  EXPECT_EQ(dlg.transpose, -64);
  EXPECT_FALSE(dlg.tempoTrack);
}

TEST_F(EditDialogsTest, ProgramChangeKeepsItselfOpenOnAnUnreadableTime) {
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
    voice->SetCurSel(3);
    // The handler looks up the program stored for channel 3, which is 33, and selects it in the
    // instrument list.
    Notify(d, D::kVoice, CBN_SELCHANGE);
    EXPECT_EQ(dynamic_cast<CComboBox*>(d->GetDlgItem(D::kInstrument))->GetCurSel(), 33);
    // The shown text is kept and put back later, so the test needs no knowledge of the time
    // format.
    const std::string shown = d->GetDlgItemText(D::kTime);
    d->SetDlgItemText(D::kTime, "x");
    d->OnOK();
    // Recorded now and checked after DoModal, as proof that OK with an unreadable time did not
    // close the dialog.
    stayed = d->GetWidget()->isVisible();
    d->SetDlgItemText(D::kTime, shown);
    // One step up adds the snap of 384 to time 0, the value expected at the end.
    d->OnVScroll(SB_LINEUP, 0, d->GetDlgItem(D::kTimeBar));
    Shot(d, "program_change.png");
    d->OnOK();
    // If OK were refused again, cancelling lets DoModal return and the test fail on IDOK instead
    // of hanging.
    if (d->GetWidget()->isVisible()) d->OnCancel();
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(stayed);
  EXPECT_EQ(dlg.choice.channel, 3);
  EXPECT_EQ(dlg.choice.program, 33);
  EXPECT_EQ(dlg.time, 384u);
}

TEST_F(EditDialogsTest, MetronomeSynchroAndLeadInExcludeEachOther) {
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
    Click(d, D::kSynchroOn, true);
    EXPECT_EQ(d->GetDlgItemText(D::kLeadIn), "0");
    // Stepping the lead-in up from 0 switches Synchro off, unlike the typed 3 below.
    d->OnVScroll(SB_LINEUP, 0, d->GetDlgItem(D::kLeadInBar));
    EXPECT_EQ(d->IsDlgButtonChecked(D::kSynchroOn), static_cast<UINT>(BST_UNCHECKED));
    Click(d, D::kSynchroOn, true);
    d->SetDlgItemText(D::kLeadIn, "3");
    Notify(d, D::kLeadIn, EN_KILLFOCUS);
    EXPECT_EQ(d->IsDlgButtonChecked(D::kSynchroOn), static_cast<UINT>(BST_CHECKED)) << "typed lead-ins leave it";
    Click(d, D::kMetronomeOn, true);
    Click(d, D::kStepOn, true);
    EXPECT_EQ(d->IsDlgButtonChecked(D::kMetronomeOn), static_cast<UINT>(BST_UNCHECKED));
    // 200 steps are more than the whole range up to 127, so the limit is reached whatever volume
    // the dialog starts with.
    for (int i = 0; i < 200; ++i) d->OnVScroll(SB_LINEUP, 0, d->GetDlgItem(D::kPrimaryBar));
    EXPECT_EQ(d->GetDlgItemText(D::kPrimaryVolume), "127");
    Shot(d, "metronome.png");
    d->OnOK();
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(dlg.values.synchroOn);
  EXPECT_EQ(dlg.values.leadIn, 3);
  EXPECT_TRUE(dlg.values.stepOn);
  EXPECT_FALSE(dlg.values.metronomeOn);
  EXPECT_EQ(dlg.values.primaryVolume, 127);
  EXPECT_EQ(dlg.values.port, 1);
  EXPECT_EQ(dlg.values.primaryKey, 76);
  EXPECT_EQ(dlg.values.secondaryKey, 77);
}

TEST_F(EditDialogsTest, CreateEventOffersControllersForControlChangeOnly) {
  CCreateEventDlg dlg;
  // Bits 0x1, 0x2 and 0x8 are clear, so notes and meta events are not offered. Control Change then
  // stands at position 1 and Program Change at 2.
  dlg.kindFilter = 0x1E4;
  dlg.eventType = kEventControlChange;
  qv::test::WhenModalShown<CCreateEventDlg>([](CCreateEventDlg* d) {
    using D = CCreateEventDlg;
    EXPECT_TRUE(Enabled(d, D::kSubtype));
    auto* sub = dynamic_cast<CComboBox*>(d->GetDlgItem(D::kSubtype));
    sub->SetCurSel(7);
    auto* type = dynamic_cast<CComboBox*>(d->GetDlgItem(D::kType));
    type->SetCurSel(2);  // Program Change
    Notify(d, D::kType, CBN_SELCHANGE);
    EXPECT_FALSE(Enabled(d, D::kSubtype));
    EXPECT_EQ(sub->GetCount(), 0);
    type->SetCurSel(1);
    Notify(d, D::kType, CBN_SELCHANGE);
    sub->SetCurSel(1);
    d->OnOK();
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.eventType, kEventControlChange);
  // Position 1 is controller 1, as the gap at 3 comes later. The earlier pick at position 7 must
  // not survive the change of kind.
  EXPECT_EQ(dlg.eventSubtype, kControllerNameBase + 1);
}

TEST_F(EditDialogsTest, SelectCollapsesAndWidensTheRangeWithTheTracks) {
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
    tracks->SetSel(1, FALSE);
    Notify(d, D::kTracks, LBN_SELCHANGE);
    EXPECT_EQ(d->GetDlgItemText(D::kTo), d->GetDlgItemText(D::kFrom));
    tracks->SetSel(2, TRUE);
    Notify(d, D::kTracks, LBN_SELCHANGE);
    EXPECT_EQ(d->IsDlgButtonChecked(D::kFull), static_cast<UINT>(BST_CHECKED));
    Click(d, D::kAllVoices, false);
    auto* voices = dynamic_cast<CListBox*>(d->GetDlgItem(D::kVoices));
    // The expected mask 5 is bits 0 and 2: voice 2 is added to voice 0, which is already selected
    // once All voices is unchecked.
    voices->SetSel(2, TRUE);
    Shot(d, "select.png");
    d->OnOK();
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.voiceMask, 5u);
  EXPECT_EQ(dlg.choice.fromTime, 0);
  // The range opened as 0 to 1536, collapsed with the last track deselected, and widened to the
  // whole song when track 2 was chosen.
  EXPECT_EQ(dlg.choice.toTime, 4 * 1536);
  EXPECT_EQ(dlg.choice.tracks, (std::vector<bool>{false, false, true}));
}

}  // namespace
}  // namespace qv::midviews
