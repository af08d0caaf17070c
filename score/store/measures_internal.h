#pragma once

// Helpers shared by the measure files: barlines, clefs, keys, times and their
// carrying across systems.

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <vector>

#include "score/store/record_fields.h"
#include "score/store/store_internal.h"

namespace qv::detail {

inline constexpr int kTypeBarline = 1, kTypeClef = 4, kTypeKey = 6, kTypeTime = 12;

inline bool IsAttribute(int type) { return type == kTypeClef || type == kTypeKey || type == kTypeTime; }
inline bool IsOpeningKind(int kind) { return kind == 134 || kind == 136; }
inline bool StartsRepeat(int kind) {
  return kind == 134 || kind == 136 || kind == 138 || kind == 139 || kind == 140 || kind == 143 || kind == 145;
}
inline bool EndsRepeat(int kind) {
  return kind == 135 || kind == 137 || kind == 138 || kind == 139 || kind == 140 || kind == 144 || kind == 145;
}

inline int NextTop(const StaffView& v, int off) {
  if (!v.knownAt(off)) return -1;
  return off + std::max(StoGetRecordSize(v.records + off, v.recordBytes - off), 1);
}

// Offsets of the two records before `off` in a flat walk (-1 when none).
inline void FlatBefore(const StaffView& v, int off, int& p, int& pp) {
  p = pp = -1;
  ForEachRecord(v, [&](int at, const std::uint8_t*) {
    if (at >= off) return;
    pp = p;
    p = at;
  });
}

// Position of a record with a box: its left edge plus its x offset.
inline int PositionOf(const std::uint8_t* rec) {
  return GetS16(rec, record_field::kBoxLeft) + static_cast<std::int16_t>(Get16(rec, record_field::kXOffset));
}

// Removes a record and moves the cursors behind it.
inline bool RemoveAt(ScoreStore* store, int cursor, int off) {
  Staff s = Open(store, cursor);
  if (!s.ok() || !s.v.knownAt(off)) return false;
  const int len = s.v.records[off + 4];
  const int saved = s.rc->current;
  MakeCurrent(*s.rc, s.v, off);
  if (!StoDeleteBytes(store, cursor, len)) {
    MakeCurrent(*s.rc, s.v, saved);
    return false;
  }
  RepairCursors(store, s.c->pStaff, off + len, -len);
  MakeCurrent(*s.rc, StaffView(s.c->pStaff), saved > off ? std::max(off, saved - len) : saved);
  return true;
}

// Runs `f(staffIndex)` with cursor 0 on each staff of its open system, then
// reopens the staff it started on. False when any call returns false.
template <class F>
inline bool ForEachStaff(ScoreStore* store, F&& f) {
  StoreCursor* c = Cur(store, 0);
  if (!c || c->level < kLevelSystem) return false;
  const int start = c->level >= kLevelStaff ? c->staff : 0;
  const int count = StoGetStaffCount(store, 0);
  bool ok = true;
  for (int k = 0; k < count && ok; ++k) {
    if (StoSeekStaff(store, 0, k) != kLevelStaff) return false;
    ok = f(k);
  }
  StoSeekStaff(store, 0, start);
  return ok;
}

inline const std::uint8_t* SystemLayoutEntry(const StoreCursor& c, int staff) {
  const std::uint8_t* l = c.pSystem + layout::kSystemLayout;
  if (staff < 0 || staff >= std::min<int>(Get16(l, layout::kLayoutCount), kMaxStaves)) return nullptr;
  return l + layout::kLayoutEntries + static_cast<std::size_t>(staff) * kStaffLayoutEntrySize;
}
inline int Gap(const StoreCursor& c, int staff) {
  const std::uint8_t* e = SystemLayoutEntry(c, staff);
  return e ? GetS16(e, layout::kEntryGap) : 0;
}
inline int EntryWord(const StoreCursor& c, int staff) {
  const std::uint8_t* e = SystemLayoutEntry(c, staff);
  return e ? Get16(e, layout::kEntryWord) : 0;
}

inline void SetBarlineExtent(ScoreStore* store, std::uint8_t* barline, int off, int staff, int staffCount) {
  const StoreCursor& c = store->cursors[0];
  int top = 0, bottom = StoStaffHeight(store, 0);
  if (off < 19) {
    if (staff == 0) top -= GetS16(c.pSystem + layout::kSystemLayout, layout::kLayoutWord2);
    if (staff < staffCount - 1) bottom += Gap(c, staff);
  } else {
    if (staff > 0 && !(EntryWord(c, staff) & 2)) top -= Gap(c, staff - 1);
    if (staff < staffCount - 1 && !(EntryWord(c, staff) & 4)) bottom += Gap(c, staff);
  }
  Set16(barline, record_field::kBoxTop, top);
  Set16(barline, record_field::kBoxBottom, bottom);
}

inline TrackEventRequest BarlineRequest(ScoreStore* store, const std::uint8_t* barline, int off) {
  const StoreCursor& c = store->cursors[0];
  TrackEventRequest r;
  const int kind = barline[barl_field::kKind];
  r.repeatStart = StartsRepeat(kind);
  r.repeatEnd = EndsRepeat(kind);
  r.kindByte25 = barline[barl_field::kPlayKind];
  r.lowNibble24 = barline[barl_field::kPlayNibbles] & 15;
  r.highNibble24 = barline[barl_field::kPlayNibbles] >> 4;
  r.section = c.section;
  r.page = c.page;
  r.system = c.system;
  r.staff = c.staff;
  r.offset = off;
  r.part = StoStaffPartIndex(store, 0);
  return r;
}

inline Point16 StaffPoint(const StoreCursor& c, Point16 page) {
  const Rect16 s = GetRect(c.pStaff, layout::kStaffRect);
  return {page.x - s.left, page.y - s.top};
}

// The next record of the type after `off`, or the staff's end.
inline int NextOfType(const StaffView& v, int off, int type) {
  for (int o = NextTop(v, off); o >= 0 && o < v.recordBytes; o = NextTop(v, o))
    if (TypeAt(v, o) == type) return o;
  return v.recordBytes;
}

// Re-renders cursor 0's part from `off` up to the next record of the type.
inline void RenderUpToNext(ScoreStore* store, int off, int type) {
  Staff s = Open(store, 0);
  if (!s.ok()) return;
  if (PerformanceLink* link = StoPerformanceLink())
    link->UpdateMidiForObjectRange(store, 0, off, NextOfType(s.v, off, type));
}

// The record before `off` in a top-level walk, or -1.
inline int TopBefore(const StaffView& v, int off) {
  int prev = -1;
  for (int o = 0; o >= 0 && o < off && o < v.recordBytes; o = NextTop(v, o)) prev = o;
  return prev;
}

}  // namespace qv::detail
