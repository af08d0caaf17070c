/*
 * Drives playback and recording for the document and passes the timer library's reports on to
 * views and displays. The commands look at m_recordArmed first, so an armed document records where
 * it would otherwise play, and then at the state of m_recorder or m_player. PlayFrom and Rewind
 * choose the solo track before they start the player. While music runs, the reports write
 * position, tempo, signature and channel values back into m_player and m_ctx. Once playback has
 * stopped, the position is kUnset.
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

// The transport: play, pause, stop and rewind, the timer library's reports
// and the player's host.

namespace qv::mididoc {

using namespace qv::midi;
using playback::kUnset;
using playback::PlayTimer;

namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000, kHalfMicros = 500'000;
constexpr std::uint32_t kTempoReport = 1, kSignatureReport = 2;
constexpr std::uint32_t kKeyMask = 0xFFF;

}  // namespace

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

// The conditions run left to right, so RefreshMidiFromScore is reached only for an idle, modified
// document. When it returns false, or no score callback is set, TogglePlay plays the MIDI
// directly; otherwise the score's callback takes over.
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
    // Saved first because StopPlayback resets m_player.position to kUnset, and the channels are
    // refreshed at the place where the music stopped.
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

// The score is converted before the lyric lines are built and the solo track is looked up, since
// both work on m_ctx. The result of the conversion is not used, so playback starts whichever way
// it ends.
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

// The kUnset report clears the position in the views. It gets past OnPlayPeriod's running check
// even though the player has stopped by then.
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
  // A rewind does not end a step-time take: the recorder jumps to 0 and nothing is stopped.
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

// ---- reports of the timer library ----

void CMidDoc::OnPlayPeriod(bool noRearm, std::int32_t time) {
  MidScopedDocument scope(m_ctx);
  // A period that arrives after the player stopped must not move the position again. kUnset is let
  // through, because that is how the end of playback is reported.
  if (time != kUnset && !m_player.IsRunning()) return;
  if (m_player.preview) return;
  std::int32_t position = kUnset;
  bool show = true;
  if (time != kUnset) {
    // The reported time includes the lead-in. With an offset of 1920, time 1000 gives -920, so the
    // position is held at 0 and no view is told; time 2400 gives 480, which is shown.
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
  // Callers that report an end pass noRearm, so no further period is requested for them.
  if (!noRearm && m_player.Buffer()) PlayTimer().SetPendingPeriod(m_player.Buffer());
}

void CMidDoc::OnPlayPosition(std::int32_t time) { m_player.position = time; }

void CMidDoc::OnTimingReport(std::uint32_t wParam, std::uint32_t lParam) {
  const std::uint32_t kind = wParam >> 8 & 0xFF;
  if (kind == kTempoReport) {
    // lParam is the length of a quarter note in microseconds, so 500000 makes a whole note of
    // 2000000. With SMPTE time the ticks per second stay fixed: 960 of them give 1920 ticks a
    // whole note. Otherwise wholeNoteTicks stays fixed, and 1920 gives 960 ticks a second. The
    // products need 64 bits: 3840 times a million is past the signed 32-bit range.
    const std::int64_t whole = 4 * std::int64_t{lParam};
    if (whole <= 0) return;
    if (m_ctx.smpte)
      m_ctx.wholeNoteTicks =
          static_cast<std::uint16_t>((std::int64_t{m_ctx.ticksPerSecond} * whole + kHalfMicros) / kMicrosPerSecond);
    else
      m_ctx.ticksPerSecond =
          static_cast<std::uint16_t>((std::int64_t{m_ctx.wholeNoteTicks} * kMicrosPerSecond + kHalfMicros) / whole);
  } else if (kind == kSignatureReport) {
    // The denominator is stored as a power of two: 0x060300 gives numerator 6 and power 3, which
    // is 6/8.
    m_ctx.numerator = static_cast<int>(lParam >> 16 & 0xFF);
    m_ctx.denominatorPower = static_cast<int>(lParam >> 8 & 0xFF);
  }
  NotifyDisplays(kHintPlayRange);
}

void CMidDoc::OnChannelValueReport(int which, std::uint32_t wParam, std::uint32_t lParam) {
  // A key announced by OnChannelAnnounce takes precedence over the one packed in wParam. Without
  // an announcement, 0x1264 splits into key 0x12 and value 0x64.
  const std::uint16_t key =
      m_pendingKey != kNoChannelKey ? m_pendingKey : static_cast<std::uint16_t>(wParam >> 8 & kKeyMask);
  // Cleared before the range check, so an announced key serves a single report even when that
  // report is dropped.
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

void CMidDoc::OnPlayEnded() { OnPlayPeriod(true, kUnset); }

void CMidDoc::CountFollowMessage() {
  // Set before the count is checked, so a follow message that posts nothing still makes the next
  // halt report.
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
