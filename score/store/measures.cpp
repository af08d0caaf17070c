// Barlines cut a staff into measures; clefs, key and time signatures give its
// notes their meaning. Barlines, keys and times go into every staff of a
// system at once; measure numbers run on staff 0 across a section.

#include <algorithm>
#include <array>
#include <deque>
#include <cstring>
#include <vector>

#include "score/store/store_internal.h"

namespace qv {
using namespace detail;

namespace {

// These values must agree with the store's type table: they go to StoObjectType and
// StoInsertRecordAtX when a record is made and are compared with what TypeAt and StoFindObjectType
// give back.
constexpr int kTypeBarline = 1, kTypeClef = 4, kTypeKey = 6, kTypeTime = 12;

bool IsAttribute(int type) { return type == kTypeClef || type == kTypeKey || type == kTypeTime; }
// Both opening kinds are also in StartsRepeat. StoRenumberMeasures treats them apart, because
// after a clef, key or time they do not begin a new measure.
bool IsOpeningKind(int kind) { return kind == 134 || kind == 136; }
bool StartsRepeat(int kind) {
  return kind == 134 || kind == 136 || kind == 138 || kind == 139 || kind == 140 || kind == 143 || kind == 145;
}
// Kinds 138, 139, 140 and 145 stand in both lists, so such a barline ends one repeat and starts
// the next; 135, 137 and 144 only end one.
bool EndsRepeat(int kind) {
  return kind == 135 || kind == 137 || kind == 138 || kind == 139 || kind == 140 || kind == 144 || kind == 145;
}

// A step is at least one byte, so a record size of zero or less cannot stall a walk. The result
// may equal or pass recordBytes, and an unknown record gives -1, which is why the walks test both
// off >= 0 and off < recordBytes.
int NextTop(const StaffView& v, int off) {
  if (!v.knownAt(off)) return -1;
  return off + std::max(StoGetRecordSize(v.records + off, v.recordBytes - off), 1);
}

// Offsets of the two records before `off` in a flat walk (-1 when none).
void FlatBefore(const StaffView& v, int off, int& p, int& pp) {
  // The callback cannot stop ForEachRecord, so records at or behind off are merely skipped. The
  // walk also goes through records that NextTop steps over as part of a larger one, such as a stem
  // behind its vrte, and StoRenumberMeasures depends on that.
  p = pp = -1;
  ForEachRecord(v, [&](int at, const std::uint8_t*) {
    if (at >= off) return;
    pp = p;
    p = at;
  });
}

// Position of a record with a box: its left edge plus its x offset.
int PositionOf(const std::uint8_t* rec) { return GetS16(rec, 8) + static_cast<std::int16_t>(Get16(rec, 6)); }

// Removes a record and moves the cursors behind it.
bool RemoveAt(ScoreStore* store, int cursor, int off) {
  // The length is read before the delete, because afterwards other bytes lie at off. The record
  // must be current, since StoDeleteBytes works on the cursor's record. The cursor then goes back
  // to the record it was on: with off 40 and len 26, a saved offset of 100 becomes 74, while 50,
  // inside the removed record, becomes max(40, 24) = 40.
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
  // The view is built afresh from the staff, since s.v still describes the records as they were
  // before the delete.
  MakeCurrent(*s.rc, StaffView(s.c->pStaff), saved > off ? std::max(off, saved - len) : saved);
  return true;
}

// Runs `f(staffIndex)` with cursor 0 on each staff of its open system, then
// reopens the staff it started on. False when any call returns false.
template <class F>
bool ForEachStaff(ScoreStore* store, F&& f) {
  // A cursor that has only a system open starts from staff 0 and ends with staff 0 open. A
  // callback's false stops the walk, so checks made this way can fail before the later staves are
  // looked at. Callbacks may count on cursor 0 having their own staff open, which is how
  // Open(store, 0) and store->cursors[0] reach it.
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

// The index is held against both the stored entry count and kMaxStaves. Outside that range there
// is no entry, and Gap and EntryWord turn the null into 0, so callers may ask without checking
// first.
const std::uint8_t* SystemLayoutEntry(const StoreCursor& c, int staff) {
  const std::uint8_t* l = c.pSystem + layout::kSystemLayout;
  if (staff < 0 || staff >= std::min<int>(Get16(l, layout::kLayoutCount), kMaxStaves)) return nullptr;
  return l + layout::kLayoutEntries + static_cast<std::size_t>(staff) * kStaffLayoutEntrySize;
}
// Entry k holds the distance between staff k and staff k + 1, so a barline reaches down by
// Gap(staff) and up by Gap(staff - 1).
int Gap(const StoreCursor& c, int staff) {
  const std::uint8_t* e = SystemLayoutEntry(c, staff);
  return e ? GetS16(e, layout::kEntryGap) : 0;
}
int EntryWord(const StoreCursor& c, int staff) {
  const std::uint8_t* e = SystemLayoutEntry(c, staff);
  return e ? Get16(e, layout::kEntryWord) : 0;
}

// Sets top and bottom of the barline's box, relative to its staff; a negative top lies above the
// staff. An offset below 19 means the system's opening barline, which ignores the entry bits. For
// later ones bit 2 of the staff's entry word stops the reach upwards and bit 4 the reach
// downwards. With height 32 and gaps of 40, a later barline in staff 1 of 3 runs from -40 to 72,
// or from 0 to 72 when bit 2 is set.
void SetBarlineExtent(ScoreStore* store, std::uint8_t* barline, int off, int staff, int staffCount) {
  const StoreCursor& c = store->cursors[0];
  int top = 0, bottom = StoStaffHeight(store, 0);
  if (off < 19) {
    if (staff == 0) top -= GetS16(c.pSystem + layout::kSystemLayout, layout::kLayoutWord2);
    if (staff < staffCount - 1) bottom += Gap(c, staff);
  } else {
    if (staff > 0 && !(EntryWord(c, staff) & 2)) top -= Gap(c, staff - 1);
    if (staff < staffCount - 1 && !(EntryWord(c, staff) & 4)) bottom += Gap(c, staff);
  }
  Set16(barline, 10, top);
  Set16(barline, 14, bottom);
}

// Section, page, system, staff and part come from cursor 0, so it must have the barline's own
// staff open. Byte 24 holds two values: 0x31 gives a low nibble of 1 and a high one of 3. The kind
// byte must be written first, as both repeat flags are derived from it.
TrackEventRequest BarlineRequest(ScoreStore* store, const std::uint8_t* barline, int off) {
  const StoreCursor& c = store->cursors[0];
  TrackEventRequest r;
  const int kind = barline[22];
  r.repeatStart = StartsRepeat(kind);
  r.repeatEnd = EndsRepeat(kind);
  r.kindByte25 = barline[25];
  r.lowNibble24 = barline[24] & 15;
  r.highNibble24 = barline[24] >> 4;
  r.section = c.section;
  r.page = c.page;
  r.system = c.system;
  r.staff = c.staff;
  r.offset = off;
  r.part = StoStaffPartIndex(store, 0);
  return r;
}

// Staves of one system may have different left edges, so a page point has to be converted again
// for each staff it is used on.
Point16 StaffPoint(const StoreCursor& c, Point16 page) {
  const Rect16 s = GetRect(c.pStaff, layout::kStaffRect);
  return {page.x - s.left, page.y - s.top};
}

}  // namespace

// ---- Measure numbers ----

int StoRenumberMeasures(ScoreStore* store, int section) {
  // Works on cursor 3, whose position is saved and put back, so callers keep the place of cursor
  // 0. The count n runs on from system to system; staff 0 alone moves it and the other staves are
  // given its numbers.
  CursorPosition saved;
  StoSaveCursorPosition(store, 3, saved);
  StoResetCursor(store, 3);
  if (StoSeekSection(store, 3, section) != kLevelSection || StoGetPageCount(store, 3) < 1) {
    StoRestoreCursorPosition(store, 3, saved);
    return -1;
  }
  int n = 0;
  const int pages = StoGetPageCount(store, 3);
  for (int page = 0; page < pages; ++page) {
    if (StoSeekPage(store, 3, page) != kLevelPage) break;
    const int systems = StoGetSystemCount(store, 3);
    for (int sys = 0; sys < systems; ++sys) {
      if (StoSeekSystem(store, 3, sys) != kLevelSystem) break;
      const std::uint8_t* ps = store->cursors[3].pSystem;
      // The staff count is cut to kMaxStaves. All staves of the system stay locked until its
      // numbering is done, because the views hold pointers into their blocks.
      const int staves = std::min<int>(GetS16(ps, layout::kSystemStaffCount), kMaxStaves);
      std::deque<BlockLockGuard> guards;  // guards cannot move
      std::vector<StaffView> views;
      for (int t = 0; t < staves; ++t) {
        guards.emplace_back(Get32(ps, layout::kSystemStaves + 4 * static_cast<std::size_t>(t)));
        views.emplace_back(guards.back() ? guards.back().as<std::uint8_t>() : nullptr);
      }
      // Without a readable staff 0 there is nothing to count by, so the system is passed over and
      // n stays as it is. Another staff that cannot be read is just left out of the walk.
      if (views.empty() || !views[0].ok()) continue;
      std::vector<int> at(views.size(), 0);
      std::vector<bool> ended(views.size(), false);
      bool again = true;
      // Each pass moves every unfinished staff on by one barline. At the start of a pass all
      // staves therefore stand on their barline of the same ordinal, and staff 0, handled first,
      // can stamp its number into all of them. The first pass stands on the opening records.
      while (again) {
        again = false;
        for (std::size_t k = 0; k < views.size(); ++k) {
          const StaffView& v = views[k];
          if (!v.ok() || ended[k]) continue;
          std::uint8_t* rec = v.records + at[k];
          if (k == 0 && TagEq(rec, "sbeg")) {
            const int next = NextTop(v, at[k]);
            // The system's first measure is counted here unless a barline follows at once; that
            // barline then counts it, and counting in both places would skip a number.
            if (!Is(v, next, "barl")) ++n;
          } else if (k == 0 && TagEq(rec, "barl")) {
            const int kind = rec[22];
            int p = -1, pp = -1;
            FlatBefore(v, at[k], p, pp);
            const int pType = TypeAt(v, p);
            // An opening repeat right after a clef, key or time belongs to the measure already
            // counted, so it adds nothing.
            if (!(IsAttribute(pType) && IsOpeningKind(kind))) ++n;
            int probe = pp >= 0 ? pp : p;
            // A vrte whose low nibble at byte 16 is 1, followed by a stem with bit 7 set at byte
            // 16, stands for several measures, and the low seven bits say how many. One has been
            // counted above, so a byte of 0x84 adds 4 - 1 = 3 more. The probe moves to the stem,
            // so the attribute test below looks at that instead of the vrte.
            if (Is(v, pp, "vrte") && (v.records[pp + 16] & 15) == 1 && Is(v, p, "stem") &&
                static_cast<std::int8_t>(v.records[p + 16]) < 0) {
              n += (v.records[p + 16] & 127) - 1;
              probe = p;
            }
            bool negate = IsAttribute(TypeAt(v, probe)) && IsOpeningKind(kind);
            if (!negate) {
              // The second ground for a negative number is a barline at the system's end: nothing
              // but clefs, keys and times follow and less than two staff heights remain. With
              // width 1000 and height 32, a barline at 950 leaves 50 < 64 and qualifies; one at
              // 900 leaves 100 and does not.
              const Rect16 sr = GetRect(v.block, layout::kStaffRect);
              const int h = sr.bottom - sr.top;
              bool onlyAttributes = true;
              // This walk also looks at offset recordBytes itself, where the closing send record
              // may stand, and has to break there because nothing behind it belongs to the staff.
              for (int o = NextTop(v, at[k]); o >= 0 && o <= v.recordBytes; o = NextTop(v, o)) {
                const int t = TypeAt(v, o);
                if (!IsAttribute(t) && !TagEq(v.records + o, "send")) onlyAttributes = false;
                if (o == v.recordBytes) break;
              }
              negate = onlyAttributes && (sr.right - sr.left) - PositionOf(rec) < 2 * h;
            }
            // The sign is only a mark on the stored number. The stamping loop below writes it to
            // all staves, and n is made positive again afterwards so that counting goes on from
            // the plain value.
            if (negate) n = -n;
            for (std::size_t j = 0; j < views.size(); ++j) {
              if (!views[j].ok() || !Is(views[j], at[j], "barl")) continue;
              std::uint8_t* b = views[j].records + at[j];
              Set16(b, 20, n);
              // Offset 18 keeps a copy of the box's left edge, so it follows the barline when its
              // box has moved since insertion.
              Set16(b, 18, GetS16(b, 8));
            }
            n = std::abs(n);
          }
          // Advance to the next barline or the staff's end.
          int o = NextTop(v, at[k]);
          while (o >= 0 && o < v.recordBytes && !Is(v, o, "barl")) o = NextTop(v, o);
          if (o < 0 || o >= v.recordBytes) {
            ended[k] = true;
            at[k] = v.recordBytes;
            // A measure counted by the last barline has no content yet when nothing or only a key
            // or time follows, and the next system's opening counts it again. For example the
            // opening and two barlines give 1, 2, 3; the step back to 2 lets the next system begin
            // with 3.
            if (k == 0) {
              int p = -1, pp = -1;
              FlatBefore(v, v.recordBytes, p, pp);
              const int t = TypeAt(v, p);
              if (t == kTypeTime || t == kTypeKey || t == kTypeBarline) --n;
            }
            continue;
          }
          at[k] = o;
          // A provisional number. The next pass overwrites it if staff 0 has a barline of this
          // ordinal too; if staff 0 has ended, the surplus barline keeps the last count.
          Set16(v.records + o, 20, n);
          again = true;
        }
      }
    }
  }
  StoRestoreCursorPosition(store, 3, saved);
  return 1;
}

// ---- Attributes of one staff ----

int StoRefreshStaffAttributes(ScoreStore* store, int cursor) {
  // Brings the derived bytes of a staff up to date after its clefs or keys have changed. The first
  // clef within four heights of the start gets bit 7 of its code cleared and the others get it
  // set; TimePlaceAllowed, KeyPlaceAllowed and StoInsertClef read that bit to tell a leading clef
  // from a later one.
  Staff s = Open(store, cursor);
  if (!s.ok()) return -1;
  const int sbegH = GetS16(s.v.records, 14) - GetS16(s.v.records, 10);
  bool firstClef = true;
  ForEachRecord(s.v, [&](int off, const std::uint8_t*) {
    if (!Is(s.v, off, "clef")) return;
    std::uint8_t& code = s.v.records[off + 16];
    if (firstClef && PositionOf(s.v.records + off) <= 4 * sbegH) code &= 0x7f;
    else code |= 0x80;
    firstClef = false;
  });
  if (!(s.c->pSection[layout::kSectionOptions] & 0x20)) {
    int prevKind = 0, prevCount = 0, clef = 1;
    // RemoveAt shifts the records, so the view and the end are read again on each round. After a
    // removal off stays put, since the following record now lies there.
    for (int off = 0; off >= 0 && off < StaffView(s.c->pStaff).recordBytes;) {
      StaffView v(s.c->pStaff);
      std::uint8_t* rec = v.records + off;
      if (TagEq(rec, "clef")) clef = rec[16] & 0x7f;
      if (TagEq(rec, "kysg")) {
        const int kind = rec[20], count = rec[21];
        // The number of signs of the earlier key to cancel. Within one kind only the surplus goes:
        // from 4 to 2 leaves 2 naturals, from 2 to 4 none. A change of kind cancels the whole
        // earlier key, so 3 of another kind give 3.
        const int naturals = kind == prevKind ? std::max(0, prevCount - count) : prevCount;
        rec[18] = static_cast<std::uint8_t>(prevKind);
        rec[19] = static_cast<std::uint8_t>(naturals);
        rec[22] = static_cast<std::uint8_t>(clef);
        // A key that shows nothing, or repeats the one before it in this staff, is removed. As the
        // walk starts from kind 0 and count 0, this also drops a first key without signs. An
        // offset held by a caller may therefore no longer name a key after this call.
        if ((naturals == 0 && count == 0) || (kind == prevKind && count == prevCount)) {
          if (!RemoveAt(store, cursor, off)) return -1;
          continue;
        }
        prevKind = kind;
        prevCount = count;
      }
      off = NextTop(v, off);
    }
  }
  // The result tells whether the current record is a key after the refresh, not whether the
  // refresh worked: a staff without one gives -1 even though its clefs and keys were brought up to
  // date.
  Staff after = Open(store, cursor);
  return Is(after.v, after.rc->current, "kysg") ? 1 : -1;
}

namespace {
// The next record of the type after `off`, or the staff's end.
int NextOfType(const StaffView& v, int off, int type) {
  // The search begins behind off, so a record of the type at off itself is not found. Reaching
  // recordBytes means that the staff holds no further one, which callers use as the end of a
  // range.
  for (int o = NextTop(v, off); o >= 0 && o < v.recordBytes; o = NextTop(v, o))
    if (TypeAt(v, o) == type) return o;
  return v.recordBytes;
}

// Re-renders cursor 0's part from `off` up to the next record of the type.
void RenderUpToNext(ScoreStore* store, int off, int type) {
  Staff s = Open(store, 0);
  if (!s.ok()) return;
  if (PerformanceLink* link = StoPerformanceLink())
    link->UpdateMidiForObjectRange(store, 0, off, NextOfType(s.v, off, type));
}

// The record before `off` in a top-level walk, or -1.
int TopBefore(const StaffView& v, int off) {
  // Record 0 has nothing before it and gives -1. An off beyond the last record gives the last one,
  // as the walk also stops at the staff's end.
  int prev = -1;
  for (int o = 0; o >= 0 && o < off && o < v.recordBytes; o = NextTop(v, o)) prev = o;
  return prev;
}
}  // namespace

// ---- Cross-staff neighbours ----

namespace {
// The staff index of the open system that shows the section staff position,
// or -1.
int StaffShowing(ScoreStore* store, int cursor, int position) {
  // A system need not show all staves of the section, so the index within the system and the
  // section position can differ. The entry count is limited three ways, which keeps the result
  // usable for StoSeekStaff and the read inside the table.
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
  // The two staff words tell whether notes from the staff above or below are drawn here. Those
  // notes depend on this staff's clef, so their home staves need rendering although nothing in
  // them was edited.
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
  // After a removal the record that followed the clef lies at off and may itself be the next clef,
  // so off is tested first. After an insertion or change off is the clef itself and the search
  // must begin behind it.
  const int next = removed ? (Is(s.v, off, "clef") ? off : NextOfType(s.v, off, kTypeClef)) : NextOfType(s.v, off, kTypeClef);
  if (PerformanceLink* link = StoPerformanceLink()) link->UpdateMidiForObjectRange(store, 0, off, next);
  RerenderNeighboursOf(store, 0);
  if (next < s.v.recordBytes) return;  // the next clef is in this system
  // The next system whose staff of this part holds a clef ends the walk.
  const int position = StoStaffPartIndex(store, 0);
  // The copy keeps page and system of the edit for the walk below. That walk uses cursor 3, so
  // cursor 0 stays on the edited staff.
  const StoreCursor image = *s.c;
  StoResetCursor(store, 3);
  // Until a clef is found the end is page count and system 0, the place just behind the section's
  // last system, so everything to the end of the section is covered.
  int toPage = StoSeekSection(store, 3, image.section) == kLevelSection ? StoGetPageCount(store, 3) : 0, toSystem = 0;
  bool found = false;
  for (int page = image.page; page < StoGetPageCount(store, 3) && !found; ++page) {
    if (StoSeekPage(store, 3, page) != kLevelPage) break;
    for (int sys = page == image.page ? image.system + 1 : 0; sys < StoGetSystemCount(store, 3) && !found; ++sys) {
      if (StoSeekSystem(store, 3, sys) != kLevelSystem) break;
      const int k = StaffShowing(store, 3, position);
      // A system that does not show this part says nothing about its clefs, so the search goes on
      // in the next one.
      if (k < 0 || StoSeekStaff(store, 3, k) != kLevelStaff) continue;
      StaffView v(store->cursors[3].pStaff);
      for (int o = 0; o >= 0 && o < v.recordBytes; o = NextTop(v, o))
        if (Is(v, o, "clef")) found = true;
      if (found) {
        toPage = page;
        toSystem = sys;
      }
    }
  }
  // The edited system has been dealt with above, so the range starts one further: the next system
  // on this page, or system 0 of the next page when the edited one is the last here.
  const bool last = image.system + 1 >= StoGetSystemCount(store, 0);
  StoRerenderCrossStaffNeighbours(store, 0, last ? 0 : image.system + 1, last ? image.page + 1 : image.page, toSystem,
                                  toPage, position);
}
}  // namespace

// The range is half open: the system at (toPage, toSystem) is not rendered. From system 2 of page
// 1 to system 1 of page 3 it takes page 1 from system 2 on, all of page 2, and system 0 of page 3.
int StoRerenderCrossStaffNeighbours(ScoreStore* store, int cursor, int fromSystem, int fromPage, int toSystem,
                                    int toPage, int staffPosition) {
  StoreCursor* c = Cur(store, cursor);
  if (!c || c->level < kLevelSection) return -1;
  CursorPosition saved;
  StoSaveCursorPosition(store, cursor, saved);
  // The records member is kept by hand besides the saved position and put back after the restore,
  // because the seeks below reset the cursor.
  const auto records = c->records;
  const int section = c->section;
  for (int page = fromPage, sys = fromSystem; page < toPage || (page == toPage && sys < toSystem);) {
    StoResetCursor(store, cursor);
    if (StoSeekSection(store, cursor, section) != kLevelSection || StoSeekPage(store, cursor, page) != kLevelPage)
      break;
    // Past the page's last system the walk turns to the next page. A page without systems passes
    // through here as well, so it cannot hold up the loop.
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
  // Only the low seven bits of the code are taken, as bit 7 is worked out by the refresh. The
  // refusal of a percussion clef therefore comes after it, when the record shows whether it leads
  // the staff. Returns the clef's offset, or -1 with the clef taken out again.
  Staff s = Open(store, 0);
  if (!s.ok()) return -1;
  const Rect16 sr = GetRect(s.c->pStaff, layout::kStaffRect);
  if (pagePoint.x < sr.left || pagePoint.x > sr.right) return -1;
  std::uint8_t* rec = StoInsertRecordAtX(store, 0, pagePoint.x - sr.left, StoObjectType(kTypeClef).length, kTypeClef);
  if (!rec) return -1;
  rec[16] = static_cast<std::uint8_t>(code & 0x7f);
  const int off = s.rc->current;
  StoRefreshStaffAttributes(store, 0);
  StaffView v(s.c->pStaff);
  // Both bits of 0x0a must be set, as in codes 10, 11, 14 and 15. Taking the clef out can change
  // which clef comes first and which clef a key refers to, hence the second refresh.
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
  // The offset returned is where the clef was, so after success it names the record that followed.
  // RerenderAfterClef is told of the removal for that reason.
  const int off = StoDeleteMarkAt(store, pagePoint, kTypeClef);
  if (off < 0) return -1;
  StoRefreshStaffAttributes(store, 0);
  RerenderAfterClef(store, off, true);
  return off;
}

int StoSetClefAt(ScoreStore* store, Point16 pagePoint, int code) {
  Staff s = Open(store, 0);
  if (!s.ok()) return -1;
  std::uint8_t* rec = StoFindMarkAt(store, StaffPoint(*s.c, pagePoint), kTypeClef);
  if (!rec) return -1;
  const int off = s.rc->current;
  // Bit 7 is kept, since a new code does not change where the clef stands.
  rec[16] = static_cast<std::uint8_t>((rec[16] & 0x80) | (code & 0x7f));
  StoRefreshStaffAttributes(store, 0);
  RerenderAfterClef(store, off, false);
  return off;
}

// ---- Key signatures ----

int StoInsertKeySignature(ScoreStore* store, Point16 staffPoint, int kind, int count) {
  // Writes only the key and the x it was placed at. It checks neither the place nor the
  // neighbours, sets no box and does no refresh; that is left to the callers. The x is relative to
  // the staff and y is not used.
  if (count < 0 || count > 7) return -1;
  std::uint8_t* rec = StoInsertRecordAtX(store, 0, staffPoint.x, StoObjectType(kTypeKey).length, kTypeKey);
  if (!rec) return -1;
  Set16(rec, 16, staffPoint.x);
  rec[20] = static_cast<std::uint8_t>(kind);
  rec[21] = static_cast<std::uint8_t>(count);
  return StoGetCurrentRecordOffset(store, 0);
}

namespace {
// Whether a key may go at the staff-relative x of cursor 0's staff: a barline,
// clef or time signature must come before it near enough, and neither a key
// nor a leading clef right after it.
bool KeyPlaceAllowed(ScoreStore* store, int x) {
  // The walk ends at the first record at or right of x, and that record is then tested as the
  // follower. On the way a barline, clef or time opens a place for a key, and another type below
  // 16 further in than one staff height closes it again. Types from 16 up change nothing, and
  // records within the first height do not close the place.
  Staff s = Open(store, 0);
  const int h = StoStaffHeight(store, 0);
  bool anchored = false;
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
  if (Is(s.v, off, "kysg")) return false;
  if (Is(s.v, off, "clef") && !(s.v.records[off + 16] & 0x80)) return false;
  return true;
}

// The last key before the x of cursor 0's staff: kind << 8 | count, 0 without.
int KeyBefore(ScoreStore* store, int x) {
  // Packing both values lets the caller compare them at once: kind 1 with count 3 gives 259. A
  // result of 0 stands both for no key and for kind 0 with count 0.
  Staff s = Open(store, 0);
  int key = 0;
  for (int off = 0; off >= 0 && off < s.v.recordBytes; off = NextTop(s.v, off)) {
    if (StoGetRecordX(store, 0, off) >= x) break;
    if (Is(s.v, off, "kysg")) key = s.v.records[off + 20] << 8 | s.v.records[off + 21];
  }
  return key;
}
}  // namespace

// Kinds and counts are indexed by the staff's part position, widths and offsets by its index in
// the open system. One pass checks all staves before a second one inserts, so a refusal in one
// staff leaves the others untouched. Returns -1 when nothing was inserted.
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
    // Nothing needs doing when all staves already show the wanted key before x. Where the wanted
    // keys differ between parts this stays false, so such a set goes on to the insertion.
    if (key != (kinds[pos] << 8 | counts[pos]) || kinds[pos] != kinds[0] || counts[pos] != counts[0]) allShown = false;
    anyWanted = anyWanted || counts[pos] != 0;
    anyExisting = anyExisting || (key & 0xff) != 0;
    (void)k;
    return KeyPlaceAllowed(store, x);
  });
  // If no part wants any signs and no staff has any in force, there is nothing to show or cancel.
  if (allShown || !placed || (!anyWanted && !anyExisting)) return -1;
  bool inserted = false;
  ForEachStaff(store, [&](int k) {
    const int pos = std::clamp(StoStaffPartIndex(store, 0), 0, kMaxStaves - 1);
    if (kinds[pos] == 0 && counts[pos] == 0) return true;
    if (StoInsertKeySignature(store, Point16{x, 0}, kinds[pos], counts[pos]) < 0) return true;
    std::uint8_t* rec = StoGetCurrentRecord(store, 0);
    const int left = x + offsets[k];
    // The box must be written before the refresh, which may remove records and so leave rec
    // pointing at something else.
    PutRect(rec, 8, Rect16{static_cast<std::int16_t>(left), 0, static_cast<std::int16_t>(left + widths[k]),
                           static_cast<std::int16_t>(StoStaffHeight(store, 0))});
    rec[6] = 0;
    StoRefreshStaffAttributes(store, 0);
    inserted = true;
    return true;
  });
  StoSeekStaff(store, 0, startStaff);
  return inserted ? StoGetCurrentRecordOffset(store, 0) : -1;
}

