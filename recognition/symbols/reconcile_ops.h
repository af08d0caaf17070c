#pragma once

// The stem recognisers' side of the engine's mask and reconciliation
// stages: what a stem slot recognised is painted out of the page, the heads
// left on the masked page get the accidentals the note pass missed, stems
// the note pass missed are found on the masked page and confirmed on the
// untouched one, a key signature that is a chord's accidental goes, and a
// rest right after a chord takes back the dots the chord read in it.

#include <utility>
#include <vector>

#include "recognition/engine/reconcile_stage.h"
#include "recognition/symbols/stem_finder.h"

namespace qv::rec {

// The stem settlement with the note recognisers' settling of two
// overlapping slots: one accidental read for the heads of both belongs to
// one of them.
class CRecNoteSettlement : public CRecStemSettlement {
 public:
  void SettleOverlapNotes(StemSlot& a, StemSlot& b, const StaveParams& p) override;
};

class CRecReconcileOps : public IReconcileOps {
 public:
  // The job's engine, the page the stages work on and where each stave's
  // music starts (strokes left of it are clefs and keys).
  void Bind(CLocalizer& engine, PageAnalysis& page, std::vector<int> musicStart);

  void RunSegmentation(StaveCandidateSet& set) override;
  bool ConfirmCandidate(StemSlot& candidate, int stave) override;
  std::pair<int, int> TestKey(StemSlot& slot, const RecRect& key) override;
  void TakeRest(StemSlot& slot, const LocItem& rest) override;
  int TestLedgerLines(const RecRect& r, int ledgers, const StaveParams& p) override;
  void PaintStemSlot(StemSlot& slot, CLocPixelMask& mask, int pass) override;
  int CheckNoteHeads(StemSlot& slot) override;
  void SettleNotes(StemSlot& a, StemSlot& b) override;
  IStemSettlement& Settlement() override { return m_settle; }

  // The stroke a candidate of `stave` was found on; false when none lies
  // within its extent.
  bool CandidateStroke(int stave, const RecRect& extent, RecRect& stroke) const;

 private:
  CRecNoteSettlement m_settle;
  int StaveOf(const StemSlot& slot) const;
  void PaintBeamsRightOf(const StemSlot& slot, int stave, CLocPixelMask& mask);
  // A slot built on the page in hand from a stroke: beams measured, heads
  // searched, chord completed. The notes found.
  int BuildSlot(int stave, const RecRect& stroke, StemSlot& out) const;
  // The beam the slot's end segment belongs to, attached as the note pass
  // attaches it among the stave's stems beside it; false when none holds.
  bool AttachBeam(int stave, StemSlot& slot) const;
  // True when r meets the stem or a head of one of the stave's slots.
  bool MeetsKnownSlot(int stave, const RecRect& stroke, const StemSlot* heads) const;

  CLocalizer* m_engine = nullptr;
  PageAnalysis* m_page = nullptr;
  std::vector<int> m_musicStart;
  CLocStemFinder m_finder;
  // The stave's line mass, measured once per page: each chord checked
  // measured it again across the whole stave.
  int LineMass(int stave) const;

  // Per stave, the strokes whose heads became candidates.
  std::vector<std::vector<RecRect>> m_strokes;
  static constexpr int kLineMassUnknown = -1;
  mutable std::vector<int> m_lineMass;
};

}  // namespace qv::rec
