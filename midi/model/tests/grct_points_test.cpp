/*
 * Checks the tempo items of a score, the point arrays behind drawn curves, and the spreading of a
 * chord's velocities. Tempo items stay sorted by measure and offset, and each holds until the next
 * one. Some are set directly by the user, others belong to a mark, whose number and type are
 * packed into the item's flags; removing, iterating and storing all treat the two sorts
 * differently. Most tests run a table of cases through one method and compare the whole resulting
 * list.
 */
#include <gtest/gtest.h>

#include "midi/model/grct_points.h"
#include "midi/model/mid_curve.h"

namespace qv::midi {
namespace {

std::vector<int> Values(const CGrCtTempoItems& t) {
  std::vector<int> v;
  for (const GrCtTempoItem& it : t.Items()) v.push_back(it.value);
  return v;
}

std::vector<GrCtMeasureTime> Positions(const CGrCtTempoItems& t) {
  std::vector<GrCtMeasureTime> v;
  for (const GrCtTempoItem& it : t.Items()) v.push_back({it.measure, it.offset});
  return v;
}

// A ramp writes ten steps and, as an eleventh item, the tempo that held before it, so the music
// after the ramp returns to it. The percentages apply to that earlier tempo, and levels are kept
// within 30 to 200: 150 % of 160 would be 240 and becomes 200, 20 % of 100 becomes 30.
TEST(GrCtTempo, RampStepsThenTheTempoBeforeIt) {
  const std::map<int, std::int64_t> lengths{{1, 1000}, {2, 1000}, {3, 1000}};
  struct Case {
    const char* what;
    int startPercent, endPercent, tempo, endLevel;
    std::vector<int> values;
  };
  // The falling ramp ends its steps at 61 although AddRamp answers 60. The numbers fit a change
  // that has 0.5 added and is then cut towards zero: -60 + 0.5 becomes -59, and 120 - 59 = 61.
  // Rising ramps reach their end level exactly.
  const Case cases[] = {
      {"rit. 100 to 50 %", 100, 50, 120, 60, {120, 114, 108, 101, 94, 88, 81, 74, 68, 61, 120}},
      {"accel. capped at the maximum", 100, 150, 160, 200, {160, 164, 169, 173, 178, 182, 187, 191, 196, 200, 160}},
      {"a start below the minimum is raised", 20, 50, 100, 50, {30, 32, 34, 37, 39, 41, 43, 46, 48, 50, 100}},
  };
  for (const Case& c : cases) {
    CGrCtTempoItems t;
    t.defaultValue = c.tempo;
    EXPECT_EQ(t.AddRamp(1, 1, 0, c.startPercent, 2, 0, c.endPercent, lengths), c.endLevel) << c.what;
    EXPECT_EQ(Values(t), c.values) << c.what;
    ASSERT_EQ(t.Items().size(), 11u);
    EXPECT_EQ(t.Items()[3].flags, GrCtKindFlags(1, kGrCtRampStep));
    EXPECT_EQ(t.Items()[10].flags, GrCtKindFlags(1, kGrCtMarkValue));
  }
}

TEST(GrCtTempo, RampStepsCarryIntoTheFollowingMeasures) {
  CGrCtTempoItems t;
  // From 1:500 to 2:500 is 500 + 500 = 1000 units, so the ten steps lie 100 apart. The sixth would
  // be at 1:1000, which is the length of measure 1, and so becomes 2:0.
  t.AddRamp(0, 1, 500, 100, 2, 500, 50, {{1, 1000}, {2, 800}});
  EXPECT_EQ(
      Positions(t),
      (std::vector<GrCtMeasureTime>{
          {1, 500}, {1, 600}, {1, 700}, {1, 800}, {1, 900}, {2, 0}, {2, 100}, {2, 200}, {2, 300}, {2, 400}, {2, 500}}));
  // No span: an end at the start or before it.
  for (const auto& [endMeasure, endOffset] : {std::pair{1, 500u}, {1, 400u}, {0, 900u}, {2, 0u}}) {
    CGrCtTempoItems none;
    // The end 2:0 looks later than 1:500, but the empty map gives measure 1 no length, so there is
    // no span here either.
    none.AddRamp(0, 1, 500, 100, endMeasure, endOffset, 50, {});
    EXPECT_TRUE(none.Items().empty()) << endMeasure << ":" << endOffset;
  }
}

// The factor is the share of the way to the middle. For 40 and 200 the middle is 120, and half the
// way takes 40 to 80. The fall of 40 comes out as 39, hence 161 and not 160. Factors 0 and 1,
// equal values and an empty list change nothing and answer false.
TEST(GrCtTempo, NormalizePullsTowardsTheMiddle) {
  struct Case {
    std::vector<int> values;
    double factor;
    bool done;
    std::vector<int> result;
  };
  const Case cases[] = {
      {{40, 200}, 0.5, true, {80, 161}},
      {{100, 100}, 0.5, false, {100, 100}},
      {{40, 200}, 0.0, false, {40, 200}},
      {{40, 200}, 1.0, false, {40, 200}},
      {{}, 0.5, false, {}},
      // Values beyond the range are pulled in and limited to 30..200.
      {{10, 400}, 0.2, true, {49, 200}},
  };
  for (const Case& c : cases) {
    CGrCtTempoItems t;
    for (std::size_t i = 0; i < c.values.size(); ++i) t.SetItem(static_cast<int>(i) + 1, 0, c.values[i]);
    EXPECT_EQ(t.NormalizeTempo(c.factor), c.done);
    EXPECT_EQ(Values(t), c.result);
  }
}

// A position holds one item at most. InsertItem answers the index where the item ended up, so the
// earlier position inserted second also gets 0.
TEST(GrCtTempo, ItemsAtOnePositionReplaceEachOther) {
  CGrCtTempoItems t;
  t.firstBarIndex = 1;
  EXPECT_EQ(t.InsertItem({2, 0, 90, 0}, true), 0);
  EXPECT_EQ(t.InsertItem({1, 50, 100, 0}, true), 0);
  EXPECT_EQ(t.firstBarIndex, 2);
  // A tempo mark where a drawn point stands takes its place.
  EXPECT_EQ(t.AddMarkValue(3, 2, 0, 72), 72);
  EXPECT_EQ(t.Items().size(), 2u);
  EXPECT_EQ(t.Items()[1], (GrCtTempoItem{2, 0, 72, GrCtKindFlags(3, kGrCtMarkValue)}));
  // Before the first item the default tempo holds; after the last one its tempo goes on, as in
  // measure 9.
  EXPECT_EQ(t.GetTempoAt(1, 49), t.defaultValue);
  EXPECT_EQ(t.GetTempoAt(1, 50), 100);
  EXPECT_EQ(t.GetTempoAt(9, 0), 72);
}

TEST(GrCtTempo, RemovingKeepsWhatTheFilterSpares) {
  CGrCtTempoItems t;
  t.SetItem(1, 0, 100);
  t.AddMarkValue(1, 1, 10, 110);
  t.AddMarkValue(2, 2, 0, 120);
  t.AddMarkValue(1, 3, 0, 130);
  // Only the 110 of mark 1 goes. The user's 100 is spared by the flag, 120 belongs to mark 2, and
  // 130 stands in measure 3, which as the end of the range is not included. The answers in this
  // test fit the index of the first item inside the range, spared or not, with -1 when there is
  // none.
  EXPECT_EQ(t.RemoveItems(1, 3, true, 1, 0), 0);
  EXPECT_EQ(Values(t), (std::vector<int>{100, 120, 130}));
  EXPECT_EQ(t.RemoveItems(2, 10, false, -1, 0), 1);
  EXPECT_EQ(Values(t), (std::vector<int>{100}));
  EXPECT_EQ(t.RemoveItems(5, 10, false, -1, 0), -1);
}

TEST(GrCtTempo, PerformanceIteratorReportsUserAndOwnKindItems) {
  CGrCtTempoItems empty;
  // The index carries the iterator's place from call to call; -1 starts it over.
  int index = -1, value = 0;
  std::uint32_t offset = 0;
  EXPECT_EQ(empty.GetNextItem(0, 1, 10, index, offset, value, true), 0);
  EXPECT_EQ(empty.GetTempoAt(1, 0), empty.defaultValue);

  CGrCtTempoItems t;
  t.defaultValue = 96;
  t.SetItem(2, 0, 100);
  t.AddMarkValue(1, 2, 40, 110);
  t.AddMarkValue(2, 3, 0, 120);
  t.SetItem(4, 8, 130);
  // The index is rebuilt after the last edit and before the iterator is used.
  t.RebuildIndex();
  // Before the first item the tempo is the score's own.
  EXPECT_EQ(t.GetNextItem(2, 1, 10, index, offset, value, true), 1);
  EXPECT_EQ(value, 96);
  std::vector<int> seen;
  index = -1;
  while (t.GetNextItem(2, 2, 4, index, offset, value, false)) seen.push_back(value);
  // Mark 1's 110 is skipped because the iteration asks for mark 2, and 130 in measure 4 is past
  // the end, which is not included.
  EXPECT_EQ(seen, (std::vector<int>{100, 120}));
  index = -1;
  EXPECT_EQ(t.GetNextItem(2, 4, 5, index, offset, value, false), 1);
  EXPECT_EQ(offset, 8u);
  EXPECT_EQ(value, 130);
}

TEST(GrCtTempo, StoredBlockHoldsUserItemsAndFitsItsSize) {
  CGrCtTempoItems t;
  t.SetItem(2, 0x01020304, 150);
  t.AddMarkValue(1, 3, 0, 80);
  t.SetItem(-1, 0, 40);
  std::vector<std::uint8_t> block;
  ASSERT_TRUE(t.StoreItems(block));
  // Ten bytes per item, low byte first: measure in 2, offset in 4, value in 4. Measure -1 is
  // stored as FF FF and sorts first. The item of the mark is left out.
  EXPECT_EQ(block, (std::vector<std::uint8_t>{0xFF, 0xFF, 0, 0, 0, 0, 40, 0, 0, 0, 2, 0, 4, 3, 2, 1, 150, 0, 0, 0}));
  CGrCtTempoItems back;
  ASSERT_TRUE(back.LoadStoredBlock(block));
  EXPECT_EQ(Values(back), (std::vector<int>{40, 150}));
  // A block that is not whole items is refused and leaves the items.
  EXPECT_FALSE(back.LoadStoredBlock(std::span(block).first(15)));
  EXPECT_EQ(Values(back), (std::vector<int>{40, 150}));

  // The block's size is 16 bits: 6553 items fit, one more is refused and
  // the stored block stays as it was.
  CGrCtTempoItems many;
  // Spreading the items over measures and offsets gives each its own position; items at the same
  // one would replace each other. 6553 * 10 = 65530 fits into 16 bits, 65540 does not.
  for (int i = 0; i < 6553; ++i) many.SetItem(i / 100, static_cast<std::uint32_t>(i % 100), 100);
  ASSERT_TRUE(many.StoreItems(block));
  EXPECT_EQ(block.size(), 65530u);
  many.SetItem(1000, 0, 100);
  EXPECT_FALSE(many.StoreItems(block));
  EXPECT_EQ(block.size(), 65530u);
}

TEST(GrCtTempo, MarkPositionsBetweenAnchors) {
  // An anchor gives a measure, an offset in it, the measure's start and length, and an x. Between
  // two anchors time runs evenly with x: from bar1 at x 100 to measure 3 at x 300, x 250 is three
  // quarters of 2000 units, so 1500, which is 2:500.
  const GrCtAnchor bar1{1, 0, 0, 1000, 100}, chord{1, 500, 0, 1000, 200}, bar2{2, 0, 1000, 1000, 300};
  const GrCtAnchor noLength{1, 0, 0, 0, 100};
  struct Case {
    GrCtAnchor a, b;
    int x;
    GrCtMeasureTime result;
  };
  const Case cases[] = {
      {bar1, chord, 150, {1, 250}},                 // within one measure
      {bar1, chord, 50, {1, 0}},                    // left of the anchor
      {chord, bar1, 150, {1, 500}},                 // anchors out of order
      {bar1, {1, 500, 0, 1000, 100}, 150, {1, 0}},  // no width
      {chord, bar2, 250, {1, 750}},                 // across the barline, same measure
      {bar1, bar2, 299, {1, 995}},
      {bar1, {3, 0, 2000, 1000, 300}, 250, {2, 500}},  // two measures
      {noLength, bar2, 250, {1, 0}},
      {chord, bar2, 150, {1, 500}},  // left of the anchor before a barline: no negative offset
      {bar1, {3, 0, 2000, 1000, 300}, 0, {1, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(GrCtMarkPositionToTime(c.a, c.b, c.x), c.result) << c.x;
}

// Points stay sorted by x, and a value holds until the next point: x 25 gives the 5 set at 20.
// Before the first point the caller's default is returned.
TEST(GrCtPoints, AddValueRemoveAndLinear) {
  CGrCtPointArray a;
  EXPECT_EQ(a.ValueAt(5, 77), 77);
  EXPECT_EQ(a.AddPoint(10, 1, 0), 0);
  EXPECT_EQ(a.AddPoint(30, 3, 0), 1);
  EXPECT_EQ(a.AddPoint(20, 2, 0), 1);
  // Within the spacing: the same point, its x kept.
  EXPECT_EQ(a.AddPoint(20.001, 5, kGrCtJustDrawn), 1);
  EXPECT_EQ(a.Count(), 3u);
  EXPECT_EQ(a.GetX(1), 20);
  EXPECT_EQ(a.GetPoint(1).flags, kGrCtJustDrawn);
  EXPECT_EQ(a.GetX(9), 0.0);
  EXPECT_EQ(a.GetPointPtr(-1), nullptr);
  const std::pair<double, int> at[] = {{9.9, 77}, {10, 1}, {25, 5}, {1e9, 3}};
  for (const auto& [x, v] : at) EXPECT_EQ(a.ValueAt(x, 77), v) << x;
  // The third argument picks a point by its index, whatever x is; an index past the end gives the
  // default.
  EXPECT_EQ(a.ValueAt(0, 77, 2), 3);
  EXPECT_EQ(a.ValueAt(0, 77, 3), 77);

  a.SetRangeLinear(10, 30, 0, 100);
  EXPECT_EQ(a.GetPoint(0).value, 0);
  EXPECT_EQ(a.GetPoint(1).value, 50);
  EXPECT_EQ(a.GetPoint(2).value, 100);
  // A range of no width still reaches the point at it.
  a.SetRangeLinear(20, 20, 7, 9);
  // With no width there is no slope to follow, so the point gets the mean of 7 and 9.
  EXPECT_EQ(a.GetPoint(1).value, 8);
  EXPECT_EQ(a.RemoveRange(15, 30), 2);
  EXPECT_EQ(a.Count(), 1u);
}

// The span from the first to the last source point, not the source's own range, is stretched onto
// the target range. 10 goes to 0, 90 to 300, and 50 to (50 - 10) * 300 / 80 = 150.
TEST(GrCtPoints, CopyStretchesOntoTheTargetRange) {
  CGrCtPointArray from, to;
  from.SetRanges(0, 100, 0, 127);
  to.SetRanges(0, 300, 0, 127);
  for (const auto& [x, v] : {std::pair{10.0, 1}, {50.0, 2}, {90.0, 3}}) from.AddPoint(x, v, 0);
  to.CopyRescaled(from);
  ASSERT_EQ(to.Count(), 3u);
  EXPECT_EQ(to.GetX(0), 0);
  EXPECT_EQ(to.GetX(1), 150);
  EXPECT_EQ(to.GetX(2), 300);
  CGrCtPointArray empty;  // an empty range stretches nothing
  empty.CopyRescaled(from);
  EXPECT_EQ(empty.GetX(1), 50);
}

// The target is the chord's mean velocity. The mean of 10, 60 and 120 is 63, so 63 changes
// nothing. For 110 a plain shift by 47 would take 120 to 167; it stops at 127, and the other two
// rise by 67 instead, to 77 and 127, which keeps them 50 apart and the mean at 110.
TEST(MidCurve, ChordVelocitiesPinTheNotesThatWouldLeaveTheRange) {
  struct Case {
    std::vector<int> current;
    int target;
    std::vector<int> result;
  };
  const Case cases[] = {
      {{10, 60, 120}, 110, {77, 127, 127}},
      {{10, 60, 120}, 63, {10, 60, 120}},
      {{10, 60, 120}, 5, {0, 0, 16}},
      {{50}, 200, {127}},
      {{20, 30}, 35, {30, 40}},
      {{}, 64, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(MidChordVelocities(c.current, c.target), c.result) << c.target;
}

}  // namespace
}  // namespace qv::midi
