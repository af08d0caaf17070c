#pragma once

// MIDI editing dialogs on the dialog kit: Velocity and Duration, Measure
// Settings and the Drum Set. Callers fill the public values, run the dialog
// and read the values back after OK.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/views/drum_set.h"
#include "midi/views/midi_dialog_rules.h"
#include "platform/ui/dialog.h"

namespace qv::midviews {

// Undoes a refused text with the stop beep and selects it.
void DlgRefuseEdit(CDialog& dlg, int id);
void DlgEnable(CDialog& dlg, int id, bool on);

// A number edit beside its scroll bar: typing keeps digits only, leaving
// takes the number, and a value beyond the bar's range widens it.
class CNumberEditBar {
 public:
  CNumberEditBar(CDialog& dlg, int edit, int bar, ScrollRange range, bool nonZero, bool percent)
      : m_dlg(dlg), m_edit(edit), m_bar(bar), m_range(range), m_nonZero(nonZero), m_percent(percent) {}
  void Attach();
  void Show(int value);
  int Value() const { return m_value; }
  const ScrollRange& Range() const { return m_range; }
  bool OwnsBar(const CWnd* bar) const;
  void Scroll(unsigned code, int thumb, int line, int page);
  // The text of the edit now, taken when it starts with a digit.
  void TakeText();

 private:
  void Typed();
  void Left();
  void Refuse();

  CDialog& m_dlg;
  int m_edit, m_bar;
  ScrollRange m_range;
  bool m_nonZero, m_percent;
  int m_value = 0;
  bool m_showing = false;
};

class CVelocityDurationDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 20613;
  static constexpr int kVelocityEdit = 21017, kVelocityBar = 21018, kDurationEdit = 20903, kDurationBar = 21020;
  static constexpr int kLeft = 21021, kCenter = 21022, kRight = 21023;

  explicit CVelocityDurationDlg(CWnd* parent = nullptr);
  int velocityPercent = 0, durationPercent = 0, fixedSide = -1;

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnHScroll(UINT code, UINT pos, CWnd* bar) override;
  const CNumberEditBar& Velocity() const { return m_velocity; }

 private:
  CNumberEditBar m_velocity, m_duration;
};

class CMeasureSettingsDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 20598;
  static constexpr int kNumerator = 20949, kDenominator = 20950, kKey = 20951, kMajor = 20952, kMinor = 20953;
  static constexpr int kTempoEdit = 20959, kTempoBar = 21013, kPunchIn = 20976, kPunchOut = 20977;
  static constexpr int kFine = 20978, kSegno = 20979, kCoda = 20980;
  static constexpr int kRepeatFirst = 1061, kRepeatLast = 1062, kEndingFirst = 1063, kEndingLast = 1064;
  static constexpr int kJump = 1065, kPassesEdit = 1067, kPassesSpin = 1068, kOnPassEdit = 1071, kOnPassSpin = 1072;
  static constexpr int kOnPass = 1073, kDaCapo = 1074, kDalSegno = 1075, kAlFine = 1076, kAlSegno = 1077;
  static constexpr int kToMeasure = 1078, kToMeasureEdit = 1079, kToMeasureSpin = 1080, kDaCoda = 1087, kAlCoda = 1088;
  static constexpr int kEndingList = 1115;

  explicit CMeasureSettingsDlg(CWnd* parent = nullptr);
  MeasureSettings values;

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnHScroll(UINT code, UINT pos, CWnd* bar) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  const CNumberEditBar& Tempo() const { return m_tempo; }

 private:
  void ShowNumber(int edit, int spin, int value, int min, int max);
  void UpdateJumpControls();
  void UpdatePasses();
  void UpdateEndingList();
  void NumberLeft(int edit, int min, int max, int& value);

  CNumberEditBar m_tempo;
  bool m_updating = false;
};

// Options > Midi Devices: which input devices and output ports the program
// uses, as two masks (bit i: device i; output 0 is the built-in synthesizer).
class CMidiDevicesDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 20602;
  static constexpr int kInputs = 20977, kOutputs = 20978;
  static constexpr int kMaxDevices = 32;
  explicit CMidiDevicesDlg(CWnd* parent = nullptr);
  std::uint32_t inputMask = 0, outputMask = 1;
  std::vector<std::string> inputNames, outputNames;
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  void OutputsChanged();
};

class CDrumMapCtrl;

class CDrumSetDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 102;
  static constexpr int kMap = 1088, kHint = 1090, kDefault = 1024;

  explicit CDrumSetDlg(const DrumMap& map, CWnd* parent = nullptr);
  ~CDrumSetDlg() override;
  const DrumMap& GetKeyMap() const;
  CDrumMapModel& Model();
  CDrumMapCtrl& MapControl() { return *m_ctrl; }

  BOOL OnInitDialog() override;
  void OnOK() override;
  void DoDataExchange(CDataExchange* dx) override;

 private:
  std::unique_ptr<CDrumMapCtrl> m_ctrl;
};

// The picture of the drum map: drag between a staff position and a sound
// name to link them, right-click a position to unlink it, Shift to hear.
class CDrumMapCtrl : public CWnd {
 public:
  explicit CDrumMapCtrl(const DrumMap& map) : model(map) {}
  CDrumMapModel model;
  // Where the picture's top left lies in the control.
  qv::gdi::Point Origin() const;
  void OnPaint() override;
  void Draw(CDC& dc);

 protected:
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnRButtonDown(UINT flags, CPoint point) override;
  void OnKillFocus(CWnd* next) override;

 private:
  qv::gdi::Point ToPicture(CPoint p) const;
  void Sound(const DrumMapItem* item);
  int m_sounding = 0;
};

}  // namespace qv::midviews
