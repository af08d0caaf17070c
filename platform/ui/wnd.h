#pragma once

// The window base class. A CWnd owns one Qt widget and turns its events into
// numeric messages handled by WindowProc, which calls the named handlers
// (OnLButtonDown, OnTimer, OnPaint, ...). SendMessage calls WindowProc at
// once; PostMessage queues the message through the Qt event queue and may be
// called from any thread. Widgets are created by the framework; the classes
// above never see Qt types except through GetWidget().

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>

#include "platform/ui/cmd_target.h"
#include "platform/ui/types.h"

class QWidget;
class QPainter;
class QImage;
class QKeyEvent;
class CDC;  // the device context, from the drawing layer

namespace qv::ui::detail {
class WndBridge;
}

struct MSG {
  HWND hwnd = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

using HCURSOR = std::intptr_t;  // 0 is "no cursor"

// Standard cursors for CWinApp::LoadStandardCursor.
enum : int {
  IDC_ARROW = 32512,
  IDC_IBEAM = 32513,
  IDC_WAIT = 32514,
  IDC_CROSS = 32515,
  IDC_SIZENWSE = 32642,
  IDC_SIZENESW = 32643,
  IDC_SIZEWE = 32644,
  IDC_SIZENS = 32645,
  IDC_SIZEALL = 32646,
  IDC_NO = 32648,
  IDC_HAND = 32649,
};

class CWnd : public CCmdTarget {
 public:
  CWnd();
  ~CWnd() override;

  HWND m_hWnd = 0;
  HWND GetSafeHwnd() const { return m_hWnd; }
  static CWnd* FromHandle(HWND hwnd);
  // The window object that owns this widget or its nearest ancestor.
  static CWnd* FromWidget(const QWidget* widget);
  QWidget* GetWidget() const;
  // Lives exactly as long as this object holds its widget: the context for
  // signal connections whose handlers use the object.
  QObject* Context() const;
  bool IsWindow() const { return m_hWnd != 0; }

  // Takes the widget as this window's own: gives it an id, routes its events.
  // With routePaint the painting, mouse and keys of `canvas` (the widget
  // itself when null) go to the handlers.
  void AttachWidget(QWidget* widget, bool routePaint = false, QWidget* canvas = nullptr);
  // Where the window draws and takes input (a scroll area's viewport).
  QWidget* GetCanvas() const;
  // Lets go of the widget without deleting it; returns it.
  QWidget* DetachWidget();
  // A plain child window (a custom control or a view's canvas).
  BOOL CreateChild(CWnd* parent, UINT id, const CRect& rect, bool visible = true);
  // Hides the widget and deletes it once control returns to the event loop.
  virtual BOOL DestroyWindow();

  // Messages.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  // Safe from any thread; FALSE when the window is gone.
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  virtual BOOL PreTranslateMessage(MSG* msg);
  // WM_COMMAND: routes the command id through OnCmdMsg.
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  // Marks this window as a dialog: key routing stops here.
  virtual bool IsDialogWindow() const { return false; }

  // Timers fire WM_TIMER with the id; a second SetTimer with the same id
  // restarts it.
  std::uintptr_t SetTimer(std::uintptr_t id, UINT elapseMs);
  BOOL KillTimer(std::uintptr_t id);

  // Mouse capture, focus and window tree.
  CWnd* SetCapture();
  static CWnd* GetCapture();
  CWnd* SetFocus();
  static CWnd* GetFocus();
  CWnd* GetParent() const;
  CWnd* GetDlgItem(int id) const;
  int GetDlgCtrlID() const { return m_ctrlId; }
  void SetDlgCtrlID(int id) { m_ctrlId = id; }

  // Geometry and state.
  void GetClientRect(CRect* rect) const;
  void GetWindowRect(CRect* rect) const;
  void ClientToScreen(CPoint* point) const;
  void ScreenToClient(CPoint* point) const;
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
  void MoveWindow(const CRect& rect, BOOL repaint = TRUE) {
    MoveWindow(rect.left, rect.top, rect.Width(), rect.Height(), repaint);
  }
  BOOL ShowWindow(int cmd);
  BOOL IsWindowVisible() const;
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const;
  void Invalidate(BOOL erase = TRUE);
  void InvalidateRect(const CRect* rect, BOOL erase = TRUE);
  void UpdateWindow();
  virtual void SetWindowText(const std::string& text);
  virtual std::string GetWindowText() const;
  void SetRedraw(BOOL redraw = TRUE);

  // The painter of the paint event being handled (null outside OnPaint); the
  // device-context layer wraps it.
  QPainter* GetPaintPainter() const { return m_paintPainter; }
  // Drawing outside paint events (a client DC): the window's pixels as last
  // shown, painted first if need be; null for a window that does not paint
  // itself. The program's Invalidate repaints over what was drawn, as on a
  // screen. FlushClientImage shows the drawing at the next paint.
  QImage* GetClientImage();
  void FlushClientImage();

