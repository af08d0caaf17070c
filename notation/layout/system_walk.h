#pragma once

// Walks over a score's systems and the attribute records in them, shared by
// the barline layout and the attribute inserters.

#include <cstdint>

#include "notation/metrics/staff_access.h"
#include "score/objects/score_access.h"
#include "score/store/cursors.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/signatures.h"
#include "score/store/walkers.h"

namespace qv::notation {

// After a clef of cursor 0's staff got its box (or went): the keys and
// times behind it are laid out after it again, and the system's signatures
// are lined up and given room unless the section holds them.
inline void NotaFollowClef(ScoreStore* store, std::uint8_t hold) {
  StoRefreshStaffAttributes(store, 0);
  StoAlignSignaturesUnlessHeld(store, 0, hold);
}

// Whether an edit at the point stays in the open system: the last system of
// the section, or a later record of the tag follows in the staff.
inline bool NotaStaysInSystem(CScoreAccess& e, RecordTag tag, Point pagePoint) {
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
void NotaForEachSectionSystem(CScoreAccess& e, F&& fn) {
  e.Activate();
  CursorPosition saved;
  const bool restore = StoSaveCursorPosition(e.GetStore(), 0, saved) != 0;
  StoForEachSystem(
      e.GetStore(), 0, [&](const StoPlace&) { fn(); }, kStoOpenSection);
  if (restore) StoRestoreCursorPosition(e.GetStore(), 0, saved);
}

}  // namespace qv::notation
