/*
 * Edits existing MIDI events and chooses the kind of new ones. The general event dialog builds its
 * controls from the fields of one event and writes changes straight to it on OK. The create dialog
 * only returns a kind and a subtype, from which MakeNewEvent builds the event, and the note dialog
 * only fills its own members, which ApplyNoteValues writes to a note. Edit fields are tested on
 * each change: accepted text is remembered, and refused text is replaced by it.
 */
#include "midi/views/event_dialogs.h"

#include <algorithm>

#include "midi/model/mid_journal.h"
#include "midi/model/mid_strings.h"
#include "midi/model/mid_time.h"
#include "midi/model/mid_track.h"
#include "midi/views/chan_combo.h"
#include "platform/ui/controls.h"
#include "platform/ui/system.h"

namespace qv::midviews {

namespace {

// Dialog units.
constexpr int kRowPitch = 16;
constexpr int kLabelWidth = 70;
constexpr int kFieldWidth = 130;
constexpr int kFieldHeight = 12;
constexpr int kMargin = 7;
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;

using midi::CMidMetaEvent;

constexpr int kControllerCount = 128;
constexpr int kDefaultVelocity = 100;
constexpr int kMiddleC = 60;
// The middle of the 14-bit range 0 to 16383, which means no bend.
constexpr int kPitchWheelCentre = 8192;
constexpr int kDefaultTempo = 500000;  // microseconds per quarter note: 120 beats a minute
constexpr std::uint8_t kByteMask = 0xFF;
constexpr auto kNoTicks = midi::kNoTime;

// The meta types offered, in the order shown, with the data a new one starts with.
struct MetaDefault {
  int type;
  std::vector<std::uint8_t> data;
};
// Both the subtype list and MakeNewEvent read this table, so each meta type offered can also be
// made. A type added here appears in the dialog at the same place in the order.
const std::vector<MetaDefault>& MetaDefaults() {
  // The tempo is stored as three bytes, high byte first: 500000 is 0x07A120 and gives 07, A1, 20.
  // In the time signature the second number is a power of two, so 2 stands for a quarter note.
  static const std::vector<MetaDefault> table = {
      {CMidMetaEvent::kSequenceNumber, {0, 0}},
      {CMidMetaEvent::kText, {}},
      {CMidMetaEvent::kCopyright, {}},
      {CMidMetaEvent::kTrackName, {}},
      {CMidMetaEvent::kInstrument, {}},
      {CMidMetaEvent::kLyric, {}},
      {CMidMetaEvent::kMarker, {}},
      {CMidMetaEvent::kCuePoint, {}},
      {CMidMetaEvent::kChannelPrefix, {0}},
      {CMidMetaEvent::kEndOfTrack, {}},
      {CMidMetaEvent::kTempo,
       {kDefaultTempo >> 16 & kByteMask, kDefaultTempo >> 8 & kByteMask, kDefaultTempo & kByteMask}},
      {CMidMetaEvent::kSmpteOffset, {0, 0, 0, 0, 0}},
      {CMidMetaEvent::kTimeSignature, {4, 2, 24, 8}},  // 4/4, a click each quarter, 8 32nds a quarter
      {CMidMetaEvent::kKeySignature, {0, 0}},          // C major
      {CMidMetaEvent::kSequencer, {}},
  };
  return table;
}

void RegisterCreateEvent() {
  using D = CCreateEventDlg;
  RegisterDialogTemplate(D::kTemplate, {"Create New Event",
                                        {200, 72},
                                        {{-1, CtrlKind::Static, "Event &Type:", {7, 9, 66, 19}},
                                         {D::kTypeCombo, CtrlKind::ComboDropList, "", {68, 7, 193, 20}, WS_TABSTOP},
                                         {D::kSubtypeLabel, CtrlKind::Static, "Event &Subtype:", {7, 29, 66, 39}},
                                         {D::kSubtypeCombo, CtrlKind::ComboDropList, "", {68, 27, 193, 40}, WS_TABSTOP},
                                         {IDOK, CtrlKind::DefButton, "OK", {86, 51, 136, 65}},
                                         {IDCANCEL, CtrlKind::Button, "Cancel", {143, 51, 193, 65}}}});
}

void RegisterNoteEvent() {
  using D = CNoteEventDlg;
  RegisterDialogTemplate(D::kTemplate,
                         {"Note Event",
                          {200, 124},
                          {{-1, CtrlKind::Static, "&Pitch:", {7, 9, 60, 19}},
                           {D::kPitch, CtrlKind::ComboDropList, "", {62, 7, 178, 20}, WS_TABSTOP},
                           {D::kPitchSpin, CtrlKind::VScrollBar, "", {180, 6, 190, 21}},
                           {-1, CtrlKind::Static, "&Voice:", {7, 27, 60, 37}},
                           {D::kVoice, CtrlKind::ComboDropList, "", {62, 25, 110, 38}, WS_TABSTOP | CBS_OWNERDRAWFIXED},
                           {-1, CtrlKind::Static, "&Start time:", {7, 45, 60, 55}},
                           {D::kStart, CtrlKind::Edit, "", {62, 43, 140, 55}, WS_TABSTOP},
                           {-1, CtrlKind::Static, "&Duration:", {7, 63, 60, 73}},
                           {D::kDuration, CtrlKind::Edit, "", {62, 61, 140, 73}, WS_TABSTOP},
                           {-1, CtrlKind::Static, "V&elocity:", {7, 81, 60, 91}},
                           {D::kVelocity, CtrlKind::Edit, "", {62, 79, 110, 91}, WS_TABSTOP},
                           {IDOK, CtrlKind::DefButton, "OK", {86, 102, 136, 116}},
                           {IDCANCEL, CtrlKind::Button, "Cancel", {143, 102, 193, 116}}}});
}

CComboBox* Combo(CDialog& d, int id) { return dynamic_cast<CComboBox*>(d.GetDlgItem(id)); }

// Reading a field's text: kNoTime (or -1 for the velocity) when it says nothing usable.
std::uint32_t ReadTime(const std::string& text, bool duration) {
  return text.empty() ? kNoTicks : midi::MidParseTime(text, duration);
}

// Makes one row for each field that has an editor. Control ids are a base plus the field number,
// which is how OnInitDialog, Check and OnOK find the control of a field again.
DlgTemplate BuildTemplate(const midi::CMidEvent& e) {
  DlgTemplate t;
  t.caption = e.GetStatusText();
  int y = kMargin;
  // Field 0 gets no row. OnInitDialog uses the same bounds and the same test for a missing editor;
  // the two loops must stay alike, or controls would be left unfilled.
  for (int f = 1; f <= std::min(e.GetFieldCount(), kEventListColumns - 1); ++f) {
    const midi::MidFieldEditor kind = e.GetFieldEditor(f);
    if (kind == midi::MidFieldEditor::None) continue;
    const CtrlKind ctrl = kind == midi::MidFieldEditor::Edit ? CtrlKind::Edit : CtrlKind::ComboDropList;
    const DWORD style = kind == midi::MidFieldEditor::ChannelList ? DWORD{CBS_OWNERDRAWFIXED} : DWORD{0};
    t.controls.push_back({CEventDialog::kLabelBase + f,
                          CtrlKind::Static,
                          e.GetFieldName(f),
                          {kMargin, y + 2, kMargin + kLabelWidth, y + kFieldHeight}});
    t.controls.push_back({CEventDialog::kEditorBase + f,
                          ctrl,
                          "",
                          {kMargin + kLabelWidth, y, kMargin + kLabelWidth + kFieldWidth, y + kFieldHeight},
                          style});
    // Only fields that got a control reach this step, so skipped ones leave no gap.
    y += kRowPitch;
  }
  // The width is 2 * 7 + 70 + 130 = 214. With three rows y ends at 7 + 3 * 16 = 55, OK spans 100
  // to 150, Cancel spans 157 to 207, and the height is 55 + 14 + 7 = 76.
  const int right = kMargin * 2 + kLabelWidth + kFieldWidth;
  t.controls.insert(t.controls.end(),
                    {{IDOK,
                      CtrlKind::DefButton,
                      "OK",
                      {right - 2 * (kButtonWidth + kMargin), y, right - kButtonWidth - 2 * kMargin, y + kButtonHeight}},
                     {IDCANCEL,
                      CtrlKind::Button,
                      "Cancel",
                      {right - kButtonWidth - kMargin, y, right - kMargin, y + kButtonHeight}}});
  t.size = {right, y + kButtonHeight + kMargin};
  return t;
}

// Puts an edit back to its last accepted text, the caret at its end, and
// beeps: only the refused keystroke goes.
void TakeBack(CDialog& dlg, int id, const std::string& accepted, bool& showing) {
  // Setting the text raises EN_CHANGE, which would run the caller's Check on text the dialog put
  // there itself. The flag makes Check return at once and must be cleared afterwards, or typing
  // would no longer be tested.
  showing = true;
  dlg.SetDlgItemText(id, accepted);
  if (auto* edit = dynamic_cast<CEdit*>(dlg.GetDlgItem(id))) edit->SetSel(static_cast<int>(accepted.size()), -1);
  showing = false;
  MessageBeep(MB_ICONHAND);
}

}  // namespace

CEventDialog::CEventDialog(midi::CMidEvent& event, midi::CMidDocContext& ctx, CWnd* parent)
    : CDialog(kEventDialogTemplate, parent), m_event(event), m_ctx(ctx) {
  // The layout depends on the fields of this event, so it is registered for each dialog built and
  // not once for all.
  RegisterDialogTemplate(kEventDialogTemplate, BuildTemplate(event));
}

BOOL CEventDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  midi::MidScopedDocument scope(m_ctx);
  for (int f = 1; f <= std::min(m_event.GetFieldCount(), kEventListColumns - 1); ++f) {
    if (m_event.GetFieldEditor(f) == midi::MidFieldEditor::None) continue;
    auto& field = m_fields[static_cast<std::size_t>(f)];
    // The cell editor is kept as long as the dialog: OnOK compares the control with the text or
    // index it holds to see what the user changed.
    field = std::make_unique<CCellEditor>(m_event, f);
    if (!field->IsList()) {
      m_showing = true;
      SetDlgItemText(kEditorBase + f, field->Text());
      m_showing = false;
      // The first accepted text is the event's own, so a refused first keystroke restores that
      // value.
      m_accepted[static_cast<std::size_t>(f)] = field->Text();
      // The field number is captured by value, as the handler runs long after the loop has ended.
      MapNotify(EN_CHANGE, kEditorBase + f, [this, f] { Check(f); });
    } else if (auto* combo = dynamic_cast<CComboBox*>(GetDlgItem(kEditorBase + f))) {
      if (field->Kind() == midi::MidFieldEditor::ChannelList) CChanComboBox::DrawItemsOf(*combo);
      for (const std::string& item : field->Items()) combo->AddString(item);
      combo->SetCurSel(field->Index());
    }
  }
  return TRUE;
}

