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

QImage ImgToDibSection(const RasterImage* image) {
  const gdi::DibView view = ImgDibView(image);
  if (view.width <= 0 || view.height <= 0) return {};
  gdi::MemoryDC dc(view.width, view.height);
  if (dc.Bitmap().isNull()) return {};
  dc.SetDIBitsToDevice(0, 0, view.width, view.height, 0, 0, view);
  QImage out = dc.TakeBitmap();
  out.setDotsPerMeterX(static_cast<int>(image->headerU32(dibfield::kXPelsPerMeter)));
  out.setDotsPerMeterY(static_cast<int>(image->headerU32(dibfield::kYPelsPerMeter)));
  return out;
}

}  // namespace qv
