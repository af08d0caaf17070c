#pragma once

// Reading the two digit groups of a time signature from the page's run
// images. Stateless; the stave under work (PageStaveTable::Current) gives
// the staff lines.

#include "recognition/layout/page_analysis.h"

namespace qv::rec {

// Nonzero when both numbers were read: numerator 1-9, 11 or 12 over 2, 4,
// 8 or 16 (a lower group read as 3 or 6 is taken as 8).
int RecClassifyTimeSignature(const PageAnalysis& page, const RecRect& box, int& numerator, int& denominator);
// The digit groups of a handwritten-style font that stand past the staff:
// each group's ink from the middle line out to where it ends, the staff
// lines lifted out, matched cell by cell against that font's digits.
// Nonzero when both were read (numerator 2-9, 11 or 12 over 2, 4 or 8).
int RecReadTallTimeSignature(const PageAnalysis& page, const RecRect& box, int& numerator, int& denominator);
// Rows of ink standing past the outer staff line at `y` (step -1 above the
// top line, +1 below the bottom one) within the box's columns, up to
// `limit`, `edge` the outermost; 0 where none stands there or the ink runs
// on further (another sign's).
int RecRowsPastLine(const PageAnalysis& page, const RecRect& box, int y, int step, int limit, int& edge);
// One group between the lines la, lb, lc: 1-9, 10 + d for a one followed by
// digit d, 0 for nothing.
int RecClassifyDigitGroup(const PageAnalysis& page, RecRect r, int la, int lb, int lc);
// One digit: 1-9, or 0.
int RecClassifyDigit(const PageAnalysis& page, const RecRect& r, int la, int lb, int lc);

// Trimming of a group box: staff-line rows and blank rows off the top and
// bottom, blank columns off the sides, the group cut to its ink. The
// columns may grow back over ink up to `reach` columns past the box.
RecRect RecTrimDigitRows(const PageAnalysis& page, RecRect r);
RecRect RecTrimDigitColumns(const PageAnalysis& page, RecRect r, int reach = 0);
RecRect RecNarrowDigitGroup(const PageAnalysis& page, RecRect r, int middleLine);

// Loop tracer codes of one half: right side in the low byte, left side in
// the high byte; 0 closed, 2 thin, 3 open. kTraceNone: no loop.
inline constexpr int kTraceNone = 0xFFFF;
inline constexpr int kSideThin = 2, kSideOpen = 3;
int RecTraceHalfLoop(const PageAnalysis& page, const RecRect& half, int y0, bool upward);
// 3, 6, 8, 9 or 0; open set when the loop was open where that digit is.
int RecTraceDigitLoops(const PageAnalysis& page, const RecRect& r, bool& open);
// 4 when the right contour above the middle line runs down-left as a four's
// diagonal does, else 0.
int RecTestFour(const PageAnalysis& page, const RecRect& r, int middleLine);

}  // namespace qv::rec
