#pragma once

// Stems that contradict each other after the note pass: two stems that
// claim the same heads, a stem carrying two chords (two voices on one
// stroke), and the notes of a stem that reach into the neighbouring stave.

#include <array>

#include "recognition/symbols/note_pass.h"

namespace qv::rec {

// The heads two stems hold in common: a head of a inside the overlap of
// their notes meets one of b by a fifth of its width and a sixth of its
// height; shared when their steps agree, else a conflict.
struct SharedPairing {
  int shared = 0, conflicts = 0;
  int lowStep = 0, highStep = 0;  // of the shared heads
  std::array<bool, kNoteRecords> inA{}, inB{};
  std::array<bool, kNoteRecords> sharedA{}, sharedB{};
};

// Pairs the heads (a shared head without an accidental takes its partner's);
// 1 when any head is shared or conflicting.
int RecPairSharedNotes(StemSlot& a, StemSlot& b, SharedPairing& out);
// How well a's chord sits on its stem, against its neighbour b: 0 to 2.
int RecChordRating(const StemSlot& a, const StemSlot& b, int H);
// Shortens the stem to [top, bottom] and removes the heads it no longer
// reaches; 1 when heads were removed.
int RecClipStem(StemSlot& s, int top, int bottom);
// The shared-heads check of two neighbouring stems: 1 when one of them is
// to be removed, o telling which (1 a, 0 b).
int RecResolveSharedNotes(const NotePassContext& c, StemSlot& a, StemSlot& b, int& o);

// 1 when the stem carries a chord at each end: both ends beamed, or heads
// on both sides with the stem running on 3/8 of a stave height beyond them
// both ways.
int RecIsDoubleStem(const StemSlot& s, int H);
// Splits a double stem into the stem rising from its left-hand heads
// (kept in s) and the stem falling from its right-hand heads (into down);
// heads all on one side go to both.
void RecSplitDoubleStem(StemSlot& s, StemSlot& down);
// The stave's double stems split in place; the number split.
int RecSplitDoubleStems(const NotePassContext& c, StaveRecord& r);

// Notes of s whose centres lie within the stave of p (side 0: the stave
// above, walked from the highest note; 1: the stave below, from the lowest)
// take that stave's sign and their step on it: the step of the note of
// other (may be null) overlapping best, else one measured on p's lines.
// The notes moved.
int RecAssignCrossStaffNotes(StemSlot& s, const StemSlot* other, const StaveParams& p, int side);
// The step of a head centred at row `centre` on stave p at column x.
int RecStepOnStave(const StaveParams& p, int x, int centre);
// A stem handed over from the neighbouring stave holds steps counted on that
// stave's lines: the notes of its own stave whose steps stray from their
// heads' places on it are counted again; the number recounted.
int RecRecountStraySteps(StemSlot& s, const StaveParams& own);

}  // namespace qv::rec
