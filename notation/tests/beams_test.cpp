#include <gtest/gtest.h>

#include <functional>

#include "notation/draw/beam_drawing.h"
#include "notation/layout/beam_group.h"
#include "notation/layout/beam_layout.h"
#include "notation/layout/layout_context.h"
#include "notation/metrics/chord_glyphs.h"
#include "notation/metrics/measure_check.h"
#include "notation/tests/beams_fixture.h"
#include "notation/tests/notation_fixture.h"
#include "platform/gdi/music_font_selector.h"
#include "score/objects/glissando.h"

namespace qv::notation::test {
namespace {

using namespace beams;

TEST(BeamCount, ByValueCode) {
  struct Case {
    int code, lines;
  } cases[] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 1}, {6, 2}, {7, 3}, {8, 4}, {9, 5}, {10, 6}, {11, 0}, {0x85, 0}};
  for (auto c : cases) {
    std::uint8_t stem[field::kStemSize] = {'s', 't', 'e', 'm', field::kStemSize};
    stem[field::kStemValue] = static_cast<std::uint8_t>(c.code);
    EXPECT_EQ(NotaBeamCount(stem), c.lines) << c.code;
  }
}

TEST(BeamSizes, LinesStemsAndStacks) {
  // Grace notes on a staff 400 high: three lines make a stack of 116.
  const BeamSizes grace = BeamSizes::ForHeight(400, true);
  EXPECT_EQ(grace.stem, 180);
  EXPECT_EQ(grace.thickness, 28);
  EXPECT_EQ(grace.gap, 16);
  EXPECT_EQ(grace.Depth(3), 116);
  EXPECT_EQ(grace.Depth(0), 0);
  // H 80: L 72, T 10, G 6. Two lines fit into the normal length; more
  // lengthen the stem by a line and a gap each.
  const BeamSizes s = BeamSizes::ForHeight(80, false);
  struct Case {
    int lines, outer, inner;
  } cases[] = {{1, 72, 62}, {2, 72, 46}, {3, 88, 46}, {4, 104, 46}};
  for (auto c : cases) {
    EXPECT_EQ(s.Outer(c.lines), c.outer) << c.lines;
    EXPECT_EQ(s.Inner(c.lines), c.inner) << c.lines;
    // The inner line lies a whole stack inside the outer end.
    EXPECT_EQ(s.Outer(c.lines) - s.Inner(c.lines), s.Depth(c.lines)) << c.lines;
  }
}

TEST(StemDirection, StaffPositionAndChoice) {
  struct Position {
    int height, dy, position;
  } positions[] = {{80, 80, 128}, {80, 40, 132}, {80, 0, 136}, {80, 35, 133},
                   {80, 85, 127}, {80, 45, 132}, {4, 0, 132}};  // a tiny staff still counts a step of 1
  for (auto p : positions) EXPECT_EQ(NotaStaffPosition(p.height, p.dy), p.position) << p.dy;

  StaffMetrics m;
  m.pageHeight = 80;
  struct Choice {
    int y;
    bool button, toggle, nominal;
    int down;
  } choices[] = {
      {40, false, false, false, 1},                               // the middle line: down
      {40, true, false, false, 0},                                // the right button turns it up
      {40, true, true, false, 1},                                 // and the Flip Stem toggle back
      {55, false, false, false, 0},                               // below the middle line: up
      {55, false, true, false, 1},  {40, false, false, true, 0},  // nominal size: only the button counts
      {40, false, true, true, 0},   {70, true, false, true, 1},
  };
  for (auto c : choices) {
    m.nominalSize = c.nominal;
    EXPECT_EQ(NotaChooseStemDown(m, c.y, c.button, c.toggle), c.down)
        << c.y << " button " << c.button << " toggle " << c.toggle << " nominal " << c.nominal;
  }
}

TEST_F(Beams, PrimitivesRefuseWhatCannotBeBeamed) {
  const int vrte = AddChord({400, {132}, 4});
  const int quarter = Stem(vrte);
  const std::vector<std::uint8_t> before(Rec(vrte), Rec(vrte) + 24 + 36 + 18);
  EXPECT_EQ(editor->StartBeamAtStem(quarter, 0x0F, kUp), 0);
  EXPECT_EQ(editor->AttachBeamToStem(quarter, 0xFF, kUp), 0);
  EXPECT_EQ(editor->ChangeStemBeam(quarter, 0xFF, kUp), 0);
  EXPECT_EQ(editor->DetachBeamFromStem(quarter), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(Rec(vrte), Rec(vrte) + 24 + 36 + 18), before);
  // No stem at the offset: nothing.
  EXPECT_EQ(editor->AttachBeamToStem(vrte, 0xFF, kUp), 0);
  EXPECT_EQ(editor->StartBeamAtStem(-5, 0x0F, kUp), 0);
}

