#pragma once

// How a recognised chord is encoded in its score records: the value code,
// flags and beam code given to the note insertion, the staff step as a y,
// the marks as bits of the "stem" record and a note's fields in its "not~"
// record. Plain functions over record bytes, so the writer that walks the
// store stays thin.

#include <cstdint>
#include <span>

#include "recognition/engine/stem_records.h"
#include "score/store/records/note.h"
#include "score/store/records/stem.h"

namespace qv::rec {

struct ChordSummary {
  int whole = 0;      // a stemless hollow chord
  int filled = 1;     // 0: hollow heads
  int direction = 0;  // 1: the stem goes down from its notes
  int flagCount = 0;
  bool beamed = false;                          // written as part of a beam group
  int entryLeftLines = 0, entryRightLines = 0;  // beam lines at the group's end of the stem
};

// 2 whole, 3 half, 4 + lines or flags otherwise.
int RecChordValueCode(const ChordSummary& c);
int RecChordFlags(const ChordSummary& c);
int RecChordBeamCode(const ChordSummary& c);

// The y of a staff step on a staff whose top and bottom lines are given.
int RecStepToY(int step, int top, int bottom);

// The "stem" and "not~" fields the writer fills; the ornament byte is the
// one holding the fermata and the bowing marks.
inline constexpr int kStemRecordSize = static_cast<int>(stem_field::kSize);
inline constexpr int kNoteRecordSize = static_cast<int>(note_field::kSize);
inline constexpr int kStemArticulationByte = static_cast<int>(stem_field::kArticulations);
inline constexpr int kStemOrnamentByte = static_cast<int>(stem_field::kFermata);
inline constexpr int kNoteStepByte = static_cast<int>(note_field::kStep);
inline constexpr int kNoteCrossByte = static_cast<int>(note_field::kPlacement);
inline constexpr int kNoteAccidentalByte = static_cast<int>(note_field::kAccidental);
inline constexpr int kNoteAccidentalDistance = static_cast<int>(note_field::kAccidentalOffset);

// Mark word: six two-bit fields (bowing, fermata, accent, soft accent,
// tenuto, staccato), 1 above the chord, 2 below, 3 both; or-ed into the
// "stem" record, nothing cleared.
void RecApplyMarkWord(std::span<std::uint8_t> stem, int markWord);
// Where each field starts in the mark word.
namespace mark_shift {
inline constexpr int kBowing = 0, kFermata = 2, kAccent = 4, kSoftAccent = 6, kTenuto = 8, kStaccato = 10;
}  // namespace mark_shift
// The note's step, cross-staff mark and accidental into its "not~" record.
void RecFillNoteBytes(std::span<std::uint8_t> note, int crossSign, int stemCentreX, const NoteRecord& n);
// Heads on both sides of the stem: the stem centre's distance from the
// notes' left edge (16 bits); else 0.
int RecChordPositionValue(const RecRect& stem, const RecRect& notes);

}  // namespace qv::rec
