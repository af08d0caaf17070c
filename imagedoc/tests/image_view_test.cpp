// The image document in a frame, driven as the user would: mouse and keys on
// the view, commands on the document.
#include "imagedoc/image_view.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "image/image_files.h"
#include "image/image_geometry.h"
#include "image/tests/test_pages.h"
#include "imagedoc/image_doc.h"
#include "imagedoc/zoom_window.h"
#include "platform/core/clipboard.h"
#include "platform/core/file.h"
#include "platform/ui/control_bars.h"
#include "platform/ui/controls.h"
#include "platform/ui/doc_template.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/tests/ui_test_util.h"
#include "platform/ui/win_app.h"
#include "tests/support/file_size_limit.h"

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
  CImageDoc* Open(std::vector<RasterImagePtr> pages, const char* name = "pages.tif",
                  int format = kImageSaveTiffPackBits) {
    std::vector<const RasterImage*> raw;
    for (auto& p : pages) raw.push_back(p.get());
    const fs::path path = m_dir / name;
    EXPECT_EQ(ImgSaveImageArray(path, raw, format), kImgOk);
    auto* doc = dynamic_cast<CImageDoc*>(m_app.OpenDocumentFile(path.string()));
    if (doc) m_view = dynamic_cast<CImageView*>(doc->Views().at(0));
    // A view as large as a window on the desktop: the drags below stay
    // clear of the edges where the view scrolls by itself.
    if (m_view) {
      m_main->MoveWindow(0, 0, kViewWidth, kViewHeight);
      m_main->ShowWindow(SW_SHOW);
      m_view->GetParent()->ShowWindow(SW_SHOWMAXIMIZED);
      QCoreApplication::processEvents();
    }
    return doc;
  }

  CImageDoc* OpenInkedForSelection(const char* name);
  // Selects round that ink and drags it by (100, 50): it floats at its new place.
  void MoveInkedPiece() {
    m_view->OnLButtonDown(MK_LBUTTON, {5, 5});
    m_view->OnLButtonUp(0, {60, 60});
    m_view->OnLButtonDown(MK_LBUTTON, {40, 40});
    m_view->OnMouseMove(MK_LBUTTON, {140, 90});
    m_view->OnLButtonUp(0, {140, 90});
  }

  static int BlackPixels(const RasterImage& page) {
    int n = 0;
    for (std::int32_t y = 0; y < page.height(); ++y)
      for (std::int32_t x = 0; x < page.width(); ++x) n += ImgBitAt(const_cast<RasterImage&>(page).row(y), x);
    return n;
  }

  static constexpr int kViewWidth = 800, kViewHeight = 600;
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

// A view opens at the zoom of the program's ImageView block and leaves its
// own there when it closes; an index beyond the table keeps 25 %.
TEST_F(ImageViewTest, TheZoomComesFromTheSettingsAndGoesBack) {
  for (const auto& [stored, percent] : {std::pair{3, 14}, std::pair{12, 25}}) {
    std::array<std::uint8_t, kImageViewBlockSize> view{1, static_cast<std::uint8_t>(stored)};
    ImageDocUseSettings({nullptr, 0, nullptr, view.data(), view.size()});
    std::vector<RasterImagePtr> pages;
    pages.push_back(test::BlankPage(800, 600));
    CImageDoc* doc = Open(std::move(pages));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(m_view->ZoomPercent(), percent);
    m_view->OnCmdMsg(kCmdImageZoomFirst + 8, 0, nullptr);
    doc->OnCloseDocument();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view[1], 8);
    EXPECT_EQ(view[0], 1);
  }
  ImageDocUseSettings({});
}

// The tool bar's width list: without a choice it shows the pen's width
// (4 selects the fourth item); a width chosen there is the one the line and
// the brush draw with.
TEST_F(ImageViewTest, ThePenWidthListShowsAndSetsThePenWidth) {
  CComboBox list;
  list.AttachWidget(new QComboBox(m_main->GetWidget()));
  list.SetDlgCtrlID(19);
  for (int w : {1, 2, 3, 4, 5, 7, 10, 15, 20, 30, 50}) list.SetItemData(list.AddString(std::to_string(w)), w);
  list.SetCurSel(-1);
  std::vector<RasterImagePtr> pages;
  pages.push_back(test::BlankPage(800, 600));
  CImageDoc* doc = Open(std::move(pages));
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(list.GetCurSel(), 3);
  list.SetCurSel(6);
  for (int tool : {kToolLine, kToolBrush}) {
    doc->SetPenWidth(2);
    doc->SetTool(tool);
    m_view->OnLButtonDown(MK_LBUTTON, {40, 40});
    m_view->OnLButtonUp(0, {40, 40});
    EXPECT_EQ(doc->GetPenWidth(), 10) << tool;
  }
}

