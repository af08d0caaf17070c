/*
 * Records MIDI input into one track of the current document, in real time or step by step.
 * StartRecording prepares the buffer, the player and the timer library; ReadInputEvents then
 * drains the buffer through Take. A struck key waits in m_held until its release, when NoteOff
 * inserts the finished note and Keep remembers its id. StopRecording closes the keys still held
 * and lets Tidy resolve overlaps before the host gets the events. A nonzero m_buffer marks a
 * running take, and journal groups must be closed on each way out so that undo steps stay whole.
 */
#include "midi/playback/input_device.h"

#include <algorithm>

#include "midi/model/mid_doc_context.h"
#include "midi/model/mid_event.h"
#include "midi/model/mid_journal.h"
#include "midi/model/mid_time.h"
#include "midi/model/mid_track.h"
#include "midi/playback/midi_input.h"
#include "midi/playback/output_device.h"
#include "platform/core/profile.h"
#include "platform/midi/timer_api.h"

namespace qv::playback {

using namespace qv::midi;

namespace {

constexpr std::uint8_t kNoteOff = 0x80, kNoteOn = 0x90, kSystem = 0xF0;
constexpr int kChannels = 16, kKeys = 128;
constexpr std::uint32_t kTicksPerStepDivisor = 96;  // one MIDI clock of a whole note
constexpr int kOverlapRemoved = 22;
// The record track's channel index for the library, in bits 12-23.
constexpr std::uint32_t kCmdRecordChannel = 0x97000000, kChannelIndexMask = 0xFFF;

// A message packs the status in its lowest byte and the data bytes above it: 0x643C90 is status
// 0x90, key 60, velocity 100.
std::uint8_t StatusByte(std::uint32_t m) { return static_cast<std::uint8_t>(m & 0xFF); }
int Data1(std::uint32_t m) { return static_cast<int>(m >> 8 & 0x7F); }
int Data2(std::uint32_t m) { return static_cast<int>(m >> 16 & 0x7F); }

std::int32_t Snapped(std::int32_t t) {
  const CMidDocContext* doc = MidCurrentDoc();
  if (!doc || !doc->snapOn || doc->snap == 0) return t;
  return static_cast<std::int32_t>(MidTicksToGrid(t, 0, doc->snap));
}

}  // namespace

std::uint32_t PlayReadInputMask() { return static_cast<std::uint32_t>(AppProfile().GetInt("Midi Devs", "InpDevs", 1)); }

CPlayInputDevice::CPlayInputDevice(IRecordHost& host) : inputMask(PlayReadInputMask()), m_host(host) {}

CPlayInputDevice::~CPlayInputDevice() { CloseInput(); }

std::int32_t CPlayInputDevice::StepLength() const {
  const CMidDocContext* doc = MidCurrentDoc();
  const std::int64_t whole = doc ? doc->wholeNoteTicks : kIdleTicksPerSecond * 2;
  // Multiplying before dividing keeps odd fractions exact: 3/32 of 384 ticks is 36. The minimum of
  // 1 makes each step move the position forward.
  const std::int64_t step = whole * std::max(stepNumerator, 1) / std::max(stepDenominator, 1);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(step, 1, kUnset / 2));
}

void CPlayInputDevice::SelectRecordTrack(int track, int channelSlot) {
  m_track = track;
  // A slot past the last channel falls back to 0, not to 15. StartRecording tells the library the
  // channel only once, so the track is to be chosen before the take.
  m_channelSlot = channelSlot >= kChannels ? 0 : std::max(channelSlot, 0);
}

