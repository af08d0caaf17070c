// The unify dialogs: the after-recognition choice with "don't ask again",
// and Unify Score's basis radios following their check boxes.
#include "pagescan/unify_dialogs.h"

#include <gtest/gtest.h>

#include <QAbstractButton>

#include "platform/ui/tests/ui_test_util.h"
#include "tests/support/dialog_test_util.h"

namespace qv::pagescan {
namespace {

using qv::test::Button;

// Each row opens the dialog with its starting bits, works the controls while it is modal and
// compares all the bits afterwards. In the first row kUnifyYes (1) becomes 3 on opening, No with
// OK makes it 2, and the ticked box masks that down to 0.
TEST(UnifyAfterRecognition, TheChoiceFollowsTheAnswerAndTheCheckBox) {
  const struct {
    unsigned before;
    int radio;  // 0: left as opened
    bool notAgain, cancel;
    unsigned after;
  } cases[] = {
      {kUnifyYes, kIdUnifyNo, true, false, 0},  // no, and never ask again
      {kUnifyYes, kIdUnifyNo, false, false, kUnifyAskAgain},
      {0, kIdUnifyYes, false, false, kUnifyYes | kUnifyAskAgain},
      {0, kIdUnifyYes, true, false, kUnifyYes},
      {0, 0, false, true, kUnifyAskAgain},  // cancel keeps the choice and asks again
      {kUnifyYes, 0, false, true, kUnifyYes | kUnifyAskAgain},
  };
  for (const auto& c : cases) {
    // The handler is set up before DoModal, which does not return until the dialog closes, so the
    // checks and clicks have to run from in here.
    test::WhenModalShown<CUnifyAfterRecognitionDlg>([c](CUnifyAfterRecognitionDlg* d) {
      EXPECT_EQ(Button(d, kIdUnifyYes)->isChecked(), (c.before & kUnifyYes) != 0);
      if (c.radio) Button(d, c.radio)->click();
      Button(d, kIdUnifyNotAgain)->setChecked(c.notAgain);
      Button(d, c.cancel ? IDCANCEL : IDOK)->click();
    });
    CUnifyAfterRecognitionDlg dialog;
    dialog.choice = c.before;
    dialog.DoModal();
    EXPECT_EQ(dialog.choice, c.after) << c.before << " " << c.radio << " " << c.notAgain;
  }
}

TEST(UnifyScore, BasisRadiosFollowTheirCheckBoxesAndComeBackOnOk) {
  test::WhenModalShown<CUnifyScoreDlg>([](CUnifyScoreDlg* d) {
    EXPECT_TRUE(Button(d, kIdUnifyKeyTime)->isChecked());
    EXPECT_TRUE(Button(d, kIdUnifyKeyTopStaff)->isChecked());
    EXPECT_TRUE(Button(d, kIdUnifyKeyTopStaff)->isEnabled());
    EXPECT_FALSE(Button(d, kIdUnifyClefs)->isChecked());
    EXPECT_FALSE(Button(d, kIdUnifyClefFirstMeasure)->isEnabled());
    EXPECT_FALSE(Button(d, kIdUnifyRests)->isChecked());
    // This click clears the box, which disables its radios but leaves their selection alone; the
    // keyTimeBasis check after closing relies on that.
    Button(d, kIdUnifyKeyTime)->click();
    EXPECT_FALSE(Button(d, kIdUnifyKeyFirstSystem)->isEnabled());
    Button(d, kIdUnifyClefs)->click();
    EXPECT_TRUE(Button(d, kIdUnifyClefEveryMeasure)->isEnabled());
    // Both clef radios share one group, so picking the second clears the first and clefBasis comes
    // back as 1.
    Button(d, kIdUnifyClefEveryMeasure)->click();
    EXPECT_FALSE(Button(d, kIdUnifyClefFirstMeasure)->isChecked());
    Button(d, kIdUnifyRests)->click();
    Button(d, IDOK)->click();
  });
  CUnifyScoreDlg dialog;
  ASSERT_EQ(dialog.DoModal(), IDOK);
  // The cleared box comes back as 0, while the basis beneath it is still reported.
  EXPECT_EQ(dialog.unifyKeyAndTime, 0);
  EXPECT_EQ(dialog.keyTimeBasis, CUnifyScoreDlg::kKeyFromTopStaff);
  EXPECT_EQ(dialog.unifyClefs, 1);
  EXPECT_EQ(dialog.clefBasis, CUnifyScoreDlg::kClefFromEveryMeasure);
  EXPECT_EQ(dialog.insertEmptyRests, 1);
}

}  // namespace
}  // namespace qv::pagescan
