/*
 * Lets the user change how single marks play back: a dialog splits packed playback bytes into
 * controls and packs them again on OK, and an edit function writes the result into the score. The
 * edit functions here check the record, run the dialog, open an edit bracket, look the record up
 * again, write, close the bracket and then refresh the performance. The default bytes handed to a
 * dialog lie in the caller's settings block and are changed in place. Clicks arrive through the
 * inserter registered at the end, which picks the editor by the record that was hit.
 */
#include "scoredoc/properties_dialogs.h"

#include <algorithm>

#include "notation/draw/metronome_marks.h"
#include "notation/edit/note_playback.h"
#include "notation/edit/palette_dispatch.h"
#include "notation/metrics/staff_access.h"
#include "notation/record_fields.h"
#include "platform/dialogs/palette_dialogs.h"
#include "platform/ui/controls.h"
#include "score/store/records.h"
#include "score/store/records/tuplet.h"
#include "score/store/store_services.h"
#include "scoredoc/mark_dialogs.h"

namespace qv::scoredoc {

using namespace qv::notation;

namespace dlg {

// A control the dialog lacks is skipped, so callers may pass ids without checking them first;
// Enable below does the same.
void Show(CDialog& d, int id, bool on) {
  if (CWnd* w = d.GetDlgItem(id)) w->ShowWindow(on ? SW_SHOW : SW_HIDE);
}
void Enable(CDialog& d, int id, bool on) {
  if (CWnd* w = d.GetDlgItem(id)) w->EnableWindow(on ? TRUE : FALSE);
}
// Null when the control is missing or is no slider, which the callers here test before they use
// it.
CSliderCtrl* Slider(CDialog& d, int id) { return dynamic_cast<CSliderCtrl*>(d.GetDlgItem(id)); }

// With `whole` set, the score is converted to MIDI afresh if a performance link exists; the
// refresh through NotePlayback runs in either case. Without a store there is nothing to do.
void UpdatePerformance(notation::CScoreEditor& editor, bool whole) {
  ScoreStore* store = editor.GetStore();
  if (!store) return;
  if (PerformanceLink* link = StoPerformanceLink(); link && whole) link->ConvertScoreToMidi(store);
  if (notation::NotePlayback* playback = notation::NotaNotePlayback()) playback->UpdateMidiForNote(store, 0);
}

}  // namespace dlg

using dlg::Enable;
using dlg::Show;
using dlg::Slider;
using dlg::UpdatePerformance;

namespace {

// Does nothing once the template is known, so each new dialog can call it. The ids given here are
// the ones the handlers look up, and the three radio ids must stay consecutive for
// CheckRadioButton.
void RegisterTrillTemplate() {
  if (FindDialogTemplate(CTrillPropDlg::kTemplate) != nullptr) return;
  using D = CTrillPropDlg;
  RegisterDialogTemplate(
      D::kTemplate,
      {"Trill Properties",
       {250, 150},
       {{D::kFixedDuration, CtrlKind::Radio, "Fixed duration", {7, 7, 160, 17}, WS_GROUP | WS_TABSTOP},
        {D::kVariableDuration, CtrlKind::Radio, "Variable duration", {7, 19, 160, 29}},
        {D::kFixedDivisions, CtrlKind::Radio, "Fixed number of divisions", {7, 31, 160, 41}},
        {D::kValueLabel, CtrlKind::Static, "Permutation value", {7, 48, 80, 57}},
        {D::kValueText, CtrlKind::Edit, "", {84, 46, 110, 58}, ES_READONLY},
        {D::kSlider, CtrlKind::Slider, "", {7, 60, 160, 74}, WS_TABSTOP},
        {D::kApplyToAll, CtrlKind::CheckBox, "Apply this settings to all trills", {7, 80, 240, 90}, WS_TABSTOP},
        {D::kSaveAsDefault,
         CtrlKind::CheckBox,
         "Apply these settings in for all future files?",
         {7, 93, 240, 103},
         WS_TABSTOP},
        {D::kBackToDefault, CtrlKind::Button, "Back to default", {7, 110, 90, 124}, WS_TABSTOP},
        {D::kResetDefaults, CtrlKind::Button, "Reset Defaults", {95, 110, 178, 124}, WS_TABSTOP},
        {IDOK, CtrlKind::DefButton, "OK", {185, 7, 243, 21}, WS_TABSTOP},
        {IDCANCEL, CtrlKind::Button, "Cancel", {185, 25, 243, 39}, WS_TABSTOP}}});
}

// What changes on the shared page from tab to tab; the index into the table is the kind of
// playback value, not the position of the tab.
struct TabTexts {
  const char* title;
  const char* description;
  const char* dontUse;
  const char* applyToAll;
};
// The order must match the kind numbers: the first four rows go with the four articulation bytes
// and the last with the beam side. The beam row has two empty texts because ShowTab hides both
// check boxes there.
constexpr TabTexts kTabTexts[kStemPlayKinds] = {
    {"Staccato", "Shorten note duration of associated note.", "Do not shorten note duration.",
     "Apply these settings in to all staccatos."},
    {"Tenuto", "Lengthen note duration of associated note.", "Do not lengthen note duration.",
     "Apply these settings in to all tenutos."},
    {"Fermata", "Reduce tempo for the duration of associated note.", "Do not reduce tempo.",
     "Apply these settings in to all fermatas."},
    {"Accents", "Increase velocity of associated note.", "Do not increase velocity.",
     "Apply these settings in to all accents."},
    {"Beam", "Side on which the split beam continues.", "", ""},
};

// One page serves all tabs. The beam's radio buttons start at the same place as the slider (12,
// 42), so ShowTab must hide one set whenever it shows the other.
void RegisterStemTemplate() {
  if (FindDialogTemplate(CStemPropDlg::kTemplate) != nullptr) return;
  using D = CStemPropDlg;
  RegisterDialogTemplate(D::kTemplate,
                         {"Note Properties",
                          {260, 170},
                          {{D::kTabs, CtrlKind::Tab, "", {7, 7, 253, 22}, WS_TABSTOP},
                           {D::kDescription, CtrlKind::Static, "", {12, 28, 250, 38}},
                           {D::kSlider, CtrlKind::Slider, "", {12, 42, 170, 56}, WS_TABSTOP},
                           {D::kValueText, CtrlKind::Edit, "", {175, 43, 200, 55}, ES_READONLY},
                           {D::kPercent, CtrlKind::Static, "%", {203, 45, 215, 55}},
                           {D::kLeftBeam, CtrlKind::Radio, "Left beam", {12, 42, 100, 52}, WS_GROUP | WS_TABSTOP},
                           {D::kRightBeam, CtrlKind::Radio, "Right beam", {12, 55, 100, 65}},
                           {D::kDontUse, CtrlKind::CheckBox, "", {12, 70, 250, 80}, WS_TABSTOP},
                           {D::kApplyToAll, CtrlKind::CheckBox, "", {12, 83, 250, 93}, WS_TABSTOP},
                           {D::kForFutureFiles,
                            CtrlKind::CheckBox,
                            "Apply these settings in for all future files.",
                            {12, 96, 250, 106},
                            WS_TABSTOP},
                           {D::kBackToDefault, CtrlKind::Button, "Back to default", {12, 112, 95, 126}, WS_TABSTOP},
                           {D::kResetDefaults, CtrlKind::Button, "Reset defaults", {100, 112, 183, 126}, WS_TABSTOP},
                           {IDOK, CtrlKind::DefButton, "OK", {140, 148, 195, 162}, WS_TABSTOP},
                           {IDCANCEL, CtrlKind::Button, "Cancel", {200, 148, 253, 162}, WS_TABSTOP}}});
}

}  // namespace

// ---- Trill Properties ----

CTrillPropDlg::CTrillPropDlg(std::uint8_t* defaultSetting, CWnd* parent)
    : CDialog(kTemplate, parent), m_default(defaultSetting) {
  // The base class has been given nothing but the template's number so far, so registering in the
  // constructor body is early enough for DoModal.
  RegisterTrillTemplate();
}

// The value is taken as it stands, even outside the slider's range; WriteControls limits what is
// shown and OnOK limits what is stored.
void CTrillPropDlg::Load(std::uint8_t setting) {
  m_mode = TrillModeOf(setting);
  m_value = TrillValueOf(setting);
}

BOOL CTrillPropDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // The range has to be in place before WriteControls sets the position, or the thumb would be
  // placed against the wrong scale.
  if (CSliderCtrl* s = Slider(*this, kSlider)) s->SetRange(kTrillMinValue, kTrillMaxValue);
  WriteControls();
  return TRUE;
}

