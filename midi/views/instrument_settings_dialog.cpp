/*
 * Builds and runs a dialog that edits copies of the port records; they change only when OnOK runs.
 * OnInitDialog fills the lists, settles port and bank and then connects the controls. A change of
 * port or bank goes through UpdateBankControls and then Show, in that order, because the first may
 * force the bank to kAllBanks and the second reads it. The radios and set lists hold the pending
 * choice, and Show overwrites them from the record. Saving and loading custom names take effect at
 * once, whether or not OK follows.
 */
#include "midi/views/instrument_settings_dialog.h"

#include <algorithm>
#include <string>

#include "midi/views/custom_names_dialog.h"
#include "midi/views/midi_dialogs.h"
#include "midi/views/pickers.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/system.h"
#include "platform/ui/win_app.h"

namespace qv::midviews {

namespace {

// PortChosen takes any item data not below PortCount() as all ports, so this value must stay
// outside the range of port indices.
constexpr std::uintptr_t kAllPortsItem = 255;
constexpr const char* kNamesFilter = "Custom Instrument Files (*.CIF)|*.CIF|All Files (*.*)|*.*||";
constexpr const char* kCannotSave = "Cannot save instrument names to file:\n";
constexpr const char* kCannotLoad = "Cannot load instrument names from file:\n";
constexpr int kColumnWidth = 60, kRowHeight = 12, kRadioWidth = 26;

void RegisterInstrumentSettings() {
  using D = CInstrumentSettingsDlg;
  DlgTemplate t{"INSTRUMENT SETTINGS",
                {330, 222},
                {{-1, CtrlKind::Static, "Device:", {7, 9, 40, 19}},
                 {D::kPortCombo, CtrlKind::ComboDropList, "", {42, 7, 200, 20}},
                 {D::kBankLabel, CtrlKind::Static, "Bank:", {210, 9, 232, 19}},
                 {D::kBankEdit, CtrlKind::Edit, "", {234, 7, 270, 20}},
                 {D::kBankSpin, CtrlKind::Spin, "", {270, 7, 280, 20}},
                 {D::kAll, CtrlKind::CheckBox, "All", {286, 8, 323, 19}},
                 {-1, CtrlKind::Static, "Instrument:", {7, 28, 60, 38}},
                 {D::kInstrumentCombo, CtrlKind::ComboDropList, "", {62, 26, 160, 39}},
                 {-1, CtrlKind::Static, "Drum Kit:", {170, 28, 220, 38}},
                 {D::kDrumCombo, CtrlKind::ComboDropList, "", {222, 26, 323, 39}},
                 {-1, CtrlKind::GroupBox, "Channels (instrument / drums)", {7, 46, 323, 176}}}};
  for (int c = 1; c <= D::kChannels; ++c) {
    // Channels 1 to 8 fill the left column and 9 to 16 the right. Channel 10 gets column 1, row 1,
    // so x = 14 + 120 = 134 and y = 60 + 14 = 74.
    const int column = (c - 1) / 8, row = (c - 1) % 8;
    const int x = 14 + column * 2 * kColumnWidth, y = 60 + row * 14;
    t.controls.push_back({-1, CtrlKind::Static, std::to_string(c), {x, y + 1, x + 14, y + kRowHeight}});
    // WS_GROUP starts a new radio group at each instrument button, and the drum button after it
    // joins that group. Without it, choosing a radio for one channel would clear those of the
    // others.
    t.controls.push_back({D::InstrumentRadio(c),
                          CtrlKind::Radio,
                          "Inst.",
                          {x + 16, y, x + 16 + kRadioWidth + 14, y + kRowHeight},
                          WS_GROUP});
    t.controls.push_back({D::DrumRadio(c),
                          CtrlKind::Radio,
                          "Drum",
                          {x + 16 + kRadioWidth + 18, y, x + 16 + 2 * kRadioWidth + 32, y + kRowHeight}});
  }
  t.controls.insert(t.controls.end(), {{D::kSave, CtrlKind::Button, "&Save...", {7, 184, 57, 198}},
                                       {D::kLoad, CtrlKind::Button, "&Load...", {62, 184, 112, 198}},
                                       {D::kEditNames, CtrlKind::Button, "&Edit...", {117, 184, 167, 198}},
                                       {IDOK, CtrlKind::DefButton, "OK", {218, 202, 268, 216}},
                                       {IDCANCEL, CtrlKind::Button, "Cancel", {273, 202, 323, 216}}});
  RegisterDialogTemplate(D::kTemplate, t);
}

// Signs, spaces and the empty string are refused, so std::stoi in BankTyped finds a number in
// whatever passes.
bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

void ApplyInstrumentSetting(MidiOutPortRecord& record, int bank, const BankInstrumentSetting& setting) {
  if (bank != kAllBanks) {
    record.MakeBank(bank) = setting;
    return;
  }
  record.defaultBank = setting;
  for (std::size_t b = 1; b < record.BankSlots(); ++b)
    if (BankInstrumentSetting* own = record.Bank(static_cast<int>(b))) *own = setting;
}

// The base class only gets the template number; the template itself is registered in the body and
// must be there before the dialog is created.
CInstrumentSettingsDlg::CInstrumentSettingsDlg(CWnd* parent) : CDialog(kTemplate, parent) {
  RegisterInstrumentSettings();
  choosePath = [this](bool save) -> std::optional<std::filesystem::path> {
    DWORD flags = OFN_HIDEREADONLY;
    if (save) flags |= OFN_OVERWRITEPROMPT;
    // CFileDialog wants TRUE for opening, the reverse of save, hence the swapped values. It starts
    // at CustomNamesPath(), which a successful save or load updates.
    CFileDialog file(save ? FALSE : TRUE, "CIF", CustomNamesPath().string(), flags, kNamesFilter, this);
    if (file.DoModal() != IDOK) return std::nullopt;
    return std::filesystem::path(file.GetPathName());
  };
}

BOOL CInstrumentSettingsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  auto* portCombo = dynamic_cast<CComboBox*>(GetDlgItem(kPortCombo));
  // Without a port asked for, the first item: all ports, or the only one.
  PortPickerFill(*portCombo, port, outputMask, PortCount(), true, PortLabel::Name,
                 [this](int p) { return portNames[static_cast<std::size_t>(p)]; });
  const int shown = PortPickerPort(*portCombo);
  // Whatever the picker returns outside the port range, including its answer for the all-ports
  // item, becomes kAllPorts, so later code has a single value to test.
  port = shown >= 0 && shown < PortCount() ? shown : kAllPorts;
  // Callers may set any bank: negative values become kAllBanks, and values over the maximum come
  // down to it.
  bank = bank < 0 ? kAllBanks : std::min(bank, MidiOutPortRecord::kMaxBank);
  auto* instruments = dynamic_cast<CComboBox*>(GetDlgItem(kInstrumentCombo));
  auto* drums = dynamic_cast<CComboBox*>(GetDlgItem(kDrumCombo));
  // Both lists share one numbering of sets, split at kFirstDrumSet. An index in the drum list is
  // therefore the set number less kFirstDrumSet, which Show, LoadNames and OnOK rely on; sorting
  // either list would break this.
  for (int set = 0; set < kFirstDrumSet; ++set) instruments->AddString(MviewGetInstrumentSetName(set));
  for (int set = kFirstDrumSet; set < kInstrumentSetCount; ++set) drums->AddString(MviewGetInstrumentSetName(set));
  if (auto* spin = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(kBankSpin)))
    spin->SetRange(0, MidiOutPortRecord::kMaxBank);
  UpdateBankControls();
  Show();
  MapNotify(CBN_SELCHANGE, kPortCombo, [this] { PortChosen(); });
  MapCommand(kAll, [this] { AllClicked(); });
  MapNotify(EN_KILLFOCUS, kBankEdit, [this] { BankTyped(); });
  MapNotify(UDN_DELTAPOS, kBankSpin, [this] {
    if (auto* spin = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(kBankSpin)); spin && bank != kAllBanks)
      StepBank(spin->GetPos() - bank);
  });
  MapCommand(kSave, [this] { SaveNames(); });
  MapCommand(kLoad, [this] { LoadNames(); });
  MapCommand(kEditNames, [this] {
    CCustomInstrumentNamesDlg names(this);
    names.DoModal();
  });
  return TRUE;
}

