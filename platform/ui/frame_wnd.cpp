#include "platform/ui/frame_wnd.h"

#include <QApplication>
#include <QDockWidget>
#include <QLayout>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "platform/core/profile.h"
#include "platform/core/resources.h"
#include "platform/ui/control_bars.h"
#include "platform/ui/dispatch.h"
#include "platform/ui/internal/action_cmd_ui.h"
#include "platform/ui/win_app.h"

namespace {

const char* const kCommandProperty = "qvCommandId";
// Marks the entries of the open windows added to the Window menu.
const char* const kWindowListProperty = "qvWindowList";
constexpr UINT kCmdWindowNew = 57648;
// Entries past the ninth have no number key.
constexpr int kNumberedWindows = 9;
// F6 counted from F1.
constexpr WPARAM kF6Offset = 5;

QWidget* MakeClient(QWidget* parent) {
  auto* client = new QWidget(parent);
  auto* layout = new QVBoxLayout(client);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return client;
}

QMainWindow* MakeMainWindow() {
  auto* main = new QMainWindow;
  // Qt's own right-click list would offer every bar and palette by its
  // title, the hidden ones among them; the View and Palettes menus do that.
  main->setContextMenuPolicy(Qt::NoContextMenu);
  return main;
}

}  // namespace

namespace {
std::map<UINT, std::vector<MenuItem>>& Menus() {
  static std::map<UINT, std::vector<MenuItem>> menus;
  return menus;
}
}  // namespace

void RegisterMenu(UINT id, std::vector<MenuItem> items) { Menus()[id] = std::move(items); }

const std::vector<MenuItem>* FindMenu(UINT id) {
  auto it = Menus().find(id);
  return it == Menus().end() ? nullptr : &it->second;
}

CFrameWnd* GetParentFrameOf(const CWnd* wnd) {
  if (wnd == nullptr || wnd->GetWidget() == nullptr) return nullptr;
  for (QWidget* w = wnd->GetWidget()->parentWidget(); w != nullptr; w = w->parentWidget())
    if (auto* f = dynamic_cast<CFrameWnd*>(CWnd::FromWidget(w)); f != nullptr && f->GetWidget() == w) return f;
  return nullptr;
}

CFrameWnd::CFrameWnd() = default;

CFrameWnd::~CFrameWnd() {
  for (CControlBar* b : m_bars) b->ForgetFrame();
  if (AfxGetApp() != nullptr && AfxGetApp()->m_pMainWnd == this) AfxGetApp()->m_pMainWnd = nullptr;
}

BOOL CFrameWnd::LoadFrame(UINT resourceId, DWORD /*style*/, CWnd* /*parent*/, CCreateContext* context) {
  m_resourceId = resourceId;
  m_main = MakeMainWindow();
  m_main->setCentralWidget(MakeClient(m_main));
  AttachWidget(m_main);
  m_title = qv::TryLoadResString(resourceId).value_or(qv::TryLoadResString(57344).value_or(""));
  m_title = m_title.substr(0, m_title.find('\n'));
  m_main->setWindowTitle(QString::fromStdString(m_title));
  if (const auto* menu = FindMenu(resourceId)) SetMenuItems(*menu);
  if (OnCreate() == -1 || !OnCreateClient(context)) {
    DestroyWindow();
    return FALSE;
  }
  return TRUE;
}

QWidget* CFrameWnd::ClientParent() const { return m_main != nullptr ? m_main->centralWidget() : GetWidget(); }

BOOL CFrameWnd::OnCreateClient(CCreateContext* context) {
  if (context == nullptr || !context->m_newView) return TRUE;
  return CreateView(context) != nullptr;
}

CView* CFrameWnd::CreateView(CCreateContext* context, UINT id) {
  CView* view = context->m_newView();
  if (view == nullptr) return nullptr;
  if (!view->Create(this, id, context)) return nullptr;
  if (QWidget* client = ClientParent();
      client != nullptr && client->layout() != nullptr && view->GetWidget()->parentWidget() == client)
    client->layout()->addWidget(view->GetWidget());
  return view;
}

