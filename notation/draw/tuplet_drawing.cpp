// Drawing a tuplet: its number (or ratio) and the bracket of the score's
// style, from the box the tuplet layout stored.

#include <algorithm>
#include <optional>
#include <string>

#include "notation/draw/score_drawer.h"
#include "notation/layout/curve_geometry.h"
#include "notation/layout/tuplet_layout.h"
#include "notation/layout/tuplet_records.h"
#include "notation/metrics/glyph_metrics.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "platform/gdi/music_font_selector.h"
#include "score/store/records.h"

namespace qv::notation {
namespace {

constexpr int kNumberFontKind = 2;
constexpr int kRoundThickness = 6;  // page units
constexpr int kHandleSize = 6, kHandleHalf = 3;

int LineY(int l, int y1, int r, int y2, int x) { return NotaInterpolateY(l, y1, r, y2, x); }

void Line(gdi::DeviceContext& dc, int x1, int y1, int x2, int y2) {
  dc.MoveTo(x1, y1);
  dc.LineTo(x2, y2);
}

constexpr int kStackSpaces = 3;  // line spacings per stacking level, as laid out

// How far the text's ink reaches above and below its baseline in the
// selected font.
struct InkReach {
  int above = 0, below = 0;
};
InkReach TextInk(gdi::DeviceContext& dc, const std::string& text) {
  InkReach r;
  for (char ch : text)
    if (const auto g = dc.GetGlyphInk(static_cast<unsigned char>(ch))) {
      r.above = std::max(r.above, g->origin.y);
      r.below = std::max(r.below, static_cast<int>(g->blackBoxY) - g->origin.y);
    }
  return r;
}

// The outer edge (page units, staff-relative) of the group's chords on the
// number's side: stem ends, beams and heads, and the marks stacked there;
// false without stems.
bool GroupEdge(const StaffRecordView& staff, int offset, bool below, int spacing, int staffHeight, int& edge) {
  const auto [first, last] = NotaTupletStems(staff, offset);
  if (first < 0) return false;
  edge = below ? -(1 << 30) : 1 << 30;
  for (int off = first; off >= 0 && off <= last; off = staff.Next(off)) {
    const std::uint8_t* r = staff.At(off, field::kStemSize);
    if (!r || !StoTagIs(r, kTagStem)) continue;
    edge = below ? std::max(edge, NotaStemMarksBottom({r, field::kStemSize}, spacing, staffHeight))
                 : std::min(edge, NotaStemMarksTop({r, field::kStemSize}, spacing));
  }
  return true;
}

}  // namespace

int CScoreDrawer::DrawTuplet(int cursor, gdi::DeviceContext& dc, int offset, const StaffMetrics& m) {
  const std::uint8_t* t = StaffRecordView(GetStore(), cursor).At(offset);
  if (!t || !StoTagIs(t, kTagTupl) || RecordSpan(t).size() < kTupletSize) return 1;
  const TupletView tuplet(t);
  const ColorRef colour = GetObjectColor(cursor, offset, m);
  const Rect16 stored = Rect16::FromRecord({t, kTupletSize});
  Rect box{stored.left, stored.top, stored.right, stored.bottom};
  m.MapRectToDevice(box);
  Rect onDevice = box;
  onDevice.Offset(m.deviceX, m.deviceY);
  onDevice.right = std::max(onDevice.right, onDevice.left + 1),
  onDevice.bottom = std::max(onDevice.bottom, onDevice.top + 1);
  const int S = m.deviceSpacing, U = std::max(1, m.deviceUnit);
  const int h = GlyphMetrics(&m).GetGlyphHeight(kTupletDigitGlyph, 1);
  const bool below = tuplet.IsBelow();
  int edge = 0;
  const bool grouped = GroupEdge(StaffRecordView(GetStore(), cursor), offset, below, m.pageSpacing, m.pageHeight, edge);
  // The bracket and number stand outside the marks of the notes, which may
  // be past the stored box: a repaint there draws them too.
  Rect reach = onDevice;
  if (grouped) {
    const int s = m.pageSpacing, out = s + kStackSpaces * tuplet.Level() * s;
    const int y = m.ScaleY(below ? edge + out : edge - out) + m.deviceY + (below ? 2 * S + h : -2 * S - h);
    reach.top = std::min(reach.top, y), reach.bottom = std::max(reach.bottom, y);
  }
  if (!dc.RectVisible(reach)) return 1;
  if (Settings().drawObjectFrames) NotaDrawObjectFrame(dc, onDevice, 0);
  MusicFontSelector font(dc, kNumberFontKind, S, colour, gdi::TRANSPARENT);
  const bool selected = (t[field::kFlags] & field::kFlagSelected) && !m_onPaper;
  const gdi::Pen oldPen = dc.SelectPen({gdi::PenStyle::Solid, 0, selected ? kSelectedColour : colour});
  dc.SetTextColor(colour);
  const int number = tuplet.Number(), base = tuplet.Replaced();
  const std::string text = NotaIsCustomTupletRatio({t, kTupletSize}) || Settings().tupletRatios
                               ? std::to_string(number) + ":" + std::to_string(base)
                               : std::to_string(number);
  const int textWidth = dc.GetTextExtent(text).cx;

  int style = Settings().tupletStyle & 7;
  if (style != kStyleRound && style != kStyleFlat && style != kStyleBeamed) style = kStyleNumberOnly;
  // A number over unbeamed notes or part of a beamed group does not show
  // which notes it holds: that group gets a bracket through its number.
  const bool partial = style == kStyleNumberOnly && NotaTupletNeedsBracket(StaffRecordView(GetStore(), cursor), offset);
  int L = box.left, R = box.right;
  int y1 = below ? box.top : box.top + S / 2 + h;
  int y2 = below ? box.bottom - S / 2 - h : box.bottom;
  if (style == kStyleFlat) {
    if (below) y1 = y2;
    else y2 = y1;
  } else if (below) {
    if (style != kStyleNumberOnly) y1 += S;
    if (style == kStyleRound) y1 -= S, y2 -= S;
  } else {
    y2 -= S;
    if (style == kStyleRound) y1 += S, y2 += S;
  }
  if (t[kTupletSlope] & kSlopeRightHigher) std::swap(y1, y2);
  // A bracket stands outside the staccatos and accents of its notes, its
  // hooks a quarter space clear of them.
  if ((style == kStyleFlat || style == kStyleBeamed) && grouped) {
    const int clear = m.ScaleY(edge) + (below ? S + S / 4 : -S - S / 4);
    const int shift = below ? std::max(0, clear - std::min(y1, y2)) : std::min(0, clear - std::max(y1, y2));
    y1 += shift, y2 += shift;
  }
  L += m.deviceX, R += m.deviceX, y1 += m.deviceY, y2 += m.deviceY;
  const int manualLeft = GetS16(t, kTupletManualLeft), manualRight = GetS16(t, kTupletManualRight);
  if (manualLeft || manualRight) {
    y1 = m.ScaleY(manualLeft) + m.deviceY, y2 = m.ScaleY(manualRight) + m.deviceY;
    if (style == kStyleFlat) y1 = y2 = below ? std::max(y1, y2) : std::min(y1, y2);
  }
  // The number's font is aligned on its centre.
  const int tx = (L + R) / 2;
  int ty = LineY(L, y1, R, y2, tx);
  const InkReach ink = TextInk(dc, text);
  const int ascent = dc.GetTextMetrics().ascent;
  const int dir = below ? -1 : 1;  // hooks point towards the notes
  std::optional<DrawnObject> bracket;
  bracket.emplace(*this, DrawnKind::kTupletBracket);
  switch (style) {
    case kStyleRound: {
      std::int32_t p[8] = {L, y1, 0, 0, 0, 0, R, y2};
      NotaComputeSlurBezier(L, y1, R, y2, below, p + 2, p + 4, true);
      const int thickness = std::max(1, m.mapping ? m.mapping->Scale(kRoundThickness) : kRoundThickness);
      NotaDrawThickCurve(&dc, p, thickness, true, NotaCurveTipWidth(m));
      const int middle = NotaCurveYAtX((L + R) / 2, p, thickness);
      ty = below ? middle : middle - S - h;
      break;
    }
    case kStyleFlat:
      for (int i = 0; i < U; ++i) {
        Line(dc, L + i, y1 + dir * S, L + i, y1 + dir * i);
        dc.LineTo(R - i, y2 + dir * i);
        dc.LineTo(R - i, y2 + dir * S);
      }
      ty = below ? y1 : y1 - S - h;
      break;
    case kStyleBeamed:
      for (int i = 0; i < U; ++i) {
        Line(dc, L + i, y1 + dir * S, L + i, y1);
        Line(dc, L, y1 + dir * i, R, y2 + dir * i);
        Line(dc, R - i, y2, R - i, y2 + dir * S);
      }
      if (!below) ty -= S + h;
      break;
    default: {
      // The number alone: its ink a space off the group's stems, beam or
      // heads, outside the staff's lines, further out by its level.
      if (manualLeft || manualRight || !grouped) {
        if (!below) ty -= S;
        break;
      }
      const int s = m.pageSpacing, out = kStackSpaces * tuplet.Level() * s;
      const int near = below ? std::max(edge + s, m.pageHeight + s / 2) + out : std::min(edge - s, -s / 2) - out;
      const int y = m.ScaleY(near) + m.deviceY;
      ty = (below ? y + ink.above : y - ink.below) - ascent;
      if (partial) {
        const int middle = ty + ascent + (ink.below - ink.above) / 2, hook = middle + dir * S / 2;
        const int gapLeft = tx - textWidth / 2 - S / 4, gapRight = tx + textWidth / 2 + S / 4;
        for (int i = 0; i < U; ++i) {
          Line(dc, L + i, hook, L + i, middle);
          Line(dc, L, middle + dir * i, gapLeft, middle + dir * i);
          Line(dc, gapRight, middle + dir * i, R, middle + dir * i);
          Line(dc, R - i, middle, R - i, hook);
        }
        y1 = y2 = middle;
      }
      break;
    }
  }
  if (m_dragState != 0 && style != kStyleFlat) {
    dc.Rectangle({L, y1 - kHandleHalf, L + kHandleSize, y1 - kHandleHalf + kHandleSize});
    dc.Rectangle({R - kHandleSize + 1, y2 - kHandleHalf, R + 1, y2 - kHandleHalf + kHandleSize});
  }
  bracket.reset();
  const DrawnObject drawn(*this, DrawnKind::kTupletNumber);
  dc.TextOut(tx, ty, text);
  dc.SelectPen(oldPen);
  return 1;
}

}  // namespace qv::notation
