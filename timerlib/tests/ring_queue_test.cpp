#include "timerlib/ring_queue.h"

#include <gtest/gtest.h>

#include <deque>

namespace qv::timer::test {
namespace {

// Growing while the items wrap round the end of the block keeps their order.
TEST(RingQueue, KeepsOrderThroughGrowthWhileWrapped) {
  RingQueue<int> queue(4);
  std::deque<int> expected;
  int next = 0;
  for (int round = 0; round < 200; ++round) {
    for (int i = 0; i < 3 + round % 5; ++i) {
      queue.push_back(next);
      expected.push_back(next++);
    }
    for (int i = 0; i < 2 + round % 3 && !expected.empty(); ++i) {
      ASSERT_EQ(queue.front(), expected.front());
      queue.pop_front();
      expected.pop_front();
    }
    ASSERT_EQ(queue.size(), expected.size());
  }
  while (!expected.empty()) {
    ASSERT_EQ(queue.front(), expected.front());
    queue.pop_front();
    expected.pop_front();
  }
  EXPECT_TRUE(queue.empty());
  queue.pop_front();  // popping nothing does nothing
  EXPECT_EQ(queue.size(), 0u);
}

}  // namespace
}  // namespace qv::timer::test
