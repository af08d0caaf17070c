// What follows a scan: the Scan Done, Scan More and Next Page questions,
// and the Acquire command taking the pages to a score or to the editor.
#include "pagescan/scan_done.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "image/image_files.h"
#include "imagedoc/image_doc.h"
#include "notation/metrics/staff_access.h"
#include "pagescan/error_report.h"
#include "pagescan/tests/next_page_answers.h"
#include "platform/core/byte_order.h"
#include "platform/core/clipboard.h"
#include "platform/core/profile.h"
#include "platform/ui/controls.h"
#include "platform/ui/doc_template.h"
#include "platform/ui/tests/ui_test_util.h"
#include "score/store/records.h"
#include "score/store/store.h"
#include "score/store/walkers.h"
#include "scoredoc/page_image_files.h"
#include "scoredoc/score_commands.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_frame.h"
#include "scoredoc/score_view.h"
#include "tests/support/dialog_test_util.h"
#include "tests/support/file_dialog_answers.h"
#include "tests/support/file_size_limit.h"

namespace qv::pagescan {
namespace {

namespace fs = std::filesystem;
using test::ChooseInNextFileDialog;
using test::Click;

// A page file as the scanner would hand it over.
ScanOutcome ScannedPage(const char* file) {
  ScanOutcome out;
  RasterImageListPtr pages = ImgReadFile(file, false, nullptr);
  if (!pages || pages->count() != 1) return out;
  out.status = scan::kScanOk;
  out.images.push_back(std::move(pages->items().front()));
  return out;
}

ScanOutcome EngravedPage(const ScanSettings&, int, WorkerSignals*) { return ScannedPage(QV_ENGRAVED_PAGE); }

// Keeps the files the program would list under File's recent files.
class RecentListingApp : public CWinApp {
 public:
  void AddToRecentFileList(const std::string& path) override { recent.push_back(path); }
  std::vector<std::string> recent;
};

class ScanDoneTest : public test::MdiFixture<RecentListingApp, CMDIFrameWnd> {
 protected:
  void SetUp() override {
    MdiFixture::SetUp();
    app.AddDocTemplate(scoredoc::MakeScoreTemplate());
    ImageDocRegisterTemplate(app);
    dir = fs::temp_directory_path() / ("pagescan-done-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    targets.score = app.DocTemplates()[0].get();
    targets.image = app.DocTemplates()[1].get();
    targets.after = &after;
    targets.askSavePath = [this](const std::string&) { return (dir / "scanned.tif").string(); };
    after.askUnify = after.unify = after.showReport = false;
    settings.resolution = 300;
    settings.pages = 1;
  }
  void TearDown() override {
    MdiFixture::TearDown();
    // A test that kept its settings in `dir` must not write them into the
    // next test's folder of the same name.
    SetAppProfilePath({});
    fs::remove_all(dir);
  }
  std::size_t Documents(int which) { return app.DocTemplates()[static_cast<std::size_t>(which)]->Documents().size(); }
  fs::path dir;
  AfterRecognition after;
  ScanTargets targets;
  ScanSettings settings;
  test::MessageBoxRecorder boxes{IDNO};
  // A new score asks where it is saved: not here.
  std::optional<test::FileDialogsCancelled> notSaved{std::in_place};
};

TEST_F(ScanDoneTest, ScanDoneSendsThePagesToAScoreToTheEditorOrAway) {
  const struct {
    int answer;
    std::size_t scores, images;
  } cases[] = {{IDOK, 1, 0}, {kIdOpenInEditor, 0, 1}, {IDCANCEL, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    settings.multiple = false;
    test::WhenModalShown<CScanDlg>([](CScanDlg* d) { Click(d, kIdScan); });  // one page asked: the dialog ends
    test::WhenModalShown<CScanDoneDlg>([&](CScanDoneDlg* d) { Click(d, c.answer); });
    const std::size_t scores = Documents(0), images = Documents(1);
    CDocument* doc = AcquirePages(targets, settings, EngravedPage);
    EXPECT_EQ(Documents(0) - scores, c.scores);
    EXPECT_EQ(Documents(1) - images, c.images);
    EXPECT_EQ(doc != nullptr, c.scores + c.images > 0);
    if (auto* score = dynamic_cast<scoredoc::CScoreDocument*>(doc)) {
      ASSERT_TRUE(score->HasScore());
      EXPECT_EQ(StoGetPageCount(score->Store(), 0), 1);
      EXPECT_EQ(score->GetTitle(), "scanned");
      // The pages were saved where the user said.
      RasterImageListPtr saved = ImgReadFile(dir / "scanned.tif", false, nullptr);
      ASSERT_TRUE(saved);
      EXPECT_EQ(saved->count(), 1);
    }
  }
  EXPECT_TRUE(boxes.Texts().empty());
}

// The scanner's own settings: each page is followed by Scan More, and the
// second page goes into the same score as the first.
TEST_F(ScanDoneTest, ScanMoreTakesAnotherPageIntoTheSameScore) {
  settings.ownInterface = true;
  int scans = 0;
  const Acquirer counting = [&](const ScanSettings& s, int n, WorkerSignals* w) {
    ++scans;
    return EngravedPage(s, n, w);
  };
  test::WhenModalShown<CScanMoreDlg>([](CScanMoreDlg* d) {
    Click(d, kIdScanNextPage);
    test::WhenModalShown<CScanMoreDlg>([](CScanMoreDlg* again) { Click(again, IDOK); });
  });
  auto* score = dynamic_cast<scoredoc::CScoreDocument*>(AcquirePages(targets, settings, counting));
  ASSERT_NE(score, nullptr);
  EXPECT_EQ(scans, 2);
  EXPECT_EQ(StoGetPageCount(score->Store(), 0), 2);
  RasterImageListPtr saved = ImgReadFile(dir / "scanned.tif", false, nullptr);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->count(), 2);
  // Cancel drops the pages; a first scan that fails has none to keep.
  test::WhenModalShown<CScanMoreDlg>([](CScanMoreDlg* d) { Click(d, IDCANCEL); });
  EXPECT_EQ(AcquirePages(targets, settings, EngravedPage), nullptr);
  const Acquirer failing = [](const ScanSettings&, int, WorkerSignals*) {
    ScanOutcome out;
    out.status = scan::kScanFailed;
    out.error = "jammed";
    return out;
  };
  // The failure is reported in the Error Report, with the device's reason.
  ImgTakeMessages();
  std::string stack;
  test::WhenModalShown<CErrorReportDlg>([&](CErrorReportDlg* d) {
    stack = d->GetDlgItemText(kIdErrorStack);
    Click(d, IDCANCEL);
  });
  EXPECT_EQ(AcquirePages(targets, settings, failing), nullptr);
  EXPECT_NE(stack.find("jammed"), std::string::npos);
  EXPECT_TRUE(boxes.Texts().empty());
  EXPECT_EQ(Documents(0), 1u);
}

// A scan that fails after pages were taken keeps them: the failure and the
// pages kept are told, and Scan More offers them again.
TEST_F(ScanDoneTest, AFailedScanKeepsThePagesScannedBeforeIt) {
  settings.ownInterface = true;
  int scans = 0;
  const Acquirer secondFails = [&](const ScanSettings& s, int n, WorkerSignals* w) {
    if (++scans == 1) return EngravedPage(s, n, w);
    ScanOutcome out;
    out.status = scan::kScanFailed;
    out.error = "paper jam";
    return out;
  };
  std::string report;
  test::WhenModalShown<CScanMoreDlg>([&](CScanMoreDlg* d) {
    test::WhenModalShown<CErrorReportDlg>([&](CErrorReportDlg* r) {
      report = r->GetDlgItemText(kIdErrorStack);
      Click(r, IDCANCEL);
      test::WhenModalShown<CScanMoreDlg>([](CScanMoreDlg* again) { Click(again, kIdOpenInEditor); });
    });
    Click(d, kIdScanNextPage);
  });
  ImgTakeMessages();
  auto* image = dynamic_cast<CImageDoc*>(AcquirePages(targets, settings, secondFails));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(scans, 2);
  EXPECT_EQ(image->Pages().Count(), 1);
  EXPECT_NE(report.find("paper jam"), std::string::npos);
  ASSERT_EQ(boxes.Count(), 1);
  EXPECT_NE(boxes.Texts()[0].find("1 page(s) scanned before it are kept"), std::string::npos) << boxes.Texts()[0];
}

// Save As and Begin Recognition onto a file that cannot be written (a full
// disk, a folder gone with its stick): the old file keeps what it held, the
// user is told why, and the pages come back to the question.
TEST_F(ScanDoneTest, ASaveThatFailsKeepsTheOldFileAndThePages) {
  const struct {
    const char* name;
    bool diskFull;
    fs::path target;
    int cause;
  } cases[] = {{"disk full", true, "scanned.tif", EFBIG}, {"folder gone", false, "gone/scanned.tif", ENOENT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = dir / c.target;
    std::ofstream(dir / "scanned.tif", std::ios::binary) << "precious";
    std::optional<test::FileSizeLimit> full;
    targets.askSavePath = [&](const std::string&) {
      if (c.diskFull) full.emplace(4096);
      return target.string();
    };
    settings.multiple = false;
    int asked = 0;
    test::WhenModalShown<CScanDlg>([](CScanDlg* d) { Click(d, kIdScan); });
    test::WhenModalShown<CScanDoneDlg>([&](CScanDoneDlg* d) {
      ++asked;
      test::WhenModalShown<CScanDoneDlg>([&](CScanDoneDlg* again) {
        full.reset();
        ++asked;
        Click(again, kIdOpenInEditor);
      });
      Click(d, IDOK);
    });
    const std::size_t scores = Documents(0), texts = boxes.Texts().size();
    auto* image = dynamic_cast<CImageDoc*>(AcquirePages(targets, settings, EngravedPage));
    full.reset();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(Documents(0), scores);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Pages().Count(), 1);
    std::ifstream old(dir / "scanned.tif", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "precious");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);  // no half-written file beside it
    ASSERT_EQ(boxes.Texts().size(), texts + 1);
    EXPECT_NE(boxes.Texts().back().find(std::strerror(c.cause)), std::string::npos) << boxes.Texts().back();
  }
}

// Save As and Begin Recognition after two pages: both go into one TIFF of
// the type chosen in the save dialog.
TEST_F(ScanDoneTest, ScannedPagesGoIntoOneTiffOfTheTypeChosen) {
  settings.ownInterface = true;
  targets.askSavePath = nullptr;  // the save dialog itself
  constexpr int kUncompressedType = 0;
  std::string openedOn;
  test::WhenModalShown<CScanMoreDlg>([&](CScanMoreDlg* d) {
    test::WhenModalShown<CScanMoreDlg>([&](CScanMoreDlg* again) {
      ChooseInNextFileDialog(dir / "pages.tif", &openedOn, kUncompressedType);
      Click(again, IDOK);
    });
    Click(d, kIdScanNextPage);
  });
  auto* score = dynamic_cast<scoredoc::CScoreDocument*>(AcquirePages(targets, settings, EngravedPage));
  ASSERT_NE(score, nullptr);
  EXPECT_EQ(StoGetPageCount(score->Store(), 0), 2);
  EXPECT_EQ(boxes.Count(), 0);
  std::uint16_t compression = 0;
  RasterImageListPtr saved = ImgReadFile(dir / "pages.tif", false, &compression);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->count(), 2);
  EXPECT_EQ(compression, kTiffCompressionNone);
  EXPECT_EQ(openedOn, "Tiff CCITT G4 (*.tif)");
}

// The scanned pages' save dialog opens in the folder pages were last saved
// in, and the folder chosen is where the next pages go.
TEST_F(ScanDoneTest, ScannedPagesAreSavedWhereThePagesBeforeWent) {
  settings.multiple = false;
  targets.askSavePath = nullptr;  // the save dialog itself
  notSaved.reset();               // answered below; the new score's then cancelled
  std::string folder = dir.string();
  ImageDocUseSettings({nullptr, 0, &folder});
  const fs::path other = dir / "other";
  fs::create_directories(other);
  std::string opened, startedOn;
  QStringList types;
  std::function<void(int)> answer = [&](int tries) {
    QTimer::singleShot(5, [&, tries] {
      auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (d == nullptr || !d->isVisible()) {
        if (tries > 0) answer(tries - 1);
        return;
      }
      types = d->nameFilters();
      startedOn = d->selectedNameFilter().toStdString();
      opened = fs::path(d->directory().absolutePath().toStdString()).lexically_normal().string();
      d->setDirectory(QString::fromStdString(other.string()));
      d->selectFile(QString::fromStdString((other / "pages.tif").string()));
      static_cast<QDialog*>(d)->accept();
      notSaved.emplace();
    });
  };
  answer(500);
  test::WhenModalShown<CScanDlg>([](CScanDlg* d) { Click(d, kIdScan); });
  test::WhenModalShown<CScanDoneDlg>([](CScanDoneDlg* d) { Click(d, IDOK); });
  EXPECT_NE(AcquirePages(targets, settings, EngravedPage), nullptr);
  ImageDocUseSettings({});
  EXPECT_EQ(opened, dir.lexically_normal().string());
  EXPECT_TRUE(fs::exists(other / "pages.tif"));
  EXPECT_EQ(fs::path(folder), other);
  EXPECT_EQ(app.recent, std::vector<std::string>{(other / "pages.tif").string()});
  // Uncompressed or G4 TIFF are offered, and G4 is what an unchanged choice writes.
  EXPECT_EQ(types, (QStringList{"Tiff Uncompressed (*.tif)", "Tiff CCITT G4 (*.tif)"}));
  EXPECT_EQ(startedOn, "Tiff CCITT G4 (*.tif)");
  std::uint16_t compression = 0;
  EXPECT_NE(ImgReadFile(other / "pages.tif", false, &compression), nullptr);
  EXPECT_EQ(compression, kTiffCompressionG4);
}

// Pages scanned with a score in front that was recognised from scans go
// into that score as a part of their own, keeping their image file; Edit >
// Undo takes them all away again. A run that recognises nothing
// says so and leaves the score as it was, and a score not made from scans
// gets a window of its own.
TEST_F(ScanDoneTest, PagesScannedOverARecognisedScoreAreAppendedToIt) {
  settings.multiple = false;  // one page a scan
  const auto scan = [&](const char* file, const Acquirer& acquire) {
    targets.askSavePath = [this, file](const std::string&) { return (dir / file).string(); };
    test::WhenModalShown<CScanDlg>([](CScanDlg* d) { Click(d, kIdScan); });
    test::WhenModalShown<CScanDoneDlg>([](CScanDoneDlg* d) { Click(d, IDOK); });
    return AcquirePages(targets, settings, acquire);
  };
  auto* score = dynamic_cast<scoredoc::CScoreDocument*>(scan("first.tif", EngravedPage));
  ASSERT_NE(score, nullptr);
  ASSERT_FALSE(score->Views().empty());
  score->SetModifiedFlag(FALSE);
  const std::vector<std::uint8_t> before = score->File().WriteEnfBytes();
  ASSERT_FALSE(before.empty());
  const int sections = StoGetSectionCount(score->Store());
  const auto runs = [] { return Get16(scoredoc::DocumentOptions().data(), kDocRecognitionRuns); };
  const int runsBefore = runs();

  const Acquirer marks = [](const ScanSettings&, int, WorkerSignals*) { return ScannedPage(QV_MARKS_PAGE); };
  EXPECT_EQ(scan("second.tif", marks), score);
  EXPECT_EQ(Documents(0), 1u);
  EXPECT_TRUE(boxes.Texts().empty());
  ASSERT_EQ(StoGetSectionCount(score->Store()), sections + 1);
  EXPECT_TRUE(score->IsModified());
  EXPECT_EQ(runs(), runsBefore + 1);
  std::vector<scoredoc::ImageAssociation> pages;
  scoredoc::ListImageAssociations(*score, &pages);
  ASSERT_FALSE(pages.empty());
  EXPECT_EQ(pages.front().path, (dir / "first.tif").string());
  EXPECT_EQ(pages.back().path, (dir / "second.tif").string());
  EXPECT_EQ(pages.back().imageNumber, 1);
  EXPECT_EQ(pages.back().section, sections);
  // The appended part holds what was recognised.
  int records = 0;
  StoForEachStaff(
      score->Store(), 3,
      [&](const StoPlace&) { records += Get16(score->Store()->cursors[3].pStaff, layout::kStaffRecordBytes); },
      sections);
  StoResetCursor(score->Store(), 3);
  EXPECT_GT(records, 0);

  // Edit > Undo in the score's window.
  main->SendMessage(WM_COMMAND, scoredoc::kCmdUndo);
  EXPECT_EQ(StoGetSectionCount(score->Store()), sections);
  EXPECT_EQ(score->File().WriteEnfBytes(), before);

  // A blank page makes nothing: one message, the score untouched.
  const Acquirer blank = [](const ScanSettings&, int, WorkerSignals*) {
    ScanOutcome out;
    RasterImagePtr page = ImgCreate(3300, 2550);
    if (!page) return out;
    ImgSetXDpi(page.get(), 300);
    ImgSetYDpi(page.get(), 300);
    out.status = scan::kScanOk;
    out.images.push_back(std::move(page));
    return out;
  };
  EXPECT_EQ(scan("blank.tif", blank), nullptr);
  // The page's own failure was put to the user first.
  ASSERT_EQ(boxes.Count(), 2);
  EXPECT_EQ(boxes.Texts().back(), "Recognition failed or canceled");
  EXPECT_EQ(runs(), runsBefore + 1);
  EXPECT_EQ(Documents(0), 1u);
  EXPECT_EQ(score->File().WriteEnfBytes(), before);

  // A score that was not recognised from scans is left alone.
  auto* other = dynamic_cast<scoredoc::CScoreDocument*>(targets.score->OpenDocumentFile(QV_THREE_PAGES_SCORE));
  ASSERT_NE(other, nullptr);
  ASSERT_FALSE(scoredoc::HoldsScannedPages(*other));
  auto* made = dynamic_cast<scoredoc::CScoreDocument*>(scan("third.tif", EngravedPage));
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made, other);
  EXPECT_NE(made, score);
}

