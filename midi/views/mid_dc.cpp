/*
 * Converts between logical coordinates and pixels, and between keys and their strips on the
 * logical y axis, where top is greater than bottom. The conversions multiply in 64 bits, divide
 * with rounding and clamp to 32 bits. They round with half extents that SetWindowExt and
 * SetViewportExt store, so extents must be changed through those two.
 */
#include "midi/views/mid_dc.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace qv::midviews {

namespace {

std::int32_t Clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

constexpr std::int32_t kEmptyTop = -32767;

}  // namespace

// The top lies below the bottom, so MviewIsRangeEmpty holds, and a box grown from this by minimum
// and maximum takes the height of the first item added. MviewNormaliseRect must not be applied to
// it, as swapping the sides would make it a huge box.
LogRect MviewEmptyBox() { return {kNoTime, kEmptyTop, -kNoTime, -kEmptyTop}; }

bool MviewIsRangeEmpty(const LogRect& r) { return r.left >= r.right || r.bottom >= r.top; }

void MviewNormaliseRect(LogRect& r) {
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.bottom > r.top) std::swap(r.top, r.bottom);
}

int MviewKeyFromY(std::int32_t y) {
  // Widening first keeps the subtraction from overflowing. Heights outside the keyboard give the
  // nearest end key.
  const std::int64_t k = (std::int64_t{y} - kLogYMin) / kKeyHeight;
  return static_cast<int>(std::clamp<std::int64_t>(k, 0, kKeyCount - 1));
}

void MviewKeyToYRange(int k, std::int32_t* low, std::int32_t* high) {
  if (low) *low = kLogYMin + kKeyHeight * k;
  if (high) *high = kLogYMin + kKeyHeight * (k + 1);
}

void MviewNoteBarYRange(int k, int velocity, std::int32_t* low, std::int32_t* high) {
  std::int32_t rowLow = 0, rowHigh = 0;
  MviewKeyToYRange(k, &rowLow, &rowHigh);
  // The bar is centred in the key's row and about as thick as the velocity: 100 reaches 50 units
  // each way. Velocities below 2 count as 2, so the bar never vanishes.
  const std::int32_t middle = (rowLow + rowHigh) / 2, half = std::max(velocity, 2) / 2;
  if (low) *low = middle - half;
  if (high) *high = middle + half;
}

// Division to the nearest whole number, where half is half the size of d. With d = 4 and half = 2,
// 7 gives 9 / 4 = 2 and -7 gives -8 / 4 = -2. A zero divisor gives 0.
std::int64_t MviewNearDiv(std::int64_t p, std::int64_t d, std::int64_t half) {
  if (d == 0) return 0;
  return p >= 0 ? (p + half) / d : (p + 1 - half) / d;
}

void CMidDC::SetWindowExt(std::int32_t cx, std::int32_t cy) {
  wcx = cx, wcy = cy;
  hwx = std::abs(cx / 2), hwy = std::abs(cy / 2);
}

void CMidDC::SetViewportExt(std::int32_t cx, std::int32_t cy) {
  vcx = cx, vcy = cy;
  hvx = std::abs(cx / 2), hvy = std::abs(cy / 2);
}

std::int32_t CMidDC::XToPixel(std::int64_t x) const { return Clamp32(MviewNearDiv((x - wx) * vcx, wcx, hwx) + vx); }
std::int32_t CMidDC::YToPixel(std::int64_t y) const { return Clamp32(MviewNearDiv((y - wy) * vcy, wcy, hwy) + vy); }
std::int32_t CMidDC::PixelToX(std::int64_t px) const {
  return vcx == 0 ? 0 : Clamp32(MviewNearDiv((px - vx) * wcx, vcx, hvx) + wx);
}
std::int32_t CMidDC::PixelToY(std::int64_t py) const {
  return vcy == 0 ? 0 : Clamp32(MviewNearDiv((py - vy) * wcy, vcy, hvy) + wy);
}
std::int32_t CMidDC::SizeXToPixels(std::int64_t cx) const { return Clamp32(MviewNearDiv(cx * vcx, wcx, hwx)); }
std::int32_t CMidDC::SizeYToPixels(std::int64_t cy) const { return Clamp32(MviewNearDiv(cy * vcy, wcy, hwy)); }
std::int32_t CMidDC::PixelsToSizeX(std::int64_t cx) const {
  return vcx == 0 ? 0 : Clamp32(MviewNearDiv(cx * wcx, vcx, hvx));
}
std::int32_t CMidDC::PixelsToSizeY(std::int64_t cy) const {
  return vcy == 0 ? 0 : Clamp32(MviewNearDiv(cy * wcy, vcy, hvy));
}

LogRect CMidDC::DeviceToLogicalRect(const qv::gdi::Rect& r) const {
  return {PixelToX(r.left), PixelToY(r.top), PixelToX(r.right), PixelToY(r.bottom)};
}

void CMidDC::DrawDragFrame(qv::gdi::DeviceContext& dc, const qv::gdi::Rect& r) {
  // With this mode, drawing the same frame a second time restores the pixels, so a frame is erased
  // by repeating the call with the same rectangle.
  const int rop = dc.SetROP2(qv::gdi::R2_NOTXORPEN);
  const qv::gdi::Pen pen = dc.SelectPen(qv::gdi::Pen{});
  const qv::gdi::Brush brush = dc.SelectBrush(qv::gdi::Brush::Hollow());
  qv::gdi::Rect n = r;
  // A drag may run up or to the left, leaving the sides swapped.
  n.Normalize();
  dc.Rectangle(n);
  dc.SelectBrush(brush);
  dc.SelectPen(pen);
  dc.SetROP2(rop);
}

}  // namespace qv::midviews
