#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "imagedoc/zoom_window.h"
#include "midi/doc/mid_console.h"
#include "midi/doc/mid_doc.h"
#include "midi/model/mid_event.h"
#include "midi/playback/play_timer.h"
#include "midi/playback/tests/engine_timer.h"
#include "midi/views/midi_edit_dialogs.h"
#include "midi/views/play_range_dialog.h"
#include "platform/ui/controls.h"
#include "platform/ui/doc_template.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/tests/ui_test_util.h"
#include "platform/ui/win_app.h"
#include "score/store/blocks.h"
#include "score/store/cursors.h"
#include "scoredoc/document_rules.h"
#include "scoredoc/recent_files.h"
#include "scoredoc/score_dialogs.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_frame.h"
#include "scoredoc/score_play.h"
#include "scoredoc/score_view.h"
#include "tests/support/dialog_test_util.h"
#include "tests/support/file_dialog_answers.h"

namespace {

using namespace qv;
using namespace qv::scoredoc;
namespace fs = std::filesystem;

class ScoreTemplateTest : public qv::test::MdiFixture<CWinApp, CMDIFrameWnd> {
 protected:
  void SetUp() override {
    MdiFixture::SetUp();
    app.AddDocTemplate(MakeScoreTemplate());
    dir = fs::temp_directory_path() / ("scoredoc_template_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    score = dir / "Study.enf";
    fs::copy_file(QV_SCORE_FIXTURE, score, fs::copy_options::overwrite_existing);
  }
  void TearDown() override {
    // The zoom window outlives a test that showed it: it goes with the test.
    if (CZoomWnd::Instance().GetSafeHwnd()) CZoomWnd::Instance().DestroyWindow();
    MdiFixture::TearDown();
    fs::remove_all(dir);
  }
  // The score saved with its page naming a scan that now lies beside it.
  CDocument* OpenScannedScore() {
    fs::copy_file(QV_SCAN_FIXTURE, dir / "scan.tif", fs::copy_options::overwrite_existing);
    {
      CScoreDocument doc;
      doc.m_bAutoDelete = FALSE;
      if (!doc.OnOpenDocument(score.string().c_str())) return nullptr;
      ScoreStore* s = doc.Store();
      StoResetCursor(s, 1);
      if (!StoSeekSection(s, 1, 0) || !StoSeekPage(s, 1, 0)) return nullptr;
      std::strcpy(reinterpret_cast<char*>(s->cursors[1].pPage + qv::layout::kPageImagePath), "/moved/away/scan.tif");
      if (!doc.OnSaveDocument((dir / "Scanned.enf").string().c_str())) return nullptr;
    }
    return app.OpenDocumentFile((dir / "Scanned.enf").string());
  }
  qv::test::MessageBoxRecorder boxes;
  fs::path dir, score;
};

TEST_F(ScoreTemplateTest, OpensAScoreInAScoreWindowOnce) {
  CDocument* doc = app.OpenDocumentFile(score.string());
  ASSERT_NE(doc, nullptr);
  auto* scoreDoc = dynamic_cast<CScoreDocument*>(doc);
  ASSERT_NE(scoreDoc, nullptr);
  EXPECT_TRUE(scoreDoc->HasScore());
  ASSERT_EQ(doc->Views().size(), 1u);
  auto* view = dynamic_cast<CScoreView*>(doc->Views().front());
  ASSERT_NE(view, nullptr);
  // One page at a time, until a continuous layout is chosen.
  EXPECT_EQ(view->LayoutMode(), PageLayoutMode::kSinglePage);
  EXPECT_EQ(view->Layout().pages.size(), 1u);
  EXPECT_NE(dynamic_cast<CScoreFrame*>(view->GetParentFrame()), nullptr);
  ASSERT_FALSE(RecentFiles().Items().empty());
  EXPECT_EQ(RecentFiles().Items().front(), score.string());

  // The same file again: the open score, no second window.
  EXPECT_EQ(app.OpenDocumentFile((dir / "." / "Study.enf").string()), doc);
  EXPECT_EQ(app.DocTemplates()[0]->Documents().size(), 1u);

  // Changed, a reopen reads the file into a second document.
  scoreDoc->NoteEdit();
  CDocument* second = app.OpenDocumentFile(score.string());
  EXPECT_NE(second, doc);
  EXPECT_EQ(app.DocTemplates()[0]->Documents().size(), 2u);
}

// File > Save As onto a file that exists asks before replacing it; No
// leaves the file as it was and the score where it came from.
TEST_F(ScoreTemplateTest, SaveAsOntoAnExistingFileAsksFirst) {
  CDocument* doc = app.OpenDocumentFile(score.string());
  ASSERT_NE(doc, nullptr);
  const fs::path other = dir / "Other.enf";
  const std::string kept = "another score";
  std::ofstream(other, std::ios::binary) << kept;
  const auto refused = qv::test::SaveAsRefusingReplace(*main, kCmdFileSaveAs, other);
  EXPECT_TRUE(refused.asked);
  EXPECT_EQ(refused.bytes, kept);
  EXPECT_EQ(fs::path(doc->GetPathName()), score);
}

// A score opened and saved unchanged comes back byte for byte: its texts,
// measured as the window opens, stay where they were and keep the style
// word of their records (here styles 1 to 3).
TEST_F(ScoreTemplateTest, AScoreWithTextsSavedUnchangedIsTheSameFile) {
  const auto bytes = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const fs::path original = QV_TEST_DATA_DIR "/styled_texts.enf", path = dir / "Texts.enf";
  fs::copy_file(original, path, fs::copy_options::overwrite_existing);
  CDocument* doc = app.OpenDocumentFile(path.string());
  ASSERT_NE(doc, nullptr);
  QAction* save = main->FindMenuAction(kCmdFileSave);
  ASSERT_NE(save, nullptr);
  save->trigger();
  const std::string before = bytes(original), after = bytes(path);
  const auto differ = std::mismatch(before.begin(), before.end(), after.begin(), after.end());
  EXPECT_TRUE(before == after) << "first difference at byte " << differ.first - before.begin();
}

TEST_F(ScoreTemplateTest, AFileThatIsNoScoreLeavesNoWindow) {
  const fs::path junk = dir / "junk.enf";
  std::ofstream(junk, std::ios::binary) << "not a score";
  EXPECT_EQ(app.OpenDocumentFile(junk.string()), nullptr);
  EXPECT_TRUE(app.DocTemplates()[0]->Documents().empty());
  EXPECT_EQ(main->MDIGetActive(), nullptr);
}

TEST(DocumentKinds, TheFileNamesExtensionDecides) {
  struct Case {
    const char* path;
    DocKind kind;
  };
  const Case cases[] = {
      {"/music/X.ENF", DocKind::kScore},    {"/music/song.mid", DocKind::kMidi}, {"song.RMI", DocKind::kMidi},
      {"/scans/page.tif", DocKind::kImage}, {"/a.enf/page", DocKind::kImage},    {"/a.b/song.enf", DocKind::kScore},
      {"noext", DocKind::kImage},           {"/niff/P.NIF", DocKind::kScore},    {"slurs.nif", DocKind::kScore}};
  for (const Case& c : cases) EXPECT_EQ(KindOfPath(c.path), c.kind) << c.path;
}

// Three score templates stand for the score, MIDI and image kinds.
TEST_F(ScoreTemplateTest, MidiDocumentsDoNotStayOpenWithOthers) {
  app.AddDocTemplate(MakeScoreTemplate());
  app.AddDocTemplate(MakeScoreTemplate());
  const auto& t = app.DocTemplates();
  std::vector<std::pair<unsigned, std::string>> asked;
  bool answer = true;
  DocumentRules rules;
  rules.kindOf = [&](const CDocTemplate& k) {
    return &k == t[0].get() ? DocKind::kScore : &k == t[1].get() ? DocKind::kMidi : DocKind::kImage;
  };
  rules.confirm = [&](unsigned id, const std::string& arg) {
    asked.emplace_back(id, arg);
    return answer;
  };
  auto open = [&](int i) { return t[static_cast<std::size_t>(i)]->OpenDocumentFile(score.string().c_str()); };
  auto count = [&](int i) { return t[static_cast<std::size_t>(i)]->Documents().size(); };

  // Nothing open: nothing asked.
  EXPECT_TRUE(MakeRoomForDocument(app, DocKind::kMidi, rules));
  EXPECT_TRUE(asked.empty());
  ASSERT_NE(open(1), nullptr);  // a "MIDI" document
  // A score asks to close the MIDI documents; Cancel keeps them.
  answer = false;
  EXPECT_FALSE(MakeRoomForDocument(app, DocKind::kScore, rules));
  EXPECT_EQ(count(1), 1u);
  answer = true;
  EXPECT_TRUE(MakeRoomForDocument(app, DocKind::kScore, rules));
  EXPECT_EQ(count(1), 0u);
  EXPECT_EQ(asked, (std::vector<std::pair<unsigned, std::string>>{{28, "MIDI"}, {28, "MIDI"}}));

  // A MIDI document closes everything, after asking; a modified document
  // whose save the user cancels stays, and so does everything else.
  ASSERT_NE(open(0), nullptr);
  ASSERT_NE(open(2), nullptr);
  asked.clear();
  dynamic_cast<CScoreDocument*>(t[2]->Documents().front())->NoteEdit();
  {
    qv::test::MessageBoxRecorder saveQuestion(IDCANCEL);
    EXPECT_FALSE(MakeRoomForDocument(app, DocKind::kMidi, rules));
  }
  EXPECT_EQ(count(0) + count(2), 2u);
  {
    qv::test::MessageBoxRecorder saveQuestion(IDNO);
    EXPECT_TRUE(MakeRoomForDocument(app, DocKind::kMidi, rules));
  }
  EXPECT_EQ(count(0) + count(2), 0u);
  EXPECT_EQ(asked, (std::vector<std::pair<unsigned, std::string>>{{27, "MIDI"}, {27, "MIDI"}}));
  // An image with no MIDI document open asks nothing.
  ASSERT_NE(open(0), nullptr);
  asked.clear();
  EXPECT_TRUE(MakeRoomForDocument(app, DocKind::kImage, rules));
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(count(0), 1u);
}

// A view of the performance follows one score: the other scores close first,
// after one question, and the view starts on the current staff's part.
TEST_F(ScoreTemplateTest, AViewOfThePerformanceClosesTheOtherScoresFirst) {
  fs::copy_file(QV_TEST_DATA_DIR "/measures.enf", dir / "Measures.enf", fs::copy_options::overwrite_existing);
  auto* doc = dynamic_cast<CScoreDocument*>(app.OpenDocumentFile(score.string()));
  ASSERT_NE(doc, nullptr);
  CDocument* other = app.OpenDocumentFile((dir / "Measures.enf").string());
  ASSERT_NE(other, nullptr);
  std::vector<std::pair<unsigned, std::string>> asked;
  bool answer = false;
  doc->SetCloseQuestion([&](unsigned id, const std::string& arg) {
    asked.emplace_back(id, arg);
    return answer;
  });
  int offeredTrack = -2;
  // Runs the command; a New View dialog it shows is read and cancelled.
  const auto openView = [&](UINT command) {
    offeredTrack = -2;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (auto* dlg = qv::test::RunningModal<midviews::CNewViewDlg>(); dlg && dlg->GetWidget()->isVisible()) {
        offeredTrack = dlg->trackIndex;
        dlg->OnCancel();
      }
    });
    closer.start(20);
    doc->OnCmdMsg(command, CN_COMMAND, nullptr);
  };
  const auto& docs = app.DocTemplates()[0]->Documents();
  // Cancel, or keeping the other score's changes, ends the command.
  openView(kCmdNewMidiView);
  EXPECT_EQ(docs.size(), 2u);
  answer = true;
  dynamic_cast<CScoreDocument*>(other)->NoteEdit();
  {
    qv::test::MessageBoxRecorder saveQuestion(IDCANCEL);
    openView(kCmdNewMidiView);
  }
  EXPECT_EQ(docs.size(), 2u);
  EXPECT_EQ(offeredTrack, -2);  // no view was asked for
  EXPECT_EQ(asked, (std::vector<std::pair<unsigned, std::string>>{{29, "ENF"}, {29, "ENF"}}));
  {
    qv::test::MessageBoxRecorder saveQuestion(IDNO);
    openView(kCmdNewMidiView);
  }
  EXPECT_EQ(docs.size(), 1u);
  asked.clear();

