#pragma once

// Helpers shared by the store's source files.

#include <cstring>
#include <string_view>

#include "score/store/store.h"

namespace qv::detail {

inline StoreCursor* Cur(ScoreStore* store, int cursor) {
  if (!store || cursor < 0 || cursor > 3) return nullptr;
  return &store->cursors[static_cast<std::size_t>(cursor)];
}

// The child list of the block open at `parentLevel` in the cursor.
struct ChildList {
  std::uint8_t* countAt = nullptr;  // 16-bit count inside a block image
  std::uint8_t* handlesAt = nullptr;
  ScoreStore* store = nullptr;      // sections live in the store itself
  int max = 0;
  int count() const;
  void setCount(int n);
  BlockHandle get(int i) const;
  void set(int i, BlockHandle h);
  void insertAt(int i, BlockHandle h);
  void removeAt(int i);
};
ChildList ChildrenOf(ScoreStore* store, const StoreCursor& c, int childLevel);

int& IndexOf(StoreCursor& c, int level);
BlockHandle& HandleOf(StoreCursor& c, int level);
std::uint8_t*& PointerOf(StoreCursor& c, int level);
int SeekLevel(ScoreStore* store, int cursor, int level, int n);
int CloseLevel(ScoreStore* store, int cursor, int level);
// Opens the path given by indexes; an index of -1 leaves that level and the
// ones below it closed. False when a seek fails.
bool SeekPath(ScoreStore* store, int cursor, int section, int page, int system, int staff);

// A staff block image with its header values clamped to the block.
struct StaffView {
  std::uint8_t* block = nullptr;
  std::uint8_t* records = nullptr;
  int size = 0;
  int used = 0;
  int recordBytes = 0;  // offset of the staff-end record
  explicit StaffView(std::uint8_t* staffBlock);
  bool ok() const { return block != nullptr; }
  // A known tag starts at the offset (and its header lies inside the area).
  bool knownAt(int offset) const;
};

// Visits every record of a staff from offset 0 to the staff-end record,
// stepping by length bytes and resynchronising over unknown bytes.
template <class F>
void ForEachRecord(const StaffView& v, F&& f) {
  int off = 0;
  while (v.ok() && off <= v.recordBytes) {
    if (!v.knownAt(off)) {
      ++off;
      continue;
    }
    const std::uint8_t* rec = v.records + off;
    f(off, rec);
    int len = rec[4];
    off += len > 0 ? len : 1;
  }
}

inline bool TagEq(const std::uint8_t* p, std::string_view tag) { return std::memcmp(p, tag.data(), 4) == 0; }

void CopyText(std::uint8_t* field, std::size_t capacity, std::string_view text);

}  // namespace qv::detail
