#include <gtest/gtest.h>

#include <QWidget>
#include <algorithm>
#include <tuple>

#include "midi/doc/mid_doc.h"
#include "midi/doc/tests/doc_test_env.h"
#include "midi/model/mid_track.h"
#include "midi/views/midi_edit_dialogs.h"
#include "midi/views/pickers.h"
#include "midi/views/view_rules.h"
#include "platform/ui/controls.h"
#include "platform/ui/tests/ui_test_util.h"
#include "platform/ui/types.h"

namespace qv::mididoc {
namespace {

using playback::test::EngineTimer;
using Note = std::tuple<int, std::int64_t, std::int64_t>;  // key, time, duration

// The three-note song plays 192 ticks a second with 384 ticks a whole note
// and a snap of 24 ticks.
constexpr double kMsPerTick = 1000.0 / 192;
constexpr std::int32_t kUnsetPosition = playback::kUnset;

class MidRecordTest : public ::testing::Test {
 protected:
  MidRecordTest() {
    doc->m_bAutoDelete = FALSE;
    doc->playWindow = playback::test::kWindow;
    EXPECT_TRUE(doc->OpenMidiFile(env.File("song.mid", playback::test::ThreeNoteSong()).string()));
    doc->Recorder().inputMask = 1;
    MidMetronome().leadIn = 0;  // takes start at once
  }
  ~MidRecordTest() override { doc.reset(); }

  // Answers the library's messages as the main frame does.
  void Pump() {
    while (handled < timer.posts.size()) {
      const auto p = timer.posts[handled++];
      if (p.message == 0x506) doc->OnPlayPeriod(false, static_cast<std::int32_t>(p.lparam));
      if (p.message == 0x507 || p.message == 0x508) doc->RefillPlayBuffer(p.message == 0x508);
      if (p.message == 0x509) doc->ReadInputEvents();
    }
  }
  // A keyboard message at a clock tick.
  void Play(double tick, std::uint32_t message) {
    timer.At(tick * kMsPerTick);
    timer.Input(message);
    Pump();
  }
  // What a menu shows for a command.
  CCmdUI Updated(UINT id) {
    CCmdUI ui;
    ui.m_nID = id;
    doc->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui);
    return ui;
  }
  static std::uint32_t On(int key, int velocity = 90) { return 0x90u | key << 8 | velocity << 16; }
  static std::uint32_t Off(int key) { return 0x80u | key << 8; }

  // The notes of track 0 other than the song's own keys 60, 64 and 67.
  std::vector<Note> RecordedNotes() const {
    std::vector<Note> out;
    const auto& events = doc->Context().song.GetTrack(0)->Events();
    for (midi::EventPos p = events.Head(); p; p = events.NextOf(p)) {
      const midi::CMidEvent* e = events.At(p);
      const int key = e->GetKey();
      if (e->IsNoteOn() && key != 60 && key != 64 && key != 67)
        out.emplace_back(key, e->GetAbsoluteTime(), e->GetDuration());
    }
    std::sort(out.begin(), out.end(), [](const Note& a, const Note& b) {
      return std::tie(std::get<1>(a), std::get<0>(a)) < std::tie(std::get<1>(b), std::get<0>(b));
    });
    return out;
  }
  void Undo() {
    doc->MakeCurrent();
    midi::MidScopedDocument scope(doc->Context());
    doc->Context().song.Undo().ReplayLastGroup(&doc->Context().song.Redo());
  }