  // The part of the staff the editing cursor is on, as a track (part + 1):
  // the second staff is given a part of its own.
  ScoreStore* store = doc->Store();
  StoResetCursor(store, 0);
  ASSERT_TRUE(StoSeekSection(store, 0, 0) && StoSeekPage(store, 0, 0) && StoSeekSystem(store, 0, 0));
  std::uint8_t* layout = StoFindStaffLayout(store, 0);
  ASSERT_NE(layout, nullptr);
  layout[layout::kLayoutEntries + kStaffLayoutEntrySize + layout::kEntryParts] = 1;
  struct Case {
    int staff;  // -1: no system open
    int track;
  };
  for (const Case& c : {Case{-1, midi::kNoTrack}, Case{0, 1}, Case{1, 2}}) {
    StoResetCursor(store, 0);
    if (c.staff >= 0) {
      ASSERT_TRUE(StoSeekSection(store, 0, 0) && StoSeekPage(store, 0, 0) && StoSeekSystem(store, 0, 0));
      ASSERT_TRUE(StoSeekStaff(store, 0, c.staff));
    }
    EXPECT_EQ(doc->CurrentPartTrack(), c.track) << c.staff;
  }
  openView(kCmdWindowPianoRoll);  // the cursor stays on the second staff
  EXPECT_EQ(offeredTrack, 2);
  EXPECT_TRUE(asked.empty());  // one score open: nothing to ask
}

