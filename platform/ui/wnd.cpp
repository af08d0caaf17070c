/*
 * Gives a CWnd its life on top of a QWidget by turning Qt events into window messages. Each
 * attached window has a WndBridge that filters the events of its widget and canvas and calls
 * WindowProc, which tries the message map, then OnWndMsg, then DefWindowProc. Windows that paint
 * themselves draw into an image kept by the bridge, and paint events copy it to the screen.
 * File-level tables tie handles and widgets to windows and hold the mouse capture, caret, cursor
 * and key state. A window must be attached before it has a handle, timers or posted messages.
 */
#include "platform/ui/wnd.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QTimerEvent>
#include <QUrl>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/ui/dispatch.h"

namespace qv::ui::detail {

// Carries one posted message through Qt's event queue to the bridge, whose event() unpacks it into
// Call.
class PostedMessageEvent : public QEvent {
 public:
  static QEvent::Type TypeId() {
    // A function-local static, so the type number is registered once and both the constructor and
    // WndBridge::event compare against the same value.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }
  PostedMessageEvent(UINT m, WPARAM w, LPARAM l) : QEvent(TypeId()), message(m), wParam(w), lParam(l) {}
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

namespace {

// Window ids for posting: looked up under the mutex, so that a window being
// destroyed on the UI thread never receives a post from another thread
// after its bridge is gone.
std::mutex g_idMutex;
// Leads to the bridge and not to the CWnd, because the bridge is the QObject that can receive
// posted events.
std::unordered_map<HWND, WndBridge*> g_byId;
// Counts up and is never turned back, so a handle kept after its window has gone finds no entry
// instead of a newer window. It starts above 0, which stands for no window.
HWND g_nextId = 0x10000;
// UI thread only.
std::unordered_map<const QWidget*, CWnd*> g_byWidget;
// The window that asked for the mouse. It can be set without a Qt grab, as SetCapture grabs only
// for a visible canvas.
CWnd* g_capture = nullptr;
// The single caret of the program, a child widget of the window that made it. The QPointer turns
// null by itself when that parent takes the caret down with it.
QPointer<QWidget> g_caret;
QPointer<QWidget> g_cursorWidget;
// Virtual keys now held, kept by KeyFilter and read by GetKeyState.
std::set<int> g_keysDown;
// Modifiers as of the latest input event: what the user held when the
// message being handled was made.
Qt::KeyboardModifiers g_modifiers;

UINT MouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
  UINT f = 0;
  if (buttons & Qt::LeftButton) f |= MK_LBUTTON;
  if (buttons & Qt::RightButton) f |= MK_RBUTTON;
  if (buttons & Qt::MiddleButton) f |= MK_MBUTTON;
  if (mods & Qt::ShiftModifier) f |= MK_SHIFT;
  if (mods & Qt::ControlModifier) f |= MK_CONTROL;
  return f;
}

// Packs x into the low word and y into the high word. Negative values survive because
// PointFromParam reads each word as signed: (-5, 10) becomes 0x000AFFFB, and its low word 0xFFFB
// reads back as -5.
LPARAM PointParam(QPoint p) {
  return static_cast<LPARAM>(MAKELONG(static_cast<WORD>(p.x()), static_cast<WORD>(p.y())));
}

CPoint PointFromParam(LPARAM l) {
  return {static_cast<short>(LOWORD(static_cast<std::uintptr_t>(l))),
          static_cast<short>(HIWORD(static_cast<std::uintptr_t>(l)))};
}

// Tells apart keys that share a virtual key code. With the keypad modifier set only Enter and the
// slash count as extended; an arrow counts only when it comes from the separate block.
bool IsExtendedKey(int key, bool keypad) {
  if (keypad) return key == Qt::Key_Enter || key == Qt::Key_Slash;
  switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Insert:
    case Qt::Key_Delete:
      return true;
    default:
      return false;
  }
}

// Key state and the pre-translation of key messages, for the whole program.
class KeyFilter : public QObject {
 public:
  // Installed on the application object, so it sees a key before the widget does and can swallow
  // it by returning true.
  bool eventFilter(QObject* obj, QEvent* ev) override {
    // Noted for mouse and wheel events as well, so GetKeyState is right inside a mouse handler
    // too.
    if (ev->isInputEvent()) g_modifiers = static_cast<QInputEvent*>(ev)->modifiers();
    if (ev->type() != QEvent::KeyPress && ev->type() != QEvent::KeyRelease) return false;
    auto* ke = static_cast<QKeyEvent*>(ev);
    const UINT vk = VirtualKeyOfEvent(*ke);
    const bool down = ev->type() == QEvent::KeyPress;
    // Auto-repeat can arrive as release and press pairs; counting those would make a key that is
    // still held look released.
    if (vk != 0 && !ke->isAutoRepeat()) {
      if (down) g_keysDown.insert(static_cast<int>(vk));
      else g_keysDown.erase(static_cast<int>(vk));
    }
    PreTranslateHook hook = GetPreTranslateHook();
    auto* widget = qobject_cast<QWidget*>(obj);
    // Key events also pass through objects that are no widgets, such as the native window object,
    // and these must not reach the hook.
    if (hook == nullptr || vk == 0 || widget == nullptr) return false;
    // A Qt dialog of its own (file, print, message box) keeps its keys: its
    // parent window's accelerators must not act behind it. So does an open
    // menu or list: its letters choose its items.
    if (QWidget* top = widget->window();
        (qobject_cast<QDialog*>(top) != nullptr && !g_byWidget.contains(top)) || top->windowType() == Qt::Popup)
      return false;
    CWnd* target = CWnd::FromWidget(widget);
    MSG msg;
    msg.hwnd = target != nullptr ? target->m_hWnd : 0;
    const bool alt = (ke->modifiers() & Qt::AltModifier) != 0;
    msg.message = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
    msg.wParam = vk;
    // The layout of a key message's lParam: repeat count 1 in the low word, bit 24 for an extended
    // key, bit 30 for a key that was already down, bit 31 for a release. Pressing the separate
    // Left key gives 0x01000001 and releasing it 0xC1000001.
    LPARAM l = 1;
    if (IsExtendedKey(ke->key(), (ke->modifiers() & Qt::KeypadModifier) != 0)) l |= 1 << 24;
    if (!down || ke->isAutoRepeat()) l |= 1 << 30;
    if (!down) l |= static_cast<LPARAM>(1u << 31);
    msg.lParam = l;
    // Starts as false, so a hook that fails to finish leaves the key to its widget.
    bool eaten = false;
    GuardedCall([&] { eaten = hook(&msg); });
    return eaten;
  }
};

// A window is placed before the window manager frames it, so its title bar
// and borders are not counted and a window placed near the bottom or right
// of the screen ends partly off it. Once framed it is moved back inside the
// work area (and shrunk when taller or wider than it).
void KeepOnScreenOnceFramed(QWidget* window) {
  // Up to 20 polls of 50 ms, about one second, since the frame appears at a time of the window
  // manager's choosing.
  constexpr int kPollMs = 50, kTries = 20;
  auto tries = std::make_shared<int>(kTries);
  auto* timer = new QTimer(window);
  QObject::connect(timer, &QTimer::timeout, window, [window, timer, tries] {
    const QRect frame = window->frameGeometry();
    const bool framed = frame.size() != window->geometry().size();
    // A frame shows itself by making the outer size differ from the inner one. When the tries run
    // out without one, the timer is dropped and the window stays where it is.
    if (!framed && --*tries > 0) return;
    timer->deleteLater();
    const QScreen* screen = window->screen();
    if (!framed || screen == nullptr || !window->isVisible() || window->isMaximized() || window->isFullScreen()) return;
    const QRect area = screen->availableGeometry();
    const int extraW = frame.width() - window->width(), extraH = frame.height() - window->height();
    const int width = std::min(frame.width(), area.width()), height = std::min(frame.height(), area.height());
    // Works on the outer size but resizes the inner one: an outer width of 1210 with 10 of borders
    // in an area 1000 wide gives a new inner width of 990. The resize is skipped when no side can
    // shrink to fit without going below its minimum.
    if ((width != frame.width() && width - extraW >= window->minimumWidth()) ||
        (height != frame.height() && height - extraH >= window->minimumHeight()))
      window->resize(std::max(width - extraW, window->minimumWidth()),
                     std::max(height - extraH, window->minimumHeight()));
    const QRect now = window->frameGeometry();
    // QRect::right() is the last pixel inside, hence the + 1. In an area from 0 to 1919 a window
    // 800 wide may start at 1120 at most, so one at 1500 moves there. The inner max keeps the
    // upper bound from falling below the lower one when the window is wider than the area.
    const int x = std::clamp(now.x(), area.left(), std::max(area.left(), area.right() + 1 - now.width()));
    const int y = std::clamp(now.y(), area.top(), std::max(area.top(), area.bottom() + 1 - now.height()));
    if (x != now.x() || y != now.y()) window->move(x, y);
  });
  timer->start(kPollMs);
}

// Runs at each attach and installs the filter once; before an application object exists it does
// nothing, so a later attach tries again. The application owns the filter.
void EnsureKeyFilter() {
  static KeyFilter* filter = nullptr;
  if (filter == nullptr && QCoreApplication::instance() != nullptr) {
    filter = new KeyFilter;
    filter->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
  }
}

}  // namespace

// The QObject side of a CWnd: event filter, timer owner, receiver of posted messages and keeper of
// the screen image. The CWnd owns it until the widget dies first; then it is disowned and deletes
// itself later.
class WndBridge : public QObject {
 public:
  WndBridge(CWnd* owner, QWidget* widget, QWidget* canvas, bool custom)
      : m_owner(owner), m_custom(custom), m_widget(widget), m_canvas(canvas) {
    widget->installEventFilter(this);
    if (canvas != widget) canvas->installEventFilter(this);
    // The bridge is the connection's context, so deleting the bridge also ends this call. Detach
    // relies on that: the widget may live on without its window.
    connect(widget, &QObject::destroyed, this, [this] {
      if (m_owner != nullptr) m_owner->WidgetDestroyed();
    });
  }

