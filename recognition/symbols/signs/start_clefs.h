#pragma once

// The clef at the start of a stave, told apart by its extent: a treble clef
// reaches well above and below the staff, a C clef's double bar stands the
// staff's full height at its left, a bass clef stays inside the staff with
// its two dots beside it. A treble clef whose ink runs on below its tail
// into a small 8 sounds an octave lower.

#include "recognition/layout/page_analysis.h"

namespace qv::rec {

// Clef codes of the score store.
namespace clef {
inline constexpr int kTreble = 1, kBass = 2, kAlto = 4, kTrebleOctaveDown = 7;
}

// The clef code and its box, or 0 when the stave starts with no clef.
int RecFindStartClef(const PageAnalysis& page, int stave, RecRect& box);

}  // namespace qv::rec
