#pragma once

// What the symbol recognisers use of page analysis: one header for both
// sides. The recognisers' "stave geometry" is the page's stave table; their
// page values, run searches and profiles are the calls below, all over the
// PageAnalysis of the page in hand. The engine object, its stave records and
// stem slots come with the engine core and join this header then.
//
// Names the recognisers use and what answers them here:
//   StaveGeometryTable / StaveGeometry  PageStaveTable / StaveEntry
//     lineSpacing, left, right          Spacing, StartX, EndX
//     samples {x, y1..y5}               Samples[1..SampleCount]
//   RecTraceHorizontalLine              RecTraceHorizontalStroke
//   page unit u, dpi/6                  PageAnalysis::U(), S()
//   RecRectHasSymbolShape               RecTestWavyStrokeBox (wavy_stroke.h)
//   rectangles, points                  RecRect (right, bottom exclusive), RecPoint
//   barline kinds                       BarlineKind, the bits of BarlineRecord::kind
//   stave flag bits 4, 8, ...           kFlagBelow, kFlagAbove, ... (stave_table.h)
//   rules for D <= 192 dpi              !PageAnalysis::HighResolution()

#include "recognition/layout/barline_table.h"
#include "recognition/layout/page_analysis.h"
#include "recognition/layout/stave_table.h"
#include "recognition/layout/stroke_measures.h"

namespace qv::rec {

using StaveGeometryTable = PageStaveTable;
using StaveGeometry = StaveEntry;

// 0 on ink, 1 on paper; x becomes the run's start and end its end.
inline int RecFindRowRun(const PageAnalysis& page, int& x, int& end, int y) { return page.FindRowRun(x, end, y); }
inline int RecFindColumnRun(const PageAnalysis& page, int x, int& y, int& end) { return page.FindColumnRun(x, y, end); }
inline int RecRowProfile(const PageAnalysis& page, const RecRect& r, ProfileStats& stats, std::vector<int>& profile) {
  return page.RowProfile(r, stats, profile);
}
inline int RecColumnProfile(const PageAnalysis& page, const RecRect& r, ProfileStats& stats,
                            std::vector<int>& profile) {
  return page.ColumnProfile(r, stats, profile);
}
// The five line rows of the stave under work (PageStaveTable::Current).
inline int RecCurrentStaveLinesAtX(const PageAnalysis& page, StaveSample& out) {
  return RecCurrentStaveLinesAtX(out, page.staves);
}

}  // namespace qv::rec
