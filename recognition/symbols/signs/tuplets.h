#pragma once

// Tuplet brackets over or under a group of notes: two thin, straight (maybe
// sloped) halves in line with a gap for the number between them, the left
// half hooked at its left end and the right half at its right end, both
// hooks pointing at the notes.

#include <vector>

#include "recognition/layout/page_analysis.h"

namespace qv {
struct ScoreStore;
}

namespace qv::rec {

struct TupletBracket {
  int stave = 0;
  int spacing = 0;     // the stave's line spacing
  RecRect box;         // both halves and their hooks
  bool below = false;  // the hooks point up: the bracket lies under the notes
  int number = 3, base = 2;
};

// The brackets around stave `stave` (outside its lines, up to halfway to a
// neighbouring stave), left to right.
std::vector<TupletBracket> RecFindTupletBrackets(const PageAnalysis& page, int stave);

// Groups the stems under (or over) each bracket into a tuplet; a bracket
// meeting no stem, or one whose stems already belong to a tuplet, is
// skipped. The tuplets written.
int RecWriteTuplets(ScoreStore* store, int cursor, const std::vector<TupletBracket>& brackets);

}  // namespace qv::rec
