#pragma once

// Writing what the engine of a page collected into the score: its lists
// (stems, clefs, keys, times, rests), the recognised chords after
// the signs that give their pitches, and the marks; and the
// writers the symbol driver hands to the passes.

#include "recognition/engine/localizer.h"
#include "recognition/engine/symbol_passes.h"

namespace qv {
struct ScoreStore;
}

namespace qv::rec {

// The items written.
int RecWriteEngineObjects(CLocalizer& engine, ScoreStore* store, int cursor);

class CRecScoreWriters : public IRecWriters {
 public:
  int WriteEngineObjects(CLocalizer& engine, ScoreStore* store, int cursor) override;
  int WriteStemSlot(ScoreStore* store, StemSlot& slot, const StaveParams& params, int staveOffset,
                    std::span<const std::uint8_t> settings) override;
  int WriteGraceGroups(ScoreStore* store, std::span<const RecGraceGroup> groups) override;
};

}  // namespace qv::rec
