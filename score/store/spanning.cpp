// Spanning pairs (a start record of type t and its end of type t + 1 in one
// staff, joined by a link id) and the single marks: dynamics, tempo words,
// repeat words and tempo-change marks.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "score/store/blocks.h"
#include "score/store/record_fields.h"
#include "score/store/record_tags.h"
#include "score/store/store_internal.h"

namespace qv {
using namespace detail;

namespace {

constexpr int kMeasureRepeatCode = mark_field::kMeasureRepeat;

// This is a range test only and does not tell starts from ends, so the caller has to pass the
// start's type; its end is then that type plus one.
bool IsSpanType(int type) { return type >= kTypeTie && type <= kTypeLastSpan; }

// The staff's own rectangle is in page coordinates, while its records are placed from its top left
// corner. With a staff at left 100 and top 200, the page point (130, 210) becomes (30, 10).
Rect16 PageToStaff(const StoreCursor& c, const Rect16& page) {
  const Rect16 s = GetRect(c.pStaff, layout::kStaffRect);
  Rect16 r;
  StoSetRect(r, page.left - s.left, page.top - s.top, page.right - s.left, page.bottom - s.top);
  return r;
}

// Step 4 of a slur, hairpin or staff-wide trill: the selected verticals
// decide the span and the voice. Returns the number of verticals counted.
int TakeSelectedChords(const StaffView& v, int& startX, int& endX, int& boxLeft, int& voice) {
  // endX comes in as the asked end and goes out as the right edge of the last chord taken. voice
  // comes in as -2 for "none seen" and keeps that value when no selected stem with notes turns up.
  // Verticals that start beyond the asked end still count towards the result, but they move
  // neither end.
  int counted = 0;
  const int reach = endX;  // chords are taken up to the asked end, not the one found so far
  ForEachRecord(v, [&](int off, const std::uint8_t* rec) {
    if (!IsVertical(v, off) || !(rec[record_field::kFlags] & record_field::kFlagSelected)) return;
    ++counted;
    const int size = StoGetVoiceRecordSize(rec, v.recordBytes - off);
    // The records inside the vertical follow its own head record, so the walk begins behind the
    // head and ends with the vertical's total size.
    int at = off + rec[record_field::kLength];
    while (at < off + size && v.knownAt(at)) {
      const std::uint8_t* s = v.records + at;
      if (TagEq(s, kTagStem) && (s[stem_field::kDirection] >> stem_field::kNoteCountShift) != 0) {
        if (s[record_field::kFlags] & record_field::kFlagSelected) {
          const int own = s[stem_field::kVoice] & stem_field::kVoiceMask;
          // Only the first counted vertical can set the voice, and a different one found later
          // turns it into -1. Voices 2 and 2 give 2, while 2 and 3 give -1. It stays -1 from then
          // on, as a masked voice number is never negative.
          if (counted == 1 && voice == -2) voice = own;
          else if (voice != own) voice = -1;
        }
        // This test stands inside the stem branch, so a vertical without a stem that has notes is
        // counted but leaves the span as it was.
        if (GetS16(rec, record_field::kBoxLeft) <= reach) {
          endX = GetS16(rec, record_field::kBoxRight);
          if (counted == 1) startX = boxLeft = GetS16(rec, record_field::kBoxLeft);
        }
      }
      // A record of length 0 still moves the walk on by one byte, which keeps the loop from
      // standing still.
      at += std::max<int>(s[record_field::kLength], 1);
    }
  });
  return counted;
}

// Where a pedal record at the staff x is filed: before the chord whose box
// holds x, so that the pedal acts as that chord sounds, not after it.
int PedalFilingX(const StaffView& v, int x) {
  // The box's left edge plus the record's x offset is the x the chord is filed at. For a box from
  // 100 to 120 with offset 10, a pedal at 115 is filed at 110, and one at 104 stays at 104. The
  // first chord that changes the value decides, as later ones fail the test against x.
  int at = x;
  ForEachRecord(v, [&](int off, const std::uint8_t* rec) {
    if (at != x || !IsVertical(v, off)) return;
    const Rect16 b = GetRect(rec, 8);
    if (b.left <= x && x <= b.right) at = std::min<int>(x, b.left + GetS16(rec, record_field::kXOffset));
  });
  return at;
}

// The start goes in the low 16 bits and the end in the high 16, so both offsets have to fit in 16
// bits. Start 40 and end 96 give 96 * 65536 + 40 = 6291496; callers take it apart with a mask and
// a shift.
int Pair(int start, int end) {
  return static_cast<int>((static_cast<unsigned>(end) << 16) | static_cast<unsigned>(start));
}

// Removes the record at the offset and moves the cursors behind it.
int RemoveRecord(ScoreStore* store, int cursor, int off) {
  Staff s = Open(store, cursor);
  if (!s.ok() || !s.v.knownAt(off)) return 0;
  // The length is read before the deletion, because afterwards other bytes stand at this offset.
  const int len = s.v.records[off + 4];
  MakeCurrent(*s.rc, s.v, off);
  if (!StoDeleteBytes(store, cursor, len)) return 0;
  RepairCursors(store, s.c->pStaff, off + len, -len);
  // A new view is needed here, as the old one still has the sizes from before the deletion.
  MakeCurrent(*s.rc, StaffView(s.c->pStaff), off);
  return len;
}

// Offset of the partner of the record at `off` (type t), searching backwards
// for a "-" end and forwards otherwise; -1 when none.
int LinkId(const std::uint8_t* rec) {
  // Records without a rectangle keep the id in another field than those with one. The two sides of
  // a chain can therefore be compared only when each is read by its own layout.
  return StoHasRect(rec) ? Get16(rec, record_field::kLinkId) : Get16(rec, span_field::kPartLink);
}

// A start whose parts are "^" records: there may be more than one.
bool HasPartChain(const std::uint8_t* rec) {
  // The upper bound is exclusive so that type + 1, looked up here as the type of the parts, is
  // itself still a spanning type.
  const int type = StoFindObjectType(rec);
  return type >= kTypeTie && type < kTypeLastSpan && StoHasRect(rec) && !StoObjectType(type + 1).tag.HasRect();
}

// For a start of a "^" chain the partner is its last part, the end.
int FindPartner(const StaffView& v, int off) {
  const std::uint8_t* rec = v.records + off;
  const int type = StoFindObjectType(rec);
  const int id = LinkId(rec);
  int found = -1;
  // Each match overwrites the one before, so the nearest earlier start wins. With starts at 40 and
  // 200 under the same id, an end at 260 is paired with 200.
  if (rec[3] == '-') {
    ForEachRecord(v, [&](int at, const std::uint8_t* r) {
      if (at < off && StoFindObjectType(r) == type - 1 && LinkId(r) == id) found = at;
    });
  } else {
    const bool chain = HasPartChain(rec);
    ForEachRecord(v, [&](int at, const std::uint8_t* r) {
      // An ordinary pair keeps its first match. A chain lets later matches overwrite it, which
      // leaves the last part.
      if ((found < 0 || chain) && at > off && StoFindObjectType(r) == type + 1 && LinkId(r) == id) found = at;
    });
  }
  return found;
}

// The start and its parts in staff order; empty for anything else.
std::vector<int> PartsOf(const StaffView& v, int start) {
  // The start must lie wholly within the used bytes before its id is read. The empty result is how
  // callers learn that a symbol has no chain.
  if (!v.knownAt(start) || !HasPartChain(v.records + start) || start + v.records[start + 4] > v.used) return {};
  const int partType = StoFindObjectType(v.records + start) + 1;
  const int id = Get16(v.records + start, span_field::kLinkId);
  std::vector<int> parts{start};
  ForEachRecord(v, [&](int at, const std::uint8_t* r) {
    // A part too short to hold the style byte is left out, so callers can write that field of a
    // listed part without checking its length again.
    if (at > start && StoFindObjectType(r) == partType && r[record_field::kLength] > span_field::kPartStyle &&
        Get16(r, span_field::kPartLink) == id)
      parts.push_back(at);
  });
  return parts;
}

void RenderRange(ScoreStore* store, int cursor, int first, int last) {
  if (PerformanceLink* link = StoPerformanceLink()) link->UpdateMidiForObjectRange(store, cursor, first, last);
}
// A positive position stands for a record put in or changed; callers pass the negated offset for
// one they have just removed.
void RenderAt(ScoreStore* store, int cursor, int position) {
  if (PerformanceLink* link = StoPerformanceLink()) link->UpdateMidiAtPosition(store, cursor, position);
}

}  // namespace

// Null stands for the active score's current store. The result is still null when no score is
// active, so callers have to check what they open with it.
ScoreStore* StoResolveStore(ScoreStore* store) {
  if (store) return store;
  ScoreHeaderBuffer* active = ObjGetActiveHeaderBuffer();
  return active ? StoGetCurrentStore(active) : nullptr;
}

namespace {
constexpr int kDynamicCodes = 16, kTempoWordCodes = 8;
constexpr int kOtherDynamicVelocity = 85, kOtherTempoBpm = 120, kTempoWordStep = 30;
constexpr std::array<std::uint8_t, kDynamicCodes> kFactoryVelocities{0,  0,   0,   45,  55,  65, 75,  85,
                                                                     95, 105, 115, 110, 110, 35, 125, 80};
}  // namespace

// The code is the index into the table; codes outside 0 to 15 give 85 instead of reading beyond
// it.
int StoFactoryDynamicVelocity(int code) {
  return code >= 0 && code < kDynamicCodes ? kFactoryVelocities[static_cast<std::size_t>(code)] : kOtherDynamicVelocity;
}
// The words rise in steps of 30: code 1 gives 30, code 3 gives 90 and code 8 gives 240. Any code
// outside 1 to 8 gives 120.
int StoFactoryTempoMarkBpm(int code) {
  return code >= 1 && code <= kTempoWordCodes ? kTempoWordStep * code : kOtherTempoBpm;
}

// Without the program's settings (recognition workers' stores, tools) marks
// take the factory values, not one level for every kind.
int StoDynamicVelocity(int code) {
  // The range is checked before the link is asked, so the settings are never queried with a code
  // outside the table.
  if (code < 0 || code >= kDynamicCodes) return kOtherDynamicVelocity;
  PerformanceLink* link = StoPerformanceLink();
  return link ? link->DynamicVelocity(code) : StoFactoryDynamicVelocity(code);
}
int StoTempoMarkBpm(int code) {
  if (code < 1 || code > kTempoWordCodes) return kOtherTempoBpm;
  PerformanceLink* link = StoPerformanceLink();
  return link ? link->TempoMarkBpm(code) : StoFactoryTempoMarkBpm(code);
}

// Gives 0 when the cursor is not open down to a staff; the two spacing methods below turn that
// into a spacing of 1, so their results can be used as divisors.
int StoStaffHeight(ScoreStore* store, int cursor) {
  const StoreCursor* c = Cur(store, cursor);
  if (!c || c->level < kLevelStaff || !c->pStaff) return 0;
  const Rect16 r = GetRect(c->pStaff, layout::kStaffRect);
  return r.bottom - r.top;
}

// Takes a quarter of the height, rounded, whatever the number of lines: 32 gives 34 / 4 = 8.
// StoStaffSpacing is the one that goes by the staff's real line count.
int StoStaffLineSpace(ScoreStore* store, int cursor) { return std::max((StoStaffHeight(store, cursor) + 2) / 4, 1); }

int StoStaffLineCount(ScoreStore* store, int cursor) {
  constexpr int kFiveLines = 5;
  // The staff-size table of the score record: a count, then entries of
  // lines, height and spacing words.
  constexpr std::size_t kSizeTable = 2, kSizeEntryBytes = 6;
  const StoreCursor* c = Cur(store, cursor);
  const std::uint8_t* l = c && c->level >= kLevelStaff ? StoFindStaffLayout(store, cursor) : nullptr;
  if (!l || c->staff < 0 || c->staff >= std::min<int>(Get16(l, layout::kLayoutCount), kMaxStaves)) return kFiveLines;
  const std::size_t size =
      l[layout::kLayoutEntries + static_cast<std::size_t>(c->staff) * kStaffLayoutEntrySize + layout::kEntrySize];
  // The layout entry's size byte picks the table entry. Size 2 gives 2 + 6 * 2 = 14, and the line
  // count is the word there. An entry that would reach past the score record falls back to five
  // lines, as does a count of 0.
  const std::size_t entry = kSizeTable + kSizeEntryBytes * size;
  if (entry + kSizeEntryBytes > kScoreRecordSize) return kFiveLines;
  const int lines = Get16(store->scoreRecord.data(), entry);
  return lines > 0 ? lines : kFiveLines;
}

// Divides the height by the gaps between lines, rounded. Height 32 with five lines gives (32 + 2)
// / 4 = 8, and height 16 with three lines gives (16 + 1) / 2 = 8. A staff of one line has no gap
// and is treated as having one, which avoids dividing by zero.
int StoStaffSpacing(ScoreStore* store, int cursor) {
  const int gaps = std::max(StoStaffLineCount(store, cursor) - 1, 1);
  return std::max((StoStaffHeight(store, cursor) + gaps / 2) / gaps, 1);
}

// The returned pointer leads into the staff block. A caller that inserts or deletes again has to
// keep the offset instead and fetch the record anew, as StoInsertSpanningSymbol does.
std::uint8_t* StoInsertRecordAtX(ScoreStore* store, int cursor, int x, int size, int type) {
  if (type < 0 || type >= kObjectTypeCount || !StoSeekRecordAtX(store, cursor, x)) return nullptr;
  std::uint8_t* rec = StoInsertRecord(store, cursor, size, type);
  if (!rec) return nullptr;
  if (StoHasRect(rec)) {
    // The default box reaches d to either side of x over the full staff height. The x offset is
    // set to d as well, so that left edge plus offset gives x again.
    const int d = RecGetResolution().per64;
    PutRect(rec, 8,
            Rect16{static_cast<std::int16_t>(x - d), 0, static_cast<std::int16_t>(x + d),
                   static_cast<std::int16_t>(StoStaffHeight(store, cursor))});
    rec[record_field::kXOffset] = static_cast<std::uint8_t>(d);
  }
  return rec;
}

// The point is in staff coordinates, and a type of kObjectTypeCount or more accepts every type.
// The first hit in staff order becomes the current record, which SetMark relies on for the offset;
// without a hit the current record stays as it was.
int StoFindRecordOfTypeAtPoint(ScoreStore* store, int cursor, Point16 point, int type) {
  Staff s = Open(store, cursor);
  if (!s.ok()) return -1;
  int found = -1;
  for (int off = 0; off >= 0 && off <= s.v.recordBytes;) {
    const std::uint8_t* rec = s.v.records + off;
    if (!s.v.knownAt(off)) break;
    if (StoHasRect(rec) && (type >= kObjectTypeCount || StoFindObjectType(rec) == type)) {
      const Rect16 r = GetRect(rec, 8);
      if (r.left <= point.x && point.x <= r.right && r.top <= point.y && point.y <= r.bottom) {
        found = off;
        break;
      }
    }
    off += std::max(StoGetRecordSize(rec, s.v.recordBytes - off), 1);
  }
  if (found >= 0) MakeCurrent(*s.rc, s.v, found);
  return found;
}

// Heights are counted in line spaces from the staff's top. With a spacing of 8 the band is -40 to
// -24 above the staff, or 56 to 72 below it. The left and right edges come from the start, and
// both records get the same box.
int StoPlaceHairpinPair(ScoreStore* store, bool above, int start, int end) {
  Staff s = Open(store, 0);
  if (!s.ok() || !Is(s.v, start, kTagDyna) || !Is(s.v, end, kTagDynaEnd)) return 0;
  // The staff's own line spacing: a staff of other than five lines too.
  const int space = StoStaffSpacing(store, 0);
  Rect16 r = GetRect(s.v.records + start, 8);
  r.top = static_cast<std::int16_t>((above ? -5 : 7) * space);
  r.bottom = static_cast<std::int16_t>((above ? -3 : 9) * space);
  PutRect(s.v.records + start, 8, r);
  PutRect(s.v.records + end, 8, r);
  return 1;
}

int StoFindSpanningPair(ScoreStore* store, const Rect16& rect, int type) {
  store = StoResolveStore(store);
  Staff s = Open(store, 0);
  if (!s.ok() || !IsSpanType(type)) return -1;
  int start = -1;
  // A rectangle with -1 as left, top and right is not a place: its bottom is the start record's
  // offset. {-1, -1, -1, 120} names the start at offset 120, provided it has the asked type.
  if (rect.left == -1 && rect.top == -1 && rect.right == -1) {
    if (TypeAt(s.v, rect.bottom) == type) start = rect.bottom;
  } else {
    const Rect16 r = PageToStaff(*s.c, rect);
    ForEachRecord(s.v, [&](int off, const std::uint8_t* rec) {
      if (start < 0 && StoFindObjectType(rec) == type && StoRectsTouch(GetRect(rec, 8), r)) start = off;
    });
  }
  if (start < 0) return -1;
  const int end = FindPartner(s.v, start);
  return end < 0 ? -1 : Pair(start, end);
}

int StoFindSpanPartner(ScoreStore* store) {
  store = StoResolveStore(store);
  Staff s = Open(store, 0);
  if (!s.ok()) return 0;
  const int off = s.rc->current;
  const int type = TypeAt(s.v, off);
  if (type < kTypeTie) return -1;
  const int other = FindPartner(s.v, off);
  if (other < 0) return -1;
  // The current record may be either half of the pair; the start still goes in the low half, as in
  // StoFindSpanningPair.
  return s.v.records[off + 3] == '-' ? Pair(other, off) : Pair(off, other);
}

// The ends are first fitted to barlines or selected chords, then the start is inserted, then the
// end, and only then are both filled in. As the end is always placed behind the start, the start's
// offset stays valid throughout.
int StoInsertSpanningSymbol(ScoreStore* store, const Point16 (&points)[2], int type, int value, bool render,
                            bool wholeStaff, bool hairpinAbove) {
  if (!IsSpanType(type)) return -1;
  Rect16 asked;
  StoSetRect(asked, std::min(points[0].x, points[1].x), std::min(points[0].y, points[1].y),
             std::max(points[0].x, points[1].x), std::max(points[0].y, points[1].y));
  // Slurs may overlap one another. Any other type is refused where a complete pair of the same
  // type already touches the asked rectangle.
  if (type != kTypeSlur && StoFindSpanningPair(store, asked, type) != -1) return -1;
  Staff s = Open(store, 0);
  if (!s.ok()) return -1;
  const Rect16 staff = GetRect(s.c->pStaff, layout::kStaffRect);
  const int d = RecGetResolution().per64;
  Point16 p0{points[0].x - staff.left, points[0].y - staff.top};
  Point16 p1{points[1].x - staff.left, points[1].y - staff.top};
  // Two points at one x would give a span without width, so the second moves right by one.
  if (p0.x == p1.x) ++p1.x;
  int startX = p0.x, endX = p1.x, boxLeft = p0.x;
  if (wholeStaff) {
    startX = boxLeft = 0;
    endX = staff.right - staff.left;
  }
  // The bracket starts at the last barline at or before the asked start, or at the next one if
  // that is less than 2 away and the bracket is longer than 2. With barlines at 100 and 300, a
  // start at 250 goes to 100 and one at 299 goes to 300. Without a barline it stays.
  if (type == kTypeRepeatBracket) {
    int last = -1, next = -1;
    ForEachRecord(s.v, [&](int off, const std::uint8_t* rec) {
      if (!TagEq(rec, kTagBarl)) return;
      const int x = StoGetRecordX(store, 0, off);
      if (x <= startX) last = x;
      else if (next < 0) next = x;
    });
    if (next >= 0 && next - startX < 2 && endX - startX > 2) startX = next;
    else if (last >= 0) startX = last;
    boxLeft = startX;
  }
  const bool fromChords = type == kTypeSlur || type == kTypeHairpin || (type == kTypeTrill && wholeStaff);
  int voice = -1;
  // The section option of value 8 turns the chord selection off: the ends stay as asked and the
  // voice stays -1. Otherwise at least two selected verticals are needed.
  if (fromChords && !(s.c->pSection[layout::kSectionOptions] & 8)) {
    int taken = -2;
    if (TakeSelectedChords(s.v, startX, endX, boxLeft, taken) < 2) return -1;
    voice = taken == -2 ? -1 : taken;
  }
  // The corners were sorted only for the search above. Points given right to left are refused
  // here, unless chords, barlines or the whole staff have set the ends anew.
  if (endX < startX) return -1;

  const int length = StoObjectType(type).length;
  // Only the record's place in the staff follows the chord; the box below is still drawn from the
  // asked left edge.
  const int fileX = type == kTypePedalLine ? PedalFilingX(s.v, startX) : startX;
  std::uint8_t* rec = StoInsertRecordAtX(store, 0, fileX, length, type);
  if (!rec) return -1;
  const int start = s.rc->current;
  Rect16 box;
  StoSetRect(box, boxLeft, p0.y, endX, p1.y);
  PutRect(rec, record_field::kBox, box);
  rec[record_field::kXOffset] = 0;

  if (s.c->pSection[layout::kSectionOptions] & 8) endX += 2 * d;
  if (StoSeekRecordAtX(store, 0, endX)) {
    // At the very end of the records, right behind a barline, the end is drawn back to one before
    // that barline: a barline box starting at 500 gives 499. The second seek then files the end
    // ahead of the barline.
    StaffView v(s.c->pStaff);
    if (s.rc->current == v.recordBytes && Is(v, s.rc->prevRecord, kTagBarl))
      endX = GetS16(v.records + s.rc->prevRecord, 8) - 1;
  }
  // The end goes after its start even where both lie at one x. Without an
  // end the start goes again: a lone start would read as a broken pair.
  if (!StoSeekRecordAtX(store, 0, endX)) {
    RemoveRecord(store, 0, start);
    return -1;
  }
  if (s.rc->current <= start) MakeCurrent(*s.rc, StaffView(s.c->pStaff), start + length);
  const int end = s.rc->current;
  if (!StoInsertRecord(store, 0, StoObjectType(type + 1).length, type + 1)) {
    RemoveRecord(store, 0, start);
    return -1;
  }
  // Both records are fetched again by offset, as the second insertion has changed the staff since
  // `rec` was obtained.
  StaffView v(s.c->pStaff);
  rec = v.records + start;
  std::uint8_t* endRec = v.records + end;
  // This id is what joins the records from now on: FindPartner and PartsOf match by type, id and
  // order, not by distance.
  const std::uint16_t id = StoTakeBeamId(store);
  for (std::uint8_t* r : {rec, endRec}) {
    if (StoHasRect(r)) {
      PutRect(r, record_field::kBox, box);
      r[record_field::kXOffset] = 0;
      Set16(r, record_field::kLinkId, id);
      r[pair_field::kSubtype] = static_cast<std::uint8_t>(value);
      if (type == kTypeSlur || type == kTypeHairpin)
        r[pair_field::kPlayback] =
            static_cast<std::uint8_t>(StoPerformanceLink() ? StoPerformanceLink()->SlurSetting() : 0);
      if (type == kTypeSlur || type == kTypeHairpin || type == kTypeTrill) Set16(r, pair_field::kVoice, voice);
    } else {
      // A part without a rectangle stores its place as the distance from the box's left edge. A
      // left edge of 100 and an end at 340 give 240.
      Set16(r, span_field::kPartOffset, endX - boxLeft);
      Set16(r, span_field::kPartLink, id);
    }
  }
  // This has to follow the filling above, because it takes the horizontal edges from the start's
  // box and replaces only the heights.
  if (type == kTypeHairpin) StoPlaceHairpinPair(store, hairpinAbove, start, end);
  if (render) RenderRange(store, 0, start, end);
  return Pair(start, end);
}

int StoDeleteSpanningSymbol(ScoreStore* store, const Rect16& rect, int type) {
  if (!IsSpanType(type)) return -1;
  store = StoResolveStore(store);
  const int pair = StoFindSpanningPair(store, rect, type);
  if (pair == -1) return -1;
  const int start = pair & 0xffff, end = (pair >> 16) & 0xffff;
  // Every part goes with its start, the last first: no part outlives it.
  std::vector<int> parts = PartsOf(Open(store, 0).v, start);
  if (parts.size() < 2) parts = {start, end};
  int before = 0;  // bytes removed ahead of the end
  // Removing from the back keeps the offsets of the parts still to go valid, since only bytes
  // behind them move.
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    const int len = RemoveRecord(store, 0, *it);
    if (!len) return -1;
    if (*it != end) before += len;
  }
  // The end's old offset is reduced by what was removed ahead of it. A start of 30 bytes at 100
  // and an end at 400 give the range 100 to 370. The returned pair, however, still holds the
  // offsets from before the removal.
  RenderRange(store, 0, start, std::max(start, end - before));
  return pair;
}

