#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/app_resources.h"
#include "app/main_app.h"
#include "app/main_frame.h"
#include "app/settings.h"
#include "midi/doc/mid_doc.h"
#include "midi/doc/mid_templates.h"
#include "midi/model/mid_event.h"
#include "midi/model/mid_time.h"
#include "midi/model/mid_track.h"
#include "midi/playback/tests/engine_timer.h"
#include "midi/playback/tests/smf_bytes.h"
#include "midi/views/controller_view.h"
#include "midi/views/event_list_view.h"
#include "midi/views/mid_view.h"
#include "midi/views/midi_edit_dialogs.h"
#include "midi/views/overview.h"
#include "platform/core/profile.h"
#include "platform/ui/control_bars.h"
#include "platform/ui/system.h"
#include "platform/ui/tests/ui_test_util.h"
#include "scoredoc/score_document.h"
#include "tests/support/dialog_test_util.h"
#include "tests/support/file_dialog_answers.h"
#include "tests/support/test_env.h"

// The MIDI windows in the program's own frame: keys as a user types them
// arrive at the window in front and reach its view.

namespace {

using qv::mididoc::CMidDoc;
using qv::playback::test::SmfFile;

// The program's start-up without splash, libraries or devices.
class QuietServices : public StartupServices {
 public:
  void ShowSplash() override {}
  void CloseSplash() override {}
  bool ShiftCtrlHeld() override { return false; }
  qv::MusicFontCheck SelectMusicFont() override { return {1, 5, "Glyphon05", {}}; }
  bool LoadTimerLibrary(std::string*) override { return true; }
  void FreeTimerLibrary() override {}
  bool LoadCursorLibrary() override { return true; }
  void FreeCursorLibrary() override {}
  bool ProbeScanner() override { return true; }  // found; nothing is started
  bool JoinsRunningInstance() override { return false; }
  std::vector<std::string> LeftoverAutoSaveFiles(const std::string&) override { return {}; }
  int RemoveUndoTempFiles() override { return 0; }
  int MidiInputDeviceCount() override { return 0; }
  void SetMidiInputOption(int) override {}
  void CloseMidiInput() override {}
  bool FileExists(const std::string&) override { return false; }
  void ShowAboutAtStartup() override {}
};

int NoBox(const std::string&, const std::string&, UINT) { return IDOK; }

class MidiFrameTest : public testing::Test {
 protected:
  void SetUp() override {
    qv::SetAppProfilePath(qv::test::MakeTempDir("profile") / "p.ini");
    AppSettings() = AppSettingsData{};
    m_oldBox = qv::ui::SetMessageBoxHook(NoBox);
    m_oldTimer = qv::playback::PlaySetTimer(&timer);
    app = std::make_unique<CMainApp>(std::vector<std::string>{}, std::make_unique<QuietServices>());
    ASSERT_TRUE(app->InitInstance());
    m_dir = qv::test::MakeTempDir("songs");
  }
  void TearDown() override {
    if (app->m_pMainWnd != nullptr) app->m_pMainWnd->DestroyWindow();
    app->m_pMainWnd = nullptr;
    app->ExitInstance();
    app.reset();
    qv::playback::PlaySetTimer(m_oldTimer);
    qv::ui::SetMessageBoxHook(m_oldBox);
  }

  // A format 1 song: the tempo track and a track of notes (two unless
  // told).
  CMidDoc* OpenSong(int notes = 2) {
    const std::filesystem::path path = m_dir / "song.mid";
    qv::playback::test::TrackEvents track;
    for (int i = 0; i < notes; ++i) {
      const std::uint8_t key = static_cast<std::uint8_t>(60 + 4 * (i % 2));
      track.push_back({0, {0x90, key, 100}});
      track.push_back({96, {0x80, key, 0}});
    }
    const auto bytes = SmfFile(1, {{{0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}}}, track});
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return dynamic_cast<CMidDoc*>(app->OpenDocumentFile(path.string()));
  }

