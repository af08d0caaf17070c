#pragma once

// Beam groups of a stave: the stems whose beams join. A stem's attachment
// at one end says a beam leaves it to the left or right; two stems beside
// one another join when the beam leaving the first to the right reaches the
// second, which has a beam leaving to the left at the same end, on the same
// line.

#include <functional>
#include <span>
#include <vector>

#include "recognition/engine/chord_codes.h"
#include "recognition/engine/localizer.h"

namespace qv::rec {

// The most stems one beam group holds.
inline constexpr int kMaxBeamStems = 32;

struct RecBeamGroup {
  int end = 0;             // 0 the stems' upper ends, 1 the lower
  std::vector<int> stems;  // slot indices, left to right; two or more
};

// The groups of the slots that `beamable` accepts. `tolerance` is how far
// (pixels) a beam may miss the next stem's end or its edge and still join.
// A stem joins one group at most (its upper end's first); a beam over more
// than kMaxBeamStems stems is split into groups of that many.
std::vector<RecBeamGroup> RecFindBeamGroups(std::span<const StemSlot> slots, int tolerance,
                                            const std::function<bool(const StemSlot&)>& beamable);

// The beam lines leaving the stem end e (0 upper, 1 lower).
int RecBeamLinesAtEnd(const StemSlot& s, int e);
// What the slot is written as when no beam group writes it: its value counts
// the beam lines at the end away from its heads in place of flags, so the
// chord plays its length.
ChordSummary RecStemSummary(const StemSlot& s);

// The beam groups of a stave's slots: eighths and shorter whose beams join.
std::vector<RecBeamGroup> RecStaveBeamGroups(const StaveRecord& r);

// A beam as the line its outer stems' ends lie on, from the first stem's
// left edge to the last stem's right edge.
struct RecBeamEnds {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
RecBeamEnds RecBeamGroupEnds(const StaveRecord& r, const RecBeamGroup& g);

// A beam between the two staves of a system: the upper stave's stems meet
// it at their lower ends, the lower stave's at their upper ends.
struct RecCrossBeamGroup {
  struct Entry {
    int stave = 0;  // 0 the upper stave, 1 the lower
    int slot = 0;
    int end = 0;  // the stem end the beam meets
  };
  std::vector<Entry> stems;  // left to right; both staves among them
  // The stave most of the stems belong to (on a tie the first stem's), which
  // the group is written into.
  int mainStave = 0;
  // 1 unless more stems meet the beam at their upper ends than at their
  // lower ends.
  int mainEnd = 1;
};

// The groups of eighths and shorter whose beams, attached across the two
// staves, join stems of both. A stem inside a group without a segment of its
// own there carries the beam on when, beamed by two lines or more on either
// side, it crosses the whole band (a head or flag beside it hid the beam).
std::vector<RecCrossBeamGroup> RecCrossStaveBeamGroups(const StaveRecord& upper, const StaveRecord& lower);
// The same of a beam between two staves.
RecBeamEnds RecCrossBeamGroupEnds(const StaveRecord& upper, const StaveRecord& lower, const RecCrossBeamGroup& g);

// The stave (0 upper, 1 lower) a group is written into. A stave's chords
// are timed one after another, so a chord drawn after the group in its
// measure plays after it only in the group's stave: the main stave, unless
// that has no chord of its own after the group before `measureEnd` (the x
// of the measure's barline) and the other stave has one there and none
// under the group.
int RecCrossGroupStave(const RecCrossBeamGroup& g, const StaveRecord& upper, const StaveRecord& lower, int measureEnd);

// The outer stems of a group count no more beam lines towards it than their
// neighbours count back: a steep beam between the staves, measured at an
// outer stem, can cross several rows of lines there. Nor do the stems inside
// it without a segment of their own, on either side. The lines changed.
int RecMatchOuterBeamLines(const RecCrossBeamGroup& g, StaveRecord& upper, StaveRecord& lower);

// A stem of either stave standing inside a beam between them (between its
// first and last stem) that meets the beam's band without a segment of its
// own there and is none of its stems: a quarter's stem ending short of the
// beam, which reached it only by the slack (not one crossing the band, as
// RecCrossStaveBeamGroups takes it). Its attachment at that end is
// cleared, so its value counts no beam lines there. `groups` are the two
// staves' groups (RecCrossStaveBeamGroups), which this leaves as they are.
// The stems cleared.
int RecReleaseStemsUnderCrossBeams(StaveRecord& upper, StaveRecord& lower, std::span<const RecCrossBeamGroup> groups);

}  // namespace qv::rec
