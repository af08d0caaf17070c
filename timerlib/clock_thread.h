#pragma once

// Runs a TimerEngine on its own thread against the steady clock.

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

 private:
  void Run();
  TimerEngine& m_engine;
  std::int64_t m_spinNs;
  std::thread m_thread;
};

}  // namespace qv::timer
