#pragma once

// Set MIDI Play Range: the measures a score plays, or all of them, and
// whether playing loops. Measure numbers are those the user sees.

#include "platform/ui/dialog.h"

namespace qv::midviews {

class CPlayRangeDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 168;
  static constexpr int kFrom = 1152, kTo = 1153, kFromSpin = 1168, kToSpin = 1169;
  static constexpr int kPlayRange = 1056, kPlayAll = 1057, kLoop = 1040, kFromLowest = 1024, kToHighest = 1025;

  // A current start below the lowest measure opens on Play All over the
  // whole piece.
  CPlayRangeDlg(int lowest, int highest, int from, int to, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void DoDataExchange(CDataExchange* dx) override;

  int m_from, m_to;
  int m_playAll = 0;  // 0 the range, 1 everything
  int m_loop = 0;
  const int m_lowest, m_highest;

 private:
  void EnableRange();
};

}  // namespace qv::midviews