bool CPlayInputDevice::StartRecording() {
  CMidDocContext* doc = MidCurrentDoc();
  if (!doc || inputMask == 0 || m_buffer) return false;
  const CMidTrack* target = doc->song.GetTrack(m_track);
  if (!target) return false;
  // The library learns which channel of which port takes the input.
  PlayTimer().MidiMessage(kCmdRecordChannel | (target->ChannelMap(m_channelSlot) & kChannelIndexMask) << 12, 0);
  // A default Held must have a negative start, since start >= 0 is what marks a key as down.
  for (auto& channel : m_held) channel.fill({});
  m_heldCount = 0;
  m_recorded.clear();
  m_steps.clear();
  m_recordStart = std::max<std::int32_t>(m_host.RecordStartTime(), 0);
  // In real time, -1 means that no input has been kept yet; CloseHeldNotes checks for it.
  m_position = stepTime ? Snapped(m_recordStart) : -1;
  // A real-time take is one undo step; in step time every chord is one.
  if (!stepTime) m_groupOpen = MidJournalBeginGroup(nullptr, 0) != 0;
  m_buffer = PlayTimer().AllocCircularBuffer(kInputBufferRecords);
  // On failure the buffer and the journal group are given back here, because a nonzero m_buffer
  // would make later calls refuse to start.
  if (m_buffer == 0 || !m_host.StartPlayerForRecording()) {
    if (m_buffer) PlayTimer().FreeCircularBuffer(m_buffer);
    m_buffer = 0;
    if (m_groupOpen) MidJournalEndGroup(nullptr, 0);
    m_groupOpen = false;
    return false;
  }
  // Library time runs ahead of song time by this offset: Take subtracts it from incoming times,
  // and the end of the play range below has it added.
  m_leadIn = m_host.LeadInOffset();
  const std::uint32_t rate = std::max<std::uint32_t>(doc->ticksPerSecond, 1);
  const std::uint32_t ticksPerStep = std::max<std::uint32_t>(doc->wholeNoteTicks / kTicksPerStepDivisor, 1);
  PlayRecordParams p;
  // With 384 ticks to a whole note and 768 ticks a second, a step is 4 ticks and the period 4000 /
  // 768 = 5 ms. The minimum of 1 keeps a short period from becoming 0, the value used for step
  // time.
  p.tickPeriodMs = stepTime ? 0 : std::max<std::uint32_t>(ticksPerStep * 1000 / rate, 1);
  p.window = m_host.RecordWindow();
  p.buffer = m_buffer;
  p.start = m_host.ClockStart();
  p.end = doc->playRangeEnd != kUnset ? m_leadIn + doc->playRangeEnd : kUnset;
  p.synchronisedStart = synchronisedStart && !m_host.ExternalTimer();
  p.inputMask = m_host.DrumKitPlaying() ? 0 : inputMask;
  // The library takes the input devices while it records.
  m_reopenMask = CMidiDirectInput::Instance().OpenMask();
  CMidiDirectInput::Instance().Close();
  PlayTimer().StartRecord(p);
  m_suspended = false;
  m_host.OnTransportUpdate(kUpdateTransport);
  return true;
}

void CPlayInputDevice::ReadInputEvents() {
  // Take can end the recording and free the buffer, so m_buffer must not be used after it returns
  // false.
  while (m_buffer) {
    const std::optional<PlayEventRecord> r = PlayTimer().GetEvent(m_buffer);
    if (!r) break;
    if (!Take(r->forwardMessage, r->time)) return;  // recording ended
  }
  if (m_buffer) PlayTimer().SetPendingInput(m_buffer);
}

// Returns false only when the take has ended; a message that is merely ignored gives true, so
// reading goes on.
bool CPlayInputDevice::Take(std::uint32_t message, std::int32_t recordTime) {
  const std::uint8_t status = StatusByte(message);
  if (status < kNoteOff) return true;
  if (status >= kSystem) {
    if (status != kMidiStop) return true;
    StopRecording(false);  // the keyboard's stop button ends the take
    return false;
  }
  CMidDocContext* doc = MidCurrentDoc();
  CMidTrack* track = doc ? doc->song.GetTrack(m_track) : nullptr;
  if (!track) return true;
  // The slot shifts the incoming channel and wraps at 16: with slot 9, channel 0 becomes 9 and
  // channel 8 becomes 1.
  const int channel = (m_channelSlot + (status & 15)) & 15;
  std::int32_t time;
  if (stepTime) {
    if (m_position < 0) m_position = 0;
    time = m_position;
  } else {
    // Input during the lead-in or before the record start is not kept.
    const std::int64_t songTime = std::int64_t{recordTime} - m_leadIn;
    // The test uses the unsnapped time, so the grid cannot pull input from before the start into
    // the take.
    if (songTime < m_recordStart) return true;
    m_position = static_cast<std::int32_t>(songTime);
    time = Snapped(m_position);
  }
  const int kind = status & 0xF0;
  // In MIDI a note-on with velocity 0 is a release, so it goes to NoteOff below.
  if (kind == kNoteOn && Data2(message) > 0) {
    NoteOn(channel, Data1(message), Data2(message), time);
  } else if (kind == kNoteOn || kind == kNoteOff) {
    NoteOff(channel, Data1(message), time);
  } else {
    std::unique_ptr<CMidEvent> e = MidCreateEventForStatus(status);
    if (!e || !e->SetFromMessage(message)) return true;
    e->SetChannel(channel);
    e->SetTime(static_cast<std::uint32_t>(time));
    if (const EventPos id = e->InsertIntoTrack(*track, true, false, 0, false, false, false)) {
      Keep(id, *track);
      doc->SetModifiedFlag();
    }
  }
  return true;
}

