#pragma once

// Tie states of notes and stems.

#include <cstdint>

#include "score/store/store_types.h"

namespace qv {

inline constexpr int kTieNone = 512, kTieStarts = 256, kTieEnds = -256, kTieBoth = 32;
int StoGetNoteTieState(const std::uint8_t* note);
int StoCombineTieState(int state, int note);
// `end`: the record bytes from the stem on.
int StoGetStemTieState(const std::uint8_t* stem, int end);

}  // namespace qv
