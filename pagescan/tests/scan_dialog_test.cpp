// Scanning into a new image document against SANE's test device, whose
// private configuration (tests/sane) enables that backend only. The device
// draws a solid black page.
#include "pagescan/scan_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <thread>

#include "image/image_files.h"
#include "image/image_geometry.h"
#include "image/tests/test_pages.h"
#include "imagedoc/image_doc.h"
#include "pagescan/tests/cancel_progress.h"
#include "pagescan/tests/next_page_answers.h"
#include "pagescan/worker_progress.h"
#include "platform/core/resources.h"
#include "platform/dialogs/check_message_box.h"
#include "platform/dialogs/progress_dlg.h"
#include "platform/scan/tests/sane_test_backend.h"
#include "platform/ui/doc_template.h"
#include "platform/ui/tests/ui_test_util.h"
#include "tests/support/dialog_test_util.h"

// SANE's test backend's own leak (see sane_test_backend.h) is left out.
extern "C" const char* __lsan_default_suppressions() { return "leak:libsane-test\n"; }

namespace qv::pagescan {
namespace {

using qv::test::Click;
using qv::test::Type;

// The Scan dialog, then its pages as a new image document; null when
// cancelled or nothing was scanned.
CImageDoc* ScanIntoNewDocument(CDocTemplate& imageTemplate, ScanSettings& settings) {
  CScanDlg dialog(AfxGetMainWnd());
  dialog.settings = settings;
  if (dialog.DoModal() != IDOK) return nullptr;
  settings = dialog.SettingsToKeep();
  return OpenScannedPages(imageTemplate, std::move(dialog.Pages()), "Scan");
}

scan::Page SolidPage(int bits, std::uint8_t fill) {
  scan::Page p;
  p.width = 40;
  p.height = 10;
  p.bitsPerPixel = bits;
  p.xDpi = p.yDpi = 200;
  p.bits.assign(static_cast<std::size_t>(p.stride()) * 10, fill);
  return p;
}

// Moves a scroll bar of the dialog as the user would: the code and thumb
// position reach the dialog, which moves the thumb.
void MoveBar(CScanDlg* d, int id, UINT code, int thumb = 0) {
  CWnd* bar = d->GetDlgItem(id);
  d->SendMessage(WM_HSCROLL, MAKELONG(static_cast<WORD>(code), static_cast<WORD>(static_cast<std::int16_t>(thumb))),
                 static_cast<LPARAM>(bar->m_hWnd));
}

// A frame as "left,top,right,bottom" in inches; "none" for none.
std::string FrameText(const std::optional<scan::Frame>& f) {
  if (!f) return "none";
  std::ostringstream out;
  out << f->left << ',' << f->top << ',' << f->right << ',' << f->bottom;
  return out.str();
}

TEST(ScanRules, ASeriesHoldsAtMostThirtyTwoPages) {
  const struct {
    int scanned, asked, allowed;
  } cases[] = {{0, 5, 5}, {30, 5, 2}, {32, 1, 0}, {0, 40, 32}, {0, 0, 0}, {-3, 4, 4}};
  for (const auto& c : cases)
    EXPECT_EQ(PagesStillAllowed(c.scanned, c.asked), c.allowed) << c.scanned << "+" << c.asked;
}

TEST(ScanRules, ScannedPagesBecomeBlackAndWhiteImagesOrAreRefused) {
  ScanSettings settings;
  settings.threshold = 128;
  std::vector<scan::Page> pages = {SolidPage(1, 0xFF), SolidPage(8, 0x10), SolidPage(8, 0xF0), SolidPage(1, 0)};
  pages.push_back(SolidPage(1, 0xFF));
  pages.back().bits.resize(8);  // shorter than its rows
  pages.push_back(SolidPage(16, 0));
  int refused = 0;
  const auto images = ImagesFromScan(pages, settings, &refused);
  EXPECT_EQ(refused, 2);
  ASSERT_EQ(images.size(), 4u);
  const bool black[] = {true, true, false, false};
  for (std::size_t i = 0; i < images.size(); ++i) {
    EXPECT_EQ(ImgGetType(images[i].get()), kImgBilevel) << i;
    EXPECT_EQ(ImgGetXDpi(images[i].get()), 200) << i;
    const std::uint8_t first = images[i]->row(0)[0];
    EXPECT_EQ(first == 0xFF, black[i]) << i << ": " << int(first);
  }
  settings.invert = true;
  const auto inverted = ImagesFromScan({SolidPage(1, 0xFF)}, settings);
  ASSERT_EQ(inverted.size(), 1u);
  EXPECT_EQ(inverted[0]->row(0)[0], 0);
}

// A feeder run is loaded page by page; one page that cannot be taken spoils
// the run, where a page on the bed that cannot be taken is the scan's own
// failure.
TEST(ScanRules, AFeederRunWithAnUnloadablePageKeepsNothing) {
  scan::Page broken = SolidPage(1, 0xFF);
  broken.bits.resize(8);
  const struct {
    bool feeder;
    std::vector<scan::Page> pages;
    int status;
    bool unloadable;
    std::size_t kept;
    const char* announced;
  } cases[] = {
      {true, {SolidPage(1, 0), SolidPage(8, 0x10)}, scan::kScanOk, false, 2, "Loading page 2 of 2 ..."},
      {true, {SolidPage(1, 0), broken, SolidPage(1, 0)}, scan::kScanFailed, true, 0, "Loading page 3 of 3 ..."},
      {false, {broken}, scan::kScanFailed, false, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pages.size());
    ScanSettings settings;
    settings.feeder = c.feeder;
    WorkerSignals progress;
    const ScanOutcome out = OutcomeFromPages(c.pages, settings, &progress);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.unloadable, c.unloadable);
    EXPECT_EQ(out.images.size(), c.kept);
    std::string text;
    progress.TakeText(text);
    EXPECT_EQ(text, c.announced);
  }
}

// The dialog says so and stays open, with no page taken.
TEST(ScanRules, AnUnloadableFeederPageIsAnImageLoadingError) {
  test::MessageBoxRecorder boxes{IDOK};
  test::WhenModalShown<CScanDlg>([&](CScanDlg* d) {
    d->acquire = [](const ScanSettings&, int, WorkerSignals*) {
      ScanOutcome out;
      out.status = scan::kScanFailed;
      out.unloadable = true;
      return out;
    };
    Click(d, kIdScan);
    EXPECT_TRUE(d->Pages().empty());
    EXPECT_EQ(d->GetDlgItemText(kIdStatus), "Image loading error.");
    Click(d, IDCANCEL);
  });
  CScanDlg dialog;
  dialog.devices = {scan::Device{"fake:0", "Fake", "Scanner", "flatbed"}};
  dialog.settings.feeder = true;
  dialog.settings.prescanOnOpen = false;
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Image loading error."});
}

TEST(ScanRules, TheSettingsBlockKeepsItsOtherBitsAndRefusesOddResolutions) {
  // The program's default block: resolution 350, threshold 176.
  std::uint8_t block[kScanBlockSize] = {0x97, 0x01, 0x5E, 0x01, 0xF6, 0xFF, 0x00, 0x00, 0xB0, 0x00};
  ScanSettings s;
  s.resolution = 0;
  ScanSettingsFromBlock(block, sizeof block, s);
  EXPECT_EQ(s.resolution, 350);
  EXPECT_EQ(s.threshold, 176);
  EXPECT_FALSE(s.grey);
  EXPECT_EQ(s.brightness, -10);
  EXPECT_EQ(s.contrast, 0);
  EXPECT_TRUE(s.multiple);
  EXPECT_FALSE(s.ownInterface);
  s.grey = true;
  s.resolution = 600;
  s.threshold = 300;  // beyond a byte: kept at the top of the range
  ScanSettingsToBlock(s, block, sizeof block);
  EXPECT_EQ(block[0], 0x97 | 0x40);
  EXPECT_EQ(block[1], 0x01);
  EXPECT_EQ(block[4], 0xF6);
  EXPECT_EQ(block[8], 255);
  ScanSettings back;
  ScanSettingsFromBlock(block, sizeof block, back);
  EXPECT_TRUE(back.grey);
  EXPECT_EQ(back.resolution, 600);
  // Brightness and contrast are signed; beyond -100..100 they read as the defaults.
  back.brightness = -100;
  back.contrast = 55;
  back.multiple = false;
  back.ownInterface = true;
  ScanSettingsToBlock(back, block, sizeof block);
  EXPECT_EQ(block[0], 0x97 | 0x40 | 0x08);
  EXPECT_EQ(block[1], 0x00);
  EXPECT_EQ(block[4], 0x9C);
  EXPECT_EQ(block[5], 0xFF);
  ScanSettings levels;
  ScanSettingsFromBlock(block, sizeof block, levels);
  EXPECT_EQ(levels.brightness, -100);
  EXPECT_EQ(levels.contrast, 55);
  EXPECT_FALSE(levels.multiple);
  EXPECT_TRUE(levels.ownInterface);
  block[4] = 0x65;  // 101
  block[5] = 0x00;
  block[6] = 0x9B;  // -101
  block[7] = 0xFF;
  ScanSettingsFromBlock(block, sizeof block, levels);
  EXPECT_EQ(levels.brightness, ScanSettings::kDefaultBrightness);
  EXPECT_EQ(levels.contrast, 0);
  for (int dpi : {0, 149, 601, 65535}) {
    block[2] = static_cast<std::uint8_t>(dpi & 0xFF);
    block[3] = static_cast<std::uint8_t>(dpi >> 8);
    ScanSettingsFromBlock(block, sizeof block, back);
    EXPECT_EQ(back.resolution, ScanSettings::kDefaultDpi) << dpi;
  }
  back.resolution = 222;
  ScanSettingsFromBlock(block, 4, back);  // too short: nothing read
  EXPECT_EQ(back.resolution, 222);
}

// A fresh profile takes the program's built-in Scanner block.
TEST(ScanRules, TheBuiltInSettingsOpenTheDialogReadyToScan) {
  constexpr std::uint32_t kScannerDefaults = 20;
  const std::vector<std::uint8_t>* block = FindDataResource(kScannerDefaults);
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(block->size(), kScanBlockSize);
  ScanSettings s;
  s.deskew = s.multiple = s.cropping = s.recommended = false;
  s.feeder = true;
  ScanSettingsFromBlock(block->data(), block->size(), s);
  const struct {
    const char* box;
    bool checked, wanted;
  } boxes[] = {
      {"Deskew", s.deskew, true},          {"Preview", s.prescanOnOpen, true},       {"Cropping", s.cropping, true},
      {"Resolution", s.recommended, true}, {"Multiple", s.multiple, true},           {"Invert", s.invert, false},
      {"Override Grey", s.grey, false},    {"own interface", s.ownInterface, false}, {"feeder", s.feeder, false}};
  for (const auto& b : boxes) EXPECT_EQ(b.checked, b.wanted) << b.box;
  EXPECT_EQ(s.resolution, 350);
  EXPECT_EQ(s.brightness, -10);
  EXPECT_EQ(s.contrast, 0);
  EXPECT_EQ(s.threshold, 176);
}

// The source list's choice is kept with the other settings.
TEST(ScanRules, TheSourceIsKeptInTheSettings) {
  std::uint8_t block[kScanBlockSize] = {0x97, 0x01, 0x5E, 0x01, 0xF6, 0xFF, 0x00, 0x00, 0xB0, 0x00};
  ScanSettings s;
  ScanSettingsFromBlock(block, sizeof block, s);
  EXPECT_FALSE(s.feeder);
  for (const bool feeder : {true, false}) {
    s.feeder = feeder;
    ScanSettingsToBlock(s, block, sizeof block);
    EXPECT_EQ(block[9], feeder ? 1 : 0);
    ScanSettings back;
    back.feeder = !feeder;
    ScanSettingsFromBlock(block, sizeof block, back);
    EXPECT_EQ(back.feeder, feeder);
  }
}

TEST(ScanRules, ResolutionAdviceAimsAtTheBestStaffSpacing) {
  const struct {
    int spacing, dpi, advised;
  } cases[] = {{20, 300, 0}, {15, 300, 460}, {8, 100, 280},  {5, 100, 460}, {3, 100, 600}, {23, 300, 0},
               {27, 300, 0}, {19, 300, 0},   {28, 300, 240}, {0, 300, 0},   {12, 595, 0},  {12, 580, 600}};
  for (const auto& c : cases) EXPECT_EQ(ResolutionAdvice(c.spacing, c.dpi), c.advised) << c.spacing << "@" << c.dpi;
}

TEST(ScanRules, TheDialogOffersABetterResolutionAtMostTwiceInARow) {
  auto page = test::BlankPage(1000, 600);
  test::DrawStaves(page.get(), 0, 1000, 100, 3, 12, 150, 0.0);
  EXPECT_EQ(ResolutionAdviceForPage(*page, 300), 570);
  std::vector<int> asked;
  // Each question is answered Reset, noting its caption and text.
  std::vector<std::string> questions;
  QTimer answer;
  answer.setInterval(5);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    CCheckMessageBox* box = test::RunningModal<CCheckMessageBox>();
    if (box == nullptr || !box->GetWidget()->isVisible()) return;
    questions.push_back(box->GetWindowText() + "|" + box->GetDlgItemText(CCheckMessageBox::kMessage) + "|" +
                        test::Button(box, IDOK)->text().toStdString() + "|" +
                        test::Button(box, IDCANCEL)->text().toStdString());
    Click(box, IDOK);
  });
  answer.start();
  NextPageAnswers next{IDOK};
  test::WhenModalShown<CScanDlg>([&](CScanDlg* d) {
    d->acquire = [&](const ScanSettings& s, int, WorkerSignals*) {
      asked.push_back(s.resolution);
      ScanOutcome out;
      out.status = scan::kScanOk;
      out.images.push_back(ImgCopyRect(page.get(), 0, 0, 1000, 600));
      return out;
    };
    MoveBar(d, kIdResolution, SB_THUMBPOSITION, 300);
    Click(d, kIdScan);
    EXPECT_EQ(d->Pages().size(), 1u);  // the pages of the scans asked again are dropped
    Click(d, IDOK);
  });
  CScanDlg dialog;
  dialog.devices = {scan::Device{"fake:0", "Fake", "Scanner", "flatbed"}};
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(asked, (std::vector<int>{300, 570, 600}));
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[0],
            "Scanning|This music should be scanned at 570 dpi.\nPush RESET to return to your scanner's control window "
            "to update resolution (dpi).\nPush IGNORE to continue and keep current resolution.|Reset|Ignore");
  EXPECT_EQ(dialog.settings.resolution, 600);
  // What the program keeps is the resolution the dialog opened with.
  EXPECT_EQ(dialog.SettingsToKeep().resolution, ScanSettings::kDefaultDpi);
}

