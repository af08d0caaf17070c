#pragma once

// Single marks: dynamics ("dyns"), repeat words ("repe"), tempo words
// ("temp"), metronome marks ("temk"), texts ("text"), chord symbols ("guch")
// and the one-byte technique marks (fingering, bowing, breath ...).

#include <array>

#include "score/store/records/record_view.h"

namespace qv {

namespace mark_field {
// Dynamics, repeat words and technique marks: the code, then (dynamics) the
// velocity.
inline constexpr std::size_t kSize = 18;
inline constexpr std::size_t kCode = 16, kVelocity = 17;
// The repeat-word code of the measure-repeat sign: its measure takes no notes.
inline constexpr int kMeasureRepeat = 10;
}  // namespace mark_field

// Tempo words ("temp") and metronome marks ("temk"); the ramp percentages
// of a rit. or accel. start (22) and end part (16).
namespace tempo_mark_field {
inline constexpr std::size_t kWordSize = 22, kMetronomeSize = 20;
inline constexpr std::size_t kWordCode = 16, kWordByte17 = 17, kWordBpm = 18;
inline constexpr std::size_t kMetronomeCode = 16, kMetronomeCount = 18;
inline constexpr std::size_t kRampStartPercent = 22, kRampEndPercent = 16;
}  // namespace tempo_mark_field

// A text: its staff pool entry and flags.
namespace text_field {
inline constexpr std::size_t kSize = 20;
// The style word repeats the text style of the string's pool entry, as
// files of every version carry it (older files' styles are renumbered in it).
inline constexpr std::size_t kNumber = 16, kStyle = 18;
}  // namespace text_field

// A chord symbol: two code bytes, three texts (root, kind, bass), the count
// byte (high nibble: the number of extension words) and the words.
namespace guch_field {
inline constexpr std::size_t kSize = 72;
inline constexpr std::size_t kByte16 = 16, kByte17 = 17;
inline constexpr std::size_t kRoot = 18, kRootChars = 4, kKind = 22, kKindChars = 6, kBass = 28, kBassChars = 10;
inline constexpr std::size_t kCounts = 38, kByte39 = 39, kWords = 40;
inline constexpr int kWordCountShift = 4;
}  // namespace guch_field

template <class Byte>
class BasicMarkView : public BasicRecordView<Byte> {
  using Base = BasicRecordView<Byte>;

 public:
  using Base::Base;
  static constexpr std::array kTags{kTagDyns, kTagRepe};
  static constexpr std::size_t kSize = mark_field::kSize;
  static constexpr std::array kFields{RecordFieldSpec{mark_field::kCode, 1}, RecordFieldSpec{mark_field::kVelocity, 1}};

  int Code() const { return this->U8(mark_field::kCode); }
  int Velocity() const { return this->U8(mark_field::kVelocity); }

  void SetCode(int v) const requires Base::kMutable { this->Put8(mark_field::kCode, v); }
  void SetVelocity(int v) const requires Base::kMutable { this->Put8(mark_field::kVelocity, v); }
};

template <class Byte>
class BasicTempoWordView : public BasicRecordView<Byte> {
  using Base = BasicRecordView<Byte>;

 public:
  using Base::Base;
  static constexpr std::array kTags{kTagTemp};
  static constexpr std::size_t kSize = tempo_mark_field::kWordSize;
  static constexpr std::array kFields{RecordFieldSpec{tempo_mark_field::kWordCode, 1},
                                      RecordFieldSpec{tempo_mark_field::kWordByte17, 1},
                                      RecordFieldSpec{tempo_mark_field::kWordBpm, 4}};

  int Code() const { return this->U8(tempo_mark_field::kWordCode); }
  std::uint32_t Bpm() const { return Get32(this->Data(), tempo_mark_field::kWordBpm); }

  void SetCode(int v) const requires Base::kMutable { this->Put8(tempo_mark_field::kWordCode, v); }
  void SetBpm(std::uint32_t v) const requires Base::kMutable { Set32(this->Data(), tempo_mark_field::kWordBpm, v); }
};

template <class Byte>
class BasicMetronomeView : public BasicRecordView<Byte> {
  using Base = BasicRecordView<Byte>;

 public:
  using Base::Base;
  static constexpr std::array kTags{kTagTemk};
  static constexpr std::size_t kSize = tempo_mark_field::kMetronomeSize;
  static constexpr std::array kFields{RecordFieldSpec{tempo_mark_field::kMetronomeCode, 2},
                                      RecordFieldSpec{tempo_mark_field::kMetronomeCount, 2}};

  int Code() const { return this->U16(tempo_mark_field::kMetronomeCode); }
  int Count() const { return this->U16(tempo_mark_field::kMetronomeCount); }

  void SetCode(int v) const requires Base::kMutable { this->Put16(tempo_mark_field::kMetronomeCode, v); }
  void SetCount(int v) const requires Base::kMutable { this->Put16(tempo_mark_field::kMetronomeCount, v); }
};

template <class Byte>
class BasicTextView : public BasicRecordView<Byte> {
  using Base = BasicRecordView<Byte>;

 public:
  using Base::Base;
  static constexpr std::array kTags{kTagText};
  static constexpr std::size_t kSize = text_field::kSize;
  static constexpr std::array kFields{RecordFieldSpec{text_field::kNumber, 2}, RecordFieldSpec{text_field::kStyle, 2}};

  int Number() const { return this->U16(text_field::kNumber); }
  int StyleWord() const { return this->U16(text_field::kStyle); }

  void SetNumber(int v) const requires Base::kMutable { this->Put16(text_field::kNumber, v); }
  void SetStyleWord(int v) const requires Base::kMutable { this->Put16(text_field::kStyle, v); }
};

template <class Byte>
class BasicChordSymbolView : public BasicRecordView<Byte> {
  using Base = BasicRecordView<Byte>;

 public:
  using Base::Base;
  static constexpr std::array kTags{kTagGuch};
  static constexpr std::size_t kSize = guch_field::kSize;
  static constexpr std::array kFields{RecordFieldSpec{guch_field::kByte16, 1},
                                      RecordFieldSpec{guch_field::kByte17, 1},
                                      RecordFieldSpec{guch_field::kRoot, guch_field::kRootChars},
                                      RecordFieldSpec{guch_field::kKind, guch_field::kKindChars},
                                      RecordFieldSpec{guch_field::kBass, guch_field::kBassChars},
                                      RecordFieldSpec{guch_field::kCounts, 1},
                                      RecordFieldSpec{guch_field::kByte39, 1}};

  int WordCount() const { return this->U8(guch_field::kCounts) >> guch_field::kWordCountShift; }
  int WordAt(int i) const { return this->U16(guch_field::kWords + 2 * static_cast<std::size_t>(i)); }
};

using MarkView = BasicMarkView<const std::uint8_t>;
using MutMarkView = BasicMarkView<std::uint8_t>;
using TempoWordView = BasicTempoWordView<const std::uint8_t>;
using MutTempoWordView = BasicTempoWordView<std::uint8_t>;
using MetronomeView = BasicMetronomeView<const std::uint8_t>;
using MutMetronomeView = BasicMetronomeView<std::uint8_t>;
using TextView = BasicTextView<const std::uint8_t>;
using MutTextView = BasicTextView<std::uint8_t>;
using ChordSymbolView = BasicChordSymbolView<const std::uint8_t>;
using MutChordSymbolView = BasicChordSymbolView<std::uint8_t>;

}  // namespace qv
