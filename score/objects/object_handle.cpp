/*
 * Reads, walks, inserts and deletes variable-length staff records through a byte offset. Record
 * access goes through GetRecord, which returns the detached buffer if there is one and otherwise
 * adds the offset to the open staff block. The walking methods move that same offset, so a search
 * changes where the handle points unless it restores it. Insertion has the store open a gap first,
 * then PlaceAt writes header and bounds; deletion rewinds the store's cursor, selects the record
 * and removes its bytes. The inserting methods take page rectangles, while stored ones are
 * relative to the staff.
 */
#include "score/objects/object_handle.h"
#include "score/store/record_tags.h"
#include "score/store/records/record_view.h"

#include <algorithm>
#include <cstring>

namespace qv {

namespace {

constexpr std::size_t kRecordRect = record_field::kBox;
constexpr std::size_t kRecordOffsetWord = record_field::kXOffset;
constexpr std::size_t kRecordFlags = record_field::kFlags;

bool TagMatches(const std::uint8_t* record, RecordTag tag) { return tag.Matches(record); }
// The fourth tag byte decides: '~' and '^' records carry no rectangle, so their bytes must not be
// read or written as one.
bool HasRect(const std::uint8_t* record) { return record[3] != '~' && record[3] != '^'; }

// A stored count larger than the area behind the header is cut to that area, and a staff size
// below the header size gives 0.
int UsedBytes(const std::uint8_t* block) {
  const int area = Get16(block, layout::kStaffSize) - static_cast<int>(kStaffHeaderSize);
  return std::clamp<int>(Get16(block, layout::kStaffUsed), 0, std::max(area, 0));
}

Rect StaffRectOf(const std::uint8_t* block) { return ToRect(GetRect(block, layout::kStaffRect)); }

// The record's horizontal position: its left edge plus the offset word.
int PositionOf(const std::uint8_t* record) { return GetS16(record, kRecordRect) + GetS16(record, kRecordOffsetWord); }

}  // namespace

CObjectHandle::CObjectHandle(CScoreAccess* score, int cursor, int offset) {
  if (score && cursor >= 0 && cursor <= 3) {
    m_score = score;
    m_cursor = cursor;
    m_offset = offset;
  }
}

int CObjectHandle::Attach(CScoreAccess* score, int cursor, int offset) {
  // On a detached handle Remove only lets go of the buffer; no staff is touched. With a bad score
  // or cursor the previous placement then stays in force.
  if (m_detached) Remove();
  if (score && cursor >= 0 && cursor <= 3) {
    m_score = score;
    m_cursor = cursor;
    m_offset = offset;
  }
  return m_offset;
}

// ---- Records ----

std::uint8_t* CObjectHandle::GetBlock() const {
  if (!m_score || m_cursor < 0 || m_cursor > 3) return nullptr;
  return m_score->GetStaffBlock(m_cursor);
}

int CObjectHandle::RecordRoom() const {
  if (m_detached) return m_detached[4];
  const std::uint8_t* block = GetBlock();
  if (!block || m_offset < 0) return 0;
  const int area =
      Get16(block, layout::kStaffSize) - static_cast<int>(kStaffHeaderSize) - Get16(block, layout::kStaffPoolSize);
  return std::max(area - m_offset, 0);
}

std::uint8_t* CObjectHandle::GetRecord() const {
  if (m_detached) return m_detached;
  std::uint8_t* block = GetBlock();
  // A record header with its rectangle must lie before the pool.
  if (!block || m_offset < 0 || RecordRoom() < 16) return nullptr;
  return block + kStaffHeaderSize + m_offset;
}

std::uint8_t* CObjectHandle::GetRecordOfType(RecordTag tag, int size) const {
  std::uint8_t* r = GetRecord();
  // The length must match exactly, so a record of the same tag but another size is refused.
  if (!r || !TagMatches(r, tag) || r[record_field::kLength] != size || RecordRoom() < size) return nullptr;
  return r;
}

int CObjectHandle::InitRecord(RecordTag tag, int size) {
  std::uint8_t* r = GetRecord();
  // The length is stored in one byte, hence the limit of 255. A detached record skips the room
  // test because its room is that very length byte, still 0 in a fresh buffer.
  if (!r || tag.IsNone() || size < 8 || size > 255 || (!m_detached && RecordRoom() < size)) return 0;
  std::memset(r, 0, static_cast<std::size_t>(size));
  tag.WriteTo(r);
  r[record_field::kLength] = static_cast<std::uint8_t>(size);
  return 1;
}

int CObjectHandle::SetMarkFlag(int mode) {
  std::uint8_t* r = GetRecord();
  if (!r) return -1;
  // The mark is bit 1. Flags of 6 with mode 2 become 4 and the call returns 1, the state before; a
  // mode outside 0 to 2 only reads it.
  const int old = (r[kRecordFlags] >> 1) & 1;
  if (mode == 0) r[kRecordFlags] = static_cast<std::uint8_t>(r[kRecordFlags] & ~2);
  if (mode == 1) r[kRecordFlags] = static_cast<std::uint8_t>(r[kRecordFlags] | 2);
  if (mode == 2) r[kRecordFlags] = static_cast<std::uint8_t>(r[kRecordFlags] ^ 2);
  return old;
}

// ---- Bounds ----

int CObjectHandle::SetBoundsRaw(const Rect& r, int offsetWord) {
  std::uint8_t* rec = GetRecord();
  if (!rec || !HasRect(rec) || (m_detached && rec[record_field::kLength] < record_field::kHeaderSize)) return 0;
  PutRect(rec, kRecordRect, Rect16FromRect(r));
  Set16(rec, kRecordOffsetWord, offsetWord);
  return 1;
}

int CObjectHandle::GetBoundsRaw(Rect& r) const {
  const std::uint8_t* rec = GetRecord();
  if (!rec || !HasRect(rec) || (m_detached && rec[record_field::kLength] < record_field::kHeaderSize)) return 0;
  r = ToRect(GetRect(rec, kRecordRect));
  // A return of 0 may be a stored word of 0 or a failure; on failure r is left as it was.
  return GetS16(rec, kRecordOffsetWord);
}

int CObjectHandle::SetBounds(const Rect& r, int offsetWord) {
  Rect local = r;
  ToStaffRect(local);
  return SetBoundsRaw(local, offsetWord);
}

int CObjectHandle::GetBounds(Rect& r) const {
  Rect local = r;
  const int w = GetBoundsRaw(local);
  // The word cannot tell failure from 0, so the record is tested again. Otherwise a rectangle that
  // was never read would be shifted by the staff's origin.
  if (!GetRecord() || !HasRect(GetRecord())) return w;
  FromStaffRect(local);
  r = local;
  return w;
}

Point16 CObjectHandle::ToStaffPoint(int x, int y) const {
  const std::uint8_t* block = GetBlock();
  if (!block) return Point16{x, y};
  const Rect s = StaffRectOf(block);
  return Point16{x - s.left, y - s.top};
}

// Returns the staff height, from which PlaceAt derives a default size. Without a block it returns
// 0 and leaves r alone.
int CObjectHandle::ToStaffRect(Rect& r) const {
  const std::uint8_t* block = GetBlock();
  if (!block) return 0;
  const Rect s = StaffRectOf(block);
  r.Offset(-s.left, -s.top);
  return s.bottom - s.top;
}

int CObjectHandle::FromStaffRect(Rect& r) const {
  const std::uint8_t* block = GetBlock();
  if (!block) return 0;
  const Rect s = StaffRectOf(block);
  r.Offset(s.left, s.top);
  return s.bottom - s.top;
}

// ---- Walking ----

int CObjectHandle::Next() {
  const std::uint8_t* block = GetBlock();
  if (!block) return m_offset = -1;
  // A negative offset means before the first record, so the step lands on offset 0.
  if (m_offset < 0) return m_offset = 0;
  const int used = UsedBytes(block);
  if (m_offset >= used) return m_offset = -1;
  const std::uint8_t* records = block + kStaffHeaderSize;
  // A zero length inside the records is damage: step one byte on.
  m_offset += std::max<int>(records[m_offset + 4], 1);
  // Past the last record the zero bytes read as length 0: the walk ends there.
  if (m_offset >= used || records[m_offset + 4] == 0) {
    // The return value says -1 but the offset rests at the end of the records, so the two differ
    // here.
    m_offset = std::min(m_offset, used);
    return -1;
  }
  return m_offset;
}

int CObjectHandle::FindNext(RecordTag tag) {
  for (;;) {
    // When the walk has just run out this returns the end offset, not -1. Callers that need a real
    // match use FindNextMatch, which checks the tag again.
    if (Next() == -1) return m_offset;
    if (tag.IsNone()) return m_offset;
    const std::uint8_t* r = GetRecord();
    if (r && TagMatches(r, tag)) return m_offset;
  }
}

int CObjectHandle::Walk(int x, int y, RecordTag tag, int dx, int dy, bool within) {
  if (!GetBlock()) return m_offset = -1;
  // FindNext steps before it looks, so the search begins with the record after offset 0.
  m_offset = 0;
  int at = FindNext(tag);
  while (at != -1) {
    const std::uint8_t* r = GetRecord();
    if (r && HasRect(r)) {
      Rect b = ToRect(GetRect(r, kRecordRect));
      if (within) {
        b.Inflate(dx, dy);
        if (b.left <= x && x < b.right && b.top <= y && y < b.bottom) return m_offset;
      } else if (b.left <= x && x <= b.right && b.top <= y && y <= b.bottom) {
        return m_offset;
      }
    }
    at = FindNext(tag);
  }
  return m_offset = -1;
}

bool CObjectHandle::FindNextMatch(RecordTag tag) {
  if (FindNext(tag) == -1) return false;
  const std::uint8_t* r = GetRecord();
  return r && TagMatches(r, tag);
}

int CObjectHandle::FindGoverningGroup() {
  // Lengths only lead forward, so the scan starts at the front and moves the handle's own offset,
  // which is put back at the end.
  const int own = m_offset;
  m_scratch = own;
  int found = -1;
  m_offset = 0;
  while (m_offset != -1 && m_offset < own) {
    const std::uint8_t* r = GetRecord();
    if (r && (TagMatches(r, kTagVrte) || TagMatches(r, kTagGrcn))) found = m_offset;
    if (Next() == -1) break;
  }
  m_offset = own;
  return found;
}

int CObjectHandle::MoveToLastBefore(int offset, RecordTag tag) {
  int found = -1;
  // Starting at -1 lets the record at offset 0 take part. With matches at 40, 90 and 150, an
  // offset of 150 gives 90.
  m_offset = -1;
  while (FindNextMatch(tag) && m_offset < offset) found = m_offset;
  return m_offset = found;
}

// Takes staff-relative coordinates. Edges count as inside: a right edge of 50 still matches x 50.
int CObjectHandle::FindAt(int x, int y, RecordTag tag) { return Walk(x, y, tag, 0, 0, false); }

// ---- Record cursor ----

StaffRecordCursor* CObjectHandle::RecordCursor() const {
  if (!GetBlock()) return nullptr;
  return StoGetStaffRecordCursor(m_score->GetStore(), m_cursor);
}

// ---- Changing the store ----

std::uint8_t* ObjInsertBytesAtX(ScoreStore* store, int cursor, int x, int count) {
  if (!store || cursor < 0 || cursor > 3 || count < 1) return nullptr;
  StoreCursor& c = store->cursors[static_cast<std::size_t>(cursor)];
  if (c.level < kLevelStaff || !c.pStaff) return nullptr;
  const std::uint8_t* records = c.pStaff + kStaffHeaderSize;
  // A record may start no later than 16 bytes before the used end, so its header and rectangle can
  // be read.
  const int recordBytes = std::min<int>(Get16(c.pStaff, layout::kStaffRecordBytes), UsedBytes(c.pStaff) - 16);
  if (recordBytes < 0 || !StoIsKnownTag(records) || PositionOf(records) > x) return nullptr;
  // Vertical groups are stepped into: each record advances by its own length.
  int place = -1, off = 0, last = 0;
  while (off <= recordBytes) {
    const std::uint8_t* r = records + off;
    if (!StoIsKnownTag(r) || r[record_field::kLength] == 0) return nullptr;  // damaged staff: no place
    last = off;
    // Equal positions stop the scan too: with records at 10, 40, 40 and 70, x 40 opens the gap
    // before the first 40 and x 41 before the 70.
    if (r[3] != '~' && HasRect(r) && PositionOf(r) >= x) {
      place = off;
      break;
    }
    off += r[record_field::kLength];
  }
  if (place < 0) {
    // Past every record: only within the tolerance, before the staff end.
    if (x - PositionOf(records + last) > RecGetResolution().per64) return nullptr;
    // The gap opens before the last record, which therefore stays last. If per64 were 8 and that
    // record stood at 500, x 508 would be accepted and 509 refused.
    place = last;
  }
  if (!StoRewindStaff(store, cursor)) return nullptr;
  StaffRecordCursor* rc = StoGetStaffRecordCursor(store, cursor);
  rc->current = static_cast<std::int16_t>(place);
  return StoInsertBytes(store, cursor, count);
}

int CObjectHandle::PlaceAt(int offset, const Rect& pageRect, RecordTag tag, int size) {
  StaffRecordCursor* rc = RecordCursor();
  if (!rc) return m_offset = -1;
  *rc = StaffRecordCursor{};
  rc->current = static_cast<std::int16_t>(offset);
  // Taken from the block anew, since the insertion before this call may have moved it.
  rc->address = GetBlock() + kStaffHeaderSize + offset;
  m_offset = offset;
  if (!InitRecord(tag, size)) return m_offset;
  Rect r = pageRect;
  const int q = ToStaffRect(r) >> 2;
  if (r.IsEmpty()) {
    // An empty rectangle becomes a square around its point. With a staff height of 64, q is 16 and
    // the point (100, 20) gives (84, 4, 116, 36); the offset word of 16 brings the position back
    // to 84 + 16 = 100.
    const int x = r.left, y = r.top;
    SetBoundsRaw(Rect{x - q, y - q, x + q, y + q}, q);
  } else {
    SetBoundsRaw(r, 0);
  }
  return m_offset;
}

int CObjectHandle::InsertRecord(const Rect& pageRect, RecordTag tag, int size) {
  if (!GetBlock()) return m_offset;
  // Tested before the store is changed, because InitRecord would refuse such a size only after the
  // gap was open.
  if (size < 8 || size > 255) return m_offset = -1;
  Rect r = pageRect;
  ToStaffRect(r);
  ScoreStore* store = m_score->GetStore();
  if (!ObjInsertBytesAtX(store, m_cursor, r.left, size)) return m_offset = -1;
  // PlaceAt converts to staff coordinates itself, so it gets pageRect; passing r would subtract
  // the staff's origin twice.
  return PlaceAt(StoGetCurrentRecordOffset(store, m_cursor), pageRect, tag, size);
}

int CObjectHandle::InsertRecordHere(const Rect& pageRect, RecordTag tag, int size, int type) {
  if (m_offset < 0 || !GetBlock()) return m_offset;
  ScoreStore* store = m_score->GetStore();
  StoRewindStaff(store, m_cursor);
  // A refused seek returns -1 but keeps the offset, whereas a failed insertion below also clears
  // it.
  if (StoSetCurrentRecord(store, m_cursor, m_offset) < 0) return -1;
  if (!StoInsertRecord(store, m_cursor, size, type)) return m_offset = -1;
  return PlaceAt(m_offset, pageRect, tag, size);
}

int CObjectHandle::DeleteRecord(int length) {
  if (m_detached || m_offset < 0 || !GetBlock()) return 0;
  const std::uint8_t* r = GetRecord();
  // -1 stands for the record's own length; a larger count can span several records.
  if (length == -1) length = r ? r[record_field::kLength] : 0;
  if (length < 1) return 0;
  ScoreStore* store = m_score->GetStore();
  StoRewindStaff(store, m_cursor);
  // The store refuses the staff's first and last records and spans past them.
  const bool ok = StoSetCurrentRecord(store, m_cursor, m_offset) >= 0 && StoDeleteBytes(store, m_cursor, length);
  StoRewindStaff(store, m_cursor);
  if (!ok) return 0;
  // Cleared only on success, as the old offset would now name whatever followed the deleted bytes.
  m_offset = -1;
  return 1;
}

int CObjectHandle::Remove() {
  if (m_detached) {
    m_detached = nullptr;
    // Drops this handle's share only; copies keep the buffer alive.
    m_owned.reset();
    m_flags &= ~1u;
    return 1;
  }
  if (m_offset == -1) return 0;
  return DeleteRecord(-1);
}

int CObjectHandle::DeleteAt(int x, int y, RecordTag tag) {
  const Point16 p = ToStaffPoint(x, y);
  if (FindAt(p.x, p.y, tag) < 0) return 0;
  return Remove();
}

int CObjectHandle::CreateDetached(RecordTag tag, int size) {
  // On a placed handle this deletes the record it names from the staff before the new one is made.
  Remove();
  m_score = nullptr;
  m_cursor = m_offset = -1;
  if (size < 1) return 0;
  // Room for a full header with its rectangle, whatever the record's size.
  m_owned = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(std::max(size, 16)));
  // Points into the vector's storage, so the vector must not be resized while any handle shares
  // it.
  m_detached = m_owned->data();
  if (!InitRecord(tag, size)) {
    Remove();
    return 0;
  }
  m_flags |= 1u;
  return 1;
}

