#pragma once

// A context that draws through another and keeps the box of the ink it drew,
// as a printer driver accumulates bounds: each call adds what it marks on
// the page (glyph outlines, not text cells; a line's pen width; a curve, not
// its control points). White fills mark no ink; inverted areas do, as they
// darken white paper. Boxes are in the caller's coordinates, before the
// viewport origin.

#include <optional>
#include <utility>

#include "platform/gdi/device_context.h"

namespace qv::gdi {

class BoundsDC : public DeviceContext {
 public:
  explicit BoundsDC(DeviceContext& inner);

  // The box drawn since the last take, and none from now on.
  std::optional<Rect> TakeBounds() { return std::exchange(m_bounds, std::nullopt); }
  // Goes on from a box taken before (none for a fresh start).
  void RestoreBounds(const std::optional<Rect>& bounds) { m_bounds = bounds; }

  Pen SelectPen(const Pen& pen) override;
  Brush SelectBrush(const Brush& brush) override;
  LogFont SelectFont(const LogFont& font) override { return m_inner.SelectFont(font); }
  const LogFont& CurrentFont() const override { return m_inner.CurrentFont(); }
  ColorRef SetTextColor(ColorRef color) override { return m_inner.SetTextColor(color); }
  ColorRef GetTextColor() const override { return m_inner.GetTextColor(); }
  ColorRef SetBkColor(ColorRef color) override { return m_inner.SetBkColor(color); }
  int SetBkMode(int mode) override { return m_inner.SetBkMode(mode); }
  unsigned SetTextAlign(unsigned align) override { return m_inner.SetTextAlign(align); }
  unsigned GetTextAlign() const override { return m_inner.GetTextAlign(); }
  int SetROP2(int mode) override { return m_inner.SetROP2(mode); }
  Point SetViewportOrg(Point origin) override { return m_inner.SetViewportOrg(origin); }
  Point GetViewportOrg() const override { return m_inner.GetViewportOrg(); }

  Point MoveTo(int x, int y) override;
  void LineTo(int x, int y) override;
  void Rectangle(const Rect& r) override;
  void FillSolidRect(const Rect& r, ColorRef color) override;
  void Ellipse(const Rect& r) override;
  void Polygon(const Point* points, int count) override;
  void Polyline(const Point* points, int count) override;
  void PolyBezier(const Point* points, int count) override;
  void PatBlt(int x, int y, int width, int height, std::uint32_t rop) override;
  void InvertRect(const Rect& r) override;
  void StretchDIBits(const Rect& dest, const Rect& source, const DibView& dib, std::uint32_t rop) override;
  void SetDIBitsToDevice(int x, int y, int width, int height, int sx, int sy, const DibView& dib) override;

  void TextOut(int x, int y, std::string_view text) override;
  void ExtTextOut(int x, int y, unsigned options, const Rect* clip, std::string_view text) override;
  Size GetTextExtent(std::string_view text) override { return m_inner.GetTextExtent(text); }
  TextMetrics GetTextMetrics() override { return m_inner.GetTextMetrics(); }
  std::optional<GlyphInk> GetGlyphInk(char32_t ch) override { return m_inner.GetGlyphInk(ch); }

  void SetClipRect(const std::optional<Rect>& clip) override;
  Rect GetClipBox() const override { return m_inner.GetClipBox(); }
  bool RectVisible(const Rect& r) const override { return m_inner.RectVisible(r); }

  bool IsPrinting() const override { return m_inner.IsPrinting(); }
  int LogPixelsY() const override { return m_inner.LogPixelsY(); }

 private:
  void Add(Rect r);
  // The box of a line's pixels under the present pen.
  void AddLine(Point from, Point to);
  // The ink of the text's glyphs at the reference point, by the alignment.
  void AddText(int x, int y, std::string_view text, const Rect* clip);

  DeviceContext& m_inner;
  std::optional<Rect> m_bounds;
  std::optional<Rect> m_clip;
  Pen m_pen;
  Brush m_brush;
  Point m_position;
};

}  // namespace qv::gdi
