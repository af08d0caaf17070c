#pragma once

// The skinned drop-down list: the chosen item's text in a field and, when
// clicked, a popup list centred on the field with the chosen item level with
// it. Hovering moves the selection; leaving the popup without a click (Escape,
// a click elsewhere) puts back the selection it opened with. Picking an item
// sends WM_COMMAND with CBN_SELCHANGE to the parent, like a combo box.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/wnd.h"

class QListWidget;

namespace qv::skin {

// Where the popup goes for an anchor (the field's screen rectangle).
struct PxComboPlacement {
  CRect popup;
  int topIndex = 0;
  bool scrollBar = false;  // more items than rows
  int scrollMax = 0;       // the bar's range is 0..scrollMax
};
constexpr int kPxComboVisibleRows = 9, kPxComboItemHeight = 14, kPxComboScrollWidth = 11;
PxComboPlacement PxComboPlace(const CRect& anchor, const CRect& workArea, int count, int selection,
                              int itemHeight = kPxComboItemHeight, int visibleRows = kPxComboVisibleRows,
                              int scrollWidth = kPxComboScrollWidth);

class CPxComboBox : public CWnd {
 public:
  CPxComboBox();
  ~CPxComboBox() override;
  BOOL Create(CWnd* parent, UINT id, const CRect& rect);

  int AddString(const std::string& text);
  void ResetContent();
  int GetCount() const { return static_cast<int>(m_items.size()); }
  int GetCurSel() const { return m_selection; }
  // The index, or -1 for one outside the list.
  int SetCurSel(int index);
  std::uintptr_t GetItemData(int index) const;
  int SetItemData(int index, std::uintptr_t data);
  std::string GetLBText(int index) const;
  // The field's text: the chosen item's.
  std::string DisplayText() const { return m_display; }

  // The popup: opened over the field, an item hovered, an item picked, or
  // left without a pick.
  void Open();
  void Hover(int index);
  void Pick(int index);
  void Dismiss();
  bool IsOpen() const { return m_open; }
  const PxComboPlacement& Placement() const { return m_placement; }

 protected:
  void OnPaint() override;
  void OnLButtonDown(UINT flags, CPoint p) override;

 private:
  struct Item {
    std::string text;
    std::uintptr_t data = 0;
  };
  std::vector<Item> m_items;
  int m_selection = -1, m_saved = -1;
  std::string m_display;
  bool m_open = false;
  PxComboPlacement m_placement;
  std::unique_ptr<QListWidget> m_popup;
};

}  // namespace qv::skin
