#include "midi/views/piano_roll_gestures.h"

#include <algorithm>

#include "midi/views/mid_view.h"

namespace qv::midviews {

void RowScaleGesture::Release(unsigned, CPoint p) {
  const int moved = m_edge.top ? m_edge.pressY - p.y : p.y - m_edge.pressY;
  m_view.ScaleKeyRows(std::max(m_edge.rowHeight + moved, 1), m_edge.rowHeight);
}

bool StripEdgeGesture::Press(unsigned, CPoint p) {
  m_grab = p.x - m_view.RollLayout().keybWidth;
  return true;
}

void StripEdgeGesture::Release(unsigned, CPoint p) {
  const qv::gdi::Rect c = m_view.RollClient();
  // The edge moves as far as the mouse did.
  m_view.SetKeyboardWidth(std::clamp(p.x - m_grab, kMinStripWidth, std::max(c.right - kMinStripWidth, kMinStripWidth)));
}

}  // namespace qv::midviews
