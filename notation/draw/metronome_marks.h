#pragma once

// The record fields and drawing constants of the metronome marks, shared by their
// inserters and their drawer.

#include <cstddef>
#include <cstdint>
#include <string>
#include "notation/draw/score_drawer.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"

namespace qv::notation::metronome_marks {

constexpr int kEditStaff = 512;
constexpr int kTemkSize = tempo_mark_field::kMetronomeSize;
constexpr std::size_t kTemkCode = tempo_mark_field::kMetronomeCode, kTemkNumber = tempo_mark_field::kMetronomeCount;
constexpr int kQuarterCode = 4, kDefaultNumber = 120;
// The mark's box in line spacings: centred on the click, eight wide, from four
// to one above the top line.
constexpr int kHalfWidth = 4, kWidth = 8, kTop = -4, kBottom = -1;
constexpr int kWordFont = 1;
constexpr int kValueMask = 0xff, kDotShift = 8, kDotMask = 0x0f;
// Results of the mark edit.
constexpr int kTemkNothing = 0, kTemkSet = 1, kTemkRemoved = 2;

}  // namespace qv::notation::metronome_marks
