/*
 * Shows a prescan reduced to fit the control and lets the user drag a cropping rectangle over it.
 * The free functions do the arithmetic without a window: which edges a point touches, where a drag
 * moves them, how large the reduced picture is, and which part of the bed in inches the rectangle
 * covers. CScanPreview ties them to the mouse and to painting. The rectangle is kept in thumbnail
 * pixels, and View() works out the thumbnail's size afresh from the image and the client area.
 * SetImage empties the rectangle, so SetCrop has to come after it.
 */
#include "pagescan/scan_preview.h"

#include <algorithm>
#include <cstdlib>

#include "image/display/dib_section.h"
#include "platform/gdi/cdc.h"
#include "platform/ui/window_dc.h"

namespace qv::pagescan {

namespace {

constexpr int kHitMargin = 8, kSmallSide = 32, kSmallSideDivisor = 4;
constexpr gdi::ColorRef kBackground = 0x808080, kCropColour = 0x0000FF;  // red, as 0x00BBGGRR
constexpr int kCropPenWidth = 2;

// The prescan reduced into grey, each pixel as dark as its block's ink, so
// staff lines stay visible at a fifth of their size.
RasterImagePtr GreyThumbnail(const RasterImage& page, std::int32_t clientW, std::int32_t clientH) {
  // Null comes back when the thumbnail has no size or the image cannot be set up; OnPaint then
  // stretches the prescan itself. The grey values lie row after row without gaps, so with a width
  // of 100 row 3 begins at 300. They are copied row by row because the target image finds its own
  // rows.
  const Thumbnail t = MakeThumbnail(page, clientW, clientH);
  if (t.width <= 0 || t.height <= 0) return nullptr;
  auto image = ImgAllocEmpty();
  if (ImgInit(image.get(), t.height, t.width, kImgGrey256) != kImgOk) return nullptr;
  for (std::int32_t y = 0; y < t.height; ++y)
    std::copy_n(&t.grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(t.width)], t.width, image->row(y));
  return image;
}

}  // namespace

int CropHitCode(const PreviewRect& r, int x, int y) {
  if (r.empty()) return kCropNone;
  // The shorter side is rounded down to a multiple of 4 before it is compared and divided. A side
  // of 35 counts as 32 and gets the full margin of 8, 31 counts as 28 and gets 7, and 3 counts as
  // 0 and gets the least margin, 1.
  const int shorter = std::min(r.right - r.left, r.bottom - r.top) & ~3;
  const int m = shorter < kSmallSide ? std::max(shorter / kSmallSideDivisor, 1) : kHitMargin;
  const bool alongX = x >= r.left - m && x <= r.right + m;
  const bool alongY = y >= r.top - m && y <= r.bottom + m;
  int code = kCropNone;
  // Each edge sets its own bit, so a corner is simply two bits. With left and top at 10 and right
  // and bottom at 110, the point (12, 15) is 2 and 5 away from the near edges and gives kCropLeft
  // | kCropTop.
  if (alongY && std::abs(x - r.left) <= m) code |= kCropLeft;
  if (alongX && std::abs(y - r.top) <= m) code |= kCropTop;
  if (alongY && std::abs(x - r.right) <= m) code |= kCropRight;
  if (alongX && std::abs(y - r.bottom) <= m) code |= kCropBottom;
  // A small rectangle's zones overlap: the nearer edge of each pair wins.
  if ((code & (kCropLeft | kCropRight)) == (kCropLeft | kCropRight))
    code &= ~(std::abs(x - r.left) <= std::abs(x - r.right) ? kCropRight : kCropLeft);
  // With top 10, bottom 12 and y 11 both edges are 1 away; <= settles the tie for the top, as it
  // does for the left in the pair before.
  if ((code & (kCropTop | kCropBottom)) == (kCropTop | kCropBottom))
    code &= ~(std::abs(y - r.top) <= std::abs(y - r.bottom) ? kCropBottom : kCropTop);
  return code;
}

// Opposite corners share an arrow because they are dragged along the same diagonal. Codes with
// both edges of a pair fall to the cross, but CropHitCode removes one of the two before returning.
int CropCursor(int code) {
  switch (code) {
    case kCropLeft:
    case kCropRight:
      return IDC_SIZEWE;
    case kCropTop:
    case kCropBottom:
      return IDC_SIZENS;
    case kCropLeft | kCropTop:
    case kCropRight | kCropBottom:
      return IDC_SIZENWSE;
    case kCropRight | kCropTop:
    case kCropLeft | kCropBottom:
      return IDC_SIZENESW;
    default:
      return IDC_CROSS;
  }
}

