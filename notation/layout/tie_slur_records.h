#pragma once

// The four curve points of tie and slur records ("tieb", "tie-", "slur",
// "slu-", 42 bytes): P0..P3 as staff-relative 16-bit pairs from byte 22.

#include <cstddef>
#include <cstdint>

#include "score/store/records/tie_slur.h"

namespace qv::notation {

inline constexpr std::size_t kCurveRecordSize = curve_field::kSize;
inline constexpr std::size_t kCurveLinkId = curve_field::kId;
inline constexpr std::size_t kCurveFlags = curve_field::kByte18;  // bit 0: a tie half across a system break
inline constexpr std::uint8_t kCurveAcrossBreak = 0x01;
inline constexpr std::size_t kCurveVoiceWord = curve_field::kVoice;
inline constexpr std::size_t kCurvePointWords = curve_field::kPoints;

// Writes P0..P3 and their bounding box into a curve record.
void NotaWriteCurve(std::uint8_t* record, const int (&points)[8]);
// The end record becomes a copy of the start with '-' as its fourth tag character.
void NotaCopyCurveToEnd(const std::uint8_t* start, std::uint8_t* end);

}  // namespace qv::notation
