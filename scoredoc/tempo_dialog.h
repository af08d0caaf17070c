#pragma once

// The Tempo dialog: a base note, how many of them a minute, and whether the
// metronome mark is shown.

#include <cstdint>

#include "platform/ui/dialog.h"

namespace qv::scoredoc {

// Base-note codes: the note value in the low byte (4 a quarter, one less
// twice as long), the number of dots in bits 8-11.
inline constexpr int kBaseEighth = 0x0005, kBaseQuarter = 0x0004, kBaseDottedQuarter = 0x0104, kBaseHalf = 0x0003;
inline constexpr int kMinTempo = 30, kMaxTempo = 200;

// The length of a base note, 16384 for a quarter.
int BeatFactor(int code);
// The tempo in `to` notes that keeps the speed of `tempo` in `from` notes,
// kept within 30 to 200.
int ConvertTempo(int tempo, int from, int to);

class CTempoDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 171;
  static constexpr int kTempo = 1152, kSpin = 1168, kSlider = 1169, kBaseNote = 1136, kVisible = 1040;
  // The visibility that cannot be chosen (the box is checked and disabled).
  static constexpr int kAlwaysVisible = -1;
  static constexpr int kSliderStep = 10;

  explicit CTempoDlg(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnHScroll(UINT code, UINT pos, CWnd* bar) override;

  int m_tempo = 120;  // base notes a minute
  int m_baseNote = kBaseQuarter;
  int m_visibility = 1;  // 1 shown, 0 hidden, kAlwaysVisible
  // The tempo in quarter notes a minute.
  int QuarterTempo() const;

 private:
  int SelectedCode() const;
  void OnTempoTyped();
  void OnBaseNoteChanged();
  bool m_filling = false;
};

}  // namespace qv::scoredoc
