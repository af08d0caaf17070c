// Deleting and reshaping tuplets.

#include <algorithm>

#include "notation/edit/score_editor.h"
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

// Tuplets of the whole staff are laid out again after a deletion; when none is found at the point,
// the edit closes as unchanged.
int CScoreEditor::DeleteTupletAt(Point at) {
  Activate();
  BeginEdit(kEditStaff);
  if (StoDeleteTupletAt(GetStore(), Point16{at.x, at.y}) < 0) {
    EndEdit(false);
    return 0;
  }
  RelayoutStaffTuplets(0);
  EndEdit(true);
  return kDone;
}

// Null when nothing is grabbed, the record does not fit `size` or its tag differs. The pointer
// leads into the staff's records, so fetch it again after records have moved.
std::uint8_t* CScoreEditor::GrabbedRecordOf(RecordTag tag, int size) {
  if (m_grabbedRecord < 0) return nullptr;
  std::uint8_t* r = StaffRecordView(GetStore(), 0).At(m_grabbedRecord, size);
  return r && StoTagIs(r, tag) ? r : nullptr;
}

int CScoreEditor::ReshapeGrabbedTuplet() {
  Activate();
  std::uint8_t* t = GrabbedRecordOf(kTagTupl, kTupletSize);
  if (!t) return 0;
  StaffRecordView staff(GetStore(), 0);
  BeginEdit(kEditStaff);
  MakeChordCurrent(0, m_grabbedRecord);
  const int id = Get16(t, tupl_field::kId);
  bool whole = false;
  // Looks behind the grabbed record for a continuation with the same id; the size asked for takes
  // in the two bytes of that id.
  for (int off = staff.Next(m_grabbedRecord); off >= 0 && !whole; off = staff.Next(off)) {
    const std::uint8_t* r = staff.At(off, static_cast<int>(tupl_field::kContId) + 2);
    whole = r && StoTagIs(r, kTagTuplCont) && Get16(r, tupl_field::kContId) == id;
  }
  // A tuplet without its continuation gets back the box it had when grabbed; a whole one keeps the
  // new box.
  if (!whole) PutRect(t, 8, m_grabbedBox);
  EndEdit(true);
  return kDone;
}

}  // namespace qv::notation