// With all ports the first port in use shows its settings.
int CInstrumentSettingsDlg::ShownPort() const {
  if (port >= 0 && port < PortCount()) return port;
  // An outputMask of 6 gives port 1. The 0 returned when no bit matches does not prove that a port
  // exists, so Show checks PortCount() before using it as an index.
  for (int p = 0; p < PortCount(); ++p)
    if (outputMask >> p & 1u) return p;
  return 0;
}

// With kAllBanks the setting looked up is that of bank 0. If there is no port or the lookup gives
// null, the members keep their previous values and the controls are set from those. The clamps
// keep an out-of-range set number from becoming an invalid list index.
void CInstrumentSettingsDlg::Show() {
  if (PortCount() > 0)
    if (const BankInstrumentSetting* s = ports[static_cast<std::size_t>(ShownPort())].Bank(std::max(bank, 0))) {
      m_instrumentSet = static_cast<int>(s->instrumentSet);
      m_drumSet = static_cast<int>(s->drumSet);
      m_drumChannels = s->drumChannels;
    }
  dynamic_cast<CComboBox*>(GetDlgItem(kInstrumentCombo))->SetCurSel(std::clamp(m_instrumentSet, 0, kFirstDrumSet - 1));
  dynamic_cast<CComboBox*>(GetDlgItem(kDrumCombo))
      ->SetCurSel(std::clamp(m_drumSet, kFirstDrumSet, kInstrumentSetCount - 1) - kFirstDrumSet);
  for (int c = 1; c <= kChannels; ++c) {
    // Channel c sits at bit c - 1, so channel 10 is a drum channel when the mask has 0x200. OnOK
    // builds the mask the same way.
    const bool drum = m_drumChannels >> (c - 1) & 1;
    CheckDlgButton(InstrumentRadio(c), drum ? BST_UNCHECKED : BST_CHECKED);
    CheckDlgButton(DrumRadio(c), drum ? BST_CHECKED : BST_UNCHECKED);
  }
}

