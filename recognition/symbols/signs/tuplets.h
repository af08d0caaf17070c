#pragma once

// Tuplet brackets over or under a group of notes: two thin, straight (maybe
// sloped) halves in line with a gap for the number between them, the left
// half hooked at its left end and the right half at its right end, both
// hooks pointing at the notes.

#include <array>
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

// The digit of a tuplet's number in its ink box: 2-9, or 0 when unread.
int RecReadTupletNumber(const PageAnalysis& page, const RecRect& box);
// The notes a tuplet of `number` notes stands for, as usually printed
// without a ratio: 3 for 2 and 4, 2 for 3, 4 for 5 to 7, 6 for 8, 8 for 9.
int RecTupletBase(int number);
// The box's ink share per cell (0-9) of a grid laid over it, row by row;
// 0 when the box is smaller than the grid.
inline constexpr int kNumberColumns = 6, kNumberRows = 9, kNumberCells = kNumberColumns * kNumberRows,
                     kNumberShades = 9;
int RecTupletNumberGrid(const PageAnalysis& page, const RecRect& box, std::array<int, kNumberCells>& grid);

class CLocCurveAnalyser;
struct Curve;
// A curved bracket: an outer curve `c` of the analyser's current stave
// whose crest (an arch) or trough (a cup) is short, with a number 2-9 just
// inside it outside the staff lines, over no more than ten heads. True when
// the curve is taken for that tuplet's bracket: it is added to the
// analyser's tuplets unless it meets one found before.
bool RecFindCurvedTuplet(CLocCurveAnalyser& a, const Curve& c);

// Makes a triplet of every beam over exactly three stems in the first
// `staves` staves of the page whose stems belong to no tuplet yet (the
// Implied option: the number is left unprinted). The triplets written.
int RecWriteImpliedTuplets(ScoreStore* store, int cursor, int staves);

}  // namespace qv::rec
