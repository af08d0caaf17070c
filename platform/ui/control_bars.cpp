/*
 * Puts the tool bars, dialog bars and status bar of a frame window on Qt widgets and ties them to
 * the frame both ways. Downwards, OnUpdateCmdUI wraps a bar's items in CCmdUI objects, and
 * DoUpdate lets the target's handlers change them. Upwards, a triggered button or a dialog bar's
 * control becomes a user command or a message to m_frame, which is tested first because it may
 * have turned null. CreateEx or Create must run before the calls that use m_bar, since they make
 * the widget and register the bar with the frame.
 */
#include "platform/ui/control_bars.h"

#include <QAbstractButton>
#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <map>

#include "platform/core/resources.h"
#include "platform/ui/dialog.h"
#include "platform/ui/dispatch.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/internal/action_cmd_ui.h"

namespace {

// Lets an update handler act on one status pane. It lives for a single DoUpdate call and does not
// own the label; disabling the label makes its text transparent through the palette set in
// SetIndicators.
class PaneCmdUI : public CCmdUI {
 public:
  explicit PaneCmdUI(QLabel* l) : m_label(l) {}
  void Enable(BOOL on) override {
    CCmdUI::Enable(on);
    m_label->setEnabled(on != 0);
  }
  void SetText(const std::string& text) override { m_label->setText(QString::fromStdString(text)); }

 private:
  QLabel* m_label;
};

// The status bar is drawn by Qt, so its clicks are handed over here: a
// left press anywhere on it (its panes pass theirs on) is WM_LBUTTONDOWN.
class StatusClicks : public QObject {
 public:
  StatusClicks(QObject* parent, CStatusBar* bar) : QObject(parent), m_bar(bar) {}
  bool eventFilter(QObject* obj, QEvent* ev) override {
    if (ev->type() != QEvent::MouseButtonPress) return QObject::eventFilter(obj, ev);
    auto* me = static_cast<QMouseEvent*>(ev);
    if (me->button() != Qt::LeftButton) return false;
    const QPoint p = me->position().toPoint();
    // MAKELONG puts x in the low word and y in the high word, so a press at (5, 3) arrives as
    // 0x00030005.
    m_bar->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON,
                       static_cast<LPARAM>(MAKELONG(static_cast<WORD>(p.x()), static_cast<WORD>(p.y()))));
    return true;
  }

 private:
  CStatusBar* m_bar;
};

}  // namespace

BOOL CControlBar::IsFloating() const { return m_floatDock != nullptr && m_floatDock->isFloating(); }

CControlBar::~CControlBar() {
  if (m_frame != nullptr) m_frame->RemoveControlBar(this);
}

BOOL CToolBar::CreateEx(CFrameWnd* parent, DWORD /*ctrlStyle*/, DWORD style, UINT id) {
  m_frame = parent;
  m_barId = id;
  m_style = style;
  m_bar = new QToolBar(parent->MainWindow());
  // QMainWindow saves and restores its layout by object name, so each bar of a frame needs its own
  // id; id 300 gives "Bar300".
  m_bar->setObjectName(QStringLiteral("Bar%1").arg(id));
  m_bar->setIconSize(QSize(16, 16));
  AttachWidget(m_bar);
  SetDlgCtrlID(static_cast<int>(id));
  parent->AddControlBar(this);
  parent->DockControlBar(this);
  return TRUE;
}

// Rebuilds the bar from scratch: styles, texts and images set earlier are gone afterwards.
// m_buttons gets one entry per id, separators included, so an index into ids is also the button's
// index.
BOOL CToolBar::SetButtons(const UINT* ids, int count) {
  m_bar->clear();
  m_buttons.clear();
  for (int i = 0; i < count; ++i) {
    const UINT id = ids[i];
    QAction* a = nullptr;
    if (id == ID_SEPARATOR) {
      a = m_bar->addSeparator();
    } else {
      // A command's string is "prompt\ntip"; the tip is what the button
      // shows. A command without one shows no tip rather than its number.
      std::string tip = qv::TryLoadResString(id).value_or("");
      // For "Open a file\nOpen" the newline is at 11, so 12 characters go and "Open" remains. A
      // string without a newline is used whole.
      if (const std::size_t cut = tip.find('\n'); cut != std::string::npos) tip.erase(0, cut + 1);
      a = m_bar->addAction(QString::fromStdString(tip));
      QObject::connect(a, &QAction::triggered, Context(), [this, id] {
        qv::ui::GuardedCall([&] {
          if (m_frame != nullptr) m_frame->OnUserCommand(id);
        });
      });
    }
    m_buttons.push_back({id, id == ID_SEPARATOR ? TBBS_SEPARATOR : TBBS_BUTTON, a});
  }
  return TRUE;
}

