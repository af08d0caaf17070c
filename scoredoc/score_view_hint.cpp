// The hint box: while the score window is split and the option is on, the
// place of the pointer over the notation is framed on the scanned page in
// the image pane, so that the reader sees what was recognised from where.

#include <algorithm>
#include <utility>

#include "platform/gdi/cdc.h"
#include "platform/util/scale_factor.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_view.h"

namespace qv::scoredoc {

namespace {

constexpr int kPercent = 100;
constexpr int kFrameWidth = 2;

AppFlagOption& Option() {
  static AppFlagOption option;
  return option;
}
// Without the program's settings the option lives for the run.
bool g_hintBoxOn = false;

}  // namespace

void SetHintBoxOption(AppFlagOption option) { Option() = std::move(option); }
bool HintBoxOn() { return Option().get ? Option().get() : g_hintBoxOn; }
void SetHintBoxOn(bool on) {
  if (Option().set) Option().set(on);
  else g_hintBoxOn = on;
}

std::vector<CScoreView*> CScoreView::OtherPanes() const {
  std::vector<CScoreView*> out;
  CDocument* doc = GetDocument();
  if (doc == nullptr) return out;
  CFrameWnd* frame = GetParentFrame();
  for (CView* view : doc->Views())
    if (auto* score = dynamic_cast<CScoreView*>(view); score && score != this && score->GetParentFrame() == frame)
      out.push_back(score);
  return out;
}

void CScoreView::ShowHintBox(const PageKey& key, gdi::Point page) {
  gdi::Rect box{};
  if (IsImagePane())
    for (const PlacedPage& placed : m_layout.pages) {
      if (!(placed.key == key)) continue;
      // The scan shows the page at the view's zoom where the page lies.
      const ScaleFactor scale(ZoomPercent(m_zoomIndex), kPercent);
      const int x = placed.rect.left + scale.Scale(page.x), y = placed.rect.top + scale.Scale(page.y);
      constexpr int kHalf = kHintBoxSize / 2;
      box = {x - kHalf, y - kHalf, x - kHalf + kHintBoxSize, y - kHalf + kHintBoxSize};
    }
  if (box == m_hintBox) return;
  CRect client;
  GetClientRect(&client);
  const CPoint scroll = GetScrollPosition();
  if (!box.IsEmpty() && (box.left < scroll.x || box.top < scroll.y || box.right > scroll.x + client.Width() ||
                         box.bottom > scroll.y + client.Height())) {
    // The framed place is brought into sight, in the middle of the pane.
    m_hintBox = box;
    ScrollToPosition({std::max(0, (box.left + box.right - client.Width()) / 2),
                      std::max(0, (box.top + box.bottom - client.Height()) / 2)});
    Invalidate(FALSE);
    return;
  }
  for (const gdi::Rect& r : {m_hintBox, box}) {
    if (r.IsEmpty()) continue;
    const CRect dirty(r.left - scroll.x, r.top - scroll.y, r.right - scroll.x, r.bottom - scroll.y);
    InvalidateRect(&dirty, FALSE);
  }
  m_hintBox = box;
}

void CScoreView::HideHintBox() { ShowHintBox({-1, -1}, {}); }

void CScoreView::TrackHintBox(const PageKey& key, gdi::Point page) {
  if (IsImagePane()) return;
  const bool shown = HintBoxOn() && m_paneCount == 2;
  for (CScoreView* other : OtherPanes()) {
    if (shown) other->ShowHintBox(key, page);
    else other->HideHintBox();
  }
}

void CScoreView::DrawHintBox(CDC* dc) {
  if (m_hintBox.IsEmpty()) return;
  // Inverted, so that it shows on black ink and white paper alike.
  const gdi::Rect& b = m_hintBox;
  gdi::DeviceContext& target = dc->Target();
  target.InvertRect({b.left, b.top, b.right, b.top + kFrameWidth});
  target.InvertRect({b.left, b.bottom - kFrameWidth, b.right, b.bottom});
  target.InvertRect({b.left, b.top + kFrameWidth, b.left + kFrameWidth, b.bottom - kFrameWidth});
  target.InvertRect({b.right - kFrameWidth, b.top + kFrameWidth, b.right, b.bottom - kFrameWidth});
}

void CScoreView::OnMouseLeave() {
  CScrollView::OnMouseLeave();
  HideHintBox();
  for (CScoreView* other : OtherPanes()) other->HideHintBox();
}

}  // namespace qv::scoredoc
