/*
 * Runs four modal dialogs for MIDI editing: note percentages, measure settings, drum mapping and
 * device choice. Each constructor registers its template, OnInitDialog fills the controls from the
 * dialog's public fields or model, and OnOK brings the result back for the caller to read. Number
 * edits go through the rules in midi_dialog_rules, with a flag that tells the program's own text
 * changes from the user's. The measure dialog sends clicks through the setters of `values` and
 * redraws the dependent controls from it. The drum map control turns mouse input into calls on its
 * model and paints from that model.
 */
#include "midi/views/midi_dialogs.h"

#include <algorithm>
#include <climits>
#include <string>

#include <QLabel>

#include "midi/playback/output_device.h"
#include "midi/views/drum_kit.h"
#include "midi/views/pickers.h"
#include "platform/gdi/cdc.h"
#include "platform/gdi/fonts.h"
#include "platform/ui/controls.h"
#include "platform/ui/system.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window_dc.h"

namespace qv::midviews {

namespace {

using qv::gdi::Rgb;

// A starting limit for the percentage bars, not a hard one: CNumberEditBar::Show widens the range
// when a larger value is given.
constexpr int kPercentMax = 200;
constexpr int kPercentLine = 1, kPercentPage = 10;
constexpr int kTempoMin = 20, kTempoMax = 300;
constexpr int kNumeratorCount = 32;
constexpr const char* kDrumSetIncomplete = "Drum set is not completed.\nDo you want to finish assignment anyway?";
constexpr qv::gdi::ColorRef kMapBack = Rgb(255, 255, 255), kLinkColour = Rgb(0, 0, 0), kHighlight = Rgb(0, 0, 255);
constexpr qv::gdi::ColorRef kStaffInk = Rgb(0, 0, 0);
constexpr int kLabelPoints = 9;
// Both row tables index model.Positions(). Draw places each line at the vertical middle of that
// position's rectangle, so every index here must exist in the model.
constexpr int kStaffLineRows[] = {8, 10, 12, 14, 16};
constexpr int kLedgerRows[] = {0, 2, 4, 6, 18, 20, 22, 24};
// Draw shortens a ledger line by the full 40 on the left but by a quarter, 10, on the right.
constexpr int kLedgerInset = 40;

// Called from the constructor's body, after the CDialog base has been given the template id, so
// the template is in place before the dialog is opened. The ids from kLeft to kRight must stay
// consecutive, because OnInitDialog and OnOK compute the side as an offset from kLeft.
void RegisterVelocityDuration() {
  using D = CVelocityDurationDlg;
  RegisterDialogTemplate(D::kTemplate, {"Velocity and Duration",
                                        {200, 118},
                                        {{-1, CtrlKind::Static, "&Velocity (%):", {7, 9, 60, 19}},
                                         {D::kVelocityEdit, CtrlKind::Edit, "", {62, 7, 96, 19}, ES_NUMBER},
                                         {D::kVelocityBar, CtrlKind::HScrollBar, "", {100, 8, 193, 18}},
                                         {-1, CtrlKind::Static, "&Duration (%):", {7, 29, 60, 39}},
                                         {D::kDurationEdit, CtrlKind::Edit, "", {62, 27, 96, 39}, ES_NUMBER},
                                         {D::kDurationBar, CtrlKind::HScrollBar, "", {100, 28, 193, 38}},
                                         {-1, CtrlKind::GroupBox, "Fixed point", {7, 48, 193, 76}},
                                         {D::kLeft, CtrlKind::Radio, "&Left", {14, 59, 64, 71}, WS_GROUP},
                                         {D::kCenter, CtrlKind::Radio, "&Center", {74, 59, 124, 71}},
                                         {D::kRight, CtrlKind::Radio, "&Right", {134, 59, 184, 71}},
                                         {IDOK, CtrlKind::DefButton, "OK", {86, 94, 136, 108}},
                                         {IDCANCEL, CtrlKind::Button, "Cancel", {143, 94, 193, 108}}}});
}

// A spin with UDS_SETBUDDYINT writes its position into its buddy edit as text, which is why the
// dialog reads these numbers from the edits and not from the spins. WS_GROUP on the first radio
// button of a set starts a new group, keeping major/minor apart from the jump kinds.
void RegisterMeasureSettings() {
  using D = CMeasureSettingsDlg;
  RegisterDialogTemplate(D::kTemplate,
                         {"Measure Settings",
                          {350, 250},
                          {{-1, CtrlKind::GroupBox, "Tempo and signatures", {7, 4, 175, 102}},
                           {-1, CtrlKind::Static, "Tempo:", {14, 18, 50, 28}},
                           {D::kTempoEdit, CtrlKind::Edit, "", {52, 16, 84, 28}, ES_NUMBER},
                           {D::kTempoBar, CtrlKind::HScrollBar, "", {88, 17, 168, 27}},
                           {-1, CtrlKind::Static, "Time:", {14, 36, 50, 46}},
                           {D::kNumerator, CtrlKind::ComboDropList, "", {52, 34, 84, 47}},
                           {-1, CtrlKind::Static, "/", {88, 36, 94, 46}},
                           {D::kDenominator, CtrlKind::ComboDropList, "", {96, 34, 128, 47}},
                           {-1, CtrlKind::Static, "Key:", {14, 54, 50, 64}},
                           {D::kKey, CtrlKind::ComboDropList, "", {52, 52, 168, 65}},
                           {D::kMajor, CtrlKind::Radio, "Major", {52, 70, 100, 80}, WS_GROUP},
                           {D::kMinor, CtrlKind::Radio, "Minor", {104, 70, 150, 80}},
                           {D::kPunchIn, CtrlKind::CheckBox, "Punch in", {14, 86, 84, 96}},
                           {D::kPunchOut, CtrlKind::CheckBox, "Punch out", {90, 86, 168, 96}},
                           {-1, CtrlKind::GroupBox, "Repeat", {7, 106, 175, 154}},
                           {D::kRepeatFirst, CtrlKind::CheckBox, "1st Measure of Repeat", {14, 116, 168, 126}},
                           {D::kRepeatLast, CtrlKind::CheckBox, "Last Measure of Repeat", {14, 128, 168, 138}},
                           {-1, CtrlKind::Static, "Number of Passes:", {14, 141, 100, 151}},
                           {D::kPassesEdit, CtrlKind::Edit, "", {104, 139, 134, 151}, ES_NUMBER},
                           {D::kPassesSpin, CtrlKind::Spin, "", {134, 139, 144, 151}, UDS_SETBUDDYINT},
                           {-1, CtrlKind::GroupBox, "Ending", {7, 158, 175, 226}},
                           {D::kEndingFirst, CtrlKind::CheckBox, "1st Measure of Ending", {14, 168, 168, 178}},
                           {D::kEndingLast, CtrlKind::CheckBox, "Last Measure of Ending", {14, 180, 168, 190}},
                           {-1, CtrlKind::Static, "Play on Passes:", {14, 196, 80, 206}},
                           {D::kEndingList, CtrlKind::ListBox, "", {84, 192, 168, 222}, LBS_MULTIPLESEL},
                           {-1, CtrlKind::GroupBox, "Marks", {182, 4, 343, 30}},
                           {D::kFine, CtrlKind::CheckBox, "Fine", {189, 15, 229, 25}},
                           {D::kSegno, CtrlKind::CheckBox, "Segno", {235, 15, 281, 25}},
                           {D::kCoda, CtrlKind::CheckBox, "Coda", {287, 15, 333, 25}},
                           {-1, CtrlKind::GroupBox, "Jump", {182, 34, 343, 226}},
                           {D::kJump, CtrlKind::CheckBox, "Jump", {189, 45, 235, 55}},
                           {D::kOnPass, CtrlKind::CheckBox, "on pass", {239, 45, 289, 55}},
                           {D::kOnPassEdit, CtrlKind::Edit, "", {291, 43, 319, 55}, ES_NUMBER},
                           {D::kOnPassSpin, CtrlKind::Spin, "", {319, 43, 329, 55}, UDS_SETBUDDYINT},
                           {D::kDaCapo, CtrlKind::Radio, "d. c.", {189, 64, 245, 74}, WS_GROUP},
                           {D::kDalSegno, CtrlKind::Radio, "d. s.", {189, 78, 245, 88}},
                           {D::kDaCoda, CtrlKind::Radio, "d. coda", {189, 92, 245, 102}},
                           {D::kToMeasure, CtrlKind::Radio, "to Meas.", {189, 106, 245, 116}},
                           {D::kToMeasureEdit, CtrlKind::Edit, "", {249, 104, 285, 116}, ES_NUMBER},
                           {D::kToMeasureSpin, CtrlKind::Spin, "", {285, 104, 295, 116}, UDS_SETBUDDYINT},
                           {D::kAlFine, CtrlKind::CheckBox, "al fine", {249, 64, 315, 74}},
                           {D::kAlSegno, CtrlKind::CheckBox, "al segno", {249, 78, 315, 88}},
                           {D::kAlCoda, CtrlKind::CheckBox, "al coda", {249, 92, 315, 102}},
                           {IDOK, CtrlKind::DefButton, "OK", {236, 232, 286, 246}},
                           {IDCANCEL, CtrlKind::Button, "Cancel", {293, 232, 343, 246}}}});
}

// Both lists allow multiple selection because each result is a bit mask that may name several
// devices.
void RegisterMidiDevices() {
  using D = CMidiDevicesDlg;
  RegisterDialogTemplate(D::kTemplate, {"Midi devices",
                                        {300, 150},
                                        {{-1, CtrlKind::Static, "MIDI &Input:", {7, 7, 146, 17}},
                                         {D::kInputs, CtrlKind::ListBox, "", {7, 19, 146, 124}, LBS_MULTIPLESEL},
                                         {-1, CtrlKind::Static, "MIDI &Output:", {154, 7, 293, 17}},
                                         {D::kOutputs, CtrlKind::ListBox, "", {154, 19, 293, 124}, LBS_MULTIPLESEL},
                                         {IDOK, CtrlKind::DefButton, "OK", {188, 130, 238, 144}},
                                         {IDCANCEL, CtrlKind::Button, "Cancel", {243, 130, 293, 144}}}});
}

// The kMap entry only reserves a place; DoDataExchange ties the CDrumMapCtrl to it. The doubled
// ampersand in the hint shows as a single one.
void RegisterDrumSet() {
  using D = CDrumSetDlg;
  RegisterDialogTemplate(
      D::kTemplate, {"Drum Set",
                     {314, 262},
                     {{D::kMap, CtrlKind::Custom, "", {7, 7, 307, 237}},
                      {D::kHint,
                       CtrlKind::Static,
                       "Drag && drop to reconnect. Right click on the linestaff to delete link. Shift+click to sound.",
                       {7, 240, 180, 258}},
                      {D::kDefault, CtrlKind::Button, "Default", {186, 242, 224, 256}},
                      {IDOK, CtrlKind::DefButton, "OK", {228, 242, 266, 256}},
                      {IDCANCEL, CtrlKind::Button, "Cancel", {270, 242, 307, 256}}}});
}

}  // namespace

// ---- shared by the dialogs ----

void DlgRefuseEdit(CDialog& dlg, int id) {
  // Undo takes back the refused typing. Where the undo buffer was emptied after the program set
  // the text, there is nothing older to return to. Selecting everything lets the next key replace
  // the text. The undo is itself a text change, so a caller that listens to EN_CHANGE may be
  // entered again.
  if (auto* edit = dynamic_cast<CEdit*>(dlg.GetDlgItem(id))) {
    if (edit->CanUndo()) edit->Undo();
    MessageBeep(MB_ICONHAND);
    edit->SetSel(0, -1);
  }
}

void DlgEnable(CDialog& dlg, int id, bool on) {
  if (CWnd* w = dlg.GetDlgItem(id)) w->EnableWindow(on ? TRUE : FALSE);
}

// ---- number edit with a bar ----

void CNumberEditBar::Attach() {
  // The handlers capture `this`, so the object must live as long as the dialog's notifications;
  // the dialogs hold it as a member. Typing is checked at each change, the number is taken when
  // the focus leaves, and gaining the focus selects the text for overtyping.
  m_dlg.MapNotify(EN_CHANGE, m_edit, [this] { Typed(); });
  m_dlg.MapNotify(EN_KILLFOCUS, m_edit, [this] { Left(); });
  m_dlg.MapNotify(EN_SETFOCUS, m_edit, [this] {
    if (auto* e = dynamic_cast<CEdit*>(m_dlg.GetDlgItem(m_edit))) e->SetSel(0, -1);
  });
}

// The null test matters: without it a null `bar` would match when the dialog has no such control.
bool CNumberEditBar::OwnsBar(const CWnd* bar) const { return bar && bar == m_dlg.GetDlgItem(m_bar); }

void CNumberEditBar::Show(int value) {
  // A percentage is at least 1, unless 0 has a meaning of its own there.
  const bool percent = m_percent && (value != 0 || m_nonZero);
  // The percentage branch can change both value and range: 250 against 0..200 widens the range to
  // 0..250 and stays 250. The other branch leaves the range alone and cuts the value to it. Either
  // way m_range is final before it goes to the bar below.
  m_value = percent ? ShowPercentValue(value, m_range) : std::clamp(value, m_range.min, m_range.max);
  if (auto* bar = dynamic_cast<CScrollBar*>(m_dlg.GetDlgItem(m_bar))) {
    bar->SetScrollRange(m_range.min, m_range.max);
    bar->SetScrollPos(m_value);
  }
  // Setting the text raises EN_CHANGE, and the flag makes Typed ignore it. Emptying the undo
  // buffer afterwards makes the shown value the oldest text that a later refusal can return to.
  m_showing = true;
  m_dlg.SetDlgItemInt(m_edit, m_value);
  if (auto* e = dynamic_cast<CEdit*>(m_dlg.GetDlgItem(m_edit))) e->EmptyUndoBuffer();
  m_showing = false;
}

void CNumberEditBar::Scroll(unsigned code, int thumb, int line, int page) {
  // The step starts from m_value, the number last shown, and not from a text still being typed.
  // Going through Show keeps the edit, the bar and m_value in agreement.
  Show(ScrollValue(m_value, code, thumb, m_range, line, page));
}

void CNumberEditBar::Typed() {
  if (m_showing) return;
  // This checks the text but stores nothing; m_value changes later, when Left or TakeText passes
  // the number to Show.
  if (!AcceptTypedNumber(m_dlg.GetDlgItemText(m_edit), m_nonZero)) Refuse();
}

void CNumberEditBar::Left() {
  if (m_showing) return;
  // The upper limit is left open because Show deals with large values by widening or clamping. A 0
  // is readable here too; where 0 is not allowed, Show turns it into 1. An empty text gives no
  // number and is refused.
  if (const std::optional<int> v = AcceptLeftNumber(m_dlg.GetDlgItemText(m_edit), 0, INT_MAX)) Show(*v);
  else Refuse();
}

void CNumberEditBar::TakeText() {
  // Used when OK is chosen: the Enter key can press OK without taking the focus from the edit, so
  // Left may not have run. An unreadable text falls back to the last shown value, with no beep and
  // without keeping the dialog open.
  if (const std::optional<int> v = AcceptLeftNumber(m_dlg.GetDlgItemText(m_edit), 0, INT_MAX)) Show(*v);
  else Show(m_value);
}

void CNumberEditBar::Refuse() {
  // The undo inside DlgRefuseEdit changes the text and would call Typed again; the flag stops that
  // second round.
  m_showing = true;
  DlgRefuseEdit(m_dlg, m_edit);
  m_showing = false;
}

// ---- Velocity and Duration ----

CVelocityDurationDlg::CVelocityDurationDlg(CWnd* parent)
    : CDialog(kTemplate, parent),
      // 0 % leaves the velocities as they are.
      m_velocity(*this, kVelocityEdit, kVelocityBar, {0, kPercentMax}, false, true),
      m_duration(*this, kDurationEdit, kDurationBar, {0, kPercentMax}, true, true) {
  RegisterVelocityDuration();
}

BOOL CVelocityDurationDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_velocity.Attach();
  m_duration.Attach();
  m_velocity.Show(velocityPercent);
  m_duration.Show(durationPercent);
  // fixedSide counts 0 left, 1 center, 2 right. The clamp keeps a value outside that span from
  // addressing a control that is not one of the three buttons.
  CheckRadioButton(kLeft, kRight, kLeft + std::clamp(fixedSide, 0, 2));
  return TRUE;
}

