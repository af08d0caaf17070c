/*
 * Reads and sets the resolution of a page held in an ImageHandle, inverts it, gives it the display
 * sense and rotates it. Apart from the validity test itself, the calls check the handle through
 * ImgHandleIsValid and then work in place on the image it holds, using the Img functions of the
 * library.
 */
#include "image/image_handle.h"

#include <algorithm>
#include <cmath>

#include "image/image_files.h"
#include "image/image_geometry.h"

namespace qv {

namespace {

void WritePaletteEntry(RasterImage* image, int index, std::uint8_t grey) {
  std::uint8_t* p = image->palette() + 4 * index;
  p[0] = p[1] = p[2] = grey;
  p[3] = 0;
}

}  // namespace

bool ImgHandleIsValid(const ImageHandle* handle) { return handle && handle->image && !handle->image->empty(); }

int ImgHandleGetResolution(const ImageHandle* handle, double* x, double* xDivisor, double* y, double* yDivisor,
                           int* unit) {
  if (!ImgHandleIsValid(handle)) return kImgNoImage;
  *x = handle->image->headerU32(dibfield::kXPelsPerMeter);
  *y = handle->image->headerU32(dibfield::kYPelsPerMeter);
  *xDivisor = *yDivisor = 1;
  *unit = 2;
  return kImgOk;
}

// x / xDivisor is taken as dots per inch (3000 / 10 gives 300), while ImgHandleGetResolution
// reports pixels per metre. Both axes are checked before either is written, so a refused value
// leaves the header as it was.
int ImgHandleSetResolution(ImageHandle* handle, double x, double xDivisor, double y, double yDivisor) {
  if (!ImgHandleIsValid(handle) || xDivisor == 0 || yDivisor == 0) return kImgNoImage;
  const double xd = x / xDivisor, yd = y / yDivisor;
  if (!std::isfinite(xd) || !std::isfinite(yd) || xd < 0 || yd < 0 || xd > 1e6 || yd > 1e6) return kImgNoImage;
  // Rounded: 11811 pixels per metre is 299.9994 dpi and must stay 300.
  ImgSetXDpi(handle->image.get(), static_cast<int>(std::lround(xd)));
  ImgSetYDpi(handle->image.get(), static_cast<int>(std::lround(yd)));
  return kImgOk;
}

int ImgHandleInvert(ImageHandle* handle) {
  if (!ImgHandleIsValid(handle)) return kImgNoImage;
  return ImgInvert(handle->image.get());
}

void ImgHandleToDisplaySense(ImageHandle* handle, const ImageHandle* model) {
  if (!ImgHandleIsValid(handle)) return;
  RasterImage* image = handle->image.get();
  if (ImgHandleIsValid(model) && model->image->paletteEntries() >= 2 && image->paletteEntries() >= 2) {
    // Only the palette changes here; the pixels keep their values.
    std::copy(model->image->palette(), model->image->palette() + 8, image->palette());
    return;
  }
  ImgInvert(image);
  if (image->bitCount() == 1) {
    WritePaletteEntry(image, 0, 0);
    WritePaletteEntry(image, 1, 255);
  }
}

int ImgHandleRotate(ImageHandle* handle, double degrees, int mode) {
  if (!ImgHandleIsValid(handle)) return kImgNoImage;
  RasterImage* image = handle->image.get();
  if (mode == 0) return ImgShearRotate(image, degrees, true) ? kImgOk : kImgNoImage;
  // The page is inverted for ImgRotate and inverted back whatever rc says. The angle loses its
  // fraction and is taken from 360: 90.7 becomes 90, then 270.
  ImgInvert(image);
  const int rc = ImgRotate(image, 360 - static_cast<int>(degrees));
  ImgInvert(image);
  return rc == kImgOk ? kImgOk : kImgNoImage;
}

}  // namespace qv
