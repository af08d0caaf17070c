#pragma once

// The clef at the start of a stave, told apart by its extent: a treble clef
// reaches well above and below the staff, a C clef's double bar stands the
// staff's full height at its left, a bass clef stays inside the staff with
// its two dots beside it; which of the two a stave has, and on which line a
// C clef stands, its shape scores tell. A treble clef whose ink runs on below its tail
// into a small 8 sounds an octave lower.

#include "recognition/layout/page_analysis.h"

namespace qv::rec {

// Clef codes of the score store. A clef change is drawn small; its code
// carries kSmall.
namespace clef {
inline constexpr int kTreble = 1, kBass = 2, kMezzo = 3, kAlto = 4, kTenor = 5, kTrebleOctaveDown = 7;
inline constexpr int kSmall = 128;
}  // namespace clef

// The clef code and its box, or 0 when the stave starts with no clef.
int RecFindStartClef(const PageAnalysis& page, int stave, RecRect& box);

}  // namespace qv::rec
