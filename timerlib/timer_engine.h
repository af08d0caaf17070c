#pragma once

// The timer library's engine: circular buffers, the play clock, output with
// mute, transposition and port volumes, recording, and the window messages.
// It has no thread of its own: Service() does what is due at the clock's
// time and says when to call again. The library runs it on a clock thread;
// tests drive it with a manual clock.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/midi/midi_port.h"
#include "timerlib/circular_buffer.h"
#include "timerlib/pi_mutex.h"
#include "timerlib/ring_queue.h"
#include "timerlib/wake_event.h"

namespace qv::timer {

using WindowId = std::uintptr_t;
constexpr std::int64_t kNoDeadline = INT64_MAX;
// At most one position report per period.
constexpr std::int64_t kPeriodReportNs = 10'000'000;
// Played records waiting to be reported beyond this are dropped oldest first.
constexpr std::size_t kMaxReportQueue = 1u << 20;
constexpr std::size_t kMaxBufferCapacity = 1u << 20;
// Room made up front for the played records awaiting report and for the
// messages of one call, so that steady playing allocates nothing.
constexpr std::size_t kReportQueueStart = 4096;
constexpr std::size_t kOutboxStart = 256;

// Where the engine's MIDI goes and comes from.
class IPortHost {
 public:
  virtual ~IPortHost() = default;
  // Output device `index` (0..31), opened on first use; null when it cannot be.
  virtual midi::IMidiOutPort* Output(int index) = 0;
  // Why output `index`, as Output last found it, is not heard (it did not
  // open, or no sound comes out of it); empty when it plays.
  virtual std::string OutputProblem(int index) {
    (void)index;
    return {};
  }
  // Gives opened output devices back.
  virtual void ReleaseOutputs() {}
  // Opens the input devices of the mask; messages go to `deliver` on the
  // devices' threads. Called without the engine's lock held.
  virtual void OpenInputs(std::uint32_t mask, midi::MidiInputCallback deliver) { (void)mask, (void)deliver; }
  virtual void CloseInputs() {}
};

using Poster = std::function<bool(WindowId, std::uint32_t message, std::uint32_t wparam, std::uint32_t lparam)>;
using Clock = std::function<std::int64_t()>;  // nanoseconds, never going back

struct TimerParams {
  std::uint32_t tickPeriodMs = 1;  // 0: step time, the clock stands still
  std::uint32_t measurePeriodMs = 0x0FFFFFFF;
  std::uint32_t beatPeriodMs = 0x0FFFFFFF;
  std::uint32_t clockPeriodMs = 0x0FFFFFFF;
  std::int32_t start = 0;
  WindowId window = 0;
  std::uint32_t buffer = 0;
  std::uint32_t flags = 0;
  std::uint32_t outputMask = 1;
};

enum class Gate { Period, Taken, Input };

class TimerEngine {
 public:
  TimerEngine(IPortHost& ports, Poster poster, Clock clock);
  ~TimerEngine();
  TimerEngine(const TimerEngine&) = delete;
  TimerEngine& operator=(const TimerEngine&) = delete;

  // Buffers. Handles are never 0 and never reused; unknown handles do nothing.
  std::uint32_t AllocBuffer(std::uint32_t capacity);
  void FreeBuffer(std::uint32_t buffer);
  bool Put(std::uint32_t buffer, const PlayRecord& record);
  std::optional<PlayRecord> Get(std::uint32_t buffer);
  std::optional<PlayRecord> LastPut(std::uint32_t buffer);
  std::optional<std::int32_t> NextTime(std::uint32_t buffer);
  bool IsFull(std::uint32_t buffer);
  bool IsEmpty(std::uint32_t buffer);
  int Direction(std::uint32_t buffer);
  void SetDirection(std::uint32_t buffer, int direction);