// While a series on the bed is under way Default and the source list stay
// disabled: neither may change what the series' pages are scanned with.
// Cancel at Next Page ends the series, drops its pages and frees them again.
TEST(ScanRules, ASeriesLocksDefaultAndTheSourceUntilItEnds) {
  auto page = test::BlankPage(400, 300);
  NextPageAnswers next{IDOK};
  test::WhenModalShown<CScanDlg>([&](CScanDlg* d) {
    d->acquire = [&](const ScanSettings&, int, WorkerSignals*) {
      ScanOutcome out;
      out.status = scan::kScanOk;
      out.images.push_back(ImgCopyRect(page.get(), 0, 0, 400, 300));
      return out;
    };
    const auto enabled = [d](int id) { return d->GetDlgItem(id)->IsWindowEnabled(); };
    EXPECT_TRUE(enabled(kIdDefault) && enabled(kIdSource));
    Click(d, kIdScan);
    ASSERT_TRUE(d->InSeries());
    EXPECT_EQ(d->Pages().size(), 1u);
    for (int id : {kIdDefault, kIdSource}) EXPECT_FALSE(enabled(id)) << id;
    EXPECT_TRUE(enabled(kIdScan));
    next.button = IDCANCEL;
    Click(d, kIdScan);
    EXPECT_FALSE(d->InSeries());
    EXPECT_TRUE(d->Pages().empty());
    for (int id : {kIdDefault, kIdSource}) EXPECT_TRUE(enabled(id)) << id;
    Click(d, IDCANCEL);
  });
  CScanDlg dialog;
  dialog.devices = {scan::Device{"fake:0", "Fake", "Scanner", "flatbed"}};
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(next.counts, (std::vector<int>{1, 2}));
}

