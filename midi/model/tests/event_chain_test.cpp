#include "midi/model/event_chain.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "midi/model/event_pool.h"

namespace qv::midi {
namespace {

int g_objects[70000];

TEST(EventChain, GrowsByHalfAndReusesFreedPositions) {
  EventChain c;
  EXPECT_EQ(c.AddTail(&g_objects[0]), 1);
  for (int i = 2; i <= 999; ++i) ASSERT_EQ(c.AddTail(&g_objects[i]), i);
  EXPECT_EQ(c.Capacity(), 1000);
  EXPECT_EQ(c.AddTail(&g_objects[1000]), 1000);
  EXPECT_EQ(c.Capacity(), 1500);
  c.RemoveAt(500);
  EXPECT_EQ(c.FreeCount(), 1);
  EXPECT_EQ(c.AddHead(&g_objects[1]), 500);
  EXPECT_EQ(c.Head(), 500);
  EXPECT_EQ(c.InUse(), 1000);
}

TEST(EventChain, FreeingTheHighWaterLowersIt) {
  EventChain c;
  for (int i = 1; i <= 6; ++i) c.AddTail(&g_objects[i]);
  c.RemoveAt(5);
  EXPECT_EQ(c.FreeCount(), 1);
  c.RemoveAt(6);
  EXPECT_EQ(c.HighWater(), 4);
  EXPECT_EQ(c.FreeCount(), 0);
  EXPECT_EQ(c.Tail(), 4);
  c.RemoveAt(6);  // no longer in the chain: ignored
  c.RemoveAt(0);
  EXPECT_EQ(c.InUse(), 4);
}

TEST(EventChain, SetAtBeyondHighWaterFreesTheGap) {
  EventChain c;
  for (int i = 1; i <= 4; ++i) c.AddTail(&g_objects[i]);
  ASSERT_TRUE(c.SetAt(10, &g_objects[10]));
  EXPECT_EQ(c.HighWater(), 10);
  EXPECT_EQ(c.FreeCount(), 5);
  EXPECT_EQ(c.Tail(), 10);
  EXPECT_EQ(c.AddTail(&g_objects[11]) >= 5, true);
  EventPos pos = 0;
  EXPECT_EQ(c.GetNextEvent(pos, true), nullptr);
  pos = c.Tail();
  c.GetNextEvent(pos, true);
  EXPECT_EQ(pos, 0);
}

TEST(EventChain, MoveKeepsPositions) {
  EventChain c;
  for (int i = 1; i <= 3; ++i) c.AddTail(&g_objects[i]);
  EXPECT_EQ(c.MoveAfter(3, 1), 1);
  EXPECT_EQ(c.Head(), 2);
  EXPECT_EQ(c.Tail(), 1);
  EXPECT_EQ(c.MoveBefore(2, 1), 1);
  EXPECT_EQ(c.Head(), 1);
  EXPECT_EQ(c.GetAt(1), &g_objects[1]);
}

TEST(EventChain, ReserveMakesRoomOnceAndNeverShrinks) {
  EventChain c;
  c.Reserve(20000);
  const EventPos room = c.Capacity();
  EXPECT_GE(room, 20001);
  for (int i = 1; i <= 20000; ++i) ASSERT_EQ(c.AddTail(&g_objects[i]), i);
  EXPECT_EQ(c.Capacity(), room);  // filled without growing
  c.Reserve(10);
  EXPECT_EQ(c.Capacity(), room);
  EXPECT_EQ(c.GetAt(20000), &g_objects[20000]);
  EventChain huge;
  huge.Reserve(1u << 30);  // more than a chain can hold: capped
  EXPECT_EQ(huge.Capacity(), EventChain::kMaxCapacity);
  EXPECT_EQ(huge.AddTail(&g_objects[1]), 1);
}

// Entries far past the filled part, set before the ones below them: none is
// lost when the chain fills up to and past them.
TEST(EventChain, EntriesSetFarAheadSurviveFillingUpToThem) {
  EventChain c;
  c.Reserve(30000);
  ASSERT_TRUE(c.SetAt(9000, &g_objects[9000]));
  ASSERT_TRUE(c.SetAt(25000, &g_objects[25000]));
  for (int i = 1; i <= 27000; ++i) {
    if (i == 9000 || i == 25000) continue;
    ASSERT_NE(c.Append(&g_objects[i]), 0);
  }
  EXPECT_EQ(c.GetAt(9000), &g_objects[9000]);
  EXPECT_EQ(c.GetAt(25000), &g_objects[25000]);
  EXPECT_EQ(c.HighWater(), 27000);
  int count = 0;
  for (EventPos p = c.Head(); p; p = c.NextOf(p)) ++count;
  EXPECT_EQ(count, 27000);
  EXPECT_EQ(c.InUse(), 27000);
  EXPECT_EQ(c.FreeCount(), 0);
}

// Append is AddTail: in order from empty, growing at the capacity, taking
// a freed position (where both stop: see below).
TEST(EventChain, AppendLinksLikeAddTail) {
  EventChain c;
  for (int i = 1; i <= 1200; ++i) ASSERT_EQ(c.Append(&g_objects[i]), i);
  EXPECT_EQ(c.Capacity(), 1500);
  c.RemoveAt(7);
  EXPECT_EQ(c.Append(&g_objects[7]), 7);
  EXPECT_EQ(c.Tail(), 7);
  EXPECT_EQ(c.PrevOf(7), 1200);
  EXPECT_EQ(c.NextOf(6), 8);
  int forward = 0, backward = 0;
  for (EventPos p = c.Head(); p; p = c.NextOf(p)) ++forward;
  for (EventPos p = c.Tail(); p; p = c.PrevOf(p)) ++backward;
  EXPECT_EQ(forward, 1200);
  EXPECT_EQ(backward, 1200);
  EXPECT_EQ(c.GetAt(1200), &g_objects[1200]);
}

// Positions go on past 16 bits, up to the last of 24 bits; then both ways
// of adding stop, and a freed position is taken again.
TEST(EventChain, StopsAtTheLastOf24BitPositions) {
  EventChain c;
  constexpr EventPos kLast = 0xFFFFFF;
  static_assert(EventChain::kMaxCapacity - 1 == kLast);
  for (EventPos i = 1; i <= 70000; ++i) ASSERT_EQ(c.AddTail(&g_objects[i % 70000]), i);
  EXPECT_EQ(c.PrevOf(65536), 65535u);
  EXPECT_EQ(c.NextOf(65536), 65537u);
  c.Reserve(kLast);  // the rest at once: growing step by step copies the arrays again and again
  EventPos last = 0;
  for (EventPos i = 70001; i <= kLast; ++i) last = c.AddTail(&g_objects[i % 70000]);
  EXPECT_EQ(last, kLast);
  EXPECT_EQ(c.Capacity(), EventChain::kMaxCapacity);
  EXPECT_EQ(c.InUse(), kLast);
  EXPECT_EQ(c.Append(&g_objects[0]), 0u);
  EXPECT_EQ(c.AddTail(&g_objects[0]), 0u);
  EXPECT_EQ(c.AddHead(&g_objects[0]), 0u);
  EXPECT_FALSE(c.SetAt(EventChain::kMaxCapacity, &g_objects[0]));
  c.RemoveAt(100000);
  EXPECT_EQ(c.AddHead(&g_objects[1]), 100000u);
  EXPECT_EQ(c.Head(), 100000u);
  EXPECT_EQ(c.Tail(), kLast);
  EXPECT_EQ(c.GetAt(kLast), &g_objects[kLast % 70000]);
}

// An entry keeps its object's address packed beside its links: addresses of
// every kind (stack, heap, event cells, mapped memory) come back whole, at
// positions with all 24 bits in use.
TEST(EventChain, ObjectsFromAnywhereComeBackWhole) {
  int onStack = 0;
  const auto onHeap = std::make_unique<double>(1.0);
  void* cell = MidEventAllocate(24);
  void* large = std::malloc(1 << 20);  // mapped apart from the heap
  void* const objects[] = {&onStack, onHeap.get(), cell, large, &g_objects[69999]};
  constexpr EventPos kFar = 0xFFFFF0;
  EventChain c;
  c.Reserve(kFar + 8);
  for (EventPos i = 0; i < std::size(objects); ++i) ASSERT_TRUE(c.SetAt(kFar + i, objects[i]));
  for (EventPos i = 0; i < std::size(objects); ++i) {
    EXPECT_EQ(c.GetAt(kFar + i), objects[i]);
    EXPECT_EQ(c.PrevOf(kFar + i), i ? kFar + i - 1 : 0u);
    EXPECT_EQ(c.NextOf(kFar + i), i + 1 < std::size(objects) ? kFar + i + 1 : 0u);
  }
  c.MoveAfter(0, kFar + 3);  // relinking leaves the address alone
  EXPECT_EQ(c.Head(), kFar + 3);
  EXPECT_EQ(c.GetAt(kFar + 3), large);
  EXPECT_EQ(c.RemoveTail(), objects[4]);
  std::free(large);
  MidEventFree(cell, 24);
}

}  // namespace
}  // namespace qv::midi
