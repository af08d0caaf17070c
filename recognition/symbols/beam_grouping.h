#pragma once

// Beams made of the segments the stem pass measured at stem ends: within a
// stave, and between the two staves of a system.

#include <span>

#include "recognition/symbols/stem_pass.h"

namespace qv::rec {

// Whether segment b lies within a's columns on a's line (both its ends
// within the two thicknesses of it) and one of a's stems stands over b's
// columns widened by w each way: a part of the same beam, not a beam of
// other stems that happens to lie on its line.
int RecIsInnerBeam(const StemEndRecord& a, const StemEndRecord& b, std::span<const RecRect> aStems, int w);
// Beam groups of a stave: an end segment becomes a beam at its stem when it
// reaches another stem of the stave whose end it meets within a beam's
// thickness (a flag reaches no stem); a stem without a segment of its own
// there joins the segment it fits. The beam runs between the columns of its
// stems, and one too short for a beam between them is no beam. The stems
// beamed.
int RecGroupBeams(const StemPassContext& c, StaveRecord& r);

// Beams between the two staves of a system: a stem end's segment not beamed
// within its stave becomes its beam where a chord of the other stave meets
// the band at its other end (the upper stave's stems at their lower ends,
// the lower stave's at their upper ends). Each stem measures a beam on its
// outer line, so the other stave's parts of a beam of several lines are
// taken a band lower or higher. The stems beamed.
int RecGroupCrossStaveBeams(const StemPassContext& upperPass, StaveRecord& upper, const StemPassContext& lowerPass,
                            StaveRecord& lower);

}  // namespace qv::rec