// A scanner that fails: the prescan and the flat bed say "Scanner not
// ready.", the feeder its multipage message, each with the device's reason,
// which also goes into the log the Error Report shows.
TEST(ScanRules, AFailedScanSaysTheScannerIsNotReady) {
  const struct {
    bool feeder, preview;
    const char* message;
  } cases[] = {{false, true, "Scanner not ready."},
               {false, false, "Scanner not ready."},
               {true, false, "Scanner not ready in multipage mode."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ImgTakeMessages();
    test::MessageBoxRecorder boxes{IDCANCEL};
    test::WhenModalShown<CScanDlg>([&](CScanDlg* d) {
      d->acquire = [](const ScanSettings&, int, WorkerSignals*) {
        ScanOutcome out;
        out.status = scan::kScanFailed;
        out.error = "cover open";
        return out;
      };
      if (c.preview) {
        EXPECT_FALSE(d->OnPreview());
        Click(d, IDCANCEL);
      } else {
        Click(d, kIdScan);
        if (c.feeder) Click(d, IDCANCEL);  // the feeder's failure leaves the dialog open
      }
    });
    CScanDlg dialog;
    dialog.devices = {scan::Device{"fake:0", "Fake", "Scanner", "flatbed"}};
    dialog.settings.feeder = c.feeder;
    dialog.settings.prescanOnOpen = false;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], std::string(c.message) + "\ncover open");
    const auto logged = ImgTakeMessages();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].text, "cover open");
  }
}