void CToolBar::SetButtonText(int index, const std::string& text) {
  if (index < 0 || index >= GetCount()) return;
  m_buttons[static_cast<std::size_t>(index)].action->setText(QString::fromStdString(text));
}

void CToolBar::SetButtonImage(int index, const std::vector<std::uint8_t>& bytes) {
  if (index < 0 || index >= GetCount()) return;
  QPixmap pm;
  if (pm.loadFromData(bytes.data(), static_cast<uint>(bytes.size())))
    m_buttons[static_cast<std::size_t>(index)].action->setIcon(QIcon(pm));
}

namespace {
std::map<UINT, ToolBarResource>& ToolBars() {
  static std::map<UINT, ToolBarResource> bars;
  return bars;
}
}  // namespace

// A second registration of an id replaces the first; bars already loaded keep their buttons,
// because LoadToolBar copies what it needs.
void RegisterToolBar(UINT id, ToolBarResource resource) { ToolBars()[id] = std::move(resource); }

BOOL CToolBar::LoadToolBar(UINT id) {
  auto it = ToolBars().find(id);
  if (it == ToolBars().end()) return FALSE;
  const ToolBarResource& r = it->second;
  SetButtons(r.ids.data(), static_cast<int>(r.ids.size()));
  // Images pair with ids by position, so separators take a slot too. With 4 ids and 2 images,
  // buttons 2 and 3 keep their text; an empty entry does the same for its button.
  for (std::size_t i = 0; i < r.images.size() && i < r.ids.size(); ++i)
    if (!r.images[i].empty()) SetButtonImage(static_cast<int>(i), r.images[i]);
  return TRUE;
}

int CToolBar::GetCount() const { return static_cast<int>(m_buttons.size()); }

UINT CToolBar::GetItemID(int index) const {
  // An index out of range gives 0, the same value as ID_SEPARATOR, so the result alone does not
  // tell a separator from a missing button.
  return index >= 0 && index < GetCount() ? m_buttons[static_cast<std::size_t>(index)].id : 0;
}

int CToolBar::CommandToIndex(UINT id) const {
  for (int i = 0; i < GetCount(); ++i)
    if (m_buttons[static_cast<std::size_t>(i)].id == id) return i;
  return -1;
}

UINT CToolBar::GetButtonStyle(int index) const {
  return index >= 0 && index < GetCount() ? m_buttons[static_cast<std::size_t>(index)].style : 0;
}

void CToolBar::SetButtonStyle(int index, UINT style) {
  if (index < 0 || index >= GetCount()) return;
  Button& b = m_buttons[static_cast<std::size_t>(index)];
  b.style = style;
  // Both flags are applied anew on each call, so a caller that changes one must pass the other
  // too. TBBS_CHECKBOX | TBBS_HIDDEN, 0x0A, hides the button and makes it checkable.
  b.action->setVisible((style & TBBS_HIDDEN) == 0);
  b.action->setCheckable((style & TBBS_CHECKBOX) != 0);
}

void CToolBar::DeleteButton(int index) {
  if (index < 0 || index >= GetCount()) return;
  const auto it = m_buttons.begin() + index;
  // The action leaves the bar before it is deleted, and the entry goes last because it holds the
  // pointer.
  if (m_bar != nullptr) m_bar->removeAction(it->action);
  delete it->action;
  m_buttons.erase(it);
}

void CToolBar::SetButtonInfo(int index, UINT id, UINT style, int width) {
  if (index < 0 || index >= GetCount()) return;
  Button& b = m_buttons[static_cast<std::size_t>(index)];
  b.id = id;
  b.style = style;
  if ((style & TBBS_SEPARATOR) != 0) {
    // A gap the program fills with a control of its own.
    auto* spacer = new QWidget(m_bar);
    spacer->setFixedWidth(width);
    // The spacer goes in before the old action, and the old one leaves afterwards, so the gap
    // lands in the same place. b.action then names the spacer's action, and GetItemRect gives the
    // rectangle where the program can put its control.
    QAction* a = m_bar->insertWidget(b.action, spacer);
    m_bar->removeAction(b.action);
    b.action = a;
  }
}

