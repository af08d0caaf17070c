#include "notation/draw/drawn_boxes.h"

#include <array>

namespace qv::notation {

std::string_view NotaDrawnKindName(DrawnKind kind) {
  static constexpr std::array<std::string_view, 15> kNames = {
      "staff",   "head",          "stem",           "beam",    "accidental", "dot",          "slur",   "tie",
      "hairpin", "tuplet-number", "tuplet-bracket", "dynamic", "text",       "articulation", "ending",
  };
  const auto i = static_cast<std::size_t>(kind);
  return i < kNames.size() ? kNames[i] : std::string_view("?");
}

std::string NotaFormatDrawnBoxes(const std::vector<DrawnBox>& boxes) {
  std::string out;
  for (const DrawnBox& b : boxes) {
    out += NotaDrawnKindName(b.kind);
    for (int v : {b.staff, b.box.left, b.box.top, b.box.right, b.box.bottom}) out += '\t' + std::to_string(v);
    out += '\n';
  }
  return out;
}

}  // namespace qv::notation
