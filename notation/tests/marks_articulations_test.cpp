#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "notation/edit/articulation_selection.h"
#include "notation/metrics/clef_tables.h"
#include "notation/metrics/palette_set.h"
#include "notation/palette/inserter_registry.h"
#include "notation/tests/controller_mocks.h"
#include "notation/tests/notation_fixture.h"
#include "score/store/history.h"
#include "score/store/spanning.h"

namespace qv::notation::test {
namespace {

constexpr int kDot = 16432, kDoubleDot = 16433, kStaccato = 16434, kAccent = 16437, kTremolo3 = 16445, kUpBow = 16550;
constexpr int kTenuto = 16435, kFermata = 16439, kSoftAccent = 16438, kTrill = 16440, kLegato = 16436;

struct Articulations : NotationScore {
  int stem = -1;
  Rect staff;
  Articulations() {
    editor->GetStaffRect(0, &staff);
    const int chord = AddChord({400, {132}});
    editor->LayoutChord(chord, 1, 0);
    stem = chord + 24;
  }
  std::uint8_t* Stem() { return Rec(stem); }
  // A point on the stem's box, `part` quarters down from its top.
  Point On(int part) {
    const Rect16 b = Rect16::FromRecord({Stem(), Stem()[4]});
    return {staff.left + (b.left + b.right) / 2, staff.top + b.top + (b.bottom - b.top) * part / 4};
  }
  std::array<std::uint8_t, 36> Bytes() {
    std::array<std::uint8_t, 36> b{};
    std::copy(Stem(), Stem() + 36, b.begin());
    return b;
  }
};

struct Fresh : Articulations {
  void TestBody() override {}
};

TEST_F(Articulations, DotsGrowUntilSix) {
  struct Case {
    int dots, id, expected;
  };
  for (const Case c :
       {Case{0, kDot, 1}, Case{1, kDot, 2}, Case{0, kDoubleDot, 2}, Case{1, kDoubleDot, 2}, Case{2, kDoubleDot, 4},
        Case{3, kDoubleDot, 5}, Case{5, kDoubleDot, 7}, Case{5, kDot, 6}, Case{6, kDot, 6}, Case{6, kDoubleDot, 6}}) {
    for (std::uint32_t mode : {kModeInsert, kModeChange}) {
      Fresh f;
      f.Stem()[field::kStemDots] = static_cast<std::uint8_t>(c.dots);
      f.settings.editMode = mode;
      const int result = f.editor->InsertArticulation(c.id, f.On(1));
      EXPECT_EQ(f.Stem()[field::kStemDots] & 0x0F, c.expected) << c.dots << " " << c.id << " mode " << mode;
      EXPECT_EQ(result, c.expected == c.dots ? 0 : 2) << c.dots << " " << c.id;
    }
  }
}

// An accent changes the velocity the controllers show: a mark that changed
// the stem moves them to the chord; a click that changed nothing does not.
TEST_F(Articulations, AChangedStemMovesTheControllers) {
  ObjSetScoreControllersFactory(&MakeControllers);
  editor.reset();
  editor.emplace(header.get(), store, &settings);
  ObjSetScoreControllersFactory(nullptr);
  Open(0, 0, 0, 0);
  settings.editMode = kModeInsert;
  for (const std::size_t shown : {1u, 0u}) {
    g_shownPositions.clear();
    editor->InsertArticulation(kAccent, On(1));
    EXPECT_EQ(g_shownPositions.size(), shown);
  }
}

// Each mark, the stem byte that keeps its playback, and the value it takes
// from settings.articulationPlayback = {11, 22, 33, 44}.
struct PlaybackCase {
  int id;
  std::size_t byte;
  int expected;
};
constexpr PlaybackCase kPlaybackCases[] = {
    {kStaccato, 32, 11}, {kTenuto, 33, 22}, {kFermata, 34, 33}, {kAccent, 35, 44}, {kSoftAccent, 35, 44}};

// A mark added from the palette is heard as the document's settings say,
// as on a selection; Change and Delete by Group leave the playback bytes.
TEST_F(Articulations, AnAddedMarkTakesItsPlaybackFromTheSettings) {
  NotaRegisterAllInserters();
  settings.articulationPlayback = {11, 22, 33, 44};
  for (const PlaybackCase c : kPlaybackCases) {
    for (const std::uint32_t mode : {kModeInsert, kModeChange, kModeDeleteGroup}) {
      Fresh f;
      f.settings.articulationPlayback = settings.articulationPlayback;
      f.settings.editMode = mode;
      NotaPalettes().SetFlagBits(edit_mode::kModeMask, mode);
      const Point on = f.On(1);
      f.ClickTool(c.id, on.x, on.y);
      EXPECT_EQ(f.Stem()[c.byte], mode == kModeInsert ? c.expected : 0) << c.id << " mode " << mode;
    }
  }
  NotaPalettes().Reset();
}

TEST_F(Articulations, PlacementFollowsTheHalfOfTheStemClicked) {
  settings.editMode = kModeInsert;
  ASSERT_EQ(editor->InsertArticulation(kStaccato, On(1)), 2);
  EXPECT_EQ(Stem()[21] >> 6, 2);
  ASSERT_EQ(editor->InsertArticulation(kStaccato, On(3)), 2);
  EXPECT_EQ(Stem()[21] >> 6, 3);
  // Marks stack: the accent joins the staccato.
  ASSERT_EQ(editor->InsertArticulation(kAccent, On(1)), 2);
  EXPECT_EQ(Stem()[21], 0xC0 | 0x08);
  ASSERT_EQ(editor->InsertArticulation(kTremolo3, On(1)), 2);
  EXPECT_EQ(Stem()[26] & 0x0F, 3);
  ASSERT_EQ(editor->InsertArticulation(kUpBow, On(1)), 2);
  EXPECT_EQ(Stem()[25], 0x40);
  settings.editMode = kModeDeleteGroup;
  ASSERT_EQ(editor->InsertArticulation(kStaccato, On(1)), 2);
  EXPECT_EQ(Stem()[21], 0x08);
}

TEST_F(Articulations, ChangeLeavesOnlyTheNewMarkAndTheTopStrokeBits) {
  Stem()[21] = 0x30;
  Stem()[22] = 0x80;
  Stem()[25] = 0x82;
  Stem()[26] = 0xC3;
  Stem()[field::kStemDots] = 1;
  settings.editMode = kModeChange;
  ASSERT_EQ(editor->InsertArticulation(kAccent, On(1)), 2);
  EXPECT_EQ(Stem()[21], 0x08);
  EXPECT_EQ(Stem()[22], 0);
  EXPECT_EQ(Stem()[25], 0);
  EXPECT_EQ(Stem()[26], 0xC0);
  EXPECT_EQ(Stem()[field::kStemDots], 1);
}

TEST_F(Articulations, MissesAndRefusalsLeaveNoTrace) {
  struct Case {
    const char* name;
    std::uint32_t mode;
    bool multiMeasureRest, onStem;
    int id;
  };
  for (const Case c : {Case{"insert beside the chord", kModeInsert, false, false, kStaccato},
                       Case{"change beside the chord", kModeChange, false, false, kStaccato},
                       Case{"delete of an absent mark", kModeDeleteGroup, false, true, kStaccato},
                       Case{"multi-measure rest", kModeInsert, true, true, kStaccato},
                       Case{"no edit mode", 0, false, true, kStaccato}}) {
    Fresh f;
    if (c.multiMeasureRest) f.Stem()[field::kStemValue] |= 0x80;
    f.settings.editMode = c.mode;
    const auto before = f.Bytes();
    const int history = StoHistoryLength(f.header.get());
    const Point p = c.onStem ? f.On(1) : Point{f.staff.left + 1500, f.On(1).y};
    EXPECT_EQ(f.editor->InsertArticulation(c.id, p), 0) << c.name;
    EXPECT_EQ(f.Bytes(), before) << c.name;
    EXPECT_EQ(StoHistoryLength(f.header.get()), history) << c.name;
  }
}

// The first chord, a second one selected with it, an unselected third and a
// selected grace chord; the marks go to the two selected chords only.
struct SelectedChords : Articulations {
  int second = -1, third = -1, grace = -1;
  SelectedChords() {
    const int b = AddChord({800, {130}});
    const int c = AddChord({1200, {134}});
    const int g = AddChord({1500, {134}, 4, 0, 0, true});
    LayOutStaff();
    second = b + 24, third = c + 24, grace = g + 24;
    for (int s : {stem, second, grace}) Rec(s)[5] |= 1;
    EXPECT_EQ(StoTakeInitialSnapshot(header.get()), 1);
  }
  std::vector<int> Field(std::size_t byte, int shift, int mask) {
    std::vector<int> out;
    for (int s : {stem, second, third, grace}) out.push_back(Rec(s)[byte] >> shift & mask);
    return out;
  }
};

TEST_F(SelectedChords, AClickMarksEverySelectedChordAboveOrBelow) {
  const auto before = StaffBlocks({0});
  struct Case {
    const char* what;
    std::uint32_t mode;
    int id, part;
    std::size_t byte;
    int shift, mask;
    std::vector<int> expected;
  } cases[] = {
      {"staccato above", kModeInsert, kStaccato, 1, 21, 6, 3, {2, 2, 0, 0}},
      {"staccato below", kModeInsert, kStaccato, 3, 21, 6, 3, {3, 3, 0, 0}},
      {"the same again", kModeInsert, kStaccato, 3, 21, 6, 3, {3, 3, 0, 0}},
      {"accent joins it", kModeChange, kAccent, 1, 21, 2, 3, {2, 2, 0, 0}},
      {"three strokes", kModeInsert, kTremolo3, 1, 26, 0, 7, {3, 3, 0, 0}},
      {"staccato off", kModeDeleteGroup, kStaccato, 1, 21, 6, 3, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    settings.editMode = c.mode;
    EXPECT_EQ(NotaApplyArticulationToSelection(*editor, c.id, On(c.part)), 2) << c.what;
    EXPECT_EQ(Field(c.byte, c.shift, c.mask), c.expected) << c.what;
  }
  // Tremolo strokes stay off a selected whole note.
  Rec(second)[field::kStemValue] = 2;
  settings.editMode = kModeDeleteGroup;
  NotaApplyArticulationToSelection(*editor, kTremolo3, On(1));
  EXPECT_EQ(Field(26, 0, 7), (std::vector<int>{0, 3, 0, 0}));
  EXPECT_EQ(NotaApplyArticulationToSelection(*editor, kDot, On(1)), 0) << "dots act on one chord";

  ScoreStore* field = store;
  while (StoCanUndo(header.get())) ASSERT_NE(StoUndo(header.get(), &field), 0);
  EXPECT_EQ(StaffBlocks({0}), before);
}

// The middle of the stem counts as its lower half.
TEST_F(SelectedChords, AClickOnTheStemsMiddleMarksBelow) {
  settings.editMode = kModeInsert;
  EXPECT_EQ(NotaApplyArticulationToSelection(*editor, kStaccato, On(2)), 2);
  EXPECT_EQ(Field(21, 6, 3), (std::vector<int>{3, 3, 0, 0}));
}

TEST_F(SelectedChords, ThePaletteRoutesAClickOnASelectedChordToTheSelection) {
  NotaRegisterAllInserters();
  NotaPalettes().SetFlagBits(edit_mode::kModeMask, edit_mode::kInsert);
  const Point on = On(1);
  EXPECT_EQ(ClickTool(kStaccato, on.x, on.y), 2);
  EXPECT_EQ(Field(21, 6, 3), (std::vector<int>{2, 2, 0, 0}));
  // On the unselected chord only that one.
  const Rect16 b = Rect16::FromRecord({Rec(third), Rec(third)[4]});
  EXPECT_EQ(ClickTool(kAccent, staff.left + (b.left + b.right) / 2, staff.top + b.top + 2), 2);
  EXPECT_EQ(Field(21, 2, 3), (std::vector<int>{0, 0, 2, 0}));
  NotaPalettes().Reset();
}

TEST_F(SelectedChords, MarksOnTheSelectionTakeTheirPlaybackFromTheSettings) {
  settings.articulationPlayback = {11, 22, 33, 44};
  settings.editMode = kModeInsert;
  for (const PlaybackCase c : kPlaybackCases) {
    Rec(stem)[c.byte] = Rec(second)[c.byte] = Rec(third)[c.byte] = 0;
    NotaApplyArticulationToSelection(*editor, c.id, On(1));
    EXPECT_EQ(Field(c.byte, 0, 0xFF), (std::vector<int>{c.expected, c.expected, 0, 0})) << c.id;
  }
  // A mark already there with another playback value: the new value is an
  // edit of its own, undone with it.
  // Nothing differs: no history.
  const int history = StoHistoryLength(header.get());
  NotaApplyArticulationToSelection(*editor, kStaccato, On(1));
  EXPECT_EQ(StoHistoryLength(header.get()), history);
  const auto before = StaffBlocks({0});
  settings.articulationPlayback[0] = 99;
  NotaApplyArticulationToSelection(*editor, kStaccato, On(1));
  EXPECT_EQ(Field(32, 0, 0xFF), (std::vector<int>{99, 99, 0, 0}));
  EXPECT_GT(StoHistoryLength(header.get()), history);
  ScoreStore* field = store;
  ASSERT_NE(StoUndo(header.get(), &field), 0);
  EXPECT_EQ(StaffBlocks({0}), before);
}

TEST_F(SelectedChords, TrillGoesOverEverySelectedChordAsOneStep) {
  const auto before = StaffBlocks({0});
  settings.trillPlayback = 77;
  settings.editMode = kModeInsert;
  ASSERT_EQ(NotaApplyArticulationToSelection(*editor, kTrill, On(1)), 2);
  // The two selected chords; the grace chord and the unselected one get none.
  ASSERT_EQ(CountTag(kTagTril), 2);
  for (int n = 0; n < 2; ++n) {
    const PairView trill(Rec(FindTag(kTagTril, n)));
    EXPECT_EQ(trill.Playback(), 77) << n;
    EXPECT_EQ(trill.XOffset(), 0) << n;
    // Above the staff.
    EXPECT_LT(trill.Box().top, 0) << n;
  }
  // Legato adds nothing to a selection.
  const auto trilled = StaffBlocks({0});
  EXPECT_EQ(NotaApplyArticulationToSelection(*editor, kLegato, On(1)), 0);
  EXPECT_EQ(StaffBlocks({0}), trilled);
  // One step takes both trills back.
  ScoreStore* field = store;
  ASSERT_NE(StoUndo(header.get(), &field), 0);
  EXPECT_EQ(StaffBlocks({0}), before);
}

// Trill and Legato clicked on a selected chord act on the whole selection:
// Trill puts one over each selected chord and Delete by Group takes them
// off; Legato takes the selection's slurs off.
TEST_F(SelectedChords, TrillAndLegatoClicksOnTheSelectionReachIt) {
  NotaRegisterAllInserters();
  const Point on = On(1);
  NotaPalettes().SetFlagBits(edit_mode::kModeMask, edit_mode::kInsert);
  EXPECT_EQ(ClickTool(kTrill, on.x, on.y), 2);
  EXPECT_EQ(CountTag(kTagTril), 2);
  // Selected with the chords, as a band over them takes them.
  const auto select = [&](RecordTag tag) {
    for (int n = 0; FindTag(tag, n) >= 0; ++n) Rec(FindTag(tag, n))[5] |= 1;
  };
  select(kTagTril), select(kTagTrilEnd);
  NotaPalettes().SetFlagBits(edit_mode::kModeMask, edit_mode::kDeleteGroup);
  EXPECT_EQ(ClickTool(kTrill, on.x, on.y), 2);
  EXPECT_EQ(CountTag(kTagTril), 0);
  // A slur over the two selected chords, placed where the points say.
  store->cursors[0].pSection[layout::kSectionOptions] |= 8;
  const Point16 ends[2] = {{static_cast<std::int16_t>(on.x), static_cast<std::int16_t>(on.y)},
                           {static_cast<std::int16_t>(staff.left + 800), static_cast<std::int16_t>(on.y)}};
  ASSERT_NE(StoInsertSpanningSymbol(store, ends, kTypeSlur, 0, false, false, false), -1);
  ASSERT_EQ(CountTag(kTagSlur), 1);
  select(kTagSlur), select(kTagSlurEnd);
  EXPECT_EQ(ClickTool(kLegato, on.x, on.y), 2);
  EXPECT_EQ(CountTag(kTagSlur), 0);
  NotaPalettes().Reset();
}

// A bowing added to the selection replaces the other one: a chord is
// bowed down or up, never both.
TEST_F(SelectedChords, ABowingOnTheSelectionKeepsOneBowing) {
  constexpr int kDownBow = 16549;
  settings.editMode = kModeInsert;
  NotaApplyArticulationToSelection(*editor, kUpBow, On(1));
  EXPECT_EQ(Field(25, 6, 3), (std::vector<int>{1, 1, 0, 0}));
  NotaApplyArticulationToSelection(*editor, kDownBow, On(1));
  EXPECT_EQ(Field(25, 6, 3), (std::vector<int>{2, 2, 0, 0}));
  NotaApplyArticulationToSelection(*editor, kUpBow, On(1));
  EXPECT_EQ(Field(25, 6, 3), (std::vector<int>{1, 1, 0, 0}));
}

TEST_F(SelectedChords, DeletingTheSelectionsArticulationsClearsItsMarks) {
  for (int s : {stem, second, third}) Rec(s)[21] = 0xC8, Rec(s)[26] = 2;
  EXPECT_EQ(NotaDeleteSelectedArticulations(*editor), 2);
  EXPECT_EQ(Field(21, 0, 0xFF), (std::vector<int>{0, 0, 0xC8, 0}));
  EXPECT_EQ(Field(26, 0, 0xFF), (std::vector<int>{0, 0, 2, 0}));
  EXPECT_EQ(NotaDeleteSelectedArticulations(*editor), 0) << "nothing left";
}

// Nothing is added to a selected grace chord, but what it carries is taken
// off with the rest of the selection's marks.
TEST_F(SelectedChords, ASelectedGraceChordsMarksAreTakenOff) {
  Rec(grace)[21] = 0xC0;
  settings.editMode = kModeDeleteGroup;
  EXPECT_EQ(NotaApplyArticulationToSelection(*editor, kStaccato, On(1)), 2);
  EXPECT_EQ(Field(21, 6, 3), (std::vector<int>{0, 0, 0, 0}));
  Rec(grace)[21] = 0xC8, Rec(grace)[26] = 2;
  EXPECT_EQ(NotaDeleteSelectedArticulations(*editor), 2);
  EXPECT_EQ(Field(21, 0, 0xFF), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(Field(26, 0, 0xFF), (std::vector<int>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace qv::notation::test