void CFrameWnd::SetActiveView(CView* view, BOOL notify) {
  CView* old = m_pViewActive;
  if (old == view) return;
  m_pViewActive = view;
  if (!notify) return;
  if (old != nullptr) old->OnActivateView(FALSE, view, old);
  if (view != nullptr) view->OnActivateView(TRUE, view, old);
}

CDocument* CFrameWnd::GetActiveDocument() { return m_pViewActive != nullptr ? m_pViewActive->GetDocument() : nullptr; }

void CFrameWnd::InitialUpdateFrame(CDocument* doc, BOOL makeVisible) {
  if (m_pViewActive == nullptr) {
    // The first view of the frame becomes the active one.
    for (QWidget* w : GetWidget()->findChildren<QWidget*>()) {
      if (auto* v = dynamic_cast<CView*>(CWnd::FromWidget(w)); v != nullptr && v->GetWidget() == w) {
        SetActiveView(v, FALSE);
        break;
      }
    }
  }
  if (doc != nullptr) {
    for (CView* v : std::vector<CView*>(doc->Views()))
      if (v->GetParentFrame() == this) v->SendMessage(WM_INITIALUPDATE);
  }
  OnUpdateFrameTitle(TRUE);
  if (makeVisible) {
    ShowWindow(SW_SHOW);
    if (m_pViewActive != nullptr) m_pViewActive->OnActivateView(TRUE, m_pViewActive, nullptr);
  }
}

void CFrameWnd::OnUpdateFrameTitle(BOOL /*addToTitle*/) {}

BOOL CFrameWnd::OnCmdMsg(UINT id, int code, void* extra) {
  if (m_pViewActive != nullptr && m_pViewActive->OnCmdMsg(id, code, extra)) return TRUE;
  if (CWnd::OnCmdMsg(id, code, extra)) return TRUE;
  // A child frame leaves the application to its main frame.
  if (dynamic_cast<CMDIChildWnd*>(this) != nullptr) return FALSE;
  return AfxGetApp() != nullptr && AfxGetApp()->OnCmdMsg(id, code, extra);
}

BOOL CFrameWnd::PreTranslateMessage(MSG* msg) {
  if (GetWidget() == nullptr || !GetWidget()->isWindow() || AfxGetApp() == nullptr) return FALSE;
  const UINT cmd = AfxGetApp()->FindAccelerator(*msg);
  if (cmd == 0) return FALSE;
  OnUserCommand(cmd);
  return TRUE;
}

BOOL CFrameWnd::OnUserCommand(UINT id) {
  if (qv::ui::UserCommandsLocked()) return FALSE;
  CCmdUI state;
  state.m_nID = id;
  state.DoUpdate(this, true);
  if (!state.enabled()) return FALSE;
  return SendMessage(WM_COMMAND, id, 0) != 0;
}

void CFrameWnd::SetMenuItems(const std::vector<MenuItem>& items) {
  if (m_main == nullptr) return;
  QMenuBar* bar = m_main->menuBar();
  bar->clear();
  for (const MenuItem& item : items) {
    QMenu* menu = bar->addMenu(QString::fromStdString(item.text));
    AddMenuItems(menu, item.popup);
  }
}

void CFrameWnd::AddMenuItems(QMenu* menu, const std::vector<MenuItem>& items) {
  QObject::connect(menu, &QMenu::aboutToShow, Context(), [this, menu] { UpdateMenu(menu); });
  for (const MenuItem& item : items) {
    if (!item.popup.empty()) {
      AddMenuItems(menu->addMenu(QString::fromStdString(item.text)), item.popup);
    } else if (item.id == 0) {
      menu->addSeparator();
    } else {
      QAction* a = menu->addAction(QString::fromStdString(item.text));
      a->setProperty(kCommandProperty, item.id);
      const UINT id = item.id;
      QObject::connect(a, &QAction::triggered, Context(),
                       [this, id] { qv::ui::GuardedCall([&] { OnUserCommand(id); }); });
    }
  }
}

