// The image dialogs run modally offscreen; a timer plays the user.
#include "imagedoc/image_dialogs.h"

#include <gtest/gtest.h>

#include <array>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <filesystem>

#include "image/image_files.h"
#include "image/image_geometry.h"
#include "image/tests/test_pages.h"
#include "imagedoc/image_doc.h"
#include "platform/ui/controls.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/win_app.h"
#include "tests/support/dialog_test_util.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

using qv::test::Type;
using qv::test::WhenShown;

class ImageDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override { ImageDialogsRegisterTemplates(); }
  qv::test::MessageBoxRecorder m_refusals;
};

TEST_F(ImageDialogsTest, ResolutionCorrectionMirrorsTheHorizontalValueAndRefusesZero) {
  CResolutionCorrectionDlg dialog;
  dialog.xDpi = dialog.yDpi = 72;
  int endedWith = -1;
  WhenShown<CResolutionCorrectionDlg>([&](CResolutionCorrectionDlg* d) {
    Type(d, 1152, "600");
    EXPECT_EQ(d->GetDlgItemInt(1153), 600);
    Type(d, 1153, "300");  // on its own afterwards
    EXPECT_EQ(d->GetDlgItemInt(1152), 600);
    d->SetDlgItemText(1152, "0");
    d->SetDlgItemText(1153, "0");
    endedWith = d->UpdateData(TRUE) ? 1 : 0;  // refused
    Type(d, 1152, "600");
    d->OnOK();
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(endedWith, 0);
  EXPECT_EQ(m_refusals.Count(), 1);  // the range message for 0
  EXPECT_EQ(dialog.xDpi, 600);
  EXPECT_EQ(dialog.yDpi, 600);
}

TEST_F(ImageDialogsTest, ThresholdPreviewReturnsAndReopensWhereItWasMoved) {
  CThresholdDlg dialog;
  dialog.threshold = 90;
  WhenShown<CThresholdDlg>([](CThresholdDlg* d) {
    d->MoveWindow(40, 50, 400, 200);
    dynamic_cast<CSliderCtrl*>(d->GetDlgItem(1156))->SetPos(140);
    d->OnPreview();
  });
  EXPECT_EQ(dialog.DoModal(), kIdPreview);
  EXPECT_EQ(dialog.threshold, 140);
  const CRect saved = dialog.Placement();
  EXPECT_FALSE(saved.IsRectEmpty());
  CRect reopened;
  WhenShown<CThresholdDlg>([&](CThresholdDlg* d) {
    d->GetWindowRect(&reopened);
    EXPECT_EQ(dynamic_cast<CSliderCtrl*>(d->GetDlgItem(1156))->GetPos(), 140);
    d->OnCancel();
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  // Near where it stood (moved from 0,0 to 40,50); the window frame may
  // shift the outer rectangle by a few pixels.
  EXPECT_NEAR(reopened.left, saved.left, 4);
  EXPECT_NEAR(reopened.top, saved.top, 4);
  EXPECT_GT(reopened.left, 30);
}

TEST_F(ImageDialogsTest, ImageInfoShowsTheFiguresOfTheCheckedUnit) {
  RasterImagePtr page = test::BlankPage(2550, 3300);
  page->setHeaderU32(dibfield::kXPelsPerMeter, 11811);
  page->setHeaderU32(dibfield::kYPelsPerMeter, 11811);
  CImageInfoDlg dialog;
  dialog.SetRasterImage(page.get());
  dialog.SetFileInfo("/scans/page.tif", 2);
  dialog.unit = 1;
  WhenShown<CImageInfoDlg>([](CImageInfoDlg* d) {
    EXPECT_TRUE(d->PreviewShowing());
    EXPECT_EQ(d->GetDlgItemText(1088), "page");
    EXPECT_EQ(d->GetDlgItemText(1090), "TIF");
    EXPECT_EQ(d->GetDlgItemText(1091), "/scans");
    EXPECT_EQ(d->GetDlgItemText(1094), "8.5");
    EXPECT_EQ(d->GetDlgItemText(1096), "11.0");
    d->CheckRadioButton(1056, 1058, 1058);
    d->SendMessage(WM_COMMAND, 1058);
    EXPECT_EQ(d->GetDlgItemText(1094), "216");
    EXPECT_EQ(d->GetDlgItemText(1098), "12");
    // The unit labels come from the string table.
    EXPECT_EQ(d->GetDlgItemText(1095), "mm");
    EXPECT_EQ(d->GetDlgItemText(1101), "dpmm");
    d->OnOK();
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.unit, 2);
}

// A display-sense page (a set bit is paper) in Image Info: the preview
// shows it framed, dark where the ink is, and the figures are its own. The
// same page fitted in a preview gives the rectangle of its printed matter.
TEST_F(ImageDialogsTest, ImageInfoShowsADisplayPageFramedAndAFittedPageHasItsContent) {
  RasterImagePtr ink = test::BlankPage(640, 640);
  test::DrawStaves(ink.get(), 100, 500, 200, 3, 3, 60, 0);
  for (std::int32_t y = 200; y < 340; ++y)  // a barline joins the lines into one block of rows
    for (std::int32_t x = 100; x < 104; ++x) ImgSetBit(ink->row(y), x);
  CDibImage display;
  display.current.image = std::make_unique<RasterImage>();
  ASSERT_EQ(ImgCopy(display.current.image.get(), ink.get()), 0);
  ASSERT_EQ(ImgInvert(display.current.image.get()), 0);
  CImageInfoDlg dialog;
  dialog.SetDisplayImage(&display);
  QImage shown;
  QColor face;
  PreviewRect content;
  bool found = false;
  int fittedFactor = 0;
  WhenShown<CImageInfoDlg>([&](CImageInfoDlg* d) {
    auto* label = qobject_cast<QLabel*>(d->GetDlgItem(1119)->GetWidget());
    ASSERT_NE(label, nullptr);
    shown = label->pixmap().toImage();
    face = label->palette().color(label->backgroundRole());
    EXPECT_EQ(d->GetDlgItemText(1094), "640");
    CImagePreview fitted;
    fitted.Attach(d->GetDlgItem(1119));
    const RasterImage* page = display.current.image.get();
    EXPECT_EQ(fitted.LoadRasterAsDisplay(&page, true), 1);
    EXPECT_TRUE(fitted.IsFitted());
    found = fitted.GetContentRect(&content);
    fittedFactor = fitted.Factor();
    CImagePreview plain;
    PreviewRect none;
    EXPECT_FALSE(plain.GetContentRect(&none));  // nothing kept
    d->OnOK();
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  ASSERT_FALSE(shown.isNull());
  // The frame is the face inverted; the staves are darker than the margin.
  EXPECT_EQ(QColor(shown.pixel(0, 0)).red(), 255 - face.red());
  const int factor = 640 / (shown.width() - 2) + (640 % (shown.width() - 2) != 0 ? 1 : 0);
  EXPECT_LT(qGray(shown.pixel(1 + 300 / factor, 1 + 200 / factor)), qGray(shown.pixel(2, 2)));
  // In thumbnail pixels: the first stripe with ink (96) less 640 / 32.
  ASSERT_TRUE(found);
  ASSERT_EQ(fittedFactor, factor);
  EXPECT_EQ(content.left, (96 - 20) / factor);
  EXPECT_LT(content.right, 540 / factor + 1);
  EXPECT_GT(content.top, 150 / factor);
  EXPECT_LT(content.bottom, 380 / factor);
}

// The pen, the selection mode and the Image Info unit come from the
// program's settings block and go back into it, with the tool, when the
// document goes; values the block cannot mean read as the defaults.
TEST(ImageDocSettingsBlock, ReadOnCreationWrittenOnDestruction) {
  struct Case {
    std::array<std::uint8_t, kImageDocBlockSize> block;
    int penWidth, unit;
    std::uint32_t rop, color;
  } cases[] = {
      {{0, 2, 3, 7, 0xC6, 0x00, 0x88, 0x00, 0xFF, 0xFF, 0xFF, 0x00}, 7, 2, kRopTransparent, kPenWhite},
      {{}, 4, 0, kRopOpaque, kPenBlack},
      {{0, 9, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8}, 1, 0, kRopOpaque, kPenBlack},
  };
  for (Case& c : cases) {
    std::string folder;
    ImageDocUseSettings({c.block.data(), c.block.size(), &folder});
    auto doc = std::make_unique<CImageDoc>();
    EXPECT_EQ(doc->GetPenWidth(), c.penWidth);
    EXPECT_EQ(doc->infoUnit, c.unit);
    EXPECT_EQ(doc->GetSelectionRop(), c.rop);
    EXPECT_EQ(doc->GetPenColor(), c.color);
    EXPECT_EQ(doc->GetTool(), kToolSelect);  // a new document always starts selecting
    doc->SetTool(kToolBrush);
    doc->SetPenWidth(15);
    // The pen commands show the new colour on the tool bar's pen button.
    std::vector<std::uint32_t> shown;
    ImageDocUseSettings(
        {c.block.data(), c.block.size(), &folder, nullptr, 0, [&](std::uint32_t colour) { shown.push_back(colour); }});
    for (UINT id : {kCmdImagePenSwitch, kCmdImagePenWhite, kCmdImagePenBlack}) doc->OnCmdMsg(id, 0, nullptr);
    EXPECT_EQ(shown, (std::vector<std::uint32_t>{c.color ^ kPenWhite, kPenWhite, kPenBlack}));
    doc->OnCmdMsg(kCmdImagePenWhite, 0, nullptr);
    doc.reset();
    EXPECT_EQ(c.block[8], 0xFF);  // the pen colour kept
    EXPECT_EQ(c.block[2], kToolBrush);
    EXPECT_EQ(c.block[3], 15);
  }
  ImageDocUseSettings({});
}

// The document's dialog commands, in a frame.
class ImageDocDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("imagedlg-" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
    m_main = new CMDIFrameWnd;
    ASSERT_TRUE(m_main->LoadFrame(128));
    m_app.m_pMainWnd = m_main;
    ImageDocRegisterTemplate(m_app);
  }
  void TearDown() override {
    m_main->SendMessage(WM_CLOSE);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    fs::remove_all(m_dir);
  }
  CImageDoc* Open(RasterImagePtr page) {
    const RasterImage* raw[] = {page.get()};
    const fs::path path = m_dir / "page.tif";
    EXPECT_EQ(ImgSaveImageArray(path, raw, kImageSaveTiffPackBits), kImgOk);
    return dynamic_cast<CImageDoc*>(m_app.OpenDocumentFile(path.string()));
  }
  CWinApp m_app;
  CMDIFrameWnd* m_main = nullptr;
  fs::path m_dir;
  // Closing asks about the edited documents: leave them unsaved.
  qv::test::MessageBoxRecorder m_boxes{IDNO};
};

TEST_F(ImageDocDialogsTest, ConvertToBilevelPreviewsThenKeepsTheGreyPageOnCancel) {
  CImageDoc* doc = Open(test::GreyPattern(64, 48));
  ASSERT_NE(doc, nullptr);
  int bitsDuringPreview = 0;
  WhenShown<CThresholdDlg>([&](CThresholdDlg* d) {
    d->OnPreview();
    // Reopened after the preview: the page now shown is the thresholded one.
    WhenShown<CThresholdDlg>([&](CThresholdDlg* again) {
      bitsDuringPreview = doc->Pages().CurrentPage()->bitCount();
      again->OnCancel();
    });
  });
  doc->OnCmdMsg(kCmdImageConvertBw, 0, nullptr);
  EXPECT_EQ(bitsDuringPreview, 1);
  EXPECT_EQ(doc->Pages().CurrentPage()->bitCount(), 8);
  EXPECT_FALSE(doc->IsModified());

  WhenShown<CThresholdDlg>([](CThresholdDlg* d) { d->OnOK(); });
  doc->OnCmdMsg(kCmdImageConvertBw, 0, nullptr);
  EXPECT_EQ(doc->Pages().CurrentPage()->bitCount(), 1);
  EXPECT_TRUE(doc->IsModified());
  EXPECT_TRUE(doc->Pages().CanUndo());
}

// Image Info of a grey page: its own bit depth, a black-and-white preview
// at the page's threshold (no grey between), the page itself untouched.
TEST_F(ImageDocDialogsTest, ImageInfoOfAGreyPagePreviewsItThresholded) {
  CImageDoc* doc = Open(test::GreyPattern(64, 48));
  ASSERT_NE(doc, nullptr);
  QImage shown;
  WhenShown<CImageInfoDlg>([&](CImageInfoDlg* d) {
    EXPECT_EQ(d->GetDlgItemInt(1093), 8);
    shown = qobject_cast<QLabel*>(d->GetDlgItem(1119)->GetWidget())->pixmap().toImage();
    d->OnCancel();
  });
  doc->OnCmdMsg(kCmdImageInfo, 0, nullptr);
  ASSERT_FALSE(shown.isNull());
  // At 64 x 48 no reduction: every thumbnail pixel is one page pixel.
  for (int y = 1; y < shown.height() - 1; ++y)
    for (int x = 1; x < shown.width() - 1; ++x) {
      const int g = qGray(shown.pixel(x, y));
      ASSERT_TRUE(g == 0 || g == 255) << x << "," << y << " " << g;
    }
  EXPECT_EQ(doc->Pages().CurrentPage()->bitCount(), 8);
}

TEST_F(ImageDocDialogsTest, RotateAnyTruncatesTheAngleAndIgnoresZero) {
  CImageDoc* doc = Open(test::BlankPage(60, 40));
  ASSERT_NE(doc, nullptr);
  WhenShown<CRotateDlg>([](CRotateDlg* d) {
    d->SetDlgItemText(1152, "0.7");
    d->OnOK();
  });
  doc->OnCmdMsg(kCmdImageRotateAny, 0, nullptr);
  EXPECT_FALSE(doc->IsModified());
  WhenShown<CRotateDlg>([](CRotateDlg* d) {
    d->SetDlgItemText(1152, "90.9");
    d->CheckRadioButton(1056, 1057, 1057);  // expand
    d->OnOK();
  });
  doc->OnCmdMsg(kCmdImageRotateAny, 0, nullptr);
  EXPECT_EQ(doc->Pages().CurrentPage()->width(), 40);
  EXPECT_TRUE(doc->IsModified());
}

}  // namespace
}  // namespace qv
