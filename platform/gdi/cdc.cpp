/*
 * Converts points and rectangles between logical and device coordinates by adding or subtracting
 * the viewport origin, read once per call.
 */
#include "platform/gdi/cdc.h"

void CDC::LPtoDP(qv::gdi::Point* points, int count) const {
  const qv::gdi::Point o = GetViewportOrg();
  for (int i = 0; i < count; ++i) {
    points[i].x += o.x;
    points[i].y += o.y;
  }
}

// Undoes LPtoDP while the origin stays the same; a count of zero changes nothing.
void CDC::DPtoLP(qv::gdi::Point* points, int count) const {
  const qv::gdi::Point o = GetViewportOrg();
  for (int i = 0; i < count; ++i) {
    points[i].x -= o.x;
    points[i].y -= o.y;
  }
}

void CDC::LPtoDP(qv::gdi::Rect* rect) const {
  const qv::gdi::Point o = GetViewportOrg();
  rect->Offset(o.x, o.y);
}

void CDC::DPtoLP(qv::gdi::Rect* rect) const {
  const qv::gdi::Point o = GetViewportOrg();
  rect->Offset(-o.x, -o.y);
}
