/*
 * Keeps recognised items with the stave they lie on, orders them and passes them to the score one
 * at a time. AddItem appends in the order of discovery, while InsertSorted keeps left edges rising
 * within a stave. Arrange sorts through CompareItems, which lets left edges fall, and WriteToScore
 * runs it first because it seeks a staff only where the stave differs from that of the item
 * before. CompareItems, SwapItems and RemoveAt rely on the range check in GetItem.
 */
#include "recognition/engine/object_lists.h"

#include "recognition/engine/engine_errors.h"
#include "recognition/engine/localizer.h"
#include "recognition/engine/pixel_mask.h"

namespace qv::rec {

bool RecRectsMeet(const RecRect& a, const RecRect& b) {
  return a.bottom >= b.top && a.top <= b.bottom && a.left <= b.right && a.right >= b.left;
}

int CLocObjectList::CompareItems(int i, int j) const {
  const LocItem& a = GetItem(i);
  const LocItem& b = GetItem(j);
  if (a.stave != b.stave) return a.stave < b.stave ? -1 : 1;
  if (a.bounds.left != b.bounds.left) return a.bounds.left > b.bounds.left ? -1 : 1;
  return 0;
}

// Both GetItem calls serve as range checks, so a bad index throws before anything moves. Only the
// owning pointers change places, so references to the items stay valid.
void CLocObjectList::SwapItems(int i, int j) {
  GetItem(i);
  GetItem(j);
  std::swap(m_items[static_cast<std::size_t>(i)], m_items[static_cast<std::size_t>(j)]);
}

int CLocObjectList::WriteItem(int, ScoreStore*, int) { return 0; }

void CLocObjectList::RemoveAt(int i) {
  GetItem(i);  // checks the index
  m_items.erase(m_items.begin() + i);
}

void CLocObjectList::Arrange() {
  const int n = GetCount();
  for (int i = 0; i + 1 < n; ++i) {
    int m = i;
    for (int j = i + 1; j < n; ++j)
      if (CompareItems(j, m) < 0) m = j;
    if (m != i) SwapItems(m, i);
  }
}

int CLocObjectList::WriteToScore(ScoreStore* store, int cursor) {
  Arrange();
  const int n = GetCount();
  for (int k = 0; k < n; ++k) {
    // A failed seek leaves the cursor where it was; the item is still written.
    if (k == 0 || GetItem(k).stave != GetItem(k - 1).stave) RecSeekScoreX(store, cursor, GetItem(k).stave);
    WriteItem(k, store, cursor);
  }
  return n;
}

void CLocObjectList::MarkInMask(CLocPixelMask& mask) {
  for (const auto& item : m_items)
    mask.PaintRect(item->bounds.left, item->bounds.top, item->bounds.right, item->bounds.bottom);
}

LocItem& CLocObjectList::GetItem(int i) {
  if (i < 0 || i >= GetCount()) throw CLocExc(LocError::BadNum, i);
  return *m_items[static_cast<std::size_t>(i)];
}

const LocItem& CLocObjectList::GetItem(int i) const {
  if (i < 0 || i >= GetCount()) throw CLocExc(LocError::BadNum, i);
  return *m_items[static_cast<std::size_t>(i)];
}

void CLocObjectList::AddItem(int stave, const RecRect& r, int extra) {
  auto item = std::make_unique<LocItem>();
  item->stave = stave;
  item->bounds = r;
  item->extra = extra;
  m_items.push_back(std::move(item));
}

void CLocObjectList::InsertSorted(int stave, const RecRect& r) {
  auto item = std::make_unique<LocItem>();
  item->stave = stave;
  item->bounds = r;
  std::size_t at = 0;
  // Searches from the back for the last item that sorts before the new one; with none, at stays 0.
  // For left edges 10, 20, 20 on one stave, a new 20 stops at k = 1 and goes in at index 1.
  for (std::size_t k = m_items.size(); k > 0; --k) {
    const LocItem& p = *m_items[k - 1];
    if (p.stave < stave || (p.stave == stave && p.bounds.left < r.left)) {
      at = k;
      break;
    }
  }
  m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
}

// On a miss r is left untouched; on a hit the caller's rectangle is overwritten, so a caller that
// needs it again must keep a copy.
bool CLocObjectList::FindOverlapping(RecRect& r) const {
  for (const auto& item : m_items) {
    if (RecRectsMeet(r, item->bounds)) {
      r = item->bounds;
      return true;
    }
  }
  return false;
}

}  // namespace qv::rec
