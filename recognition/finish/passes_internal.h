#pragma once

// What the clean-up passes share: the boxes and tags of a staff's records,
// and a chord taken away whole.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "notation/metrics/staff_access.h"
#include "score/store/geometry.h"
#include "score/store/records.h"
#include "score/store/records/all.h"

namespace qv::rec::detail {

using notation::StaffRecordView;

// The value code of a whole note, a chord drawn without a stem.
inline constexpr std::uint8_t kStemlessValue = 2;

inline Rect16 BoxOf(const std::uint8_t* record) { return RecordView(record).Box(); }

inline Rect16 Normalised(Rect16 r) {
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  return r;
}

inline bool Intersect(const Rect16& a, const Rect16& b) {
  Rect16 out;
  return StoIntersectRect(out, a, b);
}

inline std::uint8_t* Tagged(const StaffRecordView& view, int off, RecordTag tag, std::size_t size) {
  std::uint8_t* r = view.At(off, static_cast<int>(size));
  return r && StoTagIs(r, tag) ? r : nullptr;
}

inline int DirectionBits(const std::uint8_t* stem) {
  return StemView(stem).DirectionBits() & (stem_field::kDown | stem_field::kUp);
}

// Removes the record (a voice record with its whole chord) at the offset of
// the cursor's open staff.
inline bool DeleteRecordAt(ScoreStore* store, int cursor, const StaffRecordView& view, int off) {
  std::uint8_t* r = view.At(off);
  if (!r) return false;
  const int size = StoGetRecordSize(r, view.RecordBytes() - off);
  if (size <= 0 || StoSetCurrentRecord(store, cursor, off) != off) return false;
  return StoDeleteBytes(store, cursor, size) != nullptr;
}

}  // namespace qv::rec::detail