// Go To with "Open target in new view" ticked shows the target in a second
// window of the score; the window it was asked from stays where it was.
TEST_F(ScoreTemplateTest, GoToOpensTheTargetInANewWindowWhenAsked) {
  fs::copy_file(QV_TEST_DATA_DIR "/measures.enf", dir / "Measures.enf", fs::copy_options::overwrite_existing);
  CDocument* doc = app.OpenDocumentFile((dir / "Measures.enf").string());
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(doc->Views().size(), 1u);
  auto* view = dynamic_cast<CScoreView*>(doc->Views().front());
  ASSERT_NE(view, nullptr);
  const auto [first, last] = view->MeasureRange();
  ASSERT_GT(last, first);
  const PageKey before = view->CurrentPage();
  for (const bool tick : {false, true}) {
    bool offered = false;
    qv::test::WhenModalShown<CGoToDlg>([&](CGoToDlg* dlg) {
      offered = dlg->GetDlgItem(CGoToDlg::kNewView)->IsWindowEnabled() && !dlg->IsDlgButtonChecked(CGoToDlg::kNewView);
      dlg->CheckRadioButton(CGoToDlg::kSection, CGoToDlg::kMeasure, CGoToDlg::kMeasure);
      dlg->SetDlgItemInt(CGoToDlg::kNumber, last);
      dlg->CheckDlgButton(CGoToDlg::kNewView, tick ? BST_CHECKED : BST_UNCHECKED);
      dlg->OnOK();
    });
    if (tick) view->ShowPage(before);
    view->SendMessage(WM_COMMAND, kCmdGoTo, 0);
    EXPECT_TRUE(offered);
    ASSERT_EQ(doc->Views().size(), tick ? 2u : 1u);
  }
  auto* opened = dynamic_cast<CScoreView*>(doc->Views().back());
  ASSERT_NE(opened, nullptr);
  EXPECT_NE(opened, view);
  EXPECT_EQ(view->CurrentPage(), before);
  EXPECT_NE(opened->CurrentPage(), before);
  EXPECT_NE(opened->GetParentFrame(), view->GetParentFrame());
  EXPECT_EQ(main->MDIGetActive(), opened->GetParentFrame());
}

