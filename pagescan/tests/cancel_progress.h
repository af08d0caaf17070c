#pragma once
// Cancelling work that runs under the progress dialog, in tests. The dialog
// shows only once the work is under way, and on a loaded machine that may
// take a while: Cancel is pressed whenever it shows, and the work waits up
// to a minute for it, which only a broken cancel ever reaches.

#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <thread>

#include "pagescan/worker_progress.h"
#include "platform/dialogs/progress_dlg.h"

namespace qv::test {

// Presses the progress dialog's Cancel once it shows.
inline void CancelProgressSoon() {
  QTimer::singleShot(10, [] {
    CProgressDlg* dlg = AppGetProgressDialog();
    if (!dlg) return CancelProgressSoon();
    qobject_cast<QPushButton*>(dlg->GetDlgItem(IDCANCEL)->GetWidget())->click();
  });
}

// Work that runs until it is cancelled (bounded, so a broken cancel fails
// the test instead of hanging it).
inline void UntilCancelled(const pagescan::WorkerSignals& progress) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!progress.Cancelled() && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace qv::test
