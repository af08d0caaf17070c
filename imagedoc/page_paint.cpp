/*
 * Paints into 1-bit and 8-bit pages in place: round-pen lines, erased rectangles, and pieces
 * lifted off or put down. Lines and erasing go through PutPixel, which drops what falls outside
 * the page. Lifting and putting clip their rectangle first and then touch the rows directly, so
 * there the clipping alone keeps access inside the page.
 */
#include "imagedoc/page_paint.h"

#include <algorithm>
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
  // An even pen has no middle pixel and reaches one further right and down: width 4 covers -1 to
  // 2, width 3 covers -1 to 1. Measured from the true centre, the corners of width 4 lie at 4.5
  // against r2 = 4 and stay unpainted.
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
  // dy is held negative, so err carries both axes in one sum. 64 bits hold the difference of any
  // two 32-bit coordinates.
  const std::int64_t dx = std::llabs(std::int64_t{to.x} - from.x), dy = -std::llabs(std::int64_t{to.y} - from.y);
  const int sx = from.x < to.x ? 1 : -1, sy = from.y < to.y ? 1 : -1;
  std::int64_t err = dx + dy;
  for (;;) {
    Stamp(page, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), width, black);
    // Tested after the stamp, so the end point is painted and a line of no length leaves one dot.
    if (x == to.x && y == to.y) break;
    // Both tests use this one value, so a step may move diagonally: from (0,0) to (3,1) the points
    // are (0,0), (1,0), (2,1), (3,1).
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

namespace {

bool Paintable(const RasterImage* page) {
  return page && !page->empty() && (page->bitCount() == 1 || page->bitCount() == 8);
}

// A rectangle wholly off the page comes back empty, perhaps with its edges crossed, and the
// callers' loops then do nothing.
PageRect ClipToPage(const RasterImage& page, PageRect r) {
  return {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, page.width()), std::min(r.bottom, page.height())};
}

// The grey level of a piece's pixel, 0 black.
int LevelAt(const RasterImage& piece, std::int32_t x, std::int32_t y) {
  const std::uint8_t* row = piece.row(y);
  switch (piece.bitCount()) {
    case 1:
      return ImgBitAt(row, x) ? kGreyBlack : kGreyWhite;
    case 8:
      return row[x];
    // Only 24-bit pieces get here, as PagePut refuses other depths. The weights add up to 256, so
    // white stays 255 after the shift.
    default: {
      // Rows of blue, green, red.
      constexpr int kRed = 77, kGreen = 150, kBlue = 29, kShift = 8;
      const std::uint8_t* p = row + 3 * static_cast<std::size_t>(x);
      return (kBlue * p[0] + kGreen * p[1] + kRed * p[2]) >> kShift;
    }
  }
}

}  // namespace

bool PageErase(RasterImage* page, PageRect r) {
  if (!Paintable(page)) return false;
  r = ClipToPage(*page, r);
  for (std::int32_t y = r.top; y < r.bottom; ++y)
    for (std::int32_t x = r.left; x < r.right; ++x) PutPixel(page, x, y, false);
  return true;
}

RasterImagePtr PageLift(const RasterImage& page, PageRect r) {
  if (!Paintable(&page)) return nullptr;
  r = ClipToPage(page, r);
  if (r.empty()) return nullptr;
  RasterImagePtr piece = ImgAllocEmpty();
  if (!piece || ImgInit(piece.get(), r.bottom - r.top, r.right - r.left,
                        page.bitCount() == 1 ? kImgBilevel : kImgGrey256) != kImgOk)
    return nullptr;
  for (std::int32_t y = r.top; y < r.bottom; ++y) {
    const std::uint8_t* from = page.row(y);
    std::uint8_t* to = piece->row(y - r.top);
    for (std::int32_t x = r.left; x < r.right; ++x) {
      // Bits go one at a time, since the left edge need not fall on a byte boundary.
      if (page.bitCount() == 1) ImgPutBit(to, x - r.left, ImgBitAt(from, x));
      else to[x - r.left] = from[x];
    }
  }
  ImgCopyResolution(piece.get(), &page);
  return piece;
}

bool PagePut(RasterImage* page, const RasterImage& piece, PagePoint at, bool transparent) {
  if (!Paintable(page) || piece.empty() || (piece.bitCount() != 1 && piece.bitCount() != 8 && piece.bitCount() != 24))
    return false;
  const bool bilevelPage = page->bitCount() == 1;
  // A bi-level piece gives just levels 0 and 255, so the middle value 128 parts them; a grey page
  // does not use the threshold.
  const int threshold = bilevelPage && piece.bitCount() != 1 ? ImgAutoThreshold(&piece) : kGreyWhite / 2 + 1;
  const PageRect r = ClipToPage(*page, {at.x, at.y, at.x + piece.width(), at.y + piece.height()});
  for (std::int32_t y = r.top; y < r.bottom; ++y) {
    std::uint8_t* row = page->row(y);
    for (std::int32_t x = r.left; x < r.right; ++x) {
      // Clipping keeps these inside the piece: put down at x = -5, its first visible column is 5.
      const int level = LevelAt(piece, x - at.x, y - at.y);
      if (bilevelPage) {
        const bool ink = level < threshold;
        if (ink || !transparent) ImgPutBit(row, x, ink);
      } else {
        // Transparent keeps the darker of the two, as ink laid over ink.
        row[x] = static_cast<std::uint8_t>(transparent ? std::min<int>(row[x], level) : level);
      }
    }
  }
  return true;
}

}  // namespace qv
