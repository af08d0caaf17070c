#pragma once

// The dialogs of the palette symbols that carry a value: the measure count
// of the multiple-measure rest (template 146), the free time signature
// (147) and the custom rhythmic group (148). Each holds one or two integer
// fields with spin controls.

#include "platform/ui/dialog.h"

namespace qv {

class CPaletteValueDlg : public CDialog {
 public:
  static constexpr UINT kMeasureRest = 146, kTimeSignature = 147, kRhythmicGroup = 148;
  static constexpr int kFirstEdit = 1152, kSecondEdit = 1153, kFirstSpin = 1168, kSecondSpin = 1169;

  // `second` is unused by the one-field dialog.
  CPaletteValueDlg(UINT templateId, int first, int second, CWnd* parent = nullptr);

  int First() const { return m_first; }
  int Second() const { return m_second; }
  bool HasSecond() const { return m_templateId != kMeasureRest; }

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

 private:
  int m_first, m_second;
};

// Runs the dialog of a palette symbol (16431, 16497, 16503) over the two
// values: true with the values replaced when confirmed, false (values kept)
// on Cancel or for any other id.
bool AppRunPaletteValueDialog(int symbolId, int& first, int& second, CWnd* parent = nullptr);

}  // namespace qv
