// Recognising an open image document into a new score window, driven as the
// Recognize command drives it.
#include "pagescan/page_recognise.h"

#include <gtest/gtest.h>
#include <algorithm>

#include <QCoreApplication>

#include <QAbstractButton>
#include <QPushButton>
#include <QTimer>
#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>

#include "image/image_files.h"
#include "imagedoc/image_dialogs.h"
#include "imagedoc/image_doc.h"
#include "imagedoc/image_pages.h"
#include "notation/draw/drawn_boxes.h"
#include "notation/edit/score_editor.h"
#include "pagescan/image_associations.h"
#include "pagescan/recognition_pages.h"
#include "pagescan/tests/cancel_progress.h"
#include "pagescan/unify_dialogs.h"
#include "pagescan/worker_progress.h"
#include "platform/dialogs/progress_dlg.h"
#include "platform/gdi/fonts.h"
#include "platform/gdi/recording_dc.h"
#include "platform/ui/doc_template.h"
#include "platform/ui/tests/ui_test_util.h"
#include "recognition/options.h"
#include "score/objects/enf_document.h"
#include "score/store/blocks.h"
#include "score/store/cursors.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/store.h"
#include "score/store/voices.h"
#include "scoredoc/score_commands.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_frame.h"
#include "scoredoc/score_play.h"
#include "scoredoc/score_view.h"
#include "scoredoc/view_dialogs.h"
#include "tests/support/file_dialog_answers.h"

