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
constexpr std::size_t kNoteTies = note_field::kTies;  // high nibble: a tie starts here, low nibble: one ends here
using note_field::kBreakEnds, note_field::kBreakStarts, note_field::kTieEnds, note_field::kTieStarts;
using note_field::kTieEndAbove, note_field::kTieEndBelow, note_field::kTieStartAbove, note_field::kTieStartBelow;
// A tie broken at a system's end: the break bit with the side.
constexpr std::uint8_t kBreakStartBelow = 0x90, kBreakStartAbove = 0xA0, kBreakEndBelow = 0x09, kBreakEndAbove = 0x0A;
constexpr int kHeadGlyph = 13;

inline bool IsChord(const std::uint8_t* r) { return r && (StoTagIs(r, kTagVrte) || StoTagIs(r, kTagGrcn)); }

struct HeadPoint {
  int centre, y;  // staff-relative page units
};

inline HeadPoint HeadOf(const std::uint8_t* stem, const std::uint8_t* note, const StaffMetrics& m) {
  const int w = GlyphMetrics(&m).GetGlyphWidth(kHeadGlyph, 0);
  const StemView s(stem);
  const NoteView n(note);
  const int x = s.XOffset() + s.Box().left;
  int left = s.IsUp() ? x + w : x;
  if (n.Placement() & note_field::kLeftOfStem) left -= w;
  return {left + w / 2, m.StepToY(n.Step(), 0)};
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
      x = Rect16::FromRecord(RecordSpan(r)).right;
  }
  return x;
}

}  // namespace qv::notation::tie_notes
