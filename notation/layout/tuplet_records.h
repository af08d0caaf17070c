#pragma once

// Fields of the tuplet record ("tupl", 30 bytes) the layout, drawing and
// insertion of tuplets read and write. Its continuation "tup~" on each later
// stem of the group carries the id (score/store/record_fields.h).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv::notation {

inline constexpr std::size_t kTupletSize = 30;
inline constexpr std::size_t kTupletSlope = 19;  // high nibble: the slope code
inline constexpr std::uint8_t kSlopeLeftHigher = 0x10, kSlopeRightHigher = 0x20;
inline constexpr std::size_t kTupletManualLeft = 20, kTupletManualRight = 22;  // both 0: placed automatically
inline constexpr std::size_t kTupletPlace = 29;
inline constexpr std::uint8_t kTupletBelow = 0x80, kTupletLevelMask = 0x7F;
// Bracket styles of the document's display bits.
inline constexpr int kStyleNumberOnly = 0, kStyleRound = 1, kStyleFlat = 2, kStyleBeamed = 4;
// The tuplet digits' glyph, whose height the number takes.
inline constexpr int kTupletDigitGlyph = 78;

// Ranking entries (level << 16 | offset) sorted by level; each level is
// replaced by its rank among the distinct levels (0, 2, 2, 5 -> 0, 1, 1, 2).
void NotaAssignTupletRanks(std::vector<std::uint32_t>& entries);

}  // namespace qv::notation
