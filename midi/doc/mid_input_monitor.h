#pragma once

// The MIDI-in monitor: a dialog listing what the MIDI inputs send while
// nothing records (at most 16 lines), with the MIDI echo switch and a button
// that closes the input devices.

#include "midi/playback/midi_input.h"
#include "platform/ui/dialog.h"

namespace qv::mididoc {

enum MonitorControl : UINT {
  kMonitorTemplate = 188,
  kMonitorList = 1120,
  kMonitorEcho = 1040,
  kMonitorDevices = 1137,
  kMonitorCloseInputs = 1025,
};

class CMidiInMonitorDlg : public CDialog {
 public:
  explicit CMidiInMonitorDlg(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnOK() override;
  void OnCancel() override;
  // Takes what arrived and shows it (the dialog's timer calls it).
  void Refresh();
  const playback::CMidiInMonitorLines& Lines() const { return m_lines; }

 protected:
  void OnTimer(std::uintptr_t id) override;

 private:
  void Forget();
  playback::CMidiInMonitorLines m_lines;
};

// The Echo command: with Shift and Ctrl held the monitor opens, otherwise
// MIDI echo flips.
void MidEchoCommand(bool shiftAndControl);

}  // namespace qv::mididoc
