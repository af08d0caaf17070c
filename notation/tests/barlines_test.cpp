/*
 * Checks barlines on a system of three staves: the boxes layout gives them, the numbering of
 * endings, the clicks that add or delete ending marks, and the centring of a repeat sign between
 * two barlines. BarlineScore builds the score and hands out record pointers by staff and offset;
 * Endings adds scripted answers in place of the dialogs. The usual path is to insert a barline at
 * a page x, lay it out, click on it, then read the record bytes back. The helpers share cursor 0
 * and leave it on staff 0, so a test that walks another staff has to seek there itself.
 */
#include <gtest/gtest.h>

#include "notation/edit/bounded_records.h"
#include "notation/metrics/clef_tables.h"
#include "notation/metrics/palette_set.h"
#include "notation/palette/inserter_registry.h"
#include "notation/tests/drawn_page.h"
#include "notation/tests/notation_fixture.h"
#include "notation/tests/signatures_fixture.h"
#include "platform/gdi/music_font_selector.h"
#include "score/objects/measure_walkers.h"
#include "score/objects/object_services.h"
#include "score/store/measures.h"
#include "score/store/record_fields.h"
#include "score/store/signatures.h"

namespace qv::notation::test {
namespace {

using namespace signatures;

// Kept apart from ::testing::Test so that a test can also create further scores of its own, as the
// numbering test does for each case.
struct BarlineScore : qv::test::StoreFixture {
  // The editor keeps a pointer to these settings, so a test changes the mode by writing here.
  // Declared before the editor, they also outlive it.
  NotationSettings settings;
  std::optional<CScoreEditor> editor;
  BarlineScore() {
    BuildSystem({0, 1, 2});
    PutRect(store->cursors[0].pSystem, layout::kSystemRect, Rect16{0, 0, 2500, 600});
    SetStaffRects(0);
    editor.emplace(header.get(), store, &settings);
    Open(0, 0, 0, 0);
  }
  // Seeks back to staff 0 before returning, so a call moves cursor 0 off whichever staff the test
  // had chosen.
  std::uint8_t* At(int staff, int offset) {
    StoSeekStaff(store, 0, staff);
    std::uint8_t* r = StaffRecordView(store, 0).At(offset, 32);
    StoSeekStaff(store, 0, 0);
    return r;
  }
  // The x is a page position, 100 more than the position within the staff; y 120 falls inside
  // staff 0. EXPECT is used because ASSERT cannot stand in a function that returns a value.
  int Insert(int pageX, int kind) {
    StoSeekStaff(store, 0, 0);
    const int at = StoInsertSystemBarline(store, Point16{pageX, 120}, kind);
    EXPECT_GE(at, 0) << pageX;
    return at;
  }
  // Staff 0's barline offsets, left to right.
  std::vector<int> StaffBarlines() {
    std::vector<int> out;
    StoSeekStaff(store, 0, 0);
    StaffRecordView view(store, 0);
    // Offset 0 is the first record; the walk ends when Next gives a negative offset.
    for (int off = 0; off >= 0; off = view.Next(off))
      if (StoTagIs(view.At(off), kTagBarl)) out.push_back(off);
    return out;
  }
  // A thirty-second of the staff height of 80, rounded to nearest: 96 / 32 = 3 pixels.
  int Unit() { return (80 + 16) / 32; }
};
struct Barlines : ::testing::Test, BarlineScore {};

TEST_F(Barlines, WidthAndLeadFollowTheKind) {
  const int u = Unit();
  struct Case {
    int kind, widthUnits, leadUnits;
  };
  // In units of 3 pixels, so kind 140 gets a box 75 wide whose line stands 24 from its left edge.
  const Case cases[] = {{129, 5, 2},  {131, 8, 2},  {132, 10, 2}, {136, 16, 2},
                        {137, 16, 8}, {140, 25, 8}, {141, 4, 2},  {200, 4, 2}};
  int x = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const int at = Insert(x, c.kind);
    // The line stands at the box's left (offset 8) plus the lead (offset 6). It is read before the
    // layout, which may change both but must leave their sum alone.
    const int line = GetS16(At(0, at), 8) + GetS16(At(0, at), 6);
    editor->LayoutBarline(at);
    const Rect16 b = Box(At(0, at));
    EXPECT_EQ(b.right - b.left, c.widthUnits * u);
    EXPECT_EQ(GetS16(At(0, at), 6), c.leadUnits * u);
    EXPECT_EQ(b.left + c.leadUnits * u, line);
    x += 200;
  }
}

// Inserted 20 short of the staff's right end, at 2280 within the staff, the line is moved to one
// unit before the end: 2300 - 3 = 2297.
TEST_F(Barlines, ABarlineNearTheEndClosesTheStaff) {
  const int u = Unit(), w = 2300, s = 20;
  const int at = Insert(100 + w - s, kBarSingle);
  editor->LayoutBarline(at);
  const Rect16 b = Box(At(0, at));
  EXPECT_EQ(b.left + GetS16(At(0, at), 6), w - u);
}

TEST_F(Barlines, BoxesJoinTheStavesOfTheSystem) {
  const int at = Insert(700, kBarSingle);
  // The result is the offset of the barline's copy in the last staff, not in staff 0.
  const int last = editor->LayoutBarline(at);
  ASSERT_GE(last, 0);
  // Staff 0 from half a staff above its top line down to staff 1's top.
  EXPECT_EQ(Box(At(0, at)).top, -40);
  // Boxes are relative to their own staff's top: staff 1 starts at 260 on the page and staff 0 at
  // 100, hence 160.
  EXPECT_EQ(Box(At(0, at)).bottom, 160);
  // Staff 1 from staff 0's bottom to staff 2's top.
  StoSeekStaff(store, 0, 1);
  // The word at offset 18 is the number by which a barline's copies are looked up.
  const int mid = CObjectFinder(&*editor, 0).FindBarlineByNumber(Get16(At(0, at), 18));
  ASSERT_GE(mid, 0);
  EXPECT_EQ(Box(At(1, mid)).top, 180 - 260);
  EXPECT_EQ(Box(At(1, mid)).bottom, 420 - 260);
  // No staff follows the last one, so its box ends at its own height.
  EXPECT_EQ(Box(At(2, last)).bottom, 80);
  EXPECT_EQ(editor->LayoutBarline(-1), -1);
}

TEST_F(Barlines, EndingsAreNumberedAlongTheSection) {
  struct Bar {
    int kind;
    std::uint8_t ending;
    std::uint8_t passes = 0;
  };
  struct Case {
    const char* name;
    std::vector<Bar> bars;
    std::vector<int> expected;
  };
  // The low nibble marks a start and the high one an end; the F marks are replaced by numbers. A
  // barline that does both takes the new ending's number in each, so 0xFF after a first ending of
  // one pass becomes 0x22. With two passes the next number is 1 + 2 = 3, giving 0x33. A pass count
  // of 0 counts as one.
  const Case cases[] = {
      {"two endings", {{129, 0x0F}, {129, 0xFF}, {129, 0xF0}}, {0x01, 0x22, 0x20}},
      {"first ending of two passes", {{129, 0x0F, 2}, {129, 0xFF}, {129, 0xF0}}, {0x01, 0x33, 0x30}},
      {"left repeat restarts",
       {{129, 0x0F}, {129, 0xFF}, {136, 0}, {129, 0xFF}, {129, 0xF0}},
       {0x01, 0x22, 0, 0x11, 0x10}},
      {"an end alone keeps its mark", {{129, 0xF0}}, {0x10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new score for each case, since numbers run on along a section and would carry over from
    // the case before.
    BarlineScore fresh;
    int x = 400;
    for (const Bar& bar : c.bars) {
      const int at = fresh.Insert(x, bar.kind);
      for (int staff : {0, 1, 2}) {
        StoSeekStaff(fresh.store, 0, staff);
        const int copy = CObjectFinder(&*fresh.editor, 0).FindBarlineByNumber(Get16(fresh.At(0, at), 18));
        fresh.At(staff, copy)[24] = bar.ending;
        fresh.At(staff, copy)[25] = bar.passes;
      }
      x += 300;
    }
    fresh.editor->RenumberEndings();
    const std::vector<int> bars = fresh.StaffBarlines();
    std::vector<int> got;
    // Leaves out a barline whose box begins at or before the staff's left edge; the inserted ones
    // all lie to the right of it.
    for (int off : bars)
      if (GetS16(fresh.At(0, off), 8) > 0) got.push_back(fresh.At(0, off)[24]);
    EXPECT_EQ(got, c.expected);
    // Every staff of the system carries the same numbers.
    StoSeekStaff(fresh.store, 0, 2);
    // Walked by hand because StaffBarlines goes back to staff 0.
    StaffRecordView view(fresh.store, 0);
    std::vector<int> third;
    for (int off = 0; off >= 0; off = view.Next(off))
      if (StoTagIs(view.At(off), kTagBarl) && GetS16(view.At(off), 8) > 0) third.push_back(view.At(off)[24]);
    EXPECT_EQ(third, c.expected);
  }
}

TEST_F(Barlines, EdgeBarlinesOpenAndCloseEverySystem) {
  editor->AddAllEdgeBarlines();
  const std::vector<int> bars = StaffBarlines();
  // ASSERT, because the lines below index both elements.
  ASSERT_EQ(bars.size(), 2u);
  const int u = Unit();
  EXPECT_EQ(Box(At(0, bars[0])).left + GetS16(At(0, bars[0]), 6), 0);
  EXPECT_EQ(Box(At(0, bars[1])).left + GetS16(At(0, bars[1]), 6), 2300 - u);
}

struct Endings : Barlines {
  int notices = 0, asked = 0;
  std::vector<int> switched;
  int answer = 1;
  bool accept = true;
  // The callbacks capture the fixture, so they must not be called after it is gone. The count is
  // filled in even when accept is false, so a cancel shows only in the returned value.
  EndingPrompts Prompts() {
    EndingPrompts p;
    p.askRepeats = [this](int& count) {
      ++asked;
      count = answer;
      return accept;
    };
    p.lastBarlineNotice = [this] { ++notices; };
    p.selectSymbol = [this](int id) { switched.push_back(id); };
    return p;
  }
  // Clicks at half the height of staff 0. In these tests the result is 4 when an ending mark was
  // set, asked for again or deleted, and 0 when nothing happened.
  int Click(int pageX, int paletteId, std::uint32_t mode) {
    settings.editMode = mode;
    Open(0, 0, 0, 0);
    return editor->InsertEndingAt(0, paletteId, {pageX, 140}, Prompts());
  }
  std::uint8_t EndingByte(int at) { return At(0, at)[barl_field::kPlayNibbles]; }
};

// A second click does not take the start away: the mark stays 0x01 and only the pass count goes
// from 2 to 3.
TEST_F(Endings, AStartTwiceKeepsItsFlagsAndAsksAgain) {
  const int at = Insert(700, kBarSingle);
  editor->LayoutBarline(at);
  answer = 2;
  EXPECT_EQ(Click(700, kEndingStartPalette, kModeInsert), 4);
  EXPECT_EQ(EndingByte(at), 0x01);
  EXPECT_EQ(At(0, at)[barl_field::kPlayKind], 2);
  answer = 3;
  EXPECT_EQ(Click(700, kEndingStartPalette, kModeInsert), 4);
  EXPECT_EQ(EndingByte(at), 0x01);
  EXPECT_EQ(At(0, at)[barl_field::kPlayKind], 3);
  EXPECT_EQ(asked, 2);
  // One entry for two clicks: the symbol is switched when the start is first set, not when its
  // count is asked for again.
  EXPECT_EQ(switched, std::vector<int>{kEndingEndPalette});
  // The copies in the other staves follow.
  StoSeekStaff(store, 0, 2);
  const int copy = CObjectFinder(&*editor, 0).FindBarlineByNumber(Get16(At(0, at), 18));
  EXPECT_EQ(At(2, copy)[barl_field::kPlayKind], 3);
}

TEST_F(Endings, RefusalsAndCancelChangeNothing) {
  // Close enough to the right end to be the staff's closing barline, where no ending may start:
  // the notice comes and the question does not.
  const int last = Insert(100 + 2300 - 40, kBarSingle);
  editor->LayoutBarline(last);
  EXPECT_EQ(Click(100 + 2300 - 40, kEndingStartPalette, kModeInsert), 0);
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(EndingByte(last), 0);

  const int at = Insert(900, kBarSingle);
  editor->LayoutBarline(at);
  accept = false;
  EXPECT_EQ(Click(900, kEndingStartPalette, kModeInsert), 0);
  EXPECT_EQ(EndingByte(at), 0);
  EXPECT_TRUE(switched.empty());
  // No barline under the point: nothing.
  EXPECT_EQ(Click(1500, kEndingEndPalette, kModeInsert), 0);
}

// From the palette the ending inserter asks through the askers the program
// installs, and the palette then offers the ending's other end.
TEST_F(Endings, ThePaletteAsksThroughTheInstalledAskers) {
  NotaRegisterAllInserters();
  const EndingPrompts p = Prompts();
  // Only these two callbacks are installed; the change of symbol is therefore read from the
  // palettes and not from switched.
  NotaSetEndingAskers(p.askRepeats, p.lastBarlineNotice);
  const int last = Insert(100 + 2300 - 40, kBarSingle);
  editor->LayoutBarline(last);
  const int at = Insert(700, kBarSingle);
  editor->LayoutBarline(at);
  // The palettes are shared between tests, so they are reset here and again at the end.
  NotaPalettes().Reset();
  NotaPalettes().SetFlagBits(edit_mode::kModeMask, edit_mode::kInsert);
  NotaPalettes().SelectSymbol(kEndingStartPalette);
  Open(0, 0, 0, 0);
  answer = 3;
  Rect click{700, 140, 700, 140};
  editor->ApplyToolAt(kEndingStartPalette, &click, nullptr);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(At(0, at)[barl_field::kPlayKind], 3);
  EXPECT_EQ(NotaPalettes().CurrentSymbol(), kEndingEndPalette);
  Open(0, 0, 0, 0);
  Rect onLast{100 + 2300 - 40, 140, 100 + 2300 - 40, 140};
  editor->ApplyToolAt(kEndingStartPalette, &onLast, nullptr);
  EXPECT_EQ(notices, 1);
  // The installed askers point into this fixture and must be removed before it is destroyed.
  NotaSetEndingAskers(nullptr, nullptr);
  NotaPalettes().Reset();
}

TEST_F(Endings, AClickInTheBracketBandAboveTheStaffFindsTheEndingsBarline) {
  const int at = Insert(600, kBarSingle);
  editor->LayoutBarline(at);
  ASSERT_EQ(Click(600, kEndingStartPalette, kModeInsert), 4);
  Rect staff;
  ASSERT_TRUE(editor->GetStaffRect(0, &staff));
  // Just right of the barline, just above the top line: off the barline itself.
  const Point band{staff.left + Box(At(0, at)).right + 2, staff.top - 2};
  settings.editMode = kModeDeleteGroup;
  Open(0, 0, 0, 0);
  EXPECT_EQ(editor->InsertEndingAt(0, kEndingStartPalette, band, Prompts()), 4);
  EXPECT_EQ(EndingByte(at) & kEndingStartMask, 0);
}

// An ending risen over a high note under it is found from a click on its
// line too, above the band over the staff.
TEST_F(Endings, AClickOnABracketRisenOverHighNotesFindsItsBarline) {
  gdi::RegisterFontFile(QV_MUSIC_FONT_FILE);
  StoSeekStaff(store, 0, 0);
  // Step 142 is six steps above the top line, and x 800 lies between the two barlines, so the
  // bracket has to rise over this note.
  const int chord = qv::test::AddChord(store, 800, 0, {142}, false, 4);
  ASSERT_EQ(editor->LayoutChord(chord, 1, 0), chord);
  const int at = Insert(600, kBarSingle);
  editor->LayoutBarline(at);
  editor->LayoutBarline(Insert(1000, kBarSingle));
  ASSERT_EQ(Click(600, kEndingStartPalette, kModeInsert), 4);
  ASSERT_EQ(Click(1000, kEndingEndPalette, kModeInsert), 4);
  // The height of the risen bracket is taken from the drawn page, so the click lands on the line
  // as it is shown.
  const std::vector<Rect> endings = BoxesOf(DrawPageBoxes(*editor), DrawnKind::kEnding, 0);
  ASSERT_EQ(endings.size(), 2u);
  Rect staff;
  ASSERT_TRUE(editor->GetStaffRect(0, &staff));
  const Point line{staff.left + Box(At(0, at)).right + 2, endings[0].top + 1};
  ASSERT_LT(line.y, staff.top - staff.Height() / 2);  // over the band the bracket starts in
  settings.editMode = kModeDeleteGroup;
  Open(0, 0, 0, 0);
  EXPECT_EQ(editor->InsertEndingAt(0, kEndingStartPalette, line, Prompts()), 4);
  EXPECT_EQ(EndingByte(at) & kEndingStartMask, 0);
}

TEST_F(Endings, DeletingAnEndKeepsTheStart) {
  const int first = Insert(600, kBarSingle), second = Insert(1000, kBarSingle), third = Insert(1400, kBarSingle);
  for (int at : {first, second, third}) editor->LayoutBarline(at);
  ASSERT_EQ(Click(600, kEndingStartPalette, kModeInsert), 4);
  ASSERT_EQ(Click(1000, kEndingEndPalette, kModeInsert), 4);
  ASSERT_EQ(Click(1000, kEndingStartPalette, kModeInsert), 4);
  ASSERT_EQ(Click(1400, kEndingEndPalette, kModeInsert), 4);
  // This barline ends the first ending and starts the second, so both nibbles are set; deleting
  // the end must clear the high one alone.
  EXPECT_EQ(EndingByte(second), 0x22);
  ASSERT_EQ(Click(1000, kEndingEndPalette, kModeDeleteGroup), 4);
  EXPECT_EQ(EndingByte(second) & kEndingEndMask, 0);
  EXPECT_NE(EndingByte(second) & kEndingStartMask, 0);
}

TEST_F(Barlines, RepeatLastMeasureSignIsCentredInItsMeasure) {
  const int a = Insert(500, kBarSingle), b = Insert(900, kBarSingle);
  editor->LayoutBarline(a);
  editor->LayoutBarline(b);
  const Rect16 ba = Box(At(0, a)), bb = Box(At(0, b));
  const int middle = ((ba.left + ba.right) / 2 + (bb.left + bb.right) / 2) / 2;
  settings.editMode = kModeInsert;
  Open(0, 0, 0, 0);
  // The click is near the left barline and away from the middle, so the sign's place cannot come
  // from the click.
  ASSERT_EQ(editor->InsertRepeatWordAt(0, 16473, {520, 140}), 3);
  StaffRecordView view(store, 0);
  int found = 0;
  for (int off = 0; off >= 0; off = view.Next(off))
    if (StoTagIs(view.At(off), kTagRepe)) {
      const Rect16 r = Box(view.At(off));
      EXPECT_NEAR((r.left + r.right) / 2, middle, 1);
      ++found;
    }
  EXPECT_EQ(found, 1);
}

}  // namespace
}  // namespace qv::notation::test
