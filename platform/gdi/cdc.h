/*
 * Stands in front of another context and passes each drawing call, state change and query straight
 * to it. The pen, font, clip and position live in the target alone, so two CDCs on one target
 * share them. What the class adds is the coordinate conversions, which ask the target for its
 * viewport origin at each call. A derived class may start without a target, but has to call
 * SetTarget before anything is forwarded or converted.
 */
#pragma once

// CDC: the device context as windows, views and print jobs hand it to the
// drawing code. It forwards every call to the context it stands for (a
// paint event's, a window's overlay, a printed page, a memory bitmap), so
// code written against DeviceContext takes a CDC* as it is.

#include "platform/gdi/device_context.h"

class CDC : public qv::gdi::DeviceContext {
 public:
  // Keeps only the address, so the target must outlive this object.
  explicit CDC(qv::gdi::DeviceContext& target) : m_target(&target) {}
  ~CDC() override = default;
  // A copy would share the target's state rather than have its own, so contexts are passed by
  // pointer or reference.
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  // Needs a target to be set: the pointer is dereferenced without a check.
  qv::gdi::DeviceContext& Target() const { return *m_target; }

  // Logical (drawing) and device coordinates differ by the viewport origin.
  void LPtoDP(qv::gdi::Point* points, int count = 1) const;
  // With the viewport origin at (100, 50), the device point (110, 70) becomes the logical point
  // (10, 20).
  void DPtoLP(qv::gdi::Point* points, int count = 1) const;
  // Moves all four edges by the same origin, so width and height stay as they were.
  void LPtoDP(qv::gdi::Rect* rect) const;
  void DPtoLP(qv::gdi::Rect* rect) const;

  qv::gdi::Pen SelectPen(const qv::gdi::Pen& pen) override { return m_target->SelectPen(pen); }
  qv::gdi::Brush SelectBrush(const qv::gdi::Brush& brush) override { return m_target->SelectBrush(brush); }
  qv::gdi::LogFont SelectFont(const qv::gdi::LogFont& font) override { return m_target->SelectFont(font); }
  const qv::gdi::LogFont& CurrentFont() const override { return m_target->CurrentFont(); }
  qv::gdi::ColorRef SetTextColor(qv::gdi::ColorRef color) override { return m_target->SetTextColor(color); }
  qv::gdi::ColorRef GetTextColor() const override { return m_target->GetTextColor(); }
  qv::gdi::ColorRef SetBkColor(qv::gdi::ColorRef color) override { return m_target->SetBkColor(color); }
  int SetBkMode(int mode) override { return m_target->SetBkMode(mode); }
  unsigned SetTextAlign(unsigned align) override { return m_target->SetTextAlign(align); }
  unsigned GetTextAlign() const override { return m_target->GetTextAlign(); }
  int SetROP2(int mode) override { return m_target->SetROP2(mode); }
  // Later conversions use the new origin; device points converted before the change no longer
  // match their logical ones.
  qv::gdi::Point SetViewportOrg(qv::gdi::Point origin) override { return m_target->SetViewportOrg(origin); }
  qv::gdi::Point GetViewportOrg() const override { return m_target->GetViewportOrg(); }

  qv::gdi::Point MoveTo(int x, int y) override { return m_target->MoveTo(x, y); }
  void LineTo(int x, int y) override { m_target->LineTo(x, y); }
  void Rectangle(const qv::gdi::Rect& r) override { m_target->Rectangle(r); }
  void FillSolidRect(const qv::gdi::Rect& r, qv::gdi::ColorRef color) override { m_target->FillSolidRect(r, color); }
  void Ellipse(const qv::gdi::Rect& r) override { m_target->Ellipse(r); }
  void Polygon(const qv::gdi::Point* points, int count) override { m_target->Polygon(points, count); }
  void Polyline(const qv::gdi::Point* points, int count) override { m_target->Polyline(points, count); }
  void PolyBezier(const qv::gdi::Point* points, int count) override { m_target->PolyBezier(points, count); }
  void PatBlt(int x, int y, int width, int height, std::uint32_t rop) override {
    m_target->PatBlt(x, y, width, height, rop);
  }
  void InvertRect(const qv::gdi::Rect& r) override { m_target->InvertRect(r); }
  void StretchDIBits(const qv::gdi::Rect& dest, const qv::gdi::Rect& source, const qv::gdi::DibView& dib,
                     std::uint32_t rop) override {
    m_target->StretchDIBits(dest, source, dib, rop);
  }
  void SetDIBitsToDevice(int x, int y, int width, int height, int sx, int sy, const qv::gdi::DibView& dib) override {
    m_target->SetDIBitsToDevice(x, y, width, height, sx, sy, dib);
  }

  void TextOut(int x, int y, std::string_view text) override { m_target->TextOut(x, y, text); }
  // The clip pointer goes on as it is, null included, so its meaning is up to the target.
  void ExtTextOut(int x, int y, unsigned options, const qv::gdi::Rect* clip, std::string_view text) override {
    m_target->ExtTextOut(x, y, options, clip, text);
  }
  qv::gdi::Size GetTextExtent(std::string_view text) override { return m_target->GetTextExtent(text); }
  qv::gdi::TextMetrics GetTextMetrics() override { return m_target->GetTextMetrics(); }
  std::optional<qv::gdi::GlyphInk> GetGlyphInk(char32_t ch) override { return m_target->GetGlyphInk(ch); }

  void SetClipRect(const std::optional<qv::gdi::Rect>& clip) override { m_target->SetClipRect(clip); }
  qv::gdi::Rect GetClipBox() const override { return m_target->GetClipBox(); }
  bool RectVisible(const qv::gdi::Rect& r) const override { return m_target->RectVisible(r); }

  bool IsPrinting() const override { return m_target->IsPrinting(); }
  int LogPixelsY() const override { return m_target->LogPixelsY(); }

 protected:
  // For contexts that build their target after this base.
  CDC() = default;
  // Only the pointer changes: a pen, font or clip set in an earlier target stays there and is not
  // carried over.
  void SetTarget(qv::gdi::DeviceContext& target) { m_target = &target; }

 private:
  // Not owned: destroying the CDC frees nothing. Null only from the default constructor until
  // SetTarget.
  qv::gdi::DeviceContext* m_target = nullptr;
};
