#include "midi/doc/mid_doc.h"

#include "midi/model/mid_clipboard.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <utility>

#include "midi/doc/mid_console.h"
#include "midi/doc/mid_input_monitor.h"
#include "midi/doc/mid_templates.h"
#include "midi/model/mid_event.h"
#include "midi/model/mid_time.h"
#include "midi/model/mid_track.h"
#include "midi/playback/play_error.h"
#include "midi/views/event_list_view.h"
#include "midi/views/karaoke_view.h"
#include "midi/views/midi_dialogs.h"
#include "midi/views/pickers.h"
#include "midi/views/transport_bar.h"
#include "midi/views/view_rules.h"
#include "platform/core/profile.h"
#include "platform/core/resources.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/win_app.h"

namespace qv::mididoc {

using namespace qv::midi;
using playback::kUnset;
using playback::PlayTimer;

namespace {

// The Play item's texts.
constexpr std::uint32_t kStrPlay = 24614, kStrPause = 24615;

CMidDoc* g_current = nullptr;
bool g_rawEventModeDefault = false;
std::function<void(bool)> g_rawEventModeStore;
std::vector<IMidTransportDisplay*> g_displays;

constexpr std::uint8_t kMutedFlag = MidChannelSettings::kMuted;
constexpr std::uint8_t kControlChange = 0xB0, kProgramChange = 0xC0;
constexpr std::uint8_t kAllNotesOff = 123, kVolume = 7, kPan = 10;
constexpr std::uint8_t kDefaultVolume = 100, kDefaultPan = 64;
constexpr std::uint32_t kCmdMute = playback::kCmdMute, kCmdReset = playback::kCmdReset;
constexpr std::int64_t kMicrosPerSecond = 1'000'000, kHalfMicros = 500'000;
constexpr std::uint32_t kTempoReport = 1, kSignatureReport = 2;
constexpr std::uint32_t kKeyMask = 0xFFF;

// Command ids of the document's menus.
enum : UINT {
  ID_FILE_CLOSE = 57602,
  ID_FILE_SAVE = 57603,
  ID_FILE_SAVE_AS = 57604,
  ID_EDIT_DELETE = 57632,
  ID_EDIT_UNDO = 57643,
  ID_EDIT_REDO = 57644,
  ID_SNAP_NOTHING = 22401,
  ID_SNAP_LAST = 22410,
  ID_VELOCITY_VALUE = 22414,
  ID_VELOCITY_PERCENT = 22415,
  ID_TIME_TICKS = 22416,
  ID_TIME_MEASURES = 22417,
  ID_PLAYBACK_CONSOLE = 32872,
  ID_TOGGLE_PLAY = 32922,
  ID_REFRESH_MIDI = 32937,
  ID_PLAY = 22439,
  ID_STOP = 22440,
  ID_REWIND = 22441,
  ID_RECORD = 22442,
  ID_RECORD_NEW_TRACK = 33176,
  ID_EXTERNAL_TIMER = 22450,
  ID_SYNCHRO_START = 22451,
  ID_METRONOME = 22453,
  ID_SOLO = 22455,
  ID_LOOP = 22456,
  ID_STEP_TIME_RECORD = 22459,
  ID_ECHO = 22452,
  ID_SHUTTLE = 32924,
  ID_VELOCITY_DURATION = 22465,
  ID_DRUM_PATTERN = 22466,
  ID_DRUM_KIT = 32883,
  ID_SELECT = 22458,
  ID_PROGRAM_CHANGE = 22464,
  ID_METRONOME_SETTINGS = 22474,
  ID_TRACK_PROPERTIES = 22419,
  ID_DRUM_KIT_DEFINITION = 22475,
  ID_FILE_SETTINGS = 22418,
  ID_PASTE_SPECIAL = 22457,
  ID_MIDI_DEVICES = 22433,
  ID_INSTRUMENT_SETTINGS = 22468,
  ID_WINDOW_NEW = 57648,
  ID_NEW_MIDI_VIEW = 22411,
  ID_WINDOW_PIANO_ROLL = 33131,
  ID_WINDOW_KARAOKE = 33134,
  ID_APP_EXIT = 57665,
};

// Divisions of a whole note per snap command (0: snapping off).
int SnapDivisions(UINT id) {
  switch (id) {
    case 22402:
      return 1;
    case 22403:
      return 2;
    case 22406:
      return 4;
    case 22404:
      return 8;
    case 22405:
      return 12;
    case 22407:
      return 16;
    case 22408:
      return 24;
    case 22409:
      return 32;
    case 22410:
      return 48;
    default:
      return 0;
  }
}

std::uint32_t Word(std::uint16_t key, std::uint8_t status, std::uint8_t d1, std::uint8_t d2) {
  return playback::PlayShortMessage(key, status, d1, d2);
}

// The program, or a controller's value, in force on a channel at a time.
int ValueInForce(const CMidTrack& track, int channel, int controller, std::int64_t time, int fallback) {
  int value = fallback;
  const auto& events = track.Events();
  for (midi::EventPos p = events.Head(); p; p = events.NextOf(p)) {
    const CMidEvent* e = events.At(p);
    if (static_cast<std::int64_t>(e->GetAbsoluteTime()) > time) break;
    if (controller < 0) {
      if (auto* pc = MidCastToProgramEvent(const_cast<CMidEvent*>(e)); pc && pc->GetChannel() == channel)
        value = pc->Program();
    } else if (auto* cc = MidCastToControlEvent(const_cast<CMidEvent*>(e));
               cc && cc->GetChannel() == channel && cc->Controller() == controller) {
      value = cc->Value();
    }
  }
  return value;
}

bool ReadWritable(const std::string& path) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return false;
  const auto perms = std::filesystem::status(path, ec).permissions();
  return !ec && (perms & std::filesystem::perms::owner_read) != std::filesystem::perms::none &&
         (perms & std::filesystem::perms::owner_write) != std::filesystem::perms::none;
}

std::string LastMidiFolder() { return AppProfile().GetString("Settings", "DirSaveMIDI"); }
void SetLastMidiFolder(const std::string& path) {
  AppProfile().WriteString("Settings", "DirSaveMIDI", std::filesystem::path(path).parent_path().string());
}

const char* const kSaveTypeNames[] = {"MIDI Format 0 (*.mid)", "MIDI Format 1 (*.mid)", "RIFF MIDI Format 0 (*.rmi)",
                                      "RIFF MIDI Format 1 (*.rmi)"};

// Reads a file into a document; a failure is shown and answers false.
bool ReadInto(CMidDocContext& ctx, const std::string& path) {
  MidScopedDocument scope(ctx);
  try {
    // A file cut short opens as far as it goes; the user is told what is missing.
    if (const std::string cut = MidReadMidiFile(path); !cut.empty()) playback::PlayShowErrorBox(cut);
  } catch (const MidFileError& e) {
    playback::PlayShowErrorBox(e.what());
    return false;
  }
  return true;
}

constexpr UINT kMsgNotesPairedAgain = 24788;

struct NoteTally {
  int notes = 0, unended = 0;
};
NoteTally TallyNotes(const midi::CMidSong& song) {
  NoteTally t;
  for (int i = song.GetFirstTrackIndex(); i != midi::kNoTrack; i = song.GetNextTrackIndex(i)) {
    const auto& events = song.GetTrack(i)->Events();
    for (midi::EventPos p = events.Head(); p; p = events.NextOf(p))
      if (const midi::CMidEvent* e = events.At(p); e->IsNoteOn()) {
        ++t.notes;
        t.unended += e->GetPartner() ? 0 : 1;
      }
  }
  return t;
}

bool IsRiff(MidSaveType t) { return t == MidSaveType::RiffFormat0 || t == MidSaveType::RiffFormat1; }

std::optional<std::pair<std::string, MidSaveType>> AskSaveName(const std::string& proposed, MidSaveType preselected,
                                                               bool replace) {
  std::string name = std::filesystem::path(proposed).stem().string();
  CFileDialog dlg(FALSE, "mid", name, OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT, MidSaveTypeFilter(),
                  AfxGetMainWnd());
  dlg.m_nFilterIndex = static_cast<int>(preselected);
  dlg.m_initialDir = LastMidiFolder();
  if (replace) dlg.m_title = "Save As";
  if (dlg.DoModal() != IDOK) return std::nullopt;
  const int index = std::clamp(dlg.m_nFilterIndex, 1, 4);
  const auto type = static_cast<MidSaveType>(index);
  SetLastMidiFolder(dlg.GetPathName());
  return std::make_pair(MidApplySaveExtension(dlg.GetPathName(), type), type);
}

}  // namespace

std::string MidSaveTypeFilter() {
  std::string filter;
  for (int i = 0; i < 4; ++i) filter += std::string(kSaveTypeNames[i]) + (i < 2 ? "|*.mid|" : "|*.rmi|");
  return filter + "|";
}

std::string MidApplySaveExtension(const std::string& path, MidSaveType type) {
  const std::string file = std::filesystem::path(path).filename().string();
  if (file.find('.') != std::string::npos) return path;
  return path + (IsRiff(type) ? ".rmi" : ".mid");
}

// ---- construction ----