// Gives the same key to all positions, with boxes one staff height wide and no shift between
// staves.
int StoInsertUniformKeySignature(ScoreStore* store, Point16 pagePoint, int kind, int count) {
  std::array<int, kMaxStaves> widths{}, offsets{}, kinds{}, counts{};
  widths.fill(StoStaffHeight(store, 0));
  kinds.fill(kind);
  counts.fill(count);
  return StoInsertSystemKeySignature(store, pagePoint, widths.data(), offsets.data(), kinds.data(), counts.data());
}

// Changes the key under the point, or inserts one in this staff alone if there is none. A return
// of 0 means that a key was deleted; otherwise the result is the key's offset or -1.
int StoSetKeySignatureAt(ScoreStore* store, Point16 pagePoint, int kind, int count) {
  Staff s = Open(store, 0);
  if (!s.ok() || count < 0 || count > 7) return -1;
  const Point16 at = StaffPoint(*s.c, pagePoint);
  const int h = StoStaffHeight(store, 0);
  int off = -1;
  if (std::uint8_t* rec = StoFindMarkAt(store, at, kTypeKey)) {
    off = s.rc->current;
    // Byte 18 is the kind of the key before, as left by the refresh. If it is 0 there is nothing
    // to cancel, so a key without signs would be empty and is deleted. Otherwise it stays, to show
    // the naturals.
    if (count == 0 && rec[18] == 0) {
      RemoveAt(store, 0, off);
      RenderUpToNext(store, off, kTypeKey);
      StoRefreshStaffAttributes(store, 0);
      return 0;
    }
    rec[20] = static_cast<std::uint8_t>(kind);
    rec[21] = static_cast<std::uint8_t>(count);
  } else {
    if (at.x < 1 || !StoSeekRecordAtX(store, 0, at.x)) return -1;
    StaffView v(s.c->pStaff);
    const int next = s.rc->current;
    const int prev = TopBefore(v, next);
    if (Is(v, next, "kysg")) return -1;
    // A key may follow the staff's opening unless a barline or clef comes next, a barline unless a
    // clef comes next, and a clef. Behind anything else it is refused, and so is one placed
    // straight before another key.
    if (Is(v, prev, "sbeg")) {
      if (Is(v, next, "barl") || Is(v, next, "clef")) return -1;
    } else if (Is(v, prev, "barl")) {
      if (Is(v, next, "clef")) return -1;
    } else if (!Is(v, prev, "clef")) {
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
        if (!Is(o, r, "kysg")) continue;
        const Rect16 b = GetRect(o.records + r, 8);
        // A key in another staff counts as the same change when either edge of its box lies within
        // one staff height of the point. Its stored x is taken over, not its box: with height 32
        // and a click at 200, a box from 170 to 195 matches, since 195 is 5 away. The first match
        // wins.
        if (std::abs(b.left - at.x) <= h || std::abs(b.right - at.x) <= h) {
          x = GetS16(o.records + r, 16);
          aligned = true;
        }
      }
      return true;
    });
    StoSeekStaff(store, 0, own);
    off = StoInsertKeySignature(store, Point16{x, 0}, kind, count);
    if (off < 0) return -1;
  }
  RenderUpToNext(store, off, kTypeKey);
  StoRefreshStaffAttributes(store, 0);
  return off;
}