// The main window's status panes (page 22, point 17, size 18, zoom 16)
// are the image view's while it shows a page: enabled, so their text shows.
TEST_F(ImageViewTest, TheStatusPanesAreEnabledWhileAPageIsShown) {
  std::vector<RasterImagePtr> pages;
  pages.push_back(test::BlankPage(800, 600));
  CImageDoc* doc = Open(std::move(pages));
  ASSERT_NE(doc, nullptr);
  for (UINT id : {22u, 17u, 18u, 16u}) {
    CCmdUI ui;
    ui.m_nID = id;
    ui.Enable(FALSE);
    EXPECT_TRUE(m_view->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui)) << id;
    EXPECT_TRUE(ui.enabled()) << id;
  }
}

// Brought to the front, an image window's panes show its own page, size
// and zoom at once, not those of the window that was in front.
TEST_F(ImageViewTest, ActivatingAnImageWindowShowsItsOwnPanes) {
  CStatusBar bar;
  ASSERT_TRUE(bar.Create(m_main));
  const UINT panes[] = {ID_SEPARATOR, 22, 17, 18, 16};
  bar.SetIndicators(panes, 5);
  std::vector<RasterImagePtr> pages;
  pages.push_back(test::BlankPage(800, 600));
  pages.push_back(test::BlankPage(80, 60));
  ASSERT_NE(Open(std::move(pages), "two.tif"), nullptr);
  CImageView* first = m_view;
  first->SetZoomIndex(9);
  std::vector<RasterImagePtr> other;
  other.push_back(test::BlankPage(400, 300));
  ASSERT_NE(Open(std::move(other), "one.tif"), nullptr);
  EXPECT_EQ(bar.GetPaneText(3), "400\u00d7300");
  m_main->MDIActivate(first->GetParentFrame());
  EXPECT_EQ(bar.GetPaneText(1), "Page 1 / 2");
  EXPECT_EQ(bar.GetPaneText(3), "800\u00d7600");
  EXPECT_EQ(bar.GetPaneText(4), "100%");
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

// A black block of the page, inclusive of its ends.
void Ink(RasterImage* page, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  for (std::int32_t y = y0; y <= y1; ++y)
    for (std::int32_t x = x0; x <= x1; ++x) ImgSetBit(page->row(y), x);
}

// A smudge selected and deleted or cut; Undo brings it back each time.
TEST_F(ImageViewTest, ASmudgeIsDeletedOrCutAndUndoBringsItBack) {
  std::vector<RasterImagePtr> pages;
  pages.push_back(test::BlankPage(400, 300));
  Ink(pages[0].get(), 50, 50, 60, 60);
  CImageDoc* doc = Open(std::move(pages));
  ASSERT_NE(doc, nullptr);
  m_view->SetZoomIndex(9);  // 100 %
  doc->SetTool(kToolSelect);
  for (UINT command : {kCmdImageDelete, kCmdImageCut}) {
    SetAppClipboard(nullptr);
    AppClipboard().Clear();
    m_view->OnLButtonDown(MK_LBUTTON, {40, 40});
    m_view->OnMouseMove(MK_LBUTTON, {60, 60});
    m_view->OnLButtonUp(0, {70, 70});
    ASSERT_TRUE(m_view->OnCmdMsg(command, 0, nullptr));
    EXPECT_EQ(BlackPixels(*doc->Pages().CurrentPage()), 0) << command;
    EXPECT_TRUE(m_view->Selection().IsRectEmpty());
    EXPECT_EQ(AppClipboard().HasFormat(kClipboardDib), command == kCmdImageCut);
    doc->OnCmdMsg(kCmdImageUndo, 0, nullptr);
    EXPECT_EQ(BlackPixels(*doc->Pages().CurrentPage()), 121) << command;
  }
  // What was cut comes back from the clipboard as the same block.
  RasterImagePtr cut = ImgFromPackedDibNew(*AppClipboard().GetData(kClipboardDib));
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->width(), 28);  // the inside of the frame 40..70
  EXPECT_EQ(BlackPixels(*cut), 121);
}

// A left drag moves the pixels (their place turns white), a right drag
// copies them; clicking outside puts them down as one undoable edit. The
// rectangle is grabbed inside its 16-pixel handle band.
TEST_F(ImageViewTest, DraggingASelectionMovesOrCopiesIt) {
  for (bool right : {false, true}) {
    SCOPED_TRACE(right);
    std::vector<RasterImagePtr> pages;
    pages.push_back(test::BlankPage(400, 300));
    Ink(pages[0].get(), 20, 20, 29, 29);
    CImageDoc* doc = Open(std::move(pages), right ? "copy.tif" : "move.tif");
    ASSERT_NE(doc, nullptr);
    m_view->SetZoomIndex(9);
    doc->SetTool(kToolSelect);
    m_view->OnLButtonDown(MK_LBUTTON, {5, 5});
    m_view->OnLButtonUp(0, {60, 60});
    const UINT button = right ? MK_RBUTTON : MK_LBUTTON;
    if (right) m_view->OnRButtonDown(button, {40, 40});
    else m_view->OnLButtonDown(button, {40, 40});
    ASSERT_NE(m_view->Floating(), nullptr);
    m_view->OnMouseMove(button, {140, 90});
    if (right) m_view->OnRButtonUp(0, {240, 140});
    else m_view->OnLButtonUp(0, {240, 140});
    EXPECT_EQ(m_view->FloatingAt().x, 206);
    EXPECT_EQ(m_view->FloatingAt().y, 106);
    m_view->OnLButtonDown(MK_LBUTTON, {390, 290});  // outside: put down
    m_view->OnLButtonUp(0, {390, 290});
    EXPECT_EQ(m_view->Floating(), nullptr);
    const RasterImage* page = doc->Pages().CurrentPage();
    EXPECT_TRUE(ImgBitAt(const_cast<RasterImage*>(page)->row(125), 225));
    EXPECT_EQ(ImgBitAt(const_cast<RasterImage*>(page)->row(25), 25), right);
    EXPECT_EQ(BlackPixels(*page), right ? 200 : 100);
    doc->OnCmdMsg(kCmdImageUndo, 0, nullptr);
    page = doc->Pages().CurrentPage();
    EXPECT_EQ(BlackPixels(*page), 100);
    EXPECT_TRUE(ImgBitAt(const_cast<RasterImage*>(page)->row(25), 25));
    doc->OnCloseDocument();
  }
}

