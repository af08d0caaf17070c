#pragma once

// Movable memory blocks. A block is named by a 32-bit handle (stored inside
// fixed 32-bit fields of block images), allocated zeroed, locked to reach its
// bytes and unlocked again. Every failure is reported to the caller; nothing
// here ends the process.

#include <cstddef>
#include <cstdint>

namespace qv {

using BlockHandle = std::uint32_t;  // 0 is "no block"

// Flags as the callers pass them; movable and zero-init are always honoured.
inline constexpr unsigned kBlockMoveable = 0x0002;
inline constexpr unsigned kBlockZeroInit = 0x0040;
inline constexpr unsigned kBlockShare = 0x2000;

// Largest block handed out: the stored layouts keep 32-bit sizes.
inline constexpr std::size_t kMaxBlockSize = 0x7fffffff;

BlockHandle BlockAlloc(std::size_t size, unsigned flags = kBlockMoveable | kBlockZeroInit);
// Frees the block; false for an unknown handle. Locks held on it are void.
bool BlockFree(BlockHandle h);
// The block's bytes, or nullptr for an unknown handle. Raises the lock count.
void* BlockLock(BlockHandle h);
// Lowers the lock count; true while the block stays locked (as GlobalUnlock).
bool BlockUnlock(BlockHandle h);
int BlockLockCount(BlockHandle h);
// Size in bytes; 0 for an unknown handle.
std::size_t BlockSize(BlockHandle h);
bool BlockValid(BlockHandle h);
// Resizes in place keeping the handle and the leading bytes; new bytes are
// zero. Returns h, or 0 when the handle is unknown or memory runs out (the
// block is then unchanged). Pointers from earlier locks are no longer valid.
BlockHandle BlockReAlloc(BlockHandle h, std::size_t size);
// Number of live blocks, for leak checks in tests.
std::size_t BlockLiveCount();
// For tests of out-of-memory paths: every allocation of exactly `size` bytes
// fails until this is called again with 0.
void BlockFailAllocationsOfSize(std::size_t size);

// Same handle when the block already has the size; otherwise a new block of
// the size holding as many of the old bytes as fit, the old block left
// allocated. 0 when allocation fails.
BlockHandle AppResizeGlobalBlock(BlockHandle h, std::size_t size, unsigned flags);

// Locks a block for the lifetime of the guard.
class BlockLockGuard {
 public:
  explicit BlockLockGuard(BlockHandle h) : m_handle(h), m_data(BlockLock(h)) {}
  ~BlockLockGuard() {
    if (m_data) BlockUnlock(m_handle);
  }
  BlockLockGuard(const BlockLockGuard&) = delete;
  BlockLockGuard& operator=(const BlockLockGuard&) = delete;

  explicit operator bool() const { return m_data != nullptr; }
  std::byte* data() const { return static_cast<std::byte*>(m_data); }
  template <class T>
  T* as() const {
    return static_cast<T*>(m_data);
  }
  std::size_t size() const { return BlockSize(m_handle); }

 private:
  BlockHandle m_handle;
  void* m_data;
};

}  // namespace qv
