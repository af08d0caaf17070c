#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "app/app_resources.h"
#include "app/dialogs/app_shell.h"
#include "app/main_app.h"
#include "app/main_frame.h"
#include "app/settings.h"
#include "app/single_instance.h"
#include "imagedoc/image_doc.h"
#include "midi/doc/mid_console.h"
#include "midi/doc/mid_doc.h"
#include "midi/playback/midi_input.h"
#include "midi/views/mid_view.h"
#include "pagescan/page_recognise.h"
#include "pagescan/recognition_pages.h"
#include "platform/core/profile.h"
#include "platform/core/resources.h"
#include "platform/core/shared_library.h"
#include "platform/scan/scan_module.h"
#include "platform/ui/doc_template.h"
#include "score/objects/object_services.h"
#include "score/objects/score_access.h"
#include "score/store/store_services.h"
#include "scoredoc/recent_files.h"
#include "scoredoc/score_document.h"
#include "scoredoc/score_play.h"
#include "tests/support/dialog_test_util.h"
#include "tests/support/test_env.h"

namespace {

std::vector<std::string> g_log;
int g_answer = IDOK;
// Answers taken one per box before g_answer.
std::deque<int> g_answers;

int RecordBox(const std::string&, const std::string& text, UINT) {
  g_log.push_back("box:" + text.substr(0, 24));
  if (g_answers.empty()) return g_answer;
  const int answer = g_answers.front();
  g_answers.pop_front();
  return answer;
}

class FakeServices : public StartupServices {
 public:
  using StartupServices::StartupServices;
  bool timerLibrary = true;
  bool cursorLibrary = true;
  std::vector<std::string> autoSaves;
  // Leftovers whose Save As dialog is cancelled.
  std::vector<std::string> cancelled;
  // When set, the real files beside this base name are listed.
  std::string realBase;
  int undoFiles = 0;
  bool scannerLibrary = true;
  void ShowSplash() override { g_log.push_back("splash"); }
  void CloseSplash() override { g_log.push_back("splash-end"); }
  bool ShiftCtrlHeld() override { return false; }
  qv::MusicFontCheck SelectMusicFont() override {
    g_log.push_back("font");
    return {1, 5, "Glyphon05", {}};
  }
  bool LoadTimerLibrary(std::string* error) override {
    g_log.push_back("timer");
    *error = "libPulsar3.so";
    return timerLibrary;
  }
  void FreeTimerLibrary() override { g_log.push_back("timer-free"); }
  bool LoadCursorLibrary() override {
    g_log.push_back("cursors");
    return cursorLibrary;
  }
  void FreeCursorLibrary() override { g_log.push_back("cursors-free"); }
  void HandPlaybackOptions(std::uint16_t, bool) override { g_log.push_back("playback"); }
  void LoadInstrumentNames(const std::string&) override { g_log.push_back("instruments"); }
  void CreateTextStyles() override { g_log.push_back("styles"); }
  void DeleteTextStyles() override { g_log.push_back("styles-free"); }
  void RegisterTemplates(CWinApp&) override { g_log.push_back("templates"); }
  bool ProbeScanner() override {
    g_log.push_back("scanner");
    return scannerLibrary;
  }
  std::vector<std::string> LeftoverAutoSaveFiles(const std::string&) override {
    return realBase.empty() ? autoSaves : StartupServices::LeftoverAutoSaveFiles(realBase);
  }
  std::string RecoverAutoSaveFile(const std::string& path, const std::string&) override {
    g_log.push_back("autosave-recover:" + path);
    if (std::find(cancelled.begin(), cancelled.end(), path) != cancelled.end()) return {};
    return "/jobs/" + std::filesystem::path(path).stem().string() + ".enf";
  }
  void DeleteAutoSaveFile(const std::string& path) override { g_log.push_back("autosave-delete:" + path); }
  int RemoveUndoTempFiles() override {
    g_log.push_back("undo");
    return undoFiles;
  }
  int MidiInputDeviceCount() override { return 0; }
  void SetMidiInputOption(int option) override { g_log.push_back("midi-in-off:" + std::to_string(option)); }
  void CloseMidiInput() override { g_log.push_back("midi-in-close"); }
  bool FileExists(const std::string&) override { return false; }
  void ShowAboutAtStartup() override { g_log.push_back("about"); }
};

// The real scanner probe, which loads the scanner module from the folder
// given, over the fakes.
class ProbingServices : public FakeServices {
 public:
  using FakeServices::FakeServices;
  bool ProbeScanner() override { return StartupServices::ProbeScanner(); }
};

class TestApp : public CMainApp {
 public:
  using CMainApp::CMainApp;
  std::vector<std::string> opened;
  CDocument* OpenDocumentFile(const std::string& path) override {
    opened.push_back(path);
    g_log.push_back("open:" + path);
    return nullptr;
  }
};

// The program's document template with a resource id, null when none.
template <class App>
CDocTemplate* TemplateOf(App& app, UINT id) {
  for (const auto& t : app.DocTemplates())
    if (t->GetResourceId() == id) return t.get();
  return nullptr;
}

class StartupTest : public testing::Test {
 protected:
  void SetUp() override {
    m_profile = qv::test::MakeTempDir("profile") / "p.ini";
    qv::SetAppProfilePath(m_profile);
    AppSettings() = AppSettingsData{};
    g_log.clear();
    g_answer = IDOK;
    g_answers.clear();
    m_oldHook = qv::ui::SetMessageBoxHook(RecordBox);
    // Each test gets its own single-instance socket folder.
    setenv("XDG_RUNTIME_DIR", qv::test::MakeTempDir("run").c_str(), 1);
  }
  void TearDown() override { qv::ui::SetMessageBoxHook(m_oldHook); }

  // Runs start-up and shutdown; the frame is closed in between.
  std::unique_ptr<TestApp> Start(std::unique_ptr<FakeServices> fake, std::vector<std::string> args = {},
                                 bool* started = nullptr) {
    auto app = std::make_unique<TestApp>(std::move(args), std::move(fake));
    const BOOL ok = app->InitInstance();
    if (started != nullptr) *started = ok != FALSE;
    if (ok && app->m_pMainWnd != nullptr) app->m_pMainWnd->DestroyWindow();
    app->m_pMainWnd = nullptr;
    app->ExitInstance();
    return app;
  }

  // Whether File > Scan Music's Acquire and Select Scanner are enabled when
  // the menu opens in the frame started with these services.
  std::vector<bool> ScanItemsEnabled(std::unique_ptr<FakeServices> services) {
    std::vector<bool> enabled;
    TestApp app({}, std::move(services));
    EXPECT_TRUE(app.InitInstance());
    auto* frame = dynamic_cast<CFrameWnd*>(app.m_pMainWnd);
    EXPECT_NE(frame, nullptr);
    for (const UINT id : {32867u, 32868u}) {
      QAction* item = frame != nullptr ? frame->FindMenuAction(id) : nullptr;
      auto* menu = item != nullptr ? qobject_cast<QMenu*>(item->parent()) : nullptr;
      EXPECT_NE(menu, nullptr) << id;
      if (menu == nullptr) continue;
      menu->popup({0, 0});
      enabled.push_back(item->isEnabled());
      menu->hide();
    }
    if (app.m_pMainWnd != nullptr) app.m_pMainWnd->DestroyWindow();
    app.m_pMainWnd = nullptr;
    app.ExitInstance();
    return enabled;
  }

