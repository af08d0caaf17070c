#pragma once

// Small marks around a note: augmentation dots to its right, and the
// articulations above or below it (fermatas, bowings, accents, soft accents,
// tenuto lines and staccato dots). Each finder answers with the bits of the
// places where it found its mark and the mark's box per place.

#include <bit>
#include <cstddef>

#include "recognition/layout/page_analysis.h"

namespace qv::rec {

// Mark bits: the first of each pair above the note, the second below (for
// the bowings: down bow and up bow, both above).
namespace mark {
inline constexpr int kUpBow = 1, kDownBow = 2;
inline constexpr int kFermataAbove = 4, kFermataBelow = 8;
inline constexpr int kAccentAbove = 16, kAccentBelow = 32;
inline constexpr int kSoftAccentAbove = 64, kSoftAccentBelow = 128;
inline constexpr int kTenutoAbove = 256, kTenutoBelow = 512;
inline constexpr int kStaccatoAbove = 1024, kStaccatoBelow = 2048;
inline constexpr int kFermataBits = kFermataAbove | kFermataBelow;
inline constexpr int kTenutoBits = kTenutoAbove | kTenutoBelow;
// The place of a single mark bit among a stem's twelve mark boxes.
inline constexpr std::size_t BoxIndex(int bit) {
  return static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(bit)));
}
}  // namespace mark

// A round dot in r between minSize and maxSize pixels across (and, with a
// right margin of 1 or more, ending that far left of r's right edge; with
// -1, ending at the edge at the latest, ink running on past it refused):
// its centre x and box, or 0. A minSize below 1 finds nothing.
int RecFindDot(const PageAnalysis& page, const RecRect& r, int minSize, int maxSize, int rightMargin, RecRect& out);
// The same for a dot minSize pixels across at the least, whose end rows
// may be shorter than three pixels but not than minSize: a small clef's
// dot at 150 dpi, four pixels across with end rows of two, or a rest's,
// which may touch a staff line (the dot then ends there).
int RecFindSmallDot(const PageAnalysis& page, const RecRect& r, int minSize, int maxSize, int rightMargin,
                    RecRect& out);
// The same for a note's augmentation dot, whose rows a neighbouring head
// may share: a band of rows taller than a dot is probed row by row, not
// only at its middle.
int RecFindAugmentationDot(const PageAnalysis& page, const RecRect& r, int minSize, int maxSize, int rightMargin,
                           RecRect& out);
// An augmentation dot a thin stroke touches (a tie leaving the head over
// it), for a note with heads `headWidth` wide: a blob between minSize and
// maxSize across, centred in r, once strokes thinner than a dot's core are
// set aside; its centre x and box, or 0.
int RecFindTouchedDot(const PageAnalysis& page, const RecRect& r, int minSize, int maxSize, int headWidth,
                      RecRect& out);
// Two augmentation dots drawn touching as one blob (a font whose dots are
// slanted bars set close): a solid blob standing alone, between minSize
// and maxSize tall and about twice as wide, centred in r; its box, or false.
bool RecFindJoinedDots(const PageAnalysis& page, const RecRect& r, int minSize, int maxSize, RecRect& out);
// Whether a staff line runs through r and on past it by `limit` both ways,
// and ink runs on from r's top or bottom edge, over r's columns (half its
// width either side), for more than `limit` rows: a stroke crossing the
// line, not a dot.
bool RecStrokeCrossesLine(const PageAnalysis& page, const RecRect& r, int limit);

// The note's surroundings as the finders take them: a = a length unit of the
// stave (its line mass), b = the filled-head width, the staff's top and
// bottom line at the note; stem: the chord's stem past its heads (empty:
// none), a mark beyond its end stands centred on it.
struct MarkSearch {
  RecRect note;
  int a = 0, b = 0;
  int staffTop = 0, staffBottom = 0;
  RecRect stem;
};

// Each returns the bits found; above and below receive the boxes.
int RecFindStaccato(const PageAnalysis& page, const MarkSearch& s, RecRect& above, RecRect& below);
int RecFindTenuto(const PageAnalysis& page, const MarkSearch& s, RecRect& above, RecRect& below);
// Accents (">") above the staff and the note or below them.
int RecFindAccent(const PageAnalysis& page, const MarkSearch& s, RecRect& above, RecRect& below);

// A fermata's bow with its dot, opening downward above the staff and the
// note or upward below them.
int RecFindFermata(const PageAnalysis& page, const MarkSearch& s, RecRect& above, RecRect& below);
// Above the note: a down bow (a bar with two legs) and an up bow (a wedge
// with its tip at the bottom).
int RecFindBowing(const PageAnalysis& page, const MarkSearch& s, RecRect& down, RecRect& up);
// A soft accent: a wedge with its tip away from the note, above or below.
int RecFindSoftAccent(const PageAnalysis& page, const MarkSearch& s, RecRect& above, RecRect& below);

// A tenuto line in b (its expected length len, stave unit a); below: the
// note lies above the box, so the search runs from its top.
bool RecFindTenutoLine(const PageAnalysis& page, RecRect b, int len, int a, bool below, RecRect& out);

}  // namespace qv::rec
