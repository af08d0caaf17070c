#pragma once

// Tuplet records: "tupl" after the group's first stem, "tup~" after each
// later one, laid out like the beam records plus the ratio and placement.

#include <array>

#include "score/store/records/record_view.h"

namespace qv {

namespace tupl_field {
inline constexpr std::size_t kSize = 30, kContSize = 16;
inline constexpr std::size_t kId = 16, kCount = 18;
// High nibble: the slope code.
inline constexpr std::size_t kSlope = 19;
inline constexpr std::uint8_t kSlopeLeftHigher = 0x10, kSlopeRightHigher = 0x20;
// The bracket ends' heights; both 0: placed automatically.
inline constexpr std::size_t kManualLeft = 20, kManualRight = 22;
// The ratio: the number shown, then the count it replaces.
inline constexpr std::size_t kNumber = 24, kBase = 25, kRatio = 24;
inline constexpr std::size_t kByte26 = 26, kByte27 = 27, kByte28 = 28;
// The placement byte: its high bit puts the bracket below the notes, the
// other bits its level.
inline constexpr std::size_t kPlace = 29;
inline constexpr std::uint8_t kPlaceBelow = 0x80, kLevelMask = 0x7f;
// In "tup~": the id, the group's stem count, this stem's place, the ratio.
inline constexpr std::size_t kContId = 8, kContStems = 10, kContSequence = 11, kContNumber = 12, kContBase = 13,
                             kContRatio = 12, kContByte14 = 14, kContByte15 = 15;
// Older names of the two counters.
inline constexpr std::size_t kContIndex = kContStems, kContLast = kContSequence;
}  // namespace tupl_field

template <class Byte>
class BasicTupletView : public BasicRecordView<Byte> {
  using Base = BasicRecordView<Byte>;

 public:
  using Base::Base;
  static constexpr std::array kTags{kTagTupl};
  static constexpr std::size_t kSize = tupl_field::kSize;
  static constexpr std::array kFields{
      RecordFieldSpec{tupl_field::kId, 2},          RecordFieldSpec{tupl_field::kCount, 1},
      RecordFieldSpec{tupl_field::kSlope, 1},       RecordFieldSpec{tupl_field::kManualLeft, 2},
      RecordFieldSpec{tupl_field::kManualRight, 2}, RecordFieldSpec{tupl_field::kNumber, 1},
      RecordFieldSpec{tupl_field::kBase, 1},        RecordFieldSpec{tupl_field::kByte26, 1},
      RecordFieldSpec{tupl_field::kByte27, 1},      RecordFieldSpec{tupl_field::kByte28, 1},
      RecordFieldSpec{tupl_field::kPlace, 1}};

  int Id() const { return this->U16(tupl_field::kId); }
  int StemCount() const { return this->U8(tupl_field::kCount); }
  int Number() const { return this->U8(tupl_field::kNumber); }
  int Replaced() const { return this->U8(tupl_field::kBase); }
  bool IsBelow() const { return (this->U8(tupl_field::kPlace) & tupl_field::kPlaceBelow) != 0; }
  int Level() const { return this->U8(tupl_field::kPlace) & tupl_field::kLevelMask; }

  void SetId(int v) const requires Base::kMutable { this->Put16(tupl_field::kId, v); }
  void SetStemCount(int v) const requires Base::kMutable { this->Put8(tupl_field::kCount, v); }
  void SetRatio(int number, int base) const requires Base::kMutable {
    this->Put8(tupl_field::kNumber, number);
    this->Put8(tupl_field::kBase, base);
  }
  void SetPlace(int v) const requires Base::kMutable { this->Put8(tupl_field::kPlace, v); }
};

template <class Byte>
class BasicTupletContView : public BasicRecordView<Byte> {
  using Base = BasicRecordView<Byte>;

 public:
  using Base::Base;
  static constexpr std::array kTags{kTagTuplCont};
  static constexpr std::size_t kSize = tupl_field::kContSize;
  static constexpr std::array kFields{
      RecordFieldSpec{tupl_field::kContId, 2},       RecordFieldSpec{tupl_field::kContStems, 1},
      RecordFieldSpec{tupl_field::kContSequence, 1}, RecordFieldSpec{tupl_field::kContNumber, 1},
      RecordFieldSpec{tupl_field::kContBase, 1},     RecordFieldSpec{tupl_field::kContByte14, 1},
      RecordFieldSpec{tupl_field::kContByte15, 1}};

  int Id() const { return this->U16(tupl_field::kContId); }
  int StemCount() const { return this->U8(tupl_field::kContStems); }
  int Sequence() const { return this->U8(tupl_field::kContSequence); }
  int Number() const { return this->U8(tupl_field::kContNumber); }
  int Replaced() const { return this->U8(tupl_field::kContBase); }

  void SetId(int v) const requires Base::kMutable { this->Put16(tupl_field::kContId, v); }
  void SetCounters(int stems, int sequence) const requires Base::kMutable {
    this->Put8(tupl_field::kContStems, stems);
    this->Put8(tupl_field::kContSequence, sequence);
  }
  void SetRatio(int number, int base) const requires Base::kMutable {
    this->Put8(tupl_field::kContNumber, number);
    this->Put8(tupl_field::kContBase, base);
  }
};

using TupletView = BasicTupletView<const std::uint8_t>;
using MutTupletView = BasicTupletView<std::uint8_t>;
using TupletContView = BasicTupletContView<const std::uint8_t>;
using MutTupletContView = BasicTupletContView<std::uint8_t>;

}  // namespace qv
