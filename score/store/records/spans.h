#pragma once

// Marks that span: a start record and its end or its "^" parts. Line marks
// (crescendo, accelerando, ritardando, ottava lines) and pedal lines: the
// start holds the link id and the part count, the start included; each
// part holds its x offset from the start's left edge, the link id and its
// sequence number (1 for the first part after the start). Trills, hairpins
// and repeat endings: a start and its "-" end with the same body.

#include <array>

#include "score/store/records/record_view.h"

namespace qv {

namespace span_field {
inline constexpr std::size_t kLineStartSize = 26, kLinePartSize = 20, kPedalStartSize = 22, kPedalPartSize = 16;
// Starts: the link id and part count; a line's style word (its kind), its
// playback value and the voice word; a pedal's style byte.
inline constexpr std::size_t kLinkId = 16, kPartCount = 18, kLineStyle = 20, kLineValue = 22, kLineVoice = 24,
                             kPedalStyle = 20;
// Parts: x offset from the start, link id, sequence number, the style word,
// then (lines) the playback value and voice word.
inline constexpr std::size_t kPartOffset = 8, kPartLink = 10, kPartSequence = 12, kPartStyle = 14, kPartValue = 16,
                             kPartVoice = 18;
// The pedal style whose lines hold change points (a release notch each).
inline constexpr int kPedalNotched = 16, kPedalSlanted = 32;
}  // namespace span_field

// Trills ("tril", "tri-"), hairpins ("dyna", "dyn-") and repeat endings
// ("rept", "rep-").
namespace pair_field {
inline constexpr std::size_t kSize = 22, kEndingSize = 20;
inline constexpr std::size_t kId = 16;
// A trill's accidental (kTrillAccidentalBits) and playback byte; a
// hairpin's kind and level; an ending's number bits.
inline constexpr std::size_t kSubtype = 18, kPlayback = 19;
inline constexpr std::uint8_t kTrillAccidentalBits = 0x06;
// A trill's playback byte: the value, or variable speed, or divisions.
inline constexpr std::uint8_t kTrillValueMask = 0x3f, kTrillDivisions = 0x40, kTrillVariable = 0x80;
inline constexpr std::size_t kHairpinKind = 18, kHairpinLevel = 19, kEndingNumbers = 18;
// The voice word (0xffff: every voice).
inline constexpr std::size_t kVoice = 20;
}  // namespace pair_field

template <class Byte>
class BasicLineStartView : public BasicRecordView<Byte> {
  using Base = BasicRecordView<Byte>;

 public:
  using Base::Base;
  static constexpr std::array kTags{kTagCres, kTagAcct, kTagRitt};
  static constexpr std::size_t kSize = span_field::kLineStartSize;
  static constexpr std::array kFields{
      RecordFieldSpec{span_field::kLinkId, 2}, RecordFieldSpec{span_field::kPartCount, 2},
      RecordFieldSpec{span_field::kLineStyle, 2}, RecordFieldSpec{span_field::kLineValue, 2},
      RecordFieldSpec{span_field::kLineVoice, 2}};

  int LinkId() const { return this->U16(span_field::kLinkId); }
  int PartCount() const { return this->U16(span_field::kPartCount); }
  int Style() const { return this->U16(span_field::kLineStyle); }
  int Value() const { return this->U16(span_field::kLineValue); }
  int Voice() const { return this->U16(span_field::kLineVoice); }

  void SetLinkId(int v) const requires Base::kMutable { this->Put16(span_field::kLinkId, v); }
  void SetPartCount(int v) const requires Base::kMutable { this->Put16(span_field::kPartCount, v); }
  void SetStyle(int v) const requires Base::kMutable { this->Put16(span_field::kLineStyle, v); }
  void SetValue(int v) const requires Base::kMutable { this->Put16(span_field::kLineValue, v); }
  void SetVoice(int v) const requires Base::kMutable { this->Put16(span_field::kLineVoice, v); }
};

template <class Byte>
class BasicLinePartView : public BasicRecordView<Byte> {
  using Base = BasicRecordView<Byte>;

 public:
  using Base::Base;
  static constexpr std::array kTags{kTagCresEnd, kTagAcctEnd, kTagRittEnd};
  static constexpr std::size_t kSize = span_field::kLinePartSize;
  static constexpr std::array kFields{
      RecordFieldSpec{span_field::kPartOffset, 2},   RecordFieldSpec{span_field::kPartLink, 2},
      RecordFieldSpec{span_field::kPartSequence, 2}, RecordFieldSpec{span_field::kPartStyle, 2},
      RecordFieldSpec{span_field::kPartValue, 2},    RecordFieldSpec{span_field::kPartVoice, 2}};

  int Offset() const { return this->S16(span_field::kPartOffset); }
  int LinkId() const { return this->U16(span_field::kPartLink); }
  int Sequence() const { return this->U16(span_field::kPartSequence); }
  int Style() const { return this->U16(span_field::kPartStyle); }
  int Value() const { return this->U16(span_field::kPartValue); }
  int Voice() const { return this->U16(span_field::kPartVoice); }

  void SetOffset(int v) const requires Base::kMutable { this->Put16(span_field::kPartOffset, v); }
  void SetLinkId(int v) const requires Base::kMutable { this->Put16(span_field::kPartLink, v); }
  void SetSequence(int v) const requires Base::kMutable { this->Put16(span_field::kPartSequence, v); }
};

template <class Byte>
class BasicPedalStartView : public BasicRecordView<Byte> {
  using Base = BasicRecordView<Byte>;

