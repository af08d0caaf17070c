#pragma once

// The reconciliation stage of the engine, after the mask stage: note
// segments the segmentation finds on the masked page become stem
// candidates, confirmed on the untouched page; then the notes and key
// signatures are matched with the stems beside them (a rest right after a
// chord takes the dots read in it off the chord), and the marks stems
// claim are released where another object explains them or a nearer stem
// holds the same mark.

#include <array>
#include <functional>
#include <utility>
#include <vector>

#include "recognition/engine/localizer.h"
#include "recognition/engine/stem_stages.h"

namespace qv::rec {

class PageAnalysis;

// Claims of a stem slot: claim k is rectangle k with flag bit 1 << k.
constexpr int ClaimBit(int k) { return 1 << k; }

// One note of a segment: its step (128 the bottom line) and head rectangle.
struct SegmentNote {
  int step = 0;
  RecRect head;
};

// What the segmentation hands over for every segment it finds.
struct SegmentRecord {
  RecRect box;
  std::vector<SegmentNote> notes;
};

// One growable list of candidate stems per stave of the engine they are
// checked against.
class StaveCandidateSet {
 public:
  StaveCandidateSet(CLocalizer& engine, int staves)
      : m_engine(engine), m_lists(static_cast<std::size_t>(std::max(staves, 0))) {}
  CLocalizer& Engine() const { return m_engine; }
  int StaveCount() const { return static_cast<int>(m_lists.size()); }
  std::vector<StemSlot>& Candidates(int stave) { return m_lists.at(static_cast<std::size_t>(stave)); }

 private:
  CLocalizer& m_engine;
  std::vector<std::vector<StemSlot>> m_lists;
};

// The symbol recognisers' operations the stage calls. The defaults find and
// confirm nothing, so without recognisers the stage only reconciles what
// the engine's lists hold.
class IReconcileOps {
 public:
  virtual ~IReconcileOps() = default;
  // Runs the segmentation over the masked page; each segment goes to
  // RecCheckCandidateNotes(set, stave, segment).
  virtual void RunSegmentation(StaveCandidateSet& /*set*/) {}
  // The note-head tests on the untouched page: true keeps the candidate.
  virtual bool ConfirmCandidate(StemSlot& /*candidate*/, int /*stave*/) { return false; }
  // The stem tests and note settlement of overlapping slots (the stem
  // pipeline's own by default).
  virtual IStemSettlement& Settlement();
  // An eighth or sixteenth rest just right of the slot's notes: the dots
  // the slot read inside it are the rest's.
  virtual void TakeRest(StemSlot& /*slot*/, const LocItem& /*rest*/) {}
  // The key test of a slot against a key signature's rectangle: (result,
  // flag); both nonzero means the accidentals belong to the stem.
  virtual std::pair<int, int> TestKey(StemSlot& /*slot*/, const RecRect& /*key*/) { return {0, 0}; }
  // The ledger-line test over a search rectangle, for RecTestNoteHeadAt.
  virtual int TestLedgerLines(const RecRect& /*r*/, int /*ledgers*/, const StaveParams& /*p*/) { return 0; }
  // Mask stage: paints what a slot recognised out of the page. Pass 0,
  // before the lists paint theirs: its stem, heads, flags and accidentals;
  // pass 1, after the note checks: the accidentals those checks found.
  virtual void PaintStemSlot(StemSlot& /*slot*/, CLocPixelMask& /*mask*/, int /*pass*/) {}
  // Mask stage: counts the slot's note kinds and checks its heads on the
  // masked page; the number of heads the check found.
  virtual int CheckNoteHeads(StemSlot& /*slot*/) { return 0; }
  // Mask stage: settles the notes of two slots whose extent boxes meet.
  virtual void SettleNotes(StemSlot& /*a*/, StemSlot& /*b*/) {}
};

// Adds the segment's notes to the candidate of `stave` within twice the
// segment's width of its middle, or to a new candidate; false when the
// segment has no notes or the stave has no list.
bool RecCheckCandidateNotes(StaveCandidateSet& set, int stave, const SegmentRecord& segment, IReconcileOps& ops);

// Of two notes of a candidate whose steps differ by one and whose tops lie
// within a quarter of the first one's height, the one on the odd step stays.
void RecMergeNeighbourNotes(StemSlot& candidate);

// For each slot and each later one whose extent box reaches within the
// stave's height of it, `settle` runs when the boxes meet (a failing pair
// is skipped).
void RecForEachOverlap(CLocalizer& engine, int stave, const std::function<void(StemSlot&, StemSlot&)>& settle);

// The mask stage: every recognised object painted out of the page (the
// staff lines redrawn), the untouched page kept, the note heads checked
// and the notes of overlapping slots settled on the masked page; the run
// images follow the page.
void RecRunMaskStage(CLocalizer& engine, RecPageOptions& options, PageAnalysis& page, IReconcileOps& ops);

// The steps of the stage, in order; each works on the job's engine.
void RecConfirmCandidates(PageAnalysis& page, StaveCandidateSet& set, IReconcileOps& ops);
void RecMatchRestsToStems(CLocalizer& engine, IReconcileOps& ops);
void RecMatchKeysToStems(CLocalizer& engine, IReconcileOps& ops);
void RecReleaseExplainedClaims(CLocalizer& engine);
void RecReleaseCrossStaveClaims(CLocalizer& engine);
// A mark whose claim a slot gave up (another object or a nearer stem
// explains it) is not written with the slot's chord.
void RecKeepClaimedMarks(CLocalizer& engine);

// The whole stage.
void RecRunReconcileStage(CLocalizer& engine, PageAnalysis& page, IReconcileOps& ops);

}  // namespace qv::rec
