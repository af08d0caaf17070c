#pragma once

// Answers every Next Page question a scanning series asks, noting the
// count of pages each one showed.

#include <QTimer>
#include <vector>

#include "pagescan/scan_done.h"
#include "tests/support/dialog_test_util.h"

namespace qv::pagescan {

class NextPageAnswers {
 public:
  explicit NextPageAnswers(int answer) : button(answer) {
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      CNextPageDlg* d = test::RunningModal<CNextPageDlg>();
      if (d == nullptr || !d->GetWidget()->isVisible()) return;
      counts.push_back(d->GetDlgItemInt(kIdPagesScannedCount));
      test::Click(d, button);
    });
    m_timer.start();
  }

  int button;
  std::vector<int> counts;

 private:
  QTimer m_timer;
};

}  // namespace qv::pagescan