  // The main window shown, active and settled.
  QWidget* MainWindow() { return app->m_pMainWnd->GetWidget(); }
  void Activate() {
    QWidget* w = MainWindow();
    w->show();
    w->activateWindow();
    ASSERT_TRUE(qv::test::WaitUntil([w] { return w->isActiveWindow(); }));
    QCoreApplication::processEvents();
  }
  // A key as the user types it: to the active window, which hands it to the
  // widget with the focus.
  void Send(QEvent::Type type, int key, Qt::KeyboardModifiers mods) {
    QKeyEvent e(type, key, mods,
                key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde ? QString(QChar(key)).toLower() : QString());
    QCoreApplication::sendEvent(MainWindow()->windowHandle(), &e);
    QCoreApplication::processEvents();
  }
  void Type(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    Send(QEvent::KeyPress, key, mods);
    Send(QEvent::KeyRelease, key, mods);
  }
  void Hold(int key) { Send(QEvent::KeyPress, key, Qt::NoModifier); }
  void Release(int key) { Send(QEvent::KeyRelease, key, Qt::NoModifier); }
  // A song and the piano roll of its track 1, in front.
  void PianoRollInFront(CMidDoc*& doc, qv::midviews::CMidView*& roll) {
    doc = OpenSong();
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(qv::mididoc::MidOpenPianoRoll(*app, *doc, 1), nullptr);
    Activate();
    roll = Front<qv::midviews::CMidView>();
    ASSERT_NE(roll, nullptr);
  }
  // The view in front.
  template <class View>
  View* Front() {
    auto* main = dynamic_cast<CMDIFrameWnd*>(app->m_pMainWnd);
    CFrameWnd* child = main ? main->GetActiveFrame() : nullptr;
    return child ? dynamic_cast<View*>(child->GetActiveView()) : nullptr;
  }
  static std::vector<int> NoteKeys(CMidDoc& doc, int track) {
    std::vector<int> keys;
    const auto& events = doc.Context().song.GetTrack(track)->Events();
    for (qv::midi::EventPos p = events.Head(); p; p = events.NextOf(p))
      if (events.At(p)->IsNoteOn()) keys.push_back(events.At(p)->GetKey());
    return keys;
  }

  qv::playback::test::EngineTimer timer;
  std::unique_ptr<CMainApp> app;

 private:
  std::filesystem::path m_dir;
  qv::ui::MessageBoxHook m_oldBox = nullptr;
  qv::playback::IPlayTimer* m_oldTimer = nullptr;
};

// In a piano roll: Ctrl+A selects the track's notes, Up moves them a key up
// (one undo step) instead of scrolling, Space plays and pauses, S switches
// the shuttle on.
TEST_F(MidiFrameTest, TheKeysOfThePianoRollReachItThroughTheFrame) {
  CMidDoc* doc = nullptr;
  qv::midviews::CMidView* roll = nullptr;
  ASSERT_NO_FATAL_FAILURE(PianoRollInFront(doc, roll));
  ASSERT_EQ(QApplication::focusWidget(), roll->GetCanvas()) << "the view takes the focus with its window";

  Type(Qt::Key_A, Qt::ControlModifier);
  const auto top = roll->layout.windYOrg;
  Type(Qt::Key_Up);
  EXPECT_EQ(NoteKeys(*doc, 1), (std::vector<int>{61, 65}));
  EXPECT_EQ(roll->layout.windYOrg, top) << "the view stays where it was";

  EXPECT_FALSE(doc->shuttle);
  Type(Qt::Key_S);
  EXPECT_TRUE(doc->shuttle);

  Type(Qt::Key_Space);
  EXPECT_TRUE(doc->Player().IsRunningUnpaused());
  Type(Qt::Key_Space);
  EXPECT_FALSE(doc->Player().IsRunningUnpaused());
  doc->Stop();
}

