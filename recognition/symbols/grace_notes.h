#pragma once

// Grace notes on the masked page: what the note passes left standing in a
// stave is cut free of the staff lines and split into ink shapes; a short
// stroke with a head about two thirds of a full head at one end is a grace
// note, and the stems of one shape are a beamed grace group.

#include <vector>

#include "recognition/engine/grace_groups.h"
#include "recognition/engine/localizer.h"
#include "recognition/layout/page_analysis.h"

namespace qv::rec {

// Sizes in staff spaces (a full head is about 1.2 wide and 1 high). A
// round font's grace head stands taller than a space; its width still
// tells it from a full head.
inline constexpr double kGraceHeadMinWidth = 0.5, kGraceHeadMaxWidth = 1.05;
inline constexpr double kGraceHeadMinHeight = 0.4, kGraceHeadMaxHeight = 1.2;
// The share of the head's box its ink fills: a filled oval.
inline constexpr double kGraceHeadMinFill = 0.55;
// A grace stem runs from its head about 2.5 spaces; a beam may lengthen it.
inline constexpr double kGraceStemMinLength = 1.5, kGraceStemMaxLength = 4.2;
// Searched above and below the stave.
inline constexpr double kGraceBandSpaces = 4.5;

// The grace notes of one stave on the page as it stands (the recognised
// symbols painted out), right of musicStart, left to right.
std::vector<RecGraceGroup> RecFindGraceNotes(const PageAnalysis& page, int stave, int musicStart);

// The accidental in front of each grace head, searched as for a full-size
// note's on the page as printed.
void RecFindGraceAccidentals(const PageAnalysis& page, std::vector<RecGraceGroup>& groups);

// Ink of each grace head, group by group, in a page's row image (`width`
// its rows' length).
std::vector<int> RecGraceHeadInk(const RunImage& rows, int width, const std::vector<RecGraceGroup>& groups);

// The grace notes found on the page as printed that the recognised symbols
// leave alone: their heads still standing on the masked page (`maskedInk`
// against `printedInk`, their heads' ink on either) and clear of the
// engine's signs. A chord the
// note passes made of a grace stem and grace heads (or beams) gives way to
// them, any other chord they meet stands; a group found already on the
// masked page stays unless one found here holds it and more (the rest of
// it taken as a chord), and then goes from `known`. The mask cuts into a
// grace note where an accidental claimed its stem or flag; that claim is
// released.
std::vector<RecGraceGroup> RecUnclaimedGraces(CLocalizer& engine, int stave, std::vector<RecGraceGroup> printed,
                                              const std::vector<int>& printedInk, const std::vector<int>& maskedInk,
                                              std::vector<RecGraceGroup>& known);

// What the note passes took from a grace note is theirs no more: a stem
// slot on a grace stem loses its heads, an accidental on a grace head, stem
// or accidental goes.
void RecReleaseGraceClaims(StaveRecord& r, const std::vector<RecGraceGroup>& groups);

}  // namespace qv::rec