  // The window object lets go while this bridge may still be waiting for
  // deletion: events the widget and its canvas still get while they are torn
  // down (a widget's destructor sends some after `destroyed`), a canvas that
  // outlives the widget and timer ticks must not call into the freed object.
  void Disown() {
    if (m_widget) m_widget->removeEventFilter(this);
    if (m_canvas) m_canvas->removeEventFilter(this);
    for (const auto& [id, qtId] : m_timers) killTimer(qtId);
    m_timers.clear();
    m_owner = nullptr;
  }

  // The way from Qt into the window's handlers. The result stays 0 when the bridge has no owner or
  // the handler does not finish.
  LRESULT Call(UINT message, WPARAM w, LPARAM l) {
    LRESULT r = 0;
    if (m_owner == nullptr) return r;
    GuardedCall([&] { r = m_owner->WindowProc(message, w, l); });
    return r;
  }

  bool event(QEvent* ev) override {
    if (ev->type() == PostedMessageEvent::TypeId()) {
      auto* pm = static_cast<PostedMessageEvent*>(ev);
      Call(pm->message, pm->wParam, pm->lParam);
      return true;
    }
    return QObject::event(ev);
  }

  void timerEvent(QTimerEvent* ev) override {
    // Translates Qt's timer id back into the program's. It has to return right after the call,
    // because the handler may kill or restart timers and so change the map being walked.
    for (const auto& [id, qtId] : m_timers) {
      if (qtId == ev->timerId()) {
        Call(WM_TIMER, id, 0);
        return;
      }
    }
  }

