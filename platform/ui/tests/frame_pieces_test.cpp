/*
 * Tests the pieces around a document window: splitters, scroll views, status and tool bars,
 * property sheets, menus, form views and the colour menu. Many tests register a document template
 * made of three factories, for document, frame and view, and let OnFileNew or OpenDocumentFile
 * build the set; they then send Qt events or window messages and read the state back from both the
 * wrappers and the widgets. The fixtures supply the application and main frame, while the
 * FrameMenus tests that need a frame make their own. Whatever blocks, such as a property sheet or
 * popup menu, is driven by a timer queued beforehand.
 */
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTimer>
#include <QToolBar>
#include <QWheelEvent>
#include <cstdlib>
#include <functional>
#include <vector>

#include "platform/ui/control_bars.h"
#include "platform/ui/doc_template.h"
#include "platform/ui/form_view.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/splitter.h"
#include "platform/ui/system.h"
#include "platform/ui/tests/ui_test_util.h"

namespace {

class PlainDoc : public CDocument {};

class PlainView : public CScrollView {
 public:
  void OnDraw(CDC*) override {}
};

// Creates a splitter where a plain child frame would create its view. The limits are two rows and
// one column, and the context is passed on so the splitter can make views for the same document.
class SplitFrame : public CMDIChildWnd {
 public:
  BOOL OnCreateClient(CCreateContext* context) override {
    return splitter.Create(this, 2, 1, CSize(10, 10), context, WS_HSCROLL | WS_VSCROLL | SPLS_DYNAMIC_SPLIT);
  }
  CSplitterWnd splitter;
};

class FramePiecesTest : public qv::test::MdiFixture<CWinApp, CMDIFrameWnd> {
 protected:
  void SetUp() override {
    MdiFixture::SetUp();
    // The main frame exists only after the base SetUp. The fixed size gives the child windows the
    // same room in each test.
    main->MainWindow()->resize(600, 400);
  }
};

TEST_F(FramePiecesTest, ADynamicSplitterAddsAndRemovesViewsOfTheSameDocument) {
  SplitFrame* frame = nullptr;
  // The frame factory also stores its result in the local variable, which gives the test the typed
  // pointer to the frame that OpenDocumentFile creates.
  app.AddDocTemplate(new CMultiDocTemplate(
      129, [] { return new PlainDoc; }, [&frame] { return frame = new SplitFrame; }, [] { return new PlainView; }));
  CDocument* doc = app.OpenDocumentFile("a.enf");
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->splitter.GetRowCount(), 1);
  EXPECT_EQ(frame->GetActiveView(), frame->splitter.GetPane(0, 0));
  ASSERT_TRUE(frame->splitter.SplitRow(40));
  EXPECT_FALSE(frame->splitter.SplitRow(40));  // two rows at most
  // The new pane holds a second view on the same document; deleting the row must also take that
  // view off the document's list.
  EXPECT_EQ(doc->Views().size(), 2u);
  EXPECT_EQ(frame->splitter.GetPane(1, 0)->GetDlgCtrlID(), frame->splitter.IdFromRowCol(1, 0));
  EXPECT_EQ(frame->splitter.IdFromRowCol(1, 0), 59664);
  frame->splitter.DeleteRow(1);
  EXPECT_EQ(doc->Views().size(), 1u);
  // Closing the only frame closes its document too, so the template ends up with none.
  frame->SendMessage(WM_CLOSE);
  EXPECT_TRUE(app.DocTemplates()[0]->Documents().empty());
}

TEST_F(FramePiecesTest, AScrollViewKeepsItsPositionInsideTheTotalSize) {
  // An id without document strings: new documents are "Untitled".
  app.AddDocTemplate(new CMultiDocTemplate(
      9129, [] { return new PlainDoc; }, [] { return new CMDIChildWnd; }, [] { return new PlainView; }));
  app.OnFileNew();
  CDocument* doc = app.DocTemplates()[0]->Documents().front();
  EXPECT_EQ(doc->GetTitle().rfind("Untitled", 0), 0u);
  auto* view = static_cast<PlainView*>(doc->Views().front());
  // The surrounding window is resized with the view, so that both agree on the small size before
  // the scroll ranges are set.
  view->GetWidget()->parentWidget()->resize(200, 100);
  view->GetWidget()->resize(200, 100);
  QCoreApplication::processEvents();
  view->SetScrollSizes(MM_TEXT, CSize(1000, 2000));
  // The x of 300 is within reach and is kept, while 5000 lies beyond the total height of 2000 and
  // must be cut back to the end of the range.
  view->ScrollToPosition(CPoint(300, 5000));
  const CPoint p = view->GetScrollPosition();
  EXPECT_EQ(p.x, 300);
  EXPECT_GT(p.y, 1000);
  EXPECT_LE(p.y, 2000);
  view->SendMessage(WM_VSCROLL, SB_TOP);
  EXPECT_EQ(view->GetScrollPosition().y, 0);
}