  // Playing.
  void StartTimer(const TimerParams& params);
  void SetTimerData(const TimerParams& params);
  void StopTimer();
  void EnableSound(std::uint32_t outputMask);
  void DisableSound();
  void GoToTime(std::int32_t time, WindowId window, std::uint32_t buffer, bool preparing);
  void StartNote(std::uint32_t channel, std::uint32_t key, std::uint32_t velocity, std::uint32_t deviceMask);
  void StopNote(std::uint32_t channel, std::uint32_t key, std::uint32_t releaseVelocity);
  void MidiMessage(std::uint32_t message, std::uint32_t second);
  // Why output `port` is not heard, as last told with WM_OUTPUTPROBLEM;
  // empty while it plays.
  std::string OutputProblem(int port);

  // Recording.
  void StartRecord(std::uint32_t tickPeriodMs, WindowId window, std::uint32_t buffer, std::int32_t start,
                   std::int32_t end, bool synchronisedStart, std::uint32_t inputMask);
  void StopRecord();
  // A short message from an input device (any thread).
  void Input(std::uint32_t message);

  void Rearm(Gate gate);
  bool IsPending(Gate gate);
  // Stops everything and gives every device back (before unloading).
  void Shutdown();

  // Does what is due now; answers the clock time to call again, or kNoDeadline.
  // Called by one thread only, the clock's.
  std::int64_t Service();
  // For the clock thread, whose clock is the steady clock: waits until the
  // deadline or until a call changed something. False after StopWaiting().
  bool WaitForWork(std::int64_t deadline);
  void StopWaiting();

  std::int32_t Position();
  // The clock time at which the position was last set: with the position
  // then, it fixes when every later record is due.
  std::int64_t AnchorNs();

  // Messages are then posted from a thread of their own, so that a receiver
  // that is slow to take them never holds up the clock thread. Without it
  // they are posted by the thread that caused them, before the call returns.
  void StartPostThread();
  void StopPostThread();

 private:
  struct Report {
    std::uint32_t message;
    std::uint32_t wparam;
    std::uint32_t lparam;
  };
  struct Outgoing {
    WindowId window;
    Report report;
    std::optional<Gate> gate;
  };

  // Runs f under the lock, then posts what it queued and wakes the clock thread.
  template <class F>
  auto Locked(F&& f);
  void TakeOutbox(std::vector<Outgoing>& out);
  void Deliver(std::vector<Outgoing>& out);
  void DeliverNow(const std::vector<Outgoing>& out);

  CircularBuffer* BufferLocked(std::uint32_t handle);
  double RateLocked() const;
  bool ClockMovesLocked() const;
  bool ExternalClockLocked() const;
  bool ExternalClockInputLocked(std::uint8_t status, std::int64_t now);
  double InputPositionLocked(std::int64_t now) const;
  double PositionLocked(std::int64_t now) const;
  std::int64_t DueLocked(std::int32_t tick) const;
  void ReanchorLocked(double tick, std::int64_t ns);
  void ApplyTempoLocked(std::uint32_t microsPerQuarter, double tick, std::int64_t ns);

  void ServiceLocked(std::int64_t now, std::int64_t* deadline);
  void PlayLocked(const PlayRecord& r, int direction, std::int64_t dueNs);
  void SendPlayedLocked(std::uint32_t word);
  void SendLocked(int port, std::uint32_t msg);
  midi::IMidiOutPort* OutputLocked(int port);
  void CheckOutputLocked(int port);
  void TellOutputProblemsLocked();
  void SilenceLocked(int onlyChannelKey = -1);
  void CommandLocked(std::uint32_t word, std::uint32_t second);
  void InputLocked(std::uint32_t message);
  void StartClicksLocked();
  void ClickLocked(std::int64_t now, std::int64_t* deadline);
  void EndClickLocked();
  void FlipDirectionLocked(CircularBuffer& buf, int direction);

  void QueueTakenLocked(Report r);
  void DeliverTakenLocked();
  void PostLocked(WindowId window, Report r, std::optional<Gate> gate = std::nullopt);
  void ReportInputLocked();
  void RefillInputLocked();

  IPortHost& m_ports;
  Poster m_poster;
  Clock m_clock;

