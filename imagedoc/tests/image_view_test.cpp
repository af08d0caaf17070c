// The image document in a frame, driven as the user would: mouse and keys on
// the view, commands on the document.
#include "imagedoc/image_view.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>

#include "image/image_files.h"
#include "image/image_geometry.h"
#include "image/tests/test_pages.h"
#include "imagedoc/image_doc.h"
#include "imagedoc/zoom_window.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/win_app.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> g_messages;
int RecordMessage(const std::string&, const std::string& text, UINT) {
  g_messages.push_back(text);
  return IDOK;
}

class ImageViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("imageview-" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
    // The zoom window keeps its settings in the profile: a private one.
    SetAppProfilePath(m_dir / "profile.ini");
    m_oldHook = ui::SetMessageBoxHook(RecordMessage);
    g_messages.clear();
    m_main = new CMDIFrameWnd;
    ASSERT_TRUE(m_main->LoadFrame(128));
    m_app.m_pMainWnd = m_main;
    ImageDocRegisterTemplate(m_app);
  }
  void TearDown() override {
    m_main->SendMessage(WM_CLOSE);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ui::SetMessageBoxHook(m_oldHook);
    fs::remove_all(m_dir);
  }

  // Opens a file of the given pages; the document and its view.
  CImageDoc* Open(std::vector<RasterImagePtr> pages, const char* name = "pages.tif") {
    std::vector<const RasterImage*> raw;
    for (auto& p : pages) raw.push_back(p.get());
    const fs::path path = m_dir / name;
    EXPECT_EQ(ImgSaveImageArray(path, raw, kImageSaveTiffPackBits), kImgOk);
    auto* doc = dynamic_cast<CImageDoc*>(m_app.OpenDocumentFile(path.string()));
    if (doc) m_view = dynamic_cast<CImageView*>(doc->Views().at(0));
    return doc;
  }

  static int BlackPixels(const RasterImage& page) {
    int n = 0;
    for (std::int32_t y = 0; y < page.height(); ++y)
      for (std::int32_t x = 0; x < page.width(); ++x) n += ImgBitAt(const_cast<RasterImage&>(page).row(y), x);
    return n;
  }

  CWinApp m_app;
  CMDIFrameWnd* m_main = nullptr;
  CImageView* m_view = nullptr;
  fs::path m_dir;
  ui::MessageBoxHook m_oldHook = nullptr;
};

TEST_F(ImageViewTest, ZoomKeysReachEightPercentButTheZoomToolStopsAtTen) {
  std::vector<RasterImagePtr> pages;
  pages.push_back(test::BlankPage(800, 600));
  CImageDoc* doc = Open(std::move(pages));
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(m_view->ZoomPercent(), 25);
  for (int i = 0; i < 20; ++i) m_view->OnKeyDown(VK_SUBTRACT, 1, 0);
  EXPECT_EQ(m_view->ZoomPercent(), 8);
  for (int i = 0; i < 20; ++i) m_view->OnKeyDown(VK_ADD, 1, 0);
  EXPECT_EQ(m_view->ZoomPercent(), 400);
  doc->SetTool(kToolZoom);
  for (int i = 0; i < 20; ++i) m_view->OnRButtonDown(MK_RBUTTON, {5, 5});
  EXPECT_EQ(m_view->ZoomPercent(), 10);
  m_view->OnLButtonDown(MK_LBUTTON, {5, 5});
  EXPECT_EQ(m_view->ZoomPercent(), 12);
  // The zoom commands select by index, and the scroll size follows.
  m_view->OnCmdMsg(kCmdImageZoomFirst + 9, 0, nullptr);
  EXPECT_EQ(m_view->ZoomPercent(), 100);
  EXPECT_EQ(m_view->GetTotalSize(), CSize(800, 600));
}

