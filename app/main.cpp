// The program: the application object runs start-up, the message loop and
// shutdown. The pictures of its windows come from a separate program,
// app/screenshots.

#include <QApplication>

#include <string>
#include <vector>

#include "app/main_app.h"
#include "platform/core/file.h"

int main(int argc, char** argv) {
  qv::IgnoreFileSizeSignal();
  QApplication qapp(argc, argv);
  std::vector<std::string> args(argv + 1, argv + argc);
  CMainApp app(std::move(args));
  if (!app.InitInstance()) {
    app.ExitInstance();
    // Widgets of a start that failed halfway go before the application.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return app.HandedOff() ? 0 : 1;
  }
  return app.Run();
}
