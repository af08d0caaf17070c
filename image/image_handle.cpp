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

int ImgHandleFree(ImageHandle* handle) {
  if (!handle || !handle->image) return kImgNoImage;
  handle->image.reset();
  return kImgOk;
}

int ImgHandleGetResolution(const ImageHandle* handle, double* x, double* xDivisor, double* y, double* yDivisor,
                           int* unit) {
  if (!ImgHandleIsValid(handle)) return kImgNoImage;
  *x = handle->image->headerU32(dibfield::kXPelsPerMeter);
  *y = handle->image->headerU32(dibfield::kYPelsPerMeter);
  *xDivisor = *yDivisor = 1;
  *unit = 2;
  return kImgOk;
}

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
    std::copy(model->image->palette(), model->image->palette() + 8, image->palette());
    return;
  }
  ImgInvert(image);
  if (image->bitCount() == 1) {
    WritePaletteEntry(image, 0, 0);
    WritePaletteEntry(image, 1, 255);
  }
}

int ImgConvertType(ImageHandle* handle, int threshold) {
  if (!ImgHandleIsValid(handle)) return kImgNoImage;
  const bool wasBilevel = ImgGetType(handle->image.get()) == kImgBilevel;
  if (ImgChangeType(handle->image.get(), threshold) != kImgOk) return kImgNoImage;
  if (!wasBilevel) ImgHandleToDisplaySense(handle, nullptr);
  return kImgOk;
}

int ImgHandleRotate(ImageHandle* handle, double degrees, int mode) {
  if (!ImgHandleIsValid(handle)) return kImgNoImage;
  RasterImage* image = handle->image.get();
  if (mode == 0) return ImgShearRotate(image, degrees, true) ? kImgOk : kImgNoImage;
  ImgInvert(image);
  const int rc = ImgRotate(image, 360 - static_cast<int>(degrees));
  ImgInvert(image);
  return rc == kImgOk ? kImgOk : kImgNoImage;
}

int ImgHandleCrop(ImageHandle* handle, const ImgRect& rect) {
  if (!ImgHandleIsValid(handle)) return kImgNoImage;
  RasterImage* old = handle->image.get();
  const std::int32_t left = std::max(rect.left, 0), top = std::max(rect.top, 0);
  const std::int32_t right = std::min(rect.right, old->width()), bottom = std::min(rect.bottom, old->height());
  RasterImagePtr cut = ImgCopyRect(old, left, top, right - left, bottom - top);
  if (!cut) return kImgNoImage;
  if (cut->paletteEntries() >= 2 && old->paletteEntries() >= 2)
    std::copy(old->palette(), old->palette() + 4 * std::min(cut->paletteEntries(), old->paletteEntries()),
              cut->palette());
  handle->image = std::move(cut);
  return kImgOk;
}

int ImgHandleLoadPage(const std::filesystem::path* path, int page, ImageHandle* handle) {
  handle->image.reset();
  if (!path) return kImgOk;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*path, ec)) return kImgNoImage;
  RasterImageListPtr list = ImgReadTiffPages(*path, false);
  if (!list) return kImgFileUnreadable;
  if (page < 1 || page > list->count()) return kImgPageNotInFile;
  handle->image = std::move(list->items()[static_cast<std::size_t>(page - 1)]);
  ImgHandleToDisplaySense(handle, nullptr);
  return kImgOk;
}

}  // namespace qv
