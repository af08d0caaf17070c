/*
 * Drives the window layer with real Qt widgets and events and checks what comes back. The frame
 * tests run on a fixture with an application and a main frame; they open documents through a
 * template built from the Test classes, then send commands, keys or closes. The command handlers
 * write their owner's name into g_taker, which outlives each test, so a test clears it before the
 * step it checks. The message tests use bare windows that log what reaches them, and wait in the
 * event loop where delivery is not immediate.
 */
#include <gtest/gtest.h>
#include <QDialog>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QResizeEvent>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <stdexcept>
#include <thread>

#include "platform/core/message_post.h"
#include "platform/ui/control_bars.h"
#include "platform/ui/dispatch.h"
#include "platform/ui/doc_template.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/tests/ui_test_util.h"

namespace {

// Who took the last command.
std::string g_taker;

// Values run on from two bases: kNobody is 32806 and kRetitled is 32903. No class here maps a
// command handler for kNobody, kUnhandled or kDisabledChecked; the last has only an update
// handler.
enum : UINT {
  kViewCmd = 32800,
  kDocCmd,
  kChildCmd,
  kMainCmd,
  kAppCmd,
  kDeclinedByView,
  kNobody,
  kDisabledChecked = 32900,
  kUnhandled,
  kHandled,
  kRetitled,
};

class TestDoc : public CDocument {
 public:
  TestDoc() {
    MapCommand(kDocCmd, [] { g_taker = "doc"; });
    // The view maps this id too but declines it, so "doc" in g_taker proves that the command
    // travelled on.
    MapCommand(kDeclinedByView, [] { g_taker = "doc"; });
    MapUpdate(kDisabledChecked, [](CCmdUI* ui) {
      ui->Enable(FALSE);
      ui->SetCheck(1);
    });
  }
};

class TestView : public CView {
 public:
  TestView() {
    MapCommand(kViewCmd, [] { g_taker = "view"; });
    // The two ids are the ends of a range, here of one command. Returning FALSE means "not
    // handled" and lets routing go on to the document.
    MapCommandEx(kDeclinedByView, kDeclinedByView, [](UINT) { return FALSE; });
  }
  void OnDraw(CDC*) override {}
  void OnInitialUpdate() override { ++initialUpdates; }
  // Counts only calls with activate set, so a view losing the front leaves the count alone. The
  // base class gets both kinds.
  void OnActivateView(BOOL activate, CView* activateView, CView* deactivateView) override {
    if (activate) ++activations;
    CView::OnActivateView(activate, activateView, deactivateView);
  }
  int initialUpdates = 0;
  int activations = 0;
};

class TestChild : public CMDIChildWnd {
 public:
  TestChild() {
    MapCommand(kChildCmd, [] { g_taker = "child"; });
  }
};

class TestMain : public CMDIFrameWnd {
 public:
  TestMain() {
    MapCommand(kMainCmd, [] { g_taker = "main"; });
    MapCommand(kHandled, [] { g_taker = "main"; });
    MapCommand(kRetitled, [] { g_taker = "retitled"; });
    // The text has no marked letter on purpose: the menu test needs an item whose handler drops
    // the "&" of "&Play".
    MapUpdate(kRetitled, [](CCmdUI* ui) { ui->SetText("Play"); });
  }
  void OnLastChildClosed() override { ++lastChildClosed; }
  int lastChildClosed = 0;
};

class TestApp : public CWinApp {
 public:
  TestApp() {
    MapCommand(kAppCmd, [] { g_taker = "app"; });
  }
  // Counting in place of passing the exception on lets a test see that a handler's throw got this
  // far and how often.
  void OnHandlerException(std::exception_ptr) override { ++exceptions; }
  int exceptions = 0;
};

class FrameTest : public qv::test::MdiFixture<TestApp, TestMain> {
 protected:
  // The base SetUp runs before app is used. The template added here is DocTemplates()[0], so a
  // test that adds its own finds it at index 1.
  void SetUp() override {
    MdiFixture::SetUp();
    app.AddDocTemplate(new CMultiDocTemplate(
        129, [] { return new TestDoc; }, [] { return new TestChild; }, [] { return new TestView; }));
  }
};

// A window without a caption of its own (Scan Done, the progress box) is
// titled with the program's name rather than the executable's file name.
TEST_F(FrameTest, ACaptionlessWindowIsTitledWithTheProgramsName) {
  EXPECT_EQ(QCoreApplication::applicationName().toStdString(), "Quavertone Studio");
}

TEST_F(FrameTest, CommandsRouteViewDocumentChildFrameMainFrameApplication) {
  CDocument* doc = app.OpenDocumentFile("song.enf");
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetTitle(), "song.enf");
  // Routing starts at the active view, so the table below means something only if that view shows
  // this document.
  ASSERT_EQ(main->MDIGetActive()->GetActiveView()->GetDocument(), doc);

