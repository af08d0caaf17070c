#pragma once

// A beam attached back to its stems: where it meets a stem's end, which
// stems it fits, and the further beam lines counted beside a stem.

#include "recognition/symbols/stem_pass.h"

namespace qv::rec {

// Records a beam of thickness a whose outer edge is at yc meeting end e; 0
// when it leaves the stem on neither side (the stem is then not moved).
int RecAttachBeam(StemSlot& s, int yc, int x1, int x2, int a, double slope, int e);
void RecClearBeamAttachment(StemSlot& s, int e);
// Whether stem rectangle r, within q columns of the segment's ends, meets
// the segment's beam: beyond the segment the beam has to run on up to the
// stem, and the stem's end has to lie in the band or short of it by little
// paper. 1 with the end it meets (0 upper, 1 lower).
int RecFitsStem(const StemPassContext& c, const StemEndRecord& beam, const RecRect& r, int q, int& end);

// For a side with lines: the stem edge x and the y range of its lines.
int RecGetBeamAttachment(const StemSlot& s, int e, int side, int& x, int& yTop, int& yBottom);

// The beam lines beside the stem at end e towards the notes, counted from
// the outer line its beam attached (a count the beam brought is first set
// back to one): each side's count and inner edge grow by the lines found
// (a partial beam of a sixteenth beside an eighth); the most a side gained.
int RecCountBeamLines(const StemPassContext& c, StemSlot& s, int e);
// Further beam lines beyond the outer edge of end e (a stem meeting a beam
// between two staves from the side away from its further lines): both sides
// gain each line found and the outer edge moves to it; the lines added.
int RecExtendBeamLines(const StemPassContext& c, StemSlot& s, int e);

}  // namespace qv::rec