// Del, the key Edit > Delete shows, deletes the selected notes in the piano
// roll and in the overview, as one undo step.
TEST_F(MidiFrameTest, DelDeletesTheSelectedNotes) {
  CMidDoc* doc = nullptr;
  qv::midviews::CMidView* roll = nullptr;
  ASSERT_NO_FATAL_FAILURE(PianoRollInFront(doc, roll));
  for (const bool overview : {false, true}) {
    SCOPED_TRACE(overview ? "overview" : "piano roll");
    if (overview) {
      ASSERT_NE(qv::mididoc::MidOpenView(*app, *doc, qv::mididoc::kTemplateOverview, 1), nullptr);
      QCoreApplication::processEvents();
      ASSERT_NE(Front<qv::midviews::COverView>(), nullptr);
    }
    Type(Qt::Key_A, Qt::ControlModifier);
    Type(Qt::Key_Delete);
    EXPECT_TRUE(NoteKeys(*doc, 1).empty());
    Type(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(NoteKeys(*doc, 1), (std::vector<int>{60, 64}));
  }
}

// The Window menu lists the open windows and brings the chosen one forward;
// Ctrl+F6 and Ctrl+Tab go round them (with Shift backwards), a maximised
// window handing its state on.
TEST_F(MidiFrameTest, TheWindowMenuAndCtrlF6ReachEveryOpenWindow) {
  CMidDoc* doc = nullptr;
  qv::midviews::CMidView* roll = nullptr;
  ASSERT_NO_FATAL_FAILURE(PianoRollInFront(doc, roll));
  auto* main = dynamic_cast<CMDIFrameWnd*>(app->m_pMainWnd);
  const auto active = [main] { return main->MDIGetActive(); };
  CMDIChildWnd* rollFrame = active();
  CMDIChildWnd* overviewFrame = nullptr;
  for (CMDIChildWnd* c : main->MDIChildren())
    if (c != rollFrame) overviewFrame = c;
  ASSERT_NE(overviewFrame, nullptr);

  QMenu* window = nullptr;
  for (QAction* a : static_cast<QMainWindow*>(MainWindow())->menuBar()->actions())
    if (a->text() == "&Window") window = a->menu();
  ASSERT_NE(window, nullptr);
  window->popup(MainWindow()->mapToGlobal(QPoint(10, 10)));
  QStringList listed;
  QAction* first = nullptr;
  for (QAction* a : window->actions())
    if (a->text().startsWith("&1 ") || a->text().startsWith("&2 ")) {
      listed << a->text();
      if (a->text().startsWith("&1 ")) first = a;
    }
  window->close();
  QStringList all;
  for (QAction* a : window->actions()) all << a->text();
  ASSERT_EQ(listed.size(), 2) << all.join(", ").toStdString();
  ASSERT_NE(first, nullptr);
  first->trigger();
  QCoreApplication::processEvents();
  EXPECT_EQ(active(), overviewFrame);

  rollFrame->SubWindow()->showMaximized();
  main->MDIActivate(rollFrame);
  QCoreApplication::processEvents();
  struct Step {
    int key;
    Qt::KeyboardModifiers mods;
    CMDIChildWnd* to;
  } steps[] = {{Qt::Key_F6, Qt::ControlModifier, overviewFrame},
               {Qt::Key_Tab, Qt::ControlModifier, rollFrame},
               {Qt::Key_F6, Qt::ControlModifier | Qt::ShiftModifier, overviewFrame}};
  for (const Step& s : steps) {
    Type(s.key, s.mods);
    Send(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    EXPECT_EQ(active(), s.to) << s.key;
    EXPECT_TRUE(active()->SubWindow()->isMaximized()) << s.key;
  }
}

// A document window shows the program's picture, a note on a staff, as its
// icon rather than the toolkit's.
TEST_F(MidiFrameTest, DocumentWindowsShowTheProgramsIcon) {
  ASSERT_NE(OpenSong(), nullptr);
  Activate();
  auto* child = dynamic_cast<CMDIFrameWnd*>(app->m_pMainWnd)->MDIGetActive();
  ASSERT_NE(child, nullptr);
  const QIcon icon = child->SubWindow()->windowIcon();
  ASSERT_FALSE(icon.isNull());
  const QImage shown = icon.pixmap(32, 32).toImage();
  const QImage own = AppProgramIconImage(32).convertToFormat(shown.format());
  EXPECT_EQ(shown, own);
}

// The overview takes its keys too, and while the virtual drum kit plays a
// key held in a view sounds its drum on channel 10 until it is let go.
TEST_F(MidiFrameTest, TheOverviewTakesItsKeysAndTheDrumKitPlaysFromAView) {
  CMidDoc* doc = OpenSong();
  ASSERT_NE(doc, nullptr);
  Activate();
  auto* overview = Front<qv::midviews::COverView>();
  ASSERT_NE(overview, nullptr);
  ASSERT_EQ(QApplication::focusWidget(), overview->GetCanvas());
  Type(Qt::Key_A, Qt::ControlModifier);
  Type(Qt::Key_Down);
  EXPECT_EQ(NoteKeys(*doc, 1), (std::vector<int>{59, 63}));

  // The kit's take goes into a new track's piano roll.
  qv::test::WhenShown([](qv::midviews::CNewViewDlg& d) { d.OnOK(); });
  doc->ToggleDrumKitRecording();
  ASSERT_TRUE(doc->DrumKit().IsActive());
  timer.messages.clear();
  Hold(Qt::Key_Z);
  Release(Qt::Key_Z);
  const auto sent = timer.SentMessages();
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const auto& m) { return (m.msg & 0xFFFF) == 0x2399u; }))
      << "the kit's bass drum on channel 10";
  EXPECT_EQ(NoteKeys(*doc, 1), (std::vector<int>{59, 63})) << "the kit took the keys";
  doc->ToggleDrumKitRecording();
}

