#include "timerlib/clock_thread.h"

#include <chrono>

namespace qv::timer {

std::int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

ClockThread::ClockThread(TimerEngine& engine, std::int64_t spinNs)
    : m_engine(engine), m_spinNs(spinNs), m_thread([this] { Run(); }) {}

ClockThread::~ClockThread() {
  m_engine.StopWaiting();
  m_thread.join();
}

void ClockThread::Run() {
  for (;;) {
    const std::int64_t deadline = m_engine.Service();
    if (deadline != kNoDeadline && m_spinNs > 0 && deadline - SteadyNowNs() <= m_spinNs) {
      while (SteadyNowNs() < deadline) std::this_thread::yield();
      continue;
    }
    const std::int64_t wake = deadline == kNoDeadline ? deadline : deadline - m_spinNs;
    if (!m_engine.WaitForWork(wake)) return;
  }
}

}  // namespace qv::timer
