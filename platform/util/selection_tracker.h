#pragma once

// Rubber-band and handle tracking: which part of a rectangle a point grabs,
// how a drag changes the rectangle, and its inverted frame.

#include <cstdint>
#include <optional>

#include "platform/gdi/device_context.h"

namespace qv {

// The window that holds the mouse while a drag is tracked.
class MouseCapture {
 public:
  virtual ~MouseCapture() = default;
  virtual void Capture() = 0;
  virtual void Release() = 0;
};

// What a drag does to the rectangle: HitTest's answers, and the modes
// BeginTrack takes.
enum TrackMode : int {
  kTrackNone = 0,  // outside; to BeginTrack, a new rectangle at the point
  kTrackMove = 1,
  kTrackLeft = 2,
  kTrackRight = 3,
  kTrackTop = 4,
  kTrackBottom = 5,
  kTrackTopLeft = 6,
  kTrackBottomRight = 7,
  kTrackTopRight = 8,
  kTrackBottomLeft = 9,
  kTrackNewKeep = 10,  // a new rectangle, the mode kept
  kTrackSegment = 11,  // from the last point to the pointer
};

class SelectionTracker {
 public:
  SelectionTracker() = default;
  explicit SelectionTracker(const gdi::Rect& r) : m_rect(r) {}

  // 0 outside, 1 move, 2-9 the border handles; while tracking, the mode.
  int HitTest(int x, int y) const;
  int BeginTrack(int x, int y, MouseCapture* window, int mode, std::uint32_t callerValue);
  void TrackTo(int x, int y);
  int EndTrack(bool normalize);

  void DrawLine(gdi::DeviceContext& dc, int penWidth, gdi::ColorRef color, int rop2) const;
  void DrawFrame(gdi::DeviceContext& dc, const gdi::Rect* clip, bool originAtZero) const;
  void DrawDragRect(gdi::DeviceContext& dc, const gdi::Rect* previous) const;

  gdi::Rect& Rect() { return m_rect; }
  const gdi::Rect& Rect() const { return m_rect; }
  int Mode() const { return m_mode; }
  std::uint32_t CallerValue() const { return m_callerValue; }

 private:
  gdi::Rect m_rect;
  gdi::Point m_last;
  int m_mode = 0;
  std::uint32_t m_callerValue = 0;
  MouseCapture* m_capture = nullptr;
};

}  // namespace qv
