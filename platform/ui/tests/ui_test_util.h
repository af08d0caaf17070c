#pragma once

// Helpers of the window-layer tests: waiting on a condition while the event
// loop runs, and message boxes answered without a person.

#include <gtest/gtest.h>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/frame_wnd.h"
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

// Runs `act` on the next modal dialog of class D once it shows (polled: a
// dialog run again by its caller shows only after the first run ends).
template <class D>
void WhenModalShown(std::function<void(D*)> act, int triesLeft = 500) {
  QTimer::singleShot(5, [act, triesLeft] {
    auto* d = dynamic_cast<D*>(CWnd::FromWidget(QApplication::activeModalWidget()));
    if (d == nullptr || !d->GetWidget()->isVisible()) {
      if (triesLeft > 0) WhenModalShown<D>(act, triesLeft - 1);
      else ADD_FAILURE() << "no dialog showed";
      return;
    }
    act(d);
  });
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

// A shown MDI main frame of class Main under an application object of class
// App; closing it at the end closes every document.
template <class App, class Main>
class MdiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    main = new Main;
    ASSERT_TRUE(main->LoadFrame(128));
    app.m_pMainWnd = main;
    main->ShowWindow(SW_SHOW);
  }
  void TearDown() override {
    if (app.m_pMainWnd != nullptr) app.m_pMainWnd->SendMessage(WM_CLOSE);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  App app;
  Main* main = nullptr;
};

}  // namespace qv::test
