// The clef drawer.

#include <algorithm>

#include "notation/draw/clef_drawing.h"
#include "notation/metrics/clef_tables.h"
#include "notation/metrics/glyph_metrics.h"
#include "score/store/cursors.h"
#include "score/store/record_fields.h"
#include "score/store/signatures.h"
#include "score/store/store_services.h"

namespace qv::notation {
namespace {

constexpr int kGlyphSmallEight = 86;

}  // namespace

// Draws one clef record in staff-relative device units and returns 1 even when there is nothing to
// draw. The early exit comes before the text colour changes, so it has nothing to restore.
int CScoreDrawer::DrawClef(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& m) {
  DrawnRecord d;
  if (!NotaBeginRecordDraw(*this, cursor, dc, offset, m, kTagClef, ClefView::kSize, d)) return 1;
  const DrawnObject drawn(*this, DrawnKind::kClef);
  GlyphMetrics glyphs(&m);
  const int code = d.record[clef_field::kCode];
  const ClefGlyph& clef = NotaClefGlyph(code);
  const int hd = m.deviceHeight;
  // Integer division truncates towards zero, so the 50 added for rounding takes the sign of
  // topPercent: with hd 40 and -12 percent, (-480 - 50) / 100 gives -5, where +50 would give -4.
  const int ink = glyphs.GetInkHeight(&dc, clef.glyph);
  // A staff of other than five lines centres its clef.
  const int y = m.nominalSize ? (hd - ink) / 2 : (hd * clef.topPercent + (clef.topPercent < 0 ? -50 : 50)) / 100;
  const ColorRef old = dc.SetTextColor(d.colour);
  glyphs.DrawGlyph(dc, d.box.left, y, clef.glyph);
  const gdi::Size eight = glyphs.GetInkSize(&dc, kGlyphSmallEight);
  const int centred = d.box.left + (glyphs.GetInkWidth(&dc, clef.glyph) - eight.cx) / 2;
  // Only the masked code picks the small eight's place; the glyph lookup above takes the unmasked
  // code.
  switch (code & clef_field::kCodeMask) {
    case 6:
      // Above the clef, clear of its curl.
      glyphs.DrawGlyph(dc, centred, y - eight.cy, kGlyphSmallEight);
      break;
    case 8:
      glyphs.DrawGlyph(dc, centred, d.box.top, kGlyphSmallEight);
      break;
    // Subtracting the ink size keeps the eight inside the box's bottom right corner.
    case 7:
    case 9:
      glyphs.DrawGlyph(dc, d.box.right - eight.cx, d.box.bottom - eight.cy, kGlyphSmallEight);
      break;
    default:
      break;
  }
  dc.SetTextColor(old);
  return 1;
}

}  // namespace qv::notation
