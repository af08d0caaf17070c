/*
 * Gives the general object handle its behaviour for marks, tempo marks and text: inserting,
 * copying and editing their records, plus the tempo arithmetic. Score, cursor and offset say where
 * a record lies, and methods fetch its pointer when needed because edits can move records. Marks
 * and tempo marks are copied by the base class and then handed to the object services, if there
 * are any. A text record holds a number into the staff's string pool, so record and pool must
 * change together.
 */
#include "score/objects/typed_handles.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "score/objects/object_services.h"
#include "score/objects/staff_strings.h"
#include "score/store/record_tags.h"
#include "score/store/records/marks.h"
#include "score/store/records/tie_slur.h"
#include "score/store/records/tuplet.h"

namespace qv {

namespace {
bool Placed(const CObjectHandle& h) { return h.GetScore() && h.GetCursor() != -1 && h.GetOffset() != -1; }

// Walks with FindNext(tag) to the end of the staff, calling f on each record
// found; the handle's offset is kept in the scratch field and put back.
template <class F>
void ForEachFound(CObjectHandle& h, RecordTag tag, F&& f) {
  h.m_scratch = h.GetOffset();
  for (;;) {
    const int before = h.GetOffset();
    const int at = h.FindNext(tag);
    if (at < 0 || at == before) break;
    std::uint8_t* r = h.GetRecord();
    if (r && tag.Matches(r) && !f(at, r)) break;
  }
  h.SetOffset(h.m_scratch);
}
}  // namespace

// ---- CTagHandle ----

CTagHandle::CTagHandle(RecordTag tag, CScoreAccess* score, int cursor, int offset)
    : CObjectHandle(score, cursor, offset) {
  SetTag(tag);
}

void CTagHandle::SetTag(RecordTag tag) { m_tag = tag; }

// The size comes back even when the handle has no place and nothing was copied.
int CTagHandle::CopyRecordFrom(CObjectHandle& other, const std::uint8_t* written) {
  if (!Placed(*this)) return 18;
  CObjectHandle::CopyRecordFrom(other, written);
  if (IObjectServices* s = ObjServices()) s->PlaceTechniqueMark(*GetScore(), m_tag, GetOffset());
  return 18;
}

// The code is stored as one byte, so 300 would become 44.
int CTagHandle::Insert(const Rect& pageRect, int byte) {
  const int at = InsertRecord(pageRect, m_tag, 18);
  if (at > 0)
    if (std::uint8_t* r = GetRecord()) r[mark_field::kCode] = static_cast<std::uint8_t>(byte);
  return at;
}

// ---- Tempo ----

int ObjMulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const std::int64_t p = static_cast<std::int64_t>(a) * b;
  // Division truncates, so half the divisor is added to the magnitude first and the sign is
  // restored afterwards: -5 * 1 / 2 becomes (5 + 1) / 2 = 3, then -3.
  const std::int64_t q = (std::llabs(p) + std::llabs(c) / 2) / std::llabs(c);
  const std::int64_t r = (p < 0) != (c < 0) ? -q : q;
  if (r > std::numeric_limits<int>::max() || r < std::numeric_limits<int>::min()) return -1;
  return static_cast<int>(r);
}

int ObjBeatFactor(int code) {
  if (code == 4) return 16384;
  int v = code & 0xff;
  if (v == 0) v = 4;
  // Values past 18 shift every bit out; the note values stop at 10.
  const int base = v > 4 ? (v - 4 < 31 ? 16384 >> (v - 4) : 0) : 16384 << (4 - v);
  int factor = base;
  // Each dot adds half of the previous addition: code 0x0104 gives 16384 + 8192 = 24576, one and a
  // half quarters.
  for (int d = 1, dots = (code >> 8) & 0x0f; d <= dots; ++d) factor += base >> d;
  return factor;
}

// Converts beats per minute to quarters per minute: 80 dotted quarters give 80 * 24576 / 16384 =
// 120. A number of 0 counts as 120.
int ObjTempoFromBeats(int number, int code) {
  return ObjMulDiv(number == 0 ? 120 : number, ObjBeatFactor(code), 16384);
}

int CTemkHandle::SetTempo(int quartersPerMinute, int code) {
  std::uint8_t* r = GetRecordOfType(kTagTemk, 20);
  if (!r) return -1;
  if ((code & 0xff) == 0) code = 4;
  Set16(r, tempo_mark_field::kMetronomeCode, code);
  const int factor = ObjBeatFactor(code);
  // The reverse of ObjTempoFromBeats: 120 quarters with a dotted quarter beat store 80. The sign
  // of the tempo is dropped.
  const int number = factor > 0 ? ObjMulDiv(std::abs(quartersPerMinute), 16384, factor) : -1;
  Set16(r, tempo_mark_field::kMetronomeCount, number);
  return number;
}

int CTemkHandle::Insert(const Rect& pageRect, int code, int number) {
  const int at = InsertRecord(pageRect, kTagTemk, 20);
  if (at > 0)
    if (std::uint8_t* r = GetRecord()) {
      Set16(r, tempo_mark_field::kMetronomeCount, number < 1 ? 120 : number);
      Set16(r, tempo_mark_field::kMetronomeCode, code < 1 ? 4 : code);
    }
  return at;
}

int CTemkHandle::CopyRecordFrom(CObjectHandle& other, const std::uint8_t* written) {
  if (!Placed(*this)) return 20;
  CObjectHandle::CopyRecordFrom(other, written);
  // Fetched after the copy, so the left edge passed on is the copied one.
  const std::uint8_t* r = GetRecord();
  if (IObjectServices* s = ObjServices(); s && r)
    s->PlaceTempoMark(*GetScore(), GetCursor(), GetOffset(), GetS16(r, record_field::kBoxLeft));
  return 20;
}

