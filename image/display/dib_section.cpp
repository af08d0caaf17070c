/*
 * Describes a page as a view that borrows its pixels and palette without copying them; a null or
 * empty page gives an empty view.
 */
#include "image/display/dib_section.h"

#include "platform/gdi/painter_dc.h"

namespace qv {

gdi::DibView ImgDibView(const RasterImage* image) {
  if (!image || image->empty()) return {};
  return {image->width(),
          image->height(),
          image->bitCount(),
          image->stride(),
          image->bits(),
          image->palette(),
          static_cast<int>(image->paletteEntries())};
}

}  // namespace qv
