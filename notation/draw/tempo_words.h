#pragma once

// The record fields and drawing constants of the tempo words, shared by their
// inserters and their drawer.

#include <cstddef>
#include <cstdint>
#include "notation/draw/score_drawer.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"

namespace qv::notation::tempo_words {

constexpr int kEditStaff = 512;
constexpr int kTempoSize = tempo_mark_field::kWordSize;
constexpr int kTempoSubtype = tempo_mark_field::kWordCode;
constexpr int kFirstTempoGlyph = 1000, kTempoWordCount = 8;
constexpr int kWordFont = 1;
// Results of the tempo-word inserter.
constexpr int kTempoNothing = 0, kTempoInserted = 1, kTempoChanged = 2;
// Subtypes outside the known words draw as the first word.
inline int TempoGlyph(int subtype) {
  return subtype >= 1 && subtype <= kTempoWordCount ? kFirstTempoGlyph + subtype - 1 : kFirstTempoGlyph;
}

}  // namespace qv::notation::tempo_words
