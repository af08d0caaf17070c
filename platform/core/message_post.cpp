/*
 * Passes messages on through one process-wide function pointer, and offers the same call to C
 * callers with 1 or 0 as the answer.
 */
#include "platform/core/message_post.h"

#include <atomic>

namespace qv {

namespace {
std::atomic<MessagePoster> g_poster{nullptr};
}

MessagePoster SetMessagePoster(MessagePoster poster) { return g_poster.exchange(poster); }

bool PostWindowMessage(WindowId window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
  // Loaded once for both test and call, so removing the poster in between cannot cause a null
  // call.
  MessagePoster p = g_poster.load();
  return p != nullptr && p(window, message, wparam, lparam);
}

}  // namespace qv

extern "C" __attribute__((visibility("default"))) int QvPostWindowMessage(std::uintptr_t window, std::uint32_t message,
                                                                          std::uintptr_t wparam, std::intptr_t lparam) {
  return qv::PostWindowMessage(window, message, wparam, lparam) ? 1 : 0;
}
