/*
 * Draws test shapes into a buffer of one bit per pixel, leftmost pixel in the highest bit, with a
 * set bit for ink. Every shape ends in Set, which drops points off the page, so shapes may
 * overhang the edges. Bitmap describes the buffer as it stands, and Packed puts it through
 * RecPackPage for building runs.
 */
#include "page_painter.h"

#include <algorithm>
#include <cmath>

namespace qv::rec::test {

// Rows are rounded up to whole bytes, so 45 pixels take 6. The buffer size uses m_stride, which
// must stay declared before m_bits.
PagePainter::PagePainter(int width, int height, int dpi)
    : m_width(width),
      m_height(height),
      m_stride((width + 7) / 8),
      m_ppm(RecPixelsPerMetreFromDpi(dpi)),
      m_bits(static_cast<std::size_t>(m_stride) * height, 0) {}

void PagePainter::Set(int x, int y, bool ink) {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
  std::uint8_t& b = m_bits[static_cast<std::size_t>(y) * m_stride + x / 8];
  const auto mask = static_cast<std::uint8_t>(0x80 >> (x & 7));
  b = ink ? (b | mask) : (b & ~mask);
}

// Has no bounds check, unlike Set: the caller must stay on the page.
bool PagePainter::Get(int x, int y) const {
  return (m_bits[static_cast<std::size_t>(y) * m_stride + x / 8] >> (7 - (x & 7))) & 1;
}

void PagePainter::Box(int left, int top, int right, int bottom) {
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) Set(x, y);
}

void PagePainter::Ring(int cx, int cy, double outer, double inner, int half) {
  const int r = static_cast<int>(outer);
  // The centre row belongs to both halves.
  for (int y = half > 0 ? cy : cy - r; y <= (half < 0 ? cy : cy + r); ++y)
    for (int x = cx - r; x <= cx + r; ++x) {
      const double d = std::hypot(x - cx, y - cy);
      if (d <= outer && d >= inner) Set(x, y);
    }
}

void PagePainter::Line(int x0, int x1, int y0, int thickness, int drop) {
  for (int x = x0; x < x1; ++x) {
    // The full drop is reached at the last column, x1 - 1: five columns with a drop of 2 get
    // offsets 0, 1, 1, 2, 2. A single column would divide by zero.
    const int dy = x1 - 1 > x0 ? static_cast<int>(std::lround(double(drop) * (x - x0) / (x1 - 1 - x0))) : 0;
    for (int t = 0; t < thickness; ++t) Set(x, y0 + dy + t);
  }
}

void PagePainter::Staff(int x0, int x1, int y, int space, int thickness, int drop) {
  for (int k = 0; k < 5; ++k) Line(x0, x1, y + k * space, thickness, drop);
}

void PagePainter::Wavy(int x, int top, int bottom, double leftPeriod, double rightPeriod, double amp) {
  for (int y = top; y < bottom; ++y) {
    const int l = x + int(std::lround(amp * std::sin(2 * M_PI * (y - top) / leftPeriod)));
    const int r = x + 4 + int(std::lround(amp * std::sin(2 * M_PI * (y - top) / rightPeriod)));
    // Where the edges cross, one pixel is still drawn, so the stroke has no gaps.
    Box(l, y, std::max(r, l + 1), y + 1);
  }
}

void PagePainter::Brace(int x, int top, int bottom, int width) {
  // Two arcs meeting at the middle point; thickest halfway along each arc.
  const int mid = (top + bottom) / 2;
  for (int y = top; y < bottom; ++y) {
    // t is 0 at the outer tips and 1 at the middle, which moves the centre from x + 0.8 * width to
    // x.
    const double t = y < mid ? double(y - top) / (mid - top) : double(bottom - y) / (bottom - mid);
    const double centre = x + width * (1.0 - t) * 0.8 + (y < mid ? 0 : 0);
    const double thick = 2 + width * 0.35 * std::sin(t * M_PI);
    for (int xx = int(centre - thick / 2); xx < int(centre + thick / 2); ++xx) Set(xx, y);
  }
}

RecPageBitmap PagePainter::Bitmap() const { return {m_width, m_height, m_ppm, m_stride, m_bits}; }

RecPackedPage PagePainter::Packed() const {
  RecPackedPage p;
  RecPackPage(Bitmap(), p);
  return p;
}

}  // namespace qv::rec::test
