// The hidden mark of an object set on every record it is made of.

#include "notation/layout/score_layout.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "score/objects/voice_handles.h"
#include "score/store/records.h"

namespace qv::notation {

int CScoreLayout::SetObjectMark(int cursor, int offset, int mode) {
  if (offset < 0 || mode < 0 || mode > 2) return -1;
  Activate();
  StaffRecordView staff(GetStore(), cursor);
  std::uint8_t* r = staff.At(offset);
  if (!r) return -1;
  if (StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn)) {
    CVrteHandle group(this, cursor, offset);
    group.SetMarkFlag(mode);
    group.SetMarkWithStems(mode);
    return -1;
  }
  if (StoTagIs(r, kTagStem) || StoTagIs(r, kTagNote)) {
    CStemHandle stem(this, cursor, offset);
    std::uint8_t* s = staff.At(stem.GetOffset(), field::kStemSize);
    if (!s) return -1;
    // A toggle is resolved from the stem's own mark, so the notes end uniform.
    if (mode == 2) mode = (s[field::kFlags] & field::kFlagHidden) ? 0 : 1;
    stem.SetMarkWithNotes(mode);
    return -1;
  }
  return CObjectHandle(this, cursor, offset).SetMarkFlag(mode);
}

}  // namespace qv::notation