std::vector<MenuItem> MidFrameMenu() {
  constexpr UINT kFileOpen = 57601, kSnapWhole = 22402, kSnapHalf = 22403, kSnapQuarter = 22406, kSnapEighth = 22404,
                 kSnapEighthTriplet = 22405, kSnapSixteenth = 22407, kSnapSixteenthTriplet = 22408,
                 kSnapThirtySecond = 22409;
  // File > CD Writer: the application runs it, from every window.
  constexpr UINT kCmdCdWriter = 34103;
  std::vector<MenuItem> file = {{"&Open...\tCtrl+O", kFileOpen, {}},
                                {"&Close", ID_FILE_CLOSE, {}},
                                {"&Save\tCtrl+S", ID_FILE_SAVE, {}},
                                {"Save &As...", ID_FILE_SAVE_AS, {}},
                                {},
                                {"&CD Writer...", kCmdCdWriter, {}},
                                {}};
  // The application names them after its recent files.
  for (int i = 0; i < kMruCount; ++i) file.push_back({"Recent File", kCmdMruFirst + static_cast<UINT>(i), {}});
  file.push_back({});
  file.push_back({"E&xit", ID_APP_EXIT, {}});
  return {{"&File", 0, file},
          {"&Edit",
           0,
           {{"&Undo\tCtrl+Z", ID_EDIT_UNDO, {}},
            {"&Redo\tCtrl+Y", ID_EDIT_REDO, {}},
            {},
            {"Cu&t\tCtrl+X", midviews::kCmdEditCut, {}},
            {"&Copy\tCtrl+C", midviews::kCmdEditCopy, {}},
            {"&Paste\tCtrl+V", midviews::kCmdEditPaste, {}},
            {"&Delete\tDel", ID_EDIT_DELETE, {}},
            {"Paste &Special...", ID_PASTE_SPECIAL, {}},
            {"Select &All", midviews::kCmdSelectAll, {}},
            {"&Delete Track", midviews::kCmdDeleteTrack, {}},
            {},
            {"S&elect...", ID_SELECT, {}},
            {"&Velocity/Duration...", ID_VELOCITY_DURATION, {}},
            {"Create &Automatic Drum Track Pattern", ID_DRUM_PATTERN, {}},
            {"Pro&gram Change...", ID_PROGRAM_CHANGE, {}},
            {"&Track Properties...", ID_TRACK_PROPERTIES, {}}}},
          {"E&vents",
           0,
           {{"Show",
             0,
             {{"Notes &On", midviews::kCmdEventFilterFirst, {}},
              {"Notes O&ff", midviews::kCmdEventFilterFirst + 1, {}},
              {"&Controllers", midviews::kCmdEventFilterControl, {}},
              {"&Meta Events", midviews::kCmdEventFilterFirst + 3, {}},
              {"&System Exclusive", midviews::kCmdEventFilterFirst + 4, {}},
              {"&Program Changes", midviews::kCmdEventFilterFirst + 5, {}},
              {"&Key Pressure", midviews::kCmdEventFilterFirst + 6, {}},
              {"C&hannel Pressure", midviews::kCmdEventFilterFirst + 7, {}},
              {"Pitch &Wheel", midviews::kCmdEventFilterFirst + 8, {}},
              {"O&ther", midviews::kCmdEventFilterLast, {}}}},
            {},
            {"&New...", midviews::kCmdEventNew, {}},
            {"&Apply", midviews::kCmdEventApply, {}},
            {"&Cancel", midviews::kCmdEventCancel, {}},
            {"&Delete", midviews::kCmdEventDelete, {}},
            {},
            {"S&ynchronize", midviews::kCmdEventSynchronize, {}},
            {"&Raw Events", midviews::kCmdRawEventMode, {}},
            {"Scroll when playing", midviews::kCmdEventFollowPlay, {}},
            {"Show Track &0", midviews::kCmdShowTrack0, {}},
            {},
            {"Pre&vious Track", midviews::kCmdPreviousTrack, {}},
            {"Ne&xt Track", midviews::kCmdNextTrack, {}}}},
          {"&Playback",
           0,
           {{"&Play", ID_PLAY, {}},
            {"&Stop", ID_STOP, {}},
            {"Re&wind", ID_REWIND, {}},
            {"&Loop", ID_LOOP, {}},
            {"S&olo", ID_SOLO, {}},
            {"Playback &Console", ID_PLAYBACK_CONSOLE, {}},
            {},
            {"Set Play &Range...", midviews::CMidViewCore::kCmdPlayRange, {}}}},
          {"&Record",
           0,
           {{"&Record", ID_RECORD, {}},
            {"Record &New Track", ID_RECORD_NEW_TRACK, {}},
            {"S&tep Time", ID_STEP_TIME_RECORD, {}},
            {"&Metronome", ID_METRONOME, {}},
            {"&Synchronized Start", ID_SYNCHRO_START, {}},
            {"E&xternal Timer", ID_EXTERNAL_TIMER, {}},
            {"T&hru", ID_ECHO, {}},
            {},
            {"Virtual &Drum Kit", ID_DRUM_KIT, {}},
            {"Virtual Drum Kit De&finition...", ID_DRUM_KIT_DEFINITION, {}}}},
          {"&Options",
           0,
           {{"Snap to",
             0,
             {{"Nothing", ID_SNAP_NOTHING, {}},
              {"Whole", kSnapWhole, {}},
              {"Half", kSnapHalf, {}},
              {"Quarter", kSnapQuarter, {}},
              {"Eighth", kSnapEighth, {}},
              {"Eighth Triplet", kSnapEighthTriplet, {}},
              {"Sixteenth", kSnapSixteenth, {}},
              {"Sixteenth Triplet", kSnapSixteenthTriplet, {}},
              {"32nd", kSnapThirtySecond, {}},
              {"32nd Triplet", ID_SNAP_LAST, {}}}},
            {"Time &Format", 0, {{"Tick Number", ID_TIME_TICKS, {}}, {"Measure:Bit:Tick", ID_TIME_MEASURES, {}}}},
            {"Ve&locity Format", 0, {{"Value 0-127", ID_VELOCITY_VALUE, {}}, {"Percent", ID_VELOCITY_PERCENT, {}}}},
            {},
            {"&File Settings...", ID_FILE_SETTINGS, {}},
            {"Midi &Devices...", ID_MIDI_DEVICES, {}},
            {"&Instrument Settings...", ID_INSTRUMENT_SETTINGS, {}},
            {"&Metronome Settings...", ID_METRONOME_SETTINGS, {}},
            {"S&huttle on", ID_SHUTTLE, {}},
            {},
            {"Text size",
             0,
             {{"Largest", midviews::kCmdTextSizeFirst, {}},
              {"Larger", midviews::kCmdTextSizeFirst + 1, {}},
              {"Medium", midviews::kCmdTextSizeFirst + 2, {}},
              {"Smaller", midviews::kCmdTextSizeFirst + 3, {}},
              {"Smallest", midviews::kCmdTextSizeLast, {}}}},
            {"Ball frequency",
             0,
             {{"Quarter", midviews::kCmdBallFirst, {}},
              {"Eighth", midviews::kCmdBallFirst + 1, {}},
              {"Sixteenth", midviews::kCmdBallLast, {}}}},
            {"Show dashes and underlines", midviews::kCmdShowDashes, {}}}},
          {"&Window",
           0,
           {{"&New Window", ID_WINDOW_NEW, {}},
            {},
            {"&Piano Roll", ID_WINDOW_PIANO_ROLL, {}},
            {"&Event List", ID_WINDOW_PIANO_ROLL + 1, {}},
            {"&Overview", ID_WINDOW_PIANO_ROLL + 2, {}},
            {"&Karaoke View", ID_WINDOW_KARAOKE, {}}}}};
}

void MidSetRawEventModeDefault(bool on, std::function<void(bool)> store) {
  g_rawEventModeDefault = on;
  if (store) g_rawEventModeStore = std::move(store);
}
bool MidRawEventModeDefault() { return g_rawEventModeDefault; }

void MidAddTransportDisplay(IMidTransportDisplay* display) {
  if (display && std::find(g_displays.begin(), g_displays.end(), display) == g_displays.end())
    g_displays.push_back(display);
}

void MidRemoveTransportDisplay(IMidTransportDisplay* display) {
  g_displays.erase(std::remove(g_displays.begin(), g_displays.end(), display), g_displays.end());
}

CMidDoc::CMidDoc() : m_player(*this), m_recorder(*this) {
  m_ctx.hints = this;
  m_ctx.timer = this;
  m_ctx.names = &m_names;
  m_ctx.newTrackPorts = [this](int track) { ApplyDefaultPort(track, kNoChannelKey); };
  m_ctx.rawEventMode = g_rawEventModeDefault;
  m_drumKit.LoadFromSettings();
  MakeCurrent();
  MidScopedDocument scope(m_ctx);
  m_ctx.song.ClearSong();
  MapCommands();
}

CMidDoc::~CMidDoc() {
  {
    MidScopedDocument scope(m_ctx);
    m_recorder.CloseInput();
    m_player.Stop(false);
    m_ctx.song.ClearSong();
  }
  if (g_current == this) {
    NotifyDisplaysEmptied();
    MidShowConsole(false);
    g_current = nullptr;
  }
}

CMidDoc* CMidDoc::Current() { return g_current; }

