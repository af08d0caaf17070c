#pragma once

// Answers the next file dialog as the user would: a path, optionally a file
// type, OK, and an answer when asked whether an existing file is replaced.

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/ui/frame_wnd.h"

namespace qv::test {

// What the replace question asked and how it was answered.
struct ReplaceAnswer {
  QMessageBox::StandardButton button = QMessageBox::Yes;
  bool* asked = nullptr;  // set when the question showed
};

// With `filter`, the file type the dialog opened on goes there; the type
// chosen is `type` (from 0). Waits for the dialog to show. Answering No to
// the replace question leaves the dialog open: it is then cancelled.
inline void ChooseInNextFileDialog(const std::filesystem::path& path, std::string* filter = nullptr, int type = 0,
                                   ReplaceAnswer replace = {}, int triesLeft = 500) {
  QTimer::singleShot(triesLeft == 500 ? 0 : 5, [path, filter, type, replace, triesLeft] {
    auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dlg == nullptr || !dlg->isVisible()) {
      if (triesLeft > 0) ChooseInNextFileDialog(path, filter, type, replace, triesLeft - 1);
      else ADD_FAILURE() << "no file dialog showed";
      return;
    }
    if (filter) *filter = dlg->selectedNameFilter().toStdString();
    if (filter || type > 0) dlg->selectNameFilter(dlg->nameFilters().at(type));
    dlg->setDirectory(QString::fromStdString(path.parent_path().string()));
    dlg->selectFile(QString::fromStdString(path.string()));
    // The question belongs to the dialog: a box of its own is not answered.
    const QPointer<QFileDialog> guarded(dlg);
    QTimer::singleShot(0, [guarded, replace] {
      auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (question == nullptr || guarded.isNull() || question->parentWidget() != guarded.data()) return;
      if (replace.asked) *replace.asked = true;
      if (QAbstractButton* b = question->button(replace.button)) b->click();
      if (replace.button != QMessageBox::Yes)
        QTimer::singleShot(0, [guarded] {
          if (!guarded.isNull() && guarded->isVisible()) guarded->reject();
        });
    });
    static_cast<QDialog*>(dlg)->accept();
  });
}

// While it lives, every file dialog that shows is cancelled as the user
// would: for runs that ask where to save and are not about the answer.
class FileDialogsCancelled {
 public:
  FileDialogsCancelled() {
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dlg == nullptr || !dlg->isVisible()) return;
      ++m_count;
      dlg->reject();
    });
    m_timer.start(5);
  }
  int Count() const { return m_count; }

 private:
  QTimer m_timer;
  int m_count = 0;
};

// File > Save As from the frame's menu onto `existing`, answering No when
// asked whether it is replaced: whether the question came, and the file's
// bytes after.
struct RefusedReplace {
  bool asked = false;
  std::string bytes;
};
inline RefusedReplace SaveAsRefusingReplace(CFrameWnd& frame, UINT saveAs, const std::filesystem::path& existing) {
  RefusedReplace out;
  ChooseInNextFileDialog(existing, nullptr, 0, {QMessageBox::No, &out.asked});
  QAction* action = frame.FindMenuAction(saveAs);
  EXPECT_NE(action, nullptr);
  if (action) action->trigger();
  std::ifstream in(existing, std::ios::binary);
  out.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return out;
}

}  // namespace qv::test