// A long track pages in the event list: Page Down and Page Up move the
// caret a screen of rows, End and Home to the last and first row; the bar
// beside the rows follows.
TEST_F(MidiFrameTest, TheEventListPagesThroughALongTrack) {
  CMidDoc* doc = OpenSong(200);
  ASSERT_NE(doc, nullptr);
  ASSERT_NE(qv::mididoc::MidOpenView(*app, *doc, qv::mididoc::kTemplateEventList, 1), nullptr);
  Activate();
  auto* list = Front<qv::midviews::CEventListView>();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(QApplication::focusWidget(), list->GetCanvas());
  auto* area = qobject_cast<QAbstractScrollArea*>(list->GetWidget());
  ASSERT_NE(area, nullptr) << "the rows have a scroll bar";
  const int rows = list->List().RowCount();
  ASSERT_GE(rows, 200);
  Type(Qt::Key_Home);
  ASSERT_EQ(list->List().CaretRow(), 0);
  Type(Qt::Key_PageDown);
  const int page = list->List().CaretRow();
  EXPECT_GT(page, 5) << "a page is the rows in sight";
  Type(Qt::Key_PageDown);
  EXPECT_EQ(list->List().CaretRow(), 2 * page);
  EXPECT_GT(list->List().TopRow(), 0) << "the caret stays in sight";
  Type(Qt::Key_PageUp);
  EXPECT_EQ(list->List().CaretRow(), page);
  Type(Qt::Key_End);
  EXPECT_EQ(list->List().CaretRow(), rows - 1);
  QCoreApplication::processEvents();
  list->GetCanvas()->repaint();
  EXPECT_EQ(area->verticalScrollBar()->value(), list->List().TopRow());
  EXPECT_EQ(area->verticalScrollBar()->maximum(), area->verticalScrollBar()->value());
  // The bar pages the rows too.
  area->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(list->List().TopRow(), 0);
  Type(Qt::Key_Home);
  EXPECT_EQ(list->List().CaretRow(), 0);
}