// Window > New Window opens a second window on the score, and no third;
// the virtual drum kit's commands are served by the score's performance.
TEST_F(ScoreTemplateTest, NewWindowAndTheVirtualDrumKitAreTheScoreWindowsOwn) {
  auto* doc = dynamic_cast<CScoreDocument*>(app.OpenDocumentFile(score.string()));
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(doc->Views().size(), 1u);
  CView* view = doc->Views().front();
  const auto state = [&](UINT id) {
    CCmdUI ui;
    ui.m_nID = id;
    EXPECT_TRUE(view->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui)) << id;
    return std::pair{ui.enabled(), ui.check()};
  };
  EXPECT_TRUE(state(kCmdWindowNew).first);
  view->SendMessage(WM_COMMAND, kCmdWindowNew, 0);
  ASSERT_EQ(doc->Views().size(), 2u);
  EXPECT_NE(doc->Views().back()->GetParentFrame(), view->GetParentFrame());
  EXPECT_FALSE(state(kCmdWindowNew).first) << "two views show the score";
  view->SendMessage(WM_COMMAND, kCmdWindowNew, 0);
  EXPECT_EQ(doc->Views().size(), 2u);

  // Idle transport: the kit may be switched on; it is not on yet.
  EXPECT_EQ(state(kCmdDrumKit), std::pair(true, 0));
  bool defined = false;
  qv::test::WhenModalShown<CDialog>([&](CDialog* dlg) {
    defined = true;
    dlg->EndDialog(IDCANCEL);
  });
  view->SendMessage(WM_COMMAND, kCmdDrumKitDefinition, 0);
  EXPECT_TRUE(defined) << "the kit's definition dialog opened";
}

