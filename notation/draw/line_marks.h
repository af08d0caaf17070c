#pragma once

// The record fields and drawing constants of the line marks, shared by their
// inserters and their drawer.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>
#include "notation/draw/score_drawer.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"

namespace qv::notation::line_marks {

constexpr int kEditStaff = 512;
constexpr int kMarkSize = mark_field::kSize, kLineStartSize = span_field::kLineStartSize,
              kLineEndSize = span_field::kLinePartSize, kPedalStartSize = span_field::kPedalStartSize,
              kPedalEndSize = span_field::kPedalPartSize;
// Single marks: the subtype byte.
constexpr std::size_t kMarkSubtype = mark_field::kCode;
// Line-mark start: kind, start value, voice; end: width, link id, kind, end value, voice.
constexpr std::size_t kStartLink = span_field::kLinkId, kStartKind = span_field::kLineStyle,
                      kStartValue = span_field::kLineValue, kStartVoice = span_field::kLineVoice;
constexpr std::size_t kEndWidth = span_field::kPartOffset, kEndLink = span_field::kPartLink,
                      kEndKind = span_field::kPartStyle, kEndValue = span_field::kPartValue,
                      kEndVoice = span_field::kPartVoice;
// Pedal line start: the style byte; its end and points: offset, link id, style.
constexpr std::size_t kPedalStyle = span_field::kPedalStyle, kPointOffset = span_field::kPartOffset,
                      kPointStyle = span_field::kPartStyle;
using span_field::kPedalNotched;
using span_field::kPedalSlanted;
constexpr std::uint16_t kNoVoice = 0xFFFF;
constexpr int kRehearsalLetterShift = 10;
constexpr int kKindCresc = 1, kKindDecel = 8;
constexpr int kWordFont = 1;
// Results of the technique-mark inserter.
constexpr int kMarkNothing = 0, kMarkChanged = 1, kMarkDeleted = 2, kMarkRefiled = 3;
// Results of the line-mark and pedal-line inserters.
constexpr int kSpanNothing = 0, kSpanChanged = 2, kSpanShaped = 3;
constexpr int kMinSpanWidth = 4;

}  // namespace qv::notation::line_marks
