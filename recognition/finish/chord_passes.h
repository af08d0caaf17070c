#pragma once

// Passes that mend chords in themselves: chords without bounds and
// accidentals written on the wrong head of a unison.

#include "recognition/finish/score_pass.h"

namespace qv::rec {

// A chord whose voice or stem record has no box yet is laid out again; a
// staff end left inside the staff is moved past its right edge.
class CEmptyChordPass : public CEditingPass {
 public:
  using CEditingPass::CEditingPass;

 protected:
  int ProcessStaff() override;
};

// Of two opposite stems of one chord sharing a head position, the accidental
// belongs to the first head.
class CUnisonAccidentalPass : public CScorePass {
 public:
  using CScorePass::CScorePass;

 protected:
  int ProcessStaff() override;
};

}  // namespace qv::rec
