#include "platform/ui/document.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>
#include <optional>

#include "platform/core/resources.h"
#include "platform/ui/doc_template.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window_dc.h"

namespace {
constexpr UINT kAskToSave = 61715;
}

CDocument::~CDocument() {
  for (CView* v : m_views) v->m_pDocument = nullptr;
  if (m_pDocTemplate != nullptr) m_pDocTemplate->RemoveDocument(this);
}

BOOL CDocument::OnNewDocument() {
  DeleteContents();
  m_strPathName.clear();
  SetModifiedFlag(FALSE);
  return TRUE;
}

BOOL CDocument::OnOpenDocument(const char* /*path*/) {
  DeleteContents();
  SetModifiedFlag(FALSE);
  return TRUE;
}

BOOL CDocument::OnSaveDocument(const char* /*path*/) {
  SetModifiedFlag(FALSE);
  return TRUE;
}

void CDocument::DestroyFrames() {
  // Each frame takes its views with it; the document outlives its last view.
  const BOOL autoDelete = m_bAutoDelete;
  m_bAutoDelete = FALSE;
  while (!m_views.empty()) {
    CView* view = m_views.front();
    CFrameWnd* frame = view->GetParentFrame();
    if (frame != nullptr) frame->DestroyWindow();
    else view->DestroyWindow();
    if (!m_views.empty() && m_views.front() == view) RemoveView(view);  // not yet detached
  }
  m_bAutoDelete = autoDelete;
}

void CDocument::OnCloseDocument() {
  DestroyFrames();
  DeleteContents();
  if (m_bAutoDelete) delete this;
}

BOOL CDocument::SaveModified() {
  if (!IsModified()) return TRUE;
  const std::string name = m_strPathName.empty() ? m_strTitle : m_strPathName;
  switch (AfxMessageBoxArg(kAskToSave, name, MB_YESNOCANCEL | MB_ICONEXCLAMATION)) {
    case IDCANCEL:
      return FALSE;
    case IDYES:
      return DoSave(m_strPathName.empty() ? nullptr : m_strPathName.c_str());
    default:
      return TRUE;
  }
}

BOOL CDocument::DoSave(const char* path, BOOL /*replace*/) {
  if (path == nullptr) return FALSE;  // the program's documents choose their own save dialogs
  if (!OnSaveDocument(path)) return FALSE;
  SetPathName(path);
  return TRUE;
}

BOOL CDocument::CanCloseFrame(CFrameWnd* frame) {
  // Only the last frame of the document asks to save.
  for (CView* v : m_views)
    if (v->GetParentFrame() != frame) return TRUE;
  return SaveModified();
}

void CDocument::OnChangedViewList() {
  if (m_views.empty() && m_bAutoDelete) OnCloseDocument();
}

void CDocument::SetPathName(const std::string& path, BOOL /*addToMRU*/) {
  m_strPathName = path;
  const auto slash = path.find_last_of("/\\");
  SetTitle(slash == std::string::npos ? path : path.substr(slash + 1));
}

void CDocument::SetTitle(const std::string& title) {
  m_strTitle = title;
  for (CView* v : m_views)
    if (CFrameWnd* f = v->GetParentFrame()) f->OnUpdateFrameTitle(TRUE);
}

void CDocument::AddView(CView* view) {
  m_views.push_back(view);
  view->m_pDocument = this;
  OnChangedViewList();
}

void CDocument::RemoveView(CView* view) {
  auto it = std::find(m_views.begin(), m_views.end(), view);
  if (it == m_views.end()) return;
  m_views.erase(it);
  view->m_pDocument = nullptr;
  OnChangedViewList();
}

CView* CDocument::GetNextView(POSITION& pos) const {
  if (pos == 0 || pos > m_views.size()) {
    pos = 0;
    return nullptr;
  }
  CView* v = m_views[pos - 1];
  pos = pos < m_views.size() ? pos + 1 : 0;
  return v;
}

void CDocument::UpdateAllViews(CView* sender, LPARAM hint, CObject* hintObject) {
  const std::vector<CView*> views = m_views;  // a view may close itself
  for (CView* v : views)
    if (v != sender) v->OnUpdate(sender, hint, hintObject);
}

CView::~CView() {
  if (m_pDocument != nullptr) m_pDocument->RemoveView(this);
}

CFrameWnd* CView::GetParentFrame() const { return GetParentFrameOf(this); }

QWidget* CView::MakeWidget(QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setMouseTracking(true);
  w->setFocusPolicy(Qt::StrongFocus);
  w->setAttribute(Qt::WA_OpaquePaintEvent);
  return w;
}

BOOL CView::Create(CWnd* parent, UINT id, CCreateContext* context) {
  QWidget* host = nullptr;
  if (auto* frame = dynamic_cast<CFrameWnd*>(parent)) host = frame->ClientParent();
  else if (parent != nullptr) host = parent->GetWidget();
  QWidget* w = MakeWidget(host);
  if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) AttachWidget(w, true, area->viewport());
  else AttachWidget(w, true);
  SetDlgCtrlID(static_cast<int>(id));
  if (context != nullptr && context->m_pCurrentDoc != nullptr) context->m_pCurrentDoc->AddView(this);
  if (OnCreate() == -1) {
    DestroyWindow();
    return FALSE;
  }
  w->show();
  return TRUE;
}

