#pragma once

// Music-font glyphs of chords by stem value code and accidental code, in the
// normal and the grace size. Unknown codes take the first column.

#include <cstdint>

namespace qv::notation {

inline constexpr int kGlyphMultiRest = 91;
inline constexpr int kGlyphDot = 52;
inline constexpr int kGlyphWholeRest = 44, kGlyphHalfRest = 45;
inline constexpr int kNoGlyph = -1;

int NotaHeadGlyph(int valueCode, bool grace);
// kNoGlyph for values without a flag.
int NotaFlagGlyph(int valueCode, bool grace);
// The flag of a down stem: normal + 5, grace + 1.
int NotaDownFlagGlyph(int upFlag, bool grace);
// Rest glyphs 43 to 51 for codes 1 to 9, the multi-measure rest otherwise.
int NotaRestGlyph(int valueCode);
// kNoGlyph for a code that is no accidental.
int NotaAccidentalGlyph(int accidentalCode, bool grace);
// Flats sit a quarter of their height higher than their head's centre.
bool NotaIsFlatGlyph(int id);
// The slashed grace flags stand left of the stem by a fraction of a space, so
// their slash crosses it: numerator and denominator (0/1 for the others, whose
// ink starts at the stem).
void NotaGraceFlagShift(int id, int& numerator, int& denominator);

}  // namespace qv::notation
