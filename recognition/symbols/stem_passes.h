#pragma once

// The stem recognisers in the symbol stage: per stave, the stem strokes are
// found, loaded into the stave's stem table with their beam ends measured,
// and each stem's note heads searched.

#include "recognition/engine/localizer.h"
#include "recognition/engine/symbol_passes.h"
#include "recognition/symbols/stem_finder.h"

namespace qv::rec {

// The three regions scanned for stems: the band above the stave (up to
// halfway to the stave above, or a stave height), the stave, the band below.
std::array<RecRect, 3> RecStemRegions(const PageAnalysis& page, int stave);

// Finds the stave's stems into the engine's stave record and searches their
// heads; an engine error on one stem skips that stem. Strokes left of
// musicStart (the clef's, the key's) are no stems.
void RecFindStaveStems(CLocalizer& engine, const PageAnalysis& page, int stave, CLocStemFinder& finder,
                       int musicStart = 0);

// Notes of each stave's stems that stand in the neighbouring stave take
// that stave's sign and step.
void RecAssignCrossStaffChords(StaveRecord& upper, StaveRecord& lower);
// The dots of the stave's chords that another sign's box covers (clefs,
// keys, times, rests, barlines, other chords' accidentals) go.
void RecRemoveCoveredDots(const CLocalizer& engine, int stave, StaveRecord& r);

class CRecStemPasses : public ISymbolPasses {
 public:
  void RunNotePass(SymbolContext& ctx, int stave) override;
  // The engine's stem pipeline, then the pair checks and the finishing of
  // every stave's chords.
  void RunStemPipeline(SymbolContext& ctx) override;

 private:
  CLocStemFinder m_finder;
};

}  // namespace qv::rec
