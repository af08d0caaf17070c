#pragma once

// Helpers of the window-layer tests: waiting on a condition while the event
// loop runs, and message boxes answered without a person.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/win_app.h"

namespace qv::test {

// Runs the event loop until `done` holds or five seconds pass.
inline bool WaitUntil(const std::function<bool()>& done) {
  QDeadlineTimer deadline(5000);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

// Records every message box and answers it with `answer`.
class MessageBoxRecorder {
 public:
  explicit MessageBoxRecorder(int answer = IDOK) {
    s_answer = answer;
    s_texts.clear();
    m_old = qv::ui::SetMessageBoxHook(&Hook);
  }
  ~MessageBoxRecorder() { qv::ui::SetMessageBoxHook(m_old); }
  const std::vector<std::string>& Texts() const { return s_texts; }

 private:
  static int Hook(const std::string&, const std::string& text, UINT) {
    s_texts.push_back(text);
    return s_answer;
  }
  static inline int s_answer = IDOK;
  static inline std::vector<std::string> s_texts;
  qv::ui::MessageBoxHook m_old;
};

}  // namespace qv::test
