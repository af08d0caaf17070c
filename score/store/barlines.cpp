// Barlines cut a staff into measures; they go into every staff of a system at
// once.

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

// ---- Barlines ----

int StoInsertSystemBarline(ScoreStore* store, Point16 pagePoint, int kind) {
  // Works in two passes over the system's staves: the first only checks that each staff has a
  // place at this x, the second inserts. A staff that fails the check thus stops the call before
  // any staff has been changed. Cursor 0 must have a staff open, and it ends on the new barline of
  // that same staff.
  StoreCursor* c = Cur(store, 0);
  if (!c || c->level < kLevelStaff) return -1;
  const Rect16 sys = GetRect(c->pSystem, layout::kSystemRect);
  if (pagePoint.x < sys.left || pagePoint.x > sys.right || pagePoint.y < sys.top || pagePoint.y > sys.bottom) return -1;
  const int startStaff = c->staff;
  const int count = StoGetStaffCount(store, 0);
  // Page x to staff x, worked out anew on each call because ForEachStaff moves the cursor and
  // staves may start at different left edges. Page x 500 in a staff whose left is 120 gives 380.
  auto staffX = [&] { return pagePoint.x - GetRect(c->pStaff, layout::kStaffRect).left; };
  if (!ForEachStaff(store, [&](int) { return StoSeekRecordAtX(store, 0, staffX()) != nullptr; })) return -1;
  int own = -1;
  ForEachStaff(store, [&](int k) {
    const int x = staffX();
    std::uint8_t* rec = StoInsertRecordAtX(store, 0, x, StoObjectType(kTypeBarline).length, kTypeBarline);
    if (!rec) return true;
    const int off = StoGetCurrentRecordOffset(store, 0);
    Set16(rec, barl_field::kMeasureX, x);
    rec[barl_field::kKind] = static_cast<std::uint8_t>(kind);
    SetBarlineExtent(store, rec, off, k, count);
    // The id goes into the record so that a later change of kind or a delete can name the same
    // linked event.
    if (PerformanceLink* link = StoPerformanceLink())
      Set16(rec, barl_field::kLinkId, link->RebuildTrackEvents(store->header, store, BarlineRequest(store, rec, off)));
    // Offsets count within one staff's records, so only the one from the starting staff is of use
    // to the caller.
    if (k == startStaff) own = off;
    return true;
  });
  StoRenumberMeasures(store, c->section);
  StoSeekStaff(store, 0, startStaff);
  if (own < 0) return -1;
  StoSetCurrentRecord(store, 0, own);
  if (PerformanceLink* link = StoPerformanceLink()) link->BeginMidiEdit(store->header, store);
  return own;
}

namespace {
// The barline at the page x in every staff (at each staff's middle), or
// false when one staff has none. Leaves the offsets by staff index.
bool FindSystemBarlines(ScoreStore* store, int pageX, std::array<int, kMaxStaves>& at) {
  // Staves the search does not reach keep -1, which no found record can have.
  at.fill(-1);
  return ForEachStaff(store, [&](int k) {
    const Rect16 sr = GetRect(store->cursors[0].pStaff, layout::kStaffRect);
    // The point is relative to the staff: for a staff from 200 to 240 the y is 20.
    at[static_cast<std::size_t>(k)] =
        StoFindRecordOfTypeAtPoint(store, 0, Point16{pageX - sr.left, (sr.bottom - sr.top) / 2}, kTypeBarline);
    return at[static_cast<std::size_t>(k)] >= 0;
  });
}
}  // namespace

namespace {
// Runs f(staffIndex, offset) on the barline at the page x of every staff,
// then renumbers the section. The offset in the starting staff, or -1 when
// one staff has no barline there.
template <class F>
int OnSystemBarline(ScoreStore* store, Point16 pagePoint, F&& f) {
  StoreCursor* c = Cur(store, 0);
  if (!c || c->level < kLevelStaff) return -1;
  const int startStaff = c->staff;
  std::array<int, kMaxStaves> at{};
  // All staves are searched before f runs on the first one, so a missing barline leaves the system
  // unchanged. The offsets stay good while f edits, since each belongs to its own staff's records.
  if (!FindSystemBarlines(store, pagePoint.x, at)) return -1;
  ForEachStaff(store, [&](int k) {
    f(k, at[static_cast<std::size_t>(k)]);
    return true;
  });
  StoRenumberMeasures(store, c->section);
  StoSeekStaff(store, 0, startStaff);
  return at[static_cast<std::size_t>(startStaff)];
}
}  // namespace