// Only notes the key down; nothing enters the track until NoteOff knows the length. In step time
// the first key of a chord opens the journal group and the step that the chord's last release
// completes.
void CPlayInputDevice::NoteOn(int channel, int key, int velocity, std::int32_t time) {
  Held& h = m_held[static_cast<std::size_t>(channel)][static_cast<std::size_t>(key)];
  if (h.start >= 0) NoteOff(channel, key, time);  // struck again before its release
  if (stepTime && m_heldCount == 0) {
    MidJournalBeginGroup(nullptr, 0);
    m_steps.push_back({std::max<std::int32_t>(m_position, 0), false, {}});
  }
  h.start = time;
  h.velocity = static_cast<std::uint8_t>(velocity);
  ++m_heldCount;
}

void CPlayInputDevice::NoteOff(int channel, int key, std::int32_t time) {
  Held& h = m_held[static_cast<std::size_t>(channel)][static_cast<std::size_t>(key)];
  // A release whose key was not struck during this take is ignored.
  if (h.start < 0) return;
  CMidDocContext* doc = MidCurrentDoc();
  CMidTrack* track = doc ? doc->song.GetTrack(m_track) : nullptr;
  // In step time the moment of release does not matter: at position 96 with a step of 24, all
  // notes of the chord end at 120.
  const std::int32_t end = stepTime ? m_position + StepLength() : time;
  std::int64_t duration = std::int64_t{end} - h.start;
  // A release on the note's own tick still leaves a note one grid step long.
  if (duration < 1) duration = doc && doc->snapOn && doc->snap ? doc->snap : 1;
  if (track) {
    CMidNoteEvent note(true, channel, key, h.velocity);
    note.SetTime(static_cast<std::uint32_t>(h.start));
    if (const EventPos id =
            note.InsertIntoTrack(*track, true, false, 0, false, false, false, static_cast<std::uint32_t>(duration))) {
      Keep(id, *track);
      doc->SetModifiedFlag();
    }
  }
  // This runs even if the track is gone, and only after Keep, which needs the count above 0 to
  // assign the chord's last note to its step.
  h.start = -1;
  m_heldCount = std::max(m_heldCount - 1, 0);
  if (stepTime && m_heldCount == 0) {
    // The chord is complete: the step moves on after its last release.
    m_position = end;
    MidJournalEndGroup(nullptr, 0);
    m_host.OnStepPosition(m_position);
  }
}

// The event pointer is stored beside the id so that DeleteLastStep can tell whether the id still
// names the same event. A controller that arrives in step time with no key down joins no step, so
// deleting steps leaves it alone.
void CPlayInputDevice::Keep(EventPos id, const CMidTrack& track) {
  m_recorded.push_back(id);
  if (stepTime && m_heldCount > 0 && !m_steps.empty()) m_steps.back().events.push_back({id, track.GetEventById(id)});
}

// Takes back the latest chord or cursor move and returns to the position before it. It refuses
// while a key is down, as that chord is unfinished and its journal group still open.
bool CPlayInputDevice::DeleteLastStep() {
  if (!IsActive() || !stepTime || m_heldCount > 0) return false;
  CMidDocContext* doc = MidCurrentDoc();
  CMidTrack* track = doc ? doc->song.GetTrack(m_track) : nullptr;
  if (!track) return false;
  while (!m_steps.empty()) {
    const Step step = std::move(m_steps.back());
    m_steps.pop_back();
    if (step.move) {
      m_position = step.position;
      m_host.OnStepPosition(m_position);
      return true;
    }
    // Only what is still there as the take entered it: an Undo may have
    // taken the chord out already and its ids may now name other events.
    const auto isLive = [track](const Entered& e) {
      return e.event != nullptr && track->GetEventById(e.id) == e.event;
    };
    // Steps with nothing left in the track are dropped without counting as the deletion, and the
    // loop goes on to the one before.
    if (std::none_of(step.events.begin(), step.events.end(), isLive)) continue;
    {
      MidJournalGroup group;
      for (const Entered& e : step.events)
        if (isLive(e)) track->GetEventById(e.id)->RemoveFromTrack(track, true, this);
    }
    // Tidying at the end of the take must not meet the ids again.
    std::erase_if(m_recorded, [&step](EventPos id) {
      return std::any_of(step.events.begin(), step.events.end(), [id](const Entered& e) { return e.id == id; });
    });
    doc->SetModifiedFlag();
    doc->UpdateSongExtent();
    m_position = step.position;
    m_host.OnStepPosition(m_position);
    return true;
  }
  return false;
}

