#pragma once

// Shape scores of a clef candidate cut out of a stave: each measure of the
// shape inside the candidate is graded by a trapezoid and the grades are
// averaged by weight, so a score of 1 fits every measure and 0 none. The
// candidate's top and bottom are the stave's top and bottom line there.

#include <array>
#include <vector>

#include "recognition/layout/page_analysis.h"
#include "recognition/layout/stroke_measures.h"

namespace qv::rec {

// A feature's weight and its trapezoid: 0 outside [a, b], 1 in [c, d].
struct ClefFeature {
  double w, a, b, c, d;
};

// The tables the scorers grade their measures by, in measure order.
inline constexpr int kTrebleFeatures = 9, kBassFeatures = 11, kCFeatures = 10;
extern const std::array<ClefFeature, kTrebleFeatures> kTrebleClefTable;
// At a stave start the treble clef rises above the top line.
extern const ClefFeature kTrebleStartTop;
extern const std::array<ClefFeature, kBassFeatures> kBassClefTable;
extern const std::array<ClefFeature, kCFeatures> kCClefTable;

// The weighted mean grade of the measures x (one per table row). A measure
// that could not be taken is graded 0 but keeps its weight.
double RecGradeClefFeatures(const ClefFeature* table, const double* x, int n);

// The value a measure gets when its denominator is missing: below the
// feature's support, so its grade is 0.
inline double RecMissingFeature(const ClefFeature& f) { return f.a - 1.0; }

// With `measures`, the measures taken go there in table order.
double RecScoreTrebleClef(const PageAnalysis& page, const RecRect& candidate, bool startMode,
                          std::vector<double>* measures = nullptr);
double RecScoreBassClef(const PageAnalysis& page, const RecRect& candidate, bool startMode,
                        std::vector<double>* measures = nullptr);
// Moves the candidate's top and bottom to the shape's when it scores.
double RecScoreCClef(const PageAnalysis& page, RecRect& candidate, std::vector<double>* measures = nullptr);

// Rows of the four staff spaces inside r, each shrunk by the page unit at
// both sides: (top, bottom) pairs relative to r.top, lines taken at r's two
// edges on the stave under work.
std::array<int, 8> RecStaffSpacesInRect(const PageAnalysis& page, const RecRect& r);

}  // namespace qv::rec
