#pragma once

// Writing recognised grace notes into the score: each note a grace group
// ("grcn") of the stave's staff at its head, beamed with its group's
// neighbours; the pitch follows from the staff step, clef and key as for
// the full-size notes.

#include <span>

#include "recognition/engine/grace_groups.h"

namespace qv {
struct ScoreStore;
}

namespace qv::rec {

// The notes written.
int RecWriteGraceGroups(ScoreStore* store, std::span<const RecGraceGroup> groups);

}  // namespace qv::rec
