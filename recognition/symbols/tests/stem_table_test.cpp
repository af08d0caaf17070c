/*
 * Pins down the rules of a stave's stem table: its capacity, its order by decreasing left edge,
 * how slots shift on insertion and removal, and how loading and analysis deal with entries they
 * cannot use. The tests work on a bare stave record without a painted page, and small lambdas
 * stand in for the stem analysis. Refusals are told apart by the kind of engine error thrown.
 */
#include <gtest/gtest.h>

#include <memory>

#include "recognition/symbols/stem_finder.h"
#include "recognition/symbols/stem_table.h"

namespace qv::rec {
namespace {

StemSlot SlotAt(int left) {
  StemSlot s;
  s.box = RecRect{left, 0, left + 3, 50};
  return s;
}

// Runs f and returns the kind of the engine error it throws. If f returns normally, the test is
// already marked as failed and BadNum merely gives the function something to return.
LocError ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const CLocExc& e) {
    return e.Kind();
  }
  ADD_FAILURE() << "no engine error";
  return LocError::BadNum;
}

TEST(StemTable, AppendAndInsertRefuseTheirNextEntry) {
  auto r = std::make_unique<StaveRecord>();
  for (int i = 0; i < kMaxStemsUsed; ++i) RecAppendStem(*r).box.left = i;
  EXPECT_EQ(ErrorOf([&] { RecAppendStem(*r); }), LocError::NoEmptyStem);
  StemSlot s = SlotAt(1000);
  EXPECT_EQ(ErrorOf([&] { r->InsertByX(s); }), LocError::NoEmptyStem);
  EXPECT_EQ(r->stemCount, 255u);
  // Insertion by index still takes the 256th and refuses the 257th.
  r->InsertStem(255, SlotAt(-1));
  EXPECT_EQ(r->stemCount, 256u);
  EXPECT_EQ(ErrorOf([&] { r->InsertStem(0, SlotAt(-2)); }), LocError::BadNumStem);
  EXPECT_EQ(r->stemCount, 256u);
  EXPECT_EQ(r->stems[255].box.left, -1);
}

TEST(StemTable, InsertByXKeepsDecreasingLeftEdgesAndFlagsBothCopies) {
  auto r = std::make_unique<StaveRecord>();
  for (int left : {300, 200, 100}) r->InsertStem(static_cast<int>(r->stemCount), SlotAt(left));
  StemSlot s = SlotAt(200);
  s.box.top = 7;  // tells the new slot from the old one
  // Among equal left edges the new slot goes behind the old one, so it lands at index 2 and the
  // stem at 100 moves to 3. The flag is set in the caller's slot as well as in the stored copy.
  EXPECT_EQ(r->InsertByX(s), 2);
  EXPECT_EQ(s.handOver, 1);
  EXPECT_EQ(r->stems[2].handOver, 1);
  EXPECT_EQ(r->stems[2].box.top, 7);
  EXPECT_EQ(r->stems[1].box.top, 0);
  StemSlot first = SlotAt(400);
  EXPECT_EQ(r->InsertByX(first), 0);
  ASSERT_EQ(r->stemCount, 5u);
  const int order[] = {400, 300, 200, 200, 100};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(r->stems[static_cast<std::size_t>(i)].box.left, order[i]);
}

TEST(StemTable, RemoveShiftsDownAndClearsTheFreedSlot) {
  auto r = std::make_unique<StaveRecord>();
  for (int left : {300, 200, 100}) RecAppendStem(*r) = SlotAt(left);
  r->RemoveStem(2);
  EXPECT_EQ(r->stemCount, 2u);
  EXPECT_EQ(r->stems[2].box.left, 0);
  r->RemoveStem(0);
  EXPECT_EQ(r->stems[0].box.left, 200);
  EXPECT_EQ(r->stems[1].box.left, 0);
  // One stem is left, so index 1 equals the count and is already out of range, although the array
  // has a slot there.
  EXPECT_EQ(ErrorOf([&] { r->RemoveStem(1); }), LocError::BadNumStem);
  EXPECT_EQ(ErrorOf([&] { r->RemoveStem(-1); }), LocError::BadNumStem);
}

TEST(StemTable, LoadSkipsEmptyStrokesAndAnErrorSkipsOneSlot) {
  auto r = std::make_unique<StaveRecord>();
  CLocStemFinder strokes;
  strokes.AddStroke({300, 10, 303, 60});
  strokes.AddStroke({200, 10, 200, 60});  // empty
  strokes.AddStroke({100, 10, 103, 60});
  int calls = 0;
  const StemAnalyser count = [&](StemSlot&, StaveParams&) { return ++calls; };
  // Parameters not marked valid stop the load before the analyser runs: the counter stands at 2,
  // not more, after the second load.
  EXPECT_EQ(ErrorOf([&] { RecLoadStemRects(*r, nullptr, strokes, count); }), LocError::BadStaveParams);
  r->params.valid = 1;
  RecLoadStemRects(*r, nullptr, strokes, count);
  ASSERT_EQ(r->stemCount, 2u);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(r->stems[1].extent.left, 100);

  // The first slot fails half-way; the second is still analysed.
  RecAnalyseStems(*r, [](StemSlot& s, StaveParams&) {
    // Nothing is rolled back on an error: slot 0 keeps the 5 written before the throw, and the
    // exception does not leave RecAnalyseStems.
    s.kind = 5;
    if (s.box.left == 300) throw CLocExc(LocError::BadRect);
    s.kind = 6;
    return 1;
  });
  EXPECT_EQ(r->stems[0].kind, 5);
  EXPECT_EQ(r->stems[1].kind, 6);
}

}  // namespace
}  // namespace qv::rec