// A score shown with its scan above the notation is one window: New Window
// and Go To's "Open target in new view" offer a second, and no third.
TEST_F(ScoreTemplateTest, AWindowSplitForTheScanCountsOnceTowardsTheTwoWindows) {
  CDocument* doc = OpenScannedScore();
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(doc->Views().size(), 2u);
  auto* frame = dynamic_cast<CScoreFrame*>(doc->Views().front()->GetParentFrame());
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->Splitter().GetRowCount(), 2);
  CView* notation = frame->GetActiveView();
  const auto newWindowOffered = [&] {
    CCmdUI ui;
    ui.m_nID = kCmdWindowNew;
    EXPECT_TRUE(notation->OnCmdMsg(kCmdWindowNew, CN_UPDATE_COMMAND_UI, &ui));
    return ui.enabled();
  };
  const auto newViewOffered = [&] {
    bool offered = false;
    qv::test::WhenModalShown<CGoToDlg>([&](CGoToDlg* dlg) {
      offered = dlg->GetDlgItem(CGoToDlg::kNewView)->IsWindowEnabled();
      dlg->OnCancel();
    });
    notation->SendMessage(WM_COMMAND, kCmdGoTo, 0);
    return offered;
  };
  EXPECT_TRUE(newWindowOffered());
  EXPECT_TRUE(newViewOffered());
  notation->SendMessage(WM_COMMAND, kCmdWindowNew, 0);
  std::vector<CFrameWnd*> frames;
  for (CView* v : doc->Views())
    if (std::find(frames.begin(), frames.end(), v->GetParentFrame()) == frames.end())
      frames.push_back(v->GetParentFrame());
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_FALSE(newWindowOffered()) << "two windows show the score";
  EXPECT_FALSE(newViewOffered());
}

