/*
 * Asks for a repeat count in a small modal dialog built from a template registered in code.
 * AppAskEndingRepeats puts the caller's count in range, runs the dialog and copies the result back
 * only on OK.
 */
#include "app/dialogs/repeats_dialog.h"

#include <algorithm>

#include "platform/ui/controls.h"

namespace qv {
namespace {

void RegisterTemplate() {
  // Each dialog constructed calls this, so the template is registered by the first one only.
  if (FindDialogTemplate(CRepeatsDlg::kTemplate) != nullptr) return;
  using D = CRepeatsDlg;
  // UDS_AUTOBUDDY pairs the spin button with the control before it, so the edit field has to stay
  // directly ahead of it in this list.
  RegisterDialogTemplate(D::kTemplate,
                         {"Repeats",
                          {186, 62},
                          {{0, CtrlKind::Static, "&Select how many repeats for this ending:", {7, 9, 120, 27}},
                           {D::kCount, CtrlKind::Edit, "", {7, 33, 47, 45}, ES_NUMBER | WS_TABSTOP | WS_GROUP},
                           {D::kCountSpin, CtrlKind::Spin, "", {47, 33, 57, 45}, UDS_SETBUDDYINT | UDS_AUTOBUDDY},
                           {IDOK, CtrlKind::DefButton, "OK", {129, 7, 179, 21}, WS_TABSTOP},
                           {IDCANCEL, CtrlKind::Button, "Cancel", {129, 25, 179, 39}, WS_TABSTOP}}});
}

}  // namespace

CRepeatsDlg::CRepeatsDlg(CWnd* parent) : CDialog(kTemplate, parent) { RegisterTemplate(); }

void CRepeatsDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, kCount, m_count);
  // Must follow DDX_Text, which on saving has just put the typed number into m_count.
  DDV_MinMaxInt(dx, m_count, kMinCount, kMaxCount);
}

BOOL CRepeatsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (auto* spin = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(kCountSpin))) spin->SetRange(kMinCount, kMaxCount);
  return TRUE;
}

bool AppAskEndingRepeats(CWnd* parent, int& count) {
  CRepeatsDlg dlg(parent);
  // An out-of-range count starts at the nearest limit, 0 as 1 and 25 as 10, so the dialog does not
  // open on a value it would refuse.
  dlg.m_count = std::clamp(count, CRepeatsDlg::kMinCount, CRepeatsDlg::kMaxCount);
  if (dlg.DoModal() != IDOK) return false;
  count = dlg.m_count;
  return true;
}

}  // namespace qv
