#pragma once

// Tuplet brackets over a layout context: stacking levels of overlapping
// brackets, the box from the group's stems or beam, and the bracket line.

#include <cstdint>
#include <utility>
#include <vector>

#include "notation/layout/layout_context.h"
#include "notation/metrics/staff_access.h"

namespace qv::notation {

// How many brackets on the same side overlap the one at the offset without
// spanning it (stored as its level); -1 when none overlaps or no tuplet.
int CountTupletOverlaps(const LayoutContext& c, int offset);
// Levels of every tuplet of the staff, ranked; the entries (level << 16 |
// offset) of the overlapping ones; how many.
int RankTupletLevels(const LayoutContext& c, std::vector<std::uint32_t>& entries);
// The first and last stem of the tuplet at the offset; -1 when none.
std::pair<int, int> NotaTupletStems(const StaffRecordView& staff, int offset);
// True when the tuplet's notes are not exactly one beamed group (unbeamed,
// part of a group, or running into another): its number alone would not
// show which notes it holds.
bool NotaTupletNeedsBracket(const StaffRecordView& staff, int offset);
// The bracket's box from the group's stems or beam (loads the metrics).
void LayoutTuplet(LayoutContext& c, int offset);
// The bracket line with the context's metrics; stores its ends as placed.
int GetTupletBracketLine(const LayoutContext& c, int offset, Rect& line);
// Ranks the staff's tuplets and, on the editing cursor, lays them out.
int RelayoutStaffTuplets(LayoutContext& c);

}  // namespace qv::notation