  test::DocTestEnv env;
  EngineTimer& timer = env.timer;
  std::unique_ptr<CMidDoc> doc = std::make_unique<CMidDoc>();
  std::size_t handled = 0;
};

TEST_F(MidRecordTest, RealTimeTakeSnapsToTheGridAndClosesHeldNotesAtTheLastInput) {
  ASSERT_TRUE(doc->ToggleRecordArm(midi::kNoTrack));
  doc->TogglePlay();
  ASSERT_TRUE(doc->Recorder().IsActive());
  EXPECT_EQ(doc->GetTransportState().recorderRunning, true);

  Play(0, 0);
  Play(50, On(72));                     // snaps to 48
  Play(101, Off(72));                   // snaps to 96
  Play(131, On(74));                    // snaps to 120, still held when recording stops
  Play(190, 0xB0 | 7 << 8 | 80 << 16);  // a controller: the last input, at 192
  Play(230, 0xFE);                      // active sensing is no input
  doc->Stop();

  EXPECT_FALSE(doc->Recorder().IsRunning());
  EXPECT_FALSE(doc->IsRecordArmed());
  EXPECT_EQ(RecordedNotes(), (std::vector<Note>{{72, 48, 48}, {74, 120, 72}}));
  EXPECT_EQ(doc->Context().song.GetTrack(0)->GetControllerAt(0, 7, 192), 80);
  EXPECT_TRUE(doc->IsModified());

  Undo();  // the whole take is one undo step
  EXPECT_TRUE(RecordedNotes().empty());
  EXPECT_EQ(doc->Context().song.GetTrack(0)->EventCount(), 9u) << "the song's own events stay";
}

TEST_F(MidRecordTest, TransportStartsOnlyWhenNothingRunsAndAnArmedTakeHasATarget) {
  EXPECT_TRUE(doc->CanStartTransport());
  doc->TogglePlay();
  ASSERT_TRUE(doc->GetTransportState().playerRunning);
  EXPECT_FALSE(doc->CanStartTransport()) << "playing";
  doc->Play();  // pauses
  EXPECT_TRUE(doc->CanStartTransport()) << "paused";
  doc->Stop();

  ASSERT_TRUE(doc->ToggleRecordArm(midi::kNoTrack));
  EXPECT_TRUE(doc->CanStartTransport());
  const int track = doc->Recorder().RecordTrack();
  doc->Recorder().SelectRecordTrack(midi::kNoTrack, 0);
  EXPECT_FALSE(doc->CanStartTransport()) << "no record track";
  doc->TogglePlay();
  EXPECT_FALSE(doc->Recorder().IsRunning());
  doc->Recorder().SelectRecordTrack(track, 0);
  doc->Recorder().inputMask = 0;
  EXPECT_FALSE(doc->CanStartTransport()) << "no input device";
  doc->Recorder().inputMask = 1;
  doc->TogglePlay();
  ASSERT_TRUE(doc->Recorder().IsActive());
  EXPECT_FALSE(doc->CanStartTransport()) << "recording";
  doc->Stop();
}

TEST_F(MidRecordTest, TheDrumKitSoundsWhileArmedAndPlaysIntoTheTake) {
  EXPECT_FALSE(doc->ViewDrumKey('Z', 0, true));  // the kit is off
  doc->ToggleDrumKitRecording();
  ASSERT_TRUE(doc->IsRecordArmed());
  ASSERT_TRUE(doc->DrumKit().IsActive());
  // Armed, not yet recording: the drum sounds at once on channel 10.
  EXPECT_TRUE(doc->ViewDrumKey('Z', 0, true));
  EXPECT_TRUE(doc->ViewDrumKey('Z', 0, false));
  const auto sent = timer.SentMessages();
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const auto& s) { return s.msg == 0x552399u; }));
  EXPECT_TRUE(RecordedNotes().empty());

  doc->TogglePlay();
  ASSERT_TRUE(doc->Recorder().IsActive());
  ASSERT_FALSE(timer.records.empty());
  EXPECT_EQ(timer.records.back().inputMask, 0u) << "the kit, not the input devices, plays into the take";
  Play(0, 0);
  timer.At(50 * kMsPerTick);
  EXPECT_TRUE(doc->ViewDrumKey('C', 0, true));
  EXPECT_FALSE(doc->ViewDrumKey('C', 0x4000, true));  // held: no second note
  Pump();
  timer.At(101 * kMsPerTick);
  EXPECT_TRUE(doc->ViewDrumKey('C', 0, false));
  Pump();
  Play(150, 0xB0 | 7 << 8 | 80 << 16);
  doc->Stop();
  EXPECT_EQ(RecordedNotes(), (std::vector<Note>{{38, 48, 48}}));
  // The end of the take switches the kit off.
  EXPECT_FALSE(doc->DrumKit().IsActive());
  EXPECT_FALSE(doc->ViewDrumKey('C', 0, true));
}

