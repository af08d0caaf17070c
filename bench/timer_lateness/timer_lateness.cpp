// Lateness of each event against its scheduled time, played for real on the
// wall clock through the recording port: dense music (a four-note chord every
// 5 ms with its note-offs) fed the way the program feeds the buffer, topping
// it up by 100 records for each played-event message and re-arming.
//
//   bench_timer_lateness                      one minute, 200 us spin
//   bench_timer_lateness --benchmark_filter=/10/   shorter runs

#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/midi/recording_port.h"
#include "platform/midi/timer_api.h"
#include "timerlib/clock_thread.h"
#include "timerlib/timer_engine.h"

namespace {

using namespace qv;

class SinkHost : public timer::IPortHost {
 public:
  explicit SinkHost(std::shared_ptr<midi::RecordingSink> sink) : m_port(std::move(sink), 0) {}
  midi::IMidiOutPort* Output(int index) override { return index == 0 ? &m_port : nullptr; }

 private:
  midi::RecordingPort m_port;
};

// The program's side: messages arrive on the clock thread, are handled here.
struct Feeder {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::uint32_t> inbox;
  bool ended = false;
};

constexpr std::int32_t kStepMs = 5;

midi::PlayRecord RecordAt(std::size_t i) {
  // Four notes start, then the four of the step before end.
  const std::int32_t step = static_cast<std::int32_t>(i / 8);
  const int n = static_cast<int>(i % 8);
  const int key = 48 + (step * 7 + n % 4 * 4) % 40;
  const std::uint32_t msg =
      n < 4 ? 0x600090u | static_cast<std::uint32_t>(key) << 8 : 0x80u | static_cast<std::uint32_t>(key) << 8;
  return {step * kStepMs, msg, msg, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i)};
}

void BM_TimerLateness(benchmark::State& state) {
  const std::int64_t seconds = state.range(0);
  const std::int64_t spinNs = state.range(1) * 1000;
  const std::size_t total = static_cast<std::size_t>(seconds * 1000 / kStepMs) * 8;
  std::vector<double> lateness;
  bool realTime = false;
  for (auto _ : state) {
    auto sink = std::make_shared<midi::RecordingSink>();
    sink->Reserve(total);
    SinkHost host(sink);
    Feeder feeder;
    timer::TimerEngine engine(
        host,
        [&](timer::WindowId, std::uint32_t message, std::uint32_t, std::uint32_t) {
          std::lock_guard lock(feeder.mutex);
          feeder.inbox.push_back(message);
          feeder.cv.notify_one();
          return true;
        },
        &timer::SteadyNowNs);
    engine.StartPostThread();
    timer::ClockThread clock(engine, spinNs);
    engine.MidiMessage(0x87000000 | 1000 << 8, 0);
    const std::uint32_t buf = engine.AllocBuffer(4096);
    std::size_t next = 0;
    auto fill = [&] {
      for (int i = 0; i < 100 && next < total && !engine.IsFull(buf); ++i) engine.Put(buf, RecordAt(next++));
    };
    for (int i = 0; i < 40; ++i) fill();
    engine.EnableSound(1);
    timer::TimerParams p;
    p.window = 1;
    p.buffer = buf;
    engine.StartTimer(p);
    // Every record is due relative to the moment the clock started.
    const std::int64_t t0 = engine.AnchorNs();
    for (;;) {
      std::unique_lock lock(feeder.mutex);
      feeder.cv.wait(lock, [&] { return !feeder.inbox.empty(); });
      const std::uint32_t message = feeder.inbox.front();
      feeder.inbox.pop_front();
      lock.unlock();
      if (message == midi::WM_PERIOD) engine.Rearm(timer::Gate::Period);
      if (message == midi::WM_TAKENEVENT || message == midi::WM_ENDOFDATA) {
        fill();
        engine.Rearm(timer::Gate::Taken);
        if (message == midi::WM_ENDOFDATA && next >= total && engine.IsEmpty(buf)) break;
      }
    }
    engine.StopTimer();
    realTime = clock.RealTime();
    const auto events = sink->Events();
    std::size_t i = 0;
    for (const auto& e : events) {
      if (e.isVolume) continue;
      const double scheduled = static_cast<double>(t0) + RecordAt(i++).time * 1e6;
      lateness.push_back((static_cast<double>(e.timeNs) - scheduled) / 1e6);
    }
    if (i != total) state.SkipWithError("events were lost");
  }
  std::sort(lateness.begin(), lateness.end());
  auto at = [&](double q) {
    return lateness.empty() ? 0.0 : lateness[static_cast<std::size_t>(q * (lateness.size() - 1))];
  };
  state.counters["real_time"] = realTime ? 1 : 0;
  state.counters["events"] = static_cast<double>(lateness.size());
  state.counters["median_ms"] = at(0.5);
  state.counters["p99_ms"] = at(0.99);
  state.counters["max_ms"] = lateness.empty() ? 0.0 : lateness.back();
}

BENCHMARK(BM_TimerLateness)->Args({60, 200})->Args({60, 0})->Args({10, 200})->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
