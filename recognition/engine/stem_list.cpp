/*
 * Decides which stems a beam candidate accepts and in what order it holds them, and keeps the
 * page's candidates in step with the stave slots. Entries name a stem by stave and slot number, so
 * a slot removed or inserted must be matched by RemoveStemRefs or ShiftStemRefs, or later entries
 * would mean the wrong stem. The live entries are packed into the first count places of the fixed
 * array. A changed left end calls for Resort.
 */
#include "recognition/engine/stem_list.h"

#include <utility>

#include "recognition/engine/engine_errors.h"

namespace qv::rec {

int StemCandidate::AddStem(int stave, int stem, int end) {
  if (count >= kMaxCandidateStems) return 0;
  if (count > 0 && !(staveBelow && staveAbove)) {
    // The staves held: the lowest, the highest and the one between them
    // (the pivot) that the beam crosses.
    int lo = entries[0].stave, hi = lo, pivot = lo;
    for (int k = 1; k < count; ++k) {
      const int v = entries[static_cast<std::size_t>(k)].stave;
      if (v < lo) {
        lo = v;
      } else if (v > hi) {
        pivot = hi;
        hi = v;
      } else if (v > lo && v < hi) {
        pivot = v;
      }
    }
    // The pivot lies strictly inside only once three staves are held: entries on 0, 1, 2 in that
    // order give pivot 1, and stave 3 is refused.
    if ((stave < lo || stave > hi) && lo < pivot && pivot < hi) return 0;
    if (stave != pivot && !staveBelow) return 0;
  }
  entries[static_cast<std::size_t>(count++)] = StemRef{stave, stem, end};
  return 1;
}

bool StemCandidate::HasEntry(int stave, int stem, int end) const {
  for (int k = 0; k < count; ++k) {
    const StemRef& r = entries[static_cast<std::size_t>(k)];
    if (r.stave == stave && r.stem == stem && r.end == end) return true;
  }
  return false;
}

bool StemCandidate::HasStem(int stave, int stem) const {
  for (int k = 0; k < count; ++k) {
    const StemRef& r = entries[static_cast<std::size_t>(k)];
    if (r.stave == stave && r.stem == stem) return true;
  }
  return false;
}

const StemRef& StemCandidate::Entry(int k) const {
  if (k < 0 || k >= count) throw CLocExc(LocError::BadNumStem, k);
  return entries[static_cast<std::size_t>(k)];
}

void StemCandidate::RemoveEntry(int k) {
  if (k < 0 || k >= count) throw CLocExc(LocError::BadNumStem, k);
  for (int i = k; i + 1 < count; ++i) entries[static_cast<std::size_t>(i)] = entries[static_cast<std::size_t>(i) + 1];
  // The freed place goes back to stave -1, slot -1.
  entries[static_cast<std::size_t>(--count)] = StemRef{};
}

void StemCandidate::AddEntriesOf(const StemCandidate& other) {
  for (int k = 0; k < other.count; ++k) {
    const StemRef& r = other.entries[static_cast<std::size_t>(k)];
    // A refusal by AddStem is not reported; that stem is simply left out.
    if (!HasStem(r.stave, r.stem)) AddStem(r.stave, r.stem, r.end);
  }
}

int StemCandidate::GetMainStave(int& stave) const {
  if (count <= 0) throw CLocExc(LocError::NoStemsInBeam);
  int best = 0, upper = 0;
  stave = entries[0].stave;
  for (int k = 0; k < count; ++k) {
    const int v = entries[static_cast<std::size_t>(k)].stave;
    if (entries[static_cast<std::size_t>(k)].end == 0) ++upper;
    int n = 0;
    for (int i = 0; i < count; ++i) n += entries[static_cast<std::size_t>(i)].stave == v ? 1 : 0;
    if (n > best) {
      best = n;
      stave = v;
    }
  }
  // The vote counts the entries of every stave, not just the main one: ends 0, 0, 1 give 0, while
  // a tie such as 0, 1 gives 1.
  return upper <= count - upper ? 1 : 0;
}

void StemCandidate::SortEntries() {
  const auto before = [](const StemRef& a, const StemRef& b) {
    // Slots run right to left, so descending slots list a stave's stems from the left.
    return a.stave < b.stave || (a.stave == b.stave && a.stem > b.stem);
  };
  for (int i = 0; i + 1 < count; ++i) {
    int m = i;
    for (int k = i + 1; k < count; ++k)
      if (before(entries[static_cast<std::size_t>(k)], entries[static_cast<std::size_t>(m)])) m = k;
    std::swap(entries[static_cast<std::size_t>(i)], entries[static_cast<std::size_t>(m)]);
  }
}

int CLocStemList::GetBeamStemCount(int i) const {
  return Valid(i) ? m_candidates[static_cast<std::size_t>(i)].count : -1;
}

int CLocStemList::GetBeamStave(int i, int& end) const {
  if (!Valid(i)) return -1;
  int stave = -1;
  // Throws NoStemsInBeam if the candidate has no entries, even though the index is valid.
  end = m_candidates[static_cast<std::size_t>(i)].GetMainStave(stave);
  return stave;
}

int CLocStemList::GetBeamStart(int i, int& x, int& y) const {
  if (!Valid(i)) return -1;
  x = m_candidates[static_cast<std::size_t>(i)].beam.x1;
  y = m_candidates[static_cast<std::size_t>(i)].beam.y1;
  return 0;
}

int CLocStemList::GetBeamEnd(int i, int& x, int& y) const {
  if (!Valid(i)) return -1;
  x = m_candidates[static_cast<std::size_t>(i)].beam.x2;
  y = m_candidates[static_cast<std::size_t>(i)].beam.y2;
  return 0;
}

void CLocStemList::RemoveStemRefs(int stave, int stem) {
  for (std::size_t i = 0; i < m_candidates.size();) {
    StemCandidate& c = m_candidates[i];
    for (int k = 0; k < c.count;) {
      StemRef& r = c.entries[static_cast<std::size_t>(k)];
      if (r.stave == stave && r.stem == stem) {
        // The next entry has moved into place k, so k must not advance.
        c.RemoveEntry(k);
        continue;
      }
      // Removing slot 2 turns entries 1, 2, 4 into 1, 3.
      if (r.stave == stave && r.stem > stem) --r.stem;
      ++k;
    }
    if (c.count == 0) m_candidates.erase(m_candidates.begin() + static_cast<std::ptrdiff_t>(i));
    else ++i;
  }
}

void CLocStemList::ShiftStemRefs(int stave, int stem, int splitting) {
  for (StemCandidate& c : m_candidates)
    for (int k = 0; k < c.count; ++k) {
      StemRef& r = c.entries[static_cast<std::size_t>(k)];
      if (r.stave != stave || r.stem < stem) continue;
      // Splitting slot 2 leaves its upper-end entry at 2, moves its lower-end entry to 3 and an
      // entry at 3 to 4.
      if (splitting && r.stem == stem && r.end != 1) continue;
      ++r.stem;
    }
}

// Relies on the other candidates being in order already. The strict comparisons stop at an equal
// left end. Candidates passed on the way shift by one index.
void CLocStemList::Resort(int i) {
  if (!Valid(i)) return;
  auto at = static_cast<std::size_t>(i);
  while (at > 0 && m_candidates[at - 1].beam.x1 > m_candidates[at].beam.x1) {
    std::swap(m_candidates[at - 1], m_candidates[at]);
    --at;
  }
  while (at + 1 < m_candidates.size() && m_candidates[at + 1].beam.x1 < m_candidates[at].beam.x1) {
    std::swap(m_candidates[at + 1], m_candidates[at]);
    ++at;
  }
}

}  // namespace qv::rec