// The ranges follow the window: sizes given while the window was small
// still let the far corner show the total's right and bottom edges at the
// window's once it has grown, and no further.
TEST_F(FramePiecesTest, AScrollViewsRangesFollowItsWindow) {
  app.AddDocTemplate(new CMultiDocTemplate(
      9129, [] { return new PlainDoc; }, [] { return new CMDIChildWnd; }, [] { return new PlainView; }));
  app.OnFileNew();
  auto* view = static_cast<PlainView*>(app.DocTemplates()[0]->Documents().front()->Views().front());
  auto* area = qobject_cast<QAbstractScrollArea*>(view->GetWidget());
  ASSERT_NE(area, nullptr);
  view->GetWidget()->parentWidget()->resize(200, 100);
  view->GetWidget()->resize(200, 100);
  QCoreApplication::processEvents();
  view->SetScrollSizes(MM_TEXT, CSize(1000, 2000));
  // Tries a window larger than at SetScrollSizes and then a smaller one, so the ranges have to
  // change both ways.
  for (const QSize window : {QSize(500, 400), QSize(150, 120)}) {
    view->GetWidget()->parentWidget()->resize(window);
    view->GetWidget()->resize(window);
    QCoreApplication::processEvents();
    view->ScrollToPosition(CPoint(100000, 100000));
    const QSize shown = area->viewport()->size();
    // The far corner is the total less the viewport, which leaves out any scroll bars: a viewport
    // of 480 by 380 would end at (520, 1620).
    EXPECT_EQ(view->GetScrollPosition(), CPoint(1000 - shown.width(), 2000 - shown.height())) << window.width();
  }
}

// The mouse wheel scrolls a view down and back up, sideways when it is only
// wider than its window, and never past either end.
TEST_F(FramePiecesTest, TheMouseWheelScrollsAView) {
  app.AddDocTemplate(new CMultiDocTemplate(
      9129, [] { return new PlainDoc; }, [] { return new CMDIChildWnd; }, [] { return new PlainView; }));
  app.OnFileNew();
  auto* view = static_cast<PlainView*>(app.DocTemplates()[0]->Documents().front()->Views().front());
  view->GetWidget()->parentWidget()->resize(200, 100);
  view->GetWidget()->resize(200, 100);
  QCoreApplication::processEvents();
  auto* area = qobject_cast<QAbstractScrollArea*>(view->GetWidget());
  ASSERT_NE(area, nullptr);
  // Sends one wheel event to the viewport and returns the new position. A delta of 120 is one
  // notch, and negative values scroll down.
  const auto wheel = [&](int delta) {
    const QPointF at(50, 50);
    QWheelEvent e(at, area->viewport()->mapToGlobal(at), {}, {0, delta}, Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(area->viewport(), &e);
    return view->GetScrollPosition();
  };
  // Sizes are total, page and line. One notch moves three lines of 10, so y goes from 0 to 30,
  // then by two notches to 90, back to 60, and ten notches up stop at 0.
  view->SetScrollSizes(MM_TEXT, CSize(100, 2000), CSize(0, 90), CSize(0, 10));
  EXPECT_EQ(wheel(-120), CPoint(0, 30));
  EXPECT_EQ(wheel(-240), CPoint(0, 90)) << "two notches, six lines";
  EXPECT_EQ(wheel(120), CPoint(0, 60));
  EXPECT_EQ(wheel(1200), CPoint(0, 0)) << "not past the top";
  // The content is now 50 high in a window of 100, so there is nothing to scroll vertically and
  // the notch moves x by three lines of 10.
  view->SetScrollSizes(MM_TEXT, CSize(2000, 50), CSize(90, 0), CSize(10, 0));
  EXPECT_EQ(wheel(-120), CPoint(30, 0)) << "only sideways to go";
}

// Focus given to a scroll view lands on its viewport, whose keys the view
// gets; left on the area they would only scroll it.
TEST_F(FramePiecesTest, AScrollViewsKeysReachTheView) {
  class KeyView : public PlainView {
   public:
    std::vector<UINT> keys;
    void OnKeyDown(UINT ch, UINT, UINT) override { keys.push_back(ch); }
  };
  app.AddDocTemplate(new CMultiDocTemplate(
      9129, [] { return new PlainDoc; }, [] { return new CMDIChildWnd; }, [] { return new KeyView; }));
  app.OnFileNew();
  auto* view = static_cast<KeyView*>(app.DocTemplates()[0]->Documents().front()->Views().front());
  auto* area = qobject_cast<QAbstractScrollArea*>(view->GetWidget());
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->focusProxy(), area->viewport());
  // The viewport must not hand the focus on, or the keys would miss the widget whose events the
  // view gets.
  EXPECT_EQ(area->viewport()->focusProxy(), nullptr);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_F3, Qt::NoModifier);
  QCoreApplication::sendEvent(area->focusProxy(), &press);
  // F3 arrives as the Windows key code, two after VK_F1, and not as Qt's own value.
  EXPECT_EQ(view->keys, std::vector<UINT>{VK_F1 + 2});
}

