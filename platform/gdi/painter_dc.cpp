#include "platform/gdi/painter_dc.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include <QFontDatabase>
#include <QGlyphRun>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QRawFont>
#include <QVarLengthArray>

#include "platform/gdi/fonts.h"

namespace qv::gdi {
namespace {

QColor ToQColor(ColorRef c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }

QRect ToQRect(const Rect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

int Sign(int v) { return (v > 0) - (v < 0); }

// A glyph's outline as the font engine builds it at the origin. A curve
// made from a quadratic one keeps its control point: its cubic controls are
// thirds, which do not move exactly with the glyph, so they are worked out
// again at each place from the moved points, as the engine does.
struct GlyphOutline {
  QPainterPath path;
  std::vector<std::optional<QPointF>> quadControls;  // one per curve
};

// Exact equality (QPointF's == forgives rounding).
bool SameBits(QPointF a, QPointF b) { return a.x() == b.x() && a.y() == b.y(); }

GlyphOutline MakeGlyphOutline(const QRawFont& raw, quint32 glyph) {
  GlyphOutline outline;
  outline.path = raw.pathForGlyph(glyph);
  const QPainterPath& p = outline.path;
  QPointF current;
  for (int i = 0; i < p.elementCount(); ++i) {
    const QPainterPath::Element e = p.elementAt(i);
    if (!e.isCurveTo()) {
      current = e;
      continue;
    }
    const QPointF c1 = p.elementAt(i), c2 = p.elementAt(i + 1), end = p.elementAt(i + 2);
    i += 2;
    // The control point lies on the 1/64 pixel grid of the scaled outline.
    const QPointF q(std::round((3 * c1.x() - current.x()) / 2 * 64) / 64,
                    std::round((3 * c1.y() - current.y()) / 2 * 64) / 64);
    const bool quadratic = SameBits((2 * q + current) / 3, c1) && SameBits((2 * q + end) / 3, c2);
    outline.quadControls.push_back(quadratic ? std::optional<QPointF>(q) : std::nullopt);
    current = end;
  }
  return outline;
}

// Appends the outline placed at `at`, point for point as the engine places it.
void AppendGlyphOutline(QPainterPath& out, const GlyphOutline& outline, QPointF at) {
  const QPainterPath& p = outline.path;
  std::size_t curve = 0;
  for (int i = 0; i < p.elementCount(); ++i) {
    const QPainterPath::Element e = p.elementAt(i);
    if (e.isMoveTo()) {
      out.moveTo(QPointF(e) + at);
    } else if (e.isLineTo()) {
      out.lineTo(at + QPointF(e));
    } else {
      const QPointF end = at + QPointF(p.elementAt(i + 2));
      const std::optional<QPointF>& q = outline.quadControls[curve++];
      if (q) {
        const QPointF control = at + *q, start = out.currentPosition();
        out.cubicTo((2 * control + start) / 3, (2 * control + end) / 3, end);
      } else {
        out.cubicTo(at + QPointF(p.elementAt(i)), at + QPointF(p.elementAt(i + 1)), end);
      }
      i += 2;
    }
  }
}

struct TextRun {
  std::vector<quint32> glyphs;
  std::vector<QPointF> positions;
  double width = 0;
};

TextRun Layout(const QRawFont& raw, std::string_view text) {
  TextRun run;
  QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QList<quint32> indexes = raw.glyphIndexesForString(s);
  QList<QPointF> advances = raw.advancesForGlyphIndexes(indexes);
  double x = 0;
  for (qsizetype i = 0; i < indexes.size(); ++i) {
    run.glyphs.push_back(indexes[i]);
    run.positions.emplace_back(x, 0.0);
    x += advances[i].x();
  }
  run.width = x;
  return run;
}

// A glyph filled once at one place within a pixel in one colour: filled at
// the same place within any other pixel it sets the same pixels, moved.
struct GlyphMask {
  QImage image;   // premultiplied; null for a glyph without ink
  QPoint offset;  // of its top-left pixel from the pixel the glyph is placed in
};

std::optional<GlyphInk> MeasureGlyphInk(const QRawFont& raw, char32_t ch);

}  // namespace

struct PainterDC::FontCache {
  LogFont logFont;
  int dpi = 0;
  QFont font;
  QRawFont raw;  // holds the face, so what is kept below cannot outlive it
  TextMetrics metrics;
  // Glyphs this large are filled as outlines by the raster engine, which
  // reads each outline from the font file again every time.
  bool outlined = false;
  std::unordered_map<quint32, GlyphOutline> outlines;
  std::unordered_map<std::uint64_t, GlyphMask> masks;
  std::size_t maskBytes = 0;
  std::unordered_map<char32_t, std::optional<GlyphInk>> inks;
  // Short texts (a music symbol is a byte or two) laid out once.
  std::unordered_map<std::string, TextRun> runs;