  bool eventFilter(QObject* obj, QEvent* ev) override;

  // The canvas's pixels as shown. Paint events draw into it and copy it to
  // the widget; drawing outside paint events changes it directly, so raster
  // operations act on what is on screen and XOR drawn twice erases itself.
  QImage* Screen(QWidget* canvas);
  void Flush(QWidget* canvas);
  // Gathers the areas that the next paint event must have drawn by the window. Windows that Qt
  // paints have no screen image and need no such record.
  void Invalidated(const QRegion& region) {
    if (m_custom) m_invalid += region;
  }

  // The program's timer id to Qt's timer id.
  std::map<std::uintptr_t, int> m_timers;

 private:
  bool Mouse(QEvent* ev);
  bool FitScreen(QWidget* canvas);
  void Render(QWidget* canvas, const QRegion& region);
  void RenderInvalid(QWidget* canvas);
  void Paint(QWidget* canvas, const QRegion& region);
  CWnd* m_owner;
  // True when the window paints itself and takes its own mouse and key input; false for widgets
  // that keep Qt's handling.
  bool m_custom;
  QPointer<QWidget> m_widget;
  QPointer<QWidget> m_canvas;
  QImage m_screen;
  QRegion m_invalid;  // to be painted by the window before it is shown
};

bool WndBridge::FitScreen(QWidget* canvas) {
  // At least one pixel each way, because an empty QImage is null and cannot be painted on.
  const QSize size = canvas->size().expandedTo(QSize(1, 1));
  if (m_screen.size() == size) return false;
  m_screen = QImage(size, QImage::Format_RGB32);
  m_screen.fill(canvas->palette().color(canvas->backgroundRole()));
  // A new image holds only the background, so all of it must be drawn again; anything drawn
  // earlier outside paint events is lost on a change of size.
  m_invalid = QRegion(m_screen.rect());
  return true;
}

void WndBridge::Render(QWidget* canvas, const QRegion& region) {
  QPainter painter(&m_screen);
  painter.setClipRegion(region);
  // The background is filled before WM_PAINT, limited by the clip, unless the canvas declares that
  // it covers every pixel itself.
  if (!canvas->testAttribute(Qt::WA_OpaquePaintEvent))
    painter.fillRect(region.boundingRect(), canvas->palette().color(canvas->backgroundRole()));
  // Set only for the length of WM_PAINT. CPaintDC and CClientDC look at it to learn whether a
  // paint is under way.
  m_owner->m_paintPainter = &painter;
  Call(WM_PAINT, 0, 0);
  m_owner->m_paintPainter = nullptr;
}

void WndBridge::RenderInvalid(QWidget* canvas) {
  // Goes first because a changed size marks the whole image invalid, and that has to be in the
  // region copied next.
  FitScreen(canvas);
  const QRegion render = m_invalid;
  // Cleared before painting, so an area invalidated from inside OnPaint is kept for the next paint
  // event instead of being wiped afterwards.
  m_invalid = QRegion();
  if (!render.isEmpty()) Render(canvas, render);
}

void WndBridge::Paint(QWidget* canvas, const QRegion& region) {
  // Only what the program invalidated is drawn again; the rest of the screen
  // image, with anything drawn outside paint events, stays as shown.
  RenderInvalid(canvas);
  QPainter painter(canvas);
  painter.setClipRegion(region);
  painter.drawImage(0, 0, m_screen);
}

QImage* WndBridge::Screen(QWidget* canvas) {
  if (!m_custom) return nullptr;
  // Only an image just made is painted here, so the caller does not draw over bare background.
  // Other invalid areas wait for the next paint event.
  if (FitScreen(canvas)) RenderInvalid(canvas);
  return &m_screen;
}

// Asks Qt for a paint event without marking anything invalid, so Paint copies the changed image
// and need not send WM_PAINT.
void WndBridge::Flush(QWidget* canvas) { canvas->update(); }

bool WndBridge::Mouse(QEvent* ev) {
  auto* me = static_cast<QMouseEvent*>(ev);
  const Qt::MouseButton b = me->button();
  UINT msg = 0;
  switch (ev->type()) {
    case QEvent::MouseMove:
      msg = WM_MOUSEMOVE;
      break;
    case QEvent::MouseButtonPress:
      msg = b == Qt::RightButton ? WM_RBUTTONDOWN : b == Qt::MiddleButton ? WM_MBUTTONDOWN : WM_LBUTTONDOWN;
      break;
    case QEvent::MouseButtonRelease:
      msg = b == Qt::RightButton ? WM_RBUTTONUP : b == Qt::MiddleButton ? WM_MBUTTONUP : WM_LBUTTONUP;
      break;
    case QEvent::MouseButtonDblClick:
      msg = b == Qt::RightButton ? WM_RBUTTONDBLCLK : b == Qt::MiddleButton ? WM_MBUTTONDBLCLK : WM_LBUTTONDBLCLK;
      break;
    default:
      return false;
  }
  // Must precede WM_SETCURSOR, as SetCursor changes the shape on this widget.
  g_cursorWidget = m_owner->GetCanvas();
  // The low word says where the pointer is, the high word which message caused the question;
  // OnSetCursor receives both.
  if (msg == WM_MOUSEMOVE || msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN)
    Call(WM_SETCURSOR, m_owner->m_hWnd, static_cast<LPARAM>(MAKELONG(HTCLIENT, static_cast<WORD>(msg))));
  Call(msg, MouseFlags(me->buttons(), me->modifiers()), PointParam(me->position().toPoint()));
  return true;
}

// Returning true keeps an event from the widget, false lets Qt go on with it. Events of the outer
// widget are handled first; when widget and canvas are the same, those not finished there fall
// through to the canvas part.
bool WndBridge::eventFilter(QObject* obj, QEvent* ev) {
  if (m_owner == nullptr) return false;
  QWidget* outer = m_owner->GetWidget();
  QWidget* w = m_owner->GetCanvas();
  if (outer == nullptr || (obj != outer && obj != w)) return false;
  if (obj == outer) {
    switch (ev->type()) {
      case QEvent::DragEnter: {
        auto* de = static_cast<QDragEnterEvent*>(ev);
        // A drag without URLs is left to Qt; a drop may still hold no local file, and OnDropFiles
        // is then not called.
        if (!de->mimeData()->hasUrls()) return false;
        de->acceptProposedAction();
        return true;
      }
      case QEvent::Drop: {
        auto* de = static_cast<QDropEvent*>(ev);
        std::vector<std::string> paths;
        for (const QUrl& url : de->mimeData()->urls())
          if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
        de->acceptProposedAction();
        if (!paths.empty()) GuardedCall([&] { m_owner->OnDropFiles(paths); });
        return true;
      }
      case QEvent::Close:
        // Qt must not close the widget on its own: WM_CLOSE leads to OnClose, which destroys the
        // window by default and may be overridden to keep it open.
        ev->ignore();
        Call(WM_CLOSE, 0, 0);
        return true;
      case QEvent::Show:
        Call(WM_SHOWWINDOW, TRUE, 0);
        if (outer->isWindow()) KeepOnScreenOnceFramed(outer);
        return false;
      case QEvent::Hide:
        Call(WM_SHOWWINDOW, FALSE, 0);
        return false;
      default:
        break;
    }
  }
  if (obj != w) return false;
  switch (ev->type()) {
    case QEvent::Resize: {
      auto* re = static_cast<QResizeEvent*>(ev);
      Call(
          WM_SIZE, 0,
          static_cast<LPARAM>(MAKELONG(static_cast<WORD>(re->size().width()), static_cast<WORD>(re->size().height()))));
      return false;
    }
    default:
      break;
  }
  // Qt's own controls and dialogs need their paint, mouse and key events untouched.
  if (!m_custom) {
    // A dialog's own surface (what no control takes) answers double-clicks.
    if (ev->type() == QEvent::MouseButtonDblClick) Mouse(ev);
    return false;
  }
  switch (ev->type()) {
    case QEvent::Paint:
      // Taking the event here means the widget's own paintEvent does not run and cannot draw over
      // the image.
      Paint(w, static_cast<QPaintEvent*>(ev)->region());
      return true;
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
      return Mouse(ev);
    case QEvent::Wheel: {
      auto* we = static_cast<QWheelEvent*>(ev);
      const UINT flags = MouseFlags(we->buttons(), we->modifiers());
      const int delta = we->angleDelta().y();
      // The turn goes into the high word and is read back as signed: one notch towards the user is
      // -120, stored as 0xFF88. Unlike the other mouse messages this one carries screen
      // coordinates.
      Call(WM_MOUSEWHEEL, MAKELONG(static_cast<WORD>(flags), static_cast<WORD>(delta)),
           PointParam(we->globalPosition().toPoint()));
      return true;
    }
    case QEvent::Leave:
      Call(WM_MOUSELEAVE, 0, 0);
      return false;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      auto* ke = static_cast<QKeyEvent*>(ev);
      const bool keypad = (ke->modifiers() & Qt::KeypadModifier) != 0;
      const UINT vk = VirtualKeyOfEvent(*ke);
      LPARAM l = 1;
      if (IsExtendedKey(ke->key(), keypad)) l |= 1 << 24;
      const bool down = ev->type() == QEvent::KeyPress;
      if (!down || ke->isAutoRepeat()) l |= 1 << 30;
      if (!down) l |= static_cast<LPARAM>(1u << 31);
      // A key without a virtual key code sends no key message, but the text it types still goes
      // out as WM_CHAR below.
      if (vk != 0) Call(down ? WM_KEYDOWN : WM_KEYUP, vk, l);
      const QString text = ke->text();
      // Control characters are held back except for the four keys named: Ctrl+A types the
      // character 1, which is below 32, and so sends no WM_CHAR.
      if (down && !text.isEmpty() &&
          (text[0].unicode() >= 32 || vk == VK_BACK || vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_TAB))
        Call(WM_CHAR, text[0].unicode(), l);
      return true;
    }
    case QEvent::FocusIn:
      Call(WM_SETFOCUS, 0, 0);
      return false;
    case QEvent::FocusOut:
      Call(WM_KILLFOCUS, 0, 0);
      return false;
    case QEvent::ContextMenu: {
      auto* ce = static_cast<QContextMenuEvent*>(ev);
      Call(WM_CONTEXTMENU, m_owner->m_hWnd, PointParam(ce->globalPos()));
      return true;
    }
    default:
      return false;
  }
}

}  // namespace qv::ui::detail

