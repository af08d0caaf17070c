#pragma once

// The page-layout driver: run images, staff-line candidates, staves and
// systems, then barlines, braces and brackets.

#include "recognition/layout/line_candidates.h"
#include "recognition/layout/page_analysis.h"

namespace qv::rec {

// The barline result (nonzero on success), or 0 after a failure reported to
// the page's messages.
int RecAnalysePageLayout(PageAnalysis& page, const RecPageView& view);
inline int RecAnalysePageLayout(PageAnalysis& page, const RecPackedPage& packed) {
  return RecAnalysePageLayout(page, packed.View());
}
// 1 when staves were assembled.
int RecFindStaves(PageAnalysis& page);

}  // namespace qv::rec
