#pragma once

// Flags of the thin, straight kind hymnal fonts print: counted from the ink
// of a band beside the stem rather than traced as curved bodies.

#include "recognition/layout/page_analysis.h"

namespace qv::rec {

// The flags on stem (the part from its free end to the heads), at its top
// when atTop; headWidth is the stave's filled-head width, H its height. At
// most six; their box grows flags.
int RecCountFlagsThin(const PageAnalysis& page, const RecRect& stem, bool atTop, RecRect& flags, int H, int headWidth);

}  // namespace qv::rec
