// Step Drawing on screen: the page is drawn away from the paint, so that at
// each stop the window shows the page as drawn so far.
#include <QTimer>
#include <QWidget>

#include "platform/gdi/cdc.h"
#include "platform/gdi/painter_dc.h"
#include "scoredoc/score_dialog_commands.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_pages.h"
#include "scoredoc/score_view.h"

namespace qv::scoredoc {

namespace {
constexpr int kPercent = 100;
}  // namespace

bool CScoreView::DrawSteppedPage(CDC* dc, const PlacedPage& page) {
  if (!StepDrawingOn() && !m_stepping) return false;
  if (KeptPageImage(page.key) != nullptr) return false;
  auto* target = dynamic_cast<gdi::PainterDC*>(&dc->Target());
  if (target == nullptr) return false;
  if (m_stepShown && m_stepShown->first == page.key) {
    const QImage& sofar = m_stepShown->second;
    target->BitBlt(page.rect.left, page.rect.top, sofar.width(), sofar.height(), sofar, 0, 0, gdi::SRCCOPY);
    return true;
  }
  // Blank paper until its turn comes.
  dc->FillSolidRect(page.rect, ScorePaneColour());
  if (!m_stepQueued && !m_stepping) {
    m_stepQueued = true;
    QTimer::singleShot(0, GetCanvas(), [this] { RunStepDrawing(); });
  }
  return true;
}

void CScoreView::RunStepDrawing() {
  m_stepQueued = false;
  CScoreDocument* doc = GetScoreDocument();
  if (m_stepping || doc == nullptr || !doc->HasScore()) return;
  m_stepping = true;
  CRect client;
  GetClientRect(&client);
  const CPoint scroll = GetScrollPosition();
  const gdi::Rect shown{scroll.x, scroll.y, scroll.x + client.Width(), scroll.y + client.Height()};
  const int percent = ZoomPercent(m_zoomIndex);
  for (const PlacedPage& p : std::vector<PlacedPage>(m_layout.pages)) {
    gdi::Rect seen;
    if (!seen.Intersect(p.rect, shown) || KeptPageImage(p.key) != nullptr) continue;
    QImage image = RenderPageWatched(*doc->Editor(), kCursor, p.key, ScaleFactor(percent, kPercent),
                                     ScorePaneColour(), [&](const QImage& sofar) {
                                       // After Cancel the page is finished without stops.
                                       if (!StepDrawingOn()) return;
                                       m_stepShown.emplace(p.key, sofar.copy());
                                       ShowPagePart(p.rect);
                                     });
    m_stepShown.reset();
    if (percent != ZoomPercent(m_zoomIndex)) break;
    // A page too large for one bitmap keeps a null one: the paint then
    // draws the part in sight.
    KeepPageImage(p.key, std::move(image));
  }
  m_stepping = false;
  Invalidate(FALSE);
}

void CScoreView::ShowPagePart(const gdi::Rect& page) {
  const CPoint scroll = GetScrollPosition();
  const CRect dirty(page.left - scroll.x, page.top - scroll.y, page.right - scroll.x, page.bottom - scroll.y);
  InvalidateRect(&dirty, FALSE);
  UpdateWindow();
}

}  // namespace qv::scoredoc
