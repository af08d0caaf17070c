/*
 * Tests the shell helpers against a fake host and real windows. The fixture installs the host
 * before each of its tests and removes it afterwards, so no pointer to a destroyed host remains.
 * Modal boxes are answered from a timer queued beforehand, and key messages are passed in directly
 * instead of coming from an event loop.
 */
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <string>
#include <vector>

#include "app/dialogs/app_shell.h"
#include "platform/dialogs/check_message_box.h"
#include "platform/ui/control_bars.h"
#include "platform/ui/document.h"
#include "platform/ui/tests/ui_test_util.h"

namespace qv {
namespace {

// Keeps flags and entry byte as plain fields and logs the palette and cursor calls as text, so a
// test can check their order as well as their arguments.
class FakeHost : public AppShellHost {
 public:
  std::uint32_t GetAppFlags() const override { return flags; }
  void SetAppFlags(std::uint32_t f) override { flags = f; }
  CView* GetActiveScoreView() override { return view; }
  std::uint8_t GetScoreEntryByte() const override { return entry; }
  void SetScoreEntryByte(std::uint8_t v) override { entry = v; }
  void SavePaletteSelection() override { calls.push_back("save"); }
  void RestorePaletteSelection() override { calls.push_back("restore"); }
  void SetPaletteFlagBits(std::uint32_t mask, std::uint32_t value) override {
    calls.push_back("bits " + std::to_string(mask) + " " + std::to_string(value));
  }
  void ClearPressedPaletteSymbols() override { calls.push_back("clear"); }
  void RefreshEditCursor() override { calls.push_back("cursor"); }