TEST_F(MidRecordTest, StepTimeChordIsOneStepAndOneUndoStep) {
  ASSERT_TRUE(doc->ToggleStepTimeRecord());
  doc->TogglePlay();
  ASSERT_TRUE(doc->Recorder().IsActive());
  ASSERT_TRUE(doc->Recorder().stepTime);

  // A chord pressed one key after the other and released likewise lands on
  // one step; the step moves on after the last release.
  Play(0, On(48));
  Play(5, On(52));
  Play(9, On(55));
  Play(20, Off(52));
  EXPECT_EQ(doc->Recorder().StepPosition(), 0);
  Play(40, Off(48));
  Play(41, Off(55));
  EXPECT_EQ(doc->Recorder().StepPosition(), 96);
  EXPECT_EQ(doc->PlayPosition(), 96) << "the views follow the step";
  Play(60, On(72));
  Play(90, Off(72));
  EXPECT_EQ(doc->Recorder().StepPosition(), 192);
  doc->Stop();

  EXPECT_EQ(RecordedNotes(), (std::vector<Note>{{48, 0, 96}, {52, 0, 96}, {55, 0, 96}, {72, 96, 96}}));
  Undo();
  EXPECT_EQ(RecordedNotes(), (std::vector<Note>{{48, 0, 96}, {52, 0, 96}, {55, 0, 96}}));
  Undo();
  EXPECT_TRUE(RecordedNotes().empty());
}

TEST_F(MidRecordTest, StepDeleteTakesOutOnlyTheTakesLastChordAsItsOwnUndoStep) {
  using namespace midviews;
  const int deleteKey = StepKeyCommand(VK_DELETE, false);
  ASSERT_EQ(deleteKey, kStepDelete);
  ASSERT_TRUE(doc->ToggleStepTimeRecord());
  doc->TogglePlay();
  ASSERT_TRUE(doc->Recorder().IsActive());
  const std::size_t songEvents = doc->Context().song.GetTrack(0)->EventCount();

  // Nothing entered yet: the song's own notes stay.
  doc->ViewStepCommand(deleteKey, false);
  EXPECT_EQ(doc->Context().song.GetTrack(0)->EventCount(), songEvents);
  EXPECT_EQ(doc->Recorder().StepPosition(), 0);

  Play(0, On(48));
  Play(5, On(52));
  Play(10, Off(48));
  Play(11, Off(52));
  Play(20, On(72));
  // A chord still held is not a step yet.
  doc->ViewStepCommand(deleteKey, false);
  EXPECT_EQ(doc->Recorder().StepPosition(), 96);
  Play(30, Off(72));
  EXPECT_EQ(doc->Recorder().StepPosition(), 192);
  EXPECT_EQ(RecordedNotes(), (std::vector<Note>{{48, 0, 96}, {52, 0, 96}, {72, 96, 96}}));

  doc->ViewStepCommand(deleteKey, false);
  EXPECT_EQ(RecordedNotes(), (std::vector<Note>{{48, 0, 96}, {52, 0, 96}}));
  EXPECT_EQ(doc->Recorder().StepPosition(), 96) << "the step goes back to where the chord was entered";
  EXPECT_EQ(doc->PlayPosition(), 96);
  // The next chord takes the freed step.
  Play(40, On(74));
  Play(50, Off(74));
  EXPECT_EQ(RecordedNotes(), (std::vector<Note>{{48, 0, 96}, {52, 0, 96}, {74, 96, 96}}));

  // A chord the user already took out with Undo is not deleted twice: the
  // delete goes on to the chord before it.
  Undo();
  EXPECT_EQ(RecordedNotes(), (std::vector<Note>{{48, 0, 96}, {52, 0, 96}}));
  doc->ViewStepCommand(deleteKey, false);
  EXPECT_TRUE(RecordedNotes().empty());
  EXPECT_EQ(doc->Recorder().StepPosition(), 0);
  doc->ViewStepCommand(deleteKey, false);
  EXPECT_EQ(doc->Context().song.GetTrack(0)->EventCount(), songEvents) << "the song's own events stay";
  doc->Stop();
  EXPECT_EQ(doc->Context().song.GetTrack(0)->EventCount(), songEvents);

  // Each delete is an undo step of its own: undoing it brings the chord back.
  Undo();
  EXPECT_EQ(RecordedNotes(), (std::vector<Note>{{48, 0, 96}, {52, 0, 96}}));
}

