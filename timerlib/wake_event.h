#pragma once

// A wake-up signal over a futex word. Unlike a condition variable it has no
// lock inside, so a preempted thread that signals can never hold up the
// real-time clock thread that waits; and the wait ends at a deadline on the
// steady clock, not after a time worked out beforehand, so the thread being
// held up between reading the clock and sleeping does not make it late.

#include <atomic>
#include <cstdint>

namespace qv::timer {

class WakeEvent {
 public:
  WakeEvent() = default;
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  void Signal();
  // Waits until signalled or until the steady clock reaches `deadlineNs`
  // (negative: no limit), and clears the signal. One thread waits.
  void WaitUntil(std::int64_t deadlineNs);

 private:
  std::atomic<std::uint32_t> m_signalled{0};
};

}  // namespace qv::timer
