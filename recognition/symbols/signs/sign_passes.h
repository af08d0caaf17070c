#pragma once

// The sign recognisers in the symbol stage: clefs, keys and time signatures
// at the stave starts and after barlines, the rests and stemless (whole)
// notes in the staves, the hairpins below them, the ties and slurs
// around them, the endings over the systems and chord diagrams over their
// first staves. They wrap the note passes, so either set
// can be built and tested alone.

#include <utility>
#include <vector>

#include "recognition/engine/localizer.h"
#include "recognition/engine/symbol_passes.h"
#include "recognition/symbols/signs/curve_analyser.h"
#include "recognition/symbols/signs/curves.h"
#include "recognition/symbols/signs/endings.h"
#include "recognition/symbols/signs/fretboards.h"
#include "recognition/symbols/signs/hairpins.h"
#include "recognition/symbols/signs/ledger_grid.h"
#include "recognition/symbols/signs/tuplets.h"

namespace qv::rec {

class CRecSignPasses : public ISymbolPasses {
 public:
  explicit CRecSignPasses(ISymbolPasses& inner) : m_inner(inner) {}

  int FindStartClef(SymbolContext& ctx, int stave, RecRect& r) override;
  int FindStartKey(SymbolContext& ctx, int stave, int clef, std::array<RecRect, kStartRects>& rects) override;
  void FindTimeSignatures(SymbolContext& ctx, int column) override;
  int SetupMeasureZones(SymbolContext& ctx, int stave, int measure, ZoneRecord& z) override;
  // Small clefs between a and b go to the clef list; the last one found
  // is in force from there on.
  int FindClefChange(SymbolContext& ctx, int stave, int column, int a, int b) override;
  int FindKeyChange(SymbolContext& ctx, int stave, int column, int a, int b) override;
  void SetupStaveZones(SymbolContext& ctx, int stave, ZoneRecord& z) override;
  void FindStaveMarks(SymbolContext& ctx, int stave, ZoneRecord& z) override;
  // The measure's runs in list 0: merged in x order and refined into
  // candidate boxes {x, width, height, middle y}.
  void RecordMeasure(SymbolContext& ctx, int stave, const ZoneRecord& z) override;
  void SegmentPage(SymbolContext& ctx) override;
  int PrepareFromMeasure(SymbolContext& ctx, int stave, const ZoneRecord& z) override {
    return m_inner.PrepareFromMeasure(ctx, stave, z);
  }
  void ScanFirstStaveMeasures(SymbolContext& ctx, int stave, int measure, const ZoneRecord& z) override;
  // The stave's stems less those of its clef changes (the treble clef's
  // stroke and ball read as a stem and a head).
  void RunNotePass(SymbolContext& ctx, int stave) override;
  void CollectStems(SymbolContext& ctx) override { m_inner.CollectStems(ctx); }
  void RunStemPipeline(SymbolContext& ctx) override;
  void RunMaskStage(SymbolContext& ctx) override { m_inner.RunMaskStage(ctx); }
  void RunReconcileStage(SymbolContext& ctx) override { m_inner.RunReconcileStage(ctx); }
  IReconcileOps& ReconcileOps() override { return m_inner.ReconcileOps(); }
  void RunCurveStage(SymbolContext& ctx) override;
  void AnalyseCurves(SymbolContext& ctx) override { m_inner.AnalyseCurves(ctx); }
  std::span<const RecGraceGroup> GraceGroups() const override { return m_inner.GraceGroups(); }
  void WriteObjects(SymbolContext& ctx) override;

 private:
  ISymbolPasses& m_inner;
  CLocCurveAnalyser m_curves;
  // The page before the symbols are painted out, for the brackets.
  PageAnalysis m_printed;
  std::vector<Fretboard> m_fretboards;
  // Stemless chords found by the segmentation, with their staves.
  std::vector<std::pair<int, StemSlot>> m_wholeChords;
  // Whether the page's beams join stems of two staves (from the curve stage).
  bool m_crossBeams = false;
};

}  // namespace qv::rec
