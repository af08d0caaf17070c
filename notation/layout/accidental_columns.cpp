/*
 * Moves a chord's accidentals left out of one another's way, then writes each one's distance from
 * the stem into its note record. List order is priority: an entry gives way to those before it,
 * and the zigzag rule changes that order first. Boxes are moved in place, so the offsets and the
 * returned union come from the final positions.
 */
#include "notation/layout/accidental_columns.h"

#include <utility>

#include "notation/metrics/notation_settings.h"
#include "notation/record_fields.h"
#include "platform/core/byte_order.h"

namespace qv::notation {
namespace {

// Boxes that merely touch do not intersect, so one moved flush against another is settled with it.
bool Intersect(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The low two bits of the accidental byte are ignored: 0x05 and 0x06 both compare as 0x04.
bool SameAccidental(const AccidentalEntry& a, const AccidentalEntry& b) {
  return a.note[field::kNoteStep] == b.note[field::kNoteStep] &&
         (a.note[field::kNoteAccidental] & 0xFC) == (b.note[field::kNoteAccidental] & 0xFC);
}

void MoveTo(Rect& r, int left) {
  const int w = r.right - r.left;
  r.left = left;
  r.right = left + w;
}

}  // namespace

void NotaZigzagAccidentals(AccidentalList& list) {
  // Swaps entries 1 and 3, then 4 and 6, and so on: 0 1 2 3 4 5 6 becomes 0 3 2 1 6 5 4.
  for (std::size_t i = 3; i < list.size(); i += 3) std::swap(list[i - 2], list[i]);
}

void NotaResolveAccidentalCollisions(AccidentalList& list, const AccidentalRules& rules) {
  if (rules.stackingRule == kStackingZigzag) NotaZigzagAccidentals(list);
  for (std::size_t i = 0; i < list.size(); ++i) {
    Rect& r = list[i].rect;
    // Every move goes left, so the restarts end after at most i moves per entry.
    for (std::size_t j = 0; j < i; ++j) {
      if (rules.overlapAccidentals && SameAccidental(list[i], list[j])) {
        MoveTo(r, list[j].rect.left);
        break;
      }
      if (Intersect(r, list[j].rect)) {
        MoveTo(r, list[j].rect.left - (r.right - r.left));
        // The increment wraps this to 0, so the moved box is checked against all earlier ones
        // again.
        j = static_cast<std::size_t>(-1);
      }
    }
  }
}

Rect NotaPlaceAccidentalColumns(AccidentalList& list, const AccidentalRules& rules) {
  NotaResolveAccidentalCollisions(list, rules);
  Rect all{};
  bool first = true;
  for (AccidentalEntry& e : list) {
    if (first) all = e.rect, first = false;
    else
      all = {std::min(all.left, e.rect.left), std::min(all.top, e.rect.top), std::max(all.right, e.rect.right),
             std::max(all.bottom, e.rect.bottom)};
    PutU16LE(e.note + field::kNoteAccidentalOffset, static_cast<std::uint16_t>(e.stemX - e.rect.left));
  }
  return all;
}

}  // namespace qv::notation