std::vector<int> StoSpanParts(ScoreStore* store, int cursor, int start) {
  return PartsOf(Open(StoResolveStore(store), cursor).v, start);
}

int StoNumberSpanParts(ScoreStore* store, int start) {
  Staff s = Open(StoResolveStore(store), 0);
  const std::vector<int> parts = PartsOf(s.v, start);
  if (parts.empty()) return 0;
  // The count on the start includes the start itself, while the parts are numbered from 1 in staff
  // order. A start, one point and an end give a count of 3 and the numbers 1 and 2. This has to
  // run again after a part is added or removed.
  Set16(s.v.records + start, span_field::kPartCount, static_cast<std::uint16_t>(parts.size()));
  for (std::size_t n = 1; n < parts.size(); ++n)
    Set16(s.v.records + parts[n], span_field::kPartSequence, static_cast<std::uint16_t>(n));
  return static_cast<int>(parts.size());
}

namespace {

// A notched pedal line with its end, on cursor 0's staff.
struct PedalLine {
  // parts[0] is the start, the last entry is the end and those between are the points, which is
  // why loops over points run from 1 to size - 2. The view, the offsets and the pointer describe
  // the staff as it was opened and must not be used after an insertion or removal.
  Staff s;
  std::vector<int> parts;
  std::uint8_t* start = nullptr;
  int end = 0;  // the end point's offset from the left edge
  int Offset(std::size_t part) const { return GetS16(s.v.records + parts[part], span_field::kPartOffset); }
};

bool OpenPedalLine(ScoreStore* store, int start, PedalLine& line) {
  line.s = Open(StoResolveStore(store), 0);
  // The length is compared first, so that the style byte is read only from a record long enough to
  // have it. A line without an end is refused further down, as its part list is shorter than 2.
  if (!line.s.ok() || !Is(line.s.v, start, kTagPedd) || line.s.v.records[start + 4] <= span_field::kPedalStyle)
    return false;
  line.start = line.s.v.records + start;
  line.parts = PartsOf(line.s.v, start);
  if (line.start[span_field::kPedalStyle] != span_field::kPedalNotched || line.parts.size() < 2) return false;
  line.end = line.Offset(line.parts.size() - 1);
  return true;
}

// Offsets ascend in part order; the records keep their places.
void SortPoints(ScoreStore* store, int start) {
  // The sorted offsets are dealt out again in record order, the end's included: 80, 50, 200
  // becomes 50, 80, 200. StoAddPedalPoint needs this order when it looks for a new point's
  // neighbours.
  Staff s = Open(store, 0);
  const std::vector<int> parts = PartsOf(s.v, start);
  std::vector<std::uint16_t> offsets;
  for (std::size_t n = 1; n < parts.size(); ++n)
    offsets.push_back(Get16(s.v.records + parts[n], span_field::kPartOffset));
  std::sort(offsets.begin(), offsets.end());
  for (std::size_t n = 1; n < parts.size(); ++n) Set16(s.v.records + parts[n], span_field::kPartOffset, offsets[n - 1]);
}

// A point record at the offset, filed by its x between the start's
// neighbouring parts; the bytes after the link id come from `model` when given.
int PlacePoint(ScoreStore* store, int start, int offset, const std::uint8_t* model) {
  PedalLine line;
  if (!OpenPedalLine(store, start, line)) return -1;
  const int space = StoStaffLineSpace(store, 0);
  // A point keeps one line space away from both ends and from the other points. With a space of 8
  // and an end at 200, offsets 8 to 192 are allowed; a point at 100 further rules out 93 to 107.
  if (offset < space || offset > line.end - space) return -1;
  for (std::size_t n = 1; n + 1 < line.parts.size(); ++n)
    if (std::abs(line.Offset(n) - offset) < space) return -1;
  // Between the last part at or before the offset and the first after it.
  int lower = start + line.start[4], upper = line.parts.back();
  // Points at or before the new offset raise the lower bound to just behind their record, and
  // later ones cap the upper bound. With a 16-byte point record at 300 for offset 50 and another
  // at 420 for offset 120, a new offset of 80 gives the bounds 316 and 420.
  for (std::size_t n = 1; n + 1 < line.parts.size(); ++n) {
    const int at = line.parts[n];
    if (line.Offset(n) <= offset) lower = at + line.s.v.records[at + 4];
    else upper = std::min(upper, at);
  }
  const int x = PedalFilingX(line.s.v, GetS16(line.start, record_field::kBox) + offset);
  int at = StoSeekRecordAtX(store, 0, x) ? line.s.rc->current : upper;
  // The chord's filing place may lie outside those neighbours; clamping it keeps the records in
  // the same order as their offsets.
  at = std::clamp(at, lower, upper);
  MakeCurrent(*line.s.rc, line.s.v, at);
  // The id and style are copied out before the insertion, since the pointers in `line` no longer
  // serve after it.
  const int id = Get16(line.start, span_field::kLinkId), style = line.start[span_field::kPedalStyle];
  std::uint8_t* rec = StoInsertRecord(store, 0, StoObjectType(kTypePedalLine + 1).length, kTypePedalLine + 1);
  if (!rec) return -1;
  if (model)
    std::memcpy(rec + span_field::kPartSequence, model + span_field::kPartSequence,
                StoObjectType(kTypePedalLine + 1).length - span_field::kPartSequence);
  Set16(rec, span_field::kPartOffset, static_cast<std::uint16_t>(offset));
  Set16(rec, span_field::kPartLink, static_cast<std::uint16_t>(id));
  rec[span_field::kPartStyle] = static_cast<std::uint8_t>(style);
  StoNumberSpanParts(store, start);
  SortPoints(store, start);
  return at;
}

}  // namespace

