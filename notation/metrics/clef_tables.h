#pragma once

// Fixed data of the staff attributes: clef glyphs and their heights, key
// signature positions by clef, barline stroke patterns and widths, and the
// palette ids that make them. Look-ups never index past a table: unknown
// values take the table's first row.

#include <array>
#include <cstdint>

namespace qv::notation {

// Palette edit modes (the mode word's low bits).
inline constexpr std::uint32_t kModeInsert = 0x10, kModeChange = 0x20, kModeDeleteGroup = 0x40;

// Music font glyph ids.
inline constexpr int kGlyphSharp = 31, kGlyphFlat = 35, kGlyphNatural = 39, kGlyphCommonTime = 41, kGlyphCutTime = 42,
                     kGlyphRepeatDot = 52, kGlyphCoda = 117, kGlyphTimeDigitBase = 0;

inline constexpr int kClefTreble = 1, kClefBass = 2, kClefPercussion = 10;
inline constexpr int kClefTrebleOttavaBassa = 7, kClefBassOttavaAlta = 8;
inline constexpr int kClefSmall = 0x80;

struct ClefGlyph {
  int code;
  int glyph;
  int topPercent;  // of the staff height, from the top line
};

inline constexpr std::array<ClefGlyph, 19> kClefGlyphs{{
    {1, 24, -30},  {2, 25, 0},    {8, 25, 0},    {9, 25, 0},   {4, 26, 0},   {3, 26, 25},  {5, 26, -25},
    {6, 24, -30},  {7, 24, -30},  {10, 119, 25}, {129, 27, 0}, {130, 28, 7}, {136, 28, 7}, {137, 28, 7},
    {132, 29, 18}, {131, 29, 44}, {133, 29, -8}, {134, 27, 0}, {135, 27, 0},
}};

inline const ClefGlyph& NotaClefGlyph(int code) {
  for (const ClefGlyph& c : kClefGlyphs)
    if (c.code == code) return c;
  return kClefGlyphs[0];
}

struct PaletteCode {
  int paletteId;
  int code;
};

inline constexpr std::array<PaletteCode, 10> kClefPalette{{
    {16447, 1},
    {16448, 2},
    {16449, 3},
    {16450, 4},
    {16451, 5},
    {16452, 6},
    {16453, 7},
    {16454, 8},
    {16455, 9},
    {16553, 10},
}};

template <std::size_t N>
const PaletteCode& NotaPaletteCode(const std::array<PaletteCode, N>& table, int paletteId) {
  for (const PaletteCode& p : table)
    if (p.paletteId == paletteId) return p;
  return table[0];
}

// Key signatures: kind 16 sharps, anything else flats; positions count half
// spaces up from the bottom line (128) to the top line (136).
inline constexpr int kKeySharps = 16, kKeyFlats = 1, kMaxKeyCount = 7;
inline constexpr int kStepTopLine = 136;

using KeyRow = std::array<std::uint8_t, kMaxKeyCount>;
inline constexpr std::array<KeyRow, 5> kSharpRows{{
    {136, 133, 137, 134, 131, 135, 132},
    {134, 131, 135, 132, 129, 133, 130},
    {133, 130, 134, 131, 135, 132, 136},
    {135, 132, 136, 133, 137, 134, 131},
    {130, 134, 131, 135, 132, 136, 133},
}};
inline constexpr std::array<KeyRow, 5> kFlatRows{{
    {132, 135, 131, 134, 130, 133, 129},
    {130, 133, 129, 132, 128, 131, 127},
    {129, 132, 128, 131, 134, 137, 133},
    {131, 134, 130, 133, 129, 132, 128},
    {133, 136, 132, 135, 131, 134, 130},
}};

// The row of a clef code (ottava and small clefs read as their base clef).
inline int NotaKeyRowOfClef(int code) {
  switch (code & 0x7F) {
    case 2:
    case 8:
    case 9:
      return 1;
    case 3:
      return 2;
    case 4:
      return 3;
    case 5:
      return 4;
    default:
      return 0;
  }
}

inline const KeyRow& NotaKeyRow(int kind, int clef) {
  return (kind == kKeySharps ? kSharpRows : kFlatRows)[static_cast<std::size_t>(NotaKeyRowOfClef(clef))];
}

// Key palette: 16482 no key, 16483-16489 one to seven sharps, 16490-16496
// one to seven flats.
inline constexpr int kKeyPaletteFirst = 16482, kKeyPaletteLast = 16496;
struct KeyOfPalette {
  int kind;
  int count;
};
inline KeyOfPalette NotaKeyOfPalette(int paletteId) {
  if (paletteId <= kKeyPaletteFirst || paletteId > kKeyPaletteLast) return {kKeySharps, 0};
  const int n = paletteId - kKeyPaletteFirst;
  return n <= kMaxKeyCount ? KeyOfPalette{kKeySharps, n} : KeyOfPalette{kKeyFlats, n - kMaxKeyCount};
}

// Time palette 16474-16481, the custom pair 16497; numerator 0 is the
// symbol (denominator 4 common time, else cut time).
inline constexpr int kTimePaletteCustom = 16497;
struct TimeOfPalette {
  int paletteId;
  int numerator;
  int denominator;
};
inline constexpr std::array<TimeOfPalette, 8> kTimePalette{{
    {16474, 0, 4},
    {16475, 0, 2},
    {16476, 2, 2},
    {16477, 2, 4},
    {16478, 3, 4},
    {16479, 4, 4},
    {16480, 3, 8},
    {16481, 6, 8},
}};

// Barline kinds 129..146.
inline constexpr int kBarSingle = 129, kBarDouble = 131, kBarFinal = 132, kBarLeftRepeat = 136, kBarRightRepeat = 137,
                     kBarDoubleRepeat = 140;
inline constexpr int kFirstBarKind = 129, kLastBarKind = 146;

inline constexpr std::array<PaletteCode, 6> kBarlinePalette{{
    {16456, kBarSingle},
    {16457, kBarDouble},
    {16458, kBarFinal},
    {16459, kBarLeftRepeat},
    {16460, kBarRightRepeat},
    {16461, kBarDoubleRepeat},
}};

// Stroke patterns: bit 0 dots on the left, bit 1 dots on the right, from bit
// 2 up one device unit per column, left to right (1 ink, 0 gap).
inline constexpr std::uint16_t kDotsLeft = 1, kDotsRight = 2;
inline constexpr int kFirstColumnBit = 2;
struct BarlineShape {
  int kind;
  std::uint16_t pattern;
  int extraUnits;  // width beyond the 4 units every barline takes
};
inline constexpr std::array<BarlineShape, 18> kBarlineShapes{{
    {129, 4, 1},
    {130, 28, 4},
    {131, 36, 4},
    {132, 228, 6},
    {133, 156, 6},
    {134, 38, 4},
    {135, 37, 4},
    {136, 158, 6},
    {137, 229, 6},
    {138, 31, 4},
    {139, 39, 4},
    {140, 1255, 9},
    {141, 4, 0},
    {142, 924, 10},
    {143, 926, 10},
    {144, 925, 10},
    {145, 927, 10},
    {146, 292, 7},
}};

// Unknown kinds draw as a single barline but take no extra width.
inline BarlineShape NotaBarlineShape(int kind) {
  for (const BarlineShape& b : kBarlineShapes)
    if (b.kind == kind) return b;
  return {kind, kBarlineShapes[0].pattern, 0};
}
inline bool NotaBarHasLeftDots(int kind) { return (NotaBarlineShape(kind).pattern & kDotsLeft) != 0; }
inline bool NotaBarHasRightDots(int kind) { return (NotaBarlineShape(kind).pattern & kDotsRight) != 0; }
// Columns of the stroke pattern, up to its highest set bit.
inline int NotaBarColumns(std::uint16_t pattern) {
  int n = 0;
  for (int b = kFirstColumnBit; b < 16; ++b)
    if (pattern & (1u << b)) n = b - kFirstColumnBit + 1;
  return n;
}

// Ending bytes: the start nibble holds the first ending's number, the end
// nibble marks an ending's end; the palette sets placeholders.
inline constexpr int kEndingStartPalette = 16468, kEndingEndPalette = 16469;
inline constexpr std::uint8_t kEndingStartMask = 0x0F, kEndingEndMask = 0xF0;
inline constexpr int kMaxEndingPasses = 10;

// Repeat words: subtype, palette id, glyph (1000 up are word glyphs).
inline constexpr int kRepeatLastMeasure = 10, kToCoda = 9;

}  // namespace qv::notation
