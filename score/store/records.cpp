/*
 * Reads, walks, seeks and edits the tagged variable-length records packed into a staff block,
 * hands out the ids that link some of them, and keeps counts of notes placed on a neighbouring
 * staff. A StaffView clamps the sizes in the block header, and the walking code bounds its offsets
 * by that view. The position lives in a StaffRecordCursor per staff: a seek, rewind or step sets
 * it, and inserts and deletes then act on it. Inserting may replace the whole block, so pointers
 * and views taken earlier must be fetched again afterwards. Id allocation shares one global
 * counter and a bit set kept in the store.
 */
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "score/store/record_fields.h"
#include "score/store/record_tags.h"
#include "score/store/store_internal.h"

namespace qv {
using namespace detail;

namespace {
// The position in this array is the type number used throughout, so reordering entries renumbers
// the types. The length is the default that StoInitRecordHeader writes; StoInsertRecord may
// replace it with another size.
constexpr ObjectType kTypes[kObjectTypeCount] = {
    {kTagArpg, 24},    {kTagBarl, 32},    {kTagBeam, 24},     {kTagBeamCont, 12}, {kTagClef, 18},    {kTagGrcn, 24},
    {kTagKysg, 24},    {kTagNote, 18},    {kTagSbeg, 18},     {kTagSend, 18},     {kTagStem, 36},    {kTagStdr, 16},
    {kTagTmsg, 20},    {kTagTupl, 30},    {kTagTuplCont, 16}, {kTagVrte, 24},     {kTagDyns, 18},    {kTagTemp, 22},
    {kTagRepe, 18},    {kTagTieb, 42},    {kTagTieEnd, 42},   {kTagTril, 22},     {kTagTrilEnd, 22}, {kTagSlur, 42},
    {kTagSlurEnd, 42}, {kTagDyna, 22},    {kTagDynaEnd, 22},  {kTagAll8, 26},     {kTagAll8End, 20}, {kTagRept, 20},
    {kTagReptEnd, 20}, {kTagText, 20},    {kTagGuch, 72},     {kTagPedl, 18},     {kTagPedd, 22},    {kTagPeddEnd, 16},
    {kTagFing, 18},    {kTagTemk, 20},    {kTagBowg, 18},     {kTagBrth, 18},     {kTagSfzd, 26},    {kTagSfzdEnd, 20},
    {kTagRitt, 26},    {kTagRittEnd, 20}, {kTagAcct, 26},     {kTagAcctEnd, 20},  {kTagCres, 26},    {kTagCresEnd, 20},
};
// The id counter, shared by all stores. It is kept nonzero, because 0 is what the id functions
// return when nothing is free.
std::uint16_t g_objectId = 1;
}  // namespace

namespace detail {
// A null block or one whose size word is too small returns before anything is assigned, so callers
// test ok() or knownAt() before touching the records.
StaffView::StaffView(std::uint8_t* staffBlock) {
  if (!staffBlock) return;
  const int sizeWord = Get16(staffBlock, layout::kStaffSize);
  if (sizeWord < static_cast<int>(kStaffHeaderSize) + 36) return;
  block = staffBlock;
  records = staffBlock + kStaffHeaderSize;
  size = sizeWord;
  const int area = size - static_cast<int>(kStaffHeaderSize);
  // Both sizes come from the block and are clamped so that later reads stay inside it. With 100
  // used bytes the record bytes are at most 82; with 10 used bytes they become 0.
  used = std::clamp<int>(Get16(staffBlock, layout::kStaffUsed), 0, area);
  // The staff-end record's header must lie inside the used area.
  recordBytes = std::clamp<int>(Get16(staffBlock, layout::kStaffRecordBytes), 0, std::max(used - 18, 0));
}
// The range test must come before the tag lookup, which reads the bytes. Offsets up to the used
// size pass, even beyond the record bytes, so callers that must stop at the staff-end record
// compare with recordBytes themselves.
bool StaffView::knownAt(int offset) const {
  return block && offset >= 0 && offset + 8 <= used && StoIsKnownTag(records + offset);
}
}  // namespace detail

// Out-of-range numbers are clamped, not refused: -1 gives the first entry and 48 the last. Callers
// that need a refusal check the range first, as StoInsertRecord does.
const ObjectType& StoObjectType(int type) { return kTypes[std::clamp(type, 0, kObjectTypeCount - 1)]; }

// Returns -1 for null and for an unknown tag. The first four bytes at the pointer must be
// readable.
int StoFindObjectType(const std::uint8_t* record) {
  if (!record) return -1;
  // Every record read or walked asks this: the tags as words in an open
  // hash table, twice as many slots as types so probes stay short.
  constexpr int kSlotBits = 7;
  // 128 slots for 48 types. The spare slots also guarantee that an empty one exists, which is what
  // ends the probe loop for an unknown tag.
  static_assert((1 << kSlotBits) >= 2 * kObjectTypeCount);
  struct Slot {
    std::uint32_t tag = 0;
    int type = -1;
  };
  // Multiplicative hashing: the product wraps at 32 bits and its top 7 bits are kept, giving a
  // slot from 0 to 127.
  constexpr auto slotOf = [](std::uint32_t tag) {
    return static_cast<std::size_t>((tag * 0x9E3779B1u) >> (32 - kSlotBits));
  };
  constexpr std::size_t kMask = (1u << kSlotBits) - 1;
  // Built once, on the first call, and only read after that.
  static const auto slots = [&] {
    std::array<Slot, 1u << kSlotBits> table{};
    // Equal tags keep the last type, as the table's backward search did.
    for (int t = 0; t < kObjectTypeCount; ++t) {
      std::uint32_t tag;
      // Copying avoids an unaligned read. The lookup below loads its tag the same way, so the byte
      // order of the machine does not matter.
      std::memcpy(&tag, kTypes[t].tag.data(), 4);
      std::size_t at = slotOf(tag);
      while (table[at].type >= 0 && table[at].tag != tag) at = (at + 1) & kMask;
      table[at] = {tag, t};
    }
    return table;
  }();
  std::uint32_t tag;
  std::memcpy(&tag, record, 4);
  // Follows the same probe sequence as the filling loop, so a stored tag is met before the first
  // empty slot.
  for (std::size_t at = slotOf(tag);; at = (at + 1) & kMask) {
    const Slot& slot = slots[at];
    if (slot.type < 0) return -1;
    if (slot.tag == tag) return slot.type;
  }
}
// The empty tag is turned away before the lookup, so it gets -1 without its data being read.
int StoFindTagType(RecordTag tag) {
  if (tag.IsNone()) return -1;
  return StoFindObjectType(reinterpret_cast<const std::uint8_t*>(tag.data()));
}
bool StoIsKnownTag(const std::uint8_t* p) { return StoFindObjectType(p) >= 0; }
// Writes only the tag and the length byte; the other header bytes keep what they held.
// StoInsertRecord relies on the area having been zeroed before.
void StoInitRecordHeader(std::uint8_t* record, int type) {
  StoObjectType(type).tag.WriteTo(record);
  record[record_field::kLength] = StoObjectType(type).length;
}
int StoGetRecordLength(const std::uint8_t* record) { return record ? record[record_field::kLength] : 0; }
bool StoTagIs(const std::uint8_t* record, RecordTag tag) { return record && TagEq(record, tag); }
bool StoTagIsAnyOf(const std::uint8_t* record, std::initializer_list<RecordTag> tags) {
  return std::any_of(tags.begin(), tags.end(), [record](RecordTag t) { return StoTagIs(record, t); });
}
// The fourth tag character tells the kinds apart: records ending in '~' or '^' have no box of
// their own. StoGetRecordX gives the first kind no position and places the second relative to the
// start of its span.
bool StoHasRect(const std::uint8_t* record) { return record[3] != '~' && record[3] != '^'; }

// Returns 0 when the length byte would lie too far out. The extra 18 bytes match what StaffView
// keeps between the record bytes and the used size, so looking at the staff-end record is still
// within the used area.
static int StepLen(const std::uint8_t* p, int at, int avail) {
  if (at + 5 > avail + 18) return 0;
  return p[at + 4];
}
static bool TagAt(const std::uint8_t* p, int at, int avail, std::initializer_list<RecordTag> tags) {
  if (at >= avail) return false;
  for (RecordTag t : tags)
    if (t.Matches(p + at)) return true;
  return false;
}

// Steps over the records from `size` on while `more` holds for each.
template <class P>
static int SkipWhile(const std::uint8_t* p, int size, int end, P more) {
  // A zero length stops the walk, which otherwise would never advance. The last length is added
  // unchecked, so the result can exceed `end`: from 24 with end 60, a 42-byte record gives 66. The
  // callers' later range tests then find nothing more.
  while (size > 0 && size < end && more(p + size)) {
    const int len = StepLen(p, size, end);
    if (len < 1) break;
    size += len;
  }
  return size;
}

// Adds the nested items (notes of a stem, stems of a vertical) that follow.
static int AddItems(const std::uint8_t* p, int size, int end, RecordTag tag, int (*item)(const std::uint8_t*, int)) {
  // Each item measures from its own start, so it gets the bytes left after `size`, not the full
  // `end`. An item size of 0 ends the loop.
  while (TagAt(p, size, end, {tag})) {
    const int len = item(p + size, end - size);
    if (len < 1) break;
    size += len;
  }
  return size;
}

// Tie records directly behind a note belong to it: a note of 18 bytes followed by two ties of 42
// gives 102. The inner test passes 0 and 4 as position and limit because SkipWhile has already
// checked the range.
static int SkipWhileTies(const std::uint8_t* note, int end) {
  return SkipWhile(note, note[record_field::kLength], end, [](const std::uint8_t* r) {
    return TagAt(r, 0, 4, {kTagTieb, kTagTieEnd});
  });
}

int StoGetNoteItemSize(const std::uint8_t* note, int end) {
  if (!note || !TagEq(note, kTagNote)) return 0;
  return SkipWhileTies(note, end);
}

// A stem is followed first by its beams, ties and tuplets, then by other attached records, then by
// its notes, each with its ties. A 36-byte stem with a 24-byte beam and one 18-byte note measures
// 78.
int StoGetStemGroupSize(const std::uint8_t* stem, int end) {
  if (!stem || !TagEq(stem, kTagStem)) return 0;
  int size = SkipWhile(stem, stem[record_field::kLength], end, [&](const std::uint8_t* r) {
    return TagAt(r, 0, 4, {kTagBeam, kTagBeamCont, kTagTieb, kTagTieEnd, kTagTupl, kTagTuplCont});
  });
  // The upper bits of the direction byte hold the note count. A stem without notes ends here, so
  // the records after it are not taken as its own.
  if ((stem[stem_field::kDirection] >> stem_field::kNoteCountShift) == 0) return size;
  size = SkipWhile(stem, size, end, [&](const std::uint8_t* r) {
    return StoIsKnownTag(r) && !TagAt(r, 0, 4, {kTagNote, kTagStem, kTagVrte, kTagGrcn, kTagSend});
  });
  return AddItems(stem, size, end, kTagNote, StoGetNoteItemSize);
}

// A vertical owns the records up to its first stem and then its run of stems. Another vertical or
// the staff-end record stops the run. With lengths 24, 36, 18 and 18, a vertical with one stem and
// two notes measures 96.
int StoGetVoiceRecordSize(const std::uint8_t* vertical, int end) {
  if (!vertical || !(TagEq(vertical, kTagVrte) || TagEq(vertical, kTagGrcn))) return 0;
  const int size = SkipWhile(vertical, vertical[4], end, [&](const std::uint8_t* r) {
    return StoIsKnownTag(r) && !TagAt(r, 0, 4, {kTagStem, kTagVrte, kTagGrcn, kTagSend});
  });
  return AddItems(vertical, size, end, kTagStem, StoGetStemGroupSize);
}

// Only the two vertical kinds are measured with their contents; a stem or note given here yields
// just its own length byte. That byte may be 0, so callers that step by the result raise it to at
// least 1.
int StoGetRecordSize(const std::uint8_t* record, int end) {
  if (!record) return 0;
  if (TagEq(record, kTagVrte) || TagEq(record, kTagGrcn)) return StoGetVoiceRecordSize(record, end);
  return record[4];
}

// The value is the left edge plus the x offset, the same sum StoGetRecordX forms for a boxed
// record, but narrowed to signed 16 bits: 30000 + 5000 comes out as -30536. Records without a box
// give 65535.
int StoGetRecordRight(const std::uint8_t* record) {
  if (!StoHasRect(record)) return 65535;
  return static_cast<std::int16_t>(GetS16(record, record_field::kBoxLeft) + GetS16(record, record_field::kXOffset));
}

// The walk does not stop at a hit, so the test of `found` keeps the first match. The result is the
// bare left edge without the x offset, or -1 when no start has the link. The cast only satisfies
// the view's constructor; nothing is written.
int StoFindSpanStart(const std::uint8_t* staffBlock, RecordTag endTag, int linkId) {
  StaffView v(const_cast<std::uint8_t*>(staffBlock));
  int found = -1;
  ForEachRecord(v, [&](int, const std::uint8_t* rec) {
    if (found != -1 || !StoHasRect(rec) || !endTag.SharesStem(RecordTag::Of(rec))) return;
    if (Get16(rec, record_field::kLinkId) == linkId) found = GetS16(rec, record_field::kBoxLeft);
  });
  return found;
}

// The common gate for cursor functions: null unless the cursor is open down to a staff. The view
// may still be unusable if the block's size word is too small, so callers check ok() as well.
static StaffRecordCursor* RecCursor(ScoreStore* store, int cursor, StaffView* view = nullptr) {
  StoreCursor* c = Cur(store, cursor);
  if (!c || c->level < kLevelStaff || !c->pStaff) return nullptr;
  if (view) *view = StaffView(c->pStaff);
  return &c->records[static_cast<std::size_t>(c->staff)];
}

// Returns -1 when there is no position, so a caller comparing coordinates sees such a record as
// far left.
int StoGetRecordX(ScoreStore* store, int cursor, int offset) {
  StaffView v(nullptr);
  if (!RecCursor(store, cursor, &v) || !v.knownAt(offset)) return -1;
  const std::uint8_t* rec = v.records + offset;
  if (rec[3] == '~') return -1;
  // A span end stores an offset from its start, so moving the start moves the end too: a start at
  // 100 with offset 40 gives 140. The start is searched through the whole staff on each call.
  if (rec[3] == '^') {
    int start = StoFindSpanStart(v.block, RecordTag::Of(rec), Get16(rec, span_field::kPartLink));
    if (start == -1) return -1;  // an end without its start has no position
    return start + GetS16(rec, span_field::kPartOffset);
  }
  return GetS16(rec, record_field::kBoxLeft) + GetS16(rec, record_field::kXOffset);
}

std::uint8_t* StoGetStaffRecords(ScoreStore* store, int cursor) {
  StoreCursor* c = Cur(store, cursor);
  if (!c || c->level < kLevelStaff) return nullptr;
  return c->pStaff + kStaffHeaderSize;
}

// Offset and address must change together. The address is valid only while the block stays where
// it is.
static void SetCurrent(StaffRecordCursor& rc, const StaffView& v, int offset) {
  rc.current = static_cast<std::int16_t>(offset);
  rc.address = v.records + offset;
}

// Resets the saved previous, voice, stem and note positions too, not just the current offset.
std::uint8_t* StoRewindStaff(ScoreStore* store, int cursor) {
  StaffView v(nullptr);
  StaffRecordCursor* rc = RecCursor(store, cursor, &v);
  if (!rc || !v.ok()) return nullptr;
  *rc = StaffRecordCursor{};
  SetCurrent(*rc, v, 0);
  return rc->address;
}

// Computes the address from the offset instead of using the stored one. It only requires a
// header's 8 bytes to be in range and does not check for a known tag.
std::uint8_t* StoGetCurrentRecord(ScoreStore* store, int cursor) {
  StaffView v(nullptr);
  StaffRecordCursor* rc = RecCursor(store, cursor, &v);
  if (!rc || !v.ok() || rc->current < 0 || rc->current + 8 > v.used) return nullptr;
  return v.records + rc->current;
}

// The first offset from `from` on where a known tag starts, not beyond the
// staff-end record; -1 when none.
static int Resync(const StaffView& v, int from) {
  // Goes forward byte by byte, so a wrong length or unknown bytes cost some steps but do not end
  // the walk. The limit is inclusive, because the staff-end record starts exactly at recordBytes.
  for (int off = from; off <= v.recordBytes; ++off)
    if (v.knownAt(off)) return off;
  return -1;
}

// Steps into nested records one at a time, unlike StoNextTopRecord. At the staff-end record, or
// when nothing known follows, it returns null and leaves the cursor where it was.
std::uint8_t* StoNextRecord(ScoreStore* store, int cursor) {
  StaffView v(nullptr);
  StaffRecordCursor* rc = RecCursor(store, cursor, &v);
  if (!rc || !v.ok()) return nullptr;
  const int cur = rc->current;
  if (cur < 0 || cur >= v.recordBytes) return nullptr;
  const int len = v.records[cur + 4];
  // At least one byte is stepped over, otherwise a zero length would find the current record
  // again.
  const int next = Resync(v, cur + std::max(len, 1));
  if (next < 0) return nullptr;
  rc->prevRecord = static_cast<std::int16_t>(cur);
  SetCurrent(*rc, v, next);
  return rc->address;
}

// Steps over a vertical together with its stems and notes.
std::uint8_t* StoNextTopRecord(ScoreStore* store, int cursor) {
  StaffView v(nullptr);
  StaffRecordCursor* rc = RecCursor(store, cursor, &v);
  if (!rc || !v.ok()) return nullptr;
  const int cur = rc->current;
  if (cur < 0 || cur >= v.recordBytes) return nullptr;
  const int step = StoGetRecordSize(v.records + cur, v.recordBytes - cur);
  const int next = Resync(v, cur + std::max(step, 1));
  if (next < 0) return nullptr;
  rc->prevVoice = rc->voice;
  rc->prevRecord = static_cast<std::int16_t>(cur);
  // `voice` receives the new offset whatever the record's kind, and stem and note go to 0. The
  // offset getters check the tag when asked, so such placeholders read as -1 there.
  rc->voice = static_cast<std::int16_t>(next);
  rc->stem = 0;
  rc->note = 0;
  SetCurrent(*rc, v, next);
  return rc->address;
}

static bool CurrentKnown(const StaffRecordCursor& rc, const StaffView& v) { return v.knownAt(rc.current); }

// At the end, or when the current offset holds no known tag, it goes back to the first record and
// returns -1, so a loop over the staff can end on -1 and start anew. Only the current position is
// reset; the other saved offsets stay.
int StoAdvanceRecord(ScoreStore* store, int cursor) {
  StaffView v(nullptr);
  StaffRecordCursor* rc = RecCursor(store, cursor, &v);
  if (!rc || !v.ok()) return -1;
  if (CurrentKnown(*rc, v) && StoNextRecord(store, cursor)) return rc->current;
  SetCurrent(*rc, v, 0);
  return -1;
}

// Refuses unless both the present position and the target hold known tags; a refusal rewinds the
// staff. On success the previous record is set to the target itself, not to the record left
// behind.
int StoSetCurrentRecord(ScoreStore* store, int cursor, int offset) {
  StaffView v(nullptr);
  StaffRecordCursor* rc = RecCursor(store, cursor, &v);
  if (!rc || !v.ok()) return -1;
  if (CurrentKnown(*rc, v) && offset <= v.recordBytes && v.knownAt(offset)) {
    rc->prevRecord = static_cast<std::int16_t>(offset);
    SetCurrent(*rc, v, offset);
    return offset;
  }
  StoRewindStaff(store, cursor);
  return -1;
}

// Returns 65535 without a usable cursor, 0 when one of the three offsets does not match its kind,
// and the voice offset when all match. The levels are applied in order, so a wrong stem still
// leaves the cursor on the vertical with stem and note at 0.
int StoSetCurrentNote(ScoreStore* store, int cursor, int voice, int stem, int note) {
  StaffView v(nullptr);
  StaffRecordCursor* rc = RecCursor(store, cursor, &v);
  if (!rc || !v.ok() || !CurrentKnown(*rc, v)) return 65535;
  auto is = [&](int off, std::initializer_list<RecordTag> tags) {
    if (!v.knownAt(off) || off > v.recordBytes) return false;
    for (RecordTag t : tags)
      if (TagEq(v.records + off, t)) return true;
    return false;
  };
  rc->stem = rc->note = 0;
  if (!is(voice, {kTagVrte, kTagGrcn})) {
    rc->voice = 0;
    return 0;
  }
  rc->voice = static_cast<std::int16_t>(voice);
  SetCurrent(*rc, v, voice);
  if (!is(stem, {kTagStem})) return 0;
  rc->stem = static_cast<std::int16_t>(stem);
  if (!is(note, {kTagNote})) return 0;
  rc->note = static_cast<std::int16_t>(note);
  return voice;
}

int StoGetCurrentRecordOffset(ScoreStore* store, int cursor) {
  StaffRecordCursor* rc = RecCursor(store, cursor);
  return rc ? rc->current : -1;
}
// Saved offsets are checked against the records as they are now, so one that was never set, or no
// longer points at the expected kind, gives -1.
static int OffsetIf(ScoreStore* store, int cursor, std::int16_t StaffRecordCursor::*field,
                    std::initializer_list<RecordTag> tags) {
  StaffView v(nullptr);
  StaffRecordCursor* rc = RecCursor(store, cursor, &v);
  if (!rc) return -1;
  int off = rc->*field;
  if (!v.knownAt(off)) return -1;
  for (RecordTag t : tags)
    if (TagEq(v.records + off, t)) return off;
  return -1;
}
int StoGetCurrentVoiceOffset(ScoreStore* store, int cursor) {
  return OffsetIf(store, cursor, &StaffRecordCursor::voice, {kTagVrte, kTagGrcn});
}
int StoGetCurrentStemOffset(ScoreStore* store, int cursor) {
  return OffsetIf(store, cursor, &StaffRecordCursor::stem, {kTagStem});
}
int StoGetCurrentNoteOffset(ScoreStore* store, int cursor) {
  return OffsetIf(store, cursor, &StaffRecordCursor::note, {kTagNote});
}

// Makes `best` current with its predecessor as the previous record.
static std::uint8_t* Settle(StaffRecordCursor& rc, const StaffView& v, int best, int before) {
  // Here the previous voice is the preceding top-level record of the search, whatever its kind,
  // while StoNextTopRecord keeps the former voice offset.
  rc.voice = static_cast<std::int16_t>(best);
  rc.prevVoice = static_cast<std::int16_t>(before);
  rc.prevRecord = static_cast<std::int16_t>(before);
  rc.stem = rc.note = 0;
  SetCurrent(rc, v, best);
  return rc.address;
}

// The staff-end record becomes current; it counts as found when x lies
// within the recognition tolerance right of it.
static std::uint8_t* SettleAtEnd(ScoreStore* store, int cursor, StaffRecordCursor& rc, const StaffView& v, int off,
                                 int prev, int x) {
  // The cursor moves to the staff end even when null is returned. An x left of the record gives a
  // negative difference and therefore also counts as found.
  Settle(rc, v, off, prev);
  if (x - StoGetRecordX(store, cursor, off) > RecGetResolution().per64) return nullptr;
  return rc.address;
}

// The next top-level record after the one at `off`, or -1.
static int NextTop(const StaffView& v, int off) {
  const int step = StoGetRecordSize(v.records + off, v.recordBytes - off);
  return Resync(v, off + std::max(step, 1));
}

// Finds the vertical whose box contains x and whose centre is nearest to it. Without such a
// vertical it falls through to the staff-end record. An x left of the first record returns null
// with the staff rewound.
std::uint8_t* StoSeekRecordNearX(ScoreStore* store, int cursor, int x) {
  StaffView v(nullptr);
  StaffRecordCursor* rc = RecCursor(store, cursor, &v);
  if (!rc || !StoRewindStaff(store, cursor)) return nullptr;
  if (StoGetRecordX(store, cursor, 0) > x) return nullptr;
  int bestDist = (GetS16(v.block, layout::kStaffRect + 2) + GetS16(v.block, layout::kStaffRect + 6)) / 2;
  int best = -1, bestPrev = 0, prev = 0, off = 0;
  while (off < v.recordBytes) {
    const std::uint8_t* rec = v.records + off;
    if (TagEq(rec, kTagVrte)) {
      const int left = GetS16(rec, record_field::kBoxLeft), right = GetS16(rec, record_field::kBoxRight);
      const int d = std::abs(x - (left + right) / 2);
      // Once there is a hit, a vertical farther away ends the search, which relies on verticals
      // standing in order from left to right. For x 105, centres 100 and 110 are equally near and
      // the later one wins; a third centre at 130 then breaks off.
      if (best >= 0 && d > bestDist) break;
      if (left <= x && x <= right) {
        best = off;
        bestDist = d;
        bestPrev = prev;
      }
    }
    const int next = NextTop(v, off);
    // A broken chain drops even a vertical already found and leaves the staff rewound.
    if (next < 0) {
      StoRewindStaff(store, cursor);
      return nullptr;
    }
    prev = off;
    off = next;
  }
  if (best >= 0) return Settle(*rc, v, best, bestPrev);
  return SettleAtEnd(store, cursor, *rc, v, off, prev, x);
}

// Finds the first top-level record of whatever kind at or right of the threshold. Records without
// a position count as -1 and are passed over for a nonnegative threshold.
std::uint8_t* StoSeekRecordAtX(ScoreStore* store, int cursor, int x) {
  StoreCursor* c = Cur(store, cursor);
  StaffView v(nullptr);
  StaffRecordCursor* rc = RecCursor(store, cursor, &v);
  if (!rc || !StoRewindStaff(store, cursor)) return nullptr;
  if (StoGetRecordX(store, cursor, 0) > x) return nullptr;
  int threshold = x;
  // With this option bit set, the threshold moves left by a quarter of the staff height: x 200 on
  // a staff 80 high searches from 180. The tolerance at the staff end still uses the plain x.
  if (c->pSection[layout::kSectionOptions] & 8) {
    const Rect16 r = GetRect(c->pStaff, layout::kStaffRect);
    threshold = x - (r.bottom - r.top) / 4;
  }
  int prev = 0, off = 0;
  while (off < v.recordBytes && threshold > StoGetRecordX(store, cursor, off)) {
    const int next = NextTop(v, off);
    if (next < 0) {
      StoRewindStaff(store, cursor);
      return nullptr;
    }
    prev = off;
    off = next;
  }
  if (off < v.recordBytes) return Settle(*rc, v, off, prev);
  return SettleAtEnd(store, cursor, *rc, v, off, prev, x);
}

// The records grow from the front of the block and a pool sits at its very end, with the free
// bytes between. Growing therefore means moving the pool to the new end and adding the gain to the
// free count. Returns the new size, or 0 on failure.
int StoGrowStaffBlock(ScoreStore* store, int cursor) {
  StoreCursor* c = Cur(store, cursor);
  if (!c || c->level < kLevelStaff) return 0;
  const BlockHandle old = c->hStaff;
  const int oldSize = Get16(c->pStaff, layout::kStaffSize);
  const std::size_t newSize = BlockSize(old) + kStaffBlockGrowth;
  if (newSize > 0xffff) return 0;  // the size word is 16-bit
  const BlockHandle h = AppResizeGlobalBlock(old, newSize, kBlockMoveable | kBlockZeroInit);
  if (!h) {
    StoReportOutOfMemory();
    return 0;
  }
  if (h == old) return 0;
  bool reopen[4] = {};
  // Every cursor open on the old block is closed before the handle is exchanged, because its staff
  // pointer leads into that block. They are reopened on the new one at the end.
  for (int k = 0; k < 4; ++k) {
    StoreCursor& o = store->cursors[static_cast<std::size_t>(k)];
    if (o.level >= kLevelStaff && o.hStaff == old) {
      reopen[k] = true;
      CloseLevel(store, k, kLevelStaff);
    }
  }
  int staffIndex = -1;
  // The parent's child list is changed once, through the first closed cursor that finds the old
  // handle; the index then serves all of them.
  for (int k = 0; k < 4 && staffIndex < 0; ++k) {
    if (!reopen[k]) continue;
    StoreCursor& o = store->cursors[static_cast<std::size_t>(k)];
    ChildList l = ChildrenOf(store, o, kLevelStaff);
    for (int i = 0; i < l.count(); ++i)
      if (l.get(i) == old) {
        l.set(i, h);
        staffIndex = i;
        break;
      }
  }
  // Enters the new block in the list that the id search goes through. The old handle is not taken
  // out here.
  if (store->header) store->header->staffBlocks.insert(h);
  {
    BlockLockGuard g(h);
    std::uint8_t* p = g.as<std::uint8_t>();
    // Limited to what fits behind the header, so the copy below cannot start before the record
    // area.
    const int pool = std::clamp<int>(Get16(p, layout::kStaffPoolSize), 0, oldSize - static_cast<int>(kStaffHeaderSize));
    Set16(p, layout::kStaffFree, Get16(p, layout::kStaffFree) + static_cast<int>(newSize) - oldSize);
    Set16(p, layout::kStaffSize, static_cast<int>(newSize));
    // Source and target may overlap, hence memmove. Growing 1000 bytes to 1500 with a pool of 200
    // moves it from 800 to 1300 and clears 800 to 999. Growing only to 1100 moves it to 900, so
    // just 800 to 899 is cleared and the moved pool stays intact.
    std::memmove(p + newSize - static_cast<std::size_t>(pool), p + oldSize - pool, static_cast<std::size_t>(pool));
    const int gapEnd = std::min<int>(oldSize, static_cast<int>(newSize) - pool);
    if (gapEnd > oldSize - pool)
      std::memset(p + oldSize - pool, 0, static_cast<std::size_t>(gapEnd - (oldSize - pool)));
  }
  for (int k = 0; k < 4; ++k)
    if (reopen[k] && staffIndex >= 0) SeekLevel(store, k, kLevelStaff, staffIndex);
  return static_cast<int>(newSize);
}

// Opens n zeroed bytes at the current record, pushing it and all that follows back. Only the
// current address is refreshed; the saved voice, stem, note and previous offsets are not shifted.
std::uint8_t* StoInsertBytes(ScoreStore* store, int cursor, int n) {
  StaffView v(nullptr);
  StaffRecordCursor* rc = RecCursor(store, cursor, &v);
  if (!rc || !v.ok() || n < 1) return nullptr;
  StoreCursor* c = Cur(store, cursor);
  // Growing below 256 free bytes leaves room for the largest record, since a length fits in one
  // byte. A larger n is still checked against the free count afterwards.
  if (Get16(c->pStaff, layout::kStaffFree) < 256) {
    if (!StoGrowStaffBlock(store, cursor)) return nullptr;
    // Growing closed and reopened this cursor on another block, so the view taken above no longer
    // applies.
    rc = RecCursor(store, cursor, &v);
    if (!rc) return nullptr;
  }
  std::uint8_t* blk = c->pStaff;
  const int freeBytes = Get16(blk, layout::kStaffFree);
  const int cur = rc->current;
  if (n > freeBytes || cur < 0 || cur > v.used) return nullptr;
  // The tail includes the staff-end record. Inserting 18 bytes at 60 with 200 used moves 140 bytes
  // to 78; the used and record sizes rise by 18 and the free count falls by 18.
  std::memmove(v.records + cur + n, v.records + cur, static_cast<std::size_t>(v.used - cur));
  Set16(blk, layout::kStaffUsed, v.used + n);
  Set16(blk, layout::kStaffRecordBytes, Get16(blk, layout::kStaffRecordBytes) + n);
  Set16(blk, layout::kStaffFree, freeBytes - n);
  std::memset(v.records + cur, 0, static_cast<std::size_t>(n));
  rc->address = v.records + cur;
  return rc->address;
}

std::uint8_t* StoDeleteBytes(ScoreStore* store, int cursor, int n) {
  StaffView v(nullptr);
  StaffRecordCursor* rc = RecCursor(store, cursor, &v);
  if (!rc || !v.ok() || n < 1) return nullptr;
  const int cur = rc->current;
  const int first = v.records[4];
  // The first record and the staff-end record cannot be deleted: the range must start after the
  // former's length and end at or before the latter's offset.
  if (cur < first || cur + n > v.recordBytes) return nullptr;
  std::uint8_t* blk = v.block;
  std::memmove(v.records + cur, v.records + cur + n, static_cast<std::size_t>(v.used - cur - n));
  // The vacated bytes behind the shortened used area are cleared, so no old tags remain there.
  std::memset(v.records + v.used - n, 0, static_cast<std::size_t>(n));
  Set16(blk, layout::kStaffUsed, v.used - n);
  Set16(blk, layout::kStaffRecordBytes, Get16(blk, layout::kStaffRecordBytes) - n);
  Set16(blk, layout::kStaffFree, Get16(blk, layout::kStaffFree) + n);
  rc->address = v.records + cur;
  return rc->address;
}

// The size must cover the 8 header bytes that tag checks require and fit the one-byte length. The
// type is checked here because StoObjectType would silently clamp it.
std::uint8_t* StoInsertRecord(ScoreStore* store, int cursor, int size, int type) {
  if (type < 0 || type >= kObjectTypeCount || size < 8 || size > 255) return nullptr;
  std::uint8_t* rec = StoInsertBytes(store, cursor, size);
  if (!rec) return nullptr;
  StoInitRecordHeader(rec, type);
  // Replaces the default length just written, as stepping to the next record depends on the real
  // size.
  rec[record_field::kLength] = static_cast<std::uint8_t>(size);
  return rec;
}

void StoMarkStaffRecords(std::uint8_t* staffBlock, bool on) {
  StaffView v(staffBlock);
  ForEachRecord(v, [&](int off, const std::uint8_t*) {
    // The mark is bit 0 of the byte after the length; the other bits are kept.
    std::uint8_t& f = v.records[off + 5];
    f = on ? static_cast<std::uint8_t>(f | 1) : static_cast<std::uint8_t>(f & ~1);
  });
}

namespace {
// By object type: records whose first body word is an object or link id.
constexpr bool CarriesId(int type) {
  // Of the span ends only those of ties and slurs are listed. The ends of the other spans are not
  // counted as carrying an id of their own.
  for (RecordTag tag : {kTagDyna, kTagTril, kTagTupl, kTagBeam, kTagArpg, kTagRept, kTagTieb, kTagTieEnd, kTagSlur,
                        kTagSlurEnd, kTagAll8, kTagCres, kTagAcct, kTagRitt, kTagPedd, kTagSfzd})
    if (kTypes[type].tag == tag) return true;
  return false;
}
// Worked out at compile time, so checking a record costs one tag lookup and one array read.
constexpr auto kCarriesId = [] {
  std::array<bool, kObjectTypeCount> t{};
  for (int i = 0; i < kObjectTypeCount; ++i) t[static_cast<std::size_t>(i)] = CarriesId(i);
  return t;
}();
}  // namespace

bool StoCarriesObjectId(const std::uint8_t* record) {
  const int type = StoFindObjectType(record);
  return type >= 0 && kCarriesId[static_cast<std::size_t>(type)];
}

namespace {
// One bit per 16-bit id.
void MarkId(std::vector<std::uint64_t>& set, std::uint16_t id) { set[id >> 6] |= std::uint64_t{1} << (id & 63); }
// Id 130 is bit 2 of word 2. The set must already have its 1024 words, which CollectIds provides.
bool HasId(const std::vector<std::uint64_t>& set, std::uint16_t id) { return (set[id >> 6] >> (id & 63)) & 1; }

// Calls f(handle, block) for every staff block of the score: those the
// buffer lists (all store versions) and any of the store's own tree it
// does not.
template <class F>
void ForEachStaffBlockOfScore(ScoreStore* store, F&& f) {
  // A block that cannot be locked is passed over.
  auto visit = [&](BlockHandle h) {
    BlockLockGuard g(h);
    if (g) f(h, g.as<std::uint8_t>());
  };
  if (store->header)
    for (BlockHandle h : store->header->staffBlocks) visit(h);
  // Goes down from section to page, system and staff, keeping each parent locked while its
  // children are read. The counts stored in the blocks are capped at the array limits before they
  // are used as loop bounds.
  for (int sec = 0; sec < store->sectionCount && sec < kMaxSections; ++sec) {
    BlockLockGuard secBlock(store->sections[static_cast<std::size_t>(sec)]);
    if (!secBlock) continue;
    const std::uint8_t* sp = secBlock.as<std::uint8_t>();
    const int pages = std::min<int>(Get16(sp, layout::kSectionPageCount), kMaxPages);
    for (int pg = 0; pg < pages; ++pg) {
      BlockLockGuard pageBlock(Get32(sp, layout::kSectionPages + 4 * static_cast<std::size_t>(pg)));
      if (!pageBlock) continue;
      const std::uint8_t* pp = pageBlock.as<std::uint8_t>();
      const int systems = std::min<int>(Get16(pp, layout::kPageSystemCount), kMaxSystems);
      for (int sy = 0; sy < systems; ++sy) {
        BlockLockGuard systemBlock(Get32(pp, layout::kPageSystems + 4 * static_cast<std::size_t>(sy)));
        if (!systemBlock) continue;
        const std::uint8_t* yp = systemBlock.as<std::uint8_t>();
        const int staves = std::min<int>(Get16(yp, layout::kSystemStaffCount), kMaxStaves);
        for (int st = 0; st < staves; ++st) {
          const BlockHandle h = Get32(yp, layout::kSystemStaves + 4 * static_cast<std::size_t>(st));
          // Blocks in the buffer's list were visited above; a second visit would mix them into the
          // print twice.
          if (!store->header || !store->header->staffBlocks.count(h)) visit(h);
        }
      }
    }
  }
}

// The staff blocks of the score and their used sizes: while it stays the
// same, no record came or went since the ids were last collected.
std::uint64_t StaffBlocksPrint(ScoreStore* store) {
  // Each value is mixed into the running result, so the order of the blocks counts too. Changing
  // an id in place does not alter the print, but ids handed out by TakeFreeId are marked at once
  // and need no new collection.
  std::uint64_t print = 0x9e3779b97f4a7c15ull;
  auto mix = [&](std::uint64_t v) {
    print = (print ^ v) * 0x100000001b3ull;
    print ^= print >> 29;
  };
  ForEachStaffBlockOfScore(store, [&](BlockHandle h, const std::uint8_t* block) {
    mix(h);
    mix(Get16(block, layout::kStaffUsed));
    mix(Get16(block, layout::kStaffRecordBytes));
  });
  return print;
}

// Adds the ids the score's records name to the store's set.
void CollectIds(ScoreStore* store) {
  // Sizes the set on first use; later calls keep the marks and add to them.
  store->idsInUse.resize(65536 / 64, 0);
  ForEachStaffBlockOfScore(store, [&](BlockHandle, std::uint8_t* block) {
    const StaffView v(block);
    ForEachRecord(v, [&](int off, const std::uint8_t* rec) {
      // The id word lies at offset 16, so the record needs 18 bytes within the used area before it
      // is read.
      if (off + 18 <= v.used && StoCarriesObjectId(rec)) MarkId(store->idsInUse, Get16(rec, record_field::kLinkId));
    });
  });
}

// Skips 0 on wrapping: 65535 is followed by 1.
std::uint16_t Following(std::uint16_t id) { return id == 0xffff ? 1 : static_cast<std::uint16_t>(id + 1); }

// The first id from `from` on (wrapping past zero) that no record of the
// score names; the counter moves past it. 0 when every id is taken.
//
// The store keeps the ids it saw and those it handed out; it looks at the
// records again only when staff blocks or their sizes changed. Marks are
// never dropped (an id seen once may come back through an undo) until every
// id is marked, when the set is collected afresh.
std::uint16_t TakeFreeId(ScoreStore* store, std::uint16_t from) {
  store = StoResolveStore(store);
  // Without a store there are no records to compare with, so the id is handed out unchecked.
  if (!store) {
    g_objectId = Following(from);
    return from;
  }
  const std::uint64_t print = StaffBlocksPrint(store);
  if (store->idsInUse.empty() || print != store->idsPrint) CollectIds(store);
  store->idsPrint = print;
  // The first pass uses the gathered marks. If all 65535 ids are marked, the set is cleared and
  // refilled from the records, which frees the ids no longer named, and the second pass tries
  // again.
  for (int pass = 0; pass < 2; ++pass) {
    std::uint16_t id = from;
    for (int tries = 0; tries < 0xffff; ++tries, id = Following(id)) {
      if (!HasId(store->idsInUse, id)) {
        MarkId(store->idsInUse, id);
        g_objectId = Following(id);
        return id;
      }
    }
    store->idsInUse.assign(65536 / 64, 0);
    CollectIds(store);
  }
  return 0;
}
}  // namespace

// With the counter at 7 and id 8 taken, this returns 9 and leaves the counter at 9. StoTakeBeamId
// would start with 7 itself and leave the counter at 8. When no id is free the counter stays
// unchanged.
std::uint16_t StoNextObjectId(ScoreStore* store) {
  const std::uint16_t id = TakeFreeId(store, Following(g_objectId));
  // The counter stands on the id last handed out.
  if (id) g_objectId = id;
  return id;
}
std::uint16_t StoTakeBeamId(ScoreStore* store) { return TakeFreeId(store, g_objectId); }
// Zero becomes 1, so the counter never offers the failure value as an id.
void StoSetObjectIdCounter(std::uint16_t value) { g_objectId = value ? value : 1; }

// A note with both placement bits counts only as placed above.
static void CountFlags(std::uint8_t* staffBlock, int& down, int& up) {
  down = up = 0;
  ForEachRecord(StaffView(staffBlock), [&](int, const std::uint8_t* rec) {
    if (!TagEq(rec, kTagNote)) return;
    if (rec[note_field::kPlacement] & note_field::kOnStaffAbove) ++up;
    else if (rec[note_field::kPlacement] & note_field::kOnStaffBelow) ++down;
  });
}

// Counts all staves first and then writes each staff's totals from its neighbours: two notes that
// staff 1 places below give staff 2 a from-above count of 2. The outermost staves get 0 on their
// open side. A system with fewer than two staves is left untouched.
int StoUpdateCrossStaffCounts(ScoreStore* store, int cursor) {
  StoreCursor* c = Cur(store, cursor);
  if (!c || c->level < kLevelSystem) return 0;
  ChildList l = ChildrenOf(store, *c, kLevelStaff);
  const int n = std::min(l.count(), kMaxStaves);
  if (n < 2) return 1;
  int down[kMaxStaves] = {}, up[kMaxStaves] = {};
  for (int i = 0; i < n; ++i) {
    BlockLockGuard g(l.get(i));
    if (g) CountFlags(g.as<std::uint8_t>(), down[i], up[i]);
  }
  for (int i = 0; i < n; ++i) {
    BlockLockGuard g(l.get(i));
    if (!g) continue;
    Set16(g.as<std::uint8_t>(), layout::kStaffFromAbove, i > 0 ? down[i - 1] : 0);
    Set16(g.as<std::uint8_t>(), layout::kStaffFromBelow, i + 1 < n ? up[i + 1] : 0);
  }
  return 1;
}

// Recounts the current staff only and writes the result into the facing fields of its neighbours.
// The current staff's own counts depend on those neighbours and are not changed.
int StoUpdateNeighbourCrossCounts(ScoreStore* store, int cursor) {
  StoreCursor* c = Cur(store, cursor);
  if (!c || c->level < kLevelStaff) return 0;
  int down = 0, up = 0;
  CountFlags(c->pStaff, down, up);
  ChildList l = ChildrenOf(store, *c, kLevelStaff);
  if (c->staff > 0) {
    BlockLockGuard g(l.get(c->staff - 1));
    if (g) Set16(g.as<std::uint8_t>(), layout::kStaffFromBelow, up);
  }
  if (c->staff + 1 < l.count()) {
    BlockLockGuard g(l.get(c->staff + 1));
    if (g) Set16(g.as<std::uint8_t>(), layout::kStaffFromAbove, down);
  }
  return 1;
}

// Adjusts the neighbours by one for a single change of flags, without a recount. Going from 32 to
// 16 adds one to the staff below and takes one from the staff above; bits that stay equal change
// nothing.
int StoAdjustCrossStaffCount(ScoreStore* store, int cursor, int oldFlags, int newFlags) {
  StoreCursor* c = Cur(store, cursor);
  if (!c || c->level < kLevelStaff) return 0;
  ChildList l = ChildrenOf(store, *c, kLevelStaff);
  auto bump = [&](int staff, std::size_t field, bool had) {
    BlockLockGuard g(l.get(staff));
    if (!g) return;
    // The count is held at 0 or above, as the field is read back as an unsigned word.
    const int v = Get16(g.as<std::uint8_t>(), field) + (had ? -1 : 1);
    Set16(g.as<std::uint8_t>(), field, std::max(v, 0));
  };
  // Both bits are followed, so a move from above to below keeps both counts.
  if (((oldFlags ^ newFlags) & 16) && c->staff + 1 < l.count())
    bump(c->staff + 1, layout::kStaffFromAbove, (oldFlags & 16) != 0);
  if (((oldFlags ^ newFlags) & 32) && c->staff > 0) bump(c->staff - 1, layout::kStaffFromBelow, (oldFlags & 32) != 0);
  return 1;
}

}  // namespace qv
