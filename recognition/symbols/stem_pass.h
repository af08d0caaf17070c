#pragma once

// The stem pass: at both ends of a stem, the straight band leaving it on
// each side (a beam segment) is traced, its line count and slope measured
// and the two sides combined into the end's record; a stem end that
// overshoots its beam through a short white gap is cut back. Also the line
// operations on end records that the beam grouping uses, and attaching a
// beam back to its stems.

#include <span>
#include <vector>

#include "recognition/engine/localizer.h"
#include "recognition/layout/engine.h"

namespace qv::rec {

// The page and stave a stem pass works in.
struct StemPassContext {
  const PageAnalysis& page;
  StaveParams& params;
  int H() const { return params.height; }
  int B() const { return std::max(1, params.beamEstimate.mean); }
  int FilledWidth() const { return params.estimate1.mean; }
  int Spacing() const { return params.entry ? params.entry->Spacing : 0; }
  int LineMass() const { return params.entry ? params.entry->ColumnLevel : 0; }
};

// 1 when either end of the stem got a beam segment.
int RecAnalyseStem(const StemPassContext& c, StemSlot& s);

// One side's segment from column xStart in the direction of xEnd, the beam
// edge searched from row yFrom towards yTo; 1 when found.
int RecMeasureSegment(const StemPassContext& c, StemEndRecord& out, int xStart, int yFrom, int xEnd, int yTo);
// The beam edge column by column; the edge rows, one per column traced.
std::vector<int> RecTraceBeamEdge(const StemPassContext& c, int xStart, int yFrom, int xEnd, int yTo);
// Least squares y = slope * x + intercept over the points; false for fewer
// than two distinct x.
bool RecFitEdgeLine(const std::vector<int>& xs, const std::vector<int>& ys, double& slope, double& intercept);

// The end record from the right and the left side's segments.
int RecCombineSides(const StemEndRecord& right, const StemEndRecord& left, StemEndRecord& out);

// The first white gap of at least two rows across columns [l, r) after some
// ink, walking from `from` to `to`; mode 0 also accepts rows white across
// half the stem. 1 with its first and last row, else both -1.
int RecFindStemGap(const PageAnalysis& page, int mode, int from, int to, int l, int r, int& start, int& end);

// End record e; NotRecognizedBeam when it has no segment.
StemEndRecord& RecGetEnd(StemSlot& s, int e);

int RecEndYAtX(const StemEndRecord& r, int x);
int RecLineYAtX(int x, int px, int py, double slope);
void RecSetXRange(StemEndRecord& r, int xa, int xb);
int RecUpdateSlope(StemEndRecord& r);
void RecBlendSlope(StemEndRecord& r, const StemEndRecord& other);
int RecPointLineDistance(int px, int py, int qx, int qy, double slope);
bool RecSlopesAgree(double a, double b);
// 1 when the rectangle is at least 5/8 ink or smaller than 3 x 3.
int RecIsBeamInProbe(const PageAnalysis& page, const RecRect& r);
// Joins b into a when they continue one another within t columns.
int RecMergeSegment(const PageAnalysis& page, StemEndRecord& a, const StemEndRecord& b, int t);

// Records a beam of thickness a whose outer edge is at yc meeting end e; 0
// when it leaves the stem on neither side (the stem is then not moved).
int RecAttachBeam(StemSlot& s, int yc, int x1, int x2, int a, double slope, int e);
void RecClearBeamAttachment(StemSlot& s, int e);
// Whether stem rectangle r, within q columns of the segment's ends, meets
// the segment's beam: beyond the segment the beam has to run on up to the
// stem, and the stem's end has to lie in the band or short of it by little
// paper. 1 with the end it meets (0 upper, 1 lower).
int RecFitsStem(const StemPassContext& c, const StemEndRecord& beam, const RecRect& r, int q, int& end);
// Whether segment b lies within a's columns on a's line (both its ends
// within the two thicknesses of it) and one of a's stems stands over b's
// columns widened by w each way: a part of the same beam, not a beam of
// other stems that happens to lie on its line.
int RecIsInnerBeam(const StemEndRecord& a, const StemEndRecord& b, std::span<const RecRect> aStems, int w);
// Beam groups of a stave: an end segment becomes a beam at its stem when it
// reaches another stem of the stave whose end it meets within a beam's
// thickness (a flag reaches no stem); a stem without a segment of its own
// there joins the segment it fits. The beam runs between the columns of its
// stems, and one too short for a beam between them is no beam. The stems
// beamed.
int RecGroupBeams(const StemPassContext& c, StaveRecord& r);

// Beams between the two staves of a system: a stem end's segment not beamed
// within its stave becomes its beam where a chord of the other stave meets
// the band at its other end (the upper stave's stems at their lower ends,
// the lower stave's at their upper ends). The stems beamed.
int RecGroupCrossStaveBeams(const StemPassContext& upperPass, StaveRecord& upper, const StemPassContext& lowerPass,
                            StaveRecord& lower);

// For a side with lines: the stem edge x and the y range of its lines.
int RecGetBeamAttachment(const StemSlot& s, int e, int side, int& x, int& yTop, int& yBottom);
// Re-estimates the line count of end e from its thickness against B.
void RecUpdateEndLineCount(StemSlot& s, int B, int e);

// The beam lines beside the stem at end e towards the notes, counted from
// the outer line its beam attached (a count the beam brought is first set
// back to one): each side's count and inner edge grow by the lines found
// (a partial beam of a sixteenth beside an eighth); the most a side gained.
int RecCountBeamLines(const StemPassContext& c, StemSlot& s, int e);
// Further beam lines beyond the outer edge of end e (a stem meeting a beam
// between two staves from the side away from its further lines): both sides
// gain each line found and the outer edge moves to it; the lines added.
int RecExtendBeamLines(const StemPassContext& c, StemSlot& s, int e);

}  // namespace qv::rec
