#pragma once

// Measures: their numbers, the attributes of a staff, and the barlines that
// go into every staff of a system.

#include <cstdint>

#include "score/store/geometry.h"
#include "score/store/store_types.h"

namespace qv {

// Barline kinds 129 plain .. 140 double repeat. Points are page coordinates;
// results are offsets or -1.
// Renumbers the measures of a section from its barlines and tells the
// measure follower which numbers changed.
int StoRenumberMeasures(ScoreStore* store, int section);
// The same without telling the follower: for undo and redo, which bring the
// followed data back themselves.
int StoRenumberMeasuresUnfollowed(ScoreStore* store, int section);
int StoRefreshStaffAttributes(ScoreStore* store, int cursor);
// Re-renders the staves that draw notes in the staff of the section staff
// position, in the systems from (fromPage, fromSystem) up to, not including,
// (toPage, toSystem). The cursor's position is kept.
int StoRerenderCrossStaffNeighbours(ScoreStore* store, int cursor, int fromSystem, int fromPage, int toSystem,
                                    int toPage, int staffPosition);
int StoInsertSystemBarline(ScoreStore* store, Point16 pagePoint, int kind);
int StoSetSystemBarlineKind(ScoreStore* store, Point16 pagePoint, int kind);
int StoDeleteSystemBarline(ScoreStore* store, Point16 pagePoint);
int StoNormalizeSystemBarlines(ScoreStore* store, int mode);
int StoNormalizeBarlinesInRange(ScoreStore* store, int level, int mode);

}  // namespace qv
