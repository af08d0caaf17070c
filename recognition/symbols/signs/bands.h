#pragma once

// The three search bands of a stave (above it, on it, below it) over a
// measure or over the whole stave, and the column runs of ink in them that
// later passes look at: columns of objects already found taken out, runs of
// the bands merged in x order.

#include <vector>

#include "recognition/engine/symbol_passes.h"
#include "recognition/layout/page_analysis.h"

namespace qv::rec {

// The five line rows of a stave at column x.
StaveSample RecStaveLinesAt(const StaveEntry& e, int x);

struct StaveBands {
  RecRect above, stave, below;
};

// The bands of stave `stave` from its start to its end; 0 when the stave
// does not exist.
int RecStaveBands(const PageAnalysis& page, int stave, StaveBands& out);
// The bands of the measure between barline k - 1 and barline k of the
// stave's barline table (k = the stave's first measure slot, or 1 before
// that is set: from the stave's start; slots before it are none);
// `lowest` is the leftmost x the measure may start at. 0 when the measure is
// too narrow to search (its previous barline within a space of the stave's
// end) or does not exist.
int RecMeasureBands(const PageAnalysis& page, int stave, int k, int lowest, StaveBands& out);

// Subtracts, over the columns where the two rectangles overlap, the
// object's column counts from the band's (each profile indexed from its own
// rectangle's left edge); 0 when they do not meet.
int RecSubtractProfile(const RecRect& band, std::vector<int>& bandProfile, const RecRect& object,
                       const std::vector<int>& objectProfile);

// Merges the runs of the three lists from each list's word 1 on in x order
// into `merged` (reset first): runs that nearly touch join. The entries of
// the merged list.
int RecMergeBandRuns(int u, SegmentList& merged, const SegmentList& above, const SegmentList& stave,
                     const SegmentList& below);

// Refines the merged runs of `merged` (from its word 1 on) into candidate
// boxes {x, width, height, middle y}: over the union of the bands above and
// below, with the columns of the objects already placed taken out (those of
// `upper` from word upperFirst on reach up to the union's top, those of
// `lower` from lowerFirst on down to its bottom), each run widens over
// well-filled columns and swallows the runs it then overlaps; each run's
// rows between those objects are cut into runs of ink taller than half a
// space, one box each. Runs without such ink are dropped. 1.
int RecRefineRuns(const PageAnalysis& page, int stave, const StaveBands& bands, const SegmentList& upper,
                  int upperFirst, const SegmentList& lower, int lowerFirst, SegmentList& merged);

}  // namespace qv::rec
