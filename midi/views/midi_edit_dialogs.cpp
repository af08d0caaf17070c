/*
 * Builds and runs the dialogs for pasting, track properties, program changes, the metronome, file
 * settings, new views and selecting. Each constructor registers the dialog's template,
 * OnInitDialog fills the controls from the public values and maps the notifications, and OnOK
 * writes the controls back before the base class closes the dialog. In between, the edits are
 * checked while the user types, and the scroll bars step the edit beside them. Where a dialog has
 * m_showing, it is set while the code itself writes an edit, so that the change handlers don't
 * treat that text as typing.
 */
#include "midi/views/midi_edit_dialogs.h"
#include "midi/views/instrument_names.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "midi/model/mid_time.h"
#include "midi/views/midi_dialogs.h"
#include "midi/views/pickers.h"
#include "platform/core/midi_time.h"
#include "platform/ui/controls.h"
#include "platform/ui/system.h"
#include "platform/ui/win_app.h"

namespace qv::midviews {

namespace {

// Unsigned, as it is compared with the high word of wParam, which holds the notification code of a
// command.
constexpr unsigned kButtonClicked = BN_CLICKED;
constexpr int kMetronomeMax = MetronomeSettings::kMaxValue;
// The longest time text put into an edit, in characters. Paste Special also cuts the caller's
// start time text to it.
constexpr std::size_t kTimeTextMax = 39;
// The range the tempo bar starts with, not a hard limit: CNumberEditBar widens its range for a
// value beyond it.
constexpr int kFileTempoMin = 20, kFileTempoMax = 300, kFileTempoLine = 1, kFileTempoPage = 10;
// Choices offered in an editable combo box. File Settings hands back whatever text stands there,
// so the result need not be one of these.
constexpr const char* kTimeBases[] = {"48", "72", "96", "120", "144", "168", "192", "216", "240", "360", "384", "480"};
// The position of a name is the viewType value it stands for, so the order must follow the view
// type constants, with the karaoke view last.
constexpr const char* kViewTypeNames[] = {"Piano roll", "Event list", "Over view", "Karaoke view"};
// The number is padded to two places: 5 gives "Track  5 : <new track>" with two spaces before the
// 5.
constexpr const char* kNewTrackItem = "Track %2u : <new track>";
constexpr int kIdentificationItems = 4;

// The cast gives null when the control is of another class. Callers that use the result unchecked
// rely on their template having a combo box under that id.
CComboBox* Combo(CDialog& d, int id) { return dynamic_cast<CComboBox*>(d.GetDlgItem(id)); }
CListBox* List(CDialog& d, int id) { return dynamic_cast<CListBox*>(d.GetDlgItem(id)); }
// Only BST_CHECKED counts as on, so an indeterminate box would read as off.
bool Checked(const CDialog& d, int id) { return d.IsDlgButtonChecked(id) == BST_CHECKED; }
void Check(CDialog& d, int id, bool on) { d.CheckDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED); }
// Selects the whole text when the edit gets the focus, so that typing replaces it. The handler
// holds the dialog by reference and must not outlive it; the id is copied.
void SelectAllOnFocus(CDialog& d, int id) {
  d.MapNotify(EN_SETFOCUS, id, [&d, id] {
    if (auto* e = dynamic_cast<CEdit*>(d.GetDlgItem(id))) e->SetSel(0, -1);
  });
}
std::string TimeText(std::int64_t t) { return midi::MidFormatTime(t).substr(0, kTimeTextMax); }
// A line step of a vertical bar: up raises, down lowers.
int LineStep(UINT code) { return code == SB_LINEUP ? 1 : code == SB_LINEDOWN ? -1 : 0; }

// The Transpose label has an id of its own, where the other label has -1, because UpdateEnabled
// greys it together with its edit and bar. The Transpose edit has no ES_NUMBER style, since a
// minus sign must be typeable.
void RegisterTrackProperties() {
  using D = CTrackPropertiesDlg;
  RegisterDialogTemplate(D::kTemplate, {"Track Properties",
                                        {236, 100},
                                        {{-1, CtrlKind::Static, "N&ame:", {7, 9, 46, 19}},
                                         {D::kName, CtrlKind::Edit, "", {50, 7, 172, 19}},
                                         {D::kTransposeLabel, CtrlKind::Static, "&Transpose:", {7, 29, 46, 39}},
                                         {D::kTranspose, CtrlKind::Edit, "", {50, 27, 80, 39}},
                                         {D::kTransposeBar, CtrlKind::VScrollBar, "", {80, 27, 88, 39}},
                                         {D::kMuted, CtrlKind::CheckBox, "&Muted", {100, 28, 150, 38}},
                                         {D::kTempo, CtrlKind::CheckBox, "T&empo", {100, 44, 172, 54}},
                                         {D::kNewTrack, CtrlKind::Button, "&New Track", {7, 64, 62, 78}},
                                         {D::kDuplicateTrack, CtrlKind::Button, "D&uplicate Track", {66, 64, 130, 78}},
                                         {D::kDeleteTrack, CtrlKind::Button, "&Delete Track", {134, 64, 189, 78}},
                                         {D::kPianoRoll, CtrlKind::Button, "Piano &Roll", {7, 82, 62, 96}},
                                         {D::kEventList, CtrlKind::Button, "Event &List", {66, 82, 130, 96}},
                                         {IDOK, CtrlKind::DefButton, "OK", {180, 7, 229, 21}},
                                         {IDCANCEL, CtrlKind::Button, "Cancel", {180, 25, 229, 39}}}});
}

// Both combo boxes are drop-down lists without typing, so a choice is always a row number, which
// the dialog uses directly as channel and program.
void RegisterProgramChange() {
  using D = CProgramChangeDlg;
  RegisterDialogTemplate(D::kTemplate, {"Program Change",
                                        {230, 78},
                                        {{-1, CtrlKind::Static, "&Voice:", {7, 9, 50, 19}},
                                         {D::kVoice, CtrlKind::ComboDropList, "", {54, 7, 90, 20}},
                                         {-1, CtrlKind::Static, "&Instrument:", {7, 27, 52, 37}},
                                         {D::kInstrument, CtrlKind::ComboDropList, "", {54, 25, 170, 38}},
                                         {-1, CtrlKind::Static, "&Time:", {7, 45, 50, 55}},
                                         {D::kTime, CtrlKind::Edit, "", {54, 43, 112, 55}},
                                         {D::kTimeBar, CtrlKind::VScrollBar, "", {112, 43, 120, 55}},
                                         {IDOK, CtrlKind::DefButton, "OK", {176, 7, 223, 21}},
                                         {IDCANCEL, CtrlKind::Button, "Cancel", {176, 25, 223, 39}}}});
}

// The lead-in and the two volumes take digits only. Their three bars all report to OnVScroll,
// which tells them apart by control, so each bar needs its own id.
void RegisterMetronome() {
  using D = CMetronomeDlg;
  RegisterDialogTemplate(D::kTemplate, {"METRONOME SETTINGS",
                                        {262, 150},
                                        {{D::kMetronomeOn, CtrlKind::CheckBox, "Metronome On", {7, 7, 84, 17}},
                                         {D::kStepOn, CtrlKind::CheckBox, "Step On", {90, 7, 146, 17}},
                                         {D::kSynchroOn, CtrlKind::CheckBox, "Synchro On", {150, 7, 220, 17}},
                                         {-1, CtrlKind::Static, "MIDI Port", {7, 25, 60, 35}},
                                         {D::kPort, CtrlKind::ComboDropList, "", {62, 23, 212, 36}},
                                         {-1, CtrlKind::Static, "MIDI Channel", {7, 43, 60, 53}},
                                         {D::kChannel, CtrlKind::ComboDropList, "", {62, 41, 96, 54}},
                                         {-1, CtrlKind::Static, "Lead-in meas.:", {110, 43, 170, 53}},
                                         {D::kLeadIn, CtrlKind::Edit, "", {172, 41, 200, 53}, ES_NUMBER},
                                         {D::kLeadInBar, CtrlKind::VScrollBar, "", {200, 41, 208, 53}},
                                         {-1, CtrlKind::Static, "Pitch", {98, 63, 170, 71}},
                                         {-1, CtrlKind::Static, "Volume:", {176, 63, 220, 71}},
                                         {-1, CtrlKind::Static, "Primary Beat", {7, 74, 62, 84}},
                                         {D::kPrimaryOn, CtrlKind::CheckBox, "On", {64, 74, 94, 84}},
                                         {D::kPrimaryKey, CtrlKind::ComboDropList, "", {98, 72, 170, 85}},
                                         {D::kPrimaryVolume, CtrlKind::Edit, "", {176, 72, 204, 84}, ES_NUMBER},
                                         {D::kPrimaryBar, CtrlKind::VScrollBar, "", {204, 72, 212, 84}},
                                         {-1, CtrlKind::Static, "Secondary Beat", {7, 96, 62, 106}},
                                         {D::kSecondaryOn, CtrlKind::CheckBox, "On", {64, 96, 94, 106}},
                                         {D::kSecondaryKey, CtrlKind::ComboDropList, "", {98, 94, 170, 107}},
                                         {D::kSecondaryVolume, CtrlKind::Edit, "", {176, 94, 204, 106}, ES_NUMBER},
                                         {D::kSecondaryBar, CtrlKind::VScrollBar, "", {204, 94, 212, 106}},
                                         {IDOK, CtrlKind::DefButton, "OK", {152, 128, 202, 142}},
                                         {IDCANCEL, CtrlKind::Button, "Cancel", {206, 128, 255, 142}}}});
}

// The tempo bar is horizontal and so arrives in OnHScroll, unlike the bars of the other dialogs
// here. WS_GROUP on Major starts the radio group that Minor belongs to. Time Base is the one combo
// box here that accepts typed text.
void RegisterFileSettings() {
  using D = CFileSettingsDlg;
  RegisterDialogTemplate(D::kTemplate, {"File Settings",
                                        {220, 124},
                                        {{-1, CtrlKind::Static, "&Tempo:", {7, 9, 56, 19}},
                                         {D::kTempoEdit, CtrlKind::Edit, "", {60, 7, 90, 19}, ES_NUMBER},
                                         {D::kTempoBar, CtrlKind::HScrollBar, "", {94, 8, 160, 18}},
                                         {-1, CtrlKind::Static, "Time &Base:", {7, 27, 56, 37}},
                                         {D::kTimeBase, CtrlKind::ComboDropDown, "", {60, 25, 100, 38}},
                                         {-1, CtrlKind::Static, "Ti&me:", {7, 45, 56, 55}},
                                         {D::kNumerator, CtrlKind::ComboDropList, "", {60, 43, 90, 56}},
                                         {-1, CtrlKind::Static, "/", {93, 45, 98, 55}},
                                         {D::kDenominator, CtrlKind::ComboDropList, "", {100, 43, 130, 56}},
                                         {-1, CtrlKind::Static, "&Key:", {7, 63, 56, 73}},
                                         {D::kKey, CtrlKind::ComboDropList, "", {60, 61, 130, 74}},
                                         {D::kMajor, CtrlKind::Radio, "Ma&jor", {136, 62, 170, 72}, WS_GROUP},
                                         {D::kMinor, CtrlKind::Radio, "Mi&nor", {172, 62, 213, 72}},
                                         {-1, CtrlKind::Static, "&Instruments:", {7, 81, 56, 91}},
                                         {D::kIdentification, CtrlKind::ComboDropList, "", {60, 79, 130, 92}},
                                         {IDOK, CtrlKind::DefButton, "OK", {110, 104, 160, 118}},
                                         {IDCANCEL, CtrlKind::Button, "Cancel", {164, 104, 213, 118}}}});
}

// The track list allows a single selection, so Refill and OnOK can work with GetCurSel.
void RegisterNewView() {
  using D = CNewViewDlg;
  RegisterDialogTemplate(D::kTemplate, {"New View",
                                        {200, 120},
                                        {{-1, CtrlKind::Static, "&Type:", {7, 9, 40, 19}},
                                         {D::kType, CtrlKind::ComboDropList, "", {44, 7, 140, 20}},
                                         {-1, CtrlKind::Static, "T&rack:", {7, 27, 40, 37}},
                                         {D::kTracks, CtrlKind::ListBox, "", {44, 27, 140, 113}},
                                         {IDOK, CtrlKind::DefButton, "OK", {146, 7, 193, 21}},
                                         {IDCANCEL, CtrlKind::Button, "Cancel", {146, 25, 193, 39}}}});
}

// Both lists allow several selections, so the code reads them row by row with GetSel and not with
// GetCurSel.
void RegisterSelect() {
  using D = CSelectDlg;
  RegisterDialogTemplate(D::kTemplate, {"SELECT",
                                        {260, 156},
                                        {{-1, CtrlKind::Static, "&From:", {7, 9, 30, 19}},
                                         {D::kFrom, CtrlKind::Edit, "", {34, 7, 100, 19}},
                                         {D::kFromBar, CtrlKind::VScrollBar, "", {100, 7, 108, 19}},
                                         {-1, CtrlKind::Static, "&To:", {116, 9, 130, 19}},
                                         {D::kTo, CtrlKind::Edit, "", {134, 7, 200, 19}},
                                         {D::kToBar, CtrlKind::VScrollBar, "", {200, 7, 208, 19}},
                                         {D::kFull, CtrlKind::CheckBox, "F&ull", {214, 8, 253, 18}},
                                         {D::kAllTracks, CtrlKind::CheckBox, "All trac&ks", {7, 26, 120, 36}},
                                         {D::kTracks, CtrlKind::ListBox, "", {7, 38, 160, 130}, LBS_MULTIPLESEL},
                                         {D::kAllVoices, CtrlKind::CheckBox, "All &voices", {166, 26, 253, 36}},
                                         {D::kVoices, CtrlKind::ListBox, "", {166, 38, 253, 130}, LBS_MULTIPLESEL},
                                         {D::kAll, CtrlKind::Button, "&All", {7, 136, 57, 150}},
                                         {IDOK, CtrlKind::DefButton, "OK", {150, 136, 200, 150}},
                                         {IDCANCEL, CtrlKind::Button, "Cancel", {204, 136, 253, 150}}}});
}

// WS_GROUP on two of the radio buttons splits them into two independent choices: how to paste, and
// how the tracks are assigned. The ids from kNewTrack to kMakeRoom must be consecutive and in the
// order of the paste modes, because the code adds the mode to kNewTrack to find its button.
void RegisterPasteSpecial() {
  using D = CPasteSpecialDlg;
  RegisterDialogTemplate(D::kTemplate,
                         {"PASTE SPECIAL",
                          {236, 150},
                          {{D::kNewTrack, CtrlKind::Radio, "Create New Track and Paste", {7, 7, 150, 17}, WS_GROUP},
                           {D::kAdd, CtrlKind::Radio, "Add to existing events", {7, 21, 150, 31}},
                           {D::kReplace, CtrlKind::Radio, "Replace existing events", {7, 35, 150, 45}},
                           {D::kMakeRoom, CtrlKind::Radio, "Move to make room", {7, 49, 150, 59}},
                           {D::kStartFrom, CtrlKind::Radio, "Start from track:", {7, 68, 90, 78}, WS_GROUP},
                           {D::kAllTo, CtrlKind::Radio, "All to track:", {92, 68, 170, 78}},
                           {D::kTracks, CtrlKind::ComboDropList, "", {7, 82, 229, 94}},
                           {-1, CtrlKind::Static, "Repetitions:", {7, 104, 60, 114}},
                           {D::kRepetitions, CtrlKind::Edit, "", {64, 102, 100, 114}},
                           {D::kRepetitionsBar, CtrlKind::VScrollBar, "", {100, 102, 108, 114}},
                           {-1, CtrlKind::Static, "Start from time:", {114, 104, 176, 114}},
                           {D::kStartTime, CtrlKind::Edit, "", {178, 102, 221, 114}},
                           {D::kStartTimeBar, CtrlKind::VScrollBar, "", {221, 102, 229, 114}},
                           {IDOK, CtrlKind::DefButton, "OK", {124, 128, 174, 142}},
                           {IDCANCEL, CtrlKind::Button, "Cancel", {179, 128, 229, 142}}}});
}

// Repetitions typed: digits with at least one that is not 0.
bool AcceptTypedRepetitions(const std::string& text) {
  // "3" and "05" pass; "", "0", "00" and "-1" don't. As the empty text fails too, deleting the
  // last digit is undone at once, and the user replaces the number by typing over the selection.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         text.find_first_not_of('0') != std::string::npos;
}

}  // namespace

