#include "midi/model/event_pool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <new>
#include <vector>

namespace qv::midi {

namespace {

constexpr bool kPooled = kEventPoolOn;

constexpr std::size_t kGrain = 8;
constexpr std::size_t kLargestCell = 128;
constexpr std::size_t kClasses = kLargestCell / kGrain;
constexpr std::size_t kBlockBytes = 256 * 1024;
// A size that has filled this many blocks takes blocks of one huge page
// each: one fault and one clearing for 2 MB instead of 512 of them. The
// small blocks first keep a song of few events small.
constexpr std::size_t kSmallBlocks = 8;
constexpr std::size_t kHugeBlockBytes = 2 * 1024 * 1024;
// A thread keeps fewer than this many free cells of a size before handing
// them back, so memory freed on one thread serves the others. A whole
// number of batches.
constexpr std::size_t kThreadKeep = 512;
constexpr std::size_t kRefill = 64;
// How far ahead along the addresses a reused cell's successors are fetched.
constexpr std::size_t kAheadCells = 4;
// Free cells handed back go to the shared store in batches of this many.
constexpr std::size_t kBatch = kRefill;
static_assert(kThreadKeep % kBatch == 0);

struct Cell {
  Cell* next;
};

// New cells in a row of a block, handed out one after the other.
struct FreshCells {
  char* next;
  char* end;
};

struct FreeList {
  Cell* head = nullptr;
  std::size_t count = 0;

  void Push(Cell* c) {
    c->next = head;
    head = c;
    ++count;
  }
  Cell* Pop() {
    Cell* c = head;
    head = c->next;
    --count;
    return c;
  }
};

// Huge pages are asked for until one of them costs more processor time
// than its 512 small pages would (about a millisecond; a huge page usually
// takes a few tenths): each is then being made the slow way (memory
// compacted, or, in a virtual machine, fresh memory backed by the host
// page by page), ten times the usual cost and over again for the next, and
// later blocks take small pages, which come from memory in use before.
constexpr std::int64_t kHugePageBudgetNs = 2'000'000;
std::atomic<bool> g_smallPagesOnly{false};

bool HugePagesWanted() { return !g_smallPagesOnly.load(std::memory_order_relaxed); }

std::int64_t ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// A block is filled with events soon: its pages are made present at once, a
// huge block as one huge page where the kernel grants it.
void Prefault(char* block, std::size_t bytes, bool huge) {
  if (huge) madvise(block, bytes, MADV_HUGEPAGE);
  MidMakePresent(block, bytes);
}

// Shared by all threads: free cells and the unused end of the newest block,
// per size. Blocks live as long as the process and are reused for events.
class Shared {
 public:
  // Moves up to n cells of class k into out. With fresh, when there are no
  // free cells, new ones come as a row there instead, never written to
  // before they are handed out.
  void Take(std::size_t k, FreeList& out, std::size_t n, FreshCells* fresh = nullptr) {
    std::lock_guard lock(m_mutex);
    // A whole batch goes over as it is, without touching its cells.
    if (!out.head && n >= kBatch && m_batches[k]) {
      out.head = PopBatch(k);
      out.count = kBatch;
      n -= kBatch;
    }
    FreeList& free = m_free[k];
    while (n && !free.head && m_batches[k]) {
      for (Cell* c = PopBatch(k); c;) {
        Cell* next = c->next;
        free.Push(c);
        c = next;
      }
    }
    while (n && free.head) {
      out.Push(free.Pop());
      --n;
    }
    const std::size_t size = (k + 1) * kGrain;
    if (fresh && !out.head && n) {
      if (m_left[k] < size) NewBlock(k);
      const std::size_t carve = std::min(n, m_left[k] / size);
      fresh->next = m_next[k];
      fresh->end = m_next[k] + carve * size;
      m_next[k] += carve * size;
      m_left[k] -= carve * size;
      return;
    }
    while (n) {
      if (m_left[k] < size) NewBlock(k);
      const std::size_t carve = std::min(n, m_left[k] / size);
      // Pushed from the far end, so that cells are handed out in address
      // order: events read in a row then lie in a row.
      for (std::size_t i = carve; i-- > 0;) out.Push(reinterpret_cast<Cell*>(m_next[k] + i * size));
      m_next[k] += carve * size;
      m_left[k] -= carve * size;
      n -= carve;
    }
  }
  // Moves n cells (all when n is 0) of class k from list back.
  void Give(std::size_t k, FreeList& list, std::size_t n) {
    std::lock_guard lock(m_mutex);
    if (n == 0) n = list.count;
    // Cells just freed are warm: cutting them into batches here spares the
    // taker a walk over cold cells.
    // The batches go on the stack so that the one freed last is taken
    // first, as from one list: cells then come back in the order they were
    // freed, however often a song is read and freed.
    if ((k + 1) * kGrain >= sizeof(BatchHead) && n >= kBatch) {
      Cell* below = m_batches[k];
      Cell* top = nullptr;
      Cell** link = &top;
      for (; n >= kBatch; n -= kBatch) {
        Cell* first = list.head;
        Cell* last = first;
        for (std::size_t i = 1; i < kBatch; ++i) last = last->next;
        list.head = last->next;
        list.count -= kBatch;
        last->next = nullptr;
        *link = first;
        link = &reinterpret_cast<BatchHead*>(first)->nextBatch;
      }
      *link = below;
      m_batches[k] = top;
    }
    while (n--) m_free[k].Push(list.Pop());
  }