using qv::ui::detail::g_byId;
using qv::ui::detail::g_byWidget;
using qv::ui::detail::g_idMutex;
using qv::ui::detail::PostedMessageEvent;
using qv::ui::detail::WndBridge;

CWnd::CWnd() = default;

// Sends no WM_DESTROY, since overrides in derived classes can no longer be reached from a base
// destructor. The widget is copied first because Detach clears m_widget, and it is deleted later
// as one of its events may still be running.
CWnd::~CWnd() {
  if (qv::ui::detail::g_capture == this) qv::ui::detail::g_capture = nullptr;
  QPointer<QWidget> widget = m_widget;
  Detach();
  if (widget) {
    widget->hide();
    widget->deleteLater();
  }
}

// Takes the handle out of the table before the bridge goes. A post from another thread holds the
// same mutex, so it either reaches a bridge that still exists or finds no entry. The widget itself
// is left alone.
void CWnd::Detach() {
  if (m_hWnd != 0) {
    std::lock_guard lock(g_idMutex);
    g_byId.erase(m_hWnd);
  }
  if (m_widget) g_byWidget.erase(m_widget.data());
  m_canvas = nullptr;
  m_bridge.reset();  // stops timers, drops queued posts
  m_hWnd = 0;
  m_widget = nullptr;
}