int CObjectHandle::CopyRecordFrom(CObjectHandle& other, const std::uint8_t*) {
  const int size = GetRecordSize();
  std::uint8_t* to = GetRecord();
  const std::uint8_t* from = other.GetRecord();
  // The size is returned even when nothing was copied. The move tolerates two handles naming
  // overlapping bytes.
  if (to && from && size > 0 && RecordRoom() >= size && other.RecordRoom() >= size)
    std::memmove(to, from, static_cast<std::size_t>(size));
  return size;
}

int CObjectHandle::WriteRecord(std::uint8_t* buffer) {
  const int size = GetRecordSize();
  const std::uint8_t* r = GetRecord();
  // The buffer must hold GetRecordSize() bytes; a null buffer just asks for the size.
  if (buffer && r && size > 0 && RecordRoom() >= size) std::memcpy(buffer, r, static_cast<std::size_t>(size));
  return size;
}

int CObjectHandle::GetWrittenSize(const std::uint8_t*) const { return GetRecordSize(); }

int CObjectHandle::InsertWritten(const std::uint8_t* written, int* newOffset) {
  if (!written) return -1;
  std::unique_ptr<CObjectHandle> fresh = CreateInstance();
  if (!fresh) return -1;
  const RecordTag tag = fresh->GetTag();
  if (!tag.Matches(written) || tag != GetTag()) return -1;
  // Borrowed, not owned: m_owned stays empty, and the length byte in the written data serves as
  // its room.
  fresh->m_detached = const_cast<std::uint8_t*>(written);
  Rect r;
  fresh->GetBoundsRaw(r);
  // The written rectangle is staff-relative and InsertRecord expects page coordinates, so it is
  // converted with this handle's staff and lands at the same place within it.
  FromStaffRect(r);
  const int at = InsertRecord(r, tag, fresh->GetRecordSize());
  if (newOffset) *newOffset = at;
  // The size comes back although nothing was inserted, so the caller can still step past the
  // written record; the failure shows in newOffset.
  if (at < 0) return fresh->GetRecordSize();
  // Overwrites the header and bounds PlaceAt has just set, so the written offset word and flags
  // survive.
  const int taken = CopyRecordFrom(*fresh, written);
  fresh->m_detached = nullptr;
  return taken;
}

}  // namespace qv
