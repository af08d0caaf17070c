#pragma once

// Whether a tall narrow object is a vertical wavy line (an arpeggio sign or
// a trill extension standing upright): both outlines must wave regularly
// and in step. A straight stroke such as a barline has no waves.

#include <climits>

#include "recognition/layout/engine.h"

namespace qv::rec {

// The turns of an accepted stroke's two outlines: the fewest maxima or
// minima of either, and the shortest and longest mean distance between
// them; for telling a long regular wave from a shorter zigzag.
struct RecWaveTurns {
  int fewest = 0;
  double shortest = 0, longest = 0;
};

// r in/out: replaced by the tightened stroke when accepted. maxHeight
// limits the core and the stroke (INT_MAX: none); u is the wave unit.
// turns, when given, gets the turns of an accepted stroke.
bool RecTestWavyStroke(const PageAnalysis& page, RecRect& r, int maxHeight, int u, RecWaveTurns* turns = nullptr);
// The barline finder's form: no height limit, u a fifth of the height.
bool RecTestWavyStrokeBox(const PageAnalysis& page, RecRect& r);

// Whether a wavy stroke up to a space wide stands anywhere in the box:
// windows of one and a half spaces, half a space apart, are tried in turn.
bool RecHoldsWavyStroke(const PageAnalysis& page, const RecRect& box, int spacing);

// The ink run of the row inside [left, right), found from the range's
// quarter point; false (both -1) when none fits.
bool RecFindStrokeRun(const PageAnalysis& page, int& left, int& right, int row);

}  // namespace qv::rec
