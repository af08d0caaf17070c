#pragma once

// The device context the drawing code draws with. Coordinates are device
// pixels (no mapping modes: scaling is the caller's), shifted by the viewport
// origin. Fonts, pens and brushes are selected by value; each Select returns
// what it replaced so the caller can put it back.

#include <optional>
#include <string>
#include <string_view>

#include "platform/gdi/gdi_types.h"

namespace qv::gdi {

class DeviceContext {
 public:
  virtual ~DeviceContext() = default;

  // State.
  virtual Pen SelectPen(const Pen& pen) = 0;
  virtual Brush SelectBrush(const Brush& brush) = 0;
  // Returns the previous font description.
  virtual LogFont SelectFont(const LogFont& font) = 0;
  virtual const LogFont& CurrentFont() const = 0;
  virtual ColorRef SetTextColor(ColorRef color) = 0;
  virtual ColorRef GetTextColor() const = 0;
  virtual ColorRef SetBkColor(ColorRef color) = 0;
  virtual int SetBkMode(int mode) = 0;
  virtual unsigned SetTextAlign(unsigned align) = 0;
  virtual unsigned GetTextAlign() const = 0;
  virtual int SetROP2(int mode) = 0;
  virtual Point SetViewportOrg(Point origin) = 0;
  virtual Point GetViewportOrg() const = 0;

  // Lines and shapes, in the current pen and brush.
  virtual Point MoveTo(int x, int y) = 0;
  // Draws to (x, y), leaving out that last pixel, and moves there.
  virtual void LineTo(int x, int y) = 0;
  virtual void Rectangle(const Rect& r) = 0;
  virtual void FillSolidRect(const Rect& r, ColorRef color) = 0;
  virtual void Ellipse(const Rect& r) = 0;
  virtual void Polygon(const Point* points, int count) = 0;
  virtual void Polyline(const Point* points, int count) = 0;
  // 3n + 1 points: a start point and three per cubic segment.
  virtual void PolyBezier(const Point* points, int count) = 0;
  // Fills with the current brush, or inverts for DSTINVERT.
  virtual void PatBlt(int x, int y, int width, int height, std::uint32_t rop) = 0;
  virtual void InvertRect(const Rect& r) = 0;

  // Bitmaps. Source rectangles count rows from the bitmap's bottom row, as
  // the rows are stored; parts outside the bitmap draw nothing. Stretching
  // samples the nearest source pixel.
  virtual void StretchDIBits(const Rect& dest, const Rect& source, const DibView& dib, std::uint32_t rop) = 0;
  // Draws at 1:1 with SRCCOPY.
  virtual void SetDIBitsToDevice(int x, int y, int width, int height, int sx, int sy, const DibView& dib) = 0;

  // Text: UTF-8; a music font's characters are the Latin-1 code points of its codes.
  virtual void TextOut(int x, int y, std::string_view text) = 0;
  virtual void ExtTextOut(int x, int y, unsigned options, const Rect* clip, std::string_view text) = 0;
  virtual Size GetTextExtent(std::string_view text) = 0;
  virtual TextMetrics GetTextMetrics() = 0;
  // The ink box of one character of the current font; nothing when the font
  // has no glyph for it.
  virtual std::optional<GlyphInk> GetGlyphInk(char32_t ch) = 0;

  // Clipping and visibility.
  virtual void SetClipRect(const std::optional<Rect>& clip) = 0;
  virtual Rect GetClipBox() const = 0;
  virtual bool RectVisible(const Rect& r) const = 0;

  // Device facts.
  virtual bool IsPrinting() const = 0;
  virtual int LogPixelsY() const = 0;
};

// Restores a pen, brush, font, colour and alignment on leaving the scope.
// Inline, so code that only draws through the interface links no context.
class DcStateGuard {
 public:
  explicit DcStateGuard(DeviceContext& dc)
      : m_dc(dc),
        m_pen(dc.SelectPen(Pen{})),
        m_brush(dc.SelectBrush(Brush{})),
        m_font(dc.CurrentFont()),
        m_textColor(dc.GetTextColor()),
        m_align(dc.GetTextAlign()) {
    dc.SelectPen(m_pen);
    dc.SelectBrush(m_brush);
  }
  ~DcStateGuard() {
    m_dc.SelectPen(m_pen);
    m_dc.SelectBrush(m_brush);
    m_dc.SelectFont(m_font);
    m_dc.SetTextColor(m_textColor);
    m_dc.SetTextAlign(m_align);
  }
  DcStateGuard(const DcStateGuard&) = delete;
  DcStateGuard& operator=(const DcStateGuard&) = delete;

 private:
  DeviceContext& m_dc;
  Pen m_pen;
  Brush m_brush;
  LogFont m_font;
  ColorRef m_textColor;
  unsigned m_align;
};

}  // namespace qv::gdi
