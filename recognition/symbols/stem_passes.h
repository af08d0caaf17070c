#pragma once

// The stem recognisers in the symbol stage: per stave, the stem strokes are
// found, loaded into the stave's stem table with their beam ends measured,
// and each stem's note heads searched.

#include <span>
#include <vector>

#include "recognition/engine/beam_groups.h"
#include "recognition/engine/grace_groups.h"
#include "recognition/engine/localizer.h"
#include "recognition/engine/symbol_passes.h"
#include "recognition/symbols/reconcile_ops.h"
#include "recognition/symbols/stem_finder.h"

namespace qv::rec {

// The three regions scanned for stems: the band above the stave (up to
// halfway to the stave above, or a stave height), the stave, the band below.
std::array<RecRect, 3> RecStemRegions(const PageAnalysis& page, int stave);

// The stave's strokes that can be stems into the finder (its list
// emptied first when it held another stave's); false for a stave without
// lines.
bool RecFindStaveStrokes(CLocalizer& engine, const PageAnalysis& page, int stave, CLocStemFinder& finder,
                         int musicStart = 0);
// Finds the stave's stems into the engine's stave record and searches their
// heads; an engine error on one stem skips that stem. Strokes left of
// musicStart (the clef's, the key's) are no stems.
void RecFindStaveStems(CLocalizer& engine, const PageAnalysis& page, int stave, CLocStemFinder& finder,
                       int musicStart = 0);
// A stroke of this stave's strokes whose upper end lies in the upper half
// of the gap above, its lower end in the lower half, and on which this
// stave's lines find no head: a stem falling from a head a ledger line or
// two under the stave above, nearer this stave by its length. Searched on
// the stave above's lines, a stem whose heads all lie in the gap's upper
// half goes to that stave. The stems moved.
int RecTakeStemsOfStaveAbove(CLocalizer& engine, const PageAnalysis& page, int stave);
// On each beam between the two staves (`groups`, RecCrossStaveBeamGroups),
// the stems meeting it at the other end than most of its stems count its
// lines beyond their end.
void RecAlignStemEnds(const PageAnalysis& page, StaveRecord& upper, StaveRecord& lower,
                      std::span<const RecCrossBeamGroup> groups);

// The beam-line thickness of a page's staves pooled: when every stave's
// height lies within a sixth of the first's (both ways), the rounded mean
// of the estimates holding two samples or more becomes every stave's, with
// one sample. 1 when pooled.
int RecPoolBeamThickness(std::span<StaveParams* const> staves);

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
  // The mask and reconciliation stages over the stem recognisers' side.
  void RunMaskStage(SymbolContext& ctx) override;
  // Reconciliation, then the grace notes on the masked page.
  void RunReconcileStage(SymbolContext& ctx) override;
  // On the page as printed: the grace notes the mask cut into (an
  // accidental's claim on a stem or flag painted out, a chord made of
  // them), and the accidentals in front of every grace note.
  void AnalyseCurves(SymbolContext& ctx) override;
  std::span<const RecGraceGroup> GraceGroups() const override { return m_graces; }
  // The engine's findings, then the grace notes.
  void WriteObjects(SymbolContext& ctx) override;
  IReconcileOps& ReconcileOps() override { return m_reconcile; }
  IStemSettlement& StemSettlement() override { return m_reconcile.Settlement(); }

 private:
  CLocStemFinder m_finder;
  CRecReconcileOps m_reconcile;
  std::vector<RecGraceGroup> m_graces;
  RunImage m_maskedRows;  // the masked page's rows, for the page as printed
};

}  // namespace qv::rec
