#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QToolButton>
#include <QWidget>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "imagedoc/image_doc.h"
#include "notation/metrics/palette_set.h"
#include "notation/metrics/staff_access.h"
#include "platform/gdi/fonts.h"
#include "platform/gdi/tests/two_pages.h"
#include "platform/ui/tests/ui_test_util.h"
#include "platform/ui/window_dc.h"
#include "score/store/copies.h"
#include "score/store/cursors.h"
#include "score/store/measures.h"
#include "score/store/record_fields.h"
#include "score/store/spanning.h"
#include "scoredoc/page_layout.h"
#include "scoredoc/score_dialogs.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_pages.h"
#include "scoredoc/score_view.h"
#include "scoredoc/tests/long_score.h"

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

  bool AddPages(int count) { return scoredoc::test::AppendFirstPageCopies(doc, count); }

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

// A zoom step keeps the point of the page in the middle of the window there,
// in each layout, though the pages are centred across the view.
TEST_F(ScoreViewTest, ZoomKeepsThePointInTheMiddleOfTheWindow) {
  ASSERT_TRUE(AddPages(2));
  CRect client;
  view->GetClientRect(&client);
  const auto middle = [&] {
    const CPoint s = view->GetScrollPosition();
    return CPoint(s.x + client.Width() / 2, s.y + client.Height() / 2);
  };
  for (PageLayoutMode mode : {PageLayoutMode::kSinglePage, PageLayoutMode::kVertical, PageLayoutMode::kHorizontal}) {
    SCOPED_TRACE(static_cast<int>(mode));
    view->SetLayoutMode(mode);
    view->SetZoomIndex(7);
    const PlacedPage& page = mode == PageLayoutMode::kSinglePage ? view->Layout().pages[0] : view->Layout().pages[1];
    // A point a third into the page, brought to the middle.
    const int px = page.rect.left + (page.rect.right - page.rect.left) / 3;
    const int py = page.rect.top + (page.rect.bottom - page.rect.top) / 3;
    view->ScrollToPosition({px - client.Width() / 2, py - client.Height() / 2});
    ASSERT_EQ(middle(), CPoint(px, py));
    const double sx = (px - page.rect.left) / 33.0, sy = (py - page.rect.top) / 33.0;
    const PageKey key = page.key;
    view->SetZoomIndex(9);
    for (const PlacedPage& p : view->Layout().pages) {
      if (!(p.key == key)) continue;
      EXPECT_NEAR(middle().x, p.rect.left + sx * 100, 3);
      EXPECT_NEAR(middle().y, p.rect.top + sy * 100, 3);
    }
  }
}

// The zoom chosen in one score window is where the next one opens: it is
// kept in the image view settings the image windows share.
TEST_F(ScoreViewTest, ANewViewOpensAtTheZoomLastChosen) {
  std::array<std::uint8_t, kImageViewBlockSize> block{};
  const ImageDocSettings old = ImageDocSettingsInUse();
  ImageDocSettings settings = old;
  settings.viewBlock = block.data();
  settings.viewSize = block.size();
  ImageDocUseSettings(settings);
  constexpr int kHundredPercent = 9;
  view->SendMessage(WM_COMMAND, kCmdZoomFirst + kHundredPercent, 0);
  ASSERT_EQ(view->ZoomIndex(), kHundredPercent);
  EXPECT_EQ(block[1], kHundredPercent);
  auto* second = new CScoreView;
  CCreateContext context;
  context.m_pCurrentDoc = &doc;
  ASSERT_TRUE(second->Create(&host, 2, &context));
  second->OnInitialUpdate();
  EXPECT_EQ(second->ZoomIndex(), kHundredPercent);
  second->DestroyWindow();
  ImageDocUseSettings(old);
}

