/*
 * Reads and writes the clef code and change mark of one clef record in place, through a pointer
 * the view does not own. Both values share one byte, so the getters mask it and the setter
 * rebuilds it whole.
 */
#pragma once

// A clef record ("clef").

#include <array>

#include "score/store/records/record_view.h"

namespace qv {

namespace clef_field {
inline constexpr std::size_t kSize = 18;
// Code 1..10 in the low seven bits; kChange marks a clef change.
inline constexpr std::size_t kCode = 16;
inline constexpr std::uint8_t kChange = 0x80, kCodeMask = 0x7f;
inline constexpr std::size_t kByte17 = 17;
inline constexpr int kTreble = 1, kBass = 2, kTrebleOttavaBassa = 7, kBassOttavaAlta = 8, kPercussion = 10;
}  // namespace clef_field

template <class Byte>
class BasicClefView : public BasicRecordView<Byte> {
  using Base = BasicRecordView<Byte>;

 public:
  using Base::Base;
  static constexpr std::array kTags{kTagClef};
  static constexpr std::size_t kSize = clef_field::kSize;
  static constexpr std::array kFields{RecordFieldSpec{clef_field::kCode, 1}, RecordFieldSpec{clef_field::kByte17, 1}};

  int Code() const { return this->U8(clef_field::kCode) & clef_field::kCodeMask; }
  bool IsChange() const { return (this->U8(clef_field::kCode) & clef_field::kChange) != 0; }

  // Replaces both parts, so a caller changing only the code must pass IsChange() back in. The mask
  // keeps the code out of the change bit: SetCode(2, true) stores 0x82, which Code() reads as 2.
  void SetCode(int code, bool change) const requires Base::kMutable {
    this->Put8(clef_field::kCode, (code & clef_field::kCodeMask) | (change ? clef_field::kChange : 0));
  }
};

using ClefView = BasicClefView<const std::uint8_t>;
using MutClefView = BasicClefView<std::uint8_t>;

}  // namespace qv