// A status pane its command disables shows no text, and shows it again when
// enabled: a closed window's page and pointer do not linger.
TEST_F(FramePiecesTest, ADisabledStatusPaneShowsNoText) {
  class Frame : public CMDIFrameWnd {
   public:
    Frame() {
      // The update handler is the only thing that enables or disables the pane, so the test
      // switches it through the frame's flag.
      MapUpdate(22, [this](CCmdUI* ui) { ui->Enable(enabled); });
    }
    bool enabled = true;
    CStatusBar status;
  };
  auto* frame = new Frame;  // a frame frees itself when destroyed
  ASSERT_TRUE(frame->LoadFrame(128));
  ASSERT_TRUE(frame->status.Create(frame));
  // Pane 0 is the separator, which leaves the command's pane at index 1 in the calls below.
  const UINT panes[] = {ID_SEPARATOR, 22};
  frame->status.SetIndicators(panes, 2);
  frame->status.SetPaneText(1, "Page 2 / 3");
  frame->GetWidget()->resize(400, 200);
  frame->ShowWindow(SW_SHOW);
  // Counts the pixels of the second pane that differ from its ground by more than 24 grey levels.
  // The ground is sampled near the top edge at mid-width, and a border of 2 pixels is left out so
  // that a frame line is not taken for text.
  const auto ink = [&] {
    const QList<QLabel*> labels = frame->status.GetWidget()->findChildren<QLabel*>();
    const QImage img = labels.at(1)->grab().toImage();
    // Pixels unlike the pane's ground: greyed text counts too.
    const int ground = qGray(img.pixel(img.width() / 2, 2));
    int count = 0;
    for (int y = 2; y < img.height() - 2; ++y)
      for (int x = 2; x < img.width() - 2; ++x) count += std::abs(qGray(img.pixel(x, y)) - ground) > 24;
    return count;
  };
  for (const bool on : {true, false, true}) {
    frame->enabled = on;
    frame->status.OnUpdateCmdUI(frame, FALSE);
    EXPECT_EQ(ink() > 0, on);
    // Disabling hides the text only on the screen; the pane still stores it and can show it again.
    EXPECT_EQ(frame->status.GetPaneText(1), "Page 2 / 3");
  }
  frame->DestroyWindow();
}