  std::filesystem::path m_profile;
  qv::ui::MessageBoxHook m_oldHook = nullptr;
};

std::string Text(UINT id) { return "box:" + qv::LoadResString(id).substr(0, 24); }

TEST_F(StartupTest, RunsTheStepsInOrderAndWritesTheProfileAtExit) {
  bool started = false;
  Start(std::make_unique<FakeServices>(), {}, &started);
  ASSERT_TRUE(started);
  const std::vector<std::string> expected = {"splash",        "font",         "timer",     "cursors",      "playback",
                                             "instruments",   "styles",       "templates", "scanner",      "undo",
                                             "midi-in-off:0", "splash-end",   "about",     "cursors-free", "timer-free",
                                             "styles-free",   "midi-in-close"};
  EXPECT_EQ(g_log, expected);
  std::ifstream in(m_profile);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("INIVersion=93"), std::string::npos);
  EXPECT_EQ(AppSettings().StartCounter(), 1);
}

TEST_F(StartupTest, MissingTimerLibraryStopsTheStart) {
  auto fake = std::make_unique<FakeServices>();
  fake->timerLibrary = false;
  bool started = true;
  auto app = Start(std::move(fake), {}, &started);
  EXPECT_FALSE(started);
  const std::string message = "box:" + qv::FormatResString(1002, {"libPulsar3.so"}).substr(0, 24);
  EXPECT_NE(std::find(g_log.begin(), g_log.end(), message), g_log.end());
  EXPECT_EQ(std::find(g_log.begin(), g_log.end(), "cursors"), g_log.end());
  EXPECT_EQ(std::find(g_log.begin(), g_log.end(), "about"), g_log.end());
}

// File > Scan Music offers Acquire and Select Scanner only when the
// scanner library was found at start-up.
TEST_F(StartupTest, ScanningIsGreyedWithoutTheScannerLibrary) {
  for (const bool library : {false, true}) {
    SCOPED_TRACE(library);
    auto fake = std::make_unique<FakeServices>();
    fake->scannerLibrary = library;
    EXPECT_EQ(ScanItemsEnabled(std::move(fake)), std::vector<bool>(2, library));
  }
}

// The probe is the load of the scanner module, which needs SANE: a folder
// without the module, or with one that does not load (as where SANE is not
// installed), greys scanning; the program's own folder has a working one.
TEST_F(StartupTest, ScanningIsGreyedWhereTheScannerModuleDoesNotLoad) {
  const std::filesystem::path missing = qv::test::MakeTempDir("no-module");
  const std::filesystem::path broken = qv::test::MakeTempDir("broken-module");
  std::ofstream(broken / qv::SharedLibrary::FileNameFor(qv::scan::kScanModuleName)) << "not a library";
  const struct {
    std::filesystem::path folder;
    bool enabled;
  } cases[] = {{qv::ProgramFolder(), true}, {missing, false}, {broken, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(ScanItemsEnabled(std::make_unique<ProbingServices>(c.folder)), std::vector<bool>(2, c.enabled));
  }
}

TEST_F(StartupTest, MissingCursorLibraryWarnsAndGoesOn) {
  auto fake = std::make_unique<FakeServices>();
  fake->cursorLibrary = false;
  bool started = false;
  Start(std::move(fake), {}, &started);
  EXPECT_TRUE(started);
  EXPECT_NE(std::find(g_log.begin(), g_log.end(), Text(166)), g_log.end());
}

TEST_F(StartupTest, EveryThousandthStartCongratulatesThenShowsAbout) {
  struct Case {
    std::uint16_t before;
    bool congratulate;
    bool about;
  } cases[] = {{0, false, true}, {998, false, false}, {999, true, true}, {1999, true, true}, {1000, false, false}};
  for (const Case& c : cases) {
    g_log.clear();
    AppLoadSettings();
    AppSettings().SetStartCounter(c.before);
    AppSaveSettings(0);
    AppSettings() = AppSettingsData{};
    Start(std::make_unique<FakeServices>());
    const std::string congrats = "box:" + qv::FormatResString(57349, {std::to_string(c.before + 1)}).substr(0, 24);
    const auto box = std::find(g_log.begin(), g_log.end(), congrats);
    const auto about = std::find(g_log.begin(), g_log.end(), "about");
    EXPECT_EQ(box != g_log.end(), c.congratulate) << c.before;
    EXPECT_EQ(about != g_log.end(), c.about) << c.before;
    if (c.congratulate) {
      EXPECT_LT(box, about);
    }
  }
}

TEST_F(StartupTest, MoreThanSixteenUndoFilesAreReported) {
  for (int count : {16, 17}) {
    g_log.clear();
    auto fake = std::make_unique<FakeServices>();
    fake->undoFiles = count;
    Start(std::move(fake));
    EXPECT_EQ(std::find(g_log.begin(), g_log.end(), Text(60)) != g_log.end(), count > 16) << count;
  }
}

TEST_F(StartupTest, RetrievedAutoSaveWinsOverTheCommandLine) {
  auto fake = std::make_unique<FakeServices>();
  fake->autoSaves = {"/tmp/retrieved.ENF"};
  g_answer = IDYES;
  auto app = Start(std::move(fake), {"/music/asked.enf"});
  EXPECT_EQ(app->opened, std::vector<std::string>{"/jobs/retrieved.enf"});

  auto no = std::make_unique<FakeServices>();
  no->autoSaves = {"/tmp/AutoSave.ENF"};
  g_answer = IDNO;
  g_log.clear();
  bool started = true;
  app = Start(std::move(no), {"/music/asked.enf"}, &started);
  EXPECT_NE(std::find(g_log.begin(), g_log.end(), "autosave-delete:/tmp/AutoSave.ENF"), g_log.end());
  EXPECT_EQ(app->opened, std::vector<std::string>{"/music/asked.enf"});
  // A file that cannot be opened is reported; the program runs on.
  EXPECT_TRUE(started);
}

// Each crash copy is offered in turn; a declined one is deleted, a retrieved
// one opened once all were offered.
TEST_F(StartupTest, EveryLeftoverAutoSaveIsOfferedInTurn) {
  const std::vector<std::string> copies = {"/tmp/AutoSave.7-1.ENF", "/tmp/AutoSave.7-2.ENF"};
  struct Case {
    std::vector<int> answers;
    std::vector<std::string> cancelled, expected;
  };
  const std::string box = Text(36);
  const Case cases[] = {
      {{IDYES, IDYES},
       {},
       {box, "autosave-recover:" + copies[0], box, "autosave-recover:" + copies[1], "undo", "midi-in-off:0",
        "open:/jobs/AutoSave.7-1.enf", "open:/jobs/AutoSave.7-2.enf"}},
      {{IDNO, IDYES},
       {},
       {box, "autosave-delete:" + copies[0], box, "autosave-recover:" + copies[1], "undo", "midi-in-off:0",
        "open:/jobs/AutoSave.7-2.enf"}},
      {{IDYES, IDNO},
       {copies[0]},
       {box, "autosave-recover:" + copies[0], box, "autosave-delete:" + copies[1], "undo", "midi-in-off:0"}},
  };
  for (const Case& c : cases) {
    auto fake = std::make_unique<FakeServices>();
    fake->autoSaves = copies;
    fake->cancelled = c.cancelled;
    g_answers.assign(c.answers.begin(), c.answers.end());
    g_log.clear();
    Start(std::move(fake));
    const auto from = std::find(g_log.begin(), g_log.end(), "scanner") + 1;
    const auto to = std::find(g_log.begin(), g_log.end(), "splash-end");
    EXPECT_EQ(std::vector<std::string>(from, to), c.expected) << c.answers[0] << " " << c.answers[1];
  }
}

// The copy of a crashed run is offered; that of a score open in a running
// copy of the program is neither offered nor deleted.
TEST_F(StartupTest, OnlyCopiesOfEndedRunsAreOffered) {
  const std::filesystem::path dir = qv::test::MakeTempDir("autosave");
  const std::filesystem::path crashed = dir / ("AutoSave." + std::to_string(qv::test::EndedProcessId()) + "-1.ENF");
  const std::filesystem::path live = dir / ("AutoSave." + std::to_string(getpid()) + "-1.ENF");
  for (const auto& f : {crashed, live}) std::ofstream(f) << "x";
  for (int answer : {IDYES, IDNO}) {
    auto fake = std::make_unique<FakeServices>();
    fake->realBase = (dir / "AutoSave.ENF").string();
    g_answer = answer;
    g_log.clear();
    auto app = Start(std::move(fake));
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), Text(36)), 1) << answer;
    if (answer == IDYES) {
      EXPECT_EQ(app->opened, std::vector<std::string>{"/jobs/" + crashed.stem().string() + ".enf"});
    } else {
      EXPECT_NE(std::find(g_log.begin(), g_log.end(), "autosave-delete:" + crashed.string()), g_log.end());
    }
    EXPECT_EQ(std::find(g_log.begin(), g_log.end(), "autosave-recover:" + live.string()), g_log.end());
    EXPECT_EQ(std::find(g_log.begin(), g_log.end(), "autosave-delete:" + live.string()), g_log.end());
  }
}

