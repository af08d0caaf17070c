/*
 * Draws a metronome mark as a small note followed by an equals sign and a number. The record's
 * entry point checks the record and unpacks its code and count, then hands them to a routine that
 * needs only a box, so it can draw without a record. That routine works from left to right, moving
 * x past each piece it has drawn.
 */
#include <string>
#include "notation/draw/clef_drawing.h"
#include "notation/draw/metronome_marks.h"
#include "notation/draw/score_drawer.h"
#include "notation/metrics/chord_glyphs.h"
#include "notation/metrics/clef_tables.h"
#include "notation/metrics/glyph_metrics.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/palette_set.h"
#include "notation/metrics/staff_access.h"
#include "platform/gdi/music_font_selector.h"
#include "score/objects/typed_handles.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/store_services.h"

namespace qv::notation {
using namespace metronome_marks;

int CScoreDrawer::DrawMetronomeMark(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& m) {
  DrawnRecord d;
  if (!NotaBeginRecordDraw(*this, cursor, dc, offset, m, kTagTemk, kTemkSize, d)) return 1;
  const MetronomeView mark(d.record);
  const DrawnObject drawn(*this, DrawnKind::kTempo);
  DrawTempoMarkIn(dc, m, d.box, mark.Code(), static_cast<std::int16_t>(mark.Count()), d.colour);
  return 1;
}

void CScoreDrawer::DrawTempoMarkIn(gdi::DeviceContext& dc, const StaffMetrics& m, const Rect& b, int code, int number,
                                   ColorRef colour) {
  // Value bits of zero fall back to a quarter note.
  const int value = (code & kValueMask) ? code & kValueMask : kQuarterCode;
  const int dots = (code >> kDotShift) & kDotMask;
  GlyphMetrics glyphs(&m);
  const ColorRef old = dc.SetTextColor(colour);
  // A note standing on the box's bottom, its stem up to the top.
  const int head = NotaHeadGlyph(value, false), flag = NotaFlagGlyph(value, false);
  const gdi::Size headSize = glyphs.GetInkSize(&dc, head);
  glyphs.DrawGlyph(dc, b.left, b.bottom - headSize.cy, head);
  int x = b.left + headSize.cx;
  if (value > 2) {  // breves and whole notes have no stem
    const gdi::Pen pen = dc.SelectPen({gdi::PenStyle::Solid, 1, colour});
    // The stem runs along the head's right edge, from the middle of the head to the top of the
    // box, so the box height sets its length.
    m.DrawLine(dc, x - 1, b.bottom - headSize.cy / 2, x - 1, b.top);
    dc.SelectPen(pen);
    if (flag != kNoGlyph) {
      glyphs.DrawGlyph(dc, x - 1, b.top, flag);
      x += glyphs.GetInkSize(&dc, flag).cx;
    }
  }
  const int dotSize = glyphs.GetInkSize(&dc, kGlyphDot).cx;
  // Each dot takes two dot widths, a gap and then the dot. With dotSize 4 and two dots, they stand
  // at x + 4 and x + 12, and x then moves on by 16 plus half a space.
  for (int i = 0; i < dots; ++i)
    glyphs.DrawGlyph(dc, x + dotSize + 2 * i * dotSize, b.bottom - headSize.cy / 2 - dotSize / 2, kGlyphDot);
  x += dots * 2 * dotSize + m.deviceSpacing / 2;
  {
    // The block ends the font selector before the old text colour is put back.
    MusicFontSelector font(dc, kWordFont, m.deviceSpacing, colour, gdi::TRANSPARENT);
    const std::string text = "= " + std::to_string(number);
    const gdi::Size size = dc.GetTextExtent(text);
    // TextOut gets device coordinates, so the staff position is added here and not in the glyph
    // and line calls above.
    dc.TextOut(x + m.deviceX, b.bottom - size.cy + m.deviceY, text);
  }
  dc.SetTextColor(old);
}

}  // namespace qv::notation