// The status line says what the scanner is doing; after a page of a series
// the prescan is gone, and Next Page with "Preview" set prescans the next.
TEST(ScanRules, TheStatusLineFollowsTheScanAndNextPagePrescans) {
  std::vector<std::string> statuses;
  std::vector<int> asked;
  NextPageAnswers next{IDOK};
  test::WhenModalShown<CScanDlg>([&](CScanDlg* d) {
    d->acquire = [&, d](const ScanSettings& s, int, WorkerSignals*) {
      statuses.push_back(d->GetDlgItemText(kIdStatus));
      asked.push_back(s.resolution);
      ScanOutcome out;
      out.status = scan::kScanOk;
      out.images.push_back(test::BlankPage(850, 1100));
      return out;
    };
    ASSERT_TRUE(d->OnPreview());
    ASSERT_NE(d->Preview().Image(), nullptr);
    d->CheckDlgButton(kIdPrescanOnOpen, BST_CHECKED);
    Click(d, kIdScan);
    EXPECT_EQ(d->Pages().size(), 1u);
    EXPECT_NE(d->Preview().Image(), nullptr);  // the next page's prescan
    Click(d, IDCANCEL);
  });
  CScanDlg dialog;
  dialog.devices = {scan::Device{"fake:0", "Fake", "Scanner", "flatbed"}};
  dialog.settings.prescanOnOpen = false;
  dialog.settings.resolution = 300;
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(statuses,
            (std::vector<std::string>{"Prescanning image ...", "Scanning image ...", "Prescanning image ..."}));
  EXPECT_EQ(asked, (std::vector<int>{kPrescanDpi, 300, kPrescanDpi}));
  EXPECT_EQ(next.counts, std::vector<int>{1});
}

// Staff lines 8 pixels apart on the 100 dpi prescan recommend 280 dpi.
// While "Resolution" is set the dialog takes that resolution and keeps the
// field shut; cleared, the resolution it opened with comes back to edit.
TEST(ScanRules, ThePrescanRecommendsAResolution) {
  std::vector<int> asked;
  auto prescan = test::BlankPage(850, 1100);
  test::DrawStaves(prescan.get(), 50, 800, 100, 5, 8, 120, 0.0);
  ImgSetXDpi(prescan.get(), kPrescanDpi);
  ImgSetYDpi(prescan.get(), kPrescanDpi);
  test::WhenModalShown<CScanDlg>([&](CScanDlg* d) {
    CWnd* field = d->GetDlgItem(kIdResolution);
    EXPECT_FALSE(field->IsWindowEnabled());
    EXPECT_EQ(d->GetDlgItemText(kIdResolutionLabel), "320 dpi");  // nothing recommended yet
    ASSERT_TRUE(d->OnPreview());
    EXPECT_EQ(d->RecommendedDpi(), 280);
    EXPECT_EQ(d->GetDlgItemText(kIdResolutionLabel), "280 dpi");
    Click(d, kIdRecommended);
    EXPECT_TRUE(field->IsWindowEnabled());
    EXPECT_EQ(d->GetDlgItemText(kIdResolutionLabel), "320 dpi");
    Click(d, kIdRecommended);
    EXPECT_EQ(d->GetDlgItemText(kIdResolutionLabel), "280 dpi");
    EXPECT_EQ(d->settings.resolution, 280);
    Click(d, IDCANCEL);
  });
  CScanDlg dialog;
  dialog.devices = {scan::Device{"fake:0", "Fake", "Scanner", "flatbed"}};
  dialog.acquire = [&](const ScanSettings& s, int, WorkerSignals*) {
    asked.push_back(s.resolution);
    ScanOutcome out;
    out.status = scan::kScanOk;
    out.images.push_back(ImgCopyRect(prescan.get(), 0, 0, prescan->width(), prescan->height()));
    return out;
  };
  dialog.settings.resolution = 320;
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(asked, (std::vector<int>{kPrescanDpi}));
}

