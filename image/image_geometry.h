#pragma once

// Geometric operations on raster images. Directions are as the picture is
// seen, row 0 at the top. Every derived image keeps its placement in step
// (ImgComposePlacement), so a point can be followed back to its source.
// Rectangles are clipped to the image: a rectangle partly outside a page
// reads and writes only the part inside.

#include <cstdint>

#include "image/raster_image.h"

namespace qv {

void ImgComposePlacement(const RasterImage* src, RasterImage* dst, double dx, double dy, double a);

// Counter-clockwise by whole degrees, replacing the pixels; the caller's
// object stays. A quarter turn exchanges the resolutions.
int ImgRotate(RasterImage* image, int degrees);
int ImgRotateInto(RasterImage* dst, const RasterImage* src, double degrees);
int ImgRotate90(RasterImage* dst, const RasterImage* src);
int ImgRotateMinus90(RasterImage* dst, const RasterImage* src);
int ImgRotate180(RasterImage* dst, const RasterImage* src);
int ImgRotateAnyBilevel(RasterImage* dst, const RasterImage* src, double degrees);
int ImgRotateAnyGrey(RasterImage* dst, const RasterImage* src, double degrees);

// In place by three shears, clockwise, size unchanged; 1 done, 0 not (flag
// off, no pixels, or a pixel size it cannot move). Uncovered pixels become
// set bits (below 8 bits per pixel) or zero bytes.
int ImgShearRotate(RasterImage* image, double degrees, bool enable);

int ImgScaleToGrey(RasterImage* dst, const RasterImage* src, std::int32_t width, std::int32_t height);
int ImgHalveToGrey(RasterImage* dst, const RasterImage* src);
RasterImagePtr ImgScaleBilevel(const RasterImage* src, std::int32_t width, std::int32_t height, int threshold);

RasterImagePtr ImgCopyRect(const RasterImage* src, std::int32_t x, std::int32_t y, std::int32_t width,
                           std::int32_t height);
// dst becomes width x height; pixels outside the source stay white.
int ImgCopyRectInto(RasterImage* dst, const RasterImage* src, std::int32_t x, std::int32_t y, std::int32_t width,
                    std::int32_t height);

inline bool ImgBitAt(const std::uint8_t* row, std::int32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
inline void ImgSetBit(std::uint8_t* row, std::int32_t x) { row[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7)); }
inline void ImgPutBit(std::uint8_t* row, std::int32_t x, bool on) {
  const std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (x & 7));
  row[x >> 3] = on ? static_cast<std::uint8_t>(row[x >> 3] | mask) : static_cast<std::uint8_t>(row[x >> 3] & ~mask);
}

}  // namespace qv
