/*
 * Keeps entries in one array indexed by position and threads two lists through the same link
 * fields: the chain from m_head to m_tail, and the free positions from m_freeHead. A position up
 * to m_highWater is in exactly one of them, so m_inUse plus m_freeCount equals m_highWater.
 * Inserting allocates a position and then links it; removing unlinks it and then frees it.
 * Capacity is room reserved, while m_sized tells how much of it the array has taken up.
 */
#include "midi/model/event_chain.h"

#include <algorithm>

#include "midi/model/event_pool.h"

namespace qv::midi {

// The objects are not deleted: entries hold plain pointers, and ownership lies with the caller.
void EventChain::Clear() {
  m_entries.clear();
  m_entries.shrink_to_fit();
  m_head = m_tail = m_freeHead = m_capacity = m_inUse = m_freeCount = m_highWater = 0;
  m_sized = 0;
}

void* EventChain::GetNextEvent(EventPos& pos, bool forward) const {
  if (pos == 0 || pos > m_highWater) return nullptr;
  const Entry& e = m_entries[pos];
  void* object = e.Used() ? e.Object() : nullptr;
  pos = forward ? e.Next() : e.Prev();
  return object;
}

bool EventChain::Grow(std::uint32_t minCapacity) {
  std::uint32_t cap = m_capacity ? m_capacity : kFirstCapacity;
  if (m_capacity == 0 && cap >= minCapacity) {
    Resize(cap);
    m_capacity = cap;
    return true;
  }
  while (cap < minCapacity) {
    if (cap >= kMaxCapacity) return false;
    // Grows by half: a capacity of 1000 asked for 2000 goes through 1500 to 2250.
    cap = std::min<std::uint32_t>(cap + cap / 2, kMaxCapacity);
  }
  Resize(cap);
  m_capacity = cap;
  return true;
}

// Reserving may move the array, so no Entry reference may be held across a call that can grow it.
void EventChain::Resize(std::uint32_t n) { m_entries.reserve(n); }

namespace {

// The whole pages that entries from..to of an array of cap entries touch:
// the first may already hold earlier entries, the last reaches on into
// entries not yet taken, and a page left out would come in by a fault.
template <class T>
void MakeEntriesPresent(T* base, std::uint32_t from, std::uint32_t to, std::uint32_t cap) {
  constexpr std::uintptr_t kPage = 4096;
  const auto start = reinterpret_cast<std::uintptr_t>(base + from) & ~(kPage - 1);
  const auto limit = reinterpret_cast<std::uintptr_t>(base + cap);
  // Rounded up to a page but not past the array: 1000 entries of 12 bytes starting on a page end
  // at 12000, not 12288.
  const std::uintptr_t end = std::min(limit, (reinterpret_cast<std::uintptr_t>(base + to) + kPage - 1) & ~(kPage - 1));
  MidMakePresent(reinterpret_cast<void*>(start), end - start);
}

}  // namespace

void EventChain::SizeFor(EventPos pos) {
  // A step of entries at a time, each step's pages made present in one call
  // before they are zero-filled.
  constexpr std::uint32_t kStep = 2048;
  const std::uint32_t old = m_sized;
  // pos must be below m_capacity. With room for 5000, the size goes from 2048 to 4096 and then
  // 5000.
  const std::uint32_t n = std::min<std::uint32_t>(std::max<std::uint32_t>(pos + 1u, old + kStep), m_capacity);
  MakeEntriesPresent(m_entries.data(), old, n, m_capacity);
  m_entries.resize(n);
  m_sized = n;
}

void EventChain::SetEntry(EventPos pos, bool used) {
  m_entries[pos] = Entry{};
  m_entries[pos].SetUsed(used);
}

void EventChain::Reserve(std::uint32_t n) {
  // Position 0 is never used and the last entry stays free (see Allocate).
  const auto want = static_cast<EventPos>(std::min<std::uint64_t>(std::uint64_t{n} + 2, kMaxCapacity));
  if (want <= std::max<std::uint32_t>(m_capacity, kFirstCapacity)) return;
  Resize(want);
  m_capacity = want;
}

// Takes the most recently freed position first, then the next above the high water. The entry
// comes back marked used but without object or links, which the caller must set. 0 means the chain
// is full.
EventPos EventChain::Allocate() {
  if (m_capacity == 0 && !Grow(kFirstCapacity)) return 0;
  EventPos pos;
  if (m_freeHead) {
    pos = m_freeHead;
    FreeListUnlink(pos);
  } else {
    if (m_highWater + 1u >= m_capacity) {
      if (m_capacity >= kMaxCapacity) return 0;
      if (!Grow(std::min<std::uint32_t>(m_capacity + m_capacity / 2, kMaxCapacity))) return 0;
    }
    pos = ++m_highWater;
    if (pos >= m_sized) SizeFor(pos);
  }
  SetEntry(pos, true);
  ++m_inUse;
  return pos;
}

bool EventChain::AllocateAt(EventPos pos) {
  if (pos == 0 || pos >= kMaxCapacity) return false;
  if (pos <= m_highWater) {
    if (m_entries[pos].Used()) return false;
    FreeListUnlink(pos);
  } else {
    std::uint32_t need = std::uint32_t{pos} + 1;
    if (m_capacity < need && !Grow(need)) return false;
    if (pos >= m_sized) SizeFor(pos);
    // Skipped positions become free ones: with a high water of 3, taking 7 frees 4, 5 and 6, and
    // the next Allocate gives 6.
    for (EventPos p = m_highWater + 1; p < pos; ++p) {
      SetEntry(p, false);
      FreeListPush(p);
    }
    m_highWater = pos;
  }
  SetEntry(pos, true);
  ++m_inUse;
  return true;
}

void EventChain::FreeListPush(EventPos pos) {
  Entry& e = m_entries[pos];
  e = Entry{};
  e.SetNext(m_freeHead);
  if (m_freeHead) m_entries[m_freeHead].SetPrev(pos);
  m_freeHead = pos;
  ++m_freeCount;
}

void EventChain::FreeListUnlink(EventPos pos) {
  Entry& e = m_entries[pos];
  if (e.Prev()) m_entries[e.Prev()].SetNext(e.Next());
  else m_freeHead = e.Next();
  if (e.Next()) m_entries[e.Next()].SetPrev(e.Prev());
  e.SetNext(0);
  e.SetPrev(0);
  --m_freeCount;
}

// The entry must be unlinked first, as its links are overwritten here.
void EventChain::Free(EventPos pos) {
  --m_inUse;
  if (pos < m_highWater) {
    FreeListPush(pos);
    return;
  }
  SetEntry(pos, false);
  --m_highWater;
  // Free positions at the top leave the free list too: with 3 and 4 free, freeing 5 lowers the
  // high water to 2.
  while (m_highWater && !m_entries[m_highWater].Used()) {
    FreeListUnlink(m_highWater);
    SetEntry(m_highWater, false);
    --m_highWater;
  }
}

// The entry stays marked used and keeps its object, so the Move methods can link it again under
// the same position.
void EventChain::Unlink(EventPos pos) {
  Entry& e = m_entries[pos];
  if (e.Prev()) m_entries[e.Prev()].SetNext(e.Next());
  else m_head = e.Next();
  if (e.Next()) m_entries[e.Next()].SetPrev(e.Prev());
  else m_tail = e.Prev();
  e.SetNext(0);
  e.SetPrev(0);
}

void EventChain::LinkBefore(EventPos target, EventPos pos) {
  Entry& e = m_entries[pos];
  if (!IsUsed(target)) {  // append
    e.SetPrev(m_tail);
    e.SetNext(0);
    if (m_tail) m_entries[m_tail].SetNext(pos);
    else m_head = pos;
    m_tail = pos;
    return;
  }
  Entry& t = m_entries[target];
  e.SetNext(target);
  e.SetPrev(t.Prev());
  if (t.Prev()) m_entries[t.Prev()].SetNext(pos);
  else m_head = pos;
  t.SetPrev(pos);
}

void EventChain::LinkAfter(EventPos target, EventPos pos) {
  Entry& e = m_entries[pos];
  if (!IsUsed(target)) {  // to the front
    e.SetNext(m_head);
    e.SetPrev(0);
    if (m_head) m_entries[m_head].SetPrev(pos);
    else m_tail = pos;
    m_head = pos;
    return;
  }
  Entry& t = m_entries[target];
  e.SetPrev(target);
  e.SetNext(t.Next());
  if (t.Next()) m_entries[t.Next()].SetPrev(pos);
  else m_tail = pos;
  t.SetNext(pos);
}

EventPos EventChain::InsertBefore(EventPos pos, void* object) {
  // Allocate may move the array, so entries are looked up by index only after it.
  EventPos p = Allocate();
  if (!p) return 0;
  m_entries[p].SetObject(object);
  LinkBefore(pos, p);
  return p;
}

EventPos EventChain::InsertAfter(EventPos pos, void* object) {
  EventPos p = Allocate();
  if (!p) return 0;
  m_entries[p].SetObject(object);
  LinkAfter(pos, p);
  return p;
}

void EventChain::RemoveAt(EventPos pos) {
  if (!IsUsed(pos)) return;  // not in the chain: ignored rather than corrupting the free list
  Unlink(pos);
  Free(pos);
}

void* EventChain::RemoveTail() {
  if (!m_tail) return nullptr;
  EventPos pos = m_tail;
  // Read before RemoveAt, which wipes the entry.
  void* object = m_entries[pos].Object();
  RemoveAt(pos);
  return object;
}

bool EventChain::SetAt(EventPos pos, void* object) {
  if (IsUsed(pos)) {
    m_entries[pos].SetObject(object);
    return true;
  }
  if (!AllocateAt(pos)) return false;
  m_entries[pos].SetObject(object);
  LinkBefore(0, pos);
  return true;
}

EventPos EventChain::MoveBefore(EventPos target, EventPos pos) {
  if (!IsUsed(pos) || pos == target) return 0;
  if (target != 0 && !IsUsed(target)) return 0;
  // Already in place. For target 0, which means the end of the chain, pos must be the tail.
  if (m_entries[pos].Next() == target && (target != 0 || m_tail == pos)) return pos;
  Unlink(pos);
  LinkBefore(target, pos);
  return pos;
}

EventPos EventChain::MoveAfter(EventPos target, EventPos pos) {
  if (!IsUsed(pos) || pos == target) return 0;
  if (target != 0 && !IsUsed(target)) return 0;
  // Here target 0 means the front, so pos must be the head.
  if (m_entries[pos].Prev() == target && (target != 0 || m_head == pos)) return pos;
  Unlink(pos);
  LinkAfter(target, pos);
  return pos;
}

}  // namespace qv::midi