  // The caret: one for the whole program, shown in the window that made it.
  BOOL CreateSolidCaret(int width, int height);
  static void SetCaretPos(CPoint point);
  void ShowCaret();
  void HideCaret();
  static void DestroyCaret();

  // Files dropped from the desktop go to OnDropFiles.
  void DragAcceptFiles(BOOL accept = TRUE);

  // Registers a handler for a numeric message (the program's 0x5xx-0x8xx).
  void MapMessage(UINT message, std::function<LRESULT(WPARAM, LPARAM)> handler);

 protected:
  // Named handlers, called by WindowProc.
  virtual int OnCreate() { return 0; }
  virtual void OnDestroy() {}
  // After the widget is gone; frames and views delete themselves here.
  virtual void PostNcDestroy() {}
  virtual void OnClose();
  virtual void OnSize(UINT /*type*/, int /*cx*/, int /*cy*/) {}
  virtual void OnPaint() {}
  virtual void OnTimer(std::uintptr_t /*id*/) {}
  virtual void OnShowWindow(BOOL /*show*/, UINT /*status*/) {}
  virtual void OnLButtonDown(UINT /*flags*/, CPoint /*point*/) {}
  virtual void OnLButtonUp(UINT /*flags*/, CPoint /*point*/) {}
  virtual void OnLButtonDblClk(UINT /*flags*/, CPoint /*point*/) {}
  virtual void OnRButtonDown(UINT /*flags*/, CPoint /*point*/) {}
  virtual void OnRButtonUp(UINT /*flags*/, CPoint /*point*/) {}
  virtual void OnRButtonDblClk(UINT /*flags*/, CPoint /*point*/) {}
  virtual void OnMouseMove(UINT /*flags*/, CPoint /*point*/) {}
  virtual BOOL OnMouseWheel(UINT /*flags*/, short /*delta*/, CPoint /*point*/) { return FALSE; }
  virtual void OnMouseLeave() {}
  // Before each mouse move: TRUE when the handler set the cursor.
  virtual BOOL OnSetCursor(CWnd* /*wnd*/, UINT /*hitTest*/, UINT /*message*/) { return FALSE; }
  virtual void OnKeyDown(UINT /*ch*/, UINT /*repeat*/, UINT /*flags*/) {}
  virtual void OnKeyUp(UINT /*ch*/, UINT /*repeat*/, UINT /*flags*/) {}
  virtual void OnChar(UINT /*ch*/, UINT /*repeat*/, UINT /*flags*/) {}
  virtual void OnSetFocus(CWnd* /*old*/) {}
  virtual void OnKillFocus(CWnd* /*next*/) {}
  virtual void OnCaptureChanged(CWnd* /*wnd*/) {}
  virtual void OnContextMenu(CWnd* /*wnd*/, CPoint /*screenPoint*/) {}
  virtual void OnHScroll(UINT /*code*/, UINT /*pos*/, CWnd* /*bar*/) {}
  virtual void OnVScroll(UINT /*code*/, UINT /*pos*/, CWnd* /*bar*/) {}
  virtual void OnDropFiles(const std::vector<std::string>& /*paths*/) {}

 private:
  friend class qv::ui::detail::WndBridge;
  LRESULT OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, bool* handled);
  void WidgetDestroyed();
  void Detach();

  QPointer<QWidget> m_widget;
  QPointer<QWidget> m_canvas;
  std::unique_ptr<qv::ui::detail::WndBridge> m_bridge;
  std::map<UINT, std::function<LRESULT(WPARAM, LPARAM)>> m_messageMap;
  QPainter* m_paintPainter = nullptr;
  int m_ctrlId = 0;
};

// Key and mouse-button state: high bit (negative) while down, low bit the
// toggle of Caps Lock.
short GetKeyState(int virtualKey);
short GetAsyncKeyState(int virtualKey);
// The cursor of the window under the mouse; returns the previous one.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR LoadStandardCursor(int idc);
BOOL ReleaseCapture();
// The thread-safe poster installed with qv::SetMessagePoster.
bool PostWindowMessageToWnd(std::uintptr_t window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);
// The virtual key of a Qt key (0 when it has none).
UINT VirtualKeyFromQt(int qtKey, bool keypad);
// The virtual key of a key event: a key of the number row is its digit
// whatever character Shift or the layout makes of it.
UINT VirtualKeyOfEvent(const QKeyEvent& key);

// The wait cursor for the lifetime of the object.
class CWaitCursor {
 public:
  CWaitCursor();
  ~CWaitCursor();
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
};
