#include "timerlib/clock_thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "timerlib/realtime_kit.h"

namespace qv::timer {

namespace {

constexpr int kClockPriority = 20;  // SCHED_FIFO, below the audio server's threads
constexpr int kFallbackNice = -10;
constexpr unsigned long kTimerSlackNs = 1;
constexpr std::size_t kStackTouchBytes = 64 * 1024;
constexpr int kCapIpcLock = 14;  // capability bit

// Whether the process may lock all of its memory: without the capability a
// finite RLIMIT_MEMLOCK would make later allocations fail once it is reached.
bool MayLockAllMemory() {
  rlimit limit{};
  if (getrlimit(RLIMIT_MEMLOCK, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY) return true;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("CapEff:", 0) != 0) continue;
    const unsigned long long caps = std::strtoull(line.c_str() + 7, nullptr, 16);
    return (caps >> kCapIpcLock & 1) != 0;
  }
  return false;
}

// The pages the clock thread touches stay in memory while any clock runs;
// only pages in use are locked (MCL_ONFAULT), so large reservations cost nothing.
std::mutex g_lockMutex;
int g_lockUsers = 0;
bool g_locked = false;

void LockMemory() {
  std::lock_guard lock(g_lockMutex);
  if (g_lockUsers++ == 0 && MayLockAllMemory()) g_locked = mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT) == 0;
}

void UnlockMemory() {
  std::lock_guard lock(g_lockMutex);
  if (--g_lockUsers == 0 && g_locked) {
    munlockall();
    g_locked = false;
  }
}

// Real-time scheduling keeps a busy machine from delaying the events. The
// priority asked for stays within RLIMIT_RTPRIO, so an ordinary user with a
// real-time allowance gets it; children never inherit it.
bool MakeRealTime() {
  int priority = std::min(kClockPriority, sched_get_priority_max(SCHED_FIFO));
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    if (limit.rlim_cur < limit.rlim_max) {
      limit.rlim_cur = limit.rlim_max;
      setrlimit(RLIMIT_RTPRIO, &limit);
      getrlimit(RLIMIT_RTPRIO, &limit);
    }
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 0)
      priority = std::min(priority, static_cast<int>(limit.rlim_cur));
  }
  sched_param param{};
  param.sched_priority = priority;
  return sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0 ||
         pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

// Makes the stack pages the clock thread will use present now, not on a deadline.
[[gnu::noinline]] void TouchStack() {
  volatile char pages[kStackTouchBytes];
  for (std::size_t i = 0; i < sizeof pages; i += 4096) pages[i] = 0;
}

}  // namespace

std::int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

ClockThread::ClockThread(TimerEngine& engine, std::int64_t spinNs) : m_engine(engine), m_spinNs(spinNs) {
  LockMemory();
  m_thread = std::thread([this] { Run(); });
}

ClockThread::~ClockThread() {
  m_engine.StopWaiting();
  m_thread.join();
  UnlockMemory();
}

void ClockThread::Run() {
  const pid_t tid = gettid();
  // The process's own allowance first, then the desktop's RealtimeKit.
  m_realTime = MakeRealTime() || RtkitMakeRealTime(tid, kClockPriority);
  if (!m_realTime) {
    // Where real time is refused: a higher share and tighter timers, if allowed.
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kFallbackNice) != 0)
      RtkitMakeHighPriority(tid, kFallbackNice);
    prctl(PR_SET_TIMERSLACK, kTimerSlackNs, 0, 0, 0);
  }
  TouchStack();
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
