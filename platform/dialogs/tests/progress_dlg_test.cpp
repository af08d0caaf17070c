/*
 * Tests the shared progress dialog through its App* calls: the return codes, what a pump lets
 * through, nesting, cancelling and the status bar. Events are posted or timed beforehand so that
 * they arrive inside a pump, and counters in small window and application classes show what got
 * through. The dialog is global, so the fixture ends whatever a test leaves open.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include "platform/dialogs/progress_dlg.h"
#include "platform/ui/control_bars.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/tests/ui_test_util.h"

namespace {

constexpr UINT kReading = 57344, kWriting = 30;

// Counts OnIdle calls to show whether a pump went on to the idle work.
class CountingApp : public CWinApp {
 public:
  BOOL OnIdle(long count) override {
    ++idleCalls;
    return CWinApp::OnIdle(count);
  }
  int idleCalls = 0;
};

// A window outside the dialog that counts the posted messages, clicks and keys reaching it.
class Target : public CWnd {
 public:
  Target() {
    CreateChild(nullptr, 0, CRect(0, 0, 50, 50));
    MapMessage(0x508, [this](WPARAM, LPARAM) { return ++posted; });
  }
  void OnLButtonDown(UINT, CPoint) override { ++clicks; }
  void OnKeyDown(UINT, UINT, UINT) override { ++keys; }
  int keys = 0;
  int posted = 0;
  int clicks = 0;
};

class ProgressTest : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT as well, so a dialog left open is not taken by the next test for an
  // outer operation.
  void TearDown() override {
    while (AppGetProgressDialog() != nullptr) AppEndProgress();
    // A cancelled dialog deletes itself from the event loop.
    QCoreApplication::processEvents();
    // Qt holds back DeferredDelete events when processEvents is called outside a running event
    // loop, so they are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  CountingApp app;
};

TEST_F(ProgressTest, WithoutADialogEveryCallReportsZero) {
  EXPECT_EQ(AppSetProgressPos(3), 0);
  EXPECT_EQ(AppStepProgress(), 0);
  EXPECT_EQ(AppSetProgressRange(0, 10), 0);
  EXPECT_EQ(AppEndProgress(), 0);
}

// The posted message stays in the queue because the pump returns 1 before dispatching anything.
// The bar still moves: 10 plus 5 gives 15.
TEST_F(ProgressTest, ANonCancellableDialogNeverDispatchesAndAlwaysAnswersOne) {
  Target target;
  ASSERT_EQ(AppBeginProgress(kReading, FALSE), 1);
  target.PostMessage(0x508);
  EXPECT_EQ(AppSetProgressPos(10), 1);
  EXPECT_EQ(AppDeltaProgressPos(5), 1);
  EXPECT_EQ(AppGetProgressPos(), 15);
  EXPECT_EQ(target.posted, 0);
  EXPECT_EQ(AppEndProgress(), 1);
  EXPECT_EQ(AppGetProgressDialog(), nullptr);
}

TEST_F(ProgressTest, ACancellablePumpDispatchesMessagesRunsIdleAndDropsInputOutsideTheDialog) {
  Target target;
  ASSERT_EQ(AppBeginProgress(kReading, TRUE), 1);
  target.PostMessage(0x508);
  // Posted rather than sent, so that the click and the key are delivered during the pump, while
  // the input gate is installed. The plain message posted before them has to get through.
  QCoreApplication::postEvent(target.GetWidget(),
                              new QMouseEvent(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                                              Qt::LeftButton, Qt::NoModifier));
  QCoreApplication::postEvent(target.GetWidget(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier));
  // Only the growth counts, as idle work may have run before.
  const int idleBefore = app.idleCalls;
  EXPECT_EQ(AppSetProgressPos(100), 1);
  EXPECT_EQ(target.posted, 1);
  EXPECT_EQ(target.clicks, 0);
  EXPECT_EQ(target.keys, 0);
  EXPECT_GT(app.idleCalls, idleBefore);
  EXPECT_EQ(AppEndProgress(), 1);
}

TEST_F(ProgressTest, NestedCallsShareOneDialogAndResetTheBar) {
  ASSERT_EQ(AppBeginProgress(kReading, TRUE), 1);
  CProgressDlg* dlg = AppGetProgressDialog();
  AppSetProgressRange(0, 50);
  AppSetProgressPos(40);
  // The nested begin puts the range back to 0..1000, which makes room for the position 300 set
  // below; the outer range ended at 50.
  EXPECT_EQ(AppBeginProgress(kWriting, TRUE), 1);
  EXPECT_EQ(AppGetProgressDialog(), dlg);
  EXPECT_EQ(dlg->GetDlgItemText(CProgressDlg::kMessage), "Do not display this dialog box in the future");
  AppSetProgressPos(300);
  // The call returns the step it replaces, 10 on a bar whose step was not set before.
  EXPECT_EQ(AppSetProgressStep(25), 10);
  EXPECT_EQ(AppEndProgress(), 1);
  ASSERT_EQ(AppGetProgressDialog(), dlg);
  int low = -1, high = -1;
  // The inner end resets the bar to 0..1000 at position 0; it does not bring back the outer
  // operation's 0..50 and 40.
  dlg->Bar().GetRange(low, high);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 1000);
  EXPECT_EQ(AppGetProgressPos(), 0);
  EXPECT_EQ(AppEndProgress(), 1);
  EXPECT_EQ(AppGetProgressDialog(), nullptr);
}

TEST_F(ProgressTest, CancelMakesEveryLaterCallReportZero) {
  ASSERT_EQ(AppBeginProgress(kReading, TRUE), 1);
  auto* cancel = qobject_cast<QPushButton*>(AppGetProgressDialog()->GetDlgItem(IDCANCEL)->GetWidget());
  ASSERT_FALSE(cancel->isHidden());
  // The click runs OnCancel directly, without a pump, so the very next call already finds no
  // dialog. The cancelled object is still waiting for its deletion when the new dialog opens
  // below.
  cancel->click();
  EXPECT_EQ(AppSetProgressPos(10), 0);
  EXPECT_EQ(AppStepProgress(), 0);
  EXPECT_EQ(AppEndProgress(), 0);
  // A new operation opens a new dialog.
  EXPECT_EQ(AppBeginProgress(kReading, FALSE), 1);
  EXPECT_EQ(AppEndProgress(), 1);
}

TEST_F(ProgressTest, EscapeCancelsOnlyACancellableDialog) {
  auto escape = [] {
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent straight to the dialog, so the result depends on OnCancel alone and not on the pump or
    // its input gate.
    QCoreApplication::sendEvent(AppGetProgressDialog()->GetWidget(), &esc);
  };
  ASSERT_EQ(AppBeginProgress(kReading, FALSE), 1);
  escape();
  EXPECT_EQ(AppSetProgressPos(1), 1);
  EXPECT_EQ(AppEndProgress(), 1);
  ASSERT_EQ(AppBeginProgress(kReading, TRUE), 1);
  escape();
  EXPECT_EQ(AppSetProgressPos(1), 0);
  EXPECT_EQ(AppEndProgress(), 0);
}

TEST_F(ProgressTest, TheStatusBarShowsTheMessageThenReady) {
  auto* frame = new CMDIFrameWnd;
  ASSERT_TRUE(frame->LoadFrame(128));
  // Must be set before the begin: the dialog finds the status bar through the main window.
  app.m_pMainWnd = frame;
  CStatusBar status;
  status.Create(frame);
  const UINT panes[] = {ID_SEPARATOR};
  status.SetIndicators(panes, 1);
  ASSERT_EQ(AppBeginProgress(kReading, FALSE), 1);
  EXPECT_EQ(status.GetPaneText(0), "Quavertone Studio");
  EXPECT_EQ(AppSetProgressText("Reading page 2"), 1);
  EXPECT_EQ(status.GetPaneText(0), "Reading page 2");
  EXPECT_EQ(AppEndProgress(), 1);
  // Deleting the dialog puts the idle message back into the pane.
  EXPECT_EQ(status.GetPaneText(0), "Ready");
  frame->DestroyWindow();
}

// A recognition's three lines, with a long file name, are shown whole.
TEST_F(ProgressTest, AThreeLineMessageIsShownWhole) {
  ASSERT_EQ(AppBeginProgress(kReading, TRUE), 1);
  AppSetProgressText("Recognition of file: \nString Quartet in G major, first movement.tif, p.12\nPlease wait...");
  QWidget* message = AppGetProgressDialog()->GetDlgItem(CProgressDlg::kMessage)->GetWidget();
  const QFontMetrics metrics(message->font());
  // The template gives the message 216 by 32 dialog units. Both sides are compared in the
  // control's own font, so a change of font or template that cuts the text shows up here.
  EXPECT_GE(message->height(), 3 * metrics.height());
  EXPECT_GE(message->width(), metrics.horizontalAdvance("String Quartet in G major, first movement.tif, p.12"));
  EXPECT_EQ(AppEndProgress(), 1);
}

TEST_F(ProgressTest, CommandsFromTheUserAreRefusedWhileThePumpRuns) {
  class Frame : public CMDIFrameWnd {
   public:
    Frame() {
      MapCommand(57603, [this] { ++saves; });
    }
    int saves = 0;
  };
  auto* frame = new Frame;
  ASSERT_TRUE(frame->LoadFrame(128));
  app.m_pMainWnd = frame;
  ASSERT_EQ(AppBeginProgress(kReading, TRUE), 1);
  // A zero timer fires when events are next processed, which is inside the pump below, where the
  // command lock is held.
  QTimer::singleShot(0, [frame] { frame->OnUserCommand(57603); });
  EXPECT_EQ(AppSetProgressPos(1), 1);
  EXPECT_EQ(frame->saves, 0);
  EXPECT_EQ(AppEndProgress(), 1);
  // The same command works once the operation is over, so the earlier refusal came from the lock
  // and not from a missing mapping.
  EXPECT_TRUE(frame->OnUserCommand(57603));
  EXPECT_EQ(frame->saves, 1);
  frame->DestroyWindow();
}

TEST_F(ProgressTest, TheActiveScoreSurvivesTheDialogsEnd) {
  int scoreA = 0;
  void* active = &scoreA;
  SetProgressActiveScore({[&] { return active; }, [&](void* s) { active = s; }});
  ASSERT_EQ(AppBeginProgress(kReading, FALSE), 1);
  active = nullptr;  // as the dialog's teardown may leave it
  EXPECT_EQ(AppEndProgress(), 1);
  EXPECT_EQ(active, nullptr);  // remembered at End, not at Begin
  // The hooks capture locals of this test by reference and are kept in a global, so they must be
  // removed before it returns.
  SetProgressActiveScore({});
}

}  // namespace