// A bar copied and pasted over other ink: opaque covers that ink with the
// bar's paper, transparent keeps it; Undo takes the paste back.
TEST_F(ImageViewTest, APastedBarGoesDownOpaqueOrTransparent) {
  for (UINT mode : {kCmdImageOpaque, kCmdImageTransparent}) {
    SCOPED_TRACE(mode);
    std::vector<RasterImagePtr> pages;
    pages.push_back(test::BlankPage(400, 300));
    Ink(pages[0].get(), 10, 10, 19, 59);    // the bar: 10 x 50
    Ink(pages[0].get(), 100, 0, 100, 299);  // a line the paste lands on
    CImageDoc* doc = Open(std::move(pages), mode == kCmdImageOpaque ? "opaque.tif" : "transparent.tif");
    ASSERT_NE(doc, nullptr);
    m_view->SetZoomIndex(9);
    doc->SetTool(kToolSelect);
    doc->OnCmdMsg(mode, 0, nullptr);
    m_view->OnLButtonDown(MK_LBUTTON, {0, 0});
    m_view->OnLButtonUp(0, {41, 71});  // the bar with paper round it: 39 x 69
    ASSERT_TRUE(m_view->OnCmdMsg(kCmdImageCopy, 0, nullptr));
    ASSERT_TRUE(m_view->OnPaste());
    ASSERT_NE(m_view->Floating(), nullptr);
    EXPECT_EQ(m_view->FloatingAt().x, 0);
    m_view->OnLButtonDown(MK_LBUTTON, {20, 35});  // inside the handle band
    m_view->OnMouseMove(MK_LBUTTON, {95, 135});
    m_view->OnLButtonUp(0, {100, 135});  // the piece now covers x 80..118, y 100..168
    m_view->OnLButtonDown(MK_LBUTTON, {390, 290});
    m_view->OnLButtonUp(0, {390, 290});
    const RasterImage* page = doc->Pages().CurrentPage();
    const int line = 300, bar = 500;
    EXPECT_EQ(BlackPixels(*page), line + 2 * bar - (mode == kCmdImageOpaque ? 69 : 0));
    doc->OnCmdMsg(kCmdImageUndo, 0, nullptr);
    EXPECT_EQ(BlackPixels(*doc->Pages().CurrentPage()), line + bar);
    doc->OnCloseDocument();
  }
}

// A colour picture on the clipboard (another program's) is pasted as grey
// levels, (blue + green + red) / 3.
TEST_F(ImageViewTest, AColourPictureIsPastedAsGrey) {
  RasterImagePtr colour = ImgAllocEmpty();
  ASSERT_EQ(ImgInit(colour.get(), 2, 3, kImgRgb), kImgOk);
  for (std::int32_t y = 0; y < 2; ++y)
    for (std::int32_t x = 0; x < 3; ++x) {
      std::uint8_t* px = colour->row(y) + 3 * x;
      px[0] = 30, px[1] = 60, px[2] = 90;  // blue, green, red
    }
  AppClipboard().SetData({{kClipboardDib, colour->dib}});
  std::vector<RasterImagePtr> pages;
  pages.push_back(test::BlankPage(40, 30));
  CImageDoc* doc = Open(std::move(pages));
  ASSERT_NE(doc, nullptr);
  // Pasting with another tool chosen takes the selection tool, so the piece
  // stays floating through the next update.
  doc->SetTool(kToolLine);
  ASSERT_TRUE(m_view->OnPaste());
  doc->UpdateAllViews(nullptr);
  EXPECT_EQ(doc->GetTool(), kToolSelect);
  ASSERT_NE(m_view->Floating(), nullptr);
  EXPECT_EQ(m_view->Floating()->bitCount(), 8);
  EXPECT_EQ(m_view->Floating()->row(1)[2], 60);
}

