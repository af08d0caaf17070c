#pragma once

// One scanned page into one new page of the score: page analysis, systems,
// staves and barlines written, then the symbol stage. A slanted page on its
// first attempt reports its slant instead, for the job to straighten it.

#include "recognition/engine/page_options.h"
#include "recognition/layout/page_analysis.h"
#include "recognition/symbol_driver.h"

namespace qv {
struct ScoreHeaderBuffer;
struct ScoreStore;
}  // namespace qv

namespace qv::rec {

// Image reference words of a recognised page.
inline constexpr int kImageUnitDpi = 3, kImageUnitDpcm = 2, kImageDescribedValue = 4, kInsertedMargin = 100;

// 1 when the page was recognised and written; 0 when it failed, was
// cancelled or must be repeated straightened (options.skew set). The page
// block it inserts stays for the caller to remove when the result is 0. What
// went wrong is in page.messages.
int RecRecognizePage(CLocalizer& engine, ScoreHeaderBuffer* header, ScoreStore* store, RecPageOptions& options,
                     PageAnalysis& page, ISymbolPasses& passes, IRecProgress* progress);

// Workers of the page stages (stages.h runs them in order).
// A new page block after the open section's last page, for a usable page.
bool RecInsertPageBlock(ScoreHeaderBuffer* header, ScoreStore* store, RecPageOptions& options, PageAnalysis& page);
// Page analysis; false without staves, or with the slant of a slanted page
// on its first attempt in options.skew.
bool RecFindPageLayout(RecPageOptions& options, PageAnalysis& page, IRecProgress* progress);
// The engine cleared and given each stave's barlines, with the gap barlines
// beside them.
void RecAddPageBarlines(CLocalizer& engine, const PageAnalysis& page);

// Whether a page's description and pixel data agree (size 1..32767 each
// way, rows padded to 4 bytes, data long enough).
bool RecIsUsablePage(const RecPackedPage& page);

}  // namespace qv::rec
