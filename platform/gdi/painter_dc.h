#pragma once

// Device contexts over QPainter: on any paint device, on a bitmap of its own
// (memory context), and on a PDF file or printer.

#include <memory>
#include <optional>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QTransform>

#include "platform/gdi/device_context.h"

class QPagedPaintDevice;
class QPaintDevice;

namespace qv::gdi {

class PainterDC : public DeviceContext {
 public:
  // Draws on `device`, which must outlive this context. `printing` marks a
  // printer or PDF page.
  explicit PainterDC(QPaintDevice* device, bool printing = false);
  // Draws through a painter that is already active (a paint event's). Its
  // transform and clip become the base that origin and clip add to; its
  // state is put back when the context ends.
  explicit PainterDC(QPainter& active);
  ~PainterDC() override;

  Pen SelectPen(const Pen& pen) override;
  Brush SelectBrush(const Brush& brush) override;
  LogFont SelectFont(const LogFont& font) override;
  const LogFont& CurrentFont() const override { return m_font; }
  ColorRef SetTextColor(ColorRef color) override;
  ColorRef GetTextColor() const override { return m_textColor; }
  ColorRef SetBkColor(ColorRef color) override;
  int SetBkMode(int mode) override;
  unsigned SetTextAlign(unsigned align) override;
  unsigned GetTextAlign() const override { return m_align; }
  int SetROP2(int mode) override;
  Point SetViewportOrg(Point origin) override;
  Point GetViewportOrg() const override { return m_origin; }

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
  Size GetTextExtent(std::string_view text) override;
  TextMetrics GetTextMetrics() override;
  std::optional<GlyphInk> GetGlyphInk(char32_t ch) override;

  void SetClipRect(const std::optional<Rect>& clip) override;
  Rect GetClipBox() const override;
  bool RectVisible(const Rect& r) const override;

  bool IsPrinting() const override { return m_printing; }
  int LogPixelsY() const override;
  // Draws as on a device of `dpi` while the device keeps its own
  // resolution: coordinates, pens and fonts are scaled up to the device,
  // so a page drawn for 300 dpi comes out as vectors at the printer's. 0
  // goes back to the device's resolution.
  void SetLogicalResolution(int dpi);

  // Copies a rectangle of another painter context's image (memory contexts only).
  void BitBlt(int x, int y, int width, int height, const QImage& source, int sx, int sy, std::uint32_t rop);

  QPainter& Painter() { return m_painter; }
  // Ends drawing; the context draws nothing more.
  void End();

 private:
  struct FontCache;
  void Init();
  void ApplyPen();
  void ApplyBrush();
  void UsePenAndBrush();
  void ApplyMode();
  bool HasWholePixelTranslation() const;
  bool RectangleIsOneFill(const Rect& r) const;
  bool OutlineIsFillColour() const;
  bool DrawOutlinedGlyphs(QPointF origin, const std::vector<quint32>& glyphs, const std::vector<QPointF>& positions);
  bool DrawGlyphMask(QPointF at, quint32 glyph);
  QPainter::CompositionMode ModeFor(int rop2) const;
  QPainter::CompositionMode BlitMode(std::uint32_t rop) const;
  void DrawText(int x, int y, std::string_view text, const Rect* clip, bool opaque);

  QPaintDevice* m_device;
  QPainter m_ownPainter;
  QPainter& m_painter;
  bool m_external = false;
  QTransform m_baseTransform;
  QTransform m_deviceTransform;  // the base before a logical resolution
  int m_logicalDpi = 0;
  std::optional<QRegion> m_baseClip;  // device coordinates
  bool m_printing;
  Pen m_pen;
  Brush m_brush;
  bool m_penApplied = false;  // the painter holds m_pen
  bool m_brushApplied = false;
  LogFont m_font;
  // The fonts this context has used, each with what it keeps for drawing,
  // the newest last; m_fontCache is the selected one's, or null until asked.
  std::vector<std::unique_ptr<FontCache>> m_fonts;
  FontCache* m_fontCache = nullptr;
  FontCache& SelectedFontCache();
  ColorRef m_textColor = 0;
  ColorRef m_bkColor = 0xFFFFFF;
  int m_bkMode = OPAQUE;
  unsigned m_align = TA_LEFT | TA_TOP;
  int m_rop2 = R2_COPYPEN;
  Point m_origin;
  Point m_pos;
  std::optional<Rect> m_clip;
};

// A context over a bitmap of its own (white, 96 dpi); the bitmap keeps its
// pixels exactly, so inverting twice restores them.
class MemoryDC : public PainterDC {
 public:
  MemoryDC(int width, int height);
  ~MemoryDC() override;
  const QImage& Bitmap() const { return *m_image; }
  // Ends drawing and returns the bitmap.
  QImage TakeBitmap();

 private:
  explicit MemoryDC(std::unique_ptr<QImage> image);
  std::unique_ptr<QImage> m_image;
};

// The size of a paper page in inches; wider than high is landscape.
struct PageInches {
  double width = 0;
  double height = 0;
  bool IsValid() const { return width > 0 && height > 0; }
  bool IsLandscape() const { return width > height; }
};

// Pages of a document on a paged device. Each page is drawn through Page().
class PagedDocument {
 public:
  virtual ~PagedDocument();
  PagedDocument(const PagedDocument&) = delete;
  PagedDocument& operator=(const PagedDocument&) = delete;

  // The current page's context; valid until NewPage or Finish.
  DeviceContext& Page();
  Size PageSizePixels() const;
  void NewPage();
  // The size of the pages from the next NewPage on (an invalid size is
  // ignored).
  virtual void SetPageSize(const PageInches& page);
  // Ends the document; false when it could not be written.
  bool Finish();

 protected:
  PagedDocument() = default;
  void Begin(QPagedPaintDevice* device);
  // Gives the device pages of this size, without margins.
  static void ApplyPageSize(QPagedPaintDevice& device, const PageInches& page);

 private:
  QPagedPaintDevice* m_device = nullptr;
  std::unique_ptr<PainterDC> m_dc;
  std::unique_ptr<MemoryDC> m_nowhere;  // drawn on when the device could not start
  bool m_finished = false;
};

}  // namespace qv::gdi