// Brings the members up to date with the screen. It must run before a handler calls WriteControls,
// which would otherwise put old member values over what the user has just set.
void CTrillPropDlg::ReadControls() {
  if (CSliderCtrl* s = Slider(*this, kSlider)) m_value = s->GetPos();
  // With neither of the two tested radio buttons checked, the mode falls to variable duration.
  m_mode = IsDlgButtonChecked(kFixedDuration)    ? kTrillFixedDuration
           : IsDlgButtonChecked(kFixedDivisions) ? kTrillFixedDivisions
                                                 : kTrillVariableDuration;
  m_saveAsDefault = IsDlgButtonChecked(kSaveAsDefault) != 0;
  m_applyToAll = IsDlgButtonChecked(kApplyToAll) != 0;
}

void CTrillPropDlg::WriteControls() {
  // A value outside the slider (0 or 33..63 from a damaged byte) shows at its nearest end.
  const int shown = std::clamp(m_value, kTrillMinValue, kTrillMaxValue);
  if (CSliderCtrl* s = Slider(*this, kSlider)) s->SetPos(shown);
  SetDlgItemInt(kValueText, shown);
  // Relies on the modes being numbered in the order of the radio ids: mode 1 checks 1179 + 1 =
  // 1180, Variable duration.
  CheckRadioButton(kFixedDuration, kFixedDivisions, kFixedDuration + m_mode);
  CheckDlgButton(kSaveAsDefault, m_saveAsDefault ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kApplyToAll, m_applyToAll ? BST_CHECKED : BST_UNCHECKED);
  // A fixed duration does not use the value, so its controls are greyed; the number itself is kept
  // and comes back into use when another mode is chosen.
  const bool valued = m_mode != kTrillFixedDuration;
  for (int id : {kSlider, kValueText, kValueLabel}) Enable(*this, id, valued);
}