// ---- Paste Special ----

CPasteSpecialDlg::CPasteSpecialDlg(CWnd* parent) : CDialog(kTemplate, parent) { RegisterPasteSpecial(); }

// Fills the track list, the two radio groups and the two edits, and only then maps the
// notifications that check typing.
BOOL CPasteSpecialDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  CComboBox* tracks = Combo(*this, kTracks);
  for (std::size_t i = 0; i < trackNames.size(); ++i) {
    const int at = tracks->AddString(trackNames[i]);
    // A name without a matching entry in trackNumbers gets the number 0.
    const int number = i < trackNumbers.size() ? trackNumbers[i] : 0;
    // The track number travels as item data, so the result doesn't depend on the row: rows and
    // track numbers may differ.
    tracks->SetItemData(at, static_cast<std::uintptr_t>(number));
    if (number == track) tracks->SetCurSel(at);
  }
  // If no row carries the wanted track number, the first row is chosen, so that a list with
  // entries has a selection.
  if (tracks->GetCurSel() < 0 && tracks->GetCount() > 0) tracks->SetCurSel(0);
  // A paste mode outside the four buttons is brought to the nearest one: -1 checks the first
  // button, 9 the last.
  CheckRadioButton(kNewTrack, kMakeRoom, kNewTrack + std::clamp(pasteMode, 0, kModeMakeRoom - kModeNewTrack));
  CheckRadioButton(kStartFrom, kAllTo, trackMode == kAllToTrack ? kAllTo : kStartFrom);
  m_showing = true;
  SetDlgItemInt(kRepetitions, std::clamp(repetitions, 1, kMaxRepetitions));
  SetDlgItemText(kStartTime, startTimeText.substr(0, kTimeTextMax));
  // DlgRefuseEdit works by undoing. Emptying the undo buffer here makes the opening text the
  // oldest state an undo can return to.
  for (int edit : {kRepetitions, kStartTime})
    if (auto* e = dynamic_cast<CEdit*>(GetDlgItem(edit))) e->EmptyUndoBuffer();
  m_showing = false;
  SelectAllOnFocus(*this, kRepetitions);
  SelectAllOnFocus(*this, kStartTime);
  MapNotify(EN_CHANGE, kRepetitions, [this] {
    if (!m_showing && !AcceptTypedRepetitions(GetDlgItemText(kRepetitions))) DlgRefuseEdit(*this, kRepetitions);
  });
  // An empty text is let through so that the field can be cleared before a new time is typed.
  // Other text must be readable as a time after every change, or the change is undone.
  MapNotify(EN_CHANGE, kStartTime, [this] {
    const std::string text = GetDlgItemText(kStartTime);
    if (!m_showing && !text.empty() && midi::MidParseTime(text) == midi::kNoTime) DlgRefuseEdit(*this, kStartTime);
  });
  // On leaving the edit, a readable time is replaced by its snapped form. An unreadable or empty
  // text stays as it is.
  MapNotify(EN_KILLFOCUS, kStartTime, [this] {
    const std::uint32_t typed = midi::MidParseTime(GetDlgItemText(kStartTime));
    if (!m_showing && typed != midi::kNoTime) ShowTime(snapNearest(typed));
  });
  return TRUE;
}

