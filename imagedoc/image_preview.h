#pragma once

// Thumbnails of whole pages: a bi-level page reduced by an integer factor
// into grey, each block as dark as its share of ink; and the rectangle of a
// page that holds printed matter, for a scanner's automatic area.

#include <cstdint>
#include <vector>

#include "image/raster_image.h"

namespace qv {

struct PreviewRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
  friend bool operator==(const PreviewRect&, const PreviewRect&) = default;
};

// The smallest integer factor that fits w x h into W x H (at least 1).
int PreviewFactor(std::int32_t w, std::int32_t h, std::int32_t clientW, std::int32_t clientH);

// A grey thumbnail, rows top-down, 0 black.
struct Thumbnail {
  std::int32_t width = 0, height = 0;
  int factor = 1;
  std::vector<std::uint8_t> grey;
  std::uint8_t at(std::int32_t x, std::int32_t y) const {
    return grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
};

// Of a bi-level (library sense) or 8-bit grey page. The darkest block comes
// out black; a page without ink comes out white.
Thumbnail MakeThumbnail(const RasterImage& page, std::int32_t clientW, std::int32_t clientH);

// The part of a bi-level page holding printed matter, widened by a margin
// and divided by factor; the whole page when nothing qualifies.
PreviewRect PreviewContentRect(const RasterImage& page, int factor);

}  // namespace qv