// A page of 4 x 5 inches prints into a PDF page of that size.
TEST_F(ImageViewTest, APagePrintsToAPdfOfItsOwnSize) {
  std::vector<RasterImagePtr> pages;
  pages.push_back(test::BlankPage(400, 500));
  Ink(pages[0].get(), 100, 100, 300, 110);
  ImgSetXDpi(pages[0].get(), 100);
  ImgSetYDpi(pages[0].get(), 100);
  CImageDoc* doc = Open(std::move(pages));
  ASSERT_NE(doc, nullptr);
  const fs::path pdf = m_dir / "page.pdf";
  ASSERT_TRUE(m_view->PrintToPdf(pdf.string()));
  // At 10 dots per inch the page is 40 x 50 pixels, its bar a dark band.
  const std::string cmd =
      "pdftoppm -r 10 -gray -png -singlefile '" + pdf.string() + "' '" + (m_dir / "page").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const QImage shown(QString::fromStdString((m_dir / "page.png").string()));
  EXPECT_EQ(shown.width(), 40);
  EXPECT_EQ(shown.height(), 50);
  EXPECT_LT(qGray(shown.pixel(20, 10)), 160);
  EXPECT_GT(qGray(shown.pixel(20, 30)), 240);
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

// File > Save As proposes the compression the file has, a Group 4 page
// staying Group 4, when that still holds the pages.
TEST_F(ImageViewTest, SaveAsKeepsTheFilesCompression) {
  const struct {
    int format;
    int pages;
    bool grey;
    int saved;
  } cases[] = {
      {kImageSaveTiffG4, 1, false, kImageSaveTiffG4},
      {kImageSaveTiffNone, 1, true, kImageSaveTiffNone},
      {kImageSaveTiffPackBits, 2, false, kImageSaveTiffPackBits},
      {kImageSaveTiffNone, 2, false, kImageSaveTiffNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + ", " + std::to_string(c.pages) + " pages");
    std::vector<RasterImagePtr> pages;
    for (int k = 0; k < c.pages; ++k)
      pages.push_back(c.grey ? test::GreyPattern(64, 64) : test::BilevelPattern(64, 64, static_cast<unsigned>(k + 1)));
    const std::string name = "kept" + std::to_string(c.format) + ".tif";
    CImageDoc* doc = Open(std::move(pages), name.c_str(), c.format);
    ASSERT_NE(doc, nullptr);
    const fs::path copy = m_dir / ("copy" + name);
    doc->askSavePath = [&](const std::string&) { return copy.string(); };
    m_view->OnCmdMsg(kCmdFileSaveAs, 0, nullptr);
    ImagePages back;
    ASSERT_EQ(back.Open(copy), 0u);
    EXPECT_EQ(back.saveFormat, c.saved);
    doc->OnCloseDocument();
  }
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

// Every kind of file the image window opens comes back from File > Save
// as it was: the same pages, pixel for pixel, in the same format.
TEST_F(ImageViewTest, EveryImageFileKindIsSavedBackUnchanged) {
  const struct {
    const char* name;
    int format;
    bool grey;
    int pages;
  } cases[] = {
      {"uncompressed.tif", kImgFormatTiffNone, false, 2},
      {"packbits.tif", kImgFormatTiffPackBits, false, 2},
      {"group4.tif", kImgFormatTiffG4, false, 3},
      {"grey.tif", kImgFormatTiffNone, true, 2},
      {"greypackbits.tif", kImgFormatTiffPackBits, true, 1},
      {"page.bmp", kImgFormatBmp, false, 1},
      {"grey.bmp", kImgFormatBmp, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto originals = ImgListCreate();
    for (int k = 0; k < c.pages; ++k)
      ASSERT_EQ(ImgAddToList(originals.get(), c.grey ? test::GreyPattern(40 + k, 24)
                                                     : test::BilevelPattern(45 + 8 * k, 30, static_cast<unsigned>(k))),
                kImgOk);
    const fs::path path = m_dir / c.name;
    ASSERT_EQ(ImgWriteFile(path, *originals, c.format), kImgOk);
    std::uint16_t before = 0;
    ASSERT_TRUE(ImgReadFileAsIs(path, &before));
    auto* doc = dynamic_cast<CImageDoc*>(m_app.OpenDocumentFile(path.string()));
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->Pages().Count(), c.pages);
    // A bitmap's format is asked for, and the user keeps it a bitmap.
    doc->askSavePath = [&](const std::string&) {
      doc->Pages().saveFormat = kImageSaveBmp;
      return path.string();
    };
    fs::remove(path);
    doc->OnCmdMsg(kCmdFileSave, 0, nullptr);
    std::uint16_t after = 0;
    RasterImageListPtr back = ImgReadFileAsIs(path, &after);
    ASSERT_TRUE(back);
    EXPECT_EQ(after, before);
    ASSERT_EQ(back->count(), c.pages);
    for (int k = 0; k < c.pages; ++k) EXPECT_EQ(test::ComparePixels(*back->get(k), *originals->get(k)), "") << k;
    EXPECT_TRUE(g_messages.empty()) << g_messages.front();
    doc->OnCloseDocument();
  }
}

// A save that cannot be written (a full disk, a folder gone) leaves the
// file as it was and the pages as they are, and says why.
TEST_F(ImageViewTest, ASaveThatFailsKeepsTheFileAndThePagesAndSaysWhy) {
  std::vector<RasterImagePtr> pages;
  pages.push_back(test::BilevelPattern(400, 300, 7));
  CImageDoc* doc = Open(std::move(pages));
  ASSERT_NE(doc, nullptr);
  const fs::path path = doc->GetPathName();
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  doc->OnCmdMsg(kCmdImageInvert, 0, nullptr);
  ASSERT_TRUE(doc->IsModified());
  const auto files = std::distance(fs::directory_iterator(m_dir), {});
  const struct {
    const char* name;
    bool diskFull;
    int cause;
  } cases[] = {{"disk full", true, EFBIG}, {"folder gone", false, ENOENT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_messages.clear();
    if (c.diskFull) {
      test::FileSizeLimit full(512);
      doc->OnCmdMsg(kCmdFileSave, 0, nullptr);
    } else {
      doc->askSavePath = [&](const std::string&) { return (m_dir / "gone" / "pages.tif").string(); };
      doc->OnCmdMsg(kCmdFileSaveAs, 0, nullptr);
    }
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_NE(g_messages[0].find(std::strerror(c.cause)), std::string::npos) << g_messages[0];
    std::ifstream again(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), bytes);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), {}), files);  // nothing half-written left
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->GetPathName(), path.string());
    EXPECT_EQ(doc->Pages().Count(), 1);
  }
}

