#pragma once

// A list of rectangles kept in ascending order of left edge, and for equal
// left edges of top edge, with a fixed capacity: the page driver keeps one
// per stave for the clefs found inside it.

#include <vector>

#include "recognition/layout/run_image.h"

namespace qv::rec {

class RecRectList {
 public:
  // Entries of a stave's list and of a band list.
  static constexpr int kStaveCapacity = 255, kBandCapacity = 250;

  explicit RecRectList(int capacity = kStaveCapacity) : m_capacity(capacity) {}

  int Count() const { return static_cast<int>(m_entries.size()); }
  int Capacity() const { return m_capacity; }
  bool Full() const { return Count() >= m_capacity; }
  const RecRect& operator[](int i) const { return m_entries[static_cast<std::size_t>(i)]; }
  // The index of the entry inserted last; -1 when none since the list was
  // cleared.
  int Last() const { return m_last; }
  void Clear() {
    m_entries.clear();
    m_last = -1;
  }

 private:
  friend int RecInsertRectSorted(const RecRect& r, RecRectList& list);
  std::vector<RecRect> m_entries;
  int m_capacity;
  int m_last = -1;
};

// Inserts r before the entries with a greater left edge, or the same left
// edge and a top edge not above r's, and makes it the list's last entry: 1.
// 0 and the list unchanged when it is full.
int RecInsertRectSorted(const RecRect& r, RecRectList& list);

}  // namespace qv::rec
