/*
 * Builds the menu of the MIDI frames, binds its command ids to the document's actions and carries
 * changes of the song out to views, frames and transport displays. A command enters through
 * OnCmdMsg, which makes the document current and opens a model scope before the handler bound by
 * MapCommands runs. Edits come back through UpdateViews, which closes frames whose track has gone,
 * passes velocity curves to a linked score and then tells the views and, for some hints, the
 * displays. The current document, the raw event default and the display list are file-level state
 * shared by all documents, and displays hear only from the current one.
 */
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

// Not owned. The destructor clears it when it points at the dying document, so Current() gives
// null instead of a dead pointer.
CMidDoc* g_current = nullptr;
// Read once by each new document's constructor and overwritten by SetRawEventMode of any document.
bool g_rawEventModeDefault = false;
// Stays empty until a caller hands one in; SetRawEventMode then changes the default without
// reporting it.
std::function<void(bool)> g_rawEventModeStore;
// Raw pointers, not owned: a display has to be removed before it is destroyed, since the notify
// loops call through them.
std::vector<IMidTransportDisplay*> g_displays;

// Command ids of the document's menus.
enum : UINT {
  ID_FILE_CLOSE = 57602,
  ID_FILE_SAVE = 57603,
  ID_FILE_SAVE_AS = 57604,
  ID_EDIT_DELETE = 57632,
  ID_EDIT_UNDO = 57643,
  ID_EDIT_REDO = 57644,
  // ID_SNAP_NOTHING and ID_SNAP_LAST bound the id range that MapCommands binds as a whole, so a
  // new snap id has to lie between them.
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
  // The four window ids run without gaps in the order of the view kinds 1 to 4; MapCommands
  // computes the kind from the distance to this first one.
  ID_WINDOW_PIANO_ROLL = 33131,
  ID_WINDOW_KARAOKE = 33134,
  ID_APP_EXIT = 57665,
};

// Divisions of a whole note per snap command (0: snapping off).
int SnapDivisions(UINT id) {
  // The ids do not rise with the divisions, hence a table and not a formula. Triplets have half as
  // many divisions again as the plain value: a whole note of 1920 ticks gives 1920 / 8 = 240 for
  // an eighth and 1920 / 12 = 160 for its triplet, three of which fill two eighths.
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

// Tells whether Save may write back to the path without asking for a name. Empty and missing paths
// and directories give false, and the error_code overloads keep a failing file system query from
// throwing.
bool ReadWritable(const std::string& path) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return false;
  const auto perms = std::filesystem::status(path, ec).permissions();
  // A failed status call yields perms::unknown, which has all permission bits set, so both bit
  // tests would pass without the check of ec.
  return !ec && (perms & std::filesystem::perms::owner_read) != std::filesystem::perms::none &&
         (perms & std::filesystem::perms::owner_write) != std::filesystem::perms::none;
}

// Text resource for SetRawEventMode's message; the number of changed notes is filled in.
constexpr UINT kMsgNotesPairedAgain = 24788;

// An unended note counts in both fields, so unended is never above notes.
struct NoteTally {
  int notes = 0, unended = 0;
};
// Counts the note-ons of all tracks, and those among them without a partner event. SetRawEventMode
// compares a tally from before the pairing with one from after it.
NoteTally TallyNotes(const midi::CMidSong& song) {
  NoteTally t;
  for (int i = song.GetFirstTrackIndex(); i != midi::kNoTrack; i = song.GetNextTrackIndex(i)) {
    const auto& events = song.GetTrack(i)->Events();
    // A position of 0 marks the end of the list, so an empty track adds nothing.
    for (midi::EventPos p = events.Head(); p; p = events.NextOf(p))
      if (const midi::CMidEvent* e = events.At(p); e->IsNoteOn()) {
        ++t.notes;
        t.unended += e->GetPartner() ? 0 : 1;
      }
  }
  return t;
}

}  // namespace

// ---- construction ----