  // The run of text: kept when short, else laid out into `scratch`.
  const TextRun& Run(std::string_view text, TextRun& scratch) {
    constexpr std::size_t kShortText = 4;
    constexpr std::size_t kMostRuns = 4096;
    if (text.size() > kShortText) return scratch = Layout(raw, text);
    const std::string key(text);
    auto found = runs.find(key);
    if (found == runs.end()) {
      if (runs.size() >= kMostRuns) runs.clear();
      found = runs.emplace(key, Layout(raw, text)).first;
    }
    return found->second;
  }

  const GlyphOutline& Outline(quint32 glyph) {
    auto found = outlines.find(glyph);
    if (found == outlines.end()) found = outlines.emplace(glyph, MakeGlyphOutline(raw, glyph)).first;
    return found->second;
  }
};

PainterDC::PainterDC(QPaintDevice* device, bool printing)
    : m_device(device), m_ownPainter(device), m_painter(m_ownPainter), m_printing(printing) {
  Init();
}

PainterDC::PainterDC(QPainter& active)
    : m_device(active.device()), m_painter(active), m_external(true), m_printing(false) {
  m_painter.save();
  m_baseTransform = m_painter.transform();
  if (m_painter.hasClipping()) m_baseClip = m_painter.clipRegion() * m_baseTransform;
  Init();
}

void PainterDC::Init() {
  m_painter.setRenderHint(QPainter::Antialiasing, false);
  m_painter.setRenderHint(QPainter::TextAntialiasing, true);
  m_font.faceName = "Arial";
  ApplyPen();
  ApplyBrush();
}

PainterDC::~PainterDC() { End(); }

void PainterDC::End() {
  if (m_external) {
    m_external = false;
    m_painter.restore();
  }
  if (m_ownPainter.isActive()) m_ownPainter.end();
}

int PainterDC::LogPixelsY() const { return m_logicalDpi > 0 ? m_logicalDpi : m_device->logicalDpiY(); }

void PainterDC::SetLogicalResolution(int dpi) {
  if (m_logicalDpi == 0) m_deviceTransform = m_baseTransform;
  m_logicalDpi = std::max(dpi, 0);
  m_baseTransform = m_deviceTransform;
  if (m_logicalDpi > 0) {
    const double scale = static_cast<double>(m_device->logicalDpiY()) / m_logicalDpi;
    m_baseTransform = QTransform::fromScale(scale, scale) * m_deviceTransform;
  }
  m_fontCache = nullptr;
  SetViewportOrg(m_origin);
}

void PainterDC::ApplyPen() {
  m_penApplied = true;
  if (m_pen.style == PenStyle::Null) {
    m_painter.setPen(Qt::NoPen);
    return;
  }
  QPen pen(ToQColor(m_pen.color));
  pen.setWidth(m_pen.width <= 1 ? 0 : m_pen.width);
  pen.setCapStyle(m_pen.width <= 1 ? Qt::SquareCap : Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  if (m_pen.style == PenStyle::Dot) pen.setStyle(Qt::DotLine);
  if (m_pen.style == PenStyle::Dash) pen.setStyle(Qt::DashLine);
  m_painter.setPen(pen);
}

void PainterDC::ApplyBrush() {
  m_brushApplied = true;
  m_painter.setBrush(m_brush.null ? QBrush(Qt::NoBrush) : QBrush(ToQColor(m_brush.color)));
}

QPainter::CompositionMode PainterDC::ModeFor(int rop2) const {
  // Raster operations exist on bitmaps only; printers draw plainly.
  if (m_device->devType() != QInternal::Image) return QPainter::CompositionMode_SourceOver;
  switch (rop2) {
    case R2_XORPEN:
      return QPainter::RasterOp_SourceXorDestination;
    case R2_NOTXORPEN:
      return QPainter::RasterOp_NotSourceXorDestination;
    case R2_NOT:
      return QPainter::RasterOp_NotDestination;
    default:
      return QPainter::CompositionMode_SourceOver;
  }
}

void PainterDC::ApplyMode() { m_painter.setCompositionMode(ModeFor(m_rop2)); }

// The painter takes a selected pen or brush when a call draws with it:
// drawing code selects and puts back pens around fills that never use them.
Pen PainterDC::SelectPen(const Pen& pen) {
  Pen old = m_pen;
  if (!(pen == m_pen)) m_penApplied = false;
  m_pen = pen;
  return old;
}

Brush PainterDC::SelectBrush(const Brush& brush) {
  Brush old = m_brush;
  if (!(brush == m_brush)) m_brushApplied = false;
  m_brush = brush;
  return old;
}

void PainterDC::UsePenAndBrush() {
  if (!m_penApplied) ApplyPen();
  if (!m_brushApplied) ApplyBrush();
}

LogFont PainterDC::SelectFont(const LogFont& font) {
  LogFont old = m_font;
  if (!(font == m_font)) m_fontCache = nullptr;
  m_font = font;
  return old;
}

PainterDC::FontCache& PainterDC::SelectedFontCache() {
  if (m_fontCache) return *m_fontCache;
  // Drawing goes back and forth between a few fonts (music, text, lyrics):
  // each keeps its face and outlines while this context lives.
  const int dpi = LogPixelsY();
  auto kept = std::find_if(m_fonts.begin(), m_fonts.end(),
                           [&](const auto& f) { return f->dpi == dpi && f->logFont == m_font; });
  if (kept != m_fonts.end()) {
    std::rotate(kept, kept + 1, m_fonts.end());
    m_fontCache = m_fonts.back().get();
    return *m_fontCache;
  }
  constexpr std::size_t kKeptFonts = 8;
  if (m_fonts.size() >= kKeptFonts) m_fonts.erase(m_fonts.begin());
  auto cache = std::make_unique<FontCache>();
  cache->logFont = m_font;
  cache->dpi = dpi;
  cache->font = MakeQFont(m_font, dpi);
  cache->raw = QRawFont::fromFont(cache->font);
  const QRawFont& raw = cache->raw;
  TextMetrics& tm = cache->metrics;
  if (raw.isValid()) {
    tm.ascent = static_cast<int>(std::ceil(raw.ascent() - 1e-6));
    tm.descent = static_cast<int>(std::ceil(raw.descent() - 1e-6));
    tm.height = tm.ascent + tm.descent;
    tm.internalLeading = std::max(0, tm.height - static_cast<int>(std::lround(raw.pixelSize())));
    tm.aveCharWidth = static_cast<int>(std::lround(raw.averageCharWidth()));
    // The raster engine keeps masks of glyphs up to 64 pixels and fills
    // larger ones of a scalable face as outlines, unless told otherwise.
    constexpr double kLargestMask = 64;
    cache->outlined = raw.pixelSize() > kLargestMask + 1 && !(cache->font.styleStrategy() & QFont::NoAntialias) &&
                      qEnvironmentVariableIsEmpty("QT_MAX_CACHED_GLYPH_SIZE") &&
                      QFontDatabase::isSmoothlyScalable(raw.familyName(), raw.styleName());
  }
  m_fonts.push_back(std::move(cache));
  m_fontCache = m_fonts.back().get();
  return *m_fontCache;
}

ColorRef PainterDC::SetTextColor(ColorRef color) { return std::exchange(m_textColor, color); }
ColorRef PainterDC::SetBkColor(ColorRef color) { return std::exchange(m_bkColor, color); }
int PainterDC::SetBkMode(int mode) { return std::exchange(m_bkMode, mode); }
unsigned PainterDC::SetTextAlign(unsigned align) { return std::exchange(m_align, align); }

int PainterDC::SetROP2(int mode) {
  int old = std::exchange(m_rop2, mode);
  ApplyMode();
  return old;
}

Point PainterDC::SetViewportOrg(Point origin) {
  Point old = m_origin;
  m_origin = origin;
  m_painter.setTransform(m_baseTransform);
  m_painter.translate(origin.x, origin.y);
  SetClipRect(m_clip);
  return old;
}

Point PainterDC::MoveTo(int x, int y) { return std::exchange(m_pos, Point{x, y}); }

void PainterDC::LineTo(int x, int y) {
  Point from = m_pos;
  m_pos = {x, y};
  if (m_pen.style == PenStyle::Null || (from.x == x && from.y == y)) return;
  UsePenAndBrush();
  QPoint end(x, y);
  if (m_pen.width <= 1) {
    // The last pixel is left out, so joined lines meet without overlap and an
    // inverted frame drawn twice leaves no trace. (The pen draws both ends.)
    int dx = x - from.x, dy = y - from.y;
    if (std::abs(dx) >= std::abs(dy)) {
      end.rx() -= Sign(dx);
      end.ry() = from.y + static_cast<int>(std::lround(double(dy) * (dx - Sign(dx)) / dx));
    } else {
      end.ry() -= Sign(dy);
      end.rx() = from.x + static_cast<int>(std::lround(double(dx) * (dy - Sign(dy)) / dy));
    }
  }
  m_painter.drawLine(QPoint(from.x, from.y), end);
}

bool PainterDC::HasWholePixelTranslation() const {
  // Bitmaps only: a window's painter draws into a larger backing store whose
  // edges and pixel ratio this context does not see.
  if (m_device->devType() != QInternal::Image || m_painter.paintEngine()->type() != QPaintEngine::Raster) return false;
  const QTransform& t = m_painter.deviceTransform();
  return t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy());
}

bool PainterDC::RectangleIsOneFill(const Rect& r) const {
  // A one-pixel outline in the fill's own colour, drawn aliased on a raster
  // at whole-pixel offsets, sets exactly the pixels of the rectangle: one
  // fill gives the same pixels without stroking the outline pixel by pixel.
  // Printers keep the outline (their pen is one device pixel, not scaled),
  // and so do scaled bitmaps.
  if (!OutlineIsFillColour()) return false;
  const QTransform& t = m_painter.deviceTransform();
  // The outline of a single pixel draws nothing, and an outline cut by the
  // device's edge loses a corner pixel: those keep the outline.
  if (r.Width() < 2 && r.Height() < 2) return false;
  const QRect onDevice = ToQRect(r).translated(static_cast<int>(t.dx()), static_cast<int>(t.dy()));
  return QRect(0, 0, m_device->width(), m_device->height()).contains(onDevice);
}

void PainterDC::Rectangle(const Rect& r) {
  Rect n = r;
  n.Normalize();
  if (n.IsEmpty()) return;
  if (RectangleIsOneFill(n)) {
    m_painter.fillRect(ToQRect(n), ToQColor(m_brush.color));
    return;
  }
  bool outline = m_pen.style != PenStyle::Null;
  if (!m_brush.null) {
    Rect inner = n;
    if (outline) inner.Inflate(-1, -1);
    if (!inner.IsEmpty()) m_painter.fillRect(ToQRect(inner), ToQColor(m_brush.color));
  }
  if (outline) {
    UsePenAndBrush();
    m_painter.save();
    m_painter.setBrush(Qt::NoBrush);
    m_painter.drawRect(QRect(n.left, n.top, n.Width() - 1, n.Height() - 1));
    m_painter.restore();
  }
}

void PainterDC::FillSolidRect(const Rect& r, ColorRef color) {
  Rect n = r;
  n.Normalize();
  m_painter.fillRect(ToQRect(n), ToQColor(color));
}

void PainterDC::Ellipse(const Rect& r) {
  Rect n = r;
  n.Normalize();
  UsePenAndBrush();
  m_painter.drawEllipse(QRect(n.left, n.top, n.Width() - 1, n.Height() - 1));
}

bool PainterDC::OutlineIsFillColour() const {
  return !m_brush.null && m_pen.style == PenStyle::Solid && m_pen.width <= 1 && m_pen.color == m_brush.color &&
         m_painter.compositionMode() == QPainter::CompositionMode_SourceOver &&
         !m_painter.testRenderHint(QPainter::Antialiasing) && HasWholePixelTranslation();
}

namespace {

// The pixels of a convex polygon filled and outlined one pixel wide in the
// same colour, as the fill of one polygon. The fill sets the pixels whose
// centre is inside; a line sets in each column (or row, if steep) the pixel
// whose top-left corner is nearest it, so each edge moves out by as much as
// half a pixel right and down and half a pixel across the line reach past
// it. Empty where the polygon is not convex, has no area, or has a corner so
// sharp that the outline's pixels would stray from the moved edges.
QPolygonF GrownByItsOutline(const Point* points, int count) {
  QVarLengthArray<QPointF, 8> p;
  for (int i = 0; i < count; ++i) {
    const QPointF q(points[i].x, points[i].y);
    if (p.isEmpty() || p.back() != q) p.append(q);
  }
  while (p.size() > 1 && p.back() == p.front()) p.removeLast();
  const qsizetype n = p.size();
  if (n < 3) return {};
  double area = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const QPointF a = p[i], b = p[(i + 1) % n];
    area += a.x() * b.y() - b.x() * a.y();
  }
  if (area == 0) return {};
  const double outward = area > 0 ? 1 : -1;
  struct Edge {
    QPointF normal;
    double at;
  };
  QVarLengthArray<Edge, 8> edges;
  for (qsizetype i = 0; i < n; ++i) {
    const QPointF a = p[i], b = p[(i + 1) % n], d = b - a;
    const double length = std::hypot(d.x(), d.y());
    const QPointF normal(outward * d.y() / length, -outward * d.x() / length);
    // A line sets the pixel half a pixel across it in each column (row),
    // and half a pixel further right where it rises.
    const double across = std::abs(normal.x()) >= std::abs(normal.y()) ? normal.x() : normal.y();
    const double along = std::abs(normal.x()) >= std::abs(normal.y()) ? normal.y() : normal.x();
    const double reach =
        std::max(0.0, std::abs(across) / 2 + (normal.x() * normal.y() > 0 || along == 0 ? normal.x() / 2 : 0));
    edges.append({normal, QPointF::dotProduct(normal, a) + reach});
  }
  constexpr double kLeastTurn = 0.2;  // the sine of the sharpest corner kept
  constexpr double kFarthestCorner = 2;
  QPolygonF grown;
  grown.reserve(n);
  for (qsizetype i = 0; i < n; ++i) {
    const Edge& e1 = edges[(i + n - 1) % n];
    const Edge& e2 = edges[i];
    const double det = e1.normal.x() * e2.normal.y() - e1.normal.y() * e2.normal.x();
    if (det * outward < kLeastTurn) return {};  // a straight or inward corner, or too sharp a one
    const QPointF corner((e1.at * e2.normal.y() - e2.at * e1.normal.y()) / det,
                         (e1.normal.x() * e2.at - e2.normal.x() * e1.at) / det);
    if (std::abs(corner.x() - p[i].x()) > kFarthestCorner || std::abs(corner.y() - p[i].y()) > kFarthestCorner)
      return {};
    grown.append(corner);
  }
  return grown;
}

}  // namespace

void PainterDC::Polygon(const Point* points, int count) {
  if (count < 2) return;
  if (OutlineIsFillColour()) {
    // Beams: one fill in place of a fill and an outline stroked pixel by pixel.
    const QPolygonF grown = GrownByItsOutline(points, count);
    if (!grown.isEmpty()) {
      if (!m_brushApplied) ApplyBrush();
      m_painter.setPen(Qt::NoPen);
      m_penApplied = false;
      m_painter.drawPolygon(grown, Qt::OddEvenFill);
      return;
    }
  }
  constexpr qsizetype kUsualCorners = 8;
  QVarLengthArray<QPoint, kUsualCorners> pts;
  for (int i = 0; i < count; ++i) pts.append(QPoint(points[i].x, points[i].y));
  UsePenAndBrush();
  m_painter.drawPolygon(pts.data(), count, Qt::OddEvenFill);
}

void PainterDC::Polyline(const Point* points, int count) {
  if (count < 2) return;
  MoveTo(points[0].x, points[0].y);
  for (int i = 1; i < count; ++i) LineTo(points[i].x, points[i].y);
}

void PainterDC::PolyBezier(const Point* points, int count) {
  if (count < 4 || (count - 1) % 3 != 0) return;
  QPainterPath path(QPointF(points[0].x, points[0].y));
  for (int i = 1; i + 2 < count; i += 3) {
    path.cubicTo(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, points[i + 2].x, points[i + 2].y);
  }
  UsePenAndBrush();
  m_painter.save();
  m_painter.setBrush(Qt::NoBrush);
  m_painter.drawPath(path);
  m_painter.restore();
}

void PainterDC::PatBlt(int x, int y, int width, int height, std::uint32_t rop) {
  Rect r{x, y, x + width, y + height};
  r.Normalize();
  if (r.IsEmpty()) return;
  m_painter.save();
  switch (rop) {
    case DSTINVERT:
      m_painter.setCompositionMode(ModeFor(R2_NOT));
      m_painter.fillRect(ToQRect(r), Qt::black);
      break;
    case PATINVERT:
      m_painter.setCompositionMode(ModeFor(R2_XORPEN));
      m_painter.fillRect(ToQRect(r), ToQColor(m_brush.color));
      break;
    case BLACKNESS:
      m_painter.fillRect(ToQRect(r), Qt::black);
      break;
    case WHITENESS:
      m_painter.fillRect(ToQRect(r), Qt::white);
      break;
    default:
      if (!m_brush.null) m_painter.fillRect(ToQRect(r), ToQColor(m_brush.color));
      break;
  }
  m_painter.restore();
}

void PainterDC::InvertRect(const Rect& r) { PatBlt(r.left, r.top, r.Width(), r.Height(), DSTINVERT); }

void PainterDC::BitBlt(int x, int y, int width, int height, const QImage& source, int sx, int sy, std::uint32_t rop) {
  m_painter.save();
  m_painter.setCompositionMode(rop == SRCINVERT ? ModeFor(R2_XORPEN) : QPainter::CompositionMode_Source);
  m_painter.drawImage(QPoint(x, y), source, QRect(sx, sy, width, height));
  m_painter.restore();
}

namespace {

bool ValidDib(const DibView& dib) {
  if (dib.width <= 0 || dib.height <= 0 || !dib.bits) return false;
  if (dib.bitCount != 1 && dib.bitCount != 4 && dib.bitCount != 8 && dib.bitCount != 24) return false;
  const std::int64_t rowBytes = (std::int64_t{dib.width} * dib.bitCount + 7) / 8;
  if (dib.stride < rowBytes) return false;
  if (dib.bitCount == 24) return true;
  return dib.palette && dib.paletteEntries > 0 && dib.paletteEntries <= (1 << dib.bitCount);
}

// Rows [top, bottom) of the bitmap, counted from its top, as an image Qt can
// draw; 4-bit rows are widened to 8 bits since Qt has no 4-bit format.
QImage DibRows(const DibView& dib, int top, int bottom) {
  const int rows = bottom - top;
  QImage::Format format = dib.bitCount == 1    ? QImage::Format_Mono
                          : dib.bitCount == 24 ? QImage::Format_BGR888
                                               : QImage::Format_Indexed8;
  QImage out(dib.width, rows, format);
  if (out.isNull()) return out;
  if (dib.bitCount != 24) {
    QList<QRgb> table(1 << dib.bitCount, qRgb(0, 0, 0));
    for (int i = 0; i < dib.paletteEntries; ++i) {
      const std::uint8_t* e = dib.palette + 4 * i;
      table[i] = qRgb(e[2], e[1], e[0]);
    }
    out.setColorTable(table);
  }
  const std::size_t rowBytes = (static_cast<std::size_t>(dib.width) * dib.bitCount + 7) / 8;
  for (int r = 0; r < rows; ++r) {
    const std::uint8_t* in =
        dib.bits + static_cast<std::size_t>(dib.height - 1 - (top + r)) * static_cast<std::size_t>(dib.stride);
    uchar* line = out.scanLine(r);
    if (dib.bitCount != 4) {
      std::copy(in, in + rowBytes, line);
      continue;
    }
    for (int x = 0; x < dib.width; ++x) line[x] = (x & 1) ? (in[x >> 1] & 0x0F) : (in[x >> 1] >> 4);
  }
  return out;
}

}  // namespace

QPainter::CompositionMode PainterDC::BlitMode(std::uint32_t rop) const {
  if (m_device->devType() != QInternal::Image) return QPainter::CompositionMode_SourceOver;
  switch (rop) {
    case SRCAND:
      return QPainter::RasterOp_SourceAndDestination;
    case SRCPAINT:
      return QPainter::RasterOp_SourceOrDestination;
    case SRCINVERT:
      return QPainter::RasterOp_SourceXorDestination;
    default:
      return QPainter::CompositionMode_Source;
  }
}

void PainterDC::StretchDIBits(const Rect& dest, const Rect& source, const DibView& dib, std::uint32_t rop) {
  if (dest.IsEmpty() || source.IsEmpty() || !ValidDib(dib)) return;
  // Rows of the source counted from the top of the bitmap.
  const std::int64_t srcTop = std::int64_t{dib.height} - source.bottom;
  const int top = static_cast<int>(std::clamp<std::int64_t>(srcTop, 0, dib.height));
  const int bottom = static_cast<int>(std::clamp<std::int64_t>(srcTop + source.Height(), 0, dib.height));
  if (bottom <= top) return;
  QImage rows = DibRows(dib, top, bottom);
  if (rows.isNull()) return;
  m_painter.save();
  m_painter.setCompositionMode(BlitMode(rop));
  m_painter.drawImage(QRectF(dest.left, dest.top, dest.Width(), dest.Height()), rows,
                      QRectF(source.left, static_cast<double>(srcTop - top), source.Width(), source.Height()));
  m_painter.restore();
}

void PainterDC::SetDIBitsToDevice(int x, int y, int width, int height, int sx, int sy, const DibView& dib) {
  StretchDIBits({x, y, x + width, y + height}, {sx, sy, sx + width, sy + height}, dib, SRCCOPY);
}

void PainterDC::DrawText(int x, int y, std::string_view text, const Rect* clip, bool opaque) {
  TextMetrics tm = GetTextMetrics();
  const QRawFont& raw = m_fontCache->raw;
  TextRun scratch;
  const TextRun& run = m_fontCache->Run(text, scratch);
  int width = static_cast<int>(std::lround(run.width));
  const Point origin = AlignedTextOrigin(m_align, x, y, width, tm);
  const int left = origin.x, baseline = origin.y;

  // Only a clip needs the painter's whole state saved; the mode, pen and
  // hint text changes are put back one by one.
  if (clip) {
    m_painter.save();
    m_painter.setClipRect(ToQRect(*clip), Qt::IntersectClip);
  }
  if (opaque && clip) m_painter.fillRect(ToQRect(*clip), ToQColor(m_bkColor));
  if (m_bkMode == OPAQUE) {
    m_painter.fillRect(QRect(left, baseline - tm.ascent, width, tm.height), ToQColor(m_bkColor));
  }
  const QPainter::CompositionMode mode = m_painter.compositionMode();
  const bool antialiased = m_painter.testRenderHint(QPainter::Antialiasing);
  if (!run.glyphs.empty() && DrawOutlinedGlyphs(QPointF(left, baseline), run.glyphs, run.positions)) {
    // drawn
  } else if (!run.glyphs.empty()) {
    QGlyphRun glyphs;
    glyphs.setRawFont(raw);
    glyphs.setGlyphIndexes(QList<quint32>(run.glyphs.begin(), run.glyphs.end()));
    glyphs.setPositions(QList<QPointF>(run.positions.begin(), run.positions.end()));
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_painter.setPen(ToQColor(m_textColor));
    m_penApplied = false;
    m_painter.drawGlyphRun(QPointF(left, baseline), glyphs);
  }
  if (clip) {
    m_painter.restore();
    return;
  }
  if (m_painter.compositionMode() != mode) m_painter.setCompositionMode(mode);
  if (m_painter.testRenderHint(QPainter::Antialiasing) != antialiased)
    m_painter.setRenderHint(QPainter::Antialiasing, antialiased);
}

bool PainterDC::DrawOutlinedGlyphs(QPointF origin, const std::vector<quint32>& glyphs,
                                   const std::vector<QPointF>& positions) {
  FontCache& cache = *m_fontCache;
  if (!cache.outlined || !HasWholePixelTranslation() || !m_painter.testRenderHint(QPainter::TextAntialiasing))
    return false;
  // The engine places each glyph on the 1/64 pixel grid; only places on
  // that grid already are taken over unchanged.
  constexpr double kGrid = 64;
  constexpr double kFar = 1 << 20;
  auto onGrid = [&](QPointF at) {
    return std::abs(at.x()) <= kFar && std::abs(at.y()) <= kFar && at.x() * kGrid == std::floor(at.x() * kGrid) &&
           at.y() * kGrid == std::floor(at.y() * kGrid);
  };
  // A glyph alone (a note, a rest, a clef) is copied from its first fill.
  if (glyphs.size() == 1 && onGrid(origin + positions[0])) return DrawGlyphMask(origin + positions[0], glyphs[0]);
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const QPointF at = origin + positions[i];
    if (!onGrid(at)) return false;
    const GlyphOutline& outline = cache.Outline(glyphs[i]);
    path.reserve(path.elementCount() + outline.path.elementCount());
    AppendGlyphOutline(path, outline, at);
  }
  if (!path.isEmpty()) {
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_painter.setRenderHint(QPainter::Antialiasing, true);
    m_painter.fillPath(path, ToQColor(m_textColor));
  }
  return true;
}

