// The MIDI document's editing dialogs: each is filled from the song, and
// what it returns is carried out on the song as one undo step.

#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

#include "midi/doc/mid_console.h"
#include "midi/doc/mid_doc.h"
#include "midi/doc/mid_templates.h"
#include "midi/model/mid_clipboard.h"
#include "midi/model/mid_journal.h"
#include "midi/model/mid_time.h"
#include "midi/model/mid_track.h"
#include "midi/playback/midi_input.h"
#include "midi/views/drum_kit_dialog.h"
#include "midi/views/drum_pattern_dialog.h"
#include "midi/views/instrument_names.h"
#include "midi/views/instrument_settings_dialog.h"
#include "midi/views/karaoke_view.h"
#include "midi/views/midi_dialogs.h"
#include "midi/views/midi_edit_dialogs.h"
#include "midi/views/midi_edit_rules.h"
#include "midi/views/overview.h"
#include "midi/views/pickers.h"
#include "midi/views/view_rules.h"
#include "platform/core/profile.h"
#include "platform/core/resources.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/win_app.h"

namespace qv::mididoc {

using namespace qv::midi;

namespace {

// Passed together with kTrackNameMax to GetDisplayName wherever a dialog here lists tracks, so the
// new-view, paste and select dialogs name a track alike.
constexpr unsigned kTrackNameFlags = 6;
constexpr std::size_t kTrackNameMax = 128;
constexpr int kHintTrackChanged = 26;
constexpr const char* kCantCreateView = "Can't create view";
constexpr std::uint32_t kAppTitleString = 57344;
constexpr const char* kRefreshQuestion =
    "The MIDI data of this score was edited. Converting the score again replaces the edits.\n\n"
    "Save the edited MIDI data as a MIDI file first, refresh it from the score, or keep it as it is?";

// The refresh question in the program's box: three labelled buttons under
// the application's title.
CMidDoc::RefreshChoice AskRefreshQuestion(bool defaultRefresh) {
  using Choice = CMidDoc::RefreshChoice;
  // A view may still hold the mouse capture when the question comes up; without releasing it the
  // mouse would keep going to that view instead of the box.
  ReleaseCapture();
  QMessageBox box(AfxGetMainWnd() ? AfxGetMainWnd()->GetWidget() : nullptr);
  box.setWindowTitle(QString::fromStdString(TryLoadResString(kAppTitleString).value_or("")));
  box.setText(QString::fromUtf8(kRefreshQuestion));
  box.setIcon(QMessageBox::Question);
  // Save and Refresh share the accept role, so the role cannot tell them apart; the answer is read
  // by comparing the clicked button's pointer.
  QPushButton* save = box.addButton(QStringLiteral("Save as MIDI"), QMessageBox::AcceptRole);
  QPushButton* refresh = box.addButton(QStringLiteral("Refresh and Continue"), QMessageBox::AcceptRole);
  QPushButton* keep = box.addButton(QStringLiteral("Keep MIDI"), QMessageBox::RejectRole);
  box.setDefaultButton(defaultRefresh ? refresh : save);
  // Escape and the window's close box count as Keep MIDI, so leaving the question unanswered never
  // discards edits.
  box.setEscapeButton(keep);
  box.exec();
  if (box.clickedButton() == save) return Choice::SaveAsMidi;
  if (box.clickedButton() == refresh) return Choice::Refresh;
  // Keep, and a box that ended with no button, both come here. It is the one answer after which
  // the caller leaves the song untouched.
  return Choice::KeepMidi;
}
// The width of a track's channel map and the number of channel keys per output port. Channel slots
// run 0 to 15.
constexpr int kChannels = 16;
// Programs 0..127; a value past them is not set.
constexpr int kPrograms = 128;
// One port for each bit of the 32-bit output mask.
constexpr int kOutputPorts = 32;
// The library's metronome commands (the top byte; the value in bits 8-23).
constexpr std::uint32_t kCmdMetronomePort = 0x8A, kCmdMetronomeChannel = 0x8B, kCmdMetronomePrimaryVolume = 0x8C,
                        kCmdMetronomeSecondaryVolume = 0x8D, kCmdMetronomePrimaryKey = 0x8E,
                        kCmdMetronomeSecondaryKey = 0x8F, kCmdMetronomeLeadIn = 0x90, kCmdMetronomeBeats = 0x92;
// Already a complete message: it is sent as it stands and does not go through MetronomeCommand.
constexpr std::uint32_t kMetronomeSwitch = 0x91000600;
// Bits of the beats command's value; RecordBeatFlags joins them, so both beats on gives 6.
constexpr std::uint32_t kPrimaryBeatFlag = 2, kSecondaryBeatFlag = 4;

// The song's grid step for the dialogs' time bars: a whole note with
// snapping off.
std::int64_t SnapStep(const CMidDocContext& c) {
  // MidGetSnap takes no document, so the grid is shared, while the fallback length comes from the
  // given document's resolution.
  const std::uint32_t snap = MidGetSnap();
  return snap ? snap : c.wholeNoteTicks;
}

constexpr std::int64_t kMicrosPerMinute = 60'000'000;
// A quarter of a million microseconds: a whole note is four quarters, so ticks a second are
// whole-note ticks * 250,000 / microseconds per quarter. With 384 ticks and 500,000 us that is
// 192.
constexpr std::uint64_t kMicrosPerQuarterWhole = 250'000;
// Stands in when the document has no whole-note length yet, which also keeps the divisor of
// RescaleSongTimes from being zero.
constexpr std::uint32_t kDefaultQuarterTicks = 96;
// Signature denominators are kept as powers of two, so 2 means quarters, 0 whole notes and 3
// eighths.
constexpr int kQuarterPower = 2;
constexpr int kHintSongTiming = 17;
constexpr int kHintMeasureMarks = 7;

// Beats of the signature's denominator a minute, from a quarter's length.
int BeatTempo(std::uint32_t usPerQuarter, int power) {
  // A tempo of zero means none was found. The 0 returned guards the division, and the dialog code
  // takes a tempo of 0 as nothing to set.
  if (usPerQuarter == 0) return 0;
  // Adding half the divisor rounds to the nearest quarter count instead of cutting off: 500,000 us
  // gives 120, and 600,001 us gives 100 rather than 99.
  const std::int64_t quarters = (kMicrosPerMinute + usPerQuarter / 2) / usPerQuarter;
  // Keeps the shift below within 0 to 4 bits whatever the signature event holds. At 120 quarters a
  // minute, power 3 gives 240 eighths and power 1 gives 60 halves.
  power = std::clamp(power, 0, 6);
  return static_cast<int>(power < kQuarterPower ? quarters >> (kQuarterPower - power)
                                                : quarters << (power - kQuarterPower));
}

// The way back from BeatTempo: 60 halves a minute become 120 quarters, 240 eighths become 120. The
// right shift drops a remainder, so 121 eighths give 60 quarters, and one eighth a minute gives 0,
// which the caller must reject.
std::int64_t QuarterTempo(int beats, int power) {
  power = std::clamp(power, 0, 6);
  return power < kQuarterPower ? std::int64_t{beats} << (kQuarterPower - power) : beats >> (power - kQuarterPower);
}

// The resolution before a time-base change; undoing and redoing swap it
// with the document's.
class TimeBaseSnapshot : public CMidSnapshot {
 public:
  // Takes the whole-note length in force before the change, so it has to be built before
  // MidSetWholeNoteTicks is called.
  explicit TimeBaseSnapshot(std::uint32_t wholeNoteTicks) : m_whole(wholeNoteTicks) {}
  // Serves undo and redo alike: each call installs the kept resolution and keeps the one it
  // replaced. Event times are not touched here; they come back through the changes that
  // RescaleSongTimes journals in the same group.
  void UndoSnapshot() override {
    // The snapshot holds no document of its own and works on the current one. With none current it
    // returns before the swap, so the kept value stays usable.
    CMidDocContext* c = MidCurrentDoc();
    if (!c) return;
    const std::uint32_t now = c->wholeNoteTicksStart;
    MidSetWholeNoteTicks(m_whole);
    m_whole = now;
    // Computed only after the new whole-note length is set, in the same order as in the file
    // settings dialog.
    c->song.division = c->song.ComputeDivision();
    // Ticks a second follow the resolution at the song's tempo.
    std::uint32_t usPerQuarter = 0;
    // Reads the tempo at time 0. The variable starts at 0, so a song that yields no tempo leaves
    // the tick rate as it was instead of dividing by zero.
    c->song.GetTempoAt(usPerQuarter, 0);
    if (usPerQuarter)
      c->ticksPerSecond = c->ticksPerSecondStart = static_cast<std::uint32_t>(
          (std::uint64_t{c->wholeNoteTicks} * kMicrosPerQuarterWhole + usPerQuarter / 2) / usPerQuarter);
    // Comes last, when resolution, division and tick rate agree again.
    c->UpdateSongExtent();
  }

