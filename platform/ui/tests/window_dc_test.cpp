/*
 * Checks drawing into windows and onto printed pages by looking at the result: pixels of grabbed
 * widgets, and the page count, page sizes and rendered images of PDF files. The screen tests draw
 * through paint events and client contexts, then compare single pixels on either side of an
 * expected edge. The printing tests pass a view to PrintView, which calls the view's hooks; the
 * views log those calls or shift and clip each page. Print setup is shared between jobs, so the
 * printing fixture resets it before and after each test. Windows are destroyed child first, and
 * posted deletions are then flushed.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/tests/two_pages.h"
#include "platform/ui/document.h"
#include "platform/ui/tests/ui_test_util.h"
#include "platform/ui/window_dc.h"
#include "tests/support/test_env.h"

namespace {

using qv::gdi::Rgb;
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kBlue = 0xFF0000FF;

// A page of 1000 x 1000 with a blue marker at (300, 200)-(320, 220).
class PageView : public CScrollView {
 public:
  // Paints in page coordinates and leaves the scrolling to the origin already set on dc, which it
  // records for the tests. The inversion comes last because it works on what is already there: the
  // white fill turns black in the corner.
  void OnDraw(CDC* dc) override {
    ++draws;
    origin = dc->GetViewportOrg();
    dc->FillSolidRect({0, 0, 1000, 1000}, Rgb(255, 255, 255));
    dc->FillSolidRect({300, 200, 320, 220}, Rgb(0, 0, 255));
    if (invertCorner) dc->PatBlt(0, 0, 10, 10, qv::gdi::DSTINVERT);
  }
  int draws = 0;
  bool invertCorner = false;
  qv::gdi::Point origin;
};

// Hosts a 240 x 180 view on a page of 1000 x 1000, so both directions can scroll. The view is made
// with new and ended through DestroyWindow, before its host; the posted deletions are run at once
// so that nothing is left over for the next test.
class ViewHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.CreateChild(nullptr, 0, CRect(0, 0, 240, 180)));
    view = new PageView;
    ASSERT_TRUE(view->Create(&host, 1, nullptr));
    view->MoveWindow(0, 0, 240, 180);
    view->SetScrollSizes(MM_TEXT, {1000, 1000});
  }
  void TearDown() override {
    view->DestroyWindow();
    host.DestroyWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Grabbing renders the canvas into an image. RGB32 gives opaque pixels, so they compare equal to
  // the 0xFF... constants, and two shots can be compared as a whole.
  QImage Shot() const { return view->GetCanvas()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

  CWnd host;
  PageView* view = nullptr;
};

TEST_F(ViewHost, AScrolledViewDrawsInWholeViewCoordinatesWithRasterOperations) {
  view->invertCorner = true;
  // Scrolling by (250, 150) puts the marker's corner at 300 - 250 = 50 and 200 - 150 = 50. It then
  // covers 50 to 69 both ways, so 50 is its first blue pixel and 70 the first white one after it.
  view->ScrollToPosition({250, 150});
  const QImage shot = Shot();
  EXPECT_EQ(view->origin, (qv::gdi::Point{-250, -150}));
  EXPECT_EQ(shot.pixel(55, 55), kBlue);  // the marker at (300, 200) of the page
  EXPECT_EQ(shot.pixel(45, 45), kWhite);
  EXPECT_EQ(shot.pixel(50, 50), kBlue);
  EXPECT_EQ(shot.pixel(70, 70), kWhite);
  // Raster operations work in paint events: (0, 0)-(10, 10) of the page is off screen.
  view->ScrollToPosition({0, 0});
  const QImage top = Shot();
  // With the page back at its start the inverted corner covers 0 to 9, so 5 is black and 12 is
  // still white.
  EXPECT_EQ(top.pixel(5, 5), kBlack);
  EXPECT_EQ(top.pixel(12, 5), kWhite);
}

TEST_F(ViewHost, AClientDcRubberBandDrawnTwiceIsGoneAndInvalidatingRepaintsOverIt) {
  const QImage before = Shot();
  const int drawsBefore = view->draws;
  // Under R2_NOTXORPEN a black pen flips white to black, and a second pass flips it back. The
  // hollow brush leaves the inside alone. Right and bottom are exclusive, so the right edge of 20
  // to 80 lies at x = 79.
  auto band = [this] {
    CClientDC dc(view);
    dc.SetROP2(qv::gdi::R2_NOTXORPEN);
    dc.SelectBrush(qv::gdi::Brush::Hollow());
    dc.Rectangle({20, 20, 80, 60});
  };
  band();
  QImage shot = Shot();
  EXPECT_EQ(shot.pixel(20, 30), kBlack);
  EXPECT_EQ(shot.pixel(79, 30), kBlack);
  EXPECT_EQ(shot.pixel(50, 40), kWhite);
  EXPECT_EQ(view->draws, drawsBefore);  // shown without drawing the view again
  band();
  // Comparing whole images also catches stray pixels that the three probes above would miss.
  EXPECT_EQ(Shot(), before);
  // On screen, a repaint covers what a client context drew, only where invalidated.
  band();
  // The strip covers x from 0 to 39: the band's left edge at 20 is painted over, while its right
  // edge at 79 lies outside and stays.
  const CRect left(0, 0, 40, 180);
  view->InvalidateRect(&left);
  view->UpdateWindow();
  shot = Shot();
  EXPECT_GT(view->draws, drawsBefore);
  EXPECT_EQ(shot.pixel(20, 30), kWhite);
  EXPECT_EQ(shot.pixel(79, 30), kBlack);
}

TEST_F(ViewHost, AClientDcFollowsTheScrollOriginOnlyWhenPrepared) {
  view->ScrollToPosition({250, 150});
  (void)Shot();
  {
    CClientDC dc(view);
    // Preparing the context applies the scroll origin, so the page square (300, 200)-(310, 210)
    // lands at (50, 50)-(60, 60) in the window. It covers one quarter of the marker, which is why
    // (55, 55) turns black and (65, 65) stays blue.
    view->OnPrepareDC(&dc);
    dc.FillSolidRect({300, 200, 310, 210}, Rgb(0, 0, 0));  // page coordinates
  }
  {
    CClientDC dc(view);
    dc.FillSolidRect({0, 0, 5, 5}, Rgb(0, 0, 0));  // window coordinates
  }
  const QImage shot = Shot();
  EXPECT_EQ(shot.pixel(55, 55), kBlack);
  EXPECT_EQ(shot.pixel(65, 65), kBlue);
  EXPECT_EQ(shot.pixel(2, 2), kBlack);
}

TEST(PaintDc, DrawsInsideOnPaintAndNowhereOutside) {
  class Swatch : public CWnd {
   public:
    // The black square goes over the blue fill through a second context, so finding both colours
    // in the grab shows that the two contexts reach the same surface.
    void OnPaint() override {
      CPaintDC dc(this);
      dc.FillSolidRect({0, 0, 30, 20}, Rgb(0, 0, 255));
      CClientDC inside(this);  // inside a paint event it draws with the same painter
      inside.FillSolidRect({0, 0, 5, 5}, Rgb(0, 0, 0));
    }
  } swatch;
  ASSERT_TRUE(swatch.CreateChild(nullptr, 0, CRect(0, 0, 30, 20)));
  {
    // No paint event is running here, so the red must not show up in the shot below.
    CPaintDC outside(&swatch);
    outside.FillSolidRect({0, 0, 30, 20}, Rgb(255, 0, 0));
  }
  const QImage shot = swatch.GetWidget()->grab().toImage();
  EXPECT_EQ(shot.pixel(15, 10), kBlue);
  EXPECT_EQ(shot.pixel(2, 2), kBlack);
  swatch.DestroyWindow();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Pages of a PDF file (each page object is typed /Page).
int PdfPages(const std::string& path) {
  // Returns -1 when the file can't be opened, which differs from a readable file without pages.
  // The word boundary keeps the page tree's "/Pages" out of the count, and Latin-1 maps each byte
  // to one character, so binary streams do no harm.
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QString text = QString::fromLatin1(f.readAll());
  return static_cast<int>(text.count(QRegularExpression("/Type\\s*/Page\\b")));
}

