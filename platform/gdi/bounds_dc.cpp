/*
 * Passes drawing calls on to an inner device context and gathers in m_bounds the box of the pixels
 * they mark. It keeps its own copy of the pen, brush, position and clip, because the boxes are
 * worked out from these before a call is forwarded. Boxes meet in Add, which applies the clip and
 * joins them. White fills count as background and add nothing.
 */
#include "platform/gdi/bounds_dc.h"

#include <QChar>
#include <QList>
#include <QString>
#include <algorithm>
#include <array>
#include <cmath>

namespace qv::gdi {
namespace {

constexpr ColorRef kWhite = 0xFFFFFF;
// Steps along each cubic of a curve: enough for a box within a pixel of
// the drawn curve at page sizes.
constexpr int kCurveSteps = 32;

// A pen of width 0 or 1 draws one pixel wide.
int PenWidth(const Pen& pen) { return std::max(1, pen.width); }

}  // namespace

// Selecting and moving return what they replace, so a passing default value is set to read the
// present state, and the old value is set again at once.
BoundsDC::BoundsDC(DeviceContext& inner) : m_inner(inner) {
  // The inner context's pen and brush, put back as found.
  m_pen = m_inner.SelectPen({});
  m_inner.SelectPen(m_pen);
  m_brush = m_inner.SelectBrush({});
  m_inner.SelectBrush(m_brush);
  m_position = m_inner.MoveTo(0, 0);
  m_inner.MoveTo(m_position.x, m_position.y);
}

// Right and bottom are exclusive. Sides are put in order first, as callers may pass mirrored
// boxes; then a box from 5 to 20 under a clip from 0 to 10 counts as 5 to 10. Boxes that are empty
// or wholly clipped leave the bounds untouched.
void BoundsDC::Add(Rect r) {
  r.Normalize();
  if (m_clip && !r.Intersect(r, *m_clip)) return;
  if (r.IsEmpty()) return;
  if (!m_bounds) m_bounds = r;
  else m_bounds->Union(*m_bounds, r);
}

void BoundsDC::AddLine(Point from, Point to) {
  if (m_pen.style == PenStyle::Null) return;
  const int w = PenWidth(m_pen);
  if (w == 1) {
    // The added 1 takes in the last pixel: a line from (2,3) to (8,3) gives 2,3,9,4. Without it a
    // level line would have no height and Add would drop it.
    Add({std::min(from.x, to.x), std::min(from.y, to.y), std::max(from.x, to.x) + 1, std::max(from.y, to.y) + 1});
    return;
  }
  // Flat caps: a wide line grows across itself only, half its width to
  // each side.
  const double dx = to.x - from.x, dy = to.y - from.y, length = std::hypot(dx, dy);
  // The vector across the line, half the pen width long. For (0,0) to (10,0) and width 4 it is
  // (0,2), so the box is 0,-2,10,2.
  const double nx = -dy / length * w / 2, ny = dx / length * w / 2;
  double left = from.x, top = from.y, right = left, bottom = top;
  for (const Point& p : {from, to})
    for (const double side : {-1.0, 1.0}) {
      const double x = p.x + side * nx, y = p.y + side * ny;
      left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
  Add({static_cast<int>(std::floor(left)), static_cast<int>(std::floor(top)), static_cast<int>(std::ceil(right)),
       static_cast<int>(std::ceil(bottom))});
}

// Returns the inner context's former pen, so callers can restore it through this class and keep
// the copy in step.
Pen BoundsDC::SelectPen(const Pen& pen) {
  m_pen = pen;
  return m_inner.SelectPen(pen);
}

Brush BoundsDC::SelectBrush(const Brush& brush) {
  m_brush = brush;
  return m_inner.SelectBrush(brush);
}

Point BoundsDC::MoveTo(int x, int y) {
  m_position = {x, y};
  return m_inner.MoveTo(x, y);
}

void BoundsDC::LineTo(int x, int y) {
  // A line to the current position adds no box but is still forwarded.
  if (m_position.x != x || m_position.y != y) AddLine(m_position, {x, y});
  m_position = {x, y};
  m_inner.LineTo(x, y);
}

void BoundsDC::Rectangle(const Rect& r) {
  // Without a pen, a null or white brush leaves no mark to count; a visible outline counts
  // whatever the brush.
  if (m_pen.style != PenStyle::Null || (!m_brush.null && m_brush.color != kWhite)) Add(r);
  m_inner.Rectangle(r);
}

void BoundsDC::FillSolidRect(const Rect& r, ColorRef color) {
  // White neither extends the bounds nor takes away what was gathered before.
  if (color != kWhite) Add(r);
  m_inner.FillSolidRect(r, color);
}

void BoundsDC::Ellipse(const Rect& r) {
  if (m_pen.style != PenStyle::Null || (!m_brush.null && m_brush.color != kWhite)) Add(r);
  m_inner.Ellipse(r);
}

void BoundsDC::Polygon(const Point* points, int count) {
  if (count >= 2) {
    Rect r{points[0].x, points[0].y, points[0].x, points[0].y};
    for (int i = 1; i < count; ++i)
      r = {std::min(r.left, points[i].x), std::min(r.top, points[i].y), std::max(r.right, points[i].x),
           std::max(r.bottom, points[i].y)};
    // The outline's pixels lie on the last row and column too.
    r.right += 1, r.bottom += 1;
    // Half the width is rounded down, so widths 1 and 3 add 0 and 1. Points spanning 0,0 to 10,5
    // give 0,0,11,6, and a pen of 4 widens that to -2,-2,13,8.
    if (m_pen.style != PenStyle::Null) r.Inflate(PenWidth(m_pen) / 2, PenWidth(m_pen) / 2);
    Add(r);
  }
  m_inner.Polygon(points, count);
}

void BoundsDC::Polyline(const Point* points, int count) {
  // One box per segment, so the clip cuts each on its own; a joint box could count an area that no
  // segment touches.
  for (int i = 1; i < count; ++i) AddLine(points[i - 1], points[i]);
  if (count > 0) m_position = points[count - 1];
  m_inner.Polyline(points, count);
}

void BoundsDC::PolyBezier(const Point* points, int count) {
  // Needs a start point plus three points per cubic, so counts of 4, 7 or 10 qualify. Other counts
  // are only forwarded.
  if (count >= 4 && (count - 1) % 3 == 0 && m_pen.style != PenStyle::Null) {
    double left = points[0].x, top = points[0].y, right = left, bottom = top;
    for (int i = 0; i + 3 < count; i += 3) {
      const Point* p = points + i;
      // Starts at 1 because t = 0 is the start point or the end of the previous cubic, both
      // already counted.
      for (int k = 1; k <= kCurveSteps; ++k) {
        const double t = static_cast<double>(k) / kCurveSteps, s = 1 - t;
        // Samples the curve because control points usually lie off it: with heights 0, 10, 10, 0
        // the weights at t = 0.5 are 1/8, 3/8, 3/8, 1/8 and the curve peaks at 7.5, not 10.
        const std::array<double, 4> w{s * s * s, 3 * s * s * t, 3 * s * t * t, t * t * t};
        const double x = w[0] * p[0].x + w[1] * p[1].x + w[2] * p[2].x + w[3] * p[3].x;
        const double y = w[0] * p[0].y + w[1] * p[1].y + w[2] * p[2].y + w[3] * p[3].y;
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
    const double half = PenWidth(m_pen) / 2.0;
    Add({static_cast<int>(std::floor(left - half)), static_cast<int>(std::floor(top - half)),
         static_cast<int>(std::ceil(right + half)) + 1, static_cast<int>(std::ceil(bottom + half)) + 1});
  }
  m_inner.PolyBezier(points, count);
}

void BoundsDC::PatBlt(int x, int y, int width, int height, std::uint32_t rop) {
  // A negative width or height gives a mirrored box, which Add puts in order.
  if (rop != WHITENESS) Add({x, y, x + width, y + height});
  m_inner.PatBlt(x, y, width, height, rop);
}

void BoundsDC::InvertRect(const Rect& r) {
  Add(r);
  m_inner.InvertRect(r);
}

void BoundsDC::StretchDIBits(const Rect& dest, const Rect& source, const DibView& dib, std::uint32_t rop) {
  // The whole target counts; the image's own pixels are not examined, so white ones extend the
  // bounds too.
  Add(dest);
  m_inner.StretchDIBits(dest, source, dib, rop);
}

void BoundsDC::SetDIBitsToDevice(int x, int y, int width, int height, int sx, int sy, const DibView& dib) {
  Add({x, y, x + width, y + height});
  m_inner.SetDIBitsToDevice(x, y, width, height, sx, sy, dib);
}

// Measures the ink of the glyphs, not the text cell, so blanks at either end and unused line
// height do not widen the bounds. Text without any ink adds nothing.
void BoundsDC::AddText(int x, int y, std::string_view text, const Rect* clip) {
  const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // Whole code points, so that a character made of two UTF-16 units is looked up as one glyph.
  const QList<uint> chars = s.toUcs4();
  if (chars.isEmpty()) return;
  const unsigned align = m_inner.GetTextAlign();
  const TextMetrics tm = m_inner.GetTextMetrics();
  const int width = m_inner.GetTextExtent(text).cx;
  const Point origin = AlignedTextOrigin(align, x, y, width, tm);
  const int left = origin.x, baseline = origin.y;
  std::optional<Rect> ink;
  for (qsizetype i = 0; i < chars.size(); ++i) {
    const char32_t ch = chars[i];
    if (QChar::isSpace(ch)) continue;
    const std::optional<GlyphInk> glyph = m_inner.GetGlyphInk(ch);
    if (!glyph) continue;
    // The pen position is the extent of all the characters before this one, measured as one
    // string; the first character starts at the left edge.
    const int pen =
        left +
        (i ? m_inner.GetTextExtent(QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.data()), i).toStdString())
                 .cx
           : 0);
    // The glyph origin is measured upwards from the baseline, hence the subtraction: baseline 100,
    // origin 12 and a black box 15 high give rows 88 to 103.
    const int gl = pen + glyph->origin.x, gt = baseline - glyph->origin.y;
    const Rect g{gl, gt, gl + static_cast<int>(glyph->blackBoxX), gt + static_cast<int>(glyph->blackBoxY)};
    if (!ink) ink = g;
    else ink->Union(*ink, g);
  }
  if (!ink) return;
  if (clip && !ink->Intersect(*ink, *clip)) return;
  Add(*ink);
}

void BoundsDC::TextOut(int x, int y, std::string_view text) {
  AddText(x, y, text, nullptr);
  m_inner.TextOut(x, y, text);
}

void BoundsDC::ExtTextOut(int x, int y, unsigned options, const Rect* clip, std::string_view text) {
  // The rectangle limits the ink only when ETO_CLIPPED is set; otherwise it is just passed on.
  AddText(x, y, text, (options & ETO_CLIPPED) ? clip : nullptr);
  m_inner.ExtTextOut(x, y, options, clip, text);
}

void BoundsDC::SetClipRect(const std::optional<Rect>& clip) {
  // Applies to boxes added from now on; bounds already gathered are not cut back. An empty
  // optional lifts the limit.
  m_clip = clip;
  m_inner.SetClipRect(clip);
}

}  // namespace qv::gdi
