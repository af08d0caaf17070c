#pragma once

// Key changes after a barline: cancelling naturals, a new key signature,
// and whether together they change the key in force.

#include <array>
#include <vector>

#include "recognition/layout/page_analysis.h"

namespace qv::rec {

struct SymbolContext;

// Boxes of the upright strokes in `area`, ordered by left edge: the ink of
// column runs longer than minRun, joined where runs of neighbouring columns
// overlap. Staff lines and short cross strokes drop out.
std::vector<RecRect> RecStrokeBoxes(const PageAnalysis& page, const RecRect& area, int minRun);

// Naturals cancelling the key in force, right of box.right: how many of
// its accidentals they cancel (0 none, or when no more than half of the
// expected naturals stand there). box becomes the naturals' box.
int RecRecognizeCancellation(const PageAnalysis& page, int clef, int keyInForce, RecRect& box);

// Whether a key found after a barline (key, 0 for none) with n1 naturals in
// front of it and n2 after it (n2Searched: they were sought) changes the
// key in force. On acceptance `result` is the new key, or -n for naturals
// that cancel the whole key.
bool RecAcceptKeyChange(int keyInForce, int key, int n1, int n2, bool n2Searched, int& result);

// The measure-start pass at column `column` of a stave: the key change and
// the time signature after the barline in start[0]. Nonzero when either
// was found.
int RecRecognizeMeasureStart(SymbolContext& ctx, int stave, int column);

}  // namespace qv::rec
