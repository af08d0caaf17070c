#pragma once

// A first-in first-out queue in one block that only ever grows: once it has
// held its busiest load, pushing and popping allocate nothing, which keeps
// the clock thread clear of the allocator.

#include <cstddef>
#include <vector>

namespace qv::timer {

template <class T>
class RingQueue {
 public:
  explicit RingQueue(std::size_t capacity = 16) : m_items(capacity < 1 ? 1 : capacity) {}

  bool empty() const { return m_size == 0; }
  std::size_t size() const { return m_size; }
  const T& front() const { return m_items[m_head]; }
  void clear() { m_head = m_size = 0; }

  void push_back(const T& item) {
    if (m_size == m_items.size()) Grow();
    m_items[(m_head + m_size) % m_items.size()] = item;
    ++m_size;
  }
  void pop_front() {
    if (m_size == 0) return;
    m_head = (m_head + 1) % m_items.size();
    --m_size;
  }

 private:
  void Grow() {
    std::vector<T> bigger(m_items.size() * 2);
    for (std::size_t i = 0; i < m_size; ++i) bigger[i] = m_items[(m_head + i) % m_items.size()];
    m_items.swap(bigger);
    m_head = 0;
  }

  std::vector<T> m_items;
  std::size_t m_head = 0;
  std::size_t m_size = 0;
};

}  // namespace qv::timer