QAction* CFrameWnd::FindMenuAction(UINT id) const {
  if (m_main == nullptr) return nullptr;
  for (QAction* a : m_main->menuBar()->findChildren<QAction*>())
    if (a->property(kCommandProperty).isValid() && a->property(kCommandProperty).toUInt() == id) return a;
  return nullptr;
}

void CFrameWnd::UpdateMenu(QMenu* menu) {
  for (QAction* a : menu->actions()) {
    if (!a->property(kCommandProperty).isValid()) continue;
    qv::ui::detail::ActionCmdUI ui(a, a->property(kCommandProperty).toUInt(), true);
    ui.DoUpdate(this, true);
  }
}

void CFrameWnd::AddControlBar(CControlBar* bar) { m_bars.push_back(bar); }

void CFrameWnd::RemoveControlBar(CControlBar* bar) { std::erase(m_bars, bar); }

CControlBar* CFrameWnd::GetControlBar(UINT id) const {
  for (CControlBar* b : m_bars)
    if (b->GetBarId() == id) return b;
  return nullptr;
}

void CFrameWnd::DockControlBar(CControlBar* bar) {
  auto* tb = qobject_cast<QToolBar*>(bar->DockWidget());
  if (m_main == nullptr || tb == nullptr) return;
  if (bar->m_floatDock != nullptr) {
    bar->m_floatDock->setWidget(nullptr);
    bar->m_floatDock->deleteLater();
    bar->m_floatDock = nullptr;
  }
  const DWORD s = bar->GetBarStyle();
  const Qt::ToolBarArea area = (s & CBRS_ALIGN_ANY) == CBRS_ALIGN_LEFT     ? Qt::LeftToolBarArea
                               : (s & CBRS_ALIGN_ANY) == CBRS_ALIGN_RIGHT  ? Qt::RightToolBarArea
                               : (s & CBRS_ALIGN_ANY) == CBRS_ALIGN_BOTTOM ? Qt::BottomToolBarArea
                                                                           : Qt::TopToolBarArea;
  m_main->addToolBar(area, tb);
  tb->show();
}

void CFrameWnd::FloatControlBar(CControlBar* bar, CPoint point) {
  auto* tb = qobject_cast<QToolBar*>(bar->DockWidget());
  if (m_main == nullptr || tb == nullptr) return;
  if (bar->m_floatDock == nullptr) {
    m_main->removeToolBar(tb);
    auto* dock = new QDockWidget(tb->windowTitle(), m_main);
    dock->setObjectName(QStringLiteral("Palette%1").arg(bar->GetBarId()));
    dock->setWidget(tb);
    tb->setOrientation(Qt::Vertical);
    m_main->addDockWidget(Qt::RightDockWidgetArea, dock);
    // A floated bar never docks: docked, it would stretch along a whole edge
    // of the window. A double click or a drop on an edge floats it again.
    dock->setAllowedAreas(Qt::NoDockWidgetArea);
    QObject::connect(dock, &QDockWidget::topLevelChanged, dock, [dock](bool floating) {
      if (!floating) dock->setFloating(true);
    });
    bar->m_floatDock = dock;
  }
  bar->m_floatDock->setFloating(true);
  bar->m_floatDock->move(point.x, point.y);
  bar->m_floatDock->show();
  tb->show();
}

void CFrameWnd::ShowControlBar(CControlBar* bar, BOOL show, BOOL /*delay*/) {
  QWidget* w = bar->m_floatDock != nullptr ? static_cast<QWidget*>(bar->m_floatDock) : bar->DockWidget();
  if (w != nullptr) w->setVisible(show != 0);
}

CStatusBar* CFrameWnd::GetMessageBar() const { return dynamic_cast<CStatusBar*>(GetControlBar(AFX_IDW_STATUS_BAR)); }

