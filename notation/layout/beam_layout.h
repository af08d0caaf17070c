#pragma once

// Beam layout over a layout context: the line a beam lies on, the ends of
// its stems and the box and slope stored in the beam record. Page units
// relative to the staff unless a caller asks for device units.
// CScoreLayout's methods of the same names forward here.

#include "notation/layout/beam_geometry.h"
#include "notation/layout/layout_context.h"

namespace qv::notation {

// The beam's line into `b.line` for the context's staff (b.cursor is not
// read): left end (left, top), right end (right, bottom). The first stem's
// direction bits, or -1.
int ComputeBeamLine(const LayoutContext& c, BeamLayoutRecord& b);
int GetBeamLine(const LayoutContext& c, int beamOffset, Rect& line, const StaffMetrics& metrics, int unit, bool store);
// The page-unit line of the beam group a beamed stem belongs to, for the
// tuplet layout: the beam record's slope bits, or -1.
int GetGroupBeamLine(const LayoutContext& c, int stemOffset, Rect& line, const StaffMetrics& metrics);
// Places the beam of the stem's group and the ends of its stems. Modes: 1
// automatic, 2 and 3 settle a conflict by flipping a stem up or down, 4 keep
// the stored line, 0 as 1 without a limit on the passes, kBeamOnStemEnds the
// line through the outer stems' present ends (kept as the stored line) when
// it serves every stem, else as 1. The stem offset or -1.
int LayoutBeamGroup(LayoutContext& c, int stemOffset, int mode);
// The group's stems ended on a line (page units); the offset or -1.
int FitStemsToBeamLine(LayoutContext& c, int stemOffset, const Rect& line);

}  // namespace qv::notation