// The event list's New and Delete are off while the song plays and on
// again while it is paused, as when it is stopped.
TEST_F(MidiFrameTest, TheEventListAddsAndDeletesWhilePaused) {
  constexpr UINT kNew = 20901, kDelete = 22492;
  CMidDoc* doc = OpenSong();
  ASSERT_NE(doc, nullptr);
  ASSERT_NE(qv::mididoc::MidOpenView(*app, *doc, qv::mididoc::kTemplateEventList, 1), nullptr);
  Activate();
  auto* main = dynamic_cast<CFrameWnd*>(app->m_pMainWnd);
  const auto enabled = [main](UINT id) {
    CCmdUI ui;
    ui.m_nID = id;
    ui.DoUpdate(main, true);
    return ui.enabled();
  };
  struct Case {
    const char* state;
    bool on;
  } cases[] = {{"stopped", true}, {"playing", false}, {"paused", true}};
  for (const Case& c : cases) {
    // Space is the cells' in the list: the song is played and paused as
    // from its other views.
    if (c.state != cases[0].state) doc->ViewTogglePlay();
    ASSERT_EQ(doc->Player().IsRunningUnpaused(), !c.on) << c.state;
    EXPECT_EQ(enabled(kNew), c.on) << c.state;
    EXPECT_EQ(enabled(kDelete), c.on) << c.state;
  }
  doc->Stop();
}

// A space typed into a text cell of the event list is the text's, not the
// Play key's.
TEST_F(MidiFrameTest, ASpaceTypedIntoAnEventListCellIsText) {
  const std::filesystem::path path = qv::test::MakeTempDir("text") / "text.mid";
  const auto bytes = SmfFile(1, {{{0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}}},
                                 {{0, {0xFF, 0x01, 1, 'a'}}, {0, {0x90, 60, 100}}, {96, {0x80, 60, 0}}}});
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  auto* doc = dynamic_cast<CMidDoc*>(app->OpenDocumentFile(path.string()));
  ASSERT_NE(doc, nullptr);
  ASSERT_NE(qv::mididoc::MidOpenView(*app, *doc, qv::mididoc::kTemplateEventList, 1), nullptr);
  Activate();
  auto* list = Front<qv::midviews::CEventListView>();
  ASSERT_NE(list, nullptr);
  Type(Qt::Key_Home);  // edits the first row, the text
  const qv::midviews::CCellEditor* ed = nullptr;
  for (int tab = 0; tab < 8 && !(ed && ed->Text() == "a"); ++tab) {
    Type(Qt::Key_Tab);
    ed = list->List().FocusEditor();
  }
  ASSERT_TRUE(ed && ed->Text() == "a") << "the text cell";
  Type(Qt::Key_X);
  Type(Qt::Key_Space);
  Type(Qt::Key_Y);
  EXPECT_EQ(list->List().FocusEditor()->Text(), "x y");
  EXPECT_FALSE(doc->Player().IsRunning()) << "Space did not play";
}