// Setting the text raises EN_CHANGE, so m_showing must be on around the call, or the handler would
// check the code's own text as if it had been typed.
void CPasteSpecialDlg::ShowTime(std::int64_t t) {
  m_showing = true;
  SetDlgItemText(kStartTime, TimeText(t));
  m_showing = false;
}

// Serves both bars of the dialog. Only line steps count; page steps and thumb moves give a delta
// of 0 and are dropped.
void CPasteSpecialDlg::OnVScroll(UINT code, UINT, CWnd* bar) {
  const int delta = LineStep(code);
  if (delta == 0) return;
  if (bar == GetDlgItem(kRepetitionsBar)) {
    BOOL ok = FALSE;
    const int now = GetDlgItemInt(kRepetitions, &ok);
    m_showing = true;
    // When the edit holds no readable number, the step starts from 1.
    SetDlgItemInt(kRepetitions, ScrollRepetitions(ok ? now : 1, delta));
    m_showing = false;
  } else if (bar == GetDlgItem(kStartTimeBar)) {
    const std::uint32_t typed = midi::MidParseTime(GetDlgItemText(kStartTime));
    if (typed == midi::kNoTime) return;
    // The sum is done in 64 bits with a sign, because the parsed time is unsigned and a step down
    // from a small time would wrap round. With a snap of 240, one step down from 100 gives -140,
    // which is held at 0 before snapping.
    ShowTime(snapNearest(std::max<std::int64_t>(std::int64_t{typed} + delta * snap, 0)));
  }
}

