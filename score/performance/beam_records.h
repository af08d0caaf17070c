#pragma once

// The beam records of a converted staff brought in line with the groups the
// conversion formed: a group's first stem carries a "beam" record, each
// later one a "bea~" with the group's id, its size and its place, a stem
// outside every group none.

#include <span>
#include <vector>

#include "score/performance/score_performance.h"
#include "score/store/store_types.h"

namespace qv::playback {

// Works on the staff open in `cursor`; `stems` are its converted stems.
// A stem whose joints byte is set (its beams run on over a barline) keeps
// its records, and so does every stem of its group. Records are inserted
// right after their stem and removed whole; nothing changes when the staff
// block cannot hold the new records. Answers how many stems changed;
// `chords` gets the offsets of their chord records, and the offsets it
// held already are moved with the records: all name records after the
// change.
int PlayMatchBeamRecords(ScoreStore* store, int cursor, std::span<const BeamRecordWrite* const> stems,
                         std::vector<int>* chords);

}  // namespace qv::playback
