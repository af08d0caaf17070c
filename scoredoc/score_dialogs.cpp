#include "scoredoc/score_dialogs.h"

#include <algorithm>

#include "platform/ui/controls.h"

namespace qv::scoredoc {

namespace {

// Bits 8-9 of the application state word: a Go To mode asked for before the
// dialog opens (1 section, 2 page, 3 measure).
constexpr std::uint32_t kPendingGoToShift = 8;
constexpr std::uint32_t kPendingGoToMask = 0x300;

int g_goToMode = CGoToDlg::kModePage;

void RegisterTemplates() {
  if (FindDialogTemplate(CPrintChoiceDlg::kTemplate) != nullptr) return;
  RegisterDialogTemplate(CPrintChoiceDlg::kTemplate,
                         {"Print",
                          {200, 50},
                          {{CPrintChoiceDlg::kChoice, CtrlKind::ComboDropList, "", {7, 10, 140, 23}, WS_TABSTOP},
                           {IDOK, CtrlKind::DefButton, "OK", {145, 7, 193, 21}, WS_TABSTOP},
                           {IDCANCEL, CtrlKind::Button, "Cancel", {145, 25, 193, 39}, WS_TABSTOP}}});
  using G = CGoToDlg;
  RegisterDialogTemplate(G::kTemplate,
                         {"Go To ...",
                          {200, 96},
                          {{0, CtrlKind::GroupBox, "Location", {7, 7, 140, 68}},
                           {G::kSection, CtrlKind::Radio, "&Score Part", {14, 18, 64, 28}, WS_GROUP | WS_TABSTOP},
                           {G::kPage, CtrlKind::Radio, "&Page", {14, 32, 64, 42}},
                           {G::kMeasure, CtrlKind::Radio, "&Measure", {14, 46, 64, 56}},
                           {G::kNumberLabel, CtrlKind::Static, "&number:", {76, 18, 134, 27}},
                           {G::kNumber, CtrlKind::Edit, "", {76, 30, 120, 42}, WS_TABSTOP | WS_GROUP},
                           {G::kSpin, CtrlKind::Spin, "", {120, 30, 130, 42}, UDS_SETBUDDYINT | UDS_AUTOBUDDY},
                           {G::kRangeText, CtrlKind::Static, "1 ... 1", {76, 48, 134, 57}},
                           {G::kNewView, CtrlKind::CheckBox, "Open &target in new view", {7, 76, 140, 88}, WS_TABSTOP},
                           {IDOK, CtrlKind::DefButton, "OK", {145, 7, 193, 21}, WS_TABSTOP},
                           {IDCANCEL, CtrlKind::Button, "Cancel", {145, 25, 193, 39}, WS_TABSTOP}}});
  RegisterDialogTemplate(
      CStartMeasureDlg::kTemplate,
      {"Starting Measure",
       {220, 96},
       {{0, CtrlKind::Static, "Begin measure numbering with number:", {7, 9, 150, 18}},
        {CStartMeasureDlg::kNumber, CtrlKind::Edit, "", {7, 21, 70, 33}, WS_TABSTOP},
        {0, CtrlKind::Static, "Valid numbers are -10 000 to 10 000.\nValue 1 is default.", {7, 38, 160, 56}},
        {0,
         CtrlKind::Static,
         "NOTE:\nA single long score can be recognized into multiple .enf files. This option "
         "allows each one to start with its correct measure number.",
         {7, 58, 210, 90}},
        {IDOK, CtrlKind::DefButton, "OK", {165, 7, 213, 21}, WS_TABSTOP},
        {IDCANCEL, CtrlKind::Button, "Cancel", {165, 25, 213, 39}, WS_TABSTOP}}});
  using H = CScoreHeaderDlg;
  RegisterDialogTemplate(H::kTemplate,
                         {"",
                          {240, 74},
                          {{H::kShowTitle, CtrlKind::CheckBox, "&Title", {7, 9, 60, 19}, WS_TABSTOP},
                           {H::kTitle, CtrlKind::Edit, "", {62, 7, 180, 19}, WS_TABSTOP},
                           {H::kShowComposer, CtrlKind::CheckBox, "&Composer", {7, 27, 60, 37}, WS_TABSTOP},
                           {H::kComposer, CtrlKind::Edit, "", {62, 25, 180, 37}, WS_TABSTOP},
                           {H::kShowPartName, CtrlKind::CheckBox, "&Part name", {7, 45, 60, 55}, WS_TABSTOP},
                           {H::kPartName, CtrlKind::Edit, "", {62, 43, 180, 55}, WS_TABSTOP},
                           {IDOK, CtrlKind::DefButton, "OK", {186, 7, 233, 21}, WS_TABSTOP},
                           {IDCANCEL, CtrlKind::Button, "Cancel", {186, 25, 233, 39}, WS_TABSTOP}}});
  RegisterDialogTemplate(CPartNameDlg::kTemplate,
                         {"Part Name",
                          {220, 46},
                          {{0, CtrlKind::Static, "Part &Name", {7, 9, 150, 18}},
                           {CPartNameDlg::kName, CtrlKind::Edit, "", {7, 21, 150, 33}, WS_TABSTOP},
                           {IDOK, CtrlKind::DefButton, "OK", {165, 7, 213, 21}, WS_TABSTOP},
                           {IDCANCEL, CtrlKind::Button, "Cancel", {165, 25, 213, 39}, WS_TABSTOP}}});
}

}  // namespace

// ---- Print ----

CPrintChoiceDlg::CPrintChoiceDlg(CWnd* parent) : CDialog(kTemplate, parent) { RegisterTemplates(); }

BOOL CPrintChoiceDlg::OnInitDialog() {
  if (auto* combo = dynamic_cast<CComboBox*>(GetDlgItem(kChoice))) {
    combo->AddString("Print Current Score Part");
    combo->AddString("Print All Score Parts");
  }
  return CDialog::OnInitDialog();
}

void CPrintChoiceDlg::DoDataExchange(CDataExchange* dx) { DDX_CBIndex(dx, kChoice, m_choice); }

// ---- Go To ----

CGoToDlg::CGoToDlg(CWnd* parent) : CDialog(kTemplate, parent), m_mode(g_goToMode) { RegisterTemplates(); }

int CGoToDlg::RememberedMode() { return g_goToMode; }
void CGoToDlg::SetRememberedMode(int mode) { g_goToMode = std::clamp(mode, 0, kModeCount - 1); }

void CGoToDlg::TakePendingMode(std::uint32_t& stateWord) {
  const int pending = static_cast<int>((stateWord & kPendingGoToMask) >> kPendingGoToShift);
  if (pending >= 1 && pending <= kModeCount) SetRememberedMode(pending - 1);
  stateWord &= ~kPendingGoToMask;
}

int CGoToDlg::Clamp(int mode, int value) const {
  const auto m = static_cast<std::size_t>(mode);
  // A caller's limits the wrong way round still give a number inside them.
  const int low = std::min(m_lowest[m], m_highest[m]), high = std::max(m_lowest[m], m_highest[m]);
  return std::clamp(value, low, high);
}

BOOL CGoToDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Only pages and measures are offered.
  if (CWnd* section = GetDlgItem(kSection)) section->ShowWindow(SW_HIDE);
  if (CWnd* box = GetDlgItem(kNewView)) box->EnableWindow(m_newView != 0);
  CheckDlgButton(kNewView, m_newView != 0 ? BST_CHECKED : BST_UNCHECKED);
  if (m_mode == kModeSection) m_mode = kModePage;
  ShowMode();
  return TRUE;
}

