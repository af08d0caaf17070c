/*
 * Draws one tempo word as a single glyph at the top left of its box. Record, box and colour come
 * from NotaBeginRecordDraw, and the result is 1 whether or not anything was drawn.
 */
#include <algorithm>
#include "notation/draw/clef_drawing.h"
#include "notation/draw/score_drawer.h"
#include "notation/draw/tempo_words.h"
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
using namespace tempo_words;

int CScoreDrawer::DrawTempoWord(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& m) {
  DrawnRecord d;
  if (!NotaBeginRecordDraw(*this, cursor, dc, offset, m, kTagTemp, kTempoSize, d)) return 1;
  const DrawnObject drawn(*this, DrawnKind::kTempo);
  GlyphMetrics glyphs(&m);
  const ColorRef old = dc.SetTextColor(d.colour);
  {
    // The inner block ends the font selector's life before the old text colour is put back.
    MusicFontSelector font(dc, kWordFont, m.deviceSpacing, d.colour, gdi::TRANSPARENT);
    // Code 3 draws glyph 1002, while 0 or 9 falls back to 1000.
    glyphs.DrawGlyph(dc, d.box.left, d.box.top, TempoGlyph(TempoWordView(d.record).Code()));
  }
  dc.SetTextColor(old);
  return 1;
}

}  // namespace qv::notation
