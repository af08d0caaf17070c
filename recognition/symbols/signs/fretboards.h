#pragma once

// Chord diagrams above a system's first stave: a grid of vertical string
// lines crossed by horizontal fret lines, with finger dots on the strings,
// marks (a ring or a cross) over strings without a dot and maybe a barre
// over the grid. Each diagram found becomes one guitar-chord record.

#include <array>
#include <cstdint>
#include <vector>

#include "recognition/engine/symbol_passes.h"
#include "recognition/layout/page_analysis.h"
#include "recognition/symbols/signs/bands.h"

namespace qv {
struct ScoreStore;
}

namespace qv::rec {

// The object type and size of a guitar-chord record, and its fields.
inline constexpr int kTypeGuitarChord = 32, kGuitarChordSize = 72;
inline constexpr int kGuchGrid = 38, kGuchStrings = 40;
// A string word: a dot in fret n is kStringFound + n, a mark above the
// string kStringFound alone; the barre's first string has kBarreStart and
// the index of its last string in the top four bits.
inline constexpr std::uint16_t kStringFound = 16, kBarreStart = 128;
inline constexpr int kBarreEndShift = 12;
// The grid byte holds strings and fret lines in four bits each.
inline constexpr int kMaxGridLines = 15;

struct Fretboard {
  int stave = 0;
  RecRect box;  // page pixels: the grid with its marks and barre
  int strings = 0, frets = 0;
  std::array<std::uint16_t, kMaxGridLines> words{};
  bool barre = false;
};

// A stroke: a thin vertical line's columns and rows.
struct FretStroke {
  int x = 0, w = 0, top = 0, h = 0;
};

// The diagrams over stave `stave` (a system's first) with `strings`
// strings, left to right; none when strings < 4.
std::vector<Fretboard> RecRecognizeFretboards(const PageAnalysis& page, int stave, const StaveBands& bands,
                                              int strings);

// The strokes in the column runs of `runs` from word `first` on (x and
// width; the profile's columns start at x0): a stroke rises and falls by
// more than 2s/3 over two columns; a wide one keeps its darkest columns. A
// run may hold several strokes, or none.
std::vector<FretStroke> RecSplitRunsIntoStrokes(const std::vector<int>& profile, int x0, const SegmentList& runs,
                                                int first, int s, int u);

// A fret line's rows or a string's columns, inclusive.
struct RecLine {
  int first = 0, last = 0;
  int Middle() const { return (first + last) / 2; }
};
// Evens out a list of grid lines: a thin first line just over the second,
// and lines between two that lie one spacing apart, are dropped; a line
// missing between two lines twice the spacing apart is put back. `spacing`
// is the staff's: lines two apart nearer than 1.5 of it also tell the
// grid's spacing. The lines left.
int RecRegularizeLineList(std::vector<RecLine>& lines, int spacing, int u);
// A closed ring traced upwards from the lowest ink run in `area`'s last
// row: 1 with its hole (inner) and its ink (outer) boxes, else 0.
int RecFindRingMark(const PageAnalysis& page, const RecRect& area, int spacing, RecRect& inner, RecRect& outer);
// The longest thin bar in `area` whose two ends turn down: 1 and the bar
// with its hooks in `area`, else -1.
int RecFindBarreAbove(const PageAnalysis& page, RecRect& area, int spacing);

// The most frequent distance between neighbouring stroke centres from
// stroke `first` on (up to 20 pairs, stopping at a distance beyond 2s), or 0
// when no two distances agree or they are below 2u.
int RecEstimateStrokeSpacing(const std::vector<FretStroke>& strokes, int s, int u, int first);

// Grouping a grid's strokes, `prev` being the grid's last and D the string
// spacing. True when `st` is to be dropped for `next`, which stands nearer
// one spacing on from prev (or as near and nearer prev's height).
bool RecStrokeGivesWay(const FretStroke& prev, const FretStroke& st, const FretStroke& next, int D, int u);
// False when `st`, past the grid's fifth gap, is no further string: too
// close to prev, or with empty columns between them.
bool RecStrokeContinuesGrid(const PageAnalysis& page, const FretStroke& prev, const FretStroke& st, int D);

// The diagram in the grid rectangle whose strings lie `spacing` apart;
// false when the grid is rejected (too few lines, more than the record
// holds, irregular strings).
bool RecBuildFretboard(const PageAnalysis& page, int stave, RecRect grid, int spacing, Fretboard& out);

// Writes one guitar-chord record per diagram on its stave, at the grid's
// left edge; the records written.
int RecWriteFretboards(ScoreStore* store, int cursor, const std::vector<Fretboard>& boards);

}  // namespace qv::rec
