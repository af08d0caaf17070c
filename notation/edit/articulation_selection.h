#pragma once

// Articulations on the selected chords of a page: a palette click on a
// selected chord adds the mark to every selected chord (or, in Delete by
// Group, takes it off), and the selection's marks, trills and slurs can be
// cleared at once.

#include "platform/gdi/gdi_types.h"

namespace qv::notation {

class CScoreEditor;

// The palette's articulations that act on a selection.
bool NotaIsSelectionArticulation(int paletteId);
// True when the chord stem at the page point is selected (itself, or its
// whole system or page).
bool NotaIsSelectedStemAt(CScoreEditor& e, gdi::Point pagePoint);
// With the mode of the editor's settings: Insert and Change add the mark
// above the chords when the point lies above the middle of the stem there,
// else below; Delete by Group takes it off (a trill or slur: the trills or
// slurs of the selection). One whole-score edit over cursor 0's page; 2
// when handled, 0 when the palette symbol or the point gives nothing.
int NotaApplyArticulationToSelection(CScoreEditor& e, int paletteId, gdi::Point pagePoint);
// Clears the marks of the selected chords and deletes the selection's
// trills and slurs; ties and dynamics stay. 2 when something changed.
int NotaDeleteSelectedArticulations(CScoreEditor& e);

}  // namespace qv::notation
