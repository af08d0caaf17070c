#pragma once

// The record fields and drawing constants of the arpeggio marks, shared by their
// inserters and their drawer.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include "notation/draw/score_drawer.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"

namespace qv::notation::arpeggio_marks {

constexpr int kEditStaff = 512, kEditSystem = 128;
constexpr int kArpgSize = arpg_field::kSize;
constexpr int kArpeggioGlyph = 128;
constexpr std::uint8_t kCovered = 0x80;
constexpr std::uint8_t kSelectedRecord = 0x01, kSelectedBlock = 0x80;
constexpr int kArrowStyle = 1;
// A drag this many spaces left of a chord still takes it.
constexpr int kReachSpaces = 2;
constexpr int kNothing = 0, kOneStaff = 2, kTwoStaves = 3;
// The object layer packs the arpeggio's offset low and its partner's high
// (0xFFFF none); -1 alone is a refusal.
constexpr std::int32_t kRefused = -1;
constexpr std::uint32_t kNoPartner = 0xFFFF;

}  // namespace qv::notation::arpeggio_marks
