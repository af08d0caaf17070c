#pragma once

// Beam groups re-formed at barlines: a group whose members run on past a
// barline is cut there, the members after it forming a group of their own.

#include "score/store/store_types.h"

namespace qv::playback {

// Cuts every beam group of the staff open in the cursor at the barlines it
// crosses; answers how many groups were cut.
int PlaySplitBeamsAtBarlines(ScoreStore* store, int cursor);

// Joins again what a cut at a barline parted: a group whose last stem is
// marked as running on over the barline (low nibble of its joints byte) and
// the next group of its voice, whose first stem is marked as coming from
// over it (high nibble), become one group. Answers how many were joined.
int PlayJoinBeamsAcrossBarlines(ScoreStore* store, int cursor);

}  // namespace qv::playback
