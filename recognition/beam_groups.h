#pragma once

// Beam groups of a stave: the stems whose beams join. A stem's attachment
// at one end says a beam leaves it to the left or right; two stems beside
// one another join when the beam leaving the first to the right reaches the
// second, which has a beam leaving to the left at the same end, on the same
// line.

#include <functional>
#include <span>
#include <vector>

#include "recognition/localizer.h"

namespace qv::rec {

struct RecBeamGroup {
  int end = 0;             // 0 the stems' upper ends, 1 the lower
  std::vector<int> stems;  // slot indices, left to right; two or more
};

// The groups of the slots that `beamable` accepts. `tolerance` is how far
// (pixels) a beam may miss the next stem's end or its edge and still join.
// A stem joins one group at most (its upper end's first).
std::vector<RecBeamGroup> RecFindBeamGroups(std::span<const StemSlot> slots, int tolerance,
                                            const std::function<bool(const StemSlot&)>& beamable);

}  // namespace qv::rec
