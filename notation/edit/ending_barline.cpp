// The barline an alternative ending starts on, found from a click in the
// band above the staff's first line where the ending's bracket begins.

#include <algorithm>

#include "notation/edit/bounded_records.h"
#include "notation/edit/score_editor.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/store/cursors.h"
#include "score/store/records.h"

namespace qv::notation {
namespace {

constexpr int kEditCursor = 0;
constexpr std::uint8_t kEndingStarts = 0x0F;
constexpr int kSystemShift = 16;

}  // namespace

std::uint32_t CScoreEditor::FindEndingBarlineAt(int x, int y) {
  Activate();
  ScoreStore* store = GetStore();
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(store, kEditCursor, saved) != 0;
  CloseToLevel(kEditCursor, kLevelPage);
  std::uint32_t result = 0;
  // A match in a later system replaces an earlier one.
  for (int system = 0; SeekSystem(kEditCursor, system) && SeekStaff(kEditCursor, 0); ++system) {
    Rect staffRect;
    if (!GetStaffRect(kEditCursor, &staffRect)) continue;
    const int h = (staffRect.bottom - staffRect.top) >> 1;
    StaffMetrics metrics;
    const bool measured = LoadStaffMetrics(kEditCursor, nullptr, metrics) != 0;
    StaffRecordView staff(store, kEditCursor);
    for (int off = 0; off >= 0; off = staff.Next(off)) {
      const std::uint8_t* r = staff.At(off);
      if (!StoTagIs(r, kTagBarl)) continue;
      const auto bytes = RecordSpan(r);
      if (!(RecordByte(bytes, barl_field::kEndings) & kEndingStarts)) continue;
      // The box's right edge is the barline's x.
      const int left = staffRect.left + RecordWord(bytes, record_field::kBoxRight);
      // A bracket risen over high notes is found up to its line too.
      const int top = std::min(
          staffRect.top - h, measured ? staffRect.top + EndingBracketTopAt(kEditCursor, off, metrics) : staffRect.top);
      if (x >= left && x < left + h && y >= top && y < staffRect.top) {
        result = static_cast<std::uint32_t>(system) << kSystemShift | (static_cast<std::uint32_t>(off) & 0xFFFF);
        break;
      }
    }
    CloseToLevel(kEditCursor, kLevelPage);
  }
  if (restore) StoRestoreCursorPosition(store, kEditCursor, saved);
  return result;
}

}  // namespace qv::notation
