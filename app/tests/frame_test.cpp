/*
 * Drives the main frame and its bars with messages, Qt widgets and a fake playing document, then
 * checks the program's colour list, menus, accelerators and icons. FrameTest gives each of its
 * tests a temporary profile, fresh settings and a loaded frame. Tests send messages straight to
 * the frame, pump the event loop where posted messages or layout must arrive, and compare logs,
 * bar states or pixels. Settings, the playing document and the menu registry are shared by the
 * process, so tests that replace menu 128 put it back.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>
#include <functional>

#include "app/app_resources.h"
#include "app/keypad.h"
#include "app/main_app.h"
#include "app/main_frame.h"
#include "app/object_services_app.h"
#include "app/settings.h"
#include "app/startup_services.h"
#include "midi/views/view_rules.h"
#include "platform/core/profile.h"
#include "platform/core/resources.h"
#include "platform/gdi/music_font_selector.h"
#include "platform/gdi/painter_dc.h"
#include "platform/ui/doc_template.h"
#include "platform/ui/system.h"
#include "scoredoc/score_frame.h"
#include "tests/support/test_env.h"

namespace {

// One recorded message. The defaulted comparison lets a whole list be matched at once, order
// included.
struct Posted {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const Posted&) const = default;
};

// Stands in for the window that follows playback: it logs the mapped messages with both parameters
// and answers 0.
class FollowWnd : public CWnd {
 public:
  FollowWnd() {
    AttachWidget(new QWidget);
    for (UINT m : {0x601u, 0x602u, 0x603u, 0x604u, 0x605u, 0x607u})
      MapMessage(m, [this, m](WPARAM w, LPARAM l) {
        posted.push_back({m, w, l});
        return LRESULT{0};
      });
  }
  // The widget made in the constructor belongs to this class, so it is detached and deleted here.
  ~FollowWnd() override { delete DetachWidget(); }
  std::vector<Posted> posted;
};

// A playing document that writes down each call the frame makes, so a test can check order as well
// as number. The event id alone selects what FindEvent returns; the track is ignored, which leaves
// the range check to the frame and TrackCount().
class FakeMidiDoc : public IPlayingMidiDoc {
 public:
  FollowWnd window;
  bool following = true;
  LPARAM last = 0;
  std::vector<std::string> calls;
  CMainFrame* frame = nullptr;
  bool nestRefill = false;
  void OnPlayPeriod(WPARAM, LPARAM) override { calls.push_back("period"); }
  void RefillPlayBuffer(int refill) override {
    calls.push_back("refill" + std::to_string(refill));
    // A message box inside the handler lets another timer message in.
    if (nestRefill && refill == 0 && frame != nullptr) {
      // Cleared before sending, so just one message is nested even if the frame were to run it at
      // once.
      nestRefill = false;
      frame->SendMessage(WM_TL_REFILL, 0, 0);
      calls.push_back("after-nested");
    }
  }
  void ReadInputEvents(WPARAM, LPARAM) override { calls.push_back("input"); }
  void SetReportedTime(LPARAM) override { calls.push_back("time"); }
  void OnTempoReport(WPARAM, LPARAM) override { calls.push_back("tempo"); }
  void OnChannelValueReport(int which, WPARAM, LPARAM) override { calls.push_back("value" + std::to_string(which)); }
  void SetReportChannel(WPARAM) override { calls.push_back("channel"); }
  CWnd* FollowWindow() override { return &window; }
  int TrackCount() override { return 2; }
  bool TrackHasEvents(int) override { return true; }
  std::optional<PlayedEvent> FindEvent(int, std::uint32_t id) override {
    PlayedEvent e;
    e.part = 3;
    e.scoreKey[0] = 1;
    e.scoreKey[1] = 2;
    e.scoreKey[2] = 4;
    // The high word is set on purpose: the messages are expected to carry 5, the low word of
    // 0x10005.
    e.chainedPosition = 0x10005;
    switch (id) {
      case 1:
        e.kind = PlayedEvent::NoteStart;
        break;  // a note on key 0
      case 2:
        e.kind = PlayedEvent::SpanEnd;
        break;
      case 3:
        e.kind = PlayedEvent::Lyric;
        break;
      case 4:
        e.kind = PlayedEvent::Other;
        break;
      default:
        return std::nullopt;
    }
    return e;
  }
  bool IsFollowing() override { return following; }
  LPARAM& LastFollowPosition() override { return last; }
  void CountFollowMessage() override { calls.push_back("count"); }
};

class FrameTest : public testing::Test {
 protected:
  void SetUp() override {
    // The profile path comes before AppLoadSettings, so the load reads an empty temporary folder.
    // The settings are reset as well, because they outlive a single test.
    qv::SetAppProfilePath(qv::test::MakeTempDir("profile") / "p.ini");
    AppSettings() = AppSettingsData{};
    AppLoadSettings();
    AppRegisterResources(nullptr);
    m_frame = new CMainFrame;
    ASSERT_TRUE(m_frame->LoadFrame(128));
  }
  void TearDown() override {
    // A test's FakeMidiDoc is a local that is already gone by now, so the pointer is cleared
    // before the frame is taken down.
    AppSetPlayingMidiDoc(nullptr);
    m_frame->DestroyWindow();
  }
  static void Pump() {
    // Several rounds, so that a message posted while one round runs is still delivered by a later
    // one.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  CMainFrame* m_frame = nullptr;
};

TEST_F(FrameTest, PlayedEventsBecomeFollowMessagesByTheirKind) {
  FakeMidiDoc doc;
  AppSetPlayingMidiDoc(&doc);
  // The part goes in the top byte and the three key bytes below it: part 3 with key 1, 2, 4 gives
  // 0x03010204.
  const LPARAM packed = 3 << 24 | 1 << 16 | 2 << 8 | 4;
  // The top byte of the last parameter is the track and the rest the event id. With a TrackCount()
  // of 2, track 1 exists and track 5 does not.
  m_frame->SendMessage(WM_TL_TAKENEVENT, 0, (1 << 24) | 1);  // track 1, note on key 0
  m_frame->SendMessage(WM_TL_TAKENEVENT, 0, (1 << 24) | 2);
  m_frame->SendMessage(WM_TL_TAKENEVENT, 2, (1 << 24) | 3);                     // lyric line 2
  m_frame->SendMessage(WM_TL_TAKENEVENT, 0, (1 << 24) | 4);                     // no message
  m_frame->SendMessage(WM_TL_TAKENEVENT, 0, (5 << 24) | 1);                     // no such track
  m_frame->SendMessage(WM_TL_TAKENEVENT, 0, static_cast<LPARAM>(0xFF000001u));  // negative track
  doc.following = false;
  m_frame->SendMessage(WM_TL_TAKENEVENT, 0, (1 << 24) | 1);
  m_frame->SendMessage(WM_TL_TAKENEVENT, 0, -1);  // end: sent even when not following
  Pump();
  const std::vector<Posted> expected = {{0x601, 5, packed},
                                        {0x604, 5, packed},
                                        {0x607, 5, static_cast<LPARAM>(static_cast<std::int32_t>(packed + (2u << 29)))},
                                        {0x605, 0, packed}};
  EXPECT_EQ(doc.window.posted, expected);
  // Four messages were posted but only three are counted.
  EXPECT_EQ(std::count(doc.calls.begin(), doc.calls.end(), "count"), 3);
  // Every played record lets the player refill, one of no track too.
  EXPECT_EQ(std::count(doc.calls.begin(), doc.calls.end(), "refill0"), 8);
}

TEST_F(FrameTest, NestedTimerMessagesWaitInsteadOfBeingDropped) {
  FakeMidiDoc doc;
  doc.frame = m_frame;
  doc.nestRefill = true;
  AppSetPlayingMidiDoc(&doc);
  // Event 4 posts nothing but still asks for a refill. The fake sends WM_TL_REFILL from inside
  // that call; the send returns with no refill logged, and the waiting message runs as refill1
  // once the outer call has ended.
  m_frame->SendMessage(WM_TL_TAKENEVENT, 0, (1 << 24) | 4);
  const std::vector<std::string> expected = {"refill0", "after-nested", "refill1"};
  EXPECT_EQ(doc.calls, expected);
  // The other messages go straight through.
  doc.calls.clear();
  // Each message maps to one call, in the order sent: 0x50C and 0x50E, for example, arrive as
  // channel value reports 0 and 2.
  for (UINT m : {0x506u, 0x50Au, 0x50Bu, 0x50Cu, 0x50Eu, 0x510u, 0x509u}) m_frame->SendMessage(m, 0, 0);
  const std::vector<std::string> direct = {"period", "time", "tempo", "value0", "value2", "channel", "input"};
  EXPECT_EQ(doc.calls, direct);
}

bool Shown(CMainFrame* f, UINT id) {
  CControlBar* bar = f->GetControlBarById(id);
  // isHidden() gives the bar's own state. isVisible() would be false for all bars as long as the
  // frame itself has not been shown.
  return bar != nullptr && bar->DockWidget() != nullptr && !bar->DockWidget()->isHidden();
}

TEST_F(FrameTest, BarsFollowTheKindOfTheActiveView) {
  for (const BarVisibility& v : DefaultBarVisibility()) {
    // The visibility table lists the Main bar as 59392, while the frame finds it under 128. Column
    // 0 of `shown` is the layout without a view.
    const UINT id = v.barId == 59392 ? 128 : v.barId;
    EXPECT_EQ(Shown(m_frame, id), v.shown[0]) << id;
  }
  // View kind 32 selects the image layout, which is column 3 of the table.
  m_frame->SetupForViewKind(32);
  EXPECT_EQ(m_frame->CurrentKind(), CMainFrame::kImage);
  for (const BarVisibility& v : DefaultBarVisibility())
    EXPECT_EQ(Shown(m_frame, v.barId == 59392 ? 128 : v.barId), v.shown[3]) << v.barId;
  // A score view activated during print preview keeps the preview's bars.
  m_frame->SetupToolBarsForKind(CMainFrame::kPrintPreview, false);
  m_frame->SetupForViewKind(1);
  EXPECT_EQ(m_frame->CurrentKind(), CMainFrame::kPrintPreview);
  m_frame->SetupToolBarsForKind(CMainFrame::kScore, true);
  EXPECT_TRUE(Shown(m_frame, 131));
  // A layout left by the user comes back for its kind.
  m_frame->ShowControlBar(m_frame->GetControlBarById(131), FALSE);
  m_frame->SetupForViewKind(32);
  m_frame->SetupForViewKind(1);
  EXPECT_FALSE(Shown(m_frame, 131));
  // The reset drops the layout remembered for the kind, so bar 131, hidden by the user above, is
  // shown again.
  m_frame->ResetToolsAndPalettes();
  EXPECT_TRUE(Shown(m_frame, 131));
}

TEST_F(FrameTest, ControllersTakingTheMouseBringTheirToolBar) {
  CWinApp app;
  // SetControllerDisplay is given no window, so the application's main window is what leads it to
  // this frame.
  app.m_pMainWnd = m_frame;
  struct Case {
    int byte;
    bool shown;
  };
  // Velocity or tempo in filled or line view show the bar; background and
  // invisible leave it hidden.
  for (const Case c : {Case{0x11, false}, Case{0x10, false}, Case{0x12, true}, Case{0x23, true}}) {
    // Hidden again before each case, so a bar shown by the case before cannot pass for a result of
    // this one.
    m_frame->ShowControlBar(m_frame->GetControlBarById(131), FALSE);
    AppGetObjectServices().SetControllerDisplay(c.byte);
    EXPECT_EQ(AppSettings().enfView[104], c.byte) << c.byte;
    EXPECT_EQ(Shown(m_frame, 131), c.shown) << c.byte;
  }
  // The fixture destroys the frame, so the local application lets go of it before it ends.
  app.m_pMainWnd = nullptr;
}

// A small document and view opened and closed under the main frame: closing
// the last view brings back the bars of the frame without views.
TEST_F(FrameTest, ClosingTheLastViewBringsBackTheBarsWithoutViews) {
  class Doc : public CDocument {};
  class View : public CView {
   public:
    void OnDraw(CDC*) override {}
  };
  CWinApp app;
  app.m_pMainWnd = m_frame;
  app.AddDocTemplate(new CMultiDocTemplate(
      129, [] { return new Doc; }, [] { return new CMDIChildWnd; }, [] { return new View; }));
  ASSERT_NE(app.OpenDocumentFile("a.enf"), nullptr);
  ASSERT_NE(app.OpenDocumentFile("b.enf"), nullptr);
  // The layout is set to image by hand, so that keeping it and falling back to kNoView can be told
  // apart below.
  m_frame->SetupForViewKind(32);
  ASSERT_EQ(m_frame->CurrentKind(), CMainFrame::kImage);
  m_frame->MDIChildren().front()->SendMessage(WM_CLOSE);
  EXPECT_EQ(m_frame->CurrentKind(), CMainFrame::kImage);  // one view is left
  // The first window has left the list by now, so front() is the remaining one.
  m_frame->MDIChildren().front()->SendMessage(WM_CLOSE);
  EXPECT_EQ(m_frame->CurrentKind(), CMainFrame::kNoView);
  for (const BarVisibility& v : DefaultBarVisibility())
    EXPECT_EQ(Shown(m_frame, v.barId == 59392 ? 128 : v.barId), v.shown[0]) << v.barId;
  app.m_pMainWnd = nullptr;
}

// An autosave is told in the status bar and names the score a crash copy is
// offered under at once, not only at exit.
TEST_F(FrameTest, AnAutosaveIsReportedAndItsScoreRemembered) {
  CWinApp app;
  app.m_pMainWnd = m_frame;
  AppNoteAutoSaved("/music/Song.enf");
  // Both copies are checked: the stored setting, which is there even if the program never reaches
  // its normal exit, and the one in memory.
  EXPECT_EQ(AppGetSettingString(kSetLastAutoSavedFile), "/music/Song.enf");
  EXPECT_EQ(AppSettings().lastAutoSavedFile, "/music/Song.enf");
  ASSERT_NE(m_frame->GetMessageBar(), nullptr);
  EXPECT_EQ(m_frame->GetMessageBar()->GetPaneText(0), "Backup copy created");
  app.m_pMainWnd = nullptr;
}

TEST_F(FrameTest, KeypadLightsTheRegionOfKeyAndFlag) {
  CKeypadWnd keypad(m_frame);
  // The flag chooses between regions of one key: 37, the left arrow, lights 324 without it and 326
  // with it. Different keys may also share a region id, as 39 with the flag and 107 both do with
  // 327.
  struct Case {
    UINT key;
    int flag;
    UINT region;
  } cases[] = {{101, 0, 321}, {37, 0, 324}, {37, 1, 326}, {39, 1, 327}, {13, 0, 325}, {107, 0, 327}};
  for (const Case& c : cases) {
    keypad.HighlightKey(c.key, c.flag, true);
    ASSERT_GE(keypad.Keypad().m_lit, 0);
    EXPECT_EQ(keypad.Keypad().m_regions[static_cast<std::size_t>(keypad.Keypad().m_lit)].id, c.region) << c.key;
    keypad.HighlightKey(c.key, c.flag, false);
    // An index of -1 means that no region is lit, so releasing the key must leave nothing behind.
    EXPECT_EQ(keypad.Keypad().m_lit, -1);
  }
  EXPECT_EQ(keypad.Keypad().PictureSize(), CSize(306, 242));
}

TEST_F(FrameTest, KeypadShowsTheStepKeysTypedInAView) {
  CKeypadWnd keypad(m_frame);
  // The view's step command of each key decides the region when the key has
  // none of its own.
  struct Case {
    // `regionKey` is the key of the region that lights, which may differ from the one typed:
    // Delete lights the decimal key's region and '9' that of 105, the numeric pad's 9. Ctrl+Right
    // and Add share id 327 but light regions with different keys, so the id alone would not tell
    // them apart.
    UINT key;
    bool ctrl;
    UINT region, regionKey;
  } cases[] = {{VK_DELETE, false, 323, VK_DECIMAL}, {VK_DECIMAL, false, 323, VK_DECIMAL}, {'9', false, 315, 105},
               {VK_RIGHT, false, 325, VK_RIGHT},    {VK_RIGHT, true, 327, VK_RIGHT},      {VK_RETURN, false, 325, 13},
               {VK_ADD, false, 327, VK_ADD},        {VK_NUMPAD0 + 2, true, 318, 98}};
  for (const Case& c : cases) {
    const int command = qv::midviews::StepKeyCommand(c.key, c.ctrl);
    // Checked first, so a failure further down lies in the keypad and not in the view's own key
    // table.
    ASSERT_EQ(static_cast<UINT>(command), c.region) << c.key;
    keypad.ShowStepKey(c.key, c.ctrl, static_cast<UINT>(command), true);
    ASSERT_GE(keypad.Keypad().m_lit, 0) << c.key;
    const KeypadRegion& lit = keypad.Keypad().m_regions[static_cast<std::size_t>(keypad.Keypad().m_lit)];
    EXPECT_EQ(lit.id, c.region) << c.key;
    EXPECT_EQ(lit.virtualKey, c.regionKey) << c.key;
    keypad.ShowStepKey(c.key, c.ctrl, static_cast<UINT>(command), false);
    EXPECT_EQ(keypad.Keypad().m_lit, -1) << c.key;
  }
}

// The Main bar's hidden Print and Select leave no two separators together.
TEST_F(FrameTest, TheMainBarShowsNoSeparatorsSideBySide) {
  CToolBar& bar = m_frame->m_standard;
  // Starting as true makes a separator at the very front count as a pair. The check after the loop
  // does the same for one at the end.
  bool lastWasSeparator = true;
  int buttons = 0;
  for (int i = 0; i < bar.GetCount(); ++i) {
    if (bar.GetButtonStyle(i) & TBBS_HIDDEN) continue;
    const bool separator = bar.GetItemID(i) == ID_SEPARATOR;
    EXPECT_FALSE(separator && lastWasSeparator) << "separator at " << i;
    lastWasSeparator = separator;
    buttons += separator ? 0 : 1;
  }
  EXPECT_FALSE(lastWasSeparator);
  // A bar with nearly all its buttons hidden would pass the separator checks, so a minimum number
  // is asked for too.
  EXPECT_GT(buttons, 5);
}

TEST_F(FrameTest, WidthComboListsElevenWidths) {
  CToolBarCombo& box = m_frame->m_image.m_widths;
  // The widths are read from the item data, so the test does not depend on how the entries are
  // written.
  std::vector<std::uintptr_t> widths;
  for (int i = 0; i < box.GetCount(); ++i) widths.push_back(box.GetItemData(i));
  EXPECT_EQ(widths, (std::vector<std::uintptr_t>{1, 2, 3, 4, 5, 7, 10, 15, 20, 30, 50}));
  EXPECT_EQ(box.GetDlgCtrlID(), 19);
}

TEST(WidthCombo, ItemBarIsAtMostTenPixelsAndShowsItsNumber) {
  const CToolBarCombo::ItemColors colors;
  struct Case {
    int width;
    bool selected;
    int barRows;
  };
  // The bar is as many rows high as the width, up to ten: 4 gives 4 rows, 15 and 50 give 10. Width
  // 0 draws neither bar nor number.
  for (const Case c : {Case{1, false, 1}, Case{4, true, 4}, Case{10, false, 10}, Case{15, false, 10},
                       Case{50, true, 10}, Case{0, false, 0}}) {
    qv::gdi::MemoryDC dc(80, 16);
    CToolBarCombo::DrawItem(dc, CRect(0, 0, 80, 16), c.width, c.selected, colors);
    const QImage img = dc.TakeBitmap();
    int rows = 0;
    // Column 30 lies inside the bar, so its black pixels count the bar's height. The selected
    // ground is blue and does not add to them.
    for (int y = 0; y < 16; ++y) rows += img.pixel(30, y) == qRgb(0, 0, 0) ? 1 : 0;
    EXPECT_EQ(rows, c.barRows) << c.width;
    // The bar spans from 7 pixels in to 21 pixels before the right edge.
    EXPECT_EQ(img.pixel(7, 8) == qRgb(0, 0, 0), c.width > 0) << c.width;
    const QRgb ground = c.selected ? qRgb(0x00, 0x78, 0xD7) : qRgb(255, 255, 255);
    EXPECT_EQ(img.pixel(2, 2), ground) << c.width;
    // The 80-pixel row ends its bar at 80 - 21 = 59, so column 59 is the first with plain ground
    // again.
    EXPECT_EQ(img.pixel(59, 8), ground) << c.width;
    bool number = false;
    for (int y = 0; y < 16; ++y)
      for (int x = 66; x < 80; ++x) number = number || img.pixel(x, y) != ground;
    EXPECT_EQ(number, c.width > 0) << c.width;
  }
}

TEST_F(FrameTest, SecondTopBarDocksRightOfTheProductBar) {
  QWidget* w = m_frame->GetWidget();
  // Wide enough for both bars to fit in one row; in a narrow window the second could wrap below
  // the first. The window is shown because the positions are only settled by a real layout.
  w->resize(1900, 600);
  w->show();
  m_frame->SetupForViewKind(1);
  Pump();
  auto bar = [this](UINT id) { return m_frame->GetControlBarById(id)->DockWidget(); };
  QWidget* product = bar(134);
  QWidget* beside = bar(131);
  ASSERT_TRUE(product->isVisible() && beside->isVisible());
  EXPECT_EQ(beside->y(), product->y());
  EXPECT_GT(beside->x(), product->x());
  // Nothing shown lies between them.
  for (UINT id : {128u, 244u, 133u, 901u, 1170u}) {
    QWidget* other = bar(id);
    // Hidden bars and those in another row cannot stand between the two.
    if (!other->isVisible() || other->y() != product->y()) continue;
    EXPECT_FALSE(other->x() > product->x() && other->x() < beside->x()) << id;
  }
}

// The first start fills the work area but for the strip at its left; a
// later start takes the rectangle the last run left.
TEST_F(FrameTest, FirstStartFillsTheWorkAreaThenTheLastRectangleReturns) {
  // Within the window's border, which a window not yet framed lacks.
  const auto expectNear = [](const CRect& r, const CRect& want) {
    constexpr int kBorder = 2;
    EXPECT_NEAR(r.left, want.left, kBorder);
    EXPECT_NEAR(r.top, want.top, kBorder);
    EXPECT_NEAR(r.right, want.right, kBorder);
    EXPECT_NEAR(r.bottom, want.bottom, kBorder);
  };
  const CRect area = GetDesktopWorkArea();
  CRect r;
  m_frame->GetWindowRect(&r);
  // On the first start 58 pixels at the left of the work area stay free.
  expectNear(r, CRect(area.left + 58, area.top, area.right, area.bottom));
  // A window of 400 by 300 pixels, clearly different from the first-start rectangle, so the second
  // frame cannot match it by chance.
  const CRect kept(area.left + 10, area.top + 20, area.left + 410, area.top + 320);
  m_frame->MoveWindow(kept);
  // Saved by hand, since the frame is not closed here; the next frame takes its rectangle from
  // this setting.
  AppSaveWindowRect(kSetWindowRect, m_frame);
  auto* next = new CMainFrame;
  ASSERT_TRUE(next->LoadFrame(128));
  next->GetWindowRect(&r);
  expectNear(r, kept);
  next->DestroyWindow();
}

// A status pane opens its dialog only while it is enabled: without a
// window in front the page pane does nothing.
TEST_F(FrameTest, OnlyEnabledStatusPanesTakeAClick) {
  CMainApp app({}, nullptr);
  app.m_pMainWnd = m_frame;
  m_frame->GetWidget()->show();
  Pump();
  CMainStatusBar& bar = m_frame->m_status;
  // Refreshes the panes as an idle frame would. With no document window in front, the pane of
  // command 22 ends up disabled.
  bar.OnUpdateCmdUI(m_frame, FALSE);
  const int page = bar.CommandToIndex(22);
  ASSERT_GE(page, 0);
  ASSERT_FALSE(bar.IsPaneEnabled(page));
  CRect r;
  bar.GetItemRect(page, &r);
  const auto click = [&] {
    const QPointF at(r.left + r.Width() / 2, r.top + r.Height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, bar.GetWidget()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // sendEvent delivers the press before it returns, so the state can be checked right after the
    // click.
    QCoreApplication::sendEvent(bar.GetWidget(), &press);
  };
  click();
  EXPECT_EQ(app.m_state & 0x300u, 0u);
  // No document is open to enable the pane, so its label is enabled directly. It is found by its
  // rectangle, the same one the click aims at.
  for (QLabel* label : bar.GetWidget()->findChildren<QLabel*>())
    if (label->geometry() == QRect(r.left, r.top, r.Width(), r.Height())) label->setEnabled(true);
  ASSERT_TRUE(bar.IsPaneEnabled(page));
  click();
  // The same click now changes these bits from 0 to 0x200, so the first one was stopped by the
  // disabled pane and not by a missed position.
  EXPECT_EQ(app.m_state & 0x300u, 0x200u);
  app.m_pMainWnd = nullptr;
}

TEST(CustomColors, FillFreeSlotsThenReplaceTheFirst) {
  AppResetCustomColors();
  auto& colors = AppCustomColors();
  // The return value is 1 for a colour already in the list and 0 for one that had to be added.
  EXPECT_EQ(AppAddCustomColor(0xF0F0F0), 1);  // already there
  // After a reset slots 7 to 15 are free, room for nine colours: 1 goes to slot 7 and 9 to slot
  // 15. The tenth finds no free slot and overwrites slot 0.
  for (COLORREF c = 1; c <= 9; ++c) EXPECT_EQ(AppAddCustomColor(c), 0);
  EXPECT_EQ(colors[7], 1u);
  EXPECT_EQ(colors[15], 9u);
  EXPECT_EQ(AppAddCustomColor(0x123456), 0);
  EXPECT_EQ(colors[0], 0x123456u);
}

TEST(AppResources, MenusAcceleratorsAndToolBarsParse) {
  // Two spaces of indent open a submenu level, "= id" gives the command and "-" is a separator,
  // which gets id 0. The backslash and t written in the text become a real tab.
  const auto menu = AppParseMenu("&File\n  &Open...\\tCtrl+O = 57601\n  -\n  &New\n    ENF = 57600\n&Help\n");
  ASSERT_EQ(menu.size(), 2u);
  ASSERT_EQ(menu[0].popup.size(), 3u);
  EXPECT_EQ(menu[0].popup[0].text, "&Open...\tCtrl+O");
  EXPECT_EQ(menu[0].popup[0].id, 57601u);
  EXPECT_EQ(menu[0].popup[1].id, 0u);
  EXPECT_EQ(menu[0].popup[2].popup.at(0).id, 57600u);
  const auto accel = AppParseAccelerators("Ctrl+Shift+N 57600\nF1 32928\nSpace 32869\n");
  ASSERT_EQ(accel.size(), 3u);
  EXPECT_EQ(accel[0].fVirt, FVIRTKEY | FCONTROL | FSHIFT);
  EXPECT_EQ(accel[0].key, 'N');
  EXPECT_EQ(accel[1].key, VK_F1);
  EXPECT_EQ(accel[2].key, VK_SPACE);
  EXPECT_EQ(AppParseToolBar("1 2 | 3\n"), (std::vector<UINT>{1, 2, ID_SEPARATOR, 3}));
  EXPECT_FALSE(AppDrawToolIcon(57601).empty());
}

// Every Ctrl key a menu shows works: the program's accelerators hold it,
// bound to that menu row's command.
TEST(AppResources, EveryControlKeyAMenuShowsIsAnAccelerator) {
  const auto table = qv::FindTextResource("accelerators");
  const auto program = qv::FindTextResource("menu.128");
  ASSERT_TRUE(table && program);
  const std::vector<ACCEL> accelerators = AppParseAccelerators(*table);
  delete qv::scoredoc::MakeScoreTemplate();  // registers the score menu
  ASSERT_NE(FindMenu(qv::scoredoc::kScoreTemplateId), nullptr);
  int shown = 0;
  std::function<void(const std::vector<MenuItem>&)> walk = [&](const std::vector<MenuItem>& menu) {
    for (const MenuItem& item : menu) {
      walk(item.popup);
      const std::size_t tab = item.text.find('\t');
      // Separators and submenu titles have no id, and rows with other shortcuts, such as F1, are
      // not part of this check.
      if (item.id == 0 || tab == std::string::npos || item.text.compare(tab + 1, 5, "Ctrl+") != 0) continue;
      // The shown shortcut goes through the same parser as the table, as in "Ctrl+O 57601", so
      // both sides are compared as key, modifier flags and command rather than as text.
      const auto key = AppParseAccelerators(item.text.substr(tab + 1) + " " + std::to_string(item.id));
      ASSERT_EQ(key.size(), 1u) << item.text;
      ++shown;
      EXPECT_TRUE(std::any_of(accelerators.begin(), accelerators.end(), [&](const ACCEL& a) {
        return a.key == key[0].key && a.fVirt == key[0].fVirt && a.cmd == key[0].cmd;
      })) << item.text;
    }
  };
  walk(AppParseMenu(*program));
  walk(*FindMenu(qv::scoredoc::kScoreTemplateId));
  // If the menus held no Ctrl keys, the walk would pass without checking anything.
  EXPECT_GE(shown, 15);
}

// Document windows keep the program's Help menu, score windows its Palettes
// menu too; adding them twice changes nothing.
TEST(AppResources, DocumentMenusTakeTheProgramsHelpAndPalettes) {
  // A copy, not a pointer: the next line replaces menu 128, and the copy is registered again at
  // the end for the tests that follow.
  const std::vector<MenuItem> program = FindMenu(128) ? *FindMenu(128) : std::vector<MenuItem>{};
  RegisterMenu(128, AppParseMenu("&File\n  &New\n    New &ENF = 57600\n    New &MIDI = 32923\n  E&xit = 57665\n"
                                 "&Palettes\n  &Notes = 16384\n&Help\n  &About = 57664\n"));
  RegisterMenu(9001, AppParseMenu("&Edit\n  &Undo = 57643\n"));
  RegisterMenu(9002, AppParseMenu("&File\n  &Save = 57603\n"));
  RegisterMenu(9004, AppParseMenu("&File\n  &New... = 57600\n  &Open = 57601\n"));
  const auto titles = [](UINT id) {
    std::vector<std::string> out;
    for (const MenuItem& m : *FindMenu(id)) out.push_back(m.text);
    return out;
  };
  // The second list names the windows that also take Palettes. Menu 9003 is not registered, and
  // the call must pass over it without creating one.
  for (int twice = 0; twice < 2; ++twice) AppAddProgramMenus({9001, 9002, 9003, 9004}, {9001});
  // Palettes goes before Help, which stays last. This menu has no File menu and is given none.
  EXPECT_EQ(titles(9001), (std::vector<std::string>{"&Edit", "&Palettes", "&Help"}));
  EXPECT_EQ(titles(9002), (std::vector<std::string>{"&File", "&Help"}));
  // Each File menu offers the program's New submenu, in place of its own New.
  for (UINT id : {9002u, 9004u}) {
    const std::vector<MenuItem>& file = FindMenu(id)->front().popup;
    ASSERT_EQ(file.size(), 2u) << id;
    EXPECT_EQ(file[0].text, "&New");
    ASSERT_EQ(file[0].popup.size(), 2u);
    EXPECT_EQ(file[0].popup[1].id, 32923u);
    // 9002 had no New and gains the submenu in front of Save. In 9004 the submenu replaces the row
    // "&New...", so there are two rows and not three.
    EXPECT_EQ(file[1].id, id == 9002u ? 57603u : 57601u);
  }
  EXPECT_EQ(FindMenu(9002)->back().popup.at(0).id, 57664u);
  EXPECT_EQ(FindMenu(9003), nullptr);
  // A window of scanned pages offers recognition after its saving rows.
  RegisterMenu(128, AppParseMenu("&File\n  &Recognize... = 32863\n  &Scan Music\n    &Acquire... = 32867\n"
                                 "  E&xit = 57665\n"));
  RegisterMenu(9005, AppParseMenu("&File\n  Save &As... = 57604\n  &Print... = 57607\n"));
  // The third list adds the recognition rows. They follow Save As behind a separator and stand
  // before Print; the program's Exit row is not taken along.
  for (int twice = 0; twice < 2; ++twice) AppAddProgramMenus({9005}, {}, {9005});
  std::vector<std::string> rows;
  for (const MenuItem& m : FindMenu(9005)->front().popup) rows.push_back(m.text);
  EXPECT_EQ(rows, (std::vector<std::string>{"Save &As...", "", "&Recognize...", "&Scan Music", "&Print..."}));
  RegisterMenu(128, program);
}

// A window with its own View menu gains the frame's View rows there, and a
// score window its palettes under View: Alt+P is left to Playback.
TEST(AppResources, DocumentViewMenusTakeTheFramesRowsAndThePalettes) {
  const std::vector<MenuItem> program = FindMenu(128) ? *FindMenu(128) : std::vector<MenuItem>{};
  RegisterMenu(128, AppParseMenu("&View\n  &Toolbars\n    &Main = 59392\n  &Status Bar = 59393\n  -\n"
                                 "  Reset Tools and &Palettes\tF1 = 32928\n&Palettes\n  &Notes = 16384\n"
                                 "&Help\n  &About = 57664\n"));
  RegisterMenu(9011, AppParseMenu("&View\n  &Next Page = 32800\n  &Status Bar = 59393\n&Playback\n  &Play = 32801\n"));
  RegisterMenu(9012, AppParseMenu("&View\n  &Next Page = 32800\n"));
  for (int twice = 0; twice < 2; ++twice) AppAddProgramMenus({9011, 9012}, {9011});
  const auto rows = [](UINT id) {
    std::vector<std::string> out;
    for (const MenuItem& m : FindMenu(id)->front().popup) out.push_back(m.text);
    return out;
  };
  // The menu already has command 59393, so its Status Bar row stays where it was and is not added
  // again. Toolbars and Reset follow, and Palettes comes last as a submenu.
  EXPECT_EQ(rows(9011), (std::vector<std::string>{"&Next Page", "&Status Bar", "", "&Toolbars", "",
                                                  "Reset Tools and &Palettes\tF1", "", "&Palettes"}));
  // Without a Status Bar row of its own, this menu takes both rows in the frame's order. It is not
  // in the second list, so it gets no Palettes.
  EXPECT_EQ(rows(9012), (std::vector<std::string>{"&Next Page", "", "&Toolbars", "&Status Bar", "",
                                                  "Reset Tools and &Palettes\tF1"}));
  std::vector<std::string> titles;
  for (const MenuItem& m : *FindMenu(9011)) titles.push_back(m.text);
  EXPECT_EQ(titles, (std::vector<std::string>{"&View", "&Playback", "&Help"}));
  RegisterMenu(128, program);
}

// Rows of the image that hold ink.
int InkRows(const std::vector<std::uint8_t>& png) {
  const QImage img = QImage::fromData(png.data(), static_cast<int>(png.size()));
  int rows = 0;
  for (int y = 0; y < img.height(); ++y) {
    bool ink = false;
    // Nearly transparent pixels, such as the soft edges of a glyph, do not count as ink. Data that
    // cannot be decoded gives an image without height, and so zero rows.
    for (int x = 0; x < img.width(); ++x) ink = ink || qAlpha(img.pixel(x, y)) > 64;
    rows += ink ? 1 : 0;
  }
  return rows;
}

// Icons drawn with the music font show ink: the codes used are in the font.
TEST(AppResources, MusicFontIconsHaveInk) {
  // The font is selected before the icons are drawn. If that fails the test stops here, as the row
  // counts below would say nothing about the music font.
  ASSERT_EQ(qv::AppSelectMusicFontVersion(qv::AppMusicFontFolders()).result, 1);
  // The treble clef is taller than the digit that once stood in for it.
  EXPECT_GE(InkRows(AppDrawToolIcon(32855)), 11);
  EXPECT_GE(InkRows(AppDrawToolIcon(32914)), 8);
}

}  // namespace
