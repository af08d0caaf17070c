/*
 * Runs a real timer engine on a clock that moves only when a test calls At, so timing comes out
 * the same on each run. Calls from the player are passed on to the engine, and some are logged in
 * public vectors on the way. Output comes back by two paths: messages the engine posts land in
 * posts, while what it sends to the ports is kept by a recording sink and read through
 * SentMessages or Notes. Nothing here answers a post; the test must do that between steps of the
 * clock.
 */
#include "midi/playback/tests/engine_timer.h"

#include "platform/midi/recording_port.h"
#include "timerlib/tests/engine_fixture.h"
#include "timerlib/timer_engine.h"

namespace qv::playback::test {

namespace {

// Copies field by field, so a field added to PlayTimerParams reaches the engine only if it is
// copied here too.
timer::TimerParams ToEngine(const PlayTimerParams& p) {
  timer::TimerParams t;
  t.tickPeriodMs = p.tickPeriodMs;
  t.measurePeriodMs = p.measurePeriodMs;
  t.beatPeriodMs = p.beatPeriodMs;
  t.clockPeriodMs = p.clockPeriodMs;
  t.start = p.start;
  t.window = p.window;
  t.buffer = p.buffer;
  t.flags = p.flags;
  t.outputMask = p.outputMask;
  return t;
}

}  // namespace

struct EngineTimer::Impl {
  explicit Impl(EngineTimer& owner)
      : engine(
            host,
            [&owner](timer::WindowId, std::uint32_t message, std::uint32_t wp, std::uint32_t lp) {
              // The window id is dropped, so posts for different windows share one list in the
              // order they came.
              owner.posts.push_back({message, wp, lp});
              return true;
            },
            [this] { return now; }) {}
  // Members are built in this order: the engine takes the host, the host takes the sink, and both
  // clock lambdas read now. Keep the engine last.
  std::int64_t now = 0;
  std::shared_ptr<midi::RecordingSink> sink = std::make_shared<midi::RecordingSink>([this] { return now; });
  timer::test::RecordingHost host{sink};
  timer::TimerEngine engine;
};

EngineTimer::EngineTimer() : m(std::make_unique<Impl>(*this)) {}
EngineTimer::~EngineTimer() = default;

void EngineTimer::At(double ms) {
  // The clock counts nanoseconds, so At(5) sets 5000000. It must be set before Service, which
  // works from the current time.
  m->now = static_cast<std::int64_t>(ms * 1e6);
  m->engine.Service();
}

std::vector<Sent> EngineTimer::SentMessages() const {
  std::vector<Sent> out;
  for (const auto& e : m->sink->Events())
    if (!e.isVolume) out.push_back({static_cast<double>(e.timeNs) / 1e6, e.port, e.msg});
  return out;
}

std::vector<std::uint32_t> EngineTimer::Notes() const {
  std::vector<std::uint32_t> out;
  // The mask lets both 0x8n and 0x9n through. A word whose upper 16 bits are all zero is left out:
  // 0x00003C80 is dropped, 0x00643C90 stays.
  for (const Sent& s : SentMessages())
    if ((s.msg & 0xE0) == 0x80 && (s.msg & 0xFFFF0000) != 0) out.push_back(s.msg);
  return out;
}

void EngineTimer::SetDirection(std::uint32_t buffer, int direction) { m->engine.SetDirection(buffer, direction); }
std::int32_t EngineTimer::Position() { return m->engine.Position(); }

// The requested size is ignored in favour of capacity, so a test must set that before the player
// allocates.
std::uint32_t EngineTimer::AllocCircularBuffer(std::uint32_t) { return m->engine.AllocBuffer(capacity); }
void EngineTimer::FreeCircularBuffer(std::uint32_t buffer) { m->engine.FreeBuffer(buffer); }
bool EngineTimer::PutEvent(std::uint32_t buffer, const PlayEventRecord& record) {
  // Only records the engine accepted are logged, so puts holds no refused attempts.
  if (!m->engine.Put(buffer, record)) return false;
  puts.push_back(record);
  return true;
}
std::optional<PlayEventRecord> EngineTimer::GetLastPutEvent(std::uint32_t buffer) { return m->engine.LastPut(buffer); }
bool EngineTimer::IsBufFull(std::uint32_t buffer) { return m->engine.IsFull(buffer); }
bool EngineTimer::IsBufEmpty(std::uint32_t buffer) { return m->engine.IsEmpty(buffer); }
int EngineTimer::CBufGetDir(std::uint32_t buffer) { return m->engine.Direction(buffer); }
void EngineTimer::StartTimer(const PlayTimerParams& p) { m->engine.StartTimer(ToEngine(p)); }
void EngineTimer::SetTimerData(const PlayTimerParams& p) { m->engine.SetTimerData(ToEngine(p)); }
void EngineTimer::StopTimer() { m->engine.StopTimer(); }
void EngineTimer::EnableSound(std::uint32_t mask) { m->engine.EnableSound(mask); }
void EngineTimer::DisableSound() { m->engine.DisableSound(); }
void EngineTimer::GoToTime(std::int32_t time, std::uintptr_t window, std::uint32_t buffer, bool preparing) {
  m->engine.GoToTime(time, window, buffer, preparing);
}
void EngineTimer::StartNote(std::uint32_t c, std::uint32_t k, std::uint32_t v, std::uint32_t mask) {
  m->engine.StartNote(c, k, v, mask);
}
void EngineTimer::StopNote(std::uint32_t c, std::uint32_t k, std::uint32_t r) { m->engine.StopNote(c, k, r); }
void EngineTimer::MidiMessage(std::uint32_t message, std::uint32_t second) {
  messages.push_back(message);
  m->engine.MidiMessage(message, second);
}
// The buffer argument is not used; the gate alone selects what is rearmed.
void EngineTimer::SetPendingPeriod(std::uint32_t) { m->engine.Rearm(timer::Gate::Period); }
void EngineTimer::SetPendingTaken(std::uint32_t) { m->engine.Rearm(timer::Gate::Taken); }
std::optional<PlayEventRecord> EngineTimer::GetEvent(std::uint32_t buffer) { return m->engine.Get(buffer); }
void EngineTimer::StartRecord(const PlayRecordParams& p) {
  // Logged whole, before the values are handed over one by one.
  records.push_back(p);
  m->engine.StartRecord(p.tickPeriodMs, p.window, p.buffer, p.start, p.end, p.synchronisedStart, p.inputMask);
}
void EngineTimer::StopRecord() { m->engine.StopRecord(); }
void EngineTimer::SetPendingInput(std::uint32_t) { m->engine.Rearm(timer::Gate::Input); }
std::string EngineTimer::OutputProblem(int port) { return m->engine.OutputProblem(port); }
void EngineTimer::Input(std::uint32_t message) { m->engine.Input(message); }

}  // namespace qv::playback::test