// Rests and moves by beats or measures are steps of the take too: step
// delete takes the steps back newest first, whatever their kind.
TEST_F(MidRecordTest, StepDeleteTakesBackRestsAndMovesInTheOrderEntered) {
  using namespace midviews;
  doc->Context().measureMap.ExtendToTime(8 * 384);
  const int deleteKey = StepKeyCommand(VK_DELETE, false);
  const int quarterRest = StepKeyCommand(VK_NUMPAD0 + 2, true);
  ASSERT_TRUE(doc->ToggleStepTimeRecord());
  doc->TogglePlay();
  ASSERT_TRUE(doc->Recorder().IsActive());
  // A move that goes nowhere is no step.
  doc->ViewStepCommand(StepKeyCommand(VK_LEFT, true), true);
  EXPECT_EQ(doc->Recorder().StepPosition(), 0);

  Play(0, On(48));
  Play(5, Off(48));                         // chord: 0 -> 96
  doc->ViewStepCommand(quarterRest, true);  // rest: 96 -> 192
  Play(10, On(50));
  Play(15, Off(50));                                            // chord: 192 -> 288
  doc->ViewStepCommand(StepKeyCommand(VK_RIGHT, true), true);   // next measure: 288 -> 384
  doc->ViewStepCommand(StepKeyCommand(VK_LEFT, false), false);  // beat back: 384 -> 288
  EXPECT_EQ(doc->Recorder().StepPosition(), 288);
  EXPECT_EQ(RecordedNotes(), (std::vector<Note>{{48, 0, 96}, {50, 192, 96}}));

  struct Back {
    std::int32_t position;
    std::vector<Note> notes;
  };
  const Back backs[] = {
      {384, {{48, 0, 96}, {50, 192, 96}}},  // the beat move
      {288, {{48, 0, 96}, {50, 192, 96}}},  // the measure move
      {192, {{48, 0, 96}}},                 // the second chord
      {96, {{48, 0, 96}}},                  // the rest
      {0, {}},                              // the first chord
  };
  for (const Back& b : backs) {
    doc->ViewStepCommand(deleteKey, false);
    EXPECT_EQ(doc->Recorder().StepPosition(), b.position);
    EXPECT_EQ(doc->PlayPosition(), b.position) << "the views follow";
    EXPECT_EQ(RecordedNotes(), b.notes) << "at " << b.position;
  }
  // Nothing left to take back.
  doc->ViewStepCommand(deleteKey, false);
  EXPECT_EQ(doc->Recorder().StepPosition(), 0);
  doc->Stop();
}

TEST_F(MidRecordTest, StepKeysChooseTheValueAndMoveTheStepByBeatsMeasuresAndRests) {
  using namespace midviews;
  doc->Context().measureMap.ExtendToTime(8 * 384);
  EXPECT_FALSE(doc->ViewStepTime());
  ASSERT_TRUE(doc->ToggleStepTimeRecord());
  doc->TogglePlay();
  ASSERT_TRUE(doc->ViewStepTime());
  // Keypad 2 alone only chooses a quarter; with Ctrl it is also a quarter rest.
  doc->ViewStepCommand(StepKeyCommand(VK_NUMPAD0 + 2, false), false);
  EXPECT_EQ(doc->Recorder().StepLength(), 96);
  EXPECT_EQ(doc->Recorder().StepPosition(), 0);
  doc->ViewStepCommand(StepKeyCommand(VK_NUMPAD0 + 2, true), true);
  EXPECT_EQ(doc->Recorder().StepPosition(), 96);
  // Measures of 384 ticks, beats of 96.
  struct Move {
    unsigned key;
    bool ctrl;
    std::int32_t to;
  };
  for (const Move m : {Move{VK_RIGHT, true, 384},
                       {VK_RIGHT, false, 480},
                       {VK_RETURN, false, 576},
                       {VK_LEFT, false, 480},
                       {VK_LEFT, true, 384},
                       {VK_LEFT, true, 0},
                       {VK_ADD, false, 384}}) {
    doc->ViewStepCommand(StepKeyCommand(m.key, m.ctrl), m.ctrl);
    EXPECT_EQ(doc->Recorder().StepPosition(), m.to) << m.key << (m.ctrl ? " with Ctrl" : "");
  }
  // A note played lands at the step position.
  Play(10, On(50));
  Play(20, Off(50));
  doc->Stop();
  EXPECT_FALSE(doc->ViewStepTime());
  EXPECT_EQ(RecordedNotes(), (std::vector<Note>{{50, 384, 96}}));
}