// With no autosave name kept in the profile the crash copy is offered as
// an untitled score in the score folder, not under the setting's pattern.
TEST_F(StartupTest, ACrashCopyWithNoKeptNameIsOfferedAsUntitledInTheScoreFolder) {
  struct Asking : FakeServices {
    std::string folder, name;
    std::string RecoverAutoSaveFile(const std::string& path, const std::string& last) override {
      return StartupServices::RecoverAutoSaveFile(path, last);
    }
    std::string AskRetrievePath(const std::string& f, const std::string& n) override {
      folder = f;
      name = n;
      return {};
    }
  };
  const std::filesystem::path dir = qv::test::MakeTempDir("untitled");
  const std::filesystem::path leftover = dir / "AutoSave.ENF";
  std::ofstream(leftover) << "crash copy";
  qv::AppProfile().WriteString("Settings", "DirSaveEMF", (dir / "scores").string());
  auto fake = std::make_unique<Asking>();
  fake->autoSaves = {leftover.string()};
  Asking& asking = *fake;
  g_answer = IDYES;
  auto app = std::make_unique<TestApp>(std::vector<std::string>{}, std::move(fake));
  ASSERT_TRUE(app->InitInstance());
  EXPECT_EQ(asking.name, "UNTITLED.ENF");
  EXPECT_EQ(asking.folder, (dir / "scores").string());
  app->m_pMainWnd->DestroyWindow();
  app->m_pMainWnd = nullptr;
  app->ExitInstance();
}

// Retrieval renames the crash copy over the chosen file; a cancelled Save As
// deletes the copy.
TEST_F(StartupTest, ARetrievedCopyReplacesTheChosenFileAndCancelDeletesIt) {
  struct Retrieving : FakeServices {
    std::string chosen;
    std::string RecoverAutoSaveFile(const std::string& path, const std::string& last) override {
      return StartupServices::RecoverAutoSaveFile(path, last);
    }
    std::string AskRetrievePath(const std::string&, const std::string&) override { return chosen; }
  };
  const std::filesystem::path dir = qv::test::MakeTempDir("retrieve");
  const std::filesystem::path target = dir / "kept.enf";
  for (const bool cancel : {false, true}) {
    const std::filesystem::path leftover = dir / "AutoSave.ENF";
    std::ofstream(leftover) << "crash copy";
    std::ofstream(target) << "older";
    auto fake = std::make_unique<Retrieving>();
    fake->autoSaves = {leftover.string()};
    fake->chosen = cancel ? "" : target.string();
    g_answer = IDYES;
    auto app = std::make_unique<TestApp>(std::vector<std::string>{}, std::move(fake));
    ASSERT_TRUE(app->InitInstance());
    app->m_pMainWnd->DestroyWindow();
    app->m_pMainWnd = nullptr;
    app->ExitInstance();
    EXPECT_FALSE(std::filesystem::exists(leftover)) << cancel;
    std::ifstream in(target);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, cancel ? "older" : "crash copy");
    EXPECT_EQ(app->opened, cancel ? std::vector<std::string>{} : std::vector<std::string>{target.string()});
  }
}

// Start-up installs the store's out-of-memory box; a worker's request shows
// it on the UI thread, never on the worker.
TEST_F(StartupTest, TheStoresOutOfMemoryBoxIsShownOnTheUiThread) {
  struct Reporting : FakeServices {
    std::vector<std::string> fromWorker, afterEvents;
    void RegisterTemplates(CWinApp&) override {
      qv::StoReportOutOfMemory();
      const std::size_t before = g_log.size();
      std::thread worker([] { qv::StoReportOutOfMemory(); });
      worker.join();
      fromWorker.assign(g_log.begin() + static_cast<std::ptrdiff_t>(before), g_log.end());
      QCoreApplication::processEvents();
      afterEvents.assign(g_log.begin() + static_cast<std::ptrdiff_t>(before), g_log.end());
    }
  };
  qv::StoSetShell(nullptr);
  auto fake = std::make_unique<Reporting>();
  Reporting* seen = fake.get();
  // The services live as long as the program object.
  auto app = Start(std::move(fake));
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), Text(24578)), 2);
  EXPECT_TRUE(seen->fromWorker.empty());
  EXPECT_EQ(seen->afterEvents, std::vector<std::string>{Text(24578)});
  // Shut down, the store has no shell left.
  g_log.clear();
  qv::StoReportOutOfMemory();
  EXPECT_TRUE(g_log.empty());
}

