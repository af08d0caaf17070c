#pragma once

// Memory for MIDI events. A song holds up to millions of small events that
// are made and freed one at a time; cells of a few fixed sizes, carved from
// large blocks, cost less than the general heap in time and in memory (no
// per-allocation header, no rounding beyond 8 bytes).

#include <cstddef>

namespace qv::midi {

// A cell of at least size bytes; larger requests go to the general heap.
void* MidEventAllocate(std::size_t size);
// Returns a cell from MidEventAllocate of the same size.
void MidEventFree(void* p, std::size_t size) noexcept;

}  // namespace qv::midi
