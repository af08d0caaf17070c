/*
 * Hands a target to the desktop: text containing "://" or starting with "mailto:" becomes a URL,
 * anything else a local file path.
 */
#include "platform/ui/shell.h"

#include <QDesktopServices>
#include <QUrl>

#include "platform/ui/wnd.h"

bool ShellOpen(const std::string& target) {
  if (target.empty()) return false;
  const QString text = QString::fromStdString(target);
  const QUrl url = text.contains(QStringLiteral("://")) || text.startsWith(QStringLiteral("mailto:"))
                       ? QUrl(text)
                       : QUrl::fromLocalFile(text);
  CWaitCursor wait;
  return QDesktopServices::openUrl(url);
}
