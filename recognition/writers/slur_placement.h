#pragma once

// Which class of stems each slur of the score follows: the class whose stems
// under the slur end nearest to the slur's chord, stored in both records of
// the slur.

namespace qv {
struct ScoreStore;
}

namespace qv::rec {

inline constexpr int kNoStemClass = 65535;

// Null: the active score's current store. The cursor is kept.
void RecPlaceSlursByStems(ScoreStore* store);

}  // namespace qv::rec
