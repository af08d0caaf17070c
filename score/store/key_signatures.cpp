// Key signatures: one staff's, or every staff's of a system at once.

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

// ---- Key signatures ----

int StoInsertKeySignature(ScoreStore* store, Point16 staffPoint, int kind, int count) {
  // A count of 0 is accepted: such a key shows only the naturals that cancel the key before it.
  if (count < 0 || count > 7) return -1;
  std::uint8_t* rec = StoInsertRecordAtX(store, 0, staffPoint.x, StoObjectType(kTypeKey).length, kTypeKey);
  if (!rec) return -1;
  Set16(rec, kysg_field::kX, staffPoint.x);
  rec[kysg_field::kKind] = static_cast<std::uint8_t>(kind);
  rec[kysg_field::kCount] = static_cast<std::uint8_t>(count);
  return StoGetCurrentRecordOffset(store, 0);
}

namespace {
// Whether a key may go at the staff-relative x of cursor 0's staff: a barline,
// clef or time signature must come before it near enough, and neither a key
// nor a leading clef right after it.
bool KeyPlaceAllowed(ScoreStore* store, int x) {
  Staff s = Open(store, 0);
  const int h = StoStaffHeight(store, 0);
  bool anchored = false;
  // Declared outside the loop because afterwards it names the first record at or past x, which the
  // checks below examine.
  int off = 0;
  for (; off >= 0 && off < s.v.recordBytes; off = NextTop(s.v, off)) {
    const std::uint8_t* rec = s.v.records + off;
    const int type = StoFindObjectType(rec);
    const int pos = StoGetRecordX(store, 0, off);
    if (pos >= x) break;
    if (type == kTypeBarline || type == kTypeClef || type == kTypeTime) anchored = true;
    else if (type < 16 && pos > h) anchored = false;
  }
  if (!anchored || off < 0) return false;
  if (Is(s.v, off, kTagKysg)) return false;
  // A clear top bit marks the leading clef; StoRefreshStaffAttributes sets the bit on the later
  // ones.
  if (Is(s.v, off, kTagClef) && !(s.v.records[off + 16] & 0x80)) return false;
  return true;
}

// The last key before the x of cursor 0's staff: kind << 8 | count, 0 without.
int KeyBefore(ScoreStore* store, int x) {
  Staff s = Open(store, 0);
  int key = 0;
  for (int off = 0; off >= 0 && off < s.v.recordBytes; off = NextTop(s.v, off)) {
    if (StoGetRecordX(store, 0, off) >= x) break;
    // Later keys overwrite earlier ones. Kind 1 with count 3 gives 1 << 8 | 3 = 259, and the low
    // byte alone is the count.
    if (Is(s.v, off, kTagKysg)) key = s.v.records[off + 20] << 8 | s.v.records[off + 21];
  }
  return key;
}
}  // namespace

// Works in two passes over the system: the first only checks, so a refusing staff leaves all of
// them unchanged, and the second inserts. `kinds` and `counts` are indexed by the staff's part
// index, `widths` and `offsets` by the staff number k. The x is measured from the left edge of the
// staff cursor 0 starts on and used for every staff.
int StoInsertSystemKeySignature(ScoreStore* store, Point16 pagePoint, const int* widths, const int* offsets,
                                const int* kinds, const int* counts) {
  StoreCursor* c = Cur(store, 0);
  if (!c || c->level < kLevelStaff) return -1;
  const int startStaff = c->staff;
  const Rect16 sr0 = GetRect(c->pStaff, layout::kStaffRect);
  const int x = pagePoint.x - sr0.left;
  bool allShown = true, anyWanted = false, anyExisting = false;
  const bool placed = ForEachStaff(store, [&](int k) {
    const int pos = std::clamp(StoStaffPartIndex(store, 0), 0, kMaxStaves - 1);
    const int key = KeyBefore(store, x);
    // Stays true only if each staff already has its wanted key and all parts want the same one.
    if (key != (kinds[pos] << 8 | counts[pos]) || kinds[pos] != kinds[0] || counts[pos] != counts[0]) allShown = false;
    anyWanted = anyWanted || counts[pos] != 0;
    anyExisting = anyExisting || (key & 0xff) != 0;
    (void)k;
    return KeyPlaceAllowed(store, x);
  });
  // Nothing is done when the keys are already in force, when a staff refuses the place, or when
  // there is neither a key to show nor an earlier one to cancel.
  if (allShown || !placed || (!anyWanted && !anyExisting)) return -1;
  bool inserted = false;
  ForEachStaff(store, [&](int k) {
    const int pos = std::clamp(StoStaffPartIndex(store, 0), 0, kMaxStaves - 1);
    // Kind 0 with count 0 means no record for this staff; returning true lets the walk go on to
    // the next one.
    if (kinds[pos] == 0 && counts[pos] == 0) return true;
    if (StoInsertKeySignature(store, Point16{x, 0}, kinds[pos], counts[pos]) < 0) return true;
    std::uint8_t* rec = StoGetCurrentRecord(store, 0);
    const int left = x + offsets[k];
    // With x 120, offset 5 and width 30 the box runs from 125 to 155, over the full staff height.
    PutRect(rec, record_field::kBox,
            Rect16{static_cast<std::int16_t>(left), 0, static_cast<std::int16_t>(left + widths[k]),
                   static_cast<std::int16_t>(StoStaffHeight(store, 0))});
    rec[record_field::kXOffset] = 0;
    StoRefreshStaffAttributes(store, 0);
    inserted = true;
    return true;
  });
  // The walk moved cursor 0, so it goes back to the starting staff before that staff's current
  // record is returned.
  StoSeekStaff(store, 0, startStaff);
  return inserted ? StoGetCurrentRecordOffset(store, 0) : -1;
}

