// Time signatures go into every staff of a system at once.

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <vector>

#include "score/store/measures_internal.h"
#include "score/store/record_fields.h"
#include "score/store/record_tags.h"

namespace qv {
using namespace detail;

// ---- Time signatures ----

namespace {
// Tells whether a time signature may go at staff position x, by scanning the records left of x on
// cursor 0's staff. A barline, a key or a clef without the change flag opens the place. A note, a
// grace note or a trill closes it, as does another record more than four staff heights in.
bool TimePlaceAllowed(ScoreStore* store, int x) {
  Staff s = Open(store, 0);
  const int h = StoStaffHeight(store, 0);
  bool anchored = false;
  int prevType = -1, off = 0;
  for (; off >= 0 && off < s.v.recordBytes; off = NextTop(s.v, off)) {
    const std::uint8_t* rec = s.v.records + off;
    const int type = StoFindObjectType(rec);
    const int pos = StoGetRecordX(store, 0, off);
    if (pos >= x) break;
    // Skipped records change neither the anchor nor prevType, so a time signature before one of
    // them still counts as the neighbour on the left.
    if (type >= 16 && type != kTypeTrill) continue;
    if (type == kTypeBarline || type == kTypeKey ||
        (type == kTypeClef && !(rec[clef_field::kCode] & clef_field::kChange)))
      anchored = true;
    else if (TagEq(rec, kTagVrte) || TagEq(rec, kTagGrcn) || type == kTypeTrill || pos > 4 * h) anchored = false;
    prevType = type;
  }
  // Here off is the first record at or right of x, or the end of the area. A time signature on
  // either side of the place refuses it.
  return anchored && off >= 0 && prevType != kTypeTime && !Is(s.v, off, kTagTmsg);
}
}  // namespace

// Inserts one record per staff, then aligns them in two more walks over the system. Returns the
// record offset on the staff the cursor started on, or -1. offsets needs one value for each staff
// of the system.
int StoInsertTimeSignatureRecord(ScoreStore* store, Point16 pagePoint, const int* offsets, int numerator,
                                 int denominator, int headerFlags) {
  StoreCursor* c = Cur(store, 0);
  if (!c || c->level < kLevelStaff) return -1;
  const int startStaff = c->staff;
  const int x = pagePoint.x - GetRect(c->pStaff, layout::kStaffRect).left;
  // All staves are asked before the first insertion, so a refusal leaves no staff with a signature
  // the others lack.
  if (!ForEachStaff(store, [&](int) { return TimePlaceAllowed(store, x); })) return -1;
  std::array<int, kMaxStaves> at{};
  at.fill(-1);
  int m = 0;
  ForEachStaff(store, [&](int k) {
    std::uint8_t* rec = StoInsertRecordAtX(store, 0, x, StoObjectType(kTypeTime).length, kTypeTime);
    // A staff without a new record keeps -1 in at, and the later walks pass over it.
    if (!rec) return true;
    const int h = StoStaffHeight(store, 0);
    Set16(rec, tmsg_field::kX, x);
    rec[tmsg_field::kNumerator] = static_cast<std::uint8_t>(numerator);
    rec[tmsg_field::kDenominator] = static_cast<std::uint8_t>(denominator);
    rec[record_field::kXOffset] = static_cast<std::uint8_t>(h / 4);
    rec[record_field::kFlags] = static_cast<std::uint8_t>(rec[record_field::kFlags] | headerFlags);
    at[static_cast<std::size_t>(k)] = StoGetCurrentRecordOffset(store, 0);
    m = std::max(m, offsets[k] + x);
    return true;
  });
  // Align every new signature after the widest record before it.
  int right = -32768;
  // The gap comes from staff 0 alone, so staves of different heights still get the same left edge.
  const int h0 = [&] {
    StoSeekStaff(store, 0, 0);
    return StoStaffHeight(store, 0);
  }();
  ForEachStaff(store, [&](int k) {
    Staff s = Open(store, 0);
    const int off = at[static_cast<std::size_t>(k)];
    if (off < 0) return true;
    const int h = StoStaffHeight(store, 0);
    std::uint8_t* rec = s.v.records + off;
    // Provisional box, half a staff height wide: with m = 100 and h = 32 it runs from 88 to 104.
    // The next walk keeps the width and moves the box.
    PutRect(rec, 8,
            Rect16{static_cast<std::int16_t>(m - h / 8 - h / 4), 0, static_cast<std::int16_t>(m - h / 8 + h / 4),
                   static_cast<std::int16_t>(h)});
    int last = -1;
    for (int o = 0; o >= 0 && o < off; o = NextTop(s.v, o))
      if (TypeAt(s.v, o) < 16 && StoHasRect(s.v.records + o)) last = o;
    // Takes the right edge of the nearest boxed record before the signature; the largest of these
    // over the staves decides for the whole system.
    if (last >= 0) right = std::max(right, static_cast<int>(GetS16(s.v.records + last, 12)));
    return true;
  });
  ForEachStaff(store, [&](int k) {
    Staff s = Open(store, 0);
    const int off = at[static_cast<std::size_t>(k)];
    if (off < 0 || right == -32768) return true;
    std::uint8_t* rec = s.v.records + off;
    Rect16 r = GetRect(rec, 8);
    // With right = 60 and h0 = 32 every left edge becomes 64.
    StoOffsetRect(r, right + h0 / 8 - r.left, 0);
    PutRect(rec, 8, r);
    StoRefreshStaffAttributes(store, 0);
    return true;
  });
  // The walks moved cursor 0, so it goes back before the staff's own record is made current.
  StoSeekStaff(store, 0, startStaff);
  const int own = at[static_cast<std::size_t>(startStaff)];
  if (own < 0) return -1;
  Staff s = Open(store, 0);
  MakeCurrent(*s.rc, s.v, own);
  // Only a signature near the start of the score's first system sets the tempo beat unit.
  if (c->section == 0 && c->page == 0 && c->system == 0 && own < 92 &&
      GetS16(s.v.records + own, 8) < 4 * StoStaffHeight(store, 0)) {
    int unit = 1;
    if (denominator > 0) {
      unit = 2;
      // Counts halvings of the denominator: 2 gives 3, 4 gives 4, 8 gives 5; a denominator of 0
      // leaves 1.
      for (int d = denominator; d > 1; d >>= 1) ++unit;
    }
    store->tempoBeatUnit = static_cast<std::uint16_t>(unit);
  }
  return own;
}

int StoInsertTimeSignature(ScoreStore* store, Point16 pagePoint, int numerator, int denominator, int headerFlags) {
  std::array<int, kMaxStaves> offsets{};
  return StoInsertTimeSignatureRecord(store, pagePoint, offsets.data(), numerator, denominator, headerFlags);
}

int StoReplaceTimeSignatureAt(ScoreStore* store, Point16 pagePoint, int numerator, int denominator, int headerFlags) {
  Staff s = Open(store, 0);
  // The current staff must have a time signature at the point, otherwise nothing is removed or
  // inserted.
  if (!s.ok() || !StoFindMarkAt(store, StaffPoint(*s.c, pagePoint), kTypeTime)) return -1;
  ForEachStaff(store, [&](int) {
    const int x = StaffPoint(store->cursors[0], pagePoint).x;
    // Searches at half the staff height, because the point's own height fits only one staff of the
    // system.
    const int off = StoFindRecordOfTypeAtPoint(store, 0, Point16{x, StoStaffHeight(store, 0) / 2}, kTypeTime);
    if (off >= 0) RemoveAt(store, 0, off);
    return true;
  });
  // The old signatures must be gone by now, since TimePlaceAllowed refuses a place next to one.
  return StoInsertTimeSignature(store, pagePoint, numerator, denominator, headerFlags);
}

int StoDeleteSystemTimeSignatureAt(ScoreStore* store, Point16 pagePoint) {
  StoreCursor* c = Cur(store, 0);
  if (!c || c->level < kLevelStaff) return -1;
  CursorPosition saved;
  // The walk moves cursor 0 through the system, so its position is kept and put back at the end.
  StoSaveCursorPosition(store, 0, saved);
  int result = -1;
  ForEachStaff(store, [&](int) {
    const int x = StaffPoint(store->cursors[0], pagePoint).x;
    result = StoFindRecordOfTypeAtPoint(store, 0, Point16{x, StoStaffHeight(store, 0) / 2}, kTypeTime);
    if (result >= 0 && RemoveAt(store, 0, result)) RenderUpToNext(store, result, kTypeTime);
    else result = -1;
    return true;
  });
  StoRestoreCursorPosition(store, 0, saved);
  return result;
}

// Sums the bytes of the records between the staff's opening record and its music, and makes the
// first attribute among them current. Gives 0, with the current record unchanged, when there is no
// attribute.
int StoGetLeadingAttributeBytes(ScoreStore* store, int cursor) {
  Staff s = Open(store, cursor);
  if (!s.ok() || !Is(s.v, 0, kTagSbeg)) return 0;
  const int h = GetS16(s.v.records, 14) - GetS16(s.v.records, 10);
  int sum = 0, first = -1;
  for (int off = NextTop(s.v, 0); off >= 0 && off < s.v.recordBytes; off = NextTop(s.v, off)) {
    const std::uint8_t* rec = s.v.records + off;
    const int type = TypeAt(s.v, off);
    const int pos = StoGetRecordX(store, cursor, off);
    if (TagEq(rec, kTagVrte) || TagEq(rec, kTagGrcn) || type == kTypeTrill || pos >= 2 * h) break;
    // With h = 32 a barline at 10 still belongs to the lead-in, while one at 20 ends it.
    if (type == kTypeBarline && pos > h / 2) break;
    if (first < 0 && IsAttribute(type)) first = off;
    sum += NextTop(s.v, off) - off;
  }
  if (first < 0) return 0;
  MakeCurrent(*s.rc, s.v, first);
  return sum;
}

}  // namespace qv
