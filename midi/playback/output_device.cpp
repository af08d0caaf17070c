/*
 * Plays the current document by turning its events into timed records and keeping the timer
 * library's circular buffer supplied with them. Start works out the position and lead-in, sends
 * the timing, sets up a walk over the song and fills the buffer before the clock runs. Generate
 * appends records to a history, from which FillBuffer feeds the library forward or backward.
 * RefillPlayBuffer tops the buffer up and decides what happens when the data ends. Record times
 * include the lead-in, so clock starts and seeks add it as well. Stop clears the position along
 * with the rest, so a new position has to be set after it.
 */
#include "midi/playback/output_device.h"

#include <algorithm>

#include "midi/model/event_merger.h"
#include "midi/model/mid_doc_context.h"
#include "midi/model/mid_event.h"
#include "midi/model/mid_song.h"
#include "platform/core/profile.h"
#include "platform/midi/timer_api.h"

namespace qv::playback {

using namespace qv::midi;

namespace {

constexpr std::uint32_t kAllEvents = 0x3FFFF;
constexpr int kAllTracksLast = 0x7FFF;
constexpr int kLyricMeta = 5;
constexpr std::uint32_t kMapperBit = 1;

// The low byte of the track goes above the event id: track 3 with id 0x12 gives 0x03000012.
std::uint32_t Reference(const CMidEvent& e) {
  return static_cast<std::uint32_t>(e.GetTrackIndex() & 0xFF) << 24 | e.GetEventId();
}

std::uint32_t Operand24(std::int32_t v) { return static_cast<std::uint32_t>(v) & 0xFFFFFF; }

// Gives -1 only for an empty map. A negative time counts as 0, and a time for which no measure is
// found takes the last one.
std::int32_t MeasureIndexAt(const CMeasureMap& map, std::int32_t time) {
  if (map.Count() == 0) return -1;
  const int i = map.FindMeasure(std::max<std::int32_t>(time, 0));
  return i >= 0 ? i : map.Count() - 1;
}

}  // namespace

std::uint32_t PlayReadOutputMask() {
  const int stored = AppProfile().GetInt("Midi Devs", "OutDevs", 1);
  const auto mask = static_cast<std::uint32_t>(stored);
  // Bit 0 excludes the other devices: a stored 7 becomes 1, while 6 stays 6. An empty mask also
  // becomes 1, so there is always an output.
  return (mask == 0 || (mask & kMapperBit)) ? 1u : mask;
}

void PlaySoundNoteNow(int channel, int key, int velocity) {
  PlayTimer().StartNote(static_cast<std::uint32_t>(channel), static_cast<std::uint32_t>(key),
                        static_cast<std::uint32_t>(velocity), PlayReadOutputMask());
}

// Port 3 gives mask 8; a port outside 0 to 15 falls back to the profile's outputs.
std::uint32_t PlayNoteDeviceMask(int port) {
  constexpr int kDeviceBits = 16;
  return port >= 0 && port < kDeviceBits ? 1u << port : PlayReadOutputMask();
}

void PlaySilenceNoteNow(int channel, int key) {
  PlayTimer().StopNote(static_cast<std::uint32_t>(channel), static_cast<std::uint32_t>(key), 0);
}

struct CPlayOutputDevice::Walk {
  CMidEventMerger merger;
  template <class... A>
  explicit Walk(A&&... a) : merger(std::forward<A>(a)...) {}
};

CPlayOutputDevice::CPlayOutputDevice(IPlayHost& host) : outputMask(PlayReadOutputMask()), m_host(host) {}

CPlayOutputDevice::~CPlayOutputDevice() {
  // The clock is stopped before the buffer it plays from is freed. Stop is not used here, so
  // neither the host nor the document is touched during destruction.
  if (m_buffer) {
    PlayTimer().StopTimer();
    PlayTimer().DisableSound();
    PlayTimer().FreeCircularBuffer(m_buffer);
  }
}

CMidDocContext* CPlayOutputDevice::Doc() const { return MidCurrentDoc(); }

// Needs a current document; the callers check for one. It updates the document's own timing fields
// as well as the library's and fills the periods and start of params, leaving the rest to the
// caller.
void CPlayOutputDevice::SendTiming(std::int32_t time, PlayTimerParams& params) {
  CMidDocContext* doc = Doc();
  const int index = MeasureIndexAt(doc->measureMap, time);
  const CMidMeasure& m = doc->measureMap.GetMeasure(index);
  // The document's timing follows the measure that holds the time.
  if (!doc->smpte) doc->ticksPerSecond = std::max<std::uint32_t>(m.ticksPerSecond, 1);
  doc->numerator = m.numerator;
  doc->denominatorPower = m.DenominatorPower();
  const std::uint32_t rate = std::max<std::uint32_t>(doc->ticksPerSecond, 1);
  // The library is shared by every song of the run: the time base its tempo
  // records are counted in is this song's, not the last one read or played.
  const std::uint32_t whole = std::clamp<std::uint32_t>(doc->wholeNoteTicksStart, 1, 0xFFFF);
  PlayTimer().MidiMessage(kCmdWholeNoteTicks | whole << 8 | (doc->smpte ? 1 : 0), 0);
  // The rate is held to 16 bits so that, shifted by 8, it stays out of the top byte of the word.
  PlayTimer().MidiMessage(kCmdTicksPerSecond | (std::min<std::uint32_t>(rate, 0xFFFF) << 8) | (doc->smpte ? 1 : 0), 0);
  // A 4/4 measure of 1920 ticks at 960 ticks per second lasts 2000 ms and a beat 500 ms. The
  // divisor is 3 * (32 >> 2) = 24 clocks per quarter note, so the clock period is 20 ms. The
  // product is formed in 64 bits because long measures would overflow 32.
  const std::uint32_t measure = static_cast<std::uint32_t>(std::uint64_t{m.length} * 1000 / rate);
  const std::uint32_t beat = measure / std::max<std::uint32_t>(m.numerator, 1);
  const std::uint32_t divisor = 3u * (32u >> (m.DenominatorPower() & 7));
  params.measurePeriodMs = measure;
  params.beatPeriodMs = beat;
  params.clockPeriodMs = beat / std::max<std::uint32_t>(divisor, 1);
  params.tickPeriodMs = std::max<std::uint32_t>(1000 / rate, 1);
  // The clock starts at the beginning of the measure, not at the time itself: with measures of
  // 1920 ticks, time 2500 gives 1920.
  params.start = time >= 0 && index >= 0 ? std::min(doc->measureMap.GetMeasureStart(index), time) : time;
}

bool CPlayOutputDevice::Start(bool prepareOnly, bool recording) {
  CMidDocContext* doc = Doc();
  if (!doc) return false;
  // This also clears position. To restart elsewhere, call Stop, set position and then call Start,
  // as JumpTo does.
  if (m_buffer) Stop(false);
  m_recording = recording;
  const int leadInMeasures = recording ? m_host.LeadInMeasures() : 0;
  PlayTimer().MidiMessage(kCmdLeadIn | static_cast<std::uint32_t>(leadInMeasures & 0xFF) << 8, 0);
  m_flags = recording ? midi::kTimerRecording | m_host.RecordBeatFlags() : 0;
  if (recording && externalTimer) m_flags |= midi::kTimerExternalClock;

  std::int32_t start = position != kUnset ? position : (doc->playRangeStart != kUnset ? doc->playRangeStart : 0);
  start = std::max<std::int32_t>(start, 0);
  m_leadIn = 0;
  if (leadInMeasures > 0) {
    const int at = std::max(MeasureIndexAt(doc->measureMap, start), 0);
    const int target = at - leadInMeasures;
    // The lead-in reaches back before the song. With a first measure of 1920 ticks, a start in
    // measure 0 and two lead-in measures, target is -2, m_leadIn 3840 and start -3840. Song time 0
    // then lies at clock time 3840 and the clock begins at 0. When enough measures come before the
    // start, the song itself serves as the lead-in and no offset is needed.
    if (target < 0) {
      m_leadIn = static_cast<std::int32_t>(doc->measureMap.GetMeasureLength(0)) * -target;
      start = -m_leadIn;
    } else {
      start = doc->measureMap.GetMeasureStart(target);
    }
  }
  const std::int32_t walkStart = std::max<std::int32_t>(start, 0);

  PlayTimerParams params;
  SendTiming(walkStart, params);
  // SendTiming was given the time held at 0, so the negative start is put back here; adding
  // m_leadIn further down brings it to 0.
  if (start < 0) params.start = start;
  m_host.SendChannelStates(walkStart);

  // A lead-in can begin before the play range, so a take uses the walk's start here instead of the
  // range start.
  const std::int32_t from = recording ? walkStart : (doc->playRangeStart != kUnset ? doc->playRangeStart : 0);
  const std::int32_t to = doc->playRangeEnd != kUnset ? doc->playRangeEnd : kUnset;
  const int first = onlyTrack >= 0 ? onlyTrack : 0;
  const int last = onlyTrack >= 0 ? onlyTrack : kAllTracksLast;
  m_walk = std::make_unique<Walk>(&doc->song, first, last, kAllEvents, walkStart, from, to, std::uint16_t{0},
                                  std::uint16_t{0}, !recording);
  m_history.clear();
  m_cursor = 0;

  m_buffer = PlayTimer().AllocCircularBuffer(kPlayBufferRecords);
  if (m_buffer == 0) {
    m_walk.reset();
    return false;
  }
  // Noted before the first fill, so that FillBuffer does not see a change of direction and
  // resynchronise an empty history.
  m_direction = PlayTimer().CBufGetDir(m_buffer) < 0 ? -1 : 1;
  if (!prepareOnly)
    PlayTimer().PutEvent(m_buffer, {m_leadIn + start, kCmdStartMarker, kCmdStartMarker, kNoRef, kNoRef});
  // The start marker alone is no music: a song without events stops at once.
  const bool more = FillBuffer() != 0 && !(m_history.empty() && m_walk && m_walk->merger.finished);
  // A recording goes on even without events, since an empty song can be recorded into.
  if (!more && !recording) {
    Stop(true);
    m_host.OnTransportUpdate(kUpdateTransport);
    return false;
  }
  params.window = m_host.PlayWindow();
  params.buffer = m_buffer;
  params.flags = m_flags;
  params.outputMask = outputMask;
  params.start += m_leadIn;
  // A prepared clock is moved to the exact start, a running one begins at the measure start in
  // params. For time 2500 in measures of 1920 ticks that is 2500 against 1920.
  m_clockStart = prepareOnly ? m_leadIn + start : params.start;
  if (prepareOnly) {
    PlayTimer().SetTimerData(params);
    PlayTimer().GoToTime(m_leadIn + start, params.window, m_buffer, true);
    m_paused = true;
  } else {
    PlayTimer().EnableSound(outputMask);
    PlayTimer().StartTimer(params);
    m_paused = false;
  }
  m_host.OnTransportUpdate(kUpdateTransport);
  return true;
}

// Advances the walk by one step and may append no record at all. True means only that the walk
// goes on, so callers must look at the history to see whether something was added.
bool CPlayOutputDevice::Generate() {
  if (!m_walk || m_walk->merger.finished) return false;
  CMidEventMerger& merger = m_walk->merger;
  if (!merger.MoveNext()) return false;
  if (merger.jumpTime != kUnset) {
    // A repeat or jump lands here: the marker, then the tempo in force.
    const std::int32_t t = merger.jumpTime;
    std::uint32_t tempo = 0;
    Doc()->song.GetTempoAt(tempo, t);
    const std::uint32_t marker = kCmdJumpMarker | Operand24(t);
    const std::uint32_t word = kCmdTempo | (tempo & 0xFFFFFF);
    m_history.push_back({m_leadIn + t - merger.jumpOffset, marker, marker, kNoRef, kNoRef});
    m_history.push_back({m_leadIn + t, kCmdAfterJump, kCmdAfterJump, kNoRef, kNoRef});
    m_history.push_back({m_leadIn + t, word, word, kNoRef, kNoRef});
    // Cleared so that the next step does not write the same jump again.
    merger.jumpTime = kUnset;
  }
  const CMidEvent* e = merger.GetCurrentEvent();
  if (!e) return true;
  std::uint32_t forward = e->GetPlayMessage();
  const CMidEvent* partner = e->GetPartner();
  // Played backward, the end of a note is met before its start, so each record also carries the
  // partner's message; an event without a partner uses its own both ways.
  std::uint32_t backward = partner ? partner->GetPlayMessage() : forward;
  if (e->IsMetaType(kLyricMeta)) {
    // Score and karaoke follow tell the verses apart by the pass number.
    forward = backward = static_cast<std::uint32_t>(merger.GetPassAt(merger.GetCurrentTime())) & 0x7FFFFFFF;
  }
  if (forward == 0 || backward == 0) return true;
  // Summed in 64 bits so that a time out of range is caught by the test below instead of wrapping.
  // The kUnset value itself is refused because it means "no time".
  const std::int64_t time = std::int64_t{e->GetAbsoluteTime()} + merger.GetCurrentOffset() + m_leadIn;
  if (time < 0 || time >= kUnset) return true;
  m_history.push_back(
      {static_cast<std::int32_t>(time), forward, backward, Reference(*e), Reference(partner ? *partner : *e)});
  return true;
}

// Moves the cursor to the last record the library still holds after a change of direction. If that
// is history entry 4, going forward sets the cursor to 5 and sends entry 5 next; going backward
// sets it to 4 and sends entry 3. Without a match the cursor stays where it is.
void CPlayOutputDevice::Resync(int direction) {
  const std::optional<PlayEventRecord> last = PlayTimer().GetLastPutEvent(m_buffer);
  if (last) {
    // The nearest copy of the last record the library kept, looking back
    // from the boundary first (a replayed passage repeats references).
    std::size_t found = m_history.size();
    // The search includes the cursor's own entry, because after a backward put the last record
    // sent is the one at the cursor; after a forward put it is the one before.
    for (std::size_t i = std::min(m_cursor + 1, m_history.size()); i-- > 0;)
      if (m_history[i] == *last) {
        found = i;
        break;
      }
    if (found == m_history.size())
      for (std::size_t i = m_cursor; i < m_history.size(); ++i)
        if (m_history[i] == *last) {
          found = i;
          break;
        }
    if (found < m_history.size()) m_cursor = direction > 0 ? found + 1 : found;
  }
  m_direction = direction;
}

// Returns 1 while the buffer holds records or more can follow in the current direction, and 0 when
// playing is done.
int CPlayOutputDevice::FillBuffer() {
  if (m_buffer == 0) return 0;
  IPlayTimer& timer = PlayTimer();
  const int direction = timer.CBufGetDir(m_buffer) < 0 ? -1 : 1;
  if (direction != m_direction) Resync(direction);
  // The step limit bounds one call even when many events yield no record. The unfinished walk
  // still makes the result 1, so the next call carries on.
  for (int steps = 0; steps < kFillSteps && !timer.IsBufFull(m_buffer); ++steps) {
    if (m_direction > 0) {
      if (m_cursor == m_history.size() && !Generate()) break;
      if (m_cursor == m_history.size()) continue;
      // The cursor moves only once the library has accepted the record, so a refused one is
      // offered again on the next fill.
      if (!timer.PutEvent(m_buffer, m_history[m_cursor])) break;
      ++m_cursor;
    } else {
      if (m_cursor == 0) break;
      if (!timer.PutEvent(m_buffer, m_history[m_cursor - 1])) break;
      --m_cursor;
    }
  }
  if (!timer.IsBufEmpty(m_buffer)) return 1;
  if (m_direction > 0) return (m_cursor < m_history.size() || (m_walk && !m_walk->merger.finished)) ? 1 : 0;
  return m_cursor > 0 ? 1 : 0;
}

void CPlayOutputDevice::Resume() {
  CMidDocContext* doc = Doc();
  // Needs the buffer and walk that Pause leaves in place; after Stop there is nothing to resume.
  if (!m_buffer || !m_walk || !doc) return;
  if (FillBuffer() == 0) {
    Stop(true);
    return;
  }
  // The lead-in count is set to 0 so that a resumed take is not counted in a second time.
  PlayTimer().MidiMessage(kCmdLeadIn, 0);
  const std::int32_t start = position != kUnset ? position : (doc->playRangeStart != kUnset ? doc->playRangeStart : 0);
  PlayTimerParams params;
  SendTiming(start, params);
  params.window = m_host.PlayWindow();
  params.buffer = m_buffer;
  params.flags = m_flags;
  params.outputMask = outputMask;
  params.start += m_leadIn;
  m_clockStart = params.start;
  PlayTimer().EnableSound(outputMask);
  PlayTimer().StartTimer(params);
  m_paused = false;
  m_host.OnTransportUpdate(kUpdateTransport);
}

void CPlayOutputDevice::Pause() {
  PlayTimer().StopTimer();
  PlayTimer().DisableSound();
  m_paused = true;
  m_host.OnTransportUpdate(kUpdateTransport);
  m_host.OnPlayHalted();
}

// The timer stops before its buffer is freed. Without refresh the transport updates are skipped,
// which suits JumpTo because Start sends its own; the host hears OnPlayHalted either way.
void CPlayOutputDevice::Stop(bool refresh) {
  IPlayTimer& timer = PlayTimer();
  timer.StopTimer();
  timer.DisableSound();
  preview = false;
  if (m_buffer) timer.FreeCircularBuffer(m_buffer);
  m_buffer = 0;
  m_walk.reset();
  m_history.clear();
  m_cursor = 0;
  m_leadIn = 0;
  m_paused = false;
  m_scrubbing = false;
  m_recording = false;
  position = kUnset;
  if (CMidDocContext* doc = Doc()) doc->ticksPerSecond = kIdleTicksPerSecond;
  timer.MidiMessage(kCmdTicksPerSecond | kIdleTicksPerSecond << 8, 0);
  if (refresh) {
    m_host.OnTransportUpdate(kUpdateTransport);
    m_host.OnTransportUpdate(kUpdateStopped);
  }
  m_host.OnPlayHalted();
}

void CPlayOutputDevice::JumpTo(std::int32_t time) {
  CMidDocContext* doc = Doc();
  if (!doc) return;
  if ((doc->playRangeStart != kUnset && time < doc->playRangeStart) ||
      (doc->playRangeEnd != kUnset && time > doc->playRangeEnd))
    return;
  // Read before Stop clears it: paused playback is only prepared at the new time, while running
  // playback starts again.
  const bool paused = m_paused;
  Stop(false);
  position = time;
  Start(paused, false);
}

void CPlayOutputDevice::SeekTo(std::int32_t time) {
  CMidDocContext* doc = Doc();
  if (!doc || !m_paused || !m_buffer) return;
  if ((doc->playRangeStart != kUnset && time < doc->playRangeStart) ||
      (doc->playRangeEnd != kUnset && time > doc->playRangeEnd))
    return;
  // Pausing leaves the sound off, so the first seek turns it on and later ones leave it alone
  // until CloseSound.
  if (!m_scrubbing) {
    PlayTimer().EnableSound(outputMask);
    m_scrubbing = true;
  }
  position = time;
  PlayTimer().GoToTime(m_leadIn + time, m_host.PlayWindow(), m_buffer, false);
}

void CPlayOutputDevice::CloseSound() {
  if (!m_scrubbing) return;
  m_scrubbing = false;
  PlayTimer().DisableSound();
}

void CPlayOutputDevice::RefillPlayBuffer(bool atEnd) {
  if (preview) {
    if (atEnd) Stop(true);
    return;
  }
  if (m_recording) {
    // A take goes on past the song's end; only the end of the play range
    // (which the library reports as the end of data) ends it.
    CMidDocContext* doc = Doc();
    FillBuffer();
    if (atEnd && doc && doc->playRangeEnd != kUnset) {
      m_host.OnRecordRangeEnd();
      return;
    }
  } else if (FillBuffer() == 0 && !(m_scrubbing && m_walk)) {
    // Taken before Stop, which frees the buffer and clears position; the loop's start position is
    // therefore set afterwards.
    const bool looping = loop && m_buffer != 0;
    Stop(true);
    m_host.OnPlayEnded();
    if (looping) {
      CMidDocContext* doc = Doc();
      position = doc && doc->playRangeStart != kUnset ? doc->playRangeStart : 0;
      Start(false, false);
    }
  }
  // After a loop this is the new buffer from Start; after a plain stop there is none to report.
  if (m_buffer) PlayTimer().SetPendingTaken(m_buffer);
}

}  // namespace qv::playback
