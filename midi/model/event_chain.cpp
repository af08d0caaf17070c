#include "midi/model/event_chain.h"

#include <algorithm>

#include "midi/model/event_pool.h"

namespace qv::midi {

void EventChain::Clear() {
  m_objects.clear();
  m_objects.shrink_to_fit();
  m_links.clear();
  m_links.shrink_to_fit();
  m_used.clear();
  m_used.shrink_to_fit();
  m_head = m_tail = m_freeHead = m_capacity = m_inUse = m_freeCount = m_highWater = 0;
  m_sized = 0;
}

void* EventChain::GetNextEvent(EventPos& pos, bool forward) const {
  if (pos == 0 || pos > m_highWater) return nullptr;
  void* object = m_used[pos] ? m_objects[pos] : nullptr;
  pos = forward ? m_links[pos].next : m_links[pos].prev;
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
    cap = std::min<std::uint32_t>(cap + cap / 2, kMaxCapacity);
  }
  Resize(cap);
  m_capacity = cap;
  return true;
}

void EventChain::Resize(std::uint32_t n) {
  m_objects.reserve(n);
  m_links.reserve(n);
  m_used.reserve(n);
}

namespace {

// The whole pages that entries from..to of an array of cap entries touch:
// the first may already hold earlier entries, the last reaches on into
// entries not yet taken, and a page left out would come in by a fault.
template <class T>
void MakeEntriesPresent(T* base, std::uint32_t from, std::uint32_t to, std::uint32_t cap) {
  constexpr std::uintptr_t kPage = 4096;
  const auto start = reinterpret_cast<std::uintptr_t>(base + from) & ~(kPage - 1);
  const auto limit = reinterpret_cast<std::uintptr_t>(base + cap);
  const std::uintptr_t end = std::min(limit, (reinterpret_cast<std::uintptr_t>(base + to) + kPage - 1) & ~(kPage - 1));
  MidMakePresent(reinterpret_cast<void*>(start), end - start);
}

}  // namespace

void EventChain::SizeFor(EventPos pos) {
  // A step of entries at a time, each step's pages made present in one call
  // before they are zero-filled.
  constexpr std::uint32_t kStep = 2048;
  const std::uint32_t old = m_sized;
  const std::uint32_t n = std::min<std::uint32_t>(std::max<std::uint32_t>(pos + 1u, old + kStep), m_capacity);
  MakeEntriesPresent(m_objects.data(), old, n, m_capacity);
  MakeEntriesPresent(m_links.data(), old, n, m_capacity);
  m_objects.resize(n);
  m_links.resize(n);
  m_used.resize(n);
  m_sized = n;
}

void EventChain::SetEntry(EventPos pos, bool used) {
  m_objects[pos] = nullptr;
  m_links[pos] = Links{};
  m_used[pos] = used;
}

void EventChain::Reserve(std::uint32_t n) {
  // Position 0 is never used and the last entry stays free (see Allocate).
  const auto want = static_cast<EventPos>(std::min<std::uint64_t>(std::uint64_t{n} + 2, kMaxCapacity));
  if (want <= std::max<std::uint32_t>(m_capacity, kFirstCapacity)) return;
  Resize(want);
  m_capacity = want;
}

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
    if (m_used[pos]) return false;
    FreeListUnlink(pos);
  } else {
    std::uint32_t need = std::uint32_t{pos} + 1;
    if (m_capacity < need && !Grow(need)) return false;
    if (pos >= m_sized) SizeFor(pos);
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
  Links& e = m_links[pos];
  m_used[pos] = false;
  m_objects[pos] = nullptr;
  e.prev = 0;
  e.next = m_freeHead;
  if (m_freeHead) m_links[m_freeHead].prev = pos;
  m_freeHead = pos;
  ++m_freeCount;
}

void EventChain::FreeListUnlink(EventPos pos) {
  Links& e = m_links[pos];
  if (e.prev) m_links[e.prev].next = e.next;
  else m_freeHead = e.next;
  if (e.next) m_links[e.next].prev = e.prev;
  e.next = e.prev = 0;
  --m_freeCount;
}

void EventChain::Free(EventPos pos) {
  --m_inUse;
  if (pos < m_highWater) {
    FreeListPush(pos);
    return;
  }
  SetEntry(pos, false);
  --m_highWater;
  while (m_highWater && !m_used[m_highWater]) {
    FreeListUnlink(m_highWater);
    SetEntry(m_highWater, false);
    --m_highWater;
  }
}

void EventChain::Unlink(EventPos pos) {
  Links& e = m_links[pos];
  if (e.prev) m_links[e.prev].next = e.next;
  else m_head = e.next;
  if (e.next) m_links[e.next].prev = e.prev;
  else m_tail = e.prev;
  e.next = e.prev = 0;
}

void EventChain::LinkBefore(EventPos target, EventPos pos) {
  Links& e = m_links[pos];
  if (!IsUsed(target)) {  // append
    e.prev = m_tail;
    e.next = 0;
    if (m_tail) m_links[m_tail].next = pos;
    else m_head = pos;
    m_tail = pos;
    return;
  }
  Links& t = m_links[target];
  e.next = target;
  e.prev = t.prev;
  if (t.prev) m_links[t.prev].next = pos;
  else m_head = pos;
  t.prev = pos;
}

void EventChain::LinkAfter(EventPos target, EventPos pos) {
  Links& e = m_links[pos];
  if (!IsUsed(target)) {  // to the front
    e.next = m_head;
    e.prev = 0;
    if (m_head) m_links[m_head].prev = pos;
    else m_tail = pos;
    m_head = pos;
    return;
  }
  Links& t = m_links[target];
  e.prev = target;
  e.next = t.next;
  if (t.next) m_links[t.next].prev = pos;
  else m_tail = pos;
  t.next = pos;
}

EventPos EventChain::InsertBefore(EventPos pos, void* object) {
  EventPos p = Allocate();
  if (!p) return 0;
  m_objects[p] = object;
  LinkBefore(pos, p);
  return p;
}

EventPos EventChain::InsertAfter(EventPos pos, void* object) {
  EventPos p = Allocate();
  if (!p) return 0;
  m_objects[p] = object;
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
  void* object = m_objects[pos];
  RemoveAt(pos);
  return object;
}

bool EventChain::SetAt(EventPos pos, void* object) {
  if (IsUsed(pos)) {
    m_objects[pos] = object;
    return true;
  }
  if (!AllocateAt(pos)) return false;
  m_objects[pos] = object;
  LinkBefore(0, pos);
  return true;
}

EventPos EventChain::MoveBefore(EventPos target, EventPos pos) {
  if (!IsUsed(pos) || pos == target) return 0;
  if (target != 0 && !IsUsed(target)) return 0;
  if (m_links[pos].next == target && (target != 0 || m_tail == pos)) return pos;
  Unlink(pos);
  LinkBefore(target, pos);
  return pos;
}

EventPos EventChain::MoveAfter(EventPos target, EventPos pos) {
  if (!IsUsed(pos) || pos == target) return 0;
  if (target != 0 && !IsUsed(target)) return 0;
  if (m_links[pos].prev == target && (target != 0 || m_head == pos)) return pos;
  Unlink(pos);
  LinkAfter(target, pos);
  return pos;
}

}  // namespace qv::midi
