#pragma once

// Measuring tools shared by the staff, barline and brace finders: run
// lengths at a point, stroke tracing, profile histograms, least-squares fits.

#include <span>
#include <vector>

#include "recognition/layout/page_analysis.h"

namespace qv::rec {

// A page position in pixels (y from the top).
struct RecPoint {
  int x = 0, y = 0;
};

// Length of the ink run of the row that holds x (0 on paper, before the
// first run or at or beyond width); end receives the run's end clipped to
// width. The record itself is never changed.
int RecRunLengthAt(RunRecord row, int x, int& end, int width);
// The same with short gaps bridged (thresholds from dpi).
int RecBridgedRunLengthAt(RunRecord row, int x, int& end, int width, int dpi);

void RecTraceHorizontalStroke(const PageAnalysis& page, const RecRect& r, int maxGap, RecPoint& left, RecPoint& right);
void RecTraceVerticalStroke(const PageAnalysis& page, const RecRect& r, int maxGap, RecPoint& top, RecPoint& bottom);

// Words 0-3 the rectangle, then a caller's length and the peak count; the
// count of profile value v at kCounts + v.
struct ProfileHistogram {
  static constexpr int kLeft = 0, kTop = 1, kRight = 2, kBottom = 3, kLength = 6, kPeak = 7, kCounts = 8;
  std::vector<int> words;
  int& Length() { return words[kLength]; }
  int& Peak() { return words[kPeak]; }
};
int RecProfileHistogram(const RecRect& r, const std::vector<int>& values, ProfileHistogram& out);
int RecHistogramLevel(const ProfileHistogram& h);

void RecCumulativeProfile(const RecRect& r, int from, int to, const std::vector<int>& heights,
                          std::vector<int>& counts);

// Fits over samples[1..] up to the first 0; the result is the count used
// (samples taken plus one), or 0 when too few or degenerate.
int RecFitLine(const std::vector<int>& samples, int n, int unit, float& a, float& b, float& residual);
int RecFitParabola(const std::vector<int>& samples, int n, int unit, float& a, float& b, float& c, float& residual);

struct MembershipSample {
  double weight = 0, low = 0, high = 0, innerLow = 0, innerHigh = 0, value = 0, ratio = 0;
};
double RecWeightedPositionRatio(std::span<MembershipSample> samples);

}  // namespace qv::rec
