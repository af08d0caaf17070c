#pragma once

// What a palette button shows: the music-font glyphs of its symbol and how
// they stand together (a note's head, stem and flag; a time signature's two
// digits; a key's accidentals; a barline's strokes and dots). The picture is
// painted by the window code; ids without a picture keep their label.

#include <vector>

namespace qv::notation {

struct PaletteIcon {
  enum class Kind {
    kLabel,    // no picture: the button keeps its text
    kGlyphs,   // glyphs side by side, each centred on the same line
    kNote,     // glyphs[0] head with a stem up, glyphs[1] the flag if any
    kTime,     // numerator over denominator, or glyphs[0] for C and cut time
    kKey,      // `count` accidentals glyphs[0] at staff steps `steps`
    kBarline,  // barline kind `value`
    kWord,     // a word glyph (dynamics, tempo and repeat words)
    kEnding,   // a volta bracket numbered `value`
    kHairpin,  // value 0 opening, 1 closing
  };
  Kind kind = Kind::kLabel;
  std::vector<int> glyphs;
  int value = 0;
  // kTime: the digits; kKey: half-space steps above the bottom line.
  int numerator = 0, denominator = 0;
  std::vector<int> steps;
  // A small "8" above (+1) or below (-1) the glyphs (ottava clefs).
  int ottava = 0;
  // Clefs stand on a staff: the glyph's top at this percentage of the staff
  // height below the top line.
  bool onStaff = false;
  int topPercent = 0;
  // A short line of their own that the glyphs hang from (+1: a whole rest)
  // or sit on (-1: a half rest).
  int restLine = 0;
};

PaletteIcon NotaPaletteIcon(int paletteId);

}  // namespace qv::notation