// Below the vertical scroll bar: Previous Page, Next Page and the
// continuous switch; in a continuous layout Vertical and Horizontal take the
// places of the first two. A click works as the View menu's item.
TEST_F(ScoreViewTest, TheButtonsBelowTheScrollBarTurnPagesAndSwitchTheLayout) {
  ASSERT_TRUE(AddPages(1));
  const auto button = [this](UINT id) -> QToolButton* {
    for (QToolButton* b : view->GetWidget()->findChildren<QToolButton*>())
      if (b->property("command").toUInt() == id) return b;
    return nullptr;
  };
  const auto shown = [&](UINT id) { return button(id) != nullptr && !button(id)->isHidden(); };
  for (UINT id : {kCmdPreviousPage, kCmdNextPage, kCmdContinuous, kCmdVertical, kCmdHorizontal})
    ASSERT_NE(button(id), nullptr) << id;
  if (view->LayoutMode() != PageLayoutMode::kSinglePage) button(kCmdContinuous)->click();
  ASSERT_EQ(view->LayoutMode(), PageLayoutMode::kSinglePage);
  EXPECT_TRUE(shown(kCmdPreviousPage) && shown(kCmdNextPage) && shown(kCmdContinuous));
  EXPECT_FALSE(shown(kCmdVertical) || shown(kCmdHorizontal));
  EXPECT_FALSE(button(kCmdContinuous)->isChecked());
  // Grey on the first and the last page, the View menu's items too.
  const auto enabled = [&](UINT id) {
    CCmdUI ui;
    ui.m_nID = id;
    view->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui);
    EXPECT_EQ(ui.enabled(), button(id)->isEnabled()) << id;
    return ui.enabled();
  };
  EXPECT_FALSE(enabled(kCmdPreviousPage));
  EXPECT_TRUE(enabled(kCmdNextPage));
  button(kCmdNextPage)->click();
  EXPECT_EQ(view->CurrentPage().page, 1);
  EXPECT_TRUE(enabled(kCmdPreviousPage));
  EXPECT_FALSE(enabled(kCmdNextPage));
  button(kCmdPreviousPage)->click();
  EXPECT_EQ(view->CurrentPage().page, 0);
  button(kCmdContinuous)->click();
  EXPECT_EQ(view->LayoutMode(), PageLayoutMode::kVertical);
  EXPECT_TRUE(button(kCmdContinuous)->isChecked());
  EXPECT_TRUE(shown(kCmdVertical) && shown(kCmdHorizontal) && shown(kCmdContinuous));
  EXPECT_FALSE(shown(kCmdPreviousPage) || shown(kCmdNextPage));
  EXPECT_TRUE(button(kCmdVertical)->isChecked());
  button(kCmdHorizontal)->click();
  EXPECT_EQ(view->LayoutMode(), PageLayoutMode::kHorizontal);
  EXPECT_TRUE(button(kCmdHorizontal)->isChecked());
  EXPECT_FALSE(button(kCmdVertical)->isChecked());
  // The image pane of a split window has none.
  view->SetPane(0, 2);
  for (UINT id : {kCmdPreviousPage, kCmdNextPage, kCmdContinuous, kCmdVertical, kCmdHorizontal})
    EXPECT_FALSE(shown(id)) << id;
  view->SetPane(0, 1);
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

// Page 1 of a PDF as a grey image at `dpi`, by pdftoppm.
QImage PdfPage(const fs::path& pdf, int page, int dpi) {
  const fs::path stem = pdf.parent_path() / ("raster_" + std::to_string(page));
  const std::string cmd = "pdftoppm -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " +
                          std::to_string(page) + " -singlefile -png '" + pdf.string() + "' '" + stem.string() + "'";
  if (std::system(cmd.c_str()) != 0) return {};
  return QImage(QString::fromStdString(stem.string() + ".png")).convertToFormat(QImage::Format_RGB32);
}

template <class Colour>
int CountPixels(const QImage& image, Colour is) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += is(image.pixel(x, y));
  return n;
}

int Reddish(const QImage& image) {
  return CountPixels(image, [](QRgb c) { return qRed(c) > qGreen(c) + 80 && qRed(c) > qBlue(c) + 80; });
}

