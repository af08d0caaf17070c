/*
 * Checks the skinned controls in two ways: the mapping and placement functions against tables of
 * numbers, and the controls under a parent window that records their messages. The window tests
 * call the controls' mouse and popup methods, or send window messages, and compare what was
 * recorded with the expected lists. Those lists are compared whole, so an extra message fails a
 * test as well as a missing one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/skin/skin_bitmaps.h"
#include "platform/skin/skin_button.h"
#include "platform/skin/skin_color_label.h"
#include "platform/skin/skin_combo.h"
#include "platform/skin/skin_scroll_bar.h"
#include "platform/ui/dialog.h"

namespace qv::skin {
namespace {

// Brightness is red + 2 x green + blue, and text turns black above 384: 128 + 128 + 128 stays
// white, one more red turns it black. Labels are the index plus one, padded to two characters, and
// a negative index has none.
TEST(SkinColorLabel, NumberTextAndReadableTextColour) {
  EXPECT_EQ(PxColorLabelText(0), " 1");
  EXPECT_EQ(PxColorLabelText(15), "16");
  EXPECT_EQ(PxColorLabelText(-1), "");
  using qv::gdi::Rgb;
  const struct {
    qv::gdi::ColorRef background, text;
  } cases[] = {
      {Rgb(255, 255, 0), Rgb(0, 0, 0)},         // yellow: 765
      {Rgb(0, 0, 128), Rgb(255, 255, 255)},     // dark blue
      {Rgb(128, 64, 128), Rgb(255, 255, 255)},  // exactly 384
      {Rgb(129, 64, 128), Rgb(0, 0, 0)},        // just above
      {Rgb(0, 200, 0), Rgb(0, 0, 0)},           // green counts twice
  };
  for (const auto& c : cases) EXPECT_EQ(PxColorLabelTextColor(c.background), c.text) << std::hex << c.background;
}

// Edge 55 falls on 5.5 and rounds up to 6; -20 and 150 are held to the ends. The last row, (30 -
// 10) of 100 pixels over -50..50, gives -30, so a start and a range away from zero are both
// covered.
TEST(SkinScrollBar, ThumbAndPositionMapOntoEachOther) {
  const struct {
    int t, s, e, min, max, position;
  } toPosition[] = {
      {0, 0, 100, 0, 10, 0},    {100, 0, 100, 0, 10, 10}, {55, 0, 100, 0, 10, 6},      {-20, 0, 100, 0, 10, 0},
      {150, 0, 100, 0, 10, 10}, {40, 0, 100, 5, 5, 5},    {30, 10, 110, -50, 50, -30},
  };
  for (const auto& c : toPosition)
    EXPECT_EQ(PxThumbToPosition(c.t, c.s, c.e, c.min, c.max), c.position) << c.t << " in " << c.min << ".." << c.max;
  const struct {
    int p, s, e, min, max, thumb;
  } toThumb[] = {
      {0, 0, 100, 0, 10, 0},    {10, 0, 100, 0, 10, 100}, {3, 0, 100, 0, 10, 30},
      {99, 0, 100, 0, 10, 100}, {5, 20, 120, 5, 5, 70},  // an empty range puts the thumb mid-travel, not before the
                                                         // track
  };
  for (const auto& c : toThumb)
    EXPECT_EQ(PxPositionToThumb(c.p, c.s, c.e, c.min, c.max), c.thumb) << c.p << " in " << c.min << ".." << c.max;
}

TEST(SkinScrollBar, LargeRangesAreShifted) {
  EXPECT_EQ(PxScaleShift(32767), 0);
  EXPECT_EQ(PxScaleShift(32768), 1);
  EXPECT_EQ(PxScaleShift(100000), 2);
  // No window is created: the setters check IsWindow() before they repaint, so range and position
  // work without one.
  CPxScrollBar bar;
  bar.SetRangeClamped(0, 100000);
  int min = 0, max = 0;
  bar.GetRange(&min, &max);
  EXPECT_EQ(max, 25000);
  bar.SetScaledPos(50003);
  EXPECT_EQ(bar.GetScaledPos(), 50000) << "positions come back in multiples of 4";
}

TEST(SkinScrollBar, HeldClickRepeatsAfterSevenThreeThenEveryTick) {
  PxAutoRepeat r;
  r.Start();
  std::vector<int> due;
  for (int tick = 1; tick <= 14; ++tick)
    if (r.Tick()) due.push_back(tick);
  EXPECT_EQ(due, (std::vector<int>{7, 10, 11, 12, 13, 14}));
  r.active = false;  // the cursor left the bar
  EXPECT_FALSE(r.Tick());
}

// A parent that keeps the scroll and command messages it gets.
class Parent : public CWnd {
 public:
  // The position is read as an unsigned high word, so a negative one would show up as 65536 more.
  // Messages still go on to the base class.
  LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override {
    if (message == WM_HSCROLL) scrolls.push_back({LOWORD(w), static_cast<int>(static_cast<std::uint32_t>(w) >> 16)});
    if (message == WM_COMMAND) commands.push_back(LOWORD(w)), notifications.push_back(HIWORD(w));
    return CWnd::WindowProc(message, w, l);
  }
  std::vector<std::pair<int, int>> scrolls;
  std::vector<int> commands;
  std::vector<int> notifications;
};

// A bar of 100 by 16 pixels with a 10-pixel thumb at 0: 90 pixels of
// travel for 0..9.
class SkinScrollBarTest : public ::testing::Test {
 protected:
  // The range comes before the position because SetPos is what places the thumb. Each of the nine
  // steps is then 90 / 9 = 10 pixels.
  void SetUp() override {
    ASSERT_TRUE(parent.CreateChild(nullptr, 0, CRect(0, 0, 200, 40), false));
    ASSERT_TRUE(bar.Create(&parent, 20888, CRect(0, 0, 100, 16)));
    bar.SetThumbLength(10);
    bar.SetRange(0, 9);
    bar.SetPos(0);
  }
  Parent parent;
  CPxScrollBar bar;
};

// The press at 5 leaves an offset of 5, so 55 means edge 50 and position 5, and 95 means edge 90
// and position 9. The release reports 9 as a track position first, then as the final one.
TEST_F(SkinScrollBarTest, DragReportsEachPositionOnceThenTheRelease) {
  bar.MouseDown(CPoint(5, 8));
  EXPECT_TRUE(bar.IsDragging());
  bar.MouseMove(CPoint(7, 8), true);   // still 0: reported once
  bar.MouseMove(CPoint(8, 8), true);   // still 0: not again
  bar.MouseMove(CPoint(55, 8), true);  // 5
  bar.MouseUp(CPoint(95, 8));          // 9
  EXPECT_EQ(parent.scrolls, (std::vector<std::pair<int, int>>{
                                {SB_THUMBTRACK, 0}, {SB_THUMBTRACK, 5}, {SB_THUMBTRACK, 9}, {SB_THUMBPOSITION, 9}}));
  parent.scrolls.clear();
  // The thumb is now at 90..99, so 2 lies before it; the release of a track click sends nothing
  // more.
  bar.MouseDown(CPoint(2, 8));  // on the track before the thumb
  bar.MouseUp(CPoint(2, 8));
  EXPECT_EQ(parent.scrolls, (std::vector<std::pair<int, int>>{{SB_LINEUP, 0}}));
}

TEST_F(SkinScrollBarTest, HeldClickStopsWhenTheCursorLeavesOrTheBarIsDisabled) {
  bar.MouseDown(CPoint(80, 8));  // on the track after the thumb
  ASSERT_TRUE(bar.IsRepeating());
  // The bar spans 0..99 by 0..15, so 100 and 16 are the first pixels outside. Leaving pauses the
  // repeat and coming back resumes it; disabling the bar ends it, through the event filter set in
  // Create.
  const struct {
    CPoint p;
    bool inside;
  } moves[] = {{{50, 8}, true}, {{50, 16}, false}, {{50, -1}, false}, {{100, 8}, false}, {{99, 15}, true}};
  for (const auto& m : moves) {
    bar.MouseMove(m.p, true);
    EXPECT_EQ(bar.RepeatCursorInside(), m.inside) << m.p.x << "," << m.p.y;
  }
  bar.EnableWindow(FALSE);
  EXPECT_FALSE(bar.IsRepeating());
}

// A press counts when the button is let go inside its 29 by 21 pixels; x = 50 is outside. Two
// images give the states 0 and 1, so 7 and -1 leave the state unchanged.
TEST(SkinButton, ClickInsideSendsTheCommandAndCheckButtonsFlip) {
  PxBitmapCacheRegister(20792, SkinGlyph::Rewind, 29, 21);
  ASSERT_NE(PxBitmapCacheGetBitmap(20792), nullptr);
  EXPECT_EQ(PxBitmapCacheGetBitmap(20792)->width(), 29);
  EXPECT_EQ(PxBitmapCacheGetBitmap(1), nullptr);

  Parent parent;
  ASSERT_TRUE(parent.CreateChild(nullptr, 0, CRect(0, 0, 200, 40), false));
  CPxBitmapButton button;
  ASSERT_TRUE(button.Create(&parent, 20983, CRect(0, 0, 29, 21), {20792, 20792}));
  button.SetCheckButton(true);
  button.MouseDown(CPoint(3, 3));
  button.MouseUp(CPoint(50, 3));  // let go outside: nothing
  EXPECT_TRUE(parent.commands.empty());
  button.MouseDown(CPoint(3, 3));
  button.MouseUp(CPoint(4, 4));
  EXPECT_EQ(parent.commands, (std::vector<int>{20983}));
  EXPECT_EQ(button.GetState(), 1);
  button.SetState(7);  // beyond the images: ignored
  EXPECT_EQ(button.GetState(), 1);
  button.SetState(0);
  button.SetState(-1);
  EXPECT_EQ(button.GetState(), 0);
}

// The second press arrives as WM_LBUTTONDBLCLK; were it not taken as a press, its release would
// send no second command and the state would stay 1.
TEST(SkinButton, FastDoubleClickTogglesTwice) {
  Parent parent;
  ASSERT_TRUE(parent.CreateChild(nullptr, 0, CRect(0, 0, 200, 40), false));
  CPxBitmapButton button;
  ASSERT_TRUE(button.Create(&parent, 20984, CRect(0, 0, 29, 21), {20792, 20792}));
  button.SetCheckButton(true);
  // The window system's order for a double click: down, up, double click, up.
  const LPARAM at = MAKELONG(3, 3);
  for (const UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP})
    button.SendMessage(message, 0, at);
  EXPECT_EQ(parent.commands, (std::vector<int>{20984, 20984}));
  EXPECT_EQ(button.GetState(), 0);
}

// State 1 has no disabled image of its own (0), so image 30 of state 0 is shown. Enabling the
// button again shows state 2's normal image, and a press keeps it because no pressed images were
// given.
TEST(SkinButton, DisabledButtonShowsItsSetsImageOrSetZeros) {
  Parent parent;
  ASSERT_TRUE(parent.CreateChild(nullptr, 0, CRect(0, 0, 200, 40), false));
  CPxBitmapButton button;
  ASSERT_TRUE(button.Create(&parent, 20985, CRect(0, 0, 29, 21), {20794, 20795, 20796}));
  button.SetDisabledImages({30, 0, 32});
  button.EnableWindow(FALSE);
  const struct {
    int state;
    UINT shown;
  } cases[] = {{0, 30}, {1, 30}, {2, 32}};
  for (const auto& c : cases) {
    button.SetState(c.state);
    EXPECT_EQ(button.ShownImage(), c.shown) << c.state;
  }
  button.EnableWindow(TRUE);
  EXPECT_EQ(button.ShownImage(), 20796u);
  button.MouseDown(CPoint(1, 1));  // no pressed image: the set's own
  EXPECT_EQ(button.ShownImage(), 20796u);
}

// An item's middle is 1 + 14 x row + 7 below the popup's top. Item 20 of 40 is row 4 of the nine
// shown, so the top is 507 - 64 = 443 and the first item 16. Near the bottom, 995 - 120 = 875
// would end at 1003, so the popup moves up 3 to 872.
TEST(SkinCombo, PopupSitsOnTheFieldWithTheChoiceLevelAndStaysOnScreen) {
  const CRect work(0, 0, 1400, 1000);
  const CRect field(100, 500, 200, 514);  // centre 507
  struct Case {
    const char* what;
    CRect anchor;
    int count, selection;
    CRect popup;
    int topIndex;
    bool scrollBar;
    int scrollMax;
  };
  const Case cases[] = {
      // 5 rows of 14 and a frame: 72 high, item 2's middle (1 + 28 + 7) at 507.
      {"short list", field, 5, 2, CRect(100, 471, 200, 543), 0, false, 0},
      {"nothing chosen is centred", field, 5, -1, CRect(100, 471, 200, 543), 0, false, 0},
      {"nine rows need no bar", field, 9, 0, CRect(100, 499, 200, 627), 0, false, 0},
      {"ten rows widen by the bar", field, 10, 0, CRect(100, 499, 211, 627), 0, true, 1},
      {"the choice is mid-list", field, 40, 20, CRect(100, 443, 211, 571), 16, true, 31},
      {"the end of a long list", field, 40, 39, CRect(100, 387, 211, 515), 31, true, 31},
      {"near the bottom it moves up", CRect(100, 990, 200, 1000), 9, 8, CRect(100, 872, 200, 1000), 0, false, 0},
      {"near the top it moves down", CRect(100, 0, 200, 10), 9, 8, CRect(100, 0, 200, 128), 0, false, 0},
  };
  for (const Case& c : cases) {
    const PxComboPlacement p = PxComboPlace(c.anchor, work, c.count, c.selection);
    EXPECT_EQ(p.popup, c.popup) << c.what;
    EXPECT_EQ(p.topIndex, c.topIndex) << c.what;
    EXPECT_EQ(p.scrollBar, c.scrollBar) << c.what;
    EXPECT_EQ(p.scrollMax, c.scrollMax) << c.what;
  }
}

// Hovering changes the selection at once but sends nothing; Pick sends one CBN_SELCHANGE. The
// selection of 1 set before opening is what Dismiss brings back.
TEST(SkinCombo, HoveringIsForgottenUnlessAnItemIsPicked) {
  Parent parent;
  ASSERT_TRUE(parent.CreateChild(nullptr, 0, CRect(0, 0, 200, 40), false));
  CPxComboBox combo;
  ASSERT_TRUE(combo.Create(&parent, 21131, CRect(0, 0, 80, 14)));
  for (const char* port : {"A", "B", "C"}) combo.SetItemData(combo.AddString(port), static_cast<std::uintptr_t>(*port));
  EXPECT_EQ(combo.SetCurSel(7), -1);
  ASSERT_EQ(combo.SetCurSel(1), 1);
  EXPECT_EQ(combo.DisplayText(), "B");

  combo.Open();
  ASSERT_TRUE(combo.IsOpen());
  combo.Hover(2);
  EXPECT_EQ(combo.GetCurSel(), 2);
  combo.Dismiss();
  EXPECT_EQ(combo.GetCurSel(), 1) << "Escape puts back the choice it opened with";
  EXPECT_EQ(combo.DisplayText(), "B");
  EXPECT_TRUE(parent.commands.empty());

  combo.Open();
  combo.Hover(0);
  combo.Pick(0);
  EXPECT_FALSE(combo.IsOpen());
  EXPECT_EQ(combo.GetCurSel(), 0);
  EXPECT_EQ(combo.DisplayText(), "A");
  EXPECT_EQ(combo.GetItemData(0), static_cast<std::uintptr_t>('A'));
  ASSERT_EQ(parent.commands, std::vector<int>{21131});
  EXPECT_EQ(parent.notifications, std::vector<int>{CBN_SELCHANGE});
}

}  // namespace
}  // namespace qv::skin
