/*
 * Finds an x for each stem by testing it against the earlier stems whose boxes overlap it
 * vertically. NotaPlaceStemColumns takes the rightmost position NotaStemColumn proposes and moves
 * its own copy of the stem there, so the order of the stems affects the result. AddHead must have
 * sorted the heads into left and right columns first, since the rules compare those columns'
 * extremes.
 */
#include "notation/layout/stem_columns.h"

#include <algorithm>

#include "notation/record_fields.h"

namespace qv::notation {
namespace {

bool Widens(const StemColumnInfo& s) { return s.Both() && (s.down || s.value < 3); }
int Widen(const StemColumnInfo& j, int p) { return Widens(j) ? p + j.extra : p; }

// Vertical overlap only. Boxes that merely touch, one's top on the other's bottom, do not meet;
// identical boxes do, through the last clause.
bool Meets(const StemColumnInfo& i, const StemColumnInfo& j) {
  return (i.top > j.top && i.top < j.bottom) || (i.bottom > j.top && i.bottom < j.bottom) ||
         (j.top >= i.top && i.bottom >= j.bottom);
}

int Offset(const StemColumnInfo& i, const StemColumnInfo& j, int u) {
  if (!i.HasNotes() || !j.HasNotes() || i.value < 3 || j.value < 3) return 0;
  if (j.OnlyL() && i.OnlyR()) return u;
  if (j.OnlyL() || i.OnlyR()) return 0;
  return -u;
}

}  // namespace

// Heads must be added from the highest step down, because NotaIsUnison reads both lists as
// descending.
void StemColumnInfo::AddHead(int step, std::uint8_t side) {
  const bool onRight = (side & field::kNoteRightOfStem) && !(side & field::kNoteLeftOfStem);
  (onRight ? rightSteps : leftSteps).push_back(step);
  lo = std::min(lo, step), hi = std::max(hi, step);
  if (onRight) loR = std::min(loR, step), hiR = std::max(hiR, step);
  else loL = std::min(loL, step), hiL = std::max(hiL, step);
}

// The bottom of a's left column must equal the top of b's right column: {9, 7, 5} and {7, 5, 3}
// share 7 and 5, so they match. A head of a one step above b's highest ends the skipping loop and
// fails the match.
bool NotaIsUnison(const StemColumnInfo& a, const StemColumnInfo& b) {
  const std::vector<int>& al = a.leftSteps;
  const std::vector<int>& br = b.rightSteps;
  if (al.empty() || br.empty() || b.hiR < a.loL) return false;
  std::size_t k = 0;
  while (k < al.size() && al[k] > b.hiR + 1) ++k;
  if (k == al.size() || al[k] != b.hiR) return false;
  int m = static_cast<int>(br.size()) - 1;
  while (m >= 0 && br[static_cast<std::size_t>(m)] < a.loL - 1) --m;
  if (m < 0 || br[static_cast<std::size_t>(m)] != a.loL) return false;
  if (al.size() - k != static_cast<std::size_t>(m) + 1) return false;
  for (std::size_t t = 1; k + t < al.size(); ++t)
    if (al[k + t] != br[t]) return false;
  return true;
}

// The first rule that matches wins, so their order matters. Rests skip them all and go right of
// j's box.
int NotaStemColumn(const StemColumnInfo& i, const StemColumnInfo& j, int u, bool unison) {
  const int x = j.left;
  if (i.HasNotes() && j.HasNotes()) {
    // A: unisons share their outer head.
    if (unison && ((i.value >= 4 && j.value >= 4) || (i.value == 3 && j.value == 3))) {
      if (i.down && j.up && i.OnlyR() && NotaIsUnison(j, i)) return x + u;
      if (i.up && j.down && NotaIsUnison(i, j)) return Widen(j, x - u);
    }
    // B and C: an up stem above a down stem, or below it, clear of its heads.
    if (j.down && i.up) {
      // A gap of two steps is needed: with j.hi at 5, i.lo at 7 shares the column and 6 does not.
      if (i.hi > j.hi && i.lo > j.hi + 1) return x;
      if (j.Both() && i.Both() && j.hiL < i.loL - 1 && j.hiR < i.loR - 1) return x;
      if (j.Both() && i.OnlyL() && j.hiL < i.loL - 1) return x;
    }
    if (j.up && i.down) {
      if (i.lo < j.lo && i.hi < j.lo - 1) return x;
      if (j.Both() && i.Both() && j.loL - 1 > i.hiL && j.loR - 1 > i.hiR) return x;
      if (j.Both() && i.OnlyR() && j.loR - 1 > i.hiR) return x + j.extra;
    }
    // D: stems of one direction.
    if (j.value < 5) {
      // An empty column keeps its INT_MIN or INT_MAX start value, so it passes these comparisons.
      if (j.up && i.up && j.OnlyL() && j.loL - 1 > i.hiL) return Widen(j, x + 2 * u);
      if (j.down && i.down && i.OnlyR() && j.loR - 1 > i.hiR) return Widen(j, x + 2 * u);
    }
    // E: heads far enough apart on opposite stems.
    if (i.value >= 3 && j.value >= 3) {
      if (i.value < 5 && i.down && j.up) {
        if (i.OnlyR()) {
          // With j.hiL at 4, i.loR must be at least 12, or 13 when j has heads on both sides.
          if (j.OnlyL() && i.loR - j.hiL >= 8) return x;
          if (j.Both() && i.loR - j.hiL >= 9) return x;
        }
        if (i.Both() && j.value < 5 && j.Both() && i.loL - j.hiR >= 8) return x + j.extra;
      }
      if (j.value <= 4 && i.up && j.down) {
        if (j.OnlyR()) {
          if (i.OnlyL() && j.loR - i.hiL >= 8) return x;
          if (i.Both() && j.loR - i.hiL >= 9) return x;
        }
        if (j.Both()) {
          if (i.OnlyL() && j.loR - i.hiL >= 8) return x + j.extra;
          if (i.Both() && j.loR - i.hiL >= 9) return x + j.extra;
        }
      }
    }
    // F: a whole note or breve beside another value.
    if (i.value != j.value) {
      if (i.value == 1 || i.value == 2) {
        // Sharing needs the other stem to point away from this head, or to have no direction.
        if (i.hi + 1 < j.lo && !j.down) return x;
        if (i.lo - 1 > j.hi && !j.up) return x;
      }
      if (j.value == 1 || j.value == 2) {
        if (j.hi + 1 < i.lo && !i.down) return x;
        if (j.lo - 1 > i.hi && !i.up) return x;
      }
    }
  }
  return j.right + Offset(i, j, u);
}

std::vector<int> NotaPlaceStemColumns(std::vector<StemColumnInfo> stems, int u, bool unison) {
  std::vector<int> lefts;
  if (stems.empty()) return lefts;
  const int x0 = stems.front().left;
  for (std::size_t i = 0; i < stems.size(); ++i) {
    int best = INT_MIN;
    for (std::size_t j = 0; j < i; ++j)
      if (Meets(stems[i], stems[j])) best = std::max(best, NotaStemColumn(stems[i], stems[j], u, unison));
    if (best == INT_MIN) best = x0;
    // Turns a left edge into the stem's x: edge 100 and extra 12 give 112.
    if (Widens(stems[i])) best += stems[i].extra;
    lefts.push_back(best);
    // Later stems meet this one where it now stands.
    const int shift = best - stems[i].x;
    stems[i].x += shift, stems[i].left += shift, stems[i].right += shift;
  }
  return lefts;
}

}  // namespace qv::notation