// Returns the sum of the deleted offsets less one, so only the sign is of use: -1 when no staff
// had a key at the point, and not an offset otherwise.
int StoDeleteSystemKeySignatureAt(ScoreStore* store, Point16 pagePoint) {
  int sum = 0;
  ForEachStaff(store, [&](int) {
    const Point16 at = StaffPoint(store->cursors[0], pagePoint);
    const int h = StoStaffHeight(store, 0);
    const int near = (h + 4) / 8;
    // Nine points are tried in each staff, as a key's signs need not cover the point itself. With
    // height 32, near is 4, so x moves by 0, -4 and 8 and y is 16, 4 and 28. The first hit is
    // deleted and ends the search in that staff.
    for (int dx : {0, -near, (h + 2) / 4})
      for (int y : {h / 2, near, h - near}) {
        const int off = StoFindRecordOfTypeAtPoint(store, 0, Point16{at.x + dx, y}, kTypeKey);
        if (off < 0) continue;
        RemoveAt(store, 0, off);
        RenderUpToNext(store, off, kTypeKey);
        sum += off;
        return true;
      }
    return true;
  });
  return sum - 1;
}

// ---- Time signatures ----

namespace {
// A time needs a barline, key or leading clef before it, with no vrte, grcn or trill in between
// and no other record further in than four heights. Two times in a row are refused on either side.
// Types from 16 up, other than trills, are passed over and do not count as the record before.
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
    if (type >= 16 && type != kTypeTrill) continue;
    if (type == kTypeBarline || type == kTypeKey || (type == kTypeClef && !(rec[16] & 0x80))) anchored = true;
    else if (TagEq(rec, "vrte") || TagEq(rec, "grcn") || type == kTypeTrill || pos > 4 * h) anchored = false;
    prevType = type;
  }
  return anchored && off >= 0 && prevType != kTypeTime && !Is(s.v, off, "tmsg");
}
}  // namespace