bool PainterDC::DrawGlyphMask(QPointF at, quint32 glyph) {
  constexpr int kGridBits = 6;  // the 1/64 pixel grid
  constexpr double kGrid = 1 << kGridBits;
  constexpr quint32 kLargestGlyph = (1u << 28) - 1;
  constexpr std::size_t kMostMasks = 1024;
  constexpr std::size_t kMaskBudget = std::size_t{32} << 20;  // bytes of masks a font keeps
  FontCache& cache = *m_fontCache;
  if (glyph > kLargestGlyph) return false;
  const double pixelX = std::floor(at.x()), pixelY = std::floor(at.y());
  const auto subX = static_cast<std::uint64_t>((at.x() - pixelX) * kGrid),
             subY = static_cast<std::uint64_t>((at.y() - pixelY) * kGrid);
  const std::uint64_t key =
      std::uint64_t{glyph} << 36 | std::uint64_t{m_textColor & 0xFFFFFF} << 12 | subX << kGridBits | subY;
  auto found = cache.masks.find(key);
  if (found == cache.masks.end()) {
    const GlyphOutline& outline = cache.Outline(glyph);
    const QPointF sub(static_cast<double>(subX) / kGrid, static_cast<double>(subY) / kGrid);
    GlyphMask mask;
    if (!outline.path.isEmpty()) {
      // A pixel's margin round the outline's control points holds every
      // pixel the fill touches.
      const QRectF box = outline.path.controlPointRect().translated(sub);
      const int left = static_cast<int>(std::floor(box.left())) - 1, top = static_cast<int>(std::floor(box.top())) - 1;
      const int right = static_cast<int>(std::ceil(box.right())) + 1,
                bottom = static_cast<int>(std::ceil(box.bottom())) + 1;
      const std::size_t bytes =
          std::size_t{4} * static_cast<std::size_t>(right - left) * static_cast<std::size_t>(bottom - top);
      if (bytes > kMaskBudget / 16) return false;  // a glyph as large as the page is filled in place
      if (cache.masks.size() >= kMostMasks || cache.maskBytes + bytes > kMaskBudget) {
        cache.masks.clear();
        cache.maskBytes = 0;
      }
      cache.maskBytes += bytes;
      mask.offset = {left, top};
      mask.image = QImage(right - left, bottom - top, QImage::Format_ARGB32_Premultiplied);
      if (mask.image.isNull()) return false;
      mask.image.fill(Qt::transparent);
      QPainterPath path;
      path.setFillRule(Qt::WindingFill);
      AppendGlyphOutline(path, outline, sub - QPointF(left, top));
      QPainter fill(&mask.image);
      fill.setRenderHint(QPainter::Antialiasing, true);
      fill.fillPath(path, ToQColor(m_textColor));
    }
    found = cache.masks.emplace(key, std::move(mask)).first;
  }
  const GlyphMask& mask = found->second;
  if (mask.image.isNull()) return true;
  m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  m_painter.drawImage(QPoint(static_cast<int>(pixelX) + mask.offset.x(), static_cast<int>(pixelY) + mask.offset.y()),
                      mask.image);
  return true;
}