// The controller pane under a piano roll shows the time and the value under
// the mouse in the status bar; outside its plot both panes are empty.
TEST_F(MidiFrameTest, TheControllerPaneShowsTimeAndValueInTheStatusBar) {
  CMidDoc* doc = nullptr;
  qv::midviews::CMidView* roll = nullptr;
  ASSERT_NO_FATAL_FAILURE(PianoRollInFront(doc, roll));
  auto* pane = dynamic_cast<qv::midviews::CGrCtView*>(roll->follower);
  ASSERT_NE(pane, nullptr);
  ASSERT_TRUE(pane->SelectController(7));
  pane->GetCanvas()->repaint();
  CStatusBar* status = dynamic_cast<CFrameWnd*>(app->m_pMainWnd)->GetMessageBar();
  ASSERT_NE(status, nullptr);
  const auto move = [pane](QPoint at) {
    QMouseEvent e(QEvent::MouseMove, at, pane->GetCanvas()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(pane->GetCanvas(), &e);
  };
  int px = 0, py = 0;
  ASSERT_TRUE(pane->Window().DataToPixel(192, 100, px, py));
  double x = 0;
  int value = 0;
  ASSERT_TRUE(pane->Window().PixelToData(px, py, x, value));
  move({px + pane->WindowOrigin().x, py + pane->WindowOrigin().y});
  qv::midi::MidScopedDocument scope(doc->Context());
  EXPECT_EQ(status->GetPaneText(1), qv::midi::MidFormatTime(std::lround(x)));
  EXPECT_EQ(status->GetPaneText(2), std::to_string(value));
  EXPECT_NEAR(value, 100, 1);
  app->RunIdle();
  EXPECT_TRUE(status->IsPaneEnabled(1) && status->IsPaneEnabled(2))
      << "both panes show while a MIDI window is in front";
  move({2, pane->WindowOrigin().y + 2});
  EXPECT_EQ(status->GetPaneText(1), "");
  EXPECT_EQ(status->GetPaneText(2), "");
}

// The commands a MIDI window sends (its menus, the program's keys, the tool
// bars it shows) each reach a handler and are on while the song is idle,
// save those below, which the song's state turns off: each with its reason.
TEST_F(MidiFrameTest, EveryCommandOfTheMidiWindowsReachesAnEnabledHandler) {
  // Off on purpose: commands [first, last] in the window kinds named (all
  // when none), each with its reason.
  struct Off {
    UINT first, last;
    std::vector<std::string> kinds;
    const char* reason;
  };
  const std::string kRoll = "piano roll", kPane = "controller pane", kOverview = "overview", kList = "event list",
                    kKaraoke = "karaoke";
  const std::vector<Off> offWhileIdle = {
      {57603, 57603, {}, "Save: the song is unchanged"},
      {57643, 57644, {}, "Undo and Redo: nothing done yet"},
      {57632, 57635, {}, "Delete, Copy and Cut: nothing selected"},
      {22465, 22465, {}, "Velocity/Duration: nothing selected"},
      {57637, 57637, {}, "Paste: the clipboard holds no events"},
      {22457, 22457, {}, "Paste Special: the clipboard holds no events"},
      {57616, 57619, {}, "the recent files: none yet"},
      {22450, 22450, {}, "External timer: only while armed to record"},
      {22451, 22451, {}, "Synchro start: only while armed to record"},
      {22453, 22453, {}, "Metronome while recording: only while armed"},
      {22452, 22452, {}, "Thru: no MIDI input is open"},
      {288, 288, {}, "Zoom Window: it magnifies score and image windows"},
      {32863, 32863, {}, "Recognize: it needs a scanned page"},
      {32839, 32839, {}, "the score's palette buttons and keys: a score window's"},
      {32851, 32851, {}, "the score's palette buttons and keys: a score window's"},
      {32855, 32856, {}, "the score's palette buttons and keys: a score window's"},
      {32876, 32876, {}, "Go To (Ctrl+G): a score window's"},
      {32892, 32892, {}, "Ctrl+U: a score window's"},
      {32902, 32902, {}, "Draw Object Frames (F12): a score window's"},
      {57639, 57639, {}, "Paste Replace (Ctrl+R): a score window's"},
      {33189, 33189, {}, "the score's note button: a score window's"},
      {57351, 57351, {}, "Error Check (Ctrl+E): a score window's"},
      {57607, 57607, {}, "Print: the MIDI windows print nothing"},
      {1109, 1109, {kRoll, kPane, kOverview, kKaraoke}, "the event list's own commands"},
      {20901, 20901, {kRoll, kPane, kOverview, kKaraoke}, "the event list's own commands"},
      {22480, 22489, {kRoll, kPane, kOverview, kKaraoke}, "the event list's filters"},
      {22490, 22492, {kRoll, kPane, kOverview, kKaraoke}, "the event list's Apply, Cancel and Delete"},
      {22490, 22491, {kList}, "Apply and Cancel: no row is being edited"},
      {57394, 57402, {kRoll, kPane, kOverview, kList}, "the karaoke view's text, ball and dash options"},
      {32895, 32895, {kRoll, kPane, kList, kKaraoke}, "Show Track 0: the overview's"},
      {32807, 32808, {kRoll, kPane}, "Previous and Next Track: track 1 is the first and last of two"},
      {32807, 32808, {kOverview, kKaraoke}, "Previous and Next Track: the view shows every track"},
      {32808, 32808, {kList}, "Next Track: track 1 is the last"},
      {22460, 22460, {kOverview, kKaraoke}, "Delete Track: the view shows no one track"},
      {57642, 57642, {kKaraoke}, "Select All: the lyrics show no one track"},
      {22400, 22400, {kKaraoke}, "Synchronize: the lyrics follow the player, not the views"},
      {32869, 32869, {kList}, "Space (Play): typed into the event list's cells"},
  };
  const auto offOnPurpose = [&](const std::string& kind, UINT id) {
    return std::any_of(offWhileIdle.begin(), offWhileIdle.end(), [&](const Off& o) {
      return id >= o.first && id <= o.last &&
             (o.kinds.empty() || std::find(o.kinds.begin(), o.kinds.end(), kind) != o.kinds.end());
    });
  };
  CMidDoc* doc = OpenSong();
  ASSERT_NE(doc, nullptr);
  auto* main = dynamic_cast<CMainFrame*>(app->m_pMainWnd);
  ASSERT_NE(main, nullptr);
  auto* window = qobject_cast<QMainWindow*>(MainWindow());
  ASSERT_NE(window, nullptr);
  const auto check = [&](const std::string& kind) {
    Activate();
    QCoreApplication::processEvents();
    std::set<UINT> ids;
    // The menus as the user opens them.
    for (QMenu* menu : window->menuBar()->findChildren<QMenu*>()) emit menu->aboutToShow();
    std::map<UINT, bool> menuEnabled;
    for (QAction* a : window->menuBar()->findChildren<QAction*>())
      if (const QVariant id = a->property("qvCommandId"); id.isValid()) menuEnabled[id.toUInt()] = a->isEnabled();
    for (const auto& [id, on] : menuEnabled) ids.insert(id);
    for (const ACCEL& a : app->Accelerators()) ids.insert(a.cmd);
    for (UINT bar : {128u, 16395u, 134u, 131u, 133u, 244u, 901u}) {
      auto* tools = dynamic_cast<CToolBar*>(main->GetControlBarById(bar));
      if (!tools || !tools->DockWidget() || tools->DockWidget()->isHidden()) continue;
      for (int i = 0; i < tools->GetCount(); ++i)
        if (tools->GetItemID(i) != 0) ids.insert(tools->GetItemID(i));
    }
    for (UINT id : {32869u, 32870u, 32871u}) EXPECT_TRUE(ids.contains(id)) << kind << ": the MIDI bar's " << id;
    for (UINT id : ids) {
      CCmdUI ui;
      ui.m_nID = id;
      ui.DoUpdate(main, true);
      const bool on = menuEnabled.contains(id) ? menuEnabled[id] : ui.enabled();
      EXPECT_TRUE(on || offOnPurpose(kind, id)) << kind << ": command " << id << " is off";
    }
  };
  check(kOverview);
  ASSERT_NE(qv::mididoc::MidOpenPianoRoll(*app, *doc, 1), nullptr);
  check(kRoll);
  auto* roll = Front<qv::midviews::CMidView>();
  ASSERT_NE(roll, nullptr);
  ASSERT_NE(roll->follower, nullptr);
  roll->GetParentFrame()->SetActiveView(roll->follower);
  check(kPane);
  ASSERT_NE(qv::mididoc::MidOpenView(*app, *doc, qv::mididoc::kTemplateEventList, 1), nullptr);
  check(kList);
  ASSERT_NE(qv::mididoc::MidOpenView(*app, *doc, qv::mididoc::kTemplateKaraoke, qv::midi::kNoTrack), nullptr);
  check(kKaraoke);
}

// A score's performance is saved beside the score as <score>.mid, where
// the MIDI file the score was made from may lie: Ctrl+S in its piano roll
// writes over no file it did not write without the save dialog, which asks
// before replacing; a file it wrote is saved again at once.
TEST_F(MidiFrameTest, APerformanceReplacesNoFileItDidNotWriteWithoutAsking) {
  const std::filesystem::path dir = qv::test::MakeTempDir("piece");
  std::filesystem::copy_file(QV_SCORE_FIXTURE, dir / "piece.enf");
  const std::filesystem::path midi = dir / "piece.mid";
  const std::string theirs = "the MIDI file the score was made from";
  std::ofstream(midi, std::ios::binary) << theirs;
  const auto bytes = [&midi] {
    std::ifstream in(midi, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  auto* score = dynamic_cast<qv::scoredoc::CScoreDocument*>(app->OpenDocumentFile((dir / "piece.enf").string()));
  ASSERT_NE(score, nullptr);
  qv::test::WhenShown([](qv::midviews::CNewViewDlg& d) { qv::test::Click(d, IDOK); });
  QAction* pianoRoll = app->MainFrame()->FindMenuAction(qv::scoredoc::kCmdWindowPianoRoll);
  ASSERT_NE(pianoRoll, nullptr);
  pianoRoll->trigger();
  auto* roll = Front<qv::midviews::CMidView>();
  ASSERT_NE(roll, nullptr);
  CMidDoc* performance = dynamic_cast<CMidDoc*>(roll->GetDocument());
  ASSERT_NE(performance, nullptr);
  ASSERT_TRUE(performance->IsPerformance());
  // The score window brings its own windows: the keys go to the roll.
  const auto type = [roll](int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    for (const QEvent::Type t : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QKeyEvent e(t, key, mods);
      QApplication::sendEvent(roll->GetCanvas(), &e);
    }
    QCoreApplication::processEvents();
  };
  const auto moveNotesAndSave = [&] {
    type(Qt::Key_A, Qt::ControlModifier);
    type(Qt::Key_Up);
    EXPECT_TRUE(performance->IsModified());
    type(Qt::Key_S, Qt::ControlModifier);
  };
  const struct {
    const char* step;
    QMessageBox::StandardButton replace;  // NoButton: no dialog
    bool written;
  } steps[] = {{"the dialog, replacing refused", QMessageBox::No, false},
               {"the dialog, replacing", QMessageBox::Yes, true},
               {"its own file: at once", QMessageBox::NoButton, true}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    const std::string before = bytes();
    bool asked = false;
    if (step.replace != QMessageBox::NoButton)
      qv::test::ChooseInNextFileDialog(midi, nullptr, 0, {step.replace, &asked});
    moveNotesAndSave();
    EXPECT_EQ(asked, step.replace != QMessageBox::NoButton);
    EXPECT_EQ(bytes() != before, step.written);
    EXPECT_EQ(performance->IsModified() == FALSE, step.written);
  }
  EXPECT_EQ(std::filesystem::path(performance->GetPathName()), midi);
  performance->SetModifiedFlag(FALSE);
  score->SetModifiedFlag(FALSE);
  // The score goes with its performance, as File > Close does.
  score->OnCloseDocument();
}

}  // namespace

namespace {

// File > CD Writer is on the File menu of the window in front, a song's or
// a score's, and runs the CD writer's window from there.
TEST_F(MidiFrameTest, TheCdWriterIsOnTheFileMenuOfSongsAndScores) {
  const std::filesystem::path score = qv::test::MakeTempDir("cdw") / "piece.enf";
  std::filesystem::copy_file(QV_SCORE_FIXTURE, score, std::filesystem::copy_options::overwrite_existing);
  for (const bool song : {true, false}) {
    CDocument* doc = song ? static_cast<CDocument*>(OpenSong()) : app->OpenDocumentFile(score.string());
    ASSERT_NE(doc, nullptr) << song;
    // The File menu the menu bar shows now.
    QAction* item = nullptr;
    for (QAction* top : static_cast<QMainWindow*>(MainWindow())->menuBar()->actions())
      if (top->menu() != nullptr && top->text() == "&File")
        for (QAction* a : top->menu()->actions())
          if (a->text() == "&CD Writer...") item = a;
    ASSERT_NE(item, nullptr) << song;
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) {
          seen = seen || d->windowTitle() == "Quavertone's CD Writer";
          d->reject();
        }
    });
    poll.start(100);
    item->trigger();
    poll.stop();
    EXPECT_TRUE(seen) << song;
    doc->OnCloseDocument();
  }
}

}  // namespace