// A file on the command line that cannot be opened leaves the program
// running with its window; the user hears of it once, from the reader when it
// spoke, else from the program.
TEST_F(StartupTest, AFileThatCannotBeOpenedKeepsTheProgramRunning) {
  for (const bool readerSpeaks : {false, true}) {
    SCOPED_TRACE(readerSpeaks);
    class SpeakingApp : public TestApp {
     public:
      using TestApp::TestApp;
      bool speaks = false;
      CDocument* OpenDocumentFile(const std::string& path) override {
        if (speaks) AfxMessageBox("The file ends too early.", MB_OK);
        return TestApp::OpenDocumentFile(path);
      }
    };
    g_log.clear();
    auto app =
        std::make_unique<SpeakingApp>(std::vector<std::string>{"/music/bad.enf"}, std::make_unique<FakeServices>());
    app->speaks = readerSpeaks;
    ASSERT_TRUE(app->InitInstance());
    EXPECT_EQ(app->opened, std::vector<std::string>{"/music/bad.enf"});
    ASSERT_NE(app->m_pMainWnd, nullptr);
    EXPECT_TRUE(app->m_pMainWnd->IsWindowVisible());
    const auto boxes =
        std::count_if(g_log.begin(), g_log.end(), [](const std::string& e) { return e.starts_with("box:"); });
    EXPECT_EQ(boxes, 1);
    const std::string cannotOpen =
        "box:" + qv::FormatMessage(qv::LoadResString(63061), {"/music/bad.enf"}).substr(0, 24);
    EXPECT_EQ(std::find(g_log.begin(), g_log.end(), cannotOpen) != g_log.end(), !readerSpeaks);
    app->m_pMainWnd->DestroyWindow();
    app->m_pMainWnd = nullptr;
    app->ExitInstance();
  }
}

// Help on help shows its box once, then reports the missing help file.
TEST_F(StartupTest, HelpOnHelpShowsItsBoxOnce) {
  auto app = std::make_unique<TestApp>(std::vector<std::string>{}, std::make_unique<FakeServices>());
  AppRegisterResources(app.get());
  int shown = 0;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&shown] {
    if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      ++shown;
      box->reject();
    }
  });
  closer.start(5);
  app->WinHelp(0, 4);
  closer.stop();
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(std::count_if(g_log.begin(), g_log.end(), [](const std::string& s) { return s.rfind("box:", 0) == 0; }), 1);
}

// Waits, pumping events, until `done` holds or a minute passes: only a
// failing run waits that long, a loaded machine never does.
template <class Pred>
bool WaitFor(Pred done) {
  constexpr qint64 kGiveUpMs = 60000;
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < kGiveUpMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

TEST_F(StartupTest, SecondInstanceHandsItsCommandLineToTheFirst) {
  SingleInstance first("QvTest");
  std::vector<std::string> received;
  std::atomic<bool> got{false};
  ASSERT_TRUE(first.Listen([&](std::vector<std::string> args) {
    received = std::move(args);
    got = true;
    return true;
  }));
  std::atomic<int> handed{-1};
  std::thread second([&] { handed = SingleInstance("QvTest").HandOff({"\"/music/a b.enf\""}) ? 1 : 0; });
  EXPECT_TRUE(WaitFor([&] { return got.load() && handed.load() >= 0; }));
  second.join();
  EXPECT_EQ(handed.load(), 1);
  EXPECT_EQ(received, std::vector<std::string>{"\"/music/a b.enf\""});

  // A file named relative to the second program's folder arrives in full:
  // the running one has a folder of its own.
  got = false;
  handed = -1;
  std::thread relative([&] { handed = SingleInstance("QvTest").HandOff({"-p", "a.enf", "\"b c/d.enf\""}) ? 1 : 0; });
  EXPECT_TRUE(WaitFor([&] { return got.load() && handed.load() >= 0; }));
  relative.join();
  const std::string here = std::filesystem::current_path().string();
  EXPECT_EQ(received, (std::vector<std::string>{"-p", here + "/a.enf", "\"" + here + "/b c/d.enf\""}));

  // With nobody listening the hand-over fails and the program starts.
  EXPECT_FALSE(SingleInstance("QvNobody").HandOff({"x.enf"}, 200));
}

// A second start that hands its files to the running program ends without
// writing the settings: the running one's, written at its exit, stay its own.
TEST_F(StartupTest, AStartThatHandsOverItsFilesLeavesTheSettingsAlone) {
  std::atomic<bool> listening{false}, done{false};
  std::atomic<int> received{0};
  // A thread of Qt's own: the listener needs its event loop.
  std::unique_ptr<QThread> running(QThread::create([&] {
    SingleInstance first(qv::LoadResString(24616));
    const bool ok = first.Listen([&](std::vector<std::string> args) {
      received = static_cast<int>(args.size());
      return true;
    });
    listening = true;
    if (!ok) return;
    QEventLoop loop;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done && std::chrono::steady_clock::now() < until) loop.processEvents(QEventLoop::AllEvents, 20);
  }));
  running->start();
  while (!listening) std::this_thread::yield();
  bool started = true;
  auto second = Start(std::make_unique<FakeServices>(), {"a.enf"}, &started);
  done = true;
  running->wait();
  EXPECT_FALSE(started);
  EXPECT_TRUE(second->HandedOff());
  EXPECT_EQ(received.load(), 1);
  EXPECT_FALSE(std::filesystem::exists(m_profile)) << "no settings written by the start that handed over";
}

TEST_F(StartupTest, RunningProgramOpensTheHandedPathWithoutQuotes) {
  auto app = std::make_unique<TestApp>(std::vector<std::string>{}, std::make_unique<FakeServices>());
  ASSERT_TRUE(app->InitInstance());
  std::atomic<int> handed{-1};
  std::thread second([&] {
    SingleInstance other(qv::LoadResString(24616));
    handed = other.HandOff({"\"/music/a b.enf\""}) ? 1 : 0;
  });
  EXPECT_TRUE(WaitFor([&] { return !app->opened.empty() && handed.load() >= 0; }));
  second.join();
  EXPECT_EQ(handed.load(), 1);
  EXPECT_EQ(app->opened, std::vector<std::string>{"/music/a b.enf"});

  // A program whose main window is gone refuses the next one, which then
  // starts itself instead of ending with its files dropped.
  app->m_pMainWnd->DestroyWindow();
  app->m_pMainWnd = nullptr;
  handed = -1;
  std::thread late([&] { handed = SingleInstance(qv::LoadResString(24616)).HandOff({"late.enf"}) ? 1 : 0; });
  EXPECT_TRUE(WaitFor([&] { return handed.load() >= 0; }));
  late.join();
  EXPECT_EQ(handed.load(), 0);
  EXPECT_EQ(app->opened, std::vector<std::string>{"/music/a b.enf"});
  app->ExitInstance();
}

TEST_F(StartupTest, CatchAllFreesTheServicesOnceAndKeepsRunning) {
  auto app = std::make_unique<TestApp>(std::vector<std::string>{}, std::make_unique<FakeServices>());
  ASSERT_TRUE(app->InitInstance());
  g_log.clear();
  app->OnHandlerException(std::make_exception_ptr(std::runtime_error("x")));
  app->OnHandlerException(std::make_exception_ptr(std::runtime_error("y")));
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "timer-free"), 1);
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), Text(1176)), 2);
  EXPECT_TRUE(app->m_servicesLost);
  app->m_pMainWnd->DestroyWindow();
  app->m_pMainWnd = nullptr;
  g_log.clear();
  app->ExitInstance();
  // Nothing is freed twice at exit.
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "timer-free"), 0);
}

