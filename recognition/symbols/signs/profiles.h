#pragma once

// Profiles of a page rectangle as the sign recognisers read them: ranges are
// inclusive, clamped to the profile, and an empty rectangle gives an empty
// profile (every measure 0).

#include <span>
#include <vector>

#include "recognition/layout/page_analysis.h"

namespace qv::rec {

struct SignProfile {
  std::vector<int> v;
  ProfileStats stats;  // over the whole profile

  int Size() const { return static_cast<int>(v.size()); }
  int At(int i) const { return i >= 0 && i < Size() ? v[static_cast<std::size_t>(i)] : 0; }
  // Rounded mean of entries a..b; 0 when a >= b.
  int Mean(int a, int b) const;
  // Smallest (largest) entry of a..b; the entry at a when a > b. The index
  // of the first such entry goes to *at.
  int Min(int a, int b, int* at = nullptr) const;
  int Max(int a, int b, int* at = nullptr) const;
  // The most frequent entry (the smaller on a tie); 0 for an empty profile.
  int Mode() const;
};

SignProfile RecRowsOf(const PageAnalysis& page, const RecRect& r);
SignProfile RecColumnsOf(const PageAnalysis& page, const RecRect& r);

// Length of the white run starting at (x, y) going right, cut at `limit`;
// 0 when (x, y) is ink.
int RecWhiteRunRight(const PageAnalysis& page, int x, int y, int limit);
// Start of the white run that ends at `right` (exclusive) in row y, not
// left of `left`; `right` when the last pixel is ink.
int RecWhiteRunFromRight(const PageAnalysis& page, int left, int right, int y);
bool RecInk(const PageAnalysis& page, int x, int y);
// Ink beyond the staff lines in the rows [top, bottom) over [l, r): the
// column range's largest count less its smallest (lines cross every column).
int RecExtraInk(const PageAnalysis& page, int l, int r, int top, int bottom);

// A digit drawn as the ink share of each cell of a grid over its box, row
// by row, one character a cell ('0'-'9').
struct DigitGrid {
  int digit;
  const char* grid;
};
// The digit whose nearest grid lies within `maxDistance` of `cells` (sum of
// the cells' differences) and at least `minMargin` nearer than every other
// digit's; 0 when none does. Digits below `lowest` are not asked.
int RecNearestGridDigit(std::span<const int> cells, std::span<const DigitGrid> digits, int lowest, int maxDistance,
                        int minMargin);

}  // namespace qv::rec
