#pragma once

// The velocity curve of one staff: a bar at the x of each stem with the mean
// velocity of the notes that follow it (stems at the same x are one chord),
// and the curve written back into the notes, a chord keeping its shape as
// far as 0..127 allows.

#include <vector>

#include "midi/model/grct_points.h"
#include "notation/metrics/staff_access.h"

namespace qv::scoredoc {

struct StaffVelocityGroup {
  int x = 0;
  std::vector<int> notes;  // offsets of the note records
};

// The chords of a staff with notes; notes before the first stem belong to
// none.
std::vector<StaffVelocityGroup> StaffVelocityGroups(const notation::StaffRecordView& view);
// One point a chord, at its x with its mean velocity (half up).
void StaffVelocityPoints(const notation::StaffRecordView& view, midi::CGrCtPointArray& points);
// Sets every chord that has a point at its x (to the whole pixel) to the
// point's value; the second velocity byte moves by the same amount. The
// result is the number of notes changed.
int ApplyStaffVelocities(const notation::StaffRecordView& view, const midi::CGrCtPointArray& points);

}  // namespace qv::scoredoc
