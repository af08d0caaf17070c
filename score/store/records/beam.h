#pragma once

// Beam records: "beam" after a group's first stem, "bea~" after each later
// one. The continuation carries the group's id and its two counters in the
// short header.

#include <array>

#include "score/store/records/record_view.h"

namespace qv {

namespace beam_field {
inline constexpr std::size_t kSize = 24, kContSize = 12;
// The group id and its stem count (kMadeByStart: only the start is placed).
inline constexpr std::size_t kId = 16, kCount = 18;
inline constexpr std::uint8_t kMadeByStart = 1;
// Low nibble the beam lines, high nibble the slope.
inline constexpr std::size_t kLevels = 19;
inline constexpr std::uint8_t kLinesMask = 0x0f, kSlopeMask = 0xf0, kSlopeDown = 0x10, kSlopeUp = 0x20;
// Set with the slope by recognition: the end heights hold the beam's line as
// printed, which the group's next layout takes and then clears the bit.
inline constexpr std::uint8_t kFromPage = 0x80;
// The two ends' heights; both 0: placed automatically.
inline constexpr std::size_t kLeftY = 20, kRightY = 22;
// In "bea~": the id, the group's stem count, this stem's place in it.
inline constexpr std::size_t kContId = 8, kContStems = 10, kContSequence = 11;
// Older names of the two counters.
inline constexpr std::size_t kContIndex = kContStems, kContLast = kContSequence;
}  // namespace beam_field

template <class Byte>
class BasicBeamView : public BasicRecordView<Byte> {
  using Base = BasicRecordView<Byte>;

 public:
  using Base::Base;
  static constexpr std::array kTags{kTagBeam};
  static constexpr std::size_t kSize = beam_field::kSize;
  static constexpr std::array kFields{RecordFieldSpec{beam_field::kId, 2}, RecordFieldSpec{beam_field::kCount, 1},
                                      RecordFieldSpec{beam_field::kLevels, 1}, RecordFieldSpec{beam_field::kLeftY, 2},
                                      RecordFieldSpec{beam_field::kRightY, 2}};

  int Id() const { return this->U16(beam_field::kId); }
  int StemCount() const { return this->U8(beam_field::kCount); }
  int Lines() const { return this->U8(beam_field::kLevels) & beam_field::kLinesMask; }
  int Slope() const { return this->U8(beam_field::kLevels) & beam_field::kSlopeMask; }
  int LeftY() const { return this->S16(beam_field::kLeftY); }
  int RightY() const { return this->S16(beam_field::kRightY); }
  bool IsPlacedAutomatically() const { return LeftY() == 0 && RightY() == 0; }

  void SetId(int v) const requires Base::kMutable { this->Put16(beam_field::kId, v); }
  void SetStemCount(int v) const requires Base::kMutable { this->Put8(beam_field::kCount, v); }
  void SetLines(int v) const requires Base::kMutable { this->PutBits(beam_field::kLevels, beam_field::kLinesMask, v); }
  void SetEnds(int leftY, int rightY) const requires Base::kMutable {
    this->Put16(beam_field::kLeftY, leftY);
    this->Put16(beam_field::kRightY, rightY);
  }
};

template <class Byte>
class BasicBeamContView : public BasicRecordView<Byte> {
  using Base = BasicRecordView<Byte>;

 public:
  using Base::Base;
  static constexpr std::array kTags{kTagBeamCont};
  static constexpr std::size_t kSize = beam_field::kContSize;
  static constexpr std::array kFields{RecordFieldSpec{beam_field::kContId, 2},
                                      RecordFieldSpec{beam_field::kContStems, 1},
                                      RecordFieldSpec{beam_field::kContSequence, 1}};

  int Id() const { return this->U16(beam_field::kContId); }
  int StemCount() const { return this->U8(beam_field::kContStems); }
  int Sequence() const { return this->U8(beam_field::kContSequence); }

  void SetId(int v) const requires Base::kMutable { this->Put16(beam_field::kContId, v); }
  void SetStemCount(int v) const requires Base::kMutable { this->Put8(beam_field::kContStems, v); }
  void SetSequence(int v) const requires Base::kMutable { this->Put8(beam_field::kContSequence, v); }
};

using BeamView = BasicBeamView<const std::uint8_t>;
using MutBeamView = BasicBeamView<std::uint8_t>;
using BeamContView = BasicBeamContView<const std::uint8_t>;
using MutBeamContView = BasicBeamContView<std::uint8_t>;

}  // namespace qv
