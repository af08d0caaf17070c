// The display wrapper's zoom, reduced copy and drawing onto a device context.

#include <algorithm>
#include <cmath>

#include "image/display/dib_section.h"
#include "image/display/display_image.h"
#include "image/image_geometry.h"

namespace qv {
namespace {

// A reduced pixel is paper only when more than 235/255 of its block is.
constexpr int kReducedThreshold = 20;

// Copies two entries of 4 bytes each, so the reduced copy shows in the same two colours as the
// page. A palette with fewer than two entries on either side leaves it as it was.
void CopyBilevelPalette(RasterImage* to, const RasterImage* from) {
  if (to->paletteEntries() < 2 || from->paletteEntries() < 2) return;
  std::copy(from->palette(), from->palette() + 8, to->palette());
}

}  // namespace

// The order matters: UpdateDisplayRect uses the new zoom, and RebuildReduced takes its size from
// the new rectangle. At 100 percent or more there is no reduced copy, so the shortcut does not
// apply and the work is repeated.
int CDibImage::SetZoom(int percent) {
  if (percent == zoom && ImgHandleIsValid(&reduced)) return status = kImgOk;
  zoom = percent;
  UpdateDisplayRect();
  RebuildReduced();
  return status = kImgOk;
}

int CDibImage::FitToWindow(const gdi::Rect& client, ImgRect* rect, int* zoomOut) {
  std::int32_t w = 0, h = 0;
  GetImageInfo(&w, &h, nullptr);
  const std::int32_t cw = client.Width(), ch = client.Height();
  // Without a page w and h stay 0, so rect and zoomOut are left untouched.
  if (cw <= 0 || ch <= 0 || w <= 0 || h <= 0) return status;
  // The side that is relatively longer fills the window. A 2000x3000 page in 500x500 fills the
  // height: the scale is 0.1667, the width 333, and the left margin 83.
  const bool fillWidth = double(w) / h >= double(cw) / ch;
  const double scale = fillWidth ? double(cw) / w : double(ch) / h;
  const auto dw = static_cast<std::int32_t>(w * scale), dh = static_cast<std::int32_t>(h * scale);
  const std::int32_t dx = fillWidth ? 0 : static_cast<std::int32_t>((cw - w * scale) / 2);
  const std::int32_t dy = fillWidth ? static_cast<std::int32_t>((ch - h * scale) / 2) : 0;
  displayRect = {dx, dy, dx + dw, dy + dh};
  zoom = fillWidth ? dw * 100 / w : dh * 100 / h;
  // Looks at the third decimal of the scale: 0.1667 gives the digit 6, so 16 becomes 17, while a
  // digit of 5 does not round up.
  if (static_cast<std::int64_t>(std::floor(scale * 1000)) % 10 > 5) ++zoom;
  if (rect) *rect = displayRect;
  if (zoomOut) *zoomOut = zoom;
  RebuildReduced();
  return status;
}

// Drops the old copy first, so none is left over when the zoom reaches 100 or the page is gone.
void CDibImage::RebuildReduced() {
  reduced.image.reset();
  if (zoom >= 100 || !ImgHandleIsValid(&current)) return;
  reduced.image = ImgScaleBilevel(current.image.get(), displayRect.right - displayRect.left,
                                  displayRect.bottom - displayRect.top, kReducedThreshold);
}

void CDibImage::SyncAfterLoad() {
  ImgHandleToDisplaySense(&current, nullptr);
  UpdateDisplayRect();
}

int CDibImage::Draw(gdi::DeviceContext& dc, int zoomPercent, bool clamp, const gdi::Rect* windowClient) {
  if (!ImgHandleIsValid(&current)) return status = kImgNoImage;
  const RasterImage* page = current.image.get();
  double sx = zoomPercent / 100.0, sy = sx;
  if (zoomPercent == -1) {
    // The rectangle's sides were cut to whole pixels, so the two scales can differ slightly and
    // are taken separately.
    sx = double(displayRect.right - displayRect.left) / page->width();
    sy = double(displayRect.bottom - displayRect.top) / page->height();
    zoomPercent = zoom;
  }
  if (sx <= 0 || sy <= 0) return status = kImgOk;  // nothing to show at this scale
  gdi::Rect clip;
  if (windowClient) {
    gdi::Rect client = *windowClient;
    const gdi::Point org = dc.GetViewportOrg();
    // Moves the client area into the context's shifted coordinates, so that it can be intersected
    // with the clip box.
    client.Offset(-org.x, -org.y);
    clip.Intersect(dc.GetClipBox(), client);
  } else {
    clip = {static_cast<std::int32_t>(sourceRect.left * sx), static_cast<std::int32_t>(sourceRect.top * sy),
            static_cast<std::int32_t>(sourceRect.right * sx), static_cast<std::int32_t>(sourceRect.bottom * sy)};
  }
  // RebuildReduced goes by the stored zoom. If that is 100 or more, nothing is built even for a
  // smaller zoomPercent, and the page itself is stretched.
  if (zoomPercent < 100 && !ImgHandleIsValid(&reduced)) RebuildReduced();
  const bool useReduced = ImgHandleIsValid(&reduced) && zoomPercent < 100 && rop == gdi::SRCCOPY;
  if (clip.IsEmpty()) return status = kImgOk;
  const std::int32_t destX = displayRect.left + clip.left, destY = displayRect.top + clip.top;
  if (!useReduced) {
    // Also the road for pages that have no reduced copy (grey pages), so
    // they are shown at the zoom rather than at full size.
    const auto x = static_cast<std::int32_t>(clip.left / sx);
    // Source rows count from the page's bottom: on a 200-row page at full size, a clip ending at
    // 80 starts at row 120.
    const auto y = static_cast<std::int32_t>(page->height() - clip.bottom / sy);
    const auto w = static_cast<std::int32_t>(clip.Width() / sx);
    const auto h = static_cast<std::int32_t>(clip.Height() / sy);
    dc.StretchDIBits({destX, destY, destX + clip.Width(), destY + clip.Height()}, {x, y, x + w, y + h},
                     ImgDibView(page), rop);
    return status = kImgOk;
  }
  RasterImage* small = reduced.image.get();
  CopyBilevelPalette(small, page);
  std::int32_t x = clip.left, y = small->height() - clip.bottom;
  if (clamp) {
    // Pulls the source back inside the copy: 20 columns from 90 in a copy 100 wide start at 80
    // instead. If the clip is larger than the copy, 0 wins.
    x = std::max(0, std::min(x, small->width() - clip.Width()));
    y = std::max(0, std::min(y, small->height() - clip.Height()));
  }
  dc.SetDIBitsToDevice(destX, destY, clip.Width(), clip.Height(), x, y, ImgDibView(small));
  if (displayRect.left < 1 && displayRect.top < 1) {
    // The caller's brush is put back after the bars, since the context is only borrowed.
    const gdi::Brush old = dc.SelectBrush(gdi::Brush::Solid(gdi::Rgb(0, 0, 0)));
    dc.Rectangle({destX - 1000, destY, destX, destY + clip.Height()});
    dc.Rectangle({destX, destY - 1000, destX + clip.Width(), destY});
    dc.SelectBrush(old);
  }
  return status = kImgOk;
}

}  // namespace qv
