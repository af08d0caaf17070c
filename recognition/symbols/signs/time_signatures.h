#pragma once

// Time signatures on the page: two stacked digit groups, common time (C)
// or alla breve (cut C), found after a given box on one stave, then voted
// across the staves of each system.

#include <vector>

#include "recognition/layout/page_analysis.h"

namespace qv::rec {

struct SymbolContext;

// A result: numerator * 256 + denominator for digits; kCommonTime or
// kAllaBreve (high byte 0) for the symbols; 0 none.
inline constexpr int kCommonTime = 4, kAllaBreve = 2;
inline constexpr int kNoBox = -32768;
constexpr int TimeCode(int numerator, int denominator) { return numerator * 256 + denominator; }

// The time signature right of `box` on the stave under work; on success box
// becomes the signature's box. At a stave's start (`staveStart`, after its
// clef and key) a thin stroke may cross the upper digit's spaces, as a
// hand-drawn seven's stem or nine's tail does; after a barline a rest or a
// note's stem stands there far more often.
int RecRecognizeTimeSignature(const PageAnalysis& page, RecRect& box, bool staveStart = false);
// Whether `found`, the first accidental a key signature at a stave start
// traced after `before` (the clef), is where a time signature starts: 0
// when not, else kCommonTime, kAllaBreve or the digits' code. The stave
// under work gives the lines.
int RecProbeTimeSignatureAtStart(const PageAnalysis& page, const RecRect& before, const RecRect& found);
// 0 when the box holds one or two thin strokes the stave's full height.
int RecIsBarlineLike(const PageAnalysis& page, const RecRect& box);
bool RecVerifyCommonTime(const PageAnalysis& page, const RecRect& box, const StaveSample& lines);
bool RecVerifyAllaBreve(const PageAnalysis& page, const RecRect& box, const StaveSample& lines);

// The vote over one system's results.
struct TimeVote {
  bool accepted = false;
  bool symbol = false;
  int codeA = 0, codeB = 0;  // numerator, denominator; or 0, symbol
};
TimeVote RecVoteTimeSignatures(const std::vector<int>& results);
// The staff whose result the vote's x is taken from: both numbers match,
// else one; -1 none.
int RecReferenceStaff(const std::vector<int>& results, const TimeVote& vote);

// The system pass of one measure column: finds, votes and records the time
// signature parts of every system; rectangles 8 and the column's time
// answers are updated.
void RecRecognizeSystemTimeSignatures(SymbolContext& ctx, int column);

}  // namespace qv::rec