TEST_F(ImageViewTest, LineAndBrushDrawIntoThePageAndUndo) {
  std::vector<RasterImagePtr> pages;
  pages.push_back(test::BlankPage(400, 300));
  CImageDoc* doc = Open(std::move(pages));
  ASSERT_NE(doc, nullptr);
  m_view->SetZoomIndex(8);  // 50 %
  doc->SetTool(kToolLine);
  m_view->OnLButtonDown(MK_LBUTTON, {10, 20});
  m_view->OnMouseMove(MK_LBUTTON, {60, 20});
  m_view->OnLButtonUp(0, {110, 20});
  RasterImage* page = doc->Pages().CurrentPage();
  // 200 page pixels long (view 10..110 at 50 %), 4 wide.
  EXPECT_NEAR(BlackPixels(*page), 201 * 4, 30);
  EXPECT_TRUE(ImgBitAt(page->row(40), 120));
  EXPECT_TRUE(doc->IsModified());
  doc->OnCmdMsg(kCmdImageUndo, 0, nullptr);
  EXPECT_EQ(BlackPixels(*doc->Pages().CurrentPage()), 0);

  doc->SetTool(kToolBrush);
  doc->SetPenWidth(1);
  m_view->OnLButtonDown(MK_LBUTTON, {5, 5});
  m_view->OnMouseMove(MK_LBUTTON, {5, 25});
  m_view->OnLButtonUp(0, {25, 25});
  page = doc->Pages().CurrentPage();
  EXPECT_TRUE(ImgBitAt(page->row(30), 10));  // down the first stroke
  EXPECT_TRUE(ImgBitAt(page->row(50), 30));  // along the second
  EXPECT_EQ(BlackPixels(*page), 81);
}

TEST_F(ImageViewTest, SelectionIsClippedAndCropsThePage) {
  std::vector<RasterImagePtr> pages;
  pages.push_back(test::BilevelPattern(400, 300, 5));
  CImageDoc* doc = Open(std::move(pages));
  ASSERT_NE(doc, nullptr);
  m_view->SetZoomIndex(9);  // 100 %
  doc->SetTool(kToolSelect);
  m_view->OnLButtonDown(MK_LBUTTON, {300, 200});
  m_view->OnLButtonUp(0, {900, 900});
  EXPECT_EQ(m_view->Selection(), CRect(300, 200, 401, 301));
  m_view->OnCmdMsg(kCmdImageCrop, 0, nullptr);
  EXPECT_EQ(doc->Pages().CurrentPage()->width(), 100);
  EXPECT_EQ(doc->Pages().CurrentPage()->height(), 100);
  EXPECT_TRUE(m_view->Selection().IsRectEmpty());
}

TEST_F(ImageViewTest, DeskewLineAndPageCommands) {
  std::vector<RasterImagePtr> pages;
  for (int k = 0; k < 3; ++k) pages.push_back(test::BlankPage(200 + k, 100));
  CImageDoc* doc = Open(std::move(pages));
  ASSERT_NE(doc, nullptr);
  doc->SetTool(kToolDeskew);
  m_view->OnLButtonDown(MK_LBUTTON, {10, 10});
  m_view->OnLButtonUp(0, {10, 60});  // vertical: nothing
  EXPECT_FALSE(doc->IsModified());
  m_view->OnLButtonDown(MK_LBUTTON, {10, 10});
  m_view->OnLButtonUp(0, {110, 12});
  EXPECT_TRUE(doc->IsModified());
  EXPECT_TRUE(doc->Pages().CanUndo());

  doc->OnCmdMsg(kCmdImageNextPage, 0, nullptr);
  doc->OnCmdMsg(kCmdImageNextPage, 0, nullptr);
  EXPECT_EQ(doc->Pages().Current(), 2);
  EXPECT_FALSE(doc->Pages().CanUndo());
  doc->OnCmdMsg(kCmdImageDeletePage, 0, nullptr);
  EXPECT_EQ(doc->Pages().Count(), 2);
  EXPECT_EQ(doc->Pages().Current(), 0);
  doc->OnCmdMsg(kCmdImageRotateLeft, 0, nullptr);
  EXPECT_EQ(doc->Pages().CurrentPage()->width(), 100);
}

