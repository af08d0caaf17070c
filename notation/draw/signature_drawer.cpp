#include <algorithm>
#include <string>
#include "notation/draw/clef_drawing.h"
#include "notation/draw/signature_records.h"
#include "notation/metrics/clef_tables.h"
#include "notation/metrics/glyph_metrics.h"
#include "score/objects/measure_walkers.h"
#include "score/store/cursors.h"
#include "score/store/record_fields.h"
#include "score/store/respace.h"
#include "score/store/signatures.h"

namespace qv::notation {
using namespace signature_records;

int CScoreDrawer::DrawKeySignature(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& m) {
  DrawnRecord d;
  if (!NotaBeginRecordDraw(*this, cursor, dc, offset, m, kTagKysg, kKeySize, d)) return 1;
  const std::uint8_t* r = d.record;
  const DrawnObject drawn(*this, DrawnKind::kKeySignature);
  GlyphMetrics glyphs(&m);
  const ColorRef old = dc.SetTextColor(d.colour);
  const int clef = r[kysg_field::kClef], kind = r[kysg_field::kKind];
  // Each accidental stands where the layout put it in page units, scaled
  // into the device box: advances rounded at the device size would add up
  // past the box at small zooms and run into what follows the key.
  const int pageWidth = GetS16(r, record_field::kBoxRight) - GetS16(r, record_field::kBox);
  const int deviceWidth = d.box.right - d.box.left;
  int page = 0;
  auto deviceX = [&] {
    if (pageWidth <= 0) return d.box.left + page;
    return d.box.left + static_cast<int>((std::int64_t{page} * deviceWidth + pageWidth / 2) / pageWidth);
  };
  auto draw = [&](int glyph, int rowKind, int from, int count, int advance, int raiseNum, int raiseDen) {
    const KeyRow& row = NotaKeyRow(rowKind, clef);
    from = std::clamp(from, 0, kMaxKeyCount);
    count = std::clamp(count, 0, kMaxKeyCount - from);
    const int ink = glyphs.GetInkHeight(&dc, glyph);
    for (int i = from; i < from + count; ++i) {
      glyphs.DrawGlyph(dc, deviceX(), m.StepToY(row[static_cast<std::size_t>(i)], 1) - ink * raiseNum / raiseDen,
                       glyph);
      page += advance;
    }
  };
  // The page advances the box was laid out with.
  const int nw = glyphs.GetGlyphWidth(kGlyphNatural, 0);
  draw(kGlyphNatural, r[kysg_field::kPreviousKind], kind == r[kysg_field::kPreviousKind] ? r[kysg_field::kCount] : 0,
       r[kysg_field::kNaturals], nw + nw / 2, 1, 2);
  if (kind == kKeySharps) draw(kGlyphSharp, kind, 0, r[kysg_field::kCount], glyphs.GetGlyphWidth(kGlyphSharp, 0), 1, 2);
  else draw(kGlyphFlat, kind, 0, r[kysg_field::kCount], glyphs.GetGlyphWidth(kGlyphFlat, 0), 2, 3);
  dc.SetTextColor(old);
  return 1;
}

int CScoreDrawer::DrawTimeSignature(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& m) {
  DrawnRecord d;
  if (!NotaBeginRecordDraw(*this, cursor, dc, offset, m, kTagTmsg, kTimeSize, d)) return 1;
  const DrawnObject drawn(*this, DrawnKind::kTimeSignature);
  GlyphMetrics glyphs(&m);
  const ColorRef old = dc.SetTextColor(d.colour);
  const int numerator = d.record[tmsg_field::kNumerator], denominator = d.record[tmsg_field::kDenominator];
  const int hd = m.deviceHeight;
  if (numerator == 0) {
    const int glyph = denominator == 4 ? kGlyphCommonTime : kGlyphCutTime;
    glyphs.DrawGlyph(dc, d.box.left, (hd - glyphs.GetInkHeight(&dc, glyph)) / 2, glyph);
  } else {
    // The music font's digits, each number centred in its half of the staff
    // and its digits set a quarter space apart by their ink.
    const int centre = (d.box.left + d.box.right) / 2, half = hd / 2;
    auto number = [&](int value, int top) {
      const std::string text = std::to_string(value);
      const int gap = m.deviceSpacing / 4;
      int width = static_cast<int>(text.size() - 1) * gap;
      for (char c : text) width += glyphs.GetInkWidth(&dc, kGlyphTimeDigitBase + (c - '0'));
      int x = centre - width / 2;
      for (char c : text) {
        const int id = kGlyphTimeDigitBase + (c - '0');
        glyphs.DrawGlyph(dc, x, top + (half - glyphs.GetInkHeight(&dc, id)) / 2, id);
        x += glyphs.GetInkWidth(&dc, id) + gap;
      }
    };
    number(numerator, 0);
    number(denominator, half);
  }
  dc.SetTextColor(old);
  return 1;
}

}  // namespace qv::notation