void PainterDC::TextOut(int x, int y, std::string_view text) { DrawText(x, y, text, nullptr, false); }

void PainterDC::ExtTextOut(int x, int y, unsigned options, const Rect* clip, std::string_view text) {
  DrawText(x, y, text, (options & (ETO_CLIPPED | ETO_OPAQUE)) ? clip : nullptr, (options & ETO_OPAQUE) != 0);
}

TextMetrics PainterDC::GetTextMetrics() { return SelectedFontCache().metrics; }

Size PainterDC::GetTextExtent(std::string_view text) {
  TextMetrics tm = GetTextMetrics();
  TextRun scratch;
  const TextRun& run = m_fontCache->Run(text, scratch);
  return {static_cast<int>(std::lround(run.width)), tm.height};
}

std::optional<GlyphInk> PainterDC::GetGlyphInk(char32_t ch) {
  FontCache& cache = SelectedFontCache();
  auto found = cache.inks.find(ch);
  if (found == cache.inks.end()) {
    constexpr std::size_t kMostInks = 4096;
    if (cache.inks.size() >= kMostInks) cache.inks.clear();
    found = cache.inks.emplace(ch, MeasureGlyphInk(cache.raw, ch)).first;
  }
  return found->second;
}

namespace {

std::optional<GlyphInk> MeasureGlyphInk(const QRawFont& raw, char32_t ch) {
  if (!raw.isValid() || !raw.supportsCharacter(static_cast<uint>(ch))) return std::nullopt;
  QString s = QString::fromUcs4(&ch, 1);
  QList<quint32> index = raw.glyphIndexesForString(s);
  if (index.isEmpty() || index[0] == 0) return std::nullopt;
  QRectF box = raw.pathForGlyph(index[0]).boundingRect();
  GlyphInk ink;
  ink.cellIncX = static_cast<int>(std::lround(raw.advancesForGlyphIndexes(index)[0].x()));
  if (box.isEmpty()) {
    ink.blackBoxX = ink.blackBoxY = 1;
    return ink;
  }
  int left = static_cast<int>(std::floor(box.left() + 1e-6));
  int top = static_cast<int>(std::floor(box.top() + 1e-6));
  int right = static_cast<int>(std::ceil(box.right() - 1e-6));
  int bottom = static_cast<int>(std::ceil(box.bottom() - 1e-6));
  ink.blackBoxX = static_cast<std::uint32_t>(std::max(right - left, 1));
  ink.blackBoxY = static_cast<std::uint32_t>(std::max(bottom - top, 1));
  ink.origin = {left, -top};
  return ink;
}

}  // namespace