 public:
  using Base::Base;
  static constexpr std::array kTags{kTagPedd};
  static constexpr std::size_t kSize = span_field::kPedalStartSize;
  static constexpr std::array kFields{RecordFieldSpec{span_field::kLinkId, 2},
                                      RecordFieldSpec{span_field::kPartCount, 2},
                                      RecordFieldSpec{span_field::kPedalStyle, 1}};

  int LinkId() const { return this->U16(span_field::kLinkId); }
  int PartCount() const { return this->U16(span_field::kPartCount); }
  int Style() const { return this->U8(span_field::kPedalStyle); }

  void SetLinkId(int v) const requires Base::kMutable { this->Put16(span_field::kLinkId, v); }
  void SetPartCount(int v) const requires Base::kMutable { this->Put16(span_field::kPartCount, v); }
  void SetStyle(int v) const requires Base::kMutable { this->Put8(span_field::kPedalStyle, v); }
};

template <class Byte>
class BasicPedalPartView : public BasicRecordView<Byte> {
  using Base = BasicRecordView<Byte>;

 public:
  using Base::Base;
  static constexpr std::array kTags{kTagPeddEnd};
  static constexpr std::size_t kSize = span_field::kPedalPartSize;
  static constexpr std::array kFields{
      RecordFieldSpec{span_field::kPartOffset, 2}, RecordFieldSpec{span_field::kPartLink, 2},
      RecordFieldSpec{span_field::kPartSequence, 2}, RecordFieldSpec{span_field::kPartStyle, 1}};

  int Offset() const { return this->S16(span_field::kPartOffset); }
  int LinkId() const { return this->U16(span_field::kPartLink); }
  int Sequence() const { return this->U16(span_field::kPartSequence); }
  int Style() const { return this->U8(span_field::kPartStyle); }

  void SetOffset(int v) const requires Base::kMutable { this->Put16(span_field::kPartOffset, v); }
  void SetLinkId(int v) const requires Base::kMutable { this->Put16(span_field::kPartLink, v); }
  void SetSequence(int v) const requires Base::kMutable { this->Put16(span_field::kPartSequence, v); }
  void SetStyle(int v) const requires Base::kMutable { this->Put8(span_field::kPartStyle, v); }
};

// Trill starts and hairpins, start and end alike.
template <class Byte>
class BasicPairView : public BasicRecordView<Byte> {
  using Base = BasicRecordView<Byte>;

 public:
  using Base::Base;
  static constexpr std::array kTags{kTagTril, kTagDyna, kTagDynaEnd};
  static constexpr std::size_t kSize = pair_field::kSize;
  static constexpr std::array kFields{RecordFieldSpec{pair_field::kId, 2}, RecordFieldSpec{pair_field::kSubtype, 1},
                                      RecordFieldSpec{pair_field::kPlayback, 1},
                                      RecordFieldSpec{pair_field::kVoice, 2}};

  int Id() const { return this->U16(pair_field::kId); }
  int Subtype() const { return this->U8(pair_field::kSubtype); }
  int Playback() const { return this->U8(pair_field::kPlayback); }
  int Voice() const { return this->U16(pair_field::kVoice); }

  void SetId(int v) const requires Base::kMutable { this->Put16(pair_field::kId, v); }
  void SetSubtype(int v) const requires Base::kMutable { this->Put8(pair_field::kSubtype, v); }
  void SetPlayback(int v) const requires Base::kMutable { this->Put8(pair_field::kPlayback, v); }
  void SetVoice(int v) const requires Base::kMutable { this->Put16(pair_field::kVoice, v); }
};

// A trill's end: the start's fields but for the playback byte.
template <class Byte>
class BasicTrillEndView : public BasicPairView<Byte> {
 public:
  using BasicPairView<Byte>::BasicPairView;
  static constexpr std::array kTags{kTagTrilEnd};
  static constexpr std::array kFields{RecordFieldSpec{pair_field::kId, 2}, RecordFieldSpec{pair_field::kSubtype, 1},
                                      RecordFieldSpec{pair_field::kVoice, 2}};
};

template <class Byte>
class BasicEndingView : public BasicRecordView<Byte> {
  using Base = BasicRecordView<Byte>;

 public:
  using Base::Base;
  static constexpr std::array kTags{kTagRept, kTagReptEnd};
  static constexpr std::size_t kSize = pair_field::kEndingSize;
  static constexpr std::array kFields{RecordFieldSpec{pair_field::kId, 2},
                                      RecordFieldSpec{pair_field::kEndingNumbers, 1}};

  int Id() const { return this->U16(pair_field::kId); }
  int Numbers() const { return this->U8(pair_field::kEndingNumbers); }

  void SetId(int v) const requires Base::kMutable { this->Put16(pair_field::kId, v); }
  void SetNumbers(int v) const requires Base::kMutable { this->Put8(pair_field::kEndingNumbers, v); }
};

using LineStartView = BasicLineStartView<const std::uint8_t>;
using MutLineStartView = BasicLineStartView<std::uint8_t>;
using LinePartView = BasicLinePartView<const std::uint8_t>;
using MutLinePartView = BasicLinePartView<std::uint8_t>;
using PedalStartView = BasicPedalStartView<const std::uint8_t>;
using MutPedalStartView = BasicPedalStartView<std::uint8_t>;
using PedalPartView = BasicPedalPartView<const std::uint8_t>;
using MutPedalPartView = BasicPedalPartView<std::uint8_t>;
using PairView = BasicPairView<const std::uint8_t>;
using MutPairView = BasicPairView<std::uint8_t>;
using TrillEndView = BasicTrillEndView<const std::uint8_t>;
using MutTrillEndView = BasicTrillEndView<std::uint8_t>;
using EndingView = BasicEndingView<const std::uint8_t>;
using MutEndingView = BasicEndingView<std::uint8_t>;

}  // namespace qv