TEST_F(FramePiecesTest, ADialogBarSendsItsButtonsToTheFrameAndTakesTheirState) {
  RegisterDialogTemplate(
      60231, {"Mini Console",
              {120, 20},
              {{32869, CtrlKind::Button, "Play", {2, 2, 40, 16}}, {32870, CtrlKind::Button, "Stop", {44, 2, 82, 16}}}});
  class Frame : public CMDIFrameWnd {
   public:
    Frame() {
      MapCommand(32869, [this] { ++plays; });
      // An empty handler still makes Stop a handled command, so that its state depends on the
      // update handler alone.
      MapCommand(32870, [] {});
      MapUpdate(32870, [this](CCmdUI* ui) { ui->Enable(playing); });
    }
    int plays = 0;
    bool playing = false;
  };
  auto* frame = new Frame;
  ASSERT_TRUE(frame->LoadFrame(128));
  CDialogBar bar;
  ASSERT_TRUE(bar.Create(frame, 60231, CBRS_ALIGN_TOP, 1170));
  EXPECT_EQ(frame->GetControlBar(1170), &bar);
  qobject_cast<QAbstractButton*>(bar.GetDlgItem(32869)->GetWidget())->click();
  EXPECT_EQ(frame->plays, 1);
  // Brings the buttons up to date at once, without waiting for the program to be idle.
  frame->UpdateBars();
  EXPECT_FALSE(bar.GetDlgItem(32870)->IsWindowEnabled());
  frame->playing = true;
  frame->UpdateBars();
  EXPECT_TRUE(bar.GetDlgItem(32870)->IsWindowEnabled());
  frame->DestroyWindow();
}

TEST_F(FramePiecesTest, BarStateComesBackFromTheProfile) {
  CToolBar tools;
  tools.CreateEx(main, 0, CBRS_TOP, 128);
  CToolBar palette;
  palette.CreateEx(main, 0, CBRS_TOP, 16384);
  main->FloatControlBar(&palette, CPoint(300, 200));
  main->ShowControlBar(&tools, FALSE);
  main->SaveBarState("ScoreBars");
  // Shown again after saving, so that finding it hidden below can only come from LoadBarState.
  main->ShowControlBar(&tools, TRUE);
  palette.m_floatDock->setFloating(false);
  main->LoadBarState("ScoreBars");
  EXPECT_TRUE(tools.DockWidget()->isHidden());
  EXPECT_TRUE(palette.IsFloating());
}

// A floating bar stays a window of its own size: it docks neither on a drop
// at an edge nor on a double click on its title.
TEST_F(FramePiecesTest, AFloatingBarNeverDocks) {
  CToolBar palette;
  palette.CreateEx(main, 0, CBRS_TOP | CBRS_SIZE_FIXED, 16385);
  main->FloatControlBar(&palette, CPoint(300, 200));
  QDockWidget* dock = palette.m_floatDock;
  ASSERT_NE(dock, nullptr);
  const QSize size = dock->size();
  // With no area allowed, Qt offers no place to drop the bar at an edge.
  EXPECT_EQ(dock->allowedAreas(), Qt::NoDockWidgetArea);
  // This is the call a double click on the title makes; the bar has to float again afterwards, at
  // the size it had.
  dock->setFloating(false);
  EXPECT_TRUE(dock->isFloating());
  EXPECT_TRUE(palette.IsFloating());
  EXPECT_EQ(dock->size(), size);
}

// A page with one number limited to 1..max that counts its OnOK calls. Both pages use the control
// id 1152, which does not clash because each page looks it up among its own controls.
class RangePage : public CPropertyPage {
 public:
  RangePage(UINT id, int max) : CPropertyPage(id), m_max(max) {}
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, 1152, value);
    DDV_MinMaxInt(dx, value, 1, m_max);
  }
  void OnOK() override { ++oks; }
  int value = 1;
  int oks = 0;

 private:
  int m_max;
};