// Just the number beside the slider follows the drag. m_value catches up at the next ReadControls.
void CTrillPropDlg::OnHScroll(UINT /*code*/, UINT /*pos*/, CWnd* bar) {
  if (auto* s = dynamic_cast<CSliderCtrl*>(bar); s && s->GetDlgCtrlID() == kSlider)
    SetDlgItemInt(kValueText, s->GetPos());
}

BOOL CTrillPropDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  // The low word of wParam is the control's id, the high word the notification code; anything but
  // a click goes to the base class.
  const int id = static_cast<int>(wParam & 0xFFFF);
  if ((wParam >> 16) != BN_CLICKED) return CDialog::OnCommand(wParam, lParam);
  switch (id) {
    case kFixedDuration:
    case kVariableDuration:
    case kFixedDivisions:
      // Reading first saves the slider position and the check boxes; writing back then greys or
      // enables the value controls for the new mode.
      ReadControls();
      WriteControls();
      return TRUE;
    case kBackToDefault:
      // ReadControls is called for the sake of the two check boxes, which stay as the user left
      // them; Load then replaces the mode and value just read. Without a document default the
      // factory byte is used.
      ReadControls();
      Load(m_default ? *m_default : kTrillFactory);
      WriteControls();
      return TRUE;
    case kResetDefaults:
      // Changes the document's default at once, not on OK, so Cancel does not bring the old one
      // back. The controls keep showing the present trill.
      if (m_default) *m_default = kTrillFactory;
      return TRUE;
    default:
      return CDialog::OnCommand(wParam, lParam);
  }
}

// The order matters: read the screen, limit the value, and then let Setting() pack the byte, so
// that the saved default and the byte the caller fetches afterwards are the same.
void CTrillPropDlg::OnOK() {
  ReadControls();
  m_value = std::clamp(m_value, kTrillMinValue, kTrillMaxValue);
  if (m_saveAsDefault && m_default) *m_default = Setting();
  EndDialog(IDOK);
}

// ---- Note Properties ----

