/*
 * Checks that a message sent through the C entry QvPostWindowMessage reaches the installed poster
 * with its arguments intact, also from another thread. RecordPost plays the poster and keeps the
 * last accepted call in g_last.
 */
#include "platform/core/message_post.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <thread>

namespace qv {
namespace {

struct Posted {
  WindowId window;
  std::uint32_t message;
  std::uintptr_t wparam;
  std::intptr_t lparam;
};
Posted g_last{};

bool RecordPost(WindowId w, std::uint32_t m, std::uintptr_t wp, std::intptr_t lp) {
  // This refusal lets the test see a false from the poster come back as 0 from the C entry.
  if (w == 0) return false;
  g_last = {w, m, wp, lp};
  return true;
}

TEST(MessagePost, ReachesInstalledPosterThroughCEntry) {
  EXPECT_FALSE(PostWindowMessage(1, 0x506, 0, 0));
  SetMessagePoster(&RecordPost);
  // What a library loaded by name does: find the entry in the program.
  using Fn = int (*)(std::uintptr_t, std::uint32_t, std::uintptr_t, std::intptr_t);
  auto fn = reinterpret_cast<Fn>(::dlsym(RTLD_DEFAULT, "QvPostWindowMessage"));
  ASSERT_NE(fn, nullptr);
  // The join orders the thread's write to g_last before the reads below.
  std::thread([&] { EXPECT_EQ(fn(7, 0x507, 3, -4), 1); }).join();
  EXPECT_EQ(g_last.window, 7u);
  EXPECT_EQ(g_last.message, 0x507u);
  EXPECT_EQ(g_last.lparam, -4);
  EXPECT_EQ(fn(0, 0x507, 0, 0), 0);
  SetMessagePoster(nullptr);
}

}  // namespace
}  // namespace qv