// File > Close of the image window is offered and closes the document.
TEST_F(ImageViewTest, FileCloseClosesTheImageDocument) {
  std::vector<RasterImagePtr> pages;
  pages.push_back(test::BlankPage(200, 100));
  CImageDoc* doc = Open(std::move(pages));
  ASSERT_NE(doc, nullptr);
  CCmdUI ui;
  ui.m_nID = kCmdImageFileClose;
  ui.Enable(FALSE);
  ui.DoUpdate(m_view, true);  // as the menu asks
  EXPECT_TRUE(ui.enabled());
  ASSERT_EQ(m_app.DocTemplates()[0]->Documents().size(), 1u);
  m_view->OnCmdMsg(kCmdImageFileClose, 0, nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(m_app.DocTemplates()[0]->Documents().empty());
  EXPECT_TRUE(g_messages.empty());
}

// A file the document cannot use is refused with one message that names it
// and says why, whatever the cause.
TEST_F(ImageViewTest, AFileThatCannotOpenSaysWhichAndWhy) {
  auto write = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
    WriteWholeFileAtomic(m_dir / name, bytes.data(), bytes.size());
    return m_dir / name;
  };
  RasterImage colour;
  ASSERT_EQ(ImgInit(&colour, 8, 8, kImgRgb), kImgOk);
  std::vector<std::uint8_t> oneCut = test::TiffOfPages(1, kTiffCompressionNone);
  oneCut.resize(oneCut.size() / 2);
  std::vector<std::uint8_t> compressed = ImgEncodeBmp(*test::GreyPattern(4, 4));
  compressed[14 + dibfield::kCompression] = 1;  // run-length
  const struct Case {
    fs::path path;
    const char* cause;
  } cases[] = {
      {m_dir / "missing.tif", "No such file or directory"},
      {write("text.tif", {'h', 'e', 'l', 'l', 'o'}), "not a TIFF or BMP image"},
      {write("colour.bmp", ImgEncodeBmp(colour)), "only black & white or greyscale"},
      {write("cut.tif", oneCut), "the file is truncated"},
      {write("rle.bmp", compressed), "compressed bitmaps cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    g_messages.clear();
    EXPECT_EQ(m_app.OpenDocumentFile(c.path.string()), nullptr);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0].find("Cannot open image " + c.path.string() + ": "), 0u) << g_messages[0];
    EXPECT_NE(g_messages[0].find(c.cause), std::string::npos) << g_messages[0];
  }
}

// A multi-page file cut inside its third page opens with the two whole
// pages and a warning naming the file and what was lost; saving over it goes
// through the dialog, so the file stays as it was.
TEST_F(ImageViewTest, ATruncatedFileOpensItsWholePagesWithAWarning) {
  std::vector<std::uint8_t> bytes = test::TiffOfPages(3, kTiffCompressionPackBits);
  const std::vector<std::uint32_t> ifd = test::TiffDirectoryOffsets(bytes);
  ASSERT_EQ(ifd.size(), 3u);
  bytes.resize(ifd[2] + 4);
  const fs::path path = m_dir / "cut.tif";
  WriteWholeFileAtomic(path, bytes.data(), bytes.size());
  auto* doc = dynamic_cast<CImageDoc*>(m_app.OpenDocumentFile(path.string()));
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->Pages().Count(), 2);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(test::ComparePixels(*doc->Pages().Page(i), *test::BilevelPattern(300, 200, static_cast<unsigned>(i + 1))),
              "");
  ASSERT_EQ(g_messages.size(), 1u);
  for (const std::string& part :
       {path.string(), std::string("truncated"), std::string("page 3"), std::string("2 whole")})
    EXPECT_NE(g_messages[0].find(part), std::string::npos) << g_messages[0];

  int dialogs = 0;
  doc->askSavePath = [&](const std::string&) {
    ++dialogs;
    return std::string();  // Cancel
  };
  m_view = dynamic_cast<CImageView*>(doc->Views().at(0));
  ASSERT_NE(m_view, nullptr);
  m_view->OnCmdMsg(kCmdFileSave, 0, nullptr);  // File > Save
  EXPECT_EQ(dialogs, 1);
  ASSERT_EQ(g_messages.size(), 2u);
  EXPECT_EQ(g_messages[1], g_messages[0]);
  EXPECT_EQ(ReadWholeFile(path), bytes);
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
  // A refresh gives the keyboard back to the main window.
  zoom.SetFocus();
  QCoreApplication::processEvents();
  if (CWnd::GetFocus() == &zoom) {
    EXPECT_TRUE(zoom.Refresh(nullptr, 0, false));
    QCoreApplication::processEvents();
    EXPECT_NE(CWnd::GetFocus(), &zoom);
  }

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

