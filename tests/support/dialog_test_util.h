#pragma once

// Driving dialogs from a test: waiting for a modal dialog to show, pressing
// its buttons, typing into its edits and answering message boxes.

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/ui/win_app.h"
#include "platform/ui/wnd.h"

namespace qv::test {

// The dialog of class D now running modally, or null.
template <class D>
D* RunningModal() {
  return dynamic_cast<D*>(CWnd::FromWidget(QApplication::activeModalWidget()));
}

// Runs `act` on the next modal dialog of class D once it shows (polled: a
// dialog run again by its caller shows only after the first run ends).
template <class D>
void WhenModalShown(std::function<void(D*)> act, int triesLeft = 500) {
  QTimer::singleShot(5, [act, triesLeft] {
    D* d = RunningModal<D>();
    if (d == nullptr || !d->GetWidget()->isVisible()) {
      if (triesLeft > 0) WhenModalShown<D>(act, triesLeft - 1);
      else ADD_FAILURE() << "no dialog showed";
      return;
    }
    act(d);
  });
}

namespace detail {
template <class F>
struct ActionArg;
template <class C, class R, class A>
struct ActionArg<R (C::*)(A) const> {
  using type = A;
};
template <class C, class R, class A>
struct ActionArg<R (C::*)(A)> {
  using type = A;
};
}  // namespace detail

// WhenModalShown for a lambda taking the dialog by reference or pointer; the
// dialog's class is the lambda's parameter unless named.
template <class D = void, class Act>
void WhenShown(Act act) {
  using Arg = typename detail::ActionArg<decltype(&Act::operator())>::type;
  using Dlg = std::conditional_t<std::is_void_v<D>, std::remove_pointer_t<std::remove_cvref_t<Arg>>, D>;
  WhenModalShown<Dlg>([act](Dlg* d) mutable {
    if constexpr (std::is_pointer_v<std::remove_cvref_t<Arg>>) act(d);
    else act(*d);
  });
}

// The button (push, radio or check box) `id` of a dialog.
QAbstractButton* Button(CWnd& dlg, int id);
inline QAbstractButton* Button(CWnd* dlg, int id) { return Button(*dlg, id); }

// Clicks button `id` as the user would.
void Click(CWnd& dlg, int id);
inline void Click(CWnd* dlg, int id) { Click(*dlg, id); }

// Types into edit `id` as the user would (a program's SetDlgItemText
// notifies nobody).
void Type(CWnd& dlg, int id, const char* text);
inline void Type(CWnd* dlg, int id, const char* text) { Type(*dlg, id, text); }

// Presses Escape in the dialog.
void PressEscape(CWnd& dlg);

// Records every message box and answers it with `answer` while it lives.
class MessageBoxRecorder {
 public:
  explicit MessageBoxRecorder(int answer = IDOK);
  ~MessageBoxRecorder();
  MessageBoxRecorder(const MessageBoxRecorder&) = delete;
  MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;
  const std::vector<std::string>& Texts() const { return s_texts; }
  const std::vector<std::string>& Captions() const { return s_captions; }
  int Count() const { return static_cast<int>(s_texts.size()); }

 private:
  static int Hook(const std::string& caption, const std::string& text, UINT);
  static inline int s_answer = IDOK;
  static inline std::vector<std::string> s_texts;
  static inline std::vector<std::string> s_captions;
  qv::ui::MessageBoxHook m_old;
};

}  // namespace qv::test
