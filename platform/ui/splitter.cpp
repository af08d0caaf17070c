/*
 * Wraps a QSplitter whose panes are views, split in one direction only. CreateStatic makes the
 * empty splitter and fixes the direction, and CreateView fills it pane by pane; Create does both
 * for the first pane and keeps the context from which SplitRow makes more. Minimum and ideal sizes
 * are only stored by SetRowInfo and reach the panes when RecalcLayout is called. Panes are looked
 * up by their current position in the QSplitter, so there is no separate list of them to keep in
 * step.
 */
#include "platform/ui/splitter.h"

#include <QLayout>
#include <QSplitter>

#include "platform/ui/frame_wnd.h"

BOOL CSplitterWnd::CreateStatic(CWnd* parent, int rows, int cols, DWORD /*style*/, UINT id) {
  QWidget* host = nullptr;
  if (auto* frame = dynamic_cast<CFrameWnd*>(parent)) host = frame->ClientParent();
  else if (parent != nullptr) host = parent->GetWidget();
  // More than one column means side by side, and the row count is then ignored: 1 by 3 gives three
  // columns, 3 by 1 three rows.
  m_vertical = cols <= 1;
  m_splitter = new QSplitter(m_vertical ? Qt::Vertical : Qt::Horizontal, host);
  // Keeps a drag of the handle from shrinking a pane away to nothing.
  m_splitter->setChildrenCollapsible(false);
  AttachWidget(m_splitter);
  SetDlgCtrlID(static_cast<int>(id));
  if (host != nullptr && host->layout() != nullptr) host->layout()->addWidget(m_splitter);
  const int panes = std::max(1, m_vertical ? rows : cols);
  m_minSizes.assign(static_cast<std::size_t>(panes), 0);
  m_idealSizes.assign(static_cast<std::size_t>(panes), 0);
  m_maxRows = panes;
  m_splitter->show();
  return TRUE;
}

BOOL CSplitterWnd::Create(CWnd* parent, int maxRows, int maxCols, CSize minPane, CCreateContext* context, DWORD style,
                          UINT id) {
  (void)maxCols;  // the program splits rows only
  if (!CreateStatic(parent, maxRows, 1, style, id)) return FALSE;
  m_maxRows = std::max(1, maxRows);
  // Replaces the zeros set by CreateStatic. The height is the part that counts, as the panes are
  // stacked.
  m_minSizes.assign(static_cast<std::size_t>(m_maxRows), minPane.cy);
  m_idealSizes.assign(static_cast<std::size_t>(m_maxRows), 0);
  if (context == nullptr) return TRUE;
  // Kept for SplitRow, which needs the view factory long after the caller's context may be gone.
  m_context = *context;
  return CreateView(0, 0, context->m_newView, CSize(), context);
}

BOOL CSplitterWnd::CreateView(int row, int col, const std::function<CView*()>& factory, CSize initialSize,
                              CCreateContext* context) {
  if (!factory || m_splitter == nullptr) return FALSE;
  CView* view = factory();
  if (view == nullptr || !view->Create(this, static_cast<UINT>(IdFromRowCol(row, col)), context)) return FALSE;
  // The index is held to the panes present, so asking for row 3 of a splitter with one pane puts
  // the view at the end.
  const int index = std::min(Index(row, col), static_cast<int>(m_splitter->count()));
  m_splitter->insertWidget(index, view->GetWidget());
  m_splitter->setStretchFactor(index, 1);
  // This also stores a minimum of 0 for the pane, so a wanted minimum has to be set after this
  // call.
  if (initialSize.cy > 0 || initialSize.cx > 0)
    SetRowInfo(Index(row, col), m_vertical ? initialSize.cy : initialSize.cx, 0);
  return TRUE;
}

void CSplitterWnd::DeleteView(int row, int col) {
  if (CWnd* pane = GetPane(row, col)) pane->DestroyWindow();
}

