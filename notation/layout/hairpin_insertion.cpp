// Inserting, moving and deleting a hairpin over a dragged rectangle.

#include <algorithm>
#include <optional>

#include "notation/layout/hairpin_records.h"
#include "notation/layout/score_layout.h"
#include "notation/metrics/clef_tables.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/objects/score_access.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/spanning.h"
#include "score/store/store_services.h"

namespace qv::notation {
using namespace dynamic_marks;
namespace {

// The cursor walked over the system's staves; cursor 0 stays on the staff.
constexpr int kScratchCursor = 3;
// Half spaces: the opening of a hairpin, its distance from the staff's outer
// line and from the stems and heads beside it.
constexpr int kOpeningHalves = 3, kStaffGapHalves = 3, kClearanceHalves = 2;

// Stands the pair beside its own staff, on the side it was given: off the
// outer line and clear of every chord it spans on that side, but never
// past `neighbour` (staff-relative: half a space off the staff beside).
void PlaceBesideStaff(ScoreStore* store, int start, int end, bool above, const StaffMetrics& m,
                      std::optional<int> neighbour) {
  StaffRecordView view(store, 0);
  std::uint8_t* first = view.At(start, kHairpinSize);
  std::uint8_t* last = view.At(end, kHairpinSize);
  if (!first || !last) return;
  const int s = m.pageSpacing, opening = kOpeningHalves * s / 2, clearance = kClearanceHalves * s / 2;
  Rect16 box = Rect16::FromRecord({first, kHairpinSize});
  int top = above ? -kStaffGapHalves * s / 2 - opening : m.pageHeight + kStaffGapHalves * s / 2;
  for (int off = 0; off >= 0; off = view.Next(off)) {
    const std::uint8_t* r = view.At(off, field::kStemSize);
    if (!r || !StoTagIs(r, kTagStem)) continue;
    const Rect16 chord = Rect16::FromRecord({r, field::kStemSize});
    if (chord.right < box.left || chord.left > box.right) continue;
    top = above ? std::min(top, chord.top - clearance - opening) : std::max(top, chord.bottom + clearance);
  }
  // Close staves: the hairpin narrows to a space, then gives up room from
  // the chords, never from the staff beside; it stays half a space off its
  // own lines.
  int open = opening;
  if (neighbour && above && top < *neighbour) {
    open = std::clamp(top + opening - *neighbour, s, opening);
    top = std::min(*neighbour, -s / 2 - open);
  }
  if (neighbour && !above && top + opening > *neighbour) {
    open = std::clamp(*neighbour - top, s, opening);
    top = std::max(*neighbour - open, m.pageHeight + s / 2);
  }
  box.top = static_cast<std::int16_t>(top);
  box.bottom = static_cast<std::int16_t>(top + open);
  PutRect(first, record_field::kBox, box);
  PutRect(last, record_field::kBox, box);
}

}  // namespace

std::optional<int> CScoreLayout::NeighbourStaffBound(bool above, int margin, int left, int right) {
  ScoreStore* store = GetStore();
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(store, kScratchCursor, saved) != 0;
  StoCopyCursor(store, 0, kScratchCursor);
  const int index = GetStaffIndex(kScratchCursor);
  CloseToLevel(kScratchCursor, kLevelSystem);
  const int other = above ? index - 1 : index + 1;
  Rect own{}, beside{};
  std::optional<int> bound;
  if (index >= 0 && other >= 0 && other < GetStaffCount(kScratchCursor) && SeekStaff(kScratchCursor, index) &&
      GetStaffRect(kScratchCursor, &own) && SeekStaff(kScratchCursor, other) && GetStaffRect(kScratchCursor, &beside)) {
    // The lines of the staff beside, and its chords that reach out toward
    // this one under the hairpin.
    int reach = above ? beside.bottom - beside.top : 0;
    StaffRecordView view(store, kScratchCursor);
    for (int off = 0; off >= 0; off = view.Next(off)) {
      // A voice's box holds its heads; a stem's its stem.
      const std::uint8_t* r = view.At(off, field::kVrteSize);
      if (!r || !(StoTagIs(r, kTagStem) || StoTagIs(r, kTagVrte))) continue;
      const Rect16 chord = Rect16::FromRecord({r, field::kVrteSize});
      const int shift = beside.left - own.left;
      if (chord.right + shift < left || chord.left + shift > right) continue;
      reach = above ? std::max<int>(reach, chord.bottom) : std::min<int>(reach, chord.top);
    }
    bound = beside.top - own.top + (above ? reach + margin : reach - margin);
  }
  if (restore) StoRestoreCursorPosition(store, kScratchCursor, saved);
  return bound;
}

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
  // A level drag says no side: it takes the side of the staff it lies on, so
  // a line drawn under the staff does not land above it.
  bool above = downward;
  if (dragged.top == dragged.bottom) {
    StaffMetrics m;
    if (LoadStaffMetrics(0, nullptr, m)) above = 2 * (dragged.top - m.pageY) < m.pageHeight;
  }
  const Rect16 r{static_cast<std::int16_t>(std::min(dragged.left, dragged.right)),
                 static_cast<std::int16_t>(std::min(dragged.top, dragged.bottom)),
                 static_cast<std::int16_t>(std::max(dragged.left, dragged.right)),
                 static_cast<std::int16_t>(std::max(dragged.top, dragged.bottom))};
  const std::uint32_t mode = Settings().editMode;
  int result = kPinNothing;
  bool replay = false;
  BeginEdit(kEditStaff);
  if (mode & kModeInsert) {
    const Point16 points[2] = {{r.left, r.top}, {r.right, r.bottom}};
    const int pair = StoInsertSpanningSymbol(store, points, kTypeHairpin, subtype, false, wholeStaff, above);
    StaffRecordView view(store, 0);
    std::uint8_t* start = pair >= 0 ? view.At(pair & 0xFFFF, kHairpinSize) : nullptr;
    std::uint8_t* end = pair >= 0 ? view.At((pair >> 16) & 0xFFFF, kHairpinSize) : nullptr;
    if (start && end && StoTagIs(start, kTagDyna)) {
      const auto& levels = Settings().hairpinLevels;
      const bool cresc = subtype == kCrescendo;
      start[kHairpinLevel] = levels[static_cast<std::size_t>(cresc ? kCrescStart : kDecrescStart)];
      end[kHairpinLevel] = levels[static_cast<std::size_t>(cresc ? kCrescEnd : kDecrescEnd)];
      if (wholeStaff) {
        LayoutHairpin(pair);
      } else {
        StaffMetrics m;
        LoadStaffMetrics(0, nullptr, m);
        const Rect16 pin = Rect16::FromRecord({start, kHairpinSize});
        const std::optional<int> neighbour = NeighbourStaffBound(above, m.pageSpacing / 2, pin.left, pin.right);
        PlaceBesideStaff(store, pair & 0xFFFF, (pair >> 16) & 0xFFFF, above, m, neighbour);
      }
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
  // The levels the hairpin sets show in the graphical controllers.
  if (result != kPinNothing) NotifyControllerPosition(0, false);
  EndEdit(result != kPinNothing);
  return result;
}

}  // namespace qv::notation