// Each printing test starts from the print setup of a fresh program and
// writes into a folder of its own, however the tests before it ended.
class Printing : public ::testing::Test {
 protected:
  void SetUp() override { qv::ui::ResetSetupPrinter(); }
  void TearDown() override { qv::ui::ResetSetupPrinter(); }
  const std::string m_dir = qv::test::MakeTempDir("print").string();
};

// Logs the printing hooks in the order they run, as text such as "page 2 origin 0 sized". The last
// word appears only if the drawing rectangle has a width by the time the page is printed. A page
// count of 0 leaves the maximum unset.
class PrintedView : public PageView {
 public:
  BOOL OnPreparePrinting(CPrintInfo* info) override {
    calls.push_back("prepare");
    if (pages > 0) info->SetMaxPage(pages);
    return DoPreparePrinting(info);
  }
  void OnBeginPrinting(CDC* dc, CPrintInfo*) override {
    calls.push_back(dc->IsPrinting() ? "begin printing" : "begin");
  }
  void OnPrint(CDC* dc, CPrintInfo* info) override {
    calls.push_back("page " + std::to_string(info->m_nCurPage) + " origin " + std::to_string(dc->GetViewportOrg().x) +
                    (info->m_rectDraw.Width() > 0 ? " sized" : ""));
    CScrollView::OnPrint(dc, info);
  }
  void OnEndPrinting(CDC*, CPrintInfo*) override { calls.push_back("end"); }
  int pages = 0;
  std::vector<std::string> calls;
};

