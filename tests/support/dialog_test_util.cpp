/*
 * Drives a dialog through its Qt widgets, found by control id, and answers message boxes through a
 * hook that records them.
 */
#include "tests/support/dialog_test_util.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace qv::test {

QAbstractButton* Button(CWnd& dlg, int id) {
  CWnd* item = dlg.GetDlgItem(id);
  return item == nullptr ? nullptr : qobject_cast<QAbstractButton*>(item->GetWidget());
}

void Click(CWnd& dlg, int id) {
  QAbstractButton* button = Button(dlg, id);
  // A failed ASSERT returns from this function only; the calling test runs on.
  ASSERT_NE(button, nullptr) << "no button " << id;
  button->click();
}

void Type(CWnd& dlg, int id, const char* text) {
  CWnd* item = dlg.GetDlgItem(id);
  auto* edit = item == nullptr ? nullptr : qobject_cast<QLineEdit*>(item->GetWidget());
  ASSERT_NE(edit, nullptr) << "no edit " << id;
  // setText does not raise textEdited, which Qt keeps for user edits, so it is emitted by hand.
  edit->setText(text);
  emit edit->textEdited(edit->text());
}

void PressEscape(CWnd& dlg) {
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(dlg.GetWidget(), &esc);
}

MessageBoxRecorder::MessageBoxRecorder(int answer) {
  // The records are static, so a new recorder clears those of an earlier one.
  s_answer = answer;
  s_texts.clear();
  s_captions.clear();
  m_old = qv::ui::SetMessageBoxHook(&Hook);
}

MessageBoxRecorder::~MessageBoxRecorder() { qv::ui::SetMessageBoxHook(m_old); }

int MessageBoxRecorder::Hook(const std::string& caption, const std::string& text, UINT) {
  s_texts.push_back(text);
  s_captions.push_back(caption);
  return s_answer;
}

}  // namespace qv::test
