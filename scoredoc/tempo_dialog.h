#pragma once

// The Tempo dialog: a base note, how many of them a minute, and whether the
// metronome mark is shown.

#include <cstdint>

#include "platform/gdi/gdi_types.h"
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

// The painted mark: the base note and "= tempo" in the music font, as it
// will be engraved; the button face when there is no mark.
class CTempoPreview : public CWnd {
 public:
  void SetMark(bool shown, int code, int tempo, std::uint32_t colour);
  void OnPaint() override;
  bool HasMark() const { return m_shown; }
  int Code() const { return m_code; }
  int Tempo() const { return m_tempo; }
  std::uint32_t Colour() const { return m_colour; }

 private:
  // Where the mark drawn in `box` at this staff spacing puts ink, across.
  gdi::Rect MarkInk(const gdi::Rect& box, int spacing) const;
  bool m_shown = false;
  int m_code = 0, m_tempo = 0;
  std::uint32_t m_colour = 0;
};

class CTempoDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 171;
  static constexpr int kTempo = 1152, kSpin = 1168, kSlider = 1169, kBaseNote = 1136, kVisible = 1040, kPreview = 1088;
  // The visibility that cannot be chosen (the box is checked and disabled).
  static constexpr int kAlwaysVisible = -1;
  static constexpr int kSliderStep = 10;

  explicit CTempoDlg(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  void OnHScroll(UINT code, UINT pos, CWnd* bar) override;

  int m_tempo = 120;  // base notes a minute
  int m_baseNote = kBaseQuarter;
  int m_visibility = 1;  // 1 shown, 0 hidden, kAlwaysVisible
  // The tempo in quarter notes a minute.
  int QuarterTempo() const;
  const CTempoPreview& Preview() const { return m_preview; }

 private:
  // The mark as chosen now: the window's text colour, grey when hidden.
  void UpdatePreview();
  CTempoPreview m_preview;
  int SelectedCode() const;
  void OnTempoTyped();
  void OnBaseNoteChanged();
  bool m_filling = false;
};

}  // namespace qv::scoredoc