// ---- CTextHandle ----

int CTextHandle::StringNumber() const {
  // 0 stands for no string, which the callers test with n > 0.
  const std::uint8_t* r = GetRecordOfType(kTagText, 20);
  return r ? GetS16(r, text_field::kNumber) : 0;
}

int CTextHandle::Insert(const Rect& pageRect, std::string_view text) {
  Rect r = pageRect;
  ToStaffRect(r);
  const int sx = r.left;
  if (1 - sx > 32767) return -1;
  // A box left of the staff's origin is inserted shifted right, then moved back below: a left edge
  // of -50 gives a shift of 51, putting it at 1.
  const int shift = sx < 0 ? 1 - sx : 0;
  Rect placed = pageRect;
  placed.Offset(shift, 0);
  const int old = InsertRecord(placed, kTagText, 20);
  if (old <= 0) return old;
  if (IObjectServices* s = ObjServices()) {
    const int moved = s->InsertMarkRecord(*GetScore(), GetCursor(), old);
    // When the record moves forward, its own 20 bytes are taken off: old 100 and moved 160 give
    // offset 140.
    if (moved > 0) SetOffset(moved > old ? moved - 20 : moved);
  }
  const int number = CStaffStrings(GetScore(), GetCursor()).Add(text);
  // Fetched only after the string is added, since a growing pool can move the record.
  if (std::uint8_t* rec = GetRecord()) {
    Set16(rec, text_field::kNumber, number > 0 ? number : 0);
    Set16(rec, text_field::kStyle, 0);
  }
  if (shift) {
    Rect back;
    GetBoundsRaw(back);
    back.Offset(-shift, 0);
    SetBoundsRaw(back, shift);
  }
  return GetOffset();
}

const char* CTextHandle::GetText() const {
  const int n = StringNumber();
  return n > 0 && !IsDetached() ? CStaffStrings(GetScore(), GetCursor()).GetText(n) : nullptr;
}

int CTextHandle::SetText(const char* text) {
  std::uint8_t* r = GetRecordOfType(kTagText, 20);
  if (!r || IsDetached()) return 0;
  const int number = CStaffStrings(GetScore(), GetCursor()).ReplaceText(GetS16(r, text_field::kNumber), text);
  // The pool moved records when it grew: fetch the record again.
  if ((r = GetRecordOfType(kTagText, 20))) Set16(r, text_field::kNumber, number);
  return number;
}

int CTextHandle::GetStyle(bool check) const {
  const int n = StringNumber();
  return n > 0 && !IsDetached() ? CStaffStrings(GetScore(), GetCursor()).GetStyle(n, check) : 0;
}

// Without a string there is nowhere to keep a style, so the argument comes back unchanged.
int CTextHandle::SetStyle(int style) {
  const int n = StringNumber();
  return n > 0 && !IsDetached() ? CStaffStrings(GetScore(), GetCursor()).SetStyle(n, style) : style;
}

int CTextHandle::DeleteAt(int x, int y) {
  const Point16 p = ToStaffPoint(x, y);
  if (FindAt(p.x, p.y, kTagText) < 0) return 0;
  // The string must go first, because its number is read from the record that Remove deletes.
  SetText(nullptr);
  return Remove();
}

int CTextHandle::GetWrittenSize(const std::uint8_t* buffer) const {
  if (!buffer) return 20;
  // Written forms come from the clipboard too: the text ends at its zero.
  return 20 + 2 + static_cast<int>(std::strlen(reinterpret_cast<const char*>(buffer + 22))) + 1;
}

// Call with null to learn the size, then with a buffer that large. The text "Hi" needs 20 + 2 + 2
// + 1 = 25 bytes.
int CTextHandle::WriteRecord(std::uint8_t* buffer) {
  const char* text = GetText();
  const std::size_t len = text ? std::strlen(text) : 0;
  const int size = 20 + 2 + static_cast<int>(len) + 1;
  if (!buffer) return size;
  CObjectHandle::WriteRecord(buffer);
  Set16(buffer, 20, GetStyle(true));
  if (len) std::memcpy(buffer + 22, text, len);
  buffer[22 + len] = 0;
  return size;
}

int CTextHandle::CopyRecordFrom(CObjectHandle& other, const std::uint8_t* written) {
  if (!GetScore() || GetCursor() == -1 || !written) return 20;
  const char* text = reinterpret_cast<const char*>(written + 22);
  const int size = GetWrittenSize(written);
  if (GetOffset() == -1) return size;
  std::uint8_t* r = GetRecordOfType(kTagText, 20);
  const std::uint8_t* from = other.GetRecord();
  if (!r || !from) return size;
  // The copied bytes carry the other record's string number. Putting the own number back makes
  // SetText replace this record's string instead of one belonging to another record.
  const int own = GetS16(r, text_field::kNumber);
  Rect otherBox, ownBox;
  other.GetBoundsRaw(otherBox);
  GetBoundsRaw(ownBox);
  std::memmove(r, from, 20);
  Set16(r, text_field::kNumber, own);
  const int style = GetS16(written, 20);
  SetStyle(style);
  SetText(text);
  // A string the record did not have before takes the style too.
  SetStyle(style);
  IObjectServices* s = ObjServices();
  if (!s || s->MeasureTextObject(*GetScore(), GetCursor(), GetOffset()) == -1) {
    // Without a measurement the box keeps its own top left corner and takes the other's size: left
    // 10 and width 40 give right 50.
    SetBoundsRaw(Rect{ownBox.left, ownBox.top, ownBox.left + otherBox.Width(), ownBox.top + otherBox.Height()}, 0);
  }
  return size;
}

}  // namespace qv
