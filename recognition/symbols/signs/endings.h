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

}  // namespace qv::rec
