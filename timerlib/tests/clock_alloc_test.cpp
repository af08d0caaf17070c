// The clock's side of playing must not call the allocator: under load a heap
// call can wait on a lock or a page and make the notes late.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "platform/midi/recording_port.h"
#include "platform/midi/timer_api.h"
#include "timerlib/timer_engine.h"

namespace {

thread_local bool t_counting = false;
thread_local int t_allocations = 0;

}  // namespace

void* operator new(std::size_t size) {
  if (t_counting) ++t_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace qv::timer::test {
namespace {

class OnePortHost : public IPortHost {
 public:
  explicit OnePortHost(std::shared_ptr<midi::RecordingSink> sink) : m_port(std::move(sink), 0) {}
  midi::IMidiOutPort* Output(int index) override { return index == 0 ? &m_port : nullptr; }

 private:
  midi::RecordingPort m_port;
};

// Each step plays one record and posts its report through the post thread;
// the steps run on a thread of their own that counts its heap calls.
TEST(ClockThreadHeap, PlayingAndPostingReportsAllocateNothingOnTheClocksSide) {
  constexpr int kRecords = 64;
  std::int64_t now = 0;
  auto sink = std::make_shared<midi::RecordingSink>([&] { return now; });
  sink->Reserve(kRecords * 2);
  OnePortHost host(sink);
  std::atomic<int> delivered{0};
  TimerEngine engine(
      host,
      [&](WindowId, std::uint32_t, std::uint32_t, std::uint32_t) {
        delivered.fetch_add(1);
        return true;
      },
      [&] { return now; });
  engine.StartPostThread();
  engine.MidiMessage(0x87000000 | 1000 << 8, 0);  // ticks are milliseconds
  const std::uint32_t buffer = engine.AllocBuffer(kRecords);
  for (int i = 0; i < kRecords; ++i) {
    const std::uint32_t msg = (i % 2 ? 0x80u : 0x600090u) | static_cast<std::uint32_t>(60 + i / 2 % 12) << 8;
    ASSERT_TRUE(engine.Put(buffer, {i, msg, msg, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i)}));
  }
  engine.EnableSound(1);
  TimerParams p;
  p.window = 1;
  p.buffer = buffer;
  engine.StartTimer(p);

  int allocations = -1;
  std::thread clock([&] {
    for (int i = 0; i < kRecords; ++i) {
      const int before = delivered.load();
      now = std::int64_t{i} * 1'000'000;
      t_counting = true;
      engine.Service();
      t_counting = false;
      // The program takes the report and asks for the next one.
      while (delivered.load() == before) std::this_thread::yield();
      engine.Rearm(Gate::Taken);
      engine.Rearm(Gate::Period);
    }
    allocations = t_allocations;
  });
  clock.join();
  engine.StopPostThread();
  EXPECT_EQ(sink->Count(), static_cast<std::size_t>(kRecords));
  EXPECT_EQ(allocations, 0);
}

}  // namespace
}  // namespace qv::timer::test
