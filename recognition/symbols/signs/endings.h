#pragma once

// Brackets of alternative endings above the first stave of each system: a
// thin straight line with a hook down at its left end (and, when closed,
// at its right end), numbered by their order in a run of brackets that
// meet at a barline.

#include <vector>

#include "recognition/layout/page_analysis.h"

namespace qv {
struct ScoreStore;
}

namespace qv::rec {

struct EndingBracket {
  int stave = 0;
  int spacing = 0;      // the stave's line spacing
  RecRect box;          // the line and its hooks
  bool closed = false;  // a hook at the right end as well
  int number = 1;       // the pass it is played on
};

// The endings over stave `stave` (none unless it heads its system), left
// to right.
std::vector<EndingBracket> RecFindEndings(const PageAnalysis& page, int stave);

// Marks the barline under each bracket's left end as the start of its
// ending (its pass) and the barline under its right end as the end; the
// endings written. A bracket without barlines under its ends, or on a
// stave that cannot be opened, is skipped.
int RecWriteEndings(ScoreStore* store, int cursor, const std::vector<EndingBracket>& endings);

}  // namespace qv::rec
