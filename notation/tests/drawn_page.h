#pragma once

// The boxes a page drawing reports (what `score-render --boxes` writes), for
// tests that measure engraving rules on the drawing.

#include <QImage>
#include <algorithm>
#include <vector>

#include "notation/draw/drawn_boxes.h"
#include "notation/edit/score_editor.h"
#include "platform/gdi/painter_dc.h"
#include "platform/gdi/recording_dc.h"
#include "score/objects/enf_document.h"
#include "score/store/cursors.h"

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

// The first page of a score file drawn one page unit to a pixel into a grey
// picture, with the boxes of what was drawn; a null picture when it cannot be.
// The editing cursor opens the page; another drawing cursor starts from it.
// A picture shorter than the page holds its rows from `top` down.
inline QImage DrawFirstPageInk(CEnfDocument& doc, NotationSettings& settings, std::vector<DrawnBox>& boxes,
                               int width = 2550, int height = 3300, int cursor = 0, int top = 0) {
  CScoreEditor editor(doc.Header(), doc.Store(), &settings);
  editor.GetTextStyles() = doc.Styles();
  editor.Activate();
  StoResetCursor(doc.Store(), 0);
  if (!StoSeekSection(doc.Store(), 0, 0) || !StoSeekPage(doc.Store(), 0, 0)) return {};
  gdi::MemoryDC dc(width, height);
  dc.SetViewportOrg({0, -top});
  editor.m_drawnBoxes = &boxes;
  const int drawn = editor.DrawPage(cursor, dc, ScaleFactor(1, 1));
  editor.m_drawnBoxes = nullptr;
  return drawn == 1 ? dc.Bitmap().convertToFormat(QImage::Format_Grayscale8) : QImage();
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