// A key as the user types it into the score view.
void TypeKey(CScoreView& view, int key, const char* text, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(view.GetCanvas(), &press);
  QApplication::sendEvent(view.GetCanvas(), &release);
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

// The keys of the notes heard from the timer's messages so far.
std::vector<int> HeardKeys(const playback::test::EngineTimer& timer) {
  std::vector<int> heard;
  for (const playback::test::Sent& m : timer.SentMessages())
    if ((m.msg & 0xF0) == 0x90 && (m.msg >> 16 & 0x7F) != 0) heard.push_back(static_cast<int>(m.msg >> 8 & 0x7F));
  return heard;
}

// The comma key goes back to the start and waits there, from playing or
// paused music; Space then plays the score from its first note.
TEST_F(ScoreTemplateTest, TheCommaKeyRewindsToTheStartAndWaitsForPlay) {
  playback::test::EngineTimer timer;
  playback::IPlayTimer* previous = playback::PlaySetTimer(&timer);
  auto* doc = dynamic_cast<CScoreDocument*>(app.OpenDocumentFile(score.string()));
  ASSERT_NE(doc, nullptr);
  auto* view = dynamic_cast<CScoreView*>(doc->Views().front());
  ASSERT_NE(view, nullptr);
  CScorePlayback& playback = doc->Playback();
  double clock = 0;
  const auto run = [&](double ms) {
    for (const double end = clock + ms; clock < end && playback.IsPlaying(); clock += 10) {
      timer.At(clock);
      playback.Midi().RefillPlayBuffer(false);
    }
  };
  const auto heardSince = [&](std::size_t before) {
    const std::vector<int> all = HeardKeys(timer);
    return std::vector<int>(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end());
  };
  ASSERT_TRUE(playback.Play());
  run(100000);
  const std::vector<int> whole = heardSince(0);
  ASSERT_GE(whole.size(), 2u);
  for (const bool pausedFirst : {false, true}) {
    ASSERT_TRUE(playback.Play());
    run(400);
    if (pausedFirst) playback.PlayPause();
    ASSERT_TRUE(playback.IsPlaying());
    // A note the music reached is marked as sounding until the rewind.
    PlayedNote sounding;
    sounding.key = 60;
    doc->Editor()->m_followRing.Update(sounding, true);
    TypeKey(*view, Qt::Key_Comma, ",");
    EXPECT_FALSE(doc->Editor()->m_followRing.Contains(sounding)) << "no note is left marked as sounding";
    EXPECT_TRUE(playback.IsPlaying()) << pausedFirst;
    EXPECT_TRUE(playback.IsPaused()) << "waits at the start; paused first: " << pausedFirst;
    const std::size_t before = HeardKeys(timer).size();
    run(1000);
    EXPECT_EQ(HeardKeys(timer).size(), before) << "nothing sounds while it waits";
    // Play (Space) goes on from the start.
    view->GetParentFrame()->SendMessage(WM_COMMAND, kCmdPlay, 0);
    EXPECT_FALSE(playback.IsPaused()) << pausedFirst;
    run(100000);
    EXPECT_EQ(heardSince(before), whole) << "played from the start; paused first: " << pausedFirst;
  }
  playback::PlaySetTimer(previous);
}

// Playback > Console shows the console at once and closes it again; with
// Shift and Ctrl held it converts the performance afresh instead.
TEST_F(ScoreTemplateTest, TheConsoleCommandShowsTheConsoleAtOnce) {
  auto* doc = dynamic_cast<CScoreDocument*>(app.OpenDocumentFile(score.string()));
  ASSERT_NE(doc, nullptr);
  auto* view = dynamic_cast<CScoreView*>(doc->Views().front());
  ASSERT_NE(view, nullptr);
  const auto shown = [] {
    const mididoc::CPlaybackConsole* console = mididoc::CPlaybackConsole::Instance();
    return console != nullptr && console->IsWindowVisible();
  };
  ASSERT_FALSE(shown());
  view->GetParentFrame()->SendMessage(WM_COMMAND, kCmdPlayConsole, 0);
  EXPECT_TRUE(doc->Playback().ConsoleShown());
  EXPECT_TRUE(shown()) << "shown before anything plays";
  EXPECT_NE(mididoc::CPlaybackConsole::Instance()->StripVoice(0), nullptr) << "with the score's voices";
  view->GetParentFrame()->SendMessage(WM_COMMAND, kCmdPlayConsole, 0);
  EXPECT_FALSE(shown());

  doc->NoteEdit();
  doc->Playback().ScoreChanged(doc->Store());
  ASSERT_TRUE(doc->Playback().IsStale());
  QKeyEvent held(QEvent::KeyPress, Qt::Key_Control, Qt::ShiftModifier | Qt::ControlModifier);
  QApplication::sendEvent(view->GetCanvas(), &held);
  view->GetParentFrame()->SendMessage(WM_COMMAND, kCmdPlayConsole, 0);
  QKeyEvent let(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
  QApplication::sendEvent(view->GetCanvas(), &let);
  EXPECT_FALSE(doc->Playback().ConsoleShown()) << "the console is left as it was";
  EXPECT_FALSE(shown());
  EXPECT_FALSE(doc->Playback().IsStale()) << "converted afresh";
}

TEST(ImagePane, RowsStayEqual) {
  EXPECT_EQ(EqualRowHeight(600, 17), 286);
  EXPECT_EQ(EqualRowHeight(40, 17), 20);  // never below the smallest row
}

TEST_F(ScoreTemplateTest, APageWithAScannedImageShowsItAboveTheNotation) {
  // Without an image file: one pane.
  CDocument* plain = app.OpenDocumentFile(score.string());
  ASSERT_NE(plain, nullptr);
  auto* plainFrame = dynamic_cast<CScoreFrame*>(plain->Views().front()->GetParentFrame());
  ASSERT_NE(plainFrame, nullptr);
  EXPECT_EQ(plainFrame->Splitter().GetRowCount(), 1);

  CDocument* scanned = OpenScannedScore();
  ASSERT_NE(scanned, nullptr);
  ASSERT_EQ(scanned->Views().size(), 2u);
  auto* frame = dynamic_cast<CScoreFrame*>(scanned->Views().front()->GetParentFrame());
  ASSERT_EQ(frame->Splitter().GetRowCount(), 2);
  auto* image = dynamic_cast<CScoreView*>(frame->Splitter().GetPane(0, 0));
  auto* notation = dynamic_cast<CScoreView*>(frame->Splitter().GetPane(1, 0));
  ASSERT_TRUE(image && notation);
  EXPECT_TRUE(image->IsImagePane());
  EXPECT_FALSE(notation->IsImagePane());
  EXPECT_EQ(frame->GetActiveView(), notation);
  // The image pane draws the scan: dark staff lines on white.
  frame->GetWidget()->resize(500, 600);
  QCoreApplication::processEvents();
  // The image pane's white and dark pixels.
  struct Ink {
    int white = 0, dark = 0, all = 0;
  };
  const auto ink = [image] {
    const QImage shot = image->GetCanvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    Ink out;
    out.all = shot.width() * shot.height();
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        const int g = qGray(shot.pixel(x, y));
        out.white += g > 240;
        out.dark += g < 64;
      }
    return out;
  };
  const Ink first = ink();
  EXPECT_GT(first.white, first.all / 4);
  EXPECT_GT(first.dark, 50);

  // Zoomed with the notation and scrolled, the scan is drawn where it lies:
  // mostly white paper, never black bands over the pane.
  constexpr int kZoom50 = 8;
  notation->SetZoomIndex(kZoom50);
  EXPECT_EQ(image->ZoomIndex(), kZoom50);
  image->ScrollToPosition({300, 400});
  QCoreApplication::processEvents();
  const Ink zoomed = ink();
  EXPECT_GT(zoomed.white, zoomed.all / 2);
  EXPECT_LT(zoomed.dark, zoomed.all / 4);

  // Played, even from the image pane, the notation has the whole window and
  // no split is made; when the music stops the image pane comes back.
  auto* scannedDoc = dynamic_cast<CScoreDocument*>(scanned);
  ASSERT_NE(scannedDoc, nullptr);
  playback::test::EngineTimer timer;
  playback::IPlayTimer* previous = playback::PlaySetTimer(&timer);
  CScorePlayback& playback = scannedDoc->Playback();
  frame->SetActiveView(image, FALSE);
  image->SendMessage(WM_COMMAND, kCmdPlay, 0);
  ASSERT_TRUE(playback.IsPlaying());
  QCoreApplication::processEvents();
  EXPECT_EQ(frame->Splitter().GetRowCount(), 1);
  ASSERT_EQ(scanned->Views().size(), 1u);
  EXPECT_EQ(scanned->Views().front(), notation);
  EXPECT_FALSE(notation->IsImagePane());
  EXPECT_EQ(frame->GetActiveView(), notation);
  EXPECT_FALSE(frame->RequestImagePane(64)) << "no split while the music plays";
  playback.Stop();
  for (int i = 0; i < 100 && frame->Splitter().GetRowCount() != 2; ++i) {
    QThread::msleep(10);
    QCoreApplication::processEvents();
  }
  playback::PlaySetTimer(previous);
  ASSERT_EQ(frame->Splitter().GetRowCount(), 2);
  auto* shown = dynamic_cast<CScoreView*>(frame->Splitter().GetPane(0, 0));
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->IsImagePane());
}

