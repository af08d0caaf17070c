#pragma once

// Synthetic staves and note heads for the symbol recogniser tests.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "page_painter.h"
#include "recognition/engine/localizer.h"

namespace qv::rec::test {

// A level stave entry: lines `space` apart from `top`, 2 pixels thick (line
// mass 10), from x0 to x1.
StaveEntry MakeStaveEntry(int top, int space, int x0, int x1);
// Ellipse centred at (cx, cy) with half axes a, b; with a ring width the
// inside stays open (wider at the sides, as engraved).
void PaintEllipse(PagePainter& p, double cx, double cy, double a, double b, double ring = 0);
// y of a staff step on a stave whose bottom line is at `bottomLine`.
int StepRow(int step, int bottomLine, int space);
// The stave's parameters as the engine seeds them for a stave of four
// spaces: filled heads 23 wide, hollow 25, beams 10.
void SeedStaveParams(StaveParams& p, const StaveEntry& e, int space);
// A head 24 x 20 left of a stem 3 wide at stemX rising 70 pixels from its
// centre, with the ledger lines its step needs; the stem's rectangle.
RecRect PaintStemUpNote(PagePainter& p, int stemX, int step, bool hollow, int bottomLine, int space);

// Reads an engraved page, analyses its layout and runs the stem recognisers
// on every stave with the symbol stage's seeds of the head width means;
// `visit` sees each stave's record before the engine is cleared. False when
// the page could not be read or laid out.
// settings: the recognition options block the passes read (none: defaults).
bool RecogniseEngravedStaves(const std::string& path, const std::function<void(int, const StaveRecord&)>& visit,
                             std::span<const std::uint8_t> settings = {});

}  // namespace qv::rec::test