// Hands the widget back alive; from then on the caller has to look after it.
QWidget* CWnd::DetachWidget() {
  QWidget* w = m_widget.data();
  Detach();
  return w;
}

// Binds this object to a widget that already exists. With routePaint the bridge paints and routes
// input for it. The canvas, by default the widget itself, is the part that shows the content, such
// as a scroll area's viewport.
void CWnd::AttachWidget(QWidget* widget, bool routePaint, QWidget* canvas) {
  qv::ui::detail::EnsureKeyFilter();
  m_widget = widget;
  m_canvas = canvas != nullptr ? canvas : widget;
  g_byWidget[widget] = this;
  m_bridge = std::make_unique<WndBridge>(this, widget, m_canvas.data(), routePaint);
  std::lock_guard lock(g_idMutex);
  m_hWnd = qv::ui::detail::g_nextId++;
  // Entered last, under the lock, so no other thread can find the handle before its bridge exists.
  g_byId[m_hWnd] = m_bridge.get();
}

BOOL CWnd::CreateChild(CWnd* parent, UINT id, const CRect& rect, bool visible) {
  auto* w = new QWidget(parent != nullptr ? parent->GetWidget() : nullptr);
  w->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
  w->setMouseTracking(true);
  w->setFocusPolicy(Qt::StrongFocus);
  AttachWidget(w, true);
  m_ctrlId = static_cast<int>(id);
  // Called once handle and bridge are in place, so OnCreate can already set timers or make
  // children. A result of -1 tears everything down before the window was ever shown.
  if (OnCreate() == -1) {
    DestroyWindow();
    return FALSE;
  }
  if (visible) w->show();
  return TRUE;
}

BOOL CWnd::DestroyWindow() {
  if (!m_widget) return FALSE;
  QPointer<QWidget> widget = m_widget;
  // Sent while widget, handle and children still exist, so OnDestroy can use them. The call skips
  // the queue, and the QPointer above notices if the handler deletes the widget.
  WindowProc(WM_DESTROY, 0, 0);
  Detach();
  if (widget) {
    widget->hide();
    widget->deleteLater();
  }
  // Comes last because an override may delete the object here; nothing after it may touch a
  // member.
  PostNcDestroy();
  return TRUE;
}

// The counterpart of DestroyWindow for a widget that Qt is already deleting, so nothing is hidden
// or deleted here. Qt clears its QPointers before it emits destroyed, so OnDestroy gets null from
// GetWidget on this path.
void CWnd::WidgetDestroyed() {
  // The widget went with its parent or was closed by Qt.
  qv::ui::GuardedCall([this] { WindowProc(WM_DESTROY, 0, 0); });
  g_byWidget.erase(m_widget.data());
  {
    std::lock_guard lock(g_idMutex);
    g_byId.erase(m_hWnd);
  }
  m_hWnd = 0;
  m_widget = nullptr;
  m_canvas = nullptr;
  // The bridge is the sender of this call: let it go after the call returns,
  // deaf to the canvas from now on since this object may be freed first.
  if (m_bridge) {
    m_bridge->Disown();
    m_bridge.release()->deleteLater();
  }
  PostNcDestroy();
}

// A linear search through the attached windows. It stays on the UI thread's table and so needs no
// lock.
CWnd* CWnd::FromHandle(HWND hwnd) {
  if (hwnd == 0) return nullptr;
  for (const auto& [widget, wnd] : g_byWidget)
    if (wnd->m_hWnd == hwnd) return wnd;
  return nullptr;
}

// Climbs to the nearest ancestor that belongs to a CWnd, so a plain Qt child inside a window
// counts as that window.
CWnd* CWnd::FromWidget(const QWidget* widget) {
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    auto it = g_byWidget.find(w);
    if (it != g_byWidget.end()) return it->second;
  }
  return nullptr;
}

QWidget* CWnd::GetWidget() const { return m_widget.data(); }
QObject* CWnd::Context() const { return m_bridge.get(); }
QWidget* CWnd::GetCanvas() const { return m_canvas ? m_canvas.data() : m_widget.data(); }

// A second handler for the same message replaces the first. A mapped message goes past OnWndMsg,
// so its On... method is no longer called.
void CWnd::MapMessage(UINT message, std::function<LRESULT(WPARAM, LPARAM)> handler) {
  m_messageMap[message] = std::move(handler);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  auto it = m_messageMap.find(message);
  if (it != m_messageMap.end()) return it->second(wParam, lParam);
  bool handled = false;
  LRESULT r = OnWndMsg(message, wParam, lParam, &handled);
  return handled ? r : DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) { return 0; }