// A right click in the zoom window offers its own menu: every item can be
// chosen and changes only its group.
TEST_F(ImageViewTest, TheZoomWindowsOwnMenuChangesItsOptions) {
  std::vector<RasterImagePtr> pages;
  pages.push_back(test::BlankPage(400, 300));
  ASSERT_NE(Open(std::move(pages)), nullptr);
  CZoomWnd& zoom = CZoomWnd::Instance();
  ASSERT_TRUE(zoom.Create(nullptr, std::nullopt, kZoomDefaultFlags));
  struct Case {
    const char* item;
    std::uint32_t mask, flag;
  } cases[] = {{"Mouse &Click", kZoomMouseMask, kZoomMouseClick},
               {"Zoom &2x", kZoomMagnifyMask, kZoom2x},
               {"Mouse &Track", kZoomMouseMask, kZoomMouseTrack}};
  for (const Case& c : cases) {
    std::vector<std::string> disabled;
    bool found = false;
    test::WhenPopupShown([&](QMenu* menu) {
      QAction* chosen = nullptr;
      for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        if (!a->isEnabled()) disabled.push_back(a->text().toStdString());
        if (a->text().endsWith(c.item)) chosen = a;
      }
      found = chosen != nullptr;
      if (chosen == nullptr) {
        menu->close();
        return;
      }
      // Chosen as the keyboard chooses.
      menu->setActiveAction(chosen);
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QCoreApplication::sendEvent(menu, &enter);
    });
    const QPoint at(10, 10);
    QWidget* w = zoom.GetWidget();
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    EXPECT_TRUE(found) << c.item;
    EXPECT_TRUE(disabled.empty()) << disabled.front();
    EXPECT_EQ(zoom.State().Flags() & c.mask, c.flag) << c.item;
  }
  EXPECT_EQ(ZoomLoadSettings(AppProfile()).flags & kZoomMagnifyMask, std::uint32_t{kZoom2x});
  zoom.DestroyWindow();
}

// A 400 x 300 page inked at (20..29, 20..29) at 100 %, the selection tool
// chosen; null when it does not open.
CImageDoc* ImageViewTest::OpenInkedForSelection(const char* name) {
  std::vector<RasterImagePtr> pages;
  pages.push_back(test::BlankPage(400, 300));
  Ink(pages[0].get(), 20, 20, 29, 29);
  CImageDoc* doc = Open(std::move(pages), name);
  if (!doc) return nullptr;
  m_view->SetZoomIndex(9);
  doc->SetTool(kToolSelect);
  return doc;
}

// Each drawing tool shows its own cursor over the page: the pen tools one,
// the zoom tool another; the selection tool the standard arrow outside.
TEST_F(ImageViewTest, EachToolShowsItsCursor) {
  CImageDoc* doc = OpenInkedForSelection("cursors.tif");
  ASSERT_NE(doc, nullptr);
  const struct {
    int tool, cursor;
  } cases[] = {{kToolLine, CImageView::kCursorPen},
               {kToolBrush, CImageView::kCursorPen},
               {kToolDeskew, CImageView::kCursorPen},
               {kToolZoom, CImageView::kCursorZoom},
               {kToolSelect, IDC_ARROW}};
  QCursor last;
  for (const auto& c : cases) {
    doc->SetTool(c.tool);
    EXPECT_EQ(m_view->CursorAt({100, 100}), c.cursor) << c.tool;
    m_view->OnSetCursor(m_view, 1, 0);
    const QCursor shown = m_view->GetCanvas()->cursor();
    EXPECT_EQ(shown.shape() == Qt::BitmapCursor, c.tool != kToolSelect) << c.tool;
    // The zoom tool's cursor is not the pen's.
    if (c.tool == kToolZoom) {
      EXPECT_NE(shown.pixmap().toImage(), last.pixmap().toImage());
    }
    last = shown;
  }
  doc->OnCloseDocument();
}