namespace qv::pagescan {
namespace {

namespace fs = std::filesystem;

using test::CancelProgressSoon;
using test::UntilCancelled;

// Opens an image file with the image template, a score with the score's,
// as the program does.
class RecogniseApp : public CWinApp {
 public:
  CDocument* OpenDocumentFile(const std::string& path) override {
    const bool image = fs::path(path).extension() == ".tif";
    return DocTemplates()[image ? 1 : 0]->OpenDocumentFile(path.c_str());
  }
};

class RecogniseTest : public test::MdiFixture<RecogniseApp, CMDIFrameWnd> {
 protected:
  void SetUp() override {
    MdiFixture::SetUp();
    app.AddDocTemplate(scoredoc::MakeScoreTemplate());
    ImageDocRegisterTemplate(app);
    dir = fs::temp_directory_path() / ("pagescan-rec-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    MdiFixture::TearDown();
    fs::remove_all(dir);
  }
  CDocTemplate& ScoreTemplate() { return *app.DocTemplates()[0]; }
  std::size_t ScoreDocuments() { return ScoreTemplate().Documents().size(); }
  CImageDoc* OpenImage(const fs::path& path) {
    return dynamic_cast<CImageDoc*>(app.DocTemplates()[1]->OpenDocumentFile(path.string().c_str()));
  }
  fs::path dir;
  // Closing asks about the unsaved score: its changes are let go.
  test::MessageBoxRecorder boxes{IDNO};
};

// The new score is shown whole, at 25 %, whatever zoom the last window
// had; its part is named after the page's file, whose whole path the page
// keeps.
TEST_F(RecogniseTest, AnEngravedPageOpensAScoreWindowWithItsSystemsAndStaves) {
  CImageDoc* image = OpenImage(QV_ENGRAVED_PAGE);
  ASSERT_NE(image, nullptr);
  constexpr int kZoom25 = 6, kZoom100 = 9;
  std::array<std::uint8_t, kImageViewBlockSize> zoomKept{};
  const ImageDocSettings old = ImageDocSettingsInUse();
  ImageDocSettings settings = old;
  settings.viewBlock = zoomKept.data();
  settings.viewSize = zoomKept.size();
  ImageDocUseSettings(settings);
  ImgKeepZoomIndex(kZoom100);
  CDocument* doc = RecogniseImageDocument(*image, ScoreTemplate());
  ImageDocUseSettings(old);
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(boxes.Texts().empty());
  auto* score = dynamic_cast<scoredoc::CScoreDocument*>(doc);
  ASSERT_NE(score, nullptr);
  ASSERT_TRUE(score->HasScore());
  EXPECT_EQ(StoGetPageCount(score->Store(), 0), 1);
  EXPECT_EQ(StoGetSystemCount(score->Store(), 0), 3);
  EXPECT_EQ(StoGetStaffCount(score->Store(), 0), 2);
  EXPECT_EQ(doc->GetTitle(), "piano-300");
  EXPECT_TRUE(doc->IsModified());  // in no file yet
  ScoreStore* store = score->Store();
  StoResetCursor(store, 3);
  ASSERT_TRUE(StoSeekSection(store, 3, 0));
  const std::uint8_t* part = store->cursors[3].pSection;
  EXPECT_STREQ(reinterpret_cast<const char*>(part + layout::kSectionName), "piano-300");
  EXPECT_STREQ(reinterpret_cast<const char*>(part + layout::kSectionLabel), "piano-300");
  ASSERT_TRUE(StoSeekPage(store, 3, 0));
  EXPECT_EQ(std::string(StoGetPageImagePath(store, 3)), QV_ENGRAVED_PAGE);
  StoResetCursor(store, 3);
  QCoreApplication::processEvents();
  for (CView* v : doc->Views()) {
    auto* view = dynamic_cast<scoredoc::CScoreView*>(v);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->ZoomIndex(), kZoom25) << view->IsImagePane();
  }
  // The notation, and the page's image above it.
  ASSERT_FALSE(doc->Views().empty());
  EXPECT_EQ(main->MDIGetActive(), doc->Views()[0]->GetParentFrame());
  // The image and the notation share the window's height evenly.
  auto* frame = dynamic_cast<scoredoc::CScoreFrame*>(doc->Views()[0]->GetParentFrame());
  ASSERT_NE(frame, nullptr);
  QCoreApplication::processEvents();
  ASSERT_EQ(frame->Splitter().GetRowCount(), 2);
  CRect imagePane, notationPane;
  frame->Splitter().GetPane(0, 0)->GetWindowRect(&imagePane);
  frame->Splitter().GetPane(1, 0)->GetWindowRect(&notationPane);
  EXPECT_GT(notationPane.Height(), 0);
  EXPECT_NEAR(imagePane.Height(), notationPane.Height(), notationPane.Height() / 4 + 2)
      << imagePane.Height() << " / " << notationPane.Height();
  // The image stays open and unchanged.
  EXPECT_EQ(image->Pages().Count(), 1);
  EXPECT_FALSE(image->IsModified());
}

// A recognised piano page shows its braces as the Bracketing menu's choice,
// and Edit > Bracketing > None takes them off the page.
TEST_F(RecogniseTest, TheBracketingMenuShowsTheRecognisedBraces) {
  gdi::RegisterFontFile(QV_MUSIC_FONT_FILE);
  CImageDoc* image = OpenImage(QV_ENGRAVED_PAGE);
  ASSERT_NE(image, nullptr);
  auto* score = dynamic_cast<scoredoc::CScoreDocument*>(RecogniseImageDocument(*image, ScoreTemplate()));
  ASSERT_NE(score, nullptr);
  const auto braces = [&] {
    std::vector<notation::DrawnBox> drawn;
    ScoreStore* store = score->Store();
    StoResetCursor(store, 0);
    EXPECT_TRUE(StoSeekSection(store, 0, 0) && StoSeekPage(store, 0, 0));
    gdi::RecordingDC dc(2550, 3300);
    score->Editor()->m_drawnBoxes = &drawn;
    score->Editor()->DrawPage(0, dc, ScaleFactor(1, 1));
    score->Editor()->m_drawnBoxes = nullptr;
    return std::count_if(drawn.begin(), drawn.end(),
                         [](const notation::DrawnBox& b) { return b.kind == notation::DrawnKind::kBrace; });
  };
  EXPECT_EQ(score->BracketingChoice(), scoredoc::kBracketGrandStaff);
  EXPECT_EQ(braces(), 3);  // one a system
  QAction* none = main->FindMenuAction(scoredoc::kBracketNone);
  ASSERT_NE(none, nullptr);
  none->trigger();
  QCoreApplication::processEvents();
  EXPECT_EQ(score->BracketingChoice(), scoredoc::kBracketNone);
  EXPECT_EQ(braces(), 0);
}

// After the run: the System Report counting the page's systems, turned off
// and sending the user to the page images; the unify question (No, never
// again) only for a score whose signatures change.
TEST_F(RecogniseTest, TheUnifyQuestionAndTheSystemReportFollowARun) {
  CImageDoc* image = OpenImage(QV_ENGRAVED_PAGE);
  ASSERT_NE(image, nullptr);
  AfterRecognition after;
  int imagesOpened = 0;
  after.openImages = [&] { ++imagesOpened; };
  std::vector<std::string> shown;
  auto answerUnify = [&] {
    test::WhenModalShown<CUnifyAfterRecognitionDlg>([&](CUnifyAfterRecognitionDlg* d) {
      shown.push_back("unify");
      qobject_cast<QAbstractButton*>(d->GetDlgItem(kIdUnifyNo)->GetWidget())->click();
      qobject_cast<QAbstractButton*>(d->GetDlgItem(kIdUnifyNotAgain)->GetWidget())->setChecked(true);
      qobject_cast<QAbstractButton*>(d->GetDlgItem(IDOK)->GetWidget())->click();
    });
  };
  test::WhenModalShown<CSystemReportDlg>([&](CSystemReportDlg* d) {
    shown.push_back("report");
    EXPECT_EQ(d->counts.systems, 3);
    EXPECT_EQ(d->counts.pages, 1);
    EXPECT_EQ(d->counts.largestParts, 2);
    EXPECT_EQ(d->counts.largestCount, 3);
    qobject_cast<QAbstractButton*>(d->GetDlgItem(kIdReportDoNotShow)->GetWidget())->setChecked(true);
    qobject_cast<QAbstractButton*>(d->GetDlgItem(kReportOpenImageEditor)->GetWidget())->click();
  });
  ASSERT_NE(RecogniseImageDocument(*image, ScoreTemplate(), &after), nullptr);
  EXPECT_EQ(shown, (std::vector<std::string>{"report"}));  // the piano page keeps its signatures
  EXPECT_TRUE(after.askUnify);
  EXPECT_FALSE(after.showReport);
  EXPECT_EQ(imagesOpened, 1);
  CImageDoc* changing = OpenImage(fs::path(QV_PAGES_DIR) / "accidentals-300.tif");
  ASSERT_NE(changing, nullptr);
  answerUnify();
  {
    // With the report turned off the user is asked where the score is
    // saved; Cancel leaves it unsaved.
    test::FileDialogsCancelled notSaved;
    CDocument* unsaved = RecogniseImageDocument(*changing, ScoreTemplate(), &after);
    ASSERT_NE(unsaved, nullptr);
    EXPECT_EQ(notSaved.Count(), 1);
    EXPECT_TRUE(unsaved->IsModified());
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"report", "unify"}));
  EXPECT_FALSE(after.askUnify);
  EXPECT_FALSE(after.unify);
  // Turned off, neither comes back; the score is saved where the user says.
  const fs::path saved = dir / "changing.enf";
  constexpr int kTriesWhileRecognising = 6000;  // 5 ms apart
  test::ChooseInNextFileDialog(saved, nullptr, 0, {}, kTriesWhileRecognising);
  CDocument* last = RecogniseImageDocument(*changing, ScoreTemplate(), &after);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(shown.size(), 2u);
  EXPECT_EQ(ScoreDocuments(), 3u);
  EXPECT_TRUE(fs::exists(saved));
  EXPECT_EQ(fs::path(last->GetPathName()), saved);
  EXPECT_FALSE(last->IsModified());
}

