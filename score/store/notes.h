#pragma once

// Inserting, changing and deleting notes, rests and their stems at a page
// point of cursor 0's open staff, and the marks of single notes.

#include <cstdint>
#include <functional>

#include "score/store/geometry.h"
#include "score/store/records/note.h"
#include "score/store/records/stem.h"
#include "score/store/records/vertical.h"
#include "score/store/store_types.h"

namespace qv {

inline constexpr int kVerticalRecordSize = vrte_field::kSize, kStemRecordSize = stem_field::kSize,
                     kNoteRecordSize = note_field::kSize;
// A vertical holds at most this many stems; a fifth gives kInsertVerticalFull.
inline constexpr int kMaxStemsInVertical = 4, kMaxNotesInStem = 8;
inline constexpr int kInsertRefused = -1, kInsertVerticalFull = -2;
// A stem code with this bit set is a multi-measure rest; the low bits count
// its measures.
inline constexpr int kMultiMeasureRestBit = 0x80;
inline constexpr int kDefaultNoteVelocity = 85;
// Header flag of every stem these operations create or change.
inline constexpr std::uint8_t kStemEditedFlag = 8;

// Note marks: kind 1 the accidental byte, kind 2 the byte before it.
inline constexpr int kNoteMarkAccidental = 1, kNoteMarkOther = 2;

// What a new or changed stem becomes.
struct StemRequest {
  int code = 0;       // duration code, or kMultiMeasureRestBit | measures
  int dots = 0;       // for a multi-measure rest: half its width
  int stemFlags = 0;  // 1 unbeamed, 2 beamed, 4 down, 8 up
  bool isNote = false;
  int beamValue = 0;
};

// While on, every note these operations make gets note_field::kInsertedMark;
// the editor turns it on for the edits the document's option covers. Returns
// the previous state.
bool StoSetMarkInsertedNotes(bool on);

// Inserts a note (or rest) with a new stem at the page point: into the
// vertical whose extent meets the point or into a new one. Returns the
// vertical's offset, kInsertRefused, or kInsertVerticalFull.
int StoInsertNoteAt(ScoreStore* store, Point16 pagePoint, const StemRequest& request);
// The same in a grace group.
int StoInsertGraceNoteAt(ScoreStore* store, Point16 pagePoint, const StemRequest& request);
// A multi-measure rest in every staff of the open system, centred in the
// measure around x, which must be empty in every staff.
int StoInsertMultiMeasureRest(ScoreStore* store, Point16 pagePoint, int code, int halfWidth);
// Gives the multi-measure rest at the point a new code (kMultiMeasureRestBit
// | measures) or, with `remove`, deletes it: in every staff of the system or,
// when a staff lacks its part of it, in none. The measures are renumbered.
// The vertical's offset in cursor 0's staff (0 when deleted), or -1.
int StoChangeMultiMeasureRest(ScoreStore* store, Point16 pagePoint, int code, bool remove);
// True when the chord stem at the point is a multi-measure rest.
bool StoIsMultiMeasureRestAt(ScoreStore* store, Point16 pagePoint);
// The stem at the page point (cursor 0's voice and stem are set to it), or -1.
int StoFindChordStemAtPoint(ScoreStore* store, Point16 pagePoint);
// The note of the stem at the page point on the point's step, or -1.
int StoFindNoteAtPoint(ScoreStore* store, Point16 pagePoint);
// Changes the code, dots and flags of the stem at the point; the vertical's
// offset or -1.
int StoChangeStemAt(ScoreStore* store, Point16 pagePoint, const StemRequest& request);
// Deletes the note at the point (its stem when it was the stem's only note,
// the vertical when that was its only stem). The vertical's offset, 0 when it
// went away, -1 when nothing was deleted.
int StoDeleteNoteAt(ScoreStore* store, Point16 pagePoint);
// Deletes the stem at the point with all its notes (the vertical when it was
// its only stem). The vertical's offset, 0 when it went, -1 when nothing was.
int StoDeleteStemAt(ScoreStore* store, Point16 pagePoint);
// Adds a note at the point's step to the stem at the point (1 to 7 notes
// already, the step not among them); the vertical's offset or -1.
int StoAddNoteToChord(ScoreStore* store, Point16 pagePoint);
// The step of a page point of cursor 0's staff, taken on the staff above
// (flags 32) or below (flags 16) when the point lies on that staff or the
// flags already name it; a step on this staff's lines clears the flags.
int StoGetNeighbourStaffStep(ScoreStore* store, Point16 pagePoint, int& flags);
// Moves the note at `from` to the step at `to` within its stem, onto the
// staff above or below when `to` lies there; its ties go. A step already
// held is refused. The vertical's offset or -1.
int StoMoveNoteAt(ScoreStore* store, Point16 from, Point16 to);
// Writes or clears a note mark of the note at the point: 1, or 0 when there
// is no note there.
int StoSetNoteMarkAt(ScoreStore* store, Point16 pagePoint, int kind, int value);
int StoClearNoteMarkAt(ScoreStore* store, Point16 pagePoint, int kind);

// Puts a whole rest into every empty measure: a barline after a barline, key
// or time signature (or a clef after a barline) with more than a staff
// height between them, near the staff's start or another barline. Every
// staff of every system from the open section's first system (or from the
// open system on); `layOut` places each new chord (given its vertical). The
// number of rests inserted, -1 when the start cannot be opened. Cursor 0
// comes back to where it was.
int StoFillStaffGaps(ScoreStore* store, bool fromSectionStart, const std::function<void(int vertical)>& layOut);

}  // namespace qv
