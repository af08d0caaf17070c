#pragma once

// Tuplet brackets over or under a group of notes: two thin, straight (maybe
// sloped) halves in line with a gap for the number between them, the left
// half hooked at its left end and the right half at its right end, both
// hooks pointing at the notes.

#include <array>
#include <span>
#include <vector>

#include "recognition/layout/page_analysis.h"

namespace qv::rec {

struct TupletBracket {
  int stave = 0;
  int spacing = 0;     // the stave's line spacing
  RecRect box;         // the union of both halves and their hooks
  bool below = false;  // the hooks point up: the bracket lies under the notes
  int number = 3, base = 2;
  // For the notes of one voice of two: the row the bracket's notes reach
  // towards their stems, past which the other voice's stems stand (-1: none).
  int reachTo = -1;
  // The halves left and right of the number; a bracket is complete when it
  // has both. The line's row at the inner end of each, by the number.
  RecRect leftPart, rightPart;
  int leftInnerY = 0, rightInnerY = 0;

  bool Complete() const;
  // Store a half and grow `box` by it.
  void SetLeftPart(const RecRect& r);
  void SetRightPart(const RecRect& r);
  // Where the number is looked for: between the halves, or `width` columns
  // beside the only one (none when width < 1); rows within a line spacing
  // of the line's inner ends.
  RecRect GetNumberRegion(int width) const;
};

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
struct CurveRun;
struct CurveStaveScale;

// The box holds a "3" drawn as three strokes across, open on the left
// between them, with no upright stroke (no column more than `lineSpacing`
// above a neighbour).
bool RecIsThreeStrokeNumber(const PageAnalysis& page, const RecRect& box, int lineSpacing);
// The tuplet number in `region`: the tallest piece of ink there (with
// `trim`, thin columns at the sides of a box wider than high are taken off,
// the ends of bracket halves touching it) must have a number's size for the
// stave's units and read as a digit 2-9. The region becomes that ink's box;
// the digit, or 0 when there is no number.
int RecIsTupletNumber(const PageAnalysis& page, RecRect& region, const CurveStaveScale& s, bool trim);

// A tuplet bracket or one of its halves whose line holds `run`, a run of
// the analyser's downward pass outside the stave: the line with a hook of 9
// pixels to one and a half spaces up or down at one end (a half, half a
// head long or more, joined to the other half found before when the number
// stands between them) or at both ends around the number (a head long or
// more). Measured on `page`; adds to the analyser's
// tuplets and never ends the run's examination.
void RecFindTuplet(CLocCurveAnalyser& a, const PageAnalysis& page, const CurveRun& run);
// After all staves: each half still alone looks along its line, within ten
// heads, for the other half with the number centred between them.
void RecCompleteTuplets(CLocCurveAnalyser& a, const PageAnalysis& page);
// A curved bracket: an outer curve `c` of the analyser's current stave
// whose crest (an arch) or trough (a cup) is short, with a number 2-9 just
// inside it outside the staff lines, over no more than ten heads. True when
// the curve is taken for that tuplet's bracket: it is added to the
// analyser's tuplets unless a bracket found before holds its crest (the
// same bracket met from another row). Where its box overlaps a bracket
// beside it, the two boxes end halfway across the overlap.
bool RecFindCurvedTuplet(CLocCurveAnalyser& a, const Curve& c);

// A beam of the stem list: its stave, the end of the stems it joins (0 the
// upper, 1 the lower), the number of stems and its end points at the outer
// edge; the row of the stem end furthest out on the heads' side (the
// highest top under a lower beam), -1 when not known. A bare one is three
// unbeamed chords in a row, from their top to their bottom, heads and all:
// their 3 must be printed, whatever the Implied option, centred over or
// under them. One whose three hold a rest (`rest`) needs its 3 printed too.
struct TupletBeam {
  int stave = 0, end = 0, stems = 0;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int heads = -1;
  bool bare = false, rest = false;
  bool oneVoice = false;  // one voice's notes on a stave of two
};
inline constexpr int kTripletStems = 3, kTripletNumber = 3, kDupletStems = 2, kQuadrupletStems = 4,
                     kQuintupletStems = 5, kSextupletStems = 6, kSeptupletStems = 7;
// After all staves: each beam over three stems with a 3 just beyond its
// outer edge, or else beyond its heads on the other side (either just
// outside the stave when it would lie inside), is a triplet (with the
// Implied option, every such beam without the 3); so is a beam over two
// stems with a 2 a duplet, one over four with a 4 a quadruplet and one
// over five to seven with their count a quintuplet to septuplet (six with
// a 3 too, their ratio's), their number always printed. Added to the analyser's tuplets unless a bracket
// found before meets it.
void RecFindTupletNumbers(CLocCurveAnalyser& a, const PageAnalysis& page, std::span<const TupletBeam> beams);

}  // namespace qv::rec
