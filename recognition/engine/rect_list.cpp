/*
 * Inserts a rectangle into a sorted, bounded list by a linear scan; one equal to an entry goes in
 * ahead of it.
 */
#include "recognition/engine/rect_list.h"

#include <algorithm>

namespace qv::rec {

int RecInsertRectSorted(const RecRect& r, RecRectList& list) {
  if (list.Full()) return 0;
  auto& e = list.m_entries;
  const auto at = std::find_if(
      e.begin(), e.end(), [&](const RecRect& x) { return x.left > r.left || (x.left == r.left && x.top >= r.top); });
  list.m_last = static_cast<int>(at - e.begin());
  e.insert(at, r);
  return 1;
}

}  // namespace qv::rec
