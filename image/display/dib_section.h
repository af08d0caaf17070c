#pragma once

// Pages as bitmaps the drawing context draws and paints on.

#include <QImage>

#include "image/raster_image.h"
#include "platform/gdi/gdi_types.h"

namespace qv {

// Lends the page's pixels to one drawing call; the page must outlive it.
gdi::DibView ImgDibView(const RasterImage* image);

}  // namespace qv
