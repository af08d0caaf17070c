#pragma once

// Runs a TimerEngine on its own thread against the steady clock.

#include <atomic>
#include <cstdint>
#include <thread>

#include "timerlib/timer_engine.h"

namespace qv::timer {

// Nanoseconds of the steady clock, the engine's clock on the thread.
std::int64_t SteadyNowNs();

class ClockThread {
 public:
  // The last `spinNs` before a deadline are spent polling the clock instead
  // of sleeping, which trims the scheduler's wake-up delay.
  explicit ClockThread(TimerEngine& engine, std::int64_t spinNs = 0);
  ~ClockThread();
  ClockThread(const ClockThread&) = delete;
  ClockThread& operator=(const ClockThread&) = delete;
  // Whether the thread got real-time scheduling (known once it runs).
  bool RealTime() const { return m_started.load() && m_realTime; }

 private:
  void Run();
  TimerEngine& m_engine;
  std::int64_t m_spinNs;
  bool m_realTime = false;
  std::atomic<bool> m_started{false};
  std::thread m_thread;
};

}  // namespace qv::timer
