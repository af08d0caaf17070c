/*
 * Drives the palette tool bars of a real main frame by commands, button triggers and key events,
 * then compares three things: the windows, their buttons and the shared state behind
 * NotaPalettes(). That state, the settings and the profile path outlive a single test, so the
 * fixture sets them up anew each time, before the frame is created. Placement travels as packed
 * words between the shared state, the windows and the profile. Changes to buttons and window
 * positions are read after the event queue has been pumped.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDockWidget>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMenu>
#include <QRect>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>
#include <vector>

#include "app/app_resources.h"
#include "app/main_frame.h"
#include "app/settings.h"
#include "platform/core/profile.h"
#include "scoredoc/palette_windows.h"
#include "tests/support/test_env.h"

namespace {

using namespace qv::notation;

class PaletteWindowsTest : public testing::Test {
 protected:
  // The order matters: the profile path points to a new temporary directory before the settings
  // are loaded, so no earlier placement is read, and the resources and the cleared palette state
  // are in place before LoadFrame builds the bars.
  void SetUp() override {
    qv::SetAppProfilePath(qv::test::MakeTempDir("profile") / "p.ini");
    AppSettings() = AppSettingsData{};
    AppLoadSettings();
    AppRegisterResources(nullptr);
    NotaPalettes().Reset();
    m_frame = new CMainFrame;
    ASSERT_TRUE(m_frame->LoadFrame(128));
  }
  void TearDown() override {
    m_frame->DestroyWindow();
    NotaPalettes().Reset();
  }
  // Runs several rounds because handling one event can queue another, such as a layout or a button
  // update.
  static void Pump() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  // Finds a button's action by its position: the index the bar gives for the command is used in
  // the tool bar's action list, so both must keep the same order. Gives nullptr when the command
  // is not on that palette or the dock widget is no QToolBar.
  QAction* Button(int palette, UINT id) {
    CPaletteToolBar& bar = m_frame->Palettes().Palette(palette);
    auto* tb = qobject_cast<QToolBar*>(bar.DockWidget());
    const int i = bar.CommandToIndex(id);
    return tb != nullptr && i >= 0 ? tb->actions().at(i) : nullptr;
  }
  CMainFrame* m_frame = nullptr;
};

TEST_F(PaletteWindowsTest, ButtonsSetThePaletteStateAndShowIt) {
  CPaletteWindows& palettes = m_frame->Palettes();
  for (int i = 0; i < palette::kPaletteCount; ++i) EXPECT_FALSE(palettes.IsPaletteVisible(i));
  m_frame->OnUserCommand(16384);  // View > Palettes > Notes
  EXPECT_TRUE(palettes.IsPaletteVisible(0));

  QAction* eighth = Button(0, palette::kNoteEighth);
  ASSERT_NE(eighth, nullptr);
  eighth->trigger();
  Pump();
  EXPECT_TRUE(NotaPalettes().IsPressed(palette::kNoteEighth));
  EXPECT_EQ(NotaPalettes().CurrentSymbol(), palette::kNoteEighth);
  EXPECT_TRUE(eighth->isChecked());
  // The middle beam depends on the chosen note value: it is enabled while an eighth is selected
  // and disabled again once the quarter, which takes no beam, replaces it.
  QAction* middle = Button(0, palette::kMiddleBeam);
  ASSERT_NE(middle, nullptr);
  EXPECT_TRUE(middle->isEnabled());

  Button(0, palette::kNoteQuarter)->trigger();
  Pump();
  EXPECT_FALSE(eighth->isChecked());
  EXPECT_FALSE(middle->isEnabled());
  middle->trigger();  // a disabled symbol does nothing
  Pump();
  EXPECT_FALSE(NotaPalettes().IsPressed(palette::kMiddleBeam));

  // A symbol of a hidden palette shows that palette.
  EXPECT_FALSE(palettes.IsPaletteVisible(3));
  m_frame->OnUserCommand(palette::kClefTreble);
  EXPECT_TRUE(palettes.IsPaletteVisible(3));
  EXPECT_EQ(NotaPalettes().CurrentSymbol(), palette::kClefTreble);
}

TEST_F(PaletteWindowsTest, ShowAllHideAllAndTheToggle) {
  CPaletteWindows& palettes = m_frame->Palettes();
  // 32897 shows and 32898 hides the palettes together, while a single one is toggled by 16384 plus
  // its index, so 16386 below acts on palette 2. Index 10 stays out of the group command.
  m_frame->OnUserCommand(32897);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(palettes.IsPaletteVisible(i)) << i;
  EXPECT_FALSE(palettes.IsPaletteVisible(10));  // Reserved
  m_frame->OnUserCommand(16386);                // a shown palette is hidden by its command
  EXPECT_FALSE(palettes.IsPaletteVisible(2));
  m_frame->OnUserCommand(32898);
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(palettes.IsPaletteVisible(i)) << i;
}

TEST_F(PaletteWindowsTest, ShownPalettesCascadeOrRecycleTheLastOne) {
  CPaletteWindows& palettes = m_frame->Palettes();
  // A palette without a floating dock gives (-1, -1), so the comparison fails with a readable
  // value instead of dereferencing null.
  const auto at = [&](int i) {
    QDockWidget* dock = palettes.Palette(i).m_floatDock;
    return dock ? CPoint(dock->x(), dock->y()) : CPoint(-1, -1);
  };
  AppSettings().enfView[0] &= static_cast<std::uint8_t>(~0x10);  // Recycle off
  // All three palettes are stored at the same spot and hidden, so any difference between their
  // positions later comes from the cascade.
  for (int i : {2, 3, 5}) {
    PalettePlacement p{300, 200, 2, false};
    NotaPalettes().m_placement[static_cast<std::size_t>(i)] = p.Pack();
  }
  palettes.PlaceHidden();
  for (UINT id : {16386u, 16387u, 16389u}) m_frame->OnUserCommand(id);
  Pump();
  // The first palette takes its stored place and each later one moves 16 pixels right and down
  // from the one before: 300 + 16 = 316 and 200 + 16 = 216, then 332 and 232.
  EXPECT_EQ(at(2), CPoint(300, 200));
  EXPECT_EQ(at(3), CPoint(316, 216));
  EXPECT_EQ(at(5), CPoint(332, 232));
  for (int i : {2, 3, 5}) EXPECT_TRUE(palettes.IsPaletteVisible(i));

  AppSettings().enfView[0] |= 0x10;  // Recycle on: the next one takes the last one's place
  m_frame->OnUserCommand(16390);
  Pump();
  EXPECT_TRUE(palettes.IsPaletteVisible(6));
  EXPECT_FALSE(palettes.IsPaletteVisible(5));
  // The new palette gets exactly the place palette 5 had, without another step of 16, and only
  // that last palette is hidden; palette 3 stays.
  EXPECT_EQ(at(6), CPoint(332, 232));
  EXPECT_TRUE(palettes.IsPaletteVisible(3));
}

TEST_F(PaletteWindowsTest, RightClickOffersThePalettesMenuAndMarksTheRecyclePalette) {
  CPaletteWindows& palettes = m_frame->Palettes();
  AppSettings().enfView[0] |= 0x10;  // Recycle on
  NotaPalettes().m_recyclePalette = 0;
  std::vector<UINT> offered;
  // OnPaletteContextMenu does not return until its menu closes, so this has to be queued
  // beforehand. It runs inside the menu's own event loop, notes the offered commands and closes
  // the menu without a choice.
  QTimer::singleShot(0, [&] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      for (QAction* a : menu->actions()) offered.push_back(a->data().toUInt());
      menu->close();
    }
  });
  EXPECT_EQ(palettes.OnPaletteContextMenu(6, CPoint(100, 100)), 0u);  // closed without a choice
  // The recycle palette is kept as a command id, 16384 + 6 = 16390, not as an index, and it is set
  // even though nothing was chosen from the menu.
  EXPECT_EQ(NotaPalettes().m_recyclePalette, 16390);
  ASSERT_FALSE(offered.empty());
  EXPECT_EQ(offered.front(), 16384u);
}

TEST_F(PaletteWindowsTest, EditModeCommandsAndTheirMarks) {
  const auto radio = [&](UINT id) {
    CCmdUI ui;
    ui.m_nID = id;
    ui.DoUpdate(m_frame, false);
    return ui.check();
  };
  // The rows form one sequence, each starting in the mode the row before left, so they can't be
  // reordered freely. Sending 32878 twice goes from deleting groups to deleting anything; 101 and
  // 32957 sent a second time return to the mode held before. The marked command can differ from
  // the one sent: 32848 and 32845 both end in Insert, shown by 32834.
  const struct {
    UINT command;
    std::uint32_t mode;
    UINT marked;
  } steps[] = {{32835, edit_mode::kChange, 32835},    {32878, edit_mode::kDeleteGroup, 32836},
               {32878, edit_mode::kDeleteAny, 32854}, {101, edit_mode::kZoom, 101},
               {101, edit_mode::kDeleteAny, 32854},   {32957, edit_mode::kEditShape, 32957},
               {32957, edit_mode::kDeleteAny, 32854}, {33186, edit_mode::kProperties, 33186},
               {33207, edit_mode::kHand, 33207},      {32848, edit_mode::kInsert, 32834},
               {32845, edit_mode::kInsert, 32834}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.command);
    m_frame->OnUserCommand(s.command);
    EXPECT_EQ(NotaPalettes().Mode() & edit_mode::kModeMask, s.mode);
    EXPECT_EQ(radio(s.marked), 1);
  }
  EXPECT_EQ(NotaPalettes().CurrentSymbol(), palette::kNoteQuarter);  // C left the dot for the last note
  EXPECT_EQ(radio(32837), 0);
  m_frame->OnUserCommand(32837);
  EXPECT_EQ(radio(32837), 1);
}

// Switching between score and MIDI windows brings back each kind's bars, but
// a palette the user moved meanwhile stays where it was put.
TEST_F(PaletteWindowsTest, AMovedPaletteKeepsItsPlaceWhenTheBarsChange) {
  CPaletteWindows& palettes = m_frame->Palettes();
  for (int i = 0; i < palette::kPaletteCount; ++i)
    EXPECT_TRUE(qv::scoredoc::SdocIsPaletteWindow(&palettes.Palette(i))) << i;
  EXPECT_FALSE(qv::scoredoc::SdocIsPaletteWindow(m_frame->GetControlBarById(128)));
  EXPECT_FALSE(qv::scoredoc::SdocIsPaletteWindow(nullptr));

  NotaPalettes().m_placement[2] = PalettePlacement{300, 200, 2, false}.Pack();
  palettes.PlaceHidden();
  m_frame->SetupToolBarsForKind(CMainFrame::kScore, false);
  m_frame->OnUserCommand(16386);
  Pump();
  QDockWidget* dock = palettes.Palette(2).m_floatDock;
  ASSERT_NE(dock, nullptr);
  // This first round trip lets the frame bring the palette back once at its old place. The second
  // one, after the move, then shows that the new position wins over the earlier one.
  m_frame->SetupToolBarsForKind(CMainFrame::kMidi, false);
  m_frame->SetupToolBarsForKind(CMainFrame::kScore, false);
  dock->move(640, 420);  // the user drags it
  Pump();
  m_frame->SetupToolBarsForKind(CMainFrame::kMidi, false);
  m_frame->SetupToolBarsForKind(CMainFrame::kScore, false);
  Pump();
  EXPECT_EQ(CPoint(dock->x(), dock->y()), CPoint(640, 420));
  EXPECT_TRUE(dock->isFloating());
}

TEST_F(PaletteWindowsTest, ResetPutsThePalettesBackOnlyWithAScoreOpen) {
  CPaletteWindows& palettes = m_frame->Palettes();
  auto& words = NotaPalettes().m_placement;
  // 500, 400 serves as a marker: if it is still there after the command, the reset did not touch
  // the words.
  words.fill(PalettePlacement{500, 400, 2, false}.Pack());
  m_frame->OnUserCommand(32877);
  EXPECT_EQ(PalettePlacement::Unpack(words[0]).x, 500);  // no score view: untouched
  m_frame->SetupToolBarsForKind(CMainFrame::kScore, false);
  m_frame->OnUserCommand(32877);
  // Loads the default words to compare with. The loop checks the windows' real visibility against
  // them, so the reset must have reached the windows and not just the stored words.
  palettes.LoadDefaultPlacement();
  const auto defaults = words;
  for (int i = 0; i < palette::kPaletteCount; ++i)
    EXPECT_EQ(palettes.IsPaletteVisible(i), PalettePlacement::Unpack(defaults[static_cast<std::size_t>(i)]).visible)
        << i;
}

TEST_F(PaletteWindowsTest, TextToolsShowOneRehearsalSetAndNotTheTextButtons) {
  CPaletteToolBar& tools = m_frame->Palettes().Palette(9);
  for (UINT id : {16529u, 16530u, 16531u, 16562u})
    EXPECT_NE(tools.GetButtonStyle(tools.CommandToIndex(id)) & TBBS_HIDDEN, 0u) << id;
  EXPECT_EQ(tools.GetButtonStyle(tools.CommandToIndex(16536)) & TBBS_HIDDEN, 0u);
  // This bit selects the lettered rehearsal marks. Button 16563 then appears in place of 16537,
  // and the selection made under the old number carries over to it.
  AppSettings().enfView[174] |= 1;
  NotaPalettes().SelectSymbol(16537);
  m_frame->Palettes().ShowRehearsalSet();
  EXPECT_EQ(tools.GetButtonStyle(tools.CommandToIndex(16563)) & TBBS_HIDDEN, 0u);
  EXPECT_NE(tools.GetButtonStyle(tools.CommandToIndex(16537)) & TBBS_HIDDEN, 0u);
  EXPECT_EQ(NotaPalettes().CurrentSymbol(), 16537);  // the lettered twin, reported as its number
  EXPECT_TRUE(NotaPalettes().IsPressed(16563));
}

TEST_F(PaletteWindowsTest, PlacementSurvivesTheProfileAndShortEntriesKeepDefaults) {
  CPaletteWindows& palettes = m_frame->Palettes();
  auto& words = NotaPalettes().m_placement;
  palettes.LoadDefaultPlacement();
  const auto defaults = words;
  words[1] = PalettePlacement{40, 50, 3, false}.Pack();
  palettes.SerializePlacement(true);
  // Clears the words in memory, so the values checked next can only have come from the profile.
  words = {};
  palettes.SerializePlacement(false);
  EXPECT_EQ(words[1], (PalettePlacement{40, 50, 3, false}.Pack()));
  EXPECT_EQ(words[4], defaults[4]);
  // A truncated entry replaces only the words it holds.
  std::string section, key, def;
  ASSERT_TRUE(AppSplitSettingEntry(kSetPalettes, section, key, def));
  // Six bytes hold one whole 4-byte word and half of another. The first word gives x = 1; the
  // incomplete one is dropped, and words[1] falls back to its default rather than to the 40, 50
  // saved earlier.
  const std::uint8_t shortEntry[] = {1, 0, 0, 0x80, 9, 9};
  qv::AppProfile().WriteBinary(section, key, shortEntry, sizeof shortEntry);
  palettes.SerializePlacement(false);
  EXPECT_EQ(PalettePlacement::Unpack(words[0]).x, 1);
  EXPECT_EQ(words[1], defaults[1]);
  // Closed at start-up: every palette hidden.
  AppWriteSettingInt(kSetOpenAtStartup, 0);
  palettes.SerializePlacement(false);
  for (auto w : words) EXPECT_FALSE(PalettePlacement::Unpack(w).visible);
}

TEST_F(PaletteWindowsTest, AnArmedSymbolShowsItsCursorAndTheArrowStandsInForAMissingOne) {
  QWidget canvas;
  std::vector<unsigned> asked;
  std::array<unsigned char, 32 * 32> image{};
  // The one set pixel is in row 5, column 7, index 5 * 32 + 7 = 167, the same point the image
  // source reports as the hot spot.
  image[5 * 32 + 7] = 1;
  bool have = true;
  m_frame->Palettes().SetCursorTarget([&] { return &canvas; });
  m_frame->Palettes().SetCursorImageSource([&](unsigned id, int* hotX, int* hotY) -> const unsigned char* {
    asked.push_back(id);
    *hotX = 7, *hotY = 5;
    return have ? image.data() : nullptr;
  });
  NotaPalettes().SetFlagBits(edit_mode::kModeMask, edit_mode::kInsert);
  NotaPalettes().SelectSymbol(palette::kNoteQuarter);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back(), static_cast<unsigned>(NotaPalettes().CursorId()));
  EXPECT_EQ(canvas.cursor().shape(), Qt::BitmapCursor);
  EXPECT_EQ(canvas.cursor().hotSpot(), QPoint(7, 5));
  EXPECT_FALSE(NotaPalettes().Has(edit_mode::kArrowCursor));
  // A symbol the library lacks: the arrow, marked in the mode word.
  have = false;
  NotaPalettes().SelectSymbol(palette::kNoteEighth);
  EXPECT_EQ(canvas.cursor().shape(), Qt::ArrowCursor);
  EXPECT_TRUE(NotaPalettes().Has(edit_mode::kArrowCursor));
  // Both callbacks capture locals of this test by reference, while the frame lives on until
  // TearDown, so they must be removed before the test returns.
  m_frame->Palettes().SetCursorImageSource(nullptr);
  m_frame->Palettes().SetCursorTarget(nullptr);
}

}  // namespace

// With a score open, Reset and then Show All stand every palette beside the
// pages: below the menus and tool bars, none over another, every caption
// whole. Notes, Rests and Barlines & Repeats stand in the first column.
TEST_F(PaletteWindowsTest, DefaultPlacesStandBesideThePagesWithoutOverlap) {
  CPaletteWindows& palettes = m_frame->Palettes();
  m_frame->GetWidget()->show();
  m_frame->SetupToolBarsForKind(CMainFrame::kScore, false);
  m_frame->OnUserCommand(32877);  // Reset Tools and Palettes
  m_frame->OnUserCommand(32897);  // Show All
  Pump();
  QWidget* pages = m_frame->MdiArea();
  // Floating docks report their geometry in screen coordinates, so the page area is mapped to the
  // screen before the two are compared.
  const QRect area(pages->mapToGlobal(QPoint(0, 0)), pages->size());
  const auto rectOf = [&](int i) { return palettes.Palette(i).m_floatDock->frameGeometry(); };
  for (int i = 0; i < CPaletteWindows::kShownByCommands; ++i) {
    ASSERT_TRUE(palettes.IsPaletteVisible(i)) << i;
    EXPECT_GE(rectOf(i).top(), area.top()) << i;
    EXPECT_GE(rectOf(i).left(), area.left()) << i;
    for (int j = i + 1; j < CPaletteWindows::kShownByCommands; ++j)
      EXPECT_FALSE(rectOf(i).intersects(rectOf(j))) << i << " meets " << j;
    QDockWidget* dock = palettes.Palette(i).m_floatDock;
    EXPECT_GT(dock->width(), QFontMetrics(dock->font()).horizontalAdvance(dock->windowTitle()))
        << dock->windowTitle().toStdString();
  }
  EXPECT_EQ(rectOf(1).left(), rectOf(0).left());
  EXPECT_EQ(rectOf(4).left(), rectOf(0).left());
  EXPECT_LT(rectOf(0).top(), rectOf(1).top());
  EXPECT_LT(rectOf(1).top(), rectOf(4).top());
  // Every button shows a picture: a text label would widen its column.
  for (int i = 0; i < palette::kPaletteCount; ++i)
    for (QToolButton* b : palettes.Palette(i).m_floatDock->findChildren<QToolButton*>()) {
      // Tool buttons without a default action, such as a tool bar's own extension button, stand
      // for no command and are skipped.
      if (QAction* a = b->defaultAction()) {
        EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
      }
    }
}

// The whole and half rest buttons, two like blocks, tell themselves apart
// by their line: the whole rest hangs from it, the half rest sits on it.
TEST_F(PaletteWindowsTest, WholeAndHalfRestButtonsShowTheLineTheirBlockMeets) {
  for (const auto& [id, hangs] :
       {std::pair{palette::kRestBreve + 1, true}, std::pair{palette::kRestBreve + 2, false}}) {
    SCOPED_TRACE(id);
    QAction* button = Button(1, static_cast<UINT>(id));
    ASSERT_NE(button, nullptr);
    const QImage picture = button->icon().pixmap(QSize(16, 15)).toImage().convertToFormat(QImage::Format_ARGB32);
    // Dark pixels of each row; the line is the row that reaches furthest.
    std::vector<int> dark(static_cast<std::size_t>(picture.height()));
    // A pixel counts as dark when its darkness weighted by its opacity passes about half: opaque
    // grey 100 gives 155 * 255 = 39525, above 128 * 255 = 32640, while black at alpha 128 gives
    // exactly 32640 and does not count.
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x)
        if ((255 - qGray(picture.pixel(x, y))) * qAlpha(picture.pixel(x, y)) > 128 * 255)
          ++dark[static_cast<std::size_t>(y)];
    const auto first = std::find_if(dark.begin(), dark.end(), [](int n) { return n > 0; });
    // The base of a reverse iterator points one past its element, so stepping back by one gives
    // the last row with dark pixels.
    const auto last = std::find_if(dark.rbegin(), dark.rend(), [](int n) { return n > 0; }).base() - 1;
    ASSERT_LE(first, last);
    const auto widest = std::max_element(first, last + 1);
    // Compares the line with the block's far edge: the bottom row for the whole rest, the top row
    // for the half rest. The line must be at least two pixels wider than that row.
    EXPECT_GT(*widest, *(hangs ? last : first) + 1) << "the line is wider than the block";
    // The widest row may lie one row away from the expected edge, which allows for a line whose
    // outermost row is drawn shorter.
    EXPECT_LE(std::abs((hangs ? first : last) - widest), 1) << "the line at the block's " << (hangs ? "top" : "bottom");
  }
}

// F2 to F9 pressed in a palette show their palettes as from the page.
TEST_F(PaletteWindowsTest, FunctionKeysInAPaletteShowTheirPalettes) {
  CPaletteWindows& palettes = m_frame->Palettes();
  m_frame->OnUserCommand(16384);  // Notes
  Pump();
  QDockWidget* notes = palettes.Palette(0).m_floatDock;
  ASSERT_FALSE(palettes.IsPaletteVisible(3));
  // Sends the key to the widget inside the Notes dock rather than to the score, so the palette
  // itself has to pass it on. The number of the key is one above the palette's index: F4 shows
  // palette 3 and F9 palette 8.
  const auto press = [&](int key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(notes->widget(), &event);
    Pump();
  };
  press(Qt::Key_F4);
  EXPECT_TRUE(palettes.IsPaletteVisible(3));  // Clefs
  press(Qt::Key_F9);
  EXPECT_TRUE(palettes.IsPaletteVisible(8));  // Tempo
}
