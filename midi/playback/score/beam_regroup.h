#pragma once

// Beam groups re-formed at barlines: a group whose members run on past a
// barline is cut there, the members after it forming a group of their own.

#include "score/store/store_types.h"

namespace qv::playback {

// Cuts every beam group of the staff open in the cursor at the barlines it
// crosses; answers how many groups were cut.
int PlaySplitBeamsAtBarlines(ScoreStore* store, int cursor);

}  // namespace qv::playback
