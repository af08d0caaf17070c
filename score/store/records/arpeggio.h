#pragma once

// An arpeggio record ("arpg"): a wavy line before the chords of one or two
// staves, linked to their stems.

#include <array>

#include "score/store/records/record_view.h"

namespace qv {

namespace arpg_field {
inline constexpr std::size_t kSize = 24;
// The two staves the arpeggio joins (equal for one staff), its style
// (kDescending), flags (memory only) and playback byte.
inline constexpr std::size_t kLinkId = 16, kFirstStaff = 18, kSecondStaff = 19, kStyle = 20, kFlags = 21,
                             kPlayback = 22;
inline constexpr int kDescending = 1;
}  // namespace arpg_field

template <class Byte>
class BasicArpeggioView : public BasicRecordView<Byte> {
  using Base = BasicRecordView<Byte>;

 public:
  using Base::Base;
  static constexpr std::array kTags{kTagArpg};
  static constexpr std::size_t kSize = arpg_field::kSize;
  static constexpr std::array kFields{
      RecordFieldSpec{arpg_field::kLinkId, 2},       RecordFieldSpec{arpg_field::kFirstStaff, 1},
      RecordFieldSpec{arpg_field::kSecondStaff, 1},  RecordFieldSpec{arpg_field::kStyle, 1},
      RecordFieldSpec{arpg_field::kFlags, 1, false}, RecordFieldSpec{arpg_field::kPlayback, 1}};

  int LinkId() const { return this->U16(arpg_field::kLinkId); }
  int FirstStaff() const { return this->U8(arpg_field::kFirstStaff); }
  int SecondStaff() const { return this->U8(arpg_field::kSecondStaff); }
  int Style() const { return this->U8(arpg_field::kStyle); }
  std::uint8_t ArpeggioFlags() const { return this->U8(arpg_field::kFlags); }
  int Playback() const { return this->U8(arpg_field::kPlayback); }

  void SetLinkId(int v) const requires Base::kMutable { this->Put16(arpg_field::kLinkId, v); }
  void SetStaves(int first, int second) const requires Base::kMutable {
    this->Put8(arpg_field::kFirstStaff, first);
    this->Put8(arpg_field::kSecondStaff, second);
  }
  void SetStyle(int v) const requires Base::kMutable { this->Put8(arpg_field::kStyle, v); }
  void SetArpeggioFlags(int v) const requires Base::kMutable { this->Put8(arpg_field::kFlags, v); }
  void SetPlayback(int v) const requires Base::kMutable { this->Put8(arpg_field::kPlayback, v); }
};

using ArpeggioView = BasicArpeggioView<const std::uint8_t>;
using MutArpeggioView = BasicArpeggioView<std::uint8_t>;

}  // namespace qv
