/*
 * Exercises the message box with a check box through its modal calls. Since such a call blocks
 * until the box closes, a test first hands WhenShown a lambda that inspects and answers the open
 * box, then makes the call and compares the returned code with what the lambda saw. The cases
 * cover button sets, Escape, the tick state, custom labels, the default button and disabled
 * buttons.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

#include "platform/dialogs/check_message_box.h"
#include "platform/ui/tests/ui_test_util.h"
#include "tests/support/dialog_test_util.h"

namespace {

using qv::test::Button;
using qv::test::Click;
using qv::test::PressEscape;
using qv::test::WhenShown;

// The three controls are fixed slots, and the answer depends on the set: with MB_ABORTRETRYIGNORE
// a click on the IDCANCEL control returns IDRETRY, not IDCANCEL.
TEST(CheckMessageBox, EachButtonSetAnswersWithItsCodes) {
  const struct {
    UINT type;
    int first, second, third;
    const char* labels;
  } sets[] = {
      {MB_OK, IDOK, 0, 0, "OK"},
      {MB_OKCANCEL, IDOK, IDCANCEL, 0, "OK|Cancel"},
      {MB_ABORTRETRYIGNORE, IDABORT, IDRETRY, IDIGNORE, "Abort|Retry|Ignore"},
      {MB_YESNOCANCEL, IDYES, IDNO, IDCANCEL, "Yes|No|Cancel"},
      {MB_YESNO, IDYES, IDNO, 0, "Yes|No"},
      {MB_RETRYCANCEL, IDRETRY, IDCANCEL, 0, "Retry|Cancel"},
  };
  for (const auto& s : sets) {
    const int expected[3] = {s.first, s.second, s.third};
    const int ids[3] = {IDOK, IDCANCEL, CCheckMessageBox::kThirdButton};
    for (int button = 0; button < 3; ++button) {
      // A 0 marks a slot the set does not use, so MB_YESNO opens the box twice and MB_OK once.
      if (expected[button] == 0) continue;
      CCheckMessageBox box;
      std::string labels;
      WhenShown([&](CCheckMessageBox& b) {
        for (int i = 0; i < 3; ++i) {
          QAbstractButton* pb = Button(b, ids[i]);
          // Only visible buttons enter the joined text, so a slot left showing by mistake would
          // break the comparison, as in "Yes|No" against "Yes|No|Cancel".
          if (pb->isHidden()) continue;
          labels += (labels.empty() ? "" : "|") + pb->text().toStdString();
        }
        Click(b, ids[button]);
      });
      EXPECT_EQ(box.ShowIds(57344, 30, 30, s.type, 0), expected[button]) << s.type << " button " << button;
      EXPECT_EQ(labels, s.labels);
    }
  }
}

TEST(CheckMessageBox, EscapeAnswersCancelOnlyWhereTheBoxHasCancel) {
  const struct {
    UINT type;
    int escape;  // 0: Escape does nothing
  } cases[] = {{MB_OK, 0},    {MB_OKCANCEL, IDCANCEL},   {MB_ABORTRETRYIGNORE, 0}, {MB_YESNOCANCEL, IDCANCEL},
               {MB_YESNO, 0}, {MB_RETRYCANCEL, IDCANCEL}};
  for (const auto& c : cases) {
    CCheckMessageBox box;
    bool openAfterEscape = false;
    WhenShown([&](CCheckMessageBox& b) {
      PressEscape(b);
      openAfterEscape = b.GetWidget()->isVisible();
      // Where Escape does nothing the box must still be closed, or ShowIds would not return. The
      // code 99 belongs to no button and so proves that Escape gave no answer.
      if (openAfterEscape) b.EndDialog(99);
    });
    EXPECT_EQ(box.ShowIds(57344, 30, 0, c.type, 0), c.escape != 0 ? c.escape : 99) << c.type;
    EXPECT_EQ(openAfterEscape, c.escape == 0) << c.type;
  }
}

// No lambda is queued here because the box is expected to refuse to run: without a prior Show call
// DoModal returns -1.
TEST(CheckMessageBox, AnUnfilledBoxEndsAtOnce) {
  CCheckMessageBox box;
  EXPECT_EQ(box.DoModal(), -1);
}

TEST(CheckMessageBox, NullCheckPointerStartsTickedAndTheStateComesBack) {
  bool ticked = false;
  WhenShown([&](CCheckMessageBox& b) {
    ticked = b.IsDlgButtonChecked(CCheckMessageBox::kCheckBox) != 0;
    Click(b, IDOK);
  });
  EXPECT_EQ(AppCheckMessageBox(57344, 30, 124, MB_OKCANCEL | MB_ICONINFORMATION, nullptr), IDOK);
  EXPECT_TRUE(ticked);

  // A silenced warning: the user ticks the box and presses OK.
  int state = 0;
  // The state starts at 0, so the box opens unticked; one click ticks it and 1 is written back.
  // The flag is still true from the first box, so the later EXPECT_FALSE also shows that this
  // lambda ran.
  WhenShown([&](CCheckMessageBox& b) {
    ticked = b.IsDlgButtonChecked(CCheckMessageBox::kCheckBox) != 0;
    EXPECT_EQ(b.GetDlgItemText(CCheckMessageBox::kCheckBox), "Do not display this dialog box in the future");
    Click(b, CCheckMessageBox::kCheckBox);
    Click(b, IDOK);
  });
  EXPECT_EQ(AppCheckMessageBoxText(57344, "Line one\nLine two", 30, MB_OK, &state), IDOK);
  EXPECT_FALSE(ticked);
  EXPECT_EQ(state, 1);
}

// Empty second and third labels hide their buttons, which leaves a count of 1.
TEST(CheckMessageBox, OnlyAFirstLabelShowsOneButton) {
  int shown = 0;
  WhenShown([&](CCheckMessageBox& b) {
    for (int id : {IDOK, IDCANCEL, CCheckMessageBox::kThirdButton}) shown += Button(b, id)->isHidden() ? 0 : 1;
    EXPECT_EQ(Button(b, IDOK)->text(), "Go on");
    Click(b, IDOK);
  });
  int state = 0;
  EXPECT_EQ(AppCheckMessageBoxButtons(57344, 30, 30, "Go on", "", "", &state), IDOK);
  EXPECT_EQ(shown, 1);
}

TEST(CheckMessageBox, DefaultButtonThreeMakesCancelDefaultAndFocused) {
  // Each flag starts as the opposite of what is expected, so a lambda that never ran would fail
  // the test.
  bool isDefault = false, focused = false, firstDefault = true;
  WhenShown([&](CCheckMessageBox& b) {
    auto* third = qobject_cast<QPushButton*>(Button(b, CCheckMessageBox::kThirdButton));
    isDefault = third->isDefault();
    firstDefault = qobject_cast<QPushButton*>(Button(b, IDOK))->isDefault();
    focused = b.GetWidget()->focusWidget() == third;
    // Return goes to the dialog's widget rather than to a button, so the answer comes through the
    // default button. It is IDCANCEL although the control is kThirdButton.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(b.GetWidget(), &enter);
  });
  EXPECT_EQ(AppButtonMessageBox(57344, 30, 24601, 24602, 24603, 3, 7), IDCANCEL);
  EXPECT_TRUE(isDefault);
  EXPECT_FALSE(firstDefault);
  EXPECT_TRUE(focused);
}

// The last argument holds one bit per button, lowest bit first: 2 is binary 010 and enables only
// the middle one, whereas the 7 of the previous test enables all three.
TEST(CheckMessageBox, ClearedMaskBitsDisableTheirButtons) {
  bool enabled[3] = {};
  WhenShown([&](CCheckMessageBox& b) {
    enabled[0] = Button(b, IDOK)->isEnabled();
    enabled[1] = Button(b, IDCANCEL)->isEnabled();
    enabled[2] = Button(b, CCheckMessageBox::kThirdButton)->isEnabled();
    Click(b, IDCANCEL);
  });
  EXPECT_EQ(AppButtonMessageBox(57344, 30, 24601, 24602, 24603, -1, 2), IDNO);
  EXPECT_FALSE(enabled[0]);
  EXPECT_TRUE(enabled[1]);
  EXPECT_FALSE(enabled[2]);
}

}  // namespace
