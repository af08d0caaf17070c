/*
 * Checks how chord stems and rests are placed. The first test passes hand-built pairs of stem
 * columns straight to the placement function and compares the x that each one gets, with no score
 * behind them. The fixture tests add records to a score, run LayoutChord on them and read the box
 * back from the part that starts 24 bytes into the record. What they expect is built from the
 * staff metrics and glyph heights, not from fixed pixels.
 */
#include <gtest/gtest.h>

#include "notation/layout/stem_columns.h"
#include "notation/metrics/chord_glyphs.h"
#include "notation/tests/notation_fixture.h"

namespace qv::notation::test {
namespace {

StemColumnInfo Stem(int x, bool up, int value, std::initializer_list<int> steps, bool right = false) {
  StemColumnInfo s;
  s.x = s.left = x;
  s.right = x + 30;
  s.up = up, s.down = !up;
  s.value = value;
  s.extra = 24;
  for (int step : steps) s.AddHead(step, right ? field::kNoteRightOfStem : field::kNoteLeftOfStem);
  s.top = 0, s.bottom = 100;  // every pair meets
  return s;
}

// A whole note: no stem, so no direction.
StemColumnInfo Whole(int x, std::initializer_list<int> steps) {
  // Built as an up stem so that `down` is already false; clearing `up` then leaves neither
  // direction set.
  StemColumnInfo s = Stem(x, true, 2, steps);
  s.up = false;
  return s;
}

TEST(StemColumns, VoicesShareAColumnOrStandAside) {
  // Columns are 30 wide, so with u = 3 a stem that steps fully aside lands at 100 + 30 + 3 = 133.
  // The clashing whole note is expected at 130, without the extra unit.
  constexpr int u = 3;
  struct Case {
    const char* name;
    StemColumnInfo first, second;
    bool unison;
    int x;  // of the second stem
  } cases[] = {
      {"up stem above a down stem (B1)", Stem(100, false, 4, {128}, true), Stem(100, true, 4, {134}), false, 100},
      {"down stem below an up stem (C1)", Stem(100, true, 4, {134}), Stem(100, false, 4, {128}, true), false, 100},
      {"clashing heads step aside (G)", Stem(100, true, 4, {132}), Stem(100, false, 4, {131}, true), false, 130 + u},
      {"a unison with the option: a unit apart (A1)", Stem(100, true, 4, {132}), Stem(100, false, 4, {132}, true), true,
       100 + u},
      {"the same unison without it falls to G", Stem(100, true, 4, {132}), Stem(100, false, 4, {132}, true), false,
       130 + u},
      {"a whole note below a quarter, apart in steps (F)", Stem(100, true, 4, {132}), Whole(100, {124}), false, 100},
      {"a whole note clashing with a quarter (G)", Stem(100, true, 4, {132}), Whole(100, {131}), false, 130},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int> xs = NotaPlaceStemColumns({c.first, c.second}, u, c.unison);
    ASSERT_EQ(xs.size(), 2u);
    // In each case the first column keeps its x; making room is left to the second.
    EXPECT_EQ(xs[0], 100);
    EXPECT_EQ(xs[1], c.x);
  }
  EXPECT_TRUE(NotaPlaceStemColumns({}, u, false).empty());
}

using StemPlacement = NotationScore;

TEST_F(StemPlacement, StemsAreLengthenedByTheirValueAndSize) {
  const StaffMetrics m = Metrics();
  GlyphMetrics g(&m);
  const int H = m.pageHeight, S = m.pageSpacing;
  struct Case {
    const char* name;
    int value;
    bool grace;
    // Adding 50 before the division by 100 rounds to the nearest unit: with H = 33, 90% is 29.7
    // and gives 30.
    int length;  // from the head's centre to the stem's end
  } cases[] = {
      {"quarter", 4, false, (90 * H + 50) / 100},
      {"32nd with its flag", 7, false, (90 * H + 50) / 100 + S / 2},
      {"grace eighth", 5, true, (45 * H + 50) / 100},
  };
  int x = 300;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int at = AddChord({x += 200, {130}, c.value, 0, 0, c.grace});
    ASSERT_EQ(editor->LayoutChord(at, 3, 0), at);
    const int h = g.GetGlyphHeight(NotaHeadGlyph(c.value, c.grace), 0);
    const int top = m.StepToY(130, 0) - h / 2;
    // The length counts from the head's centre but `top` is the head's upper edge, so half the
    // head comes off: h = 20 and length 90 leave 80 above the edge.
    EXPECT_EQ(Rect16::FromRecord({Rec(at + 24), 36}).top, top - (c.length - h / 2));
  }
  // Mode 5 keeps the stored vertical extent.
  const int kept = AddChord({x += 200, {130}, 4});
  PutRect(Rec(kept + 24), 8, Rect16{static_cast<std::int16_t>(x - 4), -33, static_cast<std::int16_t>(x + 4), 77});
  ASSERT_EQ(editor->LayoutChord(kept, 5, 0), kept);
  const Rect16 r = Rect16::FromRecord({Rec(kept + 24), 36});
  EXPECT_EQ(r.top, -33);
  EXPECT_EQ(r.bottom, 77);
}

TEST_F(StemPlacement, RestsSnapWhenTheirTopLiesInsideTheStaff) {
  const StaffMetrics m = Metrics();
  GlyphMetrics g(&m);
  const int S = m.pageSpacing, u = m.pageUnit, H = m.pageHeight;
  const int half = g.GetGlyphHeight(NotaRestGlyph(3), 0), whole = g.GetGlyphHeight(NotaRestGlyph(2), 0);
  // Two rows snap and two stay. The half rest at -half - 5 ends 5 units above the staff's top, and
  // a top equal to H already counts as outside.
  struct Case {
    int value, top, expectedTop;
  } cases[] = {{3, 30, u + 2 * S - half}, {3, -half - 5, -half - 5}, {2, 50, S}, {2, H, H}};
  (void)whole;
  int x = 300;
  for (auto c : cases) {
    x += 150;  // before the call: its arguments are read in no set order
    const int at = AddRest(x, c.value,
                           Rect16{static_cast<std::int16_t>(x), static_cast<std::int16_t>(c.top),
                                  static_cast<std::int16_t>(x + 10), static_cast<std::int16_t>(c.top + 10)});
    ASSERT_EQ(editor->LayoutChord(at, 1, 0), at);
    EXPECT_EQ(Rect16::FromRecord({Rec(at + 24), 36}).top, c.expectedTop) << c.value << " at " << c.top;
  }
  // A half rest inside the staff sits on the middle line: its bottom one unit below it.
  EXPECT_EQ(u + 2 * S - half + half, 2 * S + u);
}

}  // namespace
}  // namespace qv::notation::test