// The program's own document templates, with the fakes for the rest.
class RealTemplates : public FakeServices {
 public:
  void RegisterTemplates(CWinApp& app) override { StartupServices::RegisterTemplates(app); }
};

std::size_t DocumentsOf(CWinApp& app, UINT templateId) {
  std::size_t n = 0;
  for (const auto& t : app.DocTemplates())
    if (t->GetResourceId() == templateId) n += t->Documents().size();
  return n;
}

// A score open already is shown again, not opened twice; after changes the
// user is asked whether to read the file afresh.
TEST_F(StartupTest, OpeningAnOpenScoreShowsItAgainOrReloadsItWhenChanged) {
  constexpr UINT kScore = 129;
  auto app = std::make_unique<TestApp>(std::vector<std::string>{}, std::make_unique<RealTemplates>());
  ASSERT_TRUE(app->InitInstance());
  CDocument* first = app->CMainApp::OpenDocumentFile(QV_SCORE_FIXTURE);
  ASSERT_NE(first, nullptr);
  g_log.clear();
  EXPECT_EQ(app->CMainApp::OpenDocumentFile(QV_SCORE_FIXTURE), first);
  EXPECT_TRUE(g_log.empty()) << "unchanged: no question";
  first->SetModifiedFlag(TRUE);
  g_answers = {IDNO};
  EXPECT_EQ(app->CMainApp::OpenDocumentFile(QV_SCORE_FIXTURE), first);
  EXPECT_EQ(g_log, (std::vector<std::string>{"box:Document \"two_staves.enf"}));
  EXPECT_TRUE(first->IsModified()) << "No keeps the changes";
  g_answers = {IDYES};
  CDocument* reread = app->CMainApp::OpenDocumentFile(QV_SCORE_FIXTURE);
  ASSERT_NE(reread, nullptr);
  EXPECT_FALSE(reread->IsModified());
  EXPECT_EQ(DocumentsOf(*app, kScore), 1u);
  // A NIFF file imported is a score too, beside the open one.
  app->ImportNiffFiles({std::string(QV_NIFF_FIXTURE_DIR) + "/chords.nif"});
  EXPECT_EQ(DocumentsOf(*app, kScore), 2u);
  app->m_pMainWnd->DestroyWindow();
  app->m_pMainWnd = nullptr;
  app->ExitInstance();
}

// A MIDI file opened, and one saved under a new name, heads the File menu's
// recent files as a score does.
TEST_F(StartupTest, MidiFilesOpenedAndSavedAsJoinTheRecentFiles) {
  auto app = std::make_unique<TestApp>(std::vector<std::string>{}, std::make_unique<RealTemplates>());
  ASSERT_TRUE(app->InitInstance());
  const std::filesystem::path dir = qv::test::MakeTempDir("recent");
  std::filesystem::copy_file(QV_MIDI_FIXTURE, dir / "song.mid");
  auto* song = dynamic_cast<qv::mididoc::CMidDoc*>(app->CMainApp::OpenDocumentFile((dir / "song.mid").string()));
  ASSERT_NE(song, nullptr);
  const auto& recent = qv::scoredoc::RecentFiles().Items();
  ASSERT_FALSE(recent.empty());
  EXPECT_EQ(recent.front(), (dir / "song.mid").string());
  // The MIDI window's File menu lists it.
  auto* frame = dynamic_cast<CFrameWnd*>(app->m_pMainWnd);
  ASSERT_NE(frame, nullptr);
  QAction* first = frame->FindMenuAction(qv::scoredoc::kCmdRecentFirst);
  ASSERT_NE(first, nullptr);
  if (auto* menu = qobject_cast<QMenu*>(first->parent())) emit menu->aboutToShow();
  EXPECT_EQ(first->text().toStdString(), "&1 song.mid");
  EXPECT_TRUE(first->isEnabled());
  song->savePrompt = [&](const std::string&, qv::midi::MidSaveType type, bool) {
    return std::make_optional(std::make_pair((dir / "copy.mid").string(), type));
  };
  ASSERT_TRUE(song->DoSave(nullptr, TRUE));
  ASSERT_GE(recent.size(), 2u);
  EXPECT_EQ(recent[0], (dir / "copy.mid").string());
  EXPECT_EQ(recent[1], (dir / "song.mid").string());
  app->m_pMainWnd->DestroyWindow();
  app->m_pMainWnd = nullptr;
  app->ExitInstance();
}

// A score opened from the Recent Files menu closes the MIDI windows: those
// of a song and those showing another score's performance, after the
// question that "Do not display" silences.
TEST_F(StartupTest, OpeningAScoreClosesTheMidiWindowsOfSongsAndOfOtherScores) {
  constexpr UINT kScore = 129;
  const std::filesystem::path dir = qv::test::MakeTempDir("scores");
  for (const char* name : {"a.enf", "b.enf", "c.enf"}) std::filesystem::copy_file(QV_SCORE_FIXTURE, dir / name);
  auto app = std::make_unique<CMainApp>(std::vector<std::string>{}, std::make_unique<RealTemplates>());
  ASSERT_TRUE(app->InitInstance());
  auto* frame = dynamic_cast<CFrameWnd*>(app->m_pMainWnd);
  ASSERT_NE(frame, nullptr);
  const auto openRecent = [&](const std::filesystem::path& path) {
    qv::scoredoc::RecentFiles().Add(path.string());
    QAction* first = frame->FindMenuAction(qv::scoredoc::kCmdRecentFirst);
    ASSERT_NE(first, nullptr);
    if (auto* menu = qobject_cast<QMenu*>(first->parent())) emit menu->aboutToShow();
    first->trigger();
  };
  openRecent(dir / "a.enf");
  auto* a = dynamic_cast<qv::scoredoc::CScoreDocument*>(frame->GetActiveDocument());
  ASSERT_NE(a, nullptr);
  // Window > Overview shows the score's performance.
  frame->SendMessage(WM_COMMAND, qv::scoredoc::kCmdWindowOverview, 0);
  ASSERT_NE(a->PlaybackIfAny(), nullptr);
  ASSERT_FALSE(a->PlaybackIfAny()->Midi().Views().empty());
  g_log.clear();
  g_answers = {IDCANCEL};
  openRecent(dir / "b.enf");
  EXPECT_EQ(g_log, (std::vector<std::string>{"box:This will close all MIDI"}));
  EXPECT_EQ(DocumentsOf(*app, kScore), 1u) << "cancelled: nothing opens";
  EXPECT_FALSE(a->PlaybackIfAny()->Midi().Views().empty());
  g_log.clear();
  openRecent(dir / "b.enf");
  EXPECT_EQ(g_log, (std::vector<std::string>{"box:This will close all MIDI"}));
  EXPECT_EQ(DocumentsOf(*app, kScore), 2u);
  EXPECT_TRUE(a->PlaybackIfAny()->Midi().Views().empty());
  // Silenced, the question is not asked again: the song's windows close.
  AppSettings().SetAppFlags(AppSettings().AppFlags() & ~qv::kAppFlagConfirm);
  ASSERT_NE(app->OnNewMidi(), nullptr);
  g_log.clear();
  openRecent(dir / "c.enf");
  EXPECT_TRUE(g_log.empty());
  EXPECT_EQ(DocumentsOf(*app, kScore), 1u);
  EXPECT_EQ(DocumentsOf(*app, 20753), 0u);
  app->m_pMainWnd->DestroyWindow();
  app->m_pMainWnd = nullptr;
  app->ExitInstance();
}

