/*
 * Turns mouse input on a track and thumb into scroll messages for the parent window. The position
 * is kept in range units and the thumb's edge in pixels: SetPos derives the edge from the
 * position, while a drag moves the edge and derives the position from it. A click on the track
 * moves nothing itself; it sends line messages, repeated by a timer, until the parent has set
 * positions that bring the thumb under the cursor. SetRange leaves the thumb where it is, so set
 * the range first and the position after it.
 */
#include "platform/skin/skin_scroll_bar.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "platform/skin/skin_bitmaps.h"

namespace qv::skin {

namespace {
// Notify has 16 bits for the position; values up to this one fit there even when read back as
// signed.
constexpr int kMaxUnshifted = 32767;
constexpr int kFirstInterval = 7;
constexpr UINT kRepeatTimer = 1753, kRepeatMs = 5;
const QColor kTrackColour(0x26, 0x29, 0x30), kThumbColour(0xB8, 0xC2, 0xD0), kEdgeColour(0x1E, 0x21, 0x27);

// A bar disabled, or its window deactivated, while a click is held stops
// repeating: the button's release may never reach it.
class RepeatStopper : public QObject {
 public:
  RepeatStopper(QWidget* bar, CPxScrollBar& owner) : QObject(bar), m_bar(bar), m_owner(owner) {}
  bool eventFilter(QObject*, QEvent* ev) override {
    if ((ev->type() == QEvent::EnabledChange && !m_bar->isEnabled()) ||
        (ev->type() == QEvent::ActivationChange && !m_bar->isActiveWindow()))
      m_owner.StopRepeat();
    return false;
  }