void CMidDoc::SetRawEventMode(bool on, bool rebuild) {
  MakeCurrent();
  const bool was = m_ctx.rawEventMode;
  m_ctx.rawEventMode = on;
  g_rawEventModeDefault = on;
  if (g_rawEventModeStore) g_rawEventModeStore(on);
  if (on || !was || !rebuild) return;
  MidScopedDocument scope(m_ctx);
  // Pairing changes the song only where notes overlap or have no end: a
  // song without them stays as it was, unmodified; otherwise the user is
  // told, since a view option changed the song.
  const NoteTally before = TallyNotes(m_ctx.song);
  const BOOL modified = IsModified();
  const bool suspended = m_ctx.updatesSuspended;
  m_ctx.updatesSuspended = true;
  m_ctx.song.ResolveAllNoteOverlaps();
  m_ctx.updatesSuspended = suspended;
  UpdateViews(nullptr, kHintTracksReloaded, nullptr);
  const int changed = before.notes - TallyNotes(m_ctx.song).notes + before.unended;
  if (changed == 0) {
    SetModifiedFlag(modified);
    return;
  }
  AfxMessageBox(FormatResString(kMsgNotesPairedAgain, {std::to_string(changed)}), MB_ICONINFORMATION);
}

void CMidDoc::MakeCurrent() {
  g_current = this;
  playback::CMidiDirectInput::Instance().SetEchoTarget(m_player.outputMask, echoChannel);
}

BOOL CMidDoc::OnCmdMsg(UINT id, int code, void* extra) {
  MakeCurrent();
  MidScopedDocument scope(m_ctx);
  return CDocument::OnCmdMsg(id, code, extra);
}

void CMidDoc::MapCommands() {
  MapCommand(ID_FILE_CLOSE, [this] {
    if (SaveModified()) OnCloseDocument();
  });
  MapCommand(ID_FILE_SAVE, [this] {
    const std::string path = GetPathName();
    DoSave(ReadWritable(path) ? path.c_str() : nullptr, TRUE);
  });
  MapUpdate(ID_FILE_SAVE, [this](CCmdUI* ui) { ui->Enable(IsModified()); });
  MapCommand(ID_FILE_SAVE_AS, [this] { DoSave(nullptr, TRUE); });
  MapCommand(ID_EDIT_UNDO, [this] {
    if (m_ctx.song.Undo().ReplayLastGroup(&m_ctx.song.Redo()) == 1) UpdateViews(nullptr, kHintTracksReloaded, nullptr);
    WriteTracksToScore(kAllTracks);
  });
  MapUpdate(ID_EDIT_UNDO, [this](CCmdUI* ui) { ui->Enable(!m_ctx.song.Undo().IsEmpty()); });
  MapCommand(ID_EDIT_REDO, [this] {
    if (m_ctx.song.Redo().ReplayLastGroup(&m_ctx.song.Undo()) == 1) UpdateViews(nullptr, kHintTracksReloaded, nullptr);
    WriteTracksToScore(kAllTracks);
  });
  MapUpdate(ID_EDIT_REDO, [this](CCmdUI* ui) { ui->Enable(!m_ctx.song.Redo().IsEmpty()); });
  MapCommandRange(ID_SNAP_NOTHING, ID_SNAP_LAST, [](UINT id) { MidSnapTo(SnapDivisions(id)); });
  MapUpdateRange(ID_SNAP_NOTHING, ID_SNAP_LAST, [this](CCmdUI* ui) {
    const int d = SnapDivisions(ui->m_nID);
    const bool on = d == 0 ? !m_ctx.snapOn
                           : m_ctx.snapOn && m_ctx.snap == m_ctx.wholeNoteTicksStart / static_cast<std::uint32_t>(d);
    ui->SetCheck(on ? 1 : 0);
  });
  MapCommand(ID_EDIT_DELETE, [this] {
    CWaitCursor wait;
    if (m_ctx.song.DeleteSelectedEvents(true)) SetModifiedFlag(TRUE);
  });
  MapUpdate(ID_EDIT_DELETE, [this](CCmdUI* ui) { ui->Enable(m_ctx.song.Selection().Head() != 0); });
  // The selection goes to the clipboard as a "MIDI_EDIT" block; Cut then
  // deletes it, the two in one undo step. The event list handles these
  // itself for its text.
  MapCommand(midviews::kCmdEditCopy, [this] { MidCopyToClipboard(m_ctx.song, kNoTime); });
  MapCommand(midviews::kCmdEditCut, [this] {
    CWaitCursor wait;
    MidJournalGroup group;
    if (MidCopyToClipboard(m_ctx.song, kNoTime) && m_ctx.song.DeleteSelectedEvents(true)) SetModifiedFlag(TRUE);
  });
  for (const UINT id : {midviews::kCmdEditCopy, midviews::kCmdEditCut})
    MapUpdate(id, [this](CCmdUI* ui) { ui->Enable(m_ctx.song.Selection().Head() != 0); });
  // The time and velocity texts are the program's: every view shows the new one.
  const auto format = [this](UINT id, auto set, auto checked) {
    MapCommand(id, [this, set] {
      if (set()) UpdateViews(nullptr, kHintFormatChanged, nullptr);
    });
    MapUpdate(id, [checked](CCmdUI* ui) { ui->SetCheck(checked() ? 1 : 0); });
  };
  for (const auto& [id, time] :
       {std::pair{ID_TIME_TICKS, MidTimeFormat::Ticks}, std::pair{ID_TIME_MEASURES, MidTimeFormat::MeasureBeatTick}})
    format(
        id, [time] { return std::exchange(MidDisplay().timeFormat, time) != time; },
        [time] { return MidDisplay().timeFormat == time; });
  for (const auto& [id, percent] : {std::pair{ID_VELOCITY_VALUE, false}, std::pair{ID_VELOCITY_PERCENT, true}})
    format(
        id, [percent] { return std::exchange(MidDisplay().velocityPercent, percent) != percent; },
        [percent] { return MidDisplay().velocityPercent == percent; });
  MapCommand(ID_PLAYBACK_CONSOLE, [this] {
    showConsole = !showConsole;
    MidShowConsole(showConsole);
  });
  MapUpdate(ID_PLAYBACK_CONSOLE, [this](CCmdUI* ui) { ui->SetCheck(showConsole ? 1 : 0); });
  MapCommand(ID_TOGGLE_PLAY, [this] { PostTogglePlay(); });
  MapCommand(ID_REFRESH_MIDI, [this] { RefreshMidiFromScore(true, true); });
  MapUpdate(ID_REFRESH_MIDI, [this](CCmdUI* ui) { ui->Enable(IsPerformance()); });
  MapCommand(ID_PLAY, [this] { Play(); });
  MapUpdate(ID_PLAY, [this](CCmdUI* ui) {
    ui->Enable(CanStartTransport() || m_player.IsRunningUnpaused());
    // Play pauses what runs.
    ui->SetText(LoadResString(IsRunningUnpaused() ? kStrPause : kStrPlay));
  });
  MapCommand(ID_STOP, [this] { Stop(); });
  MapCommand(ID_REWIND, [this] { Rewind(); });
  MapCommand(ID_LOOP, [this] { ToggleLoop(); });
  // What the player plays stays as it is while a take is armed.
  MapUpdate(ID_LOOP, [this](CCmdUI* ui) {
    ui->Enable(!m_recordArmed && !m_recorder.IsRunning());
    ui->SetCheck(IsLoopOn() ? 1 : 0);
  });
  MapCommand(ID_SOLO, [this] { ToggleSolo(); });
  MapUpdate(ID_SOLO, [this](CCmdUI* ui) {
    ui->Enable(!m_recordArmed && !IsPlayingOrRecording());
    ui->SetCheck(IsSolo() ? 1 : 0);
  });
  // The transport bar's buttons.
  MapCommand(playback::kTransportRewind, [this] { Rewind(); });
  MapCommand(playback::kTransportStop, [this] { Stop(); });
  MapCommand(playback::kTransportPlay, [this] { TogglePlay(true); });
  MapCommand(playback::kTransportRecord, [this] { ToggleRecordArm(kNoTrack); });
  MapCommand(ID_RECORD, [this] { ToggleRecordArm(kNoTrack); });
  for (UINT id : {ID_RECORD, ID_RECORD_NEW_TRACK})
    MapUpdate(id, [this](CCmdUI* ui) {
      ui->Enable(m_recorder.inputMask != 0 && !IsRunningUnpaused());
      ui->SetCheck(m_recordArmed ? 1 : 0);
    });
  // A piano roll on a track made after the last one, armed to record into it.
  MapCommand(ID_RECORD_NEW_TRACK, [this] {
    const int slot = m_ctx.song.TrackSlots();
    if (OpenView(kViewKindPianoRoll, slot) != 1) return;
    const int track = m_ctx.song.GetTrack(slot) ? slot : m_ctx.song.GetLastTrackIndex();
    ToggleRecordArm(track);
  });
  MapCommand(ID_STEP_TIME_RECORD, [this] {
    if (ToggleStepTimeRecord()) AskStepTimeProgram();
  });
  MapUpdate(ID_STEP_TIME_RECORD, [this](CCmdUI* ui) {
    ui->Enable(m_recorder.inputMask != 0 && !IsRunningUnpaused());
    ui->SetCheck(m_recorder.stepTime ? 1 : 0);
  });
  // Thru (ID_ECHO) is the application's command: it stays with the program's settings.
  MapCommand(ID_METRONOME, [this] { ToggleMetronome(); });
  MapCommand(ID_METRONOME_SETTINGS, [this] { ShowMetronomeDialog(); });
  MapCommand(ID_FILE_SETTINGS, [this] { ShowFileSettingsDialog(); });
  MapCommand(ID_MIDI_DEVICES, [this] { ShowMidiDevicesDialog(); });
  MapCommand(ID_INSTRUMENT_SETTINGS, [this] { ShowInstrumentSettingsDialog(CommandTrack(), CommandChannel()); });
  MapUpdate(ID_MIDI_DEVICES, [this](CCmdUI* ui) { ui->Enable(!IsRunningUnpaused()); });
  MapCommand(ID_PASTE_SPECIAL, [this] { PasteSpecial(CommandTrack()); });
  MapUpdate(ID_PASTE_SPECIAL, [](CCmdUI* ui) { ui->Enable(MidReadClipboardHeader().has_value()); });
  MapCommand(ID_SELECT, [this] { ShowSelectDialog(CommandTrack()); });
  MapUpdate(ID_SELECT, [this](CCmdUI* ui) {
    const std::uint32_t end = m_ctx.song.GetEndTime();
    ui->Enable(end > 0 && end != kNoTime);
  });
  MapCommand(ID_PROGRAM_CHANGE, [this] {
    ShowProgramChangeDialog(CommandTrack(), static_cast<std::uint32_t>(std::max(m_ctx.cursorStart, 0)),
                            CommandChannel());
  });
  MapUpdate(ID_PROGRAM_CHANGE, [this](CCmdUI* ui) { ui->Enable(!IsRunningUnpaused()); });
  MapCommand(ID_TRACK_PROPERTIES, [this] { ShowTrackPropertiesDialog(CommandTrack()); });
  MapCommand(ID_DRUM_KIT_DEFINITION, [this] { ShowDrumKitDialog(); });
  MapUpdate(ID_METRONOME, [this](CCmdUI* ui) {
    ui->Enable(m_recordArmed && !IsPlayingOrRecording());
    ui->SetCheck(m_recorder.metronome ? 1 : 0);
  });
  MapCommand(ID_SYNCHRO_START, [this] { ToggleSynchroStart(); });
  MapUpdate(ID_SYNCHRO_START, [this](CCmdUI* ui) {
    ui->Enable(m_recordArmed && !IsPlayingOrRecording() && !m_player.externalTimer);
    ui->SetCheck(m_recorder.synchronisedStart ? 1 : 0);
  });
  MapCommand(ID_EXTERNAL_TIMER, [this] { ToggleExternalTimer(); });
  MapUpdate(ID_EXTERNAL_TIMER, [this](CCmdUI* ui) {
    ui->Enable(m_recordArmed && m_recorder.inputMask != 0 && !IsPlayingOrRecording() && !m_drumKit.IsActive());
    ui->SetCheck(m_player.externalTimer ? 1 : 0);
  });
  MapCommand(ID_SHUTTLE, [this] { ToggleShuttle(); });
  MapUpdate(ID_SHUTTLE, [this](CCmdUI* ui) {
    ui->Enable(!m_recorder.IsRunning());
    ui->SetCheck(shuttle ? 1 : 0);
  });
  MapCommand(ID_DRUM_KIT, [this] { ToggleDrumKitRecording(); });
  MapUpdate(ID_DRUM_KIT, [this](CCmdUI* ui) {
    ui->Enable(!m_recorder.IsRunning() && !m_player.IsRunningUnpaused());
    ui->SetCheck(m_drumKit.IsActive() ? 1 : 0);
  });
  MapCommand(ID_VELOCITY_DURATION, [this] { ShowVelocityDurationDialog(); });
  MapCommand(ID_DRUM_PATTERN, [this] { ShowDrumTrackDialog(); });
  for (UINT id : {ID_WINDOW_NEW, ID_NEW_MIDI_VIEW}) MapCommand(id, [this] { OpenNewView(false, 0, kNoTrack); });
  // Window > Piano Roll .. Karaoke View: that kind for the active view's track.
  for (UINT id = ID_WINDOW_PIANO_ROLL; id <= ID_WINDOW_KARAOKE; ++id)
    MapCommand(id, [this, id] {
      const midviews::CMidViewCore* active = ActiveView();
      OpenNewView(false, static_cast<int>(id - ID_WINDOW_PIANO_ROLL) + kViewKindPianoRoll,
                  active ? active->m_track : kNoTrack);
    });
  MapUpdate(ID_VELOCITY_DURATION, [this](CCmdUI* ui) { ui->Enable(m_ctx.song.Selection().Head() != 0); });
}

