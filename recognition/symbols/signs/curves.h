#pragma once

// Ties and slurs: thin curved strokes traced from their crest or trough
// out to their tips, and written over the chords at their tips.

#include <vector>

#include "recognition/layout/page_analysis.h"

namespace qv {
struct ScoreStore;
}

namespace qv::rec {

struct CurvePoint {
  int x = 0, y = 0;
};

struct Curve {
  int stave = 0;
  int spacing = 0;  // the stave's line spacing
  RecRect box;      // the stroke's ink, right and bottom exclusive
  CurvePoint leftEnd, rightEnd;
  bool below = false;  // a cup (middle lower than the tips), else an arch
  // The tips lie at one height: a tie when the notes there agree.
  bool level = false;
  // Found beside a grace head: the slur to its principal, never a tie.
  bool grace = false;
  // Found between two close heads of one step: their tie, never a slur.
  bool tieOnly = false;
  // What the writer places: the tips' span over the stroke's crest (an
  // arch) or trough (a cup).
  RecRect anchor;
};

// The anchor from the tips and the stroke's box.
RecRect RecCurveAnchor(const Curve& c);

class CLocCurveAnalyser;
struct CurveRun;
// A tie or slur whose crest (an arch, met by the downward pass) or trough
// (a cup, met by the upward pass) is `run`: both arms are traced from the
// run's ends to their tips, the shape is checked and joined to a piece of
// the same curve found before, or added to the analyser's curves. True when
// the run now belongs to a curve. Inner: the run lies inside the stave.
bool RecFindInnerArch(CLocCurveAnalyser& a, const CurveRun& run);
bool RecFindInnerCup(CLocCurveAnalyser& a, const CurveRun& run);
bool RecFindOuterArch(CLocCurveAnalyser& a, const CurveRun& run);
bool RecFindOuterCup(CLocCurveAnalyser& a, const CurveRun& run);
// The tie of two close heads of one step whose crest (trough) is `run`,
// a run shorter than a head between them: traced as above, its tips beside
// or under (over) the heads, level, reaching past the run on both sides,
// the run about their middle, and meeting no curve found before. Added as
// a tie only.
struct CloseTieHeads {
  RecRect left, right;
};
bool RecFindCloseTie(CLocCurveAnalyser& a, const CurveRun& run, bool below, const CloseTieHeads& heads);

}  // namespace qv::rec
