#pragma once

// Columns of a chord's accidentals: each starts right next to its head and
// is moved left until it overlaps none placed before it.

#include <cstdint>
#include <vector>

#include "notation/metrics/staff_metrics.h"

namespace qv::notation {

struct AccidentalEntry {
  std::uint8_t* note = nullptr;  // the note record (its offset word is written)
  Rect rect{};                   // page units, relative to the staff
  std::int32_t stemX = 0;
};
using AccidentalList = std::vector<AccidentalEntry>;

struct AccidentalRules {
  int stackingRule = 0;
  bool overlapAccidentals = false;  // same step and accidental share a column
};

void NotaZigzagAccidentals(AccidentalList& list);
void NotaResolveAccidentalCollisions(AccidentalList& list, const AccidentalRules& rules);
// Places the accidentals, writes each note's offset (stem x - left edge) and
// returns the union of the placed boxes (empty for an empty list).
Rect NotaPlaceAccidentalColumns(AccidentalList& list, const AccidentalRules& rules);

}  // namespace qv::notation
