/*
 * Turns each call that draws or changes state into one line of text, then makes the same call on
 * the inner bitmap context and returns that context's answer. The line is stored before the inner
 * call runs, so the log keeps the order in which callers made their calls. Queries such as text
 * extents go straight to the inner context and leave no line. Tests compare the lines literally,
 * so changing a pattern here changes what they must expect.
 */
#include "platform/gdi/recording_dc.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace qv::gdi {
namespace {

// vsnprintf returns the length the whole text needs, not what fitted, so the length is clamped to
// what the buffer holds: a line needing 600 characters comes back as its first 511. A negative
// result, its error return, gives an empty string. The attribute lets the compiler check arguments
// against the pattern.
[[gnu::format(printf, 1, 2)]] std::string Fmt(const char* pattern, ...) {
  char buffer[512];
  va_list args;
  va_start(args, pattern);
  int n = std::vsnprintf(buffer, sizeof buffer, pattern, args);
  va_end(args);
  return std::string(buffer, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof buffer) - 1)));
}

std::string RectText(const Rect& r) { return Fmt("%d,%d,%d,%d", r.left, r.top, r.right, r.bottom); }

// Each point is formatted by itself, so Fmt's limit applies to one point and not to the list.
// Points (1,2) and (3,4) give "(1,2) (3,4)"; a count of zero gives an empty string.
std::string PointsText(const Point* points, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += Fmt("%s(%d,%d)", i ? " " : "", points[i].x, points[i].y);
  return out;
}

}  // namespace

std::string EscapeForLog(std::string_view text) {
  std::string out;
  // The bytes must be read as unsigned: a negative char would be sign-extended and print more than
  // two hex digits. A quote becomes \x22 and a backslash \x5C, so text cannot end its quoted
  // argument early or imitate an escape.
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') out += static_cast<char>(c);
    else out += Fmt("\\x%02X", c);
  }
  return out;
}

RecordingDC::RecordingDC(int width, int height) : m_inner(width, height) {}

Pen RecordingDC::SelectPen(const Pen& pen) {
  // Styles are logged as their enum number and colours as at least six hex digits. Putting back
  // the pen returned here is logged like any other selection.
  Log(Fmt("SelectPen(%d,%d,%06X)", static_cast<int>(pen.style), pen.width, pen.color));
  return m_inner.SelectPen(pen);
}

Brush RecordingDC::SelectBrush(const Brush& brush) {
  // A null brush is logged without its colour, so null brushes differing only in colour read
  // alike.
  Log(brush.null ? std::string("SelectBrush(null)") : Fmt("SelectBrush(%06X)", brush.color));
  return m_inner.SelectBrush(brush);
}

LogFont RecordingDC::SelectFont(const LogFont& font) {
  Log(Fmt("SelectFont(\"%s\",%d,%d,%d,%d)", font.faceName.c_str(), font.height, font.width, font.weight,
          font.italic ? 1 : 0));
  return m_inner.SelectFont(font);
}

ColorRef RecordingDC::SetTextColor(ColorRef color) {
  Log(Fmt("SetTextColor(%06X)", color));
  return m_inner.SetTextColor(color);
}

ColorRef RecordingDC::SetBkColor(ColorRef color) {
  Log(Fmt("SetBkColor(%06X)", color));
  return m_inner.SetBkColor(color);
}

int RecordingDC::SetBkMode(int mode) {
  Log(Fmt("SetBkMode(%d)", mode));
  return m_inner.SetBkMode(mode);
}

// The flags appear as one combined decimal number; TA_BASELINE alone reads 24.
unsigned RecordingDC::SetTextAlign(unsigned align) {
  Log(Fmt("SetTextAlign(%u)", align));
  return m_inner.SetTextAlign(align);
}

int RecordingDC::SetROP2(int mode) {
  Log(Fmt("SetROP2(%d)", mode));
  return m_inner.SetROP2(mode);
}

Point RecordingDC::SetViewportOrg(Point origin) {
  Log(Fmt("SetViewportOrg(%d,%d)", origin.x, origin.y));
  return m_inner.SetViewportOrg(origin);
}

