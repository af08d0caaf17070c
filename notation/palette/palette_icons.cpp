/*
 * Translates a palette id into the description of its button picture. The id is tried against the
 * table of single symbols first, then against the ranges and tables of notes, rests, clefs, time
 * and key signatures, barlines and the remaining marks, and the first match decides. Only the
 * fields that the chosen kind uses are filled; the others keep their defaults. The result depends
 * on nothing but the id and constant tables, so a call has no side effects.
 */
#include "notation/palette/palette_icons.h"

#include <array>

#include "notation/metrics/chord_glyphs.h"
#include "notation/metrics/clef_tables.h"
#include "notation/metrics/glyph_metrics.h"
#include "notation/metrics/palette_ids.h"

namespace qv::notation {
namespace {

using Kind = PaletteIcon::Kind;

// The flag glyph is the start of a run addressed by adding an id's offset, so the palette ids and
// the glyphs must keep the same order. The first rest, the rehearsal marks and the tempo words
// work the same way.
constexpr int kHeadBreve = 10, kHeadWhole = 11, kHeadHalf = 12, kHeadFilled = 13, kFlagUpFirst = 14;
constexpr int kRestFirst = 43, kMultiRest = 91, kDotGlyph = 52;
constexpr int kRehearsalGlyph = 105, kAltRehearsalGlyph = 129;
constexpr int kPedalDown = 115, kPedalUp = 116, kSegno = 67, kRepeatMeasure = 118;

struct Entry {
  int id;
  Kind kind;
  int glyph;
};

// Single glyphs and word glyphs by palette id.
constexpr std::array<Entry, 57> kSingles{{
    {palette::kSharp, Kind::kGlyphs, kGlyphSharp},
    {palette::kDoubleSharp, Kind::kGlyphs, 33},
    {palette::kFlat, Kind::kGlyphs, kGlyphFlat},
    {palette::kDoubleFlat, Kind::kGlyphs, 37},
    {palette::kNatural, Kind::kGlyphs, kGlyphNatural},
    {palette::kParenthesis, Kind::kGlyphs, 32},
    {palette::kMultiMeasureRest, Kind::kGlyphs, kMultiRest},
    {palette::kStaccato, Kind::kGlyphs, kDotGlyph},
    {palette::kTenuto, Kind::kGlyphs, 53},
    {palette::kAccent, Kind::kGlyphs, 56},
    {palette::kSoftAccent, Kind::kGlyphs, 54},
    {palette::kFermata, Kind::kGlyphs, 68},
    {palette::kTrill, Kind::kGlyphs, 70},
    {palette::kMordent, Kind::kGlyphs, 57},
    {palette::kInvertedMordent, Kind::kGlyphs, 58},
    {16443, Kind::kGlyphs, 74},
    {16444, Kind::kGlyphs, 75},
    {16445, Kind::kGlyphs, 76},
    {16446, Kind::kGlyphs, 77},
    {palette::kTurn, Kind::kGlyphs, 62},
    {16549, Kind::kGlyphs, 121},
    {16550, Kind::kGlyphs, 122},
    {16551, Kind::kGlyphs, 123},
    {16467, Kind::kGlyphs, kSegno},
    {16471, Kind::kGlyphs, kGlyphCoda},
    {16473, Kind::kGlyphs, kRepeatMeasure},
    {16532, Kind::kGlyphs, kPedalDown},
    {16533, Kind::kGlyphs, kPedalUp},
    {16462, Kind::kWord, 1015},
    {16463, Kind::kWord, 1017},
    {16464, Kind::kWord, 1016},
    {16465, Kind::kWord, 1018},
    {16466, Kind::kWord, 1019},
    {16470, Kind::kWord, 1020},
    {16472, Kind::kWord, 1021},
    {16559, Kind::kWord, 1035},
    {16560, Kind::kWord, 1036},
    {16506, Kind::kWord, 1013},
    {16507, Kind::kWord, 1014},
    {16508, Kind::kWord, 1023},
    {16509, Kind::kWord, 1024},
    {16510, Kind::kWord, 1025},
    {16511, Kind::kWord, 1026},
    {16512, Kind::kWord, 1028},
    {16513, Kind::kWord, 1029},
    {16514, Kind::kWord, 1030},
    {16515, Kind::kWord, 1031},
    {16516, Kind::kWord, 1011},
    {16517, Kind::kWord, 1012},
    {16554, Kind::kWord, 1022},
    {16555, Kind::kWord, 1032},
    {16558, Kind::kWord, 1027},
    {16526, Kind::kWord, 1008},
    {16527, Kind::kWord, 1009},
    {16552, Kind::kWord, 1010},
    {16546, Kind::kWord, 1033},
    {16547, Kind::kWord, 1034},
}};

constexpr int kOttavaAlta = 16452, kOttavaBassa = 16453, kBassOttavaAlta = 16454, kBassOttavaBassa = 16455;
constexpr int kSharpRowOfTreble = 0;
// Key tables count staff steps with the bottom line at 128, while the icon counts from the bottom
// line itself. A table value of 132 becomes 4, the middle line of five.
constexpr int kBottomLineStep = 128;

// Builds an icon of side-by-side glyphs. The list is taken by value and moved, and callers may set
// further fields on the result.
PaletteIcon Glyphs(std::vector<int> glyphs) {
  PaletteIcon icon;
  icon.kind = Kind::kGlyphs;
  icon.glyphs = std::move(glyphs);
  return icon;
}

}  // namespace

PaletteIcon NotaPaletteIcon(int id) {
  PaletteIcon icon;
  // Listed ids win over the ranges further down, so an entry here can give one id inside a range
  // its own picture.
  for (const Entry& e : kSingles)
    if (e.id == id) {
      icon.kind = e.kind;
      icon.glyphs = {e.glyph};
      return icon;
    }
  if (id == palette::kNoteBreve) return Glyphs({kHeadBreve});
  if (id == palette::kNoteBreve + 1) return Glyphs({kHeadWhole});
  if (id >= palette::kNoteBreve + 2 && id <= palette::kNote128th) {
    icon.kind = Kind::kNote;
    // Only the third note id has the open head; all later ones have the filled head. From the
    // eighth on, a flag follows as second glyph: the eighth gives {13, 14} and the next id {13,
    // 15}.
    icon.glyphs = {id == palette::kNoteBreve + 2 ? kHeadHalf : kHeadFilled};
    if (id >= palette::kNoteEighth) icon.glyphs.push_back(kFlagUpFirst + id - palette::kNoteEighth);
    return icon;
  }
  if (id >= palette::kRestBreve && id <= palette::kRest128th) {
    // The breve rest gives glyph 43 and each following id the next glyph.
    icon = Glyphs({kRestFirst + id - palette::kRestBreve});
    // The whole and half rests are alike blocks: one hanging from its line,
    // the other sitting on it, they differ even at a button's size.
    icon.restLine = icon.glyphs[0] == kGlyphWholeRest ? 1 : icon.glyphs[0] == kGlyphHalfRest ? -1 : 0;
    return icon;
  }
  if (id == palette::kDot) return Glyphs({kDotGlyph});
  if (id == palette::kDoubleDot) return Glyphs({kDotGlyph, kDotGlyph});
  if (NotaIndexInList(id, palette_list::kClefs) >= 0) {
    // Two lookups: the palette id gives the clef code, and the code gives the glyph with its
    // height on the staff. The list test above ensures that only clef ids get here.
    const ClefGlyph& clef = NotaClefGlyph(NotaPaletteCode(kClefPalette, id).code);
    icon = Glyphs({clef.glyph});
    icon.onStaff = true;
    icon.topPercent = clef.topPercent;
    if (id == kOttavaAlta || id == kBassOttavaAlta) icon.ottava = 1;
    if (id == kOttavaBassa || id == kBassOttavaBassa) icon.ottava = -1;
    return icon;
  }
  for (const TimeOfPalette& t : kTimePalette)
    if (t.paletteId == id) {
      icon.kind = Kind::kTime;
      // A numerator of 0 marks a time signature written as a symbol, with 4 below meaning common
      // time and otherwise cut time. For the rest the glyph list stays empty and the two numbers
      // are what is shown.
      if (t.numerator == 0) icon.glyphs = {t.denominator == 4 ? kGlyphCommonTime : kGlyphCutTime};
      icon.numerator = t.numerator, icon.denominator = t.denominator;
      return icon;
    }
  if (id >= kKeyPaletteFirst && id <= kKeyPaletteLast) {
    const KeyOfPalette key = NotaKeyOfPalette(id);
    icon.kind = Kind::kKey;
    // No key shows the natural that cancels one.
    if (key.count == 0) {
      icon.glyphs = {kGlyphNatural};
      // Four steps below the top line is the middle line, so the lone natural stands in the centre
      // of the staff.
      icon.steps = {kStepTopLine - 4 - kBottomLineStep};
      return icon;
    }
    // One glyph is stored however many accidentals there are; the number of steps tells how often
    // it is drawn.
    icon.glyphs = {key.kind == kKeySharps ? kGlyphSharp : kGlyphFlat};
    // The same row index serves sharps and flats, since the kind is passed along with it. The loop
    // takes the first `count` entries of the row, so a key of two accidentals yields its first two
    // positions in order.
    const KeyRow& row = NotaKeyRow(key.kind, kSharpRowOfTreble);
    for (int i = 0; i < key.count; ++i) icon.steps.push_back(row[static_cast<std::size_t>(i)] - kBottomLineStep);
    return icon;
  }
  for (const PaletteCode& b : kBarlinePalette)
    if (b.paletteId == id) {
      icon.kind = Kind::kBarline;
      // The code selects the barline's form, while the repeat dot is supplied for every kind,
      // including those without dots.
      icon.value = b.code;
      icon.glyphs = {kGlyphRepeatDot};
      return icon;
    }
  if (id == palette::kEndingFirst || id == palette::kEndingSecond) {
    icon.kind = Kind::kEnding;
    // Gives 1 for the first ending. The number also serves directly as the index of its digit
    // glyph.
    icon.value = id - palette::kEndingFirst + 1;
    icon.glyphs = {icon.value};  // the digit glyph
    return icon;
  }
  if (id == palette::kHairpinCresc || id == palette::kHairpinDim) {
    icon.kind = Kind::kHairpin;
    icon.value = id - palette::kHairpinCresc;
    return icon;
  }
  if (id >= palette::kRehearsalFirst && id <= palette::kRehearsalLast)
    return Glyphs({kRehearsalGlyph + id - palette::kRehearsalFirst});
  if (id >= palette::kAltRehearsalFirst && id <= palette::kAltRehearsalLast)
    return Glyphs({kAltRehearsalGlyph + id - palette::kAltRehearsalFirst});
  // Covers eight consecutive ids, from the first word glyph to the one seven after it. There is no
  // return here, as the shared one below follows.
  if (id >= palette::kTempoWordFirst && id < palette::kTempoWordFirst + 8) {
    icon.kind = Kind::kWord;
    icon.glyphs = {kFirstWordGlyph + id - palette::kTempoWordFirst};
  }
  // An id that matched nothing arrives here with the default kind, so its button keeps the text
  // label.
  return icon;
}

}  // namespace qv::notation