// The zoom window fed by the score: ENF or TIFF from View > Zoom Window
// opens it in place of the image pane, the pointer over the notation is its
// point, and None hides it and splits the window again.
TEST_F(ScoreTemplateTest, TheZoomWindowMagnifiesTheNotationOrTheScanUnderThePointer) {
  CDocument* scanned = OpenScannedScore();
  ASSERT_NE(scanned, nullptr);
  auto* frame = dynamic_cast<CScoreFrame*>(scanned->Views().front()->GetParentFrame());
  ASSERT_EQ(frame->Splitter().GetRowCount(), 2);
  frame->GetWidget()->resize(500, 600);
  auto* notation = dynamic_cast<CScoreView*>(frame->Splitter().GetPane(1, 0));
  ASSERT_NE(notation, nullptr);
  CZoomWnd& zoom = CZoomWnd::Instance();
  const auto mark = [notation](UINT id) {
    CCmdUI ui;
    ui.m_nID = id;
    EXPECT_TRUE(notation->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui));
    return ui.check() == 1;
  };
  EXPECT_TRUE(mark(kCmdZoomWindowNone));
  EXPECT_FALSE(mark(kCmdZoomWindowScore)) << "the source marks show only with the window";

  notation->SendMessage(WM_COMMAND, kCmdZoomWindowScore, 0);
  QCoreApplication::processEvents();
  ASSERT_TRUE(zoom.IsShown());
  EXPECT_EQ(frame->Splitter().GetRowCount(), 1) << "the zoom window takes the image pane's place";
  notation = dynamic_cast<CScoreView*>(frame->Splitter().GetPane(0, 0));
  ASSERT_NE(notation, nullptr);
  EXPECT_TRUE(mark(kCmdZoomWindowScore));
  EXPECT_FALSE(mark(kCmdZoomWindowImage));
  EXPECT_FALSE(mark(kCmdZoomWindowNone));
  EXPECT_TRUE(mark(kCmdZoomShowHide));

  // Zoom 2x keeps the source; the pointer's page point becomes the window's.
  notation->SendMessage(WM_COMMAND, kCmdZoomWindow2x, 0);
  EXPECT_EQ(zoom.State().ZoomFactor(), 2);
  EXPECT_TRUE(mark(kCmdZoomWindow2x));
  EXPECT_FALSE(mark(kCmdZoomWindow3x));
  EXPECT_EQ(zoom.State().Flags() & kZoomSourceMask, kZoomSourceScore);
  QCoreApplication::processEvents();
  const auto pointAt = [&](int x, int y) {
    QWidget* w = notation->GetCanvas();
    const QPointF p(x, y);
    QMouseEvent e(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  };
  const CPoint origin = notation->GetScrollPosition();
  pointAt(200, 150);
  PageKey key;
  gdi::Point page;
  ASSERT_TRUE(notation->ClientToPage({200, 150}, key, page));
  EXPECT_EQ(zoom.Point(), CPoint(page.x, page.y));
  EXPECT_EQ(notation->GetScrollPosition(), origin);

  // What the window shows: ink on paper, from the notation then the scan.
  const auto darkAndWhite = [&zoom] {
    zoom.Refresh(nullptr, 0, true);
    const QImage shot = zoom.GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int dark = 0, white = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        const int g = qGray(shot.pixel(x, y));
        dark += g < 64;
        white += g > 240;
      }
    return std::pair{dark, white};
  };
  EXPECT_NE(notation->SendMessage(kMsgZoomErase, 0, 0), 0);
  // The middle of the first staff: lines under the pointer.
  notation->SetZoomIndex(9);
  for (int y = 0; y < 600; y += 4) {
    pointAt(250, y);
    if (darkAndWhite().first > 0) break;
  }
  auto [dark, white] = darkAndWhite();
  EXPECT_GT(dark, 0);
  EXPECT_GT(white, 0);
  notation->SendMessage(WM_COMMAND, kCmdZoomWindowImage, 0);
  EXPECT_TRUE(mark(kCmdZoomWindowImage));
  EXPECT_NE(notation->SendMessage(kMsgZoomErase, 0, 0), 0) << "the page's scan is found beside the score";
  EXPECT_NE(zoom.PageImage(), nullptr);

  // A part of the page repainted while the window follows the mouse: the one
  // refresh that follows is dropped.
  ASSERT_NE(zoom.State().Flags() & kZoomMouseTrack, 0u);
  RectHint changed(key, {0, 0, 100, 100});
  scanned->UpdateAllViews(nullptr, kHintRect, &changed);
  EXPECT_NE(zoom.State().Flags() & kZoomSkipRefresh, 0u);
  EXPECT_FALSE(zoom.Refresh(nullptr, 0, true));
  EXPECT_TRUE(zoom.Refresh(nullptr, 0, true));

  // None hides it; the scanned page is above the notation again.
  notation->SendMessage(WM_COMMAND, kCmdZoomWindowNone, 0);
  QCoreApplication::processEvents();
  EXPECT_FALSE(zoom.IsShown());
  EXPECT_EQ(frame->Splitter().GetRowCount(), 2);
  EXPECT_TRUE(mark(kCmdZoomWindowNone));
  // Window > Zoom Window shows it again and hides it.
  notation->SendMessage(WM_COMMAND, kCmdZoomShowHide, 0);
  QCoreApplication::processEvents();
  EXPECT_TRUE(zoom.IsShown());
  EXPECT_EQ(frame->Splitter().GetRowCount(), 1);
  notation = dynamic_cast<CScoreView*>(frame->Splitter().GetPane(0, 0));
  notation->SendMessage(WM_COMMAND, kCmdZoomShowHide, 0);
  QCoreApplication::processEvents();
  EXPECT_FALSE(zoom.IsShown());
}

}  // namespace

