#include "imagedoc/page_paint.h"

#include <cstdlib>

#include "image/image_geometry.h"

namespace qv {

namespace {

constexpr std::uint8_t kGreyBlack = 0, kGreyWhite = 255;

void PutPixel(RasterImage* page, std::int32_t x, std::int32_t y, bool black) {
  if (x < 0 || y < 0 || x >= page->width() || y >= page->height()) return;
  std::uint8_t* row = page->row(y);
  if (page->bitCount() == 1) ImgPutBit(row, x, black);  // a set bit is black
  else row[x] = black ? kGreyBlack : kGreyWhite;
}

// A disc of the pen's width centred on (cx, cy).
void Stamp(RasterImage* page, std::int32_t cx, std::int32_t cy, int width, bool black) {
  if (width <= 1) {
    PutPixel(page, cx, cy, black);
    return;
  }
  const int lo = -(width - 1) / 2, hi = width / 2;
  const double r = width / 2.0, r2 = r * r;
  for (int dy = lo; dy <= hi; ++dy)
    for (int dx = lo; dx <= hi; ++dx) {
      // Centres of the pen's pixels against the pen's centre.
      const double fx = dx - (hi + lo) / 2.0, fy = dy - (hi + lo) / 2.0;
      if (fx * fx + fy * fy <= r2) PutPixel(page, cx + dx, cy + dy, black);
    }
}

}  // namespace

bool PageDrawLine(RasterImage* page, PagePoint from, PagePoint to, int width, bool black) {
  if (!page || page->empty() || (page->bitCount() != 1 && page->bitCount() != 8)) return false;
  if (width < 1) width = 1;
  // Bresenham over the longer axis, stamping the pen at each step.
  std::int64_t x = from.x, y = from.y;
  const std::int64_t dx = std::llabs(std::int64_t{to.x} - from.x), dy = -std::llabs(std::int64_t{to.y} - from.y);
  const int sx = from.x < to.x ? 1 : -1, sy = from.y < to.y ? 1 : -1;
  std::int64_t err = dx + dy;
  for (;;) {
    Stamp(page, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), width, black);
    if (x == to.x && y == to.y) break;
    const std::int64_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
  return true;
}

bool PageDrawStroke(RasterImage* page, std::span<const PagePoint> points, int width, bool black) {
  if (points.empty()) return false;
  if (points.size() == 1) return PageDrawLine(page, points[0], points[0], width, black);
  for (std::size_t i = 1; i < points.size(); ++i)
    if (!PageDrawLine(page, points[i - 1], points[i], width, black)) return false;
  return true;
}

}  // namespace qv