void CFrameWnd::SetMessageText(const std::string& text) {
  if (CStatusBar* bar = GetMessageBar()) bar->SetPaneText(0, text, TRUE);
}

void CFrameWnd::SetMessageText(UINT stringId) { SetMessageText(qv::TryLoadResString(stringId).value_or("")); }

void CFrameWnd::SaveBarState(const std::string& section) const {
  if (m_main == nullptr) return;
  const QByteArray state = m_main->saveState();
  qv::AppProfile().WriteBinary(section, "BarState", state.constData(), static_cast<std::size_t>(state.size()));
}

void CFrameWnd::LoadBarState(const std::string& section) {
  if (m_main == nullptr) return;
  const auto state = qv::AppProfile().GetBinary(section, "BarState");
  if (!state) return;
  m_main->restoreState(QByteArray(reinterpret_cast<const char*>(state->data()), static_cast<qsizetype>(state->size())));
}

void CFrameWnd::UpdateBars() {
  for (CControlBar* b : m_bars) b->OnUpdateCmdUI(this, TRUE);
}

void CFrameWnd::OnClose() {
  if (AfxGetApp() != nullptr && AfxGetApp()->m_pMainWnd == this) {
    if (!AfxGetApp()->SaveAllModified()) return;
    AfxGetApp()->CloseAllDocuments(FALSE);
  } else if (CDocument* doc = GetActiveDocument(); doc != nullptr && !doc->CanCloseFrame(this)) {
    return;
  }
  DestroyWindow();
}

BOOL CFrameWnd::DestroyWindow() {
  if (m_destroying || GetWidget() == nullptr) return FALSE;
  m_destroying = true;
  m_pViewActive = nullptr;
  std::vector<CView*> views;
  for (QWidget* w : GetWidget()->findChildren<QWidget*>())
    if (auto* v = dynamic_cast<CView*>(CWnd::FromWidget(w)); v != nullptr && v->GetWidget() == w) views.push_back(v);
  for (CView* v : views) v->DestroyWindow();
  for (CControlBar* b : std::vector<CControlBar*>(m_bars)) {
    b->DestroyWindow();
    b->ForgetFrame();
  }
  m_bars.clear();
  return CWnd::DestroyWindow();
}

void CFrameWnd::PostNcDestroy() {
  if (AfxGetApp() != nullptr && AfxGetApp()->m_pMainWnd == this) {
    AfxGetApp()->m_pMainWnd = nullptr;
    // The program ends with its main window: hidden palettes and tool
    // windows must not keep it running, which would skip the settings
    // written on the way out.
    QCoreApplication::quit();
  }
  if (m_bAutoDelete) delete this;
}

namespace {
void FitChildrenToAreaOf(QMdiArea* area);
}  // namespace

BOOL CMDIFrameWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, CCreateContext* context) {
  m_resourceId = resourceId;
  m_main = MakeMainWindow();
  m_area = new QMdiArea(m_main);
  m_area->setActivationOrder(QMdiArea::ActivationHistoryOrder);
  FitChildrenToAreaOf(m_area);
  m_main->setCentralWidget(m_area);
  AttachWidget(m_main);
  (void)style;
  (void)parent;
  (void)context;
  m_title = qv::TryLoadResString(57344).value_or("");
  m_main->setWindowTitle(QString::fromStdString(m_title));
  if (const auto* menu = FindMenu(resourceId)) {
    SetMenuItems(*menu);
    AttachWindowList();
  }
  QObject::connect(m_area, &QMdiArea::subWindowActivated, Context(), [this] { OnChildActivated(); });
  if (OnCreate() == -1) {
    DestroyWindow();
    return FALSE;
  }
  return TRUE;
}

QWidget* CMDIFrameWnd::ClientParent() const { return m_area; }

