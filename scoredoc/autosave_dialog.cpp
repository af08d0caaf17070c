/*
 * Runs a modal dialog over the autosave fields of a raw settings block and a file name. The fields
 * are decoded into an options struct, the dialog edits its own working copies of them, and OK
 * copies these back into the struct, from which the block and the name are rewritten. Cancel
 * leaves both as they were. The chosen rule also decides which edit fields are enabled.
 */
#include "scoredoc/autosave_dialog.h"

#include "platform/core/byte_order.h"
#include "platform/ui/controls.h"

namespace qv::scoredoc {

namespace {

void RegisterTemplate() {
  // Each dialog constructed calls this, so a template already registered is kept.
  if (FindDialogTemplate(CAutoSaveDlg::kTemplate) != nullptr) return;
  using D = CAutoSaveDlg;
  // The order of the four radios matters: their positions 0 to 3 are the stored mode. WS_GROUP on
  // the first radio opens the group and on the minutes field closes it.
  RegisterDialogTemplate(D::kTemplate,
                         {"Auto Save Options",
                          {220, 132},
                          {{0, CtrlKind::GroupBox, "Save Rule", {7, 7, 150, 85}},
                           {D::kRuleFirst, CtrlKind::Radio, "&Every", {14, 20, 54, 30}, WS_GROUP | WS_TABSTOP},
                           {D::kRuleEdits, CtrlKind::Radio, "E&very", {14, 36, 54, 46}},
                           {D::kRuleEither, CtrlKind::Radio, "&What is First", {14, 52, 140, 62}},
                           {D::kRuleNever, CtrlKind::Radio, "&Never", {14, 68, 140, 78}},
                           {D::kMinutes, CtrlKind::Edit, "", {58, 19, 88, 31}, ES_NUMBER | WS_TABSTOP | WS_GROUP},
                           {D::kMinutesSpin, CtrlKind::Spin, "", {88, 19, 98, 31}, UDS_SETBUDDYINT | UDS_AUTOBUDDY},
                           {0, CtrlKind::Static, "&mins", {102, 21, 140, 30}},
                           {D::kEdits, CtrlKind::Edit, "", {58, 35, 88, 47}, ES_NUMBER | WS_TABSTOP},
                           {D::kEditsSpin, CtrlKind::Spin, "", {88, 35, 98, 47}, UDS_SETBUDDYINT | UDS_AUTOBUDDY},
                           {0, CtrlKind::Static, "&actions", {102, 37, 140, 46}},
                           {IDOK, CtrlKind::DefButton, "OK", {163, 7, 213, 21}, WS_TABSTOP},
                           {IDCANCEL, CtrlKind::Button, "Cancel", {163, 25, 213, 39}, WS_TABSTOP},
                           {0, CtrlKind::GroupBox, "File Specification", {7, 96, 213, 125}},
                           {D::kFile, CtrlKind::Edit, "", {14, 107, 206, 119}, WS_TABSTOP}}});
}

}  // namespace

bool RunAutoSaveOptions(std::uint8_t* settings, std::size_t size, std::string& file, CWnd* parent) {
  constexpr std::size_t kMinutesAt = 0, kEditsAt = 2, kModeAt = 8;
  // The mode byte at offset 8 is the furthest one touched, so a block needs at least 9 bytes.
  if (settings == nullptr || size <= kModeAt) return false;
  const AutoSaveOptions now{GetU16LE(settings + kMinutesAt), GetU16LE(settings + kEditsAt), settings[kModeAt], file};
  CAutoSaveDlg dlg(now, parent);
  if (dlg.DoModal() != IDOK) return false;
  const AutoSaveOptions& o = dlg.Options();
  // The range checks cap minutes at 60 and edits at 5000, so both fit in 16 bits. Bytes 4 to 7 are
  // left alone.
  PutU16LE(settings + kMinutesAt, static_cast<std::uint16_t>(o.minutes));
  PutU16LE(settings + kEditsAt, static_cast<std::uint16_t>(o.edits));
  settings[kModeAt] = static_cast<std::uint8_t>(o.mode);
  file = o.file;
  return true;
}

CAutoSaveDlg::CAutoSaveDlg(const AutoSaveOptions& options, CWnd* parent)
    : CDialog(kTemplate, parent),
      m_options(options),
      m_minutes(options.minutes),
      m_edits(options.edits),
      m_mode(options.mode),
      m_file(options.file) {
  RegisterTemplate();
}

void CAutoSaveDlg::DoDataExchange(CDataExchange* dx) {
  // Each check directly follows the transfer of its own field, so a failure is tied to that
  // control.
  DDX_Text(dx, kMinutes, m_minutes);
  DDV_MinMaxInt(dx, m_minutes, kMinMinutes, kMaxMinutes);
  DDX_Text(dx, kEdits, m_edits);
  DDV_MinMaxInt(dx, m_edits, kMinEdits, kMaxEdits);
  DDX_Text(dx, kFile, m_file);
  DDV_MaxChars(dx, m_file, kMaxFileChars);
  // Transfers an index counted from the first radio: mode 2 selects 1056 + 2 = 1058, kRuleEither.
  DDX_Radio(dx, kRuleFirst, m_mode);
}

BOOL CAutoSaveDlg::OnInitDialog() {
  // Must come first: it loads the fields and checks the radio that UpdateEnabling reads.
  CDialog::OnInitDialog();
  if (auto* spin = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(kMinutesSpin))) spin->SetRange(kMinMinutes, kMaxMinutes);
  if (auto* spin = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(kEditsSpin))) spin->SetRange(kMinEdits, kMaxEdits);
  UpdateEnabling();
  CRect r, client;
  GetWindowRect(&r);
  GetClientRect(&client);
  // Kept without the frame, which the window manager adds once shown.
  m_fullHeight = client.Height();
  MoveWindow(r.left, r.top, r.Width(), r.Height() - kFoldedHeight, FALSE);
  m_folded = true;
  return TRUE;
}

