/*
 * Runs work on its own thread while the calling thread keeps the progress dialog current, looking
 * for news about every 20 ms. Position and cancel flag cross as atomics; text, question and answer
 * are guarded by m_lock. A question goes from Ask on the worker to AnswerQuestion on the polling
 * thread, and m_answer carries the button back.
 */
#include "pagescan/worker_progress.h"

#include <chrono>
#include <exception>
#include <thread>

#include "platform/dialogs/progress_dlg.h"
#include "platform/ui/win_app.h"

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

int WorkerSignals::Ask(const std::string& text, UINT type, const std::string& caption) {
  std::unique_lock<std::mutex> hold(m_lock);
  m_question = Question{text, type, caption};
  // An answer left from the last question would end the wait below at once.
  m_answer.reset();
  m_answered.wait(hold, [this] { return m_answer.has_value(); });
  // Until this runs, AnswerQuestion sees m_answer set and does not show the same box again.
  m_question.reset();
  return *m_answer;
}

void WorkerSignals::AnswerQuestion() {
  std::optional<Question> question;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_question || m_answer) return;
    question = m_question;
  }
  // The box runs without the lock: the worker only waits meanwhile.
  const int answer = question->caption.empty() ? AfxMessageBox(question->text, question->type)
                                               : CaptionedMessageBox(question->text, question->caption, question->type);
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_answer = answer;
  }
  m_answered.notify_one();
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
      // An exception leaving the thread function would end the program, so it is carried over to
      // the caller.
      failure = std::current_exception();
    }
    done = true;
  });
  std::string text;
  while (!done) {
    // Asked even after a cancel: a worker blocked in Ask would otherwise never finish, and the
    // loop with it.
    progress.AnswerQuestion();
    if (!progress.Cancelled()) {
      if (progress.TakeText(text)) AppSetProgressText(text);
      // 0: the dialog went with the user's Cancel.
      if (AppSetProgressPos(progress.Pos()) == 0) progress.Cancel();
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  // After the join the worker can no longer touch failure or progress, so both can be read and go
  // out of scope.
  worker.join();
  const bool cancelled = progress.Cancelled();
  // Also when the work stopped itself: only the user's Cancel takes the
  // dialog away, and then this does nothing.
  AppEndProgress();
  if (failure) std::rethrow_exception(failure);
  return !cancelled;
}

}  // namespace qv::pagescan