// The port and channel the user chose (Tab over a staff) pick the voice that
// step entry records into; a take under way keeps its target, and a port or
// channel out of range chooses none.
TEST_F(MidRecordTest, TheCurrentPortAndChannelChooseTheVoiceStepEntryRecordsInto) {
  using playback::test::SmfFile;
  // The tempo track, a track on channel 1 and one on channels 2 and 3.
  ASSERT_TRUE(doc->OpenMidiFile(
      env.File("voices.mid",
               SmfFile(1, {{{0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}}},
                           {{0, {0x90, 60, 100}}, {96, {0x80, 60, 0}}},
                           {{0, {0x91, 64, 100}}, {0, {0x92, 67, 100}}, {96, {0x81, 64, 0}}, {96, {0x82, 67, 0}}}}))
          .string()));
  const midi::CMidTrack* second = doc->Context().song.GetTrack(2);
  ASSERT_NE(second, nullptr);
  const int port = second->ChannelMap(2) >> 4, channel = second->ChannelMap(2) & 15;
  doc->SetCurrentPortChannel(port, channel);
  EXPECT_EQ(doc->CurrentPort(), port);
  EXPECT_EQ(doc->CurrentChannel(), channel);
  ASSERT_TRUE(doc->ToggleStepTimeRecord());
  EXPECT_EQ(doc->Recorder().RecordTrack(), 2);
  EXPECT_EQ(doc->Recorder().RecordChannelSlot(), 2);
  doc->TogglePlay();
  ASSERT_TRUE(doc->Recorder().IsActive());
  // Choosing another voice during the take changes nothing until it ends.
  doc->SetCurrentPortChannel(second->ChannelMap(1) >> 4, second->ChannelMap(1) & 15);
  Play(0, On(72));
  Play(10, Off(72));
  doc->Stop();
  auto recorded = [&](int track) {
    std::vector<std::pair<int, int>> keysAndSlots;
    const auto& events = doc->Context().song.GetTrack(track)->Events();
    for (midi::EventPos p = events.Head(); p; p = events.NextOf(p))
      if (events.At(p)->IsNoteOn() && events.At(p)->GetKey() == 72)
        keysAndSlots.emplace_back(events.At(p)->GetKey(), events.At(p)->GetChannel());
    return keysAndSlots;
  };
  EXPECT_EQ(recorded(2), (std::vector<std::pair<int, int>>{{72, 2}})) << "the third channel's voice of track 2";
  EXPECT_TRUE(recorded(1).empty());
  // Armed again, the voice chosen meanwhile is the target.
  ASSERT_TRUE(doc->ToggleStepTimeRecord());
  EXPECT_EQ(doc->Recorder().RecordTrack(), 2);
  EXPECT_EQ(doc->Recorder().RecordChannelSlot(), 1);
  doc->ToggleStepTimeRecord();

  // Out of range: none; recording falls back to the first track after the tempo track.
  for (const auto& [p, c] : std::vector<std::pair<int, int>>{{32, 0}, {0, 16}, {-1, 3}}) {
    doc->SetCurrentPortChannel(p, c);
    EXPECT_EQ(doc->CurrentPort(), -1) << p << "/" << c;
    EXPECT_EQ(doc->CurrentChannel(), -1) << p << "/" << c;
  }
  ASSERT_TRUE(doc->ToggleStepTimeRecord());
  EXPECT_EQ(doc->Recorder().RecordTrack(), 2) << "the track kept from the last take";
  EXPECT_EQ(doc->Recorder().RecordChannelSlot(), 0);
  doc->ToggleStepTimeRecord();
  doc->SetModifiedFlag(FALSE);
}

