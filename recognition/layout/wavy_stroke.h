#pragma once

// Whether a tall narrow object is a vertical wavy line (an arpeggio sign or
// a trill extension standing upright): both outlines must wave regularly
// and in step. A straight stroke such as a barline has no waves.

#include <climits>

#include "recognition/layout/engine.h"

namespace qv::rec {

// r in/out: replaced by the tightened stroke when accepted. maxHeight
// limits the core and the stroke (INT_MAX: none); u is the wave unit.
bool RecTestWavyStroke(const PageAnalysis& page, RecRect& r, int maxHeight, int u);
// The barline finder's form: no height limit, u a fifth of the height.
bool RecTestWavyStrokeBox(const PageAnalysis& page, RecRect& r);

// Whether a wavy stroke up to a space wide stands anywhere in the box:
// windows of one and a half spaces, half a space apart, are tried in turn.
bool RecHoldsWavyStroke(const PageAnalysis& page, const RecRect& box, int spacing);

// The ink run of the row inside [left, right), found from the range's
// quarter point; false (both -1) when none fits.
bool RecFindStrokeRun(const PageAnalysis& page, int& left, int& right, int row);

}  // namespace qv::rec