void CMidDoc::ToggleDrumKitRecording() {
  if (m_recordArmed) {
    m_drumKit.Clear();
    ToggleRecordArm(kNoTrack);
    if (AfxGetMainWnd()) MidShowConsole(showConsole);
    return;
  }
  // The kit's own keys time the take.
  m_player.externalTimer = false;
  // The kit plays on the lowest enabled port; its notes reach a take as
  // input, on the drum channel of the view's track.
  m_drumKit.Activate(true, m_player.outputMask);
  if (!ToggleRecordArm(kNoTrack)) return;
  // The console shows while the kit plays.
  if (AfxGetMainWnd()) MidShowConsole(true);
}

void CMidDoc::ViewOpenTrack(int track) {
  if (CWinApp* app = AfxGetApp(); app && m_ctx.song.GetTrack(track)) MidOpenPianoRoll(*app, *this, track);
}

bool CMidDoc::ViewDrumKey(unsigned key, unsigned flags, bool down) {
  if (!m_drumKit.IsActive()) return false;
  const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  return down ? m_drumKit.PlayKey(key, flags, shift, ctrl, this) : m_drumKit.ReleaseKey(key, shift, ctrl, this);
}

void CMidDoc::ShowVelocityDurationDialog() {
  midviews::CVelocityDurationDlg dlg(AfxGetMainWnd());
  dlg.velocityPercent = 100;
  dlg.durationPercent = 100;
  dlg.fixedSide = 0;
  if (dlg.DoModal() != IDOK) return;
  // A velocity of 0 % leaves the velocities alone (scaled, every note would
  // sound at velocity 1).
  const int velocityPercent = dlg.velocityPercent == 0 ? 100 : dlg.velocityPercent;
  if (velocityPercent == 100 && dlg.durationPercent == 100) return;
  MidScopedDocument scope(m_ctx);
  m_ctx.song.ScaleSelectedNotes(true, nullptr, velocityPercent, dlg.durationPercent,
                                static_cast<CMidSong::ScaleAnchor>(dlg.fixedSide), false);
  WriteTracksToScore(kAllTracks);
}

// ---- new, open, save ----

BOOL CMidDoc::OnNewDocument() { return InitNewDocument() ? TRUE : FALSE; }

BOOL CMidDoc::OnOpenDocument(const char* path) {
  if (!path || !OpenMidiFile(path)) return FALSE;
  // A file opened by the user comes with its console.
  showConsole = true;
  if (AfxGetMainWnd()) MidShowConsole(true);
  return TRUE;
}

BOOL CMidDoc::OnSaveDocument(const char* path) {
  MidScopedDocument scope(m_ctx);
  return path && SaveMidiFile(path, MidMatchingSaveType()) ? TRUE : FALSE;
}

void CMidDoc::DeleteContents() {
  MakeCurrent();
  NotifyDisplaysEmptied();
  MidShowConsole(false);
  MidScopedDocument scope(m_ctx);
  m_recorder.CloseInput();
  m_player.Stop(false);
  OnPlayPeriod(true, kUnset);
  ResetChannelSettings();
  m_ctx.song.ClearSong();
  m_ctx.measureMap.RemoveAll();
}

bool CMidDoc::InitNewDocument() {
  MakeCurrent();
  MidScopedDocument scope(m_ctx);
  m_ctx.journaling = false;
  const int made = m_ctx.song.InitNewSong();
  m_ctx.journaling = true;
  if (made == 0) return false;
  m_ctx.UpdateSongExtent();
  SetUpViews({});
  SendChannelSetup(0, true);
  return true;
}

void CMidDoc::ShowNewSongWindows() {
  MakeCurrent();
  MidScopedDocument scope(m_ctx);
  CFrameWnd* first = nullptr;
  const int from = m_ctx.song.format == 1 ? 1 : 0;
  for (int i = m_ctx.song.GetFirstTrackIndex(); i >= 0 && i != kNoTrack; i = m_ctx.song.GetNextTrackIndex(i)) {
    if (i < from || !OpenView(kViewKindPianoRoll, i)) continue;
    if (!first && !Views().empty()) first = Views().back()->GetParentFrame();
  }
  if (auto* child = dynamic_cast<CMDIChildWnd*>(first)) child->MDIActivate();
  showConsole = true;
  if (AfxGetMainWnd()) MidShowConsole(true);
}

bool CMidDoc::OpenMidiFile(const std::string& path) {
  MakeCurrent();
  // A document that holds a song reads the file into a scratch document
  // first: a file that cannot be read leaves the song as it was.
  if (m_ctx.song.CountTracks() > 0) {
    CMidDocContext scratch;
    if (!ReadInto(scratch, path)) return false;
  }
  if (!ReadInto(m_ctx, path)) return false;
  MidScopedDocument scope(m_ctx);
  m_ctx.UpdateSongExtent();
  // The console and the displays show the tempo and signature of the start.
  TakeTimingAt(0);
  SetUpViews(path);
  SetLastMidiFolder(path);
  SendChannelSetup(0, true);
  return true;
}

bool CMidDoc::SaveMidiFile(const std::string& path, MidSaveType type) {
  MidScopedDocument scope(m_ctx);
  try {
    MidWriteMidiFile(path, type);
  } catch (const MidFileError& e) {
    playback::PlayShowErrorBox(e.what());
    return false;
  }
  SetModifiedFlag(FALSE);
  return true;
}

