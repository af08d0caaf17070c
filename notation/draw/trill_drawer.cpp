#include <algorithm>
#include "notation/draw/clef_drawing.h"
#include "notation/draw/score_drawer.h"
#include "notation/draw/trill_marks.h"
#include "notation/metrics/clef_tables.h"
#include "notation/metrics/glyph_metrics.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/staff_access.h"
#include "platform/gdi/music_font_selector.h"
#include "score/objects/symbol_catalog.h"
#include "score/objects/voice_handles.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/spanning.h"
#include "score/store/store_services.h"

namespace qv::notation {
using namespace trill_marks;

int CScoreDrawer::DrawTrill(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& m) {
  DrawnRecord d;
  if (!NotaBeginRecordDraw(*this, cursor, dc, offset, m, kTagTril, kTrillSize, d)) return 1;
  const DrawnObject drawn(*this, DrawnKind::kTrill);
  GlyphMetrics glyphs(&m);
  const int sign = NotaTrillSignGlyph(PairView(d.record).Subtype());
  const ColorRef old = dc.SetTextColor(d.colour);
  const int x0 = d.box.left, y0 = d.box.top;
  glyphs.DrawGlyph(dc, x0, y0, sign);
  const gdi::Size signSize = glyphs.GetInkSize(&dc, sign), wave = glyphs.GetInkSize(&dc, kWaveGlyph);
  const int y = y0 + signSize.cy / 2 - wave.cy / 2;
  const int step = std::max(1, wave.cx * 15 / 16);
  int end = d.box.right - step;
  int x = x0 + signSize.cx + m.deviceSpacing / 2;
  // The wavy line stops short of what stands in its way: a mark over a
  // later note, as a bowing at its end, keeps a fifth of a space clear of
  // it. Marks are centred on their stem and may stand a space either side.
  const Rect16 stored = Rect16::FromRecord(RecordSpan(d.record));
  const int pad = m.deviceSpacing / 5;
  for (InkBox& ink : StaffInkBoxes(cursor, stored.left, stored.right, m.pageSpacing)) {
    if (ink.words) continue;
    m.MapRectToDevice(ink.box);
    const Rect& r = ink.box;
    const int left = std::min(r.left, (r.left + r.right) / 2 - m.deviceSpacing);
    if (left <= x || r.top >= y + wave.cy + pad || r.bottom <= y - pad) continue;
    end = std::min(end, left - pad - wave.cx);
  }
  for (; x < end; x += step) glyphs.DrawGlyph(dc, x, y, kWaveGlyph);
  if (m_dragState != 0)
    for (int hx : {end, x0})
      m.FillRect(dc, {hx - kHandleHalf, y - kHandleHalf, hx + kHandleHalf, y + kHandleHalf}, d.colour);
  dc.SetTextColor(old);
  return 1;
}

}  // namespace qv::notation