void CView::OnUpdate(CView* /*sender*/, LPARAM /*hint*/, CObject* /*hintObject*/) { Invalidate(TRUE); }

void CView::OnActivateView(BOOL activate, CView* /*activateView*/, CView* /*deactivateView*/) {
  if (activate) SetFocus();
}

void CView::OnPaint() {
  QPainter* painter = GetPaintPainter();
  if (painter == nullptr) return;
  qv::ui::RunDc(*painter, *this, [this](CDC* dc) {
    OnPrepareDC(dc, nullptr);
    OnDraw(dc);
  });
}

void CView::OnPrepareDC(CDC* /*dc*/, CPrintInfo* info) {
  if (info != nullptr && info->GetMaxPage() == CPrintInfo::kUnknownPages && info->m_nCurPage != 1)
    info->m_bContinuePrinting = FALSE;
}

BOOL CView::DoPreparePrinting(CPrintInfo* info) {
  QPrinter& printer = qv::ui::SetupPrinter();
  if (!info->m_bDirect) {
    QPrintDialog dlg(&printer, GetWidget());
    dlg.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange |
                   QAbstractPrintDialog::PrintShowPageSize);
    dlg.setMinMax(static_cast<int>(info->GetMinPage()), static_cast<int>(info->GetMaxPage()));
    // The range is the job's own: the last job's range is not offered again.
    dlg.setFromTo(static_cast<int>(info->GetFromPage()), static_cast<int>(info->GetToPage()));
    dlg.setPrintRange(info->HasPageRange() ? QAbstractPrintDialog::PageRange : QAbstractPrintDialog::AllPages);
    if (dlg.exec() != QDialog::Accepted) return FALSE;
    if (dlg.printRange() == QAbstractPrintDialog::PageRange)
      info->SetPageRange(static_cast<UINT>(dlg.fromPage()), static_cast<UINT>(dlg.toPage()));
    else info->SetPageRange(0, 0);
  } else if (!info->m_printerName.empty() || !info->m_outputFile.empty()) {
    return TRUE;  // the caller chose where the job goes
  }
  const bool toFile = printer.outputFormat() == QPrinter::PdfFormat;
  info->m_printerName = toFile ? std::string() : printer.printerName().toStdString();
  info->m_outputFile = toFile ? printer.outputFileName().toStdString() : std::string();
  return TRUE;
}

void CView::OnDestroy() {
  if (CFrameWnd* f = GetParentFrame(); f != nullptr && f->GetActiveView() == this) f->SetActiveView(nullptr, FALSE);
}

namespace {
struct WheelScroll {
  bool horizontal;
  int position;
};

// Where a wheel turn takes a scrolling view: three lines a notch, at most a
// page, down or up; sideways when the view scrolls only that way. None when
// it cannot move.
std::optional<WheelScroll> WheelTarget(QWidget* widget, short delta) {
  auto* area = qobject_cast<QAbstractScrollArea*>(widget);
  if (area == nullptr || delta == 0) return std::nullopt;
  constexpr int kNotch = 120, kLinesPerNotch = 3;
  QScrollBar* v = area->verticalScrollBar();
  const bool horizontal = v->maximum() <= v->minimum();
  QScrollBar* bar = horizontal ? area->horizontalScrollBar() : v;
  if (bar->maximum() <= bar->minimum()) return std::nullopt;
  const int step = std::min(bar->pageStep(), kLinesPerNotch * bar->singleStep());
  const int by = -static_cast<int>(static_cast<long long>(delta) * step / kNotch);
  const int to = std::clamp(bar->value() + by, bar->minimum(), bar->maximum());
  if (to == bar->value()) return std::nullopt;
  return WheelScroll{horizontal, to};
}
}  // namespace

LRESULT CView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITIALUPDATE) {
    OnInitialUpdate();
    return 0;
  }
  if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN) {
    // A click activates the view in its frame.
    if (CFrameWnd* f = GetParentFrame(); f != nullptr && f->GetActiveView() != this) f->SetActiveView(this);
  }
  const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
  // A wheel the view left alone scrolls it when it can scroll; through the
  // scroll handlers, so that views keeping panes in step see it, and
  // directly, as a message's 16 bits would not hold a long score's position.
  if (message == WM_MOUSEWHEEL && result == 0 && dynamic_cast<CScrollView*>(this) != nullptr)
    if (const std::optional<WheelScroll> to = WheelTarget(GetWidget(), static_cast<short>(HIWORD(wParam)))) {
      if (to->horizontal) OnHScroll(SB_THUMBPOSITION, static_cast<UINT>(to->position), nullptr);
      else OnVScroll(SB_THUMBPOSITION, static_cast<UINT>(to->position), nullptr);
      return 1;
    }
  return result;
}

