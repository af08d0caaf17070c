#pragma once

// The walk the selection commands share: every staff of cursor 0's section
// that its system marks whole or that holds marked records.

#include <functional>

namespace qv::notation {

class CScoreEditor;

// Calls `work` with cursor 0 on each such staff (the argument tells whether
// its system is marked whole); cursor 0 gets its place back. The sum of the
// results, or -1 when one failed (the other staves are still walked).
int NotaForMarkedStaves(CScoreEditor& editor, const std::function<int(bool whole)>& work);

}  // namespace qv::notation
