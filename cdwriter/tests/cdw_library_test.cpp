#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "cdwriter/cdw_add_file.h"
#include "platform/core/shared_library.h"

// Its own program: the library brings its own copy of the dialog kit, which
// must not meet windows the test's copy made.

namespace qv::cdw {
namespace {

namespace fs = std::filesystem;

// The library's entry point shows the window and returns once it is closed.
TEST(CdwLibrary, RunsTheWindowUntilClosed) {
  // Kept loaded, as the program keeps it: its copy of the dialog kit leaves
  // an event filter on the application.
  static SharedLibrary& library = *new SharedLibrary;
  // The parent is a window id of the dialog kit; 0 is none.
  using RunFn = void(std::uintptr_t, EnfToMidiCallback);
  RunFn* run = nullptr;
  ASSERT_TRUE((library.IsLoaded() || library.Load("DORN")) && library.Bind("DORN_Run", run)) << library.Error();
  bool seen = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* d = qobject_cast<QDialog*>(w);
      if (d && d->isVisible() && d->windowTitle() == "Quavertone's CD Writer") {
        seen = true;
        if (const char* folder = std::getenv("QV_CDW_SHOTS"))
          d->grab().save(QString::fromStdString((fs::path(folder) / "0-library.png").string()));
        d->reject();
      } else if (d && d->isVisible()) {
        d->accept();  // a start-up notice
      }
    }
  });
  poll.start(200);
  run(0, nullptr);
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace qv::cdw
