/*
 * Plays time-stamped MIDI records from circular buffers and records MIDI input against one clock,
 * held as an anchor pair of tick and nanoseconds plus a rate. Service plays what is due and
 * returns the next deadline, and WaitForWork sleeps until then or until a change raises
 * m_generation. Changes run under m_mutex, often through Locked, and window messages collect in
 * m_outbox so that Deliver can send them after the lock is dropped. Period, taken and input
 * messages each pass a gate that stays shut until Rearm or a refused post opens it, so a slow
 * window is not flooded.
 */
#include "timerlib/timer_engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "platform/midi/timer_api.h"

namespace qv::timer {

using midi::CommandOf;
using midi::IsCommand;
using midi::kNoReference;
using midi::PortOf;

namespace {

// Keeps the bit pattern, so a negative time survives the trip through an unsigned message
// parameter: -1 becomes 0xFFFFFFFF.
std::uint32_t U32(std::int32_t v) { return static_cast<std::uint32_t>(v); }
// The player's jump marker and the command that follows it at the landing time.
constexpr std::uint8_t kJumpMarker = 0x96;
// Shares command 0x89 with tempo changes but carries the value 1, which is why the tempo code
// accepts only values above 1.
constexpr std::uint32_t kAfterJump = 0x89000001;
// MIDI clocks come 24 to a quarter note, hence 96 to a whole note.
constexpr double kClocksPerWhole = 96;
constexpr double kBeforeNextClock = 0.999;  // input between clocks stays before the next
// A note-on with velocity 0 counts as a note-off in MIDI, so the two tests split status 0x90 by
// velocity.
bool IsNoteOn(std::uint32_t msg) { return (msg & 0xF0) == 0x90 && (msg >> 16 & 0x7F) != 0; }
bool IsNoteOff(std::uint32_t msg) { return (msg & 0xF0) == 0x80 || ((msg & 0xF0) == 0x90 && (msg >> 16 & 0x7F) == 0); }
// Flattens port, channel and key into one index: port 1, channel 2, key 60 gives (1 * 16 + 2) *
// 128 + 60 = 2364.
std::size_t NoteSlot(int port, int channel, int key) {
  return (static_cast<std::size_t>(port) * 16 + static_cast<std::size_t>(channel)) * 128 +
         static_cast<std::size_t>(key);
}

}  // namespace

TimerEngine::TimerEngine(IPortHost& ports, Poster poster, Clock clock)
    : m_ports(ports), m_poster(std::move(poster)), m_clock(std::move(clock)) {
  // -1 marks a volume that was never set; OutputLocked then leaves the device's own volume alone.
  for (auto& v : m_volume) v = {-1, -1, -1};
  m_outbox.reserve(kOutboxStart);
  m_serviceOut.reserve(kOutboxStart);
  m_postQueue.reserve(kOutboxStart);
}

// The posting thread works on members of this object, so it has to be joined before they are
// destroyed. Threads that call Service or WaitForWork are not ended here.
TimerEngine::~TimerEngine() { StopPostThread(); }

void TimerEngine::StartPostThread() {
  // A second call while the thread exists changes nothing.
  if (m_postThread.joinable()) return;
  // Cleared before the thread starts, so posting can begin again after an earlier StopPostThread.
  m_postStop = false;
  m_postThread = std::thread([this] {
    // Swapped with the queue the clock thread fills: both keep room, so the
    // clock thread never grows the queue it is handed.
    std::vector<Outgoing> batch;
    batch.reserve(kOutboxStart);
    for (;;) {
      bool stop = false;
      {
        std::lock_guard lock(m_postMutex);
        batch.swap(m_postQueue);
        // Read under the same lock as the swap. The thread leaves only on an empty batch, so
        // messages queued before the stop flag was set are still delivered.
        stop = m_postStop;
      }
      if (batch.empty()) {
        if (stop) return;
        // Sleeps without a deadline. A signal given between the unlock above and this wait must
        // not be lost, or a queued batch would lie until the next one.
        m_postWake.WaitUntil(-1);
        continue;
      }
      DeliverNow(batch);
      batch.clear();
    }
  });
  // Set once the thread exists; until then Deliver posts on the calling thread.
  m_posting.store(true);
}

// Call it without m_mutex held: the thread being joined may need that mutex in DeliverNow to open
// a gate.
void TimerEngine::StopPostThread() {
  if (!m_postThread.joinable()) return;
  m_posting.store(false);
  {
    std::lock_guard lock(m_postMutex);
    m_postStop = true;
  }
  // The thread may be asleep with no deadline, so the flag alone would not reach it and the join
  // would hang.
  m_postWake.Signal();
  m_postThread.join();
}

// Runs f under m_mutex, collects the messages it produced, and only after unlocking wakes the
// clock thread and delivers. A poster can therefore call back into the engine without meeting a
// lock held by its own caller. Inside f, use the methods ending in Locked rather than the public
// ones.
template <class F>
auto TimerEngine::Locked(F&& f) {
  std::vector<Outgoing> out;
  bool wake = false;
  if constexpr (std::is_void_v<decltype(f())>) {
    {
      std::lock_guard lock(m_mutex);
      f();
      TakeOutbox(out);
      // Reading and clearing in one step makes each request wake the clock once.
      wake = std::exchange(m_wakeClock, false);
      // Raised under the lock, so WaitForWork either sees the new number or gets the signal that
      // follows.
      if (wake) ++m_generation;
    }
    if (wake) m_wake.Signal();
    Deliver(out);
  } else {
    // Declared outside the lock's scope so that it outlives the lock; the result type must be
    // default-constructible and assignable.
    decltype(f()) result;
    {
      std::lock_guard lock(m_mutex);
      result = f();
      TakeOutbox(out);
      wake = std::exchange(m_wakeClock, false);
      if (wake) ++m_generation;
    }
    if (wake) m_wake.Signal();
    Deliver(out);
    return result;
  }
}

void TimerEngine::TakeOutbox(std::vector<Outgoing>& out) {
  // Copied, not swapped: the outbox keeps its capacity for the clock thread.
  out.assign(m_outbox.begin(), m_outbox.end());
  m_outbox.clear();
}

// With the posting thread running, messages are only queued here, so a slow window cannot delay
// the clock. Otherwise they are posted on the spot. The caller must not hold m_mutex, since
// DeliverNow may take it.
void TimerEngine::Deliver(std::vector<Outgoing>& out) {
  if (out.empty()) return;
  if (m_posting.load()) {
    {
      std::lock_guard lock(m_postMutex);
      m_postQueue.insert(m_postQueue.end(), out.begin(), out.end());
    }
    m_postWake.Signal();
    return;
  }
  DeliverNow(out);
}

// Posts in order and without the lock. A missing poster counts as a refusal.
void TimerEngine::DeliverNow(const std::vector<Outgoing>& out) {
  for (const Outgoing& o : out) {
    if (m_poster && m_poster(o.window, o.report.message, o.report.wparam, o.report.lparam)) continue;
    // The window refused the message: it will never re-arm the gate, so open
    // it again rather than fall silent for good.
    if (!o.gate) continue;
    // Taken per refused message, never around the poster call. Opening a gate sends nothing by
    // itself: waiting reports move on with the next call that tries the gate.
    std::lock_guard lock(m_mutex);
    if (*o.gate == Gate::Period) m_periodPending = false;
    if (*o.gate == Gate::Taken) m_takenPending = false;
    if (*o.gate == Gate::Input) m_inputPending = false;
  }
}

// ---- buffers ----

CircularBuffer* TimerEngine::BufferLocked(std::uint32_t handle) {
  // The pointer is good only while m_mutex stays held, since FreeBuffer may destroy the buffer
  // afterwards.
  auto it = m_buffers.find(handle);
  return it == m_buffers.end() ? nullptr : it->second.get();
}

std::uint32_t TimerEngine::AllocBuffer(std::uint32_t capacity) {
  return Locked([&]() -> std::uint32_t {
    // 0 is the failure value and never a handle. Should the counter wrap round to 0, allocation
    // stops for good instead of reusing handles that callers may still hold.
    if (capacity == 0 || capacity > kMaxBufferCapacity || m_nextHandle == 0) return 0;
    const std::uint32_t h = m_nextHandle++;
    m_buffers[h] = std::make_unique<CircularBuffer>(capacity);
    return h;
  });
}

void TimerEngine::FreeBuffer(std::uint32_t buffer) {
  Locked([&] {
    if (!m_buffers.erase(buffer)) return;
    // The clock may be sleeping towards a record of the buffer that is now gone.
    m_wakeClock = true;
    if (buffer == m_playBuffer) {
      m_playBuffer = 0;
      // FlipDirectionLocked would otherwise offer a record of the freed buffer as the point to
      // resume from.
      m_lastTaken.reset();
      // What was played from it no longer means anything to the program.
      m_taken.clear();
      m_takenPending = false;
    }
    if (buffer == m_inputBuffer) {
      m_inputBuffer = 0;
      m_inputOverflow.clear();
      m_inputPending = false;
    }
  });
}

bool TimerEngine::Put(std::uint32_t buffer, const PlayRecord& record) {
  return Locked([&] {
    CircularBuffer* b = BufferLocked(buffer);
    // Looked up before the put, because afterwards the buffer can no longer tell whether this
    // record is the first.
    const bool wasEmpty = b && b->Empty();
    if (!b || !b->Put(record)) return false;
    if (buffer == m_playBuffer) {
      // With new data queued, running dry again is a new event and is reported again.
      m_endQueued = false;
      // Only a new first record changes when the clock must wake.
      if (wasEmpty) m_wakeClock = true;
    }
    return true;
  });
}

// Taking a record from the input buffer frees a place, so waiting input moves up at once. The
// order holds because overflow records are younger than those in the buffer.
std::optional<PlayRecord> TimerEngine::Get(std::uint32_t buffer) {
  return Locked([&]() -> std::optional<PlayRecord> {
    CircularBuffer* b = BufferLocked(buffer);
    if (!b) return std::nullopt;
    std::optional<PlayRecord> r = b->Take();
    if (buffer == m_inputBuffer) RefillInputLocked();
    return r;
  });
}

std::optional<PlayRecord> TimerEngine::LastPut(std::uint32_t buffer) {
  return Locked([&]() -> std::optional<PlayRecord> {
    CircularBuffer* b = BufferLocked(buffer);
    return b ? b->LastPut() : std::nullopt;
  });
}

std::optional<std::int32_t> TimerEngine::NextTime(std::uint32_t buffer) {
  return Locked([&]() -> std::optional<std::int32_t> {
    CircularBuffer* b = BufferLocked(buffer);
    if (!b) return std::nullopt;
    auto f = b->Front();
    return f ? std::optional<std::int32_t>(f->time) : std::nullopt;
  });
}

// An unknown handle reads as not full here and as empty in IsEmpty, and Direction calls it
// forward.
bool TimerEngine::IsFull(std::uint32_t buffer) {
  return Locked([&] {
    CircularBuffer* b = BufferLocked(buffer);
    return b != nullptr && b->Full();
  });
}

bool TimerEngine::IsEmpty(std::uint32_t buffer) {
  return Locked([&] {
    CircularBuffer* b = BufferLocked(buffer);
    return b == nullptr || b->Empty();
  });
}

int TimerEngine::Direction(std::uint32_t buffer) {
  return Locked([&] {
    CircularBuffer* b = BufferLocked(buffer);
    return b ? b->Direction() : 1;
  });
}

void TimerEngine::SetDirection(std::uint32_t buffer, int direction) {
  Locked([&] {
    if (CircularBuffer* b = BufferLocked(buffer)) FlipDirectionLocked(*b, direction);
    m_wakeClock = true;
  });
}

// A negative direction means backward, while 0 and above mean forward. Asking for the current
// direction keeps the queued records.
void TimerEngine::FlipDirectionLocked(CircularBuffer& buf, int direction) {
  const int d = direction < 0 ? -1 : 1;
  if (buf.Direction() == d) return;
  // Records put for the old direction are dropped; the program resumes right
  // after the last record that was played.
  buf.SetDirection(d);
  buf.Clear();
  // Follows Clear so that this value stands, whatever clearing does to the last put record. It is
  // empty when nothing has been played yet.
  buf.SetLastPut(m_lastTaken);
}

// ---- clock ----

double TimerEngine::RateLocked() const { return m_ticksPerSecond * m_spring; }

// The outside clock rules only during a recording that is not in step time; at other times the
// flag has no effect.
bool TimerEngine::ExternalClockLocked() const {
  return m_recording && !m_stepTime && (m_params.flags & midi::kTimerExternalClock);
}

// While this is false the position stays at the anchor tick, however much time passes.
bool TimerEngine::ClockMovesLocked() const {
  return m_running && !m_stepTime && !m_waitSync && !ExternalClockLocked() && RateLocked() > 0;
}

// Linear from the anchor: anchored at tick 480 with 960 ticks a second, the position half a second
// later is 480 + 0.5 * 960 = 960. The fraction is kept and callers round down.
double TimerEngine::PositionLocked(std::int64_t now) const {
  if (!ClockMovesLocked()) return m_anchorTick;
  return m_anchorTick + static_cast<double>(now - m_anchorNs) * RateLocked() / 1e9;
}

// Inverse of PositionLocked. With the clock standing still, a tick already reached is due at the
// anchor time, and a later one has no deadline.
std::int64_t TimerEngine::DueLocked(std::int32_t tick) const {
  if (!ClockMovesLocked()) return tick <= m_anchorTick ? m_anchorNs : kNoDeadline;
  const double ns = (static_cast<double>(tick) - m_anchorTick) * 1e9 / RateLocked();
  // Rounded up so the tick has been reached when the clock wakes. At 960 ticks a second, one tick
  // is 1041666.67 ns and becomes 1041667.
  return m_anchorNs + static_cast<std::int64_t>(std::ceil(ns));
}

// Must come before a change of rate, or the new rate would also apply to time already past: at 100
// ticks a second for 2 s, doubling the rate without a new anchor would jump from tick 200 to 400.
void TimerEngine::ReanchorLocked(double tick, std::int64_t ns) {
  m_anchorTick = tick;
  m_anchorNs = ns;
  m_wakeClock = true;
}

void TimerEngine::ApplyTempoLocked(std::uint32_t microsPerQuarter, double tick, std::int64_t ns) {
  // Leaves the rate alone when it is held fixed, and keeps zero out of the division and out of the
  // resulting rate.
  if (m_fixedRate || microsPerQuarter == 0 || m_wholeNoteTicks == 0) return;
  ReanchorLocked(tick, ns);
  // A whole note is four quarters: 1920 ticks and 500000 microseconds per quarter give 1920e6 /
  // 2e6 = 960 ticks a second.
  m_ticksPerSecond = m_wholeNoteTicks * 1e6 / (4.0 * microsPerQuarter);
}

std::int32_t TimerEngine::Position() {
  // Floor, not truncation, so positions below zero round down too: -0.5 becomes -1.
  return Locked([&] { return static_cast<std::int32_t>(std::floor(PositionLocked(m_clock()))); });
}

std::int64_t TimerEngine::AnchorNs() {
  return Locked([&] { return m_anchorNs; });
}

// ---- playing ----

void TimerEngine::SetTimerData(const TimerParams& p) {
  Locked([&] {
    m_params = p;
    m_playBuffer = p.buffer;
    m_window = p.window;
    // Problems found while no window was known go to the one just set.
    TellOutputProblemsLocked();
    m_outputMask = p.outputMask;
    // The data leaves the clock standing at the start tick; StartTimer sets it moving.
    m_running = false;
    m_scrubbing = false;
    // A tick period of 0 means step time only under a recording: a player
    // resuming above 1000 ticks a second computes 0 too, and must not freeze.
    m_stepTime = p.tickPeriodMs == 0 && (p.flags & midi::kTimerRecording);
    ReanchorLocked(p.start, m_clock());
    // A new start: a message lost while stopped must not keep a kind silent.
    m_periodPending = m_takenPending = false;
    m_endQueued = false;
    // A jump left over from an earlier run would anchor the next after-jump command at a time long
    // past.
    m_jumpDueNs.reset();
  });
}

void TimerEngine::StartTimer(const TimerParams& p) {
  // This also sets the anchor, so the clock counts from that moment and not from the second locked
  // step below.
  SetTimerData(p);
  Locked([&] {
    m_running = true;
    m_wakeClock = true;
    // So far in the past that the first Service finds the period check due, yet clear of overflow.
    m_lastPeriodNs = INT64_MIN / 2;
    // SetTimerData opened the taken gate, so reports still queued can start moving again.
    DeliverTakenLocked();
  });
}

void TimerEngine::StopTimer() {
  Locked([&] {
    // Has to happen while m_running is still true: afterwards PositionLocked returns the old
    // anchor and the distance travelled would be lost.
    if (m_running) ReanchorLocked(PositionLocked(m_clock()), m_clock());
    m_running = false;
    // The note-offs of sounding notes lie in records that will not be played now.
    SilenceLocked();
  });
}

// The switch governs played records only. StartNote, StopNote and MidiMessage send whether or not
// sound is enabled.
void TimerEngine::EnableSound(std::uint32_t outputMask) {
  Locked([&] {
    m_outputMask = outputMask;
    m_soundEnabled = true;
  });
}

void TimerEngine::DisableSound() {
  Locked([&] {
    // Comes before the outputs are released, because the note-offs still need them.
    SilenceLocked();
    m_soundEnabled = false;
    m_scrubbing = false;
    m_ports.ReleaseOutputs();
    // With these bits cleared, the next use of a port checks it again and resends its stored
    // volumes.
    m_openedOutputs = m_checkedOutputs = 0;
  });
}

// When preparing, only the clock moves. Otherwise the passage is scrubbed, provided the buffer
// exists. The window is told the position either way.
void TimerEngine::GoToTime(std::int32_t time, WindowId window, std::uint32_t buffer, bool preparing) {
  Locked([&] {
    m_window = window;
    TellOutputProblemsLocked();
    m_playBuffer = buffer;
    m_wakeClock = true;
    const std::int64_t now = m_clock();
    if (preparing) {
      ReanchorLocked(time, now);
    } else if (CircularBuffer* b = BufferLocked(buffer)) {
      // Scrubbing: the passage between the position and the time sounds, in
      // the buffer's direction (Service plays it as records arrive).
      const double pos = PositionLocked(now);
      // From position 960 to time 480 the direction becomes -1, and records queued for the other
      // direction are dropped. An equal time counts as forward.
      FlipDirectionLocked(*b, time >= pos ? 1 : -1);
      m_scrubbing = true;
      m_scrubTarget = time;
    }
    PostLocked(window, {midi::WM_POSITION, 0, U32(time)});
  });
}

void TimerEngine::StartNote(std::uint32_t channel, std::uint32_t key, std::uint32_t velocity, std::uint32_t mask) {
  Locked([&] {
    const std::size_t slot = (channel & 15) * 128 + (key & 127);
    // Remembered by channel and key, so StopNote reaches the same devices even if the output mask
    // changes meanwhile. These notes are not entered in m_sounding, so SilenceLocked leaves them
    // to StopNote.
    m_noteDevices[slot] = mask;
    const std::uint32_t msg =
        midi::PackShort(static_cast<std::uint8_t>(0x90 | (channel & 15)), static_cast<std::uint8_t>(key & 127),
                        static_cast<std::uint8_t>(velocity & 127));
    for (int p = 0; p < 32; ++p)
      if (mask >> p & 1) SendLocked(p, msg);
  });
}

void TimerEngine::StopNote(std::uint32_t channel, std::uint32_t key, std::uint32_t releaseVelocity) {
  Locked([&] {
    const std::size_t slot = (channel & 15) * 128 + (key & 127);
    // A key with no remembered mask falls back to the current output devices.
    const std::uint32_t mask = m_noteDevices[slot] ? m_noteDevices[slot] : m_outputMask;
    m_noteDevices[slot] = 0;
    const std::uint32_t msg =
        midi::PackShort(static_cast<std::uint8_t>(0x80 | (channel & 15)), static_cast<std::uint8_t>(key & 127),
                        static_cast<std::uint8_t>(releaseVelocity & 127));
    for (int p = 0; p < 32; ++p)
      if (mask >> p & 1) SendLocked(p, msg);
  });
}

// Commands take effect at once. Other messages go to their own port, or, with the mask port, to
// each port whose bit is set in second: a mask of 5 means ports 0 and 2. Other ports from 32 up
// send nothing.
void TimerEngine::MidiMessage(std::uint32_t message, std::uint32_t second) {
  Locked([&] {
    if (IsCommand(message)) {
      CommandLocked(message, second);
      return;
    }
    const int port = PortOf(message);
    const std::uint32_t mask = port == midi::kMaskPort ? second : (port < 32 ? 1u << port : 0);
    for (int p = 0; p < 32; ++p)
      if (mask >> p & 1) SendLocked(p, message & 0xFFFFFF);
  });
}

midi::IMidiOutPort* TimerEngine::OutputLocked(int port) {
  if (port < 0 || port >= 32) return nullptr;
  midi::IMidiOutPort* out = m_ports.Output(port);
  if (!(m_checkedOutputs >> port & 1)) CheckOutputLocked(port);
  if (out && !(m_openedOutputs >> port & 1)) {
    // Set only when there is an output, so a port that gave none is tried again. The stored
    // volumes go out once per opening.
    m_openedOutputs |= 1u << port;
    const midi::PortVolume kinds[3] = {midi::PortVolume::Left, midi::PortVolume::Right, midi::PortVolume::General};
    for (int i = 0; i < 3; ++i)
      if (m_volume[static_cast<std::size_t>(port)][static_cast<std::size_t>(i)] >= 0)
        out->SetVolume(kinds[i], m_volume[static_cast<std::size_t>(port)][static_cast<std::size_t>(i)]);
  }
  return out;
}

void TimerEngine::CheckOutputLocked(int port) {
  m_checkedOutputs |= 1u << port;
  std::string problem = m_ports.OutputProblem(port);
  std::string& told = m_outputProblems[static_cast<std::size_t>(port)];
  // The same problem is told once, even when the port is released and checked again.
  if (problem == told) return;
  // An empty text is stored too, so a problem that goes away and comes back is told again.
  told = std::move(problem);
  if (told.empty()) return;
  m_untoldProblems |= 1u << port;
  TellOutputProblemsLocked();
}

void TimerEngine::TellOutputProblemsLocked() {
  // The bits stay set until a window is known; PostLocked would drop the messages and the problem
  // would go untold.
  if (m_window == 0) return;
  for (std::uint32_t port = 0; port < 32; ++port)
    if (m_untoldProblems >> port & 1) PostLocked(m_window, {midi::WM_OUTPUTPROBLEM, port, 0});
  m_untoldProblems = 0;
}

// WM_OUTPUTPROBLEM carries only the port number, and the text is fetched here. A port out of range
// gives an empty text.
std::string TimerEngine::OutputProblem(int port) {
  if (port < 0 || port >= 32) return {};
  return Locked([&] { return m_outputProblems[static_cast<std::size_t>(port)]; });
}

// Words that are no short MIDI message and ports without an output are passed over silently.
void TimerEngine::SendLocked(int port, std::uint32_t msg) {
  if (midi::ShortMessageLength(midi::StatusOf(msg)) == 0) return;
  if (midi::IMidiOutPort* out = OutputLocked(port)) out->Send(msg);
}

void TimerEngine::SendPlayedLocked(std::uint32_t word) {
  if (!m_soundEnabled) return;
  const std::uint32_t msg = word & 0xFFFFFF;
  const int status = static_cast<int>(msg & 0xFF);
  // A lyric's pass number or any other non-MIDI value never reaches a device.
  if (midi::ShortMessageLength(static_cast<std::uint8_t>(status)) == 0) return;
  const int port = PortOf(word);
  // A record naming a port outside the output mask makes no sound: with mask 5, port 1 leaves 0.
  const std::uint32_t mask = port == midi::kMaskPort ? m_outputMask : (port < 32 ? (1u << port) & m_outputMask : 0);
  const int channel = status & 15;
  // Mute and transposition are looked up by the record's own port and channel, not by the devices
  // it reaches: port 2, channel 3 is entry 35.
  const std::size_t chanKey = static_cast<std::size_t>(port) << 4 | static_cast<std::size_t>(channel);
  const int key = static_cast<int>(msg >> 8 & 0x7F);
  if (IsNoteOn(msg)) {
    // Muting holds back note-ons only; note-offs still pass, so notes already sounding can end.
    if (m_mute[chanKey] & 0x80) return;
    const int sent = key + m_transpose[chanKey] + m_generalTranspose;
    // A key transposed off the keyboard is dropped instead of being wrapped to another key.
    if (sent < 0 || sent > 127) return;
    const std::uint32_t on = (msg & 0xFF00FF) | static_cast<std::uint32_t>(sent) << 8;
    for (int p = 0; p < 32; ++p) {
      if (!(mask >> p & 1)) continue;
      // Indexed by the written key, the slot holds the sent key plus 1, and 0 means silent. Key 60
      // transposed by 12 stores 73.
      std::uint8_t& slot = m_sounding[NoteSlot(p, channel, key)];
      // One slot remembers one note, so a repeated note-on first ends the previous one; its sent
      // key would otherwise be forgotten.
      if (slot) SendLocked(p, static_cast<std::uint32_t>(0x80 | channel) | static_cast<std::uint32_t>(slot - 1) << 8);
      slot = static_cast<std::uint8_t>(sent + 1);
      SendLocked(p, on);
    }
    return;
  }
  for (int p = 0; p < 32; ++p) {
    if (!(mask >> p & 1)) continue;
    std::uint32_t out = msg;
    if (IsNoteOff(msg)) {
      // The note-off goes to the key its note-on was sent with.
      std::uint8_t& slot = m_sounding[NoteSlot(p, channel, key)];
      // This holds even if the transposition changed in between. With an empty slot, the note-off
      // goes out as written.
      if (slot) out = (msg & 0xFF00FF) | static_cast<std::uint32_t>(slot - 1) << 8;
      slot = 0;
    } else if ((status & 0xF0) == 0xB0 && (key == 120 || key == 123)) {
      // Controllers 120 and 123 make the device end the channel's notes itself, so only the memory
      // of them is cleared.
      for (int k = 0; k < 128; ++k) m_sounding[NoteSlot(p, channel, k)] = 0;
    }
    SendLocked(p, out);
  }
}

// Ends notes that played records left sounding, using the keys they were sent with. A negative
// argument covers all channels; otherwise only the matching one is silenced.
void TimerEngine::SilenceLocked(int onlyChannelKey) {
  for (int p = 0; p < 32; ++p) {
    for (int ch = 0; ch < 16; ++ch) {
      // Port value 0x7F in the key stands for the channel on every port, as for records sent
      // through the output mask.
      if (onlyChannelKey >= 0 && onlyChannelKey != ((p << 4) | ch) && onlyChannelKey != (0x7F0 | ch)) continue;
      for (int k = 0; k < 128; ++k) {
        std::uint8_t& slot = m_sounding[NoteSlot(p, ch, k)];
        if (!slot) continue;
        SendLocked(p, static_cast<std::uint32_t>(0x80 | ch) | static_cast<std::uint32_t>(slot - 1) << 8);
        slot = 0;
      }
    }
  }
}

void TimerEngine::CommandLocked(std::uint32_t word, std::uint32_t second) {
  const std::uint8_t cmd = CommandOf(word);
  // The fields overlap and each command reads the ones it needs. 0x81023080 gives key 0x023, which
  // is port 2, channel 3, and byte 0x80, so it mutes that channel.
  const std::uint32_t key = word >> 12 & 0xFFF;
  const std::uint32_t byte = word & 0xFF;
  const std::uint32_t value16 = word >> 8 & 0xFFFF;
  const std::int64_t now = m_clock();
  switch (cmd) {
    case 0x81:  // mute byte; bit 7 set: muted
      // Key 0xFFF addresses all channels at once; other keys are checked against the table size,
      // which they can exceed.
      if (key == 0xFFF) {
        m_mute.fill(static_cast<std::uint8_t>(byte));
        if (byte & 0x80) SilenceLocked();
      } else if (key < m_mute.size()) {
        m_mute[key] = static_cast<std::uint8_t>(byte);
        if (byte & 0x80) SilenceLocked(static_cast<int>(key));
      }
      break;
    case 0x82:  // transposition in half-tones
      // The byte is signed: 0xF4 is -12. The general value is added to the channel's own and does
      // not replace it.
      if (key == 0xFFF) m_generalTranspose = static_cast<std::int8_t>(byte);
      else if (key < m_transpose.size()) m_transpose[key] = static_cast<std::int8_t>(byte);
      break;
    case 0x83:
    case 0x84:
    case 0x85: {  // port volumes
      if (key >= 32) break;
      const int kind = cmd - 0x83;
      // A percentage: above 127 is as loud as the device goes, never wrapped.
      const int volume = static_cast<int>(std::min<std::uint32_t>(byte, 127));
      m_volume[key][static_cast<std::size_t>(kind)] = volume;
      // A port not open yet is not opened just for this; OutputLocked sends the stored volume when
      // the port is first used.
      if (m_openedOutputs >> key & 1) {
        const midi::PortVolume which = kind == 0   ? midi::PortVolume::Left
                                       : kind == 1 ? midi::PortVolume::Right
                                                   : midi::PortVolume::General;
        if (midi::IMidiOutPort* out = OutputLocked(static_cast<int>(key))) out->SetVolume(which, volume);
      }
      break;
    }
    case 0x86:  // reset: channel states are sent again after it
      SilenceLocked();
      m_mute.fill(0);
      m_transpose.fill(0);
      m_generalTranspose = 0;
      break;
    case 0x87:  // ticks per second; bit 0: the time base holds them fixed
      if (value16 == 0) break;
      // The position is taken at the old rate, before the new one is stored.
      ReanchorLocked(PositionLocked(now), now);
      m_ticksPerSecond = value16;
      m_fixedRate = (word & 1) != 0;
      break;
    case 0x88:
      if (value16 == 0) break;
      // Leaves the running rate as it is; later tempo commands and external clock steps use the
      // new length.
      m_wholeNoteTicks = value16;
      m_fixedRate = (word & 1) != 0;
      break;
    case 0x89:
      // 0 is no tempo, and 1 is the after-jump command.
      if ((word & 0xFFFFFF) > 1) ApplyTempoLocked(word & 0xFFFFFF, PositionLocked(now), now);
      break;
    case 0x8A:
    case 0x8B:
    case 0x8C:
    case 0x8D:
    case 0x8E:
    case 0x8F:
    case 0x90:
    case 0x92:
      // Commands 0x8A to 0x90 fill entries 0 to 6, and 0x92 fills entry 8, which the metronome
      // reads as its beat switches.
      m_metronome[static_cast<std::size_t>(cmd - 0x8A)] = static_cast<std::uint8_t>(word >> 8);
      break;
    case 0x97:
      m_recordChannel = key;
      break;
    case 0x99:  // output devices are the mask; 0 releases them all
      // Sounding notes are ended while their devices are still held.
      SilenceLocked();
      m_outputMask = second;
      if (second == 0) {
        m_ports.ReleaseOutputs();
        m_openedOutputs = m_checkedOutputs = 0;
      }
      break;
    case 0x9C:  // a track's channel changed: its sounding notes would never end
      if (key < 0x800) SilenceLocked(static_cast<int>(key));
      break;
    case 0x9D: {  // spring-loaded tempo: percentage A over percentage B
      const std::uint32_t a = word >> 12 & 0xFFF;
      const std::uint32_t b = word & 0xFFF;
      if (a == 0 || b == 0) break;
      ReanchorLocked(PositionLocked(now), now);
      // 120 over 100 makes the clock run 1.2 times as fast. The factor is kept apart from the
      // tempo, so a tempo change does not undo it.
      m_spring = static_cast<double>(a) / static_cast<double>(b);
      break;
    }
    case 0x9E:  // taken as recorded input
      InputLocked(word & 0xFFFFFF);
      break;
    default:  // 0x80 start marker, 0x91, 0x93, 0x96, 0x98, 0x9F: nothing to do at once
      break;
  }
}

void TimerEngine::PlayLocked(const PlayRecord& r, int direction, std::int64_t dueNs) {
  const std::uint32_t word = direction > 0 ? r.forwardMessage : r.backwardMessage;
  const std::uint32_t ref = direction > 0 ? r.forwardReference : r.backwardReference;
  // Stored before the start marker is sorted out, so a change of direction right after the marker
  // resumes from it.
  m_lastTaken = r;
  if (word == 0x80000000u) return;  // the start marker
  if (IsCommand(word)) {
    const std::uint8_t cmd = CommandOf(word);
    if (direction > 0 && m_running && !m_scrubbing) {
      // A repeat or jump: the records after the marker count again from the
      // time it lands at, the first of them (the after-jump command) from
      // the moment the marker was due.
      if (cmd == kJumpMarker) m_jumpDueNs = dueNs;
      else if (word == kAfterJump && m_jumpDueNs) {
        // If the marker was due at time T and this record's time is 960, the position is 960 at T.
        // Ticks may leap back while real time runs on without a gap.
        ReanchorLocked(r.time, *m_jumpDueNs);
        m_jumpDueNs.reset();
      }
    }
    if (cmd == 0x89 && (word & 0xFFFFFF) > 1) {
      // Anchored at the record's own tick and due time, not at the present, so a late Service does
      // not shift the music after it.
      if (direction > 0 && m_running) ApplyTempoLocked(word & 0xFFFFFF, r.time, dueNs);
      PostLocked(m_window, {midi::WM_TIMINGREPORT, 1u << 8, word & 0xFFFFFF});
    } else if (cmd == 0x93) {
      PostLocked(m_window, {midi::WM_TIMINGREPORT, 2u << 8, (word & 0xFF0000) | (word & 0xFF00)});
    } else if (cmd != 0x89 && cmd != 0x96 && cmd != 0x9F) {
      // A record has no second word, so 0 is passed.
      CommandLocked(word, 0);
    }
  } else {
    SendPlayedLocked(word);
    const std::uint32_t status = word & 0xF0;
    const std::uint32_t chanKey = (word >> 24 & 0x7F) << 4 | (word & 15);
    const std::uint32_t d1 = word >> 8 & 0x7F;
    const std::uint32_t d2 = word >> 16 & 0x7F;
    if (midi::ShortMessageLength(static_cast<std::uint8_t>(word)) != 0) {
      // Port and channel sit above the low byte: port 0, channel 2, program 5 is reported as
      // 0x205.
      if (status == 0xC0) PostLocked(m_window, {midi::WM_PROGRAMREPORT, chanKey << 8 | d1, U32(r.time)});
      if (status == 0xB0 && d1 == 7) PostLocked(m_window, {midi::WM_VOLUMEREPORT, chanKey << 8 | d2, U32(r.time)});
      if (status == 0xB0 && d1 == 10) PostLocked(m_window, {midi::WM_PANREPORT, chanKey << 8 | d2, U32(r.time)});
    }
  }
  // Queued after the record has taken effect, so taken reports follow playing order.
  QueueTakenLocked({midi::WM_TAKENEVENT, word, ref});
}

// ---- messages ----

void TimerEngine::PostLocked(WindowId window, Report r, std::optional<Gate> gate) {
  if (window == 0) return;
  // The gate travels with the message so that DeliverNow can open it if the window refuses.
  m_outbox.push_back({window, r, gate});
}

void TimerEngine::QueueTakenLocked(Report r) {
  if (m_window == 0) return;
  // When the program stops reading, the oldest report gives way and is counted as dropped.
  if (m_taken.size() >= kMaxReportQueue) {
    m_taken.pop_front();
    ++m_droppedReports;
  }
  m_taken.push_back(r);
  DeliverTakenLocked();
}

// One taken report is out at a time, and Rearm with Gate::Taken releases the next.
void TimerEngine::DeliverTakenLocked() {
  if (m_takenPending || m_taken.empty()) return;
  m_takenPending = true;
  PostLocked(m_window, m_taken.front(), Gate::Taken);
  m_taken.pop_front();
}

// To be called when the program has handled a gated message; until then no further one of that
// kind is posted, unless a refusal or a reset opens the gate.
void TimerEngine::Rearm(Gate gate) {
  Locked([&] {
    switch (gate) {
      case Gate::Period:
        m_periodPending = false;
        // Service sets no period deadline while the gate is shut, so the clock must compute one
        // now.
        m_wakeClock = true;
        break;
      case Gate::Taken:
        m_takenPending = false;
        DeliverTakenLocked();
        break;
      case Gate::Input:
        m_inputPending = false;
        ReportInputLocked();
        break;
    }
  });
}

bool TimerEngine::IsPending(Gate gate) {
  return Locked([&] {
    return gate == Gate::Period ? m_periodPending : gate == Gate::Taken ? m_takenPending : m_inputPending;
  });
}

// ---- recording ----

void TimerEngine::StartRecord(std::uint32_t tickPeriodMs, WindowId window, std::uint32_t buffer, std::int32_t start,
                              std::int32_t end, bool synchronisedStart, std::uint32_t inputMask) {
  // Done outside the lock: the input callback takes m_mutex, so closing under it could wait for a
  // callback that waits for the lock.
  m_ports.CloseInputs();
  Locked([&] {
    m_recording = true;
    m_inputBuffer = buffer;
    m_recordWindow = window;
    m_recordEnd = end;
    m_recordEndQueued = false;
    m_inputOverflow.clear();
    m_inputPending = false;
    m_stepTime = tickPeriodMs == 0;
    // The clock runs from the start, or from the first message that arrives.
    m_waitSync = synchronisedStart && !m_stepTime;
    m_externalCounting = false;
    m_externalStart = start;
    m_running = true;
    m_soundEnabled = true;
    m_lastPeriodNs = INT64_MIN / 2;
    ReanchorLocked(start, m_clock());
    // Needs the new anchor, from which it picks the first beat.
    StartClicksLocked();
  });
  // Opened last, so the first message finds the recording state complete. With a mask of 0, input
  // can still come through Input or command 0x9E.
  if (inputMask) m_ports.OpenInputs(inputMask, [this](std::uint32_t msg) { Input(msg); });
}

// Leaves m_running as it is; halting the clock is up to StopTimer.
void TimerEngine::StopRecord() {
  m_ports.CloseInputs();
  Locked([&] {
    m_recording = false;
    m_waitSync = false;
    m_externalCounting = false;
    m_clicking = false;
    EndClickLocked();
  });
}

void TimerEngine::Input(std::uint32_t message) {
  Locked([&] { InputLocked(message); });
}

void TimerEngine::InputLocked(std::uint32_t message) {
  const std::uint8_t status = midi::StatusOf(message);
  const std::int64_t now = m_clock();
  // Comes first because a clock message moves the position and would be discarded by the next
  // test.
  if (ExternalClockInputLocked(status, now)) return;
  if (status == 0xFE || status == midi::kMidiClock || midi::ShortMessageLength(status) == 0) return;
  // Echo works without a recording, hence its place before the check below.
  if (m_params.flags & midi::kTimerEcho)
    for (int p = 0; p < 32; ++p)
      if (m_outputMask >> p & 1) SendLocked(p, message & 0xFFFFFF);
  if (!m_recording) return;
  if (m_waitSync) {
    m_waitSync = false;
    // The first message starts the clock at the waiting tick and so lands exactly on it.
    ReanchorLocked(m_anchorTick, now);
  }
  const auto time = static_cast<std::int32_t>(std::floor(InputPositionLocked(now)));
  const PlayRecord r{time, message & 0xFFFFFF, message & 0xFFFFFF, kNoReference, kNoReference};
  CircularBuffer* b = BufferLocked(m_inputBuffer);
  // Nothing is dropped: what does not fit waits until the program reads.
  if (!b || !m_inputOverflow.empty() || !b->Put(r)) {
    // The overflow is bounded as well: at kMaxReportQueue records the oldest one waiting gives
    // way. New input queues behind waiting input even if the buffer has room, which keeps the
    // order.
    if (m_inputOverflow.size() >= kMaxReportQueue) m_inputOverflow.pop_front();
    m_inputOverflow.push_back(r);
  }
  ReportInputLocked();
}

// Where input lands: under an external clock, between the last clock and
// the next as far as the last interval between clocks says, never beyond.
double TimerEngine::InputPositionLocked(std::int64_t now) const {
  if (!ExternalClockLocked() || !m_externalCounting || m_clockIntervalNs <= 0) return PositionLocked(now);
  const double step = m_wholeNoteTicks / kClocksPerWhole;
  // With clocks 20 ms apart and a step of 20 ticks, input 5 ms after a clock lands 5 ticks on. At
  // 25 ms the part is held at 0.999, or 19.98 ticks, and rounds down short of the next clock.
  const double part =
      std::clamp(static_cast<double>(now - m_anchorNs) / static_cast<double>(m_clockIntervalNs), 0.0, kBeforeNextClock);
  return m_anchorTick + part * step;
}

// The real-time messages of an external clock: true when the message only
// moved the clock. A stop also reaches the input buffer: it ends the take.
bool TimerEngine::ExternalClockInputLocked(std::uint8_t status, std::int64_t now) {
  if (!ExternalClockLocked()) return false;
  switch (status) {
    case midi::kMidiClock:
      // Clocks before a start or continue are swallowed without moving the position.
      if (!m_externalCounting) return true;
      // Measured before the anchor moves, since the anchor time is that of the previous clock.
      m_clockIntervalNs = now - m_anchorNs;
      ReanchorLocked(m_anchorTick + m_wholeNoteTicks / kClocksPerWhole, now);
      return true;
    case midi::kMidiStart:
      m_externalCounting = true;
      // No interval is known until the first clock after the start, so input before it lands on
      // the start tick.
      m_clockIntervalNs = 0;
      ReanchorLocked(m_externalStart, now);
      return true;
    case midi::kMidiContinue:
      m_externalCounting = true;
      m_clockIntervalNs = 0;
      ReanchorLocked(m_anchorTick, now);
      return true;
    case midi::kMidiStop:
      m_externalCounting = false;
      return false;
    default:
      return false;
  }
}

// A record leaves the overflow only once the buffer has accepted it.
void TimerEngine::RefillInputLocked() {
  CircularBuffer* b = BufferLocked(m_inputBuffer);
  while (b && !m_inputOverflow.empty() && b->Put(m_inputOverflow.front())) m_inputOverflow.pop_front();
}

void TimerEngine::ReportInputLocked() {
  // One message stands for all the input waiting; Rearm posts another if something is still
  // unread.
  if (m_inputPending) return;
  CircularBuffer* b = BufferLocked(m_inputBuffer);
  if ((!b || b->Empty()) && m_inputOverflow.empty()) return;
  if (m_recordWindow == 0) return;
  m_inputPending = true;
  PostLocked(m_recordWindow, {midi::WM_INPUTEVENT, 0, 0}, Gate::Input);
}

// ---- metronome ----

void TimerEngine::StartClicksLocked() {
  // Beats of the measure the timer data started at, clicked while recording
  // with the primary or secondary beat switched on.
  const std::uint32_t beats = m_params.flags & m_metronome[8] & (midi::kTimerPrimaryBeat | midi::kTimerSecondaryBeat);
  const std::uint32_t beatMs = m_params.beatPeriodMs;
  m_clicking = (m_params.flags & midi::kTimerRecording) && beats != 0 && beatMs > 0 && beatMs < 0x0FFFFFFF;
  if (!m_clicking) return;
  // 500 ms at 960 ticks a second makes 480 ticks.
  m_clickTicks = beatMs * m_ticksPerSecond / 1000.0;
  // 2000 ms over 500 ms gives 4 beats. The count is at least 1, because ClickLocked divides by it.
  m_beatsPerMeasure = m_params.measurePeriodMs < 0x0FFFFFFF
                          ? std::max(1, static_cast<int>(std::lround(double(m_params.measurePeriodMs) / beatMs)))
                          : 1;
  // The first beat at or after the position, counted from the measure start.
  const double from = (m_anchorTick - m_params.start) / m_clickTicks;
  // At 480 ticks a beat, 1000 ticks past the start is 2.08 beats, so beat 3 comes first. The small
  // allowance keeps a rounding error from skipping a beat right at the position.
  m_clickIndex = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::ceil(from - 1e-9)));
}

