#include <algorithm>
#include <optional>
#include <string>

#include <QList>
#include <QString>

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
  const ColorRef old = dc.SetTextColor(d.colour);
  if (const std::string letters = NotaDynamicLetters(glyph); !letters.empty()) {
    DrawDynamicLetters(dc, letters, d, m);
    dc.SetTextColor(old);
    return 1;
  }
  GlyphMetrics glyphs(&m);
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

void CScoreDrawer::DrawDynamicLetters(gdi::DeviceContext& dc, const std::string& letters, const DrawnRecord& d,
                                      const StaffMetrics& m) {
  // Every dynamic in the music font's letters, centred on its box, on a
  // baseline the same depth below the box's middle whatever the letters, so
  // that p, mf and sfz at one height read as one line.
  MusicFontSelector font(dc, kMusicFontKind, m.nominalSize ? m.deviceNominalSpacing : m.deviceSpacing, d.colour,
                         gdi::TRANSPARENT);
  Rect ink{0, 0, 0, 0};
  bool any = false;
  int pen = 0;
  for (const char32_t c : QString::fromStdString(letters).toUcs4()) {
    const std::optional<gdi::GlyphInk> g = dc.GetGlyphInk(c);
    if (!g) continue;
    const int x = pen + g->origin.x, y = -g->origin.y;
    const Rect r{x, y, x + static_cast<int>(g->blackBoxX), y + static_cast<int>(g->blackBoxY)};
    ink = any ? Rect{std::min(ink.left, r.left), std::min(ink.top, r.top), std::max(ink.right, r.right),
                     std::max(ink.bottom, r.bottom)}
              : r;
    any = true;
    pen += g->cellIncX;
  }
  if (!any) return;
  const int middle = (d.box.top + d.box.bottom) / 2;
  const int baseline = middle + m.deviceSpacing * kBaselineBelowMiddleTenths / 10;
  const int origin = (d.box.left + d.box.right) / 2 - (ink.left + ink.right) / 2;
  // A mark set near the paper's edge is drawn whole, not cut by it.
  const gdi::Size size{ink.right - ink.left, ink.bottom - ink.top};
  const Point at = OnPaper({origin + ink.left + m.deviceX, baseline + ink.top + m.deviceY}, size, m);
  const int x = at.x - ink.left, y = at.y - ink.top;
  dc.TextOut(x, y, letters);
  ReportDrawnOnStaff(
      DrawnKind::kDynamic,
      {x + ink.left - m.deviceX, y + ink.top - m.deviceY, x + ink.right - m.deviceX, y + ink.bottom - m.deviceY}, m);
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