 private:
  // The resolution not in force at the moment: the old one after the change, the new one after an
  // undo.
  std::uint32_t m_whole;
};

// Moves every event to the same musical place under a new resolution (whole
// notes of `from` ticks become whole notes of `to`), journaled.
void RescaleSongTimes(CMidSong& song, std::uint32_t from, std::uint32_t to) {
  // Pairs each event with its new time. The pointers stay good because nothing is added to or
  // removed from the tracks between the two passes.
  std::vector<std::pair<CMidEvent*, std::int64_t>> moves;
  // The walk ends on a negative index as well as on kNoTrack.
  for (int i = song.GetFirstTrackIndex(); i >= 0 && i != kNoTrack; i = song.GetNextTrackIndex(i)) {
    CMidTrack* t = song.GetTrack(i);
    if (!t) continue;
    for (midi::EventPos p = t->Events().Head(); p; p = t->Events().NextOf(p)) {
      CMidEvent* e = t->Events().At(p);
      const std::int64_t at = e->GetAbsoluteTime();
      // Scales in 64 bits and rounds to the nearest tick. From 384 to 1920, time 100 becomes 500;
      // from 1920 to 384, time 502 becomes 100. Going to a coarser resolution can put neighbouring
      // events on one tick, so the rescaling is not reversible by arithmetic, and undo depends on
      // the journal.
      moves.emplace_back(e, (at * to + from / 2) / from);
    }
  }
  // All new places are taken first: a note-off's time counts from its
  // note-on, which moves before it.
  for (const auto& [e, at] : moves) {
    // Has to precede the new time, since the journal must record the event as it was.
    e->JournalChange(nullptr);
    e->SetAbsoluteTime(at);
  }
}

// The largest ticks per quarter the file settings dialog accepts; a larger entry leaves the time
// base unchanged.
constexpr std::uint32_t kMaxQuarterTicks = 0x7FFF;
// Shifts a key of -7 to 7 accidentals to a picker index of 0 to 14: two flats, -2, is index 5.
constexpr int kKeyOffset = 7;
constexpr std::uint8_t kMinorBit = 0x20;
// Values of a measure's jumpThen, telling what follows the jump. They are compared as whole
// values, not tested as bits, so one of them holds at a time.
constexpr std::uint16_t kThenFine = 0x10, kThenSegno = 0x20, kThenCoda = 0x40;

// The repeat, ending and jump marks of two measures as they were; undoing
// and redoing swap them with the map's.
class MeasureMarksSnapshot : public CMidSnapshot {
 public:
  // Indexes outside the map are left out, so the snapshot may keep fewer measures than it was
  // given.
  explicit MeasureMarksSnapshot(const CMeasureMap& map, std::initializer_list<int> indexes) {
    for (int i : indexes)
      if (map.IsValid(i)) m_marks.push_back({i, map.GetMeasure(i)});
  }
  void UndoSnapshot() override {
    CMidDocContext* c = MidCurrentDoc();
    if (!c) return;
    for (auto& [index, kept] : m_marks)
      if (CMidMeasure* m = c->measureMap.GetAt(index)) {
        // A copy of the measure is needed because the next line overwrites its marks, and those
        // are what the snapshot must keep for the opposite step.
        const CMidMeasure now = *m;
        CopyMarks(kept, *m);
        CopyMarks(now, kept);
      }
  }
  // Copies the marks alone. Start, length, key, meter and tick rate stay with the target, so
  // swapping marks cannot disturb the map's timing.
  static void CopyMarks(const CMidMeasure& from, CMidMeasure& to) {
    to.flags = from.flags;
    to.endingPasses = from.endingPasses;
    to.passes = from.passes;
    to.jumpThen = from.jumpThen;
    to.jumpPass = from.jumpPass;
    to.jumpTarget = from.jumpTarget;
  }

