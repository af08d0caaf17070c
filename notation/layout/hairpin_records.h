#pragma once

// The hairpin pair's record fields and kinds, and what inserting one gives.

#include "score/store/record_fields.h"

namespace qv::notation::dynamic_marks {

constexpr int kHairpinSize = pair_field::kSize;
constexpr int kHairpinLevel = pair_field::kHairpinLevel;
constexpr int kCrescendo = 1, kDecrescendo = 2;
// Results of the hairpin inserter.
constexpr int kPinNothing = 0, kPinInserted = 1, kPinChanged = 2;
// Indexes into NotationSettings::hairpinLevels.
constexpr int kCrescStart = 0, kCrescEnd = 1, kDecrescEnd = 2, kDecrescStart = 3;

}  // namespace qv::notation::dynamic_marks