int Magenta(const QImage& image) {
  return CountPixels(image, [](QRgb c) { return qRed(c) > qGreen(c) + 80 && qBlue(c) > qGreen(c) + 80; });
}

TEST_F(ScoreViewTest, PrintsEachPageDrawnAtTheScoresPageSize) {
  ASSERT_TRUE(doc.OnOpenDocument(QV_TEST_DATA_DIR "/three_pages.enf"));
  doc.UpdateAllViews(nullptr);
  ASSERT_EQ(view->Layout().pages.size(), 3u);
  const fs::path dir = fs::temp_directory_path() / ("scoredoc_pages_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Voices in colour on screen; printing in black leaves no colour.
  notation::NotationSettings coloured;
  coloured.colourMode = notation::ColourMode::ByVoice;
  coloured.voiceColours.fill(0x0000FF);
  coloured.normal = 0x0000FF;
  doc.Editor()->SetSettings(&coloured);
  for (const bool black : {true, false}) {
    SCOPED_TRACE(black);
    doc.SetPrintInBlack(black);
    const fs::path pdf = dir / (black ? "black.pdf" : "colour.pdf");
    CPrintInfo info;
    info.m_bDirect = TRUE;
    info.m_outputFile = pdf.string();
    ASSERT_TRUE(qv::ui::PrintView(*view, info));
    // An 8.5 by 11 inch score page is a Letter page, not A4.
    EXPECT_EQ(gdi::PdfPageSizes(pdf.string()), (std::vector<std::pair<int, int>>(3, {612, 792})));
    const QImage printed = PdfPage(pdf, 1, 30);
    ASSERT_EQ(printed.size(), QSize(255, 330));
    EXPECT_EQ(Reddish(printed) == 0, black);
    if (!black) continue;
    if (const char* keep = std::getenv("QV_KEEP_PRINT_PDF"))
      fs::copy_file(pdf, keep, fs::copy_options::overwrite_existing);
    // The printed page is the page the view draws: the same ink in the same
    // places, allowing for edges drawn a pixel apart.
    doc.Editor()->SetSettings(nullptr);
    const QImage shown =
        RenderPage(*doc.Editor(), 2, {0, 0}, ScaleFactor(30, 300)).convertToFormat(QImage::Format_RGB32);
    doc.Editor()->SetSettings(&coloured);
    ASSERT_EQ(shown.size(), printed.size());
    int differ = 0, ink = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x) {
        const bool a = qGray(shown.pixel(x, y)) < 128, b = qGray(printed.pixel(x, y)) < 128;
        ink += a;
        differ += a != b;
      }
    EXPECT_GT(ink, 1000);
    EXPECT_LT(differ, ink / 5) << "of " << ink;
  }
  doc.Editor()->SetSettings(nullptr);
  fs::remove_all(dir);
}

TEST_F(ScoreViewTest, ScoreOfSeveralSectionsPrintsTheChosenPart) {
  // A second section, a copy of the first.
  ScoreStore* aux = doc.BeginStoreEdit();
  ASSERT_NE(aux, nullptr);
  StoResetCursor(aux, 3);
  StoResetCursor(aux, 0);
  ASSERT_TRUE(StoSeekSection(aux, 3, 0) && StoSeekSection(aux, 0, 0));
  ASSERT_TRUE(StoCopySectionTree(doc.Header(), aux, aux));
  ASSERT_EQ(doc.CommitStoreEdit(), StoreEditResult::kCommitted);
  ASSERT_TRUE(AddPages(1));
  ASSERT_EQ(view->Layout().pages.size(), 3u);  // two pages in section 0, one in section 1
  const fs::path dir = fs::temp_directory_path() / ("scoredoc_parts_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct Case {
    std::optional<PrintChoice> choice;
    bool printed;
    int pages;
  };
  const Case cases[] = {
      {PrintChoice::kCurrentSection, true, 2}, {PrintChoice::kAllSections, true, 3}, {std::nullopt, false, 0}};
  int asked = 0, n = 0;
  for (const Case& c : cases) {
    view->SetPrintChoiceAsker([&] {
      ++asked;
      return c.choice;
    });
    CPrintInfo info;
    info.m_bDirect = TRUE;
    info.m_outputFile = (dir / ("part" + std::to_string(n++) + ".pdf")).string();
    EXPECT_EQ(qv::ui::PrintView(*view, info), c.printed ? TRUE : FALSE);
    if (c.printed) {
      EXPECT_EQ(gdi::PdfPageSizes(info.m_outputFile).size(), static_cast<std::size_t>(c.pages));
    }
  }
  EXPECT_EQ(asked, 3);
  fs::remove_all(dir);
}

