#include "platform/skin/skin_button.h"

#include <QPainter>
#include <algorithm>

#include "platform/skin/skin_bitmaps.h"

namespace qv::skin {

BOOL CPxBitmapButton::Create(CWnd* parent, UINT id, const CRect& rect, std::vector<UINT> images, UINT pressed) {
  m_images = std::move(images);
  m_pressedImage = pressed;
  return CreateChild(parent, id, rect);
}

void CPxBitmapButton::SetState(int state) {
  const int s = std::clamp(state, 0, std::max(static_cast<int>(m_images.size()) - 1, 0));
  if (s == m_state) return;
  m_state = s;
  if (IsWindow()) Invalidate();
}

void CPxBitmapButton::MouseDown(CPoint) {
  if (IsWindow() && !IsWindowEnabled()) return;
  m_pressed = true;
  if (IsWindow()) {
    SetCapture();
    Invalidate();
  }
}

void CPxBitmapButton::MouseUp(CPoint p) {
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
  if (m_check) SetState(m_state == 0 ? 1 : 0);
  if (CWnd* parent = GetParent()) parent->SendMessage(WM_COMMAND, static_cast<WPARAM>(GetDlgCtrlID() & 0xFFFF));
}

void CPxBitmapButton::OnPaint() {
  QPainter* p = GetPaintPainter();
  if (!p) return;
  CRect client;
  GetClientRect(&client);
  const QRect all(0, 0, client.Width(), client.Height());
  UINT id = m_images.empty() ? 0 : m_images[static_cast<std::size_t>(m_state)];
  if (m_pressed && m_pressedImage) id = m_pressedImage;
  if (const QImage* image = PxBitmapCacheGetBitmap(id)) p->drawImage(all, *image);
  else p->fillRect(all, QColor(0x3A, 0x3F, 0x4A));
  if (!IsWindowEnabled()) p->fillRect(all, QColor(0x20, 0x20, 0x20, 0x90));
  if (m_pressed) p->fillRect(all, QColor(0xFF, 0xFF, 0xFF, 0x30));
}

}  // namespace qv::skin
