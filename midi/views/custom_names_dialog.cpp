/*
 * Edits a working copy of two name tables and writes it back when the dialog is accepted. Load
 * fills the copy, Fill rebuilds the list and the set box from it, and Store returns it to the
 * tables. A row is edited by laying the hidden edit control over it: BeginEdit sets m_editRow and
 * m_editing, and EndEdit takes or drops the text. While m_editing is set, the list and the buttons
 * that change names are disabled, and OK or Cancel ends the row's editing instead of the dialog.
 */
#include "midi/views/custom_names_dialog.h"

#include <algorithm>

#include <QWidget>

#include "midi/views/key_filter.h"
#include "midi/views/midi_dialogs.h"
#include "platform/ui/controls.h"

namespace qv::midviews {

namespace {

constexpr int kFirstTabStop = 19;
constexpr const char* kTabNames[] = {"Instruments", "Drums"};

bool ValidRow(int row) { return row >= 0 && row < kNameSlots; }
// Folds every value but kDrums to kInstruments, so a tab of -1 from a control still gives a valid
// index into m_names.
int ValidTab(int tab) { return tab == CustomNamesModel::kDrums ? tab : CustomNamesModel::kInstruments; }

// The edit control starts invisible; its left edge and width here are final, as BeginEdit only
// changes its vertical place.
void RegisterCustomNames() {
  using D = CCustomInstrumentNamesDlg;
  RegisterDialogTemplate(D::kTemplate, {"Custom Instrument Names",
                                        {300, 236},
                                        {{D::kTabs, CtrlKind::Tab, "", {7, 7, 293, 21}},
                                         {D::kList, CtrlKind::ListBox, "", {7, 23, 190, 210}},
                                         {D::kEdit, CtrlKind::Edit, "", {30, 23, 190, 35}, WS_INVISIBLE},
                                         {D::kEditButton, CtrlKind::Button, "&Edit", {197, 23, 293, 37}},
                                         {D::kClear, CtrlKind::Button, "&Clear", {197, 41, 293, 55}},
                                         {D::kClearAll, CtrlKind::Button, "Clear &All", {197, 59, 293, 73}},
                                         {D::kTakeFrom, CtrlKind::Button, "&Take names from:", {197, 85, 293, 99}},
                                         {D::kSets, CtrlKind::ComboDropList, "", {197, 103, 293, 116}},
                                         {IDOK, CtrlKind::DefButton, "OK", {182, 216, 232, 230}},
                                         {IDCANCEL, CtrlKind::Button, "Cancel", {243, 216, 293, 230}}}});
}

}  // namespace

// ---- the names ----

void CustomNamesModel::Load() {
  for (int i = 0; i < kNameSlots; ++i) {
    m_names[kInstruments][static_cast<std::size_t>(i)] = MviewGetInstrumentName(i, kSetCustom);
    m_names[kDrums][static_cast<std::size_t>(i)] = MviewGetDrumName(i, kSetCustomDrums);
  }
}

void CustomNamesModel::Store() const {
  for (int i = 0; i < kNameSlots; ++i) {
    MviewSetCustomInstrumentName(i, m_names[kInstruments][static_cast<std::size_t>(i)]);
    MviewSetCustomDrumName(i, m_names[kDrums][static_cast<std::size_t>(i)]);
  }
}

const std::string& CustomNamesModel::Name(int tab, int row) const {
  // The result is a reference, so the fallback for a bad row has to outlive the call; a local
  // string would dangle.
  static const std::string none;
  return ValidRow(row) ? m_names[static_cast<std::size_t>(ValidTab(tab))][static_cast<std::size_t>(row)] : none;
}

void CustomNamesModel::SetName(int tab, int row, const std::string& text) {
  if (ValidRow(row))
    m_names[static_cast<std::size_t>(ValidTab(tab))][static_cast<std::size_t>(row)] = text.substr(0, kMaxNameLength);
}

void CustomNamesModel::ClearAll(int tab) {
  for (std::string& name : m_names[static_cast<std::size_t>(ValidTab(tab))]) name.clear();
}

// The choice is checked against the tab's own count, because SourceSet only adds an offset: on the
// drum tab choice 1 reads set kFirstDrumSource + 1. The count ends just before the custom set, so
// that set is never its own source.
bool CustomNamesModel::TakeFrom(int tab, int choice) {
  tab = ValidTab(tab);
  if (choice < 0 || choice >= SourceCount(tab)) return false;
  const int set = SourceSet(tab, choice);
  for (int i = 0; i < kNameSlots; ++i)
    SetName(tab, i, tab == kDrums ? MviewGetDrumName(i, set) : MviewGetInstrumentName(i, set));
  return true;
}

// Numbers are shown from 1, so row 0 reads "1", a tab character and the name; the list's tab stop
// lines the names up.
std::string CustomNamesModel::RowText(int tab, int row) const {
  return std::to_string(row + 1) + "\t" + Name(tab, row);
}

// ---- the dialog ----

CCustomInstrumentNamesDlg::CCustomInstrumentNamesDlg(CWnd* parent) : CDialog(kTemplate, parent) {
  // The base class gets only the template number; the template has to be registered before the
  // dialog is created from it.
  RegisterCustomNames();
}

BOOL CCustomInstrumentNamesDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_model.Load();
  // The same limit that SetName cuts to, so text typed here is not shortened afterwards.
  if (auto* edit = dynamic_cast<CEdit*>(GetDlgItem(kEdit))) edit->SetLimitText(static_cast<int>(kMaxNameLength));
  if (auto* list = dynamic_cast<CListBox*>(GetDlgItem(kList))) list->SetTabStops(kFirstTabStop);
  if (auto* tabs = dynamic_cast<CTabCtrl*>(GetDlgItem(kTabs)))
    for (int i = 0; i < 2; ++i) tabs->InsertItem(i, kTabNames[i]);
  m_editing = false;
  m_tab = CustomNamesModel::kInstruments;
  Fill();
  // Up and Down while a name is edited move the editing to the next row.
  KeyFilter::Install(GetDlgItem(kEdit) ? GetDlgItem(kEdit)->GetWidget() : nullptr, [this](const QKeyEvent& key) {
    // The key is tested before EditNeighbour runs, so other keys reach the edit unchanged. Only
    // the press counts; acting on the release too would move two rows for one stroke.
    const UINT vk = VirtualKeyFromQt(key.key(), false);
    return key.type() == QEvent::KeyPress && (vk == VK_UP || vk == VK_DOWN) && EditNeighbour(vk == VK_UP ? -1 : 1);
  });
  MapCommand(kEditButton, [this] { BeginEdit(); });
  MapNotify(LBN_DBLCLK, kList, [this] { BeginEdit(); });
  MapNotify(LBN_SELCHANGE, kList, [this] { UpdateButtons(); });
  // Clear acts on the model and refills the list, which keeps the selection, so several rows can
  // be cleared in turn.
  MapCommand(kClear, [this] {
    if (const int row = SelectedRow(); row >= 0 && !m_editing) {
      m_model.SetName(m_tab, row, {});
      Fill();
    }
  });
  MapCommand(kClearAll, [this] {
    if (m_editing) return;
    m_model.ClearAll(m_tab);
    Fill();
  });
  MapCommand(kTakeFrom, [this] {
    auto* sets = dynamic_cast<CComboBox*>(GetDlgItem(kSets));
    // TakeFrom overwrites all the names of the current tab; it returns false when no set is
    // chosen, and then the list is left as it is.
    if (!m_editing && sets && m_model.TakeFrom(m_tab, sets->GetCurSel())) Fill();
  });
  return TRUE;
}

