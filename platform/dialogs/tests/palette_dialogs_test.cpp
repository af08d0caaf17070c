/*
 * Runs the palette value dialogs modally and checks what reaches the caller's two integers. A
 * lambda queued with WhenShown types into the fields and presses a button, since the run call
 * returns only after the dialog has closed. Refused input must leave the dialog open, raise one
 * message and keep the old values.
 */
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

#include <functional>

#include "platform/dialogs/palette_dialogs.h"
#include "platform/ui/tests/ui_test_util.h"
#include "platform/ui/win_app.h"
#include "tests/support/dialog_test_util.h"

namespace {

using qv::test::Click;
using qv::test::WhenShown;

using qv::CPaletteValueDlg;

struct PaletteDialogs : ::testing::Test {
  qv::test::MessageBoxRecorder messages;
};

TEST_F(PaletteDialogs, ShowTheStoredValuesAndTakeTheTypedOnes) {
  // The one-field dialog must leave the second value alone, so 7 has to survive.
  int count = 2, unused = 7;
  WhenShown([](CPaletteValueDlg& d) {
    EXPECT_EQ(d.GetDlgItemInt(CPaletteValueDlg::kFirstEdit), 2);
    EXPECT_EQ(d.GetDlgItem(CPaletteValueDlg::kSecondEdit), nullptr);
    d.SetDlgItemInt(CPaletteValueDlg::kFirstEdit, 12);
    Click(d, IDOK);
  });
  EXPECT_TRUE(qv::AppRunPaletteValueDialog(16431, count, unused));
  EXPECT_EQ(count, 12);
  EXPECT_EQ(unused, 7);
  WhenShown([](CPaletteValueDlg& d) {
    EXPECT_EQ(d.GetDlgItemInt(CPaletteValueDlg::kFirstEdit), 12);  // the last accepted value
    Click(d, IDCANCEL);
  });
  EXPECT_FALSE(qv::AppRunPaletteValueDialog(16431, count, unused));
  EXPECT_EQ(count, 12);
  // Nothing is queued to answer a dialog here: an id without one returns false straight away.
  EXPECT_FALSE(qv::AppRunPaletteValueDialog(16403, count, unused));  // no dialog
}

TEST_F(PaletteDialogs, RangesOfEachDialog) {
  const struct {
    int symbol, field, typed;
    bool accepted;
  } cases[] = {
      {16497, CPaletteValueDlg::kFirstEdit, 70, true},    // a numerator beyond the spin range
      {16503, CPaletteValueDlg::kFirstEdit, 70, false},   // divisions are at most 64
      {16503, CPaletteValueDlg::kSecondEdit, 64, true},   //
      {16497, CPaletteValueDlg::kSecondEdit, 0, false},   // no denominator of 0
      {16497, CPaletteValueDlg::kFirstEdit, 256, false},  // more than a record byte holds
      {16431, CPaletteValueDlg::kFirstEdit, 0, false},    // a rest of no measures
      {16431, CPaletteValueDlg::kFirstEdit, 128, false},  //
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.symbol << " " << c.typed);
    // A recorder for each case, so that its count starts at zero.
    qv::test::MessageBoxRecorder refusals;
    // No case types 4, so a kept value cannot be mistaken for an accepted one.
    int first = 4, second = 4;
    bool stayedOpen = false;
    WhenShown([&](CPaletteValueDlg& d) {
      d.SetDlgItemInt(c.field, c.typed);
      Click(d, IDOK);
      stayedOpen = d.GetWidget()->isVisible();
      // A refused value leaves the modal loop running; Cancel ends it and must keep both values.
      if (stayedOpen) Click(d, IDCANCEL);
    });
    EXPECT_EQ(qv::AppRunPaletteValueDialog(c.symbol, first, second), c.accepted);
    EXPECT_EQ(stayedOpen, !c.accepted);
    EXPECT_EQ(refusals.Count(), c.accepted ? 0 : 1);
    const int changed = c.field == CPaletteValueDlg::kFirstEdit ? first : second;
    EXPECT_EQ(changed, c.accepted ? c.typed : 4);
  }
}

}  // namespace
