#pragma once

// A doubly linked list of object pointers addressed by stable 16-bit
// positions. Positions serve as event ids, so they never move while in use
// and are reused after removal.

#include <cstdint>
#include <vector>

#include "midi/model/event_pool.h"

namespace qv::midi {

class EventChain {
 public:
  static constexpr std::uint16_t kFirstCapacity = 1000;
  static constexpr std::uint16_t kMaxCapacity = 65534;
  static constexpr std::uint16_t kNone = 65535;

  EventChain() = default;
  EventChain(const EventChain&) = delete;
  EventChain& operator=(const EventChain&) = delete;

  void Clear();

  std::uint16_t Head() const { return m_head; }
  std::uint16_t Tail() const { return m_tail; }
  void* GetHeadEvent() const { return m_head ? m_objects[m_head] : nullptr; }
  void* GetTailEvent() const { return m_tail ? m_objects[m_tail] : nullptr; }
  // The object at pos (null for a free entry); moves pos along the chain. A
  // position of 0 or above the high water gives null and leaves pos alone.
  void* GetNextEvent(std::uint16_t& pos, bool forward) const;
  void* GetAt(std::uint16_t pos) const { return IsUsed(pos) ? m_objects[pos] : nullptr; }
  bool IsUsed(std::uint16_t pos) const { return pos != 0 && pos <= m_highWater && m_used[pos]; }
  std::uint16_t NextOf(std::uint16_t pos) const { return IsUsed(pos) ? m_links[pos].next : 0; }
  std::uint16_t PrevOf(std::uint16_t pos) const { return IsUsed(pos) ? m_links[pos].prev : 0; }

  std::uint16_t AddHead(void* object) { return InsertAfter(0, object); }
  std::uint16_t AddTail(void* object) { return InsertBefore(0, object); }
  // AddTail for a chain filled in order: a new position past the high water
  // is taken in place, without the general allocation.
  std::uint16_t Append(void* object) {
    if (m_freeHead || m_highWater + 1u >= m_capacity) return AddTail(object);
    const std::uint16_t pos = ++m_highWater;
    if (pos >= m_sized) SizeFor(pos);
    m_objects[pos] = object;
    m_links[pos] = Links{0, m_tail};
    m_used[pos] = true;
    if (m_tail) m_links[m_tail].next = pos;
    else m_head = pos;
    m_tail = pos;
    ++m_inUse;
    return pos;
  }
  std::uint16_t InsertBefore(std::uint16_t pos, void* object);
  std::uint16_t InsertAfter(std::uint16_t pos, void* object);
  void RemoveAt(std::uint16_t pos);
  void* RemoveTail();
  // Stores at exactly pos: a free or new position is allocated and appended
  // after the tail; an entry in use just gets the new object. False when pos
  // can never be a position.
  bool SetAt(std::uint16_t pos, void* object);
  std::uint16_t MoveBefore(std::uint16_t target, std::uint16_t pos);
  std::uint16_t MoveAfter(std::uint16_t target, std::uint16_t pos);

  // Room for n objects in all (at most kMaxCapacity), made at once so that a
  // chain filled from a file is never copied. The entries' memory is taken
  // as the chain fills: room reserved from an estimate costs nothing unused.
  void Reserve(std::uint32_t n);
  std::uint16_t Capacity() const { return m_capacity; }
  std::uint16_t InUse() const { return m_inUse; }
  std::uint16_t FreeCount() const { return m_freeCount; }
  std::uint16_t HighWater() const { return m_highWater; }
  std::uint16_t FreeHead() const { return m_freeHead; }

 private:
  // The entries are kept as three arrays, so that an entry takes 12 bytes
  // and a bit rather than 16 (a song may hold millions).
  struct Links {
    std::uint16_t next = 0;
    std::uint16_t prev = 0;
  };
  bool Grow(std::uint32_t minCapacity);
  void Resize(std::uint32_t n);
  void SizeFor(std::uint16_t pos);
  void SetEntry(std::uint16_t pos, bool used);
  std::uint16_t Allocate();
  bool AllocateAt(std::uint16_t pos);
  void FreeListPush(std::uint16_t pos);
  void FreeListUnlink(std::uint16_t pos);
  void Free(std::uint16_t pos);
  void Unlink(std::uint16_t pos);
  void LinkBefore(std::uint16_t target, std::uint16_t pos);
  void LinkAfter(std::uint16_t target, std::uint16_t pos);

  std::vector<void*, MidArrayAllocator<void*>> m_objects;
  std::vector<Links, MidArrayAllocator<Links>> m_links;
  std::vector<bool> m_used;
  std::uint16_t m_head = 0, m_tail = 0, m_freeHead = 0, m_capacity = 0;
  std::uint16_t m_inUse = 0, m_freeCount = 0, m_highWater = 0;
  // Entries below this are in the arrays; the rest of the room is reserved only.
  std::uint32_t m_sized = 0;
};

// Typed view of a chain whose entries all point at T.
template <class T>
class TypedChain : public EventChain {
 public:
  T* At(std::uint16_t pos) const { return static_cast<T*>(GetAt(pos)); }
  T* HeadObject() const { return static_cast<T*>(GetHeadEvent()); }
  T* TailObject() const { return static_cast<T*>(GetTailEvent()); }
};

}  // namespace qv::midi
