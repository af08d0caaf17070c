#pragma once

// The symbol stage of a page: with the page's systems, staves and measures
// already in the score, runs the symbol passes over the staves and measures
// in a fixed order, lets the engine stages settle stems and notes, writes
// the collected objects and clears the engine. The passes themselves come
// through ISymbolPasses, so the order and the measure bookkeeping here are
// tested with recording fakes.

#include "recognition/engine/symbol_passes.h"

namespace qv::rec {

// 1 on success; 0 when memory ran out or the user cancelled, and then
// nothing has been written. The engine is cleared in every outcome.
int RecRecognizeSymbols(CLocalizer& engine, PageAnalysis& page, ScoreStore* store, RecPageOptions& options,
                        ISymbolPasses& passes, IRecProgress* progress);

// Workers of the symbol stages; stages.h runs them in order.
inline constexpr int kMarkListHeader = 40;  // scratch list 6 holds a word per stave
// The page-wide index of a system's first stave.
int RecSystemFirstStave(const SymbolContext& ctx, int system);
// Clef and key at a stave's start.
void RecFindStaveStartSigns(SymbolContext& ctx, ISymbolPasses& passes, int stave);
// Time signatures of the first column; the staves' first measure slots.
void RecFinishStartSigns(SymbolContext& ctx, ISymbolPasses& passes);
// The music start of a system: right of its widest clef, key and time.
void RecSetSystemMusicStart(SymbolContext& ctx, int system);
// Zones of a stave's measures, then its signs measure by measure.
void RecScanStaveMeasures(SymbolContext& ctx, ISymbolPasses& passes, int stave);
void RecFindLaterTimeSignatures(SymbolContext& ctx, ISymbolPasses& passes);
void RecFindSystemMarks(SymbolContext& ctx, ISymbolPasses& passes, int system);
// A stave's measures prepared, then its note pass.
void RecFindStaveNotes(SymbolContext& ctx, ISymbolPasses& passes, int stave);

// The ink segments of a measure's three zones: 0 when zone 1 is empty.
int RecScanMeasureZones(SymbolContext& ctx, ISymbolPasses& passes, int stave, const ZoneRecord& z);

}  // namespace qv::rec
