#pragma once

// Lists of recognised objects: items keyed by the stave they lie on, with
// their rectangle in page pixels. The lists collect while the passes run,
// keep stave order, paint their items out of the page and at the end of the
// page write them into the score.

#include <array>
#include <memory>
#include <vector>

#include "recognition/layout/run_image.h"

namespace qv {
struct ScoreStore;
}

namespace qv::rec {

class CLocPixelMask;

// Rest kinds, the extra of the engine's rest list: the duration codes of the
// score.
namespace rest {
inline constexpr int kWhole = 2, kHalf = 3, kQuarter = 4, kEighth = 5, kSixteenth = 6, kThirtySecond = 7;
inline constexpr int kKindMask = 0xF;  // the kind's bits of the extra
}  // namespace rest

struct LocItem {
  virtual ~LocItem() = default;
  int stave = 0;  // page-wide stave index, counted system by system
  RecRect bounds;
  int extra = 0;  // the list's own code (clef code, rest kind ...)
};

class CLocObjectList {
 public:
  virtual ~CLocObjectList() = default;

  // Negative when item i goes first: smaller stave first, and within a
  // stave the greater left edge first (right to left).
  virtual int CompareItems(int i, int j) const;
  virtual void SwapItems(int i, int j);
  virtual int GetCount() const { return static_cast<int>(m_items.size()); }
  // Writes item k at the cursor's staff; the base writes nothing.
  virtual int WriteItem(int k, ScoreStore* store, int cursor);
  virtual void RemoveAll() { m_items.clear(); }
  // Selection sort through CompareItems and SwapItems.
  virtual void Arrange();
  // Arranges, seeks each item's staff and writes it; the item count.
  virtual int WriteToScore(ScoreStore* store, int cursor);
  virtual void MarkInMask(CLocPixelMask& mask);

  // Throws CLocExc BadNum for an index outside the list.
  LocItem& GetItem(int i);
  const LocItem& GetItem(int i) const;
  void AddItem(int stave, const RecRect& r, int extra = 0);
  void AddRectItem(int stave, const RecRect& r) { AddItem(stave, r, 0); }
  void Append(std::unique_ptr<LocItem> item) { m_items.push_back(std::move(item)); }
  // Throws CLocExc BadNum for an index outside the list.
  void RemoveAt(int i);
  // Keeps the list ordered by stave, then left edge, both rising; a new
  // item goes before equal ones.
  void InsertSorted(int stave, const RecRect& r);
  // The first item meeting r (closed edges) replaces r.
  bool FindOverlapping(RecRect& r) const;

 protected:
  std::vector<std::unique_ptr<LocItem>> m_items;
};

// A list that can also search a stave for its own symbol.
class CLocRecognizer : public CLocObjectList {
 public:
  explicit CLocRecognizer(int command = 0) : commandId(command) {}
  int WriteToScore(ScoreStore*, int) override { return 0; }
  // -1: nothing found; each recogniser overrides it.
  virtual int Recognize(const RecRect& /*box*/, int /*stave*/) { return -1; }

  int commandId;
  std::array<int, 7> params{0, 0, 0, 0, 0, 0, 20};  // P7 is the acceptance threshold
};

// Rectangles meet when they overlap or touch.
bool RecRectsMeet(const RecRect& a, const RecRect& b);

}  // namespace qv::rec