BOOL CMidDoc::DoSave(const char* path, BOOL replace) {
  MakeCurrent();
  MidScopedDocument scope(m_ctx);
  SyncTitleFromScore();
  // Save keeps the kind of file that was read; Save As lets the user choose.
  std::string target = path ? path : "";
  // The file beside a score may be another's (the MIDI file the score was
  // made from): a performance writes over no file it did not write without
  // the save dialog, which asks before replacing it.
  if (IsPerformance() && !target.empty() && std::filesystem::exists(target) && !IsWrittenHere(target)) target.clear();
  MidSaveType type = MidMatchingSaveType();
  if (target.empty()) {
    std::string proposed = GetPathName();
    if (proposed.empty() && replace) {
      proposed = GetTitle();
      const auto cut = proposed.find_first_of(" #%;/\\");
      proposed = proposed.substr(0, std::min<std::size_t>(cut, 8)) + ".mid";
    }
    const SavePrompt& ask = savePrompt ? savePrompt : SavePrompt(&AskSaveName);
    const auto chosen = ask(proposed, type, replace != 0);
    if (!chosen) return FALSE;
    target = chosen->first;
    type = chosen->second;
  }
  // The writer goes through a temporary file: a failed save keeps the old file.
  if (!SaveMidiFile(target, type)) return FALSE;
  m_written = std::filesystem::absolute(target).lexically_normal();
  // A score's performance keeps the name it takes from its score.
  if (replace && !path && !IsPerformance()) {
    SetPathName(target, TRUE);
    RetitleFrames();
  }
  return TRUE;
}

namespace {

// A score's name with "mid" after its first ".", or as it stands.
std::string PerformanceName(const std::string& scoreName) {
  const auto dot = scoreName.find('.');
  return dot == std::string::npos ? scoreName : scoreName.substr(0, dot + 1) + "mid";
}

}  // namespace

bool CMidDoc::IsWrittenHere(const std::string& path) const {
  return !m_written.empty() && std::filesystem::absolute(path).lexically_normal() == m_written;
}

void CMidDoc::SyncTitleFromScore() {
  if (!IsPerformance() || !m_score.pathAndTitle) return;
  const auto [path, title] = m_score.pathAndTitle();
  if (!title.empty()) SetTitle(PerformanceName(title));
  // The name is the score's: it joins no list of recent files. Only the
  // file's name is cut: a dot in a folder's name leaves the folder alone.
  if (!path.empty()) {
    const std::filesystem::path score(path);
    const std::string file = PerformanceName(score.filename().string());
    CDocument::SetPathName((score.parent_path() / file).string(), FALSE);
  }
  RetitleFrames();
}

void CMidDoc::SetPathName(const std::string& path, BOOL addToMRU) {
  if (path.empty()) return;
  const std::string full = std::filesystem::absolute(path).string();
  CDocument::SetPathName(full, addToMRU);
  if (CWinApp* app = AfxGetApp(); app && addToMRU) app->AddToRecentFileList(full);
}

// ---- views and titles ----

std::string CMidDoc::GetTitleBase(bool keepExtension) const {
  const std::string title = GetTitle();
  if (keepExtension) return title;
  const auto dot = title.find_last_of('.');
  return dot == std::string::npos ? title : title.substr(0, dot);
}

void CMidDoc::BuildTitle(CFrameWnd* frame, const char* suffix) const {
  if (!frame) return;
  std::string text = GetTitleBase(true);
  if (suffix) text += std::string(": ") + suffix;
  frame->SetWindowText(text);
}

void CMidDoc::RetitleFrames() {
  for (CView* v : Views()) {
    auto* mv = dynamic_cast<midviews::CMidViewCore*>(v);
    CFrameWnd* frame = v->GetParentFrame();
    if (!frame) continue;
    // What follows the first ":" (the track's name) stays.
    const std::string text = frame->GetWindowText();
    const auto colon = text.find(':');
    if (colon != std::string::npos) frame->SetWindowText(GetTitleBase(true) + text.substr(colon));
    else BuildTitle(frame, mv && mv->m_track == kNoTrack ? kOverviewTitleSuffix : nullptr);
    if (v->IsWindow()) v->Invalidate();
  }
}

void CMidDoc::SetUpViews(const std::string& path) {
  MakeCurrent();
  if (!path.empty()) CDocument::SetPathName(std::filesystem::absolute(path).string(), FALSE);
  // A format 1 song keeps its timing on track 0.
  if (m_ctx.song.format == 1 && m_ctx.song.CountTracks() > 0)
    if (CMidTrack* t = m_ctx.song.GetTrack(0)) t->SetFlags(t->Flags() | CMidTrack::kTempoTrack);
  RetitleFrames();
  SetModifiedFlag(FALSE);
  ResetChannelSettings();
  ApplyDefaultPortToAll();
  showTransportBar = true;
  NotifyDisplays(kHintTransport);
}

void CMidDoc::UpdateViews(const void* sender, int hint, const CMidUpdateHint* record) {
  MakeCurrent();
  MidScopedDocument scope(m_ctx);
  if ((hint == kHintTrackRemoved && !m_deferFrameClosing) || hint == kHintTracksReloaded)
    CloseFrames(hint, record ? record->track : kNoTrack);
  if (hint == kHintDeferFrameClosing) m_deferFrameClosing = true;
  // A velocity curve of the controller view: the score's notes take the
  // new velocities too.
  if (hint == kHintCurveApplied)
    WriteTracksToScore(record != nullptr && record->track != midi::kNoTrack ? record->track : kAllTracks);
  if (hint == kHintTracksReloaded) m_deferFrameClosing = false;
  if (m_ctx.updatesSuspended) return;
  CMidHintObject object(record);
  UpdateAllViews(static_cast<CView*>(const_cast<void*>(sender)), hint, &object);
  // The console keeps one strip per voice, named by its track, and its
  // position bar runs to the song's end, which an event edit can move.
  if (hint == kHintTrackAdded || hint == kHintTrackRemoved || hint == kHintTracksReloaded || hint == kHintTrackName ||
      MidIsEventEditHint(hint))
    NotifyDisplays(hint);
}

void CMidDoc::CloseFrames(int hint, int track) {
  std::vector<CFrameWnd*> frames;
  const int count = m_ctx.song.CountTracks();
  for (CView* v : Views()) {
    auto* mv = dynamic_cast<midviews::CMidViewCore*>(v);
    if (!mv || !mv->ClosesWithTrack()) continue;
    const bool close = hint == kHintTrackRemoved ? mv->m_track == track : mv->m_track >= count;
    CFrameWnd* frame = v->GetParentFrame();
    if (close && frame && std::find(frames.begin(), frames.end(), frame) == frames.end()) frames.push_back(frame);
  }
  for (CFrameWnd* f : frames) {
    if (auto* child = dynamic_cast<CMDIChildWnd*>(f)) child->MDIDestroy();
    else f->DestroyWindow();
  }
}

// ---- channel settings ----

int CMidDoc::LowestEnabledPort() const {
  for (int p = 0; p < kMaxPorts; ++p)
    if (m_player.outputMask >> p & 1) return p;
  return -1;
}

void CMidDoc::MidiMessage(std::uint32_t message, std::uint32_t argument) { PlayTimer().MidiMessage(message, argument); }

void CMidDoc::SendChannelSetup(std::int32_t time, bool force) {
  MidScopedDocument scope(m_ctx);
  if (time == kUnset) time = m_player.position == kUnset ? 0 : m_player.position;
  std::set<std::uint16_t> done;
  for (int i = m_ctx.song.GetFirstTrackIndex(); i >= 0 && i != kNoTrack; i = m_ctx.song.GetNextTrackIndex(i)) {
    const CMidTrack* track = m_ctx.song.GetTrack(i);
    if (!track) continue;
    for (int c = 0; c < kChannelsPerPort; ++c) {
      if (!(track->ChannelUseMask() >> c & 1)) continue;
      const std::uint16_t key = track->ChannelMap(c);
      // Keys of ports beyond the settings table are not ours to index.
      if (key >= kChannelKeys || !done.insert(key).second) continue;
      MidChannelSettings& s = m_ctx.channelSettings[key];
      if (!(s.flags & MidChannelSettings::kProgramKept)) {
        const int program = ValueInForce(*track, c, -1, time, -1);
        if (program >= 0 && (force || program != s.program)) {
          s.program = static_cast<std::uint8_t>(program);
          MidiMessage(Word(key, kControlChange, kAllNotesOff, 0), 0);
          MidiMessage(Word(key, kProgramChange, s.program, 0), 0);
        }
      }
      if (!(s.flags & MidChannelSettings::kVolumeKept)) {
        const int volume = ValueInForce(*track, c, kVolume, time, kDefaultVolume);
        if (force || volume != s.volume) {
          s.volume = static_cast<std::uint8_t>(volume);
          MidiMessage(Word(key, kControlChange, kVolume, s.volume), 0);
        }
      }
      if (!(s.flags & MidChannelSettings::kPanKept)) {
        const int pan = ValueInForce(*track, c, kPan, time, kDefaultPan);
        if (force || pan != s.pan) {
          s.pan = static_cast<std::uint8_t>(pan);
          MidiMessage(Word(key, kControlChange, kPan, s.pan), 0);
        }
      }
    }
  }
}