int StoSetSystemBarlineKind(ScoreStore* store, Point16 pagePoint, int kind) {
  return OnSystemBarline(store, pagePoint, [&](int, int off) {
    std::uint8_t* rec = Open(store, 0).v.records + off;
    rec[barl_field::kKind] = static_cast<std::uint8_t>(kind);
    if (PerformanceLink* link = StoPerformanceLink())
      link->UpdateBarlineLink(store->header, store, BarlineRequest(store, rec, off), Get16(rec, barl_field::kLinkId));
  });
}

int StoDeleteSystemBarline(ScoreStore* store, Point16 pagePoint) {
  const int own = OnSystemBarline(store, pagePoint, [&](int, int off) {
    const std::uint8_t* rec = Open(store, 0).v.records + off;
    // The link has to go first: its id is read from the record, and once RemoveAt has run those
    // bytes are no longer this barline.
    if (PerformanceLink* link = StoPerformanceLink())
      link->RemoveBarlineLink(store->header, store, store->cursors[0].section, StoStaffPartIndex(store, 0),
                              Get16(rec, barl_field::kLinkId));
    RemoveAt(store, 0, off);
    if (PerformanceLink* link = StoPerformanceLink()) link->UpdateMidiAtPosition(store, 0, -off);
  });
  if (own < 0) return -1;
  // The old offset now stands for whatever followed the barline, so the answer is read back from
  // the cursor instead of being passed on.
  StoSetCurrentRecord(store, 0, own);
  return StoGetCurrentRecordOffset(store, 0);
}