PreviewRect CropDrag(PreviewRect r, int code, int x, int y) {
  if (code == kCropNone) {
    r.right = x;
    r.bottom = y;
  } else {
    if (code & kCropLeft) r.left = x;
    if (code & kCropTop) r.top = y;
    if (code & kCropRight) r.right = x;
    if (code & kCropBottom) r.bottom = y;
  }
  // An edge dragged past its opposite changes places with it, so the result keeps left <= right
  // and top <= bottom. With left 50 and right 100, dragging the left edge to 120 gives 100 to 120.
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  return r;
}

PrescanView PrescanViewFor(std::int32_t w, std::int32_t h, double dpi, std::int32_t clientW, std::int32_t clientH) {
  PrescanView v;
  // Any size or resolution that is not positive gives the default view, whose width and height of
  // 0 mean empty to CropFrame. This also keeps zero out of the divisions.
  if (w <= 0 || h <= 0 || dpi <= 0 || clientW <= 0 || clientH <= 0) return v;
  v.factor = PreviewFactor(w, h, clientW, clientH);
  // Whole-number division drops the rest: 1703 pixels with a factor of 5 give 340, and the last 3
  // are not counted.
  v.width = w / v.factor;
  v.height = h / v.factor;
  v.dpi = dpi;
  return v;
}

std::optional<scan::Frame> CropFrame(const PrescanView& view, const PreviewRect& crop) {
  if (view.width <= 0 || view.height <= 0 || view.dpi <= 0 || crop.empty()) return std::nullopt;
  // Thumbnail pixels per inch; the edges are pixel edges, so a rectangle
  // over the whole thumbnail is the whole prescan.
  const double perInch = view.dpi / view.factor;
  // The prescan's size in inches is the limit for the edges. At 100 dpi and a factor of 5 an inch
  // is 20 thumbnail pixels, so a left edge at 40 lies 2 inches in.
  const double w = view.width / perInch, h = view.height / perInch;
  scan::Frame f{std::clamp(crop.left / perInch, 0.0, w), std::clamp(crop.top / perInch, 0.0, h),
                std::clamp(crop.right / perInch, 0.0, w), std::clamp(crop.bottom / perInch, 0.0, h)};
  // A rectangle lying wholly outside the thumbnail is clamped to a line or a point, which is no
  // frame to scan.
  if (f.right <= f.left || f.bottom <= f.top) return std::nullopt;
  return f;
}

void CScanPreview::SetImage(const RasterImage* prescan) {
  // The image is borrowed, not copied: it must outlive its use here, until another image or null
  // is set.
  m_image = prescan && !prescan->empty() ? prescan : nullptr;
  // OnPaint rebuilds the thumbnail only when its size differs, so without this reset a new prescan
  // of the same size would be shown with the old picture.
  m_thumbnail.reset();
  m_crop = {};
  m_dragging = false;
  if (GetWidget()) Invalidate();
}

PrescanView CScanPreview::View() const {
  if (!m_image) return {};
  CRect client;
  const_cast<CScanPreview*>(this)->GetClientRect(&client);
  // An image without a resolution counts as 1 dpi, since PrescanViewFor answers 0 with an empty
  // view and nothing would be drawn.
  const int dpi = ImgGetYDpi(m_image);
  return PrescanViewFor(m_image->width(), m_image->height(), dpi > 0 ? dpi : 1, client.Width(), client.Height());
}

void CScanPreview::SetCrop(const PreviewRect& r) {
  const PrescanView v = View();
  // Without an image the view is 0 by 0, so any rectangle set then shrinks to nothing.
  m_crop = {std::clamp(r.left, 0, v.width), std::clamp(r.top, 0, v.height), std::clamp(r.right, 0, v.width),
            std::clamp(r.bottom, 0, v.height)};
  if (GetWidget()) Invalidate();
}

// The rectangle is kept while cropping is off: it is not painted and the mouse does not move it,
// and it appears again when cropping is turned on.
void CScanPreview::SetCropping(bool on) {
  m_cropping = on;
  m_dragging = false;
  if (GetWidget()) Invalidate();
}

void CScanPreview::SetInverted(bool on) {
  if (m_inverted == on) return;
  m_inverted = on;
  if (GetWidget()) Invalidate();
}

