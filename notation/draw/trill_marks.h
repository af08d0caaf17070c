#pragma once

// The record fields and drawing constants of the trill marks, shared by their
// inserters and their drawer.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include "notation/draw/score_drawer.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"

namespace qv::notation::trill_marks {

constexpr int kEditStaff = 512;
constexpr int kTrillSize = pair_field::kSize;
constexpr int kTrillSubtype = pair_field::kSubtype, kTrillPlayback = pair_field::kPlayback;
constexpr int kPaletteSubtype = 1;
constexpr int kTrillNothing = 0, kTrillInserted = 1, kTrillChanged = 2;
constexpr int kMaxTrillHeight = 30;
constexpr int kWaveGlyph = 94, kDefaultSign = 70;
constexpr int kHandleHalf = 3;

}  // namespace qv::notation::trill_marks