TEST_F(Beams, StartingAttachingChangingAndDetaching) {
  const int eighth = Stem(AddChord({400, {130}, 5}));
  // Start: a 24-byte record after the stem, its box the stem's widened by 50
  // and cut to the quarter at the stem's end.
  Rec(eighth)[field::kStemBeams] = 0xF0;  // beams only to the left so far
  EXPECT_EQ(editor->StartBeamAtStem(eighth, 0x0F, kUp), 24);
  EXPECT_EQ(Rec(eighth)[field::kStemBeams], 0x0F);
  EXPECT_EQ(Rec(eighth)[field::kStemFlags] & 0x0F, field::kStemBeamed | kUp);
  ASSERT_TRUE(StoTagIs(After(eighth), kTagBeam));
  EXPECT_EQ(After(eighth)[field::kBeamStems], 1);
  const Rect16 stem = Box(eighth);
  EXPECT_EQ(Box(eighth + 36), (Rect16{stem.left, stem.top, static_cast<std::int16_t>(stem.right + 50),
                                      static_cast<std::int16_t>(stem.top + (stem.bottom - stem.top) / 4)}));
  // A second right beam is refused.
  EXPECT_EQ(editor->StartBeamAtStem(eighth, 0x0F, kUp), 0);
  // Detach gives back the record's length and flags the stem again.
  Rec(eighth)[field::kStemJoints] = 0xF0;
  EXPECT_EQ(editor->DetachBeamFromStem(eighth), 24);
  EXPECT_FALSE(StoTagIs(After(eighth), kTagBeam));
  EXPECT_EQ(Rec(eighth)[field::kStemFlags] & 0x03, field::kStemFlagged);
  EXPECT_EQ(Rec(eighth)[field::kStemBeams], 0);
  EXPECT_EQ(Rec(eighth)[field::kStemJoints], 0);

  // A sixteenth beamed on both sides: 0x22 and a 12-byte continuation; asked
  // down, it turns down with its heads.
  const int sixteenth = Stem(AddChord({600, {130}, 6}));
  EXPECT_EQ(editor->AttachBeamToStem(sixteenth, 0xFF, kDown), 12);
  EXPECT_EQ(Rec(sixteenth)[field::kStemBeams], 0x22);
  EXPECT_TRUE(StoTagIs(After(sixteenth), kTagBeamCont));
  EXPECT_EQ(Rec(sixteenth)[field::kStemFlags] & (kDown | kUp), kDown);
  EXPECT_EQ(Rec(sixteenth + 36 + 12)[field::kNoteSide] & 0xC0, 0xC0);  // the head's side bits turned too
  // Changing in place keeps a continuation only while a left side is asked.
  EXPECT_EQ(editor->ChangeStemBeam(sixteenth, 0xF0, kDown), 12);
  EXPECT_EQ(Rec(sixteenth)[field::kStemBeams], 0x20);
  EXPECT_EQ(editor->ChangeStemBeam(sixteenth, 0x0F, kDown), 0);
  EXPECT_EQ(Rec(sixteenth)[field::kStemBeams], 0x20);
  EXPECT_EQ(editor->DetachBeamFromStem(sixteenth), 12);
  // Attached to the right only: a start record, kept by a right-side change.
  EXPECT_EQ(editor->AttachBeamToStem(sixteenth, 0x0F, kDown), 24);
  EXPECT_EQ(Rec(sixteenth)[field::kStemBeams], 0x02);
  EXPECT_EQ(editor->ChangeStemBeam(sixteenth, 0x0F, kUp), 24);
  EXPECT_EQ(Rec(sixteenth)[field::kStemFlags] & (kDown | kUp), kUp);
  EXPECT_EQ(editor->ChangeStemBeam(sixteenth, 0xFF, kUp), 0);
}

