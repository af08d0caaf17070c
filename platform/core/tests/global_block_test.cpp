/*
 * Exercises memory blocks that are reached through handles: zeroed allocation, counted locks,
 * resizing in place or into a new block, and the refusal of dead handles. A handle of 0 means
 * failure, and the bytes are reached through BlockLock or the scoped BlockLockGuard.
 */
#include "platform/core/global_block.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qv {
namespace {

TEST(GlobalBlock, AllocIsZeroedAndLockCounts) {
  BlockHandle h = BlockAlloc(64);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(BlockSize(h), 64u);
  auto* p = static_cast<unsigned char*>(BlockLock(h));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0);
  BlockLock(h);
  EXPECT_EQ(BlockLockCount(h), 2);
  EXPECT_TRUE(BlockUnlock(h));
  // The count stood at 2, so the first unlock returns true because a lock remains, and this one
  // returns false on reaching 0; false is no error here.
  EXPECT_FALSE(BlockUnlock(h));
  EXPECT_EQ(BlockLockCount(h), 0);
  EXPECT_TRUE(BlockFree(h));
  EXPECT_FALSE(BlockValid(h));
  EXPECT_EQ(BlockLock(h), nullptr);
  EXPECT_FALSE(BlockFree(h));
}

TEST(GlobalBlock, ReAllocKeepsContentsAndZeroesGrowth) {
  BlockHandle h = BlockAlloc(4);
  {
    BlockLockGuard g(h);
    std::memcpy(g.data(), "abcd", 4);
  }
  ASSERT_EQ(BlockReAlloc(h, 8), h);
  BlockLockGuard g(h);
  EXPECT_EQ(std::memcmp(g.data(), "abcd\0\0\0\0", 8), 0);
  // A refused resize returns 0 but leaves the block alive at its 8 bytes, so h must still be
  // freed.
  EXPECT_EQ(BlockReAlloc(h, kMaxBlockSize + 1), 0u);
  EXPECT_EQ(BlockSize(h), 8u);
  BlockFree(h);
}

TEST(GlobalBlock, AppResizeGivesNewBlockAndLeavesOldOne) {
  BlockHandle h = BlockAlloc(4);
  {
    BlockLockGuard g(h);
    std::memcpy(g.data(), "wxyz", 4);
  }
  EXPECT_EQ(AppResizeGlobalBlock(h, 4, kBlockMoveable), h);
  // Unlike BlockReAlloc, a change of size gives a second handle, and both blocks must be freed.
  BlockHandle n = AppResizeGlobalBlock(h, 2, kBlockMoveable);
  ASSERT_NE(n, 0u);
  ASSERT_NE(n, h);
  EXPECT_TRUE(BlockValid(h));
  EXPECT_EQ(BlockSize(n), 2u);
  BlockLockGuard g(n);
  EXPECT_EQ(std::memcmp(g.data(), "wx", 2), 0);
  BlockFree(h);
  BlockFree(n);
}

TEST(GlobalBlock, FailedAllocationIsReported) {
  std::size_t before = BlockLiveCount();
  EXPECT_EQ(BlockAlloc(kMaxBlockSize + 1), 0u);
  EXPECT_EQ(BlockLiveCount(), before);
  EXPECT_EQ(AppResizeGlobalBlock(0, 16, 0), 0u);
}

TEST(GlobalBlock, StaleHandleOfReusedSlotIsRejected) {
  BlockHandle a = BlockAlloc(8);
  BlockFree(a);
  BlockHandle b = BlockAlloc(8);
  // The handles must differ even if b takes the slot that a left, or a would silently refer to b's
  // memory.
  EXPECT_NE(a, b);
  EXPECT_FALSE(BlockValid(a));
  BlockFree(b);
}

}  // namespace
}  // namespace qv