TEST(RecognisedSystems, EachPagesSystemsCountInPageOrder) {
  rec::RecJobResult job;
  job.systemStaves = {{4}, {4, 2}, {}, {1}};
  const std::vector<SystemFound> found = SystemsFound(job);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[2].staves, 2);
  EXPECT_EQ(found[2].page, 2);
  EXPECT_EQ(found[3].page, 4);
  const SystemCounts c = CountSystems(found, 4);
  EXPECT_EQ(c.largestCount, 2);
  EXPECT_EQ(c.smallestParts, 1);
  EXPECT_EQ(c.smallestPage, 4);
}

// Recognition installs the score edits link first, so the dynamics of a
// page recognised before any score window was open play at the document's
// levels: p softer than mf, mf softer than ff.
TEST_F(RecogniseTest, RecognisedDynamicsTakeTheDocumentsLevels) {
  scoredoc::InstallScoreEditsLink();
  RasterImageListPtr pages = ImgReadFile(QV_MARKS_PAGE, false, nullptr);
  ASSERT_NE(pages, nullptr);
  const RecognisedScore result = RecogniseToEnf(std::move(pages), "marks", nullptr);
  CEnfDocument file;
  ASSERT_EQ(file.ReadEnfBytes(result.enf), 1);
  ScoreStore* store = StoGetCurrentStore(file.Header());
  std::map<int, int> velocityOf;  // mark kind to velocity
  StoResetCursor(store, 0);
  ASSERT_TRUE(StoSeekSection(store, 0, 0) && StoSeekPage(store, 0, 0));
  for (int y = 0; StoSeekSystem(store, 0, y); ++y) {
    ASSERT_TRUE(StoSeekStaff(store, 0, 0));
    for (std::uint8_t* r = StoRewindStaff(store, 0); r; r = StoNextRecord(store, 0))
      if (StoTagIs(r, kTagDyns)) velocityOf[r[16]] = r[17];
    StoCloseStaff(store, 0);
    StoCloseSystem(store, 0);
  }
  constexpr int kPiano = 5, kMezzoForte = 7, kFortissimo = 9;
  ASSERT_TRUE(velocityOf.count(kPiano) && velocityOf.count(kMezzoForte) && velocityOf.count(kFortissimo));
  EXPECT_LT(velocityOf[kPiano], velocityOf[kMezzoForte]);
  EXPECT_LT(velocityOf[kMezzoForte], velocityOf[kFortissimo]);
}

// Only a score whose signatures change is offered for unifying.
TEST_F(RecogniseTest, OnlyScoresThatChangeSignaturesAreUnified) {
  auto changes = [](const fs::path& page) {
    RasterImageListPtr pages = ImgReadFile(page, false, nullptr);
    if (!pages) return -1;
    const RecognisedScore result = RecogniseToEnf(std::move(pages), "page", nullptr);
    return result.enf.empty() ? -1 : int{RecognisedScoreChangesSignatures(result.enf)};
  };
  EXPECT_EQ(changes(QV_ENGRAVED_PAGE), 0);
  EXPECT_EQ(changes(fs::path(QV_PAGES_DIR) / "accidentals-300.tif"), 1);  // D major, then C major
  EXPECT_FALSE(RecognisedScoreChangesSignatures({1, 2, 3}));
}

TEST_F(RecogniseTest, UnifyingKeepsTheRecognisedScoreWhole) {
  RasterImageListPtr pages = ImgReadFile(QV_ENGRAVED_PAGE, false, nullptr);
  ASSERT_NE(pages, nullptr);
  const RecognisedScore result = RecogniseToEnf(std::move(pages), "piano", nullptr);
  ASSERT_FALSE(result.enf.empty());
  const std::vector<std::uint8_t> unified = UnifyRecognisedScore(result.enf);
  CEnfDocument file;
  ASSERT_EQ(file.ReadEnfBytes(unified), 1);
  ScoreStore* store = StoGetCurrentStore(file.Header());
  StoResetCursor(store, 0);
  ASSERT_TRUE(StoSeekSection(store, 0, 0));
  EXPECT_EQ(StoGetPageCount(store, 0), 1);
  ASSERT_TRUE(StoSeekPage(store, 0, 0));
  EXPECT_EQ(StoGetSystemCount(store, 0), 3);
  ASSERT_TRUE(StoSeekSystem(store, 0, 0));
  EXPECT_EQ(StoGetStaffCount(store, 0), 2);
  // Bytes that are no score come back untouched.
  const std::vector<std::uint8_t> junk{1, 2, 3};
  EXPECT_EQ(UnifyRecognisedScore(junk), junk);
}

// A recognised piano score: each staff's voice on a channel of its own, the
// upper staff panned to +64 and the lower to -64.
TEST_F(RecogniseTest, RecognisedVoicesGetChannelsAndPansOfTheirOwn) {
  RasterImageListPtr pages = ImgReadFile(QV_ENGRAVED_PAGE, false, nullptr);
  ASSERT_NE(pages, nullptr);
  const RecognisedScore result = RecogniseToEnf(std::move(pages), "piano", nullptr);
  CEnfDocument file;
  ASSERT_EQ(file.ReadEnfBytes(result.enf), 1);
  ScoreStore* store = StoGetCurrentStore(file.Header());
  StoResetCursor(store, 0);
  ASSERT_TRUE(StoSeekSection(store, 0, 0));
  int cells[2] = {-1, -1};
  constexpr int kPans[2] = {64, -64};
  for (int staff = 0; staff < 2; ++staff) {
    int port = -1, channel = -1;
    ASSERT_TRUE(StoGetVoiceCell(store, 0, staff, 0, port, channel));
    EXPECT_LT(port, 32) << staff;
    EXPECT_LT(channel, 16) << staff;
    cells[staff] = port * 16 + channel;
    VoicePlayback play;
    ASSERT_TRUE(StoGetVoicePlayback(store, 0, staff, 0, play));
    EXPECT_EQ(play.pan, kPans[staff]) << staff;
  }
  EXPECT_NE(cells[0], cells[1]);
}

