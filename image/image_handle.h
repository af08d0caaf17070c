#pragma once

// Image handles: the cells through which scanned pages travel, holding a
// page in the display sense (a set bit is paper, palette 0 black, 1 white),
// the opposite of the library sense of raster_image.h.

#include <cstdint>
#include <filesystem>

#include "image/raster_image.h"

namespace qv {

struct ImageHandle {
  RasterImagePtr image;
};

struct ImgRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

bool ImgHandleIsValid(const ImageHandle* handle);
// Pixels per metre, divisors 1, unit 2 (per metre).
int ImgHandleGetResolution(const ImageHandle* handle, double* x, double* xDivisor, double* y, double* yDivisor,
                           int* unit);
int ImgHandleSetResolution(ImageHandle* handle, double x, double xDivisor, double y, double yDivisor);
int ImgHandleInvert(ImageHandle* handle);
// With a model: palette entries 0 and 1 copied from it. Without: pixels
// inverted, and a bi-level palette written as 0 black, 1 white.
void ImgHandleToDisplaySense(ImageHandle* handle, const ImageHandle* model);
// Clockwise. Mode 0 shears in place (deskew angles); other modes turn by
// whole degrees through the library rotation.
int ImgHandleRotate(ImageHandle* handle, double degrees, int mode);

}  // namespace qv
