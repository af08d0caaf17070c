#pragma once

// Helpers shared by the store's source files.

#include <algorithm>
#include <cstring>
#include <string_view>

#include "score/store/record_tags.h"
#include "score/store/records/record_view.h"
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
  ScoreStore* store = nullptr;  // sections live in the store itself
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
    int len = rec[record_field::kLength];
    off += len > 0 ? len : 1;
  }
}

inline bool TagEq(const std::uint8_t* p, RecordTag tag) { return tag.Matches(p); }

// The cursor's open staff with its record cursor.
struct Staff {
  StoreCursor* c = nullptr;
  StaffRecordCursor* rc = nullptr;
  StaffView v{nullptr};
  bool ok() const { return rc && v.ok(); }
};

inline Staff Open(ScoreStore* store, int cursor) {
  Staff s;
  s.c = Cur(store, cursor);
  if (!s.c || s.c->level < kLevelStaff || !s.c->pStaff || s.c->staff < 0) return s;
  s.v = StaffView(s.c->pStaff);
  s.rc = &s.c->records[static_cast<std::size_t>(s.c->staff)];
  return s;
}

inline bool Is(const StaffView& v, int off, RecordTag tag) {
  return off >= 0 && off <= v.recordBytes && v.knownAt(off) && TagEq(v.records + off, tag);
}
inline bool IsVertical(const StaffView& v, int off) { return Is(v, off, kTagVrte) || Is(v, off, kTagGrcn); }

inline void MakeCurrent(StaffRecordCursor& rc, const StaffView& v, int off) {
  rc.current = static_cast<std::int16_t>(off);
  rc.address = v.records + off;
}

// Offsets at or after `from` move by `delta` in every cursor on the block.
inline void RepairCursors(ScoreStore* store, const std::uint8_t* block, int from, int delta) {
  for (StoreCursor& c : store->cursors) {
    if (c.level < kLevelStaff || c.pStaff != block || c.staff < 0) continue;
    StaffRecordCursor& rc = c.records[static_cast<std::size_t>(c.staff)];
    for (std::int16_t* f : {&rc.prevVoice, &rc.voice, &rc.stem, &rc.note, &rc.prevRecord, &rc.current})
      if (*f >= from) *f = static_cast<std::int16_t>(*f + delta);
    rc.address = c.pStaff + kStaffHeaderSize + std::max<int>(rc.current, 0);
  }
}

inline int TypeAt(const StaffView& v, int off) { return v.knownAt(off) ? StoFindObjectType(v.records + off) : -1; }

void CopyText(std::uint8_t* field, std::size_t capacity, std::string_view text);

// The staff step of a page y on the staff of the page rectangle.
int StepInStaff(const Rect16& staffRect, int pageY);

}  // namespace qv::detail
