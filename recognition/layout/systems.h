#pragma once

// Stave refinement (sample rows and ends fitted to the ink, end marks) and
// system grouping (staves joined at their starts by a tall stroke, and at
// their ends by barlines through the gap).

#include <vector>

#include "recognition/layout/page_analysis.h"

namespace qv::rec {

void RecRefineStaveSamples(PageAnalysis& page);
void RecFitSampleRows(const PageAnalysis& page, const RecRect& window, int max, int sp, StaveSample& sample,
                      const std::vector<int>& profile);
void RecFindStaveStartFromColumns(const PageAnalysis& page, const RecRect& window, int max, StaveEntry& entry,
                                  const std::vector<int>& profile);
void RecFindStaveEndFromColumns(const PageAnalysis& page, const RecRect& window, int max, StaveEntry& entry,
                                const std::vector<int>& profile);
int RecCheckStaveRightEnd(const PageAnalysis& page, StaveEntry& entry, std::vector<int>& profile, int extra);
int RecGroupSystems(PageAnalysis& page);
void RecPairGrandStaves(PageStaveTable& table);
// x of the rightmost column of the window whose count reaches level, or
// window.left - 1 when none does.
int RecLastProfileIndexAtLeast(int level, const RecRect& window, const std::vector<int>& profile);

}  // namespace qv::rec
