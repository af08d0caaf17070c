/*
 * Asks Qt about the desktop: the free area of the primary screen, the opening of files and
 * addresses, and the installed printers. No state is kept between calls.
 */
#include "app/dialogs/desktop.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QPrinterInfo>
#include <QScreen>
#include <QUrl>

#include "platform/core/resources.h"

namespace qv {

gdi::Rect AppGetDesktopWorkArea() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {0, 0, 1023, 767 - 28};
  QRect area = screen->availableGeometry();
  // QRect's right() and bottom() name the last pixel inside, so one is added to get exclusive
  // edges: left 0 and width 1920 give 1919, stored as 1920.
  return {area.left(), area.top(), area.right() + 1, area.bottom() + 1};
}

bool AppShellOpen(std::string_view text) {
  QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  return QDesktopServices::openUrl(QUrl::fromUserInput(s));
}

bool AppShellOpenString(std::uint32_t stringId) {
  auto text = TryLoadResString(stringId);
  // A string id without text gives false and nothing is opened.
  return text && AppShellOpen(*text);
}

std::string AppFindPdfPrinter() {
  for (const QString& name : QPrinterInfo::availablePrinterNames()) {
    if (name == QLatin1String("PDF995")) return name.toStdString();
  }
  return {};
}

}  // namespace qv
