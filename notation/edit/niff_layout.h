#pragma once

// The layout an imported NIFF score needs before it is shown or drawn: the
// import writes records, the editor places them.

#include <vector>

#include "score/niff/niff_chords.h"

namespace qv::notation {

class CScoreEditor;

// Lays out the chords (keeping the file's stems), shapes the slurs as the
// file shapes them (a slur that cannot be shaped goes), gives beamed stems
// their beam records and lays out their groups, lays out the tuplets and
// then ties the pending ties, in that order, over the editor's store; the
// editor is active.
void NotaLayOutImportedScore(CScoreEditor& editor, const std::vector<niff::NiffPendingTie>& ties,
                             const std::vector<niff::NiffSlurShape>& slurs);

}  // namespace qv::notation
