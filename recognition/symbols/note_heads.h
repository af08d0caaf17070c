#pragma once

// Whether a place beside a stem holds a note head, hollow or filled: the
// head's width is estimated from the place's column profile both ways, and
// each estimate runs its test, a weighted score of shape measures.

#include <array>
#include <span>
#include <vector>

#include "recognition/engine/localizer.h"
#include "recognition/layout/engine.h"

namespace qv::rec {

struct HeadTestContext {
  const PageAnalysis& page;
  const StaveParams& params;
  RecRect stem;
  // Heads already accepted on the stem: ink of theirs met beside a place
  // (the other head of a second, across the stem) joins it to nothing.
  std::span<const RecRect> known = {};
  int H() const { return params.height; }
  // The stave's line mass is the ink of its five lines across.
  int LineThickness() const { return params.entry ? (params.entry->ColumnLevel + 2) / 5 : 0; }
};

// Fills the note for the place r (left: the place lies left of the stem) and
// answers 1 when a head was accepted there.
int RecRecogniseNoteHead(const HeadTestContext& c, NoteRecord& note, int left, int step, const RecRect& r);

// Head widths from a column profile ordered from the stem side outwards; W
// is the running mean of that kind's widths, h the place's height.
int RecEstimateFilledWidth(const std::vector<int>& t, int W, int h);
int RecEstimateHollowWidth(const std::vector<int>& t, int W);

// The tests on the note's head rectangle; profile: its columns, left to
// right. 1 when accepted (the kind and score set).
int RecTestHollowHead(const HeadTestContext& c, NoteRecord& note, const std::vector<int>& profile);
int RecTestFilledHead(const HeadTestContext& c, NoteRecord& note, const std::vector<int>& profile);

// The scoring of the measures, in the order the tests list them.
inline constexpr int kHollowMeasures = 7, kFilledMeasures = 7;
bool RecHollowHeadVerdict(const std::array<double, kHollowMeasures>& values, double& score);
bool RecFilledHeadVerdict(const std::array<double, kFilledMeasures>& values, double& score);

}  // namespace qv::rec
