#pragma once

// What a page drawing reports it drew, for tools and tests that measure a
// page without looking at it: each object's kind, its staff on the page and
// its box in device pixels.

#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/device_context.h"

namespace qv::notation {

enum class DrawnKind {
  kStaff,  // the box of the staff's lines
  kHead,
  kStem,
  kBeam,
  kAccidental,
  kDot,
  kSlur,
  kTie,
  kHairpin,
  kTupletNumber,
  kTupletBracket,
  kDynamic,
  kText,
  kArticulation,  // a mark over or under a stem: staccato, tenuto, accent, fermata, ornament
  kEnding,        // an alternative ending's bracket: its line with the hooks a barline draws
};

std::string_view NotaDrawnKindName(DrawnKind kind);

struct DrawnBox {
  DrawnKind kind = DrawnKind::kStaff;
  int staff = -1;  // 0-based on the page; -1 for the page's own texts
  gdi::Rect box;
};

// One line a box: kind, staff, left, top, right, bottom, tab-separated.
std::string NotaFormatDrawnBoxes(const std::vector<DrawnBox>& boxes);

}  // namespace qv::notation
