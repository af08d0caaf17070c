#pragma once

// Box helpers shared by the store's re-spacing and re-fitting walks.

#include <algorithm>
#include <initializer_list>

#include "score/store/record_fields.h"
#include "score/store/store_internal.h"

namespace qv::detail {

// Box words of a record with a rectangle, and the curve words of ties and
// slurs (x then y of four points).
inline constexpr std::size_t kBoxLeft = 8, kBoxTop = 10, kBoxRight = 12, kBoxBottom = 14;
inline constexpr std::size_t kCurveX[] = {22, 26, 30, 34};
inline constexpr std::size_t kCurveY[] = {24, 28, 32, 36};
inline constexpr std::size_t kCurveEnd = 38;
inline constexpr std::size_t kBoxEnd = 16;
// A factor below this leaves its zone as it is.
inline constexpr double kTinyFactor = 0.001;

inline bool IsAny(const std::uint8_t* rec, std::initializer_list<RecordTag> tags) {
  return std::any_of(tags.begin(), tags.end(), [rec](RecordTag t) { return TagEq(rec, t); });
}
inline bool IsCurveRecord(const std::uint8_t* rec) { return IsAny(rec, {kTagTieb, kTagTieEnd, kTagSlur, kTagSlurEnd}); }

inline int BoxWord(const std::uint8_t* rec, std::size_t at) { return GetS16(rec, at); }
inline void SetBoxWord(std::uint8_t* rec, std::size_t at, int value) {
  Set16(rec, at, static_cast<std::uint16_t>(std::clamp(value, -32768, 32767)));
}
// Moves both edges of the record's box.
inline void MoveBoxX(std::uint8_t* rec, int dx) {
  SetBoxWord(rec, kBoxLeft, BoxWord(rec, kBoxLeft) + dx);
  SetBoxWord(rec, kBoxRight, BoxWord(rec, kBoxRight) + dx);
}

// The record at `offset` when its own length holds `words` bytes inside
// the used area; null otherwise, so a short or damaged record is left alone.
inline std::uint8_t* RecordBody(const StaffView& v, int offset, std::size_t words) {
  std::uint8_t* rec = v.records + offset;
  const int length = rec[record_field::kLength];
  if (length < static_cast<int>(words) || offset + length > v.used) return nullptr;
  return rec;
}

// The staff open in the cursor; an empty view without one.
inline StaffView OpenStaffView(ScoreStore* store, int cursor) {
  StoreCursor* c = Cur(store, cursor);
  return StaffView(c != nullptr && c->level >= kLevelStaff ? c->pStaff : nullptr);
}

}  // namespace qv::detail
