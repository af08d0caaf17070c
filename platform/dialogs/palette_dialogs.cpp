/*
 * Shows one small number dialog in three forms: multiple-measure rest, time signature and rhythmic
 * group. AppRunPaletteValueDialog picks the form from a palette symbol and carries the values in
 * and out. The template id chosen there then decides the captions, whether there is a second
 * field, and the limits that the spin arrows and the input check apply.
 */
#include "platform/dialogs/palette_dialogs.h"

#include "platform/ui/controls.h"

namespace qv {

namespace {

constexpr int kMultiMeasureRest = 16431, kFreeTimeSignature = 16497, kCustomGroup = 16503;

// The arrows and the check can differ: for a time signature the arrows stop at 64, but a typed 200
// is accepted because it lies within 1 to 255.
struct Limits {
  int spinLow, spinHigh;
  // Values outside these are refused with the range message: a count of no
  // measures, a signature part that no record byte holds, a denominator of 0.
  int low, high;
};
Limits LimitsOf(UINT templateId) {
  switch (templateId) {
    case CPaletteValueDlg::kMeasureRest:
      return {1, 127, 1, 127};
    case CPaletteValueDlg::kTimeSignature:
      return {1, 64, 1, 255};
    default:
      return {1, 64, 1, 64};
  }
}

void RegisterTemplates() {
  // One lookup stands for all three templates, as they are registered together below.
  if (FindDialogTemplate(CPaletteValueDlg::kMeasureRest) != nullptr) return;
  using D = CPaletteValueDlg;
  // Makes one row of label, edit and spin. The order counts: with UDS_AUTOBUDDY a spin attaches to
  // the control just before it, so the edit must directly precede it.
  const auto field = [](int edit, int spin, const char* label, int top) {
    const int bottom = top + 12;
    return std::vector<DlgControl>{
        {0, CtrlKind::Static, label, {7, top + 2, 62, bottom}},
        {edit, CtrlKind::Edit, "", {64, top, 100, bottom}, ES_NUMBER | WS_TABSTOP},
        {spin, CtrlKind::Spin, "", {100, top, 110, bottom}, UDS_SETBUDDYINT | UDS_AUTOBUDDY}};
  };
  const auto dialog = [&](const char* caption, const char* first, const char* second) {
    DlgTemplate t{caption, {176, second ? 52 : 36}, {}};
    const std::vector<DlgControl> firstRow = field(D::kFirstEdit, D::kFirstSpin, first, 9);
    t.controls.insert(t.controls.end(), firstRow.begin(), firstRow.end());
    if (second) {
      const std::vector<DlgControl> secondRow = field(D::kSecondEdit, D::kSecondSpin, second, 27);
      t.controls.insert(t.controls.end(), secondRow.begin(), secondRow.end());
    }
    t.controls.insert(t.controls.end(), {{IDOK, CtrlKind::DefButton, "OK", {119, 7, 169, 21}, WS_TABSTOP},
                                         {IDCANCEL, CtrlKind::Button, "Cancel", {119, 25, 169, 39}, WS_TABSTOP}});
    return t;
  };
  RegisterDialogTemplate(D::kMeasureRest, dialog("Multiple-measure Rest", "Measure &Count:", nullptr));
  RegisterDialogTemplate(D::kTimeSignature, dialog("Time Signature", "&Numerator:", "&Denominator:"));
  RegisterDialogTemplate(D::kRhythmicGroup, dialog("Rhythmic Groups", "&Divisions", "&Value"));
}

}  // namespace

CPaletteValueDlg::CPaletteValueDlg(UINT templateId, int first, int second, CWnd* parent)
    : CDialog(templateId, parent), m_first(first), m_second(second) {
  RegisterTemplates();
}

BOOL CPaletteValueDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  const Limits l = LimitsOf(m_templateId);
  // A form with one field has no second spin, and dynamic_cast of a null pointer gives null, so
  // that id is passed over.
  for (int id : {kFirstSpin, kSecondSpin})
    if (auto* spin = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(id))) spin->SetRange(l.spinLow, l.spinHigh);
  return TRUE;
}

// Each limit check follows the transfer of its own field, because it tests the member that the
// transfer has just filled.
void CPaletteValueDlg::DoDataExchange(CDataExchange* dx) {
  const Limits l = LimitsOf(m_templateId);
  DDX_Text(dx, kFirstEdit, m_first);
  DDV_MinMaxInt(dx, m_first, l.low, l.high);
  if (!HasSecond()) return;
  DDX_Text(dx, kSecondEdit, m_second);
  DDV_MinMaxInt(dx, m_second, l.low, l.high);
}

bool AppRunPaletteValueDialog(int symbolId, int& first, int& second, CWnd* parent) {
  UINT templateId = 0;
  if (symbolId == kMultiMeasureRest) templateId = CPaletteValueDlg::kMeasureRest;
  if (symbolId == kFreeTimeSignature) templateId = CPaletteValueDlg::kTimeSignature;
  if (symbolId == kCustomGroup) templateId = CPaletteValueDlg::kRhythmicGroup;
  // Symbols without a form report false, just as Cancel does, and leave the caller's values alone.
  if (templateId == 0) return false;
  CPaletteValueDlg dlg(templateId, first, second, parent);
  if (dlg.DoModal() != IDOK) return false;
  first = dlg.First();
  // For a rest the caller's second value stays untouched.
  if (dlg.HasSecond()) second = dlg.Second();
  return true;
}

}  // namespace qv
