#pragma once

// The page's beams grouped once every stave's stems and their end segments
// stand: segments of neighbouring stems on one line become one beam
// candidate, stems meeting a candidate join it (across the staves of a
// system too), candidates continuing one another join, short ones go, the
// stacked lines over the same stems fold into the outer one, and each stem
// is told where its beam meets it.

#include "recognition/engine/localizer.h"
#include "recognition/layout/engine.h"

namespace qv::rec {

// Rebuilds the engine's stem list from its staves' stems; the candidates
// left.
int RecArrangeBeams(CLocalizer& engine, const PageAnalysis& page);

// Folds b into a or a into b when they share a stem at the same end: the
// one nearer the stems' free ends (further from the heads) is kept; unless
// every stem of the other is shared, it blends the other's slope, takes its
// stems and reaches to the columns of all its stems. False when they share
// none; dropFirst says whether a (true) or b goes.
bool RecMergeSharedStems(CLocalizer& engine, StemCandidate& a, StemCandidate& b, bool& dropFirst);

}  // namespace qv::rec