// Takes the number of repetitions into the range 1 to kMaxRepetitions, with 1 for an unreadable
// text. The start time goes back as text, so the caller has to parse it.
void CPasteSpecialDlg::OnOK() {
  BOOL ok = FALSE;
  const int typed = GetDlgItemInt(kRepetitions, &ok);
  repetitions = std::clamp(ok ? typed : 1, 1, kMaxRepetitions);
  startTimeText = GetDlgItemText(kStartTime);
  pasteMode = kModeNewTrack;
  // The checked button's distance from kNewTrack is the mode. If none is checked, kModeNewTrack
  // from the line above stays.
  for (int mode = kModeNewTrack; mode <= kModeMakeRoom; ++mode)
    if (Checked(*this, kNewTrack + mode)) pasteMode = mode;
  trackMode = Checked(*this, kAllTo) ? kAllToTrack : kStartFromTrack;
  CComboBox* tracks = Combo(*this, kTracks);
  // With an empty list there is no selection, and track keeps the value the caller gave.
  if (tracks->GetCurSel() >= 0) track = static_cast<int>(tracks->GetItemData(tracks->GetCurSel()));
  CDialog::OnOK();
}

// ---- Track Properties ----

namespace {
constexpr const char* kTransposedTooFar =
    "This transposition would carry notes of the track beyond the keys it can be transposed within.";
}  // namespace

CTrackPropertiesDlg::CTrackPropertiesDlg(CWnd* parent) : CDialog(kTemplate, parent) { RegisterTrackProperties(); }

BOOL CTrackPropertiesDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Kept apart from tempoTrack because the rules for the buttons need both the state at opening
  // and the present state of the box.
  m_tempoAtOpen = tempoTrack;
  m_showing = true;
  if (auto* edit = dynamic_cast<CEdit*>(GetDlgItem(kName))) edit->SetLimitText(kMaxTrackNameLength);
  SetDlgItemText(kName, name);
  SetDlgItemInt(kTranspose, std::clamp(transpose, -kMaxTrackTransposition, kMaxTrackTransposition));
  m_showing = false;
  Check(*this, kMuted, muted);
  Check(*this, kTempo, tempoTrack);
  SelectAllOnFocus(*this, kName);
  SelectAllOnFocus(*this, kTranspose);
  MapNotify(EN_CHANGE, kTranspose, [this] {
    if (!m_showing && !AcceptTypedTransposition(GetDlgItemText(kTranspose))) DlgRefuseEdit(*this, kTranspose);
  });
  // Must come after the boxes are set, because it reads the Tempo box and not the member.
  UpdateEnabled();
  return TRUE;
}

// Collects the present state, lets TrackPropertiesControls decide, and applies the result. It runs
// at opening and after each click on Tempo, so the buttons follow the box before OK. Event List,
// the name and Muted are left alone.
void CTrackPropertiesDlg::UpdateEnabled() {
  TrackPropertiesState s;
  s.tempoTrack = Checked(*this, kTempo);
  s.tempoTrackAtOpen = m_tempoAtOpen;
  s.newTrackBlocked = newTrackBlocked;
  s.transportBusy = transportBusy;
  s.trackNumber = trackNumber;
  const TrackPropertiesEnabled e = TrackPropertiesControls(s);
  DlgEnable(*this, kPianoRoll, e.pianoRoll);
  for (int id : {kTransposeLabel, kTranspose, kTransposeBar}) DlgEnable(*this, id, e.transpose);
  DlgEnable(*this, kNewTrack, e.newTrack);
  DlgEnable(*this, kDeleteTrack, e.deleteTrack);
  DlgEnable(*this, kDuplicateTrack, e.duplicateTrack);
}

// Steps the transposition by one for each line step and refuses a step that would push notes of
// the track out of the allowed keys.
void CTrackPropertiesDlg::OnVScroll(UINT code, UINT, CWnd* bar) {
  if (bar != GetDlgItem(kTransposeBar) || LineStep(code) == 0) return;
  // A step of 0 just reads the number in the edit. Both the old and the new value are needed,
  // because only a step from a fitting value to one that doesn't fit is refused. If the typed
  // value is already too far, the bar still moves, so the user can step back into range.
  const int now = StepTransposition(GetDlgItemText(kTranspose), 0);
  const int next = StepTransposition(GetDlgItemText(kTranspose), LineStep(code));
  // The bar stops at the last step that keeps every key.
  if (!TranspositionKeepsKeys(next, lowestKey, highestKey) && TranspositionKeepsKeys(now, lowestKey, highestKey)) {
    MessageBeep(MB_ICONHAND);
    return;
  }
  m_showing = true;
  SetDlgItemInt(kTranspose, next);
  m_showing = false;
}

