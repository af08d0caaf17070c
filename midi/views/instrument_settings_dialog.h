#pragma once

// Options > Instrument Settings: per output port and bank, the instrument
// set, the drum set and which channels are drum channels.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "midi/views/instrument_names.h"
#include "platform/ui/dialog.h"

namespace qv::midviews {

constexpr int kAllBanks = -1;
// Gives a port's bank the setting; kAllBanks gives it to the default bank
// and to every bank that has its own.
void ApplyInstrumentSetting(MidiOutPortRecord& record, int bank, const BankInstrumentSetting& setting);

class CInstrumentSettingsDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 20614;
  static constexpr int kFirstRadio = 21058;  // channel c: 21056 + 2c instrument, + 1 drum
  static constexpr int kAll = 21029, kBankLabel = 21030, kBankEdit = 21027, kBankSpin = 21028;
  static constexpr int kInstrumentCombo = 21022, kDrumCombo = 21023, kPortCombo = 21026;
  static constexpr int kSave = 1024, kLoad = 1025, kEditNames = 1026;
  static constexpr int kChannels = 16;
  static constexpr int kAllPorts = -1;
  static int InstrumentRadio(int channel) { return kFirstRadio + 2 * (channel - 1); }
  static int DrumRadio(int channel) { return InstrumentRadio(channel) + 1; }

  explicit CInstrumentSettingsDlg(CWnd* parent = nullptr);

  // In: the port and bank to start at (kAllPorts / kAllBanks for all), the
  // names of the ports in use and copies of their records; out after OK:
  // the edited copies.
  int port = kAllPorts, bank = kAllBanks;
  std::vector<std::string> portNames;
  // The output ports in use (bit n = port n): the only ones offered, with
  // "All devices" when there are two or more.
  std::uint32_t outputMask = ~0u;
  std::array<MidiOutPortRecord, kMaxOutPorts> ports;
  int PortCount() const { return std::min(static_cast<int>(portNames.size()), kMaxOutPorts); }

  // The custom-names file to save (true) or load; nothing when cancelled.
  // The file dialog by default; tests give their own.
  std::function<std::optional<std::filesystem::path>(bool save)> choosePath;

  BOOL OnInitDialog() override;
  void OnOK() override;
  // Save and Load of the custom names; false on Cancel or failure (told).
  bool SaveNames();
  bool LoadNames();

  // The bank entry as typed: digits only, kept within 0..16383.
  void BankTyped();
  void StepBank(int delta);
  void PortChosen();
  void AllClicked();

 private:
  void Show();
  void UpdateBankControls();
  int ShownPort() const;

  int m_instrumentSet = kSetGeneralMidi, m_drumSet = kSetGeneralMidiDrums;
  std::uint16_t m_drumChannels = BankInstrumentSetting{}.drumChannels;
};

}  // namespace qv::midviews
