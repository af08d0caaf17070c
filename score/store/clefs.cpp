// Clefs, and the notes of neighbouring staves drawn across to a staff whose
// clef changed.

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <vector>

#include "score/store/measures_internal.h"
#include "score/store/record_fields.h"
#include "score/store/record_tags.h"
#include "score/store/signatures.h"

namespace qv {
using namespace detail;

// ---- Cross-staff neighbours ----

namespace {
// The staff index of the open system that shows the section staff position,
// or -1.
int StaffShowing(ScoreStore* store, int cursor, int position) {
  // Entries are compared within the smallest of the layout's count, the entry limit and the
  // system's staff count, so a returned index names a staff that the open system has.
  const std::uint8_t* l = StoFindStaffLayout(store, cursor);
  if (!l) return -1;
  const int count = std::min<int>({Get16(l, layout::kLayoutCount), kMaxStaves, StoGetStaffCount(store, cursor)});
  for (int k = 0; k < count; ++k)
    if (l[layout::kLayoutEntries + static_cast<std::size_t>(k) * kStaffLayoutEntrySize + layout::kEntryPosition] ==
        position)
      return k;
  return -1;
}

// Re-renders the staves whose notes are drawn in the cursor's open staff.
void RerenderNeighboursOf(ScoreStore* store, int cursor) {
  const StoreCursor* c = Cur(store, cursor);
  PerformanceLink* link = StoPerformanceLink();
  if (!link || !c || c->level < kLevelStaff) return;
  // A staff counts the notes drawn into it from above and from below. A neighbour is rendered
  // again when its count is above zero and a staff exists on that side.
  if (c->staff > 0 && Get16(c->pStaff, layout::kStaffFromAbove) > 0)
    link->UpdateMidiForStaff(store, c->section, c->page, c->system, c->staff - 1);
  if (c->staff + 1 < StoGetStaffCount(store, cursor) && Get16(c->pStaff, layout::kStaffFromBelow) > 0)
    link->UpdateMidiForStaff(store, c->section, c->page, c->system, c->staff + 1);
}

// After a clef of cursor 0's staff was inserted, changed or deleted at
// `off`: the part is re-rendered up to its next clef, and so are the staves
// that draw notes in this part's staff until that clef.
void RerenderAfterClef(ScoreStore* store, int off, bool removed) {
  Staff s = Open(store, 0);
  if (!s.ok()) return;
  // After a deletion, `off` holds the record that moved into the gap. If that is itself a clef it
  // already ends the range, and searching on from it would pass it by. After an insertion or
  // change `off` is the clef just edited, so the search starts behind it.
  const int next =
      removed ? (Is(s.v, off, kTagClef) ? off : NextOfType(s.v, off, kTypeClef)) : NextOfType(s.v, off, kTypeClef);
  if (PerformanceLink* link = StoPerformanceLink()) link->UpdateMidiForObjectRange(store, 0, off, next);
  RerenderNeighboursOf(store, 0);
  if (next < s.v.recordBytes) return;  // the next clef is in this system
  // The next system whose staff of this part holds a clef ends the walk.
  const int position = StoStaffPartIndex(store, 0);
  // The search ahead runs on cursor 3, so cursor 0 stays at the edited staff for the calls that
  // follow.
  const StoreCursor image = *s.c;
  StoResetCursor(store, 3);
  // Until a later clef is found the range runs to the end of the section, written as system 0 of
  // the page after the last.
  int toPage = StoSeekSection(store, 3, image.section) == kLevelSection ? StoGetPageCount(store, 3) : 0, toSystem = 0;
  bool found = false;
  for (int page = image.page; page < StoGetPageCount(store, 3) && !found; ++page) {
    if (StoSeekPage(store, 3, page) != kLevelPage) break;
    for (int sys = page == image.page ? image.system + 1 : 0; sys < StoGetSystemCount(store, 3) && !found; ++sys) {
      if (StoSeekSystem(store, 3, sys) != kLevelSystem) break;
      const int k = StaffShowing(store, 3, position);
      // A system that does not show this part is passed over, since it has no staff of it that
      // could hold a clef.
      if (k < 0 || StoSeekStaff(store, 3, k) != kLevelStaff) continue;
      StaffView v(store->cursors[3].pStaff);
      for (int o = 0; o >= 0 && o < v.recordBytes; o = NextTop(v, o))
        if (Is(v, o, kTagClef)) found = true;
      if (found) {
        toPage = page;
        toSystem = sys;
      }
    }
  }
  // Rendering starts with the following system: after system 0 of two on page 4 that is system 1
  // of page 4, after system 1 it is system 0 of page 5.
  const bool last = image.system + 1 >= StoGetSystemCount(store, 0);
  StoRerenderCrossStaffNeighbours(store, 0, last ? 0 : image.system + 1, last ? image.page + 1 : image.page, toSystem,
                                  toPage, position);
}
}  // namespace

// Covers the systems from the first position up to, but not including, the last, so the system
// whose own clef ends the range is left alone. The given cursor does the walking and is put back
// afterwards; 1 is returned even when a page cannot be opened and the walk stops early.
int StoRerenderCrossStaffNeighbours(ScoreStore* store, int cursor, int fromSystem, int fromPage, int toSystem,
                                    int toPage, int staffPosition) {
  StoreCursor* c = Cur(store, cursor);
  if (!c || c->level < kLevelSection) return -1;
  CursorPosition saved;
  StoSaveCursorPosition(store, cursor, saved);
  const auto records = c->records;
  const int section = c->section;
  for (int page = fromPage, sys = fromSystem; page < toPage || (page == toPage && sys < toSystem);) {
    // Each round seeks from the section down again, so it does not depend on where the previous
    // rendering left the cursor.
    StoResetCursor(store, cursor);
    if (StoSeekSection(store, cursor, section) != kLevelSection || StoSeekPage(store, cursor, page) != kLevelPage)
      break;
    // Running past a page's last system moves on to system 0 of the next page, and the loop
    // condition then decides whether that is still in range.
    if (sys >= StoGetSystemCount(store, cursor)) {
      ++page;
      sys = 0;
      continue;
    }
    if (StoSeekSystem(store, cursor, sys) == kLevelSystem) {
      const int k = StaffShowing(store, cursor, staffPosition);
      if (k >= 0 && StoSeekStaff(store, cursor, k) == kLevelStaff) RerenderNeighboursOf(store, cursor);
    }
    ++sys;
  }
  StoRestoreCursorPosition(store, cursor, saved);
  c->records = records;
  return 1;
}

// ---- Clefs ----

int StoInsertClef(ScoreStore* store, Point16 pagePoint, int code) {
  Staff s = Open(store, 0);
  if (!s.ok()) return -1;
  const Rect16 sr = GetRect(s.c->pStaff, layout::kStaffRect);
  if (pagePoint.x < sr.left || pagePoint.x > sr.right) return -1;
  std::uint8_t* rec = StoInsertRecordAtX(store, 0, pagePoint.x - sr.left, StoObjectType(kTypeClef).length, kTypeClef);
  if (!rec) return -1;
  rec[clef_field::kCode] = static_cast<std::uint8_t>(code & clef_field::kCodeMask);
  // The offset is kept instead of the record pointer: the check after the refresh reads the bytes
  // through a new view.
  const int off = s.rc->current;
  StoRefreshStaffAttributes(store, 0);
  StaffView v(s.c->pStaff);
  // Both bits of 0x0a and the top bit must be set: 0x8a is taken out again, while 0x0a stays. The
  // second refresh brings the attributes back in line with the staff without the clef.
  if ((v.records[off + 16] & 0x0a) == 0x0a && (v.records[off + 16] & 0x80)) {
    // A percussion clef can only lead a staff.
    RemoveAt(store, 0, off);
    StoRefreshStaffAttributes(store, 0);
    return -1;
  }
  MakeCurrent(*s.rc, v, off);
  RerenderAfterClef(store, off, false);
  return off;
}

int StoDeleteClefAt(ScoreStore* store, Point16 pagePoint) {
  const int off = StoDeleteMarkAt(store, pagePoint, kTypeClef);
  if (off < 0) return -1;
  // The attributes are refreshed before rendering so that the notes behind the gap are rendered
  // under the clef now in force; the signatures are aligned last.
  StoRefreshStaffAttributes(store, 0);
  RerenderAfterClef(store, off, true);
  StoAlignSignaturesUnlessHeld(store, 0, kHoldChanged);
  return off;
}

namespace {
// Records whose boxes a clef keeps clear of, and how far: half a space.
bool SpacesClefs(const StaffView& v, int off) {
  for (RecordTag tag : {kTagVrte, kTagGrcn, kTagClef, kTagKysg, kTagTmsg, kTagBarl})
    if (Is(v, off, tag)) return true;
  return false;
}
constexpr int kClearanceDivisor = 8;
}  // namespace

int StoFitClefSpacing(ScoreStore* store, int cursor, int offset) {
  Staff s = Open(store, cursor);
  if (!s.ok() || !s.v.knownAt(offset) || !Is(s.v, offset, kTagClef)) return 0;
  std::uint8_t* clef = s.v.records + offset;
  Rect16 box = GetRect(clef, 8);
  // A staff is four spaces high, so an eighth of its height is half a space: 32 gives 4. Very
  // small staves still keep a distance of 1.
  const int clearance = std::max(StoStaffHeight(store, cursor) / kClearanceDivisor, 1);
  bool hasBefore = false, hasAfter = false;
  int before = 0, after = 0;
  // The walk leaves `before` with the last neighbour ahead of the clef and `after` with the first
  // one behind it. Boxes whose right edge lies left of their left edge are ignored.
  for (int off = 0; off >= 0 && off < s.v.recordBytes; off = NextTop(s.v, off)) {
    if (off == offset || !SpacesClefs(s.v, off)) continue;
    const Rect16 r = GetRect(s.v.records + off, 8);
    if (r.right < r.left) continue;
    if (off < offset) {
      hasBefore = true, before = r.right;
    } else {
      hasAfter = true, after = r.left;
      break;
    }
  }
  int shift = 0;
  // The neighbour on the left goes first. With its right edge at 98, a clearance of 4 and the clef
  // at 100 to 110, the clef moves 2 to the right, whatever stands behind it.
  if (hasBefore && box.left < before + clearance) {
    shift = before + clearance - box.left;
  } else if (hasAfter && (clef[clef_field::kCode] & clef_field::kChange) && box.right + clearance > after) {
    // A clef change stands before the chord it changes, never over it.
    shift = after - clearance - box.right;
    // The move to the left stops at the left neighbour's clearance. For a clef at 100 to 110 with
    // the next record at 112 and a clearance of 4 the move is -2, but a left neighbour ending at
    // 95 limits it to -1.
    if (hasBefore) shift = std::max(shift, before + clearance - box.left);
  }
  if (shift == 0) return 0;
  box.left = static_cast<std::int16_t>(box.left + shift);
  box.right = static_cast<std::int16_t>(box.right + shift);
  PutRect(clef, 8, box);
  return shift;
}

int StoSetClefAt(ScoreStore* store, Point16 pagePoint, int code) {
  Staff s = Open(store, 0);
  if (!s.ok()) return -1;
  std::uint8_t* rec = StoFindMarkAt(store, StaffPoint(*s.c, pagePoint), kTypeClef);
  if (!rec) return -1;
  const int off = s.rc->current;
  // The change mark belongs to the clef's place in the staff, so it is kept while the code bits
  // are replaced.
  rec[clef_field::kCode] =
      static_cast<std::uint8_t>((rec[clef_field::kCode] & clef_field::kChange) | (code & clef_field::kCodeMask));
  StoRefreshStaffAttributes(store, 0);
  RerenderAfterClef(store, off, false);
  return off;
}

}  // namespace qv
