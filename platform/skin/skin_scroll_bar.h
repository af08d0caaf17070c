#pragma once

// The skinned scroll bar: a track and a thumb drawn from the bitmap cache,
// talking to its parent like a standard scroll bar (WM_HSCROLL or
// WM_VSCROLL with SB_LINEUP, SB_LINEDOWN while the track is held,
// SB_THUMBTRACK for each new position while the thumb is dragged and
// SB_THUMBPOSITION when it is let go). The scaled form keeps ranges beyond
// 32767 by shifting them right.

#include "platform/ui/wnd.h"

namespace qv::skin {

// The position of a thumb whose leading edge is at t, the travel running
// from s to e; min when the range is empty.
int PxThumbToPosition(int t, int s, int e, int min, int max);
// The leading edge of the thumb for a position; mid-travel for an empty range.
int PxPositionToThumb(int p, int s, int e, int min, int max);
// Halvings that bring max below 32768 (0 for a negative max).
int PxScaleShift(int max);

// The auto-repeat of a held click: first at once, then after 7 ticks, 3,
// then every tick.
class PxAutoRepeat {
 public:
  void Start();
  void Stop() { m_running = false; }
  // One timer tick; true when a repeat is due.
  bool Tick();
  bool Running() const { return m_running; }
  bool active = true;  // the cursor is inside the owner

 private:
  bool m_running = false;
  int m_sinceLast = 0;
  int m_interval = 7;
};

class CPxScrollBar : public CWnd {
 public:
  // Images from the bitmap cache: track and thumb (0 for the drawn default).
  BOOL Create(CWnd* parent, UINT id, const CRect& rect, bool horizontal = true, UINT trackImage = 0,
              UINT thumbImage = 0);
  void SetRange(int min, int max, BOOL redraw = TRUE);
  int SetPos(int pos, BOOL redraw = TRUE);  // the previous position
  int GetPos() const { return m_pos; }
  void GetRange(int* min, int* max) const;
  // Ranges beyond 32767: positions in and out are unshifted.
  void SetRangeClamped(int min, int max, BOOL redraw = TRUE);
  int SetScaledPos(int pos, BOOL redraw = TRUE);
  int GetScaledPos() const { return m_pos << m_shift; }
  int Shift() const { return m_shift; }
  // Thumb length along the travel in pixels.
  void SetThumbLength(int pixels);
  bool IsDragging() const { return m_dragging; }
  // A held click repeats while the cursor stays inside the bar.
  bool IsRepeating() const { return m_repeat.Running(); }
  bool RepeatCursorInside() const { return m_repeat.active; }
  // Ends a held click's repetition (also when the window is deactivated or
  // disabled under it).
  void StopRepeat();

  // The mouse, in client coordinates (the window's handlers call these).
  void MouseDown(CPoint p);
  void MouseMove(CPoint p, bool leftDown);
  void MouseUp(CPoint p);
  void RepeatTick();

 protected:
  void OnPaint() override;
  void OnLButtonDown(UINT flags, CPoint p) override;
  void OnLButtonUp(UINT flags, CPoint p) override;
  void OnMouseMove(UINT flags, CPoint p) override;
  void OnTimer(std::uintptr_t id) override;
  void OnSize(UINT type, int cx, int cy) override;

 private:
  int Along(CPoint p) const { return m_horizontal ? p.x : p.y; }
  int TravelEnd() const;
  void Notify(UINT code, int pos);
  void PlaceThumb();

  bool m_horizontal = true;
  int m_min = 0, m_max = 100, m_pos = 0, m_shift = 0;
  int m_length = 0;  // along the bar
  int m_across = 0;
  int m_thumbLength = 12;
  int m_thumb = 0;  // leading edge
  bool m_dragging = false;
  int m_dragOffset = 0;
  int m_lastReported = 0;
  bool m_towardStart = false;
  CPoint m_lastPoint;
  PxAutoRepeat m_repeat;
  UINT m_trackImage = 0, m_thumbImage = 0;
};

}  // namespace qv::skin