TEST_F(FramePiecesTest, APropertySheetKeepsAnInvalidPageAndClosesWithAllPagesValid) {
  RegisterDialogTemplate(60300, {"Staff", {100, 40}, {{1152, CtrlKind::Edit, "", {5, 5, 60, 18}}}});
  RegisterDialogTemplate(60301, {"Part", {100, 40}, {{1152, CtrlKind::Edit, "", {5, 5, 60, 18}}}});
  qv::test::MessageBoxRecorder boxes;
  RangePage staff(60300, 36), part(60301, 64);
  CPropertySheet sheet("Properties");
  sheet.AddPage(&staff);
  sheet.AddPage(&part);
  int activeAfterRefusal = -1;
  QTimer::singleShot(0, [&] {
    staff.SetDlgItemText(1152, "40");
    // Leaving a page validates it first. The refusal shows one message and keeps page 0 active;
    // once 12 is entered the same call succeeds.
    EXPECT_FALSE(sheet.SetActivePage(1));  // 40 is out of 1..36
    activeAfterRefusal = sheet.GetActiveIndex();
    staff.SetDlgItemText(1152, "12");
    EXPECT_TRUE(sheet.SetActivePage(1));
    part.SetDlgItemText(1152, "64");
    // OK has to store the value of the active page, which has not been left yet, as well as close
    // the sheet.
    sheet.SendMessage(WM_COMMAND, IDOK);
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_EQ(activeAfterRefusal, 0);
  EXPECT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(staff.value, 12);
  EXPECT_EQ(part.value, 64);
  // Both pages are told of the OK, though only the second was active when it was pressed.
  EXPECT_EQ(staff.oks + part.oks, 2);
}

}  // namespace

namespace {

TEST(FrameMenus, TheMdiFrameShowsTheActiveChildsMenu) {
  RegisterMenu(60128, {{"&File", 0, {{"&Open", 57601, {}}}}});
  // Only this menu holds the Play command, so finding it in the main frame shows that the child's
  // menu has replaced the frame's own.
  RegisterMenu(60129, {{"&File", 0, {{"&Open", 57601, {}}}}, {"&Score", 0, {{"&Play", 32869, {}}}}});
  CWinApp app;
  auto* main = new CMDIFrameWnd;
  ASSERT_TRUE(main->LoadFrame(60128));
  app.m_pMainWnd = main;
  main->ShowWindow(SW_SHOW);
  EXPECT_EQ(main->FindMenuAction(32869), nullptr);
  app.AddDocTemplate(new CMultiDocTemplate(
      60129, [] { return new PlainDoc; }, [] { return new CMDIChildWnd; }, [] { return new PlainView; }));
  app.OnFileNew();
  // Called directly, so that the check does not depend on when the window system reports the
  // activation.
  main->OnChildActivated();
  EXPECT_NE(main->FindMenuAction(32869), nullptr);
  main->SendMessage(WM_CLOSE);
  // Carries out the deletions that closing has queued, while app still exists.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A child that does not open maximised fills the client area from its
// cascade place, and is never less than a window that still shows its document.
TEST(FrameMenus, ANewChildFillsTheClientAreaFromItsCascadePlace) {
  RegisterMenu(60130, {{"&File", 0, {{"&Open", 57601, {}}}}});
  struct Case {
    QSize main;
    // True where the client area is smaller than the least size of a child, which is then 360 by
    // 260 and reaches beyond the area.
    bool floor;
    bool beforeShow;  // made while the main window is hidden and small
  };
  for (const Case& c :
       {Case{{1200, 900}, false, false}, Case{{300, 200}, true, false}, Case{{1200, 900}, false, true}}) {
    CWinApp app;
    auto* main = new CMDIFrameWnd;
    ASSERT_TRUE(main->LoadFrame(60128));
    app.m_pMainWnd = main;
    app.AddDocTemplate(new CMultiDocTemplate(
        60130, [] { return new PlainDoc; }, [] { return new CMDIChildWnd; }, [] { return new PlainView; }));
    // The child is made while the frame is still 300 by 200 and hidden. It must end up filling the
    // area the frame has once it is enlarged and shown.
    if (c.beforeShow) {
      main->MainWindow()->resize(300, 200);
      app.OnFileNew();
    }
    main->MainWindow()->resize(c.main);
    main->ShowWindow(SW_SHOW);
    if (!c.beforeShow) app.OnFileNew();
    auto* child = dynamic_cast<CMDIChildWnd*>(main->MDIGetActive());
    ASSERT_NE(child, nullptr);
    const QSize area = main->MdiArea()->size();
    const QSize want = c.floor ? QSize(360, 260) : area;
    EXPECT_EQ(child->SubWindow()->size(), want) << c.main.width();
    EXPECT_FALSE(child->SubWindow()->isMaximized());
    // A second child cascades below the first and stays inside the area.
    app.OnFileNew();
    auto* second = dynamic_cast<CMDIChildWnd*>(main->MDIGetActive());
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, child);
    // Left out for the small frame, where a child at its least size cannot lie inside the area.
    if (!c.floor) {
      EXPECT_GT(second->SubWindow()->pos().y(), child->SubWindow()->pos().y());
      EXPECT_TRUE(QRect(QPoint(0, 0), area).contains(second->SubWindow()->geometry()));
      // A bar shown later narrows the area: both stay inside it. A child
      // the user sized keeps its size.
      child->SubWindow()->resize(400, 300);
      // Takes the frame from 1200 by 900 to 1000 by 750. The second child must be fitted to the
      // smaller area, while the first keeps the 400 by 300 it was just given.
      main->MainWindow()->resize(c.main - QSize(200, 150));
      QCoreApplication::processEvents();
      const QRect narrower(QPoint(0, 0), main->MdiArea()->size());
      EXPECT_TRUE(narrower.contains(second->SubWindow()->geometry())) << c.main.width();
      EXPECT_EQ(child->SubWindow()->size(), QSize(400, 300));
    }
    main->SendMessage(WM_CLOSE);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST(FrameMenus, ToolBarsLoadTheirRegisteredButtons) {
  RegisterToolBar(60131, {{57601, ID_SEPARATOR, 32869}, {}});
  CWinApp app;
  auto* main = new CMDIFrameWnd;
  ASSERT_TRUE(main->LoadFrame(60128));
  CToolBar bar;
  bar.CreateEx(main);
  // An id without a registered tool bar is reported as failure.
  EXPECT_FALSE(bar.LoadToolBar(1));
  ASSERT_TRUE(bar.LoadToolBar(60131));
  // A separator counts as a button, so the second command has index 2, and the Qt actions follow
  // the same numbering.
  EXPECT_EQ(bar.GetCount(), 3);
  EXPECT_EQ(bar.CommandToIndex(32869), 2);
  EXPECT_EQ(bar.GetButtonStyle(1), static_cast<UINT>(TBBS_SEPARATOR));
  bar.SetButtonStyle(2, TBBS_HIDDEN);
  EXPECT_FALSE(qobject_cast<QToolBar*>(bar.GetWidget())->actions()[2]->isVisible());
  main->DestroyWindow();
}

// A right click on the bars offers no list of every bar and floating window
// by its title: the program's own menus show and hide them.
TEST(FrameMenus, ARightClickOnTheBarsOpensNoListOfBars) {
  CWinApp app;
  auto* main = new CMDIFrameWnd;
  ASSERT_TRUE(main->LoadFrame(60128));
  main->ShowWindow(SW_SHOW);
  CToolBar bar;
  bar.CreateEx(main);
  // Gives the window a dock with a title, so that a list of bars would have something to show.
  auto* dock = new QDockWidget("Barlines & Repeats", main->MainWindow());
  main->MainWindow()->addDockWidget(Qt::LeftDockWidgetArea, dock);
  int popups = 0;
  QTimer closer;
  // An open menu could run its own loop and hold up the test. The timer keeps firing inside that
  // loop, so a menu is counted and closed and the test fails instead of hanging.
  QObject::connect(&closer, &QTimer::timeout, [&popups] {
    if (QWidget* popup = QApplication::activePopupWidget()) {
      ++popups;
      popup->close();
    }
  });
  closer.start(20);
  QWidget* target = bar.GetWidget();
  QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2), target->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(target, &click);
  QCoreApplication::processEvents();
  EXPECT_EQ(popups, 0);
  main->DestroyWindow();
}

// Closing the main window ends the program's loop although a floating
// palette, hidden, is still a window of its own.
TEST(FrameMenus, TheLoopEndsWithTheMainWindow) {
  CWinApp app;
  auto* main = new CMDIFrameWnd;
  ASSERT_TRUE(main->LoadFrame(60128));
  app.m_pMainWnd = main;
  main->ShowWindow(SW_SHOW);
  CToolBar palette;
  palette.CreateEx(main, 0, CBRS_TOP, 16386);
  main->FloatControlBar(&palette, CPoint(10, 10));
  main->ShowControlBar(&palette, FALSE);
  bool ended = false;
  QTimer::singleShot(0, [main] { main->DestroyWindow(); });
  // Turns a hang into a failure: if the loop is still running after three seconds it exits with 1,
  // and only a normal end gives 0.
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QApplication::exit(1); });
  watchdog.start(3000);
  ended = QApplication::exec() == 0;
  EXPECT_TRUE(ended);
  // Destroying the main frame must also clear the application's pointer to it, as the frame frees
  // itself.
  EXPECT_EQ(app.m_pMainWnd, nullptr);
}

TEST(FrameMenus, MessageBoxesTakeStringIdsAndArguments) {
  // Stands in for the user: no box opens, each text is recorded and the answer is IDNO.
  qv::test::MessageBoxRecorder boxes(IDNO);
  EXPECT_EQ(AfxMessageBoxArg(61714, "5", MB_YESNO), IDNO);
  EXPECT_EQ(AfxMessageBox(57345), IDNO);
  ASSERT_EQ(boxes.Texts().size(), 2u);
  // The argument 5 has been put into the text of the string id.
  EXPECT_EQ(boxes.Texts()[0], "Please enter no more than 5 characters.");
  EXPECT_EQ(boxes.Texts()[1], "Ready");
}

}  // namespace

