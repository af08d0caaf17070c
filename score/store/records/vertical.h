#pragma once

// A chord's vertical group ("vrte") or a grace group ("grcn"): it opens the
// run of its stems, each followed by its notes.

#include <array>

#include "score/store/records/record_view.h"

namespace qv {

namespace vrte_field {
inline constexpr std::size_t kSize = 24;
// The low nibble of byte 16 counts its stems.
inline constexpr std::size_t kStems = 16;
inline constexpr std::uint8_t kStemCountMask = 15;
inline constexpr std::size_t kByte17 = 17;
// A 32-bit word the group keeps for its owner.
inline constexpr std::size_t kWord18 = 18;
// The staff pool entry of the group's text (its lyric).
inline constexpr std::size_t kTextNumber = 22;
}  // namespace vrte_field

template <class Byte>
class BasicVerticalView : public BasicRecordView<Byte> {
  using Base = BasicRecordView<Byte>;

 public:
  using Base::Base;
  static constexpr std::array kTags{kTagVrte, kTagGrcn};
  static constexpr std::size_t kSize = vrte_field::kSize;
  static constexpr std::array kFields{RecordFieldSpec{vrte_field::kStems, 1}, RecordFieldSpec{vrte_field::kByte17, 1},
                                      RecordFieldSpec{vrte_field::kWord18, 4},
                                      RecordFieldSpec{vrte_field::kTextNumber, 2}};

  int StemCount() const { return this->U8(vrte_field::kStems) & vrte_field::kStemCountMask; }
  int TextNumber() const { return this->U16(vrte_field::kTextNumber); }
  bool IsGrace() const { return this->Tag() == kTagGrcn; }

  void SetStemCount(int n) const requires Base::kMutable {
    this->PutBits(vrte_field::kStems, vrte_field::kStemCountMask, n);
  }
  void SetTextNumber(int n) const requires Base::kMutable { this->Put16(vrte_field::kTextNumber, n); }
};

using VerticalView = BasicVerticalView<const std::uint8_t>;
using MutVerticalView = BasicVerticalView<std::uint8_t>;

}  // namespace qv
