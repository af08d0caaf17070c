#include "timerlib/clock_thread.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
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
  // Real-time scheduling keeps a busy machine from delaying the events;
  // where it is not allowed the thread runs as any other.
  sched_param param{};
  param.sched_priority = std::min(20, sched_get_priority_max(SCHED_FIFO));
  m_realTime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
  m_started.store(true);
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
