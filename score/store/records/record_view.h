#pragma once

// The fields every staff record shares, and the view base of the per-kind
// record views. A view reads (or, as a Mut... view, writes) one record the
// caller has bounded already; it keeps no copy. Offsets count from the
// record's first byte; words are 16-bit little-endian.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "score/store/record_tags.h"
#include "score/store/store_types.h"

namespace qv {

// Every record: the tag, then the length and flag bytes; records with a box
// (tags not ending in '~' or '^') then carry an x offset word and the box.
namespace record_field {
inline constexpr std::size_t kLength = 4, kFlags = 5, kXOffset = 6, kBox = 8, kBoxRight = 12;
inline constexpr std::size_t kBoxLeft = 8, kBoxTop = 10, kBoxBottom = 14;
inline constexpr std::uint8_t kFlagSelected = 0x01, kFlagHidden = 0x02;
// Header sizes: with a box, and of the continuations ('~', '^').
inline constexpr std::size_t kHeaderSize = 16, kShortHeaderSize = 8;
// The object or link id of the records that carry one (StoCarriesObjectId).
inline constexpr std::size_t kLinkId = 16;
}  // namespace record_field

// One field of a record as the layout test checks it against the file
// format: its offset and byte count, and whether the file keeps it (memory
// only fields are rebuilt after reading).
struct RecordFieldSpec {
  std::size_t offset;
  std::size_t size;
  bool stored = true;
};

template <class Byte>
class BasicRecordView {
  static_assert(std::is_same_v<std::remove_const_t<Byte>, std::uint8_t>);

 public:
  static constexpr bool kMutable = !std::is_const_v<Byte>;

  BasicRecordView() = default;
  explicit BasicRecordView(Byte* record) : m_r(record) {}
  // A writable view reads like a read-only one.
  operator BasicRecordView<const std::uint8_t>() const { return BasicRecordView<const std::uint8_t>(m_r); }

  explicit operator bool() const { return m_r != nullptr; }
  Byte* Data() const { return m_r; }
  RecordTag Tag() const { return RecordTag::Of(m_r); }
  int Length() const { return m_r[record_field::kLength]; }
  std::uint8_t Flags() const { return m_r[record_field::kFlags]; }
  bool IsSelected() const { return (Flags() & record_field::kFlagSelected) != 0; }
  bool IsHidden() const { return (Flags() & record_field::kFlagHidden) != 0; }
  int XOffset() const { return GetS16(m_r, record_field::kXOffset); }
  // The box of a record with one (HasRect).
  Rect16 Box() const {
    return Rect16{GetS16(m_r, record_field::kBoxLeft), GetS16(m_r, record_field::kBoxTop),
                  GetS16(m_r, record_field::kBoxRight), GetS16(m_r, record_field::kBoxBottom)};
  }

  void SetLength(int v) const requires kMutable { m_r[record_field::kLength] = static_cast<std::uint8_t>(v); }
  void SetFlags(int v) const requires kMutable { m_r[record_field::kFlags] = static_cast<std::uint8_t>(v); }
  void SetXOffset(int v) const requires kMutable { Set16(m_r, record_field::kXOffset, v); }

 protected:
  std::uint8_t U8(std::size_t off) const { return m_r[off]; }
  int U16(std::size_t off) const { return Get16(m_r, off); }
  int S16(std::size_t off) const { return GetS16(m_r, off); }
  void Put8(std::size_t off, int v) const requires kMutable { m_r[off] = static_cast<std::uint8_t>(v); }
  void Put16(std::size_t off, int v) const requires kMutable { Set16(m_r, off, v); }
  // Replaces the bits of `mask` in a byte.
  void PutBits(std::size_t off, std::uint8_t mask, int v) const requires kMutable {
    m_r[off] = static_cast<std::uint8_t>((m_r[off] & ~mask) | (v & mask));
  }

 private:
  Byte* m_r = nullptr;
};

using RecordView = BasicRecordView<const std::uint8_t>;
using MutRecordView = BasicRecordView<std::uint8_t>;

}  // namespace qv