bool CEventDialog::Takes(int field, const std::string& text) const {
  midi::MidScopedDocument scope(m_ctx);
  return m_event.IsValidFieldText(field, text);
}

void CEventDialog::Check(int field) {
  // Set while the dialog itself writes a field; such a change is not the user's and needs no test.
  if (m_showing) return;
  const int id = kEditorBase + field;
  const std::string text = GetDlgItemText(id);
  std::string& accepted = m_accepted[static_cast<std::size_t>(field)];
  // An empty field is allowed while typing.
  if (text.empty() || Takes(field, text)) {
    accepted = text;
    return;
  }
  ++m_refusals;
  TakeBack(*this, id, accepted, m_showing);
}

void CEventDialog::OnOK() {
  // A text the event cannot take (a field left empty) keeps the dialog open
  // on that field: nothing is written until every field can be.
  for (std::size_t f = 0; f < m_fields.size(); ++f) {
    // Slots of fields without an editor are null. Lists are skipped because their rows are not
    // free text.
    const CCellEditor* field = m_fields[f].get();
    if (!field || field->IsList()) continue;
    const int id = kEditorBase + static_cast<int>(f);
    // Text left as it was is not tested, since the second pass does not type it into the cell
    // editor either. The first field that fails gets the focus with its whole text selected, and
    // the loop stops there.
    if (const std::string text = GetDlgItemText(id); text != field->Text() && !Takes(static_cast<int>(f), text)) {
      ++m_refusals;
      MessageBeep(MB_ICONHAND);
      if (auto* edit = dynamic_cast<CEdit*>(GetDlgItem(id))) {
        edit->SetFocus();
        edit->SetSel(0, -1);
      }
      return;
    }
  }
  {
    // Every field in one undo step.
    midi::MidScopedDocument scope(m_ctx);
    // The group lasts until the end of this block, so it covers the changes of all fields and is
    // closed before the dialog ends.
    midi::MidJournalGroup group;
    for (std::size_t f = 0; f < m_fields.size(); ++f) {
      CCellEditor* field = m_fields[f].get();
      if (!field) continue;
      const int id = kEditorBase + static_cast<int>(f);
      if (field->IsList()) {
        if (auto* combo = dynamic_cast<CComboBox*>(GetDlgItem(id)); combo && combo->GetCurSel() != field->Index())
          field->Choose(combo->GetCurSel());
      } else if (const std::string text = GetDlgItemText(id); text != field->Text()) {
        field->Focus();
        field->Type(text);
      }
      // Apply runs for untouched fields as well. A result of 0 leaves m_applied alone, so it ends
      // up with the last nonzero hint.
      if (const int hint = field->Apply(this)) m_applied = hint;
    }
  }
  CDialog::OnOK();
}