void CMDIFrameWnd::OnChildActivated() {
  CMDIChildWnd* child = MDIGetActive();
  const std::vector<MenuItem>* menu = child != nullptr ? FindMenu(child->GetResourceId()) : nullptr;
  if (menu == nullptr) menu = FindMenu(m_resourceId);
  if (menu != nullptr && menu != m_shownMenu) {
    SetMenuItems(*menu);
    AttachWindowList();
    m_shownMenu = menu;
  }
  OnActiveChildChanged(child);
  // The child's view hears it once the frame is set up for it, so that what
  // it shows in the frame's bars is its own and not cleared after it.
  if (CView* view = child != nullptr ? child->GetActiveView() : nullptr) view->OnActivateView(TRUE, view, view);
}

void CMDIFrameWnd::AttachWindowList() {
  // Among the menus now in the bar: those of menus shown before stay its
  // children.
  QMenu* menu = nullptr;
  for (QAction* top : m_main->menuBar()->actions())
    if (QMenu* popup = top->menu(); popup != nullptr && menu == nullptr)
      for (QAction* a : popup->actions())
        if (a->property(kCommandProperty).isValid() && a->property(kCommandProperty).toUInt() == kCmdWindowNew)
          menu = popup;
  if (menu == nullptr) return;
  QObject::connect(menu, &QMenu::aboutToShow, Context(), [this, menu] {
    for (QAction* a : menu->actions())
      if (a->property(kWindowListProperty).isValid()) {
        menu->removeAction(a);
        a->deleteLater();
      }
    const QList<QMdiSubWindow*> subs = m_area->subWindowList(QMdiArea::CreationOrder);
    if (subs.isEmpty()) return;
    menu->addSeparator()->setProperty(kWindowListProperty, true);
    int n = 0;
    for (QMdiSubWindow* sub : subs) {
      ++n;
      const QString title = sub->windowTitle();
      QAction* a = menu->addAction(n <= kNumberedWindows ? QStringLiteral("&%1 %2").arg(n).arg(title)
                                                         : QStringLiteral("%1 %2").arg(n).arg(title));
      a->setProperty(kWindowListProperty, true);
      a->setCheckable(true);
      a->setChecked(sub == m_area->activeSubWindow());
      const QPointer<QMdiSubWindow> target(sub);
      QObject::connect(a, &QAction::triggered, Context(), [this, target] {
        if (target == nullptr) return;
        if (target->isMinimized()) target->showNormal();
        m_area->setActiveSubWindow(target);
      });
    }
  });
}

BOOL CMDIFrameWnd::PreTranslateMessage(MSG* msg) {
  const bool ctrl = GetKeyState(VK_CONTROL) < 0, alt = GetKeyState(VK_MENU) < 0;
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_F1 + kF6Offset || msg->wParam == VK_TAB) && ctrl && !alt &&
      m_area != nullptr && m_area->subWindowList().size() > 1) {
    // Round the windows in the order they were opened, as the list shows them.
    const QList<QMdiSubWindow*> subs = m_area->subWindowList(QMdiArea::CreationOrder);
    const auto at = subs.indexOf(m_area->activeSubWindow());
    const auto step = GetKeyState(VK_SHIFT) < 0 ? subs.size() - 1 : 1;
    QMdiSubWindow* next = subs.at((std::max<qsizetype>(at, 0) + step) % subs.size());
    // A maximised window hands its state on, as the frame's own switch does.
    const bool maximised = m_area->activeSubWindow() != nullptr && m_area->activeSubWindow()->isMaximized();
    m_area->setActiveSubWindow(next);
    if (maximised && !next->isMaximized()) next->showMaximized();
    return TRUE;
  }
  return CFrameWnd::PreTranslateMessage(msg);
}

void CMDIFrameWnd::ChildFrameClosed() {
  if (IsDestroying() || GetWidget() == nullptr || !MDIChildren().empty()) return;
  OnLastChildClosed();
}

CMDIChildWnd* CMDIFrameWnd::MDIGetActive() const {
  if (m_area == nullptr) return nullptr;
  QMdiSubWindow* sub = m_area->currentSubWindow();
  if (sub == nullptr) sub = m_area->activeSubWindow();
  return sub != nullptr ? dynamic_cast<CMDIChildWnd*>(CWnd::FromWidget(sub)) : nullptr;
}