CStemPropDlg::CStemPropDlg(std::uint8_t* defaults, CWnd* parent) : CDialog(kTemplate, parent), m_defaults(defaults) {
  // As with the trill dialog, the template must be known before DoModal builds the window.
  RegisterStemTemplate();
}

void CStemPropDlg::LoadFromStem(const std::uint8_t* stem) { m_play = NotaLoadStemPlayback(stem); }

void CStemPropDlg::StoreToStem(std::uint8_t* stem) const { NotaStoreStemPlayback(m_play, stem); }

// Relies on OnOK having packed the tabs into m_play.bytes. The playback bytes lie side by side in
// the stem in the order of the kinds, so kind 2 goes to kStemPlayFirst + 2; the beam side is left
// alone.
void CStemPropDlg::ApplyToStem(std::uint8_t* stem) const {
  for (const Tab& t : m_tabs)
    if (t.applyToAll && t.kind < kArticulationKinds)
      stem[kStemPlayFirst + static_cast<std::size_t>(t.kind)] = m_play.bytes[static_cast<std::size_t>(t.kind)];
}

// Decides in EditStemProperties between an edit of one staff and one of the whole store. The beam
// tab cannot cause the latter, as SaveTab leaves its flag unset.
bool CStemPropDlg::AnyApplyToAll() const {
  return std::any_of(m_tabs.begin(), m_tabs.end(), [](const Tab& t) { return t.applyToAll; });
}

// Makes a tab for each kind the stem has. Tabs are numbered without gaps, so the strip's index is
// also the index into m_tabs: a stem with staccato (0) and fermata (2) gets tabs 0 and 1, whose
// `kind` fields are 0 and 2.
BOOL CStemPropDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  auto* tabs = dynamic_cast<CTabCtrl*>(GetDlgItem(kTabs));
  m_tabs.clear();
  for (int kind = 0; kind < kStemPlayKinds; ++kind) {
    if (!m_play.present[static_cast<std::size_t>(kind)]) continue;
    Tab t;
    t.kind = kind;
    if (kind < kArticulationKinds) {
      const std::uint8_t b = m_play.bytes[static_cast<std::size_t>(kind)];
      const PercentRange r = StemPlayRange(kind);
      // A stored percentage outside the kind's range is pulled to the nearest end, so the slider
      // and the number beside it agree from the start.
      t.value = std::clamp(StemPlayPercent(kind, b), r.min, r.max);
      t.dontUse = (b & kPlayDontUse) != 0;
    }
    if (tabs) tabs->InsertItem(static_cast<int>(m_tabs.size()), kTabTexts[kind].title);
    m_tabs.push_back(t);
  }
  // ShowTab needs at least one tab to index, so an empty dialog closes itself as if cancelled.
  if (m_tabs.empty()) {
    EndDialog(IDCANCEL);
    return TRUE;
  }
  if (tabs) tabs->SetCurSel(0);
  ShowTab(0);
  return TRUE;
}

// Puts the controls back into the tab they belong to. It must run while m_current still names the
// tab on screen; before the first ShowTab that is -1 and there is nothing to save.
void CStemPropDlg::SaveTab() {
  if (m_current < 0) return;
  Tab& t = m_tabs[static_cast<std::size_t>(m_current)];
  // The beam side has no Tab field of its own; it goes straight into m_play, where StoreToStem
  // finds it.
  if (t.kind == kPlayBeam) {
    m_play.rightBeam = IsDlgButtonChecked(kRightBeam) != 0;
    return;
  }
  if (CSliderCtrl* s = Slider(*this, kSlider)) t.value = s->GetPos();
  t.dontUse = IsDlgButtonChecked(kDontUse) != 0;
  t.applyToAll = IsDlgButtonChecked(kApplyToAll) != 0;
  t.forFutureFiles = IsDlgButtonChecked(kForFutureFiles) != 0;
}