 private:
  // Measure index with the measure as kept. The whole measure is stored, though only the fields
  // named in CopyMarks are ever read back.
  std::vector<std::pair<int, CMidMeasure>> m_marks;
};

// The bit operators widen to int, and the cast brings the result back to the eight bits of the
// flags. Bits other than the given flag pass through.
std::uint8_t WithFlag(std::uint8_t flags, std::uint8_t flag, bool on) {
  return static_cast<std::uint8_t>(on ? flags | flag : flags & ~flag);
}
// Where the device masks are kept, and the library's output-device command.
constexpr const char* kDevicesSection = "Midi Devs";
constexpr const char* kInputDevicesKey = "InpDevs";
constexpr const char* kOutputDevicesKey = "OutDevs";
constexpr std::uint32_t kCmdOutputDevices = 0x99000000;

}  // namespace

// Adds a track at the end, blank or as a copy of `source`, and returns its index or kNoTrack. A
// source that does not exist gives a blank track. The journal group makes adding and pasting one
// step; callers such as the track properties dialog have a group of their own open around it.
int CMidDoc::AppendTrack(int source) {
  MidScopedDocument scope(m_ctx);
  MidJournalGroup group;
  std::vector<std::uint8_t> copy;
  if (source != kNoTrack && m_ctx.song.GetTrack(source)) {
    // The clipboard block is built from the song's selection, so the source's events are selected
    // just for the copy and then cleared. A selection the user had is not restored.
    m_ctx.song.SelectAllEvents(source, source, kAllEvents);
    copy = MidBuildClipboardBlock(m_ctx.song, 0);
    m_ctx.song.ClearSelection(nullptr);
  }
  const int added = m_ctx.song.AddTrack(copy.empty(), kNoTrack, false, true);
  // The index is checked by looking the track up, so a refused track is reported as kNoTrack and
  // nothing is pasted.
  if (!m_ctx.song.GetTrack(added)) return kNoTrack;
  if (!copy.empty()) {
    // The pasted events arrive selected or not as the paste leaves them; the clear after it makes
    // sure the song ends without a selection.
    MidPasteBlock(m_ctx.song, copy, added, 0, 0);
    m_ctx.song.ClearSelection(nullptr);
    // The copy plays on the original's channels (pasting gave it free ones).
    CMidTrack* to = m_ctx.song.GetTrack(added);
    // Looked up again by index rather than kept from before AddTrack, which may change the song's
    // track storage.
    const CMidTrack* from = m_ctx.song.GetTrack(source);
    for (int c = 0; c < kChannels; ++c) to->SetChannelMap(c, from->ChannelMap(c));
  }
  return added;
}

namespace {

// The lowest and highest key a transposition of the track moves (-1, -1
// when none): every keyed event but a note's end, which follows its start.
std::pair<int, int> TransposedKeys(const CMidTrack& track) {
  // -1 means no key seen yet. The minimum needs a test for it, while the maximum works from it
  // unaided, as real keys are above it.
  std::pair<int, int> keys{-1, -1};
  for (midi::EventPos p = track.Events().Head(); p; p = track.Events().NextOf(p)) {
    const CMidEvent* e = track.Events().At(p);
    const int key = e->GetKey();
    // A key of 0 is read as an event without a key. An event with a start partner is a note's end
    // and is skipped, as its key follows the start's.
    if (key == 0 || e->GetStartPartner()) continue;
    keys.first = keys.first < 0 ? key : std::min(keys.first, key);
    keys.second = std::max(keys.second, key);
  }
  return keys;
}

}  // namespace

// Returns the dialog's action so that the caller knows what was chosen, or kNone on cancel or when
// the track is missing. Changes are made inside one journal group, which closes before the views
// are told; opening a view comes after both.
int CMidDoc::ShowTrackPropertiesDialog(int index) {
  MakeCurrent();
  MidScopedDocument scope(m_ctx);
  CMidTrack* track = m_ctx.song.GetTrack(index);
  if (!track) return midviews::CTrackPropertiesDlg::kNone;
  midviews::CTrackPropertiesDlg dlg(AfxGetMainWnd());
  dlg.name = track->GetTrackName();
  dlg.muted = track->Flags() & CMidTrack::kMuted;
  dlg.tempoTrack = track->Flags() & CMidTrack::kTempoTrack;
  // A format 0 song is a single track, so the dialog must not offer another one.
  dlg.newTrackBlocked = m_ctx.song.format == 0;
  dlg.transportBusy = m_player.IsRunning() || m_recorder.IsRunning();
  dlg.trackNumber = index;
  // Gives the dialog the key range with which it can limit the transposition. The range is
  // measured again before transposing.
  std::tie(dlg.lowestKey, dlg.highestKey) = TransposedKeys(*track);
  if (dlg.DoModal() != IDOK) return midviews::CTrackPropertiesDlg::kNone;
  // The dialog may have been open while the song changed under it.
  track = m_ctx.song.GetTrack(index);
  if (!track) return midviews::CTrackPropertiesDlg::kNone;
  using D = midviews::CTrackPropertiesDlg;
  // Set only by a real difference, so pressing OK on unchanged values neither marks the document
  // modified nor redraws.
  bool changed = false;
  {
    MidJournalGroup group;
    if (dlg.action == D::kDelete) {
      changed = m_ctx.song.RemoveTrack(index, true, true) != kNoTrack;
    } else {
      // New Track and Duplicate Track append a track; the dialog's values
      // are for it.
      if (dlg.action == D::kNew || dlg.action == D::kDuplicate) {
        // From here `track` and `index` mean the appended track, so name, flags and transposition
        // below apply to it and leave the original alone.
        const int added = AppendTrack(dlg.action == D::kDuplicate ? index : kNoTrack);
        track = m_ctx.song.GetTrack(added);
        if (!track) return D::kNone;
        index = added;
        changed = true;
      }
      // The Tempo box only shows the flag: the tempo lives in track 0, and a
      // copy of it appended at the end is an ordinary track.
      std::uint16_t flags = track->Flags() & ~(CMidTrack::kMuted | CMidTrack::kTempoTrack);
      if (dlg.muted) flags |= CMidTrack::kMuted;
      if (index == 0) flags |= CMidTrack::kTempoTrack;
      // Compared against the track being edited. For a duplicate that is the copy, so a name the
      // copy lacks is written even if the user typed nothing.
      if (dlg.name != track->GetTrackName()) {
        track->SetTrackName(dlg.name, true);
        changed = true;
      }
      if (flags != track->Flags()) {
        track->SetFlags(flags);
        changed = true;
      }
      // Measured on the track as it is now: it may be the appended one, or may have changed while
      // the dialog was open. A transposition that would not keep these keys is skipped whole, not
      // shortened.
      const auto [lowest, highest] = TransposedKeys(*track);
      if (dlg.transpose != 0 && midviews::TranspositionKeepsKeys(dlg.transpose, lowest, highest)) {
        m_ctx.song.TransposeAndShift(dlg.transpose, 0, index, index, kAllEvents, 0, kNoTime, false);
        changed = true;
      }
    }
  }
  if (changed) {
    SetModifiedFlag(TRUE);
    m_ctx.UpdateSongExtent();
    CMidUpdateHint record;
    // Hints carry the track in a signed byte, so the index is narrowed here; the same is done
    // wherever a track is announced as added.
    record.track = static_cast<std::int8_t>(index);
    if (dlg.action == D::kNew || dlg.action == D::kDuplicate) UpdateViews(nullptr, kHintTrackAdded, &record);
    else if (dlg.action != D::kDelete) UpdateViews(nullptr, kHintTrackChanged, nullptr);
  }
  // Runs whether or not anything changed, so edits made together with an open button are applied
  // before the view appears.
  if (dlg.action == midviews::CTrackPropertiesDlg::kOpenPianoRoll) OpenView(kViewKindPianoRoll, index);
  else if (dlg.action == midviews::CTrackPropertiesDlg::kOpenEventList) OpenView(kViewKindEventList, index);
  return dlg.action;
}

// Puts a program change into the track at the chosen time. `time` and `channel` are only the
// dialog's starting values; a channel outside 0 to 15 selects the track's first channel. Returns
// true only if the song was changed.
bool CMidDoc::ShowProgramChangeDialog(int index, std::uint32_t time, int channel) {
  MakeCurrent();
  MidScopedDocument scope(m_ctx);
  CMidTrack* track = m_ctx.song.GetTrack(index);
  if (!track) return false;
  midviews::CProgramChangeDlg dlg(AfxGetMainWnd());
  dlg.track = index;
  // The first channel is counted from 1 (0: none).
  dlg.choice.channel = channel >= 0 && channel < kChannels ? channel : std::max(track->GetFirstChannel() - 1, 0);
  for (int c = 0; c < kChannels; ++c)
    dlg.choice.programTable[static_cast<std::size_t>(c)] =
        static_cast<std::uint8_t>(std::clamp(track->GetProgramAt(c, time), 0, 127));
  // The program shown is that of the channel chosen above, so the table must be filled first.
  dlg.choice.program = dlg.choice.programTable[static_cast<std::size_t>(dlg.choice.channel)];
  dlg.time = time;
  dlg.maxTime = m_ctx.song.GetEndTime();
  dlg.snap = SnapStep(m_ctx);
  // The callback reads this document's grid through `this`; that holds because the dialog lives no
  // longer than this call.
  dlg.snapUp = [this](std::int64_t t) { return midviews::SnapTimeUp(m_ctx, t); };
  // The programs as they were before the dialog could alter its table, kept to tell a real choice
  // from an untouched OK.
  const auto asRead = dlg.choice.programTable;
  if (dlg.DoModal() != IDOK) return false;
  // The program and time as read are already in the song: no event is added.
  if (dlg.choice.program == asRead[static_cast<std::size_t>(dlg.choice.channel)] && dlg.time == time) return false;
  // The track is fetched again because the song can change while the dialog is open; the earlier
  // pointer may be stale.
  track = m_ctx.song.GetTrack(index);
  if (!track) return false;
  {
    MidJournalGroup group;
    // A refused program change ends here before the document is marked modified.
    if (!track->SetProgram(dlg.choice.channel, dlg.time, dlg.choice.program)) return false;
  }
  SetModifiedFlag(TRUE);
  UpdateViews(nullptr, kHintTracksReloaded, nullptr);
  return true;
}

// The step-time counterpart of ShowProgramChangeDialog: it starts from the programs now set on the
// voices instead of those in the song, and no journal group is needed because the song stays as it
// is.
bool CMidDoc::AskStepTimeProgram() {
  MakeCurrent();
  MidScopedDocument scope(m_ctx);
  // The active view's track; the first after the tempo track when it shows all.
  const midviews::CMidViewCore* view = ActiveView();
  // Falls back to track 1 for an overview, for no active view and for a view whose track is gone.
  // A song without a track 1 gives up on the check that follows.
  const int index = view && view->m_track != kNoTrack && m_ctx.song.GetTrack(view->m_track) ? view->m_track : 1;
  const CMidTrack* track = m_ctx.song.GetTrack(index);
  if (!track) return false;
  midviews::CProgramChangeDlg dlg(AfxGetMainWnd());
  dlg.track = index;
  // The channel the take goes to when it goes into this track.
  dlg.choice.channel =
      m_recorder.RecordTrack() == index ? m_recorder.RecordChannelSlot() : std::max(track->GetFirstChannel() - 1, 0);
  for (int c = 0; c < kChannels; ++c) {
    // The channel map value also carries bits that are not part of the voice key; the mask takes
    // them off before it indexes channelSettings. A key beyond the table is treated as program 0.
    const std::uint16_t key = track->ChannelMap(c) & kChannelKeyMask;
    // A voice without a program yet plays the first.
    const int program = key < kChannelKeys ? m_ctx.channelSettings[key].program : 0;
    dlg.choice.programTable[static_cast<std::size_t>(c)] = program < kPrograms ? program : 0;
  }
  dlg.choice.program = dlg.choice.programTable[static_cast<std::size_t>(dlg.choice.channel)];
  dlg.maxTime = m_ctx.song.GetEndTime();
  if (dlg.DoModal() != IDOK) return false;
  // Heard at once and kept as the voice's program; nothing enters the song.
  MidConsoleSetProgram(*this, track->ChannelMap(dlg.choice.channel) & kChannelKeyMask, dlg.choice.program);
  NotifyDisplays(kHintChannelValues);
  return true;
}

namespace {

// The library's command for each value of the metronome's sound, in the
// order changes are sent.
const std::pair<std::uint32_t, int midviews::MetronomeSettings::*> kMetronomeCommands[] = {
    {kCmdMetronomeLeadIn, &midviews::MetronomeSettings::leadIn},
    {kCmdMetronomePrimaryVolume, &midviews::MetronomeSettings::primaryVolume},
    {kCmdMetronomeSecondaryVolume, &midviews::MetronomeSettings::secondaryVolume},
    {kCmdMetronomeChannel, &midviews::MetronomeSettings::channelIndex},
    {kCmdMetronomePort, &midviews::MetronomeSettings::port},
    {kCmdMetronomePrimaryKey, &midviews::MetronomeSettings::primaryKey},
    {kCmdMetronomeSecondaryKey, &midviews::MetronomeSettings::secondaryKey},
};

// Command in the top byte, 16 bits of value in the middle, the low byte zero. A primary volume of
// 120 (0x78) with command 0x8C gives 0x8C007800. The mask keeps a negative or large value from
// running into the command byte.
std::uint32_t MetronomeCommand(std::uint32_t command, int value) {
  return command << 24 | static_cast<std::uint32_t>(value & 0xFFFF) << 8;
}

}  // namespace

// Built afresh on each call, so a caller can take the defaults without touching the settings in
// use.
midviews::MetronomeSettings MidDefaultMetronome() {
  constexpr int kHiHat = 42, kDrumChannel = 9;
  return {.leadIn = 2,
          .primaryVolume = 120,
          .secondaryVolume = 90,
          .channelIndex = kDrumChannel,
          .port = 0,
          .primaryKey = kHiHat,
          .secondaryKey = kHiHat};
}

// One object for the whole program, created on first use. All documents share these sound values,
// whereas the on and beat switches belong to each document's recorder.
midviews::MetronomeSettings& MidMetronome() {
  static midviews::MetronomeSettings settings = MidDefaultMetronome();
  return settings;
}

int CMidDoc::LeadInMeasures() { return MidMetronome().leadIn; }

// With the metronome off the result is 0 whatever the beat switches say, so sending it silences
// both beats without losing their settings.
std::uint32_t CMidDoc::RecordBeatFlags() {
  if (!m_recorder.metronome) return 0;
  return (m_recorder.primaryBeat ? kPrimaryBeatFlag : 0u) | (m_recorder.secondaryBeat ? kSecondaryBeatFlag : 0u);
}

// Sends the shared sound values and then this document's beats, regardless of what was sent
// before; ShowMetronomeDialog, in contrast, sends differences only.
void CMidDoc::SendMetronome() {
  // The count-in goes with every start; the sound and beats are sent whole,
  // as another document may have set the library's.
  for (const auto& [command, field] : kMetronomeCommands)
    if (command != kCmdMetronomeLeadIn) MidiMessage(MetronomeCommand(command, MidMetronome().*field), 0);
  MidiMessage(MetronomeCommand(kCmdMetronomeBeats, static_cast<int>(RecordBeatFlags())), 0);
}

// Gathers values from two places, the shared sound settings and this document's recorder, and puts
// them back separately. After OK the sound goes first, then the switches, then step mode, and last
// a brief start of the player.
bool CMidDoc::ShowMetronomeDialog() {
  // A reference to the shared settings, so the assignments in the loop further down take effect
  // for every document.
  midviews::MetronomeSettings& now = MidMetronome();
  midviews::CMetronomeDlg dlg(AfxGetMainWnd());
  dlg.values = now;
  dlg.values.metronomeOn = m_recorder.metronome;
  dlg.values.stepOn = m_recorder.stepTime;
  dlg.values.synchroOn = m_recorder.synchronisedStart;
  dlg.values.primaryOn = m_recorder.primaryBeat;
  dlg.values.secondaryOn = m_recorder.secondaryBeat;
  for (int port = 0; port < kOutputPorts; ++port)
    if (m_player.outputMask & 1u << port) dlg.ports.push_back(port);
  // The dialog needs at least one port to choose, so an empty output mask still offers port 0.
  if (dlg.ports.empty()) dlg.ports.push_back(0);
  // Each port by its letter, as the console shows it, and its device.
  const std::vector<std::string> devices = listMidiDevices().outputs;
  for (const int port : dlg.ports) {
    std::string name(1, static_cast<char>('A' + port));
    // A port in the mask can lie past the devices now present; it then shows its letter alone.
    if (static_cast<std::size_t>(port) < devices.size()) name += ": " + devices[static_cast<std::size_t>(port)];
    dlg.portNames.push_back(name);
  }
  if (dlg.DoModal() != IDOK) return false;
  const midviews::MetronomeSettings& v = dlg.values;
  // The library keeps the sound: each value that changed is sent.
  for (const auto& [command, field] : kMetronomeCommands) {
    // The table drives both the comparison and the message, so a new sound value needs only a new
    // entry. Its order matters, since messages go out in it.
    if (now.*field == v.*field) continue;
    now.*field = v.*field;
    MidiMessage(MetronomeCommand(command, v.*field), 0);
  }
  if (m_recorder.metronome != v.metronomeOn || m_recorder.primaryBeat != v.primaryOn ||
      m_recorder.secondaryBeat != v.secondaryOn) {
    // The recorder must take the new switches before the beats are sent, as RecordBeatFlags reads
    // them from it.
    m_recorder.metronome = v.metronomeOn;
    m_recorder.primaryBeat = v.primaryOn;
    m_recorder.secondaryBeat = v.secondaryOn;
    MidiMessage(kMetronomeSwitch, 0);
    MidiMessage(MetronomeCommand(kCmdMetronomeBeats, static_cast<int>(RecordBeatFlags())), 0);
  }
  // A count-in and a synchronised start exclude each other.
  m_recorder.synchronisedStart = now.leadIn == 0 && v.synchroOn;
  // Step On is kept armed or not: the next recording is in step time.
  SetRecordMode(v.stepOn);
  // A start loads the library with the song's timing and the new settings;
  // the player stops again at once. Paused music keeps its place.
  if (!m_player.IsRunning() && !m_recorder.IsRunning() && m_player.Start(true)) m_player.Stop(true);
  OnTransportUpdate(playback::kUpdateTransport);
  return true;
}

// Finds this document's view in the active child window, or null if that window belongs to another
// document, holds no MIDI view or does not exist. Callers must allow for null.
midviews::CMidViewCore* CMidDoc::ActiveView() const {
  auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
  CMDIChildWnd* child = main ? main->MDIGetActive() : nullptr;
  if (!child) return nullptr;
  // The frame's own active view is preferred; the check on GetDocument keeps a view of another
  // document from being taken.
  if (auto* v = dynamic_cast<midviews::CMidViewCore*>(child->GetActiveView()); v && v->GetDocument() == this) return v;
  // A frame whose pane never took the focus: its first view of this document.
  for (CView* v : Views())
    if (GetParentFrameOf(v) == child) return dynamic_cast<midviews::CMidViewCore*>(v);
  return nullptr;
}

// Returns 1 when a view was opened or an existing one serves, 0 on cancel or failure. With `reuse`
// set it is a request for a piano roll on a new track; otherwise `kind` 0 leaves the choice to the
// user, starting from a sensible default.
int CMidDoc::OpenNewView(bool reuse, int kind, int track) {
  MidScopedDocument scope(m_ctx);
  midviews::CMidViewCore* active = ActiveView();
  // True only when the view is tied to one track that still exists, which makes it valid to look
  // that track up below.
  const auto showsOneTrack = [this](const midviews::CMidViewCore* v) {
    return v && v->m_track != kNoTrack && m_ctx.song.GetTrack(v->m_track) != nullptr;
  };
  // The active view already shows a track with no notes, so it can serve as the new one and no
  // dialog is needed.
  if (reuse && showsOneTrack(active) && m_ctx.song.GetTrack(active->m_track)->CountChannelNotes(kNoChannel, true) == 0)
    return 1;
  // Taken from `kind` as the caller passed it, before the lines below replace it. The overview and
  // karaoke views have commands of their own, and those skip the dialog.
  const bool ownCommand = kind == kViewKindOverview || kind == kViewKindKaraoke;
  if (reuse) {
    kind = kViewKindPianoRoll;
    // One past the last index names a track that does not exist yet; OpenView makes it. In a song
    // whose last track is 4, this asks for track 5.
    if (track == kNoTrack) track = m_ctx.song.GetLastTrackIndex() + 1;
  } else if (kind == 0) {
    // The first view of a document defaults to the overview, and later ones to a piano roll.
    kind = active ? kViewKindPianoRoll : kViewKindOverview;
  }
  if (!reuse && kind == kViewKindPianoRoll && track == kNoTrack) track = showsOneTrack(active) ? active->m_track : -1;
  if (ownCommand) track = 0;
  if (!ownCommand) {
    midviews::CNewViewDlg dlg(AfxGetMainWnd());
    // View kinds count from 1 and the dialog's from 0; the value is raised again after the dialog.
    dlg.viewType = kind - 1;
    dlg.trackIndex = track == kNoTrack ? -1 : track;
    dlg.multiTrack = m_ctx.song.format != 0;
    dlg.newTrackOnly = reuse;
    // Goes through every slot and gives an empty one an empty name, so that a position in the list
    // equals the track index.
    for (int i = 0; i <= m_ctx.song.GetLastTrackIndex(); ++i) {
      const CMidTrack* t = m_ctx.song.GetTrack(i);
      dlg.trackNames.push_back(t ? t->GetDisplayName(kTrackNameFlags, kTrackNameMax) : std::string());
    }
    if (dlg.DoModal() != IDOK) return 0;
    kind = dlg.viewType + 1;
    track = kind == kViewKindOverview || kind == kViewKindKaraoke ? kNoTrack : dlg.trackIndex;
  }
  // A roll that already shows the chosen track is brought to the front instead of being doubled.
  // The overview is ruled out explicitly, since it too passes the cast to CMidView.
  if (reuse)
    for (CView* v : Views())
      if (auto* roll = dynamic_cast<midviews::CMidView*>(v);
          roll && !dynamic_cast<midviews::COverView*>(v) && roll->m_track == track)
        if (auto* child = dynamic_cast<CMDIChildWnd*>(GetParentFrameOf(v))) {
          child->MDIActivate();
          return 1;
        }
  return OpenView(kind, track);
}

// Opens the frame for one view kind and returns 1, or 0 if there is no application, the kind is
// unknown or the frame could not be made.
int CMidDoc::OpenView(int kind, int track) {
  MakeCurrent();
  MidScopedDocument scope(m_ctx);
  SyncTitleFromScore();
  CWinApp* app = AfxGetApp();
  if (!app) return 0;
  // A track past the song's end is made for the view.
  if (track != kNoTrack && track >= 0 && !m_ctx.song.GetTrack(track)) {
    // This happens outside any later edit: the track is added, marked and announced first, so open
    // views know of it before the new one appears.
    track = AppendTrack(kNoTrack);
    if (track == kNoTrack) return 0;
    SetModifiedFlag(TRUE);
    CMidUpdateHint record;
    record.track = static_cast<std::int8_t>(track);
    UpdateViews(nullptr, kHintTrackAdded, &record);
  }
  // Ordered by view kind, which starts at 1. The range check on `kind` must come before the lookup
  // at kind - 1.
  constexpr MidTemplateId kTemplates[] = {kTemplatePianoRoll, kTemplateEventList, kTemplateOverview, kTemplateKaraoke};
  if (kind < kViewKindPianoRoll || kind > kViewKindKaraoke) return 0;
  CFrameWnd* frame = MidOpenView(*app, *this, kTemplates[kind - 1], track);
  if (!frame) {
    AfxMessageBox(kCantCreateView, MB_OK | MB_ICONSTOP);
    return 0;
  }
  // Only an overview gets its title here, with its own suffix.
  if (kind == kViewKindOverview) BuildTitle(frame, kOverviewTitleSuffix);
  return 1;
}

// Hands the score one volume for each enabled output port. Without a score that takes them it does
// nothing.
void CMidDoc::SaveSettingsToScore() {
  if (!m_score.storePortVolume) return;
  const auto& ports = midviews::MviewOutPortRecords();
  for (int p = 0; p < midviews::kMaxOutPorts; ++p)
    if (m_player.outputMask >> p & 1) {
      const midviews::MidiOutPortRecord& r = ports[static_cast<std::size_t>(p)];
      // The score keeps a single volume a port, so the louder side stands for both: left 90 and
      // right 110 are stored as 110.
      m_score.storePortVolume(p, std::max(r.leftVolume, r.rightVolume));
    }
}

// A document without a score has its own fixed mode. With one, the score's mode is cut to 0 to 3,
// a missing callback counts as 0, and the all-black mode is replaced by the default rows.
int CMidDoc::DisplayColourMode() const {
  if (!IsPerformance()) return midi::CMidTrack::kRowsStandalone;
  const int mode = m_score.colourMode ? m_score.colourMode() & 3 : 0;
  return mode == midi::CMidTrack::kRowsBlack ? midi::CMidTrack::kRowsDefault : mode;
}

midi::CMidTrack::RowDisplay CMidDoc::RowDisplay() const {
  // The colours of each mode: a part each by part, four in the default rows.
  constexpr int kChannelColours = 16, kDefaultColours = 4;
  // Resolved once, so that the mode and the colour count returned together always match.
  const int mode = DisplayColourMode();
  const int colours = mode == midi::CMidTrack::kRowsByPart ? static_cast<int>(ScorePartColours().size())
                      : mode == midi::CMidTrack::kRowsFour || mode == midi::CMidTrack::kRowsDefault ? kDefaultColours
                                                                                                    : kChannelColours;
  return {IsPerformance(), mode, colours};
}

// Takes over the score's callbacks. Being a performance or not depends on them, so m_score must be
// set before the lines that ask.
void CMidDoc::SetScoreSource(ScoreSource source) {
  m_score = std::move(source);
  // The views draw a performance's rows in its score's colours.
  m_ctx.rowBrushes = [this] { return midi::CMidTrack::MakeRowBrushes(RowDisplay(), ScorePartColours()); };
  // The score owns its performance; its MIDI views come and go.
  m_bAutoDelete = IsPerformance() ? FALSE : TRUE;
}

// Replaces the MIDI data by a fresh conversion and returns whether that was done. It returns false
// without converting when there is no score, when the user keeps the MIDI, or when the save is
// cancelled or fails.
bool CMidDoc::RefreshMidiFromScore(bool ask, bool defaultRefresh) {
  if (!IsPerformance()) return false;
  if (ask && IsModified()) {
    // A handler installed in askRefresh answers in place of the message box.
    const RefreshChoice choice = askRefresh ? askRefresh(defaultRefresh) : AskRefreshQuestion(defaultRefresh);
    if (choice == RefreshChoice::KeepMidi) return false;
    // Saving comes before the conversion, because the edits are gone afterwards; an unsuccessful
    // save therefore stops the refresh.
    if (choice == RefreshChoice::SaveAsMidi && !DoSave(nullptr, TRUE)) return false;
  }
  MakeCurrent();
  MidScopedDocument scope(m_ctx);
  // The punch range is the user's and not part of the score, so it is carried over the conversion
  // and put back after it.
  const std::int32_t punchIn = m_ctx.punchIn, punchOut = m_ctx.punchOut;
  m_score.convert();
  m_ctx.BuildLyricLines(midviews::CKaraokeView::ShowDashes());
  // The song now equals what the score gives, so there are no edits left to ask about at the next
  // refresh.
  SetModifiedFlag(FALSE);
  m_ctx.punchIn = punchIn;
  m_ctx.punchOut = punchOut;
  ReloadViews();
  return true;
}

void CMidDoc::ReloadViews() { UpdateViews(nullptr, kHintTracksReloaded, nullptr); }

// The channel counts only if the active piano roll shows the very track that commands act on;
// otherwise -1 stands for no particular channel.
int CMidDoc::CommandChannel() const {
  const auto* roll = dynamic_cast<const midviews::CMidView*>(ActiveView());
  return roll && roll->m_track == CommandTrack() ? roll->RollChannel() : -1;
}

// Picks the track for a command in this order: the active view's, the lowest selected one, then a
// default.
int CMidDoc::CommandTrack() const {
  // A piano roll or event list acts on the track it shows.
  if (const midviews::CMidViewCore* active = ActiveView();
      active && active->m_track != kNoTrack && m_ctx.song.GetTrack(active->m_track))
    return active->m_track;
  int lowest = 0, highest = 0;
  if (m_ctx.song.GetSelectedTrackRange(lowest, highest) > 0) return lowest;
  const int first = m_ctx.song.GetFirstTrackIndex();
  const int next = m_ctx.song.GetNextTrackIndex(first);
  // In a song of several tracks the first one is passed over in favour of the next, if there is
  // one. A format 0 song has only its first.
  return m_ctx.song.format != 0 && next >= 0 ? next : first;
}

// Edits what holds at the song's start: key, meter, tempo, time base and the instrument
// identification. Returns false only on cancel; an OK that changes nothing in the song still
// returns true.
bool CMidDoc::ShowFileSettingsDialog() {
  MakeCurrent();
  MidScopedDocument scope(m_ctx);
  CMidTrack* first = m_ctx.song.GetTrack(0);
  // Starting values for a song without the events: no accidentals, major, 4/4.
  int sharpsFlats = 0, minor = 0, numerator = 4, power = 2, clocks = 0, thirtySeconds = 0;
  if (first) first->GetKeySignature(sharpsFlats, minor, 0);
  m_ctx.song.GetTimeSignatureAt(numerator, power, clocks, thirtySeconds, 0);
  std::uint32_t usPerQuarter = 0;
  m_ctx.song.GetTempoAt(usPerQuarter, 0);
  // The dialog works in ticks per quarter, while the document keeps whole notes: 384 there is 96
  // here.
  const std::uint32_t quarterTicks = m_ctx.wholeNoteTicksStart ? m_ctx.wholeNoteTicksStart / 4 : kDefaultQuarterTicks;

  midviews::CFileSettingsDlg dlg(AfxGetMainWnd());
  dlg.keyIndex = midviews::PickerIndexOfAccidentals(sharpsFlats);
  dlg.minor = minor ? 1 : 0;
  dlg.numeratorIndex = std::clamp(numerator, 1, midviews::kMaxNumerator) - 1;
  dlg.denominatorIndex = std::clamp(power, 0, midviews::kDenominatorCount - 1);
  // Shown in beats of the signature's denominator, so a song at 120 quarters in 6/8 displays 240.
  dlg.tempo = BeatTempo(usPerQuarter, power);
  dlg.timeBaseText = std::to_string(quarterTicks);
  auto& ports = midviews::MviewOutPortRecords();
  const int identification = midviews::IdentificationOfSet(static_cast<int>(ports[0].defaultBank.instrumentSet));
  dlg.identificationSystem = identification;
  if (dlg.DoModal() != IDOK) return false;

  // The identification names every port's instruments; it is no change of
  // the song.
  if (const int set = midviews::SetOfIdentification(dlg.identificationSystem);
      set >= 0 && dlg.identificationSystem != identification) {
    for (midviews::MidiOutPortRecord& port : ports) {
      // Starts from the port's own bank setting, so only the instrument set is replaced and its
      // other values survive.
      midviews::BankInstrumentSetting setting = port.defaultBank;
      setting.instrumentSet = static_cast<std::uint32_t>(set);
      midviews::ApplyInstrumentSetting(port, midviews::kAllBanks, setting);
    }
    TakeInstrumentSetsFromPorts();
  }

  // Covers changes to the song alone. The identification handled above does not set it, so by
  // itself it never marks the document modified.
  bool changed = false;
  int scoreTempo = 0;
  {
    MidJournalGroup group;
    // The picker's index is the accidental count raised by kMaxAccidentals. A negative index means
    // no choice and is rejected in the next test.
    const int newSharps = dlg.keyIndex - midviews::kMaxAccidentals;
    if (first && dlg.keyIndex >= 0 && (newSharps != sharpsFlats || (dlg.minor == 1) != (minor != 0))) {
      first->SetKeySignature(newSharps, dlg.minor == 1, 0);
      changed = true;
    }
    const int newNumerator = dlg.numeratorIndex + 1, newPower = dlg.denominatorIndex;
    if (dlg.numeratorIndex >= 0 && dlg.denominatorIndex >= 0 && (newNumerator != numerator || newPower != power)) {
      m_ctx.song.InsertTimeSignature(newNumerator, newPower, 0, 0, 0);
      changed = true;
    }
    // The typed number is read in the new denominator and compared with the old tempo in the same
    // unit. At 120 quarters, going from 4/4 to 4/8 with 120 still in the box compares 120 with
    // 240, so 60 quarters a minute, 1,000,000 us, is inserted.
    if (dlg.tempo > 0 && dlg.tempo != BeatTempo(usPerQuarter, dlg.denominatorIndex >= 0 ? newPower : power)) {
      const std::int64_t quarters = QuarterTempo(dlg.tempo, dlg.denominatorIndex >= 0 ? newPower : power);
      if (quarters > 0) {
        m_ctx.song.InsertTempo(static_cast<std::uint32_t>((kMicrosPerMinute + quarters / 2) / quarters), 0, true, true,
                               midi::kNoPosition, false, 0);
        // Kept in quarters and passed on only at the end, once the journal group is closed and the
        // views are updated.
        scoreTempo = static_cast<int>(quarters);
        changed = true;
      }
    }
    // A new time base keeps the music where it is: every event moves to the
    // same place in the new resolution. SMPTE songs count in frames.
    char* end = nullptr;
    // The whole text must be a number. "96x" stops before its end and is refused, and an empty
    // text yields 0, which the range test refuses.
    const unsigned long quarter = std::strtoul(dlg.timeBaseText.c_str(), &end, 10);
    if (!m_ctx.smpte && end && *end == '\0' && quarter > 0 && quarter <= kMaxQuarterTicks && quarter != quarterTicks) {
      const std::uint32_t from = quarterTicks * 4, to = static_cast<std::uint32_t>(quarter) * 4;
      // Recorded before the resolution changes and in the same group as the event moves, so one
      // undo brings back both.
      MidJournalSnapshot(nullptr, std::make_unique<TimeBaseSnapshot>(m_ctx.wholeNoteTicksStart));
      // Runs after the key, meter and tempo insertions, so events these made in the old resolution
      // are carried along.
      RescaleSongTimes(m_ctx.song, from, to);
      MidSetWholeNoteTicks(to);
      m_ctx.song.division = m_ctx.song.ComputeDivision();
      changed = true;
    }
  }
  if (!changed) return true;
  m_ctx.UpdateSongExtent();
  // Brings the document's current timing in line with the song's start after the tempo or
  // resolution changed.
  TakeTimingAt(0);
  UpdateViews(nullptr, kHintSongTiming, nullptr);
  NotifyDisplays(kHintSongTiming);
  SetModifiedFlag(TRUE);
  // Last: the score converts itself into this document again.
  if (scoreTempo > 0) SetScoreTempo(scoreTempo);
  return true;
}

// A document whose source gives no setTempo ignores the request, so callers need not ask whether
// there is a score.
void CMidDoc::SetScoreTempo(int quartersPerMinute) {
  if (m_score.setTempo) m_score.setTempo(quartersPerMinute);
}

// Pastes the clipboard one or more times at a typed time, into one track or spread from a starting
// track. Landing places are worked out first, room is then cleared or made once for the whole
// stretch, and the pastes follow, all in one journal group.
bool CMidDoc::PasteSpecial(int track) {
  MakeCurrent();
  MidScopedDocument scope(m_ctx);
  const std::optional<MidClipboardHeader> header = MidReadClipboardHeader();
  if (!header) return false;
  using D = midviews::CPasteSpecialDlg;
  D dlg(AfxGetMainWnd());
  // Given a valid track, everything is offered to go there; otherwise the tracks keep their
  // spacing, starting from the lowest one copied.
  const bool given = track >= 0 && track < kNoTrack && m_ctx.song.GetTrack(track);
  dlg.trackMode = given ? D::kAllToTrack : D::kStartFromTrack;
  dlg.track = given ? track : header->lowestTrack;
  dlg.startTimeText = MidFormatTime(midviews::SnapTimeNearest(m_ctx, std::max(m_ctx.cursorStart, 0)));
  for (int i = m_ctx.song.GetFirstTrackIndex(); i >= 0 && i != kNoTrack; i = m_ctx.song.GetNextTrackIndex(i)) {
    dlg.trackNames.push_back(m_ctx.song.GetTrack(i)->GetDisplayName(kTrackNameFlags, kTrackNameMax));
    dlg.trackNumbers.push_back(i);
  }
  dlg.snap = SnapStep(m_ctx);
  dlg.snapNearest = [this](std::int64_t t) { return midviews::SnapTimeNearest(m_ctx, t); };
  if (dlg.DoModal() != IDOK) return false;
  // The time comes back as text, and one that cannot be read ends the command before anything is
  // changed.
  const std::uint32_t start = MidParseTime(dlg.startTimeText);
  if (start == kNoTime) return false;

  CWaitCursor wait;
  // Where each repetition lands: the first at the typed time, each next one
  // a block later, snapped up to the grid; `end` is where the last one ends.
  const std::int64_t lead = std::int64_t{header->firstTime} - header->anchor;
  const std::int64_t length = std::max<std::int64_t>(std::int64_t{header->lastTime} - header->firstTime, 0);
  const std::int64_t landing = std::max<std::int64_t>(lead + start, 0);
  std::vector<std::int64_t> lands;
  std::int64_t end = landing;
  // At least one repetition is made, and no more than the dialog's maximum, whatever number was
  // entered.
  for (int r = 0; r < std::clamp(dlg.repetitions, 1, D::kMaxRepetitions); ++r) {
    lands.push_back(end);
    end = midviews::SnapTimeUp(m_ctx, end + length);
  }
  const bool allTo = dlg.trackMode == D::kAllToTrack;
  int first = dlg.track;
  // The number of further tracks the block reaches; a block from tracks 2 to 4 has a span of 2.
  const int span = std::max(header->highestTrack - header->lowestTrack, 0);
  bool added = false;
  {
    MidJournalGroup group;
    int mode = dlg.pasteMode;
    if (mode == D::kModeNewTrack) {
      first = m_ctx.song.AddTrack(true, kNoTrack, false, true);
      if (!m_ctx.song.GetTrack(first)) return false;
      added = true;
      // The new track then goes through the replace path, so the steps below need no case of their
      // own for it.
      mode = D::kModeReplace;
    }
    // Kept below kNoTrack, since that value marks the absence of a track and must not be used as
    // an index.
    const int last = std::min(allTo ? first : first + span, static_cast<int>(kNoTrack) - 1);
    if (mode == D::kModeReplace) {
      m_ctx.song.ClearTimeRange(first, last, kAllEvents, landing, end, true);
    } else if (mode == D::kModeMakeRoom) {
      // One tick past the later of the song's end and the landing, so events on the last tick are
      // shifted too and the range is never empty.
      const std::int64_t songEnd = std::max<std::int64_t>(m_ctx.song.GetEndTime(), landing) + 1;
      // Pasting into one track moves only that track's later events. Otherwise every track moves
      // by the same amount, which keeps them in step with one another.
      if (allTo) m_ctx.song.TransposeAndShift(0, end - landing, first, first, kAllEvents, landing, songEnd, false);
      else
        m_ctx.song.TransposeAndShift(0, end - landing, 0, m_ctx.song.TrackSlots() - 1, kAllEvents, landing, songEnd,
                                     false);
    }
    // The paste takes the anchor's time, so the lead is taken off again: a landing of 480 with
    // lead 96 pastes at 384. When tracks are spread, the offset moves the block's lowest track
    // onto the chosen one.
    for (const std::int64_t at : lands)
      MidPasteFromClipboard(m_ctx.song, allTo ? first : kNoTrack,
                            static_cast<std::uint32_t>(std::max<std::int64_t>(at - lead, 0)),
                            allTo ? 0 : first - header->lowestTrack);
  }
  SetModifiedFlag(TRUE);
  m_ctx.UpdateSongExtent();
  CMidUpdateHint record;
  record.track = static_cast<std::int8_t>(first);
  UpdateViews(nullptr, added ? kHintTrackAdded : kHintTracksReloaded, added ? &record : nullptr);
  return true;
}

// Shows one measure's settings and writes them back in two ways: marks go straight into the
// measure map under a snapshot, while key, meter and tempo become song events. The punch points
// come last and lie outside the journal group.
bool CMidDoc::ShowMeasureSettingsDialog(int measure) {
  MakeCurrent();
  MidScopedDocument scope(m_ctx);
  CMeasureMap& map = m_ctx.measureMap;
  if (!map.IsValid(measure)) return false;
  // The jump belongs to the next measure (to this one when it is the last).
  const int next = map.IsValid(measure + 1) ? measure + 1 : measure;
  // Copies, not references: the times in `m` are still needed after the insertions, which can
  // rebuild the map.
  const CMidMeasure m = map.GetMeasure(measure), n = map.GetMeasure(next);
  using S = midviews::MeasureSettings;
  midviews::CMeasureSettingsDlg dlg(AfxGetMainWnd());
  S& v = dlg.values;
  v.keyIndex = std::clamp(m.key + kKeyOffset, 0, 2 * kKeyOffset);
  v.minor = m.signature & kMinorBit ? 1 : 0;
  v.numeratorIndex = std::max(m.numerator - 1, 0);
  v.denominatorIndex = m.DenominatorPower();
  // Quarters a minute from the measure's length and tick rate.
  const std::uint64_t whole = std::uint64_t{m.length} << m.DenominatorPower();
  const std::uint64_t usPerQuarter =
      m.numerator && m.ticksPerSecond
          ? (whole / m.numerator * kMicrosPerQuarterWhole + m.ticksPerSecond / 2) / m.ticksPerSecond
          : 0;
  v.tempo = usPerQuarter ? static_cast<int>((kMicrosPerMinute + usPerQuarter / 2) / usPerQuarter) : 0;
  // Compared after the dialog, so a tempo rounded for display is not written back as a new event
  // when the user leaves it alone.
  const int tempoShown = v.tempo;
  // A box is ticked only if the punch point lies exactly on this measure's edge; one inside the
  // measure or elsewhere leaves it clear.
  v.punchIn = m_ctx.punchIn != kUnsetTime && m_ctx.punchIn == m.start;
  v.punchOut = m_ctx.punchOut != kUnsetTime && m_ctx.punchOut == m.End();
  v.endingFirst = m.flags & CMidMeasure::kEndingFirst;
  v.endingLast = m.flags & CMidMeasure::kEndingLast;
  v.endingPasses = m.endingPasses;
  v.repeatFirst = m.flags & CMidMeasure::kRepeatFirst;
  v.repeatLast = m.flags & CMidMeasure::kRepeatLast;
  v.passes = m.passes;
  v.segno = m.flags & CMidMeasure::kSegno;
  v.coda = m.flags & CMidMeasure::kCoda;
  v.fine = n.flags & CMidMeasure::kFine;
  // The taken bit is a state of its own and not part of the target, so it is removed before
  // comparing and before counting measures.
  const std::uint16_t target = n.jumpTarget & ~CMidMeasure::kTaken;
  v.jump = n.jumpTarget != CMidMeasure::kNoJump;
  v.onPass = v.jump && n.jumpPass != 0;
  v.onPassNumber = n.jumpPass;
  v.alFine = n.jumpThen == kThenFine;
  v.alSegno = n.jumpThen == kThenSegno;
  v.alCoda = n.jumpThen == kThenCoda;
  v.jumpKind = !v.jump                            ? S::kJumpNone
               : target == CMidMeasure::kDaCapo   ? S::kDaCapo
               : target == CMidMeasure::kDalSegno ? S::kDalSegno
               : target == CMidMeasure::kToCoda   ? S::kDaCoda
                                                  : S::kToMeasure;
  // Measures are numbered from 0 in the map and from 1 in the dialog; the write below takes the 1
  // off again.
  if (v.jumpKind == S::kToMeasure) v.toMeasure = target + 1;
  // The values as shown, so that only settings the user altered become events.
  const S before = v;
  if (dlg.DoModal() != IDOK) return false;

  bool inserted = false;
  {
    MidJournalGroup group;
    // Must be recorded before the first flag is written, as it copies the marks from the map as
    // they stand.
    MidJournalSnapshot(nullptr, std::make_unique<MeasureMarksSnapshot>(map, std::initializer_list<int>{measure, next}));
    if (CMidMeasure* r = map.GetAt(measure)) {
      r->flags = WithFlag(r->flags, CMidMeasure::kEndingFirst, v.endingFirst);
      // The passes go with the flag: without the start of an ending they are cleared, and the
      // repeat's passes are treated alike.
      r->endingPasses = v.endingFirst ? v.endingPasses : 0;
      r->flags = WithFlag(r->flags, CMidMeasure::kEndingLast, v.endingLast);
      r->flags = WithFlag(r->flags, CMidMeasure::kSegno, v.segno);
      r->flags = WithFlag(r->flags, CMidMeasure::kCoda, v.coda);
      r->flags = WithFlag(r->flags, CMidMeasure::kRepeatFirst, v.repeatFirst);
      r->passes = v.repeatFirst ? static_cast<std::uint8_t>(std::clamp(v.passes, 0, S::kMaxPasses)) : 0;
      r->flags = WithFlag(r->flags, CMidMeasure::kRepeatLast, v.repeatLast);
    }
    // On the last measure this is the same record as above. It writes only Fine and the jump
    // fields, so the flags just set are kept.
    if (CMidMeasure* r = map.GetAt(next)) {
      r->flags = WithFlag(r->flags, CMidMeasure::kFine, v.fine);
      if (v.alFine) r->jumpThen = kThenFine;
      if (v.alSegno) r->jumpThen = kThenSegno;
      if (v.alCoda) r->jumpThen = kThenCoda;
      if (v.jump) {
        r->jumpPass = v.onPass ? static_cast<std::uint16_t>(std::clamp(v.onPassNumber, 0, S::kMaxOnPass)) : 0;
        r->jumpTarget = v.jumpKind == S::kDaCapo     ? CMidMeasure::kDaCapo
                        : v.jumpKind == S::kDalSegno ? CMidMeasure::kDalSegno
                        : v.jumpKind == S::kDaCoda   ? CMidMeasure::kToCoda
                        : v.jumpKind == S::kToMeasure
                            ? static_cast<std::uint16_t>(std::clamp(v.toMeasure, 1, S::kMaxMeasure) - 1)
                            : CMidMeasure::kNoJump;
      } else {
        // Without a jump both the pass and the target are reset, so no old pass number shows up
        // when a jump is set later.
        r->jumpPass = 0;
        r->jumpTarget = CMidMeasure::kNoJump;
      }
    }
    // Key, meter and tempo are events at the measure's start.
    const std::int64_t at = std::max(m.start, 0);
    if (v.keyIndex >= 0 && (v.keyIndex != before.keyIndex || v.minor != before.minor)) {
      m_ctx.song.SetKeySignature(v.keyIndex - kKeyOffset, v.minor == 1, at);
      inserted = true;
    }
    if (v.numeratorIndex >= 0 && v.denominatorIndex >= 0 &&
        (v.numeratorIndex != before.numeratorIndex || v.denominatorIndex != before.denominatorIndex)) {
      m_ctx.song.InsertTimeSignature(v.numeratorIndex + 1, v.denominatorIndex, 0, 0, at);
      inserted = true;
    }
    if (v.tempo > 0 && v.tempo != tempoShown) {
      // Unlike the file settings, the tempo here is in quarters whatever the meter, so no
      // conversion by the denominator is needed: 120 gives 500,000 us.
      m_ctx.song.InsertTempo(static_cast<std::uint32_t>((kMicrosPerMinute + v.tempo / 2) / v.tempo), at, true, true,
                             midi::kNoPosition, false, 0);
      inserted = true;
    }
  }
  if (inserted) {
    m_ctx.UpdateSongExtent();
    UpdateViews(nullptr, kHintSongTiming, nullptr);
    SetModifiedFlag(TRUE);
  }
  // Punch in at the measure's start, punch out at its end; a pair that does
  // not enclose anything is not kept.
  if (v.punchIn) m_ctx.punchIn = m.start;
  else if (before.punchIn) m_ctx.punchIn = kUnsetTime;
  // After the punch-in is placed, an old punch-out at or before it is dropped; the check after the
  // punch-out works the other way round. The point set last wins: with punch-in at 768, ticking
  // punch-out on a measure ending at 384 removes the punch-in.
  if (m_ctx.punchOut != kUnsetTime && m_ctx.punchIn != kUnsetTime && m_ctx.punchOut <= m_ctx.punchIn)
    m_ctx.punchOut = kUnsetTime;
  if (v.punchOut) m_ctx.punchOut = m.End();
  else if (before.punchOut) m_ctx.punchOut = kUnsetTime;
  if (m_ctx.punchIn != kUnsetTime && m_ctx.punchOut != kUnsetTime && m_ctx.punchIn >= m_ctx.punchOut)
    m_ctx.punchIn = kUnsetTime;
  UpdateViews(nullptr, kHintMeasureMarks, nullptr);
  return true;
}

// Chooses input and output devices, applies them at once and stores both masks in the profile for
// later runs.
bool CMidDoc::ShowMidiDevicesDialog() {
  MakeCurrent();
  midviews::CMidiDevicesDlg dlg(AfxGetMainWnd());
  const midi::MidiDeviceList devices = listMidiDevices();
  dlg.inputNames = devices.inputs;
  dlg.outputNames = devices.outputs;
  dlg.inputMask = m_recorder.inputMask;
  dlg.outputMask = m_player.outputMask;
  if (dlg.DoModal() != IDOK) return false;
  MidScopedDocument scope(m_ctx);
  // The inputs switch only while nothing records.
  if (!m_recorder.IsActive()) {
    m_recorder.inputMask = dlg.inputMask;
    playback::CMidiDirectInput::Instance().Open(dlg.inputMask);
  }
  // An empty choice falls back to the first output, so the mask is never zero.
  m_player.outputMask = dlg.outputMask ? dlg.outputMask : 1u;
  // Stores the recorder's mask rather than the dialog's: while recording the inputs were not
  // switched, and the profile must match what is in use.
  AppProfile().WriteInt(kDevicesSection, kInputDevicesKey, static_cast<int>(m_recorder.inputMask));
  AppProfile().WriteInt(kDevicesSection, kOutputDevicesKey, static_cast<int>(m_player.outputMask));
  ApplyDefaultPortToAll();
  playback::CMidiDirectInput::Instance().SetEchoTarget(m_player.outputMask, echoChannel);
  MidiMessage(kCmdOutputDevices, m_player.outputMask);
  NotifyDisplays(kHintInstrumentSettings);
  return true;
}

// Copies the instrument sets of the port records into the document's channel settings, then has
// the views and displays renew their names. It must be called after the records change, or the
// names stay the old ones.
void CMidDoc::TakeInstrumentSetsFromPorts() {
  const auto& records = midviews::MviewOutPortRecords();
  // Each channel names its programs and keys from its port's default bank.
  for (std::size_t key = 0; key < midi::kChannelKeys; ++key) {
    // Sixteen keys belong to each port: key 25 is port 1, channel 9. The port's drum mask is
    // tested at bit 9 to choose between its drum set and its melodic set.
    const std::size_t p = key / std::size_t{kChannels};
    if (p >= records.size()) break;
    const midviews::BankInstrumentSetting& s = records[p].SettingFor(0);
    const bool drum = s.drumChannels >> (key % std::size_t{kChannels}) & 1u;
    m_ctx.channelSettings[key].instrumentSet = static_cast<std::uint16_t>(drum ? s.drumSet : s.instrumentSet);
  }
  UpdateViews(nullptr, kHintInstrumentSettings, nullptr);
  NotifyDisplays(kHintInstrumentSettings);
}

// The dialog edits copies of the port records; they are written back only on OK, so a cancel
// leaves the shared records as they were.
bool CMidDoc::ShowInstrumentSettingsDialog(int track, int channel) {
  MakeCurrent();
  midviews::CInstrumentSettingsDlg dlg(AfxGetMainWnd());
  dlg.portNames = listMidiDevices().outputs;
  dlg.outputMask = m_player.outputMask;
  auto& records = midviews::MviewOutPortRecords();
  // Used for copying both in and out, so ports past the count keep their records untouched.
  const int count = dlg.PortCount();
  for (int p = 0; p < count; ++p) dlg.ports[static_cast<std::size_t>(p)] = records[static_cast<std::size_t>(p)];
  // One channel of a track: the port it plays on, in its default bank.
  if (const CMidTrack* t = m_ctx.song.GetTrack(track); t && channel >= 0 && channel < kChannels) {
    const int port = (t->ChannelMap(channel) & kChannelKeyMask) / kChannelsPerPort;
    // A voice on a port the dialog does not show leaves the dialog at its own starting port.
    if (port < count) {
      dlg.port = port;
      dlg.bank = 0;
    }
  }
  if (dlg.DoModal() != IDOK) return false;
  MidScopedDocument scope(m_ctx);
  for (int p = 0; p < count; ++p) records[static_cast<std::size_t>(p)] = dlg.ports[static_cast<std::size_t>(p)];
  TakeInstrumentSetsFromPorts();
  return true;
}

bool CMidDoc::ShowDrumKitDialog() {
  MakeCurrent();
  midviews::CVirtualDrumKitDlg dlg(AfxGetMainWnd());
  dlg.outputMask = m_player.outputMask;
  if (dlg.DoModal() != IDOK) return false;
  // Nothing is passed back from the dialog directly; the document's drum kit is read again from
  // the stored settings, and only after OK.
  m_drumKit.LoadFromSettings();
  return true;
}

bool CMidDoc::ShowDrumTrackDialog() {
  MakeCurrent();
  MidScopedDocument scope(m_ctx);
  // The dialog receives the document's context itself, and the result only reports whether it was
  // confirmed; no values are carried back here.
  midviews::CCreateDrumPatternDlg dlg(m_ctx, AfxGetMainWnd());
  return dlg.DoModal() == IDOK;
}

// Fills a dialog from the cursor and the tracks' selection flags, then replaces the song's
// selection by the answer. Cancel leaves the old selection alone.
bool CMidDoc::ShowSelectDialog(int currentTrack) {
  MakeCurrent();
  MidScopedDocument scope(m_ctx);
  midviews::CSelectDlg dlg(AfxGetMainWnd());
  midviews::SelectChoice& c = dlg.choice;
  c.fromTime = std::max(m_ctx.cursorStart, 0);
  // A cursor without a range gives equal times, so the dialog never starts with an end before its
  // beginning.
  c.toTime = m_ctx.cursorEnd > c.fromTime ? m_ctx.cursorEnd : c.fromTime;
  c.minTime = 0;
  c.maxTime = m_ctx.song.GetEndTime();
  c.track = currentTrack >= 0 && currentTrack < kNoTrack ? currentTrack : midviews::kEveryTrack;
  for (int i = m_ctx.song.GetFirstTrackIndex(); i >= 0; i = m_ctx.song.GetNextTrackIndex(i)) {
    const CMidTrack* t = m_ctx.song.GetTrack(i);
    dlg.trackNames.push_back(t->GetDisplayName(kTrackNameFlags, kTrackNameMax));
    // Names, numbers and ticks are added side by side and must stay equally long, since one index
    // serves all three when they are read back.
    c.trackNumbers.push_back(i);
    c.tracks.push_back(t->Flags() & CMidTrack::kSelected);
  }
  dlg.snap = SnapStep(m_ctx);
  dlg.snapNearest = [this](std::int64_t t) { return midviews::SnapTimeNearest(m_ctx, t); };
  dlg.snapUp = [this](std::int64_t t) { return midviews::SnapTimeUp(m_ctx, t); };
  if (dlg.DoModal() != IDOK) return false;
  // The cursor selection and the old event and track selection are dropped first, so the result
  // holds nothing but what was chosen.
  m_ctx.song.SelectAtCursor(nullptr);
  m_ctx.song.ClearSelection(nullptr);
  for (std::size_t i = 0; i < c.trackNumbers.size(); ++i)
    if (m_ctx.song.GetTrack(c.trackNumbers[i])) m_ctx.song.SetTrackSelected(c.trackNumbers[i], c.tracks[i]);
  // An empty or reversed range selects no events and leaves just the chosen tracks selected.
  if (c.fromTime < c.toTime) m_ctx.song.SelectRange(c.fromTime, c.toTime, dlg.voiceMask);
  UpdateViews(nullptr, kHintTracksReloaded, nullptr);
  return true;
}

}  // namespace qv::mididoc