void CToolBar::GetItemRect(int index, CRect* rect) const {
  *rect = CRect();
  if (index < 0 || index >= GetCount()) return;
  if (QWidget* w = m_bar->widgetForAction(m_buttons[static_cast<std::size_t>(index)].action)) {
    // A CRect ends one past the last pixel, while QRect::right() is the last pixel itself: left 10
    // and width 24 give 34, not 33.
    const QRect g = w->geometry();
    *rect = CRect(g.left(), g.top(), g.left() + g.width(), g.top() + g.height());
  }
}

void CToolBar::SetSizes(CSize /*button*/, CSize image) { m_bar->setIconSize(QSize(image.cx, image.cy)); }

void CToolBar::SetButtonsPerRow(int count) { m_perRow = count; }

void CToolBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
  for (std::size_t i = 0; i < m_buttons.size(); ++i) {
    const Button& b = m_buttons[i];
    // A placeholder made by SetButtonInfo may have a real command id, so the style is tested as
    // well as the id.
    if (b.id == ID_SEPARATOR || (b.style & TBBS_SEPARATOR) != 0) continue;
    qv::ui::detail::ActionCmdUI ui(b.action, b.id, false);
    ui.m_nIndex = static_cast<UINT>(i);
    ui.DoUpdate(target, disableIfNoHandler != 0);
  }
}

namespace {

// Enables a control of a dialog bar.
class ControlCmdUI : public CCmdUI {
 public:
  explicit ControlCmdUI(CWnd* control) : m_control(control) {}
  void Enable(BOOL on) override {
    CCmdUI::Enable(on);
    m_control->EnableWindow(on);
  }
  void SetCheck(int check) override {
    CCmdUI::SetCheck(check);
    if (auto* b = qobject_cast<QAbstractButton*>(m_control->GetWidget()); b != nullptr && b->isCheckable())
      b->setChecked(check != 0);
  }

 private:
  CWnd* m_control;
};

}  // namespace

CDialogBar::CDialogBar() = default;

CDialogBar::~CDialogBar() { m_controls.clear(); }

BOOL CDialogBar::Create(CFrameWnd* parent, UINT templateId, DWORD style, UINT id) {
  const DlgTemplate* tmpl = FindDialogTemplate(templateId);
  if (tmpl == nullptr || parent->MainWindow() == nullptr) return FALSE;
  m_frame = parent;
  m_barId = id;
  m_style = style;
  m_bar = new QToolBar(parent->MainWindow());
  m_bar->setObjectName(QStringLiteral("Bar%1").arg(id));
  m_bar->setWindowTitle(QString::fromStdString(tmpl->caption));
  auto* panel = new QWidget(m_bar);
  // This object stands over the panel that holds the controls, not over the tool bar around it;
  // DockWidget therefore returns m_bar for docking.
  AttachWidget(panel);
  SetDlgCtrlID(static_cast<int>(id));
  CRect size(0, 0, tmpl->size.cx, tmpl->size.cy);
  qv::ui::MapDialogUnits(panel, &size);
  panel->setFixedSize(size.Width(), size.Height());
  qv::ui::BuildControls(*this, tmpl->controls, m_controls);
  m_bar->addWidget(panel);
  parent->AddControlBar(this);
  parent->DockControlBar(this);
  return TRUE;
}

QWidget* CDialogBar::DockWidget() const { return m_bar; }

LRESULT CDialogBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The bar's controls talk to the frame.
  if (m_frame == nullptr) return CControlBar::WindowProc(message, wParam, lParam);
  // The low word is the control id and the high word the notification code. 0x00000065 becomes
  // user command 101, while 0x00010065 has code 1 and is passed to the frame unchanged.
  if (message == WM_COMMAND && HIWORD(wParam) == 0) return m_frame->OnUserCommand(LOWORD(wParam));
  if (message == WM_COMMAND || message == WM_NOTIFY || message == WM_HSCROLL || message == WM_VSCROLL)
    return m_frame->SendMessage(message, wParam, lParam);
  return CControlBar::WindowProc(message, wParam, lParam);
}

void CDialogBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
  for (const auto& c : m_controls) {
    const bool button = qobject_cast<QAbstractButton*>(c->GetWidget()) != nullptr;
    ControlCmdUI ui(c.get());
    ui.m_nID = static_cast<UINT>(c->GetDlgCtrlID());
    // Only buttons are disabled for want of a handler; other controls are
    // left to the program.
    ui.DoUpdate(target, button && disableIfNoHandler);
  }
}