std::vector<CMDIChildWnd*> CMDIFrameWnd::MDIChildren() const {
  std::vector<CMDIChildWnd*> out;
  if (m_area == nullptr) return out;
  for (QMdiSubWindow* sub : m_area->subWindowList())
    if (auto* c = dynamic_cast<CMDIChildWnd*>(CWnd::FromWidget(sub))) out.push_back(c);
  return out;
}

void CMDIFrameWnd::MDIActivate(CWnd* child) {
  if (auto* c = dynamic_cast<CMDIChildWnd*>(child); c != nullptr && m_area != nullptr)
    m_area->setActiveSubWindow(c->SubWindow());
}

void CMDIFrameWnd::MDITile() {
  if (m_area != nullptr) m_area->tileSubWindows();
}

void CMDIFrameWnd::MDICascade() {
  if (m_area != nullptr) m_area->cascadeSubWindows();
}

CFrameWnd* CMDIFrameWnd::GetActiveFrame() {
  CMDIChildWnd* c = MDIGetActive();
  return c != nullptr ? static_cast<CFrameWnd*>(c) : this;
}

CDocument* CMDIFrameWnd::GetActiveDocument() {
  CMDIChildWnd* c = MDIGetActive();
  return c != nullptr ? c->GetActiveDocument() : nullptr;
}

BOOL CMDIFrameWnd::OnCmdMsg(UINT id, int code, void* extra) {
  if (CMDIChildWnd* c = MDIGetActive(); c != nullptr && c->OnCmdMsg(id, code, extra)) return TRUE;
  return CFrameWnd::OnCmdMsg(id, code, extra);
}

void CMDIFrameWnd::OnClose() { CFrameWnd::OnClose(); }

namespace {
// The size the program gave a child; a child still at it has not been sized
// by the user.
constexpr const char* kFittedSize = "qvFittedSize";

// A new child reaches from its cascade place to the client area's far
// corner, so a document gets all the room the area has; never smaller than a
// window that still shows some of its document.
QSize DefaultChildSize(QSize area, int step) {
  constexpr int kMinWidth = 360, kMinHeight = 260;
  return {std::max(kMinWidth, area.width() - step), std::max(kMinHeight, area.height() - step)};
}

// Sizes a child by the client area it has once laid out and places it in
// cascade below the others, wholly inside the area where it fits.
// Sizes a child from its cascade step and places it as near `at` as the
// area lets it stay wholly inside; the size is kept as the program's own.
void FitChild(QMdiArea* area, QMdiSubWindow* sub, int step, QPoint at) {
  const QSize size = DefaultChildSize(area->size(), step);
  const int x = std::max(0, std::min(at.x(), area->width() - size.width()));
  const int y = std::max(0, std::min(at.y(), area->height() - size.height()));
  sub->setGeometry(x, y, size.width(), size.height());
  sub->setProperty(kFittedSize, size);
}

void SizeToClientArea(QMainWindow* main, QMdiSubWindow* sub) {
  constexpr int kCascadeStep = 24, kCascadeSteps = 8;
  if (QLayout* layout = main->layout()) layout->activate();
  QMdiArea* area = sub->mdiArea();
  if (area == nullptr) return;
  const int step = static_cast<int>((area->subWindowList().size() - 1) % kCascadeSteps) * kCascadeStep;
  FitChild(area, sub, step, {step, step});
}

// Tool bars and palettes that come and go change the client area after a
// child was sized: a child still at the size it was given follows the area,
// so it never runs past the area's edge; one the user sized is left alone.
class FitChildrenToArea : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Resize) return false;
    auto* area = static_cast<QMdiArea*>(watched);
    for (QMdiSubWindow* sub : area->subWindowList()) {
      if (sub->isMaximized() || sub->isMinimized() || sub->property(kFittedSize).toSize() != sub->size()) continue;
      FitChild(area, sub, std::max(sub->x(), sub->y()), sub->pos());
    }
    return false;
  }
};
}  // namespace