TEST_F(Beams, StemDurations) {
  struct Case {
    const char* name;
    int code, dots, notes;
    std::uint8_t tupletCount, tupletBase;
    int measureNum, measureDen;
    std::uint32_t num, den;
  } cases[] = {
      {"dotted eighth in a triplet", 5, 1, 1, 3, 2, 4, 4, 6, 48},
      {"whole rest fills 3/4", 2, 0, 0, 0, 0, 3, 4, 3, 4},
      {"whole note", 2, 0, 1, 0, 0, 3, 4, 1, 1},
      {"breve", 1, 0, 1, 0, 0, 4, 4, 2, 1},
      {"double-dotted quarter", 4, 2, 1, 0, 0, 4, 4, 7, 16},
      {"three measures' rest in 3/4", 0x83, 0, 0, 0, 0, 3, 4, 9, 4},
      {"damaged ratio counts as none", 6, 0, 1, 0, 2, 4, 4, 1, 16},
      // Past the table (1/256 is code 10) a value counts as the shortest.
      {"a value byte past the shortest value", 0x4F, 0, 1, 0, 0, 4, 4, 1, 256},
  };
  int x = 200;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int vrte = c.notes ? AddChord({x += 100, {132}, c.code, c.dots}) : AddRest(x += 100, c.code, {}, c.dots);
    const int stem = Stem(vrte);
    if (c.tupletBase) {
      StoSetCurrentRecord(store, 0, stem + 36);
      std::uint8_t* t = StoInsertRecord(store, 0, 30, StoFindTagType(kTagTupl));
      ASSERT_NE(t, nullptr);
      t[field::kTupletRatio] = c.tupletCount;
      t[field::kTupletRatio + 1] = c.tupletBase;
    }
    const StemDuration f = NotaStemDuration(StaffRecordView(store, 0), stem, {c.measureNum, c.measureDen});
    // The same fraction, reduced or not.
    EXPECT_EQ(f.numerator * c.den, std::int64_t{c.num} * f.denominator);
    EXPECT_GT(f.denominator, 0);
  }
  EXPECT_EQ(NotaStemDuration(StaffRecordView(store, 0), 0, {4, 4}).numerator, 0);  // no stem there
}

