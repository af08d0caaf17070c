#include "midi/model/event_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace qv::midi {
namespace {

// Takes count cells of size, marks each, checks the marks and frees them;
// rounds after the first reuse freed cells.
void ExpectCellsApart(std::size_t size, int count, int rounds) {
  std::vector<unsigned char*> cells;
  for (int round = 0; round < rounds; ++round) {
    for (int i = 0; i < count; ++i) {
      auto* p = static_cast<unsigned char*>(MidEventAllocate(size));
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u);
      std::memset(p, i & 0xFF, size);
      cells.push_back(p);
    }
    for (std::size_t i = 0; i < cells.size(); ++i) {
      ASSERT_EQ(cells[i][0], i & 0xFF);
      ASSERT_EQ(cells[i][size - 1], i & 0xFF);
    }
    for (unsigned char* p : cells) MidEventFree(p, size);
    cells.clear();
  }
}

// Cells of one size never overlap, whether pooled or too large for the pool,
// and stay whole until freed.
TEST(EventPool, CellsHoldTheirBytesApart) {
  for (std::size_t size : {1u, 8u, 40u, 48u, 72u, 128u, 129u, 4096u}) {
    SCOPED_TRACE(size);
    ExpectCellsApart(size, 3000, 2);
  }
}

// A size used by many events goes on from small blocks to huge ones: cells
// there are as good.
TEST(EventPool, CellsOfTheHugeBlocksHoldTheirBytesApart) {
  // No event class has this size; over 6 MB is past the small blocks.
  ExpectCellsApart(112, 60000, 1);
}

// A thread that ends hands its free cells back: another thread then gets
// the same memory instead of new memory, however many threads come and go.
TEST(EventPool, EndedThreadsGiveTheirCellsBack) {
  if (!kEventPoolOn) GTEST_SKIP() << "this build takes events from the general heap";
  constexpr std::size_t kSize = 120;  // no event class has this size
  constexpr int kCount = 5000;
  std::set<void*> used;
  for (int t = 0; t < 3; ++t) {
    std::thread worker([&] {
      std::vector<void*> cells;
      for (int i = 0; i < kCount; ++i) cells.push_back(MidEventAllocate(kSize));
      for (void* p : cells) {
        used.insert(p);
        MidEventFree(p, kSize);
      }
    });
    worker.join();
  }
  // Each thread reused the cells of the one before; a thread fetches cells
  // in batches, so the first may have fetched part of a batch more.
  EXPECT_LE(used.size(), static_cast<std::size_t>(kCount + 64));
  // The last look is a thread's too: this thread would keep some of the
  // cells for itself, and a run of the test after this one would find them
  // missing from the shared store.
  std::thread last([&] {
    std::vector<void*> cells;
    for (int i = 0; i < kCount; ++i) cells.push_back(MidEventAllocate(kSize));
    for (void* p : cells) EXPECT_TRUE(used.count(p));
    for (void* p : cells) MidEventFree(p, kSize);
  });
  last.join();
}

// Freed cells come back last freed first, as from one list, round after
// round: a song read again after one was freed lies in memory in a row, not
// scattered more with every file opened.
TEST(EventPool, FreedCellsComeBackLastFreedFirst) {
  if (!kEventPoolOn) GTEST_SKIP() << "this build takes events from the general heap";
  constexpr std::size_t kSize = 104;  // no event class has this size
  constexpr int kCount = 5000;        // many times what a thread keeps for itself
  std::vector<void*> freed;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    std::vector<void*> cells;
    for (int i = 0; i < kCount; ++i) cells.push_back(MidEventAllocate(kSize));
    if (!freed.empty()) {
      // Cells never used before may come between; the reused ones keep the order.
      const std::set<void*> wasFreed(freed.begin(), freed.end());
      std::vector<void*> reused;
      for (void* p : cells)
        if (wasFreed.count(p)) reused.push_back(p);
      ASSERT_GE(reused.size(), static_cast<std::size_t>(kCount - 64));
      EXPECT_TRUE(std::equal(reused.begin(), reused.end(), freed.rbegin()));
    }
    for (void* p : cells) MidEventFree(p, kSize);
    freed = cells;
  }
}

// A chain's arrays, small and large: each holds its bytes apart from the
// others, and a freed large one is the memory of the next of its size.
TEST(EventPool, ArraysHoldTheirBytesApartAndAreUsedAgain) {
  const std::size_t sizes[] = {8000, 64 * 1024, 100'000, 400'024, 600'000, 1'048'576, 2'000'000};
  std::vector<std::pair<unsigned char*, std::size_t>> arrays;
  for (int round = 0; round < 3; ++round)
    for (std::size_t size : sizes) {
      auto* p = static_cast<unsigned char*>(MidArrayAllocate(size));
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
      std::memset(p, static_cast<int>(arrays.size() & 0xFF), size);
      arrays.emplace_back(p, size);
    }
  for (std::size_t i = 0; i < arrays.size(); ++i) {
    EXPECT_EQ(arrays[i].first[0], i & 0xFF);
    EXPECT_EQ(arrays[i].first[arrays[i].second - 1], i & 0xFF);
  }
  for (auto [p, size] : arrays) MidArrayFree(p, size);
  if (!kEventPoolOn) return;
  void* again = MidArrayAllocate(400'000);  // the same class as 400,024 bytes
  EXPECT_TRUE(std::any_of(arrays.begin(), arrays.end(), [&](const auto& a) { return a.first == again; }));
  MidArrayFree(again, 400'000);
}

}  // namespace
}  // namespace qv::midi