void CVelocityDurationDlg::OnHScroll(UINT code, UINT pos, CWnd* bar) {
  // Both bars report to this one handler, so the sender decides which pair moves. `pos` matters
  // for the thumb codes; the other codes are worked out from the current value.
  if (m_velocity.OwnsBar(bar)) m_velocity.Scroll(code, static_cast<int>(pos), kPercentLine, kPercentPage);
  else if (m_duration.OwnsBar(bar)) m_duration.Scroll(code, static_cast<int>(pos), kPercentLine, kPercentPage);
}

void CVelocityDurationDlg::OnOK() {
  // The texts are taken first because Value() gives the number last shown, which may be older than
  // what the edit holds.
  m_velocity.TakeText();
  m_duration.TakeText();
  velocityPercent = m_velocity.Value();
  durationPercent = m_duration.Value();
  // If none of the three buttons is checked, fixedSide keeps the value it came with.
  for (int id = kLeft; id <= kRight; ++id)
    if (IsDlgButtonChecked(id) == BST_CHECKED) fixedSide = id - kLeft;
  CDialog::OnOK();
}

// ---- Measure Settings ----

CMeasureSettingsDlg::CMeasureSettingsDlg(CWnd* parent)
    : CDialog(kTemplate, parent), m_tempo(*this, kTempoEdit, kTempoBar, {kTempoMin, kTempoMax}, true, true) {
  RegisterMeasureSettings();
}

