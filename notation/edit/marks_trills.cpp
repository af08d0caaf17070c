// Trills: a sign followed by a wavy line, a start and end record pair; and
// a dragged trill or hairpin placed for good.

#include <algorithm>

#include "notation/draw/clef_drawing.h"
#include "notation/draw/trill_marks.h"
#include "notation/edit/bounded_records.h"
#include "notation/edit/score_editor.h"
#include "notation/layout/hairpin_records.h"
#include "notation/metrics/clef_tables.h"
#include "notation/metrics/glyph_metrics.h"
#include "notation/metrics/staff_access.h"
#include "score/objects/voice_handles.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/spanning.h"
#include "score/store/store_services.h"

namespace qv::notation {
using namespace trill_marks;
namespace {

// A drag may run in any direction, so the corners are sorted: one from (50, 80) to (20, 60) gives
// left 20, top 60, right 50, bottom 80. Coordinates must fit 16 bits.
Rect16 Normalised(const Rect& r) {
  return {static_cast<std::int16_t>(std::min(r.left, r.right)), static_cast<std::int16_t>(std::min(r.top, r.bottom)),
          static_cast<std::int16_t>(std::max(r.left, r.right)), static_cast<std::int16_t>(std::max(r.top, r.bottom))};
}

// The two edges move independently, so unequal amounts change the width as well as the place.
void ShiftBox(std::uint8_t* r, int dLeft, int dRight) {
  Rect16 b = Rect16::FromRecord(RecordSpan(r));
  b.left = static_cast<std::int16_t>(b.left + dLeft);
  b.right = static_cast<std::int16_t>(b.right + dRight);
  PutRect(r, record_field::kBox, b);
}

// The end record of the pair with the link id, or -1.
int PairEnd(const StaffRecordView& view, RecordTag tag, int link) {
  // Start and end are tied together by tag and link id, not by position, so the scan runs from the
  // staff's first record and takes the first match. A record too short to hold the pair fields is
  // passed over.
  for (int off = 0; off >= 0; off = view.Next(off))
    if (const std::uint8_t* r = view.At(off, pair_field::kSize);
        r && StoTagIs(r, tag) && Get16(r, pair_field::kId) == link)
      return off;
  return -1;
}

}  // namespace

int CScoreEditor::InsertTrillAt(int cursor, int /*paletteId*/, const Rect& dragged) {
  Activate();
  ScoreStore* store = GetStore();
  if (cursor != 0) StoCopyCursor(store, cursor, 0);
  StaffMetrics m;
  if (!LoadStaffMetrics(0, nullptr, m)) return kTrillNothing;
  Rect16 r = Normalised(dragged);
  const std::uint32_t mode = Settings().editMode;
  const std::uint8_t playback = Settings().trillPlayback;
  int result = kTrillNothing;
  BeginEdit(kEditStaff);
  if (mode & kModeDeleteGroup) {
    if (StoDeleteSpanningSymbol(store, r, kTypeTrill) >= 0) result = kTrillChanged;
  } else if (mode & kModeInsert) {
    CStemHandle stems(this, 0, 0);
    // A trill needs a stem at the drag's top left corner; without one nothing is inserted and the
    // edit ends unchanged.
    if (stems.FindAt(r.left, r.top) >= 0) {
      // The store places the pair from the chords; the sign stands two
      // spaces before the drag so that the line starts at the note.
      const int shift = m_measureKeyHeld ? 0 : 2 * m.pageSpacing;
      // The right end moves back only when the drag is wider than the shift, so the two points
      // cannot cross. With a pageSpacing of 8 the shift is 16: a drag from 100 to 180 gives points
      // at 84 and 164, but one from 100 to 110 gives 84 and 110.
      const int rightShift = r.right - r.left > shift ? shift : 0;
      const Point16 points[2] = {{static_cast<std::int16_t>(r.left - shift), r.top},
                                 {static_cast<std::int16_t>(r.right - rightShift), r.bottom}};
      const int pair =
          StoInsertSpanningSymbol(store, points, kTypeTrill, kPaletteSubtype, true, m_measureKeyHeld, false);
      StaffRecordView view(store, 0);
      // A pair packs two record offsets, the start in the low 16 bits and the end in the high 16,
      // and is negative on failure. The tag is checked before the record is written as a trill.
      std::uint8_t* start = pair >= 0 ? view.At(pair & 0xFFFF, kTrillSize) : nullptr;
      if (start && StoTagIs(start, kTagTril)) {
        Set16(start, record_field::kXOffset, 0);
        start[kTrillPlayback] = playback;
        // Gives back to the box what was taken from each point above, so the same two amounts must
        // be used here.
        ShiftBox(start, shift, rightShift);
        if (mode & kModeHiddenSymbols) SetObjectMark(0, pair & 0xFFFF, 1);
        LayoutTrillMark(pair);
        result = kTrillInserted;
      }
    }
  } else if (mode & kModeChange) {
    const int pair = StoMoveSpanningSymbol(store, r, kTypeTrill, kPaletteSubtype, true);
    StaffRecordView view(store, 0);
    std::uint8_t* start = pair >= 0 ? view.At(pair & 0xFFFF, kTrillSize) : nullptr;
    if (start) {
      start[kTrillPlayback] = playback;
      // A tall drag keeps only its lowest 30 units.
      for (int part : {pair & 0xFFFF, (pair >> 16) & 0xFFFF})
        if (std::uint8_t* p = view.At(part, static_cast<int>(record_field::kBox) + 8); p && StoHasRect(p)) {
          Rect16 b = Rect16::FromRecord(RecordSpan(p));
          // The top is worked out from the bottom, so the lower edge stays where the drag put it.
          // Both records of the pair get the same limit.
          if (b.bottom - b.top > kMaxTrillHeight) b.top = static_cast<std::int16_t>(b.bottom - kMaxTrillHeight);
          PutRect(p, record_field::kBox, b);
        }
      LayoutTrillMark(pair);
      result = kTrillChanged;
    }
  } else if ((mode & kModeEditShape) && PlaceGrabbedPair(kTagTril, kTagTrilEnd, false)) {
    result = kTrillChanged;
  }
  EndEdit(result != kTrillNothing);
  return result;
}

// A dragged trill or hairpin: so that playback follows the marks to the
// notes now under them, both records take the places their new x calls for.
bool CScoreEditor::PlaceGrabbedPair(RecordTag startTag, RecordTag endTag, bool withKind) {
  ScoreStore* store = GetStore();
  std::uint8_t* start =
      m_grabbedRecord >= 0 ? StaffRecordView(store, 0).At(m_grabbedRecord, pair_field::kSize) : nullptr;
  // The caller must have opened the edit, since the records are written from here on. A grabbed
  // record of another kind is refused untouched.
  if (!start || !StoTagIs(start, startTag)) return false;
  const int link = Get16(start, pair_field::kId);
  const int end = PairEnd(StaffRecordView(store, 0), endTag, link);
  // With no end record there is no pair to place: the start goes back to the box in m_grabbedBox.
  // The result is still true, because a record was written.
  if (end < 0) {
    PutRect(start, record_field::kBox, m_grabbedBox);
    return true;
  }
  std::uint8_t* e = StaffRecordView(store, 0).At(end, pair_field::kSize);
  // The drag changed the start record, so its box is copied to the end before either is moved;
  // hairpins also pass on their subtype.
  PutRect(e, record_field::kBox, GetRect(start, record_field::kBox));
  if (withKind) e[pair_field::kSubtype] = start[pair_field::kSubtype];
  InsertMarkRecord(0, m_grabbedRecord, -1, false);
  // Placing the start can shift the records behind it, so the end is looked up again by its link
  // id. The offset in end and the pointers start and e must not be used after the first move.
  InsertMarkRecord(0, PairEnd(StaffRecordView(store, 0), endTag, link), -1, false);
  if (PerformanceLink* performance = StoPerformanceLink())
    performance->UpdateMidiForStaff(store, GetSectionIndex(0), GetPageIndex(0), GetSystemIndex(0), GetStaffIndex(0));
  return true;
}

int CScoreEditor::InsertHairpinAt(int cursor, int paletteId, const Rect& dragged) {
  // Outside edit shape the drag goes to the overload that takes the measure key as an argument;
  // the code below handles just a hairpin that has been grabbed.
  if (!(Settings().editMode & kModeEditShape)) return InsertHairpinAt(cursor, paletteId, dragged, m_measureKeyHeld);
  Activate();
  if (cursor != 0) StoCopyCursor(GetStore(), cursor, 0);
  BeginEdit(kEditStaff);
  const bool placed = PlaceGrabbedPair(kTagDyna, kTagDynaEnd, true);
  // The levels the hairpin sets show in the graphical controllers.
  if (placed) NotifyControllerPosition(0, false);
  EndEdit(placed);
  return placed ? dynamic_marks::kPinChanged : dynamic_marks::kPinNothing;
}

}  // namespace qv::notation