// Recognition starts alone: File > Recognize over a score asks in the box
// that "Do not display" silences and closes the scores before the Begin
// Recognition dialog shows; Cancel leaves the score and shows nothing. A
// scanned page in front stays for its recognition.
TEST_F(StartupTest, RecognitionClosesTheScoresAfterAskingFirst) {
  constexpr UINT kScore = 129, kCmdRecognize = 32863;
  auto app = std::make_unique<CMainApp>(std::vector<std::string>{}, std::make_unique<RealTemplates>());
  ASSERT_TRUE(app->InitInstance());
  auto* frame = dynamic_cast<CFrameWnd*>(app->m_pMainWnd);
  ASSERT_NE(frame, nullptr);
  bool shown = false;
  const auto recognize = [&] {
    shown = false;
    qv::test::WhenShown([&](qv::pagescan::CBeginRecognitionDlg& dlg) {
      shown = true;
      EXPECT_EQ(DocumentsOf(*app, kScore), 0u) << "the scores close before the dialog";
      qv::test::PressEscape(dlg);
    });
    frame->SendMessage(WM_COMMAND, kCmdRecognize, 0);
  };
  ASSERT_NE(app->OpenDocumentFile(QV_SCORE_FIXTURE), nullptr);
  g_log.clear();
  g_answers = {IDOK};
  recognize();
  ASSERT_EQ(g_log, (std::vector<std::string>{"box:This will close all ENF "}));
  EXPECT_TRUE(shown);
  EXPECT_EQ(DocumentsOf(*app, kScore), 0u);

  ASSERT_NE(app->OpenDocumentFile(QV_SCORE_FIXTURE), nullptr);
  g_log.clear();
  g_answers = {IDCANCEL};
  frame->SendMessage(WM_COMMAND, kCmdRecognize, 0);
  EXPECT_EQ(g_log, (std::vector<std::string>{"box:This will close all ENF "}));
  EXPECT_EQ(DocumentsOf(*app, kScore), 1u) << "cancelled: the score stays";

  // Over a scanned page the page stays to be recognised.
  ASSERT_NE(app->OpenDocumentFile(QV_SCAN_FIXTURE), nullptr);
  g_log.clear();
  g_answers = {IDOK};
  shown = false;
  qv::test::WhenShown([&](qv::pagescan::CRecognitionOptionsDlg& dlg) {
    shown = true;
    EXPECT_EQ(DocumentsOf(*app, kScore), 0u);
    EXPECT_EQ(DocumentsOf(*app, qv::kImageDocTemplateId), 1u);
    qv::test::PressEscape(dlg);
  });
  frame->SendMessage(WM_COMMAND, kCmdRecognize, 0);
  EXPECT_EQ(g_log, (std::vector<std::string>{"box:This will close all ENF "}));
  EXPECT_TRUE(shown);
  frame->GetActiveDocument()->OnCloseDocument();

  // Silenced, the scores close without the question.
  ASSERT_NE(app->OpenDocumentFile(QV_SCORE_FIXTURE), nullptr);
  AppSettings().SetAppFlags(AppSettings().AppFlags() & ~qv::kAppFlagConfirm);
  g_log.clear();
  recognize();
  EXPECT_TRUE(g_log.empty());
  EXPECT_TRUE(shown);
  EXPECT_EQ(DocumentsOf(*app, kScore), 0u);
  app->m_pMainWnd->DestroyWindow();
  app->m_pMainWnd = nullptr;
  app->ExitInstance();
}

// New MIDI starts an empty song alone in the program, after asking; the
// song saves; MIDI to notation ends with the song open and no score made.
TEST_F(StartupTest, NewMidiOpensAnEmptySongAndMidiToNotationLeavesNoScore) {
  constexpr UINT kScore = 129, kSong = 20753;
  auto app = std::make_unique<TestApp>(std::vector<std::string>{}, std::make_unique<RealTemplates>());
  ASSERT_TRUE(app->InitInstance());
  CDocTemplate* scores = TemplateOf(*app, kScore);
  ASSERT_NE(scores, nullptr);
  ASSERT_NE(scores->OpenDocumentFile(QV_SCORE_FIXTURE), nullptr);
  // Cancelled: the score stays and no song is made.
  g_log.clear();
  g_answers = {IDCANCEL};
  EXPECT_TRUE(app->OnCmdMsg(kCmdNewMidi, 0, nullptr));
  EXPECT_EQ(g_log, (std::vector<std::string>{"box:MIDI document must be th"}));
  EXPECT_EQ(DocumentsOf(*app, kScore), 1u);
  EXPECT_EQ(DocumentsOf(*app, kSong), 0u);
  // The Navigator's MIDI input button is the same command.
  g_answers = {IDOK};
  EXPECT_TRUE(app->OnCmdMsg(kCmdMidiInput, 0, nullptr));
  EXPECT_EQ(DocumentsOf(*app, kScore), 0u);
  ASSERT_EQ(DocumentsOf(*app, kSong), 1u);
  auto* frame = dynamic_cast<CFrameWnd*>(app->m_pMainWnd);
  ASSERT_NE(frame, nullptr);
  auto* song = dynamic_cast<qv::mididoc::CMidDoc*>(frame->GetActiveDocument());
  ASSERT_NE(song, nullptr);
  EXPECT_FALSE(song->IsModified());
  // The overview, a piano roll of the song's one track in front, the console.
  std::set<int> shown;
  for (CView* v : song->Views())
    if (auto* view = dynamic_cast<qv::midviews::CMidViewCore*>(v)) shown.insert(view->m_track);
  EXPECT_EQ(shown, (std::set<int>{1, qv::midi::kNoTrack}));
  auto* front =
      dynamic_cast<qv::midviews::CMidView*>(dynamic_cast<CMDIFrameWnd*>(frame)->MDIGetActive()->GetActiveView());
  ASSERT_NE(front, nullptr);
  EXPECT_EQ(front->m_track, 1);
  ASSERT_NE(qv::mididoc::CPlaybackConsole::Instance(), nullptr);
  EXPECT_TRUE(qv::mididoc::CPlaybackConsole::Instance()->IsWindowVisible());
  const std::filesystem::path saved = qv::test::MakeTempDir("song") / "empty.mid";
  EXPECT_TRUE(song->OnSaveDocument(saved.string().c_str()));
  EXPECT_GT(std::filesystem::file_size(saved), 14u);
  // MIDI to notation: the song stays in front and no score window is left.
  g_log.clear();
  const std::size_t views = song->Views().size();
  EXPECT_TRUE(app->OnCmdMsg(kCmdMidiToNotation, 0, nullptr));
  EXPECT_EQ(DocumentsOf(*app, kScore), 0u);
  EXPECT_EQ(DocumentsOf(*app, kSong), 1u);
  EXPECT_EQ(song->Views().size(), views);
  EXPECT_EQ(frame->GetActiveDocument(), song);
  EXPECT_EQ(app->m_state & 0xA033u, 0u);
  EXPECT_TRUE(g_log.empty());
  app->m_pMainWnd->DestroyWindow();
  app->m_pMainWnd = nullptr;
  app->ExitInstance();
}