// Goes through the staves four times: check all, insert, give the new records a box and measure
// what stands before them, then align. The insertion starts only if no staff refuses. The offsets
// are indexed by staff and added to x, and the largest sum places the provisional box.
int StoInsertTimeSignatureRecord(ScoreStore* store, Point16 pagePoint, const int* offsets, int numerator,
                                 int denominator, int headerFlags) {
  StoreCursor* c = Cur(store, 0);
  if (!c || c->level < kLevelStaff) return -1;
  const int startStaff = c->staff;
  const int x = pagePoint.x - GetRect(c->pStaff, layout::kStaffRect).left;
  if (!ForEachStaff(store, [&](int) { return TimePlaceAllowed(store, x); })) return -1;
  std::array<int, kMaxStaves> at{};
  // -1 marks a staff whose insertion failed; the later passes leave it alone.
  at.fill(-1);
  int m = 0;
  ForEachStaff(store, [&](int k) {
    std::uint8_t* rec = StoInsertRecordAtX(store, 0, x, StoObjectType(kTypeTime).length, kTypeTime);
    if (!rec) return true;
    const int h = StoStaffHeight(store, 0);
    Set16(rec, 16, x);
    rec[18] = static_cast<std::uint8_t>(numerator);
    rec[19] = static_cast<std::uint8_t>(denominator);
    rec[6] = static_cast<std::uint8_t>(h / 4);
    rec[5] = static_cast<std::uint8_t>(rec[5] | headerFlags);
    at[static_cast<std::size_t>(k)] = StoGetCurrentRecordOffset(store, 0);
    m = std::max(m, offsets[k] + x);
    return true;
  });
  // Align every new signature after the widest record before it.
  int right = -32768;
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
    // A box half a staff height wide, with its centre h / 8 left of m. With m 100 and h 32 it runs
    // from 88 to 104.
    PutRect(rec, 8, Rect16{static_cast<std::int16_t>(m - h / 8 - h / 4), 0, static_cast<std::int16_t>(m - h / 8 + h / 4),
                           static_cast<std::int16_t>(h)});
    int last = -1;
    // Finds the last record with a box, of a type below 16, before the new time. The largest right
    // edge over all staves decides, so the alignment has to wait for a separate pass.
    for (int o = 0; o >= 0 && o < off; o = NextTop(s.v, o))
      if (TypeAt(s.v, o) < 16 && StoHasRect(s.v.records + o)) last = o;
    if (last >= 0) right = std::max(right, static_cast<int>(GetS16(s.v.records + last, 12)));
    return true;
  });
  ForEachStaff(store, [&](int k) {
    Staff s = Open(store, 0);
    const int off = at[static_cast<std::size_t>(k)];
    if (off < 0 || right == -32768) return true;
    std::uint8_t* rec = s.v.records + off;
    Rect16 r = GetRect(rec, 8);
    // Puts the left edges of all new times on one x: if the widest staff ends at 90 and staff 0 is
    // 32 high, they all begin at 94. Without any box to measure, right keeps its start value and
    // the provisional boxes stay.
    StoOffsetRect(r, right + h0 / 8 - r.left, 0);
    PutRect(rec, 8, r);
    StoRefreshStaffAttributes(store, 0);
    return true;
  });
  StoSeekStaff(store, 0, startStaff);
  const int own = at[static_cast<std::size_t>(startStaff)];
  if (own < 0) return -1;
  Staff s = Open(store, 0);
  MakeCurrent(*s.rc, s.v, own);
  // Only a time at the very start of the score sets the tempo's beat unit. The unit is 2 plus the
  // number of halvings down to 1: a denominator of 1 gives 2, 4 gives 4 and 8 gives 5. A
  // denominator of 0 gives 1.
  if (c->section == 0 && c->page == 0 && c->system == 0 && own < 92 &&
      GetS16(s.v.records + own, 8) < 4 * StoStaffHeight(store, 0)) {
    int unit = 1;
    if (denominator > 0) {
      unit = 2;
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

int StoReplaceTimeSignatureAt(ScoreStore* store, Point16 pagePoint, int numerator, int denominator,
                              int headerFlags) {
  Staff s = Open(store, 0);
  if (!s.ok() || !StoFindMarkAt(store, StaffPoint(*s.c, pagePoint), kTypeTime)) return -1;
  // The old times go first, because TimePlaceAllowed refuses a place beside another time. The x is
  // converted for each staff and the search is made at that staff's middle.
  ForEachStaff(store, [&](int) {
    const int x = StaffPoint(store->cursors[0], pagePoint).x;
    const int off = StoFindRecordOfTypeAtPoint(store, 0, Point16{x, StoStaffHeight(store, 0) / 2}, kTypeTime);
    if (off >= 0) RemoveAt(store, 0, off);
    return true;
  });
  return StoInsertTimeSignature(store, pagePoint, numerator, denominator, headerFlags);
}

// The result is that of the last staff visited: the offset where its time was, or -1 if it had
// none there. The position of cursor 0 is put back, unlike in the functions that leave the cursor
// on an edited record.
int StoDeleteSystemTimeSignatureAt(ScoreStore* store, Point16 pagePoint) {
  StoreCursor* c = Cur(store, 0);
  if (!c || c->level < kLevelStaff) return -1;
  CursorPosition saved;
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

// Adds up the sizes of the records behind the opening one, up to the first music, a barline past
// half a height, or anything two heights in. Other records in that stretch count too, not just
// clefs, keys and times. The first attribute becomes the current record; without one the result is
// 0 and the cursor stays.
int StoGetLeadingAttributeBytes(ScoreStore* store, int cursor) {
  Staff s = Open(store, cursor);
  if (!s.ok() || !Is(s.v, 0, "sbeg")) return 0;
  const int h = GetS16(s.v.records, 14) - GetS16(s.v.records, 10);
  int sum = 0, first = -1;
  for (int off = NextTop(s.v, 0); off >= 0 && off < s.v.recordBytes; off = NextTop(s.v, off)) {
    const std::uint8_t* rec = s.v.records + off;
    const int type = TypeAt(s.v, off);
    const int pos = StoGetRecordX(store, cursor, off);
    if (TagEq(rec, "vrte") || TagEq(rec, "grcn") || type == kTypeTrill || pos >= 2 * h) break;
    if (type == kTypeBarline && pos > h / 2) break;
    if (first < 0 && IsAttribute(type)) first = off;
    sum += NextTop(s.v, off) - off;
  }
  if (first < 0) return 0;
  MakeCurrent(*s.rc, s.v, first);
  return sum;
}

// ---- Barlines ----

int StoInsertSystemBarline(ScoreStore* store, Point16 pagePoint, int kind) {
  StoreCursor* c = Cur(store, 0);
  if (!c || c->level < kLevelStaff) return -1;
  const Rect16 sys = GetRect(c->pSystem, layout::kSystemRect);
  if (pagePoint.x < sys.left || pagePoint.x > sys.right || pagePoint.y < sys.top || pagePoint.y > sys.bottom)
    return -1;
  const int startStaff = c->staff;
  const int count = StoGetStaffCount(store, 0);
  auto staffX = [&] { return pagePoint.x - GetRect(c->pStaff, layout::kStaffRect).left; };
  // A trial seek in all staves before anything is inserted, so that a system does not end up with
  // a barline in only some of them.
  if (!ForEachStaff(store, [&](int) { return StoSeekRecordAtX(store, 0, staffX()) != nullptr; })) return -1;
  int own = -1;
  ForEachStaff(store, [&](int k) {
    const int x = staffX();
    std::uint8_t* rec = StoInsertRecordAtX(store, 0, x, StoObjectType(kTypeBarline).length, kTypeBarline);
    if (!rec) return true;
    const int off = StoGetCurrentRecordOffset(store, 0);
    Set16(rec, 18, x);
    rec[22] = static_cast<std::uint8_t>(kind);
    SetBarlineExtent(store, rec, off, k, count);
    if (PerformanceLink* link = StoPerformanceLink())
      Set16(rec, 16, link->RebuildTrackEvents(store->header, store, BarlineRequest(store, rec, off)));
    if (k == startStaff) own = off;
    return true;
  });
  StoRenumberMeasures(store, c->section);
  StoSeekStaff(store, 0, startStaff);
  if (own < 0) return -1;
  // The walk and the reopening have moved the cursor's record, so the new barline is chosen again
  // before the link is told of the edit.
  StoSetCurrentRecord(store, 0, own);
  if (PerformanceLink* link = StoPerformanceLink()) link->BeginMidiEdit(store->header, store);
  return own;
}

namespace {
// The barline at the page x in every staff (at each staff's middle), or
// false when one staff has none. Leaves the offsets by staff index.
bool FindSystemBarlines(ScoreStore* store, int pageX, std::array<int, kMaxStaves>& at) {
  // The search stops at the first staff without a barline, and the entries from there on stay -1.
  at.fill(-1);
  return ForEachStaff(store, [&](int k) {
    const Rect16 sr = GetRect(store->cursors[0].pStaff, layout::kStaffRect);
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
  // All offsets are found before f is first called, so a system lacking the barline in one staff
  // is left unchanged. They stay valid while f deletes, since f changes only the staff it is
  // called for. Numbering comes once at the end, when all staves agree again.
  StoreCursor* c = Cur(store, 0);
  if (!c || c->level < kLevelStaff) return -1;
  const int startStaff = c->staff;
  std::array<int, kMaxStaves> at{};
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
    // The new kind has to be in the record before BarlineRequest reads the repeat flags from it.
    rec[22] = static_cast<std::uint8_t>(kind);
    if (PerformanceLink* link = StoPerformanceLink())
      link->UpdateBarlineLink(store->header, store, BarlineRequest(store, rec, off), Get16(rec, 16));
  });
}

int StoDeleteSystemBarline(ScoreStore* store, Point16 pagePoint) {
  const int own = OnSystemBarline(store, pagePoint, [&](int, int off) {
    const std::uint8_t* rec = Open(store, 0).v.records + off;
    // The link must be told before the record goes, because the value that names the barline to it
    // is stored in the record at offset 16.
    if (PerformanceLink* link = StoPerformanceLink())
      link->RemoveBarlineLink(store->header, store, store->cursors[0].section, StoStaffPartIndex(store, 0),
                              Get16(rec, 16));
    RemoveAt(store, 0, off);
    if (PerformanceLink* link = StoPerformanceLink()) link->UpdateMidiAtPosition(store, 0, -off);
  });
  if (own < 0) return -1;
  // After the delete, own is the offset of whatever followed the barline in the starting staff,
  // and that record becomes current.
  StoSetCurrentRecord(store, 0, own);
  return StoGetCurrentRecordOffset(store, 0);
}

// First drops barlines that stand too close together. Mode 0 then deletes and inserts each
// remaining one again, which renews its extent, link and number; any other mode rewrites only top
// and bottom in place.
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
    int prevX = -32768;
    for (int off = 0; off >= 0 && off < s.v.recordBytes; off = NextTop(s.v, off)) {
      if (!Is(s.v, off, "barl")) continue;
      const int x = PositionOf(s.v.records + off);
      // Positions are compared with the barline just before. With d = 2, barlines at 100 and 103
      // are 3 < 4 apart and the second goes. The deletion shifts the offsets and reopens staves,
      // so the scan starts over.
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
    // Position and bytes are copied out beforehand, since deleting and inserting moves the records
    // that a walk would stand on.
    std::vector<std::array<int, 4>> bars;  // x, kind, byte 24, byte 25
    {
      Staff s = Open(store, 0);
      for (int off = 0; off >= 0 && off < s.v.recordBytes; off = NextTop(s.v, off))
        if (Is(s.v, off, "barl")) {
          const std::uint8_t* r = s.v.records + off;
          bars.push_back({PositionOf(r), r[22], r[24], r[25]});
        }
    }
    const Rect16 sr = GetRect(c->pStaff, layout::kStaffRect);
    for (const auto& b : bars) {
      StoSeekStaff(store, 0, 0);
      // The x is held one short of the right edge, so a barline at the very end of the staff is
      // still hit and can be inserted again.
      const Point16 p{std::min(b[0] + sr.left, sr.right - 1), sr.top + (sr.bottom - sr.top) / 2};
      if (StoDeleteSystemBarline(store, p) < 0) return -1;
      StoSeekStaff(store, 0, 0);
      if (StoInsertSystemBarline(store, p, b[1]) < 0) return -1;
      std::array<int, kMaxStaves> at{};
      if (!FindSystemBarlines(store, p.x, at)) return -1;
      ForEachStaff(store, [&](int k) {
        std::uint8_t* r = Open(store, 0).v.records + at[static_cast<std::size_t>(k)];
        // Insertion fills in the kind but not bytes 24 and 25, so they are copied back into all
        // staves. The offsets have to be looked up again for the new records.
        r[24] = static_cast<std::uint8_t>(b[2]);
        r[25] = static_cast<std::uint8_t>(b[3]);
        return true;
      });
    }
  } else {
    ForEachStaff(store, [&](int k) {
      Staff s = Open(store, 0);
      const int h = StoStaffHeight(store, 0);
      for (int off = 0; off >= 0 && off < s.v.recordBytes; off = NextTop(s.v, off)) {
        if (!Is(s.v, off, "barl")) continue;
        std::uint8_t* r = s.v.records + off;
        int top = 0, bottom = h;
        // The opening barline joins the staves whatever the entry bits say; the later ones follow
        // them. In staff 0 the top is half a height above the staff in both cases. With height 32
        // and gaps of 40, staff 0 of 2 gets -16 to 72.
        if (off < 19) {  // the system's opening barline
          top = k == 0 ? -h / 2 : -Gap(*s.c, k - 1);
          if (k < count - 1) bottom = h + Gap(*s.c, k);
        } else {
          if (k == 0) top = -h / 2;
          else if (!(EntryWord(*s.c, k) & 2)) top = -Gap(*s.c, k - 1);
          if (k < count - 1 && !(EntryWord(*s.c, k) & 4)) bottom = h + Gap(*s.c, k);
        }
        Set16(r, 10, top);
        Set16(r, 14, bottom);
      }
      return true;
    });
  }
  StoSeekStaff(store, 0, startStaff);
  return 1;
}

// At system level only the open system is treated, at score level all sections, and at other
// levels the whole current section. A failing system sets the result to -1 but does not stop the
// rest. Each section is numbered anew once its systems are done.
int StoNormalizeBarlinesInRange(ScoreStore* store, int level, int mode) {
  StoreCursor* c = Cur(store, 0);
  if (!c) return -1;
  CursorPosition saved;
  StoSaveCursorPosition(store, 0, saved);
  int result = 1;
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
          if (StoNormalizeSystemBarlines(store, mode) < 0) result = -1;
        }
      }
    }
    StoRenumberMeasures(store, sec);
  }
  StoRestoreCursorPosition(store, 0, saved);
  return result;
}

