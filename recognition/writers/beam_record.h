#pragma once

// The beam record of a recognised beam group: made at the group's first
// stem as it is written, and given the line the beam has on the page, so
// the group's layout starts from the printed beam rather than its own.

#include <cstdint>
#include <span>

#include "recognition/engine/stem_records.h"
#include "score/store/geometry.h"
#include "score/store/records/beam.h"

namespace qv {
struct ScoreStore;
}

namespace qv::rec {

inline constexpr std::uint8_t kBeamFromPage = beam_field::kFromPage;

// A beam's outer edge on the page (pixels): from (x1, y1) to (x2, y2), its
// line lying from y to y + thickness (negative: above the edge, a beam at
// the stems' lower ends).
struct RecBeamLine {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int thickness = 0;
};

// One stem a beam meets: its box and the beam's attachment at that end.
struct RecBeamStem {
  RecRect box;
  const BeamAttachment* at = nullptr;
};

// The beam's outer edge through its first and last stems' centres (one stem
// gives its own slope), from the first stem's left edge to the last one's
// right edge. False when no stem carries the beam.
bool RecGroupBeamLine(std::span<const RecBeamStem> stems, RecBeamLine& line);

// Puts a "beam" record (a group of its own, as an entered stem gets) after
// the stem at `stemOffset` of the cursor's open staff when none follows it.
// The offset of the beam record, -1 when there is none.
int RecStartBeamRecord(ScoreStore* store, int cursor, int stemOffset);

// Completes the "beam" record that follows the stem (tuplet records stepped
// over): the slope bits and kBeamFromPage in byte 19, the box from the
// line's end points and the end heights, staff-relative (`staff` the open
// staff's box, `dy` the staff-line correction at the stem). The group id is
// left as the store gave it. False when no "beam" record follows the stem.
bool RecFillBeamRecord(ScoreStore* store, int cursor, int stemOffset, const RecBeamLine& line, const qv::Rect16& staff,
                       int dy);

}  // namespace qv::rec