// ---- Create New Event ----

std::vector<NewEventKind> NewEventKinds(std::uint32_t filter) {
  // The order of these tests is the order of the type list, where a row number is used directly as
  // an index into this vector.
  std::vector<NewEventKind> kinds;
  if (filter & midi::kFilterNoteOn) kinds.push_back(NewEventKind::NoteOn);
  if (filter & midi::kFilterNoteOff) kinds.push_back(NewEventKind::NoteOff);
  // The five channel kinds are offered together: one matching bit of the mask is enough to list
  // them all.
  if (filter & kNewChannelKindBits)
    for (NewEventKind k : {NewEventKind::KeyPressure, NewEventKind::Control, NewEventKind::Program,
                           NewEventKind::ChannelPressure, NewEventKind::PitchWheel})
      kinds.push_back(k);
  if (filter & kNewMetaKindBits) kinds.push_back(NewEventKind::Meta);
  return kinds;
}

std::string NewEventKindName(NewEventKind kind) {
  switch (kind) {
    case NewEventKind::NoteOn:
      return "Note On";
    case NewEventKind::NoteOff:
      return "Note Off";
    case NewEventKind::KeyPressure:
      return "Poly. key press.";
    case NewEventKind::Control:
      return "Control Change";
    case NewEventKind::Program:
      return "Program Change";
    case NewEventKind::ChannelPressure:
      return "Channel Pressure";
    case NewEventKind::PitchWheel:
      return "Pitch Bend Change";
    case NewEventKind::Meta:
      return "Meta Event";
  }
  return {};
}

