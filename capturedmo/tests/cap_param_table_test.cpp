/*
 * Pins the parameter table's descriptions, the curve shapes and the life of an envelope. Segments
 * go in as a batch through AddEnvelope, and GetValueAt plays them against a time. That read also
 * moves the state on: once it has passed the last end, the parameter stops moving and yields no
 * more values. The checks inside a test therefore depend on their order.
 */
#include "capturedmo/cap_param_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace qv::cap {
namespace {

TEST(CCapParamTable, DescribesRateAndWaveShape) {
  ParamInfo rate, shape;
  ASSERT_EQ(CCapParamTable::GetInfo(0, &rate), kOk);
  ASSERT_EQ(CCapParamTable::GetInfo(1, &shape), kOk);
  EXPECT_EQ(rate.label, "Rate");
  EXPECT_EQ(rate.unit, "Hz");
  EXPECT_EQ(rate.type, ParamType::Int);
  EXPECT_EQ(rate.min, 1.0f);
  EXPECT_EQ(rate.max, 1000.0f);
  EXPECT_EQ(rate.neutral, 20.0f);
  EXPECT_EQ(rate.caps, kAllCurves);
  EXPECT_EQ(shape.type, ParamType::Enum);
  EXPECT_EQ(shape.max, 1.0f);
  std::vector<std::string> text;
  ASSERT_EQ(CCapParamTable::GetText(1, &text), kOk);
  EXPECT_EQ(text, (std::vector<std::string>{"WaveShape", "", "Triangle", "Square"}));
  EXPECT_EQ(CCapParamTable::GetInfo(2, &rate), kInvalidArg);
  EXPECT_EQ(CCapParamTable::GetText(2, &text), kInvalidArg);
}

TEST(CurveValue, ShapesTheWayFromStartToEnd) {
  struct Case {
    const char* name;
    std::uint32_t curve;
    float atQuarter;
  } cases[] = {
      {"jump", kCurveJump, 100},        {"linear", kCurveLinear, 25},
      {"square", kCurveSquare, 6.25f},  {"inverse square", kCurveInvSquare, 50},
      {"sine", kCurveSine, 14.644661f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // At a quarter of the way the square curve gives 0.25 * 0.25 = 0.0625, the inverse square one
    // sqrt(0.25) = 0.5 and the sine one (1 - cos(pi / 4)) / 2 = 0.1464, each times 100.
    EXPECT_NEAR(CurveValue(c.curve, 0, 100, 0.25), c.atQuarter, 1e-4);
    EXPECT_NEAR(CurveValue(c.curve, 0, 100, 1.0), 100, 1e-4);
    if (c.curve != kCurveJump) {
      EXPECT_NEAR(CurveValue(c.curve, 0, 100, 0.0), 0, 1e-4);
    }
  }
}

TEST(CCapParamTable, EnvelopeRunsSegmentsThenStops) {
  CCapParamTable t;
  EXPECT_FALSE(t.IsMoving(0));
  const EnvelopeSegment segs[] = {
      {3000, 4000, 5000, 200, kCurveLinear, 0},  // out of order, end clamped to the range
      {1000, 2000, 100, 300, kCurveLinear, 0},
  };
  ASSERT_EQ(t.AddEnvelope(0, 2, segs), kOk);
  EXPECT_TRUE(t.IsMoving(0));
  EXPECT_FALSE(t.GetValueAt(0, 500));  // nothing begun yet
  // Half way from 1000 to 2000, so 100 + 0.5 * 200 = 200.
  EXPECT_EQ(*t.GetValueAt(0, 1500), 200.0f);
  EXPECT_EQ(*t.GetValueAt(0, 2500), 300.0f);  // between segments the last end holds
  EXPECT_EQ(*t.GetValueAt(0, 3500), 600.0f);  // 1000 down to 200, half way
  EXPECT_TRUE(t.IsMoving(0));
  // The first read past the end still delivers the final 200 and ends the envelope; the next one,
  // at 9500, finds nothing.
  EXPECT_EQ(*t.GetValueAt(0, 9000), 200.0f);
  EXPECT_FALSE(t.IsMoving(0));
  EXPECT_FALSE(t.GetValueAt(0, 9500));

  // A segment may begin at the value the parameter has when it starts.
  t.SetCurrent(0, 40);
  const EnvelopeSegment fromCurrent{0, 100, 999, 140, kCurveLinear, kEnvelopeBeginCurrentValue};
  ASSERT_EQ(t.AddEnvelope(0, 1, &fromCurrent), kOk);
  // The segment's own start of 999 is ignored: half way from the current 40 to 140 is 90.
  EXPECT_EQ(*t.GetValueAt(0, 50), 90.0f);

  // Times far apart, and a segment of no length.
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  const EnvelopeSegment wide[] = {{kMin, kMax, 1, 1000, kCurveLinear, 0}, {kMax, kMax, 1, 7, kCurveSine, 0}};
  CCapParamTable w;
  ASSERT_EQ(w.AddEnvelope(0, 2, wide), kOk);
  // The segment's length does not fit a signed 64-bit integer, so a plain end minus start would
  // overflow. Time 0 is half way: 1 + 0.5 * 999 = 500.5.
  EXPECT_NEAR(*w.GetValueAt(0, 0), 500.5f, 0.01);
  EXPECT_EQ(*w.GetValueAt(0, kMax), 7.0f);
  EXPECT_FALSE(w.IsMoving(0));
}

TEST(CCapParamTable, RefusesBadSegmentsWhole) {
  const EnvelopeSegment good{0, 10, 1, 2, kCurveLinear, 0};
  struct Case {
    const char* name;
    std::uint32_t index;
    EnvelopeSegment bad;
  } cases[] = {
      {"unknown curve", 0, {0, 10, 1, 2, 3, 0}},
      {"ends before it starts", 0, {10, 0, 1, 2, kCurveLinear, 0}},
      {"not a number", 0, {0, 10, std::numeric_limits<float>::quiet_NaN(), 2, kCurveLinear, 0}},
      {"no such parameter", 2, good},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCapParamTable t;
    const EnvelopeSegment segs[] = {good, c.bad};
    // The good segment comes first, so a table that stored segments while still checking the batch
    // would be left moving.
    EXPECT_EQ(t.AddEnvelope(c.index, 2, segs), kInvalidArg);
    EXPECT_FALSE(t.IsMoving(0));
  }
  CCapParamTable t;
  EXPECT_EQ(t.AddEnvelope(0, 1, nullptr), kPointer);

  const EnvelopeSegment segs[] = {{0, 10, 1, 2, kCurveLinear, 0}, {20, 30, 1, 2, kCurveLinear, 0}};
  ASSERT_EQ(t.AddEnvelope(1, 2, segs), kOk);
  EXPECT_EQ(t.FlushEnvelope(1, 30, 20), kInvalidArg);
  // The range 5 to 15 overlaps 0 to 10 only in part, yet the whole segment goes; 20 to 30 is left
  // alone.
  ASSERT_EQ(t.FlushEnvelope(1, 5, 15), kOk);  // touches the first only
  EXPECT_TRUE(t.IsMoving(1));
  EXPECT_FALSE(t.GetValueAt(1, 10));
  ASSERT_EQ(t.FlushEnvelope(1, 25, 25), kOk);
  EXPECT_FALSE(t.IsMoving(1));
}

}  // namespace
}  // namespace qv::cap
