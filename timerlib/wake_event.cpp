#include "timerlib/wake_event.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

namespace qv::timer {

namespace {
constexpr std::int64_t kNsPerSecond = 1'000'000'000;
}  // namespace

void WakeEvent::Signal() {
  if (m_signalled.exchange(1, std::memory_order_release) == 0)
    syscall(SYS_futex, &m_signalled, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void WakeEvent::WaitUntil(std::int64_t deadlineNs) {
  if (m_signalled.exchange(0, std::memory_order_acquire) != 0) return;
  // The bitset wait takes an absolute time on the monotonic clock, which is
  // the steady clock's. A signal since the exchange leaves the word set and
  // the wait returns at once; a spurious return only polls the engine again.
  const timespec at{static_cast<time_t>(deadlineNs / kNsPerSecond), static_cast<long>(deadlineNs % kNsPerSecond)};
  syscall(SYS_futex, &m_signalled, FUTEX_WAIT_BITSET_PRIVATE, 0, deadlineNs < 0 ? nullptr : &at, nullptr,
          FUTEX_BITSET_MATCH_ANY);
  m_signalled.store(0, std::memory_order_relaxed);
}

}  // namespace qv::timer