BOOL CMeasureSettingsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // While this is set, OnCommand does not act on clicks and the edit handlers return early, so
  // filling the controls cannot change `values`. It is cleared at the very end.
  m_updating = true;
  if (auto* c = dynamic_cast<CComboBox*>(GetDlgItem(kNumerator))) {
    // The row order is the meaning of numeratorIndex: row 0 is 1, so index 3 stands for 4. OnOK
    // stores the row number back without converting it.
    for (int n = 1; n <= kNumeratorCount; ++n) c->AddString(std::to_string(n));
    c->SetCurSel(values.numeratorIndex);
  }
  if (auto* c = dynamic_cast<CComboBox*>(GetDlgItem(kDenominator))) {
    // Row p holds 2 to the power p, so denominatorIndex 2 shows 4 and 3 shows 8.
    for (int p = 0; p < kDenominatorCount; ++p) c->AddString(std::to_string(1 << p));
    c->SetCurSel(values.denominatorIndex);
  }
  if (auto* c = dynamic_cast<CComboBox*>(GetDlgItem(kKey))) {
    for (const std::string& k : PickerKeyNameItems("No Key Signature")) c->AddString(k);
    c->SetCurSel(values.keyIndex);
  }
  // A `minor` of -1 leaves both buttons unchecked, and OnOK then leaves the -1 in place unless the
  // user picks one.
  if (values.minor >= 0) CheckRadioButton(kMajor, kMinor, kMajor + values.minor);
  // The jump boxes are not listed here because UpdateJumpControls sets them together with their
  // enabled state.
  const std::pair<int, bool> checks[] = {
      {kPunchIn, values.punchIn},
      {kPunchOut, values.punchOut},
      {kFine, values.fine},
      {kSegno, values.segno},
      {kCoda, values.coda},
      {kRepeatFirst, values.repeatFirst},
      {kRepeatLast, values.repeatLast},
      {kEndingFirst, values.endingFirst},
      {kEndingLast, values.endingLast},
  };
  for (const auto& [id, on] : checks) CheckDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED);
  for (const auto& [spin, low, high] : {std::tuple{kOnPassSpin, 1, MeasureSettings::kMaxOnPass},
                                        {kToMeasureSpin, 0, MeasureSettings::kMaxMeasure},
                                        {kPassesSpin, 1, MeasureSettings::kMaxPasses}})
    if (auto* s = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(spin))) s->SetRange(low, high);
  m_tempo.Attach();
  m_tempo.Show(values.tempo);
  // The caller may have filled the fields one by one, so the dependent ones are brought into line
  // before they are shown. With the jump off, for example, the default toMeasure of 1 becomes -1
  // and its edit stays blank.
  values.UpdateJump();
  UpdateJumpControls();
  UpdatePasses();
  UpdateEndingList();
  for (const auto& [edit, min, max] : {std::tuple{kOnPassEdit, 1, MeasureSettings::kMaxOnPass},
                                       {kToMeasureEdit, 1, MeasureSettings::kMaxMeasure},
                                       {kPassesEdit, 1, MeasureSettings::kMaxPasses}}) {
    // The init-captures copy the loop's structured bindings into the handler, which runs long
    // after the loop has ended. A blank text passes while typing.
    MapNotify(EN_CHANGE, edit, [this, edit = edit] {
      if (!m_updating && !AcceptTypedNumber(GetDlgItemText(edit), false)) DlgRefuseEdit(*this, edit);
    });
    // The pointer leads straight into this dialog's `values`, so a number accepted on leaving the
    // edit is stored there at once, without going through a setter.
    int* value = edit == kOnPassEdit      ? &values.onPassNumber
                 : edit == kToMeasureEdit ? &values.toMeasure
                                          : &values.passes;
    MapNotify(EN_KILLFOCUS, edit,
              [this, edit = edit, min = min, max = max, value] { NumberLeft(edit, min, max, *value); });
  }
  m_updating = false;
  return TRUE;
}

