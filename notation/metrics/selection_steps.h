#pragma once

// Moving a whole-system selection through the score from the keyboard: to
// the next or previous system in score order (across pages and parts), or
// to the first or last one.

#include "score/objects/score_access.h"

namespace qv::notation {

// Steps of NotaStepSystemSelection besides a count of systems.
inline constexpr int kSelectFirstSystem = -32768, kSelectLastSystem = 32767;

// Clears the selection of cursor 0's part, opens in cursor 0 the system
// `step` systems away from its own (or the first or last of the score) with
// its staff 0, and marks that system whole. The system's number in score
// order; -1 when there is no such system, and then nothing changes.
int NotaStepSystemSelection(CScoreAccess& score, int step);

}  // namespace qv::notation
