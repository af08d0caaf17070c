#pragma once

// Helpers of the window-layer tests: waiting on a condition while the event
// loop runs and a shown main frame; the dialog helpers come along.

#include <gtest/gtest.h>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMenu>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/frame_wnd.h"
#include "platform/ui/win_app.h"
#include "tests/support/dialog_test_util.h"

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

// Acts on the next context menu once it is up (polled: it opens inside a
// mouse or key message).
inline void WhenPopupShown(std::function<void(QMenu*)> act) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || !menu->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    act(menu);
  });
  timer->start(5);
}

}  // namespace qv::test
