#pragma once

// The boxes a page drawing reports (what `score-render --boxes` writes), for
// tests that measure engraving rules on the drawing.

#include <algorithm>
#include <vector>

#include "notation/draw/drawn_boxes.h"
#include "notation/edit/score_editor.h"
#include "platform/gdi/recording_dc.h"

namespace qv::notation::test {

// Page 0 of cursor 0's section drawn one page unit to a pixel.
inline std::vector<DrawnBox> DrawPageBoxes(CScoreEditor& editor) {
  std::vector<DrawnBox> boxes;
  gdi::RecordingDC dc(2550, 3300);
  const ScaleFactor one(1, 1);
  editor.m_drawnBoxes = &boxes;
  editor.DrawPage(0, dc, one);
  editor.m_drawnBoxes = nullptr;
  return boxes;
}

// The boxes of a kind on a staff whose left edge lies in [from, to).
inline std::vector<gdi::Rect> BoxesOf(const std::vector<DrawnBox>& boxes, DrawnKind kind, int staff, int from = -1,
                                      int to = 1 << 30) {
  std::vector<gdi::Rect> out;
  for (const DrawnBox& b : boxes)
    if (b.kind == kind && b.staff == staff && b.box.left >= from && b.box.left < to) out.push_back(b.box);
  std::sort(out.begin(), out.end(), [](const gdi::Rect& a, const gdi::Rect& b) { return a.left < b.left; });
  return out;
}

}  // namespace qv::notation::test
