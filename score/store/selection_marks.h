#pragma once

// Selection marks over the blocks and records of a score, and the cursor
// moves the selection commands and the views need: opening the first staff
// below a level, following another cursor, and numbering systems through
// the whole score.

#include <cstdint>

#include "score/store/store_types.h"

namespace qv {

// Level of StoSetSelectionMark: from cursor 0's system to the end of its section.
inline constexpr int kMarkToSectionEnd = 4;

// Sets or clears bit 7 of the blocks and the mark bit of every record below
// the level (16 score, 32 section, 64 page, 128 system, 256 staff) of
// cursor 0's position; cursor 0 keeps its place. 0 when cursor 0 does not
// stand that deep.
int StoSetSelectionMark(ScoreStore* store, int level, bool set);

// The offset (from the record area) of the staff's first marked record that
// is not one a paste leaves out: barline, repeat sign, key signature, repeat
// bracket ends and the staff frame. -1 when there is none.
int StoFindFirstMarkedRecord(std::uint8_t* staffBlock);

// Opens index 0 of every level below the deepest one the cursor has open,
// down to a staff. 0 when a level is missing.
int StoOpenFirstStaff(ScoreStore* store, int cursor);
// Opens in cursor 0 the n-th system of the whole score (from 0, through the
// pages of every section) and its staff 0; 0 when there are fewer.
int StoSeekSystemInScore(ScoreStore* store, int n);
// The number, counted the same way, of cursor 0's system; -1 without one.
int StoGetSystemNumberInScore(ScoreStore* store);

}  // namespace qv
