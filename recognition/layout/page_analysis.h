#pragma once

// The state of one page under analysis: its raster description, scale, run
// images, stave table and barline tables. One object per page replaces the
// process-wide tables; the passes take it explicitly, so two pages can be
// analysed side by side (tests do).

#include <functional>
#include <string>
#include <vector>

#include "recognition/layout/barline_table.h"
#include "recognition/layout/run_image.h"
#include "recognition/layout/stave_table.h"

namespace qv::rec {

// Where page analysis reports trouble (the program shows a box without an
// owner; tests and tools collect the texts).
struct RecMessage {
  std::string text;
  std::string caption;
};
using RecMessageSink = std::function<void(const RecMessage&)>;

// A string of the program's table ("" when missing), and "%d" filled in.
std::string RecText(int id);
// Texts of page analysis.
inline constexpr int kCaptionWarning = 24597;
inline constexpr int kMsgTooManyStaves = 24728;  // "... up to %d staves on page."
std::string RecFormatCount(std::string pattern, int value);

// The measures' scratch profiles hold this many entries; a probe as long or
// longer is not measured.
inline constexpr int kProfileScratch = 2000;

class PageAnalysis {
 public:
  PageRasterInfo info;
  RecognitionScale scale;
  RunImage rows;
  RunImage columns;
  PageStaveTable staves;
  std::vector<BarlineTable> staveBarlines = std::vector<BarlineTable>(kMaxStaves);
  std::vector<BarlineTable> gapBarlines = std::vector<BarlineTable>(kMaxStaves);
  RunList runList;
  RecMessageSink sink;
  std::vector<RecMessage> messages;  // every message of the page, in order
  // The page was found turned and is tried again straightened: its lines
  // and the edges of its signs step row by row.
  bool straightened = false;

  int W() const { return info.width; }
  int H() const { return info.height; }
  int U() const { return scale.unit; }
  int S() const { return scale.span; }
  int D() const { return scale.dpi; }
  // The high-resolution rules apply (RecHighResolution).
  bool HighResolution() const { return RecHighResolution(scale.dpi); }

  void Report(std::string text, std::string caption);
  // Builds both run images from a page read in place.
  void BuildRuns(const RecPageView& page);
  void BuildRuns(const RecPackedPage& page) { BuildRuns(page.View()); }

  RunRecord Row(int y) const { return rows.Get(y); }
  RunRecord Column(int x) const { return columns.Get(x); }

  // Outside the page both answer background (1); see the run conventions.
  // Inline, as the passes ask them pixel by pixel.
  int FindRowRun(int& x, int& end, int y) const {
    if (y < 0 || y >= info.height || x < 0) {
      x = end = 0;
      return 1;
    }
    if (x >= info.width) {
      x = end = info.width;
      return 1;
    }
    return RecFindRunInList(x, end, rows.Get(y), info.width);
  }
  int FindColumnRun(int x, int& y, int& end) const {
    if (x < 0 || x >= info.width || y < 0) {
      y = end = 0;
      return 1;
    }
    if (y >= info.height) {
      y = end = info.height;
      return 1;
    }
    return RecFindRunInList(y, end, columns.Get(x), info.height);
  }

  // Ink per row (per column) of the rectangle into profile[0..n); the result
  // is max - min. An empty rectangle or one not wholly inside the page
  // gives zeros and leaves the profile as it was.
  int RowProfile(const RecRect& r, ProfileStats& stats, std::vector<int>& profile) const;
  int ColumnProfile(const RecRect& r, ProfileStats& stats, std::vector<int>& profile) const;
  // Ink of column x in rows [top, bottom), of row y in columns [left,
  // right); what lies off the page counts as paper.
  int ColumnInk(int x, int top, int bottom) const;
  int RowInk(int y, int left, int right) const;
  // The rectangle's pixels row by row, 1 for ink and 0 for paper; what
  // lies off the page is paper.
  std::vector<char> InkCells(const RecRect& r) const;

  // The rectangle cut to the page.
  RecRect Clip(RecRect r) const;
};

}  // namespace qv::rec