BOOL CStatusBar::Create(CFrameWnd* parent, UINT id) {
  m_frame = parent;
  m_barId = id;
  m_bar = new QStatusBar(parent->MainWindow());
  m_bar->setObjectName(QStringLiteral("Bar%1").arg(id));
  m_bar->setSizeGripEnabled(false);
  parent->MainWindow()->setStatusBar(m_bar);
  AttachWidget(m_bar);
  m_bar->installEventFilter(new StatusClicks(m_bar, this));
  SetDlgCtrlID(static_cast<int>(id));
  parent->AddControlBar(this);
  return TRUE;
}

BOOL CStatusBar::SetIndicators(const UINT* ids, int count) {
  for (Pane& p : m_panes) delete p.label;
  m_panes.clear();
  for (int i = 0; i < count; ++i) {
    auto* label = new QLabel(m_bar);
    if (ids[i] == ID_SEPARATOR) {
      // Stretch 1 gives this pane the width the others leave. Permanent widgets sit at the right
      // end, so on screen the separators come left of the other panes whatever the order of ids;
      // pane indexes still follow ids.
      m_bar->addWidget(label, 1);
    } else {
      const QString text = QString::fromStdString(qv::TryLoadResString(ids[i]).value_or(""));
      label->setText(text);
      // The width is a minimum: a text 24 pixels wide gives 32, and a longer text set later can
      // widen the pane.
      label->setMinimumWidth(label->fontMetrics().horizontalAdvance(text) + 8);
      label->setFrameShape(QFrame::Panel);
      label->setFrameShadow(QFrame::Sunken);
      // A disabled pane shows no text: what it last said belongs to a window
      // that is gone or to another kind of window.
      QPalette palette = label->palette();
      palette.setColor(QPalette::Disabled, QPalette::WindowText, Qt::transparent);
      label->setPalette(palette);
      m_bar->addPermanentWidget(label);
    }
    m_panes.push_back({ids[i], label});
  }
  return TRUE;
}

BOOL CStatusBar::SetPaneText(int index, const std::string& text, BOOL update) {
  if (index < 0 || index >= static_cast<int>(m_panes.size())) return FALSE;
  QLabel* l = m_panes[static_cast<std::size_t>(index)].label;
  l->setText(QString::fromStdString(text));
  if (update) l->repaint();
  return TRUE;
}

std::string CStatusBar::GetPaneText(int index) const {
  if (index < 0 || index >= static_cast<int>(m_panes.size())) return {};
  return m_panes[static_cast<std::size_t>(index)].label->text().toStdString();
}

int CStatusBar::CommandToIndex(UINT id) const {
  for (std::size_t i = 0; i < m_panes.size(); ++i)
    if (m_panes[i].id == id) return static_cast<int>(i);
  return -1;
}

UINT CStatusBar::GetItemID(int index) const {
  return index >= 0 && index < static_cast<int>(m_panes.size()) ? m_panes[static_cast<std::size_t>(index)].id : 0;
}

void CStatusBar::GetItemRect(int index, CRect* rect) const {
  *rect = CRect();
  if (index < 0 || index >= static_cast<int>(m_panes.size())) return;
  const QRect g = m_panes[static_cast<std::size_t>(index)].label->geometry();
  *rect = CRect(g.left(), g.top(), g.left() + g.width(), g.top() + g.height());
}

BOOL CStatusBar::IsPaneEnabled(int index) const {
  if (index < 0 || index >= static_cast<int>(m_panes.size())) return FALSE;
  const QLabel* l = m_panes[static_cast<std::size_t>(index)].label;
  // isHidden looks at the label's own state, so hiding the whole status bar does not make its
  // panes count as hidden.
  return !l->isHidden() && l->isEnabled();
}

void CStatusBar::OnUpdateCmdUI(CFrameWnd* target, BOOL /*disableIfNoHandler*/) {
  for (std::size_t i = 0; i < m_panes.size(); ++i) {
    if (m_panes[i].id == ID_SEPARATOR) continue;
    PaneCmdUI ui(m_panes[i].label);
    ui.m_nID = m_panes[i].id;
    ui.m_nIndex = static_cast<UINT>(i);
    // Passing false lets a pane without an update handler keep its state rather than be disabled,
    // whatever the caller asked for.
    ui.DoUpdate(target, false);
  }
}
