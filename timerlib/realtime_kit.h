#pragma once

// Real-time scheduling granted by the system's RealtimeKit service over the
// D-Bus system bus: how a desktop user without a real-time allowance of
// their own gets it for a thread.

#include <sys/types.h>

#include <cstdint>

namespace qv::timer {

// How long a request waits for the service: long enough for the bus to
// start it on first use, short enough that a service that hangs only
// delays the clock's start.
inline constexpr std::uint64_t kRtkitTimeoutUs = 500'000;

// Asks the service to run thread tid of this process at real-time priority
// (lowered to the most the service grants). The process's RLIMIT_RTTIME is
// first brought within the service's limit, which it requires. False,
// without a message, where there is no bus or service or it refuses.
bool RtkitMakeRealTime(pid_t tid, int priority, std::uint64_t timeoutUs = kRtkitTimeoutUs);

// Asks for a raised share instead: a nice level (no lower than the service
// allows).
bool RtkitMakeHighPriority(pid_t tid, int nice, std::uint64_t timeoutUs = kRtkitTimeoutUs);

}  // namespace qv::timer