// With "Preview" set the dialog prescans as it opens, once.
TEST(ScanRules, ThePreviewBoxPrescansAsTheDialogOpens) {
  for (bool onOpen : {false, true}) {
    int prescans = 0;
    bool shown = false;
    // The posted prescan runs behind its progress dialog, whose own loop may
    // be the one running these checks: poll from the event loop, never
    // block in it, and give up after a while.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(onOpen ? 30 : 0);
    std::function<void(CScanDlg*)> check = [&](CScanDlg* d) {
      if (!d->Preview().Image() && std::chrono::steady_clock::now() < until) {
        QTimer::singleShot(20, [&check, d] { check(d); });
        return;
      }
      shown = d->Preview().Image() != nullptr;
      Click(d, IDCANCEL);
    };
    test::WhenModalShown<CScanDlg>([&](CScanDlg* d) { check(d); });
    CScanDlg dialog;
    dialog.devices = {scan::Device{"fake:0", "Fake", "Scanner", "flatbed"}};
    dialog.acquire = [&](const ScanSettings&, int, WorkerSignals*) {
      ++prescans;
      ScanOutcome out;
      out.status = scan::kScanOk;
      out.images.push_back(test::BlankPage(850, 1100));
      return out;
    };
    dialog.settings.prescanOnOpen = onOpen;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(prescans, onOpen ? 1 : 0);
    EXPECT_EQ(shown, onOpen);
  }
}

// A page of staves turned by `degrees` (positive: rising to the right).
RasterImagePtr SkewedStaves(double degrees) {
  auto page = test::BlankPage(1200, 1500);
  test::DrawStaves(page.get(), 60, 1140, 200, 5, 20, 240, 100 * std::tan(degrees * 3.14159265358979 / 180));
  ImgSetXDpi(page.get(), 300);
  ImgSetYDpi(page.get(), 300);
  return page;
}

// A straightened page measures level to within this many degrees: under two
// pixels over the width of a staff on a page of 300 dpi.
constexpr double kLevelTolerance = 0.15;

TEST(ScanDeskew, APageTurnedByTwoDegreesComesBackLevel) {
  for (double degrees : {2.0, -2.0, 0.7}) {
    SCOPED_TRACE(degrees);
    RasterImagePtr page = SkewedStaves(degrees);
    const RasterImagePtr before = ImgCopyRect(page.get(), 0, 0, page->width(), page->height());
    int spacing = 0;
    const double skew = ScanPageSkew(*page, 300, &spacing);
    EXPECT_NEAR(skew, degrees, 0.1);
    EXPECT_EQ(spacing, 20);
    ASSERT_TRUE(StraightenScannedPage(page.get(), skew));
    EXPECT_NEAR(ScanPageSkew(*page, 300), 0.0, kLevelTolerance);
    EXPECT_EQ(page->width(), before->width());
    EXPECT_EQ(page->height(), before->height());
    EXPECT_EQ(ImgGetXDpi(page.get()), 300);
    // The corners the turn uncovers are paper, not ink.
    EXPECT_EQ(ImgBitAt(page->row(0), 0), 0);
    EXPECT_EQ(ImgBitAt(page->row(page->height() - 1), page->width() - 1), 0);
  }
  // Nothing to measure or nothing to turn: the page stays as it is.
  RasterImagePtr blank = test::BlankPage(400, 300);
  EXPECT_EQ(ScanPageSkew(*blank, 300), 0.0);
  EXPECT_TRUE(StraightenScannedPage(blank.get(), 0.0));
  auto grey = test::GreyPattern(40, 30);
  EXPECT_EQ(ScanPageSkew(*grey, 300), 0.0);
  EXPECT_FALSE(StraightenScannedPage(grey.get(), 1.0));
  EXPECT_FALSE(StraightenScannedPage(nullptr, 1.0));
}

// An engraved page, turned as a careless hand lays it on the bed.
TEST(ScanDeskew, AnEngravedPageTurnedOnTheBedIsStraightened) {
  RasterImageListPtr pages = ImgReadFile(QV_ENGRAVED_PAGE, false, nullptr);
  ASSERT_TRUE(pages && pages->count() == 1);
  const int dpi = ImgGetXDpi(pages->get(0));
  for (double degrees : {2.0, -1.5}) {
    SCOPED_TRACE(degrees);
    auto turned = ImgAllocEmpty();
    ASSERT_EQ(ImgRotateInto(turned.get(), pages->get(0), degrees), kImgOk);
    const double skew = ScanPageSkew(*turned, dpi);
    EXPECT_NEAR(skew, degrees, 0.15);
    ASSERT_TRUE(StraightenScannedPage(turned.get(), skew));
    EXPECT_NEAR(ScanPageSkew(*turned, dpi), 0.0, kLevelTolerance);
  }
}

