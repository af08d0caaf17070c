/*
 * Gives typed access to the raw bytes of tie and slur records through one view class that serves
 * the start and end tags alike. Offsets and field widths sit in the namespace, and the getters and
 * setters go through them to the base view's 8-bit and 16-bit accessors. A view touches just its
 * own record, so code that changes a curve has to write the partner record as well.
 */
#pragma once

// Ties and slurs: a start ("tieb", "slur") and its end ("tie-", "slu-"),
// both holding the curve as four points.

#include <array>

#include "score/store/records/record_view.h"

namespace qv {

namespace curve_field {
inline constexpr std::size_t kSize = 42;
inline constexpr std::size_t kId = 16;
inline constexpr std::size_t kByte18 = 18;
// A slur's legato value.
inline constexpr std::size_t kLegato = 19;
// The voice (or 0xffff: every voice) the curve belongs to.
inline constexpr std::size_t kVoice = 20;
// The four points: start, two control points, end.
inline constexpr std::size_t kPoints = 22;
// The x and y words alternate: point i has its x at 22 + 4 * i and its y two bytes later, so point
// 2 sits at 30 and 32.
inline constexpr std::size_t kPointX[] = {22, 26, 30, 34};
inline constexpr std::size_t kPointY[] = {24, 28, 32, 36};
// One past the last point byte, since the y of point 3 fills bytes 36 and 37.
inline constexpr std::size_t kPointsEnd = 38;
inline constexpr std::size_t kWord38 = 38, kWord40 = 40;
}  // namespace curve_field

template <class Byte>
class BasicCurveView : public BasicRecordView<Byte> {
  using Base = BasicRecordView<Byte>;

 public:
  using Base::Base;
  static constexpr std::array kTags{kTagTieb, kTagTieEnd, kTagSlur, kTagSlurEnd};
  static constexpr std::size_t kSize = curve_field::kSize;
  // Offset and width pairs that cover bytes 16 to 41 without a gap; a changed width must keep the
  // sum equal to kSize.
  static constexpr std::array kFields{
      RecordFieldSpec{curve_field::kId, 2},        RecordFieldSpec{curve_field::kByte18, 1},
      RecordFieldSpec{curve_field::kLegato, 1},    RecordFieldSpec{curve_field::kVoice, 2},
      RecordFieldSpec{curve_field::kPointX[0], 2}, RecordFieldSpec{curve_field::kPointY[0], 2},
      RecordFieldSpec{curve_field::kPointX[1], 2}, RecordFieldSpec{curve_field::kPointY[1], 2},
      RecordFieldSpec{curve_field::kPointX[2], 2}, RecordFieldSpec{curve_field::kPointY[2], 2},
      RecordFieldSpec{curve_field::kPointX[3], 2}, RecordFieldSpec{curve_field::kPointY[3], 2},
      RecordFieldSpec{curve_field::kWord38, 2},    RecordFieldSpec{curve_field::kWord40, 2}};

  int Id() const { return this->U16(curve_field::kId); }
  int Legato() const { return this->U8(curve_field::kLegato); }
  // Read unsigned, so the every-voice mark comes back as 65535, not -1.
  int Voice() const { return this->U16(curve_field::kVoice); }
  // The index is not checked and must be 0 to 3. Coordinates are read signed, so points left of or
  // above the origin keep their sign.
  Point16 PointAt(int i) const {
    return Point16{this->S16(curve_field::kPointX[i]), this->S16(curve_field::kPointY[i])};
  }

  void SetId(int v) const requires Base::kMutable { this->Put16(curve_field::kId, v); }
  void SetLegato(int v) const requires Base::kMutable { this->Put8(curve_field::kLegato, v); }
  void SetVoice(int v) const requires Base::kMutable { this->Put16(curve_field::kVoice, v); }
  void SetPointAt(int i, Point16 p) const requires Base::kMutable {
    this->Put16(curve_field::kPointX[i], p.x);
    this->Put16(curve_field::kPointY[i], p.y);
  }
};

using CurveView = BasicCurveView<const std::uint8_t>;
using MutCurveView = BasicCurveView<std::uint8_t>;

}  // namespace qv
