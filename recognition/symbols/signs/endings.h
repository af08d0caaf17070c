#pragma once

// Brackets of alternative endings above the first stave of each system: a
// thin straight line with a hook down at its start, its end or both,
// numbered by their order in a run of brackets that meet at a barline.

#include <vector>

#include "recognition/layout/page_analysis.h"

namespace qv {
struct ScoreStore;
}

namespace qv::rec {

struct EndingBracket {
  int stave = 0;
  int spacing = 0;        // the stave's line spacing
  RecRect box;            // the line and its longer hook
  bool hasStart = false;  // a hook down at the left end
  bool hasEnd = false;    // a hook down at the right end
  int number = 1;         // the pass it is played on
};

class CLocCurveAnalyser;
struct CurveRun;
// The ending bracket whose line holds `run`, a run of the analyser's
// downward pass: a thin line at least five heads long, clear of the staves
// around it, with a hook of at least one and a half spaces at one end or
// both, over the stave heading a system. Its hooks are measured on
// `printed`, the page before the recognised symbols were painted out (the
// mask takes the hooks where they meet barlines). True when a bracket was
// added to the analyser's endings.
bool RecFindEnding(CLocCurveAnalyser& a, const PageAnalysis& printed, const CurveRun& run);
// Numbers the brackets of each stave from 1 in x order: one starting where
// the one before it ends takes the next pass.
void RecNumberEndings(std::vector<EndingBracket>& endings);

}  // namespace qv::rec
