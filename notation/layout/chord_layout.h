#pragma once

// Chord layout over a layout context: the stems of a voice or grace record
// with their heads, the accidental columns and the record's box. Page units
// relative to the staff. CScoreLayout's methods of the same names forward here.

#include <cstdint>
#include <vector>

#include "notation/layout/layout_context.h"

namespace qv::notation {

// Mode 1 automatic stem directions, 2 down, 3 up, 0 and 4 keep the stored
// directions, 5 keeps the stored stem geometry. The voice or grace record's
// offset, or -1.
int LayoutChord(LayoutContext& c, int offset, int mode);
// The stem's box from its heads, lengthened on the stem side and widened by
// the stem line and flag; a rest's box from its glyph, snapped to its line.
int PlaceStem(LayoutContext& c, int stemOffset, int x, int mode, int groupOffset, int reference);
// A head's box, staff-relative, for a stem line at hx and a head glyph w by h.
Rect PlaceHead(const LayoutContext& c, const std::uint8_t* note, int hx, int w, int h, const StaffMetrics& m);
// The head's box as the stem's stored layout places it; false when a record
// or the staff cannot be read.
bool GetNoteHeadRect(LayoutContext& c, int groupOffset, int stemOffset, int noteOffset, Rect& out);
// How far the neighbouring staff's top lies below this staff's (scratch cursor 3).
int NeighbourStaffShift(const LayoutContext& c, bool below);
// The chord, stem and note that own the record at `offset` (0 where none);
// the offset where the walk stopped, -1 when the staff ended first.
int FindChordOfObject(const LayoutContext& c, int offset, int& chord, int& stem, int& note);
int MakeChordCurrent(const LayoutContext& c, int offset);
// Stem groups of a chord in top-to-bottom order; -1 when a group cannot be
// measured or the groups do not follow one another.
int SortChordStems(const LayoutContext& c, int vrteOffset);
// Side by side stems of one chord placed in columns.
void ArrangeStems(LayoutContext& c, int groupOffset, const std::vector<int>& stems, int mode, bool grace,
                  const StaffMetrics& m);

}  // namespace qv::notation