int StoAddPedalPoint(ScoreStore* store, int start, int offset) {
  store = StoResolveStore(store);
  const int at = PlacePoint(store, start, offset, nullptr);
  if (at >= 0) RenderAt(store, 0, at);
  return at;
}

// The result is an index into the parts, as StoDeletePedalPoint expects, and not a record offset.
// The line's start and end are never reported.
int StoFindPedalPointAt(ScoreStore* store, int start, int staffX, int tolerance) {
  PedalLine line;
  if (!OpenPedalLine(store, start, line)) return -1;
  const int left = GetS16(line.start, record_field::kBox);
  for (std::size_t n = 1; n + 1 < line.parts.size(); ++n)
    if (std::abs(left + line.Offset(n) - staffX) <= tolerance) return static_cast<int>(n);
  return -1;
}

int StoDeletePedalPoint(ScoreStore* store, int start, int part) {
  store = StoResolveStore(store);
  PedalLine line;
  // Only inner points can be deleted. With start, two points and end, the valid parts are 1 and 2.
  if (!OpenPedalLine(store, start, line) || part < 1 || part + 1 >= static_cast<int>(line.parts.size())) return -1;
  const int at = line.parts[static_cast<std::size_t>(part)];
  if (!RemoveRecord(store, 0, at)) return -1;
  StoNumberSpanParts(store, start);
  RenderAt(store, 0, -at);
  return at;
}

