/*
 * Finds the musical symbols of a page whose staves and barlines are already known.
 * RecRecognizeSymbols counts the staves per system in the score, sizes the shared SymbolContext,
 * runs the symbol stages and clears the engine. The other functions are the per-stave, per-system
 * and per-page steps of those stages: they prepare zones, scratch lists and measure columns, and
 * leave the detection to ISymbolPasses. They depend on their order, because start signs fill
 * column 0, later columns inherit from it, and the note step uses the barline slots that the
 * earlier steps adjusted.
 */
#include "recognition/symbol_driver.h"

#include <algorithm>
#include <cstdlib>

#include "recognition/engine/localizer.h"
#include "recognition/stages.h"
#include "recognition/writers/engine_writer.h"
#include "recognition/writers/score_writer.h"
#include "score/store/store.h"

namespace qv::rec {

namespace {

// Text numbers for RecText, used in the out-of-memory report of RecRecognizeSymbols.
constexpr int kNoMemoryForLists = 24656, kNoMemoryForMeasures = 24657, kErrorCaption = 24642;
// Columns kept beyond the most barlines, for a stave holding one more record.
constexpr int kSpareColumns = 3;

// The distance from the first to the fifth stave line, the scale for most of the limits below.
int Height(const StaveEntry& e) { return e.First().y[4] - e.First().y[0]; }

// The stave's seeds as the note passes expect them: 8-bit values.
void Seeds(const StaveEntry& e, int& seed1, int& seed2) {
  const int h = static_cast<std::int16_t>(Height(e));
  // Both seeds are a quarter of the height plus a small share of it, rounded. For a height of 64,
  // seed1 is 16 + 2 = 18 and seed2 is 16 + 4 = 20.
  seed1 = (((h + 2) >> 2) + ((h + 16) >> 5)) & 0xFF;
  seed2 = (((h + 2) >> 2) + ((h + 8) >> 4)) & 0xFF;
}

// Rectangles that do not overlap give a result with crossed edges, so callers test it with Empty
// before use.
RecRect Intersect(const RecRect& a, const RecRect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}
// Right and bottom are exclusive: equal edges already mean empty.
bool Empty(const RecRect& r) { return r.right <= r.left || r.bottom <= r.top; }

// Counts the staves of every system of the open page; false when the page
// holds none or more than the stave table.
bool WalkPage(ScoreStore* store, int tableCount, std::vector<int>& perSystem) {
  perSystem.clear();
  // The cursor may still be inside a system; the seeks below count systems from page level.
  if (StoGetCursorLevel(store, 0) >= kLevelSystem) StoCloseSystem(store, 0);
  int total = 0;
  for (int sys = 0; sys < kMaxStaves && StoSeekSystem(store, 0, sys); ++sys) {
    const int n = StoGetStaffCount(store, 0);
    // A system without staves ends the count, and later systems are not looked at.
    if (n <= 0) break;
    perSystem.push_back(n);
    total += n;
  }
  StoCloseSystem(store, 0);
  // Two systems of two staves give {2, 2} and a total of 4, which needs a table of at least 4. A
  // larger table is accepted.
  return total > 0 && total <= tableCount;
}

}  // namespace

// Looks for columns with much ink in zones 1 to 3 of one measure, merges the finds into list 0 and
// hands them to RecordMeasure. An empty zone 1 returns 0 before any list is touched.
int RecScanMeasureZones(SymbolContext& ctx, ISymbolPasses& passes, int stave, const ZoneRecord& z) {
  if (Empty(z.r[1])) return 0;
  const StaveEntry& e = ctx.page.staves.entries[static_cast<std::size_t>(stave)];
  const int sp = e.Spacing;
  bool taken = false;
  std::vector<int> zoneProfile, segmentProfile;
  for (int zi = 1; zi <= 3; ++zi) {
    const RecRect& zone = z.r[static_cast<std::size_t>(zi)];
    SegmentList& out = ctx.lists[static_cast<std::size_t>(zi)];
    // Marks where this measure's runs begin, because the lists keep growing from measure to
    // measure. It has to come before the empty-zone test; otherwise the merge below would take
    // older runs of that list a second time.
    out.words[1] = out.words[0];
    if (Empty(zone)) continue;
    ProfileStats stats;
    zoneProfile.assign(static_cast<std::size_t>(zone.right - zone.left), 0);
    ctx.page.ColumnProfile(zone, stats, zoneProfile);
    // The mean is taken before known segments are subtracted, so the threshold reflects the full
    // ink of the zone.
    const int mean = stats.mean;
    // Known segments are taken out of the zone's profile.
    const SegmentList& known = ctx.lists[zi == 3 ? 7 : 6];
    RecRect prev{};
    // Entries are four words: left, top, right, bottom. They start after the list's header, which
    // is longer in list 6 than in list 7.
    for (int w = (zi == 3 ? 4 : kMarkListHeader); w + 4 <= known.Used(); w += 4) {
      RecRect r{known.words[static_cast<std::size_t>(w)], known.words[static_cast<std::size_t>(w) + 1],
                known.words[static_cast<std::size_t>(w) + 2], known.words[static_cast<std::size_t>(w) + 3]};
      r = Intersect(r, zone);
      if (Empty(r)) continue;
      r.left -= sp;
      r.right += sp;
      // Keeps neighbouring segments from being subtracted twice. With sp 10, segments 100..120 and
      // 125..150 widen to 90..130 and 115..160, and the second is then moved to start at 140.
      if (taken) r.left = std::max(r.left, prev.right + sp);
      r = Intersect(r, zone);
      if (Empty(r)) continue;
      // The segment is stretched to the zone's top in zones 1 and 2 and to its bottom in zone 3,
      // so ink between it and that edge is taken out as well.
      if (zi < 3) r.top = zone.top;
      else r.bottom = zone.bottom;
      if (Empty(r)) continue;
      segmentProfile.assign(static_cast<std::size_t>(r.right - r.left), 0);
      ProfileStats s2;
      ctx.page.ColumnProfile(r, s2, segmentProfile);
      for (int x = r.left; x < r.right; ++x) {
        // The zone profile starts at zone.left and the segment profile at r.left, so the same x
        // has a different index in each.
        const int i = x - zone.left;
        if (i >= 0 && i < static_cast<int>(zoneProfile.size()))
          zoneProfile[static_cast<std::size_t>(i)] -= segmentProfile[static_cast<std::size_t>(x - r.left)];
      }
      prev = r;
      taken = true;
    }
    // The threshold is one and a half spacings above a base level, which is the stave's own
    // ColumnLevel in zone 2 and the zone's mean elsewhere. Spacing 16 and mean 10 give 8 + 10 + 16
    // = 34.
    const int level = static_cast<std::int16_t>((sp >> 1) + (zi == 2 ? e.ColumnLevel : mean) + sp);
    RecCollectColumnRuns(level, zone, zoneProfile, out);
  }
  // Lists 1-3 merged into list 0 in x order.
  SegmentList& all = ctx.lists[0];
  all.words[1] = all.words[0];
  for (int zi = 1; zi <= 3; ++zi) {
    const SegmentList& l = ctx.lists[static_cast<std::size_t>(zi)];
    // Starts at words[1], so only the runs added in this call are merged.
    for (int w = l.words[1]; w + 4 <= l.Used(); w += 4)
      all.Add(l.words[static_cast<std::size_t>(w)], l.words[static_cast<std::size_t>(w) + 1],
              l.words[static_cast<std::size_t>(w) + 2], l.words[static_cast<std::size_t>(w) + 3]);
  }
  passes.RecordMeasure(ctx, stave, z);
  return 1;
}

namespace {

// Touches lists 0 to 3 alone; the marks in list 6 and the segments in list 7 have to survive from
// stave to stave.
void ClearLists(SymbolContext& ctx) {
  for (int i = 0; i < 4; ++i) ctx.lists[static_cast<std::size_t>(i)].Reset();
}

int Staves(const SymbolContext& ctx) { return std::min(ctx.page.staves.Count, kMaxStaves); }
BarlineTable& Bars(SymbolContext& ctx, int s) { return ctx.page.staveBarlines[static_cast<std::size_t>(s)]; }
// An index outside the table is clamped, so reads and writes through this helper land in the first
// or last slot instead of beyond the array.
BarlineRecord& Rec(SymbolContext& ctx, int s, int k) {
  return Bars(ctx, s)[std::clamp(k, 0, BarlineTable::kSlots - 1)];
}

}  // namespace

// Adds up the staves of the systems before this one: with systems of 2 and 3 staves, system 1
// starts at stave 2. An index past the end gives the total.
int RecSystemFirstStave(const SymbolContext& ctx, int system) {
  int s0 = 0;
  for (int sys = 0; sys < system && sys < static_cast<int>(ctx.systemStaves.size()); ++sys)
    s0 += ctx.systemStaves[static_cast<std::size_t>(sys)];
  return s0;
}

void RecFindStaveStartSigns(SymbolContext& ctx, ISymbolPasses& passes, int s) {
  ctx.page.staves.Current = s;
  const StaveEntry& e = ctx.page.staves.entries[static_cast<std::size_t>(s)];
  // Rectangle 0 belongs to the clef, 1 to 7 to the key's signs and 8 to the time signature.
  auto& start = ctx.measures[0].start[static_cast<std::size_t>(s)];
  const int clef = passes.FindStartClef(ctx, s, start[0]);
  if (clef) {
    ctx.engine.clefs.AddItem(s, start[0], clef);
  } else {
    // Without a clef, a rectangle of no width at the stave's left edge stands in, so the key
    // search still has a place to start from.
    start[0] = {e.First().x, e.First().y[0], e.First().x, e.First().y[4]};
  }
  ctx.measures[0].clef[static_cast<std::size_t>(s)] = clef;
  // The key search receives the clef's rectangle as its first entry, so this copy must precede the
  // call.
  start[1] = start[0];
  const int key = passes.FindStartKey(ctx, s, clef, start);
  // The low byte is the number of signs and 0x200 is passed on as a separate flag: 0x203 gives the
  // flag and 3 signs.
  if (key) RecAddKeySignature(ctx.engine, s, key & 0x200, key & 0xFF, std::span<const RecRect>(start.data() + 1, 7));
  ctx.measures[0].key[static_cast<std::size_t>(s)] = key;
}

void RecFinishStartSigns(SymbolContext& ctx, ISymbolPasses& passes) {
  passes.FindTimeSignatures(ctx, 0);
  // Measures are scanned from the slot after the start column; RecScanStaveMeasures reads this
  // value and later replaces it.
  for (int s = 0; s < Staves(ctx); ++s) FirstMeasureSlot(Bars(ctx, s)) = StartColumn(Bars(ctx, s)) + 1;
}

void RecSetSystemMusicStart(SymbolContext& ctx, int system) {
  // Right of the widest clef, key and time of the system's staves.
  const int s0 = RecSystemFirstStave(ctx, system);
  const int e = std::min(s0 + ctx.systemStaves[static_cast<std::size_t>(system)], Staves(ctx));
  int x = 0;
  for (int s = s0; s < e; ++s) {
    const auto& start = ctx.measures[0].start[static_cast<std::size_t>(s)];
    const int k = ctx.measures[0].key[static_cast<std::size_t>(s)] & 0xFF;
    // Takes the rightmost sign that exists: the time signature, else the last key sign, else the
    // clef. Three key signs and no time use start[3]; counts above 7 use the last key rectangle.
    const int here = start[8].right >= 1 ? start[8].right
                     : k                 ? start[static_cast<std::size_t>(std::min(k, 7))].right
                                         : start[0].right;
    x = std::max(x, here);
  }
  // The staves of a system share one start, so music in them begins at the same x.
  for (int s = s0; s < e; ++s) Rec(ctx, s, 1).right = x;
}

// Works in two passes: the first scans the opening of each measure for ink columns, the second
// fills the measure columns from left to right and looks for clef and key changes.
void RecScanStaveMeasures(SymbolContext& ctx, ISymbolPasses& passes, int s) {
  PageStaveTable& table = ctx.page.staves;
  const int U = ctx.page.U();
  const int columns = static_cast<int>(ctx.measures.size());
  table.Current = s;
  ClearLists(ctx);
  if (s < static_cast<int>(ctx.clefRects.size())) ctx.clefRects[static_cast<std::size_t>(s)].Clear();
  const StaveEntry& e = table.entries[static_cast<std::size_t>(s)];
  const int h = Height(e);
  const int y1 = e.First().y[0], y5 = e.First().y[4];
  BarlineTable& b = Bars(ctx, s);
  auto& start0 = ctx.measures[0].start[static_cast<std::size_t>(s)];
  const int t = std::max({start0[0].right, start0[7].right, start0[8].right});
  // If the first measure begins within an eighth of the stave height from the stave's edge, its
  // left side moves past the start signs, so they are not scanned as measure content.
  if (Rec(ctx, s, FirstMeasureSlot(b)).left - e.StartX < h / 8) Rec(ctx, s, FirstMeasureSlot(b)).left = t;
  for (int m = FirstMeasureSlot(b); m <= b.header.next; ++m) {
    ctx.zones.r[0] = start0[8];
    if (!passes.SetupMeasureZones(ctx, s, m, ctx.zones)) break;
    // Limits the scan to two stave heights from the measure's left: from 500 with height 64 it
    // ends at 628, or earlier if the zone does. All three zones get the same right edge.
    const int right = std::min(ctx.zones.r[1].left + 2 * h, static_cast<int>(ctx.zones.r[1].right));
    for (int zi = 1; zi <= 3; ++zi) ctx.zones.r[static_cast<std::size_t>(zi)].right = right;
    RecScanMeasureZones(ctx, passes, s, ctx.zones);
  }
  // A slot 1 record within one spacing of the stave's start is the stave's opening, so the first
  // measure then ends at slot 2.
  FirstMeasureSlot(b) = std::abs(Rec(ctx, s, 1).left - e.StartX) < e.Spacing ? 2 : 1;
  // A stave with more barlines than the table has columns stops at its last.
  const int last = std::min(b.header.next, columns - 1);
  for (int k = 1; k <= last; ++k) {
    MeasureColumn& col = ctx.measures[static_cast<std::size_t>(k)];
    const MeasureColumn& prev = ctx.measures[static_cast<std::size_t>(k - 1)];
    const auto si = static_cast<std::size_t>(s);
    // Clef, time and rectangles are inherited from the column before, which is why columns are
    // filled in ascending order.
    col.clef[si] = prev.clef[si];
    col.time[si] = prev.time[si];
    col.start[si] = prev.start[si];
    col.key[si] = 0;
    // Looks back past zero entries to the nearest non-zero key. With 0x203 in column 0 and 0 in
    // column 1, column 2 gets 0x203. A negative entry ends the search and leaves 0.
    for (int j = k - 1; j >= 0; --j) {
      const int key = ctx.measures[static_cast<std::size_t>(j)].key[si];
      if (key != 0) {
        col.key[si] = key < 0 ? 0 : key;
        break;
      }
    }
    int a = col.start[si][8].right;
    if (a < -1) a = -a;
    int bEnd;
    if (k < b.header.next) {
      bEnd = Rec(ctx, s, k).left;
    } else {
      bEnd = e.EndX;
      // A remainder under a quarter of the stave height after the last barline is no measure; the
      // column keeps its inherited values.
      if (e.EndX - Rec(ctx, s, b.header.next - 1).left < h / 4) break;
    }
    // A clef change is sought only where more than three quarters of the stave height is free:
    // above 48 for a height of 64.
    if (bEnd - a > (h >> 2) + (h >> 1)) {
      const int clef = passes.FindClefChange(ctx, s, k, a, bEnd);
      if (clef) col.clef[si] = clef;
    }
    col.start[si][0] = {bEnd, y1, bEnd + U, y5};
    // In column 1 the key pass is not called, so its inherited key and time stay unless the range
    // is reversed. From column 2 on, a false from the pass clears both.
    if (bEnd < a || (k >= 2 && !passes.FindKeyChange(ctx, s, k, a, bEnd))) {
      col.key[si] = 0;
      col.time[si] = 0;
    }
  }
}

void RecFindLaterTimeSignatures(SymbolContext& ctx, ISymbolPasses& passes) {
  // Time signatures of the later columns widen their barline records; only
  // columns that follow a barline: the spare ones lie past the stave's end.
  const int columns = static_cast<int>(ctx.measures.size()) - kSpareColumns;
  // Column 0 was handled by RecFinishStartSigns. If the fullest stave has next at 5, the table has
  // 8 columns and this visits 1 to 4.
  for (int c = 1; c < columns; ++c) {
    passes.FindTimeSignatures(ctx, c);
    for (int s = 0; s < Staves(ctx); ++s) {
      const int right = ctx.measures[static_cast<std::size_t>(c)].start[static_cast<std::size_t>(s)][8].right;
      BarlineRecord& r = Rec(ctx, s, StartColumn(Bars(ctx, s)) + c);
      // The record only grows; a right edge of 0 or less means there is nothing to add.
      if (right > 0) r.right = std::max(r.right, right);
    }
  }
}

void RecFindSystemMarks(SymbolContext& ctx, ISymbolPasses& passes, int system) {
  // Found on the system's first staff; each of its staves notes where its
  // marks end in list 6's header.
  const int n = Staves(ctx);
  const int s0 = RecSystemFirstStave(ctx, system);
  if (s0 >= n) return;
  ClearLists(ctx);
  ctx.page.staves.Current = s0;
  passes.SetupStaveZones(ctx, s0, ctx.zones);
  passes.FindStaveMarks(ctx, s0, ctx.zones);
  const int e = std::min(s0 + ctx.systemStaves[static_cast<std::size_t>(system)], n);
  // Words from 4 on in the header hold one end position per stave, so a system of staves 2 and 3
  // fills words 6 and 7. The bound keeps this from running into the entries.
  for (int s = s0; s < e && 4 + s < kMarkListHeader; ++s)
    ctx.lists[6].words[static_cast<std::size_t>(4 + s)] = ctx.lists[6].words[0];
}

void RecFindStaveNotes(SymbolContext& ctx, ISymbolPasses& passes, int s) {
  PageStaveTable& table = ctx.page.staves;
  const int U = ctx.page.U();
  table.Current = s;
  ClearLists(ctx);
  const StaveEntry& e = table.entries[static_cast<std::size_t>(s)];
  BarlineTable& b = Bars(ctx, s);
  // Kept apart from header.next so that the made-up measure end below can extend the loop without
  // changing the barline count.
  LastMeasureSlot(b) = b.header.next;
  const int first = std::abs(Rec(ctx, s, 1).left - e.StartX) < e.Spacing ? 2 : 1;
  if (b.header.next <= 1) {
    // No barlines: one made-up measure end at the stave's end.
    Rec(ctx, s, 2) = Rec(ctx, s, 1);
    Rec(ctx, s, 2).left = e.EndX - 2 * U;
    Rec(ctx, s, 2).right = e.EndX;
    LastMeasureSlot(b) = b.header.next + 1;
  }
  auto& start0 = ctx.measures[0].start[static_cast<std::size_t>(s)];
  for (int m = first; m <= LastMeasureSlot(b); ++m) {
    ctx.zones.r[0] = start0[8];
    // Zone 0 takes its height from the time signature's rectangle but its left and right from the
    // start column's barline record.
    ctx.zones.r[0].left = Rec(ctx, s, StartColumn(b)).left;
    ctx.zones.r[0].right = Rec(ctx, s, StartColumn(b)).right;
    if (!passes.SetupMeasureZones(ctx, s, m, ctx.zones)) break;
    passes.PrepareFromMeasure(ctx, s, ctx.zones);
  }
  // List 0 keeps what the preparation gathered; the lists of the three zones start afresh.
  for (int i = 1; i < 4; ++i) ctx.lists[static_cast<std::size_t>(i)].Reset();
  if (s == 0) {
    // From the first measure: slot 1 may hold the system-start record.
    for (int m = first; m <= b.header.next; ++m) {
      if (!passes.SetupMeasureZones(ctx, s, m, ctx.zones)) break;
      passes.ScanFirstStaveMeasures(ctx, s, m, ctx.zones);
    }
    ctx.lists[2].Reset();
  }
  int seed1 = 0, seed2 = 0;
  Seeds(e, seed1, seed2);
  try {
    // The engine's parameters for this stave must be set before the note pass, and either call may
    // throw CLocExc.
    RecInitStaveParams(ctx.engine, s, &e, &ctx.page.info, seed1, seed2);
    passes.RunNotePass(ctx, s);
  } catch (const CLocExc&) {
    // A stave the engine cannot measure gets no notes; the others go on.
  }
}

int RecRecognizeSymbols(CLocalizer& engine, PageAnalysis& page, ScoreStore* store, RecPageOptions& options,
                        ISymbolPasses& passes, IRecProgress* progress) {
  // Stays 0 if the score's staves do not fit the page's table, so no stage runs in that case.
  int result = 0;
  // Which table ran out: the measure table, then the scratch lists.
  int outOfMemory = kNoMemoryForMeasures;
  try {
    // Declared before the context, which holds a pointer to it, so it is destroyed after the
    // context.
    CRecScoreWriters writers;
    SymbolContext ctx{page, store, options, engine, {}, {}, {}, {}, {}, {}, {}, &writers};
    if (WalkPage(store, page.staves.Count, ctx.systemStaves)) {
      // Columns for the most barlines of any stave, so no stave runs past
      // the table, and three spare.
      int most = 0;
      for (int s = 0; s < std::min(page.staves.Count, kMaxStaves); ++s)
        most = std::max(most, page.staveBarlines[static_cast<std::size_t>(s)].header.next);
      // With at most 5 as the highest next, 8 columns are made. The size is fixed before the
      // stages start, because they keep references into the table.
      ctx.measures.resize(static_cast<std::size_t>(most + kSpareColumns));
      // From here on a failed allocation is reported as the lists running out, no longer the
      // measure table.
      outOfMemory = kNoMemoryForLists;
      for (SegmentList& l : ctx.lists) l.Reset();
      ctx.staveLists.resize(static_cast<std::size_t>(kMaxStaves));
      // One list more than there are staves, as gaps are counted separately from staves.
      ctx.gapLists.resize(static_cast<std::size_t>(kMaxStaves) + 1);
      ctx.clefRects.assign(static_cast<std::size_t>(kMaxStaves), RecRectList(RecRectList::kStaveCapacity));
      engine.options = &options;
      engine.settings = options.settings;
      ctx.progress = progress;
      PageRun run{options.header, store, options, page, passes, progress, engine, &ctx};
      result = RecRunStages(StagePart::Symbols, run);
    }
  } catch (const std::bad_alloc&) {
    page.Report(RecText(outOfMemory), RecText(kErrorCaption));
    result = 0;
  }
  // Reached after success, a stopped stage and a failed allocation alike, so nothing of this page
  // stays in the engine for the next.
  RecClearEngine(engine);
  return result;
}

}  // namespace qv::rec