int StoInsertUniformKeySignature(ScoreStore* store, Point16 pagePoint, int kind, int count) {
  std::array<int, kMaxStaves> widths{}, offsets{}, kinds{}, counts{};
  // Every box is as wide as the current staff is high, with no offset from x.
  widths.fill(StoStaffHeight(store, 0));
  kinds.fill(kind);
  counts.fill(count);
  return StoInsertSystemKeySignature(store, pagePoint, widths.data(), offsets.data(), kinds.data(), counts.data());
}

int StoSetKeySignatureAt(ScoreStore* store, Point16 pagePoint, int kind, int count) {
  Staff s = Open(store, 0);
  if (!s.ok() || count < 0 || count > 7) return -1;
  const Point16 at = StaffPoint(*s.c, pagePoint);
  const int h = StoStaffHeight(store, 0);
  int off = -1;
  if (std::uint8_t* rec = StoFindMarkAt(store, at, kTypeKey)) {
    off = s.rc->current;
    // With no earlier key to cancel, a count of 0 would show nothing, so the record is removed
    // instead of changed.
    if (count == 0 && rec[kysg_field::kPreviousKind] == 0) {
      RemoveAt(store, 0, off);
      RenderUpToNext(store, off, kTypeKey);
      StoRefreshStaffAttributes(store, 0);
      return 0;
    }
    rec[kysg_field::kKind] = static_cast<std::uint8_t>(kind);
    rec[kysg_field::kCount] = static_cast<std::uint8_t>(count);
  } else {
    if (at.x < 1 || !StoSeekRecordAtX(store, 0, at.x)) return -1;
    StaffView v(s.c->pStaff);
    const int next = s.rc->current;
    const int prev = TopBefore(v, next);
    if (Is(v, next, kTagKysg)) return -1;
    // The new key must follow the staff start, a barline or a clef directly. After the staff start
    // neither a barline nor a clef may come next, and after a barline no clef, since the key
    // belongs behind them.
    if (Is(v, prev, kTagSbeg)) {
      if (Is(v, next, kTagBarl) || Is(v, next, kTagClef)) return -1;
    } else if (Is(v, prev, kTagBarl)) {
      if (Is(v, next, kTagClef)) return -1;
    } else if (!Is(v, prev, kTagClef)) {
      return -1;
    }
    // Line up with a key of another staff near x.
    int x = at.x;
    bool aligned = false;
    const int own = s.c->staff;
    ForEachStaff(store, [&](int k) {
      if (aligned || k == own) return true;
      StaffView o(store->cursors[0].pStaff);
      for (int r = 0; r >= 0 && r < o.recordBytes && !aligned; r = NextTop(o, r)) {
        if (StoGetRecordX(store, 0, r) > at.x) break;
        if (!Is(o, r, kTagKysg)) continue;
        const Rect16 b = GetRect(o.records + r, 8);
        // Either edge within one staff height counts as near: with h 32 and x 100, a box from 70
        // to 95 matches by its right edge. The new key takes that record's own x, not the box
        // edge, and the first match wins.
        if (std::abs(b.left - at.x) <= h || std::abs(b.right - at.x) <= h) {
          x = GetS16(o.records + r, 16);
          aligned = true;
        }
      }
      return true;
    });
    // The insertion works on cursor 0's staff, so the search through the other staves must be
    // undone first.
    StoSeekStaff(store, 0, own);
    off = StoInsertKeySignature(store, Point16{x, 0}, kind, count);
    if (off < 0) return -1;
  }
  // A key governs the staff up to the next key, so that stretch is rendered again whether the key
  // was changed or inserted.
  RenderUpToNext(store, off, kTypeKey);
  StoRefreshStaffAttributes(store, 0);
  return off;
}

int StoDeleteSystemKeySignatureAt(ScoreStore* store, Point16 pagePoint) {
  int sum = 0;
  ForEachStaff(store, [&](int) {
    const Point16 at = StaffPoint(store->cursors[0], pagePoint);
    const int h = StoStaffHeight(store, 0);
    // Rounded eighth of the staff height. For h 32 the probes are at x offsets 0, -4 and 8, each
    // at heights 16, 4 and 28, so a slightly missed click still finds the key. The page point's
    // own y plays no part.
    const int near = (h + 4) / 8;
    for (int dx : {0, -near, (h + 2) / 4})
      for (int y : {h / 2, near, h - near}) {
        const int off = StoFindRecordOfTypeAtPoint(store, 0, Point16{at.x + dx, y}, kTypeKey);
        if (off < 0) continue;
        RemoveAt(store, 0, off);
        RenderUpToNext(store, off, kTypeKey);
        sum += off;
        // Leaves both probe loops, so at most one key goes per staff.
        return true;
      }
    return true;
  });
  // Gives -1 when no staff had a key there; otherwise the sum of the removed offsets, less one.
  return sum - 1;
}

}  // namespace qv
