// The System Report: its counts of a run's systems, its text, and the
// choice the user closes it with.
#include "pagescan/system_report.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFrame>
#include <QPushButton>

#include "platform/ui/tests/ui_test_util.h"

namespace qv::pagescan {
namespace {

TEST(SystemReport, CountsAndTextTakeTheOneAndTheManySystemForms) {
  const SystemCounts c = CountSystems({{4, 1}, {2, 3}, {4, 2}}, 3);
  EXPECT_EQ(c.systems, 3);
  EXPECT_EQ(c.largestParts, 4);
  EXPECT_EQ(c.largestCount, 2);
  EXPECT_EQ(c.largestPage, 1);
  EXPECT_EQ(c.smallestParts, 2);
  EXPECT_EQ(c.smallestCount, 1);
  EXPECT_EQ(c.smallestPage, 3);
  EXPECT_EQ(SystemReportText(c),
            "Number of Systems Found = 3  system(s) found on 3 pages\r\n"
            "Largest System Found = 4 parts found in 2 systems\r\n"
            "Smallest System Found = 2 parts found in 1 system on Page 3\r\n");

  // The first of equals names the page; none found counts nothing.
  const SystemCounts same = CountSystems({{1, 5}, {1, 2}}, 6);
  EXPECT_EQ(same.largestPage, 5);
  EXPECT_EQ(same.smallestCount, 2);
  const SystemCounts none = CountSystems({}, 2);
  EXPECT_EQ(none.largestCount, 0);
  EXPECT_EQ(none.smallestParts, 0);
}

TEST(SystemReport, TheButtonsCloseWithTheirChoiceAndKeepTheCheckBox) {
  const struct {
    int button;
    bool tick;
    int result, doNotShow;
  } cases[] = {{kReportOpenImageEditor, true, kReportOpenImageEditor, 1},
               {kReportOpenSuperSystem, false, kReportOpenSuperSystem, 0},
               {IDOK, true, IDOK, 1},
               {IDCANCEL, true, IDCANCEL, 0}};
  for (const auto& c : cases) {
    test::WhenModalShown<CSystemReportDlg>([c](CSystemReportDlg* d) {
      // The report is framed; the advice under it reads as plain text.
      EXPECT_NE(qobject_cast<QFrame*>(d->GetDlgItem(kIdReportText)->GetWidget())->frameShape(), QFrame::NoFrame);
      EXPECT_EQ(qobject_cast<QFrame*>(d->GetDlgItem(kIdReportAdvice)->GetWidget())->frameShape(), QFrame::NoFrame);
      qobject_cast<QCheckBox*>(d->GetDlgItem(kIdReportDoNotShow)->GetWidget())->setChecked(c.tick);
      if (c.button == IDCANCEL) d->OnCancel();
      else qobject_cast<QPushButton*>(d->GetDlgItem(c.button)->GetWidget())->click();
    });
    CSystemReportDlg dialog;
    dialog.counts = CountSystems({{2, 1}}, 1);
    EXPECT_EQ(dialog.DoModal(), c.result) << c.button;
    EXPECT_EQ(dialog.doNotShow, c.doNotShow) << c.button;
  }
}

}  // namespace
}  // namespace qv::pagescan
