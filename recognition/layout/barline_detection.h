#pragma once

// Barlines of a page: column levels, strokes in the gaps between staves,
// barlines on every stave, their width classes, and the braces and brackets
// at the system starts.

#include <array>
#include <vector>

#include "recognition/layout/page_analysis.h"

namespace qv::rec {

// 1 on success.
int RecDetectBarlines(PageAnalysis& page);
// Thin or Thick for every barline index of the system's staves.
void RecClassifyBarlineWidths(PageAnalysis& page, int first, int end);
int RecDetectBracesAndBrackets(PageAnalysis& page);
// Lines up the barline tables of the system [first, end): column b is the
// b-th barline of every stave. A column too few staves share, or one that
// crowds the column before it on some stave while lying well clear of it on
// the others (a stem taken for a barline), is removed from the staves that
// hold it there. Rejected slots are dropped first.
void RecAlignSystemBarlines(PageAnalysis& page, int first, int end);
// The same for every group of joined staves of the page.
void RecAlignSystemBarlines(PageAnalysis& page);
// System barlines: gap strokes merged per system, placed and verified on
// every stave of it (committed on all or none).
void RecMergeGapBarlines(PageAnalysis& page);
void RecTransferAllSystemBarlines(PageAnalysis& page);
void RecTransferSystemBarlines(PageAnalysis& page, int first, int end, int mode);
// Tall column segments of a profile: (left, right) pairs stored from the
// end of the list downwards, the rightmost segment in the last two entries;
// entry 0 holds the first used entry.
inline constexpr int kSegmentEntries = 10;
using SegmentList = std::array<int, kSegmentEntries>;
inline constexpr int kRightmostLeft = kSegmentEntries - 2, kRightmostRight = kSegmentEntries - 1;
void RecFindTallColumnSegments(SegmentList& list, const std::vector<int>& profile, int& next, const RecRect& r,
                               int start, int level);
int RecIsBraceContour(const RecRect& r, const std::vector<int>& widths, int unit, int dpi);
int RecIsGapBraceContour(const RecRect& r, const std::vector<int>& widths, int unit, int dpi);

}  // namespace qv::rec