// Fills the page from m_tabs[index] and makes it current. Whatever the old tab showed is
// overwritten, so a caller that wants it kept calls SaveTab first. The index must be valid.
void CStemPropDlg::ShowTab(int index) {
  m_current = index;
  const Tab& t = m_tabs[static_cast<std::size_t>(index)];
  const TabTexts& texts = kTabTexts[t.kind];
  const bool beam = t.kind == kPlayBeam;
  SetDlgItemText(kDescription, texts.description);
  for (int id : {kSlider, kValueText, kPercent, kDontUse, kBackToDefault, kApplyToAll, kForFutureFiles, kResetDefaults})
    Show(*this, id, !beam);
  for (int id : {kLeftBeam, kRightBeam}) Show(*this, id, beam);
  if (beam) {
    CheckRadioButton(kLeftBeam, kRightBeam, m_play.rightBeam ? kRightBeam : kLeftBeam);
    return;
  }
  SetDlgItemText(kDontUse, texts.dontUse);
  SetDlgItemText(kApplyToAll, texts.applyToAll);
  const PercentRange r = StemPlayRange(t.kind);
  // Ranges differ between kinds, so the range is set anew on each switch, and before the position.
  if (CSliderCtrl* s = Slider(*this, kSlider)) {
    s->SetRange(r.min, r.max);
    s->SetPos(t.value);
  }
  SetDlgItemInt(kValueText, t.value);
  CheckDlgButton(kDontUse, t.dontUse ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kApplyToAll, t.applyToAll ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kForFutureFiles, t.forFutureFiles ? BST_CHECKED : BST_UNCHECKED);
  // While the effect is switched off its percentage is greyed but not lost: StemPlayByte still
  // receives it on OK.
  for (int id : {kSlider, kValueText, kPercent}) Enable(*this, id, !t.dontUse);
}

void CStemPropDlg::OnHScroll(UINT /*code*/, UINT /*pos*/, CWnd* bar) {
  if (auto* s = dynamic_cast<CSliderCtrl*>(bar); s && s->GetDlgCtrlID() == kSlider)
    SetDlgItemInt(kValueText, s->GetPos());
}

// Tab changes come as WM_NOTIFY from the tab control and are caught here; other messages go on to
// the base class.
LRESULT CStemPropDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY && lParam != 0) {
    const auto* nm = reinterpret_cast<const NMHDR*>(lParam);
    if (nm->idFrom == static_cast<UINT>(kTabs) && nm->code == TCN_SELCHANGE) {
      auto* tabs = dynamic_cast<CTabCtrl*>(GetDlgItem(kTabs));
      const int next = tabs ? tabs->GetCurSel() : -1;
      // By the time TCN_SELCHANGE arrives the strip already shows the new choice, while m_current
      // still names the old tab. That is what lets SaveTab store the old page before ShowTab
      // replaces it.
      if (next >= 0 && next < static_cast<int>(m_tabs.size()) && next != m_current) {
        SaveTab();
        ShowTab(next);
      }
      return 0;
    }
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

BOOL CStemPropDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = static_cast<int>(wParam & 0xFFFF);
  // Clicks that come before a tab is shown have no tab to act on and go to the base class.
  if ((wParam >> 16) != BN_CLICKED || m_current < 0) return CDialog::OnCommand(wParam, lParam);
  Tab& t = m_tabs[static_cast<std::size_t>(m_current)];
  const auto kind = static_cast<std::size_t>(t.kind);
  switch (id) {
    case kDontUse:
      // Stores the new check mark and draws the same tab again, which greys or enables the slider
      // and its number.
      SaveTab();
      ShowTab(m_current);
      return TRUE;
    case kBackToDefault:
      if (t.kind < kArticulationKinds) {
        // Saving first keeps the two "apply" check marks; the value and the check mark for not
        // using the effect are then replaced by the default's. `t` stays valid, since SaveTab
        // changes the tab in place.
        SaveTab();
        const std::uint8_t b = m_defaults ? m_defaults[kind] : kStemPlayFactory[kind];
        const PercentRange r = StemPlayRange(t.kind);
        t.value = std::clamp(StemPlayPercent(t.kind, b), r.min, r.max);
        t.dontUse = (b & kPlayDontUse) != 0;
        ShowTab(m_current);
      }
      return TRUE;
    case kResetDefaults:
      // Written to the document's defaults at once, for the current tab's kind alone; a later
      // Cancel leaves it so.
      if (m_defaults && t.kind < kArticulationKinds) m_defaults[kind] = kStemPlayFactory[kind];
      return TRUE;
    default:
      return CDialog::OnCommand(wParam, lParam);
  }
}