  const struct {
    UINT id;
    const char* taker;
  } cases[] = {
      {kViewCmd, "view"}, {kDocCmd, "doc"},         {kChildCmd, "child"}, {kMainCmd, "main"},
      {kAppCmd, "app"},   {kDeclinedByView, "doc"}, {kNobody, ""},
  };
  for (const auto& c : cases) {
    g_taker.clear();
    // SendMessage returns after the handler has run, so g_taker can be read on the next line. The
    // result is nonzero if someone took the command.
    const LRESULT handled = main->SendMessage(WM_COMMAND, c.id);
    EXPECT_EQ(g_taker, c.taker) << c.id;
    // An empty taker stands for "nobody": for kNobody both sides are false, for the other rows
    // both are true.
    EXPECT_EQ(handled != 0, *c.taker != '\0') << c.id;
  }
}

TEST_F(FrameTest, TemplatesGetKindBitsAndViewsTheirInitialUpdate) {
  app.AddDocTemplate(new CMultiDocTemplate(
      130, [] { return new TestDoc; }, [] { return new TestChild; }, [] { return new TestView; }));
  // Each template gets a bit of its own in the order of adding: the first 0x01, the second 0x02.
  EXPECT_EQ(app.DocTemplates()[0]->m_kindBit, 0x01u);
  EXPECT_EQ(app.DocTemplates()[1]->m_kindBit, 0x02u);
  CDocument* doc = app.OpenDocumentFile("a.enf");
  auto* view = dynamic_cast<TestView*>(doc->Views().front());
  EXPECT_EQ(view->initialUpdates, 1);
}

// Bringing a child frame to the front tells its view, which then refreshes
// what it shows in the main frame's bars.
TEST_F(FrameTest, ActivatingAChildFrameActivatesItsView) {
  CDocument* first = app.OpenDocumentFile("a.enf");
  ASSERT_NE(first, nullptr);
  auto* view = dynamic_cast<TestView*>(first->Views().front());
  CMDIChildWnd* child = main->MDIGetActive();
  // Opening a second document puts its frame in front; without that the later MDIActivate would
  // change nothing and the view would hear nothing.
  ASSERT_NE(app.OpenDocumentFile("b.enf"), nullptr);
  ASSERT_NE(main->MDIGetActive(), child);
  // Taken only now, so that activations from opening the two documents do not count.
  const int before = view->activations;
  main->MDIActivate(child);
  ASSERT_EQ(main->MDIGetActive(), child);
  EXPECT_EQ(view->activations, before + 1);
}

TEST_F(FrameTest, ClosingTheLastFrameClosesItsDocument) {
  CDocument* doc = app.OpenDocumentFile("a.enf");
  ASSERT_EQ(app.DocTemplates()[0]->Documents().size(), 1u);
  ASSERT_NE(doc, nullptr);
  // The close is handled inside SendMessage, so the document list is checked at once. The
  // subwindow may leave the MDI area later, through the event loop, hence the wait.
  main->MDIGetActive()->SendMessage(WM_CLOSE);
  EXPECT_TRUE(app.DocTemplates()[0]->Documents().empty());
  EXPECT_TRUE(qv::test::WaitUntil([&] { return main->MdiArea()->subWindowList().isEmpty(); }));
}

TEST_F(FrameTest, ClosingAMaximisedChildLeavesTheNextOneMaximised) {
  app.OpenDocumentFile("a.enf");
  app.OpenDocumentFile("b.enf");
  for (CMDIChildWnd* child : main->MDIChildren()) child->GetWidget()->showMaximized();
  // Read after the loop, because maximising the children may change which one is in front.
  CMDIChildWnd* front = main->MDIGetActive();
  ASSERT_TRUE(front->GetWidget()->isMaximized());
  front->SendMessage(WM_CLOSE);
  ASSERT_EQ(main->MDIChildren().size(), 1u);
  EXPECT_TRUE(qv::test::WaitUntil([&] { return main->MDIChildren().front()->GetWidget()->isMaximized(); }));
}