void TimerEngine::EndClickLocked() {
  // -1 means no click is sounding.
  if (m_soundingClick < 0) return;
  SendLocked(m_metronome[0], static_cast<std::uint32_t>(0x80 | (m_metronome[1] & 15) | m_soundingClick << 8));
  m_soundingClick = -1;
}

// Sounds each beat that has come due, then lowers the deadline to the next one.
void TimerEngine::ClickLocked(std::int64_t now, std::int64_t* deadline) {
  for (;;) {
    const double tick = m_params.start + static_cast<double>(m_clickIndex) * m_clickTicks;
    // Rounded up to a whole tick, so a beat at 480.5 sounds at 481 and not early.
    const std::int64_t due = DueLocked(static_cast<std::int32_t>(std::ceil(tick)));
    if (due > now) {
      *deadline = std::min(*deadline, due);
      return;
    }
    const bool primary = m_clickIndex % m_beatsPerMeasure == 0;
    // Counted on before the switch test; a silent beat would otherwise repeat this loop for ever.
    ++m_clickIndex;
    const std::uint32_t want = primary ? midi::kTimerPrimaryBeat : midi::kTimerSecondaryBeat;
    if (!(m_params.flags & m_metronome[8] & want)) continue;
    EndClickLocked();
    const int key = m_metronome[primary ? 4 : 5] & 0x7F;
    const int velocity = m_metronome[primary ? 2 : 3] & 0x7F;
    SendLocked(m_metronome[0], static_cast<std::uint32_t>(0x90 | (m_metronome[1] & 15) | key << 8 | velocity << 16));
    m_soundingClick = key;
  }
}