// ---- Carrying clefs and times from system to system ----

namespace {
// Runs f() with cursor 0 on each system of the section from (page, system)
// on; cursor 0's position is restored afterwards.
template <class F>
void ForEachSystemFrom(ScoreStore* store, int section, int firstPage, int firstSystem, F&& f) {
  // The callback is free to move cursor 0, so section, page and system are opened from scratch
  // before each call. The first system number applies to the first page alone; the following pages
  // start at system 0.
  CursorPosition saved;
  StoSaveCursorPosition(store, 0, saved);
  StoResetCursor(store, 0);
  if (StoSeekSection(store, 0, section) == kLevelSection) {
    const int pages = StoGetPageCount(store, 0);
    for (int page = firstPage; page < pages; ++page) {
      StoResetCursor(store, 0);
      if (StoSeekSection(store, 0, section) != kLevelSection || StoSeekPage(store, 0, page) != kLevelPage) break;
      const int systems = StoGetSystemCount(store, 0);
      for (int sys = page == firstPage ? firstSystem : 0; sys < systems; ++sys) {
        StoResetCursor(store, 0);
        StoSeekSection(store, 0, section);
        StoSeekPage(store, 0, page);
        if (StoSeekSystem(store, 0, sys) != kLevelSystem) break;
        f();
      }
    }
  }
  StoRestoreCursorPosition(store, 0, saved);
}

// Where propagation starts: the section's first system, or the open one.
bool PropagationStart(ScoreStore* store, bool fromSectionStart, int& section, int& page, int& system) {
  const StoreCursor* c = Cur(store, 0);
  if (!c || c->level < kLevelSection || (!fromSectionStart && c->level < kLevelSystem)) return false;
  section = c->section;
  page = fromSectionStart ? 0 : c->page;
  system = fromSectionStart ? 0 : c->system;
  return true;
}

// The offset of cursor 0's leading record of the type: one before any chord,
// grace group, trill, barline past h / 2, record at 2h or more, or (for a
// clef) key or time signature; a time may lie up to 4h in. -1 when none.
int LeadingOf(ScoreStore* store, int type) {
  Staff s = Open(store, 0);
  if (!s.ok()) return -1;
  const int h = StoStaffHeight(store, 0);
  for (int off = NextTop(s.v, 0); off >= 0 && off < s.v.recordBytes; off = NextTop(s.v, off)) {
    const int t = TypeAt(s.v, off);
    const int pos = StoGetRecordX(store, 0, off);
    // The type is compared before the limits are checked, so a record of the wanted type is
    // returned even if it lies past a limit itself, as long as no earlier record ended the walk.
    if (t == type) return off;
    if (Is(s.v, off, "vrte") || Is(s.v, off, "grcn") || t == kTypeTrill || pos >= (type == kTypeTime ? 4 : 2) * h) break;
    if ((t == kTypeBarline && pos > h / 2) || (type == kTypeClef && (t == kTypeKey || t == kTypeTime))) break;
  }
  return -1;
}

// Clamped so that it can index the arrays of kMaxStaves entries that carry clefs and keys; a part
// index of -1 falls to entry 0.
int PositionIndex(ScoreStore* store) { return std::clamp(StoStaffPartIndex(store, 0), 0, kMaxStaves - 1); }
}  // namespace