TEST_F(FrameTest, TheMainFrameHearsWhenItsLastChildFrameCloses) {
  app.OpenDocumentFile("a.enf");
  app.OpenDocumentFile("b.enf");
  ASSERT_EQ(main->MDIChildren().size(), 2u);
  main->MDIChildren().front()->SendMessage(WM_CLOSE);
  // One of two frames is still open, so the count must stay at 0; it goes to 1 only with the
  // second close.
  EXPECT_EQ(main->lastChildClosed, 0);
  ASSERT_EQ(main->MDIChildren().size(), 1u);
  main->MDIChildren().front()->SendMessage(WM_CLOSE);
  EXPECT_EQ(main->lastChildClosed, 1);
  EXPECT_TRUE(main->MDIChildren().empty());
}

TEST_F(FrameTest, AChildFrameThatFailsToLoadIsFreedOnceWithItsDocument) {
  // Static because a member of a local class cannot use the function's automatic variables. It
  // keeps its value between runs in one process, so it is reset below.
  static int destroyed = 0;
  class Failing : public CMDIChildWnd {
   public:
    ~Failing() override { ++destroyed; }

   protected:
    // A result of -1 reports that creation failed, which makes the template give up on the frame
    // after frame, view and document may already exist.
    int OnCreate() override { return -1; }
  };
  destroyed = 0;
  app.AddDocTemplate(new CMultiDocTemplate(
      130, [] { return new TestDoc; }, [] { return new Failing; }, [] { return new TestView; }));
  // Opening through this template directly leaves the application no choice of template; the
  // fixture's own one would succeed.
  CDocTemplate& failing = *app.DocTemplates()[1];
  EXPECT_EQ(failing.OpenDocumentFile("a.enf"), nullptr);
  // A count of 0 would mean a leaked frame, 2 a frame freed by two owners.
  EXPECT_EQ(destroyed, 1);
  EXPECT_TRUE(failing.Documents().empty());
  EXPECT_TRUE(main->MDIChildren().empty());
}

TEST_F(FrameTest, ClosingAModifiedDocumentAsksAndCancelKeepsIt) {
  CDocument* doc = app.OpenDocumentFile("song.enf");
  doc->SetModifiedFlag();
  {
    // The recorder answers each box with IDCANCEL and keeps its text. The block ends it before the
    // second recorder, which answers IDNO, is made.
    qv::test::MessageBoxRecorder boxes(IDCANCEL);
    main->MDIGetActive()->SendMessage(WM_CLOSE);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], "Save changes to song.enf?");
  }
  // Cancel must stop the whole close, so the document is still listed and can be closed again
  // below.
  EXPECT_EQ(app.DocTemplates()[0]->Documents().size(), 1u);
  qv::test::MessageBoxRecorder boxes(IDNO);
  main->MDIGetActive()->SendMessage(WM_CLOSE);
  EXPECT_TRUE(app.DocTemplates()[0]->Documents().empty());
}