// While recording the metronome clicks every beat on its channel, the first
// beat of a measure with the primary key and volume, the others with the
// secondary ones, as its dialog set them; switched off there it is silent.
TEST_F(MidRecordTest, TheMetronomeClicksTheBeatsWithTheSoundItsDialogChose) {
  using D = midviews::CMetronomeDlg;
  constexpr int kWoodBlock = 76, kHiHat = 42;
  auto clicks = [&] {
    std::vector<std::uint32_t> out;
    for (const playback::test::Sent& s : timer.SentMessages())
      if ((s.msg & 0xFF) == 0x99 && (s.msg >> 16 & 0x7F) != 0) out.push_back(s.msg & 0xFFFFFF);
    return out;
  };
  auto take = [&](double ticks) {
    ASSERT_TRUE(doc->ToggleRecordArm(midi::kNoTrack));
    doc->TogglePlay();
    ASSERT_TRUE(doc->Recorder().IsActive());
    timer.At(ticks * kMsPerTick);
    Pump();
    doc->Stop();
  };
  auto dialog = [&](std::function<void(D*)> act) {
    qv::test::WhenModalShown<D>([act](D* d) {
      act(d);
      d->OnOK();
    });
    return doc->ShowMetronomeDialog();
  };
  ASSERT_TRUE(dialog([](D* d) {
    d->SetDlgItemText(D::kPrimaryVolume, "100");
    d->SetDlgItemText(D::kSecondaryVolume, "50");
    dynamic_cast<CComboBox*>(d->GetDlgItem(D::kPrimaryKey))->SetCurSel(midviews::PickerIndexOfKey(kWoodBlock));
  }));
  // A measure of four beats, 96 ticks each.
  take(3 * 96 + 10);
  const std::uint32_t primary = 0x99u | kWoodBlock << 8 | 100u << 16, secondary = 0x99u | kHiHat << 8 | 50u << 16;
  EXPECT_EQ(clicks(), (std::vector<std::uint32_t>{primary, secondary, secondary, secondary}));

  const std::size_t before = clicks().size();
  ASSERT_TRUE(dialog([](D* d) {
    d->CheckDlgButton(D::kMetronomeOn, BST_UNCHECKED);
    d->SendMessage(WM_COMMAND, D::kMetronomeOn, 0);
  }));
  EXPECT_FALSE(doc->Recorder().metronome);
  timer.At(1000 * kMsPerTick);
  take(1000 + 3 * 96);
  EXPECT_EQ(clicks().size(), before) << "no clicks with the metronome off";
}

TEST_F(MidRecordTest, LeadInInputIsDroppedAndAStopMessageEndsTheTake) {
  MidMetronome().leadIn = 2;  // 768 ticks counted in before the start
  ASSERT_TRUE(doc->ToggleRecordArm(midi::kNoTrack));
  doc->TogglePlay();
  ASSERT_TRUE(doc->Recorder().IsActive());

  Play(0, 0);
  Play(100, On(72));
  Play(200, Off(72));
  Play(800, On(74));  // 32 ticks into the song: snaps to 24
  Play(850, Off(74));
  Play(860, 0xFC);  // the keyboard's stop
  EXPECT_FALSE(doc->Recorder().IsRunning());
  Play(900, On(76));  // after the stop nothing is taken
  EXPECT_EQ(RecordedNotes(), (std::vector<Note>{{74, 24, 48}}));
}

TEST_F(MidRecordTest, ATakeGoesOnPastTheEndOfTheSongButNotPastTheRange) {
  ASSERT_TRUE(doc->ToggleRecordArm(midi::kNoTrack));
  doc->TogglePlay();
  Play(0, 0);
  Play(600, On(72));  // the song ends at 384
  Play(700, Off(72));
  EXPECT_TRUE(doc->Recorder().IsActive());
  doc->Stop();
  EXPECT_EQ(RecordedNotes(), (std::vector<Note>{{72, 600, 96}}));

  // With a range the take ends at its end (the clock goes on from 700).
  doc->Context().playRangeEnd = 200;
  doc->Player().position = kUnsetPosition;
  ASSERT_TRUE(doc->ToggleRecordArm(midi::kNoTrack));
  doc->TogglePlay();
  ASSERT_TRUE(doc->Recorder().IsActive());
  Play(750, On(74));
  Play(1000, 0);
  EXPECT_FALSE(doc->Recorder().IsRunning());
  EXPECT_FALSE(doc->IsRecordArmed()) << "the range's end ends the take for good";
  EXPECT_EQ(RecordedNotes(), (std::vector<Note>{{74, 48, 144}, {72, 600, 96}}))
      << "a key still held sounds to the range's end (on the grid)";
}

// A jump while a take runs records on from there at once, also when takes
// wait for the keyboard's first message; the switch itself stays on. A jump
// outside the play range leaves the take where it is.
TEST_F(MidRecordTest, AJumpRestartsTheTakeWithoutWaitingForTheKeyboard) {
  doc->Recorder().synchronisedStart = true;
  ASSERT_TRUE(doc->ToggleRecordArm(midi::kNoTrack));
  doc->TogglePlay();
  ASSERT_TRUE(doc->Recorder().IsActive());
  ASSERT_EQ(timer.records.size(), 1u);
  EXPECT_TRUE(timer.records.back().synchronisedStart);

  doc->ViewShuttleTo(192, true);
  ASSERT_TRUE(doc->Recorder().IsActive());
  ASSERT_EQ(timer.records.size(), 2u);
  EXPECT_FALSE(timer.records.back().synchronisedStart);
  EXPECT_TRUE(doc->Recorder().synchronisedStart);

  doc->Context().playRangeEnd = 300;
  doc->ViewShuttleTo(400, true);
  EXPECT_EQ(timer.records.size(), 2u);
  EXPECT_TRUE(doc->Recorder().IsActive());
  doc->Stop();
  EXPECT_FALSE(doc->Recorder().IsRunning());
}