void StoCollectLeadingClefs(ScoreStore* store, int* codes) {
  ForEachStaff(store, [&](int) {
    const int off = LeadingOf(store, kTypeClef);
    // A part without a leading clef keeps the code it had, so the caller's array must be filled
    // beforehand.
    if (off >= 0) codes[PositionIndex(store)] = Open(store, 0).v.records[off + 16] & 0x7f;
    return true;
  });
}

void StoFixLeadingClefs(ScoreStore* store, int* codes) {
  ForEachStaff(store, [&](int) {
    // A code of 0 means that no clef is in force yet for this part. The staff's own leading clef
    // then fills it, or 1 if that is 0 too, and as it is a reference the value is carried to the
    // following systems.
    int& code = codes[PositionIndex(store)];
    const int off = LeadingOf(store, kTypeClef);
    if (off >= 0) {
      std::uint8_t* rec = Open(store, 0).v.records + off;
      if (code == 0) code = rec[16] & 0x7f;
      if (code == 0) code = 1;
      rec[16] = static_cast<std::uint8_t>((rec[16] & 0x80) | code);
      return true;
    }
    const Rect16 sr = GetRect(store->cursors[0].pStaff, layout::kStaffRect);
    const int h = sr.bottom - sr.top;
    const int x = (h + 2) / 4;
    // A staff without a leading clef gets one a quarter height in. Its box is then set by hand to
    // half a height: with h 32 it starts at 8 and ends at 24.
    const int at = StoInsertClef(store, Point16{static_cast<std::int16_t>(sr.left + x), sr.top}, code ? code : 1);
    if (at < 0) return true;
    std::uint8_t* rec = Open(store, 0).v.records + at;
    PutRect(rec, 8, Rect16{static_cast<std::int16_t>(x), 0, static_cast<std::int16_t>(x + (h + 1) / 2),
                           static_cast<std::int16_t>(h)});
    rec[6] = 0;
    return true;
  });
}

