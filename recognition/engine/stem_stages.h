#pragma once

// Engine stages that settle the stems of a page: stems in the gap between
// two staves are offered to the neighbouring stave, empty stems go, the
// stems' kind is decided by vote, and a stem that stands in two staves is
// kept by one of them. Slots of a stave run right to left.

#include "recognition/engine/localizer.h"

namespace qv::rec {

// Top and bottom staff line of a stave at x.
int RecStaveTopAt(const StaveParams& p, int x);
int RecStaveBottomAt(const StaveParams& p, int x);

// Copies the slot into the other stave at its place in the right-to-left
// order and flags both copies; throws NoEmptyStem when that stave is full.
void RecHandOverStem(CLocalizer& engine, int fromStave, int slot, int toStave);

// The answer of a test between two stems: whether it decided, and if so
// whether the first slot goes.
struct StemDecision {
  bool decided = false;
  bool removeFirst = false;
};

// The stem recognisers' part of the cross-stave step: the winner takes the
// loser's notes before the loser goes (direction 0: the upper slot takes
// them, 1: the lower). The defaults settle nothing and decide nothing.
class IStemSettlement {
 public:
  virtual ~IStemSettlement() = default;
  virtual void SettleNotes(StemSlot& /*winner*/, StemSlot& /*loser*/, int /*direction*/) {}
  // Second phase: slot a of the lower stave against slot b of the upper.
  virtual StemDecision CrossStaveTest(StemSlot& /*a*/, StemSlot& /*b*/, const StaveParams& /*upper*/,
                                      const StaveParams& /*lower*/) {
    return {};
  }
  // Test 0..kStemOverlapTests-1 of two slots of one stave whose extent
  // boxes meet, asked in order until one decides which goes.
  virtual StemDecision OverlapTest(int /*test*/, StemSlot& /*a*/, StemSlot& /*b*/, const StaveParams& /*p*/) {
    return {};
  }
  // Two overlapping slots of one stave that no test parted settle their notes.
  virtual void SettleOverlapNotes(StemSlot& /*a*/, StemSlot& /*b*/, const StaveParams& /*p*/) {}
  // Last step of the pipeline: true removes the slot.
  virtual bool FinalStemTest(const StemSlot& /*slot*/) { return false; }
};

inline constexpr int kStemOverlapTests = 3;

// The settlement the pipeline runs with.
class CRecStemSettlement : public IStemSettlement {
 public:
  void SettleNotes(StemSlot& winner, StemSlot& loser, int direction) override;
  // Decides when the two slots are one stroke (their stems overlap in x
  // and meet), by the first phase's comparison.
  StemDecision CrossStaveTest(StemSlot& a, StemSlot& b, const StaveParams& upper, const StaveParams& lower) override;
  // Test 0: one stroke read twice (the stems meet), the slot with more
  // heads keeps it and takes the other's; test 1: a slot without heads
  // against one with heads goes.
  StemDecision OverlapTest(int test, StemSlot& a, StemSlot& b, const StaveParams& p) override;
  // A slot left without notes goes.
  bool FinalStemTest(const StemSlot& slot) override;
};

// Moves the loser's notes the winner lacks (no head of the winner meets
// theirs) to the winner, counted on the stave they stand in: the notes of
// the winner's own stave lose their cross-staff mark, the others get it.
// Direction 0: the winner is in the upper stave. The notes moved.
int RecSettleSlotNotes(StemSlot& winner, StemSlot& loser, int direction);

// Gap assignment: stems standing in the gap between staves are handed over.
void RecAssignGapStems(CLocalizer& engine);
void RecRemoveEmptyStems(CLocalizer& engine);
void RecVoteStemKind(CLocalizer& engine);
// Which of two copies of a stem is kept: true when the lower stave's slot a
// wins over the upper stave's slot b. B: the upper stave's bottom line, T:
// the lower stave's top line, h: the lower stave's height.
bool RecLowerStemWins(StemSlot& a, StemSlot& b, int B, int T, int h);
// Both phases of the cross-stave step over every pair of neighbours.
void RecResolveCrossStaveStems(CLocalizer& engine, IStemSettlement& settle);
// Overlapping slots of one stave: their claims 8 and 9 on the other's heads
// dropped, the overlap tests decide which goes, or their notes settle.
void RecResolveStemOverlaps(CLocalizer& engine, int stave, IStemSettlement& settle);
// Slots the final stem test rejects go.
void RecRemoveRejectedStems(CLocalizer& engine, IStemSettlement& settle);

}  // namespace qv::rec
