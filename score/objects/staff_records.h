#pragma once

// Bounded reading of the records of a staff block for the object layer's
// walks: a record is handed out only when its whole length lies inside the
// block's used area, so damaged lengths never lead past it.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/records/stem.h"
#include "score/store/store_types.h"

namespace qv {

struct StaffRecords {
  static constexpr int kMinRecord = 8;
  static constexpr int kStemSize = stem_field::kSize;

  std::uint8_t* base = nullptr;
  int used = 0, end = 0;

  explicit StaffRecords(std::uint8_t* block) {
    if (!block) return;
    const int size = Get16(block, layout::kStaffSize);
    used = std::clamp<int>(Get16(block, layout::kStaffUsed), 0, std::max(size - static_cast<int>(kStaffHeaderSize), 0));
    end = std::clamp<int>(Get16(block, layout::kStaffRecordBytes), 0, used);
    base = block + kStaffHeaderSize;
  }
  StaffRecords(ScoreStore* store, int cursor)
      : StaffRecords(store && cursor >= 0 && cursor < 4 ? store->cursors[static_cast<std::size_t>(cursor)].pStaff
                                                        : nullptr) {}

  // The record at the offset when `size` bytes (its own length when 0) fit.
  std::uint8_t* At(int off, int size = 0) const {
    if (!base || off < 0 || off + kMinRecord > used) return nullptr;
    std::uint8_t* r = base + off;
    const int length = r[record_field::kLength];
    if (!StoIsKnownTag(r) || length < kMinRecord || off + length > used || length < size) return nullptr;
    return r;
  }
  int Next(int off) const {
    const std::uint8_t* r = At(off);
    return r && off < end ? off + r[record_field::kLength] : -1;
  }
  bool Is(int off, RecordTag tag) const { return StoTagIs(At(off), tag); }
  std::uint8_t* Stem(int off) const { return Is(off, kTagStem) ? At(off, kStemSize) : nullptr; }
  // Every record offset in order.
  std::vector<int> All() const {
    std::vector<int> out;
    for (int off = 0; off >= 0; off = Next(off)) out.push_back(off);
    return out;
  }
};

}  // namespace qv