void PainterDC::SetClipRect(const std::optional<Rect>& clip) {
  m_clip = clip;
  if (m_baseClip) {
    const QTransform current = m_painter.transform();
    m_painter.setTransform(QTransform());
    m_painter.setClipRegion(*m_baseClip);
    m_painter.setTransform(current);
    if (clip) m_painter.setClipRect(ToQRect(*clip), Qt::IntersectClip);
  } else if (clip) {
    m_painter.setClipRect(ToQRect(*clip));
  } else {
    m_painter.setClipping(false);
  }
}

Rect PainterDC::GetClipBox() const {
  Rect device{-m_origin.x, -m_origin.y, m_device->width() - m_origin.x, m_device->height() - m_origin.y};
  if (m_baseClip) {
    const QRect b =
        m_baseClip->boundingRect().translated(-m_baseTransform.dx() - m_origin.x, -m_baseTransform.dy() - m_origin.y);
    device.Intersect(device, Rect{b.left(), b.top(), b.left() + b.width(), b.top() + b.height()});
  }
  if (!m_clip) return device;
  Rect box;
  box.Intersect(device, *m_clip);
  return box;
}

bool PainterDC::RectVisible(const Rect& r) const {
  Rect n = r, out;
  n.Normalize();
  if (n.left == n.right) n.right++;
  if (n.top == n.bottom) n.bottom++;
  return out.Intersect(n, GetClipBox());
}