// Unpacks the parameters into the shapes the On... methods take. All are decoded up front, though
// each is meaningful only for some messages; `handled` turns false only for a message not listed.
LRESULT CWnd::OnWndMsg(UINT message, WPARAM w, LPARAM l, bool* handled) {
  *handled = true;
  const CPoint pt = qv::ui::detail::PointFromParam(l);
  const UINT flags = static_cast<UINT>(w);
  const UINT repeat = static_cast<UINT>(l & 0xFFFF);
  // The high word of the key parameter: for a release of the separate Left key, 0xC1000001 gives
  // 0xC100, and the repeat count above is 1.
  const UINT keyFlags = static_cast<UINT>((static_cast<std::uintptr_t>(l) >> 16) & 0xFFFF);
  switch (message) {
    case WM_COMMAND:
      return OnCommand(w, l);
    case WM_DESTROY:
      OnDestroy();
      return 0;
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_SIZE:
      OnSize(flags, LOWORD(static_cast<std::uintptr_t>(l)), HIWORD(static_cast<std::uintptr_t>(l)));
      return 0;
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_TIMER:
      OnTimer(w);
      return 0;
    case WM_SHOWWINDOW:
      OnShowWindow(static_cast<BOOL>(w), 0);
      return 0;
    case WM_LBUTTONDOWN:
      OnLButtonDown(flags, pt);
      return 0;
    case WM_LBUTTONUP:
      OnLButtonUp(flags, pt);
      return 0;
    case WM_LBUTTONDBLCLK:
      OnLButtonDblClk(flags, pt);
      return 0;
    case WM_RBUTTONDOWN:
      OnRButtonDown(flags, pt);
      return 0;
    case WM_RBUTTONUP:
      OnRButtonUp(flags, pt);
      return 0;
    case WM_RBUTTONDBLCLK:
      OnRButtonDblClk(flags, pt);
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(flags, pt);
      return 0;
    case WM_MOUSEWHEEL:
      return OnMouseWheel(LOWORD(w), static_cast<short>(HIWORD(w)), pt);
    case WM_MOUSELEAVE:
      OnMouseLeave();
      return 0;
    case WM_SETCURSOR:
      return OnSetCursor(FromHandle(w), LOWORD(static_cast<std::uintptr_t>(l)), HIWORD(static_cast<std::uintptr_t>(l)));
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      OnKeyDown(flags, repeat, keyFlags);
      return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      OnKeyUp(flags, repeat, keyFlags);
      return 0;
    case WM_CHAR:
      OnChar(flags, repeat, keyFlags);
      return 0;
    case WM_SETFOCUS:
      // Qt's focus event does not name the other window, so the handlers get null for it.
      OnSetFocus(nullptr);
      return 0;
    case WM_KILLFOCUS:
      OnKillFocus(nullptr);
      return 0;
    case WM_CAPTURECHANGED:
      // The window taking over the capture, or null when it was simply released.
      OnCaptureChanged(FromHandle(static_cast<HWND>(l)));
      return 0;
    case WM_CONTEXTMENU:
      OnContextMenu(FromHandle(w), pt);
      return 0;
    case WM_HSCROLL:
      OnHScroll(LOWORD(w), HIWORD(w), FromHandle(static_cast<HWND>(l)));
      return 0;
    case WM_VSCROLL:
      OnVScroll(LOWORD(w), HIWORD(w), FromHandle(static_cast<HWND>(l)));
      return 0;
    default:
      *handled = false;
      return 0;
  }
}

void CWnd::OnClose() { DestroyWindow(); }

// Runs the handler at once and without the guard that Call puts around it, so an exception reaches
// the caller.
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) { return WindowProc(message, wParam, lParam); }

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return PostWindowMessageToWnd(m_hWnd, message, wParam, lParam) ? TRUE : FALSE;
}

// May be called from any thread. The lock is held across postEvent, so the bridge cannot go
// between lookup and posting; Qt then owns the event, and the message is handled later from the
// event queue.
bool PostWindowMessageToWnd(std::uintptr_t window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
  std::lock_guard lock(g_idMutex);
  auto it = g_byId.find(window);
  if (it == g_byId.end()) return false;
  QCoreApplication::postEvent(it->second, new PostedMessageEvent(message, wparam, lparam));
  return true;
}

BOOL CWnd::PreTranslateMessage(MSG* /*msg*/) { return FALSE; }

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM /*lParam*/) { return OnCmdMsg(LOWORD(wParam), CN_COMMAND, nullptr); }

std::uintptr_t CWnd::SetTimer(std::uintptr_t id, UINT elapseMs) {
  if (!m_bridge) return 0;
  // Setting an id that is already running restarts it with the new interval; otherwise the old Qt
  // timer would keep ticking with no entry to find it by.
  KillTimer(id);
  const int qtId = m_bridge->startTimer(static_cast<int>(elapseMs));
  if (qtId == 0) return 0;
  m_bridge->m_timers[id] = qtId;
  return id;
}

BOOL CWnd::KillTimer(std::uintptr_t id) {
  if (!m_bridge) return FALSE;
  auto it = m_bridge->m_timers.find(id);
  if (it == m_bridge->m_timers.end()) return FALSE;
  m_bridge->killTimer(it->second);
  m_bridge->m_timers.erase(it);
  return TRUE;
}