// The prescan shows level staves while deskewing is on and the paper as it
// lies when it is off; the scanned page is turned by the prescan's skew.
TEST(ScanDeskew, TheDialogStraightensThePrescanAndTheScannedPages) {
  std::vector<bool> deskewed;
  NextPageAnswers next{IDOK};
  test::WhenModalShown<CScanDlg>([&](CScanDlg* d) {
    d->acquire = [](const ScanSettings& s, int, WorkerSignals*) {
      ScanOutcome out;
      out.status = scan::kScanOk;
      RasterImagePtr page = SkewedStaves(2.0);
      ImgSetXDpi(page.get(), s.resolution);
      ImgSetYDpi(page.get(), s.resolution);
      out.images.push_back(std::move(page));
      return out;
    };
    ASSERT_TRUE(d->OnPreview());
    EXPECT_NEAR(d->PrescanSkew(), 2.0, 0.1);
    const RasterImage* shown = d->Preview().Image();
    ASSERT_NE(shown, nullptr);
    EXPECT_NEAR(ScanPageSkew(*shown, kPrescanDpi), 0.0, kLevelTolerance);
    auto* box = qobject_cast<QAbstractButton*>(d->GetDlgItem(kIdDeskew)->GetWidget());
    ASSERT_TRUE(box->isChecked());
    const PreviewRect frame{4, 5, 40, 30};
    d->Preview().SetCrop(frame);
    box->click();
    EXPECT_NEAR(ScanPageSkew(*d->Preview().Image(), kPrescanDpi), 2.0, 0.1);
    EXPECT_EQ(d->Preview().Crop(), frame);  // the frame drawn stays
    Click(d, kIdScan);                      // deskewing off: the page as it lies
    box->click();
    Click(d, kIdScan);
    ASSERT_EQ(d->Pages().size(), 2u);
    for (const RasterImagePtr& page : d->Pages())
      deskewed.push_back(std::abs(ScanPageSkew(*page, ImgGetXDpi(page.get()))) < kLevelTolerance);
    Click(d, IDOK);
  });
  CScanDlg dialog;
  dialog.devices = {scan::Device{"fake:0", "Fake", "Scanner", "flatbed"}};
  dialog.settings.resolution = 300;
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(deskewed, (std::vector<bool>{false, true}));
  EXPECT_TRUE(dialog.settings.deskew);
}

class ScanTestDevice : public test::MdiFixture<CWinApp, CMDIFrameWnd> {
 protected:
  void SetUp() override {
    ::setenv("SANE_CONFIG_DIR", QV_SANE_CONFIG_DIR, 1);
    scan::test::KeepSaneTestBackendLoaded();
    ASSERT_TRUE(scan::ScannerModuleLoads());
    if (!scan::test::SaneInitialises()) GTEST_SKIP() << "libsane does not initialise";
    MdiFixture::SetUp();
    ImageDocRegisterTemplate(app);
    settings.device = "test:0";
    settings.resolution = kScanMinDpi;
  }
  CDocTemplate& ImageTemplate() { return *app.DocTemplates()[0]; }
  ScanSettings settings;
  // Closing asks about the unsaved pages: they are let go.
  test::MessageBoxRecorder boxes{IDNO};
};

TEST_F(ScanTestDevice, AScannedPageArrivesAsAnImageDocument) {
  for (bool grey : {false, true}) {
    settings.grey = grey;
    ScanOutcome outcome = ScanWithProgress(settings, 1);
    ASSERT_EQ(outcome.status, scan::kScanOk) << outcome.error;
    ASSERT_EQ(outcome.images.size(), 1u);
    EXPECT_EQ(ImgGetType(outcome.images[0].get()), kImgBilevel);
    EXPECT_EQ(ImgGetXDpi(outcome.images[0].get()), kScanMinDpi);
    EXPECT_EQ(AppGetProgressDialog(), nullptr);
    CImageDoc* doc = OpenScannedPages(ImageTemplate(), std::move(outcome.images), "Scan");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->Pages().Count(), 1);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->Views().size(), 1u);
  }
  EXPECT_EQ(ImageTemplate().Documents().size(), 2u);
}

TEST_F(ScanTestDevice, CancelLeavesNothing) {
  test::CancelProgressSoon();
  // The device is slow enough here only when the scan waits for the cancel.
  const Acquirer waiting = [](const ScanSettings& s, int pages, WorkerSignals* progress) {
    test::UntilCancelled(*progress);
    return ScanWithSettings(s, pages, progress);
  };
  const ScanOutcome outcome = ScanWithProgress(settings, 1, waiting);
  EXPECT_EQ(outcome.status, scan::kScanNoImage);
  EXPECT_TRUE(outcome.images.empty());
  EXPECT_EQ(OpenScannedPages(ImageTemplate(), {}, "Scan"), nullptr);
  EXPECT_TRUE(ImageTemplate().Documents().empty());
  EXPECT_EQ(main->MDIGetActive(), nullptr);
  QCoreApplication::processEvents();  // the cancelled dialog goes on the next turn of the loop
}

