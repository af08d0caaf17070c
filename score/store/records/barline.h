#pragma once

// A barline record ("barl"): it closes a measure and starts the next.

#include <array>

#include "score/store/records/record_view.h"

namespace qv {

namespace barl_field {
inline constexpr std::size_t kSize = 32;
// The performance link (memory only); the x the measure starts at and its
// number; the barline kind (129 plain .. 140 double repeat); the playback
// bytes handed to the performance (the low nibble of the first: the endings).
inline constexpr std::size_t kLinkId = 16, kMeasureX = 18, kMeasureNumber = 20, kKind = 22, kByte23 = 23,
                             kPlayNibbles = 24, kPlayKind = 25;
inline constexpr std::size_t kEndings = kPlayNibbles;
// What the performance last made of the measure the barline opens: its
// length in ticks (u32), its time signature's denominator (0 for 2^0) and
// numerator.
inline constexpr std::size_t kMeasureTicks = 26, kTimeDenominator = 30, kTimeNumerator = 31;
inline constexpr int kFirstKind = 129, kLastKind = 146;
inline constexpr int kSingle = 129, kDouble = 131, kFinal = 132, kLeftRepeat = 136, kRightRepeat = 137,
                     kDoubleRepeat = 140;
}  // namespace barl_field

template <class Byte>
class BasicBarlineView : public BasicRecordView<Byte> {
  using Base = BasicRecordView<Byte>;

 public:
  using Base::Base;
  static constexpr std::array kTags{kTagBarl};
  static constexpr std::size_t kSize = barl_field::kSize;
  static constexpr std::array kFields{RecordFieldSpec{barl_field::kLinkId, 2, false},
                                      RecordFieldSpec{barl_field::kMeasureX, 2},
                                      RecordFieldSpec{barl_field::kMeasureNumber, 2},
                                      RecordFieldSpec{barl_field::kKind, 1},
                                      RecordFieldSpec{barl_field::kByte23, 1},
                                      RecordFieldSpec{barl_field::kPlayNibbles, 1},
                                      RecordFieldSpec{barl_field::kPlayKind, 1},
                                      RecordFieldSpec{barl_field::kMeasureTicks, 4, false},
                                      RecordFieldSpec{barl_field::kTimeDenominator, 1, false},
                                      RecordFieldSpec{barl_field::kTimeNumerator, 1, false}};

  int LinkId() const { return this->U16(barl_field::kLinkId); }
  int MeasureX() const { return this->S16(barl_field::kMeasureX); }
  int MeasureNumber() const { return this->U16(barl_field::kMeasureNumber); }
  int Kind() const { return this->U8(barl_field::kKind); }
  std::uint8_t PlayNibbles() const { return this->U8(barl_field::kPlayNibbles); }
  int PlayKind() const { return this->U8(barl_field::kPlayKind); }

  void SetLinkId(int v) const requires Base::kMutable { this->Put16(barl_field::kLinkId, v); }
  void SetMeasureX(int v) const requires Base::kMutable { this->Put16(barl_field::kMeasureX, v); }
  void SetMeasureNumber(int v) const requires Base::kMutable { this->Put16(barl_field::kMeasureNumber, v); }
  void SetKind(int v) const requires Base::kMutable { this->Put8(barl_field::kKind, v); }
  void SetPlayNibbles(int v) const requires Base::kMutable { this->Put8(barl_field::kPlayNibbles, v); }
  void SetPlayKind(int v) const requires Base::kMutable { this->Put8(barl_field::kPlayKind, v); }
};

using BarlineView = BasicBarlineView<const std::uint8_t>;
using MutBarlineView = BasicBarlineView<std::uint8_t>;

}  // namespace qv
