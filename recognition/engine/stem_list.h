#pragma once

// The page's beam candidates: each a beam segment with the stems it holds,
// across the staves of a system. The stem recognisers build it once per
// page; the tuplet search reads the beams through its accessors.

#include <array>
#include <vector>

#include "recognition/engine/stem_records.h"

namespace qv::rec {

// The most stems one beam candidate holds.
inline constexpr int kMaxCandidateStems = 32;

// One stem a beam candidate holds: its stave, its slot and the end (0 upper,
// 1 lower) the beam meets.
struct StemRef {
  int stave = -1;
  int stem = -1;
  int end = 0;
};

struct StemCandidate {
  StemEndRecord beam;
  int count = 0;
  // The stems that brought a segment of their own (before any was attached
  // by where it meets the beam).
  int direct = 0;
  std::array<StemRef, kMaxCandidateStems> entries{};
  // The first stem's stave has a further stave of its system below, above.
  int staveBelow = 1, staveAbove = 1;

  // Appends the stem; 0 when refused: a full candidate, or a stave the beam
  // cannot reach (a beam of the last stave of a system takes no stem of
  // another stave; one lying between two staves takes none beyond them).
  int AddStem(int stave, int stem, int end);
  bool HasEntry(int stave, int stem, int end) const;
  bool HasStem(int stave, int stem) const;
  // BadNumStem for k outside the entries.
  const StemRef& Entry(int k) const;
  void RemoveEntry(int k);
  // The other's stems that this one lacks (whatever their end).
  void AddEntriesOf(const StemCandidate& other);
  // The stave most entries belong to (the first on a tie); the result is
  // the main end: 1 unless more entries meet the beam at their upper end.
  // NoStemsInBeam without entries.
  int GetMainStave(int& stave) const;
  // Stave ascending, then slot descending.
  void SortEntries();
};

class CLocStemList {
 public:
  int GetBeamCount() const { return static_cast<int>(m_candidates.size()); }
  // -1 for an index out of range.
  int GetBeamStemCount(int i) const;
  // The main stave, its main end in `end`; -1 (end untouched) out of range.
  int GetBeamStave(int i, int& end) const;
  // The beam's left (right) end point; -1 out of range, else 0.
  int GetBeamStart(int i, int& x, int& y) const;
  int GetBeamEnd(int i, int& x, int& y) const;

  // A slot about to be removed from its stave: its entries go (a candidate
  // left without stems too), the later slots' entries move down by one.
  void RemoveStemRefs(int stave, int stem);
  // A slot inserted at `stem`: entries from there on move up by one; a
  // split keeps the upper end's entry of the slot itself where it is.
  void ShiftStemRefs(int stave, int stem, int splitting);

  std::vector<StemCandidate>& Candidates() { return m_candidates; }
  const std::vector<StemCandidate>& Candidates() const { return m_candidates; }
  // Puts candidate i back in its place by the left end.
  void Resort(int i);
  void RemoveAll() { m_candidates.clear(); }

 private:
  bool Valid(int i) const { return i >= 0 && i < GetBeamCount(); }
  std::vector<StemCandidate> m_candidates;  // by the left end, ascending
};

}  // namespace qv::rec