std::vector<NewEventSubtype> NewEventSubtypes(NewEventKind kind) {
  std::vector<NewEventSubtype> list;
  if (kind == NewEventKind::Control) {
    // Controllers without a name of their own are left out, so a row number is not a controller
    // number. That is why each entry carries its value.
    const std::string undefined = midi::MidString(midi::kStrUndefinedController);
    for (int c = 0; c < kControllerCount; ++c)
      if (std::string name = midi::MidControllerName(c); name != undefined) list.push_back({c, std::move(name)});
  } else if (kind == NewEventKind::Meta) {
    for (const MetaDefault& m : MetaDefaults()) list.push_back({m.type, midi::MidMetaTypeName(m.type)});
  }
  // For the other kinds the list stays empty, which the create dialog takes as the sign to disable
  // the subtype box.
  return list;
}

// The subtype matters only for Control and Meta. A controller outside 0 to 127 or a meta type not
// in the table gives null, so callers must test the result; otherwise they own the new event.
std::unique_ptr<midi::CMidEvent> MakeNewEvent(NewEventKind kind, int subtype) {
  switch (kind) {
    case NewEventKind::NoteOn:
    case NewEventKind::NoteOff:
      return std::make_unique<midi::CMidNoteEvent>(kind == NewEventKind::NoteOn, 0, kMiddleC, kDefaultVelocity);
    case NewEventKind::KeyPressure:
      return std::make_unique<midi::CMidKeyPressureEvent>();
    case NewEventKind::Control:
      if (subtype < 0 || subtype >= kControllerCount) return nullptr;
      return std::make_unique<midi::CMidControlEvent>(0, subtype, 0);
    case NewEventKind::Program:
      return std::make_unique<midi::CMidProgramEvent>(0, 0);
    case NewEventKind::ChannelPressure:
      return std::make_unique<midi::CMidChannelPressureEvent>();
    case NewEventKind::PitchWheel: {
      // The value is set after construction so that a new event starts at the centre. A value of 0
      // would be the lowest bend, not a neutral one.
      auto e = std::make_unique<midi::CMidPitchWheelEvent>();
      e->SetFieldValue(midi::kFieldP2, kPitchWheelCentre);
      return e;
    }
    case NewEventKind::Meta:
      for (const MetaDefault& m : MetaDefaults())
        if (m.type == subtype) return std::make_unique<CMidMetaEvent>(m.type, m.data);
      return nullptr;
  }
  return nullptr;
}

