// The program: the application object runs start-up, the message loop and
// shutdown. Developer switch: --screenshot FOLDER writes PNGs of the
// splash, the main frame, the About box, the keypad window and the colour
// dialog (and with FILEs, the frame holding them, the score window, the New
// Document dialog and the new piano score it makes), then ends.

#include <QApplication>

#include <string>
#include <vector>

#include "app/main_app.h"
#include "app/screenshots.h"

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "--screenshot")
    return AppWriteScreenshots(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  CMainApp app(std::move(args));
  if (!app.InitInstance()) {
    app.ExitInstance();
    // Widgets of a start that failed halfway go before the application.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return app.HandedOff() ? 0 : 1;
  }
  return app.Run();
}