CPoint CScanPreview::Clamped(CPoint p) const {
  const PrescanView v = View();
  // The upper limit is the width itself and not the last pixel, because the rectangle's sides are
  // pixel edges; otherwise it could not take in the last column or row.
  return {std::clamp(p.x, 0, v.width), std::clamp(p.y, 0, v.height)};
}

void CScanPreview::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect({0, 0, client.Width(), client.Height()}, kBackground);
  if (!m_image) return;
  const PrescanView v = View();
  // The thumbnail is made at the first painting and again when the control's size has changed the
  // view.
  if (!m_thumbnail || m_thumbnail->width() != v.width || m_thumbnail->height() != v.height)
    m_thumbnail = GreyThumbnail(*m_image, client.Width(), client.Height());
  const RasterImage* shown = m_thumbnail ? m_thumbnail.get() : m_image;
  dc.StretchDIBits({0, 0, v.width, v.height}, {0, 0, shown->width(), shown->height()}, ImgDibView(shown), gdi::SRCCOPY);
  // Inverting comes before the rectangle is drawn, so the frame stays red. It changes the screen
  // alone, not the prescan.
  if (m_inverted) dc.PatBlt(0, 0, v.width, v.height, gdi::DSTINVERT);
  if (!m_cropping || m_crop.empty()) return;
  gdi::DcStateGuard keep(dc);
  dc.SelectPen(gdi::Pen{gdi::PenStyle::Solid, kCropPenWidth, kCropColour});
  const PreviewRect& r = m_crop;
  dc.MoveTo(r.left, r.top);
  dc.LineTo(r.right, r.top);
  dc.LineTo(r.right, r.bottom);
  dc.LineTo(r.left, r.bottom);
  dc.LineTo(r.left, r.top);
}

void CScanPreview::OnLButtonDown(UINT, CPoint point) {
  if (!m_image || !m_cropping) return;
  const PrescanView v = View();
  if (point.x < 0 || point.y < 0 || point.x > v.width || point.y > v.height) return;
  m_dragCode = CropHitCode(m_crop, point.x, point.y);
  // A press away from the edges, even inside the rectangle, discards the old one and begins a new
  // one of no size at this point.
  if (m_dragCode == kCropNone) m_crop = {point.x, point.y, point.x, point.y};
  m_dragging = true;
  // With the mouse captured, moves and the release still arrive when the pointer leaves the
  // control; OnLButtonUp lets it go.
  SetCapture();
  Invalidate();
}

void CScanPreview::OnMouseMove(UINT, CPoint point) {
  if (!m_image || !m_cropping) return;
  if (!m_dragging) {
    m_cursor = CropCursor(CropHitCode(m_crop, point.x, point.y));
    return;
  }
  const CPoint p = Clamped(point);
  const PreviewRect before = m_crop;
  m_crop = CropDrag(m_crop, m_dragCode, p.x, p.y);
  // Normalising may swap the edges held: follow the ones now under the mouse.
  if (m_dragCode != kCropNone) {
    if (m_crop.left != before.left && (m_dragCode & kCropRight)) m_dragCode ^= kCropLeft | kCropRight;
    if (m_crop.top != before.top && (m_dragCode & kCropBottom)) m_dragCode ^= kCropTop | kCropBottom;
  } else if (p.x < m_crop.right || p.y < m_crop.bottom) {
    // kCropNone moves the right and bottom edges, so a new rectangle drawn up or left from its
    // start must switch to named edges. Begun at (50, 50) and dragged to (40, 60), it spans 40 to
    // 50 across and 50 to 60 down, and the corner held becomes kCropLeft | kCropBottom.
    m_dragCode = (p.x <= m_crop.left ? kCropLeft : kCropRight) | (p.y <= m_crop.top ? kCropTop : kCropBottom);
  }
  Invalidate();
}

void CScanPreview::OnLButtonUp(UINT, CPoint) {
  if (!m_dragging) return;
  m_dragging = false;
  ReleaseCapture();
}

BOOL CScanPreview::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  // m_cursor is 0 until the mouse has first moved over the control with cropping on; until then
  // the base class chooses the cursor.
  if (!m_image || !m_cropping || m_cursor == 0) return CWnd::OnSetCursor(wnd, hitTest, message);
  SetCursor(LoadStandardCursor(m_cursor));
  return TRUE;
}

}  // namespace qv::pagescan