int StoMoveSpanningSymbol(ScoreStore* store, const Rect16& rect, int type, int value, bool render) {
  // The old symbol goes first, because the insertion refuses every type but slurs where one of
  // that type already touches the rectangle. The same rectangle both finds the old symbol and
  // gives the corners of the new one.
  if (StoDeleteSpanningSymbol(store, rect, type) == -1) return -1;
  const Point16 points[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
  return StoInsertSpanningSymbol(StoResolveStore(store), points, type, value, render, false, false);
}

int StoInsertPedalLine(ScoreStore* store, const Rect16& pageRect, int style) {
  constexpr int kMinWidth = 4;
  store = StoResolveStore(store);
  if (std::abs(pageRect.right - pageRect.left) <= kMinWidth) return -1;
  const Point16 points[2] = {{pageRect.left, pageRect.top}, {pageRect.right, pageRect.bottom}};
  // The insertion runs without a performance update, as the style bytes are written only after it;
  // this method does not ask for one itself.
  const int pair = StoInsertSpanningSymbol(store, points, kTypePedalLine, 0, false, false, false);
  if (pair < 0) return -1;
  const int start = pair & 0xffff;
  StoNumberSpanParts(store, start);
  Staff s = Open(store, 0);
  // The start keeps its style in a different field from the parts, and all of them must carry the
  // same one. OpenPedalLine checks only the start, and PlacePoint copies the start's style to each
  // new point.
  for (int off : PartsOf(s.v, start))
    s.v.records[off + (off == start ? span_field::kPedalStyle : span_field::kPartStyle)] =
        static_cast<std::uint8_t>(style);
  return start;
}

std::uint8_t* StoFindMarkAt(ScoreStore* store, Point16 staffPoint, int type) {
  store = StoResolveStore(store);
  const int off = StoFindRecordOfTypeAtPoint(store, 0, staffPoint, type);
  return off < 0 ? nullptr : Open(store, 0).v.records + off;
}

int StoDeleteMarkAt(ScoreStore* store, Point16 pagePoint, int type) {
  store = StoResolveStore(store);
  Staff s = Open(store, 0);
  if (!s.ok()) return -1;
  int off = -1;
  // An x of -1 means that y is a record offset rather than a coordinate: {-1, 240} names the
  // record at 240, which must still be of the given type.
  if (pagePoint.x == -1) {
    if (TypeAt(s.v, pagePoint.y) == type) off = pagePoint.y;
  } else {
    const Rect16 staff = GetRect(s.c->pStaff, layout::kStaffRect);
    off = StoFindRecordOfTypeAtPoint(store, 0, Point16{pagePoint.x - staff.left, pagePoint.y - staff.top}, type);
  }
  if (off < 0 || !RemoveRecord(store, 0, off)) return -1;
  // A repeat word has the whole staff's performance data updated, the other marks only the place
  // of the removed record.
  if (type == kTypeRepeatWord) {
    if (PerformanceLink* link = StoPerformanceLink())
      link->UpdateMidiForStaff(store, s.c->section, s.c->page, s.c->system, s.c->staff);
  } else {
    RenderAt(store, 0, -off);
  }
  return off;
}

int StoDeleteDynamicMarkAt(ScoreStore* store, Point16 p) { return StoDeleteMarkAt(store, p, kTypeDynamics); }
int StoDeleteTempoMarkAt(ScoreStore* store, Point16 p) { return StoDeleteMarkAt(store, p, kTypeTempoWord); }
int StoDeleteRepeatWordAt(ScoreStore* store, Point16 p) { return StoDeleteMarkAt(store, p, kTypeRepeatWord); }

namespace {
// The velocity or tempo is looked up now and stored beside the code, so changing a mark's code
// replaces its playing value too. A repeat word takes the code alone.
void FillMark(std::uint8_t* rec, int type, int code) {
  rec[mark_field::kCode] = static_cast<std::uint8_t>(code);
  if (type == kTypeDynamics) rec[mark_field::kVelocity] = static_cast<std::uint8_t>(StoDynamicVelocity(code));
  if (type == kTypeTempoWord) Set32(rec, tempo_mark_field::kWordBpm, static_cast<std::uint32_t>(StoTempoMarkBpm(code)));
}

int InsertMark(ScoreStore* store, Point16 pagePoint, int code, int type) {
  store = StoResolveStore(store);
  Staff s = Open(store, 0);
  if (!s.ok()) return -1;
  const Rect16 staff = GetRect(s.c->pStaff, layout::kStaffRect);
  std::uint8_t* rec = StoInsertRecordAtX(store, 0, pagePoint.x - staff.left, StoObjectType(type).length, type);
  if (!rec) return -1;
  FillMark(rec, type, code);
  const int off = s.rc->current;
  RenderAt(store, 0, off);
  return off;
}

int SetMark(ScoreStore* store, Point16 pagePoint, int code, int type) {
  store = StoResolveStore(store);
  Staff s = Open(store, 0);
  if (!s.ok()) return -1;
  const Rect16 staff = GetRect(s.c->pStaff, layout::kStaffRect);
  std::uint8_t* rec = StoFindMarkAt(store, Point16{pagePoint.x - staff.left, pagePoint.y - staff.top}, type);
  if (!rec) return -1;
  FillMark(rec, type, code);
  // The search in StoFindMarkAt has made the found record current, so its offset can be read from
  // the cursor.
  const int off = s.rc->current;
  if (type == kTypeRepeatWord) {
    if (PerformanceLink* link = StoPerformanceLink())
      link->UpdateMidiForStaff(store, s.c->section, s.c->page, s.c->system, s.c->staff);
  } else {
    RenderAt(store, 0, off);
  }
  return off;
}
}  // namespace

int StoInsertRepeatWord(ScoreStore* store, Point16 pagePoint, int code) {
  store = StoResolveStore(store);
  Staff s = Open(store, 0);
  if (!s.ok()) return -1;
  const int x = pagePoint.x - GetRect(s.c->pStaff, layout::kStaffRect).left;
  if (code == kMeasureRepeatCode) {
    // A measure-repeat sign stands alone in its measure.
    bool chord = false, repeat = false;
    for (int off = 0; off >= 0 && off <= s.v.recordBytes && s.v.knownAt(off);
         off += std::max(StoGetRecordSize(s.v.records + off, s.v.recordBytes - off), 1)) {
      const std::uint8_t* rec = s.v.records + off;
      // The measure holding x ends at the first barline whose box starts beyond x, or at the
      // staff's end record.
      const bool closes = TagEq(rec, kTagSend) || (TagEq(rec, kTagBarl) && GetS16(rec, record_field::kBoxLeft) > x);
      if (closes) {
        if (chord || repeat) return -1;
        break;
      }
      // A barline at or before x starts a new measure, so what was seen earlier no longer counts.
      // With barlines at 100 and 300 and x at 200, the flags are cleared at 100, and at 300 they
      // describe only the measure between the two.
      if (TagEq(rec, kTagBarl)) chord = repeat = false;
      else if (TagEq(rec, kTagVrte)) chord = true;
      else if (TagEq(rec, kTagRepe) && rec[mark_field::kCode] == kMeasureRepeatCode) repeat = true;
    }
  }
  std::uint8_t* rec = StoInsertRecordAtX(store, 0, x, StoObjectType(kTypeRepeatWord).length, kTypeRepeatWord);
  if (!rec) return -1;
  rec[mark_field::kCode] = static_cast<std::uint8_t>(code);
  if (PerformanceLink* link = StoPerformanceLink())
    link->UpdateMidiForStaff(store, s.c->section, s.c->page, s.c->system, s.c->staff);
  return StoGetCurrentRecordOffset(store, 0);
}

int StoInsertDynamicMark(ScoreStore* store, Point16 p, int code) { return InsertMark(store, p, code, kTypeDynamics); }
int StoInsertTempoMark(ScoreStore* store, Point16 p, int code) { return InsertMark(store, p, code, kTypeTempoWord); }
int StoSetDynamicMarkAt(ScoreStore* store, Point16 p, int code) { return SetMark(store, p, code, kTypeDynamics); }
int StoSetTempoMarkAt(ScoreStore* store, Point16 p, int code) { return SetMark(store, p, code, kTypeTempoWord); }
int StoSetRepeatWordAt(ScoreStore* store, Point16 p, int code) { return SetMark(store, p, code, kTypeRepeatWord); }

}  // namespace qv
