/*
 * Splits paths, asks Qt about the desktop and printers, and chooses the music font. For the font,
 * AppMusicFontFolders lists where to look and AppSelectMusicFontVersion tries numbered files
 * there, registers the first that works and makes its face the current one.
 */
#include "app/helpers/app_paths.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <QDesktopServices>
#include <QPrinterInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>

#include "app/helpers/music_font_selector.h"
#include "platform/core/resources.h"
#include "platform/core/shared_library.h"
#include "platform/gdi/fonts.h"

namespace qv {
namespace {

// Accepts both kinds of slash, whichever comes last, so Windows paths split correctly on other
// systems too.
std::size_t LastSeparator(std::string_view path) { return path.find_last_of("\\/"); }

}  // namespace

std::string AppPathFileName(std::string_view path) {
  std::size_t at = LastSeparator(path);
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

// Changes the caller's string and returns it. "a/b.ttf" becomes "a/" or "a", and a bare file name
// becomes empty.
std::string& AppPathFolder(std::string& path, bool keepSeparator) {
  std::size_t at = LastSeparator(path);
  if (at == std::string::npos) path.clear();
  else path.resize(keepSeparator ? at + 1 : at);
  return path;
}

gdi::Rect AppGetDesktopWorkArea() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {0, 0, 1023, 767 - 28};
  QRect area = screen->availableGeometry();
  // Qt's right and bottom are the last pixels inside; adding one makes the edges exclusive.
  return {area.left(), area.top(), area.right() + 1, area.bottom() + 1};
}

bool AppShellOpen(std::string_view text) {
  QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  return QDesktopServices::openUrl(QUrl::fromUserInput(s));
}

bool AppShellOpenString(std::uint32_t stringId) {
  auto text = TryLoadResString(stringId);
  return text && AppShellOpen(*text);
}

std::string AppFindPdfPrinter() {
  for (const QString& name : QPrinterInfo::availablePrinterNames()) {
    if (name == QLatin1String("PDF995")) return name.toStdString();
  }
  return {};
}

std::vector<std::filesystem::path> AppMusicFontFolders() {
  std::vector<std::filesystem::path> folders{ProgramFolder() / "fonts"};
  // HOME is consulted only when XDG_DATA_HOME is unset or empty. With neither, the program's own
  // folder is the only one.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
    folders.push_back(std::filesystem::path(data) / "fonts");
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    folders.push_back(std::filesystem::path(home) / ".local/share/fonts");
  }
  return folders;
}

MusicFontCheck AppSelectMusicFontVersion(const std::vector<std::filesystem::path>& folders) {
  MusicFontCheck check;
  char face[32];
  // The number is the outer loop, so a higher version in a later folder beats a lower one in an
  // earlier folder. The break leaves only the folder loop; the test on check.version ends this
  // one.
  for (int n = 5; n >= 1 && !check.version; --n) {
    std::snprintf(face, sizeof face, "%s%02d", "Glyphon", n);
    for (const auto& folder : folders) {
      std::error_code ec;
      auto file = folder / (std::string(face) + ".ttf");
      // The error code overload does not throw, so an unreadable folder just counts as having no
      // file. A file that fails to register is passed over and the search goes on.
      if (std::filesystem::is_regular_file(file, ec) && gdi::RegisterFontFile(file)) {
        check.version = n;
        check.file = file;
        break;
      }
    }
  }
  if (!check.version) std::snprintf(face, sizeof face, "%s%02d", "Glyphon", 1);
  check.face = face;
  // Only version 5 gives 1; an older font, or none, gives 0.
  check.result = check.version == 5 ? 1 : 0;
  // Set even when no file was found, with face 01 as the fallback.
  AppSetMusicFontFace(check.face);
  return check;
}

}  // namespace qv
