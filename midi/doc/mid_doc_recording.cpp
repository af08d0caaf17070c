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

// Recording: the target track and channel, arming, real and step time,
// takes kept or dropped, loop, solo and shuttle.

namespace qv::mididoc {

using namespace qv::midi;
using playback::kUnset;
using playback::PlayTimer;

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

}  // namespace qv::mididoc
