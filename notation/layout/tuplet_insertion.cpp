// Inserting a tuplet over the stems a drag covers.

#include <algorithm>

#include "notation/layout/score_layout.h"
#include "notation/layout/tuplet_records.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/objects/score_access.h"
#include "score/store/chords.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"

namespace qv::notation {
namespace {

constexpr int kDone = 2;

}  // namespace

int CScoreLayout::InsertTuplet(Point from, Point to, int n, int m) {
  Activate();
  const Rect16 rect{
      static_cast<std::int16_t>(std::min(from.x, to.x)), static_cast<std::int16_t>(std::min(from.y, to.y)),
      static_cast<std::int16_t>(std::max(from.x, to.x)), static_cast<std::int16_t>(std::max(from.y, to.y))};
  BeginEdit(kEditStaff);
  // The store files the box relative to the staff already.
  const int first = StoMakeTupletInRect(GetStore(), rect, n, m);
  std::uint8_t* t = first >= 0 ? StaffRecordView(GetStore(), 0).At(first, kTupletSize) : nullptr;
  if (!t || !StoTagIs(t, kTagTupl)) {
    EndEdit(false);
    return 0;
  }
  Set16(t, field::kValue, 0);
  // Dragged downwards the bracket goes above the notes; upwards or flat, below.
  if (from.y < to.y) t[kTupletPlace] &= static_cast<std::uint8_t>(~kTupletBelow);
  else t[kTupletPlace] |= kTupletBelow;
  if (Settings().editMode & kModeHiddenSymbols) SetObjectMark(0, first, 1);
  LayoutTuplet(first);
  RelayoutStaffTuplets(0);
  EndEdit(true);
  return kDone;
}

}  // namespace qv::notation