CWnd* CWnd::SetCapture() {
  CWnd* old = qv::ui::detail::g_capture;
  if (old == this) return old;
  if (old != nullptr) {
    if (QWidget* c = old->GetCanvas()) c->releaseMouse();
    // The loser is told who takes over, and GetCapture still names the loser while its handler
    // runs.
    old->SendMessage(WM_CAPTURECHANGED, 0, static_cast<LPARAM>(m_hWnd));
  }
  qv::ui::detail::g_capture = this;
  // The grab goes to the widget that hands this window its mouse messages
  // (a scrolling view's viewport): grabbed elsewhere, the button's release
  // would never arrive and the grab would outlive it.
  if (QWidget* c = GetCanvas(); c && c->isVisible()) c->grabMouse();
  return old;
}

CWnd* CWnd::GetCapture() { return qv::ui::detail::g_capture; }

BOOL ReleaseCapture() {
  CWnd* old = qv::ui::detail::g_capture;
  if (old == nullptr) return TRUE;
  // Cleared before the old window is told, so a handler that calls ReleaseCapture again finds
  // nothing to do.
  qv::ui::detail::g_capture = nullptr;
  if (QWidget* c = old->GetCanvas()) c->releaseMouse();
  old->SendMessage(WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

CWnd* CWnd::SetFocus() {
  CWnd* old = GetFocus();
  if (m_widget) m_widget->setFocus(Qt::OtherFocusReason);
  return old;
}

CWnd* CWnd::GetFocus() { return FromWidget(QApplication::focusWidget()); }

CWnd* CWnd::GetParent() const {
  return m_widget && m_widget->parentWidget() != nullptr ? FromWidget(m_widget->parentWidget()) : nullptr;
}

CWnd* CWnd::GetDlgItem(int id) const {
  if (!m_widget) return nullptr;
  // Searches children at every depth, not just direct ones, and passes over widgets without a
  // CWnd.
  for (QWidget* child : m_widget->findChildren<QWidget*>()) {
    auto it = g_byWidget.find(child);
    if (it != g_byWidget.end() && it->second->m_ctrlId == id) return it->second;
  }
  return nullptr;
}

void CWnd::GetClientRect(CRect* rect) const {
  const QWidget* c = GetCanvas();
  *rect = c != nullptr ? CRect(0, 0, c->width(), c->height()) : CRect();
}

void CWnd::GetWindowRect(CRect* rect) const {
  if (!m_widget) {
    *rect = CRect();
    return;
  }
  // A top-level window is measured with its frame. A child has none, so its size is its own and
  // only its position needs converting to the screen.
  const QRect g = m_widget->frameGeometry();
  const QPoint tl = m_widget->isWindow() ? g.topLeft() : m_widget->mapToGlobal(QPoint(0, 0));
  *rect = CRect(tl.x(), tl.y(), tl.x() + g.width(), tl.y() + g.height());
}

void CWnd::ClientToScreen(CPoint* p) const {
  if (!m_widget) return;
  const QPoint g = GetCanvas()->mapToGlobal(QPoint(p->x, p->y));
  *p = {g.x(), g.y()};
}

void CWnd::ScreenToClient(CPoint* p) const {
  if (!m_widget) return;
  const QPoint c = GetCanvas()->mapFromGlobal(QPoint(p->x, p->y));
  *p = {c.x(), c.y()};
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
  if (!m_widget) return;
  if (m_widget->isWindow()) {
    // A window's rectangle takes in its frame, as GetWindowRect reports it;
    // the frame is known once the window manager has framed the window.
    const QRect frame = m_widget->frameGeometry(), client = m_widget->geometry();
    m_widget->move(x, y);
    // Turns the outer size into the inner one Qt wants: with a frame of 816 by 639 around 800 by
    // 600, a request for 1016 by 739 gives 1000 by 700. Before the window is framed the difference
    // is 0.
    const QSize size(std::max(1, width - (frame.width() - client.width())),
                     std::max(1, height - (frame.height() - client.height())));
    // A window of one fixed size takes the new one as fixed.
    if (m_widget->minimumSize() == m_widget->maximumSize()) m_widget->setFixedSize(size);
    else m_widget->resize(size);
  } else {
    m_widget->setGeometry(x, y, width, height);
  }
  // The widget and its canvas may be two different widgets, so each is refreshed.
  if (repaint) {
    m_widget->update();
    Invalidate();
  }
}

BOOL CWnd::ShowWindow(int cmd) {
  if (!m_widget) return FALSE;
  const BOOL was = m_widget->isVisible();
  switch (cmd) {
    case SW_HIDE:
      m_widget->hide();
      break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
      m_widget->showMinimized();
      break;
    case SW_SHOWMAXIMIZED:
      m_widget->showMaximized();
      break;
    case SW_RESTORE:
      m_widget->showNormal();
      break;
    default:
      m_widget->show();
      break;
  }
  return was;
}

BOOL CWnd::IsWindowVisible() const { return m_widget && m_widget->isVisible(); }

// Returns whether the window was disabled before, not whether the call worked.
BOOL CWnd::EnableWindow(BOOL enable) {
  if (!m_widget) return FALSE;
  const BOOL wasDisabled = !m_widget->isEnabled();
  m_widget->setEnabled(enable != 0);
  return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const { return m_widget && m_widget->isEnabled(); }

// Both steps are needed: the bridge's region makes the window draw again, and update() brings the
// paint event. With update() alone the old image would only be copied once more.
void CWnd::Invalidate(BOOL /*erase*/) {
  QWidget* c = GetCanvas();
  if (c == nullptr) return;
  if (m_bridge) m_bridge->Invalidated(c->rect());
  c->update();
}

void CWnd::InvalidateRect(const CRect* rect, BOOL erase) {
  if (!m_widget) return;
  if (rect == nullptr) return Invalidate(erase);
  const QRect r(rect->left, rect->top, rect->Width(), rect->Height());
  if (m_bridge) m_bridge->Invalidated(r);
  GetCanvas()->update(r);
}

QImage* CWnd::GetClientImage() {
  QWidget* c = GetCanvas();
  return c != nullptr && m_bridge ? m_bridge->Screen(c) : nullptr;
}

void CWnd::FlushClientImage() {
  QWidget* c = GetCanvas();
  if (c != nullptr && m_bridge) m_bridge->Flush(c);
}

void CWnd::UpdateWindow() {
  // Paints before returning, where Invalidate only queues a paint event.
  if (QWidget* c = GetCanvas()) c->repaint();
}

void CWnd::SetWindowText(const std::string& text) {
  if (m_widget) m_widget->setWindowTitle(QString::fromStdString(text));
}

std::string CWnd::GetWindowText() const { return m_widget ? m_widget->windowTitle().toStdString() : std::string(); }

void CWnd::DragAcceptFiles(BOOL accept) {
  if (m_widget) m_widget->setAcceptDrops(accept != 0);
}

void CWnd::SetRedraw(BOOL redraw) {
  // Invalidate keeps adding to the bridge's region while updates are off; turning them on makes Qt
  // repaint, and the gathered areas are drawn then.
  if (m_widget) m_widget->setUpdatesEnabled(redraw != 0);
}

BOOL CWnd::CreateSolidCaret(int width, int height) {
  // The program has one caret, so a new one replaces that of any other window, even if this window
  // turns out to have no widget.
  DestroyCaret();
  if (!m_widget) return FALSE;
  auto* caret = new QWidget(m_widget);
  // Lets clicks on the caret through to the text beneath it. It starts hidden and needs ShowCaret.
  caret->setAttribute(Qt::WA_TransparentForMouseEvents);
  caret->setAutoFillBackground(true);
  QPalette pal = caret->palette();
  pal.setColor(QPalette::Window, Qt::black);
  caret->setPalette(pal);
  caret->resize(std::max(1, width), std::max(1, height));
  caret->hide();
  qv::ui::detail::g_caret = caret;
  return TRUE;
}

void CWnd::SetCaretPos(CPoint point) {
  if (qv::ui::detail::g_caret) qv::ui::detail::g_caret->move(point.x, point.y);
}

void CWnd::ShowCaret() {
  // Only the window that made the caret can show or hide it; calls from others do nothing.
  if (qv::ui::detail::g_caret && qv::ui::detail::g_caret->parentWidget() == m_widget) qv::ui::detail::g_caret->show();
}

void CWnd::HideCaret() {
  if (qv::ui::detail::g_caret && qv::ui::detail::g_caret->parentWidget() == m_widget) qv::ui::detail::g_caret->hide();
}

void CWnd::DestroyCaret() { delete qv::ui::detail::g_caret.data(); }

// Modifiers come from the latest input event, mouse buttons from Qt at the time of the call, other
// keys from what KeyFilter recorded.
short GetKeyState(int vk) {
  bool down = false;
  const Qt::KeyboardModifiers mods = qv::ui::detail::g_modifiers;
  const Qt::MouseButtons buttons = QGuiApplication::mouseButtons();
  switch (vk) {
    case VK_SHIFT:
      down = (mods & Qt::ShiftModifier) != 0;
      break;
    case VK_CONTROL:
      down = (mods & Qt::ControlModifier) != 0;
      break;
    case VK_MENU:
      down = (mods & Qt::AltModifier) != 0;
      break;
    case VK_LBUTTON:
      down = (buttons & Qt::LeftButton) != 0;
      break;
    case VK_RBUTTON:
      down = (buttons & Qt::RightButton) != 0;
      break;
    case VK_MBUTTON:
      down = (buttons & Qt::MiddleButton) != 0;
      break;
    default:
      down = qv::ui::detail::g_keysDown.contains(vk);
      break;
  }
  // Sets the sign bit of the short, so callers test for a value below 0: 0x8000 becomes -32768.
  return static_cast<short>(down ? 0x8000 : 0);
}

short GetAsyncKeyState(int vk) { return GetKeyState(vk); }

namespace {
HCURSOR g_currentCursor = 0;

Qt::CursorShape ShapeOf(HCURSOR c) {
  switch (c) {
    case IDC_IBEAM:
      return Qt::IBeamCursor;
    case IDC_WAIT:
      return Qt::WaitCursor;
    case IDC_CROSS:
      return Qt::CrossCursor;
    case IDC_SIZENWSE:
      return Qt::SizeFDiagCursor;
    case IDC_SIZENESW:
      return Qt::SizeBDiagCursor;
    case IDC_SIZEWE:
      return Qt::SizeHorCursor;
    case IDC_SIZENS:
      return Qt::SizeVerCursor;
    case IDC_SIZEALL:
      return Qt::SizeAllCursor;
    case IDC_NO:
      return Qt::ForbiddenCursor;
    case IDC_HAND:
      return Qt::PointingHandCursor;
    default:
      return Qt::ArrowCursor;
  }
}
}  // namespace

HCURSOR LoadStandardCursor(int idc) { return idc; }

// Changes the shape on the canvas that last had a mouse event. Before any such event, or once that
// canvas is gone, the value is only remembered.
HCURSOR SetCursor(HCURSOR cursor) {
  const HCURSOR old = g_currentCursor;
  g_currentCursor = cursor;
  if (qv::ui::detail::g_cursorWidget) qv::ui::detail::g_cursorWidget->setCursor(QCursor(ShapeOf(cursor)));
  return old;
}

// Qt stacks override cursors, so nested objects work as long as each constructor is matched by its
// destructor.
CWaitCursor::CWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
CWaitCursor::~CWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
