/*
 * Builds two modal dialogs that ask whether and how to unify a score, and turns their controls
 * into plain members for the caller to read after DoModal. Each constructor registers both
 * templates, so they exist before a dialog is shown. The after-recognition dialog holds its answer
 * as bits in choice, prepared in OnInitDialog and rewritten in OnOK. Unify Score passes its
 * members through DoDataExchange and enables its radios according to the check boxes.
 */
#include "pagescan/unify_dialogs.h"

#include "platform/ui/controls.h"

namespace qv::pagescan {

// WS_GROUP starts a group that runs to the next control carrying it, so moving a flag or
// reordering radios changes which ones exclude each other and the indexes DDX_Radio yields.
void UnifyDialogsRegisterTemplates() {
  using K = CtrlKind;
  RegisterDialogTemplate(kDlgUnifyAfterRecognition,
                         {"Unify after recognition",
                          {220, 100},
                          {{0, K::Static, "Do you want to Unify all key and time signatures", {8, 8, 212, 18}},
                           {0, K::Static, "based on the topmost staffline of each system?", {8, 20, 212, 30}},
                           {kIdUnifyYes, K::Radio, "Yes", {8, 38, 60, 50}, WS_GROUP},
                           {kIdUnifyNo, K::Radio, "No", {64, 38, 116, 50}},
                           {kIdUnifyNotAgain, K::CheckBox, "Don't show this window again", {8, 56, 212, 68}, WS_GROUP},
                           {IDOK, K::DefButton, "OK", {104, 80, 154, 94}},
                           {IDCANCEL, K::Button, "Cancel", {160, 80, 212, 94}}}});
  // The key radios go in tab order, first system before topmost staff,
  // though the topmost staff is drawn above.
  RegisterDialogTemplate(
      kDlgUnifyScore,
      {"Unify Score",
       {240, 150},
       {{kIdUnifyKeyTime, K::CheckBox, "Unify &Key and Time", {8, 6, 200, 18}},
        {0, K::GroupBox, "", {8, 20, 232, 58}},
        {kIdUnifyKeyFirstSystem, K::Radio, "Based on key signatures found in 1st system.", {16, 42, 228, 54}, WS_GROUP},
        {kIdUnifyKeyTopStaff, K::Radio, "Based on topmost staffline of each system.", {16, 28, 228, 40}},
        {kIdUnifyClefs, K::CheckBox, "Unify &Clefs", {8, 62, 200, 74}, WS_GROUP},
        {0, K::GroupBox, "", {8, 76, 232, 114}},
        {kIdUnifyClefFirstMeasure, K::Radio, "Based on &1st measure of each system", {16, 84, 228, 96}, WS_GROUP},
        {kIdUnifyClefEveryMeasure, K::Radio, "&Parse every measure", {16, 98, 228, 110}},
        {kIdUnifyRests, K::CheckBox, "Insert Empty &Rests", {8, 118, 120, 130}, WS_GROUP},
        {IDOK, K::DefButton, "OK", {128, 132, 178, 146}},
        {IDCANCEL, K::Button, "Cancel", {184, 132, 232, 146}}}});
}

CUnifyAfterRecognitionDlg::CUnifyAfterRecognitionDlg(CWnd* parent) : CDialog(kDlgUnifyAfterRecognition, parent) {
  UnifyDialogsRegisterTemplates();
}

BOOL CUnifyAfterRecognitionDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Only the kUnifyYes bit picks the radio, so 0 and kUnifyAskAgain alone both open on No.
  CheckRadioButton(kIdUnifyYes, kIdUnifyNo, (choice & kUnifyYes) ? kIdUnifyYes : kIdUnifyNo);
  // Cancel leaves the question to be asked again.
  choice |= kUnifyAskAgain;
  return TRUE;
}

void CUnifyAfterRecognitionDlg::OnOK() {
  if (IsDlgButtonChecked(kIdUnifyYes)) choice = kUnifyYes | kUnifyAskAgain;
  else if (IsDlgButtonChecked(kIdUnifyNo)) choice = kUnifyAskAgain;
  // This must follow the radio branches, which set the ask-again bit afresh. The mask keeps just
  // the answer: 3 becomes 1 and 2 becomes 0.
  if (IsDlgButtonChecked(kIdUnifyNotAgain)) choice &= kUnifyYes;
  EndDialog(IDOK);
}

CUnifyScoreDlg::CUnifyScoreDlg(CWnd* parent) : CDialog(kDlgUnifyScore, parent) {
  UnifyDialogsRegisterTemplates();
  MapCommand(kIdUnifyKeyTime, [this] { UpdateBasisStates(); });
  MapCommand(kIdUnifyClefs, [this] { UpdateBasisStates(); });
}

BOOL CUnifyScoreDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // The base call has to come first, since it loads the check boxes whose state is read here.
  UpdateBasisStates();
  return TRUE;
}

void CUnifyScoreDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Check(dx, kIdUnifyKeyTime, unifyKeyAndTime);
  DDX_Check(dx, kIdUnifyClefs, unifyClefs);
  // DDX_Radio takes the first radio of the group and exchanges a zero-based index, so the template
  // order must match the basis constants: first system 0, topmost staff 1.
  DDX_Radio(dx, kIdUnifyKeyFirstSystem, keyTimeBasis);
  DDX_Radio(dx, kIdUnifyClefFirstMeasure, clefBasis);
  DDX_Check(dx, kIdUnifyRests, insertEmptyRests);
}

void CUnifyScoreDlg::UpdateBasisStates() {
  const std::pair<int, int> groups[] = {{kIdUnifyKeyTime, kIdUnifyKeyFirstSystem},
                                        {kIdUnifyKeyTime, kIdUnifyKeyTopStaff},
                                        {kIdUnifyClefs, kIdUnifyClefFirstMeasure},
                                        {kIdUnifyClefs, kIdUnifyClefEveryMeasure}};
  // Each radio is paired with the box that governs it. Disabling one does not uncheck it, so the
  // chosen basis survives the box being cleared and ticked again.
  for (const auto& [box, radio] : groups)
    if (CWnd* w = GetDlgItem(radio)) w->EnableWindow(IsDlgButtonChecked(box) ? TRUE : FALSE);
}

}  // namespace qv::pagescan
