#pragma once

// Accidentals: the profile tools and point-scored shape tests for a sharp,
// a natural and a flat on a candidate box, and the search for the
// accidental written in front of each note head of a chord, with the
// neighbouring heads' accidentals resolved into staggered columns.

#include <span>
#include <vector>

#include "recognition/layout/page_analysis.h"

namespace qv::rec {

// Accidental codes of the note records.
inline constexpr int kAccNone = 0, kAccNatural = 8, kAccFlat = 32, kAccDoubleFlat = 48, kAccSharp = 128,
                     kAccDoubleSharp = 192;

// Profile tools. Every scan stays inside the profile it is given.
// Entries among the box's height that are 0; rows past the profile count.
int RecCountEmptyProfileRows(const RecRect& box, std::span<const int> profile);
// Smallest entry of [from, to); the entry at from when from >= to.
int RecProfileMin(std::span<const int> profile, int from, int to);
// 1 when the first count entries fall at most once (a fall runs on while
// they do not rise), else 0.
int RecIsSinglePeak(std::span<const int> profile, int count);
// Index of the first entry equal to target, or of the best entry above
// target - slack once the entries fall below that again; the best such index
// (-1 when none) when the profile ends first.
int RecFindFirstPeak(std::span<const int> p, int target, int slack);
// The same from index `last` down to 0.
int RecFindLastPeak(std::span<const int> p, int last, int target, int slack);
// For each column of [x0, x1) the length of the ink run through (x, y) (0 on
// white); max and min over the columns (min 4095 when there are none).
void RecStrokeRunProfile(const PageAnalysis& page, int x0, int x1, int y, std::vector<int>& out, int& max, int& min);
// As above; a run ending less than `near` from y on either side is extended
// by the run `gap` pixels beyond its end.
void RecBridgedStrokeRunProfile(const PageAnalysis& page, int x0, int x1, int y, std::vector<int>& out, int& max,
                                int& min, int gap, int near);

// Shape tests: 0 when the box does not hold the sign, else a confidence of
// 1..1000, and the box goes to `out`. yc: the row of the sign's staff step;
// n: half the box's width; d: half its height; H: the staff height.
int RecScoreSharp(const PageAnalysis& page, const RecRect& box, RecRect& out, int yc, int n, int d, int H);
int RecScoreNatural(const PageAnalysis& page, const RecRect& box, RecRect& out, int yc, int n, int d, int H);
// `lenience` lowers the flat's pass mark by that many points, for callers
// whose own stroke tests already agree (a key signature's flats).
int RecScoreFlat(const PageAnalysis& page, const RecRect& box, RecRect& out, int yc, int H, int lenience = 0);

// Length of the ink run through each column's point of the box's diagonal
// (direction 1 top left to bottom right, -1 bottom left to top right).
void RecDiagonalRunProfile(const PageAnalysis& page, const RecRect& box, std::vector<int>& out, int& max, int& min,
                           int direction);
// Intersection area in per mille of a's area; 0 when they do not overlap.
int RecOverlapPerMille(const RecRect& a, const RecRect& b);

// The staff lines at the chord, top line first.
using StaffLines = int[5];

// Single searches left of a head box (its left edge the search limit).
int RecFindDoubleSharp(const PageAnalysis& page, const RecRect& head, int y, int H, RecRect& out);
int RecFindSharpOrNatural(const PageAnalysis& page, const RecRect& head, int step, int y, int H, RecRect& out,
                          int& code, const StaffLines& lines);
int RecFindFlatBeforeHead(const PageAnalysis& page, const RecRect& head, int step, int y, int H, RecRect& out,
                          const StaffLines& lines);

// One head of a chord: in, the head's box (its left edge at the stem for a
// head right of the stem) and staff step; out, the code and its box.
struct AccidentalQuery {
  RecRect head;
  int step = 0;
  int code = kAccNone;
  RecRect box;
};

// Rounds of the search are capped at twice the notes plus two; the results of
// the last round stand.
int RecMaxAccidentalRounds(int notes);
// Accidentals in front of the heads; 1 when any head got one.
int RecFindNoteAccidentals(const PageAnalysis& page, std::span<AccidentalQuery> notes, const StaffLines& lines);

}  // namespace qv::rec