// The bars follow the window in front, and the palettes left open at
// startup come with the first score window and go with the last.
TEST_F(StartupTest, ScoreWindowsBringTheirBarsAndPalettesAndTakeThemAway) {
  constexpr UINT kScore = 129, kTextAndControllers = 131, kMidiBar = 244;
  auto app = std::make_unique<TestApp>(std::vector<std::string>{}, std::make_unique<RealTemplates>());
  ASSERT_TRUE(app->InitInstance());
  auto* frame = dynamic_cast<CMainFrame*>(app->m_pMainWnd);
  ASSERT_NE(frame, nullptr);
  const auto shown = [frame](UINT bar) {
    QWidget* w = frame->GetControlBarById(bar)->DockWidget();
    return w != nullptr && !w->isHidden();
  };
  const auto palettesShown = [frame] {
    int n = 0;
    for (int i = 0; i < 10; ++i) n += frame->Palettes().IsPaletteVisible(i) ? 1 : 0;
    return n;
  };
  EXPECT_EQ(palettesShown(), 0);
  ASSERT_NE(TemplateOf(*app, kScore)->OpenDocumentFile(QV_SCORE_FIXTURE), nullptr);
  QCoreApplication::processEvents();
  EXPECT_EQ(frame->CurrentKind(), CMainFrame::kScore);
  EXPECT_TRUE(shown(kTextAndControllers));
  // Notes, Rests and Barlines & Repeats open by default.
  EXPECT_EQ(palettesShown(), 3);
  // The page pane is live over every window, the pointer pane over scores.
  const auto panes = [frame] {
    CMainStatusBar& bar = frame->m_status;
    bar.OnUpdateCmdUI(frame, FALSE);
    return std::pair{bar.IsPaneEnabled(bar.CommandToIndex(22)) != 0, bar.IsPaneEnabled(bar.CommandToIndex(17)) != 0};
  };
  EXPECT_EQ(panes(), std::pair(true, true));
  g_answers = {IDOK};
  ASSERT_TRUE(app->OnCmdMsg(kCmdNewMidi, 0, nullptr));
  QCoreApplication::processEvents();
  EXPECT_EQ(frame->CurrentKind(), CMainFrame::kMidi);
  EXPECT_TRUE(shown(kMidiBar));
  EXPECT_FALSE(shown(kTextAndControllers));
  EXPECT_EQ(palettesShown(), 0);
  EXPECT_EQ(panes(), std::pair(true, true)) << "a song's key or value under the mouse shows in the pointer's pane";
  app->m_pMainWnd->DestroyWindow();
  app->m_pMainWnd = nullptr;
  app->ExitInstance();
}

// The buttons of the Image bar reach the image window in front (Page Setup
// is the score windows'); its tool buttons choose the tool, as the Tools
// menu does.
TEST_F(StartupTest, TheImageBarsButtonsReachTheImageWindow) {
  constexpr UINT kImageBar = 133, kWidthCombo = 19, kPageSetup = 32818, kFirstTool = 97, kLastTool = 101;
  auto app = std::make_unique<CMainApp>(std::vector<std::string>{}, std::make_unique<RealTemplates>());
  ASSERT_TRUE(app->InitInstance());
  auto* frame = dynamic_cast<CMainFrame*>(app->m_pMainWnd);
  ASSERT_NE(frame, nullptr);
  auto* image = dynamic_cast<qv::CImageDoc*>(app->OpenDocumentFile(QV_SCAN_FIXTURE));
  ASSERT_NE(image, nullptr);
  QCoreApplication::processEvents();
  auto* bar = dynamic_cast<CToolBar*>(frame->GetControlBarById(kImageBar));
  ASSERT_NE(bar, nullptr);
  bar->OnUpdateCmdUI(frame, TRUE);
  auto* buttons = qobject_cast<QToolBar*>(bar->DockWidget());
  ASSERT_NE(buttons, nullptr);
  std::set<UINT> tools;
  for (int i = 0; i < bar->GetCount(); ++i) {
    const UINT id = bar->GetItemID(i);
    if (id == ID_SEPARATOR || id == kWidthCombo || id == kPageSetup) continue;
    QAction* action = buttons->actions().value(i);
    ASSERT_NE(action, nullptr) << id;
    EXPECT_TRUE(action->isEnabled()) << id;
    if (id < kFirstTool || id > kLastTool) continue;
    tools.insert(id);
    action->trigger();
    EXPECT_EQ(image->GetTool(), static_cast<int>(id - 96)) << id;
  }
  EXPECT_EQ(tools.size(), kLastTool - kFirstTool + 1);
  app->m_pMainWnd->DestroyWindow();
  app->m_pMainWnd = nullptr;
  app->ExitInstance();
}

// File Open starts on the filter of the active window's kind; the
// Navigator's Open ENF and Open image buttons choose theirs, once. The
// filter the user leaves selected is kept.
TEST_F(StartupTest, FileOpenStartsOnTheFilterOfTheWindowOrOfTheNavigatorButton) {
  constexpr UINT kScore = 129;
  auto app = std::make_unique<TestApp>(std::vector<std::string>{}, std::make_unique<RealTemplates>());
  ASSERT_TRUE(app->InitInstance());
  const std::filesystem::path song = qv::test::MakeTempDir("open") / "song.mid";
  std::ofstream(song) << "MThd";
  std::string shown, folder;
  const auto open = [&](UINT command, bool pickSong = false) {
    shown.clear();
    QTimer::singleShot(0, [&] {
      auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dlg == nullptr) return;
      shown = dlg->selectedNameFilter().section(' ', 0, 0).toStdString();
      folder = dlg->directory().absolutePath().toStdString();
      if (!pickSong) return dlg->reject();
      dlg->selectNameFilter(dlg->nameFilters().at(1));
      dlg->setDirectory(QString::fromStdString(song.parent_path().string()));
      dlg->selectFile(QString::fromStdString(song.string()));
      static_cast<QDialog*>(dlg)->accept();
    });
    EXPECT_TRUE(app->OnCmdMsg(command, 0, nullptr));
    return shown;
  };
  EXPECT_EQ(open(qv::scoredoc::kCmdFileOpen), "ENF");  // no window: the stored filter
  EXPECT_EQ(open(kCmdOpenImage), "Scanned");
  EXPECT_EQ(app->m_state & 0x4u, 0u);
  EXPECT_EQ(open(qv::scoredoc::kCmdFileOpen), "Scanned");  // no window: kept from last time
  CDocTemplate* scores = TemplateOf(*app, kScore);
  ASSERT_NE(scores, nullptr);
  ASSERT_NE(scores->OpenDocumentFile(QV_SCORE_FIXTURE), nullptr);
  // A score in front: its filter, in the folder scores were last saved to.
  const std::filesystem::path scoresFolder = qv::test::MakeTempDir("scores");
  AppSettings().dirSaveEMF = scoresFolder.string();
  EXPECT_EQ(open(qv::scoredoc::kCmdFileOpen), "ENF");
  EXPECT_EQ(std::filesystem::path(folder), scoresFolder);
  EXPECT_EQ(open(kCmdOpenImage), "Scanned");
  EXPECT_EQ(open(kCmdOpenScore), "ENF");
  EXPECT_EQ(open(kCmdOpenImage, true), "Scanned");
  EXPECT_EQ(app->opened, std::vector<std::string>{song.string()});
  EXPECT_EQ(AppSettings().application[4], 2);  // the user's MIDI filter
  app->m_pMainWnd->DestroyWindow();
  app->m_pMainWnd = nullptr;
  app->ExitInstance();
}