void CMeasureSettingsDlg::NumberLeft(int edit, int min, int max, int& value) {
  if (m_updating) return;
  // Leaving the edit is the first point where the range counts: while typing, a 7 in the "on pass"
  // edit is just a digit, but here it falls outside 1..5. An accepted number also empties the undo
  // buffer, so a later refusal cannot go back past it.
  if (const std::optional<int> v = AcceptLeftNumber(GetDlgItemText(edit), min, max)) {
    value = *v;
    if (auto* e = dynamic_cast<CEdit*>(GetDlgItem(edit))) e->EmptyUndoBuffer();
    return;
  }
  DlgRefuseEdit(*this, edit);
  // Nothing to undo to: the edit shows the value it holds again.
  if (!AcceptLeftNumber(GetDlgItemText(edit), min, max)) {
    // The flag keeps the EN_CHANGE of this rewrite from being checked as typing. If the held value
    // lies outside the range as well, the edit is left blank.
    m_updating = true;
    SetDlgItemText(edit, value >= min && value <= max ? std::to_string(value) : std::string());
    m_updating = false;
  }
}

void CMeasureSettingsDlg::ShowNumber(int edit, int spin, int value, int min, int max) {
  // A value outside the range means that the setting does not apply, so the edit is blanked and
  // disabled along with its spin. That covers 0 for the pass numbers and -1 for toMeasure.
  const bool inside = value >= min && value <= max;
  m_updating = true;
  SetDlgItemText(edit, inside ? std::to_string(value) : std::string());
  m_updating = false;
  DlgEnable(*this, edit, inside);
  DlgEnable(*this, spin, inside);
}

