#pragma once

// Answers the next file dialog as the user would: a path, optionally a file
// type, OK, and Yes when asked whether an existing file is replaced.

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace qv::pagescan {

// With `filter`, the file type the dialog opened on goes there; the type
// chosen is `type` (from 0). Waits for the dialog to show.
inline void ChooseInNextFileDialog(const std::filesystem::path& path, std::string* filter = nullptr, int type = 0,
                                   int triesLeft = 500) {
  QTimer::singleShot(triesLeft == 500 ? 0 : 5, [path, filter, type, triesLeft] {
    auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dlg == nullptr || !dlg->isVisible()) {
      if (triesLeft > 0) ChooseInNextFileDialog(path, filter, type, triesLeft - 1);
      else ADD_FAILURE() << "no file dialog showed";
      return;
    }
    if (filter) *filter = dlg->selectedNameFilter().toStdString();
    if (filter || type > 0) dlg->selectNameFilter(dlg->nameFilters().at(type));
    dlg->setDirectory(QString::fromStdString(path.parent_path().string()));
    dlg->selectFile(QString::fromStdString(path.string()));
    QTimer::singleShot(0, [] {
      if (auto* replace = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
        replace->button(QMessageBox::Yes)->click();
    });
    static_cast<QDialog*>(dlg)->accept();
  });
}

}  // namespace qv::pagescan
