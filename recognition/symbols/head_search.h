#pragma once

// The note heads of one stem: the staff and ledger lines beside the stem
// give the places a head can sit (on a line or in a space, on either side),
// each place is tested as a head, and heads that contradict each other are
// resolved. The stem keeps at most 15 notes.

#include <vector>

#include "recognition/symbols/note_heads.h"

namespace qv::rec {

struct StemSearchContext {
  const PageAnalysis& page;
  StaveParams& params;
  int H() const { return params.height; }
};

// Lines beside a stem, top to bottom, with the step of the first; steps
// fall by 2 from one to the next.
struct LinePositions {
  std::vector<int> y;
  int topStep = 0;
  int ledgers = 0;  // ledger lines found outside the excluded band
  RecRect ledgerRect;
  bool hasLedgerRect = false;
};

// Lines within r, lines[0..4] the staff lines at the stem; band: rows
// [bandTop, bandBottom] excluded from the ledger count (empty when top >
// bottom). Records at most `capacity` positions; the ledger count.
int RecFindLinePositions(const PageAnalysis& page, const RecRect& r, const int (&lines)[5], int capacity, int bandTop,
                         int bandBottom, int lineMass, LinePositions& out);

// Places for heads on both sides of the stem; the candidate count.
int RecFindHeadCandidates(const StemSearchContext& c, StemSlot& s);
// NoEmptyNoteTry when all 56 places are taken.
void RecAddHeadCandidate(StemSlot& s, const RecRect& r, int step, int side);
// The notes found on the stem (0 to 15).
int RecFindNoteHeads(const StemSearchContext& c, StemSlot& s);
void RecResolveNoteConflicts(const StemSearchContext& c, StemSlot& s);

// BadNumNote outside the notes.
void RecRemoveNote(StemSlot& s, int i);
// kind 0 removes the filled notes, 1 the hollow ones; the number removed.
int RecRemoveNotesOfKind(StemSlot& s, int kind);
void RecRemoveSide(StemSlot& s, int side);
void RecUpdateNotesRect(StemSlot& s);

}  // namespace qv::rec