TEST_F(Printing, TheHooksRunPerPageIntoAPdfAndFailuresAreReported) {
  CWnd host;
  ASSERT_TRUE(host.CreateChild(nullptr, 0, CRect(0, 0, 200, 200)));
  auto* view = new PrintedView;
  ASSERT_TRUE(view->Create(&host, 1, nullptr));
  view->SetScrollSizes(MM_TEXT, {1000, 1000});
  view->ScrollToPosition({0, 300});
  const std::string& dir = m_dir;

  struct Case {
    int pages;
    UINT from, to;
    std::vector<std::string> calls;
    int pdfPages;
  };
  // A range of 0 to 0 prints all pages of the view. In the second case only page 2 of 3 is
  // printed, so the PDF has one page.
  const std::vector<Case> cases = {
      {3,
       0,
       0,
       {"prepare", "begin printing", "page 1 origin 0 sized", "page 2 origin 0 sized", "page 3 origin 0 sized", "end"},
       3},
      {3, 2, 2, {"prepare", "begin printing", "page 2 origin 0 sized", "end"}, 1},
      // Without a page count the default OnPrepareDC stops after page 1.
      {0, 0, 0, {"prepare", "begin printing", "page 1 origin 0 sized", "end"}, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    view->pages = c.pages;
    view->calls.clear();
    CPrintInfo info;
    info.m_bDirect = TRUE;
    info.SetPageRange(c.from, c.to);
    // Each case writes a file of its own, so a page count can't come from an earlier job. The
    // counter moves on here, after the trace has taken its value.
    info.m_outputFile = dir + "/printed" + std::to_string(n++) + ".pdf";
    EXPECT_TRUE(qv::ui::PrintView(*view, info));
    EXPECT_EQ(view->calls, c.calls);
    EXPECT_EQ(PdfPages(info.m_outputFile), c.pdfPages);
  }
  CPrintInfo unwritable;
  unwritable.m_bDirect = TRUE;
  // The folder is never created, so the file can't be opened and PrintView has to report failure.
  unwritable.m_outputFile = dir + "/no such folder/printed.pdf";
  EXPECT_FALSE(qv::ui::PrintView(*view, unwritable));

  view->DestroyWindow();
  host.DestroyWindow();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The pages of a PDF as images at 10 dpi (pdftoppm).
std::vector<QImage> PdfImages(const std::string& pdf) {
  // Images are read back as stem-1.png, stem-2.png and so on until one fails to load. This fits
  // documents of up to nine pages, since pdftoppm pads the numbers of longer ones with zeros. A
  // failed command gives an empty list.
  const std::string stem = pdf + "-page";
  const std::string cmd = "pdftoppm -r 10 -gray -png '" + pdf + "' '" + stem + "'";
  std::vector<QImage> pages;
  if (std::system(cmd.c_str()) != 0) return pages;
  for (int i = 1;; ++i) {
    QImage page(QString::fromStdString(stem + "-" + std::to_string(i) + ".png"));
    if (page.isNull()) return pages;
    pages.push_back(page);
  }
}

// Answers the next print dialog: `fill` sees it and says whether to accept.
void AnswerPrintDialog(std::function<bool(QPrintDialog*)> fill) {
  // Must be called before PrintView: the timer is only queued here and fires inside the modal
  // dialog's own event loop, while PrintView is blocked. Whatever `fill` captures by reference has
  // to live until then.
  QTimer::singleShot(0, [fill] {
    auto* dlg = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    if (fill(dlg)) dlg->accept();
    else dlg->reject();
  });
}

template <class W>
W* Child(QWidget* dlg, const char* name) {
  W* w = dlg->findChild<W*>(name);
  // EXPECT is used because ASSERT can't return from a function that yields a value.
  EXPECT_NE(w, nullptr) << name;
  return w;
}

TEST_F(Printing, ThePrintDialogChoosesRangeAndFileAndPrintSetupStaysForTheNextJob) {
  CWnd host;
  ASSERT_TRUE(host.CreateChild(nullptr, 0, CRect(0, 0, 200, 200)));
  auto* view = new PrintedView;
  ASSERT_TRUE(view->Create(&host, 1, nullptr));
  view->pages = 3;
  const std::string& dir = m_dir;
  // What print setup chose: landscape paper, printing to a file.
  QPrinter& setup = qv::ui::SetupPrinter();
  setup.setPageOrientation(QPageLayout::Landscape);
  setup.setOutputFormat(QPrinter::PdfFormat);
  setup.setOutputFileName(QString::fromStdString(dir + "/setup.pdf"));

  // Cancel: nothing is printed.
  AnswerPrintDialog([](QPrintDialog*) { return false; });
  CPrintInfo cancelled;
  EXPECT_FALSE(qv::ui::PrintView(*view, cancelled));
  // The hook was entered before the dialog was cancelled, and no page hook followed.
  EXPECT_EQ(view->calls, (std::vector<std::string>{"prepare"}));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(dir + "/setup.pdf")));

  // Pages 2 to 3 of 1 to 3 into another file.
  const std::string chosen = dir + "/chosen.pdf";
  AnswerPrintDialog([&](QPrintDialog* dlg) {
    auto* from = Child<QSpinBox>(dlg, "from");
    auto* to = Child<QSpinBox>(dlg, "to");
    EXPECT_EQ(Child<QLineEdit>(dlg, "filename")->text().toStdString(), dir + "/setup.pdf");
    EXPECT_TRUE(Child<QRadioButton>(dlg, "printAll")->isChecked());
    // The limits of the spin boxes come from the range 1 to 3 that the view set while preparing.
    EXPECT_EQ(from->minimum(), 1);
    EXPECT_EQ(to->maximum(), 3);
    Child<QRadioButton>(dlg, "printRange")->setChecked(true);
    from->setValue(2);
    to->setValue(3);
    Child<QLineEdit>(dlg, "filename")->setText(QString::fromStdString(chosen));
    return true;
  });
  // Drops the "prepare" left by the cancelled job.
  view->calls.clear();
  CPrintInfo info;
  EXPECT_TRUE(qv::ui::PrintView(*view, info));
  EXPECT_EQ(info.m_outputFile, chosen);
  EXPECT_EQ(view->calls, (std::vector<std::string>{"prepare", "begin printing", "page 2 origin 0 sized",
                                                   "page 3 origin 0 sized", "end"}));
  const std::vector<QImage> pages = PdfImages(chosen);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_GT(pages[0].width(), pages[0].height());  // landscape from print setup

  // The next job offers the file just chosen and every page; printing
  // directly goes there without asking.
  AnswerPrintDialog([&](QPrintDialog* dlg) {
    EXPECT_EQ(Child<QLineEdit>(dlg, "filename")->text().toStdString(), chosen);
    // The file carries over to the next job but the range of 2 to 3 does not.
    EXPECT_TRUE(Child<QRadioButton>(dlg, "printAll")->isChecked());
    return false;
  });
  CPrintInfo again;
  EXPECT_FALSE(qv::ui::PrintView(*view, again));
  CPrintInfo direct;
  direct.m_bDirect = TRUE;
  view->calls.clear();
  EXPECT_TRUE(qv::ui::PrintView(*view, direct));
  EXPECT_EQ(direct.m_outputFile, chosen);
  EXPECT_EQ(view->calls, (std::vector<std::string>{"prepare", "begin printing", "page 1 origin 0 sized",
                                                   "page 2 origin 0 sized", "page 3 origin 0 sized", "end"}));
  // Three pages instead of two show that the direct job replaced the earlier file.
  EXPECT_EQ(PdfImages(chosen).size(), 3u);

  view->DestroyWindow();
  host.DestroyWindow();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Pages stacked as one tall drawing: each page's OnPrepareDC moves the origin
// to its band and clips to a quarter of it that moves from page to page.
class BandedView : public PageView {
 public:
  BOOL OnPreparePrinting(CPrintInfo* info) override {
    info->SetMaxPage(3);
    return DoPreparePrinting(info);
  }
  // Without print info the context is for the screen and keeps the base class's setup. For a page,
  // the origin is set after the base call so that it wins. With h = 1000, page 3 has top = 2000
  // and origin -2000, so its band starts at the top of the paper. The clip is given in these
  // shifted coordinates: the upper left quarter, or the upper right one on page 2.
  void OnPrepareDC(CDC* dc, CPrintInfo* info) override {
    CScrollView::OnPrepareDC(dc, info);
    if (info == nullptr) return;
    const int w = info->m_rectDraw.Width(), h = info->m_rectDraw.Height();
    const int top = (static_cast<int>(info->m_nCurPage) - 1) * h;
    dc->SetViewportOrg({0, -top});
    const int left = info->m_nCurPage == 2 ? w / 2 : 0;
    dc->SetClipRect(qv::gdi::Rect{left, top, left + w / 2, top + h / 2});
  }
  void OnPrint(CDC* dc, CPrintInfo* info) override {
    const int h = info->m_rectDraw.Height(), top = (static_cast<int>(info->m_nCurPage) - 1) * h;
    // Fills the whole band, so the clip alone decides where ink appears.
    dc->FillSolidRect({0, top, info->m_rectDraw.Width(), top + h}, Rgb(0, 0, 0));
  }
};

// The banded pages with sizes of their own: Letter, Letter turned, Legal.
class SizedView : public BandedView {
 public:
  BOOL OnPreparePrinting(CPrintInfo* info) override {
    // Sizes are in inches and are set before the base class prepares the job. At 72 points to the
    // inch, 8.5 x 11 becomes 612 x 792, and 14 inches become 1008.
    info->m_pageSizes = {{8.5, 11}, {11, 8.5}, {8.5, 14}};
    return BandedView::OnPreparePrinting(info);
  }
  void OnPrint(CDC* dc, CPrintInfo* info) override {
    landscape.push_back(info->m_rectDraw.Width() > info->m_rectDraw.Height());
    BandedView::OnPrint(dc, info);
  }
  std::vector<bool> landscape;
};

TEST_F(Printing, PdfPagesTakeTheSizesTheViewGives) {
  CWnd host;
  ASSERT_TRUE(host.CreateChild(nullptr, 0, CRect(0, 0, 200, 200)));
  auto* view = new SizedView;
  ASSERT_TRUE(view->Create(&host, 1, nullptr));
  CPrintInfo info;
  info.m_bDirect = TRUE;
  info.m_outputFile = m_dir + "/sized.pdf";
  ASSERT_TRUE(qv::ui::PrintView(*view, info));
  EXPECT_EQ(qv::gdi::PdfPageSizes(info.m_outputFile),
            (std::vector<std::pair<int, int>>{{612, 792}, {792, 612}, {612, 1008}}));
  EXPECT_EQ(view->landscape, (std::vector<bool>{false, true, false}));
  // Each page is inked over the quarter its clip allows, whatever its size.
  const std::vector<QImage> pages = PdfImages(info.m_outputFile);
  ASSERT_EQ(pages.size(), 3u);
  // Page 2 is inked at its upper right. At 10 dpi it is about 110 x 85 pixels, so the probe is
  // near (82, 21).
  EXPECT_LT(qGray(pages[1].pixel(3 * pages[1].width() / 4, pages[1].height() / 4)), 128);
  view->DestroyWindow();
  host.DestroyWindow();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(Printing, EveryPageGetsTheOriginAndClipItsOnPrepareDcSets) {
  CWnd host;
  ASSERT_TRUE(host.CreateChild(nullptr, 0, CRect(0, 0, 200, 200)));
  auto* view = new BandedView;
  ASSERT_TRUE(view->Create(&host, 1, nullptr));
  CPrintInfo info;
  info.m_bDirect = TRUE;
  info.m_outputFile = m_dir + "/banded.pdf";
  ASSERT_TRUE(qv::ui::PrintView(*view, info));
  const std::vector<QImage> pages = PdfImages(info.m_outputFile);
  ASSERT_EQ(pages.size(), 3u);
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p + 1);
    const QImage& img = pages[static_cast<std::size_t>(p)];
    const int w = img.width(), h = img.height();
    // The index starts at 0, so 1 is page 2, the one clipped to the right. The lower half must
    // stay blank on all three pages.
    const bool leftInked = p != 1;
    EXPECT_EQ(qGray(img.pixel(w / 4, h / 4)) < 128, leftInked);
    EXPECT_EQ(qGray(img.pixel(3 * w / 4, h / 4)) < 128, !leftInked);
    EXPECT_GT(qGray(img.pixel(w / 4, 3 * h / 4)), 128);
    EXPECT_GT(qGray(img.pixel(3 * w / 4, 3 * h / 4)), 128);
  }
  view->DestroyWindow();
  host.DestroyWindow();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
