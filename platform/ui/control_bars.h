#pragma once

// Control bars of a frame: tool bars (docked, or floating as palettes) and
// the status bar with panes by id. Buttons send their command ids to the
// frame as user commands; their state comes from the update handlers at idle.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/wnd.h"

class QToolBar;
class QStatusBar;
class QLabel;
class QDockWidget;
class QAction;
class CFrameWnd;

// Bar styles: the alignment picks the dock area; the look flags (tool tips,
// sizing, borders) are accepted and left to Qt.
enum : DWORD {
  CBRS_ALIGN_LEFT = 0x1000,
  CBRS_ALIGN_TOP = 0x2000,
  CBRS_ALIGN_RIGHT = 0x4000,
  CBRS_ALIGN_BOTTOM = 0x8000,
  CBRS_ALIGN_ANY = 0xF000,
  CBRS_TOP = 0x2800,
  CBRS_BOTTOM = 0x8800,
  CBRS_TOOLTIPS = 0x0010,
  CBRS_FLYBY = 0x0020,
  CBRS_SIZE_DYNAMIC = 0x0004,
  CBRS_SIZE_FIXED = 0x0002,
  CBRS_BORDER_BOTTOM = 0x0800,
};
enum : UINT { TBBS_BUTTON = 0x00, TBBS_SEPARATOR = 0x01, TBBS_CHECKBOX = 0x02, TBBS_HIDDEN = 0x08 };
enum : UINT { ID_SEPARATOR = 0 };

class CControlBar : public CWnd {
 public:
  ~CControlBar() override;
  // The frame is going: the bar must not reach it any more.
  void ForgetFrame() { m_frame = nullptr; }
  UINT GetBarId() const { return m_barId; }
  CFrameWnd* GetDockingFrame() const { return m_frame; }
  BOOL IsFloating() const;
  void SetBarStyle(DWORD style) { m_style = style; }
  DWORD GetBarStyle() const { return m_style; }
  // Refreshes the bar's items from the update handlers of `target`.
  virtual void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) = 0;
  // The widget the main window docks (the bar, or the dock around it).
  virtual QWidget* DockWidget() const { return GetWidget(); }
  QDockWidget* m_floatDock = nullptr;

 protected:
  UINT m_barId = 0;
  DWORD m_style = 0;
  CFrameWnd* m_frame = nullptr;
};

class CToolBar : public CControlBar {
 public:
  BOOL CreateEx(CFrameWnd* parent, DWORD ctrlStyle = 0, DWORD style = CBRS_TOP, UINT id = AFX_IDW_TOOLBAR);
  // Buttons by command id; ID_SEPARATOR makes a separator.
  BOOL SetButtons(const UINT* ids, int count);
  // The buttons registered under the resource id.
  BOOL LoadToolBar(UINT id);
  // A button's caption and tool tip while no image is given.
  void SetButtonText(int index, const std::string& text);
  // The image of a button: a PNG or other image file's bytes.
  void SetButtonImage(int index, const std::vector<std::uint8_t>& imageBytes);
  int GetCount() const;
  UINT GetItemID(int index) const;
  int CommandToIndex(UINT id) const;
  UINT GetButtonStyle(int index) const;
  void SetButtonStyle(int index, UINT style);
  // Removes the button; the later ones move up by one.
  void DeleteButton(int index);
  // Turns a button into a placeholder of the given width for a control.
  void SetButtonInfo(int index, UINT id, UINT style, int width);
  void GetItemRect(int index, CRect* rect) const;
  void SetSizes(CSize button, CSize image);
  // Palettes wrap their buttons into rows of this many.
  void SetButtonsPerRow(int count);
  void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;

 private:
  struct Button {
    UINT id;
    UINT style;
    QAction* action;
  };
  std::vector<Button> m_buttons;
  QToolBar* m_bar = nullptr;
  int m_perRow = 0;
};

// A bar made from a dialog template (the transport bar): its controls send
// their commands to the frame and are enabled by the frame's update handlers.
class CDialogBar : public CControlBar {
 public:
  CDialogBar();
  ~CDialogBar() override;
  BOOL Create(CFrameWnd* parent, UINT templateId, DWORD style, UINT id);
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;
  QWidget* DockWidget() const override;

 private:
  QToolBar* m_bar = nullptr;
  std::vector<std::unique_ptr<CWnd>> m_controls;
};

// Tool-bar button lists by resource id, registered by the program at
// start-up: command ids (ID_SEPARATOR for gaps) and, per button, an image
// file's bytes or nothing.
struct ToolBarResource {
  std::vector<UINT> ids;
  std::vector<std::vector<std::uint8_t>> images;
};
void RegisterToolBar(UINT id, ToolBarResource resource);

class CStatusBar : public CControlBar {
 public:
  BOOL Create(CFrameWnd* parent, UINT id = AFX_IDW_STATUS_BAR);
  // Pane ids; ID_SEPARATOR is the stretching message pane. Other panes
  // start with their id's string and are as wide as it.
  BOOL SetIndicators(const UINT* ids, int count);
  BOOL SetPaneText(int index, const std::string& text, BOOL update = TRUE);
  std::string GetPaneText(int index) const;
  int CommandToIndex(UINT id) const;
  UINT GetItemID(int index) const;
  void GetItemRect(int index, CRect* rect) const;
  // Shown and not disabled by its update handler.
  BOOL IsPaneEnabled(int index) const;
  void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;

 private:
  struct Pane {
    UINT id;
    QLabel* label;
  };
  std::vector<Pane> m_panes;
  QStatusBar* m_bar = nullptr;
};
