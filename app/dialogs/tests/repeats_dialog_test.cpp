/*
 * Drives the Repeats dialog through its controls, with the steps handed to WhenShown before the
 * call that opens it. One test covers refused numbers, the other the spin button and OK.
 */
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

#include <functional>

#include "app/dialogs/repeats_dialog.h"
#include "platform/ui/controls.h"
#include "platform/ui/tests/ui_test_util.h"
#include "platform/ui/win_app.h"
#include "tests/support/dialog_test_util.h"

namespace {

using qv::test::Click;
using qv::test::WhenShown;

using qv::CRepeatsDlg;

TEST(RepeatsDialog, CountsOutsideOneToTenKeepTheDialogOpen) {
  // The nearest numbers outside the range on either side.
  for (int typed : {0, 11}) {
    qv::test::MessageBoxRecorder messages;
    bool stayedOpen = false;
    int count = 2;
    WhenShown([&](CRepeatsDlg& d) {
      EXPECT_EQ(d.GetDlgItemInt(CRepeatsDlg::kCount), 2);
      d.SetDlgItemInt(CRepeatsDlg::kCount, typed);
      Click(d, IDOK);
      stayedOpen = d.GetWidget()->isVisible();
      // The refused OK leaves the dialog open, so Cancel is needed for the modal call to return.
      Click(d, IDCANCEL);
    });
    EXPECT_FALSE(qv::AppAskEndingRepeats(nullptr, count)) << typed;
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(messages.Count(), 1);
    // The typed number must not leak into the caller's count after Cancel.
    EXPECT_EQ(count, 2);
  }
}

TEST(RepeatsDialog, SpinStopsAtTheEndsAndOkTakesTheCount) {
  int count = 9;
  WhenShown([](CRepeatsDlg& d) {
    auto* spin = dynamic_cast<CSpinButtonCtrl*>(d.GetDlgItem(CRepeatsDlg::kCountSpin));
    ASSERT_NE(spin, nullptr);
    // From 9 the first step reaches 10 and the other four change nothing. Of the 15 steps down,
    // nine reach 1 and the rest stay there, so the last step up gives 2.
    for (int i = 0; i < 5; ++i) spin->Step(+1);
    EXPECT_EQ(d.GetDlgItemInt(CRepeatsDlg::kCount), 10);
    for (int i = 0; i < 15; ++i) spin->Step(-1);
    EXPECT_EQ(d.GetDlgItemInt(CRepeatsDlg::kCount), 1);
    spin->Step(+1);
    Click(d, IDOK);
  });
  EXPECT_TRUE(qv::AppAskEndingRepeats(nullptr, count));
  EXPECT_EQ(count, 2);
}

}  // namespace
