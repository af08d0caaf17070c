#pragma once

// A device context that logs every call with its arguments, for tests that pin
// exact geometry. Measuring calls are answered by an inner bitmap context, so
// fonts and glyph ink boxes are real; drawing calls are logged and also drawn
// there (the bitmap can be saved to look at).

#include <string>
#include <vector>

#include "platform/gdi/painter_dc.h"

namespace qv::gdi {

class RecordingDC : public DeviceContext {
 public:
  explicit RecordingDC(int width = 800, int height = 600);

  const std::vector<std::string>& Calls() const { return m_calls; }
  void ClearCalls() { m_calls.clear(); }
  MemoryDC& Inner() { return m_inner; }
  void SetPrinting(bool printing) { m_printing = printing; }

  Pen SelectPen(const Pen& pen) override;
  Brush SelectBrush(const Brush& brush) override;
  LogFont SelectFont(const LogFont& font) override;
  const LogFont& CurrentFont() const override { return m_inner.CurrentFont(); }
  ColorRef SetTextColor(ColorRef color) override;
  ColorRef GetTextColor() const override { return m_inner.GetTextColor(); }
  ColorRef SetBkColor(ColorRef color) override;
  int SetBkMode(int mode) override;
  unsigned SetTextAlign(unsigned align) override;
  unsigned GetTextAlign() const override { return m_inner.GetTextAlign(); }
  int SetROP2(int mode) override;
  Point SetViewportOrg(Point origin) override;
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

  bool IsPrinting() const override { return m_printing; }
  int LogPixelsY() const override { return m_inner.LogPixelsY(); }

 private:
  void Log(std::string call) { m_calls.push_back(std::move(call)); }

  MemoryDC m_inner;
  bool m_printing = false;
  std::vector<std::string> m_calls;
};

// Text as it appears in a log: printable ASCII as it stands, other bytes as \xHH.
std::string EscapeForLog(std::string_view text);

}  // namespace qv::gdi
