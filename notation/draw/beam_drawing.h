#pragma once

// The pieces a beam is drawn from, in device units of the staff: a beamed
// stem running from its note end to the beam line, and one beam line of a
// group between two x values. Callers drawing a beam that is not stored yet
// (a beam end being dragged) use them with the line they hold.

#include "notation/metrics/staff_metrics.h"

namespace qv::notation {

// The stem at device x (staff-relative) from the note end of its record's
// box to a quarter of a note size short of the line; stems well inside the
// line's span reach further into the beam. `extra` lengthens it; `drawn`
// (when given) receives its device box. 1.
int NotaDrawBeamedStem(DeviceContext& dc, int x, const Rect& line, Bytes stem, const StaffMetrics& m, ColorRef colour,
                       bool small, int extra, Rect* drawn = nullptr);
// Beam line `level` of the group from xFrom to xTo, `level` line steps from
// the line downwards (or upwards), moved right by `shift`; `drawn` (when
// given) receives its device box. 1.
int NotaDrawBeamLines(DeviceContext& dc, int level, int xFrom, int xTo, const Rect& line, bool downward,
                      const StaffMetrics& m, bool small, int shift, ColorRef colour, Rect* drawn = nullptr);

}  // namespace qv::notation