// The low word of wParam is the control id and the high word the notification. The Tempo box and
// the action buttons are handled here; everything else, OK and Cancel included, goes to the base
// class.
BOOL CTrackPropertiesDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = static_cast<int>(wParam & 0xFFFF);
  if ((wParam >> 16) == kButtonClicked) {
    switch (id) {
      case kTempo:
        UpdateEnabled();
        return TRUE;
      case kNewTrack:
      case kDuplicateTrack:
      case kDeleteTrack:
      case kPianoRoll:
      case kEventList: {
        // Ties each button to the action the caller finds after the dialog has closed. The dialog
        // itself doesn't create, delete or open anything.
        constexpr std::pair<int, int> kActions[] = {{kNewTrack, kNew},
                                                    {kDuplicateTrack, kDuplicate},
                                                    {kDeleteTrack, kDelete},
                                                    {kPianoRoll, kOpenPianoRoll},
                                                    {kEventList, kOpenEventList}};
        for (const auto& [button, what] : kActions)
          if (button == id) action = what;
        // Action buttons close the dialog like OK, so the name, transposition and boxes are taken
        // over as well. action must be set first, because OnOK skips the key check for a new or
        // deleted track.
        OnOK();
        return TRUE;
      }
      default:
        break;
    }
  }
  return CDialog::OnCommand(wParam, lParam);
}

// Can return without closing: the base class is called only when the transposition fits or doesn't
// matter for the chosen action.
void CTrackPropertiesDlg::OnOK() {
  name = GetDlgItemText(kName);
  // A text left half-typed ("-" or empty) keeps the value the dialog opened with.
  const std::string text = GetDlgItemText(kTranspose);
  // AcceptTypedTransposition lets unfinished text pass while the user types, so "-" and the empty
  // text have to be ruled out here. The step of 0 turns the text into its number.
  if (AcceptTypedTransposition(text) && text != "-" && !text.empty()) transpose = StepTransposition(text, 0);
  // A new or deleted track is not transposed.
  if (action != kNew && action != kDelete && !TranspositionKeepsKeys(transpose, lowestKey, highestKey)) {
    AfxMessageBox(kTransposedTooFar, MB_OK | MB_ICONSTOP);
    if (auto* edit = dynamic_cast<CEdit*>(GetDlgItem(kTranspose))) {
      edit->SetFocus();
      edit->SetSel(0, -1);
    }
    // Forgets the button that led here. Otherwise a later plain OK, after the number was
    // corrected, would still carry out that button's action.
    action = kNone;
    return;
  }
  muted = Checked(*this, kMuted);
  tempoTrack = Checked(*this, kTempo);
  CDialog::OnOK();
}

// ---- Program Change ----

CProgramChangeDlg::CProgramChangeDlg(CWnd* parent) : CDialog(kTemplate, parent) { RegisterProgramChange(); }

// Unlike in the other dialogs with time edits, no handler checks the time while it is typed; an
// unreadable time is caught in OnOK.
BOOL CProgramChangeDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (CComboBox* voice = Combo(*this, kVoice)) {
    PickerFill(*voice, PickerChannelItems(), choice.channel);
  }
  if (CComboBox* instrument = Combo(*this, kInstrument)) {
    // The program names depend on the track and the channel, so the list is filled for the channel
    // chosen at opening and again whenever the voice changes.
    PickerFill(*instrument, PickerProgramItems(track, choice.channel), choice.program);
  }
  SetDlgItemText(kTime, TimeText(time));
  SelectAllOnFocus(*this, kTime);
  MapNotify(CBN_SELCHANGE, kInstrument, [this] { choice.ChooseProgram(Combo(*this, kInstrument)->GetCurSel()); });
  // The channel must be stored before the refill, because both the names and the selected program
  // are taken from choice.
  MapNotify(CBN_SELCHANGE, kVoice, [this] {
    choice.ChooseChannel(Combo(*this, kVoice)->GetCurSel());
    // Another channel may play on a port with other names.
    PickerFill(*Combo(*this, kInstrument), PickerProgramItems(track, choice.channel), choice.program);
  });
  return TRUE;
}

// Hands the step, the snap and the allowed range to StepTime. A text that can't be read as a time
// is left alone, since there is nothing to step from.
void CProgramChangeDlg::OnVScroll(UINT code, UINT, CWnd* bar) {
  if (bar != GetDlgItem(kTimeBar) || LineStep(code) == 0) return;
  const std::uint32_t typed = midi::MidParseTime(GetDlgItemText(kTime));
  if (typed == midi::kNoTime) return;
  SetDlgItemText(kTime, TimeText(StepTime(typed, LineStep(code), snap, minTime, maxTime, snapUp)));
}

void CProgramChangeDlg::OnOK() {
  const std::uint32_t typed = midi::MidParseTime(GetDlgItemText(kTime));
  if (typed == midi::kNoTime) {
    // A time that cannot be read keeps the dialog open on it.
    MessageBeep(MB_ICONINFORMATION);
    if (CWnd* edit = GetDlgItem(kTime)) edit->SetFocus();
    return;
  }
  // GetCurSel gives -1 when nothing is selected; the clamp turns that into channel 0, and likewise
  // program 0 below.
  choice.channel = std::clamp(Combo(*this, kVoice)->GetCurSel(), 0, 15);
  choice.program = std::clamp(Combo(*this, kInstrument)->GetCurSel(), 0, 127);
  time = typed;
  CDialog::OnOK();
}

// ---- Metronome Settings ----

CMetronomeDlg::CMetronomeDlg(CWnd* parent) : CDialog(kTemplate, parent) { RegisterMetronome(); }

