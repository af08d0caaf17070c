// The score view's Go To: a page or a measure of the shown part, scrolled
// into sight.

#include <algorithm>

#include "platform/ui/doc_template.h"
#include "platform/ui/frame_wnd.h"
#include "score/objects/measure_walkers.h"
#include "score/store/cursors.h"
#include "scoredoc/score_dialogs.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_pages.h"
#include "scoredoc/score_view.h"

namespace qv::scoredoc {

namespace {
// Pixels left above a target so that it is not glued to the window's edge.
constexpr int kTargetMargin = 8;
constexpr int kEditCursor = 0;
}  // namespace

std::pair<int, int> CScoreView::MeasureRange() {
  CScoreDocument* doc = GetScoreDocument();
  if (doc == nullptr || !doc->HasScore()) return {0, 0};
  notation::CScoreDocEditor& editor = *doc->Editor();
  editor.Activate();
  CCursorGuard keep(&editor, kCursor, true);
  CStaffLocator locator(&editor, kCursor);
  const int first = locator.SetPosition(m_current.section, 0, 0);
  const int last = locator.GoToSection(m_current.section);
  if (first <= 0 && last <= 0) return {0, 0};
  const int offset = doc->StartingMeasure() - 1;
  return {std::max(first, 1) + offset, std::max(last, 1) + offset};
}

bool CScoreView::ShowPageNumber(int number) { return ShowPage({m_current.section, number - 1}); }

bool CScoreView::ShowPage(const PageKey& key) {
  if (std::none_of(m_pages.begin(), m_pages.end(), [&](const PageSize& p) { return p.key == key; })) return false;
  ScrollToPageTop(key, 0);
  return true;
}

bool CScoreView::ShowMeasure(int number) {
  CScoreDocument* doc = GetScoreDocument();
  if (doc == nullptr || !doc->HasScore()) return false;
  const auto [first, last] = MeasureRange();
  if (number < first || number > last) return false;
  notation::CScoreDocEditor& editor = *doc->Editor();
  editor.Activate();
  PageKey key{m_current.section, 0};
  Rect system;
  {
    CCursorGuard keep(&editor, kCursor, true);
    CStaffLocator locator(&editor, kCursor);
    // The last measure may end at a barline that numbers none: it is the
    // section's last system.
    if (locator.FindMeasure(number - (doc->StartingMeasure() - 1), m_current.section, 0, 0) < 0 &&
        locator.GoToSection(m_current.section) < 0)
      return false;
    key.page = locator.Page();
    editor.CloseToLevel(kCursor, kLevelScore);
    if (!editor.SeekSection(kCursor, key.section) || !editor.SeekPage(kCursor, key.page) ||
        !editor.SeekSystem(kCursor, locator.System()))
      return false;
    editor.GetSystemRect(kCursor, &system);
  }
  ScrollToPageTop(key, system.top);
  return true;
}

void CScoreView::ScrollToPageTop(const PageKey& key, int top) {
  if (!(m_current == key)) {
    m_current = key;
    Relayout();
  }
  for (const PlacedPage& p : m_layout.pages) {
    if (!(p.key == key)) continue;
    const gdi::Rect target = PageRectToView(p, {0, top, 1, top + 1}, ZoomPercent(m_zoomIndex));
    const CPoint scroll = GetScrollPosition();
    const int x = m_mode == PageLayoutMode::kHorizontal ? p.rect.left : scroll.x;
    ScrollToPosition({std::max(0, x), std::max(0, target.top - kTargetMargin)});
    Invalidate();
    KeepPanesInStep();
    return;
  }
}

void CScoreView::ShowErrorMarker() {
  CScoreDocument* doc = GetScoreDocument();
  if (doc == nullptr || !doc->HasScore()) return;
  const ErrorCheckMarker& marker = doc->Editor()->GetErrorMarker();
  if (!marker.shown) return;
  const PageKey key{marker.section, marker.page};
  // The edit cursor goes to the marked staff.
  ScoreStore* store = doc->Store();
  if (SeekPage(store, kEditCursor, key) && StoSeekSystem(store, kEditCursor, marker.system))
    StoSeekStaff(store, kEditCursor, marker.staff);
  if (!(m_current == key)) {
    ScrollToPageTop(key, marker.rect.top);
    return;
  }
  // Scrolled only when the measure is not already in sight.
  const gdi::Rect shown = HintRect(key, {marker.rect.left, marker.rect.top, marker.rect.right, marker.rect.bottom});
  CRect client;
  GetClientRect(&client);
  const CPoint scroll = GetScrollPosition();
  const bool inSight = shown.left >= scroll.x && shown.right <= scroll.x + client.Width() && shown.top >= scroll.y &&
                       shown.bottom <= scroll.y + client.Height();
  if (!inSight) ScrollToPageTop(key, marker.rect.top);
}

void CScoreView::OnGoTo() {
  CScoreDocument* doc = GetScoreDocument();
  if (doc == nullptr || !doc->HasScore()) return;
  int sections = 0, pages = 0;
  for (const PageSize& p : m_pages) {
    sections = std::max(sections, p.key.section + 1);
    pages += p.key.section == m_current.section;
  }
  const auto [first, last] = MeasureRange();
  CGoToDlg dlg(this);
  dlg.m_lowest = {1, 1, std::max(first, 1)};
  dlg.m_highest = {std::max(sections, 1), std::max(pages, 1), std::max(last, 1)};
  dlg.m_number = {m_current.section + 1, m_current.page + 1, std::max(first, 1)};
  // A score of a template can show the target in a window of its own,
  // while it is in one window only.
  dlg.m_newView = doc->GetDocTemplate() != nullptr && doc->CanOpenAnotherWindow() ? 1 : 0;
  if (dlg.DoModal() != IDOK) return;
  CScoreView* target = this;
  if (dlg.m_newView != 0)
    if (CScoreView* opened = OpenNewView()) target = opened;
  if (dlg.Mode() == CGoToDlg::kModeMeasure) target->ShowMeasure(dlg.m_number[CGoToDlg::kModeMeasure]);
  else target->ShowPageNumber(dlg.m_number[CGoToDlg::kModePage]);
}

CScoreView* CScoreView::OpenNewView() {
  CScoreDocument* doc = GetScoreDocument();
  CDocTemplate* tmpl = doc != nullptr ? doc->GetDocTemplate() : nullptr;
  if (tmpl == nullptr || !doc->CanOpenAnotherWindow()) return nullptr;
  CFrameWnd* frame = tmpl->CreateNewFrame(doc, GetParentFrame());
  if (frame == nullptr) return nullptr;
  tmpl->InitialUpdateFrame(frame, doc);
  // The notation of the new window (below the scan when it shows one),
  // on the part this view shows.
  auto* view = dynamic_cast<CScoreView*>(frame->GetActiveView());
  if (view != nullptr) view->ScrollToPageTop({m_current.section, 0}, 0);
  return view;
}

}  // namespace qv::scoredoc
