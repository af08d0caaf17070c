#include "recognition/symbols/stem_passes.h"

#include <algorithm>

#include "recognition/options.h"
#include "recognition/symbols/head_search.h"
#include "recognition/symbols/note_pass.h"
#include "recognition/symbols/stem_pass.h"
#include "recognition/symbols/stem_table.h"

namespace qv::rec {

namespace {

// Top and bottom staff line over the stave's samples.
void StaveRows(const StaveEntry& e, int& top, int& bottom) {
  top = e.First().y[0];
  bottom = e.First().y[4];
  for (int i = 1; i <= e.SampleCount; ++i) {
    top = std::min(top, e.Samples[static_cast<std::size_t>(i)].y[0]);
    bottom = std::max(bottom, e.Samples[static_cast<std::size_t>(i)].y[4]);
  }
}

}  // namespace

std::array<RecRect, 3> RecStemRegions(const PageAnalysis& page, int stave) {
  const PageStaveTable& t = page.staves;
  const StaveEntry& e = t.entries[static_cast<std::size_t>(stave)];
  int top = 0, bottom = 0;
  StaveRows(e, top, bottom);
  const int H = bottom - top;
  int above = std::max(0, top - H), below = std::min(page.H(), bottom + H);
  if (stave > 0) {
    int pt = 0, pb = 0;
    StaveRows(t.entries[static_cast<std::size_t>(stave - 1)], pt, pb);
    above = std::max(above, (pb + top) / 2);
  }
  if (stave + 1 < t.Count) {
    int nt = 0, nb = 0;
    StaveRows(t.entries[static_cast<std::size_t>(stave + 1)], nt, nb);
    below = std::min(below, (bottom + nt) / 2);
  }
  const int left = std::max(0, e.StartX), right = std::min(page.W(), e.EndX);
  return {RecRect{left, above, right, top}, RecRect{left, top, right, bottom}, RecRect{left, bottom, right, below}};
}

void RecFindStaveStems(const PageAnalysis& page, int stave, CLocStemFinder& finder, int musicStart) {
  const PageStaveTable& t = page.staves;
  if (stave < 0 || stave >= t.Count) return;
  const StaveEntry& e = t.entries[static_cast<std::size_t>(stave)];
  if (e.SampleCount < 1) return;
  const StaveEntry* prev = stave > 0 ? &t.entries[static_cast<std::size_t>(stave - 1)] : nullptr;
  const StaveEntry* next = stave + 1 < t.Count ? &t.entries[static_cast<std::size_t>(stave + 1)] : nullptr;
  CLocalizer& engine = RecEngine();
  finder.SelectStave(stave);
  finder.SetObjects(&engine.workListB, &engine.workListA);
  std::array<RecRect, 3> regions = RecStemRegions(page, stave);
  for (RecRect& region : regions) region.left = std::min(std::max(region.left, musicStart), region.right);
  finder.FindStems(page, prev, e, next, regions);
  finder.RemoveCovered();

  StaveRecord& r = *engine.GetStave(stave);
  const StemPassContext pass{page, r.params};
  RecLoadStemRects(r, r.params.transfer, finder, [&](StemSlot& slot, StaveParams&) {
    try {
      return RecAnalyseStem(pass, slot);
    } catch (const CLocExc&) {
      return 0;  // the stem stays without beam ends
    }
  });
  RecGroupBeams(pass, r);
  const StemSearchContext search{page, r.params};
  const NotePassContext complete{page, r.params, RecStaveLineMass(page, e), RecHymnalFonts(engine.settings),
                                 RecBowings(engine.settings)};
  RecAnalyseStems(r, [&](StemSlot& slot, StaveParams&) {
    int n = RecFindNoteHeads(search, slot);
    if (n > 0 && !RecCompleteChord(complete, slot)) n = 0;
    slot.headCount = n;
    slot.noteBox = slot.heads.notesRect;
    return n;
  });
}

void CRecStemPasses::RunNotePass(SymbolContext& ctx, int stave) {
  RecFindStaveStems(ctx.page, stave, m_finder, RecMusicStart(ctx, stave));
}

void CRecStemPasses::RunStemPipeline(SymbolContext& ctx) {
  ISymbolPasses::RunStemPipeline(ctx);
  CLocalizer& engine = RecEngine();
  for (int s = 0; s < engine.CountStaves(); ++s) {
    StaveRecord& r = *engine.GetStave(s);
    if (!r.params.entry) continue;
    const NotePassContext c{ctx.page, r.params, RecStaveLineMass(ctx.page, *r.params.entry),
                            RecHymnalFonts(engine.settings), RecBowings(engine.settings)};
    RecFinishStaveChords(c, r);
  }
}

}  // namespace qv::rec
