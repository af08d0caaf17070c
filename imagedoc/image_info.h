#pragma once

// What the Image Info dialog shows of a page, and the checks of the
// resolution correction: figures per length unit, a path split into
// folder, title and type.

#include <cstdint>
#include <string>

#include "image/raster_image.h"

namespace qv {

// String ids of the unit labels.
enum : std::uint32_t {
  kStrPixels = 24712,
  kStrDpi = 24713,
  kStrInches = 24714,
  kStrMm = 24715,
  kStrDpmm = 24716,
  kStrCurrentFolder = 24718,  // the folder of a page named without one
};

struct ImageFileInfo {
  std::string folder, title, type;
  int page = 0;
};
// Folder up to the last separator ('/' or '\'), the title after it without
// its extension, the extension upper case as the type.
ImageFileInfo SplitImagePath(const std::string& path, int page);

struct ImageFigures {
  std::string width, height, xResolution, yResolution;
  std::uint32_t sizeUnit = kStrPixels, resolutionUnit = kStrDpi;
  int bitsPerPixel = 0;
};
// unit: 0 pixels, 1 inches, 2 millimetres. bitsPerPixel overrides the
// page's when not 0. A page without a resolution shows "-" for the lengths
// that would divide by it.
ImageFigures ImageInfoFigures(const RasterImage& page, int unit, int bitsPerPixel = 0);

// The resolution correction accepts whole dots per inch from 1 up.
constexpr int kMinCorrectedDpi = 1;
constexpr int kMaxCorrectedDpi = 12800;
bool ResolutionAcceptable(int dpi);
// Recognition wants 100..1200 dpi: outside it the correction is offered.
bool ResolutionNeedsCorrection(const RasterImage& page);
// Sets the page's pixels per metre from dots per inch.
void ApplyCorrectedResolution(RasterImage* page, int xDpi, int yDpi);

}  // namespace qv