  PiMutex m_mutex;
  WakeEvent m_wake;
  std::uint64_t m_generation = 0;  // moves when the clock thread must look again
  bool m_wakeClock = false;
  std::uint64_t m_seenGeneration = 0;
  bool m_stopWaiting = false;
  std::vector<Outgoing> m_outbox;
  // The clock thread's batch: kept, with its capacity, from call to call.
  std::vector<Outgoing> m_serviceOut;

  std::atomic<bool> m_posting{false};
  PiMutex m_postMutex;
  WakeEvent m_postWake;
  std::vector<Outgoing> m_postQueue;
  bool m_postStop = false;
  std::thread m_postThread;

  std::map<std::uint32_t, std::unique_ptr<CircularBuffer>> m_buffers;
  std::uint32_t m_nextHandle = 1;

  // Play clock: position = anchor tick + elapsed × rate while running.
  bool m_running = false;
  bool m_stepTime = false;
  std::int64_t m_anchorNs = 0;
  double m_anchorTick = 0;
  double m_ticksPerSecond = 192;
  double m_spring = 1.0;
  std::uint32_t m_wholeNoteTicks = 384;
  bool m_fixedRate = false;  // SMPTE time base: tempo does not change the rate
  // When the jump marker last played was due, until its landing time is.
  std::optional<std::int64_t> m_jumpDueNs;

  TimerParams m_params;
  std::uint32_t m_playBuffer = 0;
  WindowId m_window = 0;
  std::uint32_t m_outputMask = 1;
  bool m_soundEnabled = false;
  std::uint32_t m_openedOutputs = 0;
  // An output's problem is told once, when first found after it was given
  // back, and not again while it stays the same.
  std::uint32_t m_checkedOutputs = 0;
  std::uint32_t m_untoldProblems = 0;  // waiting for a window to tell
  std::array<std::string, 32> m_outputProblems;
  bool m_scrubbing = false;
  std::int32_t m_scrubTarget = 0;
  std::optional<PlayRecord> m_lastTaken;

  // Output state per channel key (port × 16 + channel, 11 bits).
  std::array<std::uint8_t, 2048> m_mute{};
  std::array<std::int8_t, 2048> m_transpose{};
  int m_generalTranspose = 0;
  std::array<std::array<int, 3>, 32> m_volume;  // -1 unset
  // Sounding notes of the played records: [port][channel][key] = sent key + 1.
  std::vector<std::uint8_t> m_sounding = std::vector<std::uint8_t>(32 * 16 * 128);
  std::array<std::uint32_t, 16 * 128> m_noteDevices{};
  // Metronome settings, commands 0x8A..0x92 by offset: port, channel, primary
  // and secondary volume, primary and secondary key, lead-in, -, beats.
  std::array<std::uint8_t, 9> m_metronome{0, 9, 100, 80, 76, 77, 0, 0, 6};
  bool m_clicking = false;
  double m_clickTicks = 0;  // one beat
  int m_beatsPerMeasure = 1;
  std::int64_t m_clickIndex = 0;
  int m_soundingClick = -1;  // key of the click sounding

  // Gated messages.
  bool m_periodPending = false;
  bool m_takenPending = false;
  bool m_inputPending = false;
  RingQueue<Report> m_taken{kReportQueueStart};
  std::size_t m_droppedReports = 0;
  bool m_endQueued = false;
  std::int64_t m_lastPeriodNs = INT64_MIN / 2;
  std::int32_t m_lastPeriodTick = INT32_MIN;

  // Recording.
  bool m_recording = false;
  bool m_waitSync = false;
  std::uint32_t m_inputBuffer = 0;
  WindowId m_recordWindow = 0;
  std::int32_t m_recordEnd = 0x7FFFFFFF;
  bool m_recordEndQueued = false;
  std::uint32_t m_recordChannel = 0;
  std::deque<PlayRecord> m_inputOverflow;
  // Under an external clock the position moves one MIDI clock (a 96th of a
  // whole note) per clock message, between the source's start (or continue)
  // and its stop.
  bool m_externalCounting = false;
  std::int32_t m_externalStart = 0;
  std::int64_t m_clockIntervalNs = 0;  // between the last two clocks; 0 unknown
};

}  // namespace qv::timer
