// Inserting, moving and deleting a hairpin over a dragged rectangle.

#include <algorithm>

#include "notation/layout/hairpin_records.h"
#include "notation/layout/score_layout.h"
#include "notation/metrics/clef_tables.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/staff_access.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/spanning.h"
#include "score/store/store_services.h"

namespace qv::notation {
using namespace dynamic_marks;
namespace {

constexpr int kEditMarks = 512;

}  // namespace

int CScoreLayout::InsertHairpinAt(int cursor, int paletteId, const Rect& dragged, bool wholeStaff) {
  Activate();
  ScoreStore* store = GetStore();
  if (cursor != 0) StoCopyCursor(store, cursor, 0);
  const int subtype = paletteId == palette::kHairpinDim     ? kDecrescendo
                      : paletteId == palette::kHairpinCresc ? kCrescendo
                                                            : 0;
  if (!subtype) return kPinNothing;
  // Only whether the drag went down is kept; the box is normalised.
  const bool downward = dragged.top <= dragged.bottom;
  const Rect16 r{static_cast<std::int16_t>(std::min(dragged.left, dragged.right)),
                 static_cast<std::int16_t>(std::min(dragged.top, dragged.bottom)),
                 static_cast<std::int16_t>(std::max(dragged.left, dragged.right)),
                 static_cast<std::int16_t>(std::max(dragged.top, dragged.bottom))};
  const std::uint32_t mode = Settings().editMode;
  int result = kPinNothing;
  bool replay = false;
  BeginEdit(kEditMarks);
  if (mode & kModeInsert) {
    const Point16 points[2] = {{r.left, r.top}, {r.right, r.bottom}};
    const int pair = StoInsertSpanningSymbol(store, points, kTypeHairpin, subtype, false, wholeStaff, downward);
    StaffRecordView view(store, 0);
    std::uint8_t* start = pair >= 0 ? view.At(pair & 0xFFFF, kHairpinSize) : nullptr;
    std::uint8_t* end = pair >= 0 ? view.At((pair >> 16) & 0xFFFF, kHairpinSize) : nullptr;
    if (start && end && StoTagIs(start, kTagDyna)) {
      const auto& levels = Settings().hairpinLevels;
      const bool cresc = subtype == kCrescendo;
      start[kHairpinLevel] = levels[static_cast<std::size_t>(cresc ? kCrescStart : kDecrescStart)];
      end[kHairpinLevel] = levels[static_cast<std::size_t>(cresc ? kCrescEnd : kDecrescEnd)];
      if (wholeStaff) LayoutHairpin(pair);
      // The start's x is not kept; the box says where the hairpin stands.
      Set16(StaffRecordView(store, 0).At(pair & 0xFFFF, kHairpinSize), record_field::kXOffset, 0);
      if (mode & kModeHiddenSymbols) SetObjectMark(0, pair & 0xFFFF, 1);
      result = kPinInserted;
      replay = true;
    }
  } else if (mode & kModeChange) {
    if (StoMoveSpanningSymbol(store, r, kTypeHairpin, subtype, false) >= 0) result = kPinChanged, replay = true;
  } else if (mode & kModeDeleteGroup) {
    if (StoDeleteSpanningSymbol(store, r, kTypeHairpin) >= 0) result = kPinChanged, replay = true;
  }
  if (replay)
    if (PerformanceLink* link = StoPerformanceLink())
      link->UpdateMidiForStaff(store, GetSectionIndex(0), GetPageIndex(0), GetSystemIndex(0), GetStaffIndex(0));
  EndEdit(result != kPinNothing);
  return result;
}

}  // namespace qv::notation