std::vector<MenuItem> MidFrameMenu() {
  // The snap ids stand as plain numbers in SnapDivisions as well; the two places have to agree, or
  // an item would switch snapping off through the default case.
  constexpr UINT kFileOpen = 57601, kSnapWhole = 22402, kSnapHalf = 22403, kSnapQuarter = 22406, kSnapEighth = 22404,
                 kSnapEighthTriplet = 22405, kSnapSixteenth = 22407, kSnapSixteenthTriplet = 22408,
                 kSnapThirtySecond = 22409;
  // File > CD Writer: the application runs it, from every window.
  constexpr UINT kCmdCdWriter = 34103;
  // Built apart from the other menus because the recent-file entries are added in a loop, with
  // consecutive ids from kCmdMruFirst.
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
  // Entries that open a nested list carry id 0. Event filters, text sizes and ball frequencies are
  // ids counted from a first one, so each label is tied to its offset: Medium, for instance, is
  // kCmdTextSizeFirst + 2.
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

// An empty store leaves the earlier one in place, so a caller can change the default alone. The
// store is not called here, only when a document's mode is set.
void MidSetRawEventModeDefault(bool on, std::function<void(bool)> store) {
  g_rawEventModeDefault = on;
  if (store) g_rawEventModeStore = std::move(store);
}
bool MidRawEventModeDefault() { return g_rawEventModeDefault; }

// Null and repeated displays are ignored, so each display is told once per change and a single
// removal is enough.
void MidAddTransportDisplay(IMidTransportDisplay* display) {
  if (display && std::find(g_displays.begin(), g_displays.end(), display) == g_displays.end())
    g_displays.push_back(display);
}

// Removing a display that is not listed does nothing. It may be called from inside a notification,
// because the notify loops walk a copy of the list.
void MidRemoveTransportDisplay(IMidTransportDisplay* display) {
  g_displays.erase(std::remove(g_displays.begin(), g_displays.end(), display), g_displays.end());
}

// The context gets pointers to this document and its members, so it must not be used after the
// document is gone. They are set before ClearSong, the first call that works on the song.
CMidDoc::CMidDoc() : m_player(*this), m_recorder(*this) {
  m_ctx.hints = this;
  m_ctx.timer = this;
  m_ctx.names = &m_names;
  // With kNoChannelKey, channels of a new track that sit on disabled ports move to the lowest
  // enabled port.
  m_ctx.newTrackPorts = [this](int track) { ApplyDefaultPort(track, kNoChannelKey); };
  // A copy taken now: when another document changes the default later, this document keeps its
  // mode.
  m_ctx.rawEventMode = g_rawEventModeDefault;
  m_drumKit.LoadFromSettings();
  MakeCurrent();
  MidScopedDocument scope(m_ctx);
  m_ctx.song.ClearSong();
  MapCommands();
}

// Shuts down in order: input, player, song, then the displays if this document is the current one.
CMidDoc::~CMidDoc() {
  {
    MidScopedDocument scope(m_ctx);
    // Input and player stop while the song still has its events, so neither is left working on a
    // song that is being emptied.
    m_recorder.CloseInput();
    m_player.Stop(false);
    m_ctx.song.ClearSong();
  }
  // A document closing in the background leaves the displays alone, since they show another one.
  if (g_current == this) {
    NotifyDisplaysEmptied();
    MidShowConsole(false);
    g_current = nullptr;
  }
}

CMidDoc* CMidDoc::Current() { return g_current; }

// Sets the mode here and as the default of later documents, and reports it to the store. The song
// is touched only when the mode goes from on to off and rebuild is asked for; the overlapping
// notes are then resolved and the views reload once.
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
  // Kept because resolving may mark the document modified even if no note ends up different.
  const BOOL modified = IsModified();
  // While updates are suspended UpdateViews returns before it tells the views, so the many changes
  // of the pairing cause one reload and not one each. The old value is put back, not false,
  // because a caller may have suspended updates already.
  const bool suspended = m_ctx.updatesSuspended;
  m_ctx.updatesSuspended = true;
  m_ctx.song.ResolveAllNoteOverlaps();
  m_ctx.updatesSuspended = suspended;
  UpdateViews(nullptr, kHintTracksReloaded, nullptr);
  // Notes that disappeared plus notes that had no end before. With 10 notes, 2 of them unended,
  // and 9 left afterwards this gives 10 - 9 + 2 = 3.
  const int changed = before.notes - TallyNotes(m_ctx.song).notes + before.unended;
  if (changed == 0) {
    SetModifiedFlag(modified);
    return;
  }
  AfxMessageBox(FormatResString(kMsgNotesPairedAgain, {std::to_string(changed)}), MB_ICONINFORMATION);
}

// The direct input object is one for the whole program, so its echo has to be pointed at this
// document's output ports and channel at each switch. A changed output mask or echo channel
// reaches it through the next call.
void CMidDoc::MakeCurrent() {
  g_current = this;
  playback::CMidiDirectInput::Instance().SetEchoTarget(m_player.outputMask, echoChannel);
}