  std::uint32_t flags = 0;
  CView* view = nullptr;
  std::uint8_t entry = 0;
  std::vector<std::string> calls;
};

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override { AppSetShellHost(&host); }
  void TearDown() override { AppSetShellHost(nullptr); }
  FakeHost host;
};

TEST_F(ShellTest, ConfirmationAsksOnlyWhileItsFlagIsSetAndTheCheckBoxClearsIt) {
  // Bit 0x1000 is clear here, so the call has to return without a box; one would wait for a click
  // that nobody makes.
  host.flags = 0x4;
  EXPECT_EQ(AppConfirmWithCheck(28, "ENF"), IDOK);  // no box at all
  struct Case {
    bool tick;
    int button;
    std::uint32_t flagsAfter;
  };
  // Unticked leaves 0x1004 as it was, while ticked gives 0x0004 with either button. Bit 0x4 has to
  // survive in each case.
  for (const Case& c : {Case{false, IDCANCEL, 0x1004}, Case{true, IDOK, 0x0004}, Case{true, IDCANCEL, 0x0004}}) {
    host.flags = 0x1004;
    std::string text;
    // Queued before the modal call below, which blocks, and run by the event loop of the box once
    // that is up. The captured locals outlive it because the call returns only after the click.
    QTimer::singleShot(0, [&] {
      auto* box = dynamic_cast<CCheckMessageBox*>(CWnd::FromWidget(QApplication::activeModalWidget()));
      ASSERT_NE(box, nullptr);
      text = box->GetDlgItemText(CCheckMessageBox::kMessage);
      // The tick has to come before the button, whose click ends the box.
      if (c.tick) qobject_cast<QAbstractButton*>(box->GetDlgItem(CCheckMessageBox::kCheckBox)->GetWidget())->click();
      qobject_cast<QAbstractButton*>(box->GetDlgItem(c.button)->GetWidget())->click();
    });
    EXPECT_EQ(AppConfirmWithCheck(28, "ENF"), c.button);
    EXPECT_EQ(text, "This will close all ENF document windows.\nDo you want to continue ?");
    EXPECT_EQ(host.flags, c.flagsAfter);
  }
}

TEST(ShellMenus, FindsTheMenuHoldingAnItemDepthFirst) {
  const std::vector<MenuItem> menu = {
      {"&File", 0, {{"&Open", 57601, {}}, {}, {"&Recent", 0, {{"1", 57616, {}}}}, {"E&xit", 57665, {}}}},
      {"&View", 0, {{"&Zoom", 0, {{"100%", 270, {}}, {"200%", 271, {}}}}, {"&Zoom In", 270, {}}}},
  };
  EXPECT_EQ(AppFindMenuWithItem(menu, 57665), &menu[0].popup);
  EXPECT_EQ(AppFindMenuWithItem(menu, 57616), &menu[0].popup[2].popup);
  // Id 270 is in the Zoom popup and again directly in View. Zoom comes earlier in item order, so
  // its list is the one returned.
  EXPECT_EQ(AppFindMenuWithItem(menu, 270), &menu[1].popup[0].popup);  // the first in item order
  EXPECT_EQ(AppFindMenuWithItem(menu, 99), nullptr);
}

TEST(ShellToolBars, SeparatorsAtTheEndsOrNextToEachOtherGo) {
  // H lies above the 16 bits of a command id, so a case can carry both in one number; masking with
  // 0xFFFF gives the id back.
  constexpr UINT S = ID_SEPARATOR, H = 0x10000;  // H marks a hidden button
  struct Case {
    std::vector<UINT> buttons;
    std::vector<UINT> after;
  };
  const std::vector<Case> cases = {
      {{S, 1, S, S, 2, S}, {1, S, 2}},
      {{1, S, 2 | H, S, 3}, {1, S, 2, 3}},  // the hidden button does not part the separators
      {{1, S, 2 | H}, {1, 2}},              // a separator before only hidden buttons is the last
      {{S, S}, {}},
      {{1, 2}, {1, 2}},
  };
  auto* frame = new CFrameWnd;
  ASSERT_TRUE(frame->LoadFrame(128));
  for (const Case& c : cases) {
    CToolBar bar;
    ASSERT_TRUE(bar.CreateEx(frame));
    std::vector<UINT> ids;
    for (UINT b : c.buttons) ids.push_back(b & 0xFFFF);
    bar.SetButtons(ids.data(), static_cast<int>(ids.size()));
    // Styles are set once the buttons exist, since they are addressed by index.
    for (std::size_t i = 0; i < c.buttons.size(); ++i)
      if ((c.buttons[i] & H) != 0) bar.SetButtonStyle(static_cast<int>(i), TBBS_HIDDEN);
    AppTidyToolBarSeparators(bar);
    std::vector<UINT> after;
    // Hidden buttons are still counted and listed, which is why 2 appears in the expected results
    // of the cases that hide it.
    for (int i = 0; i < bar.GetCount(); ++i) after.push_back(bar.GetItemID(i));
    std::vector<UINT> expected;
    for (UINT b : c.after) expected.push_back(b & 0xFFFF);
    EXPECT_EQ(after, expected);
    // The bar is a local of the loop body while the frame lives on, so it is taken out of the
    // frame before it goes.
    frame->RemoveControlBar(&bar);
    bar.DestroyWindow();
  }
  frame->DestroyWindow();
  // Deferred deletions normally wait for an event loop, and none runs here, so the pending ones
  // are carried out by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Sends the same keys with and without a score view, to show that accelerators win and that only
// key-downs are passed on.
TEST_F(ShellTest, KeysGoToAnAcceleratorElseAsKeyDownsToTheActiveScoreView) {
  class KeyView : public CView {
   public:
    void OnDraw(CDC*) override {}
    void OnKeyDown(UINT ch, UINT, UINT) override { keys.push_back(ch); }
    std::vector<UINT> keys;
  };
  class Main : public CFrameWnd {
   public:
    // Counts how often the accelerator's command arrives at the main window.
    Main() {
      MapCommand(32869, [this] { ++played; });
    }
    int played = 0;
  };
  CWinApp app;
  auto* main = new Main;
  ASSERT_TRUE(main->LoadFrame(128));
  app.m_pMainWnd = main;
  app.SetAccelerators({{FVIRTKEY, VK_SPACE, 32869}});
  CWnd parent;
  ASSERT_TRUE(parent.CreateChild(nullptr, 0, CRect(0, 0, 50, 50), false));
  auto* view = new KeyView;
  ASSERT_TRUE(view->Create(&parent, 1, nullptr));

  MSG space{0, WM_KEYDOWN, VK_SPACE, 1};
  MSG left{0, WM_KEYDOWN, VK_LEFT, 1};
  MSG leftUp{0, WM_KEYUP, VK_LEFT, 1};
  // Left has no accelerator and the host has no view yet, so nobody takes it.
  EXPECT_EQ(AppForwardKeyToActiveView(&left), 0);  // no score view active
  host.view = view;
  EXPECT_EQ(AppForwardKeyToActiveView(&space), 1);
  EXPECT_EQ(main->played, 1);
  EXPECT_EQ(AppForwardKeyToActiveView(&left), 1);
  EXPECT_EQ(AppForwardKeyToActiveView(&leftUp), 0);
  // Space went to its accelerator and the key-up was dropped, which leaves the one Left.
  EXPECT_EQ(view->keys, std::vector<UINT>{VK_LEFT});

  view->DestroyWindow();
  parent.DestroyWindow();
  // Cleared before the window is destroyed, so the application does not keep a pointer to it.
  app.m_pMainWnd = nullptr;
  main->DestroyWindow();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(ShellTest, EntryModesTwoAndThreePutThePaletteSelectionAside) {
  host.entry = 0xA5;
  AppSetScoreEntryMode(2);
  // Only the low four bits change: 0xA5 becomes 0xA2 here and 0xAF for mode 15 below.
  EXPECT_EQ(host.entry, 0xA2);
  // 3194872 is kPaletteModeMask, 0x30BFF8, in decimal. Saving has to come before the bits and
  // symbols are cleared.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"save", "bits 3194872 0", "clear", "cursor"}));
  host.calls.clear();
  AppSetScoreEntryMode(15);
  EXPECT_EQ(host.entry, 0xAF);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"restore", "cursor"}));
}

}  // namespace
}  // namespace qv
