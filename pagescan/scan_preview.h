#pragma once

// The prescan shown in the Scan dialog, with the cropping rectangle the user
// drags on it, and the arithmetic between the two: the thumbnail of the
// prescan, the rectangle's edges under the mouse, and the rectangle as a
// frame of the scanner bed in inches.

#include <functional>

#include "image/raster_image.h"
#include "imagedoc/image_preview.h"
#include "platform/scan/scan_rules.h"
#include "platform/ui/wnd.h"

namespace qv::pagescan {

// Edges of a rectangle near a point, as bits.
enum : int { kCropNone = 0, kCropLeft = 1, kCropTop = 2, kCropRight = 4, kCropBottom = 8 };

// The edges of r within the margin of p: 8 pixels, or a quarter of the
// shorter side when that side is under 32. Each edge's zone runs along the
// edge and the margin past both ends. An empty rectangle has no edges.
int CropHitCode(const PreviewRect& r, int x, int y);

// The cursor for a hit code (IDC_* ids): sizing arrows along the edges
// held, the cross elsewhere.
int CropCursor(int code);

// The rectangle after dragging the edges of code to (x, y), normalised;
// code kCropNone drags the right-bottom corner of a rectangle begun at its
// top-left.
PreviewRect CropDrag(PreviewRect r, int code, int x, int y);

// The thumbnail of a prescan of w x h pixels at dpi inside a client area.
struct PrescanView {
  int factor = 1;
  std::int32_t width = 0, height = 0;  // thumbnail pixels
  double dpi = 0;                      // of the prescan
};
PrescanView PrescanViewFor(std::int32_t w, std::int32_t h, double dpi, std::int32_t clientW, std::int32_t clientH);

// The cropping rectangle (thumbnail pixels from its top-left) as a frame
// of the bed in inches, kept inside the prescan; nullopt when the view or
// the rectangle is empty (the whole paper is scanned then).
std::optional<scan::Frame> CropFrame(const PrescanView& view, const PreviewRect& crop);

// The preview control: the prescan scaled into the control, top-left, with
// the cropping rectangle over it while cropping is on.
class CScanPreview : public CWnd {
 public:
  // The prescan shown (null clears it); the rectangle is emptied.
  void SetImage(const RasterImage* prescan);
  const RasterImage* Image() const { return m_image; }
  PrescanView View() const;
  // The rectangle in thumbnail pixels; empty when none was drawn.
  const PreviewRect& Crop() const { return m_crop; }
  void SetCrop(const PreviewRect& r);
  void SetCropping(bool on);
  bool Cropping() const { return m_cropping; }
  // Shows the prescan with ink and paper swapped, as the pages will be.
  void SetInverted(bool on);
  bool Inverted() const { return m_inverted; }

  void OnPaint() override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) override;

 private:
  // A point clamped into the thumbnail.
  CPoint Clamped(CPoint p) const;
  const RasterImage* m_image = nullptr;
  RasterImagePtr m_thumbnail;  // grey, as shown
  PreviewRect m_crop;
  bool m_cropping = true, m_dragging = false, m_inverted = false;
  int m_dragCode = kCropNone, m_cursor = 0;
};

}  // namespace qv::pagescan
