/*
 * Tests page setup on three levels: the functions that name, clamp, recentre and drag a page
 * record, the dialog that edits such a record, and a score document that takes the result. Page
 * values are whole dots at the page's own resolution while the dialog shows inches, so 2550 at 300
 * dpi appears as 8.5. Dialog tests put a record in m_page, act from a WhenShown callback while
 * DoModal runs, and read m_page afterwards. Document tests open a three-page score and look at its
 * store through cursors.
 */
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/win_app.h"
#include "score/store/blocks.h"
#include "score/store/cursors.h"
#include "scoredoc/page_setup_dialog.h"
#include "scoredoc/score_document.h"
#include "scoredoc/tests/long_score.h"
#include "tests/support/dialog_test_util.h"

namespace {

using qv::test::Click;
using qv::test::WhenShown;

using namespace qv;
using namespace qv::scoredoc;

// Sizes and margins are in dots at the given dpi, so the default margin of 100 is a third of an
// inch at 300. Fields not set here stay zero, among them the type word.
PageRecord Page(int width, int height, int dpi, int left = 100, int right = 100, int top = 100, int bottom = 100) {
  PageRecord p{};
  Set16(p.data(), layout::kImageInUse, 1);
  Set16(p.data(), layout::kImageResolution, dpi);
  Set16(p.data(), layout::kImageWidth, width);
  Set16(p.data(), layout::kImageHeight, height);
  Set16(p.data(), layout::kImageLeftMargin, left);
  Set16(p.data(), layout::kImageRightMargin, right);
  Set16(p.data(), layout::kImageTopMargin, top);
  Set16(p.data(), layout::kImageBottomMargin, bottom);
  return p;
}
// Reads the word as signed, so a margin that slipped below zero shows as negative and not as a
// large positive number.
int W(const PageRecord& p, std::size_t at) { return GetS16(p.data(), at); }

TEST(PageSetup, StandardTypesAreKnownByTheirPortraitSize) {
  // The type goes by size in inches, not dots: 2125 by 2750 at 250 dpi is 8.5 by 11.
  EXPECT_EQ(PageTypeOf(Page(2125, 2750, 250)), kPageLetter);
  EXPECT_EQ(PageTypeOf(Page(2750, 2125, 250)), kPageCustom);  // turned
  EXPECT_EQ(PageTypeOf(Page(2550, 4200, 300)), kPageLegal);
  EXPECT_EQ(PageTypeOf(Page(2485, 3515, 300)), kPageA4);
  // One dot over Letter's height of 3300 is enough to make the page Custom.
  EXPECT_EQ(PageTypeOf(Page(2550, 3301, 300)), kPageCustom);
}

TEST(PageSetup, ClampingKeepsTheSidesAndMarginsOnThePage) {
  struct Case {
    PageRecord in;
    int width, height, left, right, top, bottom;
  };
  // Left and top are settled first, and the opposite side gets what remains. In the first row the
  // width grows from 60 to 128, left keeps 100 and right is cut to 28. In the second, left is cut
  // from 3000 to the full 2550 and right drops to 0.
  const Case cases[] = {
      {Page(60, 3300, 300), 128, 3300, 100, 28, 100, 100},  // 0.2 inch wide
      {Page(2550, 3300, 300, 3000, 90), 2550, 3300, 2550, 0, 100, 100},
      {Page(20000, 3300, 300, -5, 100, 3400, 7), 16384, 3300, 0, 100, 3300, 0},
  };
  // Taken by value, because ClampPage changes the record and the table is const.
  for (Case c : cases) {
    ClampPage(c.in);
    EXPECT_EQ(W(c.in, layout::kImageWidth), c.width);
    EXPECT_EQ(W(c.in, layout::kImageHeight), c.height);
    EXPECT_EQ(W(c.in, layout::kImageLeftMargin), c.left);
    EXPECT_EQ(W(c.in, layout::kImageRightMargin), c.right);
    EXPECT_EQ(W(c.in, layout::kImageTopMargin), c.top);
    EXPECT_EQ(W(c.in, layout::kImageBottomMargin), c.bottom);
  }
}

TEST(PageSetup, ALongerPageKeepsTheMusicsWidthAndCentresItsHeight) {
  const PageRecord letter = Page(2550, 3300, 300, 150, 250, 200, 100);
  PageRecord legal = letter;
  ApplyPageType(legal, kPageLegal);
  EXPECT_EQ(W(legal, layout::kImageHeight), 4200);
  // The second argument is the page before the change. The width is the same, so the side margins
  // stay, and just the 900 dots of added height are shared out.
  RecentreMargins(legal, letter);
  EXPECT_EQ(W(legal, layout::kImageLeftMargin), 150);
  EXPECT_EQ(W(legal, layout::kImageRightMargin), 250);
  EXPECT_EQ(W(legal, layout::kImageTopMargin), 200 + 450);  // half of 3 inches
  // Landscape: wider by 750, the music moves right by half of it.
  PageRecord turned = letter;
  ApplyOrientation(turned, kLandscape);
  EXPECT_EQ(W(turned, layout::kImageWidth), 3300);
  // The music is 2550 - 150 - 250 = 2150 wide and keeps that width: with left at 525, the right
  // margin becomes 3300 - 525 - 2150 = 625.
  RecentreMargins(turned, letter);
  EXPECT_EQ(W(turned, layout::kImageLeftMargin), 150 + 375);
  EXPECT_EQ(W(turned, layout::kImageWidth) - W(turned, layout::kImageLeftMargin) - W(turned, layout::kImageRightMargin),
            2550 - 150 - 250);
  EXPECT_EQ(W(turned, layout::kImageTopMargin), 200);  // less height: the top stays
}

TEST(PageSetupDialog, TypedLengthsAreClampedAndCancelKeepsThePage) {
  for (const bool ok : {true, false}) {
    CPageSetupDlg dlg(false);
    dlg.m_page = Page(2550, 3300, 300);
    WhenShown([ok](CPageSetupDlg* d) {
      // 0.2 inch is 60 dots and is raised to 128, the smallest width. A left margin of 1.5 inches,
      // 450 dots, is then cut to those 128, which leaves 0 for the right.
      d->SetDlgItemText(CPageSetupDlg::kWidth, "0.2");
      d->SetDlgItemText(CPageSetupDlg::kLeft, "1.5");
      Click(d, ok ? IDOK : IDCANCEL);
    });
    ASSERT_EQ(dlg.DoModal(), ok ? IDOK : IDCANCEL);
    // Cancel leaves m_page as it was handed in, including the type word of 0; OK writes the
    // clamped page and its type.
    EXPECT_EQ(W(dlg.m_page, layout::kImageWidth), ok ? 128 : 2550);
    EXPECT_EQ(W(dlg.m_page, layout::kImageLeftMargin), ok ? 128 : 100);
    EXPECT_EQ(W(dlg.m_page, layout::kImageRightMargin), ok ? 0 : 100);
    EXPECT_EQ(W(dlg.m_page, kPageTypeWord), ok ? kPageCustom : 0);
  }
}

// A length typed past what the page allows shows the length kept, in its
// box and on its spin, and so does a margin the clamping moved with it.
TEST(PageSetupDialog, ATypedLengthThePageCannotTakeShowsTheLengthKept) {
  constexpr int kLeftSpin = 1170, kRightSpin = 1171;  // the margins' spins
  CPageSetupDlg dlg(false);
  dlg.m_page = Page(2550, 3300, 300);  // 8.5 by 11 inches, margins of a third
  double left = -1, right = -1;
  int leftSpin = -1, rightSpin = -1;
  WhenShown([&](CPageSetupDlg* d) {
    auto* edit = qobject_cast<QLineEdit*>(d->GetDlgItem(CPageSetupDlg::kLeft)->GetWidget());
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    // With the old text selected, the first digit replaces it instead of being added to it.
    edit->selectAll();
    for (const char c : std::string("20")) {
      const auto key = static_cast<Qt::Key>(Qt::Key_0 + (c - '0'));
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(QChar(c)));
      QApplication::sendEvent(edit, &press);
      QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(QChar(c)));
      QApplication::sendEvent(edit, &release);
    }
    // Read before OK, while the box still has the focus. 20 inches would be 6000 dots; the page's
    // 2550 is kept, shown as 8.5 and as 85 tenths on the spin.
    left = std::stod(d->GetDlgItemText(CPageSetupDlg::kLeft));
    right = std::stod(d->GetDlgItemText(CPageSetupDlg::kRight));
    leftSpin = dynamic_cast<CSpinButtonCtrl*>(d->GetDlgItem(kLeftSpin))->GetPos();
    rightSpin = dynamic_cast<CSpinButtonCtrl*>(d->GetDlgItem(kRightSpin))->GetPos();
    Click(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_DOUBLE_EQ(left, 8.5);
  EXPECT_DOUBLE_EQ(right, 0.0);
  EXPECT_EQ(leftSpin, 85);
  EXPECT_EQ(rightSpin, 0);
  EXPECT_EQ(W(dlg.m_page, layout::kImageLeftMargin), 2550);
  EXPECT_EQ(W(dlg.m_page, layout::kImageRightMargin), 0);
}

// Choosing Custom on a Letter page keeps Custom and opens the width and
// height to typing; choosing Letter again gives its size and closes them.
TEST(PageSetupDialog, CustomStaysChosenAndOpensTheSidesToTyping) {
  CPageSetupDlg dlg(false);
  dlg.m_page = Page(2550, 3300, 300);
  struct Shown {
    int type;
    bool open;
  };
  std::vector<Shown> shown;
  WhenShown([&](CPageSetupDlg* d) {
    auto* type = dynamic_cast<CComboBox*>(d->GetDlgItem(CPageSetupDlg::kType));
    ASSERT_NE(type, nullptr);
    // Sends one key to the list's widget, then notes the type selected and whether the width box
    // is open.
    const auto choose = [&](int key) {
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QApplication::sendEvent(type->GetWidget(), &press);
      shown.push_back({type->GetCurSel(), d->GetDlgItem(CPageSetupDlg::kWidth)->IsWindowEnabled() != FALSE});
    };
    choose(Qt::Key_End);  // Custom
    // This 9 does not last: choosing Letter next brings back 8.5 inches, hence the final width of
    // 2550. The 12 typed after the last choice stays, as 12 x 300 = 3600.
    qv::test::Type(d, CPageSetupDlg::kWidth, "9");
    choose(Qt::Key_Home);  // Letter
    choose(Qt::Key_End);
    qv::test::Type(d, CPageSetupDlg::kHeight, "12");
    Click(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].type, 3);
  EXPECT_TRUE(shown[0].open);
  EXPECT_EQ(shown[1].type, 0);
  EXPECT_FALSE(shown[1].open);
  EXPECT_EQ(shown[2].type, 3);
  EXPECT_TRUE(shown[2].open);
  EXPECT_EQ(W(dlg.m_page, layout::kImageWidth), 2550);
  EXPECT_EQ(W(dlg.m_page, layout::kImageHeight), 3600);
  EXPECT_EQ(W(dlg.m_page, kPageTypeWord), kPageCustom);
}

TEST(PageSetup, APointNearAMarginLineGrabsItAndACornerGrabsTwo) {
  // Lines at x 200 and 2100, y 250 and 2850; a point grabs within 300.
  const PageRecord page = Page(2400, 3200, 300, 200, 300, 250, 350);
  struct Case {
    int x, y, code, cursor;
  };
  // The point 2050, 2900 is 50 from both the right and the bottom line and grabs the corner, while
  // the middle is at least 900 from each line. Opposite corners share a diagonal cursor.
  const Case cases[] = {
      {200, 1600, kDragLeft, IDC_SIZEWE},
      {2100, 1600, kDragRight, IDC_SIZEWE},
      {1200, 250, kDragTop, IDC_SIZENS},
      {1200, 2850, kDragBottom, IDC_SIZENS},
      {210, 260, kDragLeft | kDragTop, IDC_SIZENWSE},
      {2050, 2900, kDragRight | kDragBottom, IDC_SIZENWSE},
      {2100, 250, kDragRight | kDragTop, IDC_SIZENESW},
      {150, 2800, kDragLeft | kDragBottom, IDC_SIZENESW},
      {1200, 1600, kDragNone, 0},  // the middle of the page
      {200, -400, kDragNone, 0},   // far beyond the end of the left line
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MarginDragCode(page, c.x, c.y), c.code) << c.x << "," << c.y;
    EXPECT_EQ(MarginDragCursor(c.code), c.cursor) << c.code;
  }
}

TEST(PageSetup, DraggedMarginsFollowThePointAndStayOnThePage) {
  PageRecord page = Page(2400, 3200, 300, 200, 300, 250, 350);
  DragMargins(page, kDragLeft | kDragTop, 400, 500);
  EXPECT_EQ(W(page, layout::kImageLeftMargin), 400);
  EXPECT_EQ(W(page, layout::kImageTopMargin), 500);
  EXPECT_EQ(W(page, layout::kImageRightMargin), 300);       // not grabbed
  // The same record goes through the three drags. Here the right margin would be 2400 - 2500 =
  // -100 and the bottom 3200 - 3300 = -100; both are held at 0.
  DragMargins(page, kDragRight | kDragBottom, 2500, 3300);  // off the page
  EXPECT_EQ(W(page, layout::kImageRightMargin), 0);
  EXPECT_EQ(W(page, layout::kImageBottomMargin), 0);
  DragMargins(page, kDragLeft, 2300, 0);  // past the right margin
  EXPECT_EQ(W(page, layout::kImageLeftMargin), 2300);
  EXPECT_EQ(W(page, layout::kImageRightMargin), 0);
  EXPECT_LE(W(page, layout::kImageLeftMargin) + W(page, layout::kImageRightMargin), 2400);
}

TEST(PageSetupDialog, ASpinStepsATenthOfAnInchAndKeepsTheMusicsWidthWhenAsked) {
  constexpr int kLeftSpin = 1170;
  for (const bool keep : {false, true}) {
    CPageSetupDlg dlg(keep);
    dlg.m_page = Page(2550, 3300, 300, 300, 300, 300, 300);
    std::string leftShown;
    WhenShown([&](CPageSetupDlg* d) {
      auto* spin = dynamic_cast<CSpinButtonCtrl*>(d->GetDlgItem(kLeftSpin));
      ASSERT_NE(spin, nullptr);
      // One step is 30 dots at 300 dpi, so 1.0 inch becomes 1.1. With the width kept, the right
      // margin gives up the same 30 and the music stays 2550 - 330 - 270 = 1950 wide.
      spin->Step(1);
      leftShown = d->GetDlgItemText(CPageSetupDlg::kLeft);
      Click(d, IDOK);
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(leftShown, "1.1");
    EXPECT_EQ(W(dlg.m_page, layout::kImageLeftMargin), 330);
    EXPECT_EQ(W(dlg.m_page, layout::kImageRightMargin), keep ? 270 : 300);
  }
}

TEST(PageSetupDialog, DraggingTheTopLeftCornerOfThePreviewMovesBothMargins) {
  CPageSetupDlg dlg(false);
  dlg.m_page = Page(2550, 3300, 300, 300, 300, 300, 300);
  gdi::Point dropped{};
  int shownCursor = -1;
  WhenShown([&](CPageSetupDlg* d) {
    // Without a score there are no pages to turn.
    EXPECT_FALSE(d->GetDlgItem(CPageSetupDlg::kPageBack)->IsWindowVisible());
    CPagePreview& preview = d->Preview();
    CRect client;
    preview.GetClientRect(&client);
    const PreviewGeometry g = PreviewPageRect(client.Width(), client.Height(), 2550, 3300);
    // Turns page units into client pixels, the reverse of ClientToPage. Pixels are whole, so the
    // way back lands near 600 and not exactly on it; the margins are compared with the point found
    // that way.
    auto at = [&](int x, int y) {
      return CPoint(g.page.left + static_cast<int>(x * g.scale), g.page.top + static_cast<int>(y * g.scale));
    };
    // The margins cross at 300, 300, so a press at 310, 310 grabs both. They end at the pointer's
    // own place, without the 10 units between the press and the lines.
    preview.OnMouseMove(0, at(310, 310));
    preview.OnLButtonDown(MK_LBUTTON, at(310, 310));
    preview.OnMouseMove(MK_LBUTTON, at(600, 450));
    preview.OnLButtonUp(0, at(600, 450));
    dropped = preview.ClientToPage(at(600, 450).x, at(600, 450).y);
    shownCursor = MarginDragCursor(MarginDragCode(d->Working(), dropped.x, dropped.y));
    Click(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_NEAR(dropped.x, 600, 20);
  EXPECT_EQ(W(dlg.m_page, layout::kImageLeftMargin), dropped.x);
  EXPECT_EQ(W(dlg.m_page, layout::kImageTopMargin), dropped.y);
  EXPECT_EQ(W(dlg.m_page, layout::kImageRightMargin), 300);
  EXPECT_EQ(W(dlg.m_page, layout::kImageBottomMargin), 300);
  EXPECT_EQ(shownCursor, IDC_SIZENWSE);  // the corner is still under the pointer
}

TEST(PageSetupOfAScore, PagesTurnAcrossTheScoreAndPrintInBlackIsTheProgramsSetting) {
  CScoreDocument doc;
  doc.m_bAutoDelete = FALSE;
  ASSERT_TRUE(doc.OnOpenDocument(QV_TEST_DATA_DIR "/three_pages.enf"));
  bool programSetting = false;
  // The document reads and writes the choice through this pair of functions, so the value lives
  // outside it, here in a local variable.
  doc.SetPrintInBlackSetting({[&] { return programSetting; }, [&](bool on) { programSetting = on; }});
  EXPECT_FALSE(doc.PrintInBlack());
  std::vector<std::pair<bool, bool>> enabled;  // back, forward
  WhenShown([&](CPageSetupDlg* d) {
    auto state = [&] {
      enabled.emplace_back(d->GetDlgItem(CPageSetupDlg::kPageBack)->IsWindowEnabled() != 0,
                           d->GetDlgItem(CPageSetupDlg::kPageForward)->IsWindowEnabled() != 0);
    };
    EXPECT_FALSE(d->IsDlgButtonChecked(CPageSetupDlg::kPrintInBlack));
    state();
    Click(d, CPageSetupDlg::kPageForward);
    state();
    Click(d, CPageSetupDlg::kPageForward);
    state();
    // The editing cursor stands on the last page, on its first system.
    EXPECT_EQ(StoGetPageIndex(doc.Store(), 0), 2);
    EXPECT_EQ(StoGetSystemIndex(doc.Store(), 0), 0);
    d->CheckDlgButton(CPageSetupDlg::kPrintInBlack, BST_CHECKED);
    Click(d, IDOK);
  });
  // Returns once the dialog has closed, so the callback has filled the list by the time it is
  // checked.
  doc.OnPageSetup();
  EXPECT_EQ(enabled, (std::vector<std::pair<bool, bool>>{{false, true}, {true, true}, {true, false}}));
  // The choice outlives the document: it is the program's.
  EXPECT_TRUE(programSetting);
  EXPECT_TRUE(doc.PrintInBlack());
}

TEST(PageSetupOfAScore, ALegalPageTakesMoreSystemsAndOneUndoTakesItBack) {
  CScoreDocument doc;
  doc.m_bAutoDelete = FALSE;
  ASSERT_TRUE(doc.OnOpenDocument(QV_TEST_DATA_DIR "/three_pages.enf"));
  ASSERT_EQ(qv::scoredoc::test::SystemsPerPage(doc.Store()), (std::vector<int>{6, 6, 4}));
  StoResetCursor(doc.Store(), 1);
  StoSeekSection(doc.Store(), 1, 0);
  StoSeekPage(doc.Store(), 1, 0);
  PageRecord legal{};
  // A copy, so that changing the type does not touch the store; the change goes in through
  // ApplyPageSetup, which makes it a single step to undo.
  std::memcpy(legal.data(), StoFindLevelImageRef(doc.Store(), 1), kImageRefSize);
  ApplyPageType(legal, kPageLegal);
  // The 0.5 is the first system's indent in inches, 150 dots at 300 dpi, seen below in the
  // system's rectangle.
  ASSERT_EQ(doc.ApplyPageSetup(legal, CPageSetupDlg::kScopeScore, 0.5), StoreEditResult::kCommitted);
  const std::vector<int> pages = qv::scoredoc::test::SystemsPerPage(doc.Store());
  ASSERT_FALSE(pages.empty());
  EXPECT_GT(pages[0], 6);  // 3 inches more of each page
  // However the systems are spread over the longer pages, the 6 + 6 + 4 = 16 must all still be
  // there.
  int total = 0;
  for (int n : pages) total += n;
  EXPECT_EQ(total, 16);
  // The cursor is led down from the section again, since systems have moved between pages. Looking
  // at the second page shows that the new size reached beyond the page the record was copied from.
  StoResetCursor(doc.Store(), 1);
  StoSeekSection(doc.Store(), 1, 0);
  StoSeekPage(doc.Store(), 1, 1);
  EXPECT_EQ(StoGetImageHeight(StoFindLevelImageRef(doc.Store(), 1)), 4200);
  StoSeekSystem(doc.Store(), 1, 0);
  Rect16 first{};
  StoSeekPage(doc.Store(), 1, 0);
  StoSeekSystem(doc.Store(), 1, 0);
  StoGetSystemRect(doc.Store(), 1, first);
  EXPECT_EQ(first.left, 100 + 150);  // half an inch in
  // One undo has to bring back the paging, the indent and the page height together.
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(qv::scoredoc::test::SystemsPerPage(doc.Store()), (std::vector<int>{6, 6, 4}));
  StoResetCursor(doc.Store(), 1);
  StoSeekSection(doc.Store(), 1, 0);
  StoSeekPage(doc.Store(), 1, 0);
  StoSeekSystem(doc.Store(), 1, 0);
  StoGetSystemRect(doc.Store(), 1, first);
  EXPECT_EQ(first.left, 100);  // the earlier version kept its staves
  EXPECT_EQ(StoGetImageHeight(StoFindLevelImageRef(doc.Store(), 1)), 3300);
}

}  // namespace