CCreateEventDlg::CCreateEventDlg(std::uint32_t filter, CWnd* parent) : CDialog(kTemplate, parent), kindFilter(filter) {
  RegisterCreateEvent();
  MapNotify(CBN_SELCHANGE, kTypeCombo, [this] { FillSubtypes(); });
}

BOOL CCreateEventDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_kinds = NewEventKinds(kindFilter);
  CComboBox* types = Combo(*this, kTypeCombo);
  if (!types) return TRUE;
  // The first row is the fallback when eventKind is unset or its kind is excluded by the filter.
  int chosen = 0;
  for (std::size_t i = 0; i < m_kinds.size(); ++i) {
    types->AddString(NewEventKindName(m_kinds[i]));
    if (eventKind == m_kinds[i]) chosen = static_cast<int>(i);
  }
  types->SetCurSel(m_kinds.empty() ? -1 : chosen);
  // Selecting a row from code sends no CBN_SELCHANGE, so the subtypes of the first choice have to
  // be filled in here.
  FillSubtypes();
  return TRUE;
}

void CCreateEventDlg::FillSubtypes() {
  CComboBox* types = Combo(*this, kTypeCombo);
  CComboBox* subtypes = Combo(*this, kSubtypeCombo);
  if (!types || !subtypes) return;
  const int sel = types->GetCurSel();
  // Refilled together with the combo box, so that row n there is always m_subtypes[n]; OnOK relies
  // on this. A missing selection gives an empty list.
  m_subtypes = sel >= 0 && sel < static_cast<int>(m_kinds.size())
                   ? NewEventSubtypes(m_kinds[static_cast<std::size_t>(sel)])
                   : std::vector<NewEventSubtype>{};
  subtypes->ResetContent();
  for (const NewEventSubtype& st : m_subtypes) subtypes->AddString(st.name);
  subtypes->SetCurSel(m_subtypes.empty() ? -1 : 0);
  const BOOL on = m_subtypes.empty() ? FALSE : TRUE;
  subtypes->EnableWindow(on);
  if (CWnd* label = GetDlgItem(kSubtypeLabel)) label->EnableWindow(on);
}

void CCreateEventDlg::OnOK() {
  const CComboBox* types = Combo(*this, kTypeCombo);
  const CComboBox* subtypes = Combo(*this, kSubtypeCombo);
  const int sel = types ? types->GetCurSel() : -1;
  // Both results are cleared first, so values from before do not survive. A kind without subtypes
  // leaves eventSubtype at -1, and an empty type list leaves eventKind unset even though OK closes
  // the dialog.
  eventKind.reset();
  eventSubtype = -1;
  if (sel >= 0 && sel < static_cast<int>(m_kinds.size())) eventKind = m_kinds[static_cast<std::size_t>(sel)];
  const int sub = subtypes ? subtypes->GetCurSel() : -1;
  if (sub >= 0 && sub < static_cast<int>(m_subtypes.size()))
    eventSubtype = m_subtypes[static_cast<std::size_t>(sub)].value;
  CDialog::OnOK();
}

// ---- Note Event ----

