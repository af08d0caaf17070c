#pragma once

// Frames: the MDI main frame (a QMainWindow around a QMdiArea) and its child
// frames (QMdiSubWindow), each holding views. Commands route from the frame
// to its active view, the view's document, the frame itself, then the
// application; the MDI frame first asks its active child frame.

#include <string>
#include <vector>

#include "platform/ui/document.h"
#include "platform/ui/wnd.h"

class QMainWindow;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QAction;
class CControlBar;
class CStatusBar;
class CMDIChildWnd;

// A menu as the program's resources describe it: a popup has children, a
// separator has id 0 and no text.
struct MenuItem {
  std::string text;
  UINT id = 0;
  std::vector<MenuItem> popup;
};

// Menus by resource id, as the program registers them at start-up. A frame
// takes the menu of its resource id; an MDI frame shows the active child
// frame's menu when it has one.
void RegisterMenu(UINT id, std::vector<MenuItem> items);
const std::vector<MenuItem>* FindMenu(UINT id);

// Frame styles: a child frame made with WS_MAXIMIZE opens maximised; the others
// are accepted for callers and change nothing here.
enum : DWORD { FWS_ADDTOTITLE = 0x00008000, WS_MAXIMIZE = 0x01000000, WS_OVERLAPPEDWINDOW = 0x00CF0000 };

class CFrameWnd : public CWnd {
 public:
  CFrameWnd();
  ~CFrameWnd() override;

  // FALSE when the frame could not be made: it is destroyed then, and freed
  // when it deletes itself (m_bAutoDelete).
  virtual BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, CWnd* parent = nullptr,
                         CCreateContext* context = nullptr);
  // Builds the frame's views; the default makes one view from the context.
  virtual BOOL OnCreateClient(CCreateContext* context);
  CView* CreateView(CCreateContext* context, UINT id = AFX_IDW_PANE_FIRST);

  virtual CFrameWnd* GetActiveFrame() { return this; }
  CView* GetActiveView() const { return m_pViewActive; }
  void SetActiveView(CView* view, BOOL notify = TRUE);
  virtual CDocument* GetActiveDocument();
  void InitialUpdateFrame(CDocument* doc, BOOL makeVisible);
  virtual void OnUpdateFrameTitle(BOOL addToTitle);

  BOOL OnCmdMsg(UINT id, int code, void* extra) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  // A command from a menu, accelerator or tool bar: refused while disabled
  // or while user commands are locked; TRUE when someone handled it.
  BOOL OnUserCommand(UINT id);

  // Menu bar from a menu description; items send their ids as commands and
  // run their update handlers when shown.
  void SetMenuItems(const std::vector<MenuItem>& items);
  QAction* FindMenuAction(UINT id) const;
  // Runs the update handlers of the given menu's items.
  void UpdateMenu(QMenu* menu);

  // Control bars.
  void EnableDocking(DWORD /*dockStyle*/) {}
  void AddControlBar(CControlBar* bar);
  void RemoveControlBar(CControlBar* bar);
  CControlBar* GetControlBar(UINT id) const;
  void DockControlBar(CControlBar* bar);
  void FloatControlBar(CControlBar* bar, CPoint point);
  void ShowControlBar(CControlBar* bar, BOOL show, BOOL delay = FALSE);
  CStatusBar* GetMessageBar() const;
  void SetMessageText(const std::string& text);
  void SetMessageText(UINT stringId);
  // Saves/restores the placement and visibility of the bars in the profile.
  void SaveBarState(const std::string& section) const;
  void LoadBarState(const std::string& section);
  virtual void RecalcLayout() {}
  // Idle update of the bars' buttons and panes.
  void UpdateBars();

  QMainWindow* MainWindow() const { return m_main; }
  UINT GetResourceId() const { return m_resourceId; }
  // The views go first, so that their documents see them leave.
  BOOL DestroyWindow() override;
  // The widget the frame's views live in.
  virtual QWidget* ClientParent() const;

 protected:
  void OnClose() override;
  void PostNcDestroy() override;
  bool IsDestroying() const { return m_destroying; }
  BOOL m_bAutoDelete = TRUE;
  CView* m_pViewActive = nullptr;
  QMainWindow* m_main = nullptr;
  UINT m_resourceId = 0;
  std::string m_title;

 private:
  void AddMenuItems(QMenu* menu, const std::vector<MenuItem>& items);
  std::vector<CControlBar*> m_bars;
  bool m_destroying = false;
};

class CMDIFrameWnd : public CFrameWnd {
 public:
  BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, CWnd* parent = nullptr,
                 CCreateContext* context = nullptr) override;
  CMDIChildWnd* MDIGetActive() const;
  std::vector<CMDIChildWnd*> MDIChildren() const;
  void MDIActivate(CWnd* child);
  void MDITile();
  void MDICascade();
  CFrameWnd* GetActiveFrame() override;
  QWidget* ClientParent() const override;
  CDocument* GetActiveDocument() override;
  BOOL OnCmdMsg(UINT id, int code, void* extra) override;
  // Ctrl+F6 and Ctrl+Tab bring the next child window forward, with Shift
  // the one before.
  BOOL PreTranslateMessage(MSG* msg) override;
  QMdiArea* MdiArea() const { return m_area; }
  // Shows the menu of the active child frame (or the frame's own).
  void OnChildActivated();
  // A child frame was destroyed; calls OnLastChildClosed when none is left
  // and this frame is not going itself.
  void ChildFrameClosed();

 protected:
  void OnClose() override;
  // The last child frame closed: the place for the look without documents.
  virtual void OnLastChildClosed() {}
  // Another child frame came to the front (null: none).
  virtual void OnActiveChildChanged(CMDIChildWnd* /*child*/) {}

 private:
  // The menu that holds New Window lists the open windows after its items.
  void AttachWindowList();
  QMdiArea* m_area = nullptr;
  const std::vector<MenuItem>* m_shownMenu = nullptr;
};

class CMDIChildWnd : public CFrameWnd {
 public:
  BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, CWnd* parent = nullptr,
                 CCreateContext* context = nullptr) override;
  CMDIFrameWnd* GetMDIFrame() const;
  void MDIActivate();
  void MDIDestroy();
  QMdiSubWindow* SubWindow() const { return m_sub; }
  void OnUpdateFrameTitle(BOOL addToTitle) override;
  QWidget* ClientParent() const override;
  // Tells the MDI frame once this child is gone.
  BOOL DestroyWindow() override;

 protected:
  void OnClose() override;

 private:
  QMdiSubWindow* m_sub = nullptr;
  QWidget* m_client = nullptr;
};

// The frame that holds a window (its own frame when it is one).
CFrameWnd* GetParentFrameOf(const CWnd* wnd);
