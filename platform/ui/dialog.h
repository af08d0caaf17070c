#pragma once

// Dialogs built from control lists. A template (registered by id, as the
// program's resources give them) lists the controls with their ids, kinds,
// texts and places in dialog units; CDialog makes the widgets, routes their
// notifications as WM_COMMAND/WM_NOTIFY/WM_HSCROLL to the dialog, and runs
// the data exchange between controls and members with range checks.

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/wnd.h"

class QDialog;
class CDataExchange;

enum class CtrlKind {
  Static,
  Icon,
  Button,
  DefButton,
  CheckBox,
  Radio,
  GroupBox,
  Edit,
  MultiEdit,
  ComboDropDown,
  ComboDropList,
  ListBox,
  ListView,
  Spin,
  Slider,
  Tab,
  Progress,
  HScrollBar,
  VScrollBar,
  Custom,
};

// Style bits a template entry may carry.
enum : DWORD {
  WS_GROUP = 0x00020000,
  WS_TABSTOP = 0x00010000,
  WS_DISABLED = 0x08000000,
  WS_INVISIBLE = 0x00000001,
  ES_READONLY = 0x0800,
  ES_NUMBER = 0x2000,
  // An edit drawn without its frame, as text on the dialog.
  ES_NOBORDER = 0x4000,
  CBS_SORT = 0x0100,
  LBS_SORT = 0x0002,
  LBS_MULTIPLESEL = 0x0008,
  LBS_EXTENDEDSEL = 0x0800,
  CBS_OWNERDRAWFIXED = 0x0010,
  LBS_OWNERDRAWFIXED = 0x0010,
  UDS_SETBUDDYINT = 0x0002,
  UDS_AUTOBUDDY = 0x0010,
  TBS_VERT = 0x0002,
  // A label too long for its place loses the middle of its text.
  SS_PATHELLIPSIS = 0x8000,
};

struct DlgControl {
  int id = 0;
  CtrlKind kind = CtrlKind::Static;
  std::string text;
  CRect rect;  // dialog units
  DWORD style = 0;
};

struct DlgTemplate {
  std::string caption;
  CSize size;  // dialog units
  std::vector<DlgControl> controls;
};

// Templates by resource id; the program registers its own at start-up.
void RegisterDialogTemplate(UINT id, DlgTemplate tmpl);
const DlgTemplate* FindDialogTemplate(UINT id);

// Control notifications in the high word of WM_COMMAND's wParam.
enum : UINT {
  BN_CLICKED = 0,
  BN_DOUBLECLICKED = 5,
  EN_SETFOCUS = 0x100,
  EN_KILLFOCUS = 0x200,
  EN_CHANGE = 0x300,
  CBN_SELCHANGE = 1,
  CBN_DBLCLK = 2,
  LBN_SELCHANGE = 1,
  LBN_DBLCLK = 2,
};

struct NMHDR {
  HWND hwndFrom = 0;
  UINT idFrom = 0;
  int code = 0;
};

// Thrown by a failed data exchange; UpdateData catches it.
class CUserException : public std::runtime_error {
 public:
  CUserException() : std::runtime_error("data exchange refused") {}
};

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT templateId = 0, CWnd* parent = nullptr);
  ~CDialog() override;

  virtual std::intptr_t DoModal();
  // Modeless: makes and shows the dialog.
  BOOL Create(UINT templateId, CWnd* parent = nullptr);
  void EndDialog(int result);
  bool IsDialogWindow() const override { return true; }

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  virtual void DoDataExchange(CDataExchange* /*dx*/) {}
  BOOL UpdateData(BOOL saveAndValidate = TRUE);

  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  void SetDefID(UINT id);
  UINT GetDefID() const { return m_defId; }
  void SetDlgItemText(int id, const std::string& text);
  std::string GetDlgItemText(int id) const;
  void SetDlgItemInt(int id, int value);
  int GetDlgItemInt(int id, BOOL* ok = nullptr) const;
  void CheckDlgButton(int id, UINT check);
  UINT IsDlgButtonChecked(int id) const;
  void CheckRadioButton(int firstId, int lastId, int checkId);
  void MapDialogRect(CRect* rect) const;
  void CenterWindow(CWnd* over = nullptr);
  QDialog* Dialog() const;

  // A control notification (code other than BN_CLICKED) of control `id`.
  void MapNotify(UINT code, int id, std::function<void()> handler);
  // The template being built; the dialog's controls in template order.
  const std::vector<DlgControl>& Controls() const { return m_controls; }

 protected:
  void OnClose() override { OnCancel(); }
  // Makes the widget and its controls; with a host, as a child of it (a
  // property page) instead of a window.
  BOOL Build(QWidget* host = nullptr);
  UINT m_templateId;
  CWnd* m_pParentWnd;

 private:
  friend void DDX_Control(CDataExchange* dx, int id, CWnd& control);
  CWnd* TakeControl(int id);
  std::vector<DlgControl> m_controls;
  std::vector<std::unique_ptr<CWnd>> m_owned;
  std::map<std::uint32_t, std::function<void()>> m_notify;
  int m_result = -1;
  UINT m_defId = IDOK;
  bool m_modal = false;
};

class CDataExchange {
 public:
  CDataExchange(CDialog* dlg, BOOL save) : m_pDlgWnd(dlg), m_bSaveAndValidate(save) {}
  CDialog* m_pDlgWnd;
  BOOL m_bSaveAndValidate;
  int m_idLastControl = 0;
  // Puts the focus back into the last control and throws CUserException.
  [[noreturn]] void Fail();
};

void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, unsigned int& value);
void DDX_Text(CDataExchange* dx, int id, std::string& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
// The index of the checked radio of the group that starts at `id` (-1 none).
void DDX_Radio(CDataExchange* dx, int id, int& value);
void DDX_CBIndex(CDataExchange* dx, int id, int& index);
void DDX_LBIndex(CDataExchange* dx, int id, int& index);
void DDX_Slider(CDataExchange* dx, int id, int& value);
// Hands the control's window to a member object (a CSpinButtonCtrl, ...).
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
void DDV_MinMaxInt(CDataExchange* dx, int value, int min, int max);
void DDV_MinMaxUInt(CDataExchange* dx, unsigned int value, unsigned int min, unsigned int max);
void DDV_MaxChars(CDataExchange* dx, const std::string& value, int maxChars);

namespace qv::ui {
// Dialog units to pixels in the widget's font.
void MapDialogUnits(const QWidget* widget, CRect* rect);
// Makes the controls of a list inside the owner's widget; their
// notifications go to the owner.
void BuildControls(CWnd& owner, const std::vector<DlgControl>& controls, std::vector<std::unique_ptr<CWnd>>& out);
}  // namespace qv::ui
