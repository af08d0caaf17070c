#pragma once

// A note record ("not~", no box): one head of the stem before it.

#include <array>

#include "score/store/records/record_view.h"

namespace qv {

namespace note_field {
inline constexpr std::size_t kSize = 18;
inline constexpr std::size_t kByte8 = 8;
// The staff step: 128 the bottom line, 136 the top line of five.
inline constexpr std::size_t kStep = 9;
inline constexpr int kBottomLineStep = 128, kTopLineStep = 136;
// kOnStaffBelow / kOnStaffAbove: the head is drawn on the neighbouring staff;
// the low nibble is the dot placement, bits 6 and 7 the head's side.
inline constexpr std::size_t kPlacement = 10;
inline constexpr std::uint8_t kOnStaffBelow = 16, kOnStaffAbove = 32, kHeadSide = 0xc0;
inline constexpr std::uint8_t kLeftOfStem = 0x40, kRightOfStem = 0x80, kDotPosition = 0x0f;
// High nibble: ties starting here (kTieForward the first), low nibble: ties
// ending here.
inline constexpr std::size_t kTies = 11;
inline constexpr std::uint8_t kTieStarts = 0xf0, kTieEnds = 0x0f, kTieForward = 0x80;
inline constexpr std::uint8_t kTieStartBelow = 0xc0, kTieStartAbove = 0x80, kTieEndBelow = 0x0c, kTieEndAbove = 0x08;
inline constexpr std::uint8_t kTieFirstStart = 0x10, kBreakStarts = 0x30, kBreakEnds = 0x03;
// The accidental code, with kAccidentalParenthesis for a cautionary one.
inline constexpr std::size_t kAccidental = 12;
inline constexpr std::uint8_t kAccidentalParenthesis = 0x04;
// The velocity played last and the written one.
inline constexpr std::size_t kPlayedVelocity = 13, kVelocity = 14;
inline constexpr std::size_t kByte15 = 15;
// In kByte15: the note was made while the document marks inserted notes.
inline constexpr std::uint8_t kInsertedMark = 0x01;
// 16-bit: the stem's x less the accidental's left edge.
inline constexpr std::size_t kAccidentalOffset = 16;
}  // namespace note_field

template <class Byte>
class BasicNoteView : public BasicRecordView<Byte> {
  using Base = BasicRecordView<Byte>;

 public:
  using Base::Base;
  static constexpr std::array kTags{kTagNote};
  static constexpr std::size_t kSize = note_field::kSize;
  // The played velocity is not stored: reading copies the written one.
  static constexpr std::array kFields{
      RecordFieldSpec{note_field::kByte8, 1},           RecordFieldSpec{note_field::kStep, 1},
      RecordFieldSpec{note_field::kPlacement, 1},       RecordFieldSpec{note_field::kTies, 1},
      RecordFieldSpec{note_field::kAccidental, 1},      RecordFieldSpec{note_field::kPlayedVelocity, 1, false},
      RecordFieldSpec{note_field::kVelocity, 1},        RecordFieldSpec{note_field::kByte15, 1},
      RecordFieldSpec{note_field::kAccidentalOffset, 2}};

  int Step() const { return this->U8(note_field::kStep); }
  std::uint8_t Placement() const { return this->U8(note_field::kPlacement); }
  bool OnStaffBelow() const { return (Placement() & note_field::kOnStaffBelow) != 0; }
  bool OnStaffAbove() const { return (Placement() & note_field::kOnStaffAbove) != 0; }
  std::uint8_t Ties() const { return this->U8(note_field::kTies); }
  int Accidental() const { return this->U8(note_field::kAccidental); }
  int Velocity() const { return this->U8(note_field::kVelocity); }
  int PlayedVelocity() const { return this->U8(note_field::kPlayedVelocity); }
  int AccidentalOffset() const { return this->U16(note_field::kAccidentalOffset); }

  void SetStep(int v) const requires Base::kMutable { this->Put8(note_field::kStep, v); }
  void SetPlacement(int v) const requires Base::kMutable { this->Put8(note_field::kPlacement, v); }
  void SetTies(int v) const requires Base::kMutable { this->Put8(note_field::kTies, v); }
  void SetAccidental(int v) const requires Base::kMutable { this->Put8(note_field::kAccidental, v); }
  void SetVelocity(int v) const requires Base::kMutable { this->Put8(note_field::kVelocity, v); }
  void SetPlayedVelocity(int v) const requires Base::kMutable { this->Put8(note_field::kPlayedVelocity, v); }
  void SetAccidentalOffset(int v) const requires Base::kMutable { this->Put16(note_field::kAccidentalOffset, v); }
};

using NoteView = BasicNoteView<const std::uint8_t>;
using MutNoteView = BasicNoteView<std::uint8_t>;

}  // namespace qv
