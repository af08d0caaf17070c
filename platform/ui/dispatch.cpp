/*
 * Keeps two replaceable hooks and a lock count as process-wide state; a null exception hook simply
 * means the error is dropped.
 */
#include "platform/ui/dispatch.h"

namespace qv::ui {

namespace {
HandlerExceptionHook g_exceptionHook = nullptr;
PreTranslateHook g_preTranslate = nullptr;
int g_commandLocks = 0;
}  // namespace

void SetHandlerExceptionHook(HandlerExceptionHook hook) { g_exceptionHook = hook; }

bool GuardedCall(const std::function<void()>& fn) {
  try {
    fn();
    return true;
  } catch (...) {
    if (g_exceptionHook != nullptr) {
      try {
        g_exceptionHook(std::current_exception());
      } catch (...) {
        // The report itself failed; the message is dropped all the same.
      }
    }
    return false;
  }
}

void SetPreTranslateHook(PreTranslateHook hook) { g_preTranslate = hook; }
PreTranslateHook GetPreTranslateHook() { return g_preTranslate; }

// A count rather than a flag lets locks nest: with two held, releasing the inner one leaves 1, so
// commands stay refused.
CommandLock::CommandLock() { ++g_commandLocks; }
CommandLock::~CommandLock() { --g_commandLocks; }
bool UserCommandsLocked() { return g_commandLocks > 0; }

}  // namespace qv::ui
