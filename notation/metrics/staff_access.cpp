/*
 * Walks the variable-length records of one staff block by byte offset, checking each record before
 * a pointer to it is given out. The constructor clamps the block's own size fields once, At tests
 * against those bounds, and Next steps by the length of a record that At accepted; the chord
 * queries are built on these two. Nothing is copied, so a view and its pointers hold only while
 * the block stays in place.
 */
#include "notation/metrics/staff_access.h"

#include <algorithm>

#include "notation/record_fields.h"
#include "score/store/records.h"

namespace qv::notation {
namespace {

constexpr int kMinimumRecord = 8;

bool EndsChord(const std::uint8_t* r) {
  return StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn) || StoTagIs(r, kTagBarl) || StoTagIs(r, kTagSend);
}

// Hands each note of a stem, at most its note count, to `each` (its offset).
template <class Each>
void ForEachNoteOf(const StaffRecordView& view, int stemOffset, Each&& each) {
  const std::uint8_t* s = view.At(stemOffset, field::kStemSize);
  if (!s) return;
  // The note count is the high nibble of the flags, so a stem yields at most 15 notes.
  const int count = s[field::kStemFlags] >> 4;
  int found = 0;
  for (int off = view.Next(stemOffset); off >= 0 && found < count; off = view.Next(off)) {
    const std::uint8_t* r = view.At(off);
    if (EndsChord(r) || StoTagIs(r, kTagStem)) break;
    if (StoTagIs(r, kTagNote) && view.At(off, field::kNoteSize)) each(off), ++found;
  }
}

}  // namespace

// A null store or a cursor outside 0 to 3 gives an empty view, in which At returns null and Next
// -1.
StaffRecordView::StaffRecordView(ScoreStore* store, int cursor)
    : StaffRecordView(store && cursor >= 0 && cursor < 4 ? store->cursors[static_cast<std::size_t>(cursor)].pStaff
                                                         : nullptr) {}

StaffRecordView::StaffRecordView(std::uint8_t* block) {
  if (!block) return;
  const int size = Get16(block, layout::kStaffSize);
  if (size < static_cast<int>(kStaffHeaderSize) + kMinimumRecord) return;
  m_records = block + kStaffHeaderSize;
  m_used = std::clamp<int>(Get16(block, layout::kStaffUsed), 0, size - static_cast<int>(kStaffHeaderSize));
  // Kept 8 bytes below the used size where possible, so the record at which Next stops can still
  // be read. With 200 bytes used, a stored 196 becomes 192.
  m_recordBytes = std::clamp<int>(Get16(block, layout::kStaffRecordBytes), 0, std::max(m_used - kMinimumRecord, 0));
}

std::uint8_t* StaffRecordView::At(int offset, int size) const {
  if (!m_records || offset < 0 || offset + kMinimumRecord > m_used) return nullptr;
  std::uint8_t* r = m_records + offset;
  if (!StoIsKnownTag(r)) return nullptr;
  const int stored = RecordView(r).Length();
  const int length = size ? size : stored;
  // A given size must be covered by the record's stored length as well as by the used area: asking
  // for 20 bytes of a 16-byte record returns null.
  if (length < kMinimumRecord || stored < length || offset + length > m_used) return nullptr;
  return r;
}

int StaffRecordView::Next(int offset) const {
  std::uint8_t* r = At(offset);
  if (!r || offset >= m_recordBytes) return -1;
  // At refuses lengths under 8, so offsets strictly grow and each walk ends.
  return offset + RecordView(r).Length();
}

std::vector<int> StaffRecordView::StemsOf(int vrteOffset) const {
  std::vector<int> stems;
  const VerticalView v(At(vrteOffset, VerticalView::kSize));
  if (!v) return stems;
  const auto count = static_cast<std::size_t>(v.StemCount());
  for (int off = Next(vrteOffset); off >= 0 && stems.size() < count; off = Next(off)) {
    std::uint8_t* r = At(off);
    if (EndsChord(r)) break;
    if (StoTagIs(r, kTagStem) && At(off, field::kStemSize)) stems.push_back(off);
  }
  return stems;
}

std::vector<int> StaffRecordView::NoteOffsetsOf(int stemOffset) const {
  std::vector<int> notes;
  ForEachNoteOf(*this, stemOffset, [&](int off) { notes.push_back(off); });
  return notes;
}

// Built in one pass: every chord layout asks it of each stem.
std::vector<std::uint8_t*> StaffRecordView::NotesOf(int stemOffset) const {
  std::vector<std::uint8_t*> notes;
  ForEachNoteOf(*this, stemOffset, [&](int off) { notes.push_back(m_records + off); });
  return notes;
}

int StaffRecordView::VoiceOfStem(int stemOffset) const {
  int voice = -1;
  for (int off = 0; off >= 0 && off < stemOffset; off = Next(off)) {
    std::uint8_t* r = At(off);
    if (StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn)) voice = off;
    else if (StoTagIs(r, kTagBarl)) voice = -1;
  }
  return voice;
}

}  // namespace qv::notation
