/*
 * Reads and writes a key signature record in place, keeping no state but the pointer to the
 * caller's bytes. The record describes two keys, the previous one and its own, each as a kind and
 * a number. Each pair has one setter, so the two halves are written together.
 */
#pragma once

// A key signature record ("kysg").

#include <array>

#include "score/store/records/record_view.h"

namespace qv {

namespace kysg_field {
// One byte more than the named fields fill: the clef byte at 22 is the last that kFields lists,
// and byte 23 follows it.
inline constexpr std::size_t kSize = 24;
// The key before it (kind, naturals to cancel), its own kind (kSharps,
// kFlats) and count, and the clef in force.
inline constexpr std::size_t kX = 16, kPreviousKind = 18, kNaturals = 19, kKind = 20, kCount = 21, kClef = 22;
inline constexpr int kSharps = 16, kFlats = 1, kMaxCount = 7;
}  // namespace kysg_field

template <class Byte>
class BasicKeyView : public BasicRecordView<Byte> {
  using Base = BasicRecordView<Byte>;

 public:
  using Base::Base;
  static constexpr std::array kTags{kTagKysg};
  static constexpr std::size_t kSize = kysg_field::kSize;
  static constexpr std::array kFields{
      RecordFieldSpec{kysg_field::kX, 2},        RecordFieldSpec{kysg_field::kPreviousKind, 1},
      RecordFieldSpec{kysg_field::kNaturals, 1}, RecordFieldSpec{kysg_field::kKind, 1},
      RecordFieldSpec{kysg_field::kCount, 1},    RecordFieldSpec{kysg_field::kClef, 1}};

  int X() const { return this->S16(kysg_field::kX); }
  int PreviousKind() const { return this->U8(kysg_field::kPreviousKind); }
  int Naturals() const { return this->U8(kysg_field::kNaturals); }
  int Kind() const { return this->U8(kysg_field::kKind); }
  int Count() const { return this->U8(kysg_field::kCount); }
  int Clef() const { return this->U8(kysg_field::kClef); }
  // Tests for one exact value, so false does not by itself mean sharps.
  bool IsFlats() const { return Kind() == kysg_field::kFlats; }

  void SetX(int v) const requires Base::kMutable { this->Put16(kysg_field::kX, v); }
  void SetPrevious(int kind, int naturals) const requires Base::kMutable {
    this->Put8(kysg_field::kPreviousKind, kind);
    this->Put8(kysg_field::kNaturals, naturals);
  }
  // Stores each value as a single byte and does not check count against kMaxCount, so the caller
  // must keep it in range.
  void SetKey(int kind, int count) const requires Base::kMutable {
    this->Put8(kysg_field::kKind, kind);
    this->Put8(kysg_field::kCount, count);
  }
  void SetClef(int v) const requires Base::kMutable { this->Put8(kysg_field::kClef, v); }
};

using KeyView = BasicKeyView<const std::uint8_t>;
using MutKeyView = BasicKeyView<std::uint8_t>;

}  // namespace qv
