#pragma once

// Drawing the line and brush tools straight into a page: a round pen of a
// width in page pixels, black or white, clipped to the page; and the pieces
// a selection lifts off a page and puts down again.

#include <cstdint>
#include <span>

#include "image/raster_image.h"

namespace qv {

struct PagePoint {
  std::int32_t x = 0, y = 0;
};

// Bi-level and 8-bit grey pages; false for other kinds.
bool PageDrawLine(RasterImage* page, PagePoint from, PagePoint to, int width, bool black);
// A brush stroke through the points in order.
bool PageDrawStroke(RasterImage* page, std::span<const PagePoint> points, int width, bool black);

// A rectangle of page pixels, right and bottom excluded.
struct PageRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
};

// Paper over the rectangle, clipped to the page.
bool PageErase(RasterImage* page, PageRect r);
// The pixels under the rectangle (clipped) as an image of the page's kind;
// null when nothing of it lies on the page.
RasterImagePtr PageLift(const RasterImage& page, PageRect r);
// The piece put down with its top-left corner at `at`, clipped to the page.
// Opaque: every pixel of the piece; transparent: only its ink, the page
// showing through its paper. A grey or colour piece on a bi-level page is
// taken at its automatic threshold.
bool PagePut(RasterImage* page, const RasterImage& piece, PagePoint at, bool transparent);

}  // namespace qv