// From here on values is kept up to date while the dialog runs: boxes, lists and bars write to it
// at once, the edits when they lose the focus.
BOOL CMetronomeDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  CComboBox* port = Combo(*this, kPort);
  for (std::size_t i = 0; i < ports.size(); ++i) {
    // A port without a name is shown by its number counted from 1: port 2 reads "3". The item data
    // still holds the real port number.
    const std::string text = i < portNames.size() ? portNames[i] : std::to_string(ports[i] + 1);
    port->SetItemData(port->AddString(text), static_cast<std::uintptr_t>(ports[i]));
    // Uses i as the row, which holds because the list keeps its items in the order they are added.
    if (ports[i] == values.port) port->SetCurSel(static_cast<int>(i));
  }
  CComboBox* channel = Combo(*this, kChannel);
  PickerFill(*channel, PickerChannelItems(), values.channelIndex);
  FillPitches();
  ShowChecks();
  ShowNumber(kLeadIn, values.leadIn);
  ShowNumber(kPrimaryVolume, values.primaryVolume);
  ShowNumber(kSecondaryVolume, values.secondaryVolume);
  for (int edit : {kLeadIn, kPrimaryVolume, kSecondaryVolume}) {
    SelectAllOnFocus(*this, edit);
    // Each handler copies its edit's id, so the same code serves the three edits.
    MapNotify(EN_CHANGE, edit, [this, edit] {
      if (!m_showing && !AcceptTypedNumber(GetDlgItemText(edit), false)) DlgRefuseEdit(*this, edit);
    });
    MapNotify(EN_KILLFOCUS, edit, [this, edit] {
      if (m_showing) return;
      // A text that gives no number leaves the stored setting as it was.
      const std::optional<int> v = AcceptLeftNumber(GetDlgItemText(edit), 0, kMetronomeMax);
      if (!v) return;
      // A typed lead-in leaves Synchro On as it is.
      (edit == kLeadIn ? values.leadIn : edit == kPrimaryVolume ? values.primaryVolume : values.secondaryVolume) = *v;
    });
  }
  // Shared by the port and channel lists. The new channel is stored before FillPitches, which
  // names the pitches for the channel in values.
  auto refill = [this] {
    values.channelIndex = Combo(*this, kChannel)->GetCurSel();
    const int at = Combo(*this, kPort)->GetCurSel();
    if (at >= 0) values.port = static_cast<int>(Combo(*this, kPort)->GetItemData(at));
    FillPitches();
  };
  MapNotify(CBN_SELCHANGE, kPort, refill);
  MapNotify(CBN_SELCHANGE, kChannel, refill);
  // The settings hold key numbers, not rows, so PickerKeyOfIndex converts here and in OnOK, and
  // PickerIndexOfKey converts back when the list is filled.
  MapNotify(CBN_SELCHANGE, kPrimaryKey,
            [this] { values.primaryKey = PickerKeyOfIndex(Combo(*this, kPrimaryKey)->GetCurSel()); });
  MapNotify(CBN_SELCHANGE, kSecondaryKey,
            [this] { values.secondaryKey = PickerKeyOfIndex(Combo(*this, kSecondaryKey)->GetCurSel()); });
  return TRUE;
}

// Refills both pitch lists for the current channel and selects the stored keys again. With no
// channel selected the index is -1, and the names of channel 0 are used.
void CMetronomeDlg::FillPitches() {
  const int channel = std::max(values.channelIndex, 0);
  for (const auto& [id, key] : {std::pair{kPrimaryKey, values.primaryKey}, {kSecondaryKey, values.secondaryKey}}) {
    PickerFill(*Combo(*this, id), PickerPitchItems(channel), PickerIndexOfKey(key));
  }
}

// Shows all five switches again from values. It is called after a click on any of them, so if
// MetronomeSettings changes one switch because of another, the boxes stay in step.
void CMetronomeDlg::ShowChecks() {
  Check(*this, kMetronomeOn, values.metronomeOn);
  Check(*this, kStepOn, values.stepOn);
  Check(*this, kSynchroOn, values.synchroOn);
  Check(*this, kPrimaryOn, values.primaryOn);
  Check(*this, kSecondaryOn, values.secondaryOn);
}

// Besides hiding the change from the typing check, this empties the undo buffer, so that a refused
// key press goes back to the number shown here and not to an older one.
void CMetronomeDlg::ShowNumber(int edit, int value) {
  m_showing = true;
  SetDlgItemInt(edit, value);
  if (auto* e = dynamic_cast<CEdit*>(GetDlgItem(edit))) e->EmptyUndoBuffer();
  m_showing = false;
}

// Steps start from the stored values and not from the text in the edits. The volumes stop at 0 and
// kMetronomeMax.
void CMetronomeDlg::OnVScroll(UINT code, UINT, CWnd* bar) {
  const int delta = LineStep(code);
  if (delta == 0) return;
  if (bar == GetDlgItem(kLeadInBar)) {
    // Stepping the lead-in goes through the settings' own rule, so the boxes are shown again as
    // well. A typed lead-in is stored directly instead.
    values.ScrollLeadIn(delta);
    ShowNumber(kLeadIn, values.leadIn);
    ShowChecks();
  } else if (bar == GetDlgItem(kPrimaryBar)) {
    values.primaryVolume = std::clamp(values.primaryVolume + delta, 0, kMetronomeMax);
    ShowNumber(kPrimaryVolume, values.primaryVolume);
  } else if (bar == GetDlgItem(kSecondaryBar)) {
    values.secondaryVolume = std::clamp(values.secondaryVolume + delta, 0, kMetronomeMax);
    ShowNumber(kSecondaryVolume, values.secondaryVolume);
  }
}

