#pragma once

// Writing the curve analyser's finds into the score through the score
// layout's entries, the ones the editor uses too, so that recognised ties,
// slurs, hairpins, tuplets and endings are laid out, drawn and played like
// entered ones.

#include <functional>
#include <span>

#include "recognition/layout/page_analysis.h"
#include "recognition/layout/stave_table.h"
#include "recognition/symbols/signs/curves.h"
#include "recognition/symbols/signs/endings.h"
#include "recognition/symbols/signs/tuplets.h"

namespace qv {
struct ScoreStore;
namespace notation {
class CScoreLayout;
struct NotationSettings;
}  // namespace notation
}  // namespace qv

namespace qv::rec {

// The settings of a layout recognition writes through: insert mode of its
// own, so a failure cannot leave the program's mode switched.
notation::NotationSettings RecWriterSettings();

// What RecMatchCurveNotes makes of a curve.
inline constexpr int kCurveIsTie = 19, kCurveIsSlur = 23, kCurveIsNothing = -1;
// The kind RecWriteCurve is given.
inline constexpr int kCurveArch = 1, kCurveCup = 2;

// The staff step at page point (x, y) of stave `stave`: 128 on the bottom
// line, one step a half space up, rounded half away from zero. `height`
// gets the stave's height at x.
int RecStepAtY(int x, int y, int& height, const PageAnalysis& page, int stave);

// The notes a curve of stave `stave` joins, on the staff open in `cursor`:
// kCurveIsTie with `noteA` (and `noteB`, or -1 for a tie running off the
// staff) as record offsets, kCurveIsSlur, or kCurveIsNothing.
int RecMatchCurveNotes(const RecRect& anchor, const CurvePoint (&tips)[2], ScoreStore* store, const PageAnalysis& page,
                       int cursor, int& noteA, int& noteB, int stave);

// One tie or slur (kind kCurveArch or kCurveCup) on the open staff of
// cursor 0: a tie through the layout's tie entry where its notes are found,
// else, with `allowSlur`, a slur shaped by the layout. 1 written, else 0;
// `paletteId` becomes the tie's or the slur's palette id.
// A slur is not written where it meets one of `objects` about as wide.
int RecWriteCurve(const RecRect& anchor, const CurvePoint (&tips)[2], int kind, notation::CScoreLayout& layout,
                  const PageAnalysis& page, int stave, bool allowSlur, int& paletteId,
                  std::span<const RecRect> objects = {});

// The side of a tie that ends at the note head on `printed` at (x, y),
// from the white between the head and the ink left of it, row by row away
// from the head's row (gaps of `headWidth` or more not counted): -1 above
// when the gap widens upwards markedly more often than it narrows
// downwards, +1 below for the opposite, 0 when that does not decide.
int RecTieDirectionAt(const PageAnalysis& printed, int x, int y, int headWidth);
// Tie records of the staves of `page` whose notes carry no tie yet, start
// after one note and end after a note of its step in the next chord, tied
// to those notes on the side RecTieDirectionAt reads at the second note
// (else above when it is its stem's highest note so far, else below);
// a tie nearly as wide as the slur around it is left alone. How many.
int RecAttachTies(notation::CScoreLayout& layout, const PageAnalysis& page, const PageAnalysis& printed,
                  const std::function<int(int)>& headWidthOf);

// A tuplet bracket through the layout's tuplet inserter, reaching `reach`
// (a stave's height) towards its stems; 1 when written.
int RecWriteTuplet(const TupletBracket& b, notation::CScoreLayout& layout, int reach);

// The start (the end) of an ending on the barline nearest the bracket's
// left (right) end in the first staff of its system; 1 when written. A
// bracket hooked at both ends over a measure more than twice its width is
// no ending: kNoEnding, and its end is not written either.
inline constexpr int kNoEnding = -1;
int RecWriteEndingStart(const EndingBracket& e, notation::CScoreLayout& layout);
int RecWriteEndingEnd(const EndingBracket& e, notation::CScoreLayout& layout);

}  // namespace qv::rec