// The 16-pixel band round a selection's border holds its handles: edges and
// corners resize it, with the pointer telling which way; further out is
// outside. A floating piece only moves.
TEST_F(ImageViewTest, ASelectionIsResizedByItsEdges) {
  CImageDoc* doc = OpenInkedForSelection("resize.tif");
  ASSERT_NE(doc, nullptr);
  m_view->OnLButtonDown(MK_LBUTTON, {100, 100});
  m_view->OnLButtonUp(0, {200, 200});
  struct Case {
    CPoint at;
    int cursor;
  };
  for (const Case& c : {Case{{150, 150}, IDC_SIZEALL}, Case{{100, 150}, IDC_SIZEWE}, Case{{190, 150}, IDC_SIZEWE},
                        Case{{150, 90}, IDC_SIZENS}, Case{{150, 210}, IDC_SIZENS}, Case{{95, 95}, IDC_SIZENWSE},
                        Case{{205, 205}, IDC_SIZENWSE}, Case{{205, 95}, IDC_SIZENESW}, Case{{95, 205}, IDC_SIZENESW},
                        Case{{220, 150}, IDC_ARROW}, Case{{150, 83}, IDC_ARROW}})
    EXPECT_EQ(m_view->CursorAt(c.at), c.cursor) << c.at.x << "," << c.at.y;
  // The right edge out to 250, then the bottom-left corner to (50, 260).
  m_view->OnLButtonDown(MK_LBUTTON, {190, 150});
  m_view->OnMouseMove(MK_LBUTTON, {250, 150});
  m_view->OnLButtonUp(0, {250, 150});
  m_view->OnLButtonDown(MK_LBUTTON, {95, 205});
  m_view->OnLButtonUp(0, {50, 260});
  EXPECT_EQ(m_view->Selection(), CRect(50, 100, 250, 260));
  EXPECT_EQ(m_view->Floating(), nullptr);
  EXPECT_FALSE(doc->IsModified());
  // Lifted, the piece moves from inside but its edges do nothing.
  m_view->OnLButtonDown(MK_LBUTTON, {150, 180});
  m_view->OnLButtonUp(0, {150, 180});
  ASSERT_NE(m_view->Floating(), nullptr);
  const CRect lifted = m_view->Selection();
  EXPECT_EQ(m_view->CursorAt({150, 180}), IDC_SIZEALL);
  EXPECT_EQ(m_view->CursorAt({lifted.right, 180}), IDC_ARROW);
  m_view->OnLButtonDown(MK_LBUTTON, {lifted.right, 180});
  m_view->OnLButtonUp(0, {lifted.right + 30, 180});
  EXPECT_EQ(m_view->Selection(), lifted);
  EXPECT_NE(m_view->Floating(), nullptr);
  doc->OnCloseDocument();
}

// A drag near the edge of the window scrolls the page along; so do the
// arrow keys.
TEST_F(ImageViewTest, DraggingNearTheEdgeScrolls) {
  std::vector<RasterImagePtr> pages;
  pages.push_back(test::BlankPage(3000, 3000));
  CImageDoc* doc = Open(std::move(pages));
  ASSERT_NE(doc, nullptr);
  m_view->SetZoomIndex(9);
  doc->SetTool(kToolSelect);
  CRect client;
  m_view->GetClientRect(&client);
  m_view->OnLButtonDown(MK_LBUTTON, {100, 100});
  m_view->OnMouseMove(MK_LBUTTON, {client.right - 5, 200});
  m_view->OnMouseMove(MK_LBUTTON, {client.right - 5, client.bottom - 5});
  EXPECT_EQ(m_view->GetScrollPosition(), CPoint(2 * CImageView::kAutoScrollStep, CImageView::kAutoScrollStep));
  m_view->OnMouseMove(MK_LBUTTON, {200, 200});
  EXPECT_EQ(m_view->GetScrollPosition(), CPoint(2 * CImageView::kAutoScrollStep, CImageView::kAutoScrollStep));
  m_view->OnMouseMove(MK_LBUTTON, {5, 5});
  EXPECT_EQ(m_view->GetScrollPosition(), CPoint(CImageView::kAutoScrollStep, 0));
  m_view->OnLButtonUp(0, {5, 5});
  // Without a button held nothing scrolls.
  m_view->OnMouseMove(0, {client.right - 5, client.bottom - 5});
  EXPECT_EQ(m_view->GetScrollPosition(), CPoint(CImageView::kAutoScrollStep, 0));
  // The arrow keys scroll a line at a time.
  m_view->OnKeyDown(VK_DOWN, 1, 0);
  m_view->OnKeyDown(VK_RIGHT, 1, 0);
  const CPoint line = m_view->GetScrollPosition();
  EXPECT_GT(line.y, 0);
  EXPECT_GT(line.x, CImageView::kAutoScrollStep);
  m_view->OnKeyDown(VK_UP, 1, 0);
  m_view->OnKeyDown(VK_LEFT, 1, 0);
  EXPECT_EQ(m_view->GetScrollPosition(), CPoint(CImageView::kAutoScrollStep, 0));
  doc->OnCloseDocument();
}