// The page on screen has not been saved yet, so SaveTab comes first. Then each articulation tab is
// packed into its byte, and those ticked for future files are copied to the document's defaults
// too.
void CStemPropDlg::OnOK() {
  SaveTab();
  for (const Tab& t : m_tabs) {
    if (t.kind >= kArticulationKinds) continue;
    const auto kind = static_cast<std::size_t>(t.kind);
    m_play.bytes[kind] = StemPlayByte(t.kind, t.value, t.dontUse);
    if (t.forFutureFiles && m_defaults) m_defaults[kind] = m_play.bytes[kind];
  }
  EndDialog(IDOK);
}

namespace {

// Null unless a record with the wanted tag is found at the offset in cursor 0's staff. Callers use
// it before the dialog and again inside the edit bracket, because a pointer from the first call
// may no longer hold.
std::uint8_t* RecordAt(notation::CScoreEditor& editor, int offset, RecordTag tag, std::size_t size) {
  std::uint8_t* r = StaffRecordView(editor.GetStore(), 0).At(offset, static_cast<int>(size));
  return r && StoTagIs(r, tag) ? r : nullptr;
}

}  // namespace

// The dialog works on its own copy of the bytes, so Cancel leaves the stem untouched. A stem
// without playback values shows no dialog at all.
int EditStemProperties(notation::CScoreEditor& editor, int offset, std::uint8_t* defaults) {
  const std::uint8_t* stem = RecordAt(editor, offset, kTagStem, field::kStemSize);
  if (!stem) return kPropsNothing;
  CStemPropDlg dlg(defaults);
  dlg.LoadFromStem(stem);
  if (!dlg.HasTabs() || dlg.DoModal() != IDOK) return kPropsNothing;
  const bool all = dlg.AnyApplyToAll();
  // The bracket must cover all that may be written: one staff for a single stem, the whole store
  // when other stems take the values too.
  editor.BeginEdit(all ? kEditWholeStore : kEditStaff);
  // The bracket may have moved the staff: find the record again.
  std::uint8_t* target = RecordAt(editor, offset, kTagStem, field::kStemSize);
  if (!target) {
    editor.EndEdit(false);
    return kPropsNothing;
  }
  dlg.StoreToStem(target);
  // The edited stem has received everything, beam side included; the walk over all stems copies
  // just the bytes whose tab was ticked "apply to all".
  if (all) NotaForEveryStem(editor.GetStore(), 3, [&](std::uint8_t* s) { dlg.ApplyToStem(s); });
  editor.EndEdit(true);
  UpdatePerformance(editor, all);
  // The velocities the controllers show may have changed.
  editor.NotifyControllerPosition(0, false);
  return all ? kPropsScore : kPropsObject;
}

// Follows the same steps as EditStemProperties for a single byte. The size asked for,
// kTrillSetting + 1, makes sure the setting byte itself lies within the record.
int EditTrillProperties(notation::CScoreEditor& editor, int offset, std::uint8_t* defaultSetting) {
  const std::uint8_t* trill = RecordAt(editor, offset, kTagTril, kTrillSetting + 1);
  if (!trill) return kPropsNothing;
  CTrillPropDlg dlg(defaultSetting);
  dlg.Load(trill[kTrillSetting]);
  if (dlg.DoModal() != IDOK) return kPropsNothing;
  const std::uint8_t setting = dlg.Setting();
  editor.BeginEdit(dlg.m_applyToAll ? kEditWholeStore : kEditStaff);
  std::uint8_t* target = RecordAt(editor, offset, kTagTril, kTrillSetting + 1);
  if (!target) {
    editor.EndEdit(false);
    return kPropsNothing;
  }
  target[kTrillSetting] = setting;
  if (dlg.m_applyToAll) NotaSetAllTrillSettings(editor.GetStore(), 3, setting);
  editor.EndEdit(true);
  UpdatePerformance(editor, dlg.m_applyToAll);
  return dlg.m_applyToAll ? kPropsScore : kPropsObject;
}

