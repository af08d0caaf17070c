// Writing the clef, key and time signature lists into the score.

#include <algorithm>
#include <array>

#include "recognition/engine/localizer.h"
#include "score/store/geometry.h"
#include "score/store/records/record_view.h"
#include "score/store/records/time.h"
#include "score/store/store.h"
#include "score/store/store_services.h"

namespace qv::rec {

namespace {

constexpr int kChangeBit = 0x80;
constexpr int kTrebleCode = 1;
constexpr int kKeyFlats = 1, kKeySharps = 16;
constexpr std::size_t kRecordRect = record_field::kBox;

bool StaffRect(ScoreStore* store, int cursor, qv::Rect16& r) { return StoGetStaffRect(store, cursor, r); }

std::int16_t Low16(int v) { return static_cast<std::int16_t>(v); }

int RecordX(const std::uint8_t* rec) {
  return GetS16(rec, record_field::kBoxLeft) + GetS16(rec, record_field::kXOffset);
}

// The last barline record of the current staff, null when it has none, and
// the largest x of the boxed records before it.
std::uint8_t* LastBarline(ScoreStore* store, int cursor, int& before) {
  std::uint8_t* last = nullptr;
  int most = before = -32768;
  for (std::uint8_t* rec = StoRewindStaff(store, cursor); rec; rec = StoNextTopRecord(store, cursor)) {
    if (StoTagIs(rec, kTagBarl)) last = rec, before = most;
    if (StoHasRect(rec)) most = std::max(most, RecordX(rec));
  }
  return last;
}

// Moves the last barline of every staff of the open system by `shift`.
void ShiftLastBarlines(ScoreStore* store, int cursor, int shift) {
  int before = 0;
  for (int k = 0; shift && StoSeekStaff(store, cursor, k); ++k)
    if (std::uint8_t* rec = LastBarline(store, cursor, before)) {
      qv::Rect16 box = GetRect(rec, kRecordRect);
      StoOffsetRect(box, shift, 0);
      PutRect(rec, kRecordRect, box);
    }
}

// A system closed by a time signature keeps its last barline where it was
// printed, before the signature, with the staff running on under it: the
// barline writer moved it to the staff's right edge, where the signature
// would hang past the staff. Every staff's barline moves back by the same
// amount, as it was moved, never past a record before it. The shift made
// and the barline's staff-relative x; x -1 when the system has none.
struct ClosingBarline {
  int shift = 0, x = -1;
};
ClosingBarline ReturnClosingBarline(ScoreStore* store, int cursor, int printedLeft) {
  const int start = store->cursors[static_cast<std::size_t>(cursor)].staff;
  ClosingBarline out;
  qv::Rect16 staff{};
  int before = 0;
  const std::uint8_t* first = nullptr;
  if (StoSeekStaff(store, cursor, 0) && StaffRect(store, cursor, staff) &&
      (first = LastBarline(store, cursor, before)) != nullptr) {
    int shift = std::min(0, printedLeft - staff.left - GetS16(first, record_field::kBoxLeft));
    for (int k = 0; shift < 0 && StoSeekStaff(store, cursor, k); ++k)
      if (const std::uint8_t* rec = LastBarline(store, cursor, before))
        shift = std::max(shift, std::min(0, before + 1 - RecordX(rec)));
    ShiftLastBarlines(store, cursor, shift);
    out = {shift, RecordX(first)};
  }
  StoSeekStaff(store, cursor, start);
  return out;
}

}  // namespace

int CLocClefList::WriteItem(int k, ScoreStore* store, int cursor) {
  const LocItem& item = GetItem(k);
  qv::Rect16 staff{};
  if (!StaffRect(store, cursor, staff)) return -1;
  const int code = item.extra & 0xFF;
  const qv::Point16 at{Low16(item.bounds.left), Low16((item.bounds.top + item.bounds.bottom) / 2)};
  const int offset = StoInsertClef(store, at, code);
  if (offset < 0) return offset;
  // The clef keeps its box relative to the staff, pulled in to the staff's
  // clef column when it lies further right.
  qv::Rect16 r{Low16(item.bounds.left - staff.left), Low16(item.bounds.top - staff.top),
               Low16(item.bounds.right - staff.left), Low16(item.bounds.bottom - staff.top)};
  if (!(code & kChangeBit)) {
    const int h = staff.bottom - staff.top;
    const int limit = (h >> 1) - (h >> 3);
    if (r.left > limit) {
      const int shift = limit - 1 - r.left;
      r.left = Low16(r.left + shift);
      r.right = Low16(r.right + shift);
    }
  }
  if (std::uint8_t* recs = StoGetStaffRecords(store, cursor)) PutRect(recs + offset, kRecordRect, r);
  // A clef change is drawn small: the notation layer boxes its glyph where
  // it was found (without one the box read from the page stays).
  if (code & kChangeBit)
    if (AttributeLayout* layout = StoAttributeLayout()) layout->UpdateClefRect(store, offset, r.left, cursor);
  return offset;
}

void CLocClefList::MarkInMask(CLocPixelMask& mask) {
  for (const auto& item : m_items) {
    RecRect r = item->bounds;
    const int code = item->extra & 0xFF;
    // A treble clef's curl reaches above and below its box.
    if (!(code & kChangeBit) && (code & 0x0F) == kTrebleCode) {
      const int grow = (r.bottom - r.top) / 6;
      r.top -= grow;
      r.bottom += grow;
    }
    mask.PaintRect(r.left, r.top, r.right, r.bottom);
  }
}

int CLocKeySignatureList::WriteItem(int k, ScoreStore* store, int cursor) {
  const auto& item = static_cast<const KeySignatureItem&>(GetItem(k));
  qv::Rect16 staff{};
  if (!StaffRect(store, cursor, staff)) return -1;
  const int x = item.bounds.left - staff.left;
  const int offset =
      StoInsertKeySignature(store, qv::Point16{x, 0}, item.flat ? kKeyFlats : kKeySharps, item.partCount);
  // Boxed where it was found now; a later layout of the staff's start may
  // move it after the clef again.
  if (offset >= 0)
    if (AttributeLayout* layout = StoAttributeLayout()) layout->UpdateKeySignatureRect(store, offset, x, cursor);
  return offset;
}

int CLocTimeSignatureList::WriteItem(int k, ScoreStore* store, int cursor) {
  const auto& item = static_cast<const TimeSignatureItem&>(GetItem(k));
  qv::Rect16 staff{};
  if (item.partCount <= 0 || !StaffRect(store, cursor, staff)) return -1;
  auto centreX = [&](int i) {
    const RecRect& r = item.parts[static_cast<std::size_t>(i)];
    return (r.left + r.right) / 2;
  };
  const RecRect& first = item.parts[0];
  // One closing the system goes in after the system's last barline.
  int x = item.placeX > 0 ? item.placeX : centreX(0);
  ClosingBarline bar;
  if (item.closing) {
    bar = ReturnClosingBarline(store, cursor, item.barLeft);
    x = bar.x < 0 ? std::max(x, staff.right - 1) : std::max(x, staff.left + bar.x + 1);
  }
  const qv::Point16 at{Low16(x), Low16((first.top + first.bottom) / 2)};
  std::array<int, kMaxStaves> offsets{};
  for (int i = 1; i < std::min(item.partCount, kMaxStaves); ++i)
    offsets[static_cast<std::size_t>(i)] = Low16(centreX(i) - centreX(0));
  const int offset = StoInsertTimeSignatureRecord(store, at, offsets.data(), item.codeA, item.codeB,
                                                  item.placeX > 0 ? tmsg_field::kFlagAheadOfBarline : 0);
  // Without the signature the barline closes the system at its edge again.
  if (offset < 0 && bar.shift) {
    const int start = store->cursors[static_cast<std::size_t>(cursor)].staff;
    ShiftLastBarlines(store, cursor, -bar.shift);
    StoSeekStaff(store, cursor, start);
  }
  return offset;
}

}  // namespace qv::rec