CNoteEventDlg::CNoteEventDlg(const midi::CMidEvent& note, CWnd* parent)
    : CDialog(kTemplate, parent),
      pitch(note.GetKey()),
      channel(note.GetChannel()),
      velocity(note.GetVelocity()),
      startTime(static_cast<std::uint32_t>(note.GetAbsoluteTime())),
      duration(note.GetTiedDuration()),
      track(note.GetTrackIndex() == midi::kNoTrack ? 0 : note.GetTrackIndex()) {
  // The values were copied from the note and the note itself is not kept. Cancel therefore has
  // nothing to undo.
  RegisterNoteEvent();
  for (int id : {kStart, kDuration, kVelocity}) {
    MapNotify(EN_CHANGE, id, [this, id] { Check(id); });
    // Selects the whole text on entry, so that typing replaces the old value.
    MapNotify(EN_SETFOCUS, id, [this, id] {
      if (auto* e = dynamic_cast<CEdit*>(GetDlgItem(id))) e->SetSel(0, -1);
    });
  }
  MapNotify(CBN_SELCHANGE, kVoice, [this] { VoiceChanged(); });
}

BOOL CNoteEventDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Channel and key are set before the list is shown: the key names depend on the channel, and
  // ShowPitchList selects the row of the current key.
  m_pitch.SetChannel(channel, track);
  m_pitch.SetKey(pitch);
  ShowPitchList();
  if (CComboBox* voices = Combo(*this, kVoice)) {
    CChanComboBox::DrawItemsOf(*voices);
    for (const std::string& item : PickerChannelItems()) voices->AddString(item);
    voices->SetCurSel(channel);
  }
  m_showing = true;
  SetDlgItemText(kStart, midi::MidFormatTime(startTime));
  SetDlgItemText(kDuration, midi::MidFormatTime(duration, midi::MidTimeFormat::Document, true));
  SetDlgItemText(kVelocity, midi::MidFormatVelocity(velocity));
  for (int id : {kStart, kDuration, kVelocity}) {
    // Read back from the control, so that the remembered text is exactly what it shows. Emptying
    // the undo buffer keeps an undo from going back to the blank field before it was filled.
    m_accepted[id] = GetDlgItemText(id);
    if (auto* e = dynamic_cast<CEdit*>(GetDlgItem(id))) e->EmptyUndoBuffer();
  }
  m_showing = false;
  return TRUE;
}

void CNoteEventDlg::ShowPitchList() {
  CComboBox* list = Combo(*this, kPitch);
  if (!list) return;
  list->ResetContent();
  for (const std::string& item : m_pitch.Items()) list->AddString(item);
  list->SetCurSel(m_pitch.Index());
}

void CNoteEventDlg::Check(int id) {
  if (m_showing) return;
  // Times are unreadable when the parser returns kNoTicks, and a velocity when it returns a
  // negative number. An empty field passes here, and OnOK then keeps the earlier value.
  const std::string text = GetDlgItemText(id);
  // An empty field is allowed while typing.
  const bool readable = text.empty() || (id == kVelocity ? midi::MidParseVelocity(text) >= 0
                                                         : midi::MidParseTime(text, id == kDuration) != kNoTicks);
  std::string& accepted = m_accepted[id];
  if (readable) {
    accepted = text;
    return;
  }
  // The text goes back to what was last accepted, not to what the edit's
  // undo would restore.
  ++m_refusals;
  TakeBack(*this, id, accepted, m_showing);
}

void CNoteEventDlg::VoiceChanged() {
  const CComboBox* voices = Combo(*this, kVoice);
  const CComboBox* list = Combo(*this, kPitch);
  if (!voices || !list) return;
  // The key names follow the voice (a drum channel names its drums); the
  // chosen line stays where it was.
  const int index = list->GetCurSel();
  // The count of fills tells whether SetChannel rebuilt the names. If it is unchanged, the list on
  // screen is still right and is left alone.
  const int fills = m_pitch.Fills();
  m_pitch.SetChannel(voices->GetCurSel(), track);
  if (m_pitch.Fills() == fills) return;
  // The row was read before the voice changed. Turning it back into a key lets ShowPitchList
  // select the same line among the new names.
  m_pitch.SetKey(PickerKeyOfIndex(index));
  ShowPitchList();
}