void CInstrumentSettingsDlg::UpdateBankControls() {
  const bool single = port != kAllPorts;
  // All ports implies all banks: a single bank can be edited only for a single port.
  if (!single) bank = kAllBanks;
  DlgEnable(*this, kAll, single);
  DlgEnable(*this, kBankLabel, single);
  DlgEnable(*this, kBankEdit, bank != kAllBanks);
  DlgEnable(*this, kBankSpin, bank != kAllBanks);
  CheckDlgButton(kAll, bank == kAllBanks ? BST_CHECKED : BST_UNCHECKED);
  // The text is rewritten from bank, so refused or reduced input does not linger in the edit:
  // after typing 20000 it shows 16383.
  SetDlgItemText(kBankEdit, bank == kAllBanks ? std::string() : std::to_string(bank));
  if (auto* spin = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(kBankSpin)); spin && bank != kAllBanks) spin->SetPos(bank);
}

void CInstrumentSettingsDlg::PortChosen() {
  auto* combo = dynamic_cast<CComboBox*>(GetDlgItem(kPortCombo));
  const int at = combo->GetCurSel();
  const std::uintptr_t data = at >= 0 ? combo->GetItemData(at) : kAllPortsItem;
  port = data < static_cast<std::uintptr_t>(PortCount()) ? static_cast<int>(data) : kAllPorts;
  bank = kAllBanks;
  UpdateBankControls();
  Show();
}

void CInstrumentSettingsDlg::AllClicked() {
  // Unticking the box has no earlier bank to return to, so editing starts at bank 0.
  bank = IsDlgButtonChecked(kAll) == BST_CHECKED ? kAllBanks : 0;
  UpdateBankControls();
  Show();
}

