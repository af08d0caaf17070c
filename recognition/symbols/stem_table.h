#pragma once

// The stave's table of stem slots: slots kept in decreasing order of their
// left edge, the operations that add, insert and remove them, and loading
// the stem finder's strokes into it. Every refusal throws CLocExc and leaves
// the table as it was.

#include <functional>

#include "recognition/engine/localizer.h"

namespace qv::rec {

class CLocStemFinder;
class PageAnalysis;

// The slot at the end of the used ones, not cleared; NoEmptyStem when 255
// slots are in use already.
StemSlot& RecAppendStem(StaveRecord& r);
// Insertion and removal: StaveRecord::InsertStem, InsertByX and RemoveStem.

// The stem pass run on every slot loaded or analysed.
using StemAnalyser = std::function<int(StemSlot&, StaveParams&)>;

// One slot per non-empty stroke of the finder, in its order, each analysed;
// strokes beyond the table's 255 slots are left out.
// BadStaveParams when the stave's parameters are not valid.
void RecLoadStemRects(StaveRecord& r, const std::array<void*, kTransferEntries>* transfer,
                      const CLocStemFinder& strokes, const StemAnalyser& analyse);
// Runs `analyse` on every used slot; an engine error skips that slot.
void RecAnalyseStems(StaveRecord& r, const StemAnalyser& analyse);

bool RecHasBeamLinesAtEnd(const StemSlot& s, int e);
bool RecHasBeamLines(const StemSlot& s);

}  // namespace qv::rec
