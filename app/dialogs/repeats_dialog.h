#pragma once

// The Repeats dialog: how many passes an alternative ending covers (1 to
// 10), asked when an ending starts on a barline.

#include "platform/ui/dialog.h"

namespace qv {

class CRepeatsDlg : public CDialog {
 public:
  static constexpr UINT kTemplate = 215;
  static constexpr int kCount = 1152, kCountSpin = 1168;
  static constexpr int kMinCount = 1, kMaxCount = 10;

  explicit CRepeatsDlg(CWnd* parent = nullptr);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

  int m_count = 1;
};

// Shows the dialog with `count`; on OK `count` takes the chosen number and
// the result is true, on Cancel it stays and the result is false.
bool AppAskEndingRepeats(CWnd* parent, int& count);

}  // namespace qv
