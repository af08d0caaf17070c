#pragma once

// The voices of two-voice measures fixed in their stems, so the score plays
// each voice as it was read.

#include "notation/metrics/measure_check.h"
#include "recognition/finish/score_pass.h"

namespace qv::rec {

// In a measure of two voices (told apart by their stems' directions, or a
// stemless note beside a stemmed one), each
// chord's stems and rests are fixed in the voice the measure's reading gives
// them, as the user's voice command fixes them. Left to their heights, a
// rest drawn low in the upper voice, clear of the note before it, or a note
// of one voice standing below the other's last, plays in a lane of its own
// and comes late. Only a measure whose reading holds together is fixed: a
// misread length left to the heights costs less than one locked in.
class CVoiceLanePass : public CScorePass {
 public:
  using CScorePass::CScorePass;

 protected:
  int ProcessStaff() override;

 private:
  int m_section = -1;
  // The signature in force where the system starts, and where its first
  // staff ended: a later line need not draw it again.
  notation::TimeSignature m_entered, m_ended;
  bool m_enteredKnown = false, m_endedKnown = false;  // a signature was read
};

}  // namespace qv::rec