TEST_F(ScanTestDevice, TheDialogRefusesValuesOutOfRangeThenScansASeries) {
  test::WhenModalShown<CScanDlg>([&](CScanDlg* d) {
    // The bars keep within their ranges; the pages edit refuses.
    const struct {
      int id;
      int beyond, kept, set;
    } bars[] = {{kIdResolution, 149, 150, 150},
                {kIdResolution, 601, 600, 150},
                {kIdThreshold, 256, 255, 128},
                {kIdBrightness, -101, -100, -20},
                {kIdContrast, 101, 100, 30}};
    for (const auto& b : bars) {
      MoveBar(d, b.id, SB_THUMBPOSITION, b.beyond);
      EXPECT_EQ(dynamic_cast<CScrollBar*>(d->GetDlgItem(b.id))->GetScrollPos(), b.kept) << b.id;
      MoveBar(d, b.id, SB_THUMBPOSITION, b.set);
    }
    EXPECT_EQ(d->GetDlgItemText(kIdBrightnessLabel), "-20 %");
    EXPECT_EQ(d->GetDlgItemText(kIdContrastLabel), "+30 %");
    const struct {
      int id;
      const char* bad;
      const char* good;
    } fields[] = {{kIdPages, "0", "2"}, {kIdPages, "33", "2"}};
    test::Button(d, kIdMultiple)->click();  // a series of the pages asked for
    EXPECT_TRUE(d->GetDlgItem(kIdPages)->IsWindowEnabled());
    // The arrows step the pages within 1..32.
    auto* spin = dynamic_cast<CSpinButtonCtrl*>(d->GetDlgItem(kIdPagesSpin));
    ASSERT_NE(spin, nullptr);
    EXPECT_TRUE(spin->IsWindowEnabled());
    Type(d, kIdPages, "31");
    spin->SetPos(31);
    spin->Step(1);
    spin->Step(1);
    EXPECT_EQ(d->GetDlgItemText(kIdPages), "32");
    for (const auto& f : fields) {
      const std::size_t before = boxes.Texts().size();
      Type(d, f.id, f.bad);
      Click(d, kIdScan);
      EXPECT_EQ(boxes.Texts().size(), before + 1) << f.id << "=" << f.bad;
      EXPECT_TRUE(d->Pages().empty()) << f.id << "=" << f.bad;
      Type(d, f.id, f.good);
    }
    Click(d, kIdScan);
    EXPECT_EQ(d->Pages().size(), 1u);
    Click(d, kIdScan);  // the second page ends the series and the dialog
  });
  NextPageAnswers next{IDOK};
  CImageDoc* doc = ScanIntoNewDocument(ImageTemplate(), settings);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->Pages().Count(), 2);
  EXPECT_EQ(next.counts, std::vector<int>{1});
  EXPECT_EQ(settings.pages, 2);
  EXPECT_FALSE(settings.multiple);
  EXPECT_EQ(settings.brightness, -20);
  EXPECT_EQ(settings.contrast, 30);
  EXPECT_EQ(settings.threshold, 128);
  EXPECT_EQ(boxes.Texts().size(), 2u);
}

// The bars' page steps and limits, and the labels beside them.
TEST(ScanRules, ScrollStepsAndLabels) {
  const struct {
    int bar;
    UINT code;
    int value, expected;
  } steps[] = {{kIdResolution, SB_PAGERIGHT, 310, 325}, {kIdResolution, SB_PAGELEFT, 325, 300},
               {kIdResolution, SB_PAGELEFT, 160, 150},  {kIdResolution, SB_LINERIGHT, 600, 600},
               {kIdResolution, SB_LINELEFT, 350, 349},  {kIdBrightness, SB_PAGELEFT, -95, -100},
               {kIdContrast, SB_PAGERIGHT, 5, 15},      {kIdThreshold, SB_PAGERIGHT, 250, 255},
               {kIdThreshold, SB_PAGELEFT, 176, 163},   {kIdThreshold, SB_THUMBTRACK, 0, 40}};
  for (const auto& c : steps)
    EXPECT_EQ(ScanScrollValue(c.bar, c.code, 40, c.value), c.expected) << c.bar << " " << c.code << " " << c.value;
  EXPECT_EQ(ThresholdLabel(176), "+38 %");
  EXPECT_EQ(ThresholdLabel(128), "+1 %");
  EXPECT_EQ(ThresholdLabel(0), "-100 %");
  EXPECT_EQ(LevelLabel(0), "0");
  EXPECT_EQ(LevelLabel(-10), "-10 %");
  EXPECT_EQ(ResolutionLabel(350), "350 dpi");
}

