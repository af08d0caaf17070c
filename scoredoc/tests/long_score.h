#pragma once

// Longer scores for tests and benchmarks, grown from a one-system score.

#include <cstdint>
#include <vector>

#include "scoredoc/score_document.h"

namespace qv::scoredoc::test {

// Repeats the first system of the document's score until the first section
// holds `systems` systems, then re-paginates; false when an edit failed.
bool GrowToSystems(CScoreDocument& doc, int systems);

// Appends `count` copies of the first page (its scan's name with it) as one
// structural edit; false when it failed.
bool AppendFirstPageCopies(CScoreDocument& doc, int count);

// How many systems each page of the first section holds (walked with
// cursor 3).
std::vector<int> SystemsPerPage(ScoreStore* store);

// Every section block, system layout and staff block of the score in order,
// whole: what undo must give back byte for byte.
std::vector<std::vector<std::uint8_t>> ScoreImage(CScoreDocument& doc);

}  // namespace qv::scoredoc::test
