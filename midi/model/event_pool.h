#pragma once

// Memory for MIDI events. A song holds up to millions of small events that
// are made and freed one at a time; cells of a few fixed sizes, carved from
// large blocks, cost less than the general heap in time and in memory (no
// per-allocation header, no rounding beyond 8 bytes).

#include <cstddef>
#include <new>
#include <utility>

namespace qv::midi {

// Builds with an address or memory checker take each event from the general
// heap, so the checker sees every event on its own.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kEventPoolOn = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
inline constexpr bool kEventPoolOn = false;
#else
inline constexpr bool kEventPoolOn = true;
#endif
#else
inline constexpr bool kEventPoolOn = true;
#endif

// A cell of at least size bytes; larger requests go to the general heap.
void* MidEventAllocate(std::size_t size);
// Returns a cell from MidEventAllocate of the same size.
void MidEventFree(void* p, std::size_t size) noexcept;
// Puts n cells of at least size bytes into cells, as n calls of
// MidEventAllocate would: for a reader making events of one class by the
// thousand. Each goes back by MidEventFree.
void MidEventAllocateMany(std::size_t size, void** cells, std::size_t n);
// Memory for a chain's large arrays (a track's event pointers and links):
// from huge-page blocks where granted, so that a long track read from a
// file costs a few page faults rather than one per 4 KB; a freed array
// serves the next of its size, to a page. Small ones come from the general
// heap.
void* MidArrayAllocate(std::size_t bytes);
void MidArrayFree(void* p, std::size_t bytes) noexcept;

template <class T>
struct MidArrayAllocator {
  using value_type = T;
  MidArrayAllocator() = default;
  template <class U>
  MidArrayAllocator(const MidArrayAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(MidArrayAllocate(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { MidArrayFree(p, n * sizeof(T)); }
  // Elements a resize adds are default-initialized: a trivial one keeps
  // what the memory holds, for arrays whose owner writes an element before
  // reading it.
  template <class U>
  void construct(U* p) noexcept(noexcept(U())) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  friend bool operator==(const MidArrayAllocator&, const MidArrayAllocator&) { return true; }
};

// Memory about to be filled: the whole pages in [p, p + bytes) are made
// present in one call rather than by a fault each (nothing where the kernel
// cannot).
void MidMakePresent(void* p, std::size_t bytes);

}  // namespace qv::midi
