#pragma once

// Keeping a staff's contents in place when its rectangle changes size: the
// records' x positions follow a new width and their vertical values a new
// height, so a staff moved to a narrower page or another staff size still
// holds its music inside it.

#include <cstddef>
#include <cstdint>

#include "score/store/geometry.h"
#include "score/store/store_types.h"

namespace qv {

// After the rectangle of the staff open in the cursor changed width by `n`
// (new minus old), maps its records from the old width onto the new one;
// the staff's current record stays current. 0 without an open staff.
int StoRefitStaffContent(ScoreStore* store, int cursor, int n);

// After the rectangle of the staff open in the cursor changed height by `n`
// (new minus old), scales the records' vertical values by new / old height.
// Nothing happens when the old height would not be positive.
// Ties are laid again between the anchors of their notes.
int StoScaleStaffHeight(ScoreStore* store, int cursor, int n);

// Scales the vertical values of one record by `ratio` (a record whose
// length `room` is too short for its fields is left alone), as
// the height change above does: a stem within the voice group last scaled
// through `group` (set when the record is one), a barline kept inside a
// staff `staffWidth` wide.
void StoScaleRecordY(std::uint8_t* record, std::size_t room, const std::uint8_t*& group, double ratio, int staffWidth);

// Where a tie leaves or reaches the note at `note` of the stem at `stem` in
// the staff open in the cursor, in page coordinates: beside the stem (a
// quarter staff height right of an up stem), one unit towards the head's
// side, at the height of the note's step. {0, 0} without an open staff.
Point16 StoGetTieAnchor(ScoreStore* store, int cursor, int stem, int note);

}  // namespace qv