 private:
  void NewBlock(std::size_t k) {
    const bool large = m_blocks[k] >= kSmallBlocks;
    const std::size_t bytes = large ? kHugeBlockBytes : kBlockBytes;
    // A huge page needs a block on its own boundary.
    m_next[k] =
        static_cast<char*>(large ? ::operator new (bytes, std::align_val_t{kHugeBlockBytes}) : ::operator new(bytes));
    m_left[k] = bytes;
    ++m_blocks[k];
    Prefault(m_next[k], bytes, large && HugePagesWanted());
  }
  // The first cell of a batch of kBatch free cells chained by next.
  struct BatchHead {
    Cell* next;
    Cell* nextBatch;
  };
  Cell* PopBatch(std::size_t k) {
    Cell* first = m_batches[k];
    m_batches[k] = reinterpret_cast<BatchHead*>(first)->nextBatch;
    return first;
  }

  std::mutex m_mutex;
  std::array<FreeList, kClasses> m_free{};
  std::array<Cell*, kClasses> m_batches{};
  std::array<char*, kClasses> m_next{};
  std::array<std::size_t, kClasses> m_left{};
  std::array<std::size_t, kClasses> m_blocks{};
};

Shared& TheShared() {
  // Never destroyed: events of static objects may be freed after it would be.
  static Shared* shared = new Shared;
  return *shared;
}

// Each thread's own free cells; plain data, so it stays usable while the
// thread's other objects are destroyed.
struct ThreadCache {
  std::array<FreeList, kClasses> lists;
  std::array<FreshCells, kClasses> fresh;
  bool closed;  // the thread is ending: cells go straight back
};
thread_local constinit ThreadCache t_cache{};

// Hands a finished thread's cells back.
struct ThreadCacheCloser {
  ~ThreadCacheCloser() {
    t_cache.closed = true;
    for (std::size_t k = 0; k < kClasses; ++k) {
      FreshCells& fresh = t_cache.fresh[k];
      for (; fresh.next < fresh.end; fresh.next += (k + 1) * kGrain)
        t_cache.lists[k].Push(reinterpret_cast<Cell*>(fresh.next));
      if (t_cache.lists[k].count) TheShared().Give(k, t_cache.lists[k], 0);
    }
  }
};

// Called whenever a thread's list of a size is empty, so that any thread
// that ever holds cells has a closer.
void WatchThread() {
  static thread_local ThreadCacheCloser closer;
  (void)closer;
}

// Large arrays in classes of a page, carved one after the other from a
// large block: the arrays of a song share their huge pages, and a huge page
// no array has reached yet takes no memory.
constexpr std::size_t kArrayBlockBytes = 32 * kHugeBlockBytes;
constexpr std::size_t kArrayGrain = 4 * 1024;
constexpr std::size_t kSmallestPooledArray = 64 * 1024;
constexpr std::size_t kLargestPooledArray = 1024 * 1024;  // a full chain's pointers take 512 KB
constexpr std::size_t kArrayClasses = kLargestPooledArray / kArrayGrain + 1;

// The class of an array of bytes: its whole pages.
std::size_t ArrayClass(std::size_t bytes) { return (bytes + kArrayGrain - 1) / kArrayGrain; }

class Arrays {
 public:
  void* Take(std::size_t bytes) {
    const std::size_t k = ArrayClass(bytes);
    const std::size_t size = k * kArrayGrain;
    std::lock_guard lock(m_mutex);
    if (Cell* c = m_free[k]) {
      m_free[k] = c->next;
      return c;
    }
    if (m_left < size) {
      Keep(m_next, m_left);
      m_next = static_cast<char*>(::operator new (kArrayBlockBytes, std::align_val_t{kHugeBlockBytes}));
      m_block = m_next;
      if (HugePagesWanted()) madvise(m_next, kArrayBlockBytes, MADV_HUGEPAGE);
      m_left = kArrayBlockBytes;
    }
    void* p = m_next;
    m_next += size;
    m_left -= size;
    return p;
  }
  void Give(void* p, std::size_t bytes) {
    std::lock_guard lock(m_mutex);
    Keep(static_cast<char*>(p), ArrayClass(bytes) * kArrayGrain);
  }
  // The newest block's pages not yet present come small (its arrays fill
  // as their chains grow); older blocks keep their advice, being as good
  // as full.
  void StopHugePages() {
    std::lock_guard lock(m_mutex);
    if (m_block) madvise(m_block, kArrayBlockBytes, MADV_NOHUGEPAGE);
  }