namespace {

using namespace qv;
using namespace qv::scoredoc;

class ScoreMenuTest : public ScoreTemplateTest {};

// Options > Measure Numbers > Starting Measure... renumbers the page from 10;
// Playback > Set Play Range... then speaks those numbers, and the range
// chosen in them plays the measures the page shows under them. Each system
// of the score opens and ends with a barline (two 8-measure systems).
TEST_F(ScoreMenuTest, ThePlayRangeSpeaksTheNumbersTheStartingMeasureGives) {
  fs::copy_file(QV_NOTATION_DATA "/stacking/choir_dynamics.enf", dir / "Measures.enf",
                fs::copy_options::overwrite_existing);
  auto* doc = dynamic_cast<CScoreDocument*>(app.OpenDocumentFile((dir / "Measures.enf").string()));
  ASSERT_NE(doc, nullptr);
  QAction* starting = main->FindMenuAction(kCmdStartingMeasure);
  ASSERT_NE(starting, nullptr);
  std::vector<std::string> holders;
  for (QObject* o : starting->associatedObjects())
    if (auto* menu = qobject_cast<QMenu*>(o)) holders.push_back(menu->title().toStdString());
  EXPECT_EQ(holders, std::vector<std::string>{"Measure N&umbers"});
  qv::test::WhenShown([](CStartMeasureDlg& d) {
    qv::test::Type(d, CStartMeasureDlg::kNumber, "10");
    qv::test::Click(d, IDOK);
  });
  starting->trigger();
  ASSERT_EQ(doc->StartingMeasure(), 10);

  std::pair<int, int> offered{};
  qv::test::WhenShown([&](midviews::CPlayRangeDlg& d) {
    offered = {d.m_lowest, d.m_highest};
    qv::test::Click(d, midviews::CPlayRangeDlg::kPlayRange);
    qv::test::Type(d, midviews::CPlayRangeDlg::kFrom, "18");
    qv::test::Type(d, midviews::CPlayRangeDlg::kTo, "19");
    qv::test::Click(d, IDOK);
  });
  QAction* range = main->FindMenuAction(kCmdPlayRange);
  ASSERT_NE(range, nullptr);
  range->trigger();
  EXPECT_EQ(offered, std::pair(10, 25));
  EXPECT_EQ(doc->Playback().Range(), (ScorePlayRange{9, 10}));
  // The first two measures of the second system, 4/4 at 96 ticks a beat.
  constexpr std::int64_t kMeasure = 4 * 96;
  EXPECT_EQ(doc->Playback().RangeTicks(), std::pair(8 * kMeasure, 10 * kMeasure));
}

}  // namespace
