#pragma once

// The Automatic Drum Track dialog: the sections of a score's drum track,
// each a stretch of measures looping one drum style, edited on a copy.

#include <string>
#include <vector>

#include "midi/model/drum_style.h"
#include "midi/model/drum_track.h"
#include "platform/ui/dialog.h"

namespace qv::midviews {

class CAutoDrumTrackDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 275;
  static constexpr int kStyles = 1173, kFromMeasure = 2022, kFromSpin = 2026;
  static constexpr int kInsert = 2012, kInsertSilents = 2015, kSections = 2019;
  static constexpr int kBegin = 2027, kEnd = 2028, kBeginSpin = 2029, kEndSpin = 2030;
  static constexpr int kDelete = 3, kDeleteAll = 1174, kSwapPrevious = 2016, kSwapNext = 2017;
  // Measure numbers the dialog offers, 1-based.
  static constexpr int kLastMeasure = 999;

  explicit CAutoDrumTrackDlg(CWnd* parent = nullptr);

  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // The copy being edited; the caller fills it before and reads it after.
  midi::DrumTrackRequest request;
  int fromMeasure = 1;

  // The style list's rows in their shown order, and its sort column.
  const std::vector<midi::DrumStyleListEntry>& StyleRows() const { return m_styles; }
  void SortStyles(int column);

 private:
  void FillStyles();
  // Refills the section list keeping the selected line moved by `offset`.
  void FillSections(int offset = 0);
  void UpdateControls();
  void OnSectionSelected();
  void OnBeginChanged();
  void OnEndChanged();
  int ReadFromMeasure();
  // A measure field's number, 0 when it holds none.
  int ReadMeasureField(int id) const;
  std::string SelectedStyle() const;

  std::vector<midi::DrumStyleListEntry> m_styles;
  bool m_initialised = false, m_filling = false;
};

}  // namespace qv::midviews
