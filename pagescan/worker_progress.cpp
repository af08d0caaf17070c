#include "pagescan/worker_progress.h"

#include <chrono>
#include <exception>
#include <thread>

#include "app/dialogs/progress_dlg.h"

namespace qv::pagescan {

namespace {
constexpr auto kPollInterval = std::chrono::milliseconds(20);
}

void WorkerSignals::SetText(const std::string& text) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_text = text;
  m_textChanged = true;
}

bool WorkerSignals::TakeText(std::string& text) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (!m_textChanged) return false;
  text = m_text;
  m_textChanged = false;
  return true;
}

bool RunWithProgress(UINT messageId, const std::function<void(WorkerSignals&)>& work) {
  WorkerSignals progress;
  std::atomic<bool> done{false};
  std::exception_ptr failure;
  if (AppBeginProgress(messageId, TRUE) == 0) progress.Cancel();
  AppSetProgressRange(0, kProgressSpan);
  std::thread worker([&] {
    try {
      work(progress);
    } catch (...) {
      failure = std::current_exception();
    }
    done = true;
  });
  std::string text;
  while (!done) {
    if (!progress.Cancelled()) {
      if (progress.TakeText(text)) AppSetProgressText(text);
      // 0: the dialog went with the user's Cancel.
      if (AppSetProgressPos(progress.Pos()) == 0) progress.Cancel();
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  worker.join();
  const bool cancelled = progress.Cancelled();
  // Also when the work stopped itself: only the user's Cancel takes the
  // dialog away, and then this does nothing.
  AppEndProgress();
  if (failure) std::rethrow_exception(failure);
  return !cancelled;
}

}  // namespace qv::pagescan