// The scroll range follows the window: after the window has taken its size,
// scrolling to the far corner shows the page's right and bottom edges at the
// window's, not short of them nor past them.
TEST_F(ImageViewTest, TheScrollRangeFollowsTheWindowSize) {
  std::vector<RasterImagePtr> pages;
  pages.push_back(test::BlankPage(2000, 1500));
  CImageDoc* doc = Open(std::move(pages));
  ASSERT_NE(doc, nullptr);
  for (const CSize frame : {CSize{kViewWidth, kViewHeight}, CSize{kViewWidth / 2, kViewHeight / 2}}) {
    m_main->MoveWindow(0, 0, frame.cx, frame.cy);
    QCoreApplication::processEvents();
    CRect client;
    m_view->GetClientRect(&client);
    const CSize total = m_view->GetTotalSize();
    m_view->ScrollToPosition({100000, 100000});
    EXPECT_EQ(m_view->GetScrollPosition(),
              CPoint(std::max(0, total.cx - client.Width()), std::max(0, total.cy - client.Height())))
        << frame.cx;
  }
  doc->OnCloseDocument();
}

// The right button's release ends only a move: a rubber band drawn with
// the left button goes on.
TEST_F(ImageViewTest, ARightReleaseDoesNotEndALeftRubberBand) {
  ASSERT_NE(OpenInkedForSelection("band.tif"), nullptr);
  m_view->OnLButtonDown(MK_LBUTTON, {100, 100});
  m_view->OnMouseMove(MK_LBUTTON, {150, 150});
  m_view->OnRButtonUp(MK_LBUTTON, {150, 150});
  m_view->OnMouseMove(MK_LBUTTON, {200, 180});
  m_view->OnLButtonUp(0, {200, 180});
  EXPECT_EQ(m_view->Selection(), CRect(100, 100, 200, 180));
}

// Esc empties the selection; a moved piece goes with it, its old place left
// white until Undo.
TEST_F(ImageViewTest, EscapeDropsAMovedPieceAndUndoBringsItBack) {
  CImageDoc* doc = OpenInkedForSelection("escape.tif");
  ASSERT_NE(doc, nullptr);
  MoveInkedPiece();
  ASSERT_NE(m_view->Floating(), nullptr);
  ASSERT_TRUE(m_view->OnCmdMsg(kCmdImageEscape, 0, nullptr));
  EXPECT_EQ(m_view->Floating(), nullptr);
  EXPECT_TRUE(m_view->Selection().IsRectEmpty());
  EXPECT_EQ(BlackPixels(*doc->Pages().CurrentPage()), 0);
  doc->OnCmdMsg(kCmdImageUndo, 0, nullptr);
  EXPECT_EQ(BlackPixels(*doc->Pages().CurrentPage()), 100);
  doc->OnCloseDocument();
}

// Esc typed in the image window lets go of the selection rectangle the
// mouse drew, and of a piece moved with it.
TEST_F(ImageViewTest, EscTypedInTheWindowLetsGoOfTheSelection) {
  CImageDoc* doc = OpenInkedForSelection("esc-key.tif");
  ASSERT_NE(doc, nullptr);
  QWidget* canvas = m_view->GetCanvas();
  const auto mouse = [canvas](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, canvas->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &e);
  };
  const auto esc = [canvas] {
    canvas->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas->window()->windowHandle(), &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas->window()->windowHandle(), &release);
    QCoreApplication::processEvents();
  };
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "moved" : "drawn");
    mouse(QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
    mouse(QEvent::MouseMove, {60, 60}, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {60, 60}, Qt::NoButton);
    ASSERT_FALSE(m_view->Selection().IsRectEmpty());
    if (moved) {
      mouse(QEvent::MouseButtonPress, {40, 40}, Qt::LeftButton);
      mouse(QEvent::MouseMove, {140, 90}, Qt::LeftButton);
      mouse(QEvent::MouseButtonRelease, {140, 90}, Qt::NoButton);
      ASSERT_NE(m_view->Floating(), nullptr);
    }
    esc();
    EXPECT_TRUE(m_view->Selection().IsRectEmpty());
    EXPECT_EQ(m_view->Floating(), nullptr);
  }
  doc->OnCloseDocument();
}

// A moved piece still floating when the page is inverted or turned is put
// down first: its ink is kept, and one Undo takes back the page command.
TEST_F(ImageViewTest, PageCommandsPutAFloatingPieceDownFirst) {
  struct Case {
    UINT command;
    int black;
  };
  for (const Case& c : {Case{kCmdImageInvert, 400 * 300 - 100}, Case{kCmdImageRotateLeft, 100}}) {
    CImageDoc* doc = OpenInkedForSelection(c.command == kCmdImageInvert ? "invert.tif" : "rotate.tif");
    ASSERT_NE(doc, nullptr);
    MoveInkedPiece();
    ASSERT_NE(m_view->Floating(), nullptr);
    EXPECT_TRUE(doc->OnCmdMsg(c.command, 0, nullptr));
    EXPECT_EQ(m_view->Floating(), nullptr);
    EXPECT_EQ(BlackPixels(*doc->Pages().CurrentPage()), c.black) << c.command;
    doc->OnCmdMsg(kCmdImageUndo, 0, nullptr);
    const RasterImage* page = doc->Pages().CurrentPage();
    EXPECT_EQ(BlackPixels(*page), 100);
    EXPECT_TRUE(ImgBitAt(const_cast<RasterImage*>(page)->row(75), 125)) << "the piece at its new place";
    doc->OnCloseDocument();
  }
}

}  // namespace
}  // namespace qv
