#pragma once

// The tuplet record's fields under the names the layout, drawing and
// insertion of tuplets use, and their drawing constants.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "score/store/records/tuplet.h"

namespace qv::notation {

inline constexpr std::size_t kTupletSize = tupl_field::kSize;
inline constexpr std::size_t kTupletSlope = tupl_field::kSlope;  // high nibble: the slope code
using tupl_field::kSlopeLeftHigher, tupl_field::kSlopeRightHigher;
// Both 0: placed automatically.
inline constexpr std::size_t kTupletManualLeft = tupl_field::kManualLeft, kTupletManualRight = tupl_field::kManualRight;
inline constexpr std::size_t kTupletPlace = tupl_field::kPlace;
inline constexpr std::uint8_t kTupletBelow = tupl_field::kPlaceBelow, kTupletLevelMask = tupl_field::kLevelMask;
// Bracket styles of the document's display bits.
inline constexpr int kStyleNumberOnly = 0, kStyleRound = 1, kStyleFlat = 2, kStyleBeamed = 4;
// The tuplet digits' glyph, whose height the number takes.
inline constexpr int kTupletDigitGlyph = 78;

// Ranking entries (level << 16 | offset) sorted by level; each level is
// replaced by its rank among the distinct levels (0, 2, 2, 5 -> 0, 1, 1, 2).
void NotaAssignTupletRanks(std::vector<std::uint32_t>& entries);

}  // namespace qv::notation