 private:
  // A piece of at least the smallest class serves the class it fills.
  void Keep(char* p, std::size_t bytes) {
    const std::size_t k = bytes / kArrayGrain;
    if (!p || bytes < kSmallestPooledArray || k >= kArrayClasses) return;
    auto* c = reinterpret_cast<Cell*>(p);
    c->next = m_free[k];
    m_free[k] = c;
  }

  std::mutex m_mutex;
  std::array<Cell*, kArrayClasses> m_free{};
  char* m_next = nullptr;
  char* m_block = nullptr;
  std::size_t m_left = 0;
};

Arrays& TheArrays() {
  static Arrays* arrays = new Arrays;  // never destroyed, as the shared cells
  return *arrays;
}

bool PooledArray(std::size_t bytes) { return kPooled && bytes >= kSmallestPooledArray && bytes <= kLargestPooledArray; }

void StopHugePages() {
  if (g_smallPagesOnly.exchange(true, std::memory_order_relaxed)) return;
  TheArrays().StopHugePages();
}

}  // namespace

void* MidArrayAllocate(std::size_t bytes) {
  return PooledArray(bytes) ? TheArrays().Take(bytes) : ::operator new(bytes);
}

void MidArrayFree(void* p, std::size_t bytes) noexcept {
  if (!p) return;
  if (!PooledArray(bytes)) return ::operator delete(p);
  TheArrays().Give(p, bytes);
}

void MidMakePresent(void* p, std::size_t bytes) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(p) + page - 1) / page * page;
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) / page * page;
  if (end <= first) return;
  // Judged, while huge pages are asked for, by the huge pages the range
  // reaches into, each of which may be made here.
  const bool judge = HugePagesWanted();
  const std::int64_t start = judge ? ThreadCpuNs() : 0;
  madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
  if (!judge) return;
  const std::uintptr_t hugePages = (end + kHugeBlockBytes - 1) / kHugeBlockBytes - first / kHugeBlockBytes;
  if (ThreadCpuNs() - start > kHugePageBudgetNs * static_cast<std::int64_t>(hugePages)) StopHugePages();
}

void* MidEventAllocate(std::size_t size) {
  if (!kPooled || size > kLargestCell || size == 0) return ::operator new(size);
  const std::size_t k = (size - 1) / kGrain;
  if (t_cache.closed) {
    FreeList one;
    TheShared().Take(k, one, 1);
    return one.Pop();
  }
  FreeList& list = t_cache.lists[k];
  if (!list.head) {
    FreshCells& fresh = t_cache.fresh[k];
    if (fresh.next == fresh.end) {
      WatchThread();
      TheShared().Take(k, list, kRefill, &fresh);
    }
    if (!list.head) {
      void* p = fresh.next;
      fresh.next += (k + 1) * kGrain;
      return p;
    }
  }
  Cell* c = list.Pop();
  // A reused cell is cold: the next one is fetched while this one is filled,
  // and, as cells freed in a row come back in a row, the one a few cells on
  // in the same direction.
  if (list.head) {
    __builtin_prefetch(list.head, 1);
    const std::ptrdiff_t step = reinterpret_cast<char*>(list.head) - reinterpret_cast<char*>(c);
    __builtin_prefetch(reinterpret_cast<char*>(list.head) + kAheadCells * step, 1);
  }
  return c;
}

void MidEventAllocateMany(std::size_t size, void** cells, std::size_t n) {
  const bool pooled = kPooled && size <= kLargestCell && size != 0;
  for (std::size_t i = 0; i < n;) {
    if (pooled && !t_cache.closed) {
      const std::size_t k = (size - 1) / kGrain;
      FreeList& list = t_cache.lists[k];
      FreshCells& fresh = t_cache.fresh[k];
      while (i < n && list.head) cells[i++] = list.Pop();
      for (; i < n && fresh.next != fresh.end; fresh.next += (k + 1) * kGrain) cells[i++] = fresh.next;
    }
    // One at a time where the thread's cells run out: that refills them.
    if (i < n) cells[i++] = MidEventAllocate(size);
  }
}

void MidEventFree(void* p, std::size_t size) noexcept {
  if (!p) return;
  if (!kPooled || size > kLargestCell || size == 0) return ::operator delete(p);
  const std::size_t k = (size - 1) / kGrain;
  FreeList& list = t_cache.lists[k];
  if (!list.head && !t_cache.closed) WatchThread();
  list.Push(static_cast<Cell*>(p));
  if (t_cache.closed) return TheShared().Give(k, list, 0);
  // All at once: what stays behind would be taken before what was freed
  // after it.
  if (list.count >= kThreadKeep) TheShared().Give(k, list, 0);
}

}  // namespace qv::midi