int CCustomInstrumentNamesDlg::SelectedRow() const {
  auto* list = dynamic_cast<CListBox*>(GetDlgItem(kList));
  const int row = list ? list->GetCurSel() : -1;
  return ValidRow(row) ? row : -1;
}

void CCustomInstrumentNamesDlg::Fill() {
  if (auto* list = dynamic_cast<CListBox*>(GetDlgItem(kList))) {
    // Selection and scroll position are read before ResetContent, which loses them, and put back
    // once the rows exist again.
    const int selected = list->GetCurSel(), top = list->GetTopIndex();
    list->ResetContent();
    for (int i = 0; i < kNameSlots; ++i) list->AddString(m_model.RowText(m_tab, i));
    list->SetTopIndex(std::max(top, 0));
    if (selected >= 0) list->SetCurSel(selected);
  }
  if (auto* sets = dynamic_cast<CComboBox*>(GetDlgItem(kSets))) {
    const int selected = sets->GetCurSel();
    sets->ResetContent();
    const int count = CustomNamesModel::SourceCount(m_tab);
    for (int i = 0; i < count; ++i) sets->AddString(MviewGetInstrumentSetName(CustomNamesModel::SourceSet(m_tab, i)));
    // The chosen index is kept across a refill only if the tab has that many sets: index 4 carried
    // to a tab with four sets falls back to 0.
    sets->SetCurSel(selected >= 0 && selected < count ? selected : 0);
  }
  UpdateButtons();
}

void CCustomInstrumentNamesDlg::UpdateButtons() {
  const bool row = SelectedRow() >= 0;
  DlgEnable(*this, kEditButton, row && !m_editing);
  DlgEnable(*this, kClear, row && !m_editing);
  // The tabs are locked during editing as well, since m_editRow refers to a row of the tab that
  // was current when editing began.
  for (int id : {kClearAll, kTakeFrom, kSets, kTabs}) DlgEnable(*this, id, !m_editing);
}

