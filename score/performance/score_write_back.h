#pragma once

// Velocities edited on the MIDI side of a score's performance go back into
// the score's note records.

#include "score/performance/score_performance.h"

namespace qv::midi {
class CMidTrack;
}

namespace qv::playback {

// Each note-on of the track that names a score note and sounds other than
// the performance played it moves the note's written velocity by the
// difference (kept within 1..127) and becomes the note's played velocity.
// Only the first note-on of a place counts (an ornament's notes share their
// note's place). The performance's notes take the new velocities, so the
// same edit is never written twice. Answers the number of notes written;
// uses cursor 3 and gives it back where it was.
int PlayWriteTrackVelocitiesToScore(ScoreStore* store, ScorePerformance& performance, const midi::CMidTrack& track);

// The notes of the performance whose records ask to be heard once, each
// note record's first performed note (in `notes` order), and their marks
// cleared in the store: they sound once. Uses cursor 3 and gives it back.
std::vector<PerformedNote> PlayTakeAuditionNotes(ScoreStore* store, const ScorePerformance& performance);

}  // namespace qv::playback