// The paper list opens at Legal whatever was chosen before, Default goes
// back to Letter and the manual source, and the Automatic source is the
// document feeder.
TEST_F(ScanTestDevice, PaperAndSourceLists) {
  settings.paper = kScanPaperLetter;
  settings.feeder = false;
  test::WhenModalShown<CScanDlg>([](CScanDlg* d) {
    auto* paper = dynamic_cast<CComboBox*>(d->GetDlgItem(kIdPaper));
    auto* source = dynamic_cast<CComboBox*>(d->GetDlgItem(kIdSource));
    ASSERT_TRUE(paper && source);
    ASSERT_EQ(paper->GetCount(), 3);
    EXPECT_EQ(paper->GetLBText(0), " Letter (8.5x11 in)");
    EXPECT_EQ(paper->GetLBText(1), " A4 (210x297 mm)");
    EXPECT_EQ(paper->GetCurSel(), kScanPaperLegal);
    EXPECT_EQ(source->GetLBText(0), "Manual");
    EXPECT_EQ(source->GetLBText(1), "Automatic");
    EXPECT_EQ(source->GetCurSel(), 0);
    paper->SetCurSel(1);
    source->SetCurSel(1);
    ASSERT_TRUE(d->UpdateData(TRUE));
    EXPECT_TRUE(d->settings.feeder);
    EXPECT_EQ(FrameText(d->ScanFrame()), "0,0,8.284,11.716");
    // Default sets its own values and leaves the other boxes alone.
    test::Button(d, kIdInvert)->click();
    test::Button(d, kIdGrey)->click();
    test::Button(d, kIdDeskew)->click();
    MoveBar(d, kIdBrightness, SB_THUMBPOSITION, 40);
    d->OnDefault();
    EXPECT_EQ(paper->GetCurSel(), kScanPaperLetter);
    EXPECT_EQ(source->GetCurSel(), 0);
    EXPECT_EQ(d->GetDlgItemText(kIdBrightnessLabel), "-10 %");
    EXPECT_EQ(d->GetDlgItemText(kIdThresholdLabel), "+38 %");
    EXPECT_EQ(d->IsDlgButtonChecked(kIdInvert), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(d->IsDlgButtonChecked(kIdGrey), static_cast<UINT>(BST_UNCHECKED));
    EXPECT_EQ(d->IsDlgButtonChecked(kIdDeskew), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(FrameText(d->ScanFrame()), "0,0,8.5,11");
    d->OnCancel();
  });
  CScanDlg dialog;
  dialog.settings = settings;
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

// The whole bed prescanned, a frame drawn over its top-left quarter by
// dragging on the preview, and the page scanned to that frame only.
TEST_F(ScanTestDevice, APrescanFrameCropsTheScannedPage) {
  NextPageAnswers next{IDOK};
  test::WhenModalShown<CScanDlg>([](CScanDlg* d) {
    CWnd* cropping = d->GetDlgItem(kIdCropping);
    EXPECT_FALSE(cropping->IsWindowEnabled());  // nothing to draw on yet
    ASSERT_TRUE(d->OnPreview());
    EXPECT_TRUE(cropping->IsWindowEnabled());
    const RasterImage* prescan = d->Preview().Image();
    ASSERT_NE(prescan, nullptr);
    EXPECT_EQ(ImgGetXDpi(prescan), kPrescanDpi);
    EXPECT_EQ(d->PrescanSkew(), 0.0);  // the device's page has no staves to measure
    const PrescanView v = d->Preview().View();
    ASSERT_GT(v.width, 4);
    // Invert shows the prescan as the pages will come, and back.
    const auto corner = [d] { return d->Preview().GetWidget()->grab().toImage().pixel(1, 1); };
    const QRgb plain = corner();
    test::Button(d, kIdInvert)->click();
    EXPECT_TRUE(d->Preview().Inverted());
    EXPECT_EQ(qGray(corner()), 255 - qGray(plain));
    test::Button(d, kIdInvert)->click();
    EXPECT_EQ(corner(), plain);
    // A prescan taken with Invert set is inverted once, by the preview.
    test::Button(d, kIdInvert)->click();
    ASSERT_TRUE(d->OnPreview());
    prescan = d->Preview().Image();
    EXPECT_EQ(qGray(corner()), 255 - qGray(plain));
    test::Button(d, kIdInvert)->click();
    EXPECT_EQ(corner(), plain);
    EXPECT_EQ(FrameText(d->ScanFrame()), "0,0,8.5,14");  // no frame drawn: the whole (Legal) paper
    CScanPreview& preview = d->Preview();
    preview.OnLButtonDown(0, {0, 0});
    preview.OnMouseMove(0, {v.width / 2, v.height / 2});
    preview.OnLButtonUp(0, {v.width / 2, v.height / 2});
    const std::optional<scan::Frame> frame = d->ScanFrame();
    ASSERT_TRUE(frame.has_value());
    EXPECT_NEAR(frame->right, (v.width / 2) * v.factor / double(kPrescanDpi), 1e-9);
    const int prescanWidth = prescan->width();
    Click(d, kIdScan);
    ASSERT_EQ(d->Pages().size(), 1u);
    const RasterImage* page = d->Pages()[0].get();
    // The page at 150 dpi covers half the prescan's extent, give or take
    // a pixel of rounding at each edge.
    const double wide = prescanWidth / double(kPrescanDpi) * kScanMinDpi;
    EXPECT_NEAR(page->width(), wide / 2, kScanMinDpi / double(kPrescanDpi) * v.factor + 2);
    // The prescan showed the page just scanned and is gone: the next page
    // is the whole paper again (all the bed has of it).
    EXPECT_EQ(d->Preview().Image(), nullptr);
    EXPECT_FALSE(cropping->IsWindowEnabled());
    EXPECT_EQ(FrameText(d->ScanFrame()), "0,0,8.5,14");
    Click(d, kIdScan);
    ASSERT_EQ(d->Pages().size(), 2u);
    EXPECT_NEAR(d->Pages()[1]->width(), wide, kScanMinDpi / double(kPrescanDpi) + 2);
    Click(d, IDCANCEL);
  });
  EXPECT_EQ(ScanIntoNewDocument(ImageTemplate(), settings), nullptr);
}

TEST_F(ScanTestDevice, CancellingTheDialogDropsTheScannedPages) {
  NextPageAnswers next{IDOK};
  test::WhenModalShown<CScanDlg>([](CScanDlg* d) {
    Click(d, kIdScan);
    EXPECT_EQ(d->Pages().size(), 1u);
    Click(d, IDCANCEL);
  });
  EXPECT_EQ(ScanIntoNewDocument(ImageTemplate(), settings), nullptr);
  EXPECT_TRUE(ImageTemplate().Documents().empty());
}

}  // namespace
}  // namespace qv::pagescan