BOOL CMetronomeDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = static_cast<int>(wParam & 0xFFFF);
  if ((wParam >> 16) == kButtonClicked) {
    const bool on = Checked(*this, id);
    switch (id) {
      case kMetronomeOn:
        values.SetMetronome(on);
        break;
      case kStepOn:
        values.SetStep(on);
        break;
      case kSynchroOn:
        values.SetSynchro(on);
        // SetSynchro works on the settings as a whole, so the lead-in is shown again after it in
        // case it has changed.
        ShowNumber(kLeadIn, values.leadIn);
        break;
      case kPrimaryOn:
        values.primaryOn = on;
        break;
      case kSecondaryOn:
        values.secondaryOn = on;
        break;
      default:
        // OK, Cancel and other buttons leave here, so the refresh below runs only for the five
        // boxes.
        return CDialog::OnCommand(wParam, lParam);
    }
    ShowChecks();
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

void CMetronomeDlg::OnOK() {
  // The edits are read again because OK can be given with the Enter key while an edit still has
  // the focus; its kill-focus handler has then not stored the number. A text without a usable
  // number keeps the stored value.
  for (const auto& [edit, value] : {std::pair{kLeadIn, &values.leadIn},
                                    {kPrimaryVolume, &values.primaryVolume},
                                    {kSecondaryVolume, &values.secondaryVolume}})
    if (const std::optional<int> v = AcceptLeftNumber(GetDlgItemText(edit), 0, kMetronomeMax)) *value = *v;
  // Without a selected port, for instance with an empty port list, the stored port stays.
  if (const int at = Combo(*this, kPort)->GetCurSel(); at >= 0)
    values.port = static_cast<int>(Combo(*this, kPort)->GetItemData(at));
  values.channelIndex = Combo(*this, kChannel)->GetCurSel();
  values.primaryKey = PickerKeyOfIndex(Combo(*this, kPrimaryKey)->GetCurSel());
  values.secondaryKey = PickerKeyOfIndex(Combo(*this, kSecondaryKey)->GetCurSel());
  CDialog::OnOK();
}

// ---- File Settings ----

CFileSettingsDlg::CFileSettingsDlg(CWnd* parent)
    : CDialog(kTemplate, parent), m_tempo(*this, kTempoEdit, kTempoBar, {kFileTempoMin, kFileTempoMax}, true, true) {
  // m_tempo is already built at this point with a reference to this dialog. Its constructor only
  // stores what it is given, so the controls need not exist until Attach is called in
  // OnInitDialog.
  RegisterFileSettings();
}

BOOL CFileSettingsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  CComboBox* base = Combo(*this, kTimeBase);
  for (const char* b : kTimeBases) base->AddString(b);
  // Set as text and not by row, so a time base that isn't in the list can be shown too.
  base->SetWindowText(timeBaseText);
  CComboBox* numerator = Combo(*this, kNumerator);
  for (const std::string& n : PickerNumeratorItems()) numerator->AddString(n);
  numerator->SetCurSel(numeratorIndex);
  CComboBox* denominator = Combo(*this, kDenominator);
  for (const std::string& d : PickerDenominatorItems()) denominator->AddString(d);
  denominator->SetCurSel(denominatorIndex);
  CComboBox* key = Combo(*this, kKey);
  for (const std::string& k : PickerKeyNameItems("key of C")) key->AddString(k);
  key->SetCurSel(keyIndex);
  // A negative minor means that neither is chosen, and both buttons stay clear. Otherwise 0 checks
  // Major and 1 or more checks Minor, which needs kMinor to be the id right after kMajor.
  if (minor >= 0) CheckRadioButton(kMajor, kMinor, kMajor + std::min(minor, 1));
  CComboBox* identification = Combo(*this, kIdentification);
  // The sets by their names; the last item names none.
  for (int i = 0; i < kIdentificationItems; ++i) {
    const int set = SetOfIdentification(i);
    identification->AddString(set >= 0 ? MviewGetInstrumentSetName(set) : std::string());
  }
  identification->SetCurSel(identificationSystem);
  m_tempo.Attach();
  m_tempo.Show(tempo);
  return TRUE;
}

// Passes the scroll on to the tempo edit, which moves by 1 for a line and by 10 for a page.
void CFileSettingsDlg::OnHScroll(UINT code, UINT pos, CWnd* bar) {
  if (m_tempo.OwnsBar(bar)) m_tempo.Scroll(code, static_cast<int>(pos), kFileTempoLine, kFileTempoPage);
}

void CFileSettingsDlg::OnOK() {
  // Takes a number still being typed before Value is read, since the edit may not have lost the
  // focus yet. A text that doesn't start with a digit leaves the last value in place.
  m_tempo.TakeText();
  tempo = m_tempo.Value();
  timeBaseText = Combo(*this, kTimeBase)->GetWindowText();
  numeratorIndex = Combo(*this, kNumerator)->GetCurSel();
  denominatorIndex = Combo(*this, kDenominator)->GetCurSel();
  keyIndex = Combo(*this, kKey)->GetCurSel();
  // If neither button is checked, minor keeps its value, so a negative one comes back unchanged.
  if (Checked(*this, kMajor)) minor = 0;
  else if (Checked(*this, kMinor)) minor = 1;
  identificationSystem = Combo(*this, kIdentification)->GetCurSel();
  CDialog::OnOK();
}

// ---- New View ----

CNewViewDlg::CNewViewDlg(CWnd* parent) : CDialog(kTemplate, parent) { RegisterNewView(); }

BOOL CNewViewDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  CComboBox* type = Combo(*this, kType);
  for (const char* name : kViewTypeNames) type->AddString(name);
  type->SetCurSel(std::clamp(viewType, 0, static_cast<int>(kViewKaraoke)));
  // When only a new track is possible, the view type is fixed by the caller and can't be changed
  // here.
  DlgEnable(*this, kType, !newTrackOnly);
  MapNotify(CBN_SELCHANGE, kType, [this] {
    viewType = std::max(Combo(*this, kType)->GetCurSel(), 0);
    // The selected row must be turned into a track index before Refill, because m_list still
    // describes the rows now on screen and Refill replaces it.
    const int at = List(*this, kTracks)->GetCurSel();
    // When the list leaves out the first track, row 0 stands for track 1 and row 2 for track 3.
    // Without a selection the previous index is kept.
    trackIndex = at >= 0 ? at + (m_list.hiddenFirst ? 1 : 0) : trackIndex;
    Refill();
  });
  Refill();
  return TRUE;
}

// Rebuilds the track list for the current view type. FillNewViewList decides which tracks appear,
// which row is selected and whether the list can be used; m_list keeps its answer for turning rows
// back into track indexes.
void CNewViewDlg::Refill() {
  m_list = FillNewViewList(viewType, static_cast<int>(trackNames.size()), multiTrack, newTrackOnly || !linkedToScore,
                           trackIndex);
  CListBox* list = List(*this, kTracks);
  list->ResetContent();
  // A negative entry stands for the row that offers a new track; the others are indexes into
  // trackNames.
  for (int track : m_list.tracks) {
    if (track >= 0) {
      list->AddString(trackNames[static_cast<std::size_t>(track)]);
      continue;
    }
    char text[48];
    // The new track is labelled with the present number of names: with 4 names the row reads
    // "Track  4 : <new track>". The longest result is 30 characters, so the buffer of 48 is
    // enough.
    std::snprintf(text, sizeof text, kNewTrackItem, static_cast<unsigned>(trackNames.size()));
    list->AddString(text);
  }
  list->SetCurSel(m_list.selected);
  DlgEnable(*this, kTracks, m_list.trackListEnabled);
}

// Converts the row to a track index in the same way as a change of type does, but falls back to 0
// when nothing is selected.
void CNewViewDlg::OnOK() {
  const int at = List(*this, kTracks)->GetCurSel();
  trackIndex = at >= 0 ? at + (m_list.hiddenFirst ? 1 : 0) : 0;
  viewType = std::max(Combo(*this, kType)->GetCurSel(), 0);
  CDialog::OnOK();
}

// ---- Select ----

CSelectDlg::CSelectDlg(CWnd* parent) : CDialog(kTemplate, parent) { RegisterSelect(); }

