#pragma once

// Passes that mend slurs: slurs drawn through beams, and slurs at a page
// turn that are the halves of ties.

#include <cstdint>
#include <span>

#include "recognition/finish/score_pass.h"

namespace qv::rec {

// Slurs above their notes that cut through a beam are lifted clear of it.
class CSlurBeamPass : public CScorePass {
 public:
  using CScorePass::CScorePass;

 protected:
  int ProcessStaff() override;
};

// A slur over the one chord at the end of the last system of a page, or
// ending at the first chord of a system that opens a page, is the half of a
// tie broken by the page turn: it becomes ties or goes.
class CPageTurnSlurPass : public CEditingPass {
 public:
  using CEditingPass::CEditingPass;

 protected:
  int ProcessStaff() override;

 private:
  // Ties the note at the point (page units) on the side; its stem, -1 when
  // no note was tied.
  int TieNoteAt(int x, int y, int side);
  bool TieNote(int note, int side);
  int TieOtherNotes(int stem);
};

// The curve direction of a slur or tie record: 0 above its notes, 1 below.
int CurveDirection(std::span<const std::uint8_t> curve);

}  // namespace qv::rec
