#include <algorithm>
#include <optional>
#include <string>

#include <QList>
#include <QString>

#include "notation/draw/clef_drawing.h"
#include "notation/draw/dynamic_marks.h"
#include "notation/draw/score_drawer.h"
#include "notation/layout/curve_geometry.h"
#include "notation/metrics/clef_tables.h"
#include "notation/metrics/glyph_metrics.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "platform/gdi/music_font_selector.h"
#include "score/objects/symbol_catalog.h"
#include "score/objects/voice_handles.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/spanning.h"
#include "score/store/store_services.h"

namespace qv::notation {
using namespace dynamic_marks;

namespace {
// The glyph of a dynamic record, or -1 for a code the catalog lacks.
int DynamicGlyph(const std::uint8_t* record) {
  const CSymbolCatalog& catalog = DynamicMarkCatalog();
  const int index = catalog.FindByTag(kTagDyns, MarkView(record).Code());
  return index < 0 ? -1 : catalog.GetEntry(index)->glyph;
}

// The ink of letters in the context's font, from the pen at the start of
// their baseline; nothing when no letter has a glyph.
std::optional<Rect> LettersInk(gdi::DeviceContext& dc, const std::string& letters) {
  std::optional<Rect> ink;
  int pen = 0;
  for (const char32_t c : QString::fromStdString(letters).toUcs4()) {
    const std::optional<gdi::GlyphInk> g = dc.GetGlyphInk(c);
    if (!g) continue;
    const int x = pen + g->origin.x, y = -g->origin.y;
    const Rect r{x, y, x + static_cast<int>(g->blackBoxX), y + static_cast<int>(g->blackBoxY)};
    if (ink) ink->Union(*ink, r);
    else ink = r;
    pen += g->cellIncX;
  }
  return ink;
}

// Letters whose ink is `ink` from their pen, centred on the box, on a
// baseline the same depth below the box's middle whatever the letters, so
// that p, mf and sfz at one height read as one line: where their ink falls.
Rect LettersAt(const Rect& box, const Rect& ink, const StaffMetrics& m) {
  const int baseline = (box.top + box.bottom) / 2 + m.deviceSpacing * kBaselineBelowMiddleTenths / 10;
  const int origin = (box.left + box.right) / 2 - (ink.left + ink.right) / 2;
  return {origin + ink.left, baseline + ink.top, origin + ink.right, baseline + ink.bottom};
}
}  // namespace

std::optional<Rect> CScoreDrawer::DynamicInk(gdi::DeviceContext& dc, int glyph, const Rect& box,
                                             const StaffMetrics& m) {
  if (const std::string letters = NotaDynamicLetters(glyph); !letters.empty()) {
    MusicFontSelector font(dc, kMusicFontKind, m.nominalSize ? m.deviceNominalSpacing : m.deviceSpacing, 0,
                           gdi::TRANSPARENT);
    const std::optional<Rect> ink = LettersInk(dc, letters);
    if (!ink) return std::nullopt;
    return LettersAt(box, *ink, m);
  }
  GlyphMetrics glyphs(&m);
  std::optional<MusicFontSelector> words;
  if (glyph >= kFirstWordGlyph) words.emplace(dc, kWordFont, m.deviceSpacing, 0, gdi::TRANSPARENT);
  const gdi::Size ink = glyphs.GetInkSize(&dc, glyph);
  return Rect{box.left, box.top, box.left + ink.cx, box.top + ink.cy};
}

int CScoreDrawer::DrawDynamic(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& m) {
  DrawnRecord d;
  if (!NotaBeginRecordDraw(*this, cursor, dc, offset, m, kTagDyns, kDynamicSize, d)) return 1;
  const int glyph = DynamicGlyph(d.record);
  if (glyph < 0) return 1;
  // A dynamic set where the one before it on the staff still stands, as
  // a word after a long run of letters, moves right to keep clear of it by
  // more than a quarter space.
  if (const std::optional<Rect> ink = DynamicInk(dc, glyph, d.box, m)) {
    const StaffRecordView staff(GetStore(), cursor);
    const int before = staff.LastBefore(offset, [&](int at) {
      const std::uint8_t* r = staff.At(at, kDynamicSize);
      return r && StoTagIs(r, kTagDyns);
    });
    const int previous = before >= 0 ? DynamicGlyph(staff.At(before, kDynamicSize)) : -1;
    if (previous >= 0) {
      Rect box = GetRecordDeviceRect(cursor, before, m);
      box.Offset(-m.deviceX, -m.deviceY);
      const std::optional<Rect> other = DynamicInk(dc, previous, box, m);
      const int clear = m.deviceSpacing * 3 / 10;
      if (other && other->left < ink->left && other->right + clear > ink->left && other->top < ink->bottom &&
          ink->top < other->bottom)
        d.box.Offset(other->right + clear - ink->left, 0);
    }
  }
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
  MusicFontSelector font(dc, kMusicFontKind, m.nominalSize ? m.deviceNominalSpacing : m.deviceSpacing, d.colour,
                         gdi::TRANSPARENT);
  const std::optional<Rect> found = LettersInk(dc, letters);
  if (!found) return;
  const Rect& ink = *found;
  const Rect placed = LettersAt(d.box, ink, m);
  // A mark set near the paper's edge is drawn whole, not cut by it.
  const gdi::Size size{ink.right - ink.left, ink.bottom - ink.top};
  const Point at = OnPaper({placed.left + m.deviceX, placed.top + m.deviceY}, size, m);
  const int x = at.x - ink.left, y = at.y - ink.top;
  dc.TextOut(x, y, letters);
  ReportDrawnOnStaff(
      DrawnKind::kDynamic,
      {x + ink.left - m.deviceX, y + ink.top - m.deviceY, x + ink.right - m.deviceX, y + ink.bottom - m.deviceY}, m);
}

Rect CScoreDrawer::HairpinPastSlurs(int cursor, gdi::DeviceContext& dc, const Rect& b, const StaffMetrics& m) {
  const bool below = b.top + b.bottom > m.deviceHeight;
  // The band's half width and its rounding, then the quarter space.
  const int thickness = NotaCurveThickness(true, m), reach = (thickness + 1) / 2 + 1 + (m.deviceSpacing + 3) / 4;
  constexpr int kSamples = 32;
  int shift = 0;
  const StaffRecordView staff(GetStore(), cursor);
  for (int off = 0; off >= 0; off = staff.Next(off)) {
    const std::uint8_t* r = staff.At(off);
    std::int32_t q[8];
    if (!r || !StoTagIs(r, kTagSlur) || !NotaIsRecordVisible(dc, r[field::kFlags], Settings().editMode) ||
        !CurveDrawnPoints(cursor, off, m, q) || (q[3] + q[5] > q[1] + q[7]) != below)
      continue;
    std::int32_t p[8];
    for (int i = 0; i < 4; ++i) {
      const Point at = m.MapToDevice(q[2 * i], q[2 * i + 1]);
      p[2 * i] = at.x, p[2 * i + 1] = at.y;
    }
    const int from = std::max(b.left, p[0]), to = std::min(b.right, p[6]);
    for (int i = 0; from <= to && i <= kSamples; ++i) {
      const int y = NotaCurveYAtX(from + (to - from) * i / kSamples, p, thickness);
      shift = below ? std::max(shift, y + reach - b.top) : std::min(shift, y - reach - b.bottom);
    }
  }
  if (shift == 0) return b;
  // Never into the staff beside: a space off its lines (the heads on them
  // and their padding), narrowed down to half a space where the room is
  // short, else only as far as the room goes.
  const std::optional<int>& neighbour = below ? m_neighbourBelow : m_neighbourAbove;
  Rect moved = b;
  moved.Offset(0, shift);
  if (!neighbour) return moved;
  const int S = m.deviceSpacing;
  if (below && moved.bottom > *neighbour - S) {
    moved.bottom = *neighbour - S;
    if (moved.bottom - moved.top < S / 2) moved = b, moved.Offset(0, std::max(0, *neighbour - S - b.bottom));
  } else if (!below && moved.top < *neighbour + S) {
    moved.top = *neighbour + S;
    if (moved.bottom - moved.top < S / 2) moved = b, moved.Offset(0, std::min(0, *neighbour + S - b.top));
  }
  return moved;
}

int CScoreDrawer::DrawHairpin(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& m) {
  DrawnRecord d;
  // Outside the slurs on its side, as stored while its handles show.
  const auto place = [&](const Rect& box) { return m_showShapeHandles ? box : HairpinPastSlurs(cursor, dc, box, m); };
  if (!NotaBeginRecordDraw(*this, cursor, dc, offset, m, kTagDyna, kHairpinSize, d, place)) return 1;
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
