#pragma once

// Passes that mend chords read in the zones of clefs, keys and time
// signatures: heads read inside them, chords put after a clef change.

#include <vector>

#include "recognition/finish/score_pass.h"

namespace qv::notation {
class StaffRecordView;
}  // namespace qv::notation

namespace qv::rec {

// Heads read inside the clef, key and time signature zones of a staff are
// taken away with their chords.
class CSignatureZonePass : public CScorePass {
 public:
  using CScorePass::CScorePass;
  static constexpr int kMaxZones = 16, kMaxDeletions = 32;

 protected:
  int ProcessStaff() override;

 private:
  void CollectZones(const notation::StaffRecordView& view);
  std::vector<Rect16> m_zones;
};

// A clef change drawn close after a chord can stand left of the chord's
// middle, and the chord, written at its head, then comes after the clef
// and is read in it. A chord whose box starts left of the clef change
// before it goes before the clef.
class CClefAfterChordPass : public CScorePass {
 public:
  using CScorePass::CScorePass;
  static constexpr int kMaxMoves = 32;

 protected:
  int ProcessStaff() override;
};

}  // namespace qv::rec
