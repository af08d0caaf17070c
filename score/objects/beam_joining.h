#pragma once

// Beam groups as the object layer keeps them when stems come and go: a new
// stem joined to the group of a neighbouring chord (or made the start of a
// group of its own), a group's continuation records numbered again, and the
// beam, tuplet or tie record that hangs on a stem. Offsets are those of the
// staff open in the cursor.

#include <cstdint>

#include "score/store/record_tags.h"
#include "score/store/store_types.h"

namespace qv {

// The record of the tag (or its "~" continuation) in the stem's group; with
// `startLookup` a continuation leads to the start record with its id earlier
// in the staff. With `startOnly` anything but the start tag gives -1.
int ObjFindInStemGroup(ScoreStore* store, int cursor, int stemOffset, RecordTag tag, bool startLookup, bool startOnly);

// The stem `newStem` was inserted with a provisional record right after it:
// a 12-byte "bea~" to join the previous chord's group, a 24-byte "beam" to
// join the next chord's. With `stopAtBarline` a barline ends the search and
// the provisional record stays as it was.
void ObjJoinBeamWithPrevious(ScoreStore* store, int cursor, int provisional, int newStem, bool stopAtBarline);
void ObjJoinBeamWithNext(ScoreStore* store, int cursor, int provisional, int newStem, bool stopAtBarline);

// Numbers the continuations of the group starting at the "beam" record,
// sets the break nibbles where a barline lies between members and stretches
// the beam's box over the group. 1, or 0 when there is no beam there.
int ObjRenumberBeamGroup(ScoreStore* store, int cursor, int beamOffset);

// The stem of the chord at `vrteOffset` nearest the new stem in height among
// those of its direction that are beamed and not in an excluded voice; its
// offset, or -1.
int ObjFindNearestBeamStem(ScoreStore* store, int cursor, int vrteOffset, const std::uint8_t* newStem,
                           const int* excludedVoices, int excludedCount);

}  // namespace qv
