#pragma once

// A wake-up signal over an eventfd. Unlike a condition variable it has no
// lock inside, so a preempted thread that signals can never hold up the
// real-time clock thread that waits.

#include <cstdint>

namespace qv::timer {

class WakeEvent {
 public:
  WakeEvent();
  ~WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  void Signal();
  // Waits until signalled or until `timeoutNs` passed (negative: no limit),
  // and clears the signal.
  void Wait(std::int64_t timeoutNs);

 private:
  int m_fd = -1;
};

}  // namespace qv::timer
