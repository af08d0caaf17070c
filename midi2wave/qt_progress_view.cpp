#include "midi2wave/qt_progress_view.h"

#include <QApplication>
#include <QThread>
#include <algorithm>

#include "platform/core/resources.h"

namespace qv::m2w {

namespace {

constexpr std::uint32_t kIdsCaption = 13101;    // "Converting MIDI to Wave"
constexpr std::uint32_t kIdsFileLabel = 13102;  // "File:"
constexpr std::uint32_t kIdsBreak = 13103;      // "Break"

QString Res(std::uint32_t id) { return QString::fromStdString(LoadResString(id)); }

}  // namespace

bool M2wCanShowWindow() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  return app && app->thread() == QThread::currentThread();
}

CM2WQtView::CM2WQtView() {
  m_dialog.setWindowTitle(Res(kIdsCaption));
  m_dialog.setCancelButtonText(Res(kIdsBreak));
  m_dialog.setRange(0, 100);
  m_dialog.setAutoClose(false);
  m_dialog.setAutoReset(false);
  m_dialog.setMinimumDuration(0);
  m_dialog.setWindowModality(Qt::ApplicationModal);
}

void CM2WQtView::ShowLabel(const QString& percent) {
  m_dialog.setLabelText(Res(kIdsFileLabel) + " " + m_name + (percent.isEmpty() ? QString() : "\n" + percent));
}

void CM2WQtView::RunModal(const std::string& displayName, const std::function<void()>& onBreak) {
  m_name = QString::fromStdString(displayName);
  ShowLabel({});
  QObject::connect(&m_dialog, &QProgressDialog::canceled, &m_dialog, [onBreak] { onBreak(); });
  m_dialog.show();
  // Finish() may have come first; its queued quit then ends the loop at once.
  if (!m_finished) m_loop.exec();
  m_dialog.m_ended = true;
  m_dialog.hide();
}

void CM2WQtView::SetProgress(int position, int length) {
  if (length <= 0) return;
  m_position = position;
  m_length = length;
  // Each update shows the latest numbers: a modal progress dialog runs
  // events inside setValue, so updates can nest.
  QMetaObject::invokeMethod(
      &m_dialog,
      [this] {
        int pos = m_position, len = m_length;
        ShowLabel(QString::fromStdString(M2wPercentText(pos, len)));
        m_dialog.setValue(std::clamp(static_cast<int>(std::int64_t{pos} * 100 / len), 0, 100));
      },
      Qt::QueuedConnection);
}

void CM2WQtView::Finish() {
  m_finished = true;
  QMetaObject::invokeMethod(&m_loop, &QEventLoop::quit, Qt::QueuedConnection);
}

}  // namespace qv::m2w