void CMidDoc::ResetChannelSettings() {
  MidiMessage(kCmdReset, 0);
  SendChannelSetup(0, true);
  MidiMessage(kCmdReset, 0);
  for (MidChannelSettings& s : m_ctx.channelSettings) {
    const std::uint8_t program = s.program;
    s = MidChannelSettings{};
    s.program = program;
  }
  m_soloKey = kNoChannelKey;
}

void CMidDoc::RefreshChannelsAt(std::int32_t time) {
  if (time == kUnset) time = m_player.position == kUnset ? 0 : m_player.position;
  SendChannelSetup(time, false);
  TakeTimingAt(time);
}

void CMidDoc::TakeTimingAt(std::int32_t time) {
  const CMidMeasure& m = m_ctx.measureMap.GetMeasure(std::max(m_ctx.measureMap.FindMeasure(time), 0));
  if (!m_ctx.smpte && m.ticksPerSecond) m_ctx.ticksPerSecond = m.ticksPerSecond;
  m_ctx.numerator = m.numerator;
  m_ctx.denominatorPower = m.DenominatorPower();
}

void CMidDoc::ApplyDefaultPort(int index, std::uint16_t key) {
  CMidTrack* track = m_ctx.song.GetTrack(index);
  if (!track) return;
  if (key >= kChannelKeys) {
    const int port = LowestEnabledPort();
    if (port < 0) return;
    key = static_cast<std::uint16_t>(port * kChannelsPerPort);
  }
  const int port = key >> 4;
  for (int c = 0; c < kChannelsPerPort; ++c) {
    const std::uint16_t entry = track->ChannelMap(c);
    if (!(m_player.outputMask >> (entry >> 4 & 31) & 1))
      track->SetChannelMap(c, static_cast<std::uint16_t>(port << 4 | (entry & 15)));
  }
}

void CMidDoc::ApplyDefaultPortToAll() {
  const int port = LowestEnabledPort();
  if (port < 0) return;
  for (int i = m_ctx.song.GetFirstTrackIndex(); i >= 0 && i != kNoTrack; i = m_ctx.song.GetNextTrackIndex(i))
    ApplyDefaultPort(i, static_cast<std::uint16_t>(port * kChannelsPerPort));
}

int CMidDoc::CountChannelUsers(std::uint16_t key) const {
  int count = 0;
  for (int i = m_ctx.song.GetFirstTrackIndex(); i >= 0 && i != kNoTrack; i = m_ctx.song.GetNextTrackIndex(i)) {
    const CMidTrack* t = m_ctx.song.GetTrack(i);
    for (int c = 0; t && c < kChannelsPerPort; ++c)
      if ((t->ChannelUseMask() >> c & 1) && t->ChannelMap(c) == key) ++count;
  }
  return count;
}

std::uint16_t CMidDoc::FindSoloChannel() {
  std::uint16_t found = kNoChannelKey;
  int unmuted = 0;
  for (int p = 0; p < kMaxPorts; ++p) {
    if (!(m_player.outputMask >> p & 1)) continue;
    for (int c = 0; c < kChannelsPerPort; ++c) {
      const auto key = static_cast<std::uint16_t>(p * kChannelsPerPort + c);
      if (!(m_ctx.channelSettings[key].flags & kMutedFlag)) {
        found = key;
        ++unmuted;
      }
    }
  }
  m_soloKey = unmuted == 1 ? found : kNoChannelKey;
  return m_soloKey;
}

void CMidDoc::SetSoloChannel(std::uint16_t soloKey) {
  for (int p = 0; p < kMaxPorts; ++p) {
    if (!(m_player.outputMask >> p & 1)) continue;
    for (int c = 0; c < kChannelsPerPort; ++c) {
      const auto key = static_cast<std::uint16_t>(p * kChannelsPerPort + c);
      MidChannelSettings& s = m_ctx.channelSettings[key];
      s.flags = key == soloKey ? (s.flags & ~kMutedFlag) : (s.flags | kMutedFlag);
      MidiMessage(Word(key, kControlChange, kAllNotesOff, 0), 0);
      MidiMessage(kCmdMute | std::uint32_t{key} << 12 | s.flags, 0);
    }
  }
  m_soloKey = soloKey;
}

void CMidDoc::UnmuteAllChannels() {
  for (int p = 0; p < kMaxPorts; ++p) {
    if (!(m_player.outputMask >> p & 1)) continue;
    for (int c = 0; c < kChannelsPerPort; ++c) {
      const auto key = static_cast<std::uint16_t>(p * kChannelsPerPort + c);
      MidChannelSettings& s = m_ctx.channelSettings[key];
      s.flags = static_cast<std::uint8_t>(s.flags & ~kMutedFlag);
      MidiMessage(kCmdMute | std::uint32_t{key} << 12 | s.flags, 0);
    }
  }
}

// ---- transport ----

playback::TransportState CMidDoc::GetTransportState() const {
  return {m_player.IsRunning(), m_player.IsPaused(), m_recorder.IsRunning(), m_recorder.IsSuspended(), m_recordArmed};
}

bool CMidDoc::CanStartTransport() const {
  if (IsRunningUnpaused()) return false;
  if (m_recordArmed && !m_recorder.IsRunning())
    return m_recorder.inputMask != 0 && m_ctx.song.GetTrack(m_recorder.RecordTrack()) != nullptr;
  return true;
}

void CMidDoc::TogglePlay(bool refresh) {
  MidScopedDocument scope(m_ctx);
  if (IsRunningUnpaused()) PlayPauseStop();
  else if (CanStartTransport()) StartTransport(refresh);
}

void CMidDoc::PostTogglePlay() {
  if (!m_score.togglePlay) {
    TogglePlay();
    return;
  }
  // The score converts itself again when it plays: edited MIDI is asked
  // about first, and kept it plays here.
  if (!IsPlayingOrRecording() && IsModified() && !RefreshMidiFromScore(true, true)) {
    TogglePlay();
    return;
  }
  m_score.togglePlay();
}

void CMidDoc::PlayPauseStop() {
  MidScopedDocument scope(m_ctx);
  if (m_recordArmed) {
    // A running take ends for good and arming goes with it.
    StopRecording(false);
    Disarm();
    OnTransportUpdate(playback::kUpdateTransport);
    RefreshChannelsAt(m_player.position == kUnset ? 0 : m_player.position);
  } else if (m_player.IsRunningUnpaused()) {
    m_player.Pause();
  } else if (!m_player.IsRunning()) {
    m_player.Start(true);
  } else {
    const std::int32_t at = m_player.position;
    StopPlayback();
    RefreshChannelsAt(at);
  }
}

void CMidDoc::StartTransport(bool refresh) {
  MidScopedDocument scope(m_ctx);
  if (m_recordArmed) {
    if (m_recorder.IsSuspended() || !m_recorder.IsRunning()) StartRecording();
  } else if (m_player.IsRunning() && m_player.IsPaused()) {
    m_player.Resume();
  } else if (!m_player.IsRunning()) {
    PlayFrom(false, refresh);
  }
}

void CMidDoc::Play() {
  MidScopedDocument scope(m_ctx);
  if (m_recordArmed) {
    if (m_recorder.IsActive()) StopRecording(false);
    else StartRecording();
  } else if (m_player.IsRunning() && m_player.IsPaused()) {
    m_player.Resume();
  } else if (m_player.IsRunning()) {
    m_player.Pause();
  } else {
    PlayFrom(false);
  }
}

void CMidDoc::PlayFrom(bool prepare, bool refresh) {
  MidScopedDocument scope(m_ctx);
  if (refresh && !m_recordArmed && !m_recorder.IsRunning()) RefreshMidiFromScore(true, true);
  m_ctx.BuildLyricLines(midviews::CKaraokeView::ShowDashes());
  PlaySoloTrack();
  m_player.Start(prepare);
  if (showConsole && AfxGetMainWnd()) MidShowConsole(true);
}

void CMidDoc::PlaySoloTrack() {
  // Solo plays the one track the active view shows; a view of every track
  // plays them all.
  const midviews::CMidViewCore* view = m_solo ? ActiveView() : nullptr;
  m_player.onlyTrack = view && view->m_track != kNoTrack && m_ctx.song.GetTrack(view->m_track) ? view->m_track : -1;
}

void CMidDoc::StopPlayback() {
  MidScopedDocument scope(m_ctx);
  m_player.Stop(true);
  OnPlayPeriod(true, kUnset);
}

void CMidDoc::Stop() {
  MidScopedDocument scope(m_ctx);
  if (m_recordArmed) {
    StopRecording(false);
    Disarm();
  } else {
    StopPlayback();
  }
  OnTransportUpdate(playback::kUpdateTransport);
}

void CMidDoc::Rewind() {
  MidScopedDocument scope(m_ctx);
  if (m_recorder.IsActive() && m_recorder.stepTime) {
    m_recorder.JumpTo(0);
    return;
  }
  if (m_recorder.IsRunning()) StopRecording(false);
  if (m_player.IsRunning()) StopPlayback();
  m_player.position = kUnset;
  PlaySoloTrack();
  m_player.Start(true);
  if (showConsole && AfxGetMainWnd()) MidShowConsole(true);
}

// ---- recording ----

int CMidDoc::DefaultRecordTrack() const {
  int first = kNoTrack;
  for (int i = m_ctx.song.GetFirstTrackIndex(); i >= 0 && i != kNoTrack; i = m_ctx.song.GetNextTrackIndex(i)) {
    const CMidTrack* t = m_ctx.song.GetTrack(i);
    if (!t) continue;
    if (first == kNoTrack) first = i;
    if (!(t->Flags() & CMidTrack::kTempoTrack)) return i;
  }
  return first;
}