// The records of every staff of the score that `counted` accepts.
int CountRecords(ScoreStore* store, bool (*counted)(const std::uint8_t*)) {
  int found = 0;
  StoResetCursor(store, 0);
  for (int s = 0; StoSeekSection(store, 0, s); ++s, StoResetCursor(store, 0))
    for (int p = 0; StoSeekPage(store, 0, p); ++p)
      for (int y = 0; StoSeekSystem(store, 0, y); ++y)
        for (int k = 0; StoSeekStaff(store, 0, k) == kLevelStaff; ++k) {
          StoRewindStaff(store, 0);
          for (const std::uint8_t* r = StoGetCurrentRecord(store, 0); r; r = StoNextRecord(store, 0))
            found += counted(r) ? 1 : 0;
        }
  return found;
}

// Whole rests (stems without notes of the whole-note value) on every staff.
int WholeRests(const std::vector<std::uint8_t>& enf) {
  CEnfDocument file;
  if (file.ReadEnfBytes(enf) != 1) return -1;
  return CountRecords(StoGetCurrentStore(file.Header()), [](const std::uint8_t* r) {
    constexpr int kWhole = 2;
    constexpr std::size_t kStemValue = 16;
    return StoTagIs(r, kTagStem) && (r[stem_field::kDirection] >> stem_field::kNoteCountShift) == 0 &&
           r[kStemValue] == kWhole;
  });
}

// A page with two measures nobody wrote a note in: each gets a whole rest.
TEST_F(RecogniseTest, EmptyMeasuresOfARecognisedPageGetWholeRests) {
  RasterImageListPtr pages = ImgReadFile(QV_GAPS_PAGE, false, nullptr);
  ASSERT_NE(pages, nullptr);
  const RecognisedScore result = RecogniseToEnf(std::move(pages), "gaps", nullptr);
  ASSERT_FALSE(result.enf.empty());
  EXPECT_EQ(result.restsFilled, 2);
  EXPECT_EQ(WholeRests(result.enf), 2);
}

// The Endings option reaches the barlines: with it, the barlines under the
// first and second endings of a page carry ending numbers; without it, none.
TEST_F(RecogniseTest, TheEndingsOptionMarksTheEndingBarlines) {
  const auto endingBarlines = [](bool endings) {
    std::vector<std::uint8_t> settings(rec::opt::kBlockSize);
    rec::RecSetDefaultOptions(settings);
    if (endings) settings[rec::opt::kFlags] |= rec::opt::kEndings;
    RasterImageListPtr pages = ImgReadFile(fs::path(QV_PAGES_DIR) / "endings-300.tif", false, nullptr);
    if (!pages) return -1;
    const RecognisedScore result = RecogniseToEnf(std::move(pages), "endings", nullptr, settings);
    CEnfDocument file;
    if (file.ReadEnfBytes(result.enf) != 1) return -1;
    return CountRecords(StoGetCurrentStore(file.Header()), [](const std::uint8_t* r) {
      return StoTagIs(r, kTagBarl) && (r[barl_field::kEndings] & 0x0f) != 0;
    });
  };
  EXPECT_EQ(endingBarlines(false), 0);
  EXPECT_GT(endingBarlines(true), 0);
}

// Two voices on one altered note engraved with a single accidental: the
// recognised chord carries it on its first head, not on the second stem's.
TEST_F(RecogniseTest, AUnisonAccidentalLandsOnTheFirstHead) {
  RasterImageListPtr pages = ImgReadFile(QV_UNISONS_PAGE, false, nullptr);
  ASSERT_NE(pages, nullptr);
  const RecognisedScore result = RecogniseToEnf(std::move(pages), "unisons", nullptr);
  CEnfDocument file;
  ASSERT_EQ(file.ReadEnfBytes(result.enf), 1);
  // Per stem of the chord being read: the accidentals of its heads by step.
  std::vector<std::map<int, int>> chord;
  int onFirst = 0, onSecond = 0;
  const auto settle = [&] {
    for (std::size_t i = 1; i < chord.size(); ++i)
      for (const auto& [step, accidental] : chord[i])
        if (const auto first = chord[i - 1].find(step); first != chord[i - 1].end()) {
          onFirst += first->second != 0 ? 1 : 0;
          onSecond += accidental != 0 && first->second == 0 ? 1 : 0;
        }
    chord.clear();
  };
  constexpr std::uint8_t kAccidentalBits = 0xfc;
  ScoreStore* store = StoGetCurrentStore(file.Header());
  ASSERT_EQ(StoSeekSection(store, 0, 0) && StoSeekPage(store, 0, 0) && StoSeekSystem(store, 0, 0), true);
  ASSERT_EQ(StoSeekStaff(store, 0, 0), kLevelStaff);
  StoRewindStaff(store, 0);
  for (const std::uint8_t* r = StoGetCurrentRecord(store, 0); r; r = StoNextRecord(store, 0)) {
    if (StoTagIs(r, kTagVrte) || StoTagIs(r, kTagSend)) settle();
    if (StoTagIs(r, kTagStem)) chord.emplace_back();
    if (StoTagIs(r, kTagNote) && !chord.empty())
      chord.back()[r[note_field::kStep]] = r[note_field::kAccidental] & kAccidentalBits;
  }
  settle();
  EXPECT_GE(onFirst, 1);
  EXPECT_EQ(onSecond, 0);
}