BOOL CSplitterWnd::SplitRow(int y) {
  // Refuses once maxRows panes exist, or when Create was given no context and so left no view
  // factory.
  if (m_splitter == nullptr || m_splitter->count() >= m_maxRows || !m_context.m_newView) return FALSE;
  // The new pane shows the same document as the first.
  CCreateContext context = m_context;
  if (auto* first = dynamic_cast<CView*>(GetPane(0, 0))) context.m_pCurrentDoc = first->GetDocument();
  // Taken before the view is made, so it is the position after the last pane.
  const int row = m_splitter->count();
  if (!CreateView(row, 0, context.m_newView, CSize(), &context)) return FALSE;
  const int total = m_vertical ? m_splitter->height() : m_splitter->width();
  // In a height of 400, y = 150 asks for 150 and 250; a y beyond the height asks for 0 for the
  // lower pane.
  m_splitter->setSizes({y, std::max(0, total - y)});
  // Sent last, when the view has its document and its place in the splitter.
  if (auto* view = dynamic_cast<CView*>(GetPane(row, 0))) view->SendMessage(WM_INITIALUPDATE);
  return TRUE;
}

void CSplitterWnd::DeleteRow(int row) { DeleteView(row, 0); }

// Here `row` is the position along the split, so in a side-by-side splitter it is the column. Both
// lists grow together and keep the same length.
void CSplitterWnd::SetRowInfo(int row, int ideal, int min) {
  if (row < 0) return;
  if (static_cast<std::size_t>(row) >= m_idealSizes.size()) {
    m_idealSizes.resize(static_cast<std::size_t>(row) + 1, 0);
    m_minSizes.resize(static_cast<std::size_t>(row) + 1, 0);
  }
  m_idealSizes[static_cast<std::size_t>(row)] = ideal;
  m_minSizes[static_cast<std::size_t>(row)] = min;
}

// The current size is the live one, not the stored ideal; a row that does not exist gives 0 for
// it.
void CSplitterWnd::GetRowInfo(int row, int& current, int& min) const {
  current = 0;
  min = row >= 0 && static_cast<std::size_t>(row) < m_minSizes.size() ? m_minSizes[static_cast<std::size_t>(row)] : 0;
  if (m_splitter != nullptr && row >= 0 && row < m_splitter->count()) current = m_splitter->sizes()[row];
}

// Starts from the live sizes and overrides only panes with an ideal above 0: sizes 200 and 200
// with ideals 120 and 0 become a request for 120 and 200, and QSplitter shares out the space left
// over. Ideals stay stored, so a later call undoes a drag made by the user.
void CSplitterWnd::RecalcLayout() {
  if (m_splitter == nullptr) return;
  QList<int> sizes = m_splitter->sizes();
  for (int i = 0; i < sizes.size(); ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    // A minimum of 0 is skipped, so it does not lift one already set on the widget.
    if (k < m_minSizes.size() && m_minSizes[k] > 0) {
      if (QWidget* w = m_splitter->widget(i)) {
        if (m_vertical) w->setMinimumHeight(m_minSizes[k]);
        else w->setMinimumWidth(m_minSizes[k]);
      }
    }
    if (k < m_idealSizes.size() && m_idealSizes[k] > 0) sizes[i] = m_idealSizes[k];
  }
  m_splitter->setSizes(sizes);
}

CWnd* CSplitterWnd::GetPane(int row, int col) const {
  if (m_splitter == nullptr) return nullptr;
  const int index = Index(row, col);
  if (index < 0 || index >= m_splitter->count()) return nullptr;
  QWidget* w = m_splitter->widget(index);
  CWnd* wnd = CWnd::FromWidget(w);
  // Accepts only a window whose own widget is this pane.
  return wnd != nullptr && wnd->GetWidget() == w ? wnd : nullptr;
}

int CSplitterWnd::GetRowCount() const { return m_vertical && m_splitter != nullptr ? m_splitter->count() : 1; }

int CSplitterWnd::GetColumnCount() const { return !m_vertical && m_splitter != nullptr ? m_splitter->count() : 1; }

// Leaves `row` and `col` untouched when the frame's active view is not one of these panes.
CWnd* CSplitterWnd::GetActivePane(int* row, int* col) const {
  CFrameWnd* frame = GetParentFrameOf(this);
  CView* active = frame != nullptr ? frame->GetActiveView() : nullptr;
  for (int i = 0; m_splitter != nullptr && i < m_splitter->count(); ++i) {
    CWnd* pane = GetPane(m_vertical ? i : 0, m_vertical ? 0 : i);
    if (pane != nullptr && pane == active) {
      if (row != nullptr) *row = m_vertical ? i : 0;
      if (col != nullptr) *col = m_vertical ? 0 : i;
      return pane;
    }
  }
  return nullptr;
}
