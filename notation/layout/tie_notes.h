#pragma once

// How notes carry their ties (the tie nibbles of a note record) and where a
// tie meets a head, shared by tie fitting and tie editing.

#include <cstddef>
#include <cstdint>

#include "notation/metrics/glyph_metrics.h"
#include "notation/metrics/staff_access.h"
#include "notation/metrics/staff_metrics.h"
#include "notation/record_fields.h"
#include "score/store/records.h"

namespace qv::notation::tie_notes {

constexpr int kMiddleLine = 132;
constexpr std::size_t kNoteTies = 11;  // high nibble: a tie starts here, low nibble: one ends here
constexpr std::uint8_t kTieStartBelow = 0xC0, kTieStartAbove = 0x80, kTieEndBelow = 0x0C, kTieEndAbove = 0x08;
constexpr std::uint8_t kBreakStartBelow = 0x90, kBreakStartAbove = 0xA0, kBreakEndBelow = 0x09, kBreakEndAbove = 0x0A;
constexpr std::uint8_t kTieStarts = 0xF0, kTieEnds = 0x0F, kBreakEnds = 0x03, kBreakStarts = 0x30;
constexpr int kHeadGlyph = 13;

inline bool IsChord(const std::uint8_t* r) { return r && (StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn)); }

struct HeadPoint {
  int centre, y;  // staff-relative page units
};

inline HeadPoint HeadOf(const std::uint8_t* stem, const std::uint8_t* note, const StaffMetrics& m) {
  const int w = GlyphMetrics(&m).GetGlyphWidth(kHeadGlyph, 0);
  const int x = RecordWord({stem, field::kStemSize}, field::kValue) + Rect16::FromRecord({stem, field::kStemSize}).left;
  int left = (stem[field::kStemFlags] & field::kStemUp) ? x + w : x;
  if (note[field::kNoteSide] & field::kNoteLeftOfStem) left -= w;
  return {left + w / 2, m.StepToY(note[field::kNoteStep], 0)};
}

// Barlines before the record: the measure it stands in, counted in its staff.
inline int MeasureOf(const StaffRecordView& staff, int offset) {
  int measure = 0;
  for (int off = 0; off >= 0 && off < offset; off = staff.Next(off))
    if (StoTagIs(staff.At(off), kTagBarl)) ++measure;
  return measure;
}

// The right edge of the last clef, key or time signature before the offset,
// or the staff's left edge.
inline int SignaturesEnd(const StaffRecordView& staff, int before) {
  int x = 0;
  for (int off = 0; off >= 0 && off < before; off = staff.Next(off)) {
    const std::uint8_t* r = staff.At(off);
    if (r && (StoTagIs(r, kTagClef) || StoTagIs(r, kTagKysg) || StoTagIs(r, kTagTmsg)))
      x = Rect16::FromRecord({r, r[4]}).right;
  }
  return x;
}

}  // namespace qv::notation::tie_notes
