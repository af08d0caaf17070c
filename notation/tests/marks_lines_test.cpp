#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "notation/edit/chord_mover.h"
#include "notation/edit/palette_dispatch.h"
#include "notation/metrics/clef_tables.h"
#include "notation/metrics/palette_ids.h"
#include "notation/metrics/palette_set.h"
#include "notation/palette/inserter_registry.h"
#include "notation/tests/controller_mocks.h"
#include "notation/tests/marks_lines_fixture.h"
#include "notation/tests/notation_fixture.h"
#include "score/objects/staff_layout.h"
#include "score/objects/symbol_catalog.h"
#include "score/store/blocks.h"
#include "score/store/history.h"
#include "score/store/measures.h"
#include "score/store/record_fields.h"

namespace qv::notation::test {
namespace {

using namespace marks;

TEST_F(Marks, TechniqueMarksStoreTheirSubtypeAndDrawTheirGlyph) {
  struct Case {
    int id;
    bool letters;
    int subtype, glyph;
  };
  const Case cases[] = {{kPedal, false, 1, 115}, {kPedalRelease, false, 0, 116}, {kDownBow, false, 0, 121},
                        {kUpBow, false, 1, 122}, {kRehearsal3, false, 3, 107},   {kRehearsal3, true, 3, 131}};
  for (const Case& c : cases) {
    Fresh f;
    f.settings.editMode = kModeInsert;
    f.settings.rehearsalLetters = c.letters;
    ASSERT_EQ(f.editor->InsertTechniqueMark(c.id, f.Tool(600, -60, 600, -60)), 1) << c.id;
    const SymbolGroupEntry* e =
        TechniqueMarkCatalog().GetEntry(TechniqueMarkCatalog().FindById(static_cast<std::uint16_t>(c.id)));
    const int off = f.FindTag(e->tag);
    ASSERT_GE(off, 0);
    EXPECT_EQ(f.Rec(off)[kSubtype], c.subtype) << c.id;
    // Sized to its glyph from the click.
    const StaffMetrics m = f.Metrics();
    const gdi::Size size = GlyphMetrics(&m).GetGlyphSize(e->glyph);
    EXPECT_EQ(f.BoxAt(off).left, 600);
    EXPECT_EQ(f.BoxAt(off).top, -60);
    EXPECT_EQ(f.BoxAt(off).right - f.BoxAt(off).left, size.cx) << c.id;
    gdi::RecordingDC dc(2550, 600);
    EXPECT_EQ(f.editor->DrawTechniqueMark(0, dc, off, m), 1);
    EXPECT_EQ(TextsOf(dc), std::vector<std::string>{f.GlyphText(c.glyph)}) << c.id << " letters " << c.letters;
  }
}

TEST_F(Marks, TechniqueMarkChangeStaysInItsKindAndUnknownSubtypesAreNotDrawn) {
  Record();
  settings.editMode = kModeInsert;
  ASSERT_EQ(editor->InsertTechniqueMark(kPedal, Tool(600, 100, 600, 100)), 1);
  const int off = FindTag(kTagPedl);
  const Rect16 b = BoxAt(off);
  const Rect at = Tool(b.left + 1, b.top + 1, b.left + 1, b.top + 1);
  // Nothing of the kind there: no change and no history.
  settings.editMode = kModeChange;
  const auto before = StaffBytes();
  const int history = StoHistoryLength(header.get());
  EXPECT_EQ(editor->InsertTechniqueMark(kDownBow, at), 0);
  EXPECT_EQ(editor->InsertTechniqueMark(kPedalRelease, Tool(1500, 0, 1500, 0)), 0);
  EXPECT_EQ(StaffBytes(), before);
  EXPECT_EQ(StoHistoryLength(header.get()), history);
  // The pedal mark becomes the release mark.
  EXPECT_EQ(editor->InsertTechniqueMark(kPedalRelease, at), 1);
  EXPECT_EQ(Rec(off)[kSubtype], 0);
  // A subtype the catalogue does not know draws nothing.
  Rec(off)[kSubtype] = 5;
  gdi::RecordingDC dc(2550, 600);
  EXPECT_EQ(editor->DrawTechniqueMark(0, dc, off, Metrics()), 0);
  EXPECT_TRUE(TextsOf(dc).empty());
  settings.editMode = kModeDeleteGroup;
  EXPECT_EQ(editor->InsertTechniqueMark(kPedalRelease, at), 2);
  EXPECT_EQ(CountTag(kTagPedl), 0);
}

TEST_F(Marks, LineMarksTakeTheirBandFromTheDragAndTheirValuesFromTheSettings) {
  struct Case {
    int id;
    RecordTag tag, end;
    bool down;
    int kind, start, finish;
  };
  const Case cases[] = {
      {kOttavaAlto, kTagAll8, kTagAll8End, true, 4096, 0, 0},  {kOttavaBasso, kTagAll8, kTagAll8End, false, 8192, 0, 0},
      {kRit, kTagRitt, kTagRittEnd, true, 16, 100, 35},        {kAccel, kTagAcct, kTagAcctEnd, true, 4, 100, 150},
      {kDecel, kTagAcct, kTagAcctEnd, false, 8, 100, 35},      {kCrescWord, kTagCres, kTagCresEnd, true, 1, 50, 105},
      {kDecrescWord, kTagCres, kTagCresEnd, true, 2, 105, 50},
  };
  for (const Case& c : cases) {
    Fresh f;
    f.Record();
    f.settings.editMode = kModeInsert;
    const Rect tool = c.down ? f.Tool(300, 10, 700, 40) : f.Tool(300, 40, 700, 10);
    ASSERT_EQ(f.editor->InsertLineMark(c.id, tool), 2) << c.id;
    const int start = f.FindTag(c.tag), end = f.FindTag(c.end);
    ASSERT_GE(start, 0);
    ASSERT_GT(end, start);
    const Rect16 b = f.BoxAt(start);
    EXPECT_EQ(b.top, (c.down ? -5 : 7) * kSpace) << c.id;
    EXPECT_EQ(b.bottom, (c.down ? -3 : 9) * kSpace) << c.id;
    EXPECT_EQ(b.right - b.left, 400);
    EXPECT_EQ(Get16(f.Rec(start), kKind), c.kind);
    EXPECT_EQ(Get16(f.Rec(end), kEndKind), c.kind);
    EXPECT_EQ(Get16(f.Rec(end), kEndWidth), 400);
    EXPECT_EQ(Get16(f.Rec(start), kStartValue), c.start) << c.id;
    EXPECT_EQ(Get16(f.Rec(end), kEndValue), c.finish) << c.id;
    // A second one where one lies: nothing, and no history.
    const int history = StoHistoryLength(f.header.get());
    const Rect again = f.Tool(b.left + 5, b.top + 5, b.left + 200, b.top + 6);
    EXPECT_EQ(f.editor->InsertLineMark(c.id, again), 0);
    EXPECT_EQ(StoHistoryLength(f.header.get()), history);
    f.settings.editMode = kModeDeleteGroup;
    EXPECT_EQ(f.editor->InsertLineMark(c.id, again), 2);
    EXPECT_EQ(f.CountTag(c.tag) + f.CountTag(c.end), 0);
  }
}

// A crescendo word moves the velocity controllers to it even where one
// already lies and nothing is inserted; a rit. leaves them alone.
TEST_F(Marks, CrescendoWordsMoveTheVelocityControllers) {
  ObjSetScoreControllersFactory(&MakeControllers);
  editor.reset();
  editor.emplace(header.get(), store, &settings);
  ObjSetScoreControllersFactory(nullptr);
  ControllerMode services;
  services.mode = kControllersFollowVelocity;
  ObjSetServices(&services);
  Open(0, 0, 0, 0);
  settings.editMode = kModeInsert;
  struct Case {
    int id, x, result;
    std::size_t shown;
  } cases[] = {{kCrescWord, 300, 2, 1}, {kCrescWord, 305, 0, 1}, {kRit, 900, 2, 0}};
  for (const Case& c : cases) {
    g_shownPositions.clear();
    EXPECT_EQ(editor->InsertLineMark(c.id, Tool(c.x, -80, c.x + 300, -70)), c.result) << c.id;
    EXPECT_EQ(g_shownPositions.size(), c.shown) << c.id << " " << c.x;
  }
  ObjSetServices(nullptr);
}

// Treble and bass staves of two parts joined by a brace into a grand staff,
// chords in both and a pedal under the bass, put in from the palette. With
// QV_WRITE_PEDAL_SAMPLE set the score is written there (how
// tests/data/pedal_grand_staff.enf was made).
TEST_F(Marks, PedalUnderATwoPartGrandStaff) {
  StoSeekStaff(store, 0, 1);
  ASSERT_GE(StoInsertClef(store, Point16{120, 280}, qv::notation::kClefBass), 0);
  StoSeekStaff(store, 0, 0);
  ASSERT_GE(StoInsertClef(store, Point16{120, 120}, qv::notation::kClefTreble), 0);
  // Two measures of two halves each.
  ASSERT_GE(StoInsertSystemBarline(store, Point16{1100, 120}, kBarSingle), 0);
  for (int x : {400, 750, 1350, 1700}) {
    StoSeekStaff(store, 0, 0);
    ASSERT_GE(qv::test::AddChord(store, x, 0, {130, 134}, false, 3), 0);
    StoSeekStaff(store, 0, 1);
    ASSERT_GE(qv::test::AddChord(store, x, 0, {126}, false, 3), 0);
  }
  LayOutStaves({0, 1});
  Open(0, 0, 0, -1);
  std::uint8_t* l = StoFindStaffLayout(store, 0);
  ASSERT_NE(l, nullptr);
  std::uint8_t* upper = StaffLayout::Entry(l, 0);
  std::uint8_t* lower = StaffLayout::Entry(l, 1);
  Set16(upper, layout::kEntryWord, Get16(upper, layout::kEntryWord) | group::kBrace | group::kBraceTop);
  Set16(lower, layout::kEntryWord, Get16(lower, layout::kEntryWord) | group::kBrace | group::kBraceBottom);
  Open(0, 0, 0, 1);
  Rect bass;
  ASSERT_TRUE(editor->GetStaffRect(0, &bass));
  settings.editMode = kModeInsert;
  for (const auto& [id, x] : {std::pair{kPedal, 380}, std::pair{kPedalRelease, 1900}})
    ASSERT_EQ(editor->InsertTechniqueMark(id, {bass.left + x, bass.bottom + 60, bass.left + x, bass.bottom + 60}), 1);
  EXPECT_EQ(CountTag(kTagPedl), 2);
  WriteSampleIfAsked("QV_WRITE_PEDAL_SAMPLE");
}

TEST_F(Marks, DashedLinesOfLineMarks) {
  struct Case {
    int id;
    bool printing;
    std::uint32_t mode;
    bool line;
  };
  const Case cases[] = {
      {kOttavaAlto, false, 0, true},
      {kOttavaAlto, true, 0, true},
      {kRit, false, 0, false},
      {kRit, true, kModeHiddenSymbols, false},
      {kRit, false, kModeEditShape, true},
      {kCrescWord, false, kModeHiddenSymbols, true},
  };
  for (const Case& c : cases) {
    Fresh f;
    f.settings.editMode = kModeInsert;
    ASSERT_EQ(f.editor->InsertLineMark(c.id, f.Tool(300, 10, 900, 40)), 2);
    const SymbolGroupEntry* e =
        LineMarkCatalog().GetEntry(LineMarkCatalog().FindById(static_cast<std::uint16_t>(c.id)));
    const int start = f.FindTag(e->tag);
    f.settings.editMode = c.mode;
    gdi::RecordingDC dc(2550, 600);
    dc.SetPrinting(c.printing);
    EXPECT_EQ(f.editor->DrawLineMark(0, dc, start, f.Metrics()), 1);
    EXPECT_EQ(TextsOf(dc).size(), 1u) << c.id;  // the word always
    EXPECT_EQ(Count(dc, "LineTo"), c.line ? 2 : 0) << c.id << " printing " << c.printing;
    if (c.line) {
      // The ottava line prints at the staff lines' weight; guides are hairlines.
      const int weight = e->tag == kTagAll8 ? std::max(1, f.Metrics().deviceUnit) : 0;
      EXPECT_EQ(Count(dc, "SelectPen(1," + std::to_string(weight) + ","), 1) << c.id;
      // An ottava's end hook turns down to the staff a space long.
      std::vector<int> ys;
      for (const std::string& call : dc.Calls()) {
        int x = 0, y = 0;
        if (std::sscanf(call.c_str(), "LineTo(%d,%d)", &x, &y) == 2) ys.push_back(y);
      }
      ASSERT_EQ(ys.size(), 2u);
      if (e->tag == kTagAll8) {
        EXPECT_EQ(ys[1] - ys[0], f.Metrics().deviceSpacing);
      }
    }
  }
  // A mark the word fills has no line; a lone start is not drawn.
  settings.editMode = kModeInsert;
  ASSERT_EQ(editor->InsertLineMark(kOttavaAlto, Tool(300, 10, 320, 40)), 2);
  const int start = FindTag(kTagAll8);
  gdi::RecordingDC shortDc(2550, 600);
  EXPECT_EQ(editor->DrawLineMark(0, shortDc, start, Metrics()), 1);
  EXPECT_EQ(Count(shortDc, "LineTo"), 0);
  kTagTril.WriteTo(Rec(FindTag(kTagAll8End)));  // the end gone
  gdi::RecordingDC lone(2550, 600);
  EXPECT_EQ(editor->DrawLineMark(0, lone, start, Metrics()), 0);
  EXPECT_TRUE(TextsOf(lone).empty());
}

TEST_F(Marks, PedalLinesChangeWhereOneStartsAndDrawByStyle) {
  settings.editMode = kModeInsert;
  ASSERT_EQ(editor->InsertPedalLine(palette::kPedalLineA, Tool(300, 120, 900, 150)), 2);
  const int start = FindTag(kTagPedd);
  ASSERT_GE(start, 0);
  EXPECT_EQ(Rec(start)[kPedalStyle], 16);
  // Inserting again at its start changes its kind.
  const Rect16 b = BoxAt(start);
  ASSERT_EQ(editor->InsertPedalLine(palette::kPedalLineB, Tool(b.left + 2, b.top + 2, b.left + 300, b.top + 20)), 2);
  EXPECT_EQ(CountTag(kTagPedd), 1);
  EXPECT_EQ(Rec(FindTag(kTagPedd))[kPedalStyle], 32);
  EXPECT_EQ(Rec(FindTag(kTagPeddEnd))[14], 32);
  struct Case {
    int style, result, lines;
  };
  // Notched: down, along (no notch with two parts), up; slanted: down, across, down.
  for (const Case& c : {Case{16, 1, 3}, Case{32, 1, 3}, Case{0, 0, 0}, Case{48, 0, 0}}) {
    Rec(FindTag(kTagPedd))[kPedalStyle] = static_cast<std::uint8_t>(c.style);
    gdi::RecordingDC dc(2550, 600);
    EXPECT_EQ(editor->DrawPedalLine(0, dc, FindTag(kTagPedd), Metrics()), c.result) << c.style;
    EXPECT_EQ(Count(dc, "LineTo"), c.lines) << c.style;
  }
  settings.editMode = kModeDeleteGroup;
  EXPECT_EQ(editor->InsertPedalLine(palette::kPedalLineA, Tool(b.left + 2, b.top + 2, b.left + 2, b.top + 2)), 2);
  EXPECT_EQ(CountTag(kTagPedd) + CountTag(kTagPeddEnd), 0);
}

// A pedal line prints at the staff lines' weight, three pixels at 300 dots
// per inch, not as a hairline.
TEST_F(Marks, PedalLinesTakeTheStaffLinesWeight) {
  settings.editMode = kModeInsert;
  ASSERT_EQ(editor->InsertPedalLine(palette::kPedalLineA, Tool(300, 120, 900, 150)), 2);
  settings.editMode = 0;
  const ScaleFactor scale(300, 300);
  const StaffMetrics m = Metrics(&scale);
  ASSERT_EQ(m.deviceUnit, 3);
  gdi::RecordingDC dc(2550, 3300);
  EXPECT_EQ(editor->DrawPedalLine(0, dc, FindTag(kTagPedd), m), 1);
  EXPECT_EQ(Count(dc, "SelectPen(0,3,"), 1);
}

TEST_F(Marks, PedalChangePointsAreAddedMovedAndDeletedAndEachStepUndoes) {
  NotaRegisterAllInserters();
  Record();
  std::vector<std::vector<std::vector<std::uint8_t>>> states{UsedBlocks()};
  const auto act = [&](std::uint32_t mode, int id, const Rect& tool) {
    NotaPalettes().SetFlagBits(edit_mode::kModeMask, mode);
    Rect drag = tool;
    int result = -1;
    editor->ApplyToolAndInvalidate(id, &drag, nullptr, &result);
    return result;
  };
  const auto offsets = [&] {
    std::vector<int> out;
    const std::vector<int> parts = StoSpanParts(store, 0, FindTag(kTagPedd));
    for (std::size_t n = 1; n < parts.size(); ++n) out.push_back(Get16(Rec(parts[n]), span_field::kPartOffset));
    return out;
  };
  const auto notchLines = [&] {
    gdi::RecordingDC dc(2550, 600);
    editor->DrawPedalLine(0, dc, FindTag(kTagPedd), Metrics());
    return Count(dc, "LineTo");
  };
  using edit_mode::kDeleteGroup;
  using edit_mode::kInsert;
  ASSERT_EQ(act(kInsert, palette::kPedalLineA, Tool(300, 120, 900, 150)), 2);
  states.push_back(UsedBlocks());
  const int left = BoxAt(FindTag(kTagPedd)).left;
  // The notched kind pressed inside the line adds change points, in order.
  for (int x : {700, 500}) {
    ASSERT_EQ(act(kInsert, palette::kPedalLineA, Tool(x, 140, x, 140)), 2) << x;
    states.push_back(UsedBlocks());
  }
  EXPECT_EQ(offsets(), (std::vector<int>{500 - left, 700 - left, 900 - left}));
  EXPECT_EQ(Get16(Rec(FindTag(kTagPedd)), span_field::kPartCount), 4);
  EXPECT_EQ(notchLines(), 3 + 2 * 3);  // down, a notch of three strokes at each point, along, up
  // Refused: on the line's start, on a point; nothing changes, no step.
  for (int x : {left + 5, 505}) EXPECT_EQ(act(kInsert, palette::kPedalLineA, Tool(x, 140, x, 140)), 0) << x;
  EXPECT_EQ(UsedBlocks(), states.back());

  // Edit Shape: a press on a notch grabs that point; the drop files it.
  NotaPalettes().SetFlagBits(edit_mode::kModeMask, edit_mode::kEditShape);
  const StaffMetrics m = Metrics();
  Rect r;
  editor->m_dragState = 1;
  ASSERT_EQ(editor->GrabObjectAt(m.pageX + 500, m.pageY + 145, &r, nullptr), 1);
  EXPECT_EQ(editor->m_grabbedHandle, 1);
  EXPECT_EQ(editor->m_dragState, 3);
  EXPECT_EQ(editor->TrackDrag(m.pageX + 560, m.pageY + 145, &r, m, nullptr), 1);
  EXPECT_EQ(editor->DropGrabbedObject(&r, false, nullptr), 1);
  states.push_back(UsedBlocks());
  EXPECT_EQ(offsets(), (std::vector<int>{560 - left, 700 - left, 900 - left}));
  EXPECT_EQ(qv::test::ScoreProblem(store), "");

  // Delete by Group on a notch takes the point; elsewhere the whole line.
  ASSERT_EQ(act(kDeleteGroup, palette::kPedalLineA, Tool(702, 140, 702, 140)), 2);
  states.push_back(UsedBlocks());
  EXPECT_EQ(offsets(), (std::vector<int>{560 - left, 900 - left}));
  EXPECT_EQ(Get16(Rec(FindTag(kTagPedd)), span_field::kPartCount), 3);
  ASSERT_EQ(act(kDeleteGroup, palette::kPedalLineA, Tool(400, 125, 400, 125)), 2);
  EXPECT_EQ(CountTag(kTagPedd) + CountTag(kTagPeddEnd), 0);  // no part outlives its line
  EXPECT_EQ(qv::test::ScoreProblem(store), "");

  // Each undo gives back the staff as it was before that step, byte for byte.
  for (std::size_t step = states.size(); step-- > 0;) {
    ASSERT_TRUE(StoCanUndo(header.get())) << step;
    ScoreStore* field = StoGetCurrentStore(header.get());
    ASSERT_NE(StoUndo(header.get(), &field), 0);
    store = StoGetCurrentStore(header.get());
    editor->SetStore(store);
    Open(0, 0, 0, 0);
    EXPECT_EQ(UsedBlocks(), states[step]) << step;
    if (step == 0) break;
  }
  EXPECT_FALSE(StoCanUndo(header.get()));
  NotaPalettes().Reset();
}

TEST_F(Marks, ASlantedLineHasNoChangePointsAndAReshapedLineKeepsItsOwn) {
  settings.editMode = kModeInsert;
  ASSERT_EQ(editor->InsertPedalLine(palette::kPedalLineA, Tool(300, 120, 900, 150)), 2);
  const int left = BoxAt(FindTag(kTagPedd)).left;
  for (int x : {500, 800}) ASSERT_EQ(editor->InsertPedalLine(palette::kPedalLineA, Tool(x, 140, x, 140)), 2);
  // Moved and shortened: the points keep their distance from the left edge;
  // the one past the new end goes.
  editor->m_grabbedRecord = FindTag(kTagPedd);
  settings.editMode = kModeEditShape;
  ASSERT_EQ(editor->InsertPedalLine(palette::kPedalLineA, Tool(400, 120, 800, 150)), 3);
  editor->m_grabbedRecord = -1;
  std::vector<int> offsets;
  for (int off : StoSpanParts(store, 0, FindTag(kTagPedd))) offsets.push_back(GetS16(Rec(off), 8));
  EXPECT_EQ(offsets, (std::vector<int>{left + 100, 500 - left, 400}));
  EXPECT_EQ(qv::test::ScoreProblem(store), "");
  // The same kind again at its start changes nothing; the slanted kind drops the points.
  settings.editMode = kModeChange;
  EXPECT_EQ(editor->InsertPedalLine(palette::kPedalLineA, Tool(405, 125, 405, 125)), 0);
  ASSERT_EQ(editor->InsertPedalLine(palette::kPedalLineB, Tool(405, 125, 405, 125)), 2);
  EXPECT_EQ(CountTag(kTagPeddEnd), 1);
  EXPECT_EQ(Rec(FindTag(kTagPeddEnd))[14], 32);
  settings.editMode = kModeInsert;
  EXPECT_EQ(editor->InsertPedalLine(palette::kPedalLineB, Tool(600, 140, 600, 140)), 0);
  EXPECT_EQ(CountTag(kTagPeddEnd), 1);
}

// A band over a pedal line takes its change points and its end along, so
// that a cut or a move carries the whole line; asked to leave spanners, the
// band takes the start alone.
TEST_F(Marks, BandSelectionMarksAPedalLinesParts) {
  settings.editMode = kModeInsert;
  ASSERT_EQ(editor->InsertPedalLine(palette::kPedalLineA, Tool(300, 120, 900, 150)), 2);
  for (int x : {500, 800}) ASSERT_EQ(editor->InsertPedalLine(palette::kPedalLineA, Tool(x, 140, x, 140)), 2);
  const std::vector<int> parts = StoSpanParts(store, 0, FindTag(kTagPedd));
  ASSERT_EQ(parts.size(), 4u);
  for (bool leave : {false, true}) {
    SCOPED_TRACE(leave);
    Rect band = Tool(310, 125, 320, 130);
    EXPECT_EQ(editor->SelectRecordsInRect(0, band, leave, 4), 2);
    for (std::size_t i = 0; i < parts.size(); ++i)
      EXPECT_EQ((Rec(parts[i])[record_field::kFlags] & record_field::kFlagSelected) != 0, i == 0 || !leave) << i;
    Rect repaint;
    editor->TakeInvalidRect(0, &repaint);
    for (int part : parts) EXPECT_FALSE(Rec(part)[record_field::kFlags] & record_field::kFlagSelected);
  }
}

TEST_F(Marks, DeleteAnyTakesAPedalLineWithAllItsChangePoints) {
  settings.editMode = kModeInsert;
  ASSERT_EQ(editor->InsertPedalLine(palette::kPedalLineA, Tool(300, 120, 900, 150)), 2);
  for (int x : {450, 600, 750}) ASSERT_EQ(editor->InsertPedalLine(palette::kPedalLineA, Tool(x, 140, x, 140)), 2);
  ASSERT_EQ(CountTag(kTagPeddEnd), 4);
  const Point at = Page(600, 145);  // on a change point
  EXPECT_EQ(editor->DeleteObjectAt(at.x, at.y), 2);
  EXPECT_EQ(CountTag(kTagPedd) + CountTag(kTagPeddEnd), 0);
  EXPECT_EQ(qv::test::ScoreProblem(store), "");
}

TEST_F(Marks, PaletteDragsEnterEveryFamilyAndUndoRestoresTheStaff) {
  NotaRegisterAllInserters();
  AddChord({600, {128, 132}});  // a chord: an arpeggio spreads it
  LayOutStaves({0});
  Record();
  const auto blocks = UsedBlocks();
  NotaPalettes().SetFlagBits(edit_mode::kModeMask, edit_mode::kInsert);
  struct Case {
    int id;
    Rect drag;
    RecordTag tag;
  };
  const Case cases[] = {
      {kRehearsal3, Tool(560, -50, 560, -50), kTagFing},
      {kOttavaAlto, Tool(300, 10, 900, 30), kTagAll8},
      {palette::kPedalLineA, Tool(300, 130, 900, 150), kTagPedd},
      {palette::kArpeggio, Tool(560, 0, 610, 80), kTagArpg},
  };
  for (const Case& c : cases) {
    Rect drag = c.drag;
    int result = -1;
    editor->ApplyToolAndInvalidate(c.id, &drag, nullptr, &result);
    EXPECT_GT(result, 0) << c.id;
    EXPECT_EQ(CountTag(c.tag), 1) << c.id;
  }
  UndoAll();
  EXPECT_EQ(UsedBlocks(), blocks);
  NotaPalettes().Reset();
}

}  // namespace
}  // namespace qv::notation::test
