#pragma once

// Writing the chords the stem and note passes recognised into the score: one
// stem in a vertical per stem slot, one note per recognised head, with the
// slot's value, direction, marks and accidentals.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "recognition/engine/beam_groups.h"
#include "recognition/engine/chord_codes.h"
#include "recognition/engine/localizer.h"
#include "recognition/writers/beam_record.h"
#include "score/store/geometry.h"

namespace qv {
struct ScoreStore;
}

namespace qv::rec {

// The opposite-beam flag: the stem is flipped, its beam at the other end.
inline constexpr std::size_t kStemBeamFlagsByte = stem_field::kFlipped;
inline constexpr std::uint8_t kStemOppositeEnd = stem_field::kFlippedBit;

// Completes the note record the cursor stands on (tag checked).
void RecFillNoteRecord(ScoreStore* store, int cursor, int crossStaff, int stemCentreX, const NoteRecord& n);
// Completes the stem record and its vertical the cursor stands on (tags
// checked): the box, the position value, the marks and the opposite flag.
// `playback`: the staccato, tenuto, fermata and accent playback values the
// chord takes (left as the store made them when empty).
void RecFillStemRecord(ScoreStore* store, int cursor, const StemSlot& s, const qv::Rect16& box, int position,
                       bool oppositeEnd, std::span<const std::uint8_t> playback = {});
// How a stem of a beam group is written: the beam lines leaving it towards
// the group's stems before and after it.
struct RecStemBeam {
  bool beamed = false;
  int leftLines = 0, rightLines = 0;
  // The beam meets this stem at the other end than the group's main end.
  bool oppositeEnd = false;
  // The stem end (0 upper, 1 lower) the beam meets; -1 unknown.
  int end = -1;
  // The group's first stem: its beam record is made with the printed line.
  std::optional<RecBeamLine> pageLine;
};

// Writes one slot as a chord of the open staff (cursor 0 of the store).
// The notes written; the slot is marked written once the store took it.
int RecWriteStemSlot(ScoreStore* store, StemSlot& s, const StaveParams& params, int staveOffset,
                     const RecStemBeam& beam = {}, std::span<const std::uint8_t> playback = {});

// The beam codes of a stave's slots, by slot: the stems of each beam group
// (eighths and shorter whose beams join) are beamed, all others not.
std::vector<RecStemBeam> RecStaveStemBeams(const StaveRecord& r);

// The beam groups across two staves of a system, each written into its main
// stave (the other stave's chords marked as drawn on the staff above or
// below); the chords written.
int RecWriteCrossStaveGroups(CLocalizer& engine, ScoreStore* store);

// Every stave's slots with heads not yet written, the stems of beam groups
// written beamed (the groups across staves first); the chords written.
int RecWriteRecognisedNotes(CLocalizer& engine, ScoreStore* store);

}  // namespace qv::rec
