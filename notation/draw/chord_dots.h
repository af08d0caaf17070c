#pragma once

// Where a chord's heads and augmentation dots lie as the chord drawer sets
// them, for the ties that start beside them. Device units relative to the
// staff's top-left corner.

#include <cstdint>

#include "notation/metrics/staff_access.h"
#include "notation/metrics/staff_metrics.h"
#include "platform/gdi/device_context.h"

namespace qv::notation {

// The head glyph of a stem with notes and the x its heads are set from
// (the stem line's side).
struct ChordHeads {
  bool grace = false;
  int glyph = 0, stemX = 0, headX = 0;
};
ChordHeads NotaChordHeads(const StaffRecordView& staff, int stemOffset, int voice, gdi::DeviceContext& dc,
                          const StaffMetrics& m);
// The right edge of the chord's heads.
int NotaChordHeadsRight(const StaffRecordView& staff, int stemOffset, gdi::DeviceContext& dc, const StaffMetrics& m);
// The box of a note's dot `i` right of heads ending at headsRight; `on` is
// the staff the note is drawn on, the box is relative to m's staff.
gdi::Rect NotaDotBox(const std::uint8_t* note, gdi::DeviceContext& dc, const StaffMetrics& on, const StaffMetrics& m,
                     int headsRight, int i);

}  // namespace qv::notation
