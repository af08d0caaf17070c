#pragma once

// A time signature record ("tmsg").

#include <array>

#include "score/store/records/record_view.h"

namespace qv {

namespace tmsg_field {
inline constexpr std::size_t kSize = 20;
inline constexpr std::size_t kX = 16, kNumerator = 18, kDenominator = 19;
// In the header's flags byte: recognition put the signature after the
// barline it was printed ahead of. Its finishing passes read and clear the
// mark, so no file carries it.
inline constexpr std::uint8_t kFlagAheadOfBarline = 0x04;
}  // namespace tmsg_field

template <class Byte>
class BasicTimeView : public BasicRecordView<Byte> {
  using Base = BasicRecordView<Byte>;

 public:
  using Base::Base;
  static constexpr std::array kTags{kTagTmsg};
  static constexpr std::size_t kSize = tmsg_field::kSize;
  static constexpr std::array kFields{RecordFieldSpec{tmsg_field::kX, 2}, RecordFieldSpec{tmsg_field::kNumerator, 1},
                                      RecordFieldSpec{tmsg_field::kDenominator, 1}};

  int X() const { return this->S16(tmsg_field::kX); }
  int Numerator() const { return this->U8(tmsg_field::kNumerator); }
  int Denominator() const { return this->U8(tmsg_field::kDenominator); }

  void SetX(int v) const requires Base::kMutable { this->Put16(tmsg_field::kX, v); }
  void SetSignature(int numerator, int denominator) const requires Base::kMutable {
    this->Put8(tmsg_field::kNumerator, numerator);
    this->Put8(tmsg_field::kDenominator, denominator);
  }
};

using TimeView = BasicTimeView<const std::uint8_t>;
using MutTimeView = BasicTimeView<std::uint8_t>;

}  // namespace qv
