#include "timerlib/wake_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "timerlib/clock_thread.h"

namespace qv::timer::test {
namespace {

// A signal is never lost: given before the wait, or while the waiter sleeps
// without a limit, it ends the wait, and is used up by it. A deadline
// already passed ends the wait at once. (A lost signal hangs the test.)
TEST(WakeEvent, SignalsAreKeptUntilAWaitTakesThem) {
  WakeEvent event;
  event.Signal();
  event.Signal();
  event.WaitUntil(-1);
  event.WaitUntil(SteadyNowNs() - 1);  // the signals were used up by one wait

  for (int round = 0; round < 200; ++round) {
    std::atomic<bool> woken{false};
    std::thread waiter([&] {
      event.WaitUntil(-1);
      woken = true;
    });
    if (round % 2) std::this_thread::yield();
    event.Signal();
    waiter.join();
    EXPECT_TRUE(woken);
  }
}

}  // namespace
}  // namespace qv::timer::test