namespace {

class FormTest : public qv::test::MdiFixture<CWinApp, CMDIFrameWnd> {};

TEST_F(FormTest, AFormViewsButtonsReachItsDocument) {
  RegisterDialogTemplate(60779, {"Tempo", {150, 60}, {{33100, CtrlKind::Button, "Apply", {5, 5, 60, 19}}}});
  // Only the document handles the button's command, so the click must travel from the form view on
  // to its document for the count to rise.
  class Doc : public CDocument {
   public:
    Doc() {
      MapCommand(33100, [this] { ++applied; });
    }
    int applied = 0;
  };
  app.AddDocTemplate(new CMultiDocTemplate(
      129, [] { return new Doc; }, [] { return new CMDIChildWnd; }, [] { return new CFormView(60779); }));
  app.OnFileNew();
  auto* doc = static_cast<Doc*>(app.DocTemplates()[0]->Documents().front());
  CView* view = doc->Views().front();
  CWnd* apply = view->GetDlgItem(33100);
  ASSERT_NE(apply, nullptr);
  qobject_cast<QAbstractButton*>(apply->GetWidget())->click();
  EXPECT_EQ(doc->applied, 1);
}

}  // namespace

namespace {

// Runs `inspect` on the menu once it is shown; it then picks an item by keys.
UINT RunColourMenu(const std::vector<ColourMenuItem>& items, CPoint at, const std::function<void(QMenu&)>& inspect) {
  // A menu is a popup and not a modal dialog, so it is found through activePopupWidget().
  // Capturing by reference works because TrackColourMenu does not return before the menu has
  // closed.
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    inspect(*menu);
  });
  // TPM_RETURNCMD makes the chosen id the return value, and TPM_RIGHTALIGN puts the menu's right
  // edge at the point.
  return TrackColourMenu(items, 64, TPM_RIGHTALIGN | TPM_RETURNCMD, at, nullptr);
}

}  // namespace