void CCustomInstrumentNamesDlg::SelectTab(int tab) {
  // Must come before m_tab changes: EndEdit stores the text under m_tab, so the reverse order
  // would put the name on the other tab.
  if (m_editing) EndEdit(true);
  m_tab = ValidTab(tab);
  // When the call comes from the tab control itself the selection already matches, and it is not
  // set again.
  if (auto* tabs = dynamic_cast<CTabCtrl*>(GetDlgItem(kTabs)); tabs && tabs->GetCurSel() != m_tab)
    tabs->SetCurSel(m_tab);
  Fill();
}

void CCustomInstrumentNamesDlg::BeginEdit() {
  const int row = SelectedRow();
  auto* edit = dynamic_cast<CEdit*>(GetDlgItem(kEdit));
  auto* list = dynamic_cast<CListBox*>(GetDlgItem(kList));
  if (row < 0 || !edit || !list) return;
  m_editRow = row;
  m_editing = true;
  // The edit keeps its width and left edge and sits over the row.
  CRect box, rows;
  edit->GetWindowRect(&box);
  list->GetWindowRect(&rows);
  CPoint at(box.left, box.top), listTop(rows.left, rows.top);
  ScreenToClient(&at);
  ScreenToClient(&listTop);
  const int height = box.Height();
  // The row height is derived from the edit's height. An 18-pixel edit gives rows of 16; row 5
  // with row 3 on top is then centred 2 * 16 + 8 = 40 below the list's top, and the edit starts at
  // 40 - 9 = 31.
  const int rowHeight = std::max(1, height - 2);
  const int centre = listTop.y + (row - list->GetTopIndex()) * rowHeight + rowHeight / 2;
  edit->MoveWindow(at.x, centre - height / 2, box.Width(), height);
  edit->SetWindowText(m_model.Name(m_tab, row));
  edit->SetSel(0, -1);
  edit->ShowWindow(SW_SHOW);
  // A disabled list cannot change its selection or scroll by input, so the edit stays over the row
  // it belongs to.
  list->EnableWindow(FALSE);
  edit->SetFocus();
  UpdateButtons();
}

bool CCustomInstrumentNamesDlg::EditNeighbour(int step) {
  auto* list = dynamic_cast<CListBox*>(GetDlgItem(kList));
  if (!m_editing || !list) return false;
  const int row = m_editRow + step;
  // At either end the key still counts as handled and the editing goes on: Up on row 0 gives -1
  // and changes nothing.
  if (row < 0 || row >= list->GetCount()) return true;
  // The target row was worked out above because EndEdit sets m_editRow to -1. BeginEdit then works
  // on the selected row, so the selection has to move first.
  EndEdit(true);
  list->SetCurSel(row);
  BeginEdit();
  return true;
}

void CCustomInstrumentNamesDlg::EndEdit(bool take) {
  if (!m_editing) return;
  // Cleared before the controls are touched, so a nested call returns at the test above.
  m_editing = false;
  auto* edit = dynamic_cast<CEdit*>(GetDlgItem(kEdit));
  if (take && edit) m_model.SetName(m_tab, m_editRow, edit->GetWindowText());
  if (edit) edit->ShowWindow(SW_HIDE);
  if (auto* list = dynamic_cast<CListBox*>(GetDlgItem(kList))) {
    list->EnableWindow(TRUE);
    if (take) {
      // Only the edited row is replaced. Removing it can disturb selection and scrolling, so both
      // are set again; without taking the text the list needs no change.
      const int top = list->GetTopIndex();
      list->DeleteString(m_editRow);
      list->InsertString(m_editRow, m_model.RowText(m_tab, m_editRow));
      list->SetCurSel(m_editRow);
      list->SetTopIndex(top);
    }
    list->SetFocus();
  }
  m_editRow = -1;
  UpdateButtons();
}

void CCustomInstrumentNamesDlg::OnOK() {
  if (m_editing) {
    EndEdit(true);
    return;
  }
  // Stored before the base class closes the dialog; this is the one place where the tables are
  // written.
  m_model.Store();
  CDialog::OnOK();
}

void CCustomInstrumentNamesDlg::OnCancel() {
  if (m_editing) {
    EndEdit(false);
    return;
  }
  CDialog::OnCancel();
}

LRESULT CCustomInstrumentNamesDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY && lParam != 0) {
    const auto* nm = reinterpret_cast<const NMHDR*>(lParam);
    // Both the control and the code are compared, as WM_NOTIFY carries messages of other controls
    // too; those go on to the base class.
    if (nm->idFrom == static_cast<UINT>(kTabs) && nm->code == TCN_SELCHANGE) {
      if (auto* tabs = dynamic_cast<CTabCtrl*>(GetDlgItem(kTabs))) SelectTab(tabs->GetCurSel());
      return 0;
    }
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

}  // namespace qv::midviews