// ---- the clock ----

void TimerEngine::Shutdown() {
  m_ports.CloseInputs();
  Locked([&] {
    m_recording = false;
    m_running = false;
    m_scrubbing = false;
    // Needs the outputs, so it precedes their release.
    SilenceLocked();
    m_soundEnabled = false;
    m_ports.ReleaseOutputs();
    m_openedOutputs = m_checkedOutputs = 0;
    // The handles die with the buffers. The handle counter is not reset, so a later buffer cannot
    // answer to an old one.
    m_buffers.clear();
    m_playBuffer = m_inputBuffer = 0;
    m_taken.clear();
    m_inputOverflow.clear();
    m_periodPending = m_takenPending = m_inputPending = false;
  });
}

// One pass of the clock. Call it from a single thread, as m_serviceOut is used outside the lock.
std::int64_t TimerEngine::Service() {
  std::int64_t deadline = kNoDeadline;
  {
    std::lock_guard lock(m_mutex);
    ServiceLocked(m_clock(), &deadline);
    m_wakeClock = false;  // the deadline just computed already knows
    // A swap: both vectors keep their capacity for the next call.
    m_serviceOut.swap(m_outbox);
    // Noted under the same lock, so a later change makes WaitForWork return at once.
    m_seenGeneration = m_generation;
  }
  Deliver(m_serviceOut);
  m_serviceOut.clear();
  return deadline;
}

