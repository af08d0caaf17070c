/*
 * Turns mouse presses into state changes and WM_COMMAND messages, and paints the image that fits
 * the current state. MouseDown marks the button held and captures the mouse; MouseUp ends the
 * hold, checks the position, flips a check button and then tells the parent. ShownImage picks the
 * id and OnPaint fetches it from the bitmap cache. Without a window the same logic runs, minus
 * capture and repainting, and a release counts as inside.
 */
#include "platform/skin/skin_button.h"

#include <QPainter>

#include "platform/skin/skin_bitmaps.h"

namespace qv::skin {

BOOL CPxBitmapButton::Create(CWnd* parent, UINT id, const CRect& rect, std::vector<UINT> images, UINT pressed) {
  m_images = std::move(images);
  m_pressedImage = pressed;
  return CreateChild(parent, id, rect);
}

void CPxBitmapButton::SetDisabledImages(std::vector<UINT> images) {
  m_disabledImages = std::move(images);
  if (IsWindow()) Invalidate();
}

void CPxBitmapButton::SetState(int state) {
  // The range comes from m_images, so the images must be set before a state other than 0 can be
  // chosen.
  if (state < 0 || state >= static_cast<int>(m_images.size()) || state == m_state) return;
  m_state = state;
  if (IsWindow()) Invalidate();
}

// Disabled images come first, then the pressed image, then the state's own. Id 0 means no image:
// with disabled images {10, 0}, state 1 shows 10.
UINT CPxBitmapButton::ShownImage() const {
  const auto pick = [this](const std::vector<UINT>& images) -> UINT {
    const auto s = static_cast<std::size_t>(m_state);
    if (s < images.size() && images[s] != 0) return images[s];
    return images.empty() ? 0 : images[0];
  };
  if (IsWindow() && !IsWindowEnabled() && !m_disabledImages.empty()) return pick(m_disabledImages);
  if (m_pressed && m_pressedImage) return m_pressedImage;
  return pick(m_images);
}

void CPxBitmapButton::MouseDown(CPoint) {
  if (IsWindow() && !IsWindowEnabled()) return;
  m_pressed = true;
  if (IsWindow()) {
    // With the capture the release arrives even when the mouse has left the button; otherwise
    // m_pressed could stay set.
    SetCapture();
    Invalidate();
  }
}

void CPxBitmapButton::MouseUp(CPoint p) {
  // Ignores a release whose press was not taken, such as one on a disabled button.
  if (!m_pressed) return;
  m_pressed = false;
  CRect client;
  if (IsWindow()) {
    ReleaseCapture();
    Invalidate();
    GetClientRect(&client);
  }
  const bool inside = !IsWindow() || (p.x >= 0 && p.y >= 0 && p.x < client.Width() && p.y < client.Height());
  if (!inside) return;
  // Flipped before the message goes out, so the parent's handler already reads the new state.
  if (m_check) SetState(m_state == 0 ? 1 : 0);
  // BN_CLICKED is 0, so the control id alone makes up the whole WPARAM.
  if (CWnd* parent = GetParent()) parent->SendMessage(WM_COMMAND, static_cast<WPARAM>(GetDlgCtrlID() & 0xFFFF));
}

void CPxBitmapButton::OnPaint() {
  QPainter* p = GetPaintPainter();
  if (!p) return;
  CRect client;
  GetClientRect(&client);
  const QRect all(0, 0, client.Width(), client.Height());
  const bool disabled = !IsWindowEnabled();
  if (const QImage* image = PxBitmapCacheGetBitmap(ShownImage())) p->drawImage(all, *image);
  else if (!disabled || m_disabledImages.empty()) p->fillRect(all, QColor(0x3A, 0x3F, 0x4A));
  // Without images of its own a disabled button is the normal one greyed.
  if (disabled && m_disabledImages.empty()) p->fillRect(all, QColor(0x20, 0x20, 0x20, 0x90));
  if (m_pressed) p->fillRect(all, QColor(0xFF, 0xFF, 0xFF, 0x30));
}

}  // namespace qv::skin
