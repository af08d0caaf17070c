#pragma once

// Memory for MIDI events. A song holds up to millions of small events that
// are made and freed one at a time; cells of a few fixed sizes, carved from
// large blocks, cost less than the general heap in time and in memory (no
// per-allocation header, no rounding beyond 8 bytes).

#include <cstddef>

namespace qv::midi {

// Builds with an address or memory checker take each event from the general
// heap, so the checker sees every event on its own.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kEventPoolOn = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
inline constexpr bool kEventPoolOn = false;
#else
inline constexpr bool kEventPoolOn = true;
#endif
#else
inline constexpr bool kEventPoolOn = true;
#endif

// A cell of at least size bytes; larger requests go to the general heap.
void* MidEventAllocate(std::size_t size);
// Returns a cell from MidEventAllocate of the same size.
void MidEventFree(void* p, std::size_t size) noexcept;
// Memory about to be filled: the whole pages in [p, p + bytes) are made
// present in one call rather than by a fault each (nothing where the kernel
// cannot).
void MidMakePresent(void* p, std::size_t bytes);

}  // namespace qv::midi
