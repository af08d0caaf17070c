#pragma once

// Stave assembly: runs of evenly spaced, equally slanted line candidates
// become five-line staves in the page's stave table; then system grouping
// and the whole-table passes run.

#include "recognition/layout/stave_ends.h"

namespace qv::rec {

// Staves entered, or 0 when system grouping failed.
int RecAssembleStaves(PageAnalysis& page, StaffLineCandidateList& list);
// Candidates used (3 or more), or 0 when no stave starts at candidate i.
int RecBuildStave(const PageAnalysis& page, int i, StaveLineSet& set, StaffLineCandidateList& list);
// Rows scanned from y; fewer than `rows` means a line was found into `found`.
int RecScanForLineCandidate(const PageAnalysis& page, int y, int rows, StaffLineCandidate& found);

}  // namespace qv::rec