// From the section's start, the last clef of a part in one system becomes the leading clef of the
// next. From the open system on, the clefs it begins with hold to the end of the section, and
// later ones within the staves are deleted.
int StoPropagateClefs(bool fromSectionStart) {
  ScoreStore* store = StoResolveStore(nullptr);
  int section = 0, page = 0, system = 0;
  if (!PropagationStart(store, fromSectionStart, section, page, system)) return -1;
  std::array<int, kMaxStaves> codes{};
  bool first = true;
  ForEachSystemFrom(store, section, page, system, [&] {
    if (first) StoCollectLeadingClefs(store, codes.data());
    first = false;
    StoFixLeadingClefs(store, codes.data());
    ForEachStaff(store, [&](int) {
      const int lead = LeadingOf(store, kTypeClef);
      for (int off = 0;;) {
        // Deleting a clef changes the staff and sets off back to 0, so the staff is opened again
        // on each round. If a clef cannot be deleted, off stays on it and the search moves past
        // it, which keeps the loop finite.
        Staff s = Open(store, 0);
        off = NextOfType(s.v, off, kTypeClef);
        if (off >= s.v.recordBytes) break;
        if (fromSectionStart) {
          codes[PositionIndex(store)] = s.v.records[off + 16] & 0x7f;
        } else if (off != lead) {
          const Rect16 sr = GetRect(s.c->pStaff, layout::kStaffRect);
          const Rect16 box = GetRect(s.v.records + off, 8);
          if (StoDeleteClefAt(store, Point16{static_cast<std::int16_t>(sr.left + box.left), sr.top}) >= 0) off = 0;
        }
      }
      return true;
    });
  });
  return 0;
}

int StoFindLeadingTimeSignature(ScoreStore* store) { return LeadingOf(store, kTypeTime); }

namespace {
// The offset is the one at the time of removal, when records removed earlier from the same staff
// were already gone.
struct RemovedRecord {
  int staff, offset;
  std::vector<std::uint8_t> bytes;
};

// Time signatures of cursor 0's staff within `reach` of its start go; their
// bytes are kept so that a failed replacement can put them back.
void DeleteTimesNearStart(ScoreStore* store, int reach, std::vector<RemovedRecord>& removed) {
  for (bool again = true; again;) {
    again = false;
    Staff s = Open(store, 0);
    for (int off = 0; off >= 0 && off < s.v.recordBytes; off = NextTop(s.v, off))
      if (Is(s.v, off, "tmsg") && StoGetRecordX(store, 0, off) <= reach) {
        const std::uint8_t* rec = s.v.records + off;
        // The bytes are copied before RemoveAt, with the length taken from the record's byte 4.
        // Each removal shifts the offsets, so the search starts over.
        RemovedRecord r{s.c->staff, off, std::vector<std::uint8_t>(rec, rec + rec[4])};
        if (!RemoveAt(store, 0, off)) return;
        removed.push_back(std::move(r));
        again = true;
        break;
      }
  }
}

// Puts removed records back, last removed first.
void Restore(ScoreStore* store, const std::vector<RemovedRecord>& removed) {
  // The reverse order makes the stored offsets fit. Two times of 24 bytes at 60 and 90 are noted
  // as 60 and 66; putting back 66 first and then 60 brings them to 60 and 90 again.
  for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
    if (StoSeekStaff(store, 0, it->staff) != kLevelStaff) continue;
    StoSetCurrentRecord(store, 0, it->offset);
    std::uint8_t* rec = StoInsertRecord(store, 0, static_cast<int>(it->bytes.size()), kTypeTime);
    if (rec) std::memcpy(rec, it->bytes.data(), it->bytes.size());
  }
}
}  // namespace

// Numerator, denominator and pending go in and out: they carry the time in force from one system
// to the next. Pending asks for it to be shown at the start of this system, and is set again when
// a change stands so near the end that the next system must repeat it.
int StoApplyTimeSignatureToSystem(ScoreStore* store, int& numerator, int& denominator, bool& pending) {
  StoreCursor* c = Cur(store, 0);
  if (!c || c->level < kLevelSystem) return -1;
  const int d = RecGetResolution().per64;
  std::vector<RemovedRecord> removed;
  ForEachStaff(store, [&](int) {
    DeleteTimesNearStart(store, 4 * StoStaffHeight(store, 0), removed);
    return true;
  });
  StoSeekStaff(store, 0, 0);
  const Rect16 sr0 = GetRect(c->pStaff, layout::kStaffRect);
  const int h0 = sr0.bottom - sr0.top;
  if (pending) {
    // After the leading clef and key, which would otherwise follow the time.
    int x = h0 / 2;
    for (int type : {kTypeClef, kTypeKey}) {
      const int off = LeadingOf(store, type);
      if (off >= 0) x = std::max(x, static_cast<int>(GetS16(Open(store, 0).v.records + off, 12)));
    }
    if (StoInsertTimeSignature(store, Point16{static_cast<std::int16_t>(sr0.left + x),
                                              static_cast<std::int16_t>(sr0.top + h0 / 2)},
                               numerator, denominator, 0) >= 0)
      pending = false;
    else
      Restore(store, removed);  // no place for the time in force: the system keeps its own
    StoSeekStaff(store, 0, 0);
  }
  // Every later signature, left to right, becomes one system signature.
  for (int done = 4 * h0;;) {
    int x = 32767, num = 0, den = 0;
    bool last = false;
    ForEachStaff(store, [&](int) {
      Staff s = Open(store, 0);
      for (int off = 0; off >= 0 && off < s.v.recordBytes; off = NextTop(s.v, off)) {
        if (!Is(s.v, off, "tmsg")) continue;
        const int pos = GetS16(s.v.records + off, 8);
        // Takes the leftmost time right of the part already done, over all staves. Equal positions
        // do not replace it, so the upper staff's values win. It counts as last when fewer than 45
        // bytes of records follow it in its staff.
        if (pos <= done || pos >= x) continue;
        x = pos;
        num = s.v.records[off + 18];
        den = s.v.records[off + 19];
        last = s.v.recordBytes - NextTop(s.v, off) < 45;
      }
      return true;
    });
    if (x == 32767) break;
    numerator = num;
    denominator = den;
    if (last) pending = true;
    ForEachStaff(store, [&](int) {
      for (bool again = true; again;) {
        again = false;
        Staff s = Open(store, 0);
        for (int off = 0; off >= 0 && off < s.v.recordBytes; off = NextTop(s.v, off)) {
          const int pos = Is(s.v, off, "tmsg") ? GetS16(s.v.records + off, 8) : -32768;
          // Times of other staves up to 8d to the right are taken as the same change and go with
          // it; the single system signature inserted below replaces them. Other records get -32768
          // and so stay out of the range.
          if (pos >= x && pos <= x + 8 * d) {
            RemoveAt(store, 0, off);
            again = true;
            break;
          }
        }
      }
      return true;
    });
    StoSeekStaff(store, 0, 0);
    const int at = StoInsertTimeSignature(
        store, Point16{static_cast<std::int16_t>(sr0.left + x), static_cast<std::int16_t>(sr0.top + h0 / 2)}, num,
        den, 0);
    // The insertion may have moved the time to the right, so its new left edge counts if it is
    // further on. Otherwise the old time would be found again and the loop would not end; with a
    // failed insertion, x + 8d still moves it forward.
    done = at >= 0 ? std::max(x + 8 * d, static_cast<int>(GetS16(Open(store, 0).v.records + at, 8))) : x + 8 * d;
  }
  return 0;
}

