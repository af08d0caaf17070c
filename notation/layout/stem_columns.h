#pragma once

// Column placement of the stems of one voice or grace record: the stems of
// different voices stand side by side where their heads would collide, or
// share a column where they can.

#include <climits>
#include <cstdint>
#include <vector>

namespace qv::notation {

struct StemColumnInfo {
  int x = 0;                                     // the stem's x
  int left = 0, right = 0, top = 0, bottom = 0;  // the stem's box
  int extra = 0;                                 // head width, or a rest's width
  int value = 0;                                 // duration code
  bool down = false, up = false;
  std::vector<int> leftSteps, rightSteps;  // heads left and right of the stem line
  int lo = INT_MAX, hi = INT_MIN, loL = INT_MAX, hiL = INT_MIN, loR = INT_MAX, hiR = INT_MIN;

  bool HasNotes() const { return !leftSteps.empty() || !rightSteps.empty(); }
  bool L() const { return !leftSteps.empty(); }
  bool R() const { return !rightSteps.empty(); }
  bool OnlyL() const { return L() && !R(); }
  bool OnlyR() const { return R() && !L(); }
  bool Both() const { return L() && R(); }
  // Adds a head: bit 7 without bit 6 of the note's side byte puts it right.
  void AddHead(int step, std::uint8_t side);
};

// The left edge for stem i placed after the earlier stem j (`unit` the
// staff unit, `unison` the document's unison option).
int NotaStemColumn(const StemColumnInfo& i, const StemColumnInfo& j, int unit, bool unison);
// The heads of a's left column and b's right column form one run.
bool NotaIsUnison(const StemColumnInfo& a, const StemColumnInfo& b);
// The x of every stem in order: the first stem's left edge, moved right past
// each earlier stem (where it was placed) that it meets.
std::vector<int> NotaPlaceStemColumns(std::vector<StemColumnInfo> stems, int unit, bool unison);

}  // namespace qv::notation
