#pragma once

// Clefs found by their shapes: at a stave's start the best of a treble, a
// bass and a C clef test wins, each test cutting candidates out of the
// column profile of a window and scoring them; inside a stave every
// candidate scoring above kInsideScore (kInsideCScore for a C clef) is a
// clef change.

#include <optional>
#include <vector>

#include "recognition/layout/page_analysis.h"
#include "recognition/symbols/signs/start_clefs.h"

namespace qv::rec {

inline constexpr double kStartTrebleScore = 0.64, kStartBassScore = 0.66, kStartCScore = 0.55;
inline constexpr double kInsideScore = 0.86;
// A C clef change's curves, drawn small, grade lower than a treble or bass
// clef change's shape: it passes lower when its bar runs the shape's full
// height.
inline constexpr double kInsideCScore = 0.68;

// Grows the run of profile values above t around start: start and end
// become its first and last column, peak the column of its highest value.
// The highest value, or -1 when profile[start] is not above t. Dips a little
// below t (above 5t/6) are passed over while few.
int RecGrowProfileRun(const std::vector<int>& profile, int t, int& start, int& end, int& peak);

struct ClefFound {
  RecRect box{};
  double score = -1.0;
  int code = 0;
};

// The best treble, bass and C candidate at a stave start.
struct StartClefTests {
  ClefFound treble, bass, c;
};
// Treble before bass before a C clef on equal scores; 0 when none passes.
int RecDecideStartClef(const StartClefTests& tests, RecRect& box);

// The C clef code by where its shape sits between the lines of the
// candidate: centred (within a quarter of the lines' height) an alto clef,
// higher a tenor clef, lower a mezzosoprano clef.
int RecCClefCode(const RecRect& lines, const RecRect& shape);

// Keeps the better of two overlapping candidates; a candidate clear of the
// held one sends the held one to `out`.
void RecHoldClef(std::optional<ClefFound>& held, const ClefFound& found, std::vector<ClefFound>& out);

// The three tests at the start of stave `stave` (the stave under work).
StartClefTests RecTestStartClef(const PageAnalysis& page, int stave);

// Clef changes in the free stretch of the stave from x = a to the
// barline at b, and just past it; small clef codes, in x order.
std::vector<ClefFound> RecFindClefChanges(const PageAnalysis& page, int stave, int a, int b);

}  // namespace qv::rec
