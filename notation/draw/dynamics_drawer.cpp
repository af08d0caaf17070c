#include <algorithm>
#include <optional>
#include "notation/draw/clef_drawing.h"
#include "notation/draw/dynamic_marks.h"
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
using namespace dynamic_marks;

int CScoreDrawer::DrawDynamic(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& m) {
  DrawnRecord d;
  if (!NotaBeginRecordDraw(*this, cursor, dc, offset, m, kTagDyns, kDynamicSize, d)) return 1;
  const CSymbolCatalog& catalog = DynamicMarkCatalog();
  const int index = catalog.FindByTag(kTagDyns, MarkView(d.record).Code());
  if (index < 0) return 1;
  const int glyph = catalog.GetEntry(index)->glyph;
  GlyphMetrics glyphs(&m);
  const ColorRef old = dc.SetTextColor(d.colour);
  std::optional<MusicFontSelector> words;
  if (glyph >= kFirstWordGlyph) words.emplace(dc, kWordFont, m.deviceSpacing, d.colour, gdi::TRANSPARENT);
  const gdi::Size ink = glyphs.GetInkSize(&dc, glyph);
  // A mark set near the paper's edge is drawn whole, not cut by it.
  const Point at = OnPaper({d.box.left + m.deviceX, d.box.top + m.deviceY}, ink, m);
  const int left = at.x - m.deviceX, top = at.y - m.deviceY;
  {
    const DrawnObject drawn(*this, DrawnKind::kDynamic);
    glyphs.DrawGlyph(dc, left, top, glyph);
  }
  words.reset();
  dc.SetTextColor(old);
  return 1;
}

int CScoreDrawer::DrawHairpin(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& m) {
  DrawnRecord d;
  if (!NotaBeginRecordDraw(*this, cursor, dc, offset, m, kTagDyna, kHairpinSize, d)) return 1;
  const Rect& b = d.box;
  const int middle = (b.top + b.bottom) / 2;
  // The open end and the point.
  const bool cresc = PairView(d.record).Subtype() == kCrescendo;
  const int open = cresc ? b.right : b.left, point = cresc ? b.left : b.right;
  // The staff lines' weight: a pixel on the screen, no hairline on paper.
  const gdi::Pen old = dc.SelectPen({gdi::PenStyle::Solid, std::max(1, m.deviceUnit), d.colour});
  m.DrawLine(dc, open, b.top, point, middle);
  m.LineTo(dc, open, b.bottom);
  ReportDrawnOnStaff(DrawnKind::kHairpin, {b.left, b.top, b.right, b.bottom + 1}, m);
  if (m_showShapeHandles)
    for (const Point& h : {Point{open, b.top}, Point{point, middle}, Point{open, b.bottom}})
      m.FillRect(dc, {h.x - kHandleHalf, h.y - kHandleHalf, h.x + kHandleHalf, h.y + kHandleHalf}, d.colour);
  dc.SelectPen(old);
  return 1;
}

}  // namespace qv::notation
