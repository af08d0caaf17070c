#pragma once

// A stem record ("stem"): one chord of a vertical group, followed by its
// note records. It carries the value, dots, direction, voice, beam lines
// and the marks placed on the chord.

#include <array>

#include "score/store/records/record_view.h"

namespace qv {

namespace stem_field {
inline constexpr std::size_t kSize = 36;
// 1..9 breve..128th in the low nibble; bit 7 a multi-measure rest.
inline constexpr std::size_t kValue = 16;
inline constexpr std::uint8_t kValueMask = 0x0f, kMultiRest = 0x80;
// The low nibble of byte 17: the stem has dots.
inline constexpr std::size_t kDots = 17;
inline constexpr std::uint8_t kDotsMask = 0x0f;
// Low nibble: flag, beam and direction bits; high nibble: its note count.
inline constexpr std::size_t kDirection = 18;
inline constexpr std::uint8_t kFlagged = 1, kBeamed = 2, kDown = 4, kUp = 8;
inline constexpr std::uint8_t kDirectionMask = 0x0f, kNoteCountMask = 0xf0;
inline constexpr int kNoteCountShift = 4;
// The voice in the low six bits; bit 6 set when the voice was given by hand
// (or fixed by recognition), so the performance keeps the stem in its lane.
inline constexpr std::size_t kVoice = 19;
inline constexpr std::uint8_t kVoiceMask = 0x3f, kUserVoice = 0x40;
// Beam lines at the stem: high nibble towards the previous stem, low nibble
// towards the next.
inline constexpr std::size_t kBeams = 20;
inline constexpr std::uint8_t kBeamsLeft = 0xf0, kBeamsRight = 0x0f;
// Articulations: staccato, tenuto and accent bits.
inline constexpr std::size_t kArticulations = 21;
inline constexpr std::uint8_t kStaccatoBits = 0xc0, kTenutoBits = 0x30, kAccentBits = 0x0f;
// The mark bytes, articulations to fermata.
inline constexpr std::size_t kMarksFirst = 21, kMarksLast = 25;
// Ornament slots: the placement in the top two bits.
inline constexpr std::size_t kMordent = 22, kInvertedMordent = 23, kTurn = 24;
inline constexpr std::uint8_t kOrnamentSlotBits = 0xc0, kOrnamentAbove = 0x80, kOrnamentBelow = 0xc0;
// Fermata in bits 0-1; the bowing marks in the top bits.
inline constexpr std::size_t kFermata = 25;
inline constexpr std::uint8_t kFermataBits = 0x03, kUpBow = 0x40, kDownBow = 0x80;
inline constexpr std::size_t kTremolo = 26;
inline constexpr std::uint8_t kTremoloMask = 0x07;
// Bit 7: the stem lies under an arpeggio.
inline constexpr std::size_t kArpeggioFlags = 27;
inline constexpr std::uint8_t kInArpeggio = 0x80;
inline constexpr std::size_t kGlissando = 28;
inline constexpr std::uint8_t kGlissandoStart = 0x80, kGlissandoEnd = 0xc0;
// Bit 3: flipped with the direction (the beam sits at the other end).
inline constexpr std::size_t kFlipped = 29;
inline constexpr std::uint8_t kFlippedBit = 0x08;
inline constexpr std::size_t kByte30 = 30;
// Beam joints: 0xF0 a group starts here after a barline, 0x0F it goes on past one.
inline constexpr std::size_t kJoints = 31;
inline constexpr std::uint8_t kJoinsLeft = 0xf0, kJoinsRight = 0x0f;
// Articulation playback bytes: bits 0-6 the value, bit 7 "not played".
inline constexpr std::size_t kPlayFirst = 32, kPlayStaccato = 32, kPlayTenuto = 33, kPlayFermata = 34, kPlayAccent = 35;
inline constexpr std::uint8_t kPlayDontUse = 0x80, kPlayValueMask = 0x7f;
// The performance reads the low nibble of the last byte as a raise.
inline constexpr std::uint8_t kPlayRaiseMask = 0x0f;
}  // namespace stem_field

template <class Byte>
class BasicStemView : public BasicRecordView<Byte> {
  using Base = BasicRecordView<Byte>;