 private:
  QWidget* m_bar;
  CPxScrollBar& m_owner;
};

}  // namespace

// Floor is used because a cast rounds towards zero: -29.7 + 0.5 must give -30, not -29. With
// 0..100 of travel and a range of 0..10, edge 55 is 5.5 and becomes 6.
int PxThumbToPosition(int t, int s, int e, int min, int max) {
  if (max <= min || e <= s) return min;
  // Nearest position, negative ranges included.
  const int p = static_cast<int>(std::floor(min + static_cast<double>(t - s) * (max - min) / (e - s) + 0.5));
  return std::clamp(p, min, max);
}

int PxPositionToThumb(int p, int s, int e, int min, int max) {
  if (e < s) return s;
  if (max <= min) return std::clamp(s + (e - s) / 2, s, e);
  const int t = static_cast<int>(std::floor(s + static_cast<double>(e - s) * (p - min) / (max - min) + 0.5));
  return std::clamp(t, s, e);
}

int PxScaleShift(int max) {
  int s = 0;
  while (max > kMaxUnshifted) {
    max >>= 1;
    ++s;
  }
  return s;
}

void PxAutoRepeat::Start() {
  m_running = true;
  active = true;
  m_sinceLast = 0;
  m_interval = kFirstInterval;
}

// While the cursor is outside, the count stands still rather than restarting. Intervals go 7, 7 -
// 4 = 3, 3 - 2 = 1, then stay at the floor of 1, so repeats fall on ticks 7, 10, 11, 12.
bool PxAutoRepeat::Tick() {
  if (!m_running || !active) return false;
  if (++m_sinceLast < m_interval) return false;
  m_sinceLast = 0;
  m_interval = std::max(m_interval - (m_interval + 1) / 2, 1);
  return true;
}

BOOL CPxScrollBar::Create(CWnd* parent, UINT id, const CRect& rect, bool horizontal, UINT trackImage, UINT thumbImage) {
  m_horizontal = horizontal;
  m_trackImage = trackImage;
  m_thumbImage = thumbImage;
  m_length = horizontal ? rect.Width() : rect.Height();
  m_across = horizontal ? rect.Height() : rect.Width();
  if (!CreateChild(parent, id, rect)) return FALSE;
  PlaceThumb();
  if (QWidget* w = GetWidget()) w->installEventFilter(new RepeatStopper(w, *this));
  return TRUE;
}

int CPxScrollBar::TravelEnd() const { return std::max(m_length - m_thumbLength, 0); }

void CPxScrollBar::PlaceThumb() { m_thumb = PxPositionToThumb(m_pos, 0, TravelEnd(), m_min, m_max); }

void CPxScrollBar::SetThumbLength(int pixels) {
  m_thumbLength = std::max(pixels, 1);
  PlaceThumb();
}

void CPxScrollBar::SetRange(int min, int max, BOOL redraw) {
  m_min = min;
  m_max = max;
  if (redraw && IsWindow()) Invalidate();
}

void CPxScrollBar::GetRange(int* min, int* max) const {
  if (min) *min = m_min;
  if (max) *max = m_max;
}

// The position is stored unclamped; just the thumb's edge is held inside the travel.
int CPxScrollBar::SetPos(int pos, BOOL redraw) {
  const int old = m_pos;
  m_pos = pos;
  PlaceThumb();
  if (redraw && IsWindow()) Invalidate();
  return old;
}

// 100000 takes a shift of 2 and is kept as 25000. A position set earlier is not rescaled, so set
// it again with SetScaledPos; thumb messages carry shifted positions.
void CPxScrollBar::SetRangeClamped(int min, int max, BOOL redraw) {
  m_shift = max < 0 ? 0 : PxScaleShift(max);
  SetRange(min >> m_shift, max >> m_shift, redraw);
}

int CPxScrollBar::SetScaledPos(int pos, BOOL redraw) { return SetPos(pos >> m_shift, redraw) << m_shift; }

void CPxScrollBar::Notify(UINT code, int pos) {
  CWnd* parent = GetParent();
  if (!parent) return;
  // Going through an unsigned value keeps a negative position's sign bits out of the rest of the
  // word: -1 arrives as 0xFFFF.
  const auto w = static_cast<WPARAM>((static_cast<std::uint32_t>(pos) & 0xFFFF) << 16 | (code & 0xFFFF));
  parent->SendMessage(m_horizontal ? WM_HSCROLL : WM_VSCROLL, w, static_cast<LPARAM>(m_hWnd));
}

void CPxScrollBar::MouseDown(CPoint p) {
  m_lastPoint = p;
  const int at = Along(p);
  if (at >= m_thumb && at < m_thumb + m_thumbLength) {
    m_dragging = true;
    // No position is below the minimum, so the first move of a drag is reported even at the old
    // position.
    m_lastReported = m_min - 1;
    m_dragOffset = at - m_thumb;
    if (IsWindow()) SetCapture();
    return;
  }
  m_towardStart = at < m_thumb;
  m_repeat.Start();
  if (IsWindow()) {
    SetCapture();
    SetTimer(kRepeatTimer, kRepeatMs);
  }
  // Sent last: a parent that disables the bar in reply finds the repeat running and can end it.
  Notify(m_towardStart ? SB_LINEUP : SB_LINEDOWN, 0);
}

void CPxScrollBar::MouseMove(CPoint p, bool leftDown) {
  m_lastPoint = p;
  const int across = m_horizontal ? p.y : p.x;
  m_repeat.active = p.x >= 0 && p.y >= 0 && Along(p) < m_length && across < m_across;
  if (!leftDown || !m_dragging) return;
  const int edge = std::clamp(Along(p) - m_dragOffset, 0, TravelEnd());
  const bool moved = edge != m_thumb;
  m_thumb = edge;
  m_pos = PxThumbToPosition(edge, 0, TravelEnd(), m_min, m_max);
  if (moved && IsWindow()) Invalidate();
  if (m_pos != m_lastReported) {
    m_lastReported = m_pos;
    Notify(SB_THUMBTRACK, m_pos);
  }
}

void CPxScrollBar::StopRepeat() {
  if (!m_repeat.Running()) return;
  m_repeat.Stop();
  if (IsWindow()) {
    KillTimer(kRepeatTimer);
    if (!m_dragging) ReleaseCapture();
  }
}

void CPxScrollBar::MouseUp(CPoint p) {
  m_repeat.Stop();
  if (IsWindow()) KillTimer(kRepeatTimer);
  if (!m_dragging) {
    if (IsWindow()) ReleaseCapture();
    return;
  }
  // The release counts as the drag's last move, so m_dragging must still be set, and a new
  // position is tracked before SB_THUMBPOSITION.
  MouseMove(p, true);
  m_dragging = false;
  if (IsWindow()) ReleaseCapture();
  Notify(SB_THUMBPOSITION, m_pos);
}

// The side is fixed at the press and the thumb is read afresh on each due tick, so a thumb that
// passes the cursor ends the messages instead of turning back.
void CPxScrollBar::RepeatTick() {
  if (!m_repeat.Tick()) return;
  const int at = Along(m_lastPoint);
  // The thumb stops under the cursor.
  if (m_towardStart && at < m_thumb) Notify(SB_LINEUP, 0);
  else if (!m_towardStart && at >= m_thumb + m_thumbLength) Notify(SB_LINEDOWN, 0);
}

void CPxScrollBar::OnLButtonDown(UINT, CPoint p) { MouseDown(p); }
void CPxScrollBar::OnLButtonUp(UINT, CPoint p) { MouseUp(p); }
void CPxScrollBar::OnMouseMove(UINT flags, CPoint p) { MouseMove(p, (flags & MK_LBUTTON) != 0); }
void CPxScrollBar::OnTimer(std::uintptr_t id) {
  if (id == kRepeatTimer) RepeatTick();
}

void CPxScrollBar::OnSize(UINT, int cx, int cy) {
  m_length = m_horizontal ? cx : cy;
  m_across = m_horizontal ? cy : cx;
  PlaceThumb();
}

void CPxScrollBar::OnPaint() {
  QPainter* p = GetPaintPainter();
  if (!p) return;
  CRect client;
  GetClientRect(&client);
  const QRect all(0, 0, client.Width(), client.Height());
  const QImage* track = m_trackImage ? PxBitmapCacheGetBitmap(m_trackImage) : nullptr;
  if (track) p->drawImage(all, *track);
  else {
    p->fillRect(all, kTrackColour);
    p->setPen(kEdgeColour);
    if (m_horizontal) p->drawLine(0, all.center().y(), all.right(), all.center().y());
    else p->drawLine(all.center().x(), 0, all.center().x(), all.bottom());
  }
  const QRect thumb =
      m_horizontal ? QRect(m_thumb, 0, m_thumbLength, all.height()) : QRect(0, m_thumb, all.width(), m_thumbLength);
  const QImage* image = m_thumbImage ? PxBitmapCacheGetBitmap(m_thumbImage) : nullptr;
  if (image) p->drawImage(thumb, *image);
  else {
    p->fillRect(thumb, IsWindowEnabled() ? kThumbColour : kThumbColour.darker(160));
    p->setPen(kEdgeColour);
    // The pen draws one pixel past a rectangle's right and bottom, hence the smaller outline.
    p->drawRect(thumb.adjusted(0, 0, -1, -1));
  }
}

}  // namespace qv::skin
