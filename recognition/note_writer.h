#pragma once

// Writing the chords the stem and note passes recognised into the score: one
// stem in a vertical per stem slot, one note per recognised head, with the
// slot's value, direction, marks and accidentals.

#include <cstdint>

#include "recognition/localizer.h"
#include "score/store/geometry.h"

namespace qv {
struct ScoreStore;
}

namespace qv::rec {

// Fields of the mark word: two bits per mark kind, 1 above the chord, 2
// below, 3 both (bowing: 1 up bow, 2 down bow).
namespace mark_field {
inline constexpr int kBowing = 0, kFermata = 2, kAccent = 4, kSoftAccent = 6, kTenuto = 8, kStaccato = 10;
}  // namespace mark_field

// Stem record bytes the marks and the opposite-beam flag land in.
namespace stem_marks {
inline constexpr std::size_t kArticulations = 21, kOrnaments = 25, kBeamFlags = 29;
inline constexpr std::uint8_t kOppositeEnd = 8;
}  // namespace stem_marks

// Note record bytes the writer completes.
namespace note_marks {
inline constexpr std::size_t kAccidental = 12, kAccidentalDistance = 16;
}  // namespace note_marks

// Value codes: whole, half, quarter; each flag or beam line adds one.
inline constexpr int kValueWhole = 2, kValueHalf = 3, kValueQuarter = 4;

// y of a staff step on a staff spanning top..bottom (step 128 its bottom
// line, 136 its top).
int RecStepToY(int step, int top, int bottom);

// The beam lines leaving the stem end e (0 upper, 1 lower).
int RecBeamLinesAtEnd(const StemSlot& s, int e);
// The value code the slot is written with: stemless hollow a whole, hollow
// a half, else a quarter plus its flags, or the beam lines at the end away
// from its heads.
int RecStemValueCode(const StemSlot& s);

// The two mark bytes a mark word gives: [0] for byte 21, [1] for byte 25.
void RecMarkBytes(int markWord, std::uint8_t& articulations, std::uint8_t& ornaments);

// Completes the note record the cursor stands on (tag checked).
void RecFillNoteRecord(ScoreStore* store, int cursor, int crossStaff, int stemCentreX, const NoteRecord& n);
// Completes the stem record and its vertical the cursor stands on (tags
// checked): the box, the position value, the marks and the opposite flag.
void RecFillStemRecord(ScoreStore* store, int cursor, const StemSlot& s, const qv::Rect16& box, int position,
                       bool oppositeEnd);

// Writes one slot as a chord of the open staff (cursor 0 of the store).
// The notes written; the slot is marked written once the store took it.
int RecWriteStemSlot(ScoreStore* store, StemSlot& s, const StaveParams& params, int staveOffset);

// Every stave's slots with heads not yet written; the chords written.
int RecWriteRecognisedNotes(ScoreStore* store);

}  // namespace qv::rec