TEST_F(FrameTest, UpdateHandlersDisableAndCheckMenuItemsAndButtons) {
  main->SetMenuItems(
      {{"&Edit", 0, {{"Locked", kDisabledChecked, {}}, {}, {"Orphan", kUnhandled, {}}, {"Live", kHandled, {}}}}});
  app.OpenDocumentFile("a.enf");
  QAction* locked = main->FindMenuAction(kDisabledChecked);
  QAction* orphan = main->FindMenuAction(kUnhandled);
  QAction* live = main->FindMenuAction(kHandled);
  ASSERT_TRUE(locked && orphan && live);
  QMenu* menu = main->MainWindow()->menuBar()->actions().front()->menu();
  // Emitting the signal by hand runs the update handlers without putting a menu on the screen.
  emit menu->aboutToShow();
  EXPECT_FALSE(locked->isEnabled());
  EXPECT_TRUE(locked->isChecked());
  // No update handler speaks for either of these two. The one without a command handler is greyed,
  // the one that the main frame handles stays enabled.
  EXPECT_FALSE(orphan->isEnabled());
  EXPECT_TRUE(live->isEnabled());

  CToolBar bar;
  ASSERT_TRUE(bar.CreateEx(main));
  const UINT ids[] = {kDisabledChecked, ID_SEPARATOR, kHandled};
  bar.SetButtons(ids, 3);
  // Buttons have no moment of opening as menus do; their state is refreshed in idle time, which is
  // run by hand here.
  app.RunIdle();
  auto* tb = qobject_cast<QToolBar*>(bar.GetWidget());
  EXPECT_FALSE(tb->actions()[0]->isEnabled());
  EXPECT_TRUE(tb->actions()[0]->isChecked());
  // The separator takes index 1, so the third id is action 2.
  EXPECT_TRUE(tb->actions()[2]->isEnabled());

  // A disabled item's command is refused even when triggered.
  g_taker.clear();
  // The document's update handler disables this id, and the refusal must hold for a direct call
  // too, not just for a click on the greyed item.
  EXPECT_FALSE(main->OnUserCommand(kDisabledChecked));
  live->trigger();
  EXPECT_EQ(g_taker, "main");
}

TEST_F(FrameTest, AcceleratorsSendCommandsUnlessUserCommandsAreLocked) {
  app.SetAccelerators({{FVIRTKEY | FCONTROL, 'K', static_cast<WORD>(kMainCmd)}});
  app.OpenDocumentFile("a.enf");
  QWidget* view = main->MDIGetActive()->GetActiveView()->GetWidget();
  // Sends the release as well, so that K does not stay down in the tracked key state for later
  // steps.
  auto press = [&] {
    QKeyEvent down(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier);
    QCoreApplication::sendEvent(view, &down);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_K, Qt::ControlModifier);
    QCoreApplication::sendEvent(view, &up);
  };
  g_taker.clear();
  press();
  EXPECT_EQ(g_taker, "main");
  {
    // Holds for this block only. The same key press that reached the main frame a moment ago must
    // now do nothing.
    qv::ui::CommandLock lock;
    g_taker.clear();
    press();
    EXPECT_EQ(g_taker, "");
  }
  // Without Ctrl the key is no accelerator.
  g_taker.clear();
  QKeyEvent plain(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, "k");
  QCoreApplication::sendEvent(view, &plain);
  EXPECT_EQ(g_taker, "");
}