void CMeasureSettingsDlg::UpdateJumpControls() {
  const MeasureSettings& v = values;
  CheckDlgButton(kJump, v.jump ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kOnPass, v.onPass ? BST_CHECKED : BST_UNCHECKED);
  DlgEnable(*this, kOnPass, v.jump);
  ShowNumber(kOnPassEdit, kOnPassSpin, v.onPassNumber, 1, MeasureSettings::kMaxOnPass);
  const int kinds[] = {kDaCapo, kDalSegno, kDaCoda, kToMeasure};
  // The index is compared with jumpKind, so the order of `kinds` must follow the constants kDaCapo
  // = 0 to kToMeasure = 3. The buttons are set one at a time so that a kind of -1 can leave all
  // four unchecked.
  for (int i = 0; i < 4; ++i) {
    DlgEnable(*this, kinds[i], v.jump);
    CheckDlgButton(kinds[i], v.jumpKind == i ? BST_CHECKED : BST_UNCHECKED);
  }
  DlgEnable(*this, kAlFine, v.AlFineEnabled());
  DlgEnable(*this, kAlSegno, v.AlSegnoEnabled());
  DlgEnable(*this, kAlCoda, v.AlCodaEnabled());
  CheckDlgButton(kAlFine, v.alFine ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kAlSegno, v.alSegno ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kAlCoda, v.alCoda ? BST_CHECKED : BST_UNCHECKED);
  ShowNumber(kToMeasureEdit, kToMeasureSpin, v.toMeasure, 0, MeasureSettings::kMaxMeasure);
}

void CMeasureSettingsDlg::UpdatePasses() {
  // SetRepeatFirst puts passes to 0 when the repeat is turned off, which blanks the edit, and to 2
  // when it is turned on without a number.
  ShowNumber(kPassesEdit, kPassesSpin, values.passes, 1, MeasureSettings::kMaxPasses);
}

void CMeasureSettingsDlg::UpdateEndingList() {
  auto* list = dynamic_cast<CListBox*>(GetDlgItem(kEndingList));
  if (!list) return;
  // The rows are rebuilt from scratch each time, so repeated calls do not add them twice. With the
  // ending off the list stays empty, while endingPasses keeps its bits for when it is turned on
  // again.
  list->ResetContent();
  if (values.endingFirst) {
    for (int i = 0; i < MeasureSettings::kEndingPassCount; ++i) {
      list->AddString(std::to_string(i + 1));
      // Bit i stands for pass i + 1, so an endingPasses of 5, binary 101, selects passes 1 and 3.
      // The shift binds tighter than the &.
      if (values.endingPasses >> i & 1) list->SetSel(i, TRUE);
    }
  }
  list->EnableWindow(values.endingFirst ? TRUE : FALSE);
}