namespace {
std::unique_ptr<QImage> NewBitmap(int width, int height) {
  auto image = std::make_unique<QImage>(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
  image->setDotsPerMeterX(3780);
  image->setDotsPerMeterY(3780);
  image->fill(Qt::white);
  return image;
}
}  // namespace

MemoryDC::MemoryDC(int width, int height) : MemoryDC(NewBitmap(width, height)) {}

MemoryDC::MemoryDC(std::unique_ptr<QImage> image) : PainterDC(image.get()), m_image(std::move(image)) {}

MemoryDC::~MemoryDC() { End(); }

QImage MemoryDC::TakeBitmap() {
  End();
  return *m_image;
}

PagedDocument::~PagedDocument() = default;

void PagedDocument::Begin(QPagedPaintDevice* device) {
  m_device = device;
  m_dc = std::make_unique<PainterDC>(device, true);
}

DeviceContext& PagedDocument::Page() {
  if (m_dc) return *m_dc;
  if (!m_nowhere) m_nowhere = std::make_unique<MemoryDC>(1, 1);
  return *m_nowhere;
}

Size PagedDocument::PageSizePixels() const { return m_device ? Size{m_device->width(), m_device->height()} : Size{}; }

void PagedDocument::NewPage() {
  if (!m_dc) return;
  m_device->newPage();
  m_dc->Painter().resetTransform();
  m_dc->Painter().setClipping(false);
}

void PagedDocument::ApplyPageSize(QPagedPaintDevice& device, const PageInches& page) {
  if (!page.IsValid()) return;
  // The size is named portrait and turned, so that viewers show landscape
  // pages as landscape.
  const QSizeF portrait(std::min(page.width, page.height), std::max(page.width, page.height));
  const QPageSize size(portrait, QPageSize::Inch, QString(), QPageSize::ExactMatch);
  device.setPageLayout(
      QPageLayout(size, page.IsLandscape() ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
}

void PagedDocument::SetPageSize(const PageInches& page) {
  if (m_device != nullptr) ApplyPageSize(*m_device, page);
}

bool PagedDocument::Finish() {
  if (!m_dc) return false;
  if (m_finished) return true;
  m_finished = true;
  bool active = m_dc->Painter().isActive();
  m_dc->End();
  return active;
}

}  // namespace qv::gdi
