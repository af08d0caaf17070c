#pragma once

// Ink below (or above) a stave: note columns on ledger lines, or something
// else (words, figures). A grid of 25 line positions laid over the stave
// (its five lines and ten ledger positions on each side) tells them apart:
// a note column shows a ledger line of plausible length at every position
// from the stave out to its head.

#include <array>
#include <vector>

#include "recognition/layout/page_analysis.h"
#include "recognition/symbols/signs/bands.h"

namespace qv::rec {

inline constexpr int kGridPositions = 25, kGridTopLine = 10, kGridBottomLine = 14;

struct LedgerGrid {
  std::array<int, kGridPositions> y{};  // position 10 the top line, 14 the bottom line
  int first = 0, last = 0;              // the positions the blob covers
};

// The length of the widest row of ink around grid position k, within a
// window centred on the blob's middle column (out: the window narrowed to
// the ink); negated as -(length + (sp + 2)/4) when longer than sp by more
// than (sp + 1)/2; 0 when the blob's middle column holds no ink there.
int RecMeasureLedgerLine(const PageAnalysis& page, RecRect& window, const RecRect& blob, const LedgerGrid& grid, int k,
                         int sp);
// Finds the line of `length` in the window around position k and, when it
// is confirmed, moves position k onto it and lays the positions beyond it
// out again; the outermost position laid out, or -1 when no such line lies
// there.
int RecLocateLedgerLine(const PageAnalysis& page, LedgerGrid& grid, int k, int length, int s, const RecRect& window);
// 1 when the blob (clipped to the page) is a column of ledger lines from
// the stave out, grid.first and grid.last its covered positions; else 0.
int RecFitLedgerGrid(const PageAnalysis& page, int stave, RecRect& blob, LedgerGrid& grid);

// The blobs of ink in the band below (or above) the stave that are no note
// columns on ledger lines, sorted by x, added to `out`.
void RecCollectBandBlobs(const PageAnalysis& page, int stave, bool below, const StaveBands& bands,
                         std::vector<RecRect>& out);

}  // namespace qv::rec
