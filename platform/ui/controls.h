#pragma once

// The controls the program's dialogs use, each a CWnd over one Qt widget.
// Dialogs make them from their templates; DDX_Control hands one to a member.

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/wnd.h"

class QWidget;

enum : int { CB_ERR = -1, LB_ERR = -1 };
enum : UINT { BS_PUSHBUTTON = 0, BS_DEFPUSHBUTTON = 1, BST_UNCHECKED = 0, BST_CHECKED = 1 };
// System icons for CStatic::SetIcon.
enum class SystemIcon { Hand, Question, Exclamation, Asterisk };

class CStatic : public CWnd {
 public:
  void SetIcon(SystemIcon icon);
  // An image file's bytes (the program's bitmaps and icons).
  void SetImage(const std::vector<std::uint8_t>& imageBytes);
  void SetWindowText(const std::string& text) override;
  std::string GetWindowText() const override;
};

class CButton : public CWnd {
 public:
  int GetCheck() const;
  void SetCheck(int check);
  void SetButtonStyle(UINT style);
  UINT GetButtonStyle() const;
  void SetWindowText(const std::string& text) override;
  std::string GetWindowText() const override;
};

class CEdit : public CWnd {
 public:
  void SetWindowText(const std::string& text) override;
  std::string GetWindowText() const override;
  void SetLimitText(int max);
  void SetReadOnly(BOOL readOnly = TRUE);
  void SetSel(int start, int end);
  // Tab stops in dialog units (multi-line edits).
  void SetTabStops(int dialogUnits);
  BOOL CanUndo() const;
  void Undo();
  // Setting the text again is the only way to forget the undo steps.
  void EmptyUndoBuffer();
  BOOL GetModify() const;
  void SetModify(BOOL modified = TRUE);
  void Cut();
  void Copy();
  void Paste();
};

// Controls whose items the program draws itself (owner-drawn combo and list
// boxes): called per item with its index, rectangle and selection; the
// device context comes from the drawing layer.
class COwnerDrawItems {
 public:
  virtual ~COwnerDrawItems() = default;
  std::function<void(CDC* dc, int index, CRect rect, bool selected)> m_drawItem;
};

class CComboBox : public CWnd, public COwnerDrawItems {
 public:
  int AddString(const std::string& text);
  int InsertString(int index, const std::string& text);
  int DeleteString(int index);
  void ResetContent();
  int GetCount() const;
  int GetCurSel() const;
  int SetCurSel(int index);
  int SetItemData(int index, std::uintptr_t data);
  std::uintptr_t GetItemData(int index) const;
  std::string GetLBText(int index) const;
  int FindStringExact(int start, const std::string& text) const;
  void SetItemHeight(int index, int height);
  std::string GetWindowText() const override;
  void SetWindowText(const std::string& text) override;
};

class CListBox : public CWnd, public COwnerDrawItems {
 public:
  int AddString(const std::string& text);
  int InsertString(int index, const std::string& text);
  int DeleteString(int index);
  void ResetContent();
  int GetCount() const;
  int GetCurSel() const;
  int SetCurSel(int index);
  int GetSel(int index) const;
  int SetSel(int index, BOOL select = TRUE);
  int GetSelCount() const;
  int SetItemData(int index, std::uintptr_t data);
  std::uintptr_t GetItemData(int index) const;
  std::string GetText(int index) const;
  int FindStringExact(int start, const std::string& text) const;
  // One stop repeats; several are the columns' starts, in rising order.
  void SetTabStops(int dialogUnits);
  void SetTabStops(const std::vector<int>& dialogUnits);
  void SetHorizontalExtent(int pixels);
  // The selected indexes in order, at most `max`.
  int GetSelItems(int max, int* out) const;
  int GetCaretIndex() const;
  int GetTopIndex() const;
  int SetTopIndex(int index);
  void SetItemHeight(int index, int height);
};

enum : UINT { LVNI_ALL = 0, LVNI_FOCUSED = 1, LVNI_SELECTED = 2, LVIS_FOCUSED = 1, LVIS_SELECTED = 2 };
enum : int {
  LVN_COLUMNCLICK = -108,
  LVN_ITEMCHANGED = -101,
  NM_DBLCLK = -3,
  TCN_SELCHANGE = -551,
  UDN_DELTAPOS = -722
};

struct NMLISTVIEW {
  HWND hwndFrom = 0;
  UINT idFrom = 0;
  int code = 0;
  int iItem = -1;
  int iSubItem = 0;
};

struct NMUPDOWN {
  HWND hwndFrom = 0;
  UINT idFrom = 0;
  int code = 0;
  int iPos = 0;
  int iDelta = 0;
};

// A list view in report mode.
class CListCtrl : public CWnd {
 public:
  int InsertColumn(int index, const std::string& heading, int width);
  int InsertItem(int index, const std::string& text);
  BOOL SetItemText(int item, int subItem, const std::string& text);
  std::string GetItemText(int item, int subItem) const;
  BOOL SetItemData(int item, std::uintptr_t data);
  std::uintptr_t GetItemData(int item) const;
  int GetItemCount() const;
  BOOL DeleteItem(int item);
  BOOL DeleteAllItems();
  int GetNextItem(int start, UINT flags) const;
  BOOL SetItemState(int item, UINT state, UINT mask);
  // Orders the items by the comparison of their item data.
  void SortItems(const std::function<int(std::uintptr_t, std::uintptr_t)>& compare);
};

class CSpinButtonCtrl : public CWnd {
 public:
  // An inverted range (low > high) counts downwards as the system's does.
  void SetRange(int low, int high);
  void GetRange(int& low, int& high) const;
  int SetPos(int pos);
  int GetPos() const;
  void SetBuddy(CWnd* buddy);
  // One step up (+1) or down (-1), as a click on the arrows.
  void Step(int delta);
  int m_low = 0, m_high = 100, m_pos = 0;
  CWnd* m_buddy = nullptr;
  bool m_setBuddyInt = true;
};

// A scroll bar control; moves reach the parent as WM_HSCROLL / WM_VSCROLL
// with the SB_ codes.
class CScrollBar : public CWnd {
 public:
  void SetScrollRange(int min, int max, BOOL redraw = TRUE);
  void GetScrollRange(int* min, int* max) const;
  int SetScrollPos(int pos, BOOL redraw = TRUE);  // the previous position
  int GetScrollPos() const;
};

class CSliderCtrl : public CWnd {
 public:
  void SetRange(int min, int max, BOOL redraw = FALSE);
  int GetRangeMin() const;
  int GetRangeMax() const;
  void SetPos(int pos);
  int GetPos() const;
  void SetTicFreq(int freq);
  void SetPageSize(int size);
  void SetLineSize(int size);
};

class CTabCtrl : public CWnd {
 public:
  int InsertItem(int index, const std::string& text);
  int GetCurSel() const;
  int SetCurSel(int index);
  int GetItemCount() const;
};

class CProgressCtrl : public CWnd {
 public:
  void SetRange(short low, short high);
  void SetRange32(int low, int high);
  void GetRange(int& low, int& high) const;
  int SetPos(int pos);  // the previous position
  int GetPos() const;
  int SetStep(int step);  // the previous step
  int StepIt();
  int OffsetPos(int delta);

 private:
  int m_step = 10;
};

namespace qv::ui {
// Makes the widget for a template entry and the control object over it;
// notifications go to `dialog` through SendMessage. Null for an unknown kind.
CWnd* MakeControl(CWnd& dialog, QWidget* parent, int kind, int id, const std::string& text, DWORD style);
}  // namespace qv::ui
