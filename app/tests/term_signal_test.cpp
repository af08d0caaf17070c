#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <csignal>

#include "app/term_signal.h"

namespace {

int RunUntil(const int& calls, int atLeast) {
  QElapsedTimer t;
  t.start();
  while (calls < atLeast && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  return calls;
}

struct sigaction Installed() {
  struct sigaction now {};
  ::sigaction(SIGTERM, nullptr, &now);
  return now;
}

// SIGTERM reaches the user-interface thread as a call instead of ending the
// process; signals that arrive together make one call; the default comes back
// with the watch.
TEST(TermSignal, ArrivesAsACallOnTheLoop) {
  int calls = 0;
  {
    TermSignalWatch watch([&] { ++calls; });
    ASSERT_TRUE(watch.Active());
    // One watch at a time owns the signal.
    EXPECT_FALSE(TermSignalWatch([] {}).Active());
    ASSERT_EQ(std::raise(SIGTERM), 0);
    ASSERT_EQ(std::raise(SIGTERM), 0);
    EXPECT_EQ(RunUntil(calls, 1), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(std::raise(SIGTERM), 0);
    EXPECT_EQ(RunUntil(calls, 2), 2);
  }
  EXPECT_EQ(Installed().sa_handler, SIG_DFL);
}

}  // namespace