void CInstrumentSettingsDlg::BankTyped() {
  // The edit is blank for all banks, and reading it would end in a beep.
  if (bank == kAllBanks) return;
  const std::string text = GetDlgItemText(kBankEdit);
  // The length test keeps std::stoi from overflowing: at most five digits get through, and min
  // then limits the value. 00012 is taken as 12, while 000012 is refused for its six digits.
  if (!AllDigits(text) || text.size() > std::to_string(MidiOutPortRecord::kMaxBank).size()) {
    // Not a bank number: the last good one stays.
    MessageBeep(MB_ICONHAND);
  } else {
    bank = std::min(std::stoi(text), MidiOutPortRecord::kMaxBank);
  }
  UpdateBankControls();
  Show();
}

void CInstrumentSettingsDlg::StepBank(int delta) {
  if (bank == kAllBanks) return;
  // Steps stop at the ends instead of wrapping: one down from bank 0 stays at 0.
  bank = std::clamp(bank + delta, 0, MidiOutPortRecord::kMaxBank);
  UpdateBankControls();
  Show();
}

bool CInstrumentSettingsDlg::SaveNames() {
  const std::optional<std::filesystem::path> path = choosePath(true);
  if (!path) return false;
  if (!MviewWriteCustomNames(kSetCustom, kSetCustomDrums, *path)) {
    AfxMessageBox(kCannotSave + path->string(), MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  // The path is remembered only after a successful write, so a failed save leaves the next file
  // dialog starting where it did before.
  CustomNamesPath() = *path;
  return true;
}

bool CInstrumentSettingsDlg::LoadNames() {
  const std::optional<std::filesystem::path> path = choosePath(false);
  if (!path) return false;
  if (MviewReadCustomNames(*path) != CifRead::Read) {
    AfxMessageBox(kCannotLoad + path->string(), MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  CustomNamesPath() = *path;
  // What was loaded is what the channels now name.
  dynamic_cast<CComboBox*>(GetDlgItem(kInstrumentCombo))->SetCurSel(kSetCustom);
  // Only the selections move here. The records take these sets in OnOK, and a change of port or
  // bank before then replaces them through Show.
  dynamic_cast<CComboBox*>(GetDlgItem(kDrumCombo))->SetCurSel(kSetCustomDrums - kFirstDrumSet);
  return true;
}

void CInstrumentSettingsDlg::OnOK() {
  // The edit is normally read when it loses focus. Text that still differs from bank is taken in
  // here, before bank decides where the setting goes.
  if (bank != kAllBanks && GetDlgItemText(kBankEdit) != std::to_string(bank)) BankTyped();
  BankInstrumentSetting s;
  // The loop only adds bits, so any set by default must be cleared first.
  s.drumChannels = 0;
  for (int c = 1; c <= kChannels; ++c)
    if (IsDlgButtonChecked(InstrumentRadio(c)) != BST_CHECKED)
      s.drumChannels |= static_cast<std::uint16_t>(1u << (c - 1));
  // GetCurSel gives -1 without a selection; max turns that into the first entry of the list, which
  // for drums is kFirstDrumSet.
  s.instrumentSet =
      static_cast<std::uint32_t>(std::max(dynamic_cast<CComboBox*>(GetDlgItem(kInstrumentCombo))->GetCurSel(), 0));
  s.drumSet = static_cast<std::uint32_t>(std::max(dynamic_cast<CComboBox*>(GetDlgItem(kDrumCombo))->GetCurSel(), 0) +
                                         kFirstDrumSet);
  // For all ports, only those in outputMask are changed; bank is then kAllBanks, so each gets the
  // setting for its default and for the banks with their own.
  for (int p = 0; p < PortCount(); ++p)
    if (port == kAllPorts ? (outputMask >> p & 1u) != 0 : p == port)
      ApplyInstrumentSetting(ports[static_cast<std::size_t>(p)], bank, s);
  // This ends the dialog, so the controls are read and the records written before it.
  CDialog::OnOK();
}

}  // namespace qv::midviews