BOOL CMeasureSettingsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  // WM_COMMAND packs the control id in the low word and the notification code in the high word.
  const int id = static_cast<int>(wParam & 0xFFFF);
  const unsigned code = static_cast<unsigned>(wParam >> 16);
  const bool checked = IsDlgButtonChecked(id) == BST_CHECKED;
  if (code == BN_CLICKED && !m_updating) {
    switch (id) {
      case kRepeatFirst:
        // The repeat and ending boxes each affect a single group of controls, so these two cases
        // return at once and skip the jump refresh below.
        values.SetRepeatFirst(checked);
        UpdatePasses();
        return TRUE;
      case kEndingFirst:
        values.SetEndingFirst(checked);
        UpdateEndingList();
        return TRUE;
      case kJump:
        values.SetJump(checked);
        break;
      case kOnPass:
        values.SetOnPass(checked);
        break;
      case kDaCapo:
        values.SetJumpKind(MeasureSettings::kDaCapo);
        break;
      case kDalSegno:
        values.SetJumpKind(MeasureSettings::kDalSegno);
        break;
      case kDaCoda:
        values.SetJumpKind(MeasureSettings::kDaCoda);
        break;
      case kToMeasure:
        values.SetJumpKind(MeasureSettings::kToMeasure);
        break;
      case kAlFine:
        values.SetAlFine(checked);
        break;
      case kAlSegno:
        values.SetAlSegno(checked);
        break;
      case kAlCoda:
        values.SetAlCoda(checked);
        break;
      default:
        return CDialog::OnCommand(wParam, lParam);
    }
    // One click can change several jump fields: choosing "to Meas." also clears and disables the
    // three "al" boxes. Redrawing the whole group from `values` shows whatever the setter decided,
    // even where it differs from the click.
    UpdateJumpControls();
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

void CMeasureSettingsDlg::OnHScroll(UINT code, UINT pos, CWnd* bar) {
  if (m_tempo.OwnsBar(bar)) m_tempo.Scroll(code, static_cast<int>(pos), 1, kPercentPage);
}

void CMeasureSettingsDlg::OnOK() {
  m_tempo.TakeText();
  values.tempo = m_tempo.Value();
  // A number that does not apply has a blank edit, for which AcceptLeftNumber returns nothing, so
  // its field keeps the 0 or -1 set by the rules.
  for (const auto& [edit, value] : {std::pair{kOnPassEdit, &values.onPassNumber},
                                    {kToMeasureEdit, &values.toMeasure},
                                    {kPassesEdit, &values.passes}})
    if (const std::optional<int> v = AcceptLeftNumber(GetDlgItemText(edit), 0, INT_MAX)) *value = *v;
  if (auto* list = dynamic_cast<CListBox*>(GetDlgItem(kEndingList)); list && values.endingFirst) {
    // The mask is built anew from the selection, with a cap of 32 rows because it has 32 bits.
    // When the ending is off this block is skipped, since the list is empty then and would wipe
    // the stored passes.
    values.endingPasses = 0;
    for (int i = 0; i < std::min(list->GetCount(), 32); ++i)
      if (list->GetSel(i) > 0) values.endingPasses |= 1u << i;
  }
  // GetCurSel gives -1 when no row is chosen, the same value these index fields use for no choice.
  if (auto* c = dynamic_cast<CComboBox*>(GetDlgItem(kNumerator))) values.numeratorIndex = c->GetCurSel();
  if (auto* c = dynamic_cast<CComboBox*>(GetDlgItem(kDenominator))) values.denominatorIndex = c->GetCurSel();
  if (auto* c = dynamic_cast<CComboBox*>(GetDlgItem(kKey))) values.keyIndex = c->GetCurSel();
  if (IsDlgButtonChecked(kMajor) == BST_CHECKED) values.minor = 0;
  if (IsDlgButtonChecked(kMinor) == BST_CHECKED) values.minor = 1;
  const auto on = [this](int id) { return IsDlgButtonChecked(id) == BST_CHECKED; };
  // No rule depends on these boxes, so they are read just once, here. The repeat, ending and jump
  // boxes handled in OnCommand are already in `values`.
  values.punchIn = on(kPunchIn);
  values.punchOut = on(kPunchOut);
  values.fine = on(kFine);
  values.segno = on(kSegno);
  values.coda = on(kCoda);
  values.repeatLast = on(kRepeatLast);
  values.endingLast = on(kEndingLast);
  CDialog::OnOK();
}

// ---- Drum Set ----

qv::gdi::Point CDrumMapCtrl::Origin() const {
  CRect client;
  GetClientRect(&client);
  // Centers the picture: a client area 40 wider than the picture gives a left margin of 20. In a
  // smaller area the margin stays 0, so the top left corner remains visible and the rest is cut
  // off.
  return {std::max((client.Width() - kDrumPictureWidth) / 2, 0),
          std::max((client.Height() - kDrumPictureHeight) / 2, 0)};
}

qv::gdi::Point CDrumMapCtrl::ToPicture(CPoint p) const {
  const qv::gdi::Point o = Origin();
  // The model works in picture coordinates, so mouse points lose the margin here, and Draw adds
  // the same origin back to whatever it takes from the model.
  return {p.x - o.x, p.y - o.y};
}

void CDrumMapCtrl::OnPaint() {
  CPaintDC dc(this);
  Draw(dc);
}

void CDrumMapCtrl::Draw(CDC& dc) {
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect({0, 0, client.Width(), client.Height()}, kMapBack);
  const qv::gdi::Point o = Origin();
  qv::gdi::DcStateGuard keep(dc);
  // The staff: five lines through positions 8 to 16, short ledger lines
  // above and below.
  const qv::gdi::Rect staff = model.StaffRect();
  dc.SelectPen(qv::gdi::Pen{qv::gdi::PenStyle::Solid, 1, kStaffInk});
  const auto rowY = [&](int row) {
    const qv::gdi::Rect& r = model.Positions()[static_cast<std::size_t>(row)].rect;
    return o.y + (r.top + r.bottom) / 2;
  };
  for (int row : kStaffLineRows) {
    dc.MoveTo(o.x + staff.left, rowY(row));
    dc.LineTo(o.x + staff.right, rowY(row));
  }
  for (int row : kLedgerRows) {
    dc.MoveTo(o.x + staff.left + kLedgerInset, rowY(row));
    dc.LineTo(o.x + staff.right - kLedgerInset / 4, rowY(row));
  }
  qv::gdi::LogFont font;
  font.faceName = "Arial";
  // Converts points to pixels at 96 per inch: 9 * 96 / 72 is 12. The minus sign asks for the
  // character height instead of the cell height.
  font.height = -(kLabelPoints * 96 / 72);
  dc.SelectFont(font);
  dc.SetBkMode(qv::gdi::TRANSPARENT);
  const DrumMapItem* source = model.DragSource();
  const DrumMapItem* target = model.DragTarget();
  for (const DrumMapItem& label : model.Labels()) {
    // Labels are matched by address, so the loop must go over references to the model's own items;
    // a copy would never compare equal.
    const bool lit = &label == source || &label == target;
    dc.SetTextColor(lit ? kHighlight : kStaffInk);
    // points[0] is where a link meets the label. If it lies right of the middle, the name is
    // aligned to the right edge, so the text ends next to its line: in a rectangle from 100 to
    // 200, a point at 200 aligns right.
    const bool rightAligned = label.points[0].x > (label.rect.left + label.rect.right) / 2;
    dc.SetTextAlign(rightAligned ? qv::gdi::TA_RIGHT | qv::gdi::TA_TOP : qv::gdi::TA_LEFT | qv::gdi::TA_TOP);
    const std::string name = VdkDrumName(label.key);
    const int textHeight = dc.GetTextExtent(name).cy;
    const int y = o.y + (label.rect.top + label.rect.bottom - textHeight) / 2;
    dc.TextOut(o.x + (rightAligned ? label.rect.right : label.rect.left), y, name);
  }
  for (const DrumMapItem* lit : {source, target})
    if (lit && lit->position) {
      // The frame is drawn for staff positions alone, as labels are lit by their text colour. The
      // rectangle is copied before it is moved, leaving the model's own one untouched.
      qv::gdi::Rect r = lit->rect;
      r.Offset(o.x, o.y);
      dc.SelectPen(qv::gdi::Pen{qv::gdi::PenStyle::Solid, 1, kHighlight});
      dc.SelectBrush(qv::gdi::Brush::Hollow());
      dc.Rectangle(r);
    }
  dc.SelectPen(qv::gdi::Pen{qv::gdi::PenStyle::Solid, 1, kLinkColour});
  for (int p = 0; p < kDrumPositions; ++p) {
    qv::gdi::Point a, b;
    // LinkEnds fills both points and returns false for a position that has no line to draw.
    if (!model.LinkEnds(p, a, b)) continue;
    dc.MoveTo(o.x + a.x, o.y + a.y);
    dc.LineTo(o.x + b.x, o.y + b.y);
  }
  // A drag may start at either end, so the pair is first sorted into label and position. This line
  // comes last and lies over the existing links.
  if (source && target) {
    const DrumMapItem* label = source->position ? target : source;
    const DrumMapItem* position = source->position ? source : target;
    const qv::gdi::Point from = label->points[0];
    // The line goes to the side of the position that is horizontally nearer to the label. With the
    // label at x 300 and ends at 100 and 260, the distances are 200 and 40, so points[1] is used;
    // a tie takes points[0].
    const qv::gdi::Point to = std::abs(position->points[0].x - from.x) <= std::abs(position->points[1].x - from.x)
                                  ? position->points[0]
                                  : position->points[1];
    dc.SelectPen(qv::gdi::Pen{qv::gdi::PenStyle::Solid, 1, kHighlight});
    dc.MoveTo(o.x + from.x, o.y + from.y);
    dc.LineTo(o.x + to.x, o.y + to.y);
  }
}

void CDrumMapCtrl::Sound(const DrumMapItem* item) {
  // A key of 0 stands for silence, so passing null stops the note. Staying on the same key returns
  // early and does not strike it again; on a change the old note is silenced before the new one
  // starts.
  const int key = item ? item->key : 0;
  if (key == m_sounding) return;
  if (m_sounding) playback::PlaySilenceNoteNow(kDrumChannelIndex, m_sounding);
  m_sounding = key;
  if (key) playback::PlaySoundNoteNow(kDrumChannelIndex, key, kDrumVelocity);
}

void CDrumMapCtrl::OnLButtonDown(UINT flags, CPoint point) {
  // The capture keeps moves and the button release coming when the pointer leaves the control.
  // Taking the focus is what lets OnKillFocus end the drag later.
  SetCapture();
  SetFocus();
  const qv::gdi::Point p = ToPicture(point);
  if (flags & MK_SHIFT) Sound(model.HitTest(p));
  model.BeginDrag(p);
  Invalidate();
}

void CDrumMapCtrl::OnMouseMove(UINT flags, CPoint point) {
  const qv::gdi::Point p = ToPicture(point);
  // This comes before the drag test, so sliding with Shift held plays the items passed over even
  // when nothing is being dragged.
  if ((flags & MK_LBUTTON) && (flags & MK_SHIFT)) Sound(model.HitTest(p));
  if (!model.DragSource()) return;
  // The old target is remembered because repainting is needed only when the highlighted item
  // changes, not on every mouse move.
  const DrumMapItem* before = model.DragTarget();
  model.MoveDrag(p);
  if (model.DragTarget() != before) Invalidate();
}

void CDrumMapCtrl::OnLButtonUp(UINT, CPoint) {
  model.EndDrag();
  Sound(nullptr);
  if (GetCapture() == this) ReleaseCapture();
  Invalidate();
}

void CDrumMapCtrl::OnKillFocus(CWnd*) {
  // Another window took the keys: the drag and its sound end there.
  if (GetCapture() == this) ReleaseCapture();
  model.CancelDrag();
  Sound(nullptr);
  Invalidate();
}

void CDrumMapCtrl::OnRButtonDown(UINT, CPoint point) {
  model.RightClick(ToPicture(point));
  Invalidate();
}

// The map control is made with the dialog object rather than with its window, so the model can be
// prepared through Model() before the dialog opens.
CDrumSetDlg::CDrumSetDlg(const DrumMap& map, CWnd* parent)
    : CDialog(kTemplate, parent), m_ctrl(std::make_unique<CDrumMapCtrl>(map)) {
  RegisterDrumSet();
  MapCommand(kDefault, [this] {
    m_ctrl->model.SetDefault();
    m_ctrl->Invalidate();
  });
}

CDrumSetDlg::~CDrumSetDlg() = default;

const DrumMap& CDrumSetDlg::GetKeyMap() const { return m_ctrl->model.Map(); }
CDrumMapModel& CDrumSetDlg::Model() { return m_ctrl->model; }

// ---- Midi devices ----

CMidiDevicesDlg::CMidiDevicesDlg(CWnd* parent) : CDialog(kTemplate, parent) { RegisterMidiDevices(); }

BOOL CMidiDevicesDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  const std::pair<int, const std::vector<std::string>*> lists[] = {{kInputs, &inputNames}, {kOutputs, &outputNames}};
  for (const auto& [id, names] : lists) {
    auto* list = dynamic_cast<CListBox*>(GetDlgItem(id));
    const std::uint32_t mask = id == kInputs ? inputMask : outputMask;
    // The count is capped at kMaxDevices, so names beyond that are not listed.
    const int count = std::min(static_cast<int>(names->size()), kMaxDevices);
    for (int i = 0; i < count; ++i) {
      const int at = list->AddString((*names)[static_cast<std::size_t>(i)]);
      // The device index travels with the row, so OnOK sets the right bit even if the list places
      // rows in another order than they were added.
      list->SetItemData(at, static_cast<std::uintptr_t>(i));
      list->SetSel(at, (mask >> i & 1) ? TRUE : FALSE);
    }
  }
  // Run once by hand so that an incoming mask of 0 also ends up with an output selected. The
  // inputs have no such rule and may stay empty.
  OutputsChanged();
  MapNotify(LBN_SELCHANGE, kOutputs, [this] { OutputsChanged(); });
  return TRUE;
}