namespace {

// The voice on the user's current port and channel: the one of `preferred`,
// else (unless `preferredOnly`) the first of any track but the tempo track.
std::optional<MidConsoleStrip> VoiceOnCurrentKey(const CMidDoc& doc, int preferred, bool preferredOnly) {
  if (doc.CurrentPort() < 0 || doc.CurrentChannel() < 0) return std::nullopt;
  const auto key = static_cast<std::uint16_t>(doc.CurrentPort() * kChannelsPerPort + doc.CurrentChannel());
  std::optional<MidConsoleStrip> chosen;
  for (const MidConsoleStrip& voice : MidConsoleStrips(doc)) {
    const CMidTrack* t = doc.Context().song.GetTrack(voice.track);
    if (!t || (t->Flags() & CMidTrack::kTempoTrack) || (voice.key & kChannelKeyMask) != key) continue;
    if (preferredOnly && voice.track != preferred) continue;
    if (!chosen || voice.track == preferred) chosen = voice;
    if (voice.track == preferred) break;
  }
  return chosen;
}

}  // namespace

bool CMidDoc::ChooseRecordTarget(int track) {
  // The voice on the key of the track asked for or kept, else the first.
  const int preferred = m_ctx.song.GetTrack(track) ? track : m_recorder.RecordTrack();
  if (const std::optional<MidConsoleStrip> voice = VoiceOnCurrentKey(*this, preferred, false)) {
    m_recorder.SelectRecordTrack(voice->track, voice->slot);
    return true;
  }
  int target = m_ctx.song.GetTrack(track) ? track : m_recorder.RecordTrack();
  if (!m_ctx.song.GetTrack(target)) target = DefaultRecordTrack();
  if (!m_ctx.song.GetTrack(target)) return false;
  m_recorder.SelectRecordTrack(target, 0);
  return true;
}

int CMidDoc::RecordChannel(int track) const {
  if (m_drumKit.IsActive()) return midviews::kDrumChannel;
  const CMidTrack::RowDisplay display = RowDisplay();
  const int limit = std::min(display.colours, kChannelsPerPort);
  // A performance's track keeps its colours: a row of its own.
  const CMidTrack* t = display.performance ? m_ctx.song.GetTrack(track) : nullptr;
  return m_ctx.song.FreeRecordChannel(t, t ? std::min(limit, t->GetRowCount(display)) : limit);
}

void CMidDoc::GiveRowAFreeKey(int track, int row) {
  CMidTrack* t = m_ctx.song.GetTrack(track);
  if (!t || (t->Flags() & CMidTrack::kAllRowsTaken) || t->CountChannelNotes(row, false) != 0) return;
  const std::vector<std::uint16_t> free = m_ctx.song.FindFreeChannelKeys(m_player.outputMask, RowDisplay(), 1);
  if (free.empty()) return;
  // Only the row taken over: the track's other voices keep their channels.
  t->SetChannelMap(row, free.front());
  t->InheritChannelSettings(row);
}

bool CMidDoc::RecordIntoActiveView(int track) {
  const midviews::CMidViewCore* active = ActiveView();
  if (!active || active->m_track == kNoTrack || !m_ctx.song.GetTrack(active->m_track)) {
    // No one view to follow the take: the kit plays into none.
    m_drumKit.Clear();
    return ChooseRecordTarget(track);
  }
  const int target = active->m_track;
  // The voice the user works on when the track has it, else a channel of its own.
  const std::optional<MidConsoleStrip> voice = VoiceOnCurrentKey(*this, target, true);
  const int slot = voice ? voice->slot : RecordChannel(target);
  if (!voice && !m_drumKit.IsActive()) GiveRowAFreeKey(target, slot);
  m_recorder.SelectRecordTrack(target, slot);
  // The view's channel shows where the take goes (both panes of its frame).
  const CFrameWnd* frame = GetParentFrameOf(active);
  for (CView* v : Views())
    if (auto* shown = dynamic_cast<midviews::CMidLayoutView*>(v);
        shown && shown->m_track == target && GetParentFrameOf(v) == frame)
      shown->SetChannel(slot + 1);
  return true;
}

void CMidDoc::ViewChannelChosen(int track, int slot) {
  const CMidTrack* t = m_ctx.song.GetTrack(track);
  if (!t || track == kNoTrack) return;
  // The track shown is the one kept for recording, in the voice picked.
  if (!m_recorder.IsActive()) m_recorder.SelectRecordTrack(track, slot);
  const std::uint16_t key = t->ChannelMap(slot) & kChannelKeyMask;
  SetCurrentPortChannel(key / kChannelsPerPort, key % kChannelsPerPort);
}

void CMidDoc::SetCurrentPortChannel(int port, int channel) {
  const bool valid = port >= 0 && port < kMaxPorts && channel >= 0 && channel < kChannelsPerPort;
  m_currentPort = valid ? port : -1;
  m_currentChannel = valid ? channel : -1;
  // A take under way keeps its target; an armed document records into the
  // new voice from its next start.
  if (!valid || !m_recordArmed || m_recorder.IsActive()) return;
  MidScopedDocument scope(m_ctx);
  ChooseRecordTarget(kNoTrack);
}

bool CMidDoc::ToggleRecordArm(int track) {
  MidScopedDocument scope(m_ctx);
  const int slotsBefore = m_ctx.song.TrackSlots();
  const std::size_t undoBefore = m_ctx.song.Undo().Count();
  const bool wasModified = IsModified() != FALSE;
  if (!m_recordArmed) {
    // A take goes into a view: the active one while its track is empty, else
    // one asked for; without one nothing is armed. A document without the
    // program's windows (driven from outside) records into its own target.
    const bool windows = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd()) != nullptr;
    const bool target = windows ? OpenNewView(true, kViewKindPianoRoll, track) != 0 && RecordIntoActiveView(track)
                                : ChooseRecordTarget(track);
    if (!target) {
      m_drumKit.Clear();
      return false;
    }
  }
  if (m_recorder.IsRunning()) StopRecording(false);
  if (m_player.IsRunning()) StopPlayback();
  if (m_recordArmed) {
    Disarm();
  } else {
    m_recordArmed = true;
    KeepTrackMadeForTake(slotsBefore, undoBefore, wasModified);
  }
  OnTransportUpdate(playback::kUpdateTransport);
  // Armed for step time (Step On of the metronome's settings): the program
  // the notes are entered with is chosen first.
  if (m_recordArmed && m_recorder.stepTime) AskStepTimeProgram();
  return m_recordArmed;
}

void CMidDoc::KeepTrackMadeForTake(int slotsBefore, std::size_t undoBefore, bool wasModified) {
  m_armedTrack = {};
  const int made = m_ctx.song.GetLastTrackIndex();
  const CMidTrack* t = m_ctx.song.GetTrack(made);
  if (!t || made < slotsBefore) return;
  m_armedTrack = {made, t->EventCount(), undoBefore, m_ctx.song.Undo().Count(), wasModified, m_recorder.stepTime};
}

void CMidDoc::DropUnusedTakeTrack() {
  const ArmedTrack made = std::exchange(m_armedTrack, {});
  const CMidTrack* t = m_ctx.song.GetTrack(made.track);
  // A real-time take's roll stays for the next; anything entered or edited
  // since keeps the track.
  if (!made.stepTime || !t || made.track != m_ctx.song.GetLastTrackIndex() || t->EventCount() != made.events ||
      m_ctx.song.Undo().Count() != made.undoAfter)
    return;
  MidScopedDocument scope(m_ctx);
  // The steps that made it are taken back and leave nothing to redo.
  if (made.undoAfter > made.undoBefore) {
    while (m_ctx.song.Undo().Count() > made.undoBefore)
      if (m_ctx.song.Undo().ReplayLastGroup(nullptr) != 1) break;
  } else {
    m_ctx.song.RemoveTrack(made.track, false, false);
  }
  UpdateViews(nullptr, kHintTracksReloaded, nullptr);
  SetModifiedFlag(made.wasModified ? TRUE : FALSE);
}

void CMidDoc::Disarm() {
  m_recordArmed = false;
  SetRecordMode(false);
  DropUnusedTakeTrack();
}

void CMidDoc::SetRecordMode(bool stepTime) {
  if (stepTime && m_recordArmed) m_armedTrack.stepTime = true;
  if (m_recorder.stepTime != stepTime) MidShowStepKeypad(stepTime);
  m_recorder.stepTime = stepTime;
}

bool CMidDoc::ToggleStepTimeRecord() {
  const bool step = !m_recorder.stepTime;
  // The command asks for the program itself once step time is on.
  SetRecordMode(false);
  ToggleRecordArm(kNoTrack);
  m_recorder.metronome = false;
  SetRecordMode(m_recordArmed && step);
  return m_recorder.stepTime;
}

bool CMidDoc::ToggleMetronome() {
  m_recorder.metronome = !m_recorder.metronome;
  SetRecordMode(false);
  return m_recorder.metronome;
}

bool CMidDoc::ToggleSynchroStart() {
  m_recorder.synchronisedStart = !m_recorder.synchronisedStart;
  if (m_recorder.synchronisedStart) MidMetronome().leadIn = 0;
  return m_recorder.synchronisedStart;
}

