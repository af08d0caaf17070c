/*
 * Keeps memory blocks in one process-wide table of slots and names each by a handle that find()
 * turns back into its slot. Calls that touch the table do so under its mutex, while the bytes
 * themselves are allocated before it is taken or after it is let go. Lock counts are bookkeeping
 * only: freeing or resizing goes ahead whatever the count.
 */
#include "platform/core/global_block.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace qv {
namespace {

// Handle = generation (top 8 bits) | slot index + 1 (low 24 bits), so a stale
// handle to a reused slot is refused instead of reaching another block.
constexpr std::uint32_t kIndexBits = 24;
constexpr std::uint32_t kIndexMask = (1u << kIndexBits) - 1;

struct Slot {
  std::unique_ptr<std::byte[]> data;
  std::size_t size = 0;
  int locks = 0;
  std::uint8_t generation = 1;
  bool live = false;
};

// The free list holds indexes as they stand in handles, counted from 1, not positions in slots.
struct Table {
  std::mutex mutex;
  std::vector<Slot> slots;
  std::vector<std::uint32_t> free;
  std::size_t live = 0;
};

Table& table() {
  static Table t;
  return t;
}

// The caller must hold the mutex for as long as it uses the result, since a growing vector moves
// its slots. The bytes of a block stay put then, so locked pointers survive the growth.
Slot* find(Table& t, BlockHandle h) {
  std::uint32_t index = h & kIndexMask;
  if (index == 0 || index > t.slots.size()) return nullptr;
  Slot& s = t.slots[index - 1];
  if (!s.live || s.generation != static_cast<std::uint8_t>(h >> kIndexBits)) return nullptr;
  return &s;
}

std::atomic<std::size_t> g_failingSize{0};

std::unique_ptr<std::byte[]> allocate(std::size_t size) {
  if (size > kMaxBlockSize) return nullptr;
  if (size != 0 && size == g_failingSize.load(std::memory_order_relaxed)) return nullptr;
  // A zero-size block still gets a valid address to lock.
  std::unique_ptr<std::byte[]> p(new (std::nothrow) std::byte[size ? size : 1]());
  return p;
}

}  // namespace

void BlockFailAllocationsOfSize(std::size_t size) { g_failingSize.store(size, std::memory_order_relaxed); }

BlockHandle BlockAlloc(std::size_t size, unsigned /*flags*/) {
  auto data = allocate(size);
  if (!data) return 0;
  Table& t = table();
  std::lock_guard lock(t.mutex);
  std::uint32_t index;
  if (!t.free.empty()) {
    index = t.free.back();
    t.free.pop_back();
  } else {
    // One more slot would need an index beyond 24 bits, which would spill into the generation.
    if (t.slots.size() >= kIndexMask) return 0;
    t.slots.emplace_back();
    index = static_cast<std::uint32_t>(t.slots.size());
  }
  Slot& s = t.slots[index - 1];
  s.data = std::move(data);
  s.size = size;
  s.locks = 0;
  s.live = true;
  ++t.live;
  return (static_cast<std::uint32_t>(s.generation) << kIndexBits) | index;
}

bool BlockFree(BlockHandle h) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  Slot* s = find(t, h);
  if (!s) return false;
  s->data.reset();
  s->size = 0;
  s->locks = 0;
  s->live = false;
  // The first block in slot 1 is 0x01000001; once freed, the slot's next handle is 0x02000001.
  // After 255 the count wraps and skips 0.
  if (++s->generation == 0) s->generation = 1;
  t.free.push_back(h & kIndexMask);
  --t.live;
  return true;
}

void* BlockLock(BlockHandle h) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  Slot* s = find(t, h);
  if (!s) return nullptr;
  ++s->locks;
  return s->data.get();
}

bool BlockUnlock(BlockHandle h) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  Slot* s = find(t, h);
  // False has three causes: an unknown handle, a block that was not locked, and the last lock just
  // released.
  if (!s || s->locks == 0) return false;
  return --s->locks > 0;
}

int BlockLockCount(BlockHandle h) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  Slot* s = find(t, h);
  return s ? s->locks : 0;
}

std::size_t BlockSize(BlockHandle h) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  Slot* s = find(t, h);
  return s ? s->size : 0;
}

bool BlockValid(BlockHandle h) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  return find(t, h) != nullptr;
}

BlockHandle BlockReAlloc(BlockHandle h, std::size_t size) {
  Table& t = table();
  {
    std::lock_guard lock(t.mutex);
    Slot* s = find(t, h);
    if (!s) return 0;
    if (s->size == size) return h;
  }
  auto data = allocate(size);
  if (!data) return 0;
  std::lock_guard lock(t.mutex);
  // The mutex was free during the allocation, so the block may have been freed or resized
  // meanwhile; the slot is looked up again and its present size bounds the copy.
  Slot* s = find(t, h);
  if (!s) return 0;
  std::memcpy(data.get(), s->data.get(), std::min(size, s->size));
  s->data = std::move(data);
  s->size = size;
  return h;
}

std::size_t BlockLiveCount() {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  return t.live;
}

BlockHandle AppResizeGlobalBlock(BlockHandle h, std::size_t size, unsigned flags) {
  std::size_t old = BlockSize(h);
  // A size of 0 can mean an empty block or an unknown handle; only this test tells them apart.
  if (!BlockValid(h)) return 0;
  if (old == size) return h;
  BlockHandle fresh = BlockAlloc(size, flags);
  if (!fresh) return 0;
  BlockLockGuard src(h), dst(fresh);
  if (!src || !dst) {
    BlockFree(fresh);
    return 0;
  }
  std::memcpy(dst.data(), src.data(), std::min(old, size));
  return fresh;
}

}  // namespace qv