// Some output is always chosen: with none, the first (the built-in
// synthesizer). The first plays alone, as the player reads the mask, so
// choosing it with others leaves it alone.
void CMidiDevicesDlg::OutputsChanged() {
  auto* list = dynamic_cast<CListBox*>(GetDlgItem(kOutputs));
  if (list->GetCount() == 0) return;
  if (list->GetSelCount() == 0) list->SetSel(0, TRUE);
  // An incoming mask of 5 selects rows 0 and 2; row 0 wins and row 2 is cleared. Without row 0,
  // several outputs may stay selected.
  if (list->GetSelCount() >= 2 && list->GetSel(0) > 0)
    for (int i = 1; i < list->GetCount(); ++i) list->SetSel(i, FALSE);
}

void CMidiDevicesDlg::OnOK() {
  // Each mask is cleared and rebuilt from the selected rows: item data 3 sets bit 3, value 8. The
  // & keeps the shift count below kMaxDevices.
  for (const auto& [id, mask] : {std::pair{kInputs, &inputMask}, std::pair{kOutputs, &outputMask}}) {
    auto* list = dynamic_cast<CListBox*>(GetDlgItem(id));
    *mask = 0;
    for (int i = 0; i < list->GetCount(); ++i)
      if (list->GetSel(i) > 0) *mask |= 1u << (list->GetItemData(i) & (kMaxDevices - 1));
  }
  CDialog::OnOK();
}

void CDrumSetDlg::DoDataExchange(CDataExchange* dx) { DDX_Control(dx, kMap, *m_ctrl); }

BOOL CDrumSetDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // The hint runs over two lines of its box.
  if (CWnd* hint = GetDlgItem(kHint))
    if (auto* label = qobject_cast<QLabel*>(hint->GetWidget())) label->setWordWrap(true);
  return TRUE;
}

void CDrumSetDlg::OnOK() {
  // The question appears only for an incomplete map. Answering No returns before the base OnOK, so
  // the dialog stays open with the assignments made so far.
  if (!m_ctrl->model.IsComplete() && AfxMessageBox(kDrumSetIncomplete, MB_YESNO | MB_ICONQUESTION) == IDNO) return;
  CDialog::OnOK();
}

}  // namespace qv::midviews