// Handlers bound in MapCommands run inside this scope, which is why most of them call the model
// without opening one. The scope ends when the call returns.
BOOL CMidDoc::OnCmdMsg(UINT id, int code, void* extra) {
  MakeCurrent();
  MidScopedDocument scope(m_ctx);
  return CDocument::OnCmdMsg(id, code, extra);
}

// Run once by the constructor. The handlers capture this, so they are valid just as long as the
// document. Update handlers only enable, check or name a menu item.
void CMidDoc::MapCommands() {
  // When SaveModified returns false the document stays open.
  MapCommand(ID_FILE_CLOSE, [this] {
    if (SaveModified()) OnCloseDocument();
  });
  MapCommand(ID_FILE_SAVE, [this] {
    const std::string path = GetPathName();
    // A file that is gone or not writable is passed as null, which takes the same way as Save As.
    DoSave(ReadWritable(path) ? path.c_str() : nullptr, TRUE);
  });
  MapUpdate(ID_FILE_SAVE, [this](CCmdUI* ui) { ui->Enable(IsModified()); });
  MapCommand(ID_FILE_SAVE_AS, [this] { DoSave(nullptr, TRUE); });
  MapCommand(ID_EDIT_UNDO, [this] {
    // Each log replays its last group into the other, which is what makes an undone step redoable.
    // A result of 1 reloads all views; the notes go back to a linked score in either case.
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
    // The mark is derived from the snap in ticks, not from the last command. With a whole note of
    // 1920 ticks, Eighth Triplet is checked while the snap is 1920 / 12 = 160. Testing d for 0
    // first also keeps Nothing from dividing by zero.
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
    // The copy comes first and has to succeed: if the clipboard cannot be filled, nothing is
    // deleted and the document is not marked modified.
    if (MidCopyToClipboard(m_ctx.song, kNoTime) && m_ctx.song.DeleteSelectedEvents(true)) SetModifiedFlag(TRUE);
  });
  for (const UINT id : {midviews::kCmdEditCopy, midviews::kCmdEditCut})
    MapUpdate(id, [this](CCmdUI* ui) { ui->Enable(m_ctx.song.Selection().Head() != 0); });
  // The time and velocity texts are the program's: every view shows the new one.
  const auto format = [this](UINT id, auto set, auto checked) {
    // The handlers outlive this call, so set and checked are captured by value. set() tells
    // whether the value really changed; choosing the format already in use sends no hint.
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
    // showConsole holds the user's own choice. The drum kit shows the console without changing it,
    // so the choice can be restored when the kit goes off.
    showConsole = !showConsole;
    MidShowConsole(showConsole);
  });
  MapUpdate(ID_PLAYBACK_CONSOLE, [this](CCmdUI* ui) { ui->SetCheck(showConsole ? 1 : 0); });
  MapCommand(ID_TOGGLE_PLAY, [this] { PostTogglePlay(); });
  MapCommand(ID_REFRESH_MIDI, [this] { RefreshMidiFromScore(true, true); });
  MapUpdate(ID_REFRESH_MIDI, [this](CCmdUI* ui) { ui->Enable(IsPerformance()); });
  MapCommand(ID_PLAY, [this] { Play(); });
  MapUpdate(ID_PLAY, [this](CCmdUI* ui) {
    // CanStartTransport refuses while something runs unpaused, so the running player needs its own
    // term to keep the item usable for pausing.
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
  // The bar's Play asks for a refresh, so a performance is converted from its score again first;
  // the menu's Play goes through Play() instead.
  MapCommand(playback::kTransportPlay, [this] { TogglePlay(true); });
  MapCommand(playback::kTransportRecord, [this] { ToggleRecordArm(kNoTrack); });
  MapCommand(ID_RECORD, [this] { ToggleRecordArm(kNoTrack); });
  for (UINT id : {ID_RECORD, ID_RECORD_NEW_TRACK})
    MapUpdate(id, [this](CCmdUI* ui) {
      // At least one input device has to be enabled, and nothing may be running unpaused.
      ui->Enable(m_recorder.inputMask != 0 && !IsRunningUnpaused());
      ui->SetCheck(m_recordArmed ? 1 : 0);
    });
  // A piano roll on a track made after the last one, armed to record into it.
  MapCommand(ID_RECORD_NEW_TRACK, [this] {
    // TrackSlots is the first index past the existing slots, and OpenView makes a track when given
    // an index past the end.
    const int slot = m_ctx.song.TrackSlots();
    // Any result but 1 means that no view was opened, so recording is not armed.
    if (OpenView(kViewKindPianoRoll, slot) != 1) return;
    // If the new track did not land in the expected slot, the last track is taken.
    const int track = m_ctx.song.GetTrack(slot) ? slot : m_ctx.song.GetLastTrackIndex();
    ToggleRecordArm(track);
  });
  MapCommand(ID_STEP_TIME_RECORD, [this] {
    // The program is asked for only when step time was switched on, not when it was switched off.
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
    // An empty song has no time range to select from; an end of kNoTime counts as none too.
    const std::uint32_t end = m_ctx.song.GetEndTime();
    ui->Enable(end > 0 && end != kNoTime);
  });
  MapCommand(ID_PROGRAM_CHANGE, [this] {
    // The cursor is signed and the dialog's time unsigned: without the clamp a cursor of -1 would
    // become 4294967295.
    ShowProgramChangeDialog(CommandTrack(), static_cast<std::uint32_t>(std::max(m_ctx.cursorStart, 0)),
                            CommandChannel());
  });
  MapUpdate(ID_PROGRAM_CHANGE, [this](CCmdUI* ui) { ui->Enable(!IsRunningUnpaused()); });
  MapCommand(ID_TRACK_PROPERTIES, [this] { ShowTrackPropertiesDialog(CommandTrack()); });
  MapCommand(ID_DRUM_KIT_DEFINITION, [this] { ShowDrumKitDialog(); });
  MapUpdate(ID_METRONOME, [this](CCmdUI* ui) {
    // The metronome can be switched only between arming and the start of the take.
    ui->Enable(m_recordArmed && !IsPlayingOrRecording());
    ui->SetCheck(m_recorder.metronome ? 1 : 0);
  });
  MapCommand(ID_SYNCHRO_START, [this] { ToggleSynchroStart(); });
  MapUpdate(ID_SYNCHRO_START, [this](CCmdUI* ui) {
    // The synchronised start and the external timer exclude each other, so this item is off while
    // the external timer is on.
    ui->Enable(m_recordArmed && !IsPlayingOrRecording() && !m_player.externalTimer);
    ui->SetCheck(m_recorder.synchronisedStart ? 1 : 0);
  });
  MapCommand(ID_EXTERNAL_TIMER, [this] { ToggleExternalTimer(); });
  MapUpdate(ID_EXTERNAL_TIMER, [this](CCmdUI* ui) {
    // The kit's keys time a take themselves, so the external timer is not offered while the kit is
    // active.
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
  // Kind 0 makes OpenNewView ask for the kind and the track.
  for (UINT id : {ID_WINDOW_NEW, ID_NEW_MIDI_VIEW}) MapCommand(id, [this] { OpenNewView(false, 0, kNoTrack); });
  // Window > Piano Roll .. Karaoke View: that kind for the active view's track.
  for (UINT id = ID_WINDOW_PIANO_ROLL; id <= ID_WINDOW_KARAOKE; ++id)
    MapCommand(id, [this, id] {
      // Without an active MIDI view the track is kNoTrack, and OpenNewView asks where the kind
      // needs one.
      const midviews::CMidViewCore* active = ActiveView();
      // Command 33132 gives 33132 - 33131 + 1 = 2, the event list.
      OpenNewView(false, static_cast<int>(id - ID_WINDOW_PIANO_ROLL) + kViewKindPianoRoll,
                  active ? active->m_track : kNoTrack);
    });
  MapUpdate(ID_VELOCITY_DURATION, [this](CCmdUI* ui) { ui->Enable(m_ctx.song.Selection().Head() != 0); });
}

// Works on the armed state, not on the kit's: if recording is armed in whatever way, the kit is
// cleared and recording disarmed. Otherwise the kit is activated and recording armed.
void CMidDoc::ToggleDrumKitRecording() {
  if (m_recordArmed) {
    m_drumKit.Clear();
    ToggleRecordArm(kNoTrack);
    // Puts the console back to the user's menu choice, since the kit may have shown it regardless.
    if (AfxGetMainWnd()) MidShowConsole(showConsole);
    return;
  }
  // The kit's own keys time the take.
  m_player.externalTimer = false;
  // The kit plays on the lowest enabled port; its notes reach a take as
  // input, on the drum channel of the view's track.
  m_drumKit.Activate(true, m_player.outputMask);
  // A take records on the drum channel only while the kit plays, so the kit has to be active
  // before arming picks the channel.
  if (!ToggleRecordArm(kNoTrack)) return;
  // The console shows while the kit plays.
  if (AfxGetMainWnd()) MidShowConsole(true);
}

void CMidDoc::ViewOpenTrack(int track) {
  if (CWinApp* app = AfxGetApp(); app && m_ctx.song.GetTrack(track)) MidOpenPianoRoll(*app, *this, track);
}

// False hands the key back to the view, which is the case whenever the kit is off. GetKeyState
// returns a negative value while a key is held down.
bool CMidDoc::ViewDrumKey(unsigned key, unsigned flags, bool down) {
  if (!m_drumKit.IsActive()) return false;
  const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  return down ? m_drumKit.PlayKey(key, flags, shift, ctrl, this) : m_drumKit.ReleaseKey(key, shift, ctrl, this);
}

void CMidDoc::ShowVelocityDurationDialog() {
  midviews::CVelocityDurationDlg dlg(AfxGetMainWnd());
  // 100 % on both sides means unchanged, so confirming the dialog as it opens does nothing.
  dlg.velocityPercent = 100;
  dlg.durationPercent = 100;
  dlg.fixedSide = 0;
  if (dlg.DoModal() != IDOK) return;
  // A velocity of 0 % leaves the velocities alone (scaled, every note would
  // sound at velocity 1).
  const int velocityPercent = dlg.velocityPercent == 0 ? 100 : dlg.velocityPercent;
  // Returning here keeps an empty edit out of the song and the score.
  if (velocityPercent == 100 && dlg.durationPercent == 100) return;
  // Needed when the method is called other than through OnCmdMsg, which opens a scope of its own.
  MidScopedDocument scope(m_ctx);
  m_ctx.song.ScaleSelectedNotes(true, nullptr, velocityPercent, dlg.durationPercent,
                                static_cast<CMidSong::ScaleAnchor>(dlg.fixedSide), false);
  WriteTracksToScore(kAllTracks);
}

// ---- views and titles ----

std::string CMidDoc::GetTitleBase(bool keepExtension) const {
  const std::string title = GetTitle();
  if (keepExtension) return title;
  const auto dot = title.find_last_of('.');
  // Only the last extension is cut: "a.b.mid" becomes "a.b", and a title without a dot is returned
  // whole.
  return dot == std::string::npos ? title : title.substr(0, dot);
}

// Gives "song.mid: OVERVIEW" for the title "song.mid" and the overview's suffix. RetitleFrames
// looks for this colon later, so the separator has to stay the same in both.
void CMidDoc::BuildTitle(CFrameWnd* frame, const char* suffix) const {
  if (!frame) return;
  std::string text = GetTitleBase(true);
  if (suffix) text += std::string(": ") + suffix;
  frame->SetWindowText(text);
}

void CMidDoc::RetitleFrames() {
  for (CView* v : Views()) {
    // Null for a view that is not a MIDI view; its frame is still retitled, without the overview
    // suffix.
    auto* mv = dynamic_cast<midviews::CMidViewCore*>(v);
    CFrameWnd* frame = v->GetParentFrame();
    if (!frame) continue;
    // What follows the first ":" (the track's name) stays.
    const std::string text = frame->GetWindowText();
    const auto colon = text.find(':');
    // With the new title "new.mid", a frame named "old.mid: Bass" becomes "new.mid: Bass".
    if (colon != std::string::npos) frame->SetWindowText(GetTitleBase(true) + text.substr(colon));
    else BuildTitle(frame, mv && mv->m_track == kNoTrack ? kOverviewTitleSuffix : nullptr);
    if (v->IsWindow()) v->Invalidate();
  }
}

// Finishes a freshly filled document: path and title first, then the unmodified state, the channel
// settings and the ports, and last the word to the displays. MakeCurrent has to come before that,
// because displays are told nothing by a document that is not current.
void CMidDoc::SetUpViews(const std::string& path) {
  MakeCurrent();
  // Calls the base class directly, past this class's own SetPathName; FALSE keeps the file out of
  // the recent list. An empty path leaves the name as it is.
  if (!path.empty()) CDocument::SetPathName(std::filesystem::absolute(path).string(), FALSE);
  // A format 1 song keeps its timing on track 0.
  if (m_ctx.song.format == 1 && m_ctx.song.CountTracks() > 0)
    if (CMidTrack* t = m_ctx.song.GetTrack(0)) t->SetFlags(t->Flags() | CMidTrack::kTempoTrack);
  RetitleFrames();
  // Comes after the track flag above is set, so that preparing the song does not count as an edit.
  SetModifiedFlag(FALSE);
  ResetChannelSettings();
  ApplyDefaultPortToAll();
  showTransportBar = true;
  NotifyDisplays(kHintTransport);
}

// Takes a hint through fixed steps: close frames, note a deferral, pass curves to the score, then
// tell views and displays. Frames go first so that no view is asked to draw a track that no longer
// exists.
void CMidDoc::UpdateViews(const void* sender, int hint, const CMidUpdateHint* record) {
  MakeCurrent();
  MidScopedDocument scope(m_ctx);
  if ((hint == kHintTrackRemoved && !m_deferFrameClosing) || hint == kHintTracksReloaded)
    CloseFrames(hint, record ? record->track : kNoTrack);
  // From here on removed tracks leave their frames open, until a kHintTracksReloaded closes the
  // frames past the new track count and ends the deferral.
  if (hint == kHintDeferFrameClosing) m_deferFrameClosing = true;
  // A velocity curve of the controller view: the score's notes take the
  // new velocities too.
  if (hint == kHintCurveApplied)
    WriteTracksToScore(record != nullptr && record->track != midi::kNoTrack ? record->track : kAllTracks);
  if (hint == kHintTracksReloaded) m_deferFrameClosing = false;
  // Suspending holds back only the notifications below; frame closing, the deferral flag and the
  // score's velocities have been dealt with already.
  if (m_ctx.updatesSuspended) return;
  // Lives on the stack for this one call, so a view must copy what it needs and not keep the
  // pointer.
  CMidHintObject object(record);
  // The sender comes as an untyped pointer and is cast straight back, so it has to be null or have
  // been a CView pointer; one to another base class of the view could hold a different address.
  UpdateAllViews(static_cast<CView*>(const_cast<void*>(sender)), hint, &object);
  // The console keeps one strip per voice, named by its track, and its
  // position bar runs to the song's end, which an event edit can move.
  if (hint == kHintTrackAdded || hint == kHintTrackRemoved || hint == kHintTracksReloaded || hint == kHintTrackName ||
      MidIsEventEditHint(hint))
    NotifyDisplays(hint);
}

// After a removal the views of exactly that track close. After a reload those past the end do:
// with 5 tracks left, a view on track 5 closes and one on track 4 stays.
void CMidDoc::CloseFrames(int hint, int track) {
  // Frames are collected first and destroyed afterwards, because destroying one takes its views
  // out of the list being walked.
  std::vector<CFrameWnd*> frames;
  const int count = m_ctx.song.CountTracks();
  for (CView* v : Views()) {
    auto* mv = dynamic_cast<midviews::CMidViewCore*>(v);
    // An all-tracks view carries kNoTrack, which lies past the track count, so it stays open on a
    // reload only if ClosesWithTrack says no.
    if (!mv || !mv->ClosesWithTrack()) continue;
    const bool close = hint == kHintTrackRemoved ? mv->m_track == track : mv->m_track >= count;
    CFrameWnd* frame = v->GetParentFrame();
    // Several views can share a frame; it is listed once, or it would be destroyed twice.
    if (close && frame && std::find(frames.begin(), frames.end(), frame) == frames.end()) frames.push_back(frame);
  }
  for (CFrameWnd* f : frames) {
    // An MDI child has to be destroyed through its MDI client, which keeps track of the active
    // child and the window list; other frames are destroyed directly.
    if (auto* child = dynamic_cast<CMDIChildWnd*>(f)) child->MDIDestroy();
    else f->DestroyWindow();
  }
}

void CMidDoc::NotifyDisplays(int hint) {
  if (g_current != this) return;
  const std::vector<IMidTransportDisplay*> displays = g_displays;  // a display may go away meanwhile
  // Each copied pointer is looked up in the live list before the call, so a display removed by an
  // earlier one's handler is compared but never called.
  for (IMidTransportDisplay* d : displays)
    if (std::find(g_displays.begin(), g_displays.end(), d) != g_displays.end()) d->OnDocumentUpdate(*this, hint);
}

// Has to run while g_current still points at this document, which is why the destructor clears
// g_current only afterwards.
void CMidDoc::NotifyDisplaysEmptied() {
  if (g_current != this) return;
  const std::vector<IMidTransportDisplay*> displays = g_displays;
  for (IMidTransportDisplay* d : displays)
    if (std::find(g_displays.begin(), g_displays.end(), d) != g_displays.end()) d->OnDocumentEmptied(*this);
}

}  // namespace qv::mididoc
