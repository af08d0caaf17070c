#pragma once

// A doubly linked list of object pointers addressed by stable positions.
// Positions serve as event ids, so they never move while in use and are
// reused after removal.

#include <cstdint>
#include <vector>

#include "midi/model/event_pool.h"

namespace qv::midi {

// A position in a chain, and so the id of the event there; 0 is none.
using EventPos = std::uint32_t;

class EventChain {
 public:
  static constexpr EventPos kFirstCapacity = 1000;
  // Position 0 is never used: a chain holds at most kMaxCapacity - 1
  // objects, and its positions fit in 24 bits (the player refers to a
  // played event by its track in the top byte of a word and its id below).
  static constexpr EventPos kMaxCapacity = EventPos{1} << 24;
  // Not a position: "no event" where 0 means something else.
  static constexpr EventPos kNone = 0xFFFFFFFF;

  EventChain() = default;
  EventChain(const EventChain&) = delete;
  EventChain& operator=(const EventChain&) = delete;

  void Clear();

  EventPos Head() const { return m_head; }
  EventPos Tail() const { return m_tail; }
  void* GetHeadEvent() const { return m_head ? m_entries[m_head].Object() : nullptr; }
  void* GetTailEvent() const { return m_tail ? m_entries[m_tail].Object() : nullptr; }
  // The object at pos (null for a free entry); moves pos along the chain. A
  // position of 0 or above the high water gives null and leaves pos alone.
  void* GetNextEvent(EventPos& pos, bool forward) const;
  void* GetAt(EventPos pos) const { return IsUsed(pos) ? m_entries[pos].Object() : nullptr; }
  bool IsUsed(EventPos pos) const { return pos != 0 && pos <= m_highWater && m_entries[pos].Used(); }
  EventPos NextOf(EventPos pos) const { return IsUsed(pos) ? m_entries[pos].Next() : 0; }
  EventPos PrevOf(EventPos pos) const { return IsUsed(pos) ? m_entries[pos].Prev() : 0; }
  // The object at a position in use and the position after it, read in one
  // go: for a walk from the head along the links, which lead only to
  // positions in use.
  struct Step {
    void* object;
    EventPos next;
  };
  Step StepAt(EventPos pos) const {
    const Entry& e = m_entries[pos];
    return {e.Object(), e.Next()};
  }

  EventPos AddHead(void* object) { return InsertAfter(0, object); }
  EventPos AddTail(void* object) { return InsertBefore(0, object); }
  // AddTail for a chain filled in order: a new position past the high water
  // is taken in place, without the general allocation.
  EventPos Append(void* object) {
    if (m_freeHead || m_highWater + 1u >= m_capacity) return AddTail(object);
    const EventPos pos = ++m_highWater;
    if (pos >= m_sized) SizeFor(pos);
    m_entries[pos] = Entry(object, m_tail);
    if (m_tail) m_entries[m_tail].SetNext(pos);
    else m_head = pos;
    m_tail = pos;
    ++m_inUse;
    return pos;
  }
  EventPos InsertBefore(EventPos pos, void* object);
  EventPos InsertAfter(EventPos pos, void* object);
  void RemoveAt(EventPos pos);
  void* RemoveTail();
  // Stores at exactly pos: a free or new position is allocated and appended
  // after the tail; an entry in use just gets the new object. False when pos
  // can never be a position.
  bool SetAt(EventPos pos, void* object);
  EventPos MoveBefore(EventPos target, EventPos pos);
  EventPos MoveAfter(EventPos target, EventPos pos);

  // Room for n objects in all (at most kMaxCapacity - 1), made at once so that a
  // chain filled from a file is never copied. The entries' memory is taken
  // as the chain fills: room reserved from an estimate costs nothing unused.
  void Reserve(std::uint32_t n);
  EventPos Capacity() const { return m_capacity; }
  EventPos InUse() const { return m_inUse; }
  EventPos FreeCount() const { return m_freeCount; }
  EventPos HighWater() const { return m_highWater; }
  EventPos FreeHead() const { return m_freeHead; }

 private:
  // An entry packed into 12 bytes (a song may hold millions): the next and
  // previous positions in 24 bits each, then the object's address without
  // its low two bits (objects are at least 4-aligned, user addresses below
  // 2^49) above the in-use bit.
  class Entry {
   public:
    Entry() = default;
    // In use, at the end of the chain after prev.
    Entry(void* object, EventPos prev) {
      const std::uint64_t bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(object)) >> kAlignBits;
      m_word[0] = prev << 24;
      m_word[1] = (prev >> 8) | kUsedBit | static_cast<std::uint32_t>(bits << 17);
      m_word[2] = static_cast<std::uint32_t>(bits >> 15);
    }
    EventPos Next() const { return m_word[0] & kPosMask; }
    EventPos Prev() const { return (m_word[0] >> 24) | ((m_word[1] & 0xFFFF) << 8); }
    bool Used() const { return (m_word[1] >> 16) & 1; }
    void* Object() const {
      const std::uint64_t bits = (m_word[1] >> 17) | (std::uint64_t{m_word[2]} << 15);
      return reinterpret_cast<void*>(static_cast<std::uintptr_t>(bits << kAlignBits));
    }
    void SetNext(EventPos pos) { m_word[0] = (m_word[0] & ~kPosMask) | pos; }
    void SetPrev(EventPos pos) {
      m_word[0] = (m_word[0] & kPosMask) | (pos << 24);
      m_word[1] = (m_word[1] & ~0xFFFFu) | (pos >> 8);
    }
    void SetUsed(bool used) { m_word[1] = (m_word[1] & ~kUsedBit) | (std::uint32_t{used} << 16); }
    void SetObject(void* object) {
      const std::uint64_t bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(object)) >> kAlignBits;
      m_word[1] = (m_word[1] & 0x1FFFFu) | static_cast<std::uint32_t>(bits << 17);
      m_word[2] = static_cast<std::uint32_t>(bits >> 15);
    }

   private:
    static constexpr std::uint32_t kPosMask = kMaxCapacity - 1;
    static constexpr std::uint32_t kUsedBit = 0x10000;
    static constexpr int kAlignBits = 2;
    // Zero in Entry{}; left as the memory holds it where the array grows
    // (no position above the high water is read before it is written).
    std::uint32_t m_word[3];
  };
  static_assert(sizeof(Entry) == 12);
  bool Grow(std::uint32_t minCapacity);
  void Resize(std::uint32_t n);
  void SizeFor(EventPos pos);
  void SetEntry(EventPos pos, bool used);
  EventPos Allocate();
  bool AllocateAt(EventPos pos);
  void FreeListPush(EventPos pos);
  void FreeListUnlink(EventPos pos);
  void Free(EventPos pos);
  void Unlink(EventPos pos);
  void LinkBefore(EventPos target, EventPos pos);
  void LinkAfter(EventPos target, EventPos pos);

  std::vector<Entry, MidArrayAllocator<Entry>> m_entries;
  EventPos m_head = 0, m_tail = 0, m_freeHead = 0, m_capacity = 0;
  EventPos m_inUse = 0, m_freeCount = 0, m_highWater = 0;
  // Entries below this are in the arrays; the rest of the room is reserved only.
  std::uint32_t m_sized = 0;
};

// Typed view of a chain whose entries all point at T.
template <class T>
class TypedChain : public EventChain {
 public:
  T* At(EventPos pos) const { return static_cast<T*>(GetAt(pos)); }
  T* HeadObject() const { return static_cast<T*>(GetHeadEvent()); }
  T* TailObject() const { return static_cast<T*>(GetTailEvent()); }
};

}  // namespace qv::midi
