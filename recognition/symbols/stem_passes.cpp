#include "recognition/symbols/stem_passes.h"

#include <algorithm>

#include "recognition/engine/beam_groups.h"
#include "recognition/options.h"
#include "recognition/symbols/beam_attachment.h"
#include "recognition/symbols/beam_grouping.h"
#include "recognition/symbols/chord_marks.h"
#include "recognition/symbols/grace_notes.h"
#include "recognition/symbols/head_search.h"
#include "recognition/symbols/note_pass.h"
#include "recognition/symbols/small_print.h"
#include "recognition/symbols/stem_pairs.h"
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

// The chord completion's context on a stave of the job's page.
NotePassContext ChordContext(const CLocalizer& engine, const PageAnalysis& page, StaveParams& params) {
  return NotePassContext{page,
                         params,
                         RecStaveLineMass(page, *params.entry),
                         RecHymnalFonts(engine.settings),
                         RecBowings(engine.settings),
                         &engine};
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

bool RecFindStaveStrokes(CLocalizer& engine, const PageAnalysis& page, int stave, CLocStemFinder& finder,
                         int musicStart) {
  const PageStaveTable& t = page.staves;
  if (stave < 0 || stave >= t.Count) return false;
  const StaveEntry& e = t.entries[static_cast<std::size_t>(stave)];
  if (e.SampleCount < 1) return false;
  const StaveEntry* prev = stave > 0 ? &t.entries[static_cast<std::size_t>(stave - 1)] : nullptr;
  const StaveEntry* next = stave + 1 < t.Count ? &t.entries[static_cast<std::size_t>(stave + 1)] : nullptr;
  finder.SelectStave(stave);
  finder.SetObjects(&engine.workListB, &engine, &engine.workListA);
  std::array<RecRect, 3> regions = RecStemRegions(page, stave);
  for (RecRect& region : regions) region.left = std::min(std::max(region.left, musicStart), region.right);
  finder.FindStems(page, prev, e, next, regions);
  finder.RemoveCovered();
  // A barline on a turned page leans off its columns: the heads its
  // stroke would look for are rests and signs beside it.
  const BarlineTable& bars = page.staveBarlines[static_cast<std::size_t>(stave)];
  std::vector<RecRect> barlines;
  for (int k = 1; k < std::min(bars.Next(), BarlineTable::kSlots); ++k)
    barlines.push_back({bars[k].left, bars[k].top, bars[k].right, bars[k].bottom});
  finder.RemoveBarlines(e, barlines, e.Spacing / 4);
  // A time signature read in a later column spans the system's staves: in
  // small print the thick side of its 6 or 8 stands like a stem, its loops
  // like hollow heads; on a straightened page a 9's stepped edge does too.
  // At normal size one read at the system's start is left to the music
  // start: a box read there too wide would take the first chord's stem.
  int top = 0, bottom = 0;
  StaveRows(e, top, bottom);
  const bool small = bottom - top <= kSmallPrintHeight;
  std::vector<RecRect> times;
  for (int k = 0; k < engine.timeSignatures.GetCount(); ++k) {
    const RecRect& box = engine.timeSignatures.GetItem(k).bounds;
    if (small || box.left >= musicStart) times.push_back(box);
  }
  finder.RemoveWithin(times);
  return true;
}

void RecAlignStemEnds(const PageAnalysis& page, StaveRecord& upper, StaveRecord& lower,
                      std::span<const RecCrossBeamGroup> groups) {
  // A beam between the staves holds its further lines on its main side:
  // the stems meeting it from the other side count them beyond their end.
  for (const RecCrossBeamGroup& g : groups) {
    for (const RecCrossBeamGroup::Entry& at : g.stems) {
      if (at.end == g.mainEnd) continue;
      StaveRecord& r = at.stave ? lower : upper;
      if (at.slot < 0 || at.slot >= std::min(static_cast<int>(r.stemCount), kStemSlots)) continue;
      RecExtendBeamLines(StemPassContext{page, r.params}, r.stems[static_cast<std::size_t>(at.slot)], at.end);
    }
  }
}

int RecPoolBeamThickness(std::span<StaveParams* const> staves) {
  if (staves.empty()) return 0;
  const int H0 = staves.front()->height;
  // Within a sixth: strictly between five and seven sixths.
  const auto near = [](int h, int of) { return h > (5 * of + 3) / 6 && h < (7 * of + 3) / 6; };
  int sum = 0, k = 0;
  for (const StaveParams* p : staves) {
    if (!near(p->height, H0) || !near(H0, p->height)) return 0;
    if (p->beamEstimate.count >= 2) {
      sum += p->beamEstimate.mean;
      ++k;
    }
  }
  if (k == 0) return 0;
  const int B = (sum + k / 2) / k;
  for (StaveParams* p : staves) p->beamEstimate.Seed(B);
  return 1;
}

void RecFindStaveStems(CLocalizer& engine, const PageAnalysis& page, int stave, CLocStemFinder& finder,
                       int musicStart) {
  if (!RecFindStaveStrokes(engine, page, stave, finder, musicStart)) return;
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
  const NotePassContext complete = ChordContext(engine, page, r.params);
  RecAnalyseStems(r, [&](StemSlot& slot, StaveParams&) {
    const RecRect& b = slot.box;
    if (b.right <= b.left || b.bottom <= b.top) throw CLocExc(LocError::BadRect, b.left, b.top, b.right, b.bottom);
    for (int end = 0; end < 2; ++end) RecCountBeamLines(pass, slot, end);
    int n = RecFindNoteHeads(search, slot);
    if (n > 0 && !RecCompleteChord(complete, slot)) n = 0;
    slot.headCount = n;
    slot.noteBox = slot.heads.notesRect;
    return n;
  });
  if (stave > 0) RecTakeStemsOfStaveAbove(engine, page, stave);
}

int RecTakeStemsOfStaveAbove(CLocalizer& engine, const PageAnalysis& page, int stave) {
  StaveRecord& r = *engine.GetStave(stave);
  StaveRecord& up = *engine.GetStave(stave - 1);
  const StaveLinks* links = engine.GetStaveLinks(stave - 1);
  if (!r.params.entry || !up.params.entry || up.params.entry->SampleCount < 1 || !links || !links->hasStaveBelow)
    return 0;
  const StemSearchContext search{page, up.params};
  const NotePassContext complete = ChordContext(engine, page, up.params);
  int taken = 0;
  for (int i = 0; i < std::min(static_cast<int>(r.stemCount), kStemSlots);) {
    const StemSlot& slot = r.stems[static_cast<std::size_t>(i)];
    StaveSample above, own;
    above.x = own.x = (slot.box.left + slot.box.right) / 2;
    RecStaveLinesAtX(above, *up.params.entry);
    RecStaveLinesAtX(own, *r.params.entry);
    const int middle = (above.y[4] + own.y[0]) / 2;
    if (slot.headCount > 0 || slot.box.top <= above.y[4] || slot.box.top >= middle || slot.box.bottom <= middle) {
      ++i;
      continue;
    }
    StemSlot copy = slot;
    int n = 0;
    try {
      n = RecFindNoteHeads(search, copy);
      if (n > 0 && !RecCompleteChord(complete, copy)) n = 0;
    } catch (const CLocExc&) {
      n = 0;
    }
    if (n <= 0 || copy.heads.notesRect.bottom >= middle || up.stemCount >= static_cast<std::uint32_t>(kMaxStemsUsed)) {
      ++i;
      continue;
    }
    copy.headCount = n;
    copy.noteBox = copy.heads.notesRect;
    int at = static_cast<int>(up.stemCount);
    while (at > 0 && up.stems[static_cast<std::size_t>(at) - 1].box.left < copy.box.left) --at;
    up.InsertStem(at, copy);
    r.RemoveStem(i);
    ++taken;
  }
  return taken;
}

void CRecStemPasses::RunMaskStage(SymbolContext& ctx) {
  std::vector<int> starts;
  for (int s = 0; s < ctx.engine.CountStaves(); ++s) starts.push_back(RecMusicStart(ctx, s));
  m_reconcile.Bind(ctx.engine, ctx.page, std::move(starts));
  ISymbolPasses::RunMaskStage(ctx);
}

void CRecStemPasses::RunReconcileStage(SymbolContext& ctx) {
  ISymbolPasses::RunReconcileStage(ctx);
  m_graces.clear();
  m_maskedRows.Clear();
  if (!ctx.options.page) return;  // no masked page to search
  for (int s = 0; s < ctx.engine.CountStaves(); ++s) {
    std::vector<RecGraceGroup> found = RecFindGraceNotes(ctx.page, s, RecMusicStart(ctx, s));
    m_graces.insert(m_graces.end(), found.begin(), found.end());
  }
  m_maskedRows = ctx.page.rows;
}

void CRecStemPasses::AnalyseCurves(SymbolContext& ctx) {
  if (m_maskedRows.Empty()) return;
  std::vector<RecGraceGroup> all;
  for (int s = 0; s < ctx.engine.CountStaves(); ++s) {
    StaveRecord* r = ctx.engine.GetStave(s);
    std::vector<RecGraceGroup> found;
    for (const RecGraceGroup& g : m_graces)
      if (g.stave == s) found.push_back(g);
    if (!r || !r->params.entry) continue;
    std::vector<RecGraceGroup> printed = RecFindGraceNotes(ctx.page, s, RecMusicStart(ctx, s));
    const std::vector<int> printedInk = RecGraceHeadInk(ctx.page.rows, ctx.page.W(), printed);
    const std::vector<int> maskedInk = RecGraceHeadInk(m_maskedRows, ctx.page.W(), printed);
    std::vector<RecGraceGroup> cut =
        RecUnclaimedGraces(ctx.engine, s, std::move(printed), printedInk, maskedInk, found);
    found.insert(found.end(), cut.begin(), cut.end());
    // Accidentals, whose signs the mask may have painted out.
    RecFindGraceAccidentals(ctx.page, found);
    RecReleaseGraceClaims(*r, found);
    all.insert(all.end(), found.begin(), found.end());
  }
  m_graces = std::move(all);
  m_maskedRows.Clear();
}

void CRecStemPasses::WriteObjects(SymbolContext& ctx) {
  ISymbolPasses::WriteObjects(ctx);
  if (ctx.writers) ctx.writers->WriteGraceGroups(ctx.store, m_graces);
  m_graces.clear();
}

void CRecStemPasses::RunNotePass(SymbolContext& ctx, int stave) {
  RecFindStaveStems(ctx.engine, ctx.page, stave, m_finder, RecMusicStart(ctx, stave));
}

void RecAssignCrossStaffChords(StaveRecord& upper, StaveRecord& lower) {
  if (!upper.params.entry || !lower.params.entry) return;
  auto partner = [](const StemSlot& s, const StaveRecord& other) -> const StemSlot* {
    for (std::uint32_t i = 0; i < other.stemCount; ++i)
      if (RecRectsMeet(other.stems[i].box, s.box) && other.stems[i].heads.count > 0) return &other.stems[i];
    return nullptr;
  };
  for (std::uint32_t i = 0; i < upper.stemCount; ++i) {
    StemSlot& s = upper.stems[i];
    try {
      RecAssignCrossStaffNotes(s, partner(s, lower), lower.params, 1);
    } catch (const CLocExc&) {
    }
  }
  for (std::uint32_t i = 0; i < lower.stemCount; ++i) {
    StemSlot& s = lower.stems[i];
    try {
      RecAssignCrossStaffNotes(s, partner(s, upper), upper.params, 0);
    } catch (const CLocExc&) {
    }
  }
}

void RecRemoveCoveredDots(const CLocalizer& engine, int stave, StaveRecord& r) {
  // Each cover with the slot it belongs to (-1 none of the stave's chords).
  std::vector<std::pair<int, RecRect>> covers;
  const std::array<const CLocObjectList*, 5> lists{&engine.clefs, &engine.keySignatures, &engine.timeSignatures,
                                                   &engine.rests, &engine.barlines};
  for (const CLocObjectList* list : lists)
    for (int k = 0; k < list->GetCount(); ++k)
      if (list->GetItem(k).stave == stave) covers.emplace_back(-1, list->GetItem(k).bounds);
  // The accidentals and heads of the other chords: a dot right of one
  // chord may be part of the next one's sign or head.
  for (std::uint32_t i = 0; i < r.stemCount; ++i)
    for (int n = 0; n < r.stems[i].heads.count; ++n) {
      const NoteRecord& note = r.stems[i].heads.notes[static_cast<std::size_t>(n)];
      if (note.accidentalCode > 0) covers.emplace_back(static_cast<int>(i), note.accidental);
      // A hollow head on a line breaks into pieces the size of a dot.
      covers.emplace_back(static_cast<int>(i), note.head);
    }
  // A staccato over or under the next chord stands in the rows beside a
  // head a step higher or lower: it is that chord's, no augmentation dot.
  for (std::uint32_t i = 0; i < r.stemCount; ++i)
    for (const int bit : {mark::kStaccatoAbove, mark::kStaccatoBelow})
      if (r.stems[i].markWord & bit) covers.emplace_back(static_cast<int>(i), r.stems[i].claims[mark::BoxIndex(bit)]);
  for (std::uint32_t i = 0; i < r.stemCount; ++i) {
    StemSlot& s = r.stems[i];
    if (s.dotCount <= 0) continue;
    for (const auto& [owner, c] : covers)
      if (owner != static_cast<int>(i)) RecRemoveDotsInRect(s, c);
  }
}

void CRecStemPasses::RunStemPipeline(SymbolContext& ctx) {
  CLocalizer& engine = ctx.engine;
  auto context = [&](StaveRecord& r) { return ChordContext(engine, ctx.page, r.params); };
  for (int s = 0; s < engine.CountStaves(); ++s) {
    StaveRecord& r = *engine.GetStave(s);
    if (r.params.entry) RecSplitDoubleStems(context(r), r);
  }
  ISymbolPasses::RunStemPipeline(ctx);
  for (int s = 0; s < engine.CountStaves(); ++s) {
    StaveRecord& r = *engine.GetStave(s);
    if (r.params.entry) RecCheckStemPairs(context(r), r);
  }
  for (int s = 1; s < engine.CountStaves(); ++s) {
    StaveRecord& upper = *engine.GetStave(s - 1);
    StaveRecord& lower = *engine.GetStave(s);
    if (upper.params.entry && lower.params.entry) RecCheckCrossStaveStems(upper, lower);
    RecAssignCrossStaffChords(upper, lower);
  }
  // One beam thickness for the page's staves of one size: a stave with few
  // beams measures it poorly.
  std::vector<StaveParams*> measured;
  for (int s = 0; s < engine.CountStaves(); ++s)
    if (StaveRecord* r = engine.GetStave(s); r && r->params.entry) measured.push_back(&r->params);
  RecPoolBeamThickness(measured);
  // Beams between two staves of one system, once both staves' chords stand.
  for (int s = 1; s < engine.CountStaves(); ++s) {
    StaveRecord& upper = *engine.GetStave(s - 1);
    StaveRecord& lower = *engine.GetStave(s);
    if (!upper.params.entry || !lower.params.entry || !engine.GetStaveLinks(s - 1)->hasStaveBelow) continue;
    RecGroupCrossStaveBeams(StemPassContext{ctx.page, upper.params}, upper, StemPassContext{ctx.page, lower.params},
                            lower);
    const std::vector<RecCrossBeamGroup> groups = RecCrossStaveBeamGroups(upper, lower);
    RecReleaseStemsUnderCrossBeams(upper, lower, groups);
    RecAlignStemEnds(ctx.page, upper, lower, groups);
  }
  for (int s = 0; s < engine.CountStaves(); ++s) {
    StaveRecord& r = *engine.GetStave(s);
    if (!r.params.entry) continue;
    RecFinishChords(context(r), r);
    RecRemoveCoveredDots(engine, s, r);
  }
  for (int s = 0; s < engine.CountStaves(); ++s) {
    StaveRecord& r = *engine.GetStave(s);
    if (r.params.entry) RecClearNeighbourTenutos(r, r.params.height);
    if (s == 0) continue;
    StaveRecord& upper = *engine.GetStave(s - 1);
    if (upper.params.entry && r.params.entry) RecClearCrossStaveTenutos(upper, r);
  }
}

}  // namespace qv::rec