TEST_F(Beams, BeamLineFromTheBoxOrTheStoredEnds) {
  const int first = Stem(AddChord({400, {132}, 5}));
  const int second = Stem(AddChord({500, {132}, 5}));
  BeamChords({first - 24, second - 24}, kDown, 7);
  const int beam = first + 36;
  const StaffMetrics m = Metrics();
  struct Case {
    const char* name;
    int direction;
    Rect16 box;
    std::uint8_t lines;
    Rect line;
  } cases[] = {
      // A stem-down stack has its line at the bottom of the box.
      {"down", kDown, {100, 40, 300, 80}, 0x11, {100, 50, 300, 80}},
      {"rising", kDown, {100, 40, 300, 80}, 0x21, {100, 80, 300, 50}},
      {"up", kUp, {100, 40, 300, 80}, 0x12, {100, 40, 300, 54}},
      {"level under 1/1024", kDown, {0, 40, 2048, 51}, 0x01, {0, 51, 2048, 51}},
      {"not quite level", kDown, {0, 40, 1000, 51}, 0x01, {0, 50, 1000, 51}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rec(first)[field::kStemFlags] = static_cast<std::uint8_t>((Rec(first)[field::kStemFlags] & ~0x0C) | c.direction);
    PutRect(Rec(beam), 8, c.box);
    Rec(beam)[field::kBeamLines] = c.lines;
    Rect line;
    EXPECT_EQ(editor->GetBeamLine(0, beam, line, m, 0, false), c.direction);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(RecordWord({Rec(beam), 24}, field::kBeamLeftY), 0);  // not stored
  }
  // Stored, an end at 0 becomes 65535 so the line never reads as automatic.
  Rec(first)[field::kStemFlags] = static_cast<std::uint8_t>((Rec(first)[field::kStemFlags] & ~0x0C) | kUp);
  PutRect(Rec(beam), 8, Rect16{100, 0, 300, 30});
  Rec(beam)[field::kBeamLines] = 0x11;
  Rect line;
  EXPECT_EQ(editor->GetBeamLine(0, beam, line, m, 0, true), kUp);
  EXPECT_EQ(line, (Rect{100, 0, 300, 20}));
  EXPECT_EQ(Get16(Rec(beam), field::kBeamLeftY), 65535);
  EXPECT_EQ(Get16(Rec(beam), field::kBeamRightY), 20);
  // Stored ends win over the box from then on.
  PutRect(Rec(beam), 8, Rect16{100, 200, 300, 300});
  EXPECT_EQ(editor->GetBeamLine(0, beam, line, m, 0, false), kUp);
  EXPECT_EQ(line, (Rect{100, -1, 300, 20}));
  // No beam record at the offset.
  EXPECT_EQ(editor->GetBeamLine(0, first, line, m, 0, false), -1);
}

// A dragged beam line fits the stems to it: an up stem ends where the line
// passes its stem line (its x plus a head's width), the line's left end taken
// a unit in from an up first stem's edge.
TEST_F(Beams, StemsFitADraggedLineFromTheOuterStemLines) {
  const int a = AddChord({400, {132}, 5}), b = AddChord({500, {132}, 5});
  BeamChords({a, b}, kUp, 7);
  LayOut();
  // The beam records moved the second stem along.
  const int first = FindTag(kTagStem, 0), second = FindTag(kTagStem, 1);
  const StaffMetrics m = Metrics();
  const int w = GlyphMetrics(&m).GetGlyphWidth(13, 0), u = m.pageUnit;
  const auto stemLine = [&](int stem) {
    return RecordWord({Rec(stem), field::kStemSize}, field::kValue) + Box(stem).left + w;
  };
  const Rect line{stemLine(first) - u, -100, stemLine(second), -60};
  EXPECT_EQ(editor->FitStemsToBeamLine(first, line), first);
  EXPECT_EQ(Box(first).top, -100);
  EXPECT_EQ(Box(second).top, -60);
}

TEST_F(Beams, SlopeIsHeldToOneInTwoByLengtheningTheShorterStem) {
  // Two eighths down a sixth apart over a short distance.
  const int a = AddChord({400, {131}, 5}), b = AddChord({440, {136}, 5});
  BeamChords({a, b}, kDown, 3);
  LayOut();
  const std::vector<BeamMember> g = Group(Stem(a));
  ASSERT_EQ(g.size(), 2u);
  const StaffMetrics m = Metrics();
  const BeamSizes s = BeamSizes::ForHeight(m.pageHeight, false);
  const Rect16 first = Box(g[0].stem), second = Box(g[1].stem);
  // The lower note keeps the normal length; the higher one grows.
  EXPECT_EQ(first.bottom - m.StepToY(131, 0), s.Outer(1));
  EXPECT_GT(second.bottom - m.StepToY(136, 0), s.Outer(1));
  const int x1 = first.left + RecordWord({Rec(g[0].stem), 36}, field::kValue);
  const int x2 = second.left + RecordWord({Rec(g[1].stem), 36}, field::kValue);
  EXPECT_LE(std::abs(first.bottom - second.bottom) * 2, x2 - x1 + m.pageUnit + 1);
  EXPECT_EQ(Rec(g[0].record)[field::kBeamLines], field::kSlopeUp | 1);
  // The stored line gives back the stems' ends.
  Rect line;
  ASSERT_EQ(editor->GetBeamLine(0, g[0].record, line, m, 0, false), kDown);
  EXPECT_EQ(line.top, first.bottom);
  EXPECT_NEAR(BeamLineY(line, x2), second.bottom, 1);
  // The chords' boxes take the stems in.
  EXPECT_GE(Box(a).bottom, first.bottom);
  // Any stem of the group gives the tuplet layout the same line and slope.
  Rect groupLine;
  EXPECT_EQ(GetGroupBeamLine(NotaLayoutContext(*editor, 0), g[1].stem, groupLine, m), field::kSlopeUp);
  EXPECT_EQ(groupLine, line);
  Rec(g[1].stem)[field::kStemFlags] &= static_cast<std::uint8_t>(~field::kStemBeamed);
  EXPECT_EQ(GetGroupBeamLine(NotaLayoutContext(*editor, 0), g[1].stem, groupLine, m), -1);
}

// A group laid on its outer stems' present ends (a recognised page's beam)
// keeps that line as its stored one while every stem keeps room for its
// lines; a line through the heads is laid out afresh.
TEST_F(Beams, LineThroughTheOuterStemEndsIsKeptOnlyWhileItClearsTheHeads) {
  const std::vector<BeamMember> g = DownGroupOfThree(133, 5);
  ASSERT_EQ(g.size(), 3u);
  const StaffMetrics m = Metrics();
  const BeamSizes s = BeamSizes::ForHeight(m.pageHeight, false);
  const int automatic = m.StepToY(133, 0) + s.Outer(1);
  const auto setEnd = [&](int stem, int y) {
    Rect16 box = Box(stem);
    box.bottom = static_cast<std::int16_t>(y);
    PutRect(Rec(stem), record_field::kBox, box);
  };
  setEnd(g[0].stem, automatic + 10);
  setEnd(g[2].stem, automatic + 30);
  ASSERT_EQ(editor->LayoutBeamGroup(g[0].stem, kBeamOnStemEnds, 0), g[0].stem);
  EXPECT_NEAR(Box(g[0].stem).bottom, automatic + 10, 1);
  EXPECT_NEAR(Box(g[1].stem).bottom, automatic + 20, 1);
  EXPECT_NEAR(Box(g[2].stem).bottom, automatic + 30, 1);
  const std::uint8_t* beam = Rec(g[0].record);
  EXPECT_EQ(beam[field::kBeamLines], field::kSlopeDown | 1);
  EXPECT_NE(Get16(beam, field::kBeamLeftY), 0);
  // Drawn from the stored ends: the line runs through the stems' ends.
  Rect line;
  ASSERT_EQ(editor->GetBeamLine(0, g[0].record, line, m, 0, false), kDown);
  EXPECT_EQ(line.top, static_cast<std::int16_t>(Get16(beam, field::kBeamLeftY)));
  EXPECT_EQ(line.bottom, static_cast<std::int16_t>(Get16(beam, field::kBeamRightY)));
  EXPECT_GE(Box(g[0].record).bottom, line.bottom);

  // An end inside the heads, and a slope steeper than one in two: both are
  // laid out as entered ones, the ends left automatic.
  for (const int firstEnd : {m.StepToY(133, 0) + 2, automatic - 200}) {
    setEnd(g[0].stem, firstEnd);
    setEnd(g[2].stem, automatic);
    ASSERT_EQ(editor->LayoutBeamGroup(g[0].stem, kBeamOnStemEnds, 0), g[0].stem);
    for (const BeamMember& member : g) EXPECT_EQ(Box(member.stem).bottom, automatic) << firstEnd;
    EXPECT_EQ(Get16(Rec(g[0].record), field::kBeamLeftY), 0);
    EXPECT_EQ(Get16(Rec(g[0].record), field::kBeamRightY), 0);
  }
}

// A beam record marked as read from the page gives the recognised group
// its printed line, not the one through its stems' ends; the mark is taken
// by that layout, so a later edit lays the beam out as an entered one.
TEST_F(Beams, PrintedLineOfARecognisedBeamIsKeptOnceThenTheBeamIsLaidOutAsEntered) {
  const std::vector<BeamMember> g = DownGroupOfThree(133, 5);
  ASSERT_EQ(g.size(), 3u);
  const StaffMetrics m = Metrics();
  const int head = m.StepToY(133, 0), automatic = head + BeamSizes::ForHeight(m.pageHeight, false).Outer(1);
  const auto markPrinted = [&](int left, int right) {
    std::uint8_t* beam = Rec(g[0].record);
    beam[field::kBeamLines] |= field::kBeamFromPage;
    Set16(beam, field::kBeamLeftY, left);
    Set16(beam, field::kBeamRightY, right);
  };
  const Rect16 box = Box(g[0].record);
  markPrinted(automatic + 30, automatic + 10);
  ASSERT_EQ(editor->LayoutBeamGroup(g[0].stem, kBeamOnStemEnds, 0), g[0].stem);
  const Rect printed{box.left, automatic + 30, box.right, automatic + 10};
  for (const BeamMember& member : g) {
    const std::uint8_t* stem = Rec(member.stem);
    const int x = Box(member.stem).left + RecordWord({stem, 36}, field::kValue);
    EXPECT_NEAR(Box(member.stem).bottom, BeamLineY(printed, x), 1);
  }
  const std::uint8_t* beam = Rec(g[0].record);
  EXPECT_EQ(beam[field::kBeamLines], field::kSlopeUp | 1);

  // An edit lays the group out as an entered one: the ends are automatic.
  ASSERT_EQ(editor->LayoutBeamGroup(g[0].stem, 1, 0), g[0].stem);
  for (const BeamMember& member : g) EXPECT_EQ(Box(member.stem).bottom, automatic);
  EXPECT_EQ(Get16(Rec(g[0].record), field::kBeamLeftY), 0);

  // A printed line through the heads is not kept: the stems' ends are.
  markPrinted(head, head);
  ASSERT_EQ(editor->LayoutBeamGroup(g[0].stem, kBeamOnStemEnds, 0), g[0].stem);
  for (const BeamMember& member : g) EXPECT_EQ(Box(member.stem).bottom, automatic);
  EXPECT_EQ(Rec(g[0].record)[field::kBeamLines] & field::kBeamFromPage, 0);
}

TEST_F(Beams, SixteenthsReachTheirStackAndTheBoxHoldsIt) {
  const std::vector<BeamMember> g = DownGroupOfThree(133, 6);
  ASSERT_EQ(g.size(), 3u);
  const StaffMetrics m = Metrics();
  const BeamSizes s = BeamSizes::ForHeight(m.pageHeight, false);
  const int note = m.StepToY(133, 0);
  for (const BeamMember& member : g) EXPECT_EQ(Box(member.stem).bottom - note, s.Outer(2));
  const Rect16 box = Box(g[0].record);
  EXPECT_EQ(box.bottom, note + s.Outer(2));
  EXPECT_EQ(box.top, note + s.Outer(2) - s.Depth(2));
  EXPECT_EQ(Rec(g[0].record)[field::kBeamLines], 2);  // level, two lines
}

TEST_F(Beams, GraceGroupsUseTheirSmallerSizes) {
  const int a = AddChord({400, {131}, 5, 0, 0, true}), b = AddChord({440, {131}, 5, 0, 0, true});
  BeamChords({a, b}, kUp, 5);
  LayOut();
  const StaffMetrics m = Metrics();
  const BeamSizes s = BeamSizes::ForHeight(m.pageHeight, true);
  EXPECT_EQ(m.StepToY(131, 0) - Box(Stem(a)).top, s.Outer(1));
  EXPECT_EQ(s.stem, (45 * m.pageHeight + 50) / 100);
}

TEST_F(Beams, MixedGroupsAreCentredOrSettledByFlippingAStem) {
  // Two down stems on low notes around an up stem on a high one: no line
  // gives all three their lengths.
  int x = 600;
  for (int mode : {1, 3}) {
    SCOPED_TRACE(mode);
    const int a = AddChord({x += 100, {126}, 5}), b = AddChord({x += 100, {140}, 5}),
              c = AddChord({x += 100, {126}, 5});
    BeamChords({a, b, c}, kDown, 10 + mode);
    const std::vector<BeamMember> g = Group(Stem(a));
    ASSERT_EQ(g.size(), 3u);
    Rec(g[1].stem)[field::kStemFlags] ^= kDown | kUp;  // the middle stem up
    const std::uint8_t side = Rec(g[0].stem + 36 + 24)[field::kNoteSide];
    ASSERT_EQ(editor->LayoutBeamGroup(g[0].stem, mode, 0), g[0].stem);
    const std::uint8_t* first = Rec(g[0].stem);
    if (mode == 1) {
      EXPECT_EQ(first[field::kStemFlags] & (kDown | kUp), kDown);  // nothing turned
      // Midway: the down and the up stems fall short by the same amount.
      const StaffMetrics m = Metrics();
      const BeamSizes s = BeamSizes::ForHeight(m.pageHeight, false);
      const int downShort = s.Outer(1) - (Box(g[0].stem).bottom - m.StepToY(126, 0));
      const int upShort = s.Inner(1) - (m.StepToY(140, 0) - (Box(g[1].stem).top + s.thickness));
      EXPECT_GT(downShort, 0);
      EXPECT_NEAR(downShort, upShort, 2);
    } else {
      EXPECT_EQ(first[field::kStemFlags] & (kDown | kUp), kUp);  // turned up with its head
      EXPECT_EQ(first[field::kStemFlipped] & field::kStemFlippedBit, field::kStemFlippedBit);
      EXPECT_EQ(Rec(g[0].stem + 36 + 24)[field::kNoteSide], side ^ 0xC0);
    }
  }
}

TEST_F(Beams, ContinuationModeKeepsTheStoredLine) {
  const int a = AddChord({400, {130}, 5}), b0 = AddChord({500, {130}, 5});
  BeamChords({a, b0}, kUp, 6);
  LayOut();
  const int beam = Stem(a) + 36;
  const int b = Group(Stem(a))[1].stem - 24;
  Set16(Rec(beam), field::kBeamLeftY, static_cast<std::uint16_t>(-40));
  Set16(Rec(beam), field::kBeamRightY, static_cast<std::uint16_t>(-20));
  ASSERT_EQ(editor->LayoutBeamGroup(Stem(a), 4, 0), Stem(a));
  EXPECT_EQ(RecordWord({Rec(beam), 24}, field::kBeamLeftY), -40);
  EXPECT_EQ(Box(Stem(a)).top, -40);
  EXPECT_NEAR(Box(Stem(b)).top, -20, 1);
  // An automatic layout clears the manual ends.
  ASSERT_EQ(editor->LayoutBeamGroup(Stem(a), 1, 0), Stem(a));
  EXPECT_EQ(RecordWord({Rec(beam), 24}, field::kBeamLeftY), 0);
  EXPECT_EQ(RecordWord({Rec(beam), 24}, field::kBeamRightY), 0);
  // A stem without a group, and no stem at all.
  EXPECT_EQ(editor->LayoutBeamGroup(Stem(AddChord({700, {130}, 5})), 1, 0), -1);
  EXPECT_EQ(editor->LayoutBeamGroup(-1, 1, 0), -1);
}

TEST_F(Beams, EndingBarlineFoundInTheBandAboveTheStaff) {
  // Staff 0 lies at (100, 100)-(2400, 180): the band of a barline at x 600
  // runs from page x 700 to 740 and from y 60 to 100.
  std::uint8_t* bar =
      StoInsertRecordAtX(store, 0, 600, StoObjectType(StoFindTagType(kTagBarl)).length, StoFindTagType(kTagBarl));
  ASSERT_NE(bar, nullptr);
  const int at = StoGetCurrentRecordOffset(store, 0);
  PutRect(bar, 8, Rect16{596, 0, 600, 80});
  EXPECT_EQ(editor->FindEndingBarlineAt(710, 80), 0u);  // no ending starts there
  bar[24] = 0x01;
  struct Case {
    int x, y;
    bool hit;
  } cases[] = {{700, 60, true},  {739, 99, true},   {699, 80, false},
               {740, 80, false}, {710, 100, false}, {710, 59, false}};
  for (auto c : cases)
    EXPECT_EQ(editor->FindEndingBarlineAt(c.x, c.y), c.hit ? static_cast<std::uint32_t>(at) : 0u) << c.x << "," << c.y;
  // The editing cursor is back on its staff.
  EXPECT_EQ(StoGetStaffIndex(store, 0), 0);
}

TEST_F(Beams, GlissandoLinesAreDrawnFromTheChords) {
  AddChord({400, {130}, 4});
  AddChord({700, {134}, 4});
  LayOut();
  StaffRecordView view(store, 0);
  std::vector<int> stems;
  for (int off = 0; off >= 0; off = view.Next(off))
    if (StoTagIs(view.At(off), kTagStem)) stems.push_back(off);
  ASSERT_EQ(stems.size(), 2u);
  const StaffMetrics m = Metrics();
  auto lines = [&](int stem) {
    gdi::RecordingDC dc(2550, 600);
    MusicFontSelector font(dc, 0, m.deviceSpacing, 0, gdi::TRANSPARENT);
    editor->DrawChord(0, dc, stem, m, 0, 0);
    return Count(dc, "LineTo(");
  };
  const int plain = lines(stems[0]);
  ASSERT_EQ(ObjLinkGlissando(&*editor, 0, stems[0]), kPartnerInStaff);
  EXPECT_EQ(lines(stems[0]), plain + 1);
  EXPECT_EQ(lines(stems[1]), plain + 1);     // the end draws the same line
  Rec(stems[1])[field::kStemGlissando] = 0;  // a start without its end draws nothing
  EXPECT_EQ(lines(stems[0]), plain);
}

}  // namespace
}  // namespace qv::notation::test
