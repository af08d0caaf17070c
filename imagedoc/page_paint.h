#pragma once

// Drawing the line and brush tools straight into a page: a round pen of a
// width in page pixels, black or white, clipped to the page.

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

}  // namespace qv