BOOL CView::OnCmdMsg(UINT id, int code, void* extra) {
  if (CWnd::OnCmdMsg(id, code, extra)) return TRUE;
  return m_pDocument != nullptr && m_pDocument->OnCmdMsg(id, code, extra);
}

namespace {
class ScrollArea : public QAbstractScrollArea {
 public:
  explicit ScrollArea(QWidget* parent) : QAbstractScrollArea(parent) {
    viewport()->setMouseTracking(true);
    viewport()->setFocusPolicy(Qt::StrongFocus);
    // The viewport hands the window its keys: Qt's own proxy from the
    // viewport to the area would keep them on the area, which only scrolls.
    viewport()->setFocusProxy(nullptr);
    setFocusProxy(viewport());
  }

 protected:
  // Called when the viewport takes a new size. The ranges are the total
  // less the window: a view set up while its window was still small would
  // otherwise scroll past its page. The view is looked up, as the widget
  // may outlive it for a moment.
  void resizeEvent(QResizeEvent* e) override;
};
}  // namespace

void ScrollArea::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  // A view that never gave its sizes keeps the bars as they are.
  auto* view = dynamic_cast<CScrollView*>(CWnd::FromWidget(this));
  if (view != nullptr && view->GetTotalSize() != CSize{}) view->ApplyScrollRanges();
}

QWidget* CScrollView::MakeWidget(QWidget* parent) { return new ScrollArea(parent); }

BOOL CScrollView::Create(CWnd* parent, UINT id, CCreateContext* context) {
  if (!CView::Create(parent, id, context)) return FALSE;
  auto* area = qobject_cast<QAbstractScrollArea*>(GetWidget());
  QObject::connect(area->horizontalScrollBar(), &QScrollBar::valueChanged, Context(), [this](int) { Invalidate(); });
  QObject::connect(area->verticalScrollBar(), &QScrollBar::valueChanged, Context(), [this](int) { Invalidate(); });
  return TRUE;
}

void CScrollView::SetScrollSizes(int /*mapMode*/, CSize total, CSize page, CSize line) {
  m_total = total;
  m_page = page;
  m_line = line;
  ApplyScrollRanges();
}

void CScrollView::ApplyScrollRanges() {
  auto* area = qobject_cast<QAbstractScrollArea*>(GetWidget());
  if (area == nullptr) return;
  const QSize vp = area->viewport()->size();
  const CSize total = m_total, page = m_page, line = m_line;
  QScrollBar* h = area->horizontalScrollBar();
  QScrollBar* v = area->verticalScrollBar();
  h->setRange(0, std::max(0, total.cx - vp.width()));
  v->setRange(0, std::max(0, total.cy - vp.height()));
  h->setPageStep(page.cx > 0 ? page.cx : std::max(1, vp.width()));
  v->setPageStep(page.cy > 0 ? page.cy : std::max(1, vp.height()));
  h->setSingleStep(line.cx > 0 ? line.cx : std::max(1, total.cx / 100));
  v->setSingleStep(line.cy > 0 ? line.cy : std::max(1, total.cy / 100));
}

CPoint CScrollView::GetScrollPosition() const {
  auto* area = qobject_cast<QAbstractScrollArea*>(GetWidget());
  if (area == nullptr) return {};
  return {area->horizontalScrollBar()->value(), area->verticalScrollBar()->value()};
}

void CScrollView::OnPrepareDC(CDC* dc, CPrintInfo* info) {
  CView::OnPrepareDC(dc, info);
  if (dc == nullptr || dc->IsPrinting()) return;
  const CPoint scroll = GetScrollPosition();
  dc->SetViewportOrg({-scroll.x, -scroll.y});
}

void CScrollView::ScrollToPosition(CPoint p) {
  auto* area = qobject_cast<QAbstractScrollArea*>(GetWidget());
  if (area == nullptr) return;
  area->horizontalScrollBar()->setValue(p.x);
  area->verticalScrollBar()->setValue(p.y);
}

void CScrollView::Scroll(bool horizontal, UINT code, UINT pos) {
  auto* area = qobject_cast<QAbstractScrollArea*>(GetWidget());
  if (area == nullptr) return;
  QScrollBar* bar = horizontal ? area->horizontalScrollBar() : area->verticalScrollBar();
  switch (code) {
    case SB_LINEUP:
      bar->setValue(bar->value() - bar->singleStep());
      break;
    case SB_LINEDOWN:
      bar->setValue(bar->value() + bar->singleStep());
      break;
    case SB_PAGEUP:
      bar->setValue(bar->value() - bar->pageStep());
      break;
    case SB_PAGEDOWN:
      bar->setValue(bar->value() + bar->pageStep());
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      bar->setValue(static_cast<int>(pos));
      break;
    case SB_TOP:
      bar->setValue(bar->minimum());
      break;
    case SB_BOTTOM:
      bar->setValue(bar->maximum());
      break;
    default:
      break;
  }
}

void CScrollView::OnHScroll(UINT code, UINT pos, CWnd* /*bar*/) { Scroll(true, code, pos); }
void CScrollView::OnVScroll(UINT code, UINT pos, CWnd* /*bar*/) { Scroll(false, code, pos); }
