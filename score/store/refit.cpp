#include "score/store/refit.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "score/store/cursors.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/respace.h"
#include "score/store/respace_internal.h"

namespace qv {

namespace {

using namespace detail;

// A note's accidental byte and the vertical word that goes with it.
constexpr std::size_t kNoteAccidental = note_field::kAccidental, kNoteAccidentalY = note_field::kAccidentalOffset,
                      kNoteWords = note_field::kSize;

}  // namespace

int StoRefitStaffContent(ScoreStore* store, int cursor, int n) {
  const StaffView v = OpenStaffView(store, cursor);
  if (!v.ok()) return 0;
  const Rect16 staff = GetRect(v.block, layout::kStaffRect);
  const int width = staff.right - staff.left;
  const int from = width - n;  // the width the records were placed in
  if (n == 0 || from <= 0 || width <= 0) return 1;
  const int current = StoGetCurrentRecordOffset(store, cursor);
  RespaceRange range;
  range.b = from;
  range.d = width;
  range.pad = (width + 2) / 4;
  range.final = true;
  StoRespaceStaff(store, cursor, range);
  if (current >= 0) StoSetCurrentRecord(store, cursor, current);
  return 1;
}

int StoScaleStaffHeight(ScoreStore* store, int cursor, int n) {
  const StaffView v = OpenStaffView(store, cursor);
  if (!v.ok()) return 0;
  const Rect16 staff = GetRect(v.block, layout::kStaffRect);
  const int height = staff.bottom - staff.top;
  const int width = staff.right - staff.left;
  if (n == 0 || height - n <= 0) return 1;
  const double ratio = static_cast<double>(height) / (height - n);
  auto times = [ratio](int value) { return static_cast<int>(value * ratio); };
  auto scaleTopBottom = [&](std::uint8_t* rec) {
    SetBoxWord(rec, kBoxTop, times(BoxWord(rec, kBoxTop)));
    SetBoxWord(rec, kBoxBottom, times(BoxWord(rec, kBoxBottom)));
  };
  auto growWidth = [&](std::uint8_t* rec) {
    SetBoxWord(
        rec, kBoxRight,
        BoxWord(rec, kBoxRight) + static_cast<int>((BoxWord(rec, kBoxRight) - BoxWord(rec, kBoxLeft)) * (ratio - 1)));
  };
  const std::uint8_t* group = nullptr;  // the voice group the walk is in
  ForEachRecord(v, [&](int offset, const std::uint8_t*) {
    std::uint8_t* rec = v.records + offset;
    if (TagEq(rec, kTagNote)) {
      std::uint8_t* note = RecordBody(v, offset, kNoteWords);
      if (note != nullptr && note[kNoteAccidental] != 0)
        Set16(note, kNoteAccidentalY, static_cast<std::uint16_t>(times(Get16(note, kNoteAccidentalY)) & 0xFF));
      return;
    }
    if (!StoHasRect(rec)) return;
    std::uint8_t* r = RecordBody(v, offset, IsCurveRecord(rec) ? kCurveEnd : kBoxEnd);
    if (r == nullptr) return;
    if (TagEq(r, kTagBarl)) {
      scaleTopBottom(r);
      const int x = BoxWord(r, record_field::kXOffset);
      const int left = BoxWord(r, kBoxLeft) + static_cast<int>((1 - ratio) * x);
      const int right = left + x + static_cast<int>((BoxWord(r, kBoxRight) - left - x) * ratio);
      const int newX = times(x) & 0xFF;
      SetBoxWord(r, kBoxLeft, left);
      SetBoxWord(r, kBoxRight, right);
      Set16(r, record_field::kXOffset, static_cast<std::uint16_t>(newX));
      // The barline's line stays on the staff.
      const int position = left + newX;
      if (position < 0) MoveBoxX(r, -position);
      else if (position > width) MoveBoxX(r, width - position);
    } else if (IsAny(r, {kTagBeam, kTagTupl, kTagTril, kTagTrilEnd, kTagDyna, kTagDynaEnd, kTagRept, kTagReptEnd})) {
      scaleTopBottom(r);
    } else if (IsAny(r, {kTagClef, kTagKysg, kTagTmsg, kTagDyns, kTagTemp, kTagRepe, kTagVrte, kTagGrcn})) {
      scaleTopBottom(r);
      growWidth(r);
      if (IsAny(r, {kTagVrte, kTagGrcn})) group = r;
    } else if (TagEq(r, kTagStem)) {
      if (group == nullptr) return;
      const int groupLeft = BoxWord(group, kBoxLeft), groupRight = BoxWord(group, kBoxRight);
      scaleTopBottom(r);
      growWidth(r);
      if (const int left = BoxWord(r, kBoxLeft); left != groupLeft)
        MoveBoxX(r, static_cast<int>((left - groupLeft) * (ratio - 1)));
      if (const int right = BoxWord(r, kBoxRight); right > groupRight) MoveBoxX(r, groupRight - right);
    } else if (IsCurveRecord(r)) {
      scaleTopBottom(r);
      for (std::size_t at : kCurveY) SetBoxWord(r, at, times(BoxWord(r, at)));
    }
  });
  return 1;
}

}  // namespace qv
