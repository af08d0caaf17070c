/*
 * Plays ten records through the loaded timer library and checks both ways out of it: the messages
 * handed to Receive and the lines of a text file. Receive appends each message for window 5 to
 * g_posted under g_mutex and wakes the test, which reads on until message 0x508 and answers each
 * 0x507 and 0x508 with SetPending_WM_TAKENEVENT. The poster is set before the library is loaded
 * and cleared after it is freed, and the file is named before play starts.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "platform/core/message_post.h"
#include "platform/midi/play_record.h"
#include "platform/midi/timer_library.h"
#include "tests/support/test_env.h"

namespace {

std::mutex g_mutex;
std::condition_variable g_cv;
std::vector<std::pair<std::uint32_t, std::uint32_t>> g_posted;  // message, lParam

bool Receive(qv::WindowId window, std::uint32_t message, std::uintptr_t, std::intptr_t lparam) {
  if (window != 5) return false;
  std::lock_guard lock(g_mutex);
  g_posted.emplace_back(message, static_cast<std::uint32_t>(lparam));
  g_cv.notify_all();
  return true;
}

// Loaded by name and played on the wall clock: every record comes out and is
// reported, then the end of data.
TEST(TimerLibraryLoaded, PlaysOnItsClockThreadAndPostsToTheProgram) {
  {
    // Messages a previous run posted after it stopped looking are not this run's.
    std::lock_guard lock(g_mutex);
    g_posted.clear();
  }
  qv::SetMessagePoster(&Receive);
  std::string error;
  ASSERT_TRUE(PlayLoadTimerLibrary(&error)) << error;
  const qv::midi::TimerLibrary& lib = *PlayTimerLibrary();
  auto recordTo = reinterpret_cast<int (*)(const char*)>(PlayTimerLibrarySymbol("QvTimerRecordTo"));
  ASSERT_NE(recordTo, nullptr);
  const auto file = qv::test::MakeTempDir() / "played.txt";
  ASSERT_EQ(recordTo(file.c_str()), 1);

  lib.MidiMessage(0x87000000 | 1000 << 8, 0);
  const std::uint32_t buf = lib.AllocCircularBuffer(64);
  for (std::uint32_t i = 0; i < 10; ++i) {
    std::uint8_t bytes[qv::midi::kPlayRecordSize];
    // Even records get 0x90, odd ones 0x80 with the same second byte: i = 3 gives 0x403D80 at time
    // 15.
    const std::uint32_t msg = (i % 2 ? 0x80u : 0x90u) | (60 + i / 2) << 8 | 0x40 << 16;
    qv::midi::EncodePlayRecord({static_cast<std::int32_t>(i * 5), msg, msg, 0x01000000 + i, 0x01000000 + i}, bytes);
    ASSERT_EQ(lib.PutEvent(buf, bytes), 1);
  }
  lib.EnableSound(1);
  lib.StartTimer(1, 0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF, 0, 5, buf, 0, 1);

  std::vector<std::uint32_t> refs;
  {
    std::unique_lock lock(g_mutex);
    std::size_t seen = 0;
    bool ended = false;
    while (!ended) {
      // The count is compared rather than the notification trusted, so a message added while the
      // lock was released below is still seen. Twenty seconds without one fails the test.
      ASSERT_TRUE(g_cv.wait_for(lock, std::chrono::seconds(20), [&] { return g_posted.size() > seen; }));
      for (; seen < g_posted.size(); ++seen) {
        const auto [message, lparam] = g_posted[seen];
        if (message == 0x507) refs.push_back(lparam);
        if (message == 0x508) ended = true;
        if (message == 0x507 || message == 0x508) {
          // Receive takes this same non-recursive mutex, so it is not held across a call into the
          // library. The two values are copies and stay good if g_posted grows meanwhile.
          lock.unlock();
          lib.SetPending_WM_TAKENEVENT(buf, 0);
          lock.lock();
        }
      }
    }
  }
  lib.StopTimer();
  lib.DisableSound();
  lib.FreeCircularBuffer(buf);
  PlayFreeTimerLibrary();
  qv::SetMessagePoster(nullptr);

  ASSERT_EQ(refs.size(), 10u);
  for (std::uint32_t i = 0; i < 10; ++i) EXPECT_EQ(refs[i], 0x01000000 + i);
  std::ifstream in(file);
  std::string line;
  int lines = 0;
  double last = 0;
  while (std::getline(in, line)) {
    const double ms = std::stod(line);
    EXPECT_GE(ms, last);
    last = ms;
    ++lines;
  }
  EXPECT_EQ(lines, 10);
}

}  // namespace