// First thins out barlines that stand too close. Mode 0 then deletes and inserts each remaining
// one again, which makes new records in every staff; any other mode keeps the records and only
// sets their top and bottom anew.
int StoNormalizeSystemBarlines(ScoreStore* store, int mode) {
  StoreCursor* c = Cur(store, 0);
  if (!c || c->level < kLevelSystem) return -1;
  if (c->level < kLevelStaff && StoSeekStaff(store, 0, 0) != kLevelStaff) return -1;
  const int startStaff = c->staff;
  const int d = RecGetResolution().per64;
  // Barlines of staff 0 closer than 2d: the second goes from every staff.
  for (bool again = true; again;) {
    again = false;
    StoSeekStaff(store, 0, 0);
    Staff s = Open(store, 0);
    const Rect16 sr = GetRect(s.c->pStaff, layout::kStaffRect);
    // Stands for no barline seen yet, so the first one is never measured against anything.
    int prevX = -32768;
    for (int off = 0; off >= 0 && off < s.v.recordBytes; off = NextTop(s.v, off)) {
      if (!Is(s.v, off, kTagBarl)) continue;
      const int x = PositionOf(s.v.records + off);
      if (prevX != -32768 && x - prevX < 2 * d) {
        if (StoDeleteSystemBarline(store, Point16{x + sr.left, sr.top + (sr.bottom - sr.top) / 2}) < 0) return -1;
        again = true;
        break;
      }
      prevX = x;
    }
  }
  const int count = StoGetStaffCount(store, 0);
  if (mode == 0) {
    StoSeekStaff(store, 0, 0);
    // Copied out beforehand because the loop below deletes and inserts records in the staff it
    // would otherwise be reading.
    std::vector<std::array<int, 4>> bars;  // x, kind, byte 24, byte 25
    {
      Staff s = Open(store, 0);
      for (int off = 0; off >= 0 && off < s.v.recordBytes; off = NextTop(s.v, off))
        if (Is(s.v, off, kTagBarl)) {
          const std::uint8_t* r = s.v.records + off;
          bars.push_back({PositionOf(r), r[barl_field::kKind], r[barl_field::kPlayNibbles], r[barl_field::kPlayKind]});
        }
    }
    const Rect16 sr = GetRect(c->pStaff, layout::kStaffRect);
    for (const auto& b : bars) {
      StoSeekStaff(store, 0, 0);
      // Held one unit inside the staff's right edge: with right at 900, a barline at page x 900 is
      // handled at 899.
      const Point16 p{std::min(b[0] + sr.left, sr.right - 1), sr.top + (sr.bottom - sr.top) / 2};
      if (StoDeleteSystemBarline(store, p) < 0) return -1;
      StoSeekStaff(store, 0, 0);
      if (StoInsertSystemBarline(store, p, b[1]) < 0) return -1;
      // Inserting sets the kind but not the two play bytes, so they are put back here. The offsets
      // must be looked up again for the new records, and every staff receives the values saved
      // from staff 0.
      std::array<int, kMaxStaves> at{};
      if (!FindSystemBarlines(store, p.x, at)) return -1;
      ForEachStaff(store, [&](int k) {
        std::uint8_t* r = Open(store, 0).v.records + at[static_cast<std::size_t>(k)];
        r[barl_field::kPlayNibbles] = static_cast<std::uint8_t>(b[2]);
        r[barl_field::kPlayKind] = static_cast<std::uint8_t>(b[3]);
        return true;
      });
    }
  } else {
    ForEachStaff(store, [&](int k) {
      Staff s = Open(store, 0);
      const int h = StoStaffHeight(store, 0);
      for (int off = 0; off >= 0 && off < s.v.recordBytes; off = NextTop(s.v, off)) {
        if (!Is(s.v, off, kTagBarl)) continue;
        std::uint8_t* r = s.v.records + off;
        int top = 0, bottom = h;
        if (off < 19) {  // the system's opening barline
          // The opening barline ignores the entry bits and joins all staves. With three staves,
          // height 32 and gaps of 40 and 50, staff 1 runs from -40 to 82; staff 0 starts at -16,
          // half its height above itself.
          top = k == 0 ? -h / 2 : -Gap(*s.c, k - 1);
          if (k < count - 1) bottom = h + Gap(*s.c, k);
        } else {
          if (k == 0) top = -h / 2;
          else if (!(EntryWord(*s.c, k) & 2)) top = -Gap(*s.c, k - 1);
          if (k < count - 1 && !(EntryWord(*s.c, k) & 4)) bottom = h + Gap(*s.c, k);
        }
        Set16(r, record_field::kBoxTop, top);
        Set16(r, record_field::kBoxBottom, bottom);
      }
      return true;
    });
  }
  StoSeekStaff(store, 0, startStaff);
  return 1;
}

int StoNormalizeBarlinesInRange(ScoreStore* store, int level, int mode) {
  StoreCursor* c = Cur(store, 0);
  if (!c) return -1;
  CursorPosition saved;
  StoSaveCursorPosition(store, 0, saved);
  int result = 1;
  // Score level covers all sections and system level just the open system; any other level covers
  // the whole section the cursor is in. With no section open the index is negative and the loop
  // does nothing.
  const int firstSection = level == kLevelScore ? 0 : c->section;
  const int lastSection = level == kLevelScore ? StoGetSectionCount(store) - 1 : c->section;
  for (int sec = firstSection; sec <= lastSection && sec >= 0; ++sec) {
    if (level == kLevelSystem) {
      if (StoNormalizeSystemBarlines(store, mode) < 0) result = -1;
    } else {
      StoResetCursor(store, 0);
      if (StoSeekSection(store, 0, sec) != kLevelSection) return -1;
      for (int page = 0; page < StoGetPageCount(store, 0); ++page) {
        if (StoSeekPage(store, 0, page) != kLevelPage) break;
        for (int sys = 0; sys < StoGetSystemCount(store, 0); ++sys) {
          if (StoSeekSystem(store, 0, sys) != kLevelSystem) break;
          // A system that fails turns the answer to -1, but the remaining systems are still worked
          // on.
          if (StoNormalizeSystemBarlines(store, mode) < 0) result = -1;
        }
      }
    }
    StoRenumberMeasures(store, sec);
  }
  StoRestoreCursorPosition(store, 0, saved);
  return result;
}

}  // namespace qv
