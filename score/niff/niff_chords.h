#pragma once

// Chords, rests and what a NIFF file attaches to them (beams, flags, dots,
// accidentals, articulations, ornaments, tremolo strokes, glissandi, slurs
// between chords of the staff, tuplets, arpeggios, trills; ties for the
// editor) on one
// imported staff. Cursor 0 of the store is open at the matching score staff.
// Notes are placed graphically: the store's inserter derives their pitch
// from the point. Grace chords come in a second walk of the staff.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "score/niff/niff_reader.h"
#include "score/store/geometry.h"
#include "score/store/store_types.h"

namespace qv::niff {

// Tag ids of the staff objects.
constexpr std::uint8_t kTagGrace = 14;
constexpr std::uint8_t kTagSide = 22;
constexpr std::uint8_t kTagFlags = 27;
constexpr std::uint8_t kTagRestMeasures = 35;
constexpr std::uint8_t kTagVoice = 47;
// The pieces of a slur: the id joining them, the start piece's mark and the
// direction (1 down).
constexpr std::uint8_t kTagId = 18;
constexpr std::uint8_t kTagLinkStart = 28;
constexpr std::uint8_t kTagDirection = 44;
// The curve point of a slur's end piece (incoming) and of its start piece
// (outgoing), each from the piece's placement (tag 1, from its anchor).
constexpr std::uint8_t kTagCurveIn = 5;
constexpr std::uint8_t kTagCurveOut = 6;

// Duration code of a NIFF note shape with `extra` beams or flags (1 breve ..
// 9), and the accidental bits of a note for an accidental shape.
int NiffNoteCode(int shape, int extra);
int NiffAccidentalBits(int shape);
// The score voice of a tag 47 value: its remainder by 4 (negative stays).
int NiffVoice(int value);

// A tie read at a note, made by the editor once every page exists: its note
// may be tied to one on the next system or page. The note is found again by
// its chord's place among the staff's chords (grace groups counted apart)
// and its staff step, which later insertions do not change.
struct NiffPendingTie {
  int page = 0, system = 0, staff = 0;  // indexes within the page and system
  bool grace = false;
  int chord = 0, step = 0;
  int direction = 0;  // -1 above, 1 below, 0 the note's side decides
  bool invisible = false;
};

// How the file shapes a slur, for the editor once the chords are laid out;
// the slur is found again on its staff by the link id of its records.
// Points are staff-relative: `ends` holds the start and end placements,
// `controls` the outgoing and incoming curve points, each pair only when
// the file gives both.
struct NiffSlurShape {
  int page = 0, system = 0, staff = 0;
  std::uint16_t link = 0;
  int direction = 1;  // -1 above, 1 below
  std::optional<Rect16> ends, controls;
};

struct NiffChordCounts {
  int chords = 0, rests = 0, notes = 0, refused = 0;
  int slurs = 0;    // written; a slur whose other piece is on another staff is dropped
  int tuplets = 0;  // tuplet records written
  int arpeggios = 0;
  int trills = 0;
  std::vector<NiffPendingTie> ties;
  std::vector<NiffSlurShape> slurShapes;  // one per slur written
};

// What imported chords take from the document: the playback values an
// articulation puts on its stem (staccato, tenuto, fermata, accent), the
// document settings' factory values unless the caller gives its own.
struct NiffChordSettings {
  std::array<std::uint8_t, 4> articulationPlayback{72, 25, 50, 25};
};

// Converts the chords and rests of a NIFF staff; `counts` sums what was
// written and what the store refused.
void NiffConvertStaffChords(const NiffReader& reader, ScoreStore* store, std::size_t staff, NiffChordCounts* counts,
                            const NiffChordSettings& settings = {});

}  // namespace qv::niff