void CNoteEventDlg::OnVScroll(UINT code, UINT, CWnd* bar) {
  CComboBox* list = Combo(*this, kPitch);
  if (!list || bar != GetDlgItem(kPitchSpin)) return;
  // Up is the line above: a higher key.
  const int step = code == SB_LINEUP ? -1 : code == SB_LINEDOWN ? 1 : 0;
  if (step == 0) return;
  // Stops at both ends: a step up from row 0 stays at 0. The inner max keeps the upper bound at 0
  // for an empty list, as std::clamp needs a high bound that is not below the low one.
  list->SetCurSel(std::clamp(list->GetCurSel() + step, 0, std::max(list->GetCount() - 1, 0)));
}

void CNoteEventDlg::OnOK() {
  if (const CComboBox* list = Combo(*this, kPitch); list && list->GetCurSel() >= 0)
    pitch = PickerKeyOfIndex(list->GetCurSel());
  if (const CComboBox* voices = Combo(*this, kVoice); voices && voices->GetCurSel() >= 0) channel = voices->GetCurSel();
  // Text that is empty or unreadable leaves the member as it was, so OK always closes. A duration
  // of 0 is turned down as well, while a velocity of 0 is taken.
  if (const std::uint32_t t = ReadTime(GetDlgItemText(kStart), false); t != kNoTicks) startTime = t;
  if (const std::uint32_t d = ReadTime(GetDlgItemText(kDuration), true); d != kNoTicks && d > 0) duration = d;
  if (const int v = midi::MidParseVelocity(GetDlgItemText(kVelocity)); v >= 0) velocity = v;
  CDialog::OnOK();
}

// Works from either half of a note: an end is first swapped for its start. Without a start that
// lies in a track there is nothing to resolve and the result is true. False means the overlap step
// removed the note, so the caller must not go on using it.
bool ResolveEditedNote(midi::CMidEvent* note, const void* sender) {
  constexpr int kNoteRemoved = 22;
  midi::CMidEvent* on = note && note->IsNote() && !note->IsNoteOn() ? note->GetPartner() : note;
  midi::CMidTrack* track = on && on->IsNoteOn() ? on->GetTrack() : nullptr;
  if (!track) return true;
  // Each half placed by itself may stand in the other's way: the start, moved
  // back, leaves its end among later events. Both go to their places again.
  if (midi::CMidEvent* off = on->GetPartner()) {
    track->RepositionEvent(off->GetEventId());
    track->RepositionEvent(on->GetEventId());
    track->RepositionEvent(off->GetEventId());
  }
  // Overlaps are looked for only now, when both halves stand at their final places.
  return track->ResolveNoteOverlaps(on->GetEventId(), sender) != kNoteRemoved;
}

// Writes the dialog's values to the note and returns the last nonzero hint, or 0 when no field
// reported a change; in that case nothing is moved and no one is notified.
int ApplyNoteValues(midi::CMidEvent& note, const CNoteEventDlg& dlg, const void* sender) {
  int hint = 0;
  bool moved = false;
  bool kept = true;
  {
    // Field changes, the move and the overlap step share this group and so form one undo step. It
    // closes with the block, before the notification goes out.
    midi::MidJournalGroup group;
    const auto apply = [&](int field, std::int64_t value) {
      if (const int h = note.SetFieldValue(field, value)) {
        hint = h;
        moved = moved || field == midi::kFieldTime;
      }
    };
    apply(midi::kFieldChannel, dlg.channel);
    apply(midi::kFieldP1, dlg.pitch);
    apply(midi::kFieldTime, dlg.startTime);
    // A note without a partner has no end to move, so its duration is left alone.
    if (note.GetPartner()) apply(midi::kFieldDuration, dlg.duration);
    apply(midi::kFieldP2, dlg.velocity);
    // A new start keeps the track in time order.
    if (midi::CMidTrack* track = note.GetTrack(); moved && track) track->RepositionEvent(note.GetEventId());
    if (hint) kept = ResolveEditedNote(&note, sender);
  }
  // When the overlap step has removed the note, it is not passed on to listeners, yet the hint is
  // still returned.
  if (hint && kept) midi::MidNotify(sender, hint, note.GetTrackIndex(), {&note});
  return hint;
}

}  // namespace qv::midviews
