/*
 * Drives a SymbolPaletteSet without real windows and checks which buttons are pressed or enabled,
 * which edit mode and cursor id result, and when palettes and dialogs open. The fixture connects a
 * new set to a fake window host, which logs requests and answers dialogs from preset values. Most
 * tests are chains of clicks and shortcuts in which each step starts from the state the last one
 * left, so their order matters. The last test covers packing and clamping of palette positions and
 * needs no set.
 */
#include <vector>

#include <gtest/gtest.h>

#include "notation/metrics/palette_set.h"

namespace qv::notation::test {
namespace {

using namespace palette;
namespace em = edit_mode;

// Windows that load every cursor and record what the set asked of them.
struct FakeWindows : PaletteWindows {
  std::vector<int> shown, dialogs;
  // All palettes start hidden, and ShowPalette marks one visible so that later queries see it as
  // open.
  std::array<bool, kPaletteCount> visible{};
  bool confirm = true;
  PaletteValues typed;
  bool IsPaletteVisible(int index) override { return visible[static_cast<std::size_t>(index)]; }
  void ShowPalette(int index) override { shown.push_back(index), visible[static_cast<std::size_t>(index)] = true; }
  void SyncButtons() override {}
  bool RunSymbolDialog(int id, PaletteValues& values) override {
    // Logged before the answer is given, so cancelled dialogs are counted as well.
    dialogs.push_back(id);
    // On cancel the caller's values stay untouched, whatever typed holds.
    if (confirm) values = typed;
    return confirm;
  }
  bool SetCursor(int) override { return true; }
};

struct Palettes : ::testing::Test {
  SymbolPaletteSet set;
  FakeWindows windows;
  Palettes() { set.SetWindows(&windows); }
};

TEST_F(Palettes, StartsInInsertWithQuarterAsLastNote) {
  EXPECT_EQ(set.Mode(), em::kInsert);
  EXPECT_EQ(set.CurrentSymbol(), 0);
  EXPECT_EQ(set.m_lastNoteSymbol, kNoteQuarter);
  // 16553 and 16561 lie apart from the main id runs of their palettes, so a plain range lookup
  // would miss them.
  EXPECT_EQ(set.PaletteOf(16553), 3);
  EXPECT_EQ(set.PaletteOf(16561), 6);
  EXPECT_FALSE(set.IsEnabled(kRightBeam));
  EXPECT_FALSE(set.IsEnabled(kReserved));
  // One below the first id and one above the last: both are refused with 0.
  EXPECT_EQ(set.SelectSymbol(16399), 0);
  EXPECT_EQ(set.SelectSymbol(16573), 0);
}

TEST_F(Palettes, DotsStayWithNotesAndRestsOnly) {
  set.SelectSymbol(kNoteQuarter);
  set.SelectSymbol(kDot);
  EXPECT_TRUE(set.IsPressed(kNoteQuarter));
  EXPECT_TRUE(set.IsPressed(kDot));
  // The dot is pressed too, but the note is what counts as the current symbol.
  EXPECT_EQ(set.CurrentSymbol(), kNoteQuarter);
  set.SelectSymbol(kNoteQuarter);  // released: the dot stays
  EXPECT_FALSE(set.IsPressed(kNoteQuarter));
  EXPECT_TRUE(set.IsPressed(kDot));
  set.SelectSymbol(kNoteQuarter);
  set.SelectSymbol(kNoteEighth);  // another note releases the dot
  EXPECT_FALSE(set.IsPressed(kDot));
  EXPECT_FALSE(set.IsPressed(kNoteQuarter));
  set.SelectSymbol(kDot);
  set.SelectSymbol(kSlur);  // any other tool releases both
  EXPECT_EQ(set.FindPressed(kFirstId, kLastId), kSlur);
}

TEST_F(Palettes, BeamAndGraceButtonsFollowTheNoteValue) {
  // 16407 and the 128th can be beamed but offer no grace note by themselves; the quarter and the
  // rest offer neither.
  const struct {
    int note;
    bool beams, grace;
  } cases[] = {{kNoteQuarter, false, false}, {kNoteEighth, true, true}, {kNote32nd, true, true},
               {16407, true, false},         {kNote128th, true, false}, {kRestBreve + 4, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    set.ResetStates(true);
    set.SelectSymbol(c.note);
    for (int id = kRightBeam; id <= kLeftBeam; ++id) EXPECT_EQ(set.IsEnabled(id), c.beams);
    EXPECT_EQ(set.IsEnabled(kGraceNote), c.grace);
  }
  // With a beam kind pressed, Grace Note follows the beams.
  set.ResetStates(true);
  // Grace Note is off for 16407 alone, as in the table above, and comes on once a beam kind is
  // pressed.
  set.SelectSymbol(16407);
  set.SelectSymbol(kRightBeam);
  EXPECT_TRUE(set.IsEnabled(kGraceNote));
  set.SelectSymbol(kMiddleBeam);  // beam kinds exclude one another
  EXPECT_FALSE(set.IsPressed(kRightBeam));
  EXPECT_TRUE(set.IsPressed(kMiddleBeam));
  EXPECT_TRUE(set.IsPressed(16407));  // beams are no tools
}

TEST_F(Palettes, BeamShortcutCyclesOnlyForBeamableNotes) {
  set.SelectSymbol(kNoteQuarter);
  set.CycleBeam();
  EXPECT_EQ(set.FindPressed(kRightBeam, kLeftBeam), 0);
  set.SelectSymbol(kNoteEighth);
  std::vector<int> seen;
  // Four steps for three beam kinds, so the last one shows the wrap from left back to right.
  for (int i = 0; i < 4; ++i) set.CycleBeam(), seen.push_back(set.FindPressed(kRightBeam, kLeftBeam));
  EXPECT_EQ(seen, (std::vector<int>{kRightBeam, kMiddleBeam, kLeftBeam, kRightBeam}));
  set.ToggleBeam();  // F: puts the pressed beam aside
  EXPECT_EQ(set.FindPressed(kRightBeam, kLeftBeam), 0);
  set.ToggleBeam();
  EXPECT_EQ(set.FindPressed(kRightBeam, kLeftBeam), kRightBeam);
}

TEST_F(Palettes, CursorIdsByModeAndSymbol) {
  // The id is the symbol plus offsets: 256 for Change, 512 for Delete by Group, 2048 for the stem
  // modifier, and 768, 832 or 896 for a right, middle or left beam. An eighth (16404) with a
  // middle beam in Insert gives 16404 + 832 = 17236. The last four modes have a fixed cursor that
  // ignores the symbol.
  const struct {
    std::uint32_t mode;
    int symbol, beam;
    bool alternate;
    int expected;
  } cases[] = {
      {em::kInsert, kNoteEighth, kMiddleBeam, false, 17236},
      {em::kChange, kNoteEighth, kMiddleBeam, false, 16404 + 256 + 832},
      {em::kInsert | em::kStemModifier, kNoteEighth, kRightBeam, false, 16404 + 2048 + 768},
      {em::kDeleteGroup, kNoteEighth, kLeftBeam, false, 16404 + 512 + 896},
      {em::kInsert, kLyric, 0, false, kLyric + 256},
      {em::kInsert, kAltRehearsalFirst, 0, true, kAltRehearsalFirst},
      {em::kChange, kRehearsalFirst + 2, 0, true, kRehearsalFirst + 2 + 256 + 26},
      {em::kDeleteAny, kNoteEighth, 0, false, palette_cursor::kDeleteAny},
      {em::kZoom, kNoteEighth, 0, false, palette_cursor::kZoom},
      {em::kEditShape, kNoteEighth, 0, false, palette_cursor::kEditShape},
      {em::kShiftChange | em::kChange, kNoteEighth, 0, false, palette_cursor::kShiftChange},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    set.ResetStates(true);
    set.m_alternateRehearsal = c.alternate;
    // The full mask replaces the whole mode word, so flags such as the stem modifier do not carry
    // over from the case before.
    set.SetFlagBits(~0u, c.mode);
    set.SelectSymbol(c.symbol);
    // The beam comes after the note because pressing a beamable note is what enables the beam
    // buttons.
    if (c.beam) set.SelectSymbol(c.beam);
    EXPECT_EQ(set.CursorId(), c.expected);
  }
}

TEST_F(Palettes, LetteredRehearsalReportsAsTheNumberedOne) {
  set.m_alternateRehearsal = true;
  set.SelectSymbol(kAltRehearsalFirst);
  // Code that reads CurrentSymbol sees one id for both styles; only the cursor id still tells them
  // apart.
  EXPECT_EQ(set.CurrentSymbol(), kRehearsalFirst);
  EXPECT_EQ(set.CursorId(), kAltRehearsalFirst);
}

TEST_F(Palettes, SavedModeTogglesComeBackToTheModeTheyLeft) {
  set.SetMode(em::kDeleteAny);
  set.ToggleZoom();
  EXPECT_EQ(set.Mode() & em::kModeMask, em::kZoom);
  EXPECT_TRUE(set.Mode() & em::kArrowCursor);
  set.ToggleZoom();
  EXPECT_EQ(set.Mode() & em::kModeMask, em::kDeleteAny);
  set.SetMode(em::kChange);
  set.ToggleEditShape();
  set.ToggleEditShape();
  EXPECT_EQ(set.Mode() & em::kModeMask, em::kChange);
  set.SetMode(em::kZoom);
  // Forces the case where the saved mode is Zoom itself; going back to it would leave the user
  // stuck in Zoom.
  set.m_savedMode = em::kZoom;
  set.ToggleZoom();  // a saved Zoom goes to Insert
  EXPECT_EQ(set.Mode() & em::kModeMask, em::kInsert);
}

TEST_F(Palettes, HiddenSymbolsModeSitsBesideTheEditMode) {
  set.SetMode(em::kChange);
  set.ToggleHiddenSymbols();
  // The hidden-symbols flag is read together with the mode bits to show that neither disturbs the
  // other.
  EXPECT_EQ(set.Mode() & (em::kModeMask | em::kHiddenSymbols), em::kChange | em::kHiddenSymbols);
  set.SetMode(em::kDeleteAny);  // a mode command keeps it
  EXPECT_TRUE(set.Has(em::kHiddenSymbols));
  set.ToggleHiddenSymbols();
  EXPECT_EQ(set.Mode() & (em::kModeMask | em::kHiddenSymbols), em::kDeleteAny);
}

TEST_F(Palettes, ShortcutModes) {
  set.SelectSymbol(kNoteEighth);
  set.ToggleInsertChange();
  EXPECT_EQ(set.Mode() & em::kModeMask, em::kChange);
  set.ToggleInsertChange();
  EXPECT_EQ(set.Mode() & em::kModeMask, em::kInsert);
  set.PressOrToggle(kDot);  // D: Dot alone, Insert
  EXPECT_EQ(set.CurrentSymbol(), kDot);
  // A second press of the same symbol switches to Delete by Group and keeps the dot pressed, as
  // the next step shows.
  set.PressOrToggle(kDot);
  EXPECT_EQ(set.Mode() & em::kModeMask, em::kDeleteGroup);
  set.ToggleInsertChange();  // C out of Delete by Group: Insert alone
  EXPECT_EQ(set.CurrentSymbol(), kDot);
  EXPECT_EQ(set.Mode() & em::kModeMask, em::kInsert);
  set.ToggleInsertChange();  // C on a dot: back to the last note
  EXPECT_EQ(set.CurrentSymbol(), kNoteEighth);
  EXPECT_EQ(set.Mode() & em::kModeMask, em::kInsert);
  set.ToggleDeleteModes();
  EXPECT_EQ(set.Mode() & em::kModeMask, em::kDeleteGroup);
  set.ToggleDeleteModes();
  EXPECT_EQ(set.Mode() & em::kModeMask, em::kDeleteAny);
  set.ToggleCluster();
  EXPECT_EQ(set.CurrentSymbol(), kCluster);
  set.ToggleCluster();
  EXPECT_EQ(set.CurrentSymbol(), kNoteEighth);
  set.SetMode(em::kEditShape);
  set.Escape();
  EXPECT_EQ(set.Mode() & em::kModeMask, em::kProperties);
  EXPECT_EQ(set.FindPressed(kFirstId, kLastId), 0);
}

TEST_F(Palettes, DialogsRunOnPressOnlyAndKeepValuesOnCancel) {
  windows.typed.measureRestCount = 9;
  set.SelectSymbol(kMultiMeasureRest);
  EXPECT_EQ(set.m_values.measureRestCount, 9);
  set.SelectSymbol(kMultiMeasureRest);  // released: no dialog
  EXPECT_EQ(windows.dialogs, (std::vector<int>{kMultiMeasureRest}));
  windows.confirm = false;
  windows.typed.timeNumerator = 70;
  set.SelectSymbol(kTimeFree);
  // The 70 typed into the cancelled dialog is dropped and the numerator keeps its initial 4.
  EXPECT_EQ(set.m_values.timeNumerator, 4);
  set.SelectSymbol(kNoteQuarter);
  // One dialog for the rest and one for the time signature; the plain note adds none.
  EXPECT_EQ(windows.dialogs.size(), 2u);
  // Restoring a saved selection with a dialog symbol opens nothing.
  windows.dialogs.clear();
  set.ResetStates(true);
  set.SelectSymbol(kCustomTuplet);
  set.SaveSelection();
  set.ResetStates(true);
  // Drops the dialog logged by the press above, so that only those opened by the restore would
  // show.
  windows.dialogs.clear();
  set.RestoreSelection();
  EXPECT_EQ(set.CurrentSymbol(), kCustomTuplet);
  EXPECT_TRUE(windows.dialogs.empty());
  EXPECT_FALSE(set.Mode() & em::kRestoring);
}

TEST_F(Palettes, SelectingShowsItsPaletteButDotsStayOnTheirs) {
  set.SelectSymbol(kSlur);
  EXPECT_EQ(windows.shown, (std::vector<int>{2}));
  set.SelectSymbol(kDot);
  // The dot's own palette is not opened, so the log still holds just the slur's.
  EXPECT_EQ(windows.shown, (std::vector<int>{2}));
}

TEST_F(Palettes, SaveAndRestoreSelection) {
  set.SelectSymbol(kNoteEighth);
  set.SelectSymbol(kLeftBeam);
  set.SelectSymbol(kDoubleDot);
  set.SetMode(em::kChange);
  set.SaveSelection();
  // Escape releases every button and leaves Change mode, so what is checked below can only come
  // from the saved selection.
  set.Escape();
  set.RestoreSelection();
  EXPECT_EQ(set.CurrentSymbol(), kNoteEighth);
  EXPECT_TRUE(set.IsPressed(kLeftBeam));
  EXPECT_TRUE(set.IsPressed(kDoubleDot));
  EXPECT_EQ(set.Mode() & em::kModeMask, em::kChange);
}

TEST(PalettePlacement, PackUnpackAndClamp) {
  const PalettePlacement p{4000, 316, 2, true};
  const PalettePlacement back = PalettePlacement::Unpack(p.Pack());
  EXPECT_EQ(back.x, 4000);
  EXPECT_EQ(back.y, 316);
  EXPECT_EQ(back.perRow, 2);
  EXPECT_TRUE(back.visible);
  // A negative coordinate is packed as 0.
  EXPECT_EQ(PalettePlacement::Unpack(PalettePlacement{-5, -1, 1, false}.Pack()).x, 0);
  int x = back.x, y = 3000;
  NotaClampPalettePosition(x, y, 60, 200, WorkArea{0, 0, 1024, 768});
  // The full width of 60 stays on screen (x = 964), but only 100 of the 200 height (y = 668).
  EXPECT_EQ(x, 1024 - 60);
  EXPECT_EQ(y, 768 - 100);
  const auto& defaults = NotaDefaultPalettePlacement();
  EXPECT_EQ(PalettePlacement::Unpack(defaults[4]).y, 478);
  EXPECT_TRUE(PalettePlacement::Unpack(defaults[4]).visible);
  EXPECT_FALSE(PalettePlacement::Unpack(defaults[7]).visible);
  EXPECT_EQ(PalettePlacement::Unpack(defaults[7]).perRow, 1);
}

}  // namespace
}  // namespace qv::notation::test
