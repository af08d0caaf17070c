#pragma once

// The record fields and drawing constants of the dynamic marks, shared by their
// inserters and their drawer.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include "notation/draw/score_drawer.h"
#include "notation/layout/hairpin_records.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"

namespace qv::notation::dynamic_marks {

constexpr int kEditStaff = 512;
constexpr int kDynamicSize = mark_field::kSize;
// Record fields past the box.
constexpr int kDynamicSubtype = mark_field::kCode;
constexpr int kHairpinSubtype = pair_field::kHairpinKind;
constexpr int kSforzato = 11, kSforzando = 12;
// Results of the dynamics inserter.
constexpr int kDynNothing = 0, kDynInserted = 1, kDynMoved = 2, kDynDeleted = 4;
constexpr int kWordFont = 1;
constexpr int kMusicFontKind = 0;
// How far a dynamic's baseline sits below its box's middle, tenths of a space:
// half the height of the letters without ascender or descender.
constexpr int kBaselineBelowMiddleTenths = 6;
constexpr int kHandleHalf = 3;
// How far a drawn dynamic keeps from its staff's lines, from the heads and
// stems of its chords and from the marks on them, tenths of a space.
constexpr int kLineClearTenths = 3, kChordClearTenths = 5, kMarkClearTenths = 3;

}  // namespace qv::notation::dynamic_marks
