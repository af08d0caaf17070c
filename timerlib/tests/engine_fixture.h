/*
 * Runs the engine without a clock thread: a test fills the buffer with Put, calls Start, then
 * moves time with At, which services the engine on the test's own thread. What the engine plays
 * lands in sink and what it posts lands in posts, where Sent and PostedOf pick it out for
 * comparison.
 */
#pragma once

// A timer engine on a manual clock, its outputs recorded and its messages kept.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/midi/recording_port.h"
#include "platform/midi/timer_api.h"
#include "timerlib/timer_engine.h"

namespace qv::timer::test {

constexpr WindowId kWindow = 77;

struct Posted {
  std::uint32_t message;
  std::uint32_t wparam;
  std::uint32_t lparam;
  bool operator==(const Posted&) const = default;
};

class RecordingHost : public IPortHost {
 public:
  explicit RecordingHost(std::shared_ptr<midi::RecordingSink> sink) : m_sink(std::move(sink)) {}
  midi::IMidiOutPort* Output(int index) override {
    // The first use of an index adds an empty entry that is filled below, so every index has a
    // port.
    auto& p = m_ports[index];
    if (!p) p = std::make_unique<midi::RecordingPort>(m_sink, index);
    return p.get();
  }
  std::string OutputProblem(int index) override { return problems[index]; }
  void ReleaseOutputs() override { m_ports.clear(); }

  std::map<int, std::string> problems;  // what each output says of itself

 private:
  std::shared_ptr<midi::RecordingSink> m_sink;
  std::map<int, std::unique_ptr<midi::IMidiOutPort>> m_ports;
};

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() {
    // 1000 ticks a second: ticks are milliseconds.
    engine.MidiMessage(0x87000000 | 1000 << 8, 0);
    buffer = engine.AllocBuffer(64);
  }

  void Put(std::int32_t time, std::uint32_t msg, std::uint32_t ref = midi::kNoReference) {
    // The same message and reference serve both playing directions. A failed assertion here leaves
    // only this helper, not the test.
    ASSERT_TRUE(engine.Put(buffer, {time, msg, msg, ref, ref}));
  }
  void Start(std::int32_t start = 0, std::uint32_t flags = 0) {
    engine.EnableSound(1);
    TimerParams p;
    p.start = start;
    p.window = kWindow;
    p.buffer = buffer;
    p.flags = flags;
    engine.StartTimer(p);
  }
  // Moves the clock to `ms` and lets the engine do what is due.
  void At(double ms) {
    // Set before Service, because the engine and the sink both read now: At(250) stamps what is
    // played with 250,000,000 ns.
    now = static_cast<std::int64_t>(ms * 1e6);
    engine.Service();
  }
  // The short messages sent, with their times in ms.
  std::vector<std::pair<double, std::uint32_t>> Sent() const {
    std::vector<std::pair<double, std::uint32_t>> out;
    for (const auto& e : sink->Events())
      if (!e.isVolume) out.emplace_back(static_cast<double>(e.timeNs) / 1e6, e.msg);
    return out;
  }
  std::vector<std::uint32_t> SentMessages() const {
    std::vector<std::uint32_t> out;
    for (const auto& [t, m] : Sent()) out.push_back(m);
    return out;
  }
  std::vector<Posted> PostedOf(std::uint32_t message) const {
    std::vector<Posted> out;
    for (const auto& p : posts)
      if (p.message == message) out.push_back(p);
    return out;
  }

  // The members from here on are built in this order: the sink reads now, host takes the sink, and
  // engine takes host and posts into posts.
  std::int64_t now = 0;
  std::shared_ptr<midi::RecordingSink> sink = std::make_shared<midi::RecordingSink>([this] { return now; });
  RecordingHost host{sink};
  std::vector<Posted> posts;
  bool refuse = false;
  TimerEngine engine{host,
                     [this](WindowId w, std::uint32_t m, std::uint32_t wp, std::uint32_t lp) {
                       EXPECT_EQ(w, kWindow);
                       // A refused message is not kept in posts, so tests see only what was
                       // accepted.
                       if (refuse) return false;
                       posts.push_back({m, wp, lp});
                       return true;
                     },
                     [this] { return now; }};
  // Set to 0 before the constructor's body runs, which then stores the real handle.
  std::uint32_t buffer = 0;
};

}  // namespace qv::timer::test