bool CMidDoc::ToggleExternalTimer() { return m_player.externalTimer = !m_player.externalTimer; }

bool CMidDoc::StartRecording() {
  MakeCurrent();
  MidScopedDocument scope(m_ctx);
  return m_recorder.StartRecording();
}

void CMidDoc::StopRecording(bool suspend) {
  MidScopedDocument scope(m_ctx);
  m_recorder.StopRecording(suspend);
  if (!suspend) m_drumKit.Clear();
}

void CMidDoc::OnRecordRangeEnd() {
  MidScopedDocument scope(m_ctx);
  // Keys still down sound to the range's end; the take is over for good.
  m_recorder.StopRecordingAt(m_ctx.playRangeEnd);
  m_drumKit.Clear();
  if (!m_recordArmed) return;
  Disarm();
  OnTransportUpdate(playback::kUpdateTransport);
}

void CMidDoc::ReadInputEvents() {
  MidScopedDocument scope(m_ctx);
  m_recorder.ReadInputEvents();
}

bool CMidDoc::StartPlayerForRecording() {
  m_ctx.BuildLyricLines(midviews::CKaraokeView::ShowDashes());
  SendMetronome();
  return m_player.Start(true, true);
}

void CMidDoc::HaltPlayer(bool suspend) {
  if (suspend) m_player.Pause();
  else StopPlayback();
}

std::int32_t CMidDoc::RecordStartTime() {
  if (m_player.position != kUnset) return m_player.position;
  return m_ctx.playRangeStart != kUnset ? m_ctx.playRangeStart : 0;
}

void CMidDoc::OnStepPosition(std::int32_t time) {
  m_player.position = time;
  CMidUpdateHint record;
  record.value = static_cast<std::uint32_t>(time);
  record.valuePresent = true;
  UpdateViews(nullptr, kHintPlayPosition, &record);
}

void CMidDoc::OnRecorded(int track, const std::vector<const CMidEvent*>& events) {
  SetModifiedFlag(TRUE);
  m_ctx.UpdateSongExtent();
  CMidUpdateHint record;
  record.track = static_cast<std::int8_t>(track);
  record.events = events;
  UpdateViews(nullptr, kHintEventsAdded, &record);
}

bool CMidDoc::ToggleLoop() { return m_player.loop = !m_player.loop; }

bool CMidDoc::ToggleSolo() {
  m_solo = !m_solo;
  return m_solo;
}

bool CMidDoc::ToggleShuttle() {
  MidScopedDocument scope(m_ctx);
  shuttle = !shuttle;
  if (shuttle && !m_player.IsRunning()) m_player.Start(true);
  else if (!shuttle && m_player.IsRunning() && m_player.IsPaused()) StopPlayback();
  return shuttle;
}

void CMidDoc::ViewShuttleTo(std::int32_t time, bool start) {
  MidScopedDocument scope(m_ctx);
  if (m_recorder.IsActive()) {
    if (start) m_recorder.JumpTo(time);
    return;
  }
  if (!shuttle) return;
  // A paused player scrubs; a playing one goes on from the press.
  if (!m_player.IsRunning()) m_player.Start(true);
  if (m_player.IsPaused()) m_player.SeekTo(time);
  else if (start) m_player.JumpTo(time);
}

void CMidDoc::ViewStepCommand(int command, bool rest) {
  MidScopedDocument scope(m_ctx);
  if (!m_recorder.stepTime) return;
  if (command >= midviews::kStepFirst && command <= midviews::kStepLastValue) {
    const midviews::StepValue v = midviews::StepValueOf(command);
    m_recorder.stepNumerator = v.numerator;
    m_recorder.stepDenominator = v.denominator;
    // With Shift or Ctrl the value is also a rest.
    if (rest && m_recorder.IsActive()) m_recorder.StepTo(m_recorder.StepPosition() + m_recorder.StepLength());
    return;
  }
  if (!m_recorder.IsActive()) return;
  if (command == midviews::kStepDelete) {
    m_recorder.DeleteLastStep();
    return;
  }
  m_recorder.StepTo(
      static_cast<std::int32_t>(midviews::StepMoveTarget(m_ctx.measureMap, m_recorder.StepPosition(), command)));
}

void CMidDoc::ViewShowStepKey(unsigned key, bool ctrl, int command, bool down) {
  MidShowStepKey(key, ctrl, command, down);
}

// ---- reports of the timer library ----

void CMidDoc::OnPlayPeriod(bool noRearm, std::int32_t time) {
  MidScopedDocument scope(m_ctx);
  if (time != kUnset && !m_player.IsRunning()) return;
  if (m_player.preview) return;
  std::int32_t position = kUnset;
  bool show = true;
  if (time != kUnset) {
    position = time - m_player.LeadInOffset();
    if (position < 0) {
      position = 0;
      show = false;  // still counting in
    }
  }
  m_player.position = position;
  if (show) {
    CMidUpdateHint record;
    record.value = static_cast<std::uint32_t>(position);
    record.valuePresent = true;
    UpdateViews(nullptr, kHintPlayPosition, &record);
    NotifyDisplays(kHintPlayPosition);
  }
  if (!noRearm && m_player.Buffer()) PlayTimer().SetPendingPeriod(m_player.Buffer());
}

void CMidDoc::OnPlayPosition(std::int32_t time) { m_player.position = time; }

void CMidDoc::OnTimingReport(std::uint32_t wParam, std::uint32_t lParam) {
  const std::uint32_t kind = wParam >> 8 & 0xFF;
  if (kind == kTempoReport) {
    const std::int64_t whole = 4 * std::int64_t{lParam};
    if (whole <= 0) return;
    if (m_ctx.smpte)
      m_ctx.wholeNoteTicks =
          static_cast<std::uint16_t>((std::int64_t{m_ctx.ticksPerSecond} * whole + kHalfMicros) / kMicrosPerSecond);
    else
      m_ctx.ticksPerSecond =
          static_cast<std::uint16_t>((std::int64_t{m_ctx.wholeNoteTicks} * kMicrosPerSecond + kHalfMicros) / whole);
  } else if (kind == kSignatureReport) {
    m_ctx.numerator = static_cast<int>(lParam >> 16 & 0xFF);
    m_ctx.denominatorPower = static_cast<int>(lParam >> 8 & 0xFF);
  }
  NotifyDisplays(kHintPlayRange);
}

void CMidDoc::OnChannelValueReport(int which, std::uint32_t wParam, std::uint32_t lParam) {
  const std::uint16_t key =
      m_pendingKey != kNoChannelKey ? m_pendingKey : static_cast<std::uint16_t>(wParam >> 8 & kKeyMask);
  m_pendingKey = kNoChannelKey;
  m_player.position = static_cast<std::int32_t>(lParam);
  if (key >= kChannelKeys) return;
  MidChannelSettings& s = m_ctx.channelSettings[key];
  const auto value = static_cast<std::uint8_t>(wParam & 0xFF);
  if (which == 0) s.program = value;
  else if (which == 1) s.volume = value;
  else if (which == 2) s.pan = value;
  NotifyDisplays(kHintChannelValues);
}

void CMidDoc::OnChannelAnnounce(std::uint32_t wParam) { m_pendingKey = static_cast<std::uint16_t>(wParam & kKeyMask); }

void CMidDoc::RefillPlayBuffer(bool atEnd) {
  MidScopedDocument scope(m_ctx);
  m_player.RefillPlayBuffer(atEnd);
}

// ---- the player's host ----

std::uintptr_t CMidDoc::PlayWindow() {
  if (playWindow) return playWindow;
  CWnd* main = AfxGetMainWnd();
  return main ? main->GetSafeHwnd() : 0;
}

void CMidDoc::OnTransportUpdate(int kind) {
  if (m_ctx.updatesSuspended) return;
  if (kind == playback::kUpdateTransport) UpdateViews(nullptr, kHintTransport, nullptr);
  NotifyDisplays(kind);
}

void CMidDoc::NotifyDisplays(int hint) {
  if (g_current != this) return;
  const std::vector<IMidTransportDisplay*> displays = g_displays;  // a display may go away meanwhile
  for (IMidTransportDisplay* d : displays)
    if (std::find(g_displays.begin(), g_displays.end(), d) != g_displays.end()) d->OnDocumentUpdate(*this, hint);
}

void CMidDoc::NotifyDisplaysEmptied() {
  if (g_current != this) return;
  const std::vector<IMidTransportDisplay*> displays = g_displays;
  for (IMidTransportDisplay* d : displays)
    if (std::find(g_displays.begin(), g_displays.end(), d) != g_displays.end()) d->OnDocumentEmptied(*this);
}

void CMidDoc::OnPlayEnded() { OnPlayPeriod(true, kUnset); }

void CMidDoc::CountFollowMessage() {
  m_followSinceHalt = true;
  if (!follow.Count()) return;
  if (CWnd* view = followWindow ? CWnd::FromHandle(followWindow) : nullptr; view && view->IsWindow())
    view->PostMessage(midi::kFollowPause, 0, lastFollowWord);
}

void CMidDoc::OnPlayHalted() {
  // The score view learns once where the music stopped.
  if (!m_followSinceHalt) return;
  m_followSinceHalt = false;
  if (CWnd* view = followWindow ? CWnd::FromHandle(followWindow) : nullptr; view && view->IsWindow())
    view->PostMessage(midi::kFollowPause, 0, lastFollowWord);
}

}  // namespace qv::mididoc