Point RecordingDC::MoveTo(int x, int y) {
  Log(Fmt("MoveTo(%d,%d)", x, y));
  return m_inner.MoveTo(x, y);
}

void RecordingDC::LineTo(int x, int y) {
  Log(Fmt("LineTo(%d,%d)", x, y));
  m_inner.LineTo(x, y);
}

void RecordingDC::Rectangle(const Rect& r) {
  Log("Rectangle(" + RectText(r) + ")");
  m_inner.Rectangle(r);
}

void RecordingDC::FillSolidRect(const Rect& r, ColorRef color) {
  // The temporary string behind c_str() lives until the whole statement ends, so the pointer is
  // still valid while Fmt reads it.
  Log(Fmt("FillSolidRect(%s,%06X)", RectText(r).c_str(), color));
  m_inner.FillSolidRect(r, color);
}

void RecordingDC::Ellipse(const Rect& r) {
  Log("Ellipse(" + RectText(r) + ")");
  m_inner.Ellipse(r);
}

void RecordingDC::Polygon(const Point* points, int count) {
  // Joined with + instead of passed through Fmt, which would cut a long list of points.
  Log("Polygon(" + PointsText(points, count) + ")");
  m_inner.Polygon(points, count);
}

void RecordingDC::Polyline(const Point* points, int count) {
  Log("Polyline(" + PointsText(points, count) + ")");
  m_inner.Polyline(points, count);
}

void RecordingDC::PolyBezier(const Point* points, int count) {
  Log("PolyBezier(" + PointsText(points, count) + ")");
  m_inner.PolyBezier(points, count);
}

void RecordingDC::PatBlt(int x, int y, int width, int height, std::uint32_t rop) {
  Log(Fmt("PatBlt(%d,%d,%d,%d,%08X)", x, y, width, height, rop));
  m_inner.PatBlt(x, y, width, height, rop);
}

void RecordingDC::InvertRect(const Rect& r) {
  Log("InvertRect(" + RectText(r) + ")");
  m_inner.InvertRect(r);
}

void RecordingDC::StretchDIBits(const Rect& dest, const Rect& source, const DibView& dib, std::uint32_t rop) {
  // The bitmap is described by width, height and bit count only. Two bitmaps of the same shape log
  // the same line even when their pixels or palettes differ.
  Log(Fmt("StretchDIBits(%s,%s,%dx%dx%d,%08X)", RectText(dest).c_str(), RectText(source).c_str(), dib.width, dib.height,
          dib.bitCount, rop));
  m_inner.StretchDIBits(dest, source, dib, rop);
}

void RecordingDC::SetDIBitsToDevice(int x, int y, int width, int height, int sx, int sy, const DibView& dib) {
  Log(Fmt("SetDIBitsToDevice(%d,%d,%d,%d,%d,%d,%dx%dx%d)", x, y, width, height, sx, sy, dib.width, dib.height,
          dib.bitCount));
  m_inner.SetDIBitsToDevice(x, y, width, height, sx, sy, dib);
}

void RecordingDC::TextOut(int x, int y, std::string_view text) {
  Log(Fmt("TextOut(%d,%d,\"%s\")", x, y, EscapeForLog(text).c_str()));
  m_inner.TextOut(x, y, text);
}

void RecordingDC::ExtTextOut(int x, int y, unsigned options, const Rect* clip, std::string_view text) {
  // A clip adds four numbers where a null one adds the word none: clip 0,0,10,10 at (3,4) with
  // options 4 starts the line "ExtTextOut(3,4,4,0,0,10,10,".
  Log(Fmt("ExtTextOut(%d,%d,%u,%s,\"%s\")", x, y, options, clip ? RectText(*clip).c_str() : "none",
          EscapeForLog(text).c_str()));
  m_inner.ExtTextOut(x, y, options, clip, text);
}

void RecordingDC::SetClipRect(const std::optional<Rect>& clip) {
  Log(clip ? "SetClipRect(" + RectText(*clip) + ")" : std::string("SetClipRect(none)"));
  m_inner.SetClipRect(clip);
}

}  // namespace qv::gdi
