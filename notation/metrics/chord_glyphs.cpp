/*
 * Maps the value and accidental codes of a chord to music-font glyph ids by small table look-ups
 * that keep no state.
 */
#include "notation/metrics/chord_glyphs.h"

#include <array>

namespace qv::notation {
namespace {

// Value codes 1 to 9; index 0 also stands for unknown codes.
constexpr std::array<int, 9> kHeads{10, 11, 12, 13, 13, 13, 13, 13, 13};
constexpr std::array<int, 9> kFlags{kNoGlyph, kNoGlyph, kNoGlyph, kNoGlyph, 14, 15, 16, 17, 18};
constexpr std::array<int, 9> kGraceFlags{kNoGlyph, kNoGlyph, kNoGlyph, kNoGlyph, 89, 124, 126, 89, 89};
constexpr int kGraceHead = 88;
constexpr std::uint8_t kMultiRestCode = 128;

// Code 5 reads column 4, whose normal flag is glyph 14; codes outside 1 to 9 read column 0, which
// has no flag.
int Column(int code) { return code >= 1 && code <= 9 ? code - 1 : 0; }

struct Accidental {
  std::uint8_t code;
  int normal, grace;
};
// The last five codes are the first five with bit 0x04 added, and their glyphs follow suit: one
// higher in normal size, five higher in grace size.
constexpr Accidental kAccidentals[] = {{0x80, 31, 95},  {0xC0, 33, 96},  {0x20, 35, 97},  {0x30, 37, 98},
                                       {0x08, 39, 99},  {0x84, 32, 100}, {0xC4, 34, 101}, {0x24, 36, 102},
                                       {0x34, 38, 103}, {0x0C, 40, 104}};

}  // namespace

int NotaHeadGlyph(int code, bool grace) {
  if (code == kMultiRestCode) return kGlyphMultiRest;
  return grace ? kGraceHead : kHeads[static_cast<std::size_t>(Column(code))];
}

int NotaFlagGlyph(int code, bool grace) {
  if (code == kMultiRestCode) return kNoGlyph;
  return (grace ? kGraceFlags : kFlags)[static_cast<std::size_t>(Column(code))];
}

int NotaDownFlagGlyph(int upFlag, bool grace) { return upFlag == kNoGlyph ? kNoGlyph : upFlag + (grace ? 1 : 5); }

int NotaRestGlyph(int code) { return code >= 1 && code <= 9 ? 42 + code : kGlyphMultiRest; }

int NotaAccidentalGlyph(int code, bool grace) {
  for (const Accidental& a : kAccidentals)
    if (a.code == code) return grace ? a.grace : a.normal;
  return kNoGlyph;
}

// These ids repeat the glyphs of codes 0x20, 0x30, 0x24 and 0x34 in kAccidentals, so both places
// must change together.
bool NotaIsFlatGlyph(int id) { return (id >= 35 && id <= 38) || id == 97 || id == 98 || id == 102 || id == 103; }

void NotaGraceFlagShift(int id, int& num, int& den) {
  num = 0, den = 1;
  // 90 is the down-stem form of 89, from NotaDownFlagGlyph.
  if (id == 89 || id == 90) num = 1, den = 4;
}

}  // namespace qv::notation