// A take tells the library the record track's channel index for the chosen
// slot before it starts.
TEST_F(MidRecordTest, TheRecordTracksChannelGoesToTheLibrary) {
  midi::CMidTrack* track = doc->Context().song.GetTrack(0);
  ASSERT_NE(track, nullptr);
  track->SetChannelMap(0, 0x25);  // port 2, channel 5
  timer.messages.clear();
  ASSERT_TRUE(doc->ToggleRecordArm(midi::kNoTrack));
  doc->TogglePlay();
  ASSERT_TRUE(doc->Recorder().IsActive());
  ASSERT_EQ(doc->Recorder().RecordTrack(), 0);
  ASSERT_EQ(doc->Recorder().RecordChannelSlot(), 0);
  EXPECT_EQ(std::count(timer.messages.begin(), timer.messages.end(), 0x97025000u), 1);
  ASSERT_FALSE(timer.records.empty());
  EXPECT_EQ(timer.records.back().inputMask, 1u) << "without the kit the take listens to the input devices";
  doc->Stop();
}

// Record > External Timer: the take follows the clock messages of the input
// (a 96th of a whole note each, counted from the source's start; between
// two clocks as far on as the last interval says), whatever the song's
// tempo, and does not wait for the keyboard.
TEST_F(MidRecordTest, UnderTheExternalTimerATakeFollowsTheSourcesClock) {
  constexpr UINT kExternalTimer = 22450, kSynchroStart = 22451;
  EXPECT_FALSE(Updated(kExternalTimer).enabled()) << "not armed";
  doc->Recorder().synchronisedStart = true;
  ASSERT_TRUE(doc->ToggleRecordArm(midi::kNoTrack));
  EXPECT_TRUE(Updated(kExternalTimer).enabled());
  EXPECT_TRUE(doc->OnCmdMsg(kExternalTimer, 0, nullptr));
  EXPECT_EQ(Updated(kExternalTimer).check(), 1);
  EXPECT_FALSE(Updated(kSynchroStart).enabled()) << "the source's start starts the take";
  doc->TogglePlay();
  ASSERT_TRUE(doc->Recorder().IsActive());

  doc->Context().snapOn = false;  // the times as played
  Play(0, 0xF8);                  // clocks before the source's start do not count
  Play(10, 0xFA);                 // start
  for (int clock = 1; clock <= 12; ++clock) Play(10 + 10 * clock, 0xF8);  // 48 ticks at 4 ticks a clock
  Play(135, On(72));                                                      // half-way to the next clock
  // A pause of the source's clock is no time of the take.
  for (int clock = 1; clock <= 12; ++clock) Play(600 + 10 * clock, 0xF8);
  Play(720, Off(72));
  Play(730, 0xFC);  // the source's stop ends the take
  EXPECT_FALSE(doc->Recorder().IsRunning());
  EXPECT_EQ(RecordedNotes(), (std::vector<Note>{{72, 50, 46}}));
}

// Loop and Solo change what the player plays: not while a take is armed.
TEST_F(MidRecordTest, LoopAndSoloAreOffWhileArmed) {
  constexpr UINT kSolo = 22455, kLoop = 22456;
  EXPECT_TRUE(Updated(kSolo).enabled());
  EXPECT_TRUE(Updated(kLoop).enabled());
  ASSERT_TRUE(doc->ToggleRecordArm(midi::kNoTrack));
  EXPECT_FALSE(Updated(kSolo).enabled());
  EXPECT_FALSE(Updated(kLoop).enabled());
}

TEST_F(MidRecordTest, NoInputDeviceNoRecording) {
  doc->Recorder().inputMask = 0;
  ASSERT_TRUE(doc->ToggleRecordArm(midi::kNoTrack));
  doc->TogglePlay();
  EXPECT_FALSE(doc->Recorder().IsRunning());
  EXPECT_FALSE(doc->Player().IsRunning());
}

}  // namespace
}  // namespace qv::mididoc