// Asked to, the Recognition Options dialog comes once the pages are saved:
// Cancel there leaves the saved pages unrecognised and the score in front
// as it was, without a message.
TEST_F(ScanDoneTest, TheRecognitionOptionsComeBeforeTheSavedPagesAreRecognised) {
  settings.multiple = false;
  after.chooseOptions = true;
  const auto scan = [&](const char* file, int answer) {
    targets.askSavePath = [this, file](const std::string&) { return (dir / file).string(); };
    test::WhenModalShown<CScanDlg>([](CScanDlg* d) { Click(d, kIdScan); });
    test::WhenModalShown<CScanDoneDlg>([](CScanDoneDlg* d) { Click(d, IDOK); });
    test::WhenShown([answer](CRecognitionOptionsDlg& d) { Click(d, answer); });
    return dynamic_cast<scoredoc::CScoreDocument*>(AcquirePages(targets, settings, EngravedPage));
  };
  EXPECT_EQ(scan("cancelled.tif", IDCANCEL), nullptr);
  EXPECT_EQ(Documents(0), 0u);
  EXPECT_TRUE(fs::exists(dir / "cancelled.tif"));
  scoredoc::CScoreDocument* score = scan("first.tif", IDOK);
  ASSERT_NE(score, nullptr);
  const std::vector<std::uint8_t> before = score->File().WriteEnfBytes();
  EXPECT_EQ(scan("second.tif", IDCANCEL), nullptr);
  EXPECT_EQ(score->File().WriteEnfBytes(), before);
  EXPECT_EQ(scan("third.tif", IDOK), score);
  EXPECT_EQ(StoGetSectionCount(score->Store()), 2);
  EXPECT_EQ(Documents(0), 1u);
  EXPECT_TRUE(boxes.Texts().empty());
}