TEST_F(ImageViewTest, SavingAsBitmapAsksAgainAndAPartialFileIsNotOverwritten) {
  std::vector<RasterImagePtr> pages;
  for (int k = 0; k < 2; ++k) pages.push_back(test::BlankPage(64, 64));
  CImageDoc* doc = Open(std::move(pages));
  ASSERT_NE(doc, nullptr);
  std::vector<std::string> asked;
  doc->askSavePath = [&](const std::string& proposed) {
    asked.push_back(proposed);
    // First a bitmap, refused for two pages; then Group 4.
    doc->Pages().saveFormat = asked.size() == 1 ? kImageSaveBmp : kImageSaveTiffG4;
    return (m_dir / "out.tif").string();
  };
  ASSERT_TRUE(doc->DoSave(nullptr));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], "pages");
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_NE(g_messages[0].find("multi-page image as a bitmap"), std::string::npos);
  ImagePages back;
  ASSERT_EQ(back.Open(m_dir / "out.tif"), 0u);
  EXPECT_EQ(back.Count(), 2);
  EXPECT_EQ(back.saveFormat, kImageSaveTiffG4);

  // A 34-page file opens 32 pages with a warning; saving over it goes
  // through the dialog instead.
  std::vector<RasterImagePtr> many;
  for (int k = 0; k < 34; ++k) many.push_back(test::BlankPage(16, 16));
  g_messages.clear();
  CImageDoc* big = Open(std::move(many), "many.tif");
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->Pages().Count(), 32);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_NE(g_messages[0].find("32"), std::string::npos);
  int dialogs = 0;
  big->askSavePath = [&](const std::string&) {
    ++dialogs;
    return std::string();  // Cancel
  };
  EXPECT_FALSE(big->DoSave(big->GetPathName().c_str()));
  EXPECT_EQ(dialogs, 1);
  int count = 0;
  ASSERT_EQ(ImgCountFilePages(m_dir / "many.tif", &count), 0);
  EXPECT_EQ(count, 34);
}

TEST_F(ImageViewTest, AFileThatIsNoImageDoesNotOpen) {
  const fs::path path = m_dir / "text.tif";
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("hello", f);
    std::fclose(f);
  }
  EXPECT_EQ(m_app.OpenDocumentFile(path.string()), nullptr);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_NE(g_messages[0].find("Cannot open image"), std::string::npos);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST_F(ImageViewTest, TheZoomWindowFollowsTheMouseOverTheImage) {
  std::vector<RasterImagePtr> pages;
  pages.push_back(test::BlankPage(800, 600));
  pages.push_back(test::BilevelPattern(300, 200, 7));
  CImageDoc* doc = Open(std::move(pages));
  ASSERT_NE(doc, nullptr);
  CZoomWnd& zoom = CZoomWnd::Instance();
  ASSERT_TRUE(zoom.Create(nullptr, std::nullopt, kZoomDefaultFlags));
  ASSERT_TRUE(zoom.IsWindowVisible());

  // At 25 percent a view point maps to four times its page coordinates.
  m_view->OnMouseMove(0, {40, 30});
  EXPECT_EQ(zoom.State().SourceAt(0), m_view->m_hWnd);
  EXPECT_EQ(zoom.Point(), CPoint(160, 120));
  // Following the mouse, a click alone does not move it; following clicks,
  // moving does not.
  zoom.State().SkipNextRefresh();
  m_view->OnMouseMove(0, {10, 10});
  EXPECT_EQ(zoom.Point(), CPoint(160, 120));
  EXPECT_EQ(zoom.SelectRecord(8), 8);
  EXPECT_EQ(ZoomLoadSettings(AppProfile()).flags & kZoomMouseMask, std::uint32_t{kZoomMouseClick});
  m_view->OnMouseMove(0, {20, 20});
  EXPECT_EQ(zoom.Point(), CPoint(160, 120));
  m_view->OnLButtonDown(MK_LBUTTON, {20, 20});
  m_view->OnLButtonUp(0, {20, 20});
  EXPECT_EQ(zoom.Point(), CPoint(80, 80));

  // The page of a file: read once, names compared without case, released
  // when the file is gone.
  const fs::path file = m_dir / "pages.tif";
  EXPECT_TRUE(zoom.SetSource(file, 2));
  ASSERT_NE(zoom.PageImage(), nullptr);
  EXPECT_EQ(zoom.PageImage()->width(), 300);
  EXPECT_FALSE(zoom.SetSource(m_dir / "PAGES.TIF", 2));
  EXPECT_NE(zoom.PageImage(), nullptr);
  EXPECT_FALSE(zoom.SetSource(m_dir / "missing.tif", 0));
  EXPECT_EQ(zoom.PageImage(), nullptr);
  EXPECT_FALSE(zoom.SetSource({}, 0));

  // Closing the view takes it off the list.
  const HWND view = m_view->m_hWnd;
  doc->OnCloseDocument();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_NE(zoom.State().SourceAt(0), view);
  EXPECT_EQ(zoom.State().FirstLiveSource(), 0u);
  zoom.SelectRecord(7);
  zoom.DestroyWindow();
}

}  // namespace
}  // namespace qv
