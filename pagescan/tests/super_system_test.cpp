// The Super System view: the largest system of a recognised score found,
// described and drawn on its own.
#include "pagescan/super_system.h"

#include <gtest/gtest.h>

#include <vector>

#include <QPushButton>

#include "image/image_files.h"
#include "pagescan/page_recognise.h"
#include "pagescan/tests/score_window_fixture.h"
#include "platform/gdi/fonts.h"
#include "platform/ui/doc_template.h"
#include "platform/ui/tests/ui_test_util.h"
#include "score/store/cursors.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_frame.h"
#include "scoredoc/score_view.h"

namespace qv::pagescan {
namespace {

class SuperSystemTest : public test::ScoreWindowFixture {
 protected:
  // A page of one-staff systems, then a page of piano systems.
  scoredoc::CScoreDocument* RecogniseTwoPages() {
    auto pages = ImgListCreate();
    for (const char* name : {"single-300.tif", "piano-300.tif"}) {
      RasterImageListPtr one = ImgReadFile(std::string(QV_PAGES_DIR) + "/" + name, false, nullptr);
      if (!one || one->count() != 1) return nullptr;
      ImgAddToList(pages.get(), std::move(one->items()[0]));
    }
    result = RecogniseToEnf(std::move(pages), "two", nullptr);
    return dynamic_cast<scoredoc::CScoreDocument*>(OpenRecognisedScore(*app.DocTemplates()[0], result.enf, "two"));
  }
  RecognisedScore result;
  // Closing asks about the unsaved score: its changes are let go.
  test::MessageBoxRecorder boxes{IDNO};
};

// Rows of the image dark across most of its width: the staff lines, each
// counted once however thick it is drawn.
std::vector<int> StaffLineRows(const QImage& image) {
  std::vector<int> rows;
  bool inLine = false;
  for (int y = 0; y < image.height(); ++y) {
    int dark = 0;
    for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 128;
    const bool line = dark * 10 > image.width() * 6;
    if (line && !inLine) rows.push_back(y);
    inLine = line;
  }
  return rows;
}
int StaffLines(const QImage& image) { return static_cast<int>(StaffLineRows(image).size()); }

TEST_F(SuperSystemTest, TheLargestSystemIsFoundDescribedAndDrawnAlone) {
  scoredoc::CScoreDocument* doc = RecogniseTwoPages();
  ASSERT_NE(doc, nullptr);
  const SystemCounts counts = CountSystems(SystemsFound(result.job), result.job.pages);
  ASSERT_EQ(counts.largestParts, 2);

  const LargestSystem largest = FindLargestSystem(doc->Store(), 1);
  EXPECT_EQ(largest.section, 0);
  EXPECT_EQ(largest.page + 1, counts.largestPage);
  EXPECT_EQ(largest.system, 0);
  EXPECT_EQ(largest.staves, 2);
  EXPECT_EQ(largest.count, counts.largestCount);
  ASSERT_EQ(largest.staffRects.size(), 2u);
  EXPECT_LT(largest.staffRects[0].bottom, largest.staffRects[1].top);
  const std::string text = LargestSystemText(largest);
  EXPECT_EQ(text.find("System 1 of page 2 holds 2 staves"), 0u) << text;
  EXPECT_NE(text.find("\r\nStaff 2: "), std::string::npos) << text;

  // Both staves whole, and nothing of the system below.
  const QImage picture = RenderLargestSystem(*doc, largest, 900, 360);
  ASSERT_FALSE(picture.isNull());
  EXPECT_LE(picture.width(), 900);
  EXPECT_LE(picture.height(), 360);
  EXPECT_EQ(StaffLines(picture), 10);
  // Room for notes on ledger lines above and below (here up to half way to
  // the next system).
  const std::vector<int> rows = StaffLineRows(picture);
  const int staffHeight = rows[4] - rows[0];
  EXPECT_GE(rows.front(), staffHeight);
  EXPECT_GE(4 * (picture.height() - rows.back()), 3 * staffHeight);

  // The view: the score's window turns to the page, the dialog shows the
  // picture and the details; closing it does not save.
  test::WhenModalShown<CSuperSystemDlg>([&](CSuperSystemDlg* d) {
    EXPECT_EQ(d->System().staves, 2);
    EXPECT_FALSE(d->Picture().Image().isNull());
    EXPECT_EQ(StaffLines(d->Picture().Image()), 10);
    std::string shown = d->GetDlgItemText(kIdSuperDetails), lines = text;
    std::erase(shown, '\r');  // the edit keeps its lines as it likes
    std::erase(lines, '\r');
    EXPECT_EQ(shown, lines);
    qobject_cast<QPushButton*>(d->GetDlgItem(IDCANCEL)->GetWidget())->click();
  });
  EXPECT_FALSE(ShowSuperSystem(*doc));
  EXPECT_TRUE(doc->IsModified());
}

TEST_F(SuperSystemTest, AScoreWithoutSystemsHasNothingToShow) {
  const LargestSystem none = FindLargestSystem(nullptr, 1);
  EXPECT_EQ(none.section, -1);
  EXPECT_EQ(LargestSystemText(none), "The score has no system to show.");
}

}  // namespace
}  // namespace qv::pagescan