void TimerEngine::ServiceLocked(std::int64_t now, std::int64_t* deadline) {
  CircularBuffer* buf = BufferLocked(m_playBuffer);
  if (buf && (m_running || m_scrubbing)) {
    const int dir = buf->Direction();
    while (auto front = buf->Front()) {
      if (m_running && !m_scrubbing) {
        // Running backward plays nothing; backward records sound only while scrubbing.
        if (dir < 0) break;
        // The landing after a jump is due with its marker, forward or back.
        const bool landing = m_jumpDueNs && front->forwardMessage == kAfterJump;
        const std::int64_t due = landing ? *m_jumpDueNs : DueLocked(front->time);
        if (due > now) {
          *deadline = std::min(*deadline, due);
          break;
        }
        buf->Take();
        // Passes the due time rather than the present, so tempo changes and jumps are placed
        // exactly.
        PlayLocked(*front, dir, due);
      } else {
        // A record lying exactly on the target is still played.
        if (dir > 0 ? front->time > m_scrubTarget : front->time < m_scrubTarget) break;
        buf->Take();
        PlayLocked(*front, dir, now);
      }
    }
    // Keeps the position at the target while further records may still arrive for the passage.
    if (m_scrubbing) ReanchorLocked(m_scrubTarget, now);
    if (buf->Empty() && !m_endQueued) {
      // The buffer ran out: reported after every played record before it.
      m_endQueued = true;
      QueueTakenLocked({midi::WM_ENDOFDATA, 0, 0});
    }
  }
  // An external clock does not count as moving in ClockMovesLocked, so it is asked for separately.
  if (m_clicking && (ClockMovesLocked() || m_externalCounting)) ClickLocked(now, deadline);
  // A record end of 0x7FFFFFFF sets no end.
  if (m_recording && m_running && m_recordEnd != 0x7FFFFFFF && !m_recordEndQueued) {
    const std::int64_t due = DueLocked(m_recordEnd);
    if (due <= now) {
      m_recordEndQueued = true;
      QueueTakenLocked({midi::WM_ENDOFDATA, 0, 0});
    } else {
      *deadline = std::min(*deadline, due);
    }
  }
  if (m_running && !m_periodPending && m_window != 0) {
    const std::int64_t next = m_lastPeriodNs + kPeriodReportNs;
    const auto tick = static_cast<std::int32_t>(std::floor(PositionLocked(now)));
    if (now >= next) {
      // A position that has not changed is not worth a message.
      if (tick != m_lastPeriodTick) {
        m_periodPending = true;
        m_lastPeriodTick = tick;
        PostLocked(m_window, {midi::WM_PERIOD, 0, U32(tick)}, Gate::Period);
      }
      m_lastPeriodNs = now;
      // A clock standing still asks for no wake-up, so the thread can sleep on.
      if (ClockMovesLocked()) *deadline = std::min(*deadline, now + kPeriodReportNs);
    } else {
      *deadline = std::min(*deadline, next);
    }
  }
}

// Returns false once StopWaiting was called, which tells the calling loop to end.
bool TimerEngine::WaitForWork(std::int64_t deadline) {
  {
    std::lock_guard lock(m_mutex);
    if (m_stopWaiting) return false;
    if (m_generation != m_seenGeneration) return true;
  }
  // A change after the check has signalled: the wait then returns at once.
  m_wake.WaitUntil(deadline == kNoDeadline ? -1 : std::max<std::int64_t>(deadline, 0));
  std::lock_guard lock(m_mutex);
  return !m_stopWaiting;
}

void TimerEngine::StopWaiting() {
  {
    std::lock_guard lock(m_mutex);
    m_stopWaiting = true;
    // Lets a WaitForWork that has not yet begun to wait notice the stop too.
    ++m_generation;
  }
  m_wake.Signal();
}

}  // namespace qv::timer
