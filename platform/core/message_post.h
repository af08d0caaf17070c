#pragma once

// Posting numeric window messages from any thread. The window layer installs
// the poster at start-up; libraries loaded by name (which must not link the
// window layer) reach it through the C entry QvPostWindowMessage, found with
// dlsym(RTLD_DEFAULT, ...) in the program, which is linked with exported
// symbols for this purpose.

#include <cstdint>

namespace qv {

using WindowId = std::uintptr_t;  // 0 is "no window"
using MessagePoster = bool (*)(WindowId window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);

// Installs the poster; nullptr removes it. Returns the previous one.
MessagePoster SetMessagePoster(MessagePoster poster);
// Queues the message for the window's thread. False without a poster or when
// the poster refuses (unknown window).
bool PostWindowMessage(WindowId window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);

}  // namespace qv

extern "C" int QvPostWindowMessage(std::uintptr_t window, std::uint32_t message, std::uintptr_t wparam,
                                   std::intptr_t lparam);
