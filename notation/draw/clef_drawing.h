#pragma once

// The opening every attribute drawer shares: the record of its tag, its
// colour, its device box (staff-relative) and the visibility test.

#include <cstdint>
#include <functional>

#include "notation/draw/score_drawer.h"
#include "notation/layout/system_walk.h"
#include "notation/metrics/staff_access.h"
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
// `place` gives the box a record is drawn in when that is not its stored
// one (device units, staff-relative).
inline bool NotaBeginRecordDraw(CScoreDrawer& editor, int cursor, gdi::DeviceContext& dc, int offset,
                                const StaffMetrics& m, RecordTag tag, int size, DrawnRecord& out,
                                const std::function<Rect(const Rect&)>& place = {}) {
  editor.Activate();
  out.record = offset >= 0 ? StaffRecordView(editor.GetStore(), cursor).At(offset, size) : nullptr;
  if (!out.record || !StoTagIs(out.record, tag)) return false;
  const Rect onContext = editor.GetRecordDeviceRect(cursor, offset, m);
  out.box = onContext;
  out.box.Offset(-m.deviceX, -m.deviceY);
  Rect drawn = onContext;
  if (place) {
    out.box = place(out.box);
    drawn = out.box;
    drawn.Offset(m.deviceX, m.deviceY);
  }
  if (!dc.RectVisible(onContext) && !dc.RectVisible(drawn)) return false;
  if (editor.Settings().drawObjectFrames)
    NotaDrawObjectFrame(dc, onContext, RecordWord(RecordSpan(out.record), record_field::kXOffset));
  out.colour = editor.GetObjectColor(cursor, offset, m);
  return true;
}

}  // namespace qv::notation
