#pragma once

// Key signatures: sharps or flats sought one by one at the staff steps
// where the clef puts them, right of the clef or of a barline.

#include <array>

#include "recognition/layout/page_analysis.h"

namespace qv::rec {

// Key answers: the count in the low byte, with one of these.
inline constexpr int kKeySharps = 0x100, kKeyFlats = 0x200;
// Staff steps: the bottom line 128, the top line 136, a half space each.
inline constexpr int kBottomLineStep = 128;

// y of staff step p at the lines of `s`.
int RecStepY(const StaveSample& s, int step);

// The seven steps of a clef's sharps or flats in writing order; false for a
// clef without a table.
bool RecKeySteps(int clef, bool flats, std::array<int, 7>& steps);

// A sharp or a flat at staff step `step` whose left stroke (the flat's
// stem, sought from u further left) stands in the columns [box.left,
// box.right) of the stave under work: its shape test's confidence, 0 when
// none; box becomes the accidental's box.
int RecTraceKeySharp(const PageAnalysis& page, RecRect& box, int step);
int RecTraceKeyFlat(const PageAnalysis& page, RecRect& box, int step);

// The key signature after rects[0] (the clef's or the barline's box) on
// the stave under work: its accidentals go to rects[1..count] and the key
// answer is returned, 0 for none. At a stave start a time signature right
// after the clef refuses the key.
int RecRecognizeKeySignature(const PageAnalysis& page, bool atStaveStart, int clef, std::array<RecRect, 9>& rects);

}  // namespace qv::rec
