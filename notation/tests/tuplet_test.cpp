#include <gtest/gtest.h>

#include <vector>

#include "notation/layout/layout_context.h"
#include "notation/layout/tuplet_layout.h"
#include "notation/layout/tuplet_records.h"
#include "notation/metrics/clef_tables.h"
#include "notation/tests/drawn_page.h"
#include "notation/tests/notation_fixture.h"
#include "score/store/blocks.h"
#include "score/store/measures.h"
#include "score/store/record_fields.h"

namespace qv::notation::test {
namespace {

TEST(TupletMath, InterpolationAtAndBetweenTheEnds) {
  struct Case {
    int x1, y1, x2, y2, x, y;
  } cases[] = {
      {0, 10, 0, 20, 0, 20},  // x on both ends: the second wins
      {0, 10, 0, 20, 5, 10},  // a vertical line: the first
      {0, 0, 3, 10, 1, 3},    // truncated toward zero
      {0, 0, 3, -10, 1, -3}, {100, 50, 200, 50, 150, 50},
  };
  for (const Case& c : cases) EXPECT_EQ(NotaInterpolateY(c.x1, c.y1, c.x2, c.y2, c.x), c.y) << c.x;
}

TEST(TupletMath, LevelsBecomeRanksAmongTheDistinctLevels) {
  struct Case {
    std::vector<std::uint32_t> levels, ranks;
  } cases[] = {
      {{0, 2, 2, 5}, {0, 1, 1, 2}},
      {{5, 0, 2, 2}, {0, 1, 1, 2}},
      {{3, 3}, {0, 0}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> entries;
    for (std::size_t i = 0; i < c.levels.size(); ++i)
      entries.push_back(c.levels[i] << 16 | static_cast<std::uint32_t>(100 + i));
    NotaAssignTupletRanks(entries);
    std::vector<std::uint32_t> ranks;
    for (std::uint32_t e : entries) {
      ranks.push_back(e >> 16);
      EXPECT_GE(e & 0xFFFF, 100u);  // the offsets travel with their entries
    }
    EXPECT_EQ(ranks, c.ranks);
  }
  EXPECT_LT(NotaCompareTupletLevels(1u << 16, 2u << 16), 0);
}

struct Tuplets : NotationScore {
  int Count(RecordTag tag) { return CountTag(tag); }
  int Find(RecordTag tag, int nth = 0) { return FindTag(tag, nth); }
  // A bare tuplet record with a staff-relative box.
  int Bracket(Rect16 box, int id) {
    const int at = RecordBytes();
    std::uint8_t* t = Append(kTagTupl);
    PutRect(t, 8, box);
    Set16(t, tupl_field::kId, id);
    return at;
  }
  int Chord(int x, std::initializer_list<int> steps, int value = 5) {
    const int at = AddChord({x, steps, value});
    editor->LayoutChord(at, 1, 0);
    return at;
  }
  Rect16 Box(int offset) { return Rect16::FromRecord({Rec(offset), kTupletSize}); }
  // Drags over the stems between two staff x; downwards puts the bracket above.
  int Insert(int x1, int x2, bool above, int n = 3, int m = 2) {
    const StaffMetrics sm = Metrics();
    const Point top{sm.pageX + x1, sm.pageY - 60}, bottom{sm.pageX + x2, sm.pageY + 140};
    return above ? editor->InsertTuplet(top, bottom, n, m) : editor->InsertTuplet(bottom, top, n, m);
  }
};

TEST_F(Tuplets, OverlapsAreCountedOnTheBracketsOwnSide) {
  const int outer = Bracket({100, -80, 500, -40}, 1);
  const int inner = Bracket({200, -70, 300, -30}, 2);
  const int same = Bracket({100, -75, 500, -45}, 3);
  const int below = Bracket({100, 100, 500, 140}, 4);
  EXPECT_EQ(CountTupletOverlaps(NotaLayoutContext(*editor, 0), outer), 1);  // the inner does not span it
  EXPECT_EQ(CountTupletOverlaps(NotaLayoutContext(*editor, 0), inner), 0);  // both others span it
  EXPECT_EQ(CountTupletOverlaps(NotaLayoutContext(*editor, 0), same), 1);
  EXPECT_EQ(CountTupletOverlaps(NotaLayoutContext(*editor, 0), below), -1);  // alone below the staff
  EXPECT_EQ(Rec(below)[kTupletPlace] & kTupletLevelMask, 0);
  std::vector<std::uint32_t> entries;
  EXPECT_EQ(RankTupletLevels(NotaLayoutContext(*editor, 0), entries), 3);
  EXPECT_EQ(Rec(inner)[kTupletPlace] & kTupletLevelMask, 0);
  EXPECT_EQ(Rec(outer)[kTupletPlace] & kTupletLevelMask, 1);
  EXPECT_EQ(Rec(same)[kTupletPlace] & kTupletLevelMask, 1);
}

TEST_F(Tuplets, MoreThanSixtyFourOverlappingBracketsAreAllRanked) {
  for (int i = 0; i < 70; ++i)
    Bracket({static_cast<std::int16_t>(100 + i), -80, static_cast<std::int16_t>(500 - i), -40}, i + 1);
  std::vector<std::uint32_t> entries;
  EXPECT_EQ(RankTupletLevels(NotaLayoutContext(*editor, 0), entries), 70);
  // The innermost is counted by none of the others; it ranks 0, the outermost last.
  EXPECT_EQ(Rec(Find(kTagTupl, 69))[kTupletPlace] & kTupletLevelMask, 0);
  EXPECT_EQ(Rec(Find(kTagTupl, 0))[kTupletPlace] & kTupletLevelMask, 69);
}

TEST_F(Tuplets, InsertionPlacesTheBracketOnTheSideTheDragStarts) {
  for (int x : {300, 400, 500}) Chord(x, {130});
  const StaffMetrics m = Metrics();
  const int S = m.pageSpacing;
  ASSERT_EQ(Insert(280, 540, true), 2);
  const int t = Find(kTagTupl);
  ASSERT_GE(t, 0);
  EXPECT_EQ(Count(kTagTuplCont), 2);
  EXPECT_EQ(Rec(t)[kTupletPlace] & kTupletBelow, 0);
  Rect16 box = Box(t);
  EXPECT_LE(box.bottom, -S / 2);              // clear of the staff
  EXPECT_EQ(Rec(t)[kTupletSlope] & 0xF0, 0);  // equal stems: level
  ASSERT_EQ(editor->DeleteTupletAt({m.pageX + 400, m.pageY + box.top + 2}), 2);
  EXPECT_EQ(Count(kTagTupl), 0);
  EXPECT_EQ(editor->DeleteTupletAt({m.pageX + 400, m.pageY - 20}), 0);  // none there: nothing done
  ASSERT_EQ(Insert(280, 540, false), 2);
  box = Box(Find(kTagTupl));
  EXPECT_EQ(Rec(Find(kTagTupl))[kTupletPlace] & kTupletBelow, kTupletBelow);
  EXPECT_GE(box.top, m.pageHeight + S / 2);
}

// A triplet dragged a little wide, over the barline before its three
// notes, groups those three: a group never crosses a barline, and the
// measure holding most of the dragged notes is the one meant.
TEST_F(Tuplets, ATripletDraggedOverABarlineGroupsTheMeasureHoldingMostOfIt) {
  const StaffMetrics m = Metrics();
  ASSERT_GE(StoInsertSystemBarline(store, Point16{m.pageX + 250, m.pageY + 20}, kBarSingle), 0);
  for (int x : {200, 300, 400, 500}) Chord(x, {130});
  ASSERT_EQ(Insert(180, 540, true), 2);
  EXPECT_EQ(Count(kTagTupl), 1);
  EXPECT_EQ(Count(kTagTuplCont), 2);
  // The bracket lies over the three notes after the barline.
  EXPECT_GT(Box(Find(kTagTupl)).left, 250);
}

TEST_F(Tuplets, LayoutFollowsTheStemsAndHonoursLevelsAndManualHeights) {
  // Rising heads, stems up: the first stem's top is lower than the last's.
  Chord(300, {126});
  Chord(400, {127});
  Chord(500, {128});
  ASSERT_EQ(Insert(280, 540, true), 2);
  const int t = Find(kTagTupl);
  const StaffMetrics m = Metrics();
  const int S = m.pageSpacing, H = m.pageHeight;
  EXPECT_EQ(Rec(t)[kTupletSlope] & 0xF0, kSlopeRightHigher);
  const Rect16 plain = Box(t);
  Rec(t)[kTupletPlace] |= 2;
  editor->LayoutTuplet(t);
  const Rect16 stacked = Box(t);
  EXPECT_EQ(plain.top - stacked.top, 6 * S);
  EXPECT_EQ(plain.bottom - stacked.bottom, 6 * S);
  EXPECT_EQ(stacked.left, plain.left);
  Set16(Rec(t), kTupletManualLeft, 0);
  Set16(Rec(t), kTupletManualRight, -40);
  editor->LayoutTuplet(t);
  EXPECT_EQ(Box(t).top, -40 - H);
  EXPECT_EQ(Box(t).bottom, S);
  EXPECT_EQ(Box(t).left, plain.left);
}

// A chord laid out again takes its tuplet's bracket along, as the tuplet's
// own layout would place it.
TEST_F(Tuplets, AChordLaidOutAgainLaysOutItsTuplet) {
  for (int x : {300, 400, 500}) Chord(x, {126});
  ASSERT_EQ(Insert(280, 540, true), 2);
  const int t = Find(kTagTupl);
  const Rect16 level = Box(t);
  // The first note raised two spaces: its stem, still up, reaches higher.
  const int note = StaffRecordView(store, 0).NoteOffsetsOf(Find(kTagStem)).front();
  Rec(note)[field::kNoteStep] = 130;
  ASSERT_GE(editor->LayoutChord(Find(kTagVrte), 1, 0), 0);
  const Rect16 followed = Box(t);
  EXPECT_LT(followed.top, level.top);
  editor->LayoutTuplet(t);
  EXPECT_EQ(Box(t), followed);
}

TEST_F(Tuplets, AOneStemGroupEndsHalfAHeadPastItsStem) {
  const int up = Chord(300, {128}, 4);
  Chord(600, {136}, 4);
  const StaffMetrics m = Metrics();
  const int w = GlyphMetrics(&m).GetGlyphWidth(13, 0);
  auto stemX = [&](int chord) {
    EXPECT_TRUE(StoTagIs(Rec(chord + 24), kTagStem));
    return RecordWord({Rec(chord + 24), 36}, field::kValue) + Rect16::FromRecord({Rec(chord + 24), 36}).left;
  };
  ASSERT_EQ(Insert(280, 320, true), 2);
  EXPECT_EQ(Box(Find(kTagTupl)).right, stemX(up) + w + w / 2);  // up stem: its line is a head right of x
  ASSERT_EQ(Insert(580, 620, true), 2);
  // Down stem: its line is x, and half a head more.
  EXPECT_EQ(Box(Find(kTagTupl, 1)).right, stemX(Find(kTagVrte, 1)) + 2 * (w / 2));
}

TEST_F(Tuplets, TheBracketLineIsFixedInTheRecordExceptInTheFlatStyle) {
  const int t = Bracket({100, -80, 300, -20}, 1);
  const StaffMetrics m = Metrics();
  Rect line;
  settings.tupletStyle = kStyleFlat;
  editor->GetTupletBracketLine(0, t, line, m);
  EXPECT_EQ(line.top, line.bottom);
  EXPECT_EQ(GetS16(Rec(t), kTupletManualLeft), 0);
  settings.tupletStyle = kStyleBeamed;
  editor->GetTupletBracketLine(0, t, line, m);
  EXPECT_EQ(GetS16(Rec(t), kTupletManualLeft), line.top);
  EXPECT_EQ(GetS16(Rec(t), kTupletManualRight), line.bottom);
  EXPECT_NE(line.top, 0);
  // An end computed at 0 is stored as -1, so the bracket never reads as automatic.
  const int zero = Bracket({100, -30, 300, 20}, 2);
  editor->GetTupletBracketLine(0, zero, line, m);
  EXPECT_EQ(line.bottom, 0);
  EXPECT_EQ(GetS16(Rec(zero), kTupletManualRight), -1);
}

struct DrawnTuplet : Tuplets {
  std::vector<std::string> Draw(int t) {
    gdi::RecordingDC dc(2550, 600);
    editor->DrawTuplet(0, dc, t, Metrics());
    return dc.Calls();
  }
  static std::vector<std::string> With(const std::vector<std::string>& calls, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& c : calls)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
};

TEST_F(DrawnTuplet, NumbersRatiosAndStyles) {
  const int t = Bracket({100, -80, 300, -20}, 1);
  auto ratio = [&](int n, int m) {
    Rec(t)[24] = static_cast<std::uint8_t>(n), Rec(t)[25] = static_cast<std::uint8_t>(m);
  };
  ratio(3, 2);
  auto text = [&] { return With(Draw(t), "TextOut").at(0); };
  EXPECT_NE(text().find("\"3\""), std::string::npos);
  ratio(7, 4);
  EXPECT_NE(text().find("\"7:4\""), std::string::npos);
  ratio(5, 4);
  settings.tupletRatios = true;
  EXPECT_NE(text().find("\"5:4\""), std::string::npos);
  settings.tupletRatios = false;
  // Number only: no lines; the other styles draw their brackets.
  for (int style : {kStyleNumberOnly, 3, kStyleRound, kStyleFlat, kStyleBeamed}) {
    settings.tupletStyle = style;
    const auto calls = Draw(t);
    const bool lines = !With(calls, "LineTo").empty() || !With(calls, "Polygon").empty();
    EXPECT_EQ(lines, style == kStyleRound || style == kStyleFlat || style == kStyleBeamed) << style;
  }
}

// On the drawing a number stands centred at its group, about a space off
// the beam or the heads on its side; a tuplet over unbeamed notes or part
// of a beamed group gets its bracket where numbers otherwise stand alone.
TEST_F(DrawnTuplet, NumbersSitAtTheirGroupAndPartialGroupsGetBrackets) {
  auto group = [&](std::initializer_list<int> xs, int step, int value, int direction, int id) {
    std::vector<int> stems;
    for (int x : xs) stems.push_back(AddChord({x, {step}, value}) + static_cast<int>(field::kVrteSize));
    BeamStems(stems, direction, id);
  };
  group({300, 400, 500}, 128, 5, field::kStemUp, 7);           // three eighths, beam above
  group({800, 900, 1000, 1100}, 136, 6, field::kStemDown, 8);  // four sixteenths, beam below
  for (int x : {1300, 1400, 1500}) AddChord({x, {128}, 5});    // three eighths with flags
  LayOutStaff();
  ASSERT_EQ(Insert(280, 540, true), 2);     // the whole group, above
  ASSERT_EQ(Insert(780, 1040, false), 2);   // three of the four, below
  ASSERT_EQ(Insert(1280, 1540, false), 2);  // unbeamed, below
  settings.tupletStyle = kStyleNumberOnly;
  const std::vector<DrawnBox> page = DrawPageBoxes(*editor);
  const int S = Metrics().pageSpacing, X = Metrics().pageX;
  struct Case {
    const char* name;
    int from, to;  // the tuplet's heads lie in this staff x range
    bool above, bracket;
  } cases[] = {
      {"a whole group, above", 250, 560, true, false},
      {"part of a group, below", 750, 1060, false, true},
      {"unbeamed notes, below", 1250, 1560, false, true},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    c.from += X, c.to += X;
    const std::vector<Rect> numbers = BoxesOf(page, DrawnKind::kTupletNumber, 0, c.from, c.to);
    const std::vector<Rect> heads = BoxesOf(page, DrawnKind::kHead, 0, c.from, c.to);
    ASSERT_EQ(numbers.size(), 1u);
    ASSERT_EQ(heads.size(), 3u);
    const Rect& n = numbers[0];
    EXPECT_LE(std::abs((n.left + n.right) / 2 - (heads.front().left + heads.back().right) / 2), S / 2);
    // The ink nearest the number on its side, under or over it.
    int nearest = 1 << 30;
    for (DrawnKind k : {DrawnKind::kHead, DrawnKind::kStem, DrawnKind::kBeam})
      for (const Rect& r : BoxesOf(page, k, 0, c.from - 2 * S, c.to + 2 * S))
        if (r.left < n.right && n.left < r.right)
          nearest = std::min(nearest, c.above ? r.top - n.bottom : n.top - r.bottom);
    EXPECT_GE(nearest, S / 2);
    EXPECT_LE(nearest, 3 * S / 2);
    EXPECT_EQ(BoxesOf(page, DrawnKind::kTupletBracket, 0, c.from, c.to).size(), c.bracket ? 1u : 0u);
  }
  WriteSampleIfAsked("QV_WRITE_TUPLET_GROUPS");
}

TEST_F(DrawnTuplet, FlatBracketsTakeTheNearerManualHeightAndSelectionTurnsThePenMagenta) {
  const int t = Bracket({100, -80, 300, -20}, 1);
  Rec(t)[24] = 3, Rec(t)[25] = 2;
  Set16(Rec(t), kTupletManualLeft, 20);
  Set16(Rec(t), kTupletManualRight, 30);
  settings.tupletStyle = kStyleFlat;
  const StaffMetrics m = Metrics();
  const std::string level = "," + std::to_string(m.deviceY + 20) + ")";
  const auto lines = With(Draw(t), "LineTo");
  ASSERT_GE(lines.size(), 2u);
  // The first hook ends on the line at the smaller height, and so does the line's far end.
  EXPECT_NE(lines[0].find(level), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(level), std::string::npos) << lines[1];
  Rec(t)[field::kFlags] |= field::kFlagSelected;
  const auto calls = Draw(t);
  EXPECT_FALSE(With(calls, "SelectPen(0,0,FF00FF)").empty());
}

}  // namespace
}  // namespace qv::notation::test

namespace qv::notation::test {
namespace {

struct ShiftedChord : Tuplets {
  int Insert(int at, RecordTag tag) {
    StoSetCurrentRecord(store, 0, at);
    EXPECT_NE(StoInsertRecord(store, 0, StoObjectType(StoFindTagType(tag)).length, StoFindTagType(tag)), nullptr);
    return at;
  }
};

TEST_F(ShiftedChord, TheChordStemsAndBeamEndsMoveNotesAndTiesStay) {
  const int a = AddChord({400, {130}, 5});
  const int tie = Insert(a + 78, kTagTieb);
  const int beam = Insert(tie + 42, kTagBeam);
  PutRect(Rec(beam), 8, Rect16{400, 0, 700, 80});
  Set16(Rec(beam), 16, 5);
  const int b = AddChord({700, {130}, 5});
  const int cont = Insert(b + 78, kTagBeamCont);
  Set16(Rec(cont), 8, 5);
  Rec(cont)[10] = 2, Rec(cont)[11] = 1;  // the group's last stem
  const auto note = std::vector<std::uint8_t>(Rec(a + 60), Rec(a + 78));
  const auto tieBytes = std::vector<std::uint8_t>(Rec(tie), Rec(tie) + 42);
  const Rect16 chord = Box(a), stem = Rect16::FromRecord({Rec(a + 24), 36});
  Rect repaint{};
  editor->ShiftChordRecords(0, a, 10, 5, repaint);
  EXPECT_EQ(Box(a).left, chord.left + 10);
  EXPECT_EQ(Box(a).top, chord.top + 5);
  EXPECT_EQ(Rect16::FromRecord({Rec(a + 24), 36}).left, stem.left + 10);
  EXPECT_EQ(std::vector<std::uint8_t>(Rec(a + 60), Rec(a + 78)), note);
  EXPECT_EQ(std::vector<std::uint8_t>(Rec(tie), Rec(tie) + 42), tieBytes);
  EXPECT_EQ(Box(beam).left, 410);  // the left end only, and only across
  EXPECT_EQ(Box(beam).right, 700);
  EXPECT_EQ(Box(beam).top, 0);
  const StaffMetrics m = Metrics();
  EXPECT_LE(repaint.left, m.pageX + chord.left);
  EXPECT_GE(repaint.right, m.pageX + 700);
  // The chord the group ends at takes the beam's right end with it.
  editor->ShiftChordRecords(0, b, -20, 0, repaint);
  EXPECT_EQ(Box(beam).right, 680);
  EXPECT_EQ(Box(beam).left, 410);
}

TEST_F(ShiftedChord, ATupletRecordEndsTheWalk) {
  const int a = AddChord({400, {128, 130}, 5});
  const int t = Insert(a + 78, kTagTupl);
  const Rect16 stem = Rect16::FromRecord({Rec(a + 24), 36});
  // An arpeggio of the chord stored after the tuplet record stays.
  const int late = Insert(t + 30, kTagArpg);
  PutRect(Rec(late), 8, Rect16{380, 0, 390, 80});
  Rect repaint{};
  editor->ShiftChordRecords(0, a, 10, 0, repaint);
  EXPECT_EQ(Rect16::FromRecord({Rec(a + 24), 36}).left, stem.left + 10);
  EXPECT_EQ(Box(late).left, 380);
}

}  // namespace
}  // namespace qv::notation::test

namespace qv::notation::test {
namespace {

TEST_F(Tuplets, ABeamedGroupTakesItsSlopeFromTheStoredBeam) {
  for (int x : {300, 400, 500}) Chord(x, {130});
  auto insertAfterNote = [&](int chordIndex, RecordTag tag) {
    const int note = StaffRecordView(store, 0).NoteOffsetsOf(FindTag(kTagStem, chordIndex)).back();
    StoSetCurrentRecord(store, 0, note + 18);
    EXPECT_NE(StoInsertRecord(store, 0, StoObjectType(StoFindTagType(tag)).length, StoFindTagType(tag)), nullptr);
    return note + 18;
  };
  const int beam = insertAfterNote(0, kTagBeam);
  PutRect(Rec(beam), 8, Rect16{300, -40, 530, -10});
  Set16(Rec(beam), beam_field::kId, 9);
  Rec(beam)[beam_field::kLevels] = kSlopeRightHigher | 1;
  Set16(Rec(beam), 20, -20);  // stored ends: the right one higher
  Set16(Rec(beam), 22, -40);
  for (int i : {1, 2}) Set16(Rec(insertAfterNote(i, kTagBeamCont)), beam_field::kContId, 9);
  for (int i : {0, 1, 2}) Rec(FindTag(kTagStem, i))[field::kStemFlags] |= field::kStemBeamed;
  ASSERT_EQ(Insert(280, 540, true), 2);
  const int t = Find(kTagTupl);
  EXPECT_EQ(Rec(t)[kTupletSlope] & 0xF0, kSlopeRightHigher);
  // Level stems alone would give a level bracket; the beam's rise shows in the box.
  const Rect16 box = Box(t);
  const StaffMetrics m = Metrics();
  const int h78 = GlyphMetrics(&m).GetGlyphHeight(kTupletDigitGlyph, 0);
  EXPECT_GT(box.bottom - box.top, h78 + m.pageSpacing / 2 + m.pageSpacing);
}

}  // namespace
}  // namespace qv::notation::test

namespace qv::notation::test {
namespace {

// Edit Shape after a drop: a tuplet whose group is whole keeps the place it
// was dropped at; one whose continuations are gone gets back its box.
TEST_F(Tuplets, EditShapeKeepsAWholeGroupAndRestoresABrokenOne) {
  for (int x : {300, 400, 500}) Chord(x, {130});
  ASSERT_EQ(Insert(280, 540, true), 2);
  const int t = Find(kTagTupl);
  editor->m_grabbedRecord = t;
  editor->m_grabbedBox = Box(t);
  Rect16 dropped = Box(t);
  dropped.top = static_cast<std::int16_t>(dropped.top - 30),
  dropped.bottom = static_cast<std::int16_t>(dropped.bottom - 30);
  PutRect(Rec(t), 8, dropped);
  EXPECT_EQ(editor->ReshapeGrabbedTuplet(), 2);
  EXPECT_EQ(Box(t), dropped);
  for (int i = 0; i < Count(kTagTuplCont); ++i) Set16(Rec(Find(kTagTuplCont, i)), tupl_field::kContId, 999);
  EXPECT_EQ(editor->ReshapeGrabbedTuplet(), 2);
  EXPECT_EQ(Box(t), editor->m_grabbedBox);
  editor->m_grabbedRecord = kNoGrabbedRecord;
  EXPECT_EQ(editor->ReshapeGrabbedTuplet(), 0);
}

}  // namespace
}  // namespace qv::notation::test
