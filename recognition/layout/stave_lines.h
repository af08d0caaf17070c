#pragma once

// The working record of one stave while it is assembled: up to 13 staff-line
// polylines and the clusters of their left and right ends.

#include <array>

#include "recognition/layout/line_candidates.h"
#include "recognition/layout/stroke_measures.h"

namespace qv::rec {

// Points p[first .. end - 1], ordered by x. A new line has four points in
// p[7..10]: its left end, the two ends of the probe-window core (p[8] and
// p[9], same y) and its right end. Points may grow out to p[0] and p[17].
struct StaveLinePolyline {
  static constexpr int kPoints = 18;
  static constexpr int kNewFirst = 7, kNewEnd = 11, kCoreA = 8, kCoreB = 9, kNewLast = kNewEnd - 1;
  int first = 0, end = 0;
  int candidate = 0;
  int slope = 0;  // 1/1024
  std::array<RecPoint, kPoints> p{};

  int CoreY() const { return p[kCoreA].y; }
  const RecPoint& Front() const { return p[first]; }
  const RecPoint& Back() const { return p[end - 1]; }
  RecPoint& Front() { return p[first]; }
  RecPoint& Back() { return p[end - 1]; }
};

struct StaveLineSet {
  static constexpr int kSlots = 14;  // slots 1..13 hold lines
  int FirstSlot = 0, EndSlot = 0;
  int LineSpacing = 0;
  int clusterTolerance = 3;  // ((U + 1) >> 1) + 1 of the page
  int LeftX1 = 0, LeftCount1 = 0, LeftSlot1 = 0;
  int LeftX2 = 0, LeftCount2 = 0, LeftSlot2 = 0;
  int RightX1 = 0, RightCount1 = 0, RightSlot1 = 0;
  int RightX2 = 0, RightCount2 = 0, RightSlot2 = 0;
  std::array<StaveLinePolyline, kSlots> lines{};

  int Count() const { return EndSlot - FirstSlot; }
};

int RecLineYAtX(const StaveLinePolyline& line, int x);
void RecMakeStaveLine(StaveLinePolyline& slot, const StaffLineCandidate& c, int candidateIndex, int span);
// side 0 left ends, 1 right ends.
void RecClusterLineEnds(StaveLineSet& set, int side);
// Cuts the set to five lines (the outer line with the shorter extent goes);
// with pad, adds copies of the outer lines until 7 are counted.
int RecNormaliseLineCount(const PageAnalysis& page, StaveLineSet& set, bool pad);
// Samples the set into the next entry of the table; 1 when accepted.
int RecAddStaveEntry(const PageAnalysis& page, PageStaveTable& table, const StaveLineSet& set);

}  // namespace qv::rec
