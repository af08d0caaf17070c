#pragma once

// The MIDI document: a song with its measure map, the player, the channel
// settings of all output ports, the transport and the handling of the timer
// library's reports. Every entry point makes the document current for the
// model while it runs; the last document made current stays the current MIDI
// document that the main frame hands the library's messages to.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "midi/model/mid_doc_context.h"
#include "midi/model/mid_score_link.h"
#include "midi/model/mid_track.h"
#include "midi/model/smf_file.h"
#include "midi/playback/input_device.h"
#include "midi/playback/output_device.h"
#include "midi/views/drum_kit.h"
#include "midi/views/instrument_names.h"
#include "midi/views/mid_view.h"
#include "midi/views/midi_dialog_rules.h"
#include "midi/views/transport_bar.h"
#include "platform/gdi/gdi_types.h"
#include "platform/midi/midi_devices.h"
#include "platform/ui/document.h"
#include "platform/ui/frame_wnd.h"

class CFrameWnd;

namespace qv::mididoc {

constexpr std::uint16_t kNoChannelKey = 0xFFF;
constexpr int kMaxPorts = 32;
constexpr int kChannelsPerPort = 16;
// The 11 bits of a channel key: port × 16 + channel.
constexpr std::uint16_t kChannelKeyMask = 0x7FF;
// The overview frame's title after the document's.
constexpr const char* kOverviewTitleSuffix = "OVERVIEW";

// Update hints this document sends or acts on.
enum MidHint : int {
  kHintPlayPosition = 6,
  kHintFormatChanged = 8,
  kHintInstrumentSettings = 10,
  kHintTransport = 12,
  kHintTracksReloaded = 14,
  kHintChannelValues = 13,
  kHintPlayRange = 16,
  kHintEventsChanged = 18,
  kHintEventChanged = 19,
  kHintEventsMoved = 20,
  kHintEventsRemoved = 22,
  kHintEventsAdded = 23,
  kHintSelectionChanged = 21,
  kHintTrackRemoved = 24,
  kHintTrackAdded = 25,
  kHintTrackName = 26,
  kHintTrackSelection = 28,
  kHintCurveApplied = 29,
  kHintDeferFrameClosing = 31,
};
// Hints sent once events were changed, moved, removed or added (after the edit).
constexpr bool MidIsEventEditHint(int hint) {
  return hint == kHintEventsChanged || hint == kHintEventChanged || hint == kHintEventsMoved ||
         hint == kHintEventsRemoved || hint == kHintEventsAdded;
}

// The hint record as views receive it through UpdateAllViews.
using CMidHintObject = midviews::CMidHintRecord;

// The save types in the order of the save dialog's filter.
std::string MidSaveTypeFilter();
// A name typed without "." gets ".mid" or ".rmi" by type.
std::string MidApplySaveExtension(const std::string& path, midi::MidSaveType type);

class CMidDoc;

// What the document needs of a view (the track it shows, 127 all tracks, and
// whether its frame closes with its track) is the MIDI views' base.
class CMidViewBase : public midviews::CMidViewCore {
 public:
};

// The transport displays (the transport bar, the playback console) learn of
// every transport change and play period of the current document.
class IMidTransportDisplay {
 public:
  virtual ~IMidTransportDisplay() = default;
  virtual void OnDocumentUpdate(CMidDoc& doc, int hint) = 0;
  // The current document was emptied or is closing.
  virtual void OnDocumentEmptied(CMidDoc& /*doc*/) {}
};
// The menus of the MIDI frames: the document's file, edit, snap and
// transport commands.
std::vector<MenuItem> MidFrameMenu();

// The metronome's sound (port, channel, beat keys and volumes) and the
// measures counted in before a recording: one set while the program runs,
// as every document plays through the one timer library. Its switches
// (metronome, beats, synchronised start, step time) are each recorder's.
midviews::MetronomeSettings& MidMetronome();
// The set the program starts with: channel 10, the closed hi-hat for both
// beats at 120 and 90, two measures counted in, port 0.
midviews::MetronomeSettings MidDefaultMetronome();

// Raw events for documents made from now on; the program hands in its
// stored choice at start-up and learns each change through `store`.
void MidSetRawEventModeDefault(bool on, std::function<void(bool)> store = {});
bool MidRawEventModeDefault();

void MidAddTransportDisplay(IMidTransportDisplay* display);
void MidRemoveTransportDisplay(IMidTransportDisplay* display);

class CMidDoc : public CDocument,
                public playback::IPlayHost,
                public playback::IRecordHost,
                public midi::MidHintSink,
                public midi::MidTimerPort,
                public midviews::IMidViewDocument,
                public midviews::VdkSink {
 public:
  CMidDoc();
  ~CMidDoc() override;

  // The current MIDI document, or null.
  static CMidDoc* Current();
  void MakeCurrent();

  // Framework.
  BOOL OnCmdMsg(UINT id, int code, void* extra) override;
  BOOL OnNewDocument() override;
  BOOL OnOpenDocument(const char* path) override;
  BOOL OnSaveDocument(const char* path) override;
  void DeleteContents() override;
  BOOL DoSave(const char* path, BOOL replace = TRUE) override;
  void SetPathName(const std::string& path, BOOL addToMRU = TRUE) override;
  BOOL IsModified() override { return m_ctx.modified; }
  void SetModifiedFlag(BOOL modified = TRUE) override { m_ctx.modified = modified != 0; }

  // Opening and saving.
  bool InitNewDocument();
  // File > New > New MIDI: beside the overview, a piano roll of each track
  // (the tempo track of a format 1 song has none), the first in front, and
  // the console.
  void ShowNewSongWindows();
  // False when the file cannot be read; the user was told why, and the
  // document is left as it was.
  bool OpenMidiFile(const std::string& path);
  bool SaveMidiFile(const std::string& path, midi::MidSaveType type);
  // The save dialog: the chosen path and type, none on cancel. Tests answer it.
  using SavePrompt = std::function<std::optional<std::pair<std::string, midi::MidSaveType>>(
      const std::string& proposed, midi::MidSaveType preselected, bool replace)>;
  SavePrompt savePrompt;
  void SetUpViews(const std::string& path);

  // Titles.
  std::string GetTitleBase(bool keepExtension) const;
  void BuildTitle(CFrameWnd* frame, const char* suffix) const;
  void RetitleFrames();

  // Update hints.
  void UpdateViews(const void* sender, int hint, const midi::CMidUpdateHint* record) override;

  // Channel settings.
  void SendChannelSetup(std::int32_t time, bool force);
  void ResetChannelSettings();
  void RefreshChannelsAt(std::int32_t time);
  // The context's tempo and time signature become those of the measure at time.
  void TakeTimingAt(std::int32_t time);
  // The track's channels on disabled ports move to the port of the key
  // (kNoChannelKey: the lowest enabled port), each keeping its channel.
  void ApplyDefaultPort(int track, std::uint16_t key);
  void ApplyDefaultPortToAll();
  int CountChannelUsers(std::uint16_t key) const;
  std::uint16_t FindSoloChannel();
  void SetSoloChannel(std::uint16_t key);
  void UnmuteAllChannels();
  std::uint16_t SoloedKey() const { return m_soloKey; }
  // A linked score's voice may be locked against the console's changes; the
  // console's lock column shows and sets it per track voice.
  bool IsVoiceLocked(int track, int slot) const {
    return track >= 0 && track < midi::kNoTrack && (m_voiceLocks[static_cast<std::size_t>(track)] >> (slot & 15) & 1);
  }
  void SetVoiceLocked(int track, int slot, bool locked) {
    if (track < 0 || track >= midi::kNoTrack) return;
    std::uint16_t& bits = m_voiceLocks[static_cast<std::size_t>(track)];
    bits = static_cast<std::uint16_t>(locked ? bits | 1u << (slot & 15) : bits & ~(1u << (slot & 15)));
  }
  int LowestEnabledPort() const;

  // Transport.
  bool IsPlayingOrRecording() const { return m_player.IsRunning() || m_recorder.IsRunning(); }
  bool IsRunningUnpaused() const { return m_player.IsRunningUnpaused() || m_recorder.IsActive(); }
  playback::TransportState GetTransportState() const;
  // Not while anything runs unpaused; armed and idle, only with an input
  // device and a record track to take the notes.
  bool CanStartTransport() const;
  // A performance is converted from its score again first when `refresh`
  // asks it (the user is asked when its MIDI was edited).
  void TogglePlay(bool refresh = false);
  // Space: a performance plays from its score, which follows the music.
  void PostTogglePlay();
  void PlayPauseStop();
  void StartTransport(bool refresh = false);
  void Play();
  void PlayFrom(bool prepare, bool refresh = false);
  void StopPlayback();
  void Stop();
  void Rewind();
  bool ToggleLoop();
  bool ToggleSolo();
  bool ToggleShuttle();
  // Edit > Velocity/Duration: scales the selected notes.
  void ShowVelocityDurationDialog();
  bool IsLoopOn() const { return m_player.loop; }
  bool IsSolo() const { return m_solo; }

  // A score's performance: the score's side converts the score into this
  // document again and plays it with the score following. Unset for a file.
  struct ScoreSource {
    std::function<void()> convert;
    std::function<void()> togglePlay;
    // The score's voices that a track plays on a channel key take a value
    // the console set (track -1: every track's).
    std::function<void(int track, std::uint16_t key, midi::ScoreVoiceSetting what, int value)> storeVoice;
    // The console's Default: the score's voices get channels and settings
    // afresh and the score is converted again.
    std::function<void()> resetVoices;
    // Note velocities of a track (kAllTracks: every track) edited here go
    // back into the score's notes.
    std::function<void(int track)> writeTracks;
    // The console's general volume of an output port (percent) kept in the
    // score, which plays that port at it.
    std::function<void(int port, int percent)> storePortVolume;
    // The score's colour mode (0 black, 1 by voice, 2 by part, 3 none).
    std::function<int()> colourMode;
    // The score's part colours in part-table order; a new colour for one
    // part is kept in the score, which is drawn again.
    std::function<std::vector<qv::gdi::ColorRef>()> partColours;
    std::function<void(int part, qv::gdi::ColorRef colour)> storePartColour;
    // The score's opening tempo (quarter notes a minute) set here.
    std::function<void(int quartersPerMinute)> setTempo;
    // The score's path (empty while it has none) and title.
    std::function<std::pair<std::string, std::string>()> pathAndTitle;
  };
  static constexpr int kAllTracks = kAllViewTracks;
  // The document then belongs to its score: closing its views keeps it.
  void SetScoreSource(ScoreSource source);
  bool IsPerformance() const { return static_cast<bool>(m_score.convert); }
  // A performance's score takes the tempo as its opening tempo.
  void SetScoreTempo(int quartersPerMinute);
  // A performance is named after its score: the score's title and path with
  // "mid" for what follows their first "."; its frames are retitled.
  void SyncTitleFromScore();
  // Whether the file is the one this document last wrote.
  bool IsWrittenHere(const std::string& path) const;
  // The colour mode of the track display: a file's colours its channels; a
  // performance's is its score's, and black becomes the default rows.
  int DisplayColourMode() const;
  // True when the score colours by part (voices' colours then belong to it).
  bool ScoreColoursByPart() const { return m_score.colourMode && m_score.colourMode() == 2; }
  std::vector<qv::gdi::ColorRef> ScorePartColours() const {
    return m_score.partColours ? m_score.partColours() : std::vector<qv::gdi::ColorRef>{};
  }
  void StoreScorePartColour(int part, qv::gdi::ColorRef colour) {
    if (m_score.storePartColour) m_score.storePartColour(part, colour);
  }
  midi::CMidTrack::RowDisplay RowDisplay() const;
  // The score's colour mode or part colours changed: the displays show
  // their voices' colours again.
  void ScoreColoursChanged() {
    NotifyDisplays(kHintChannelValues);
    UpdateViews(nullptr, kHintChannelValues, nullptr);
  }
  // A console change kept in the score as well (a performance only).
  void StoreScoreVoice(int track, std::uint16_t key, midi::ScoreVoiceSetting what, int value) {
    if (m_score.storeVoice) m_score.storeVoice(track, key, what, value);
  }
  void ResetScoreVoices() {
    if (m_score.resetVoices) m_score.resetVoices();
  }
  // Track 0's tempo events go to the score's tempo curve, the other tracks'
  // notes to its notes.
  void WriteTracksToScore(int track) {
    if (m_score.writeTracks) m_score.writeTracks(track);
  }
  // Each enabled output port's general volume (the louder of its sides) goes
  // into the linked score.
  void SaveSettingsToScore();
  enum class RefreshChoice { SaveAsMidi, Refresh, KeepMidi };
  // Refresh MIDI: the score converted into the document again. Edited MIDI
  // is asked about first when `ask` (saved as a file, refreshed or kept);
  // the punch points stay. True when it holds the score's performance now.
  bool RefreshMidiFromScore(bool ask, bool defaultRefresh);
  // The song was filled again from outside (the score converted): every
  // view reloads its tracks.
  void ReloadViews();
  // The three-button question; tests answer it.
  std::function<RefreshChoice(bool defaultRefresh)> askRefresh;

  // Recording.
  bool IsRecordArmed() const { return m_recordArmed; }
  // Arms or disarms recording. Arming first finds or opens the view the
  // take goes into (New View with reuse, for the track or a new last one);
  // cancelled, nothing is armed. The take goes into that view's track.
  bool ToggleRecordArm(int track);
  bool ToggleStepTimeRecord();
  bool ToggleMetronome();
  // Step time on or off; its keypad shows while it is on.
  void SetRecordMode(bool stepTime);
  // The library learns the metronome's sound and this recorder's beats.
  void SendMetronome();
  bool ToggleSynchroStart();
  bool ToggleExternalTimer();
  bool StartRecording();
  void StopRecording(bool suspend);
  void ReadInputEvents();
  playback::CPlayInputDevice& Recorder() { return m_recorder; }
  void SetSoloKey(std::uint16_t key) { m_soloKey = key; }
  // The output port and channel the user works on (the staff under the
  // pointer while Tab is held in a score view); -1 for none. Step entry and
  // recording go into the track voice that plays on them; a value out of
  // range sets none.
  void SetCurrentPortChannel(int port, int channel);
  int CurrentPort() const { return m_currentPort; }
  int CurrentChannel() const { return m_currentChannel; }

  // The timer library's reports.
  void OnPlayPeriod(bool noRearm, std::int32_t time);
  void OnPlayPosition(std::int32_t time);
  void OnTimingReport(std::uint32_t wParam, std::uint32_t lParam);
  // which: 0 program, 1 volume, 2 pan.
  void OnChannelValueReport(int which, std::uint32_t wParam, std::uint32_t lParam);
  void OnChannelAnnounce(std::uint32_t wParam);
  void RefillPlayBuffer(bool atEnd);

  // IPlayHost.
  std::uintptr_t PlayWindow() override;
  void OnTransportUpdate(int kind) override;
  void SendChannelStates(std::int32_t time) override { SendChannelSetup(time, false); }
  void OnPlayEnded() override;
  void OnPlayHalted() override;
  int LeadInMeasures() override;
  std::uint32_t RecordBeatFlags() override;
  void OnRecordRangeEnd() override;

  // IRecordHost.
  std::uintptr_t RecordWindow() override { return PlayWindow(); }
  bool StartPlayerForRecording() override;
  void HaltPlayer(bool suspend) override;
  bool DrumKitPlaying() const override { return m_drumKit.IsActive(); }
  bool ExternalTimer() const override { return m_player.externalTimer; }
  std::int32_t LeadInOffset() override { return m_player.LeadInOffset(); }
  std::int32_t ClockStart() override { return m_player.ClockStart(); }
  std::int32_t RecordStartTime() override;
  void SetPlayPosition(std::int32_t time) override { m_player.position = time; }
  void OnStepPosition(std::int32_t time) override;
  void OnRecorded(int track, const std::vector<const midi::CMidEvent*>& events) override;

  // MidTimerPort: the model's immediate messages go to the library.
  void MidiMessage(std::uint32_t message, std::uint32_t argument) override;

  // IMidViewDocument.
  midi::CMidDocContext& ViewContext() override { return m_ctx; }
  void MakeViewDocumentCurrent() override { MakeCurrent(); }
  std::int32_t ViewPlayPosition() const override { return m_player.position; }
  bool ViewTransportRunning() const override { return IsRunningUnpaused(); }
  void ViewTogglePlay() override { TogglePlay(true); }
  bool ViewDrumKey(unsigned key, unsigned flags, bool down) override;
  void ViewWriteTracksToScore(int track) override { WriteTracksToScore(track); }
  void ViewOpenTrack(int track) override;
  void ViewMeasureSettings(int measure) override { ShowMeasureSettingsDialog(measure); }
  void ViewTrackProperties(int track) override { ShowTrackPropertiesDialog(track); }
  // The title box of a view: a performance shows its score's name first.
  void ViewFileSettings() override {
    SyncTitleFromScore();
    ShowFileSettingsDialog();
  }
  bool ViewLoop() const override { return m_player.loop; }
  void SetViewLoop(bool on) override { m_player.loop = on; }
  void ViewPlayRangeChanged() override { NotifyDisplays(kHintPlayRange); }
  bool ViewShuttleOn() const override { return shuttle; }
  void ViewShuttleTo(std::int32_t time, bool start) override;
  void ViewShuttleEnd() override { m_player.CloseSound(); }
  void ViewToggleShuttle() override { ToggleShuttle(); }
  bool ViewStepTime() const override { return m_recorder.stepTime && m_recorder.IsActive(); }
  void ViewStepCommand(int command, bool rest) override;
  void ViewShowStepKey(unsigned key, bool ctrl, int command, bool down) override;
  void ViewChannelChosen(int track, int slot) override;
  void SetViewRawEventMode(bool on) override { SetRawEventMode(on, true); }
  // The document's raw event mode, and the default of later documents.
  // Leaving it with `rebuild` resolves the overlapping notes of every track
  // as one undo step, and the views reload.
  void SetRawEventMode(bool on, bool rebuild);
  // VdkSink.
  bool Recording() const override { return m_recorder.IsRunning(); }
  // The editing dialogs; each change they make to the song is one undo
  // step. Track Properties returns the action chosen (0 none).
  int ShowTrackPropertiesDialog(int track);
  // Appends a new track, a copy of the source track's events unless the
  // source is 127 (one undo step, no update sent); its index, or 127.
  int AppendTrack(int source);
  // Program Change opens on the channel (0..15) given, else on the track's
  // first channel.
  bool ShowProgramChangeDialog(int track, std::uint32_t time, int channel = -1);
  // Step time switched on: the program the active view's track's chosen
  // channel plays from now on, asked for.
  bool AskStepTimeProgram();
  bool ShowMetronomeDialog();
  bool ShowSelectDialog(int currentTrack);
  bool ShowFileSettingsDialog();
  // Edit > Paste Special: the clipboard's events into a new track, added to,
  // replacing or making room among the events of the tracks, repeated; the
  // dialog starts at the track (127: the block's first). False when the
  // clipboard holds no block or the dialog was cancelled.
  bool PasteSpecial(int track);
  // Options > Midi Devices: the input and output masks, kept in the profile;
  // the inputs reopen, channels on ports no longer used move to the lowest
  // one left, and the library learns the outputs.
  bool ShowMidiDevicesDialog();
  // Options > Instrument Settings: the output ports' instrument and drum
  // sets per bank; on OK the records and every channel's set follow and the
  // views name their keys and programs afresh. With a track and its channel
  // slot (0..15) the dialog opens on the port that channel plays on, else on
  // every port.
  bool ShowInstrumentSettingsDialog(int track = midi::kNoTrack, int channel = -1);
  // A measure's settings from the ruler: its key, meter and tempo (events at
  // its start), repeat, ending and jump marks, punch in and out; one undo step.
  bool ShowMeasureSettingsDialog(int measure);
  // The devices the dialog offers (tests give their own).
  std::function<midi::MidiDeviceList()> listMidiDevices = [] { return midi::EnumerateMidiDevices(); };
  // The track the document-wide track commands act on: the one the active
  // view shows, else the first selected one, else the first after the tempo
  // track.
  int CommandTrack() const;
  // The channel slot (0..15) the active piano roll works on, -1 when none.
  int CommandChannel() const;
  // View kinds of New View; 0 asks.
  static constexpr int kViewKindPianoRoll = 1, kViewKindEventList = 2, kViewKindOverview = 3, kViewKindKaraoke = 4;
  // New View: the kind and track (127: none) are asked unless an overview or
  // karaoke view was named; with reuse (arming Record) a piano roll of an
  // empty or new track. 1 when a view shows, 0 when cancelled or failed.
  int OpenNewView(bool reuse, int kind, int track);
  // A new frame of the kind for the track; a track past the end is made.
  int OpenView(int kind, int track);
  // The MIDI view of this document in the active child frame, or null.
  midviews::CMidViewCore* ActiveView() const;
  // The player walks the active view's track alone while Solo is on.
  void PlaySoloTrack();

  // The Virtual Drum Kit Definition; on OK the document's kit takes the
  // saved table.
  bool ShowDrumKitDialog();
  // Edit > Create Automatic Drum Track Pattern: a drum style from the song's
  // drum notes; true when one was written.
  bool ShowDrumTrackDialog();
  // Virtual Drum Kit: arms recording with the computer keys as drums, or
  // disarms it again.
  void ToggleDrumKitRecording();
  midviews::CVirtualDrumKit& DrumKit() { return m_drumKit; }

  midi::CMidDocContext& Context() { return m_ctx; }
  const midi::CMidDocContext& Context() const { return m_ctx; }
  playback::CPlayOutputDevice& Player() { return m_player; }
  std::int32_t PlayPosition() const { return m_player.position; }
  std::uint16_t PendingKey() const { return m_pendingKey; }
  bool FrameClosingDeferred() const { return m_deferFrameClosing; }

  // Shown with the transport: set by the initial views, kept for the bars.
  bool showConsole = false;
  bool showTransportBar = false;
  bool shuttle = false;
  std::int8_t generalTransposition = 0;
  // The window the library posts to; 0: the main window.
  std::uintptr_t playWindow = 0;
  // Score follow: the score view told of each played note (0: none) and the
  // flow control of those messages.
  HWND followWindow = 0;
  midi::ScoreFollowFlow follow;
  // The position word of the last note sent, told again when playing halts.
  LPARAM lastFollowWord = 0;
  // A follow message went to the score view; a view that falls behind hears
  // where the music is and nothing more until it has caught up.
  void CountFollowMessage();
  // Echoed input plays on this channel (-1: the channel it came on).
  int echoChannel = -1;

 private:
  void MapCommands();
  void CloseFrames(int hint, int track);

  void NotifyDisplays(int hint);
  void NotifyDisplaysEmptied();
  // After the port records changed: every channel's instrument set follows
  // its port and the views and displays are told.
  void TakeInstrumentSetsFromPorts();
  int DefaultRecordTrack() const;
  // The record target: the voice on the current port and channel, else the
  // track given, the one kept or the first after the tempo track (slot 0).
  // False when the song has no track to record into.
  bool ChooseRecordTarget(int track);
  // The channel a take into a track records on: the drum channel while the
  // kit plays, else one the song's other voices leave free.
  int RecordChannel(int track) const;
  // A row without notes that a take records on plays on an output channel
  // no other voice uses, when one is free.
  void GiveRowAFreeKey(int track, int row);
  // The record target after arming's view was found: the active view's
  // track, on the user's voice in it or its record channel, which the
  // view's channel then shows; without a one-track view the target above.
  bool RecordIntoActiveView(int track);
  // Arming that made a track for the take: a step-time session ended with
  // nothing entered into it takes the track back, and the song is as it was.
  struct ArmedTrack {
    int track = midi::kNoTrack;
    std::size_t events = 0, undoBefore = 0, undoAfter = 0;
    bool wasModified = false;
    bool stepTime = false;
  };
  void KeepTrackMadeForTake(int slotsBefore, std::size_t undoBefore, bool wasModified);
  void DropUnusedTakeTrack();
  // Arming goes off: step time ends and an unused track made for it goes.
  void Disarm();

  midi::CMidDocContext m_ctx;
  ScoreSource m_score;
  midviews::DocInstrumentNames m_names{m_ctx};
  playback::CPlayOutputDevice m_player;
  playback::CPlayInputDevice m_recorder;
  bool m_recordArmed = false;
  ArmedTrack m_armedTrack;
  midviews::CVirtualDrumKit m_drumKit;
  std::uint16_t m_soloKey = kNoChannelKey;
  std::uint16_t m_pendingKey = kNoChannelKey;
  bool m_deferFrameClosing = false;
  bool m_solo = false;
  std::array<std::uint16_t, midi::kNoTrack> m_voiceLocks{};
  int m_currentPort = -1, m_currentChannel = -1;
  // The score view heard of notes since playing last halted.
  bool m_followSinceHalt = false;
  // The file this document last wrote: a performance replaces no other.
  std::filesystem::path m_written;
};

}  // namespace qv::mididoc
