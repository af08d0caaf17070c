/*
 * Shows incoming MIDI messages in a dialog and switches the MIDI echo. The dialog polls: opening
 * it tells the shared CMidiDirectInput that a monitor is open and starts a timer, and each tick
 * moves the waiting messages into m_lines and redraws the list from there. Both ways of closing go
 * through Forget, which undoes these two steps.
 */
#include "midi/doc/mid_input_monitor.h"

#include "platform/core/resources.h"
#include "platform/ui/controls.h"

namespace qv::mididoc {

using playback::CMidiDirectInput;

namespace {
constexpr UINT kRefreshTimer = 1, kRefreshMs = 50;
constexpr int kListExtent = 2048;
constexpr UINT kNoDevicesText = 24704;

void RegisterTemplate() {
  RegisterDialogTemplate(kMonitorTemplate, {"MIDI In Monitor",
                                            {220, 150},
                                            {{kMonitorList, CtrlKind::ListBox, "", {6, 6, 214, 106}},
                                             {kMonitorEcho, CtrlKind::CheckBox, "MIDI echo", {6, 112, 80, 124}},
                                             {kMonitorDevices, CtrlKind::ComboDropList, "", {84, 110, 214, 122}},
                                             {kMonitorCloseInputs, CtrlKind::Button, "Close inputs", {6, 130, 70, 144}},
                                             {IDOK, CtrlKind::DefButton, "OK", {110, 130, 158, 144}},
                                             {IDCANCEL, CtrlKind::Button, "Cancel", {164, 130, 214, 144}}}});
}
}  // namespace

// The template is registered here, so its controls are known before the dialog is shown.
CMidiInMonitorDlg::CMidiInMonitorDlg(CWnd* parent) : CDialog(kMonitorTemplate, parent) { RegisterTemplate(); }

BOOL CMidiInMonitorDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (auto* list = dynamic_cast<CListBox*>(GetDlgItem(kMonitorList))) list->SetHorizontalExtent(kListExtent);
  // The list gets this single entry, which is selected at once; the literal stands in when the
  // string resource cannot be loaded.
  if (auto* devices = dynamic_cast<CComboBox*>(GetDlgItem(kMonitorDevices)))
    devices->SetCurSel(devices->AddString(qv::TryLoadResString(kNoDevicesText).value_or("Built-in synthesizer")));
  CheckDlgButton(kMonitorEcho, CMidiDirectInput::Instance().Echo() ? BST_CHECKED : BST_UNCHECKED);
  CMidiDirectInput::Instance().SetMonitorOpen(true);
  SetTimer(kRefreshTimer, kRefreshMs);
  return TRUE;
}

void CMidiInMonitorDlg::Refresh() {
  const auto messages = CMidiDirectInput::Instance().TakeMonitorMessages();
  // With nothing new the list is left alone, so the user's selection and scroll position survive
  // quiet ticks.
  if (messages.empty()) return;
  for (const auto& m : messages) m_lines.Add(m.timeMs, m.message, m.continuation);
  auto* list = dynamic_cast<CListBox*>(GetDlgItem(kMonitorList));
  if (!list) return;
  // Redrawing is off while the list is emptied and refilled, which would otherwise flicker at 20
  // refreshes a second.
  list->SetRedraw(FALSE);
  list->ResetContent();
  for (const std::string& line : m_lines.Lines()) list->AddString(line);
  // Selecting the last line scrolls the newest message into view.
  list->SetCurSel(list->GetCount() - 1);
  list->SetRedraw(TRUE);
}

void CMidiInMonitorDlg::OnTimer(std::uintptr_t id) {
  if (id == kRefreshTimer) Refresh();
}

BOOL CMidiInMonitorDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case kMonitorEcho:
      CMidiDirectInput::Instance().SetEcho(IsDlgButtonChecked(kMonitorEcho) == BST_CHECKED);
      return TRUE;
    case kMonitorCloseInputs:
      CMidiDirectInput::Instance().Close();
      return TRUE;
    default:
      return CDialog::OnCommand(wParam, lParam);
  }
}

// Must run before the dialog closes, or the input would go on treating the monitor as open.
void CMidiInMonitorDlg::Forget() {
  KillTimer(kRefreshTimer);
  CMidiDirectInput::Instance().SetMonitorOpen(false);
}

void CMidiInMonitorDlg::OnOK() {
  Forget();
  CDialog::OnOK();
}

void CMidiInMonitorDlg::OnCancel() {
  Forget();
  CDialog::OnCancel();
}

void MidEchoCommand(bool shiftAndControl) {
  if (shiftAndControl) {
    CMidiInMonitorDlg monitor;
    monitor.DoModal();
    return;
  }
  CMidiDirectInput& input = CMidiDirectInput::Instance();
  input.SetEcho(!input.Echo());
}

}  // namespace qv::mididoc