// The accidentals page recognised through the application's path and drawn
// at its own resolution, with the editor that drew it.
struct DrawnAccidentalsPage {
  DrawnAccidentalsPage() {
    gdi::RegisterFontFile(QV_MUSIC_FONT_FILE);
    RasterImageListPtr pages = ImgReadFile(fs::path(QV_PAGES_DIR) / "accidentals-300.tif", false, nullptr);
    if (!pages || file.ReadEnfBytes(RecogniseToEnf(std::move(pages), "accidentals", nullptr).enf) != 1) return;
    editor.emplace(file.Header(), file.Store(), &settings);
    editor->Activate();
    StoResetCursor(file.Store(), 0);
    if (!StoSeekSection(file.Store(), 0, 0) || !StoSeekPage(file.Store(), 0, 0)) return;
    std::vector<notation::DrawnBox> drawn;
    gdi::RecordingDC dc(2480, 3508);
    editor->m_drawnBoxes = &drawn;
    drew = editor->DrawPage(0, dc, ScaleFactor(1, 1)) == 1;
    editor->m_drawnBoxes = nullptr;
    for (const notation::DrawnBox& b : drawn)
      if (b.kind == notation::DrawnKind::kAccidental) accidentals.push_back(b);
  }
  CEnfDocument file;
  notation::NotationSettings settings;
  std::optional<notation::CScoreEditor> editor;
  bool drew = false;
  std::vector<notation::DrawnBox> accidentals;
};

