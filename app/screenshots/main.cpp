// screenshots FOLDER [FILE.enf|FILE.mid ...]: starts the program's windows
// and writes PNGs of the splash, the main frame, the About box, the keypad
// window and the colour dialog (and with FILEs, the frame holding them, the
// score window, the New Document dialog and the new piano score it makes),
// then ends. Kept out of the shipped program.

#include <QApplication>

#include <cstdio>
#include <string>
#include <vector>

#include "app/screenshots/screenshots.h"
#include "platform/core/file.h"

int main(int argc, char** argv) {
  qv::IgnoreFileSizeSignal();
  QApplication qapp(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: screenshots FOLDER [FILE.enf|FILE.mid ...]\n");
    return 2;
  }
  return AppWriteScreenshots(argv[1], std::vector<std::string>(argv + 2, argv + argc));
}
