#include <algorithm>
#include <vector>
#include "notation/draw/clef_drawing.h"
#include "notation/draw/line_marks.h"
#include "notation/draw/score_drawer.h"
#include "notation/metrics/clef_tables.h"
#include "notation/metrics/glyph_metrics.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/staff_access.h"
#include "platform/gdi/music_font_selector.h"
#include "score/objects/symbol_catalog.h"
#include "score/objects/typed_handles.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/spanning.h"
#include "score/store/store_services.h"

namespace qv::notation {
using namespace line_marks;

int CScoreDrawer::DrawTechniqueMark(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& m) {
  Activate();
  const std::uint8_t* r = offset >= 0 ? StaffRecordView(GetStore(), cursor).At(offset, kMarkSize) : nullptr;
  if (!r) return 0;
  const RecordTag tag = RecordTag::Of(r);
  const Rect device = GetRecordDeviceRect(cursor, offset, m);
  if (!dc.RectVisible(device)) return 1;
  if (Settings().drawObjectFrames) NotaDrawObjectFrame(dc, device, Get16(r, record_field::kXOffset));
  int subtype = MarkView(r).Code();
  if (tag == kTagFing && Settings().rehearsalLetters) subtype += kRehearsalLetterShift;
  const CSymbolCatalog& catalog = TechniqueMarkCatalog();
  const SymbolGroupEntry* entry = catalog.GetEntry(catalog.FindByTag(tag, subtype));
  if (!entry) return 0;
  const ColorRef colour = GetObjectColor(cursor, offset, m);
  const DrawnObject drawn(*this, tag == kTagPedl ? DrawnKind::kPedal : DrawnKind::kTechnique);
  const ColorRef old = dc.SetTextColor(colour);
  GlyphMetrics glyphs(&m);
  glyphs.DrawGlyph(dc, device.left - m.deviceX, device.top - m.deviceY, entry->glyph);
  dc.SetTextColor(old);
  return 1;
}

int CScoreDrawer::DrawLineMark(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& m) {
  Activate();
  const StaffRecordView view(GetStore(), cursor);
  const std::uint8_t* r = offset >= 0 ? view.At(offset, kLineStartSize) : nullptr;
  if (!r) return 0;
  const RecordTag tag = RecordTag::Of(r);
  const Rect device = GetRecordDeviceRect(cursor, offset, m);
  if (!dc.RectVisible(device)) return 1;
  if (Settings().drawObjectFrames) NotaDrawObjectFrame(dc, device, 0);
  const CSymbolCatalog& catalog = LineMarkCatalog();
  const SymbolGroupEntry* entry = catalog.GetEntry(catalog.FindByTag(tag, LineStartView(r).Style()));
  // Only a mark of its start and one end in this staff is drawn here.
  if (!entry || StoSpanParts(GetStore(), cursor, offset).size() != 2) return 0;
  const Rect R{device.left - m.deviceX, device.top - m.deviceY, device.right - m.deviceX, device.bottom - m.deviceY};
  const ColorRef colour = GetObjectColor(cursor, offset, m);
  const DrawnObject drawn(*this, DrawnKind::kLineMark);
  GlyphMetrics glyphs(&m);
  const ColorRef oldText = dc.SetTextColor(colour);
  int w = 0;
  if (entry->glyph < kFirstWordGlyph) {
    glyphs.DrawGlyph(dc, R.left, R.top, entry->glyph);
    w = glyphs.GetInkWidth(&dc, entry->glyph);
  } else {
    MusicFontSelector font(dc, kWordFont, m.deviceSpacing, colour, gdi::TRANSPARENT);
    glyphs.DrawGlyph(dc, R.left, R.top, entry->glyph);
    w = glyphs.GetInkWidth(&dc, entry->glyph);
  }
  dc.SetTextColor(oldText);
  const bool ottava = tag == kTagAll8;
  // The words' lines are guides: on screen in Hidden Symbols or Edit Shape only.
  const std::uint32_t mode = Settings().editMode;
  if (!ottava && (dc.IsPrinting() || !(mode & (kModeHiddenSymbols | kModeEditShape)))) return 1;
  const int y = (R.top + R.bottom) / 2;
  // The end's hook turns toward the staff; an ottava's is a space long, as
  // engraved, a guide's reaches the box's edge.
  const bool overStaff = GetS16(r, record_field::kBox + 2) < 0;
  const int hookEnd = ottava ? y + (overStaff ? m.deviceSpacing : -m.deviceSpacing) : overStaff ? R.bottom : R.top;
  const ColorRef lineColour = !ottava && colour == Settings().normal ? Settings().secondObject : colour;
  const int x0 = R.left + m.deviceSpacing + w;
  if (x0 < R.right) {
    // The printed ottava line at the staff lines' weight (a hairline on paper
    // reads as a guide); the words' guides stay hairlines.
    const gdi::Pen old = dc.SelectPen({gdi::PenStyle::Dash, ottava ? std::max(1, m.deviceUnit) : 0, lineColour});
    m.DrawLine(dc, x0, y, R.right, y);
    // An ottava's hook is solid: a dash pattern would break a line that short.
    if (ottava) dc.SelectPen({gdi::PenStyle::Solid, std::max(1, m.deviceUnit), lineColour});
    m.LineTo(dc, R.right, hookEnd);
    dc.SelectPen(old);
  }
  return 1;
}

int CScoreDrawer::DrawPedalLine(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& m) {
  DrawnRecord d;
  if (!NotaBeginRecordDraw(*this, cursor, dc, offset, m, kTagPedd, kPedalStartSize, d)) return 0;
  const int style = PedalStartView(d.record).Style();
  if (style != kPedalNotched && style != kPedalSlanted) return 0;
  const DrawnObject drawn(*this, DrawnKind::kPedal);
  const Rect& b = d.box;
  // The staff lines' weight: a pixel on the screen, no hairline on paper.
  const gdi::Pen old = dc.SelectPen({gdi::PenStyle::Solid, std::max(1, m.deviceUnit), d.colour});
  m.DrawLine(dc, b.left, b.top, b.left, b.bottom);
  if (style == kPedalSlanted) {
    m.LineTo(dc, b.right, b.top);
    m.LineTo(dc, b.right, b.bottom);
  } else {
    // A release notch at every point between the first and the last part.
    const StaffRecordView view(GetStore(), cursor);
    const std::vector<int> parts = StoSpanParts(GetStore(), cursor, offset);
    std::vector<int> points;
    for (std::size_t n = 1; n < parts.size(); ++n)
      if (const std::uint8_t* p = view.At(parts[n], kPedalEndSize)) points.push_back(PedalPartView(p).Offset());
    const int half = (b.bottom - b.top) / 2;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
      const Point at = m.MapToDevice(points[i], 0);
      const Point origin = m.MapToDevice(0, 0);
      const int x = b.left + at.x - origin.x;
      m.LineTo(dc, x - m.deviceSpacing, b.bottom);
      m.LineTo(dc, x, b.bottom - half);
      m.LineTo(dc, x + m.deviceSpacing, b.bottom);
    }
    m.LineTo(dc, b.right, b.bottom);
    m.LineTo(dc, b.right, b.top);
  }
  dc.SelectPen(old);
  return 1;
}

}  // namespace qv::notation