BOOL CAutoSaveDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = static_cast<int>(wParam & 0xFFFF);
  const BOOL handled = CDialog::OnCommand(wParam, lParam);
  // The low word of wParam is the control and the high word its notification; only clicks on the
  // four radios count.
  if (id >= kRuleFirst && id <= kRuleNever && (wParam >> 16) == BN_CLICKED) {
    CheckRadioButton(kRuleFirst, kRuleNever, id);  // one rule at a time
    UpdateEnabling();
  }
  return handled;
}

void CAutoSaveDlg::UpdateEnabling() {
  const bool minutes = IsDlgButtonChecked(kRuleFirst) || IsDlgButtonChecked(kRuleEither);
  const bool edits = IsDlgButtonChecked(kRuleEdits) || IsDlgButtonChecked(kRuleEither);
  const bool file = !IsDlgButtonChecked(kRuleNever);
  for (int id : {kMinutes, kMinutesSpin})
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(minutes);
  for (int id : {kEdits, kEditsSpin})
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(edits);
  if (CWnd* w = GetDlgItem(kFile)) w->EnableWindow(file);
}

void CAutoSaveDlg::OnLButtonDblClk(UINT flags, CPoint point) {
  CRect r, client;
  GetWindowRect(&r);
  GetClientRect(&client);
  m_folded = !m_folded;
  // Measured on each toggle, as the frame may not have been there at init. With a full client
  // height of 230 and a frame of 30, the window is 30 + 160 = 190 high folded and 260 unfolded.
  const int frame = r.Height() - client.Height();
  MoveWindow(r.left, r.top, r.Width(), frame + (m_folded ? m_fullHeight - kFoldedHeight : m_fullHeight), TRUE);
  CDialog::OnLButtonDblClk(flags, point);
}

void CAutoSaveDlg::OnOK() {
  // A failed range or length check keeps the dialog open with m_options untouched.
  if (!UpdateData(TRUE)) return;
  m_options = {m_minutes, m_edits, m_mode, m_file};
  EndDialog(IDOK);
}

}  // namespace qv::scoredoc
