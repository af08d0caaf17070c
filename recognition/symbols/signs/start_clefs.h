#pragma once

// The clef at the start of a stave: the shape scores of the treble, bass
// and C clef tests decide. The clef's extent checks them: a treble clef
// reaches well above and below the staff, so a shape inside it or rising
// only above it (a C clef set high) is no treble clef; a treble clef whose
// ink runs on below its tail into a small 8 sounds an octave lower. Where
// no test passes, the extent alone tells the clef.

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