// The ids that join a score's records into objects (beams, ties, slurs)
// by section.
std::vector<std::set<int>> ObjectIdsBySection(ScoreStore* store) {
  std::vector<std::set<int>> ids(static_cast<std::size_t>(StoGetSectionCount(store)));
  StoForEachStaff(store, 3, [&](const StoPlace& at) {
    notation::StaffRecordView staff(store, 3);
    for (int off = 0; off >= 0; off = staff.Next(off)) {
      const std::uint8_t* r = staff.At(off);
      if (r == nullptr) break;
      if (StoCarriesObjectId(r) && Get16(r, record_field::kLinkId) != 0)
        ids[static_cast<std::size_t>(at.section)].insert(Get16(r, record_field::kLinkId));
    }
  });
  StoResetCursor(store, 3);
  return ids;
}

// Pages scanned into a recognised score saved and opened again (the ids
// counted afresh, as in a new session) get ids of their own: selecting an
// object of the new pages must not take one of the old pages along. The
// appended score saved and opened again is the score it was; Redo brings
// the pages back as they were.
TEST_F(ScanDoneTest, PagesAppendedToAReopenedScoreKeepTheirObjectsApart) {
  settings.multiple = false;
  const auto scan = [&](const char* file) {
    targets.askSavePath = [this, file](const std::string&) { return (dir / file).string(); };
    test::WhenModalShown<CScanDlg>([](CScanDlg* d) { Click(d, kIdScan); });
    test::WhenModalShown<CScanDoneDlg>([](CScanDoneDlg* d) { Click(d, IDOK); });
    const Acquirer beams = [](const ScanSettings&, int, WorkerSignals*) {
      return ScannedPage(QV_PAGES_DIR "/beams-300.tif");
    };
    return dynamic_cast<scoredoc::CScoreDocument*>(AcquirePages(targets, settings, beams));
  };
  scoredoc::CScoreDocument* score = scan("first.tif");
  ASSERT_NE(score, nullptr);
  const std::string saved = (dir / "first.enf").string();
  ASSERT_TRUE(score->OnSaveDocument(saved.c_str()));
  score->OnCloseDocument();
  StoSetObjectIdCounter(1);
  score = dynamic_cast<scoredoc::CScoreDocument*>(targets.score->OpenDocumentFile(saved.c_str()));
  ASSERT_NE(score, nullptr);
  ASSERT_FALSE(ObjectIdsBySection(score->Store()).front().empty());

  ASSERT_EQ(scan("second.tif"), score);
  const std::vector<std::set<int>> ids = ObjectIdsBySection(score->Store());
  ASSERT_EQ(ids.size(), 2u);
  ASSERT_FALSE(ids[1].empty());
  for (int id : ids[1]) EXPECT_EQ(ids[0].count(id), 0u) << id;
  // The same page: as many objects as the first, each still whole.
  EXPECT_EQ(ids[1].size(), ids[0].size());

  const std::vector<std::uint8_t> appended = score->File().WriteEnfBytes();
  main->SendMessage(WM_COMMAND, scoredoc::kCmdUndo);
  main->SendMessage(WM_COMMAND, scoredoc::kCmdRedo);
  EXPECT_EQ(score->File().WriteEnfBytes(), appended);
  const std::string both = (dir / "both.enf").string();
  ASSERT_TRUE(score->OnSaveDocument(both.c_str()));
  score->OnCloseDocument();
  score = dynamic_cast<scoredoc::CScoreDocument*>(targets.score->OpenDocumentFile(both.c_str()));
  ASSERT_NE(score, nullptr);
  EXPECT_EQ(score->File().WriteEnfBytes(), appended);
  EXPECT_TRUE(boxes.Texts().empty());
}