// While the program runs, the shell helpers reach it: the general
// confirmation asks (and a ticked box silences it), and the active score
// view is the one in front.
TEST_F(StartupTest, TheGeneralConfirmationAsksWhileTheProgramRuns) {
  constexpr UINT kScore = 129;
  auto app = std::make_unique<TestApp>(std::vector<std::string>{}, std::make_unique<RealTemplates>());
  ASSERT_TRUE(app->InitInstance());
  ASSERT_NE(qv::AppGetShellHost(), nullptr);
  EXPECT_EQ(qv::AppGetShellHost()->GetActiveScoreView(), nullptr);
  if (CDocTemplate* scores = TemplateOf(*app, kScore)) {
    ASSERT_NE(scores->OpenDocumentFile(QV_SCORE_FIXTURE), nullptr);
  }
  EXPECT_NE(qv::AppGetShellHost()->GetActiveScoreView(), nullptr);
  std::string asked;
  QTimer::singleShot(50, [&] {
    if (QWidget* box = QApplication::activeModalWidget()) {
      for (QLabel* label : box->findChildren<QLabel*>()) asked += label->text().toStdString();
      if (auto* check = box->findChild<QCheckBox*>()) check->setChecked(true);
      for (QPushButton* button : box->findChildren<QPushButton*>())
        if (button->text() == "OK") button->click();
    }
  });
  // The real box, not the recorder: its check box is ticked.
  const qv::ui::MessageBoxHook recorder = qv::ui::SetMessageBoxHook(nullptr);
  EXPECT_EQ(qv::AppConfirmWithCheck(29, "ENF"), IDOK);
  qv::ui::SetMessageBoxHook(recorder);
  EXPECT_NE(asked.find("close the rest of ENF windows"), std::string::npos) << asked;
  EXPECT_EQ(AppSettings().AppFlags() & qv::kAppFlagConfirm, 0u);  // not asked again
  app->m_pMainWnd->DestroyWindow();
  app->m_pMainWnd = nullptr;
  app->ExitInstance();
  EXPECT_EQ(qv::AppGetShellHost(), nullptr);
}

// MIDI thru is an Application flag: it starts as the last run left it.
TEST_F(StartupTest, MidiThruLastsFromOneRunToTheNext) {
  auto& input = qv::playback::CMidiDirectInput::Instance();
  for (const bool on : {false, true, false}) {
    class Toggling : public FakeServices {
     public:
      explicit Toggling(bool on) : m_on(on) {}
      // The user switches thru during the run.
      void CloseSplash() override { qv::playback::CMidiDirectInput::Instance().SetEcho(m_on); }
      bool m_on;
    };
    Start(std::make_unique<Toggling>(on));
    AppSettings() = AppSettingsData{};
    input.SetEcho(!on);
    Start(std::make_unique<FakeServices>());
    EXPECT_EQ(input.Echo(), on);
    EXPECT_EQ((AppSettings().AppFlags() & kAppFlagMidiThru) != 0, on);
  }
}

// Thru is live only while a MIDI input is open; it is ticked by its state,
// and switching it keeps the Application flag in step.
TEST_F(StartupTest, ThruAnswersOnlyWhileAnInputIsOpen) {
  auto app = std::make_unique<TestApp>(std::vector<std::string>{}, std::make_unique<FakeServices>());
  auto& input = qv::playback::CMidiDirectInput::Instance();
  input.Close();
  input.SetEcho(false);
  const auto state = [&] {
    CCmdUI ui;
    ui.m_nID = kCmdMidiThru;
    EXPECT_TRUE(app->OnCmdMsg(kCmdMidiThru, CN_UPDATE_COMMAND_UI, &ui));
    return std::pair{ui.enabled(), ui.check()};
  };
  EXPECT_EQ(state(), std::pair(false, 0));
  input.SetOpener([](int, std::function<void(std::uint32_t)>, std::string*) {
    static int device;
    return std::unique_ptr<void, void (*)(void*)>(&device, [](void*) {});
  });
  input.Open(1);
  EXPECT_EQ(state(), std::pair(true, 0));
  for (const bool on : {true, false}) {
    ASSERT_TRUE(app->OnCmdMsg(kCmdMidiThru, 0, nullptr));
    EXPECT_EQ(state(), std::pair(true, on ? 1 : 0));
    EXPECT_EQ((AppSettings().AppFlags() & kAppFlagMidiThru) != 0, on);
  }
  input.Close();
  input.SetOpener(nullptr);
  // Part Linking's key is taken and does nothing.
  EXPECT_TRUE(app->OnCmdMsg(kCmdPartLinking, 0, nullptr));
}

// File > CD Writer runs the CD writer library's window and returns once the
// window is closed.
TEST_F(StartupTest, CdWriterCommandRunsTheLibrarysWindow) {
  bool seen = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* d = qobject_cast<QDialog*>(w);
      if (d == nullptr || !d->isVisible()) continue;
      if (d->windowTitle() == "Quavertone's CD Writer") {
        seen = true;
        if (const char* folder = std::getenv("QV_CDW_SHOTS"))
          d->grab().save(QString::fromStdString((std::filesystem::path(folder) / "0-file-cd-writer.png").string()));
        d->reject();
      } else {
        d->accept();  // a notice on the way
      }
    }
  });
  poll.start(200);
  CMainApp::OnCdWriter();
  EXPECT_TRUE(seen);
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), Text(kMsgCdWriterMissing)), 0);
}

}  // namespace

TEST_F(StartupTest, ObjectLayerQuestionsReachTheUserWhileTheProgramRuns) {
  auto app = std::make_unique<TestApp>(std::vector<std::string>{}, std::make_unique<FakeServices>());
  ASSERT_TRUE(app->InitInstance());
  ASSERT_NE(qv::ObjServices(), nullptr);
  // A system taller than the page: OK enlarges it, Cancel stops the re-pagination.
  g_log.clear();
  g_answers = {IDOK, IDCANCEL};
  EXPECT_TRUE(qv::ObjAskEnlargePage(3));
  EXPECT_FALSE(qv::ObjAskEnlargePage(3));
  ASSERT_EQ(g_log.size(), 2u);
  EXPECT_EQ(g_log[0], "box:Page number 3:\n\nSystem h");
  // The warning bits live in the Application flags.
  qv::ObjServices()->SetApplicationSettingsWord(0x4);
  EXPECT_EQ(AppSettings().AppFlags(), 0x4u);
  app->m_pMainWnd->DestroyWindow();
  app->m_pMainWnd = nullptr;
  app->ExitInstance();
  EXPECT_EQ(qv::ObjServices(), nullptr);
}