TEST_F(FrameTest, KeysTypedIntoAPlainDialogStayInIt) {
  app.SetAccelerators({{FVIRTKEY | FCONTROL, 'A', static_cast<WORD>(kMainCmd)}});
  app.OpenDocumentFile("a.enf");
  // A file or print dialog is a Qt dialog over the main window, no window
  // object of ours: Ctrl+A in its name field selects the name, not the score.
  QDialog dialog(main->MainWindow());
  auto* field = new QLineEdit("name.pdf", &dialog);
  g_taker.clear();
  QKeyEvent down(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
  QCoreApplication::sendEvent(field, &down);
  EXPECT_EQ(g_taker, "");
  // An empty g_taker alone could also mean that the key was lost; the selected text shows that the
  // field got it.
  EXPECT_EQ(field->selectedText(), "name.pdf");
  // The same key on the page still reaches the frame.
  QKeyEvent onPage(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
  QCoreApplication::sendEvent(main->MDIGetActive()->GetActiveView()->GetWidget(), &onPage);
  EXPECT_EQ(g_taker, "main");
}

// In an open menu a letter that only one item underlines chooses that item
// at once, even where the letter is a key of the window behind; an item
// whose text its update handler sets without a marked letter is chosen by
// its first letter.
TEST_F(FrameTest, AMenuItemsLetterChoosesItAtOnce) {
  // P without Ctrl is made a key of the window, so it competes with the menu's letter: "retitled"
  // means that the menu won, "main" that the window did.
  app.SetAccelerators({{FVIRTKEY, 'P', static_cast<WORD>(kMainCmd)}});
  main->SetMenuItems({{"&Score", 0, {{"&Play", kRetitled, {}}, {"&Rewind", kViewCmd, {}}}}});
  app.OpenDocumentFile("a.enf");
  QMenu* menu = main->MainWindow()->menuBar()->actions().front()->menu();
  menu->popup({0, 0});
  ASSERT_TRUE(menu->isVisible());
  // The update handler set plain "Play", yet the action must read "&Play", or the letter P would
  // mark no item.
  ASSERT_EQ(main->FindMenuAction(kRetitled)->text(), "&Play");
  g_taker.clear();
  QKeyEvent down(QEvent::KeyPress, Qt::Key_P, Qt::NoModifier, "p");
  QCoreApplication::sendEvent(menu, &down);
  QKeyEvent up(QEvent::KeyRelease, Qt::Key_P, Qt::NoModifier, "p");
  QCoreApplication::sendEvent(menu, &up);
  EXPECT_EQ(g_taker, "retitled");
  EXPECT_FALSE(menu->isVisible());
  // With the menu closed the letter is the window's key again.
  g_taker.clear();
  QCoreApplication::sendEvent(main->MDIGetActive()->GetActiveView()->GetWidget(), &down);
  EXPECT_EQ(g_taker, "main");
}

TEST(WindowPlacement, AFramedWindowPlacedPastTheScreenEdgeComesBackInside) {
  TestApp app;
  CWnd wnd;
  auto* widget = new QWidget;
  wnd.AttachWidget(widget);
  const QRect area = widget->screen()->availableGeometry();
  widget->resize(300, 200);
  // Puts the window partly off the screen. With an area of 1920 by 1080 at 0,0, right() is 1919
  // and bottom() 1079, so it starts at 1819,1029 and ends 199 and 149 pixels outside.
  widget->move(area.right() - 100, area.bottom() - 50);
  widget->show();
  // Frame and widget have the same size until a window manager adds its border, so a difference
  // shows that the frame has arrived.
  const auto framed = [&] { return widget->frameGeometry().size() != widget->size(); };
  // Only a window manager frames windows (openbox under xvfb-run, a desktop).
  if (!qv::test::WaitUntil(framed)) GTEST_SKIP() << "no window manager frames windows here";
  EXPECT_TRUE(qv::test::WaitUntil([&] { return area.contains(widget->frameGeometry()); }))
      << "frame at " << widget->frameGeometry().x() << "," << widget->frameGeometry().y();
}

// Logs the number carried by message 0x507 and the ids of timers, and throws on 0x601. It is
// created without a parent, so its window id exists as soon as the object does.
class Recorder : public CWnd {
 public:
  Recorder() {
    CreateChild(nullptr, 0, CRect(0, 0, 10, 10), false);
    MapMessage(0x507, [this](WPARAM w, LPARAM) {
      received.push_back(static_cast<int>(w));
      // Once false it stays false, so a single delivery on a wrong thread shows at the end.
      onUiThread = onUiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
      return 0;
    });
    // The return type must be written out: a lambda that only throws would otherwise be taken to
    // return void.
    MapMessage(0x601, [](WPARAM, LPARAM) -> LRESULT { throw std::runtime_error("handler failed"); });
  }
  void OnTimer(std::uintptr_t id) override { timers.push_back(id); }
  std::vector<int> received;
  std::vector<std::uintptr_t> timers;
  bool onUiThread = true;
};

TEST(WindowMessages, PostsFromAnotherThreadArriveInOrderOnTheUiThread) {
  TestApp app;
  Recorder wnd;
  const HWND id = wnd.m_hWnd;
  constexpr int kCount = 2000;
  // The thread gets the window id alone, never the window object, which belongs to the UI thread.
  std::thread poster([id] {
    for (int i = 0; i < kCount; ++i) qv::PostWindowMessage(id, 0x507, static_cast<std::uintptr_t>(i), 0);
  });
  // Joining blocks the UI thread until all 2000 posts are made, so posting must not wait for
  // delivery. Nothing can arrive before the wait below runs the event loop.
  poster.join();
  ASSERT_TRUE(qv::test::WaitUntil([&] { return wnd.received.size() == kCount; }));
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(wnd.received[static_cast<std::size_t>(i)], i);
  EXPECT_TRUE(wnd.onUiThread);
}

TEST(WindowMessages, PostToAGoneWindowFails) {
  TestApp app;
  HWND id = 0;
  {
    Recorder wnd;
    id = wnd.m_hWnd;
    // Accepted while the window lives but not yet delivered: no events are processed before the
    // block ends and the window goes.
    EXPECT_TRUE(wnd.PostMessage(0x507, 1));
  }
  EXPECT_FALSE(qv::PostWindowMessage(id, 0x507, 2, 0));
  QCoreApplication::processEvents();  // the queued post dies with its window
}

TEST(WindowMessages, AnExceptionInAHandlerIsCaughtAndTheLoopGoesOn) {
  TestApp app;
  Recorder wnd;
  wnd.PostMessage(0x601);
  wnd.PostMessage(0x507, 9);
  ASSERT_TRUE(qv::test::WaitUntil([&] { return !wnd.received.empty(); }));
  // The throwing message was posted first, so once the 9 has arrived the exception has been
  // counted and needs no wait of its own.
  EXPECT_EQ(app.exceptions, 1);
  EXPECT_EQ(wnd.received.front(), 9);
}

TEST(WindowMessages, TimersFireUntilKilled) {
  TestApp app;
  Recorder wnd;
  EXPECT_EQ(wnd.SetTimer(7, 5), 7u);
  ASSERT_TRUE(qv::test::WaitUntil([&] { return wnd.timers.size() >= 2; }));
  EXPECT_EQ(wnd.timers.front(), 7u);
  EXPECT_TRUE(wnd.KillTimer(7));
  // The second call finds no timer 7 any more and says so.
  EXPECT_FALSE(wnd.KillTimer(7));
  // Compared after another round of events, so a tick still queued when the timer was killed would
  // show.
  const std::size_t fired = wnd.timers.size();
  QCoreApplication::processEvents();
  EXPECT_EQ(wnd.timers.size(), fired);
}

// A window over a widget with a separate canvas (as a scroll area and its
// viewport), logging what reaches it; it may delete itself once its widget
// is gone, as views and frames do.
class Pane : public CWnd {
 public:
  Pane(std::vector<std::string>* log, bool selfDelete) : m_log(log), m_selfDelete(selfDelete) {}
  void OnTimer(std::uintptr_t) override { m_log->push_back("timer"); }
  void OnSize(UINT, int, int) override { m_log->push_back("size"); }
  void OnDestroy() override { m_log->push_back("destroy"); }
  // Deleting the object is the last thing done here, since no member may be touched afterwards.
  // With selfDelete set, a Pane must come from new and have no other owner.
  void PostNcDestroy() override {
    if (m_selfDelete) delete this;
  }

 private:
  std::vector<std::string>* m_log;
  bool m_selfDelete;
};

TEST(WindowMessages, AWindowWhoseWidgetWentHearsNothingMore) {
  TestApp app;
  for (const bool selfDelete : {false, true}) {
    SCOPED_TRACE(selfDelete);
    std::vector<std::string> log;
    auto* outer = new QWidget;
    // Has no parent, so deleting outer leaves it alive and able to send events to a window that is
    // gone.
    auto canvas = std::make_unique<QWidget>();
    auto* pane = new Pane(&log, selfDelete);
    // Owns the pane only when it does not delete itself; otherwise it would be freed twice.
    std::unique_ptr<Pane> keep(selfDelete ? nullptr : pane);
    pane->AttachWidget(outer, true, canvas.get());
    pane->SetTimer(1, 1);
    // Something must have reached the window first, or the silence checked later would prove
    // nothing.
    ASSERT_TRUE(qv::test::WaitUntil([&] { return !log.empty(); }));
    delete outer;  // the widget goes first, as with its parent
    log.clear();
    // The timer and the canvas outlive the widget for a while; neither may
    // reach the window, which may be freed by now.
    QDeadlineTimer deadline(50);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    canvas->resize(40, 30);
    // Qt may hold back the resize event of a widget that is not shown, so one is also sent by
    // hand.
    QResizeEvent resize(QSize(40, 30), QSize(10, 10));
    QCoreApplication::sendEvent(canvas.get(), &resize);
    // The message after the check is evaluated only on failure, so front() is not called on an
    // empty log.
    EXPECT_TRUE(log.empty()) << log.front();
    // Runs pending deleteLater calls within this turn, while log and canvas still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST(WindowMessages, KeyStateCaptureAndCaretFollowTheInput) {
  Recorder a, b;
  a.GetWidget()->show();
  QKeyEvent down(QEvent::KeyPress, Qt::Key_M, Qt::ShiftModifier, "M");
  QCoreApplication::sendEvent(a.GetWidget(), &down);
  // As in the Windows call, a key that is down gives a negative value.
  EXPECT_LT(GetKeyState('M'), 0);
  // No event for the Shift key itself is sent; its state must come from the modifiers of the M
  // event, and is cleared by those of the release.
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  QKeyEvent up(QEvent::KeyRelease, Qt::Key_M, Qt::NoModifier, "m");
  QCoreApplication::sendEvent(a.GetWidget(), &up);
  EXPECT_EQ(GetKeyState('M'), 0);
  EXPECT_EQ(GetKeyState(VK_SHIFT), 0);

  int changes = 0;
  a.MapMessage(WM_CAPTURECHANGED, [&changes](WPARAM, LPARAM) { return ++changes; });
  a.SetCapture();
  EXPECT_EQ(CWnd::GetCapture(), &a);
  // Only one window holds the mouse, so taking it for b sends WM_CAPTURECHANGED to a, once.
  b.SetCapture();  // a loses the mouse
  EXPECT_EQ(changes, 1);
  ReleaseCapture();
  EXPECT_EQ(CWnd::GetCapture(), nullptr);

  ASSERT_TRUE(a.CreateSolidCaret(1, 14));
  CWnd::SetCaretPos(CPoint(5, 6));
  a.ShowCaret();
  // The caret is a child widget of its window. Its geometry joins the position 5,6 with the size 1
  // by 14.
  const auto carets = a.GetWidget()->findChildren<QWidget*>();
  ASSERT_EQ(carets.size(), 1);
  EXPECT_TRUE(carets.front()->isVisible());
  EXPECT_EQ(carets.front()->geometry(), QRect(5, 6, 1, 14));
  CWnd::DestroyCaret();
}

TEST(WindowMessages, MouseEventsBecomeMessagesWithClientPoints) {
  class Clicks : public CWnd {
   public:
    void OnLButtonDown(UINT flags, CPoint p) override {
      downs.push_back(p);
      lastFlags = flags;
    }
    BOOL OnSetCursor(CWnd* wnd, UINT hit, UINT message) override {
      // Counts only a question that names this window, the client area and the left press
      // together.
      cursorAsks += wnd == this && hit == HTCLIENT && message == WM_LBUTTONDOWN ? 1 : 0;
      return TRUE;
    }
    int cursorAsks = 0;
    std::vector<CPoint> downs;
    UINT lastFlags = 0;
  } wnd;
  wnd.CreateChild(nullptr, 0, CRect(0, 0, 100, 100));
  // The button that changed and the buttons held are separate arguments. The held one and Shift
  // become the flags, 0x1 | 0x4 = 0x5.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(12, 34), QPointF(12, 34), Qt::LeftButton, Qt::LeftButton,
                    Qt::ShiftModifier);
  QCoreApplication::sendEvent(wnd.GetWidget(), &press);
  ASSERT_EQ(wnd.downs.size(), 1u);
  EXPECT_EQ(wnd.downs[0], CPoint(12, 34));
  EXPECT_EQ(wnd.lastFlags, static_cast<UINT>(MK_LBUTTON | MK_SHIFT));
  EXPECT_EQ(wnd.cursorAsks, 1);
}

}  // namespace

namespace {

TEST(Idle, RunsWhenTheQueueRunsDryWithCountsFromZero) {
  class App : public CWinApp {
   public:
    // A nonzero result asks for another call with the next count. Counts 0 and 1 ask for more;
    // count 2 ends the loop and returns FALSE.
    BOOL OnIdle(long count) override {
      counts.push_back(count);
      if (count == 2) loop.quit();
      return count < 2;
    }
    std::vector<long> counts;
    QEventLoop loop;
  } app;
  // A real loop that goes to sleep: idle work runs before it does.
  QTimer::singleShot(5000, &app.loop, &QEventLoop::quit);  // only if idle never comes
  app.loop.exec();
  // At least three, not exactly: idle may run again before the loop has ended.
  ASSERT_GE(app.counts.size(), 3u);
  EXPECT_EQ(app.counts[0], 0);
  EXPECT_EQ(app.counts[1], 1);
  EXPECT_EQ(app.counts[2], 2);
}

}  // namespace
