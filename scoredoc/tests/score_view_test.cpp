#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/gdi/fonts.h"
#include "platform/ui/window_dc.h"
#include "score/store/copies.h"
#include "score/store/cursors.h"
#include "scoredoc/page_layout.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_view.h"

namespace {

using namespace qv;
using namespace qv::scoredoc;
namespace fs = std::filesystem;

TEST(PageLayout, ZoomStepsAreClamped) {
  EXPECT_EQ(ZoomPercent(-3), 8);
  EXPECT_EQ(ZoomPercent(0), 8);
  EXPECT_EQ(ZoomPercent(9), 100);
  EXPECT_EQ(ZoomPercent(11), 400);
  EXPECT_EQ(ZoomPercent(12), 400);
  EXPECT_EQ(ClampZoomIndex(99), 11);
}

TEST(PageLayout, PagesOfEachLayout) {
  const std::vector<PageSize> pages = {{{0, 0}, 2000, 3000}, {{0, 1}, 2000, 3000}, {{1, 0}, 1000, 1000}};
  // Single page: the page alone, at the origin.
  PageLayout single = LayOutPages(pages, PageLayoutMode::kSinglePage, 50, {0, 1}, {300, 300});
  ASSERT_EQ(single.pages.size(), 1u);
  EXPECT_EQ(single.pages[0].key, (PageKey{0, 1}));
  EXPECT_EQ(single.pages[0].rect, (gdi::Rect{0, 0, 1000, 1500}));
  EXPECT_EQ(single.total, (gdi::Size{1000, 1500}));
  // A page not in the score lays out nothing.
  EXPECT_TRUE(LayOutPages(pages, PageLayoutMode::kSinglePage, 50, {2, 0}, {300, 300}).pages.empty());

  // Vertical at 10%: half a gap, then page + gap each; centred across.
  PageLayout vertical = LayOutPages(pages, PageLayoutMode::kVertical, 10, {}, {100, 100});
  ASSERT_EQ(vertical.pages.size(), 3u);
  EXPECT_EQ(vertical.total, (gdi::Size{200 + kPageFrame, 300 + 20 + 300 + 20 + 100 + 20}));
  EXPECT_EQ(vertical.pages[0].rect, (gdi::Rect{0, 10, 200, 310}));
  EXPECT_EQ(vertical.pages[1].rect, (gdi::Rect{0, 330, 200, 630}));
  EXPECT_EQ(vertical.pages[2].rect, (gdi::Rect{48, 650, 148, 750}));  // (203 - 100) / 2 - 3

  // A window larger than the pages widens the layout.
  PageLayout wide = LayOutPages(pages, PageLayoutMode::kHorizontal, 10, {}, {2000, 1000});
  EXPECT_EQ(wide.total, (gdi::Size{2000, 1000}));
  EXPECT_EQ(wide.pages[1].rect.left, 10 + 220);
}

TEST(PageLayout, HintRectIsTheScaledRectangleOnePixelLarger) {
  const PlacedPage page{{0, 0}, {40, 500, 240, 800}};
  EXPECT_EQ(PageRectToView(page, {100, 200, 300, 260}, 50),
            (gdi::Rect{40 + 50 - 1, 500 + 100 - 1, 40 + 150 + 1, 500 + 130 + 1}));
  EXPECT_EQ(PageRectToView(page, {0, 0, 10, 10}, 8), (gdi::Rect{39, 499, 41 + 1, 501 + 1}));
}

class ScoreViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool font = gdi::RegisterFontFile(QV_MUSIC_FONT_FILE).has_value();
    ASSERT_TRUE(font);
    doc.m_bAutoDelete = FALSE;  // held by the fixture
    ASSERT_TRUE(doc.OnOpenDocument(QV_SCORE_FIXTURE));
    ASSERT_TRUE(host.CreateChild(nullptr, 0, CRect(0, 0, 400, 300)));
    view = new CScoreView;
    CCreateContext context;
    context.m_pCurrentDoc = &doc;
    ASSERT_TRUE(view->Create(&host, 1, &context));
    view->MoveWindow(0, 0, 400, 300);
    view->OnInitialUpdate();
  }
  void TearDown() override {
    view->DestroyWindow();
    host.DestroyWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  QImage Shot() const { return view->GetCanvas()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  static int Ink(const QImage& image) {
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 64;
    return dark;
  }

  // A structural edit that appends `count` copies of the first page.
  bool AddPages(int count) {
    ScoreStore* aux = doc.BeginStoreEdit();
    if (aux == nullptr) return false;
    for (int i = 0; i < count; ++i) {
      StoResetCursor(aux, 3);
      StoResetCursor(aux, 0);
      if (!StoSeekSection(aux, 3, 0) || !StoSeekPage(aux, 3, 0) || !StoSeekSection(aux, 0, 0) ||
          !StoSeekPage(aux, 0, 0) || !StoCopyPageTree(doc.Header(), aux, aux))
        return false;
    }
    return doc.CommitStoreEdit() == StoreEditResult::kCommitted;
  }

  CScoreDocument doc;
  CWnd host;
  CScoreView* view = nullptr;
};

TEST_F(ScoreViewTest, DrawsThePagesFromPageBitmaps) {
  ASSERT_FALSE(view->Layout().pages.empty());
  view->SetLayoutMode(PageLayoutMode::kSinglePage);
  view->SetZoomIndex(6);
  const QImage first = Shot();
  if (const char* keep = std::getenv("QV_KEEP_VIEW_PNG")) first.save(keep);
  EXPECT_GT(Ink(first), 50);  // staff lines and notes
  const int renders = view->RenderCount();
  EXPECT_GE(renders, 1);
  Shot();
  EXPECT_EQ(view->RenderCount(), renders);  // the bitmap is kept

  // A rectangle hint repaints that part and draws the page again.
  RectHint hint({0, 0}, {0, 0, 400, 400});
  doc.UpdateAllViews(nullptr, kHintRect, &hint);
  Shot();
  EXPECT_EQ(view->RenderCount(), renders + 1);
  EXPECT_EQ(view->HintRect({0, 0}, {0, 0, 400, 400}), (gdi::Rect{-1, -1, 101, 101}));
  EXPECT_TRUE(view->HintRect({5, 0}, {0, 0, 400, 400}).IsEmpty());

  // A zoom step is a new bitmap at the new size.
  const gdi::Size small = view->Layout().total;
  view->SetZoomIndex(8);
  EXPECT_NEAR(view->Layout().total.cx, small.cx * 50 / 25, 1);
  EXPECT_EQ(view->ZoomIndex(), 8);
  view->SetZoomIndex(40);
  EXPECT_EQ(view->ZoomIndex(), 11);
  // At 400% the page is too large for one bitmap: the visible part is drawn.
  view->ScrollToPosition({1100, 1650});  // the first notes
  EXPECT_GT(Ink(Shot()), 20);
}

TEST_F(ScoreViewTest, PagesAddedByAStructuralEditAreShownAndUndone) {
  ASSERT_EQ(view->Layout().pages.size(), 1u);
  ASSERT_TRUE(AddPages(2));
  EXPECT_EQ(view->Layout().pages.size(), 3u);
  EXPECT_TRUE(view->GoToPage(2));
  EXPECT_FALSE(view->GoToPage(1));
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(view->Layout().pages.size(), 1u);
  EXPECT_EQ(view->CurrentPage(), (PageKey{0, 0}));
  ASSERT_TRUE(doc.Redo());
  EXPECT_EQ(view->Layout().pages.size(), 3u);
}

TEST_F(ScoreViewTest, PrintsEveryPageToPdf) {
  ASSERT_TRUE(AddPages(2));
  const fs::path pdf = fs::temp_directory_path() / ("scoredoc_print_" + std::to_string(::getpid()) + ".pdf");
  CPrintInfo info;
  info.m_bDirect = TRUE;
  info.m_outputFile = pdf.string();
  ASSERT_TRUE(qv::ui::PrintView(*view, info));
  ASSERT_TRUE(fs::exists(pdf));
  EXPECT_GT(fs::file_size(pdf), 1000u);
  EXPECT_EQ(info.GetMaxPage(), view->Layout().pages.size());
  std::ifstream in(pdf, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  if (const char* keep = std::getenv("QV_KEEP_PRINT_PDF"))
    fs::copy_file(pdf, keep, fs::copy_options::overwrite_existing);
  std::size_t pages = 0;
  for (std::size_t at = text.find("/Type /Page\n"); at != std::string::npos; at = text.find("/Type /Page\n", at + 1))
    ++pages;
  EXPECT_EQ(pages, 3u);
  fs::remove(pdf);
}

}  // namespace
