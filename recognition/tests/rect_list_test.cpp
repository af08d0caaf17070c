#include <gtest/gtest.h>

#include <vector>

#include "recognition/engine/rect_list.h"

namespace qv::rec {
namespace {

std::vector<int> Keys(const RecRectList& l) {
  std::vector<int> v;
  for (int i = 0; i < l.Count(); ++i) v.push_back(l[i].left * 100 + l[i].top);
  return v;
}

TEST(RecRectList, SortedInsertion) {
  // Each step inserts one rectangle (left, top) into the list the steps
  // before it built: the list after it as left * 100 + top, and the
  // index the new entry took.
  const struct {
    int left, top;
    std::vector<int> want;
    int at;
  } steps[] = {
      {50, 10, {5010}, 0},
      {20, 30, {2030, 5010}, 0},                          // before a greater left edge
      {70, 5, {2030, 5010, 7005}, 2},                     // at the end
      {50, 20, {2030, 5010, 5020, 7005}, 2},              // same left, lower down: after
      {50, 5, {2030, 5005, 5010, 5020, 7005}, 1},         // same left, higher up: before
      {50, 10, {2030, 5005, 5010, 5010, 5020, 7005}, 2},  // an equal one: before it
  };
  RecRectList list(8);
  EXPECT_EQ(list.Last(), -1);
  for (const auto& s : steps) {
    EXPECT_EQ(RecInsertRectSorted({s.left, s.top, s.left + 10, s.top + 10}, list), 1);
    EXPECT_EQ(Keys(list), s.want) << s.left << "," << s.top;
    EXPECT_EQ(list.Last(), s.at) << s.left << "," << s.top;
  }
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Last(), -1);
}

TEST(RecRectList, FullListIsLeftAlone) {
  RecRectList list(2);
  ASSERT_EQ(RecInsertRectSorted({30, 0, 40, 10}, list), 1);
  ASSERT_EQ(RecInsertRectSorted({10, 0, 20, 10}, list), 1);
  EXPECT_TRUE(list.Full());
  EXPECT_EQ(RecInsertRectSorted({0, 0, 5, 10}, list), 0);
  EXPECT_EQ(Keys(list), (std::vector<int>{1000, 3000}));
  EXPECT_EQ(list.Last(), 0);  // still the one inserted last
  // The page driver's stave lists hold 255 entries.
  RecRectList stave;
  for (int i = 0; i < RecRectList::kStaveCapacity; ++i) ASSERT_EQ(RecInsertRectSorted({i, 0, i + 1, 1}, stave), 1);
  EXPECT_EQ(RecInsertRectSorted({-1, 0, 0, 1}, stave), 0);
  EXPECT_EQ(stave.Count(), 255);
}

}  // namespace
}  // namespace qv::rec
