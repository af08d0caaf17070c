/*
 * Drives the autosave dialog through its real modal loop and checks what it shows and what it
 * returns. Each test hands WhenShown a callback before calling DoModal; the callback works the
 * controls and ends with OK or Cancel, which lets DoModal return. The options are then compared
 * with what was entered or with kStart.
 */
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <functional>

#include "platform/ui/tests/ui_test_util.h"
#include "platform/ui/win_app.h"
#include "scoredoc/autosave_dialog.h"
#include "tests/support/dialog_test_util.h"

namespace {

using qv::test::Click;
using qv::test::WhenShown;

using namespace qv::scoredoc;

// The id must belong to a control of the dialog, since the lookup is used without a null check.
bool Enabled(CAutoSaveDlg& dlg, int id) { return dlg.GetDlgItem(id)->GetWidget()->isEnabled(); }

// A double-click of the left button on the dialog's own surface, as the
// user makes it: press, release, double-click, release.
void DoubleClickSurface(CAutoSaveDlg& dlg) {
  QWidget* surface = dlg.GetWidget();
  const QPoint at(3, 3);
  // Sent straight to a widget, the event skips Qt's own hit test, so the child under the point is
  // looked up here and the position mapped into it.
  QWidget* target = surface->childAt(at) != nullptr ? surface->childAt(at) : surface;
  const QPoint local = target->mapFrom(surface, at);
  const QPointF global = target->mapToGlobal(local);
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                  QEvent::MouseButtonRelease}) {
    // A release reports no button as held; a press and a double-click report the left one.
    const bool down = type != QEvent::MouseButtonRelease;
    QMouseEvent e(type, local, global, Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
  }
}

const AutoSaveOptions kStart{15, 75, 1, "/tmp/AutoSave.ENF"};

// The height is measured folded, unfolded and folded again, so the second double-click must
// restore the first size exactly.
TEST(AutoSaveDialog, RulesEnableTheirFieldsAndTheFilePartFolds) {
  CAutoSaveDlg dlg(kStart);
  WhenShown([](CAutoSaveDlg& d) {
    EXPECT_FALSE(d.FilePartShown());
    CRect folded, full;
    d.GetWindowRect(&folded);
    DoubleClickSurface(d);
    d.GetWindowRect(&full);
    EXPECT_TRUE(d.FilePartShown());
    EXPECT_GT(full.Height(), folded.Height());
    EXPECT_TRUE(d.GetDlgItem(CAutoSaveDlg::kFile)->GetWidget()->isVisible());
    DoubleClickSurface(d);
    EXPECT_FALSE(d.FilePartShown());
    d.GetWindowRect(&full);
    EXPECT_EQ(full.Height(), folded.Height());

    // Under the rule in kStart the edit count is open and the minutes are not.
    EXPECT_FALSE(Enabled(d, CAutoSaveDlg::kMinutes));
    EXPECT_TRUE(Enabled(d, CAutoSaveDlg::kEdits));
    Click(d, CAutoSaveDlg::kRuleEither);
    EXPECT_TRUE(Enabled(d, CAutoSaveDlg::kMinutes));
    EXPECT_TRUE(Enabled(d, CAutoSaveDlg::kEdits));
    EXPECT_TRUE(Enabled(d, CAutoSaveDlg::kFile));
    Click(d, CAutoSaveDlg::kRuleNever);
    EXPECT_FALSE(Enabled(d, CAutoSaveDlg::kMinutes));
    EXPECT_FALSE(Enabled(d, CAutoSaveDlg::kEdits));
    EXPECT_FALSE(Enabled(d, CAutoSaveDlg::kFile));
    // Entered while the rule "never" has the field disabled: the value must still reach the
    // options on OK.
    d.SetDlgItemInt(CAutoSaveDlg::kMinutes, 30);
    Click(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.Options().mode, 3);
  EXPECT_EQ(dlg.Options().minutes, 30);
  EXPECT_EQ(dlg.Options().file, kStart.file);
}

TEST(AutoSaveDialog, OutOfRangeCountsAreRefusedAndCancelKeepsTheOptions) {
  struct Case {
    int id, value;
  };
  // Two refused values for each count, one low and one high. The minutes field is disabled under
  // kStart, yet its value is checked too.
  for (const Case c : {Case{CAutoSaveDlg::kMinutes, 0}, Case{CAutoSaveDlg::kMinutes, 61}, Case{CAutoSaveDlg::kEdits, 4},
                       Case{CAutoSaveDlg::kEdits, 5001}}) {
    CAutoSaveDlg dlg(kStart);
    bool stayedOpen = false;
    // Made anew for each case, so the count of one message below belongs to this case alone.
    qv::test::MessageBoxRecorder messages;
    WhenShown([&](CAutoSaveDlg& d) {
      d.SetDlgItemInt(c.id, c.value);
      Click(d, IDOK);  // refused: the range message, the dialog stays
      stayedOpen = d.GetWidget()->isVisible();
      // Needed to leave the modal loop, since the refused OK keeps the dialog open.
      Click(d, IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL) << c.id << " " << c.value;
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(messages.Count(), 1);
    // Neither the refused OK nor Cancel may have stored the bad value.
    EXPECT_EQ(dlg.Options().minutes, kStart.minutes);
    EXPECT_EQ(dlg.Options().edits, kStart.edits);
    EXPECT_EQ(dlg.Options().mode, kStart.mode);
  }
}

}  // namespace
