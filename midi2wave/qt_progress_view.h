#pragma once

// The progress window of a conversion in a program with a user interface:
// the file's name, a bar with its percentage and Break. Break, Escape and the
// close box all stop the conversion (a cut-off file is never a success).

#include <QEventLoop>
#include <QProgressDialog>
#include <atomic>

#include "midi2wave/progress_view.h"

namespace qv::m2w {

// QProgressDialog shows itself on its own timer and on late progress; once
// the conversion has ended it stays hidden.
class CM2WProgressDialog : public QProgressDialog {
 public:
  void setVisible(bool visible) override {
    if (visible && m_ended) return;
    QProgressDialog::setVisible(visible);
  }
  bool m_ended = false;
};

class CM2WQtView : public IM2wProgressView {
 public:
  // On the user-interface thread.
  CM2WQtView();

  void RunModal(const std::string& displayName, const std::function<void()>& onBreak) override;
  void SetProgress(int position, int length) override;
  void Finish() override;

  QProgressDialog& Dialog() { return m_dialog; }

 private:
  void ShowLabel(const QString& percent);

  CM2WProgressDialog m_dialog;
  QEventLoop m_loop;
  QString m_name;
  std::atomic<bool> m_finished{false};
  std::atomic<int> m_position{0};
  std::atomic<int> m_length{1};
};

// Whether this thread runs a widget application that can show the window.
bool M2wCanShowWindow();

}  // namespace qv::m2w
