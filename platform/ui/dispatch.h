#pragma once

// The last-resort guard around message handling: an exception that escapes a
// handler must not unwind through Qt. The application object installs the
// handler; without one the exception is dropped with the message.

#include <exception>
#include <functional>

#include "platform/ui/types.h"

struct MSG;

namespace qv::ui {

using HandlerExceptionHook = void (*)(std::exception_ptr error);
void SetHandlerExceptionHook(HandlerExceptionHook hook);
// Runs fn; an escaping exception goes to the hook. False when one did.
bool GuardedCall(const std::function<void()>& fn);

// Key and mouse messages go here before their window sees them; true eats
// the message. The application object installs it.
using PreTranslateHook = bool (*)(MSG* msg);
void SetPreTranslateHook(PreTranslateHook hook);
PreTranslateHook GetPreTranslateHook();

// While held, commands from menus, accelerators and tool bars are refused
// (a long operation pumping messages must not see its document closed or
// saved under it). Commands sent by code still pass.
class CommandLock {
 public:
  CommandLock();
  ~CommandLock();
  CommandLock(const CommandLock&) = delete;
  CommandLock& operator=(const CommandLock&) = delete;
};
bool UserCommandsLocked();

}  // namespace qv::ui