// With the application's ask-for-driver flag the driver is asked for before
// printing: the program's own prints each page as one bitmap, the system's as
// vectors; "Do not show again" clears the flag.
TEST_F(ScoreViewTest, ThePrintDriverIsAskedForWhenTheSettingsSaySo) {
  const fs::path dir = fs::temp_directory_path() / ("scoredoc_driver_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  bool askFlag = false;
  SetPrintDriverOption({[&] { return askFlag; }, [&](bool on) { askFlag = on; }});
  const auto holdsImage = [](const fs::path& pdf) {
    std::ifstream in(pdf, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.find("/Subtype /Image") != std::string::npos;
  };
  struct Case {
    const char* name;
    bool flag;
    std::optional<PrintDriverAnswer> answer;
    bool asked, printed, image, flagAfter;
  };
  const Case cases[] = {
      {"not asked", false, PrintDriverAnswer{PrintDriver::kProgram, false}, false, true, false, false},
      {"program's driver", true, PrintDriverAnswer{PrintDriver::kProgram, false}, true, true, true, true},
      {"system's driver", true, PrintDriverAnswer{PrintDriver::kSystem, false}, true, true, false, true},
      {"cancelled", true, std::nullopt, true, false, false, true},
      {"do not show again", true, PrintDriverAnswer{PrintDriver::kProgram, true}, true, true, true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    askFlag = c.flag;
    bool asked = false;
    view->SetPrintDriverAsker([&] {
      asked = true;
      return c.answer;
    });
    CPrintInfo info;
    info.m_bDirect = TRUE;
    info.m_outputFile = (dir / ("driver" + std::to_string(n++) + ".pdf")).string();
    EXPECT_EQ(qv::ui::PrintView(*view, info), c.printed ? TRUE : FALSE);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(askFlag, c.flagAfter);
    if (c.printed) {
      EXPECT_EQ(holdsImage(info.m_outputFile), c.image);
    }
  }
  SetPrintDriverOption({});
  fs::remove_all(dir);
}

// After Select All the page on screen is in the selection's colour; on
// paper, as vectors or as the program's bitmap, it is the music alone.
TEST_F(ScoreViewTest, ASelectionIsShownOnScreenButNeverPrinted) {
  view->SendMessage(WM_COMMAND, kCmdSelectAll, 0);
  view->UpdateWindow();
  EXPECT_GT(Magenta(Shot()), 100) << "the selection shows on screen";
  const fs::path dir = fs::temp_directory_path() / ("scoredoc_selection_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  SetPrintDriverOption({[] { return true; }, [](bool) {}});
  for (const PrintDriver driver : {PrintDriver::kSystem, PrintDriver::kProgram}) {
    SCOPED_TRACE(driver == PrintDriver::kSystem ? "vectors" : "bitmap");
    view->SetPrintDriverAsker([driver] { return PrintDriverAnswer{driver, false}; });
    CPrintInfo info;
    info.m_bDirect = TRUE;
    info.m_outputFile = (dir / (driver == PrintDriver::kSystem ? "vectors.pdf" : "bitmap.pdf")).string();
    ASSERT_TRUE(qv::ui::PrintView(*view, info));
    const QImage printed = PdfPage(info.m_outputFile, 1, 60);
    ASSERT_FALSE(printed.isNull());
    EXPECT_GT(Ink(printed), 500) << "the music is printed";
    EXPECT_EQ(Magenta(printed), 0);
  }
  SetPrintDriverOption({});
  fs::remove_all(dir);
}

TEST_F(ScoreViewTest, GoToShowsThePageOrTheSystemOfAMeasure) {
  // A page with barlines, its systems repeated over several pages.
  ASSERT_TRUE(doc.OnOpenDocument((fs::path(QV_SCORE_FIXTURE).parent_path() / "signatures.enf").c_str()));
  ASSERT_TRUE(scoredoc::test::GrowToSystems(doc, 40));
  ASSERT_EQ(StoRenumberMeasures(doc.Store(), 0) >= 0, true);
  doc.UpdateAllViews(nullptr);
  const std::vector<int> perPage = scoredoc::test::SystemsPerPage(doc.Store());
  ASSERT_GE(perPage.size(), 3u);
  // The sample of numbered measures over several pages, written when asked:
  //   QV_WRITE_MEASURES_SAMPLE=$PWD/scoredoc/tests/data/measures.enf
  //   build/bin/scoredoc_tests --gtest_filter='*GoToShows*'
  if (const char* sample = std::getenv("QV_WRITE_MEASURES_SAMPLE")) {
    ASSERT_TRUE(doc.OnSaveDocument(sample));
  }
  view->SetLayoutMode(PageLayoutMode::kVertical);
  const auto [first, last] = view->MeasureRange();
  ASSERT_GT(last, first);
  CRect client;
  view->GetClientRect(&client);
  auto inSight = [&](const PlacedPage& page) {
    const int y = view->GetScrollPosition().y;
    return y < page.rect.bottom && y + client.Height() > page.rect.top;
  };

  // The last measure stands on the last page.
  EXPECT_TRUE(view->ShowMeasure(last));
  EXPECT_EQ(view->CurrentPage(), (PageKey{0, static_cast<int>(perPage.size()) - 1}));
  EXPECT_TRUE(inSight(view->Layout().pages.back()));
  // A page by its number, from 1: its top in sight.
  EXPECT_TRUE(view->ShowPageNumber(2));
  EXPECT_EQ(view->CurrentPage(), (PageKey{0, 1}));
  EXPECT_NEAR(view->GetScrollPosition().y, view->Layout().pages[1].rect.top, 10);
  // Numbers outside the score leave the view where it was.
  for (int page : {0, static_cast<int>(perPage.size()) + 1}) EXPECT_FALSE(view->ShowPageNumber(page));
  EXPECT_FALSE(view->ShowMeasure(last + 1));
  EXPECT_FALSE(view->ShowMeasure(first - 1));
  EXPECT_EQ(view->CurrentPage(), (PageKey{0, 1}));

  // Numbers as shown: a starting measure of 101 moves them all.
  doc.SetStartingMeasure(101);
  EXPECT_EQ(view->MeasureRange(), std::make_pair(first + 100, last + 100));
  EXPECT_TRUE(view->ShowMeasure(first + 100));
  EXPECT_EQ(view->CurrentPage(), (PageKey{0, 0}));

  // The View > Go To command: the dialog's limits are the score's, its
  // answer scrolls the view.
  std::array<int, 3> shownHighest{};
  qv::test::WhenModalShown<CGoToDlg>([&](CGoToDlg* dlg) {
    shownHighest = dlg->m_highest;
    dlg->CheckRadioButton(CGoToDlg::kSection, CGoToDlg::kMeasure, CGoToDlg::kMeasure);
    dlg->SetDlgItemInt(CGoToDlg::kNumber, 99999);  // clamped to the last measure
    dlg->OnOK();
  });
  view->SendMessage(WM_COMMAND, kCmdGoTo, 0);
  EXPECT_EQ(shownHighest[CGoToDlg::kModePage], static_cast<int>(perPage.size()));
  EXPECT_EQ(shownHighest[CGoToDlg::kModeMeasure], last + 100);
  EXPECT_EQ(view->CurrentPage(), (PageKey{0, static_cast<int>(perPage.size()) - 1}));
}

TEST(PrintResolution, PagesLargerThanThePaperAreMadeSmaller) {
  struct Case {
    int dpi, units, pageW, pageH, paperW, paperH, want;
  };
  const Case cases[] = {
      {600, 300, 2550, 3300, 5100, 6600, 600},  // fits exactly
      {600, 300, 2550, 3300, 4960, 7016, 583},  // Letter onto A4: narrower paper
      {600, 300, 3300, 2550, 4960, 7016, 450},  // landscape page on portrait paper
      {600, 0, 2550, 3300, 100, 100, 600},      // no units: left alone
      {600, 300, 30000, 30000, 10, 10, 1},      // never below 1
  };
  for (const Case& c : cases)
    EXPECT_EQ(FitResolution(c.dpi, c.units, c.pageW, c.pageH, c.paperW, c.paperH), c.want)
        << c.pageW << " " << c.paperW;
}

// In Edit Shape mode the page shows the hairpins' shape handles: the same
// page drawn in Insert mode and in Edit Shape mode differs around them.
TEST(ScorePages, HairpinHandlesShowInEditShapeMode) {
  qv::gdi::RegisterFontFile(QV_MUSIC_FONT_FILE);
  CScoreDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument(QV_SCORE_FIXTURE));
  ScoreStore* store = doc.Store();
  doc.Editor()->Activate();
  StoResetCursor(store, 0);
  StoSeekSection(store, 0, 0), StoSeekPage(store, 0, 0), StoSeekSystem(store, 0, 0), StoSeekStaff(store, 0, 0);
  // Placed where the points say, not over chords.
  store->cursors[0].pSection[layout::kSectionOptions] |= 8;
  qv::gdi::Rect staff{};
  doc.Editor()->GetStaffRect(0, &staff);
  const Point16 ends[2] = {{static_cast<std::int16_t>(staff.left + 300), static_cast<std::int16_t>(staff.bottom + 60)},
                           {static_cast<std::int16_t>(staff.left + 900), static_cast<std::int16_t>(staff.bottom + 90)}};
  ASSERT_NE(StoInsertSpanningSymbol(store, ends, kTypeHairpin, 1, false, false, false), -1);
  namespace em = notation::edit_mode;
  notation::SymbolPaletteSet& palettes = notation::NotaPalettes();
  const std::uint32_t mode = palettes.Mode();
  const ScaleFactor scale(1, 2);
  palettes.SetFlagBits(em::kModeMask, em::kInsert);
  const QImage plain = RenderPage(*doc.Editor(), 0, {0, 0}, scale);
  palettes.SetFlagBits(em::kModeMask, em::kEditShape);
  const QImage shaped = RenderPage(*doc.Editor(), 0, {0, 0}, scale);
  palettes.SetFlagBits(em::kModeMask, mode & em::kModeMask);
  ASSERT_FALSE(plain.isNull());
  ASSERT_EQ(plain.size(), shaped.size());
  // Ink around the hairpin's point (its left end, halfway down): a line
  // passes there; a handle fills a square.
  StoResetCursor(store, 0);
  StoSeekSection(store, 0, 0), StoSeekPage(store, 0, 0), StoSeekSystem(store, 0, 0), StoSeekStaff(store, 0, 0);
  notation::StaffRecordView view(store, 0);
  int hairpin = -1;
  for (int off = 0; off >= 0 && hairpin < 0; off = view.Next(off))
    if (StoTagIs(view.At(off), kTagDyna)) hairpin = off;
  ASSERT_GE(hairpin, 0);
  const Rect16 box = GetRect(view.At(hairpin), record_field::kBox);
  const int px = scale.Scale(staff.left + box.left), py = scale.Scale(staff.top + (box.top + box.bottom) / 2);
  const auto ink = [&](const QImage& image) {
    int n = 0;
    for (int y = py - 2; y <= py + 2; ++y)
      for (int x = px - 2; x <= px + 2; ++x) n += (image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
    return n;
  };
  EXPECT_LT(ink(plain), 15);
  EXPECT_GE(ink(shaped), 20);
}

}  // namespace