BOOL CSelectDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  CListBox* tracks = List(*this, kTracks);
  for (std::size_t i = 0; i < trackNames.size(); ++i) {
    const int at = tracks->AddString(trackNames[i]);
    tracks->SetItemData(at, i < choice.trackNumbers.size() ? static_cast<std::uintptr_t>(choice.trackNumbers[i]) : 0);
  }
  // Gives choice.tracks one flag per row, since later loops use the same index for both. Flags
  // added here start as not selected.
  choice.tracks.resize(trackNames.size(), false);
  CListBox* voices = List(*this, kVoices);
  for (const std::string& s : PickerChannelItems()) voices->AddString(s);
  // The dialog opens with all voices on and the voice list hidden.
  ShowVoices(true);
  ShowTracks();
  ShowTimes();
  SelectAllOnFocus(*this, kFrom);
  SelectAllOnFocus(*this, kTo);
  for (int edit : {kFrom, kTo}) {
    MapNotify(EN_CHANGE, edit, [this, edit] {
      const std::string text = GetDlgItemText(edit);
      if (!m_showing && !text.empty() && midi::MidParseTime(text) == midi::kNoTime) DlgRefuseEdit(*this, edit);
    });
    MapNotify(EN_KILLFOCUS, edit, [this, edit] {
      if (!m_showing) TimeLeft(edit);
    });
  }
  // Copies every row's state into choice before anything is shown again, because ShowTimes ends by
  // writing the flags back to the list and would undo the user's click. TracksChanged comes in
  // between, so that its effect on the times is shown.
  MapNotify(LBN_SELCHANGE, kTracks, [this] {
    CListBox* list = List(*this, kTracks);
    for (std::size_t i = 0; i < choice.tracks.size(); ++i) choice.tracks[i] = list->GetSel(static_cast<int>(i)) > 0;
    choice.TracksChanged();
    ShowTimes();
  });
  // Clearing the last voice would leave nothing selected, so the dialog goes back to all voices.
  MapNotify(LBN_SELCHANGE, kVoices, [this] {
    if (List(*this, kVoices)->GetSelCount() == 0) ShowVoices(true);
  });
  return TRUE;
}

void CSelectDlg::ShowTracks() {
  CListBox* list = List(*this, kTracks);
  for (std::size_t i = 0; i < choice.tracks.size(); ++i)
    list->SetSel(static_cast<int>(i), choice.tracks[i] ? TRUE : FALSE);
  Check(*this, kAllTracks, choice.AllTracks());
}

// With all on, every row is cleared and the list hidden. With all off, the list appears with just
// the first voice selected, so there is a selection from the start; earlier picks are not
// restored.
void CSelectDlg::ShowVoices(bool all) {
  CListBox* voices = List(*this, kVoices);
  for (int i = 0; i < voices->GetCount(); ++i) voices->SetSel(i, !all && i == 0);
  voices->ShowWindow(all ? SW_HIDE : SW_SHOW);
  Check(*this, kAllVoices, all);
}

// The common last step after a change to the times or tracks: it shows both times, the Full box
// and the track selection from choice. TimesShown runs first, so that any change it makes is in
// the texts.
void CSelectDlg::ShowTimes() {
  choice.TimesShown();
  m_showing = true;
  for (const auto& [edit, t] : {std::pair{kFrom, choice.fromTime}, {kTo, choice.toTime}}) {
    SetDlgItemText(edit, TimeText(t));
    if (auto* e = dynamic_cast<CEdit*>(GetDlgItem(edit))) e->EmptyUndoBuffer();
  }
  m_showing = false;
  Check(*this, kFull, choice.Full());
  ShowTracks();
}

// Takes a time when its edit is left. The start goes through snapNearest and the end through
// snapUp, so the same typed time can give different results in the two edits. An unreadable text
// changes neither choice nor the edit.
void CSelectDlg::TimeLeft(int edit) {
  const std::uint32_t typed = midi::MidParseTime(GetDlgItemText(edit));
  if (typed == midi::kNoTime) return;
  if (edit == kFrom) choice.SetFrom(snapNearest(typed));
  else choice.SetTo(snapUp(typed));
  ShowTimes();
}

void CSelectDlg::OnVScroll(UINT code, UINT, CWnd* bar) {
  const int delta = LineStep(code);
  // An id of 0 means that the scroll came from neither time bar, and the call is dropped.
  const int edit = bar == GetDlgItem(kFromBar) ? kFrom : bar == GetDlgItem(kToBar) ? kTo : 0;
  if (delta == 0 || edit == 0) return;
  const std::uint32_t typed = midi::MidParseTime(GetDlgItemText(edit));
  if (typed == midi::kNoTime) return;
  // Signed 64-bit arithmetic lets a step down from a small time go below 0, where it is stopped,
  // instead of wrapping round.
  const std::int64_t moved = std::max<std::int64_t>(std::int64_t{typed} + delta * snap, 0);
  if (edit == kFrom) choice.SetFrom(snapNearest(moved));
  else choice.SetTo(snapUp(moved));
  ShowTimes();
}

BOOL CSelectDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = static_cast<int>(wParam & 0xFFFF);
  if ((wParam >> 16) == kButtonClicked) {
    switch (id) {
      case kFull:
        choice.SetFull(Checked(*this, kFull));
        ShowTimes();
        return TRUE;
      case kAllTracks:
        choice.SetAllTracks(Checked(*this, kAllTracks));
        ShowTimes();
        return TRUE;
      case kAllVoices:
        ShowVoices(Checked(*this, kAllVoices));
        return TRUE;
      // Selects the full time range and all tracks, then closes as OK. The voices stay as they
      // are.
      case kAll:
        choice.SetFull(true);
        choice.SetAllTracks(true);
        // Needed before OnOK, which looks at the Full box on screen and not at choice; ShowTimes
        // is what brings the box up to date.
        ShowTimes();
        OnOK();
        return TRUE;
      default:
        break;
    }
  }
  return CDialog::OnCommand(wParam, lParam);
}

// Reads the voices from the controls, while tracks and times are already in choice.
void CSelectDlg::OnOK() {
  CListBox* voices = List(*this, kVoices);
  std::vector<bool> chosen(static_cast<std::size_t>(voices->GetCount()));
  // GetSel gives a negative value on an error, so only a result above 0 counts as selected.
  for (std::size_t i = 0; i < chosen.size(); ++i) chosen[i] = voices->GetSel(static_cast<int>(i)) > 0;
  // While All voices is on, the rows are all clear, so the box has to be passed along with them
  // for the mask to come out right.
  voiceMask = SelectVoiceMask(chosen, Checked(*this, kAllVoices));
  // With Full checked the result is exactly the outer limits, whatever times choice held before.
  if (Checked(*this, kFull)) {
    choice.fromTime = choice.minTime;
    choice.toTime = choice.maxTime;
  }
  CDialog::OnOK();
}

}  // namespace qv::midviews