 public:
  using Base::Base;
  static constexpr std::array kTags{kTagStem};
  static constexpr std::size_t kSize = stem_field::kSize;
  static constexpr std::array kFields{
      RecordFieldSpec{stem_field::kValue, 1},        RecordFieldSpec{stem_field::kDots, 1},
      RecordFieldSpec{stem_field::kDirection, 1},    RecordFieldSpec{stem_field::kVoice, 1},
      RecordFieldSpec{stem_field::kBeams, 1},        RecordFieldSpec{stem_field::kArticulations, 1},
      RecordFieldSpec{stem_field::kMordent, 1},      RecordFieldSpec{stem_field::kInvertedMordent, 1},
      RecordFieldSpec{stem_field::kTurn, 1},         RecordFieldSpec{stem_field::kFermata, 1},
      RecordFieldSpec{stem_field::kTremolo, 1},      RecordFieldSpec{stem_field::kArpeggioFlags, 1},
      RecordFieldSpec{stem_field::kGlissando, 1},    RecordFieldSpec{stem_field::kFlipped, 1},
      RecordFieldSpec{stem_field::kByte30, 1},       RecordFieldSpec{stem_field::kJoints, 1},
      RecordFieldSpec{stem_field::kPlayStaccato, 1}, RecordFieldSpec{stem_field::kPlayTenuto, 1},
      RecordFieldSpec{stem_field::kPlayFermata, 1},  RecordFieldSpec{stem_field::kPlayAccent, 1}};

  int Value() const { return this->U8(stem_field::kValue) & stem_field::kValueMask; }
  bool IsMultiRest() const { return (this->U8(stem_field::kValue) & stem_field::kMultiRest) != 0; }
  int Dots() const { return this->U8(stem_field::kDots) & stem_field::kDotsMask; }
  std::uint8_t DirectionBits() const { return this->U8(stem_field::kDirection); }
  bool IsBeamed() const { return (DirectionBits() & stem_field::kBeamed) != 0; }
  bool IsFlagged() const { return (DirectionBits() & stem_field::kFlagged) != 0; }
  bool IsDown() const { return (DirectionBits() & stem_field::kDown) != 0; }
  bool IsUp() const { return (DirectionBits() & stem_field::kUp) != 0; }
  int NoteCount() const { return DirectionBits() >> stem_field::kNoteCountShift; }
  int Voice() const { return this->U8(stem_field::kVoice) & stem_field::kVoiceMask; }
  int BeamsLeft() const { return this->U8(stem_field::kBeams) >> 4; }
  int BeamsRight() const { return this->U8(stem_field::kBeams) & stem_field::kBeamsRight; }
  bool InArpeggio() const { return (this->U8(stem_field::kArpeggioFlags) & stem_field::kInArpeggio) != 0; }
  std::uint8_t Glissando() const { return this->U8(stem_field::kGlissando); }
  bool IsFlipped() const { return (this->U8(stem_field::kFlipped) & stem_field::kFlippedBit) != 0; }
  std::uint8_t Joints() const { return this->U8(stem_field::kJoints); }

  void SetValue(int v) const requires Base::kMutable { this->PutBits(stem_field::kValue, stem_field::kValueMask, v); }
  void SetDots(int n) const requires Base::kMutable { this->PutBits(stem_field::kDots, stem_field::kDotsMask, n); }
  void SetDirectionBits(int bits) const requires Base::kMutable {
    this->PutBits(stem_field::kDirection, stem_field::kDirectionMask, bits);
  }
  void SetNoteCount(int n) const requires Base::kMutable {
    this->PutBits(stem_field::kDirection, stem_field::kNoteCountMask, n << stem_field::kNoteCountShift);
  }
  // The whole voice byte, bits above the voice included.
  void SetVoiceByte(int v) const requires Base::kMutable { this->Put8(stem_field::kVoice, v); }
  void SetBeams(int left, int right) const requires Base::kMutable {
    this->Put8(stem_field::kBeams, (left << 4) | (right & stem_field::kBeamsRight));
  }
  void SetGlissando(int v) const requires Base::kMutable { this->Put8(stem_field::kGlissando, v); }
  void SetJoints(int v) const requires Base::kMutable { this->Put8(stem_field::kJoints, v); }
};

using StemView = BasicStemView<const std::uint8_t>;
using MutStemView = BasicStemView<std::uint8_t>;

}  // namespace qv
