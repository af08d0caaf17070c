#pragma once

// Staff-line candidates: every horizontal ink line that crosses the middle
// band of the page, with its true ends, top to bottom. Stave assembly groups
// them into staves.

#include <array>

#include "recognition/layout/page_analysis.h"

namespace qv::rec {

// Slopes of staff lines are in 1/kSlopeUnit. A staff line is no steeper
// than kMaxLineSlope (about 3.5 degrees), and the lines of one stave agree
// within kLineSlopeTolerance.
inline constexpr int kSlopeUnit = 1024;
inline constexpr int kMaxLineSlope = 63;
inline constexpr int kLineSlopeTolerance = 15;

struct StaffLineCandidate {
  int XLeft = 0, RowLeft = 0;    // first ink pixel of the line and its row
  int XRight = 0, RowRight = 0;  // end of the last run (exclusive) and its row
  int CoreLeft = 0, CoreRight = 0;
  int Row = 0, FirstRow = 0;
  int Slope = 0;  // 1/kSlopeUnit, set by stave assembly
};

struct StaffLineCandidateList {
  static constexpr int kRecords = 200;
  static constexpr int kMaxCandidates = 198;
  // Candidates are c[1 .. End - 1]; End 0 or 1 when there is none.
  int End = 0;
  int LengthLevel = 0;
  int EndCopy = 0;
  int Spacing = 0;
  int MinSpacing = 0;
  int SpacingEstimate = 0;
  std::array<StaffLineCandidate, kRecords> c{};
};

// End after the scan (0 when nothing was found). The scan stops when the
// list is full and keeps the 198 candidates it has, unless most of them
// lie a row or two apart (ink all over the page): then the list empties
// and the answer is -1.
int RecFindStaffLineCandidates(const PageAnalysis& page, StaffLineCandidateList& list);
// Traces the line at row y with probe windows of width d from x0; rows
// consumed beyond the first, or -1 when the list is full (it is kept).
int RecTraceCandidateRows(const PageAnalysis& page, int y, StaffLineCandidateList& list, int d, int x0);
// side 0 the left end, 2 the right end; 1 when the end moved.
int RecExtendCandidateEnd(const PageAnalysis& page, StaffLineCandidate& c, int side);
// Bit 1 right ends, bit 2 left ends; 1 when any end moved.
int RecExtendCandidateEnds(const PageAnalysis& page, StaffLineCandidateList& list, int which);
int RecDropShortCandidates(StaffLineCandidateList& list, int minLength);
int RecEstimateLineSpacing(const PageAnalysis& page, const StaffLineCandidateList& list);
int RecMergeCloseCandidates(const PageAnalysis& page, StaffLineCandidateList& list);
int RecDropIsolatedCandidates(const PageAnalysis& page, StaffLineCandidateList& list);
// A stave too short to cross the middle of the page (an unjustified last
// system) or shorter than the length the other lines set: probed for near
// the left end of the page's long lines, and taken only as five lines at
// the page's line spacing (on a page of one long stave, its own) whose
// ends line up, each several stave heights
// long, with no further line of the same spacing beside them (a ruled
// table). Its lines are added in row order; the count of staves added.
int RecAddShortStaves(const PageAnalysis& page, StaffLineCandidateList& list);
// The slant the long candidates agree on, in horizontal pixels per pixel of
// drift as the stave table gives it (negative when the lines rise to the
// right); 0 when too few are long and tilted or they disagree. span = dpi / 6.
int RecCandidateSlant(const StaffLineCandidateList& list, int span);

}  // namespace qv::rec