namespace {

// The stem a click on a chord, its stem or one of its notes means; -1 when none.
int StemOfRecord(const StaffRecordView& view, int offset) {
  const std::uint8_t* r = view.At(offset);
  if (!r) return -1;
  if (StoTagIs(r, kTagStem)) return offset;
  if (StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn)) {
    // A chord may list several stems; the first one stands for it.
    const std::vector<int> stems = view.StemsOf(offset);
    return stems.empty() ? -1 : stems.front();
  }
  if (!StoTagIs(r, kTagNote)) return -1;
  // A note is taken to belong to the last stem that precedes it in the staff's records: with stems
  // at 40 and 90, a note at 120 yields 90. A note with no stem before it yields -1.
  int stem = -1;
  for (int off = 0; off >= 0 && off < offset; off = view.Next(off))
    if (StoTagIs(view.At(off), kTagStem)) stem = off;
  return stem;
}

// The Rhythmic Groups dialog over a tuplet's ratio; its continuations in
// the staff take the new ratio too.
int EditTupletRatio(notation::CScoreEditor& editor, int offset) {
  const std::uint8_t* tuplet = RecordAt(editor, offset, kTagTupl, tupl_field::kSize);
  if (!tuplet) return kPropsNothing;
  int divisions = TupletView(tuplet).Number(), value = TupletView(tuplet).Replaced();
  // The dialog changes both numbers in place; when it is left without OK nothing has been written
  // yet and no bracket is open.
  if (!AppRunPaletteValueDialog(notation::palette::kCustomTuplet, divisions, value)) return kPropsNothing;
  editor.BeginEdit(kEditStaff);
  std::uint8_t* target = RecordAt(editor, offset, kTagTupl, tupl_field::kSize);
  if (!target) {
    editor.EndEdit(false);
    return kPropsNothing;
  }
  MutTupletView(target).SetRatio(divisions, value);
  const int id = TupletView(target).Id();
  const StaffRecordView view(editor.GetStore(), 0);
  // Continuations are separate records tied to their tuplet by its id, so the whole staff is
  // searched and each match gets the same two numbers.
  for (int off = 0; off >= 0; off = view.Next(off))
    if (std::uint8_t* cont = view.At(off, tupl_field::kContSize);
        cont && StoTagIs(cont, kTagTuplCont) && TupletContView(cont).Id() == id)
      MutTupletContView(cont).SetRatio(divisions, value);
  editor.EndEdit(true);
  UpdatePerformance(editor, false);
  return kPropsObject;
}

}  // namespace

void RegisterPropertiesEditor(std::function<std::uint8_t*()> settings) {
  NotaRegisterPaletteInserter(
      PaletteFamily::kProperties, [settings](CScoreEditor& editor, const PaletteAction& action) {
        // Asked anew at each click, so the defaults come from the settings block in force at that
        // moment.
        std::uint8_t* block = settings ? settings() : nullptr;
        Point p = action.Point();
        const int offset = editor.FindRecordAt(0, p);
        const StaffRecordView view(editor.GetStore(), 0);
        const std::uint8_t* r = view.At(offset);
        if (!r) return kToolNothing;
        int result = kPropsNothing;
        // The record's tag decides the dialog. The stem search comes last because it also accepts
        // chords and notes; a record none of the branches takes leaves the score unchanged.
        if (StoTagIs(r, kTagTemk))
          result = editor.MetronomeMarkEdit(edit_mode::kChange, action.Point()) == notation::metronome_marks::kTemkSet
                       ? kPropsObject
                       : kPropsNothing;
        else if (StoTagIs(r, kTagTupl)) result = EditTupletRatio(editor, offset);
        else if (StoTagIs(r, kTagTril))
          result = EditTrillProperties(editor, offset, block ? block + kTrillDefaultOffset : nullptr);
        else if (StoTagIs(r, kTagArpg))
          result = EditArpeggioProperties(editor, offset, block ? block + kArpeggioDefaultOffset : nullptr);
        else if (HasMarkPlayback(r)) result = EditMarkPlayback(editor, offset, block);
        else if (const int stem = StemOfRecord(view, offset); stem >= 0)
          result = EditStemProperties(editor, stem, block ? block + kArticulationDefaultsOffset : nullptr);
        // Translates the extent of the change into what has to be redrawn: the whole view after a
        // change to all, one staff after a single object.
        return result == kPropsScore ? kToolWholeView : result == kPropsObject ? kToolStaff : kToolNothing;
      });
}

}  // namespace qv::scoredoc
