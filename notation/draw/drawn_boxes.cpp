/*
 * Turns the boxes a page drawing reported into text rows, in the order given, finding each kind's
 * name by its enum value.
 */
#include "notation/draw/drawn_boxes.h"

#include <algorithm>
#include <array>

namespace qv::notation {
namespace {

// Indexed by DrawnKind's value, so the order must follow the enum's: kHead is 1 and gives "head".
constexpr std::array<std::string_view, 40> kNames = {
    "staff",
    "head",
    "stem",
    "beam",
    "accidental",
    "dot",
    "slur",
    "tie",
    "hairpin",
    "tuplet-number",
    "tuplet-bracket",
    "dynamic",
    "text",
    "articulation",
    "ending",
    "staff-line",
    "ledger-line",
    "clef",
    "key-signature",
    "time-signature",
    "barline",
    "rest",
    "flag",
    "lyric",
    "lyric-line",
    "pedal",
    "trill",
    "tempo",
    "line-mark",
    "technique",
    "arpeggio",
    "glissando",
    "staff-change-line",
    "repeat-mark",
    "bracket",
    "brace",
    "part-label",
    "page-number",
    "measure-number",
    "tremolo",
};
// kTremolo is 39, hence 40; a kind added after it must replace it here.
static_assert(kNames.size() == static_cast<std::size_t>(DrawnKind::kTremolo) + 1);

}  // namespace

std::string_view NotaDrawnKindName(DrawnKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  // A negative value wraps to a huge index in the cast, so it too yields "?".
  return i < kNames.size() ? kNames[i] : std::string_view("?");
}

std::string NotaFormatDrawnBoxes(const std::vector<DrawnBox>& boxes, int page) {
  std::string out;
  for (const DrawnBox& b : boxes) {
    out += std::to_string(page) + '\t';
    out += NotaDrawnKindName(b.kind);
    // Each number brings its own leading tab, so none trails; an unset staff prints as -1.
    for (int v : {b.system, b.staff, b.record, b.box.left, b.box.top, b.box.right, b.box.bottom})
      out += '\t' + std::to_string(v);
    out += '\n';
  }
  return out;
}

}  // namespace qv::notation