namespace {
void FitChildrenToAreaOf(QMdiArea* area) { area->installEventFilter(new FitChildrenToArea(area)); }

// A child made before the main window shows (a file named on the command
// line) takes its size when the main window has its own; one the user or
// the program has sized or maximised meanwhile is left alone.
class SizeWhenMainShows : public QObject {
 public:
  SizeWhenMainShows(QMainWindow* main, QMdiSubWindow* sub) : QObject(main), m_sub(sub), m_size(sub->size()) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show) return false;
    if (m_sub && !m_sub->isMaximized() && m_sub->size() == m_size)
      SizeToClientArea(static_cast<QMainWindow*>(watched), m_sub);
    watched->removeEventFilter(this);
    deleteLater();
    return false;
  }

 private:
  QPointer<QMdiSubWindow> m_sub;
  QSize m_size;
};
}  // namespace

BOOL CMDIChildWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, CCreateContext* context) {
  m_resourceId = resourceId;
  auto* mdi = dynamic_cast<CMDIFrameWnd*>(parent != nullptr ? parent : AfxGetMainWnd());
  if (mdi == nullptr || mdi->MdiArea() == nullptr) {
    PostNcDestroy();  // as when creating the window fails
    return FALSE;
  }
  m_client = MakeClient(nullptr);
  m_sub = mdi->MdiArea()->addSubWindow(m_client);
  // A main window shown or resized a moment ago has not laid out its client
  // area yet; one not shown yet has not its size either.
  SizeToClientArea(mdi->MainWindow(), m_sub);
  if (!mdi->MainWindow()->isVisible())
    mdi->MainWindow()->installEventFilter(new SizeWhenMainShows(mdi->MainWindow(), m_sub));
  AttachWidget(m_sub);
  if (OnCreate() == -1 || !OnCreateClient(context)) {
    DestroyWindow();
    return FALSE;
  }
  if ((style & WS_MAXIMIZE) != 0) m_sub->showMaximized();
  return TRUE;
}

QWidget* CMDIChildWnd::ClientParent() const { return m_client; }

CMDIFrameWnd* CMDIChildWnd::GetMDIFrame() const { return dynamic_cast<CMDIFrameWnd*>(GetParentFrameOf(this)); }

void CMDIChildWnd::MDIActivate() {
  if (CMDIFrameWnd* f = GetMDIFrame()) f->MDIActivate(this);
}

void CMDIChildWnd::MDIDestroy() { DestroyWindow(); }

BOOL CMDIChildWnd::DestroyWindow() {
  // This object may be freed once destroyed: the frame is found first.
  CMDIFrameWnd* mdi = GetMDIFrame();
  const QMdiSubWindow* self = m_sub;
  const bool maximised = m_sub != nullptr && m_sub->isMaximized();
  if (!CFrameWnd::DestroyWindow()) return FALSE;
  // The window that comes to the front keeps the maximised state, as the
  // user left the area.
  if (mdi != nullptr && maximised && mdi->MdiArea() != nullptr) {
    QList<QMdiSubWindow*> order = mdi->MdiArea()->subWindowList(QMdiArea::ActivationHistoryOrder);
    order.removeAll(self);
    if (!order.isEmpty()) order.back()->showMaximized();
  }
  if (mdi != nullptr) mdi->ChildFrameClosed();
  return TRUE;
}

void CMDIChildWnd::OnUpdateFrameTitle(BOOL /*addToTitle*/) {
  if (CDocument* doc = GetActiveDocument(); doc != nullptr && m_sub != nullptr)
    m_sub->setWindowTitle(QString::fromStdString(doc->GetTitle()));
}

void CMDIChildWnd::OnClose() {
  if (CDocument* doc = GetActiveDocument(); doc != nullptr && !doc->CanCloseFrame(this)) return;
  DestroyWindow();
}
