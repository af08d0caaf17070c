#pragma once

// Writing what page analysis found into the score: staff sizes, one system
// per group of joined staves with its staves and layout, and the barlines of
// every staff. Cursor 0 of the store stands on the page that receives them.

#include "recognition/layout/page_analysis.h"

namespace qv {
struct ScoreHeaderBuffer;
struct ScoreStore;
}  // namespace qv

namespace qv::rec {

// Staff sizes added by recognition have five lines.
inline constexpr int kRecognisedSizeLines = 5;

// Registers the page's staff heights in the score's size table (at most 16
// sizes; heights past that map to the nearest registered one).
void RecRegisterStaffSizes(ScoreStore* store, PageStaveTable& table);
// Index of the size whose height is nearest (the first of equals).
int RecNearestStaffSize(int height, const std::uint8_t* scoreRecord);

// 1 when written, 0 when the table has no stave.
int RecWritePageLayout(ScoreHeaderBuffer* header, ScoreStore* store, PageAnalysis& page);

// Barline kinds written into the score.
namespace barl {
inline constexpr int kPlain = 0x80, kSingle = 0x81, kDouble = 0x83, kFinal = 0x84, kStartRepeat = 0x88,
                     kEndRepeat = 0x89, kDoubleRepeat = 0x8b, kThinThickThin = 0x8c, kThickThickDots = 0x8f,
                     kDotsThickThick = 0x90, kBothDotsThick = 0x91;
}  // namespace barl

// The kind written for a pair of strokes p, c (barline table kinds), or
// `previous` when the pair fits no rule. gap: c's left less p's right.
int RecPairBarlineKind(int p, int c, int gap, int unit, int previous);
int RecTripleBarlineKind(int q, int p, int c, int previous);

// Writes the barlines of every wide enough system and leaves one table slot
// per written barline. 1 on success.
int RecWriteBarlines(ScoreStore* store, PageAnalysis& page, bool endings);
// Puts a start barline in front of staves whose first barline lies right of
// the system start, and drops one that sits at the start.
void RecAdjustSystemStartBarlines(ScoreStore* store, PageAnalysis& page);

}  // namespace qv::rec
