#pragma once

// How far a scanned page is skewed and how far apart its staff lines are,
// from short dark runs in narrow vertical strips grouped into five-line
// staves. Works on a bi-level page in the display sense (clear bits black).

#include <cstdint>
#include <span>

#include "image/image_handle.h"

namespace qv {

struct StaffPoint {
  std::int32_t x = 0, y = 0;
};

// Degrees; positive when the staves rise to the right (turning the page
// clockwise by the result levels them). 0.0 when no reliable staff is found.
// spacing, when given, receives the pixels between staff lines (0 if none).
double ScanEstimateSkew(const ImageHandle* handle, bool wantSpacing, int* spacing, int dpi);

// The point of the strip nearest the reference y (the first of equals) is
// written back; the absolute y distance is returned.
int ScanNearestStaff(std::span<const StaffPoint> strip, StaffPoint* reference);

// Per row of the band, the black pixels among the 16 from the byte holding x.
void ScanStripRowCounts(const RasterImage& image, std::int32_t x, std::int32_t top, std::int32_t bottom,
                        std::span<std::uint8_t> counts);

struct DpiPoint {
  std::int32_t x = 0, y = 0;
};
// The resolution in dots per inch; (0, 0) for an empty handle.
void ImgHandleReadDpi(DpiPoint* point, ImageHandle* handle);

// The scanning resolution that puts staff lines about 23 pixels apart.
int ScanRecommendedDpi(int spacing, int dpi);

}  // namespace qv