// A chord's accidentals stand in columns as drawn, none meeting another,
// even where the page's boxes were read overlapping: the seconds of the
// accidentals page (a natural and a flat before bes' c'').
TEST_F(RecogniseTest, RecognisedChordAccidentalsDoNotMeetAsDrawn) {
  const DrawnAccidentalsPage page;
  ASSERT_TRUE(page.drew);
  const std::vector<notation::DrawnBox>& accidentals = page.accidentals;
  EXPECT_GE(accidentals.size(), 20u);
  for (std::size_t i = 0; i < accidentals.size(); ++i)
    for (std::size_t j = i + 1; j < accidentals.size(); ++j) {
      const gdi::Rect &a = accidentals[i].box, &b = accidentals[j].box;
      EXPECT_FALSE(accidentals[i].system == accidentals[j].system && accidentals[i].staff == accidentals[j].staff &&
                   a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
          << "staff " << accidentals[i].staff << " x " << a.left << " and " << b.left;
    }
}

// A recognised chord's box takes in its accidentals where they were set, as
// an entered chord's does: a click on one finds the chord.
TEST_F(RecogniseTest, AClickOnARecognisedAccidentalFindsItsChord) {
  DrawnAccidentalsPage page;
  ASSERT_TRUE(page.drew);
  for (const notation::DrawnBox& b : page.accidentals) {
    const Point middle{(b.box.left + b.box.right) / 2, (b.box.top + b.box.bottom) / 2};
    ASSERT_EQ(page.editor->OpenStaffAt(0, middle), 1);
    Point at = middle;
    const int found = page.editor->FindRecordAt(0, at);
    const std::uint8_t* r = found >= 0 ? StoGetStaffRecords(page.file.Store(), 0) + found : nullptr;
    EXPECT_TRUE(r && (StoTagIs(r, kTagVrte) || StoTagIs(r, kTagStem)))
        << "staff " << b.staff << " accidental at x " << b.box.left << " found " << found;
  }
}

TEST_F(RecogniseTest, APageWithoutMusicEndsWithAMessageAndNoScoreWindow) {
  const fs::path blank = dir / "blank.tif";
  RasterImagePtr page = ImgCreate(600, 400);
  ImgSetXDpi(page.get(), 300);
  ImgSetYDpi(page.get(), 300);
  const RasterImage* pages[] = {page.get()};
  ASSERT_EQ(ImgSaveImageArray(blank, pages, kImageSaveTiffPackBits), kImgOk);
  CImageDoc* image = OpenImage(blank);
  ASSERT_NE(image, nullptr);
  ASSERT_TRUE(boxes.Texts().empty());
  EXPECT_EQ(RecogniseImageDocument(*image, ScoreTemplate()), nullptr);
  // The failed page is put to the user, then the run ends with nothing.
  ASSERT_EQ(boxes.Texts().size(), 2u);
  EXPECT_NE(boxes.Texts()[0].find("Recognition failed for this page"), std::string::npos) << boxes.Texts()[0];
  EXPECT_NE(boxes.Texts()[1].find("no score was made"), std::string::npos) << boxes.Texts()[1];
  EXPECT_EQ(ScoreDocuments(), 0u);
  EXPECT_EQ(AppGetProgressDialog(), nullptr);
}

// A page of `staves` staves (five lines 16 pixels apart) at 300 dpi; none
// makes a page without music.
RasterImagePtr StavesPage(int staves) {
  RasterImagePtr page = ImgCreate(4600, 1600);
  ImgSetXDpi(page.get(), 300);
  ImgSetYDpi(page.get(), 300);
  for (int k = 0; k < staves; ++k)
    for (int line = 0; line < 5; ++line)
      for (int t = 0; t < 3; ++t)
        for (int x = 100; x < 1500; ++x)
          page->row(40 + 112 * k + 16 * line + t)[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  return page;
}

// A page that fails is put to the user, who goes on with the next page or
// ends the run; what a page had to say reaches the user beside the score.
TEST_F(RecogniseTest, FailedPagesAreAskedAboutAndWarningsComeWithTheScore) {
  enum Page { kEngraved, kBlank, kFortyStaves };
  const struct {
    const char* name;
    std::vector<Page> pages;
    int answer;
    int scorePages;  // 0: no score
    std::vector<std::string> told;
  } cases[] = {
      {"failed page, go on", {kEngraved, kBlank}, IDOK, 1, {"Recognition failed for this page"}},
      {"failed page, cancel", {kBlank, kEngraved}, IDCANCEL, 0, {"Recognition failed for this page"}},
      {"more staves than a page takes", {kFortyStaves}, IDOK, 1, {"up to 36 staves on page"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RasterImagePtr> held;
    for (Page p : c.pages) {
      if (p == kEngraved) {
        RasterImageListPtr read = ImgReadFile(QV_ENGRAVED_PAGE, false, nullptr);
        ASSERT_TRUE(read && read->count() == 1);
        held.push_back(std::move(read->items().front()));
      } else {
        held.push_back(StavesPage(p == kBlank ? 0 : 40));
      }
    }
    std::vector<const RasterImage*> raw;
    for (const RasterImagePtr& p : held) raw.push_back(p.get());
    const fs::path file = dir / (std::string(c.name) + ".tif");
    ASSERT_EQ(ImgSaveImageArray(file, raw, kImageSaveTiffPackBits), kImgOk);
    CImageDoc* image = OpenImage(file);
    ASSERT_NE(image, nullptr);
    test::MessageBoxRecorder answers{c.answer};
    const std::size_t scores = ScoreDocuments();
    auto* score = dynamic_cast<scoredoc::CScoreDocument*>(RecogniseImageDocument(*image, ScoreTemplate()));
    EXPECT_EQ(ScoreDocuments() - scores, c.scorePages > 0 ? 1u : 0u);
    if (c.scorePages > 0) {
      ASSERT_NE(score, nullptr);
      EXPECT_EQ(StoGetPageCount(score->Store(), 0), c.scorePages);
    }
    ASSERT_EQ(answers.Texts().size(), c.told.size());
    for (std::size_t i = 0; i < c.told.size(); ++i) {
      EXPECT_NE(answers.Texts()[i].find(c.told[i]), std::string::npos) << answers.Texts()[i];
      // The failed page's box and the pages' warnings have a caption of their own.
      EXPECT_EQ(answers.Captions()[i], "WARNING");
    }
    EXPECT_EQ(AppGetProgressDialog(), nullptr);
  }
  test::MessageBoxRecorder letGo{IDNO};  // closing lets the scores' changes go
}

// Begin Recognition on files of one and two pages: every page of the score
// names its own image file and its number there, so the image pane finds
// it. A listed file gone before the run is left out, and the user told.
// The score is named after the run's part.
TEST_F(RecogniseTest, BeginRecognitionPagesKeepTheirOwnImageFiles) {
  RasterImageListPtr engraved = ImgReadFile(QV_ENGRAVED_PAGE, false, nullptr);
  ASSERT_TRUE(engraved && engraved->count() == 1);
  const RasterImage* one[] = {engraved->get(0)};
  const RasterImage* two[] = {engraved->get(0), engraved->get(0)};
  const fs::path a = dir / "Op. 2 No. 1.tif", b = dir / "b.tif", gone = dir / "c.tif";
  ASSERT_EQ(ImgSaveImageArray(a, one, kImageSaveTiffPackBits), kImgOk);
  ASSERT_EQ(ImgSaveImageArray(b, two, kImageSaveTiffPackBits), kImgOk);
  ASSERT_EQ(ImgSaveImageArray(gone, one, kImageSaveTiffPackBits), kImgOk);
  test::WhenModalShown<CBeginRecognitionDlg>([&](CBeginRecognitionDlg* d) {
    for (const fs::path& file : {b, gone, a}) d->AddImageFile(file.string());
    fs::remove(gone);
    test::Click(d, IDOK);
  });
  // The report's Open Image Editor opens the run's files, and only those:
  // the part entry names no file.
  test::WhenModalShown<CSystemReportDlg>([&](CSystemReportDlg* d) {
    qobject_cast<QAbstractButton*>(d->GetDlgItem(kReportOpenImageEditor)->GetWidget())->click();
  });
  AfterRecognition after;
  after.askUnify = after.unify = false;
  auto* score = dynamic_cast<scoredoc::CScoreDocument*>(BeginRecognition(ScoreTemplate(), main, &after));
  ASSERT_NE(score, nullptr);
  std::vector<std::string> images;
  for (CDocument* d : app.DocTemplates()[1]->Documents()) images.push_back(fs::path(d->GetPathName()).filename());
  std::sort(images.begin(), images.end());
  EXPECT_EQ(images, (std::vector<std::string>{"Op. 2 No. 1.tif", "b.tif"}));
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_NE(boxes.Texts()[0].find("1 listed page(s) could not be read"), std::string::npos) << boxes.Texts()[0];
  // The score takes the part's name whole: the dots are the name's own.
  EXPECT_EQ(score->GetTitle(), "Op. 2 No. 1");
  std::vector<ImageAssociation> pages;
  ListImageAssociations(*score, &pages);
  ASSERT_EQ(pages.size(), 3u);
  const std::pair<fs::path, int> expected[] = {{a, 1}, {b, 1}, {b, 2}};
  for (std::size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pages[i].path, expected[i].first.string());
    EXPECT_EQ(pages[i].imageNumber, expected[i].second);
    EXPECT_EQ(pages[i].filePageCount, expected[i].first == a ? 1 : 2);  // found
  }
}

TEST_F(RecogniseTest, BytesThatDoNotOpenLeaveNoWindow) {
  const std::vector<std::uint8_t> junk = {'n', 'o', 't', ' ', 'a', ' ', 's', 'c', 'o', 'r', 'e'};
  EXPECT_EQ(OpenRecognisedScore(ScoreTemplate(), junk, "junk"), nullptr);
  EXPECT_EQ(OpenRecognisedScore(ScoreTemplate(), {}, "empty"), nullptr);
  EXPECT_EQ(ScoreDocuments(), 0u);
  EXPECT_EQ(main->MDIGetActive(), nullptr);
}

TEST_F(RecogniseTest, ACancelledJobMakesNoScore) {
  RasterImageListPtr pages = ImgReadFile(QV_ENGRAVED_PAGE, false, nullptr);
  ASSERT_TRUE(pages);
  WorkerSignals progress;
  progress.Cancel();
  const RecognisedScore result = RecogniseToEnf(std::move(pages), "piano", &progress);
  EXPECT_TRUE(result.cancelled);
  EXPECT_TRUE(result.enf.empty());
}

TEST_F(RecogniseTest, TheWorkerSeesCancelAndItsFailureComesBackHere) {
  CancelProgressSoon();
  bool sawCancel = false;
  EXPECT_FALSE(RunWithProgress(kMsgRecognising, [&](WorkerSignals& s) {
    UntilCancelled(s);
    sawCancel = s.Cancelled();
  }));
  EXPECT_TRUE(sawCancel);
  EXPECT_EQ(AppGetProgressDialog(), nullptr);
  EXPECT_THROW(RunWithProgress(kMsgRecognising, [](WorkerSignals&) { throw std::runtime_error("broken"); }),
               std::runtime_error);
  EXPECT_EQ(AppGetProgressDialog(), nullptr);
}

// The recognition options of the document settings reach the run: chord
// diagrams are looked for only when the settings name their strings.
TEST_F(RecogniseTest, TheDocumentSettingsChooseWhatIsRecognised) {
  const std::span<std::uint8_t> kept = scoredoc::DocumentOptions();
  std::vector<std::uint8_t> options(scoredoc::kDocumentOptionsSize, 0);
  auto diagrams = [&](int strings) {
    scoredoc::ResetDocumentOptions(options);
    options[rec::opt::kFretboardStrings] = static_cast<std::uint8_t>(strings);
    scoredoc::SetDocumentOptions(options);
    CImageDoc* image = OpenImage(fs::path(QV_PAGES_DIR) / "fretboards-300.tif");
    if (!image) return -1;
    auto* score = dynamic_cast<scoredoc::CScoreDocument*>(RecogniseImageDocument(*image, ScoreTemplate()));
    if (!score || !score->HasScore()) return -1;
    return CountRecords(score->Store(), [](const std::uint8_t* r) { return StoTagIs(r, kTagGuch); });
  };
  EXPECT_EQ(diagrams(0), 0);
  EXPECT_EQ(diagrams(6), 4);
  scoredoc::SetDocumentOptions(kept);
}

// A score recognised in two-four time starts at half the tempo (its beats
// are halves); four-four keeps it. Every run that makes a score is counted
// in the document settings.
TEST_F(RecogniseTest, TwoFourTimeHalvesTheTempoAndEveryRunIsCounted) {
  const std::span<std::uint8_t> kept = scoredoc::DocumentOptions();
  std::vector<std::uint8_t> options(kept.begin(), kept.end());
  options[kDocRecognitionRuns] = 0xff;  // the count carries into the next byte
  options[kDocRecognitionRuns + 1] = 0;
  scoredoc::SetDocumentOptions(options);
  const struct {
    const char* page;
    int tempo;
  } cases[] = {{"beamed-tuplets-300.tif", -60}, {"piano-300.tif", -120}};
  for (const auto& c : cases) {
    CImageDoc* image = OpenImage(fs::path(QV_PAGES_DIR) / c.page);
    ASSERT_NE(image, nullptr);
    auto* score = dynamic_cast<scoredoc::CScoreDocument*>(RecogniseImageDocument(*image, ScoreTemplate()));
    ASSERT_TRUE(score && score->HasScore()) << c.page;
    EXPECT_EQ(score->Store()->tempo, c.tempo) << c.page;
  }
  EXPECT_EQ(options[kDocRecognitionRuns] | options[kDocRecognitionRuns + 1] << 8, 0x101);
  scoredoc::SetDocumentOptions(kept);
}

// Recognize asks for the options first: Cancel keeps what was chosen and
// runs nothing, Begin runs with it; Pedals off leaves the pedal marks out.
TEST_F(RecogniseTest, TheRecognitionOptionsDialogChoosesWhatTheRunFinds) {
  const std::span<std::uint8_t> kept = scoredoc::DocumentOptions();
  std::vector<std::uint8_t> options(scoredoc::kDocumentOptionsSize, 0);
  scoredoc::ResetDocumentOptions(options);
  rec::RecSetDefaultOptions(options);
  scoredoc::SetDocumentOptions(options);
  CImageDoc* image = OpenImage(fs::path(QV_PAGES_DIR) / "marks-300.tif");
  ASSERT_NE(image, nullptr);
  AfterRecognition after;
  after.chooseOptions = true;
  after.showReport = after.askUnify = after.unify = false;
  test::FileDialogsCancelled notSaved;
  auto pedals = [&](int button, bool on) {
    test::WhenShown([&](CRecognitionOptionsDlg& d) {
      EXPECT_EQ(d.GetWidget()->windowTitle().toStdString(), "Recognition Options");
      EXPECT_TRUE(d.GetDlgItem(rec::ctl::kText)->GetWidget()->isHidden());
      EXPECT_TRUE(d.GetDlgItem(rec::ctl::kJazzFonts)->GetWidget()->isHidden());
      if ((d.IsDlgButtonChecked(rec::ctl::kPedals) == BST_CHECKED) != on) test::Click(d, rec::ctl::kPedals);
      test::Click(d, button);
    });
    auto* score = dynamic_cast<scoredoc::CScoreDocument*>(RecogniseImageDocument(*image, ScoreTemplate(), &after));
    if (!score || !score->HasScore()) return -1;
    return CountRecords(score->Store(), [](const std::uint8_t* r) { return StoTagIs(r, kTagPedl); });
  };
  EXPECT_EQ(pedals(IDCANCEL, false), -1);
  EXPECT_EQ(ScoreDocuments(), 0u);
  EXPECT_FALSE(options[rec::opt::kFlags] & rec::opt::kPedals);
  EXPECT_EQ(pedals(IDOK, false), 0);
  EXPECT_GT(pedals(IDOK, true), 0);
  EXPECT_TRUE(options[rec::opt::kFlags] & rec::opt::kPedals);
  scoredoc::SetDocumentOptions(kept);
}

// Before a run, each page whose resolution recognition cannot use is
// offered for correction: OK sets it, Cancel keeps the file's.
TEST_F(RecogniseTest, PagesOutsideTheUsableResolutionsAreOfferedForCorrection) {
  auto pages = ImgListCreate();
  for (int dpi : {300, 50, 2400}) {
    auto page = ImgCreate(64, 64);
    ASSERT_NE(page, nullptr);
    ImgSetXDpi(page.get(), dpi);
    ImgSetYDpi(page.get(), dpi);
    ASSERT_EQ(ImgAddToList(pages.get(), std::move(page)), kImgOk);
  }
  std::vector<std::array<int, 3>> shown;
  auto seen = [&](CResolutionCorrectionDlg& d) {
    shown.push_back({d.page, d.GetDlgItemInt(1152), d.GetDlgItemInt(1153)});
    EXPECT_EQ(d.fileName, "song.tif");
  };
  test::WhenShown([&](CResolutionCorrectionDlg& d) {
    seen(d);
    test::Type(d, 1152, "300");  // the vertical value follows
    test::WhenShown([&](CResolutionCorrectionDlg& next) {
      seen(next);
      test::Click(next, IDCANCEL);
    });
    test::Click(d, IDOK);
  });
  // The image document they were copied from learns the answer given.
  ImagePages source;
  for (int i = 0; i < pages->count(); ++i) {
    auto copy = ImgAllocEmpty();
    ASSERT_EQ(ImgCopy(copy.get(), pages->get(i)), kImgOk);
    ASSERT_TRUE(source.AppendPage(std::move(copy)));
  }
  PrepareRecognitionPages(*pages, "song.tif", &source);
  EXPECT_EQ(ImgGetXDpi(source.Page(1)), 300);
  EXPECT_EQ(ImgGetYDpi(source.Page(1)), 300);
  EXPECT_EQ(ImgGetXDpi(source.Page(2)), 2400);
  ASSERT_EQ(shown.size(), 2u);  // the 300-dpi page is not asked about
  EXPECT_EQ(shown[0], (std::array<int, 3>{2, 50, 50}));
  EXPECT_EQ(shown[1], (std::array<int, 3>{3, 2400, 2400}));
  EXPECT_EQ(ImgGetXDpi(pages->get(1)), 300);
  EXPECT_EQ(ImgGetYDpi(pages->get(1)), 300);
  EXPECT_EQ(ImgGetXDpi(pages->get(2)), 2400);
}

// With the view option set, every page is shown in Image Info after its
// resolution was settled, with its own number; a name without a folder shows
// the current folder, and the unit chosen on one page stays for the next.
TEST_F(RecogniseTest, TheViewOptionShowsEachPreparedPageInImageInfo) {
  std::array<std::uint8_t, scoredoc::kViewSettingsSize> view{};
  view[1] = kViewShowPageInfo >> 8;
  scoredoc::SetViewSettingsBlock(view);
  auto pages = ImgListCreate();
  for (int dpi : {300, 50}) {
    auto page = ImgCreate(64, 64);
    ASSERT_NE(page, nullptr);
    ImgSetXDpi(page.get(), dpi);
    ImgSetYDpi(page.get(), dpi);
    ASSERT_EQ(ImgAddToList(pages.get(), std::move(page)), kImgOk);
  }
  std::vector<std::string> seen;
  auto info = [&](CImageInfoDlg& d) {
    seen.push_back("info " + d.GetDlgItemText(1089) + " " + d.GetDlgItemText(1088) + " " + d.GetDlgItemText(1091) +
                   " " + d.GetDlgItemText(1098) + " " + std::to_string(d.unit));
  };
  test::WhenShown([&](CImageInfoDlg& d) {
    info(d);
    d.CheckRadioButton(1056, 1058, 1058);
    d.SendMessage(WM_COMMAND, 1058);
    test::WhenShown([&](CResolutionCorrectionDlg& c) {
      seen.push_back("correct " + std::to_string(c.page));
      test::Type(c, 1152, "300");
      test::WhenShown([&](CImageInfoDlg& next) {
        info(next);
        test::Click(next, IDOK);
      });
      test::Click(c, IDOK);
    });
    test::Click(d, IDOK);
  });
  PrepareRecognitionPages(*pages, "song.tif");
  scoredoc::SetViewSettingsBlock({});
  // 300 dpi is 12 dots per millimetre.
  EXPECT_EQ(seen, (std::vector<std::string>{"info 1 song Current 300 0", "correct 2", "info 2 song Current 12 2"}));
}

}  // namespace
}  // namespace qv::pagescan