// The Error Report lists the image library's messages; its buttons save,
// copy and clear them.
TEST_F(ScanDoneTest, TheErrorReportSavesCopiesAndClearsTheLog) {
  ImgTakeMessages();
  EXPECT_EQ(ImgShowErrorReport(0), 0);  // success: no report
  ImgError("Acquire", "%s", "The scanner failed: cover open");
  ImgLog("Invert", 1, "Image type not handled");
  const std::string expected =
      "[1] The scanner failed: cover open (0)\r\nAcquire\r\n[2] Image type not handled (1)\r\nInvert\r\n";
  EXPECT_EQ(ErrorStackText(ImgPeekMessages()), expected);
  std::string shown, cleared;
  test::WhenModalShown<CErrorReportDlg>([&](CErrorReportDlg* d) {
    shown = d->GetDlgItemText(kIdErrorStack);
    EXPECT_TRUE(d->SaveLog((dir / "log.txt").string()));
    EXPECT_FALSE(d->SaveLog((dir / "missing" / "log.txt").string()));
    // A log that cannot be written whole leaves the file it would replace.
    std::ofstream(dir / "old.txt") << "kept";
    std::string reason;
    {
      test::FileSizeLimit full(16);
      EXPECT_FALSE(d->SaveLog((dir / "old.txt").string(), &reason));
    }
    EXPECT_NE(reason.find(std::strerror(EFBIG)), std::string::npos) << reason;
    std::ifstream old(dir / "old.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "kept");
    Click(d, kIdLogToClipboard);
    Click(d, kIdClearLog);
    cleared = d->GetDlgItemText(kIdErrorStack);
    Click(d, IDCANCEL);
  });
  EXPECT_EQ(ImgShowErrorReport(-1), 1);
  EXPECT_NE(shown.find("cover open"), std::string::npos);
  EXPECT_TRUE(cleared.empty());
  EXPECT_TRUE(ImgPeekMessages().empty());
  std::ifstream saved(dir / "log.txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), expected);
  const auto copied = AppClipboard().GetData("CF_TEXT");
  ASSERT_TRUE(copied);
  EXPECT_NE(std::string(copied->begin(), copied->end()).find("cover open"), std::string::npos);
}

// Next Page after each page on the bed: Next Page waits for Scan, Finish
// ends the dialog with the pages, Cancel drops the series' pages and stays.
TEST_F(ScanDoneTest, NextPageGoesOnFinishesOrDropsTheSeries) {
  for (int answer : {IDOK, int{kIdFinishSeries}, IDCANCEL}) {
    SCOPED_TRACE(answer);
    NextPageAnswers next{IDOK};
    std::size_t pagesAfterAnswer = 0;
    bool stillOpen = false;
    test::WhenModalShown<CScanDlg>([&](CScanDlg* d) {
      Click(d, kIdScan);
      next.button = answer;
      Click(d, kIdScan);
      stillOpen = d->GetWidget()->isVisible();
      pagesAfterAnswer = d->Pages().size();
      if (stillOpen) Click(d, IDCANCEL);
    });
    CScanDlg dialog;
    dialog.devices = {scan::Device{"fake:0", "Fake", "Scanner", "flatbed"}};
    dialog.acquire = EngravedPage;
    dialog.settings.resolution = 300;
    const auto result = dialog.DoModal();
    EXPECT_EQ(next.counts, (std::vector<int>{1, 2}));
    EXPECT_EQ(stillOpen, answer != kIdFinishSeries);
    EXPECT_EQ(result, answer == kIdFinishSeries ? IDOK : IDCANCEL);
    EXPECT_EQ(pagesAfterAnswer, answer == IDCANCEL ? 0u : 2u);
  }
}

// Select Scanner: the scanner chosen is kept and is the one Acquire uses;
// Cancel keeps the old choice; with none found OK cannot be pressed.
TEST_F(ScanDoneTest, SelectScannerKeepsTheChoiceForAcquire) {
  SetAppProfilePath(dir / "profile.ini");
  const std::vector<scan::Device> two = {{"fake:0", "Fake", "Flatbed", "flatbed"},
                                         {"fake:1", "Fake", "Feeder", "sheetfed"}};
  const struct {
    int pick, button;
    std::string kept;
  } cases[] = {{1, IDOK, "fake:1"}, {0, IDCANCEL, "fake:1"}, {0, IDOK, "fake:0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kept);
    test::WhenModalShown<CSelectScannerDlg>([&](CSelectScannerDlg* d) {
      auto* list = dynamic_cast<CListBox*>(d->GetDlgItem(kIdScannerList));
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(list->GetCount(), 2);
      EXPECT_EQ(list->GetText(1), "Fake Feeder (fake:1)");
      list->SetCurSel(c.pick);
      Click(d, c.button);
    });
    EXPECT_EQ(ScanSelectSource(nullptr, two), 0);
    EXPECT_EQ(ChosenScanner(), c.kept);
  }
  bool okEnabled = true;
  test::WhenModalShown<CSelectScannerDlg>([&](CSelectScannerDlg* d) {
    okEnabled = d->GetDlgItem(IDOK)->IsWindowEnabled() != FALSE;
    Click(d, IDCANCEL);
  });
  CSelectScannerDlg none({}, "fake:0");
  none.DoModal();
  EXPECT_FALSE(okEnabled);

  KeepChosenScanner("fake:1");
  settings.ownInterface = true;
  std::string used;
  const Acquirer noting = [&](const ScanSettings& s, int n, WorkerSignals* w) {
    used = s.device;
    return EngravedPage(s, n, w);
  };
  test::WhenModalShown<CScanMoreDlg>([](CScanMoreDlg* d) { Click(d, IDCANCEL); });
  AcquirePages(targets, settings, noting);
  EXPECT_EQ(used, "fake:1");
}

}  // namespace
}  // namespace qv::pagescan