int StoPropagateTimeSignatures(int /*mode*/) {
  ScoreStore* store = StoResolveStore(nullptr);
  int section = 0, page = 0, system = 0;
  if (!PropagationStart(store, true, section, page, system)) return -1;
  int numerator = 0, denominator = 4;
  bool pending = true, first = true;
  ForEachSystemFrom(store, section, page, system, [&] {
    if (first) {
      StoSeekStaff(store, 0, 0);
      // The time in force is read before the first system is treated, because that call deletes
      // the times near the start. Pending begins true, so the first system is given its time again
      // as one signature across the staves.
      const int off = StoFindLeadingTimeSignature(store);
      if (off >= 0) {
        numerator = Open(store, 0).v.records[off + 18];
        denominator = Open(store, 0).v.records[off + 19];
      }
      first = false;
    }
    StoApplyTimeSignatureToSystem(store, numerator, denominator, pending);
  });
  return 0;
}

// ---- Carrying keys from system to system ----

void StoCollectLeadingKeys(ScoreStore* store, KeyInForce* keys) {
  ForEachStaff(store, [&](int) {
    KeyInForce& k = keys[PositionIndex(store)];
    // Only a part that has no key yet is filled, so repeated calls pick up parts that first appear
    // in a later system without changing the others.
    if (k.kind != kNoKey) return true;
    const int off = LeadingOf(store, kTypeKey);
    if (off < 0) return true;
    const std::uint8_t* rec = Open(store, 0).v.records + off;
    const Rect16 box = GetRect(rec, 8);
    k = KeyInForce{rec[20], rec[21], box.left, box.right - box.left};
    return true;
  });
}

namespace {
bool InsertKeysInForce(ScoreStore* store, int pageX, const KeyInForce* keys) {
  std::array<int, kMaxStaves> widths{}, offsets{}, kinds{}, counts{};
  widths.fill(StoStaffHeight(store, 0));
  for (int p = 0; p < kMaxStaves; ++p) {
    const KeyInForce& k = keys[p];
    // A part without a key is passed on as kind 0 with count 0, which StoInsertSystemKeySignature
    // skips. The result is also false when all staves already show the key, so it need not mean a
    // failure.
    kinds[static_cast<std::size_t>(p)] = k.kind == kNoKey ? 0 : k.kind;
    counts[static_cast<std::size_t>(p)] = k.kind == kNoKey ? 0 : k.count;
  }
  StoSeekStaff(store, 0, 0);
  const Rect16 sr = GetRect(store->cursors[0].pStaff, layout::kStaffRect);
  return StoInsertSystemKeySignature(store, Point16{static_cast<std::int16_t>(pageX), sr.top}, widths.data(),
                                     offsets.data(), kinds.data(), counts.data()) >= 0;
}
}  // namespace

// If no staff has a key within two heights of its start, the keys in force are inserted there.
// Then the system is worked through from left to right: the keys standing together are removed
// from all staves, the keys in force are updated from them, and the result is inserted at the same
// place.
int StoPropagateKeysInSystem(ScoreStore* store, KeyInForce* keys, int mode) {
  StoreCursor* c = Cur(store, 0);
  if (!c || c->level < kLevelSystem) return -1;
  StoSeekStaff(store, 0, 0);
  const Rect16 sr0 = GetRect(c->pStaff, layout::kStaffRect);
  const int h0 = sr0.bottom - sr0.top;
  bool early = false;
  ForEachStaff(store, [&](int) {
    Staff s = Open(store, 0);
    const int h = StoStaffHeight(store, 0);
    for (int off = 0; off >= 0 && off < s.v.recordBytes; off = NextTop(s.v, off))
      if (Is(s.v, off, "kysg") && StoGetRecordX(store, 0, off) <= 2 * h) early = true;
    return true;
  });
  int done = -32768;
  if (!early) {
    StoSeekStaff(store, 0, 0);
    const int clef = LeadingOf(store, kTypeClef);
    // The place is the right edge of the leading clef, or one and a quarter heights in without a
    // clef, which is 40 for a height of 32.
    const int x = clef >= 0 ? GetS16(Open(store, 0).v.records + clef, 12) : h0 * 5 / 4;
    InsertKeysInForce(store, sr0.left + x, keys);
    done = x;
  }
  for (;;) {
    // The leftmost key not yet handled in any staff gives the box B.
    Rect16 b{32767, 0, 32767, 0};
    ForEachStaff(store, [&](int) {
      Staff s = Open(store, 0);
      for (int off = 0; off >= 0 && off < s.v.recordBytes; off = NextTop(s.v, off)) {
        if (!Is(s.v, off, "kysg")) continue;
        const Rect16 r = GetRect(s.v.records + off, 8);
        if (r.left > done && r.left < b.left) b = r;
      }
      return true;
    });
    if (b.left == 32767) break;
    // Keys meeting B go; the key in force takes them over.
    ForEachStaff(store, [&](int k) {
      const int h = StoStaffHeight(store, 0);
      for (bool again = true; again;) {
        again = false;
        Staff s = Open(store, 0);
        for (int off = 0; off >= 0 && off < s.v.recordBytes; off = NextTop(s.v, off)) {
          if (!Is(s.v, off, "kysg")) continue;
          const std::uint8_t* rec = s.v.records + off;
          const Rect16 r = GetRect(rec, 8);
          if (r.right < b.left || r.left > b.right) continue;
          // A key near the start of the staff merely repeats what is in force and changes nothing.
          // Further in, mode 0 lets staff 0 alone decide for all parts, while other modes take
          // each staff's key for its own part.
          const bool changes = off > 68 && StoGetRecordX(store, 0, off) > 2 * h && (mode == 0 || off > 82);
          if (changes && (mode != 0 || k == 0)) {
            const KeyInForce key{rec[20], rec[21], r.left, r.right - r.left};
            if (mode == 0) std::fill(keys, keys + kMaxStaves, key);
            else keys[PositionIndex(store)] = key;
          }
          RemoveAt(store, 0, off);
          again = true;
          break;
        }
      }
      return true;
    });
    InsertKeysInForce(store, sr0.left + b.left, keys);
    // The new keys begin at b.left, which is not beyond b.right, so they are not picked up again
    // and the next search starts behind them.
    done = b.right;
  }
  // Naturals and the clef byte depend on the keys before, so they are worked out once the keys of
  // the system are final; repeated keys drop out here as well.
  ForEachStaff(store, [&](int) {
    StoRefreshStaffAttributes(store, 0);
    return true;
  });
  return 0;
}

int StoPropagateKeySignatures(int mode) {
  ScoreStore* store = StoResolveStore(nullptr);
  int section = 0, page = 0, system = 0;
  if (!PropagationStart(store, true, section, page, system)) return -1;
  std::array<KeyInForce, kMaxStaves> keys{};
  bool first = true;
  ForEachSystemFrom(store, section, page, system, [&] {
    // Mode 0 reads the leading keys in the first system only and spreads the one at position 0 to
    // all parts. Other modes collect in each system, so a part that enters later brings its own
    // key.
    if (first || mode != 0) StoCollectLeadingKeys(store, keys.data());
    if (first && mode == 0) std::fill(keys.begin(), keys.end(), keys[0]);
    first = false;
    StoPropagateKeysInSystem(store, keys.data(), mode);
  });
  return 0;
}

}  // namespace qv
