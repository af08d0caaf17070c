#include "midi/model/event_pool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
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
// A thread keeps at most this many free cells of a size before handing half
// back, so memory freed on one thread serves the others.
constexpr std::size_t kThreadKeep = 512;
constexpr std::size_t kRefill = 64;

struct Cell {
  Cell* next;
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

// A block is filled with events soon: its pages are made present in one call
// rather than by a fault each (quietly nothing where the kernel cannot).
void Prefault(char* block) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(block) + page - 1) / page * page;
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + kBlockBytes) / page * page;
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}

// Shared by all threads: free cells and the unused end of the newest block,
// per size. Blocks live as long as the process and are reused for events.
class Shared {
 public:
  // Moves up to n cells of class k into out.
  void Take(std::size_t k, FreeList& out, std::size_t n) {
    std::lock_guard lock(m_mutex);
    FreeList& free = m_free[k];
    while (n && free.head) {
      out.Push(free.Pop());
      --n;
    }
    const std::size_t size = (k + 1) * kGrain;
    while (n) {
      if (m_left[k] < size) {
        m_next[k] = static_cast<char*>(::operator new(kBlockBytes));
        m_left[k] = kBlockBytes;
        Prefault(m_next[k]);
      }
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
    while (n--) m_free[k].Push(list.Pop());
  }

 private:
  std::mutex m_mutex;
  std::array<FreeList, kClasses> m_free{};
  std::array<char*, kClasses> m_next{};
  std::array<std::size_t, kClasses> m_left{};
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
  bool closed;  // the thread is ending: cells go straight back
};
thread_local constinit ThreadCache t_cache{};

// Hands a finished thread's cells back.
struct ThreadCacheCloser {
  ~ThreadCacheCloser() {
    t_cache.closed = true;
    for (std::size_t k = 0; k < kClasses; ++k)
      if (t_cache.lists[k].count) TheShared().Give(k, t_cache.lists[k], 0);
  }
};

// Called whenever a thread's list of a size is empty, so that any thread
// that ever holds cells has a closer.
void WatchThread() {
  static thread_local ThreadCacheCloser closer;
  (void)closer;
}

}  // namespace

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
    WatchThread();
    TheShared().Take(k, list, kRefill);
  }
  return list.Pop();
}

void MidEventFree(void* p, std::size_t size) noexcept {
  if (!p) return;
  if (!kPooled || size > kLargestCell || size == 0) return ::operator delete(p);
  const std::size_t k = (size - 1) / kGrain;
  FreeList& list = t_cache.lists[k];
  if (!list.head && !t_cache.closed) WatchThread();
  list.Push(static_cast<Cell*>(p));
  if (t_cache.closed) return TheShared().Give(k, list, 0);
  if (list.count > kThreadKeep) TheShared().Give(k, list, kThreadKeep / 2);
}

}  // namespace qv::midi
