/*
 * Packs column runs and rectangles into segment lists, and gives the symbol passes their default
 * page stages. A column profile is cut into runs, each appended as one item, and the caller's band
 * then supplies the item's last word. The stage methods mostly forward the context's engine,
 * fetching their helpers through virtual getters so that an override reaches the stages too.
 */
#include "recognition/engine/symbol_passes.h"

#include <algorithm>

#include "recognition/engine/localizer.h"
#include "recognition/engine/reconcile_stage.h"
#include "recognition/engine/stem_stages.h"

namespace qv::rec {

// Reset must have run first: a fresh list has 0 in word 0, so items would land on the header. With
// 996 words in use one more item fits; at 1000 nothing is written.
bool SegmentList::Add(int a, int b, int c, int d) {
  const int used = words[0];
  if (used + 4 > kSegmentWords) return false;
  for (int v : {a, b, c, d}) words[static_cast<std::size_t>(words[0]++)] = static_cast<std::uint16_t>(v);
  return true;
}

bool SegmentList::InsertSorted(const RecRect& r, int first) {
  const int used = std::min<int>(words[0], kSegmentWords);
  if (used + 4 > kSegmentWords) return false;
  int at = std::max(first, 4);
  for (; at + 4 <= used; at += 4) {
    const int left = words[static_cast<std::size_t>(at)], top = words[static_cast<std::size_t>(at) + 1];
    // An equal rectangle stops the scan too, so the new one goes in front of it. With lefts 10 and
    // 30 stored, left 20 goes in at word 8 and the item there moves to word 12.
    if (left > r.left || (left == r.left && top >= r.top)) break;
  }
  at = std::min(at, used);
  const auto i = static_cast<std::size_t>(at);
  std::copy_backward(words.begin() + at, words.begin() + used, words.begin() + used + 4);
  const int v[4] = {r.left, r.top, r.right, r.bottom};
  for (std::size_t k = 0; k < 4; ++k) words[i + k] = static_cast<std::uint16_t>(v[k]);
  words[0] = static_cast<std::uint16_t>(used + 4);
  return true;
}

// Entry 0 of the profile is column x0. With x0 100 and level 3, the values 0 4 5 2 give the item
// (101, 2, 5, 0).
void RecExtractProfileRuns(const std::vector<int>& profile, int x0, int count, int level, SegmentList& out) {
  count = std::min<int>(count, static_cast<int>(profile.size()));
  for (int i = 0; i < count;) {
    if (profile[static_cast<std::size_t>(i)] < level) {
      ++i;
      continue;
    }
    const int start = i;
    int top = 0;
    while (i < count && profile[static_cast<std::size_t>(i)] >= level)
      top = std::max(top, profile[static_cast<std::size_t>(i++)]);
    if (!out.Add(x0 + start, i - start, top, 0)) return;
  }
}

int RecCollectColumnRuns(int threshold, const RecRect& band, const std::vector<int>& profile, SegmentList& list) {
  const int before = list.Used();
  RecExtractProfileRuns(profile, band.left, band.right - band.left, threshold, list);
  // Starts at the old end, so items from earlier bands keep their own middle.
  for (int w = before; w + 4 <= list.Used(); w += 4)
    list.words[static_cast<std::size_t>(w) + 3] = static_cast<std::uint16_t>((band.top + band.bottom) / 2);
  return list.ItemCount();
}

void ISymbolPasses::CollectStems(SymbolContext& ctx) { RecAssignGapStems(ctx.engine); }

void ISymbolPasses::RunStemPipeline(SymbolContext& ctx) {
  RecRemoveEmptyStems(ctx.engine);
  RecVoteStemKind(ctx.engine);
  IStemSettlement& settle = StemSettlement();
  // The per-stave and cross-stave steps and the final removal must share one settlement object.
  for (int s = 0; s < ctx.engine.CountStaves(); ++s) RecResolveStemOverlaps(ctx.engine, s, settle);
  if (ctx.engine.CountStaves() > 1) RecResolveCrossStaveStems(ctx.engine, settle);
  RecRemoveRejectedStems(ctx.engine, settle);
}

void ISymbolPasses::RunMaskStage(SymbolContext& ctx) {
  if (ctx.options.page) RecRunMaskStage(ctx.engine, ctx.options, ctx.page, ReconcileOps());
}

void ISymbolPasses::RunReconcileStage(SymbolContext& ctx) {
  RecRunReconcileStage(ctx.engine, ctx.page, ReconcileOps());
}

IStemSettlement& ISymbolPasses::StemSettlement() {
  // One instance serves every pass object that keeps this default, so any state in it would
  // outlast a page.
  static CRecStemSettlement settle;
  return settle;
}

IReconcileOps& ISymbolPasses::ReconcileOps() {
  static IReconcileOps none;
  return none;
}

void ISymbolPasses::RunCurveStage(SymbolContext& ctx) {
  ctx.engine.RunCurveStage(ctx.page, [&] { AnalyseCurves(ctx); });
}

void ISymbolPasses::WriteObjects(SymbolContext& ctx) {
  if (ctx.writers) ctx.writers->WriteEngineObjects(ctx.engine, ctx.store, 0);
}

int RecMusicStart(const SymbolContext& ctx, int stave) {
  if (ctx.measures.empty() || stave < 0 || stave >= kMaxStaves) return 0;
  const auto si = static_cast<std::size_t>(stave);
  const auto& start = ctx.measures[0].start[si];
  // The mask drops the 0x200 flag: 0x203 gives 3, the last accidental's rectangle. Without
  // accidentals the index is 0, the clef's again.
  const int keys = std::clamp(ctx.measures[0].key[si] & 0xFF, 0, 7);
  return std::max({start[0].right, start[static_cast<std::size_t>(keys)].right, start[8].right});
}

}  // namespace qv::rec