void CGoToDlg::ShowMode() {
  const auto m = static_cast<std::size_t>(m_mode);
  CheckRadioButton(kSection, kMeasure, kSection + m_mode);
  SetDlgItemText(kRangeText, std::to_string(m_lowest[m]) + " ... " + std::to_string(m_highest[m]));
  if (auto* spin = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(kSpin))) {
    spin->SetRange(m_lowest[m], m_highest[m]);
    spin->SetPos(m_number[m]);
  }
  SetDlgItemInt(kNumber, m_number[m]);
}

void CGoToDlg::ReadNumber() {
  BOOL ok = FALSE;
  const int typed = GetDlgItemInt(kNumber, &ok);
  const auto m = static_cast<std::size_t>(m_mode);
  m_number[m] = Clamp(m_mode, ok ? typed : m_number[m]);
}

BOOL CGoToDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = static_cast<int>(wParam & 0xFFFF);
  if ((id == kPage || id == kMeasure) && (wParam >> 16) == BN_CLICKED && id - kSection != m_mode) {
    ReadNumber();
    m_mode = id - kSection;
    ShowMode();
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

void CGoToDlg::OnOK() {
  if (IsDlgButtonChecked(kMeasure)) m_mode = kModeMeasure;
  else if (IsDlgButtonChecked(kPage)) m_mode = kModePage;
  ReadNumber();
  m_newView = IsDlgButtonChecked(kNewView) ? 1 : 0;
  SetRememberedMode(m_mode);
  EndDialog(IDOK);
}

// ---- Starting Measure ----

CStartMeasureDlg::CStartMeasureDlg(int number, CWnd* parent) : CDialog(kTemplate, parent), m_number(number) {
  RegisterTemplates();
}

void CStartMeasureDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, kNumber, m_number);
  DDV_MinMaxInt(dx, m_number, kLowest, kHighest);
}

// ---- Part Name ----

CPartNameDlg::CPartNameDlg(CWnd* parent) : CDialog(kTemplate, parent) { RegisterTemplates(); }

void CPartNameDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, kName, m_name);
  DDV_MaxChars(dx, m_name, kMaxName);
}

// ---- Score Header ----

CScoreHeaderDlg::CScoreHeaderDlg(CWnd* parent) : CDialog(kTemplate, parent) { RegisterTemplates(); }

BOOL CScoreHeaderDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // A header text the user starts typing is shown; a pasted one is left as chosen.
  for (int edit : {kTitle, kComposer, kPartName})
    MapNotify(EN_CHANGE, edit, [this, edit] {
      if (GetDlgItemText(edit).size() == 1) CheckDlgButton(edit - kEditToCheck, BST_CHECKED);
    });
  return TRUE;
}

void CScoreHeaderDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, kTitle, m_title);
  DDV_MaxChars(dx, m_title, kMaxTitle);
  DDX_Text(dx, kComposer, m_composer);
  DDV_MaxChars(dx, m_composer, kMaxComposer);
  DDX_Text(dx, kPartName, m_partName);
  DDV_MaxChars(dx, m_partName, kMaxPartName);
  DDX_Check(dx, kShowTitle, m_showTitle);
  DDX_Check(dx, kShowComposer, m_showComposer);
  DDX_Check(dx, kShowPartName, m_showPartName);
}

}  // namespace qv::scoredoc