TEST(ColourMenu, ItemsShowTheirColourAtTheRightAndTheMenuEndsAtThePoint) {
  const std::vector<ColourMenuItem> items{{"Voice 1", 300, RGB(255, 0, 0), false},
                                          {"Voice 2", 301, RGB(0, 0, 255), true},
                                          {"Voice 3", 302, RGB(0, 160, 0), false}};
  const CPoint at(700, 300);
  const UINT chosen = RunColourMenu(items, at, [&](QMenu& menu) {
    // QRect::right() is the last column inside the rectangle, one less than the edge: a menu that
    // ends at 700 reports 699.
    EXPECT_EQ(menu.geometry().right() + 1, at.x);
    EXPECT_EQ(menu.geometry().top(), at.y);
    const QImage shot = menu.grab().toImage();
    const QList<QAction*> actions = menu.actions();
    ASSERT_EQ(actions.size(), 3);
    for (int i = 0; i < 3; ++i) {
      const QRect r = menu.actionGeometry(actions[i]);
      EXPECT_GE(r.width(), 64);
      EXPECT_GE(r.height(), GetSystemMetrics(SM_CYMENU));
      // The square's middle, inset 2 pixels from the item's right end.
      const QPoint mid(r.right() - 2 - (r.height() - 4) / 2, r.center().y());
      const COLORREF c = items[static_cast<std::size_t>(i)].colour;
      // A COLORREF keeps red in its lowest byte, then green, then blue, so the parts are taken out
      // in that order.
      EXPECT_EQ(shot.pixelColor(mid), QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF)) << i;
      EXPECT_EQ(actions[i]->isChecked(), items[static_cast<std::size_t>(i)].checked);
    }
    // No item is selected when the menu opens: the first Down goes to Voice 1, the second to Voice
    // 2, and Return picks it, which gives 301.
    for (const int key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}) {
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QApplication::sendEvent(&menu, &press);
    }
  });
  EXPECT_EQ(chosen, 301U);
}
