#pragma once

// The opening every attribute drawer shares: the record of its tag, its
// colour, its device box (staff-relative) and the visibility test.

#include <cstdint>

#include "notation/score_editor.h"
#include "notation/staff_access.h"
#include "score/store/cursors.h"
#include "score/store/measures.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/signatures.h"

namespace qv::notation {

struct DrawnRecord {
  std::uint8_t* record = nullptr;
  Rect box;  // device units, relative to the staff's device origin
  ColorRef colour = 0;
};

// False when there is nothing to draw: no such record or a box out of view.
inline bool NotaBeginRecordDraw(CScoreEditor& editor, int cursor, gdi::DeviceContext& dc, int offset,
                                const StaffMetrics& m, RecordTag tag, int size, DrawnRecord& out) {
  editor.Activate();
  out.record = offset >= 0 ? StaffRecordView(editor.GetStore(), cursor).At(offset, size) : nullptr;
  if (!out.record || !StoTagIs(out.record, tag)) return false;
  const Rect onContext = editor.GetRecordDeviceRect(cursor, offset, m);
  if (!dc.RectVisible(onContext)) return false;
  if (editor.Settings().drawObjectFrames)
    NotaDrawObjectFrame(dc, onContext, RecordWord({out.record, out.record[4]}, 6));
  out.colour = editor.GetObjectColor(cursor, offset, m);
  out.box = onContext;
  out.box.Offset(-m.deviceX, -m.deviceY);
  return true;
}

// After a clef of cursor 0's staff got its box (or went): the keys and
// times behind it are laid out after it again, and the system's signatures
// are lined up and given room unless the section holds them.
inline void NotaFollowClef(ScoreStore* store, std::uint8_t hold) {
  StoRefreshStaffAttributes(store, 0);
  StoAlignSignaturesUnlessHeld(store, 0, hold);
}

// Whether an edit at the point stays in the open system: the last system of
// the section, or a later record of the tag follows in the staff.
inline bool NotaStaysInSystem(CScoreEditor& e, RecordTag tag, Point pagePoint) {
  if (e.IsLastSystemOfSection(0)) return true;
  Rect staff;
  if (!e.GetStaffRect(0, &staff)) return false;
  StaffRecordView view(e.GetStore(), 0);
  for (int off = 0; off >= 0; off = view.Next(off))
    if (const std::uint8_t* r = view.At(off);
        r && StoTagIs(r, tag) && GetS16(r, record_field::kBox) + staff.left > pagePoint.x)
      return true;
  return false;
}

// Opens every system of the section open in cursor 0 in turn (cursor 0 on
// it) and runs `fn`; cursor 0 gets its position back.
template <class F>
void NotaForEachSectionSystem(CScoreEditor& e, F&& fn) {
  e.Activate();
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(e.GetStore(), 0, saved) != 0;
  e.CloseToLevel(0, kLevelSection);
  for (int p = 0, pages = e.GetPageCount(0); p < pages && e.SeekPage(0, p); ++p)
    for (int y = 0, systems = e.GetSystemCount(0); y < systems && e.SeekSystem(0, y); ++y) fn();
  if (restore) StoRestoreCursorPosition(e.GetStore(), 0, saved);
}

}  // namespace qv::notation