bool CPlayInputDevice::StepTo(std::int32_t time) {
  if (!IsActive() || !stepTime) return false;
  const std::int32_t from = std::max<std::int32_t>(m_position, 0);
  JumpTo(time);
  // Compared after snapping: from 96 on a grid of 96, a request for 100 stays at 96 and leaves no
  // entry for DeleteLastStep to take back.
  if (m_position == from) return false;
  m_steps.push_back({from, true, {}});
  return true;
}

// Ends held keys at the last known position, as no release will come. In step time NoteOff works
// out the end itself and ignores the time passed.
void CPlayInputDevice::CloseHeldNotes() {
  const std::int32_t at = m_position >= 0 ? (stepTime ? m_position : Snapped(m_position)) : 0;
  for (int c = 0; c < kChannels && m_heldCount > 0; ++c)
    for (int k = 0; k < kKeys; ++k)
      if (m_held[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)].start >= 0) NoteOff(c, k, at);
}

void CPlayInputDevice::Tidy() {
  CMidDocContext* doc = MidCurrentDoc();
  CMidTrack* track = doc ? doc->song.GetTrack(m_track) : nullptr;
  if (!track || m_recorded.empty()) return;
  std::vector<EventPos> kept;
  for (const EventPos id : m_recorded) {
    const CMidEvent* e = track->GetEventById(id);
    if (e && e->IsNoteOn() && track->ResolveNoteOverlaps(id, this) == kOverlapRemoved) continue;
    kept.push_back(id);
  }
  // Pointers are fetched only after all overlaps are resolved, because resolving a later note can
  // remove an earlier one that was already kept.
  std::vector<const CMidEvent*> events;
  for (const EventPos id : kept)
    if (const CMidEvent* e = track->GetEventById(id)) events.push_back(e);
  m_recorded.clear();
  doc->SetModifiedFlag();
  m_host.OnRecorded(m_track, events);
}

void CPlayInputDevice::StopRecording(bool suspend) {
  if (!m_buffer) {
    if (!suspend) m_suspended = false;
    return;
  }
  // The library stops before its buffer is freed. The journal group closes only after
  // CloseHeldNotes and Tidy, so a real-time take and its tidying are undone together.
  PlayTimer().StopRecord();
  ReopenDirectInput();
  m_host.HaltPlayer(suspend);
  PlayTimer().FreeCircularBuffer(m_buffer);
  m_buffer = 0;
  CloseHeldNotes();
  Tidy();
  m_suspended = suspend;
  if (m_groupOpen) MidJournalEndGroup(nullptr, 0);
  m_groupOpen = false;
  m_host.OnTransportUpdate(kUpdateTransport);
}

void CPlayInputDevice::StopRecordingAt(std::int32_t time) {
  // Held notes then end at this time instead of at the last message received.
  if (m_buffer) m_position = time;
  StopRecording(false);
}

void CPlayInputDevice::JumpTo(std::int32_t time) {
  if (IsActive() && stepTime) {
    m_position = Snapped(std::max<std::int32_t>(time, 0));
    m_host.OnStepPosition(m_position);
    return;
  }
  if (!IsActive()) return;
  // A jump outside the play range keeps the take where it is.
  const CMidDocContext* doc = MidCurrentDoc();
  if (doc && ((doc->playRangeStart != kUnset && time < doc->playRangeStart) ||
              (doc->playRangeEnd != kUnset && time > doc->playRangeEnd)))
    return;
  // A real-time jump ends this take and starts another, so each has its own undo step. The host's
  // position is set first because StartRecording asks the host where to begin.
  StopRecording(false);
  m_host.SetPlayPosition(time);
  // The take goes on from the jump at once: it does not wait for the
  // keyboard's first message again. The user's switch stays as it is.
  const bool waitForKeyboard = synchronisedStart;
  synchronisedStart = false;
  StartRecording();
  synchronisedStart = waitForKeyboard;
}

void CPlayInputDevice::ReopenDirectInput() {
  if (m_reopenMask) CMidiDirectInput::Instance().Open(m_reopenMask);
  // Clearing the mask makes a second call harmless to devices opened since.
  m_reopenMask = 0;
}

// Ends a take without the work of StopRecording: keys still held are not written, overlaps stay as
// they are, and the host is not told. Notes already inserted remain in the track.
void CPlayInputDevice::CloseInput() {
  if (!m_buffer) return;
  PlayTimer().StopRecord();
  ReopenDirectInput();
  PlayTimer().FreeCircularBuffer(m_buffer);
  m_buffer = 0;
  m_suspended = false;
  if (m_groupOpen) MidJournalEndGroup(nullptr, 0);
  m_groupOpen = false;
}

}  // namespace qv::playback
