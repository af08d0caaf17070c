#include <algorithm>
#include "notation/draw/arpeggio_marks.h"
#include "notation/draw/clef_drawing.h"
#include "notation/draw/score_drawer.h"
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
using namespace arpeggio_marks;

int CScoreDrawer::DrawArpeggio(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& m) {
  Activate();
  const std::uint8_t* a = offset >= 0 ? StaffRecordView(GetStore(), cursor).At(offset, kArpgSize) : nullptr;
  if (!a || !StoTagIs(a, kTagArpg)) return 1;
  const ArpeggioView arpeggio(a);
  const int first = arpeggio.FirstStaff(), last = arpeggio.SecondStaff();
  if (first != last) {
    // A joined arpeggio is one line over both staves: drawn from the staff
    // being edited when it is one of them, else from the first.
    const int editing = GetStaffIndex(0), s = GetStaffIndex(cursor);
    if ((editing == first && s != first) || (editing == last && s != last) ||
        (editing != first && editing != last && s == last))
      return 1;
  }
  const Rect device = GetRecordDeviceRect(cursor, offset, m);
  if (!dc.RectVisible(device)) return 1;
  if (Settings().drawObjectFrames) NotaDrawObjectFrame(dc, device, 0);
  const ColorRef colour = GetObjectColor(cursor, offset, m);
  const DrawnObject drawn(*this, DrawnKind::kArpeggio);
  const ColorRef old = dc.SetTextColor(colour);
  GlyphMetrics glyphs(&m);
  const int step = std::max(1, glyphs.GetInkHeight(&dc, kArpeggioGlyph));
  const Rect b{device.left - m.deviceX, device.top - m.deviceY, device.right - m.deviceX, device.bottom - m.deviceY};
  const int count = std::max(1, (b.bottom - b.top) / step);
  int y = b.top;
  for (int i = 0; i < count; ++i, y += step) glyphs.DrawGlyph(dc, b.left, y, kArpeggioGlyph);
  if (arpeggio.Style() == kArrowStyle) {
    const int w = glyphs.GetInkWidth(&dc, kArpeggioGlyph);
    const gdi::Point corners[3] = {{m.deviceX + b.left, m.deviceY + y},
                                   {m.deviceX + b.left + w, m.deviceY + y},
                                   {m.deviceX + b.left + w / 2, m.deviceY + y + step / 2}};
    const gdi::Pen oldPen = dc.SelectPen({gdi::PenStyle::Solid, 1, colour});
    const gdi::Brush oldBrush = dc.SelectBrush(gdi::Brush::Solid(colour));
    dc.Polygon(corners, 3);
    dc.SelectBrush(oldBrush);
    dc.SelectPen(oldPen);
  } else {
    glyphs.DrawGlyph(dc, b.left, y, kArpeggioGlyph);
  }
  dc.SetTextColor(old);
  return 1;
}

}  // namespace qv::notation
