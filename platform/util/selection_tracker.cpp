/*
 * Tracks a mouse drag that moves, resizes or creates a rectangle, and draws it in inverted
 * colours. HitTest turns a point into a mode, BeginTrack stores that mode with the starting point,
 * TrackTo applies each pointer position to the rectangle, and EndTrack gives the mouse back and
 * can put the edges in order. The mode, the last point and the rectangle are the state these calls
 * share, so TrackTo does nothing until BeginTrack has set a mode.
 */
#include "platform/util/selection_tracker.h"

#include <algorithm>

namespace qv {
namespace {
constexpr int kBand = 16;
}

int SelectionTracker::HitTest(int x, int y) const {
  if (m_mode) return m_mode;
  // The band reaches 16 pixels to either side of the edge. For 0..100 the move area starts at 16
  // and ends at 84, so (98, 2) lies right of it and above it and gives the top right corner.
  gdi::Rect outer = m_rect;
  outer.Inflate(kBand, kBand);
  if (m_rect.IsEmpty() || !outer.PtInRect({x, y})) return 0;
  gdi::Rect inner = m_rect;
  inner.Inflate(-kBand, -kBand);
  if (inner.PtInRect({x, y})) return kTrackMove;
  int l = inner.left, t = inner.top, r = inner.right, b = inner.bottom;
  if (x >= r) return y >= b ? kTrackBottomRight : (y < t ? kTrackTopRight : kTrackRight);
  if (x <= l) return y >= b ? kTrackBottomLeft : (y < t ? kTrackTopLeft : kTrackLeft);
  return y >= b ? kTrackBottom : kTrackTop;
}

int SelectionTracker::BeginTrack(int x, int y, MouseCapture* window, int mode, std::uint32_t callerValue) {
  // Modes 0, 10 and 11 start an empty rectangle at the point; the others change the one already
  // held. Mode 0 then drags the bottom right corner, so HitTest and the return value say 7.
  if (mode == kTrackNone || mode >= kTrackNewKeep) m_rect = {x, y, x, y};
  m_mode = mode == kTrackNone ? kTrackBottomRight : mode;
  m_callerValue = callerValue;
  m_capture = window;
  if (m_capture) m_capture->Capture();
  m_last = {x, y};
  return m_mode;
}

void SelectionTracker::TrackTo(int x, int y) {
  gdi::Rect& r = m_rect;
  switch (m_mode) {
    case kTrackNone:
      return;
    case kTrackMove:
      // Moves by the step since the last call, so the size stays the same.
      r.Offset(x - m_last.x, y - m_last.y);
      break;
    case kTrackLeft:
      r.left = x;
      break;
    case kTrackRight:
      r.right = x;
      break;
    case kTrackTop:
      r.top = y;
      break;
    case kTrackBottom:
      r.bottom = y;
      break;
    case kTrackTopLeft:
      r.left = x;
      r.top = y;
      break;
    case kTrackBottomRight:
    case kTrackNewKeep:
      r.right = x;
      r.bottom = y;
      break;
    case kTrackTopRight:
      r.top = y;
      r.right = x;
      break;
    case kTrackBottomLeft:
      r.left = x;
      r.bottom = y;
      break;
    case kTrackSegment:
      // Starts where the previous call ended, since m_last moves on each time: a chain of calls
      // gives one segment after another.
      r = {m_last.x, m_last.y, x, y};
      break;
    default:
      break;
  }
  m_last = {x, y};
}

int SelectionTracker::EndTrack(bool normalize) {
  m_mode = kTrackNone;
  if (m_capture) m_capture->Release();
  m_capture = nullptr;
  if (!normalize) return 1;
  m_rect.Normalize();
  if (!m_rect.IsEmpty()) return 1;
  // An empty result collapses to its top left corner, and 0 tells the caller that nothing was
  // selected.
  m_rect.right = m_rect.left;
  m_rect.bottom = m_rect.top;
  return 0;
}

// The rectangle is not put in order here, so the line keeps the direction of the drag.
void SelectionTracker::DrawLine(gdi::DeviceContext& dc, int penWidth, gdi::ColorRef color, int rop2) const {
  int oldMode = dc.SetROP2(rop2);
  gdi::Pen old = dc.SelectPen({gdi::PenStyle::Solid, penWidth, color});
  dc.MoveTo(m_rect.left, m_rect.top);
  dc.LineTo(m_rect.right, m_rect.bottom);
  dc.SelectPen(old);
  dc.SetROP2(oldMode);
}

void SelectionTracker::DrawFrame(gdi::DeviceContext& dc, const gdi::Rect* clip, bool originAtZero) const {
  gdi::Rect r = m_rect;
  r.Normalize();
  if (r.Width() == 0 || r.Height() == 0) return;
  gdi::Point oldOrigin{};
  if (originAtZero) oldOrigin = dc.SetViewportOrg({0, 0});
  // A black pen in this mode inverts the pixels, so drawing the same frame again with the same
  // clip removes it.
  int oldMode = dc.SetROP2(gdi::R2_NOTXORPEN);
  gdi::Pen oldPen = dc.SelectPen({gdi::PenStyle::Solid, 0, 0});
  // The frame's sides as lines from corner to corner (the last pixel left out).
  int l = r.left, t = r.top, rr = r.right - 1, b = r.bottom - 1;
  // LineTo leaves out its end pixel, so each corner belongs to one side only. Inverted twice, it
  // would vanish.
  auto side = [&](int x1, int y1, int x2, int y2) {
    dc.MoveTo(x1, y1);
    dc.LineTo(x2, y2);
  };
  if (!clip) {
    side(l, t, rr, t);
    side(rr, t, rr, b);
    side(rr, b, l, b);
    side(l, b, l, t);
  } else {
    // Only the sides that lie on the visible part; a side cut by the clip is
    // stretched by one pixel so it reaches the clip edge.
    gdi::Rect grown = *clip, vis;
    grown.Inflate(1, 1);
    if (vis.Intersect(grown, r)) {
      int vl = vis.left, vt = vis.top, vr = vis.right - 1, vb = vis.bottom - 1;
      // With a frame from 5 to 40 and a clip ending at 20, vr is 20 and not 39, so the top side
      // runs to 21 and its last pixel drawn is 20.
      int endR = vr == rr ? vr : vr + 1, endB = vb == b ? vb : vb + 1;
      int startL = vl == l ? vl : vl - 1, startT = vt == t ? vt : vt - 1;
      if (vt == t) side(startL, t, endR, t);
      if (vr == rr) side(rr, startT, rr, endB);
      if (vb == b) side(endR, b, startL, b);
      if (vl == l) side(l, endB, l, startT);
    }
  }
  dc.SelectPen(oldPen);
  dc.SetROP2(oldMode);
  if (originAtZero) dc.SetViewportOrg(oldOrigin);
}

void SelectionTracker::DrawDragRect(gdi::DeviceContext& dc, const gdi::Rect* previous) const {
  // Erase the old band, draw the new one: each a 4-pixel inverted border.
  auto band = [&](gdi::Rect r) {
    r.Normalize();
    if (r.IsEmpty()) return;
    constexpr int w = 4;
    int h = std::min(w, r.Height()), v = std::min(w, r.Width());
    dc.PatBlt(r.left, r.top, r.Width(), h, gdi::DSTINVERT);
    if (r.Height() > h) dc.PatBlt(r.left, r.bottom - h, r.Width(), h, gdi::DSTINVERT);
    // The side bars fill only the height between the top and bottom bars, 22 of 30 pixels, so they
    // do not invert the corners again.
    if (r.Height() > 2 * h) {
      dc.PatBlt(r.left, r.top + h, v, r.Height() - 2 * h, gdi::DSTINVERT);
      if (r.Width() > v) dc.PatBlt(r.right - v, r.top + h, v, r.Height() - 2 * h, gdi::DSTINVERT);
    }
  };
  if (previous) band(*previous);
  band(m_rect);
}

}  // namespace qv
