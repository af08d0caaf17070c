#pragma once

// Deleting records from the staff open in a cursor while keeping voice
// groups, stem counts, ties and arpeggios consistent: either the marked
// records (the Delete command, replacing a selection by a paste) or every
// stem of chosen voices (copying or pasting staves with a voice filter).

#include <array>

#include "score/objects/score_access.h"

namespace qv {

using VoiceFlags = std::array<bool, 4>;

// Marked-only mode deletes the marked records but barlines, key and time
// signatures, a staff's leading clef, beam records and the staff's opening
// and closing records (they keep their mark). Voice mode deletes the stems
// of the flagged voices with their notes and nothing else. A stem that is
// the last of its group takes the group with it. `renumber` becomes true
// (never false) when a multi-measure or breve rest went. Cursor 3 must not
// be `cursor`: arpeggio partners are looked up through it. The bytes
// deleted; 0 without an open staff.
int StoDeleteStaffRecords(CScoreAccess& score, int cursor, bool markedOnly, const VoiceFlags& voices, bool& renumber);
inline int StoDeleteMarkedRecords(CScoreAccess& score, int cursor, bool& renumber) {
  return StoDeleteStaffRecords(score, cursor, true, VoiceFlags{}, renumber);
}

}  // namespace qv
