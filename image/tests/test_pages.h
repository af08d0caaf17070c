#pragma once

// Synthetic pages for the image tests.

#include <cstdint>
#include <string>
#include <vector>

#include "image/raster_image.h"

namespace qv::test {

// A white bi-level page (library sense) of width x height.
RasterImagePtr BlankPage(std::int32_t width, std::int32_t height);
// A grey page whose pixel (x, y) is (x * 7 + y * 13) % 256.
RasterImagePtr GreyPattern(std::int32_t width, std::int32_t height);
// Bi-level noise, reproducible from the seed.
RasterImagePtr BilevelPattern(std::int32_t width, std::int32_t height, unsigned seed);

// Draws staves of five lines `spacing` apart (2 pixels thick) from x0 to x1,
// the first line of staff k at top + k * staffGap, rising `rise` pixels per
// 100 to the right.
void DrawStaves(RasterImage* page, std::int32_t x0, std::int32_t x1, std::int32_t top, int staves, int spacing,
                int staffGap, double rise);

// Pixel-for-pixel equality of the visible pixels, size and type; the first
// difference as text, or "" when equal.
std::string ComparePixels(const RasterImage& a, const RasterImage& b);

std::string DataPath(const char* name);

// The bytes of a multi-page TIFF (little-endian, as the writer makes it),
// and where each page's directory starts: a test cuts the file there.
std::vector<std::uint8_t> TiffOfPages(int pages, int compression);
std::vector<std::uint32_t> TiffDirectoryOffsets(const std::vector<std::uint8_t>& bytes);

}  // namespace qv::test
