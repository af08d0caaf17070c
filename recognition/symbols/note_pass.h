#pragma once

// Completing a chord once its heads are known: the stem's direction, the
// accidentals in front of the heads, the augmentation dots, the flags of an
// unbeamed stem and the marks above and below; and finishing a chord after
// the stem-pair checks (mixed kinds, stems too short, heads on the wrong
// side).

#include <vector>

#include "recognition/engine/localizer.h"

namespace qv::rec {

struct NotePassContext {
  const PageAnalysis& page;
  StaveParams& params;
  int lineMass = 0;  // ink of the staff lines across one column
  bool hymnalFlags = false;
  bool bowings = false;
  // The job's engine, whose time signatures are no accidentals; none in
  // tests of one chord.
  const CLocalizer* engine = nullptr;
  int H() const { return params.height; }
};

// The staff's line mass at the stave: the emptiest column's ink.
int RecStaveLineMass(const PageAnalysis& page, const StaveEntry& e);

// Note order: from the highest step to the lowest, a left-side note before
// a right-side one of the same step.
void RecNoteOrder(const StemSlot& s, std::array<int, kNoteRecords>& order, int& count);
// 0 the stem rises from its notes, 1 it falls.
int RecDecideStemDirection(const StemSlot& s);
// Accidentals in front of the heads (source 0 the note pass); the notes that
// got one.
int RecCheckNoteHeads(const NotePassContext& c, StemSlot& s, int source);
// Dots right of each head, then the chord's dot count.
void RecFindDots(const NotePassContext& c, StemSlot& s);
// The chord's dot count: the most frequent count of its notes, the smaller on
// a tie; the symbol rectangle reaches the dots of that count.
int RecDecideDots(StemSlot& s);
// The row widths right of a stem with staff lines, beams and jumps taken out
// and filled in between the rows around them.
void RecCleanWidthProfile(std::vector<int>& width, int H);
// A flag's curved body from the peak row of the width profile away from the
// stem's end; its box when it is one.
bool RecVerifyFlag(const PageAnalysis& page, const RecRect& stem, int peakRow, int peakWidth, bool atTop, int H,
                   RecRect& box);
// Flags on an unbeamed stem (at most six), from the peaks of the row widths
// right of it; their box grows flags.
int RecCountFlags(const PageAnalysis& page, const RecRect& stem, bool atTop, RecRect& flags, int H);
// Marks above and below the chord into the mark word; 1 when any.
int RecFindMarks(const NotePassContext& c, StemSlot& s);
// Withdraws a tenuto that meets r grown by a tenth of the stave height.
int RecClearOverlapFlags(StemSlot& s, RecRect r, int H);
// Completes the chord of a stem whose heads were found; 0 when the chord is
// refused (its notes cleared).
int RecCompleteChord(const NotePassContext& c, StemSlot& s);
// Removes heads on the wrong side of the stem; 1 when any went. With
// `removable` only the notes it flags (by index) may go.
int RecCheckChordSides(StemSlot& s, const std::array<bool, kNoteRecords>* removable = nullptr);
// The chord's boxes and counts after its notes changed.
void RecRefreshChord(StemSlot& s);
// Drops or trims the dots that r covers (another sign's box); 1 when
// anything changed.
int RecRemoveDotsInRect(StemSlot& s, const RecRect& r);
// 1 when the stem is to be removed.
int RecFinishChord(const NotePassContext& c, StemSlot& s);

// The chord's box: stem, heads, accidentals, dots and flags.
RecRect RecSymbolRect(const StemSlot& s);
// The slot's symbol rectangle rebuilt from the note pass's results: the
// stem, heads and accidentals, out to the dots' right edge, the up bow's
// box and the flags.
void RecUpdateSymbolRect(StemSlot& s);
// Checks of two neighbouring stems a and b: 1 when one is to be removed, o
// telling which (1 a, 0 b). The accidental check: an accidental of the
// right-hand chord whose stroke was taken for the left-hand stem.
int RecCompareStemNotes(StemSlot& a, StemSlot& b, int& o, int H);
// The flag check: a flag over the other stem's heads.
int RecCompareFlagsWithStem(StemSlot& a, StemSlot& b, int& o, int H);
// a's notes give up accidentals that b's notes hold too; 1 when any did.
int RecDropSharedAccidentals(StemSlot& a, const StemSlot& b, int H);
// The pair checks over a stave's neighbouring stems; the stems condemned
// are removed.
void RecCheckStemPairs(const NotePassContext& c, StaveRecord& r);
// The same between two neighbouring staves: a tenuto on the other chord's
// ledger lines is withdrawn, and an accidental of one stave's chord taken
// for a stem of the other condemns that stem, which is removed.
void RecCheckCrossStaveStems(StaveRecord& upper, StaveRecord& lower);
void RecFinishChords(const NotePassContext& c, StaveRecord& r);
// Finishing a chord looks for its marks again, and would find the tenutos
// the pair checks withdrew: the withdrawal is made again on the finished
// chords, over the same pairs. The tenutos withdrawn.
int RecClearNeighbourTenutos(StaveRecord& r, int H);
int RecClearCrossStaveTenutos(StaveRecord& upper, StaveRecord& lower);

}  // namespace qv::rec
