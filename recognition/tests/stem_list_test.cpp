#include <gtest/gtest.h>

#include <vector>

#include "recognition/engine/engine_errors.h"
#include "recognition/engine/localizer.h"
#include "recognition/engine/stem_list.h"

namespace qv::rec {
namespace {

StemCandidate Holding(std::vector<int> staves, int below, int above) {
  StemCandidate c;
  c.staveBelow = below;
  c.staveAbove = above;
  int stem = 0;
  for (const int s : staves) c.entries[static_cast<std::size_t>(c.count++)] = StemRef{s, stem++, 0};
  return c;
}

// A beam reaches the staves of its system only: from the last stave of a
// system no other stave's stem joins, and a beam lying across a middle
// stave takes no stem beyond its outer staves.
TEST(StemCandidate, AddStemKeepsToTheStavesABeamCanReach) {
  struct Case {
    const char* what;
    std::vector<int> staves;
    int below, above;
    int stave;
    int added;
  } cases[] = {
      {"an empty candidate", {}, 0, 0, 5, 1},
      {"a middle stave's beam", {2}, 1, 1, 7, 1},
      {"the last stave's beam, its own stave", {3}, 0, 1, 3, 1},
      {"the last stave's beam, the stave above", {3}, 0, 1, 2, 0},
      {"the first stave's beam, the stave below", {2}, 1, 0, 3, 1},
      {"across a pivot, beyond the lowest", {1, 3, 2}, 1, 0, 0, 0},
      {"across a pivot, beyond the highest", {1, 3, 2}, 1, 0, 4, 0},
      {"across a pivot, the pivot", {1, 3, 2}, 1, 0, 2, 1},
      {"across a pivot, an outer stave", {1, 3, 2}, 1, 0, 3, 1},
      {"two staves, a third below", {2, 3}, 1, 0, 4, 1},
  };
  for (const Case& k : cases) {
    StemCandidate c = Holding(k.staves, k.below, k.above);
    EXPECT_EQ(c.AddStem(k.stave, 40, 1), k.added) << k.what;
    EXPECT_EQ(c.count, static_cast<int>(k.staves.size()) + k.added) << k.what;
  }
}

TEST(StemCandidate, AThirtyThirdStemIsRefused) {
  StemCandidate c;
  for (int i = 0; i < kMaxCandidateStems; ++i) ASSERT_EQ(c.AddStem(0, i, 0), 1) << i;
  EXPECT_EQ(c.AddStem(0, kMaxCandidateStems, 0), 0);
  EXPECT_EQ(c.count, kMaxCandidateStems);
}

TEST(StemCandidate, MainStaveIsTheMostHeldAndTheMainEndTheLower) {
  StemCandidate c;
  try {
    int stave = 0;
    c.GetMainStave(stave);
    FAIL() << "no stems";
  } catch (const CLocExc& e) {
    EXPECT_EQ(e.Kind(), LocError::NoStemsInBeam);
  }
  c.AddStem(1, 0, 1);
  c.AddStem(0, 4, 0);
  int stave = -1;
  EXPECT_EQ(c.GetMainStave(stave), 1);  // one end of each kind: the lower
  EXPECT_EQ(stave, 1);                  // a tie: the first entry's
  c.AddStem(0, 3, 0);
  EXPECT_EQ(c.GetMainStave(stave), 0);
  EXPECT_EQ(stave, 0);
  c.SortEntries();
  EXPECT_EQ(c.Entry(0).stem, 4);
  EXPECT_EQ(c.Entry(1).stem, 3);
  EXPECT_EQ(c.Entry(2).stave, 1);
  EXPECT_THROW(c.Entry(3), CLocExc);
}

TEST(StemList, AccessorsAndRemovedStems) {
  CLocStemList list;
  int x = 0, y = 0, end = 7;
  EXPECT_EQ(list.GetBeamStemCount(0), -1);
  EXPECT_EQ(list.GetBeamStave(0, end), -1);
  EXPECT_EQ(end, 7);
  EXPECT_EQ(list.GetBeamStart(0, x, y), -1);
  StemCandidate a, b;
  a.beam.x1 = 300, a.beam.y1 = 40, a.beam.x2 = 400, a.beam.y2 = 50;
  a.AddStem(2, 5, 1);
  a.AddStem(2, 6, 1);
  b.beam.x1 = 100;
  b.AddStem(2, 8, 0);
  list.Candidates() = {a, b};
  list.Resort(1);
  EXPECT_EQ(list.Candidates()[0].beam.x1, 100);
  EXPECT_EQ(list.GetBeamStave(1, end), 2);
  EXPECT_EQ(end, 1);
  ASSERT_EQ(list.GetBeamEnd(1, x, y), 0);
  EXPECT_EQ(x, 400);
  EXPECT_EQ(y, 50);
  // Slot 5 goes: its entry leaves, slot 6 becomes slot 5, and the beam
  // whose only stem was slot 8 keeps it as slot 7.
  list.RemoveStemRefs(2, 5);
  EXPECT_EQ(list.GetBeamStemCount(1), 1);
  EXPECT_EQ(list.Candidates()[1].Entry(0).stem, 5);
  EXPECT_EQ(list.Candidates()[0].Entry(0).stem, 7);
  list.RemoveStemRefs(2, 7);
  EXPECT_EQ(list.GetBeamCount(), 1);
}

// The engine's stave records move the beams' references with their slots:
// a split stem's lower part takes the beam met at its lower end, and a
// removed slot leaves its beams.
TEST(StemList, ReferencesFollowTheStaveSlots) {
  CLocalizer engine;
  StaveRecord& r = *engine.GetStave(1);
  r.stemCount = 3;
  StemCandidate upper, lower;
  upper.AddStem(1, 0, 0);
  upper.AddStem(1, 2, 0);
  lower.AddStem(1, 0, 1);
  lower.AddStem(1, 1, 1);
  engine.stemList.Candidates() = {upper, lower};
  r.InsertStem(1, StemSlot{}, true);  // slot 0 split: its lower part at 1
  const auto stems = [&](int i) {
    std::vector<int> out;
    const StemCandidate& c = engine.stemList.Candidates()[static_cast<std::size_t>(i)];
    for (int k = 0; k < c.count; ++k) out.push_back(c.Entry(k).stem);
    return out;
  };
  EXPECT_EQ(stems(0), (std::vector<int>{0, 3}));
  EXPECT_EQ(stems(1), (std::vector<int>{1, 2}));
  r.RemoveStem(1);
  EXPECT_EQ(stems(0), (std::vector<int>{0, 2}));
  EXPECT_EQ(stems(1), (std::vector<int>{1}));
  StemSlot added;
  added.box.left = 1000;  // leftmost slots come last: it goes first
  EXPECT_EQ(r.InsertByX(added), 0);
  EXPECT_EQ(stems(0), (std::vector<int>{1, 3}));
}

}  // namespace
}  // namespace qv::rec
