// Step Drawing on screen: the part of the page in sight is drawn away from
// the paint, so that at each stop the window shows it as drawn so far.
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "platform/gdi/cdc.h"
#include "platform/gdi/painter_dc.h"
#include "scoredoc/score_dialog_commands.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_pages.h"
#include "scoredoc/score_view.h"

namespace qv::scoredoc {

namespace {
constexpr int kPercent = 100;

bool Covers(const gdi::Rect& outer, const gdi::Rect& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
         outer.bottom >= inner.bottom;
}
}  // namespace

gdi::Rect CScoreView::PartInSight(const PlacedPage& page) const {
  gdi::Rect seen;
  if (!seen.Intersect(page.rect, ShownRect())) return {};
  return {seen.left - page.rect.left, seen.top - page.rect.top, seen.right - page.rect.left,
          seen.bottom - page.rect.top};
}

bool CScoreView::DrawSteppedPage(CDC* dc, const PlacedPage& page) {
  if (!StepDrawingOn() && !m_stepping) {
    // After Cancel the page is drawn whole the usual way.
    m_stepped.clear();
    return false;
  }
  auto* target = dynamic_cast<gdi::PainterDC*>(&dc->Target());
  if (target == nullptr) return false;
  // Only the page's frame in sight: nothing of it is drawn, so nothing stops.
  const gdi::Rect sight = PartInSight(page);
  if (sight.IsEmpty()) return true;
  const int percent = ZoomPercent(m_zoomIndex);
  for (const SteppedPart& s : m_stepped)
    if (s.key == page.key && s.percent == percent && (m_stepping || Covers(s.part, sight))) {
      if (s.image.isNull()) {
        // Nothing drawn yet, or nothing to draw there (the usual way says so).
        if (!m_stepping) return false;
        dc->FillSolidRect(page.rect, ScorePaneColour());
        return true;
      }
      target->BitBlt(page.rect.left + s.part.left, page.rect.top + s.part.top, s.image.width(), s.image.height(),
                     s.image, 0, 0, gdi::SRCCOPY);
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
  if (m_stepping || doc == nullptr || !doc->HasScore() || !StepDrawingOn()) return;
  m_stepping = true;
  const int percent = ZoomPercent(m_zoomIndex);
  for (const PlacedPage& p : std::vector<PlacedPage>(m_layout.pages)) {
    const gdi::Rect sight = PartInSight(p);
    if (sight.IsEmpty() || std::any_of(m_stepped.begin(), m_stepped.end(), [&](const SteppedPart& s) {
          return s.key == p.key && s.percent == percent && Covers(s.part, sight);
        }))
      continue;
    std::erase_if(m_stepped, [&](const SteppedPart& s) { return s.key == p.key; });
    m_stepped.push_back({p.key, percent, sight, {}});
    const std::size_t at = m_stepped.size() - 1;
    QImage image = RenderPagePartWatched(*doc->Editor(), kCursor, p.key, ScaleFactor(percent, kPercent), sight,
                                         ScorePaneColour(), [&](const QImage& sofar) {
                                           // After Cancel the part is finished without stops.
                                           if (!StepDrawingOn() || at >= m_stepped.size()) return;
                                           m_stepped[at].image = sofar.copy();
                                           ShowPagePart({p.rect.left + sight.left, p.rect.top + sight.top,
                                                         p.rect.left + sight.right, p.rect.top + sight.bottom});
                                         });
    if (at < m_stepped.size()) m_stepped[at].image = std::move(image);
    if (!StepDrawingOn() || percent != ZoomPercent(m_zoomIndex)) break;
  }
  m_stepping = false;
  Invalidate(FALSE);
}

void CScoreView::InvalidateViewRect(const gdi::Rect& view) {
  const CPoint scroll = GetScrollPosition();
  const CRect dirty(view.left - scroll.x, view.top - scroll.y, view.right - scroll.x, view.bottom - scroll.y);
  InvalidateRect(&dirty, FALSE);
}

void CScoreView::ShowPagePart(const gdi::Rect& page) {
  InvalidateViewRect(page);
  UpdateWindow();
}

}  // namespace qv::scoredoc
