#pragma once

// Long work on a worker thread behind the program's progress dialog. The UI
// thread keeps the dialog breathing and owns every document; the worker
// sees only what it was handed and the signals below.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/ui/types.h"

namespace qv::pagescan {

// Progress positions run from 0 to kProgressSpan.
inline constexpr int kProgressSpan = 1000;

class WorkerSignals {
 public:
  bool Cancelled() const { return m_cancel.load(); }
  void Cancel() { m_cancel = true; }
  const std::atomic<bool>* CancelFlag() const { return &m_cancel; }
  void SetPos(int pos) { m_pos = pos; }
  int Pos() const { return m_pos.load(); }
  void SetText(const std::string& text);
  // The text set since the last call, if any.
  bool TakeText(std::string& text);

  // Worker: puts text to the user in a message box of `type` (MB_*) on the
  // UI thread and waits for the button pressed. A caption gives the box its
  // own title, without an owner window.
  int Ask(const std::string& text, UINT type, const std::string& caption = {});
  // UI thread: the question the worker waits on, if any, asked and
  // answered.
  void AnswerQuestion();

 private:
  struct Question {
    std::string text;
    UINT type = 0;
    std::string caption;
  };
  std::atomic<bool> m_cancel{false};
  std::atomic<int> m_pos{0};
  std::mutex m_lock;
  std::string m_text;
  bool m_textChanged = false;
  std::condition_variable m_answered;
  std::optional<Question> m_question;
  std::optional<int> m_answer;
};

// Runs work on a worker while the progress dialog (messageId, with Cancel)
// shows here, and asks here what the work asks; Cancel sets the flag the
// work polls. Returns false when the
// user cancelled. An exception of the work is thrown again here.
bool RunWithProgress(UINT messageId, const std::function<void(WorkerSignals&)>& work);

}  // namespace qv::pagescan
