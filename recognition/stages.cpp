/*
 * Runs the recognition of one page as an ordered table of stages, from the image check to the
 * written score. A row combines a prologue, a step repeated per stave or system and an epilogue,
 * which share one PageRun; a false from prologue or epilogue ends the run. Later rows read what
 * earlier ones left in the page tables, the engine's lists and the symbol context, so the row
 * order is part of the logic. The dump functions read those same structures and turn them into
 * text when a run is told to stop after a named stage.
 */
#include "recognition/stages.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <map>

#include "recognition/engine/localizer.h"
#include "recognition/page_driver.h"
#include "recognition/writers/score_writer.h"
#include "score/store/record_tags.h"
#include "score/store/store.h"

namespace qv::rec {

namespace {

// The first value is a step handed to Advance; the other two are absolute positions handed to
// SetPos.
constexpr int kProgressSymbols = 10, kProgressStems = 550, kProgressWritten = 950;
// Dumps move this cursor instead of cursor 0, whose position the stages rely on.
constexpr int kScratchCursor = 2;

// Without a progress object nothing can cancel. A delta of 0 serves as a plain poll.
bool Cancelled(IRecProgress* p, int delta) { return p && !p->Advance(delta); }
bool CancelledAt(IRecProgress* p, int pos) { return p && !p->SetPos(pos); }

// The cap keeps loops inside the per-stave arrays even if the table reports a larger count.
int Staves(const PageRun& run) { return std::min(run.page.staves.Count, kMaxStaves); }

// Text beyond 255 characters is cut, but the newline is added afterwards, so a long entry still
// ends its line. The arguments go through C varargs: pass c_str(), not a std::string.
template <class... Args>
void Line(std::string& out, const char* format, Args... args) {
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  out += text;
  out += '\n';
}

std::string RectText(const RecRect& r) {
  char text[64];
  std::snprintf(text, sizeof text, "[%d %d %d %d]", r.left, r.top, r.right, r.bottom);
  return text;
}

// Dumps.

void DumpImage(const PageRun& run, std::string& out) {
  // The image is optional here; without one the dump stays empty.
  if (!run.options.page) return;
  const RecPackedPage& p = *run.options.page;
  Line(out, "image %dx%d at %d dpi, page %u", p.info.width, p.info.height, p.scale.dpi, run.options.pageNumber);
}

void DumpLayout(const PageRun& run, std::string& out) {
  const PageStaveTable& t = run.page.staves;
  Line(out, "staves %d, slant %d, unit %d", t.Count, t.InverseSlant, run.page.U());
  // The system number is derived, not stored: a stave whose JoinFlags lack bit 8 opens a new
  // system. With the bit set on staves 1 and 3 of four, the staves print as systems 0, 0, 1, 1.
  for (int s = 0, system = 0; s < Staves(run); ++s) {
    const StaveEntry& e = t.entries[static_cast<std::size_t>(s)];
    if (s > 0 && !(e.JoinFlags & 8)) ++system;
    std::string bars;
    const BarlineTable& b = run.page.staveBarlines[static_cast<std::size_t>(s)];
    // Slot 0 is skipped and Next() is an exclusive end: a Next() of 4 prints slots 1, 2 and 3. The
    // cap at kSlots keeps the index inside the table.
    for (int k = 1; k < std::min(b.Next(), BarlineTable::kSlots); ++k) bars += " " + std::to_string(b[k].left);
    // The sign tying it to the stave below, when there is one.
    const char* tie = (e.BraceFlags & kFlagBelow)     ? "; brace below"
                      : (e.BracketFlags & kFlagBelow) ? "; bracket below"
                                                      : "";
    Line(out, "stave %d system %d: lines %d..%d, x %d..%d, spacing %d; barlines at%s%s", s, system, e.First().y[0],
         e.First().y[4], e.StartX, e.EndX, e.Spacing, bars.c_str(), tie);
  }
}

// Walks the systems and staves of cursor 0's page through a scratch cursor.
template <class F>
void WalkStaves(ScoreStore* store, F&& staff) {
  // The callback gets the system and staff index while the scratch cursor stands on that staff, so
  // it must read through kScratchCursor and leave it there.
  StoCopyCursor(store, 0, kScratchCursor);
  // Cursor 0 may have been copied while inside a system; closing it lets the search for system 0
  // start from page level.
  if (StoGetCursorLevel(store, kScratchCursor) >= kLevelSystem) StoCloseSystem(store, kScratchCursor);
  // Neither count is looked up: both loops end when a seek fails. The system is closed after its
  // last staff so that the next seek starts from page level again.
  for (int sys = 0; StoSeekSystem(store, kScratchCursor, sys); ++sys) {
    for (int st = 0; StoSeekStaff(store, kScratchCursor, st); ++st) staff(sys, st);
    StoCloseSystem(store, kScratchCursor);
  }
}

// Per staff of the page, its records counted by tag.
void DumpRecords(const PageRun& run, std::string& out) {
  ScoreStore* store = run.store;
  WalkStaves(store, [&](int sys, int st) {
    // An ordered map makes the tags come out sorted, so the text does not depend on the order of
    // the records.
    std::map<std::string, int> tags;
    const std::uint8_t* recs = StoGetStaffRecords(store, kScratchCursor);
    const int bytes = Get16(store->cursors[kScratchCursor].pStaff, layout::kStaffRecordBytes);
    // A record is read only if 8 bytes remain, and the step is at least 1, so a zero length cannot
    // hang the loop. With 20 bytes and records of 12, offsets 0 and 12 are visited and 24 ends it.
    for (int off = 0; recs && off + 8 <= bytes; off += std::max(StoGetRecordLength(recs + off), 1)) {
      const RecordTag tag = RecordTag::Of(recs + off);
      ++tags[std::string{tag[0], tag[1], tag[2], tag[3]}];
    }
    std::string text;
    for (const auto& [tag, n] : tags) text += " " + tag + " " + std::to_string(n);
    Line(out, "system %d staff %d:%s", sys, st, text.c_str());
  });
}

void DumpEngineLists(const PageRun& run, std::string& out) {
  const CLocalizer& e = run.engine;
  int dynamics = 0, pedals = 0;
  // Dynamics and pedals are spread over several lists; the dump shows one total for each kind.
  for (const auto& d : e.dynamics) dynamics += d.GetCount();
  for (const auto& p : e.pedals) pedals += p.GetCount();
  Line(out, "engine: clefs %d, keys %d, times %d, rests %d, barlines %d, marks %d, dynamics %d, pedals %d",
       e.clefs.GetCount(), e.keySignatures.GetCount(), e.timeSignatures.GetCount(), e.rests.GetCount(),
       e.barlines.GetCount(), e.workListA.GetCount(), dynamics, pedals);
}

void DumpList(const char* name, const CLocObjectList& list, std::string& out) {
  for (int i = 0; i < list.GetCount(); ++i) {
    const LocItem& item = list.GetItem(i);
    Line(out, "%s: stave %d %s code %d", name, item.stave, RectText(item.bounds).c_str(), item.extra);
  }
}

void DumpEngineBarlines(const PageRun& run, std::string& out) {
  // Stages the engine's flat barline list back into per-stave counts, including staves that
  // received none.
  std::vector<int> perStave(static_cast<std::size_t>(Staves(run)), 0);
  const CLocObjectList& bars = run.engine.barlines;
  for (int i = 0; i < bars.GetCount(); ++i) {
    const int s = bars.GetItem(i).stave;
    // An item whose stave lies outside the page's range is left out instead of indexing past the
    // vector.
    if (s >= 0 && s < static_cast<int>(perStave.size())) ++perStave[static_cast<std::size_t>(s)];
  }
  for (std::size_t s = 0; s < perStave.size(); ++s) Line(out, "stave %zu: barlines %d", s, perStave[s]);
}

void DumpStartSigns(const PageRun& run, std::string& out) {
  // Column 0 is where RecFindStaveStartSigns stores the signs that open a stave.
  const MeasureColumn& c = run.symbols->measures[0];
  for (int s = 0; s < Staves(run); ++s) {
    const auto si = static_cast<std::size_t>(s);
    Line(out, "stave %d: clef %d, key 0x%x, time %d, music from %d", s, c.clef[si], c.key[si], c.time[si],
         RecMusicStart(*run.symbols, s));
  }
  DumpList("clef", run.engine.clefs, out);
  DumpList("key", run.engine.keySignatures, out);
  DumpList("time", run.engine.timeSignatures, out);
}

void DumpMusicStarts(const PageRun& run, std::string& out) {
  // The music start is kept in the right edge of barline slot 1, where RecSetSystemMusicStart
  // writes the same x for the staves of a system.
  for (int s = 0; s < Staves(run); ++s)
    Line(out, "stave %d: first barline right %d", s, run.page.staveBarlines[static_cast<std::size_t>(s)][1].right);
}

// The clef, key and time in force at each measure column of each stave.
void DumpColumns(const PageRun& run, std::string& out) {
  const auto& measures = run.symbols->measures;
  for (int s = 0; s < Staves(run); ++s) {
    const auto si = static_cast<std::size_t>(s);
    // One column more than Next() is shown, limited by the measure table: with Next() at 4 and 8
    // columns, columns 0 to 4 are printed.
    const int columns = std::min<int>(run.page.staveBarlines[si].Next() + 1, static_cast<int>(measures.size()));
    std::string text;
    for (int k = 0; k < columns; ++k) {
      const MeasureColumn& c = measures[static_cast<std::size_t>(k)];
      char cell[48];
      std::snprintf(cell, sizeof cell, " %d/0x%x/%d", c.clef[si], c.key[si], c.time[si]);
      text += cell;
    }
    Line(out, "stave %d clef/key/time:%s", s, text.c_str());
  }
  DumpEngineLists(run, out);
}

void DumpTimes(const PageRun& run, std::string& out) {
  DumpList("time", run.engine.timeSignatures, out);
  DumpColumns(run, out);
}

void DumpMarks(const PageRun& run, std::string& out) {
  DumpList("mark", run.engine.workListA, out);
  DumpEngineLists(run, out);
}

void DumpSegments(const PageRun& run, std::string& out) {
  const SymbolContext& ctx = *run.symbols;
  for (int s = 0; s < Staves(run); ++s) {
    const auto si = static_cast<std::size_t>(s);
    // A negative item count is printed as 0.
    Line(out, "stave %d: segments %d, below %d", s, std::max(ctx.staveLists[si].ItemCount(), 0),
         std::max(ctx.gapLists[si].ItemCount(), 0));
  }
  DumpList("rest", run.engine.rests, out);
  const CLocArpeggioCollector& arpeggios = run.engine.arpeggios;
  for (int k = 0; k < arpeggios.Count(); ++k) {
    const RecRect& r = arpeggios.Stroke(k);
    Line(out, "arpeggio %d: %d,%d-%d,%d staves %d-%d", k, r.left, r.top, r.right, r.bottom, arpeggios.TopStave(k),
         arpeggios.BottomStave(k));
  }
  DumpEngineLists(run, out);
}

void DumpStems(const PageRun& run, std::string& out) {
  CLocalizer& e = run.engine;
  for (int s = 0; s < Staves(run) && s < kEngineStaves; ++s) {
    // Staves the passes never touched have no record; asking would make one.
    StaveRecord* r = s < e.CountStaves() ? e.GetStave(s) : nullptr;
    int heads = 0;
    // A stave without a record reports zero stems and zero heads, so the dump still has a line for
    // it.
    const int stems = r ? static_cast<int>(r->stemCount) : 0;
    for (int k = 0; k < stems; ++k) heads += r->stems[static_cast<std::size_t>(k)].headCount;
    Line(out, "stave %d: stems %d, heads %d", s, stems, heads);
  }
  DumpEngineLists(run, out);
}

void DumpInk(const PageRun& run, std::string& out) {
  // Counts the set bits of the packed image, which shows how much a stage such as the mask has
  // removed.
  int ink = 0;
  if (run.options.page)
    for (const std::uint8_t byte : run.options.page->bits) ink += std::popcount(byte);
  Line(out, "ink bits left %d", ink);
  DumpEngineLists(run, out);
}

void DumpEngine(const PageRun& run, std::string& out) { DumpEngineLists(run, out); }

// Stages.

SymbolContext& Ctx(PageRun& run) { return *run.symbols; }

// The callbacks stand in the order prologue, each, epilogue, dump, with nullptr for a step a row
// does not need. The dump must be present, because RecRunStages calls it without a check.
constexpr RecStage kStages[] = {
    {"page", "the page checked and a new page block inserted for it", StagePart::Page, StageScope::Page,
     [](PageRun& r) { return RecInsertPageBlock(r.header, r.store, r.options, r.page); }, nullptr, nullptr, DumpImage},
    {"layout", "staves, systems and barlines found on the image; a slanted page goes back to be straightened",
     StagePart::Page, StageScope::Page, [](PageRun& r) { return RecFindPageLayout(r.options, r.page, r.progress); },
     nullptr, nullptr, DumpLayout},
    {"write-layout", "systems, staves and barlines written into the score", StagePart::Page, StageScope::Page,
     [](PageRun& r) {
       // Barlines are written only once the layout has succeeded, since they go into the staves it
       // creates.
       return RecWritePageLayout(r.header, r.store, r.page) &&
              RecWriteBarlines(r.store, r.page, r.options.flags.Endings());
     },
     nullptr, nullptr, DumpRecords},
    {"engine-barlines", "the engine cleared and given each stave's barlines", StagePart::Page, StageScope::Page,
     [](PageRun& r) {
       RecAddPageBarlines(r.engine, r.page);
       return true;
     },
     nullptr, nullptr, DumpEngineBarlines},
    {"start-signs", "clef and key at each stave's start, time signatures of the first column", StagePart::Symbols,
     StageScope::Stave, nullptr, [](PageRun& r, int s) { RecFindStaveStartSigns(Ctx(r), r.passes, s); },
     [](PageRun& r) {
       // Runs as an epilogue because the time signature search covers a whole column and comes
       // after the clef and key of each stave.
       RecFinishStartSigns(Ctx(r), r.passes);
       return true;
     },
     DumpStartSigns},
    {"music-start", "each system's music start, right of its widest clef, key and time", StagePart::Symbols,
     StageScope::System, nullptr, [](PageRun& r, int sys) { RecSetSystemMusicStart(Ctx(r), sys); }, nullptr,
     DumpMusicStarts},
    {"measures", "each stave's measure zones scanned, clef and key changes found", StagePart::Symbols,
     StageScope::Stave, nullptr, [](PageRun& r, int s) { RecScanStaveMeasures(Ctx(r), r.passes, s); }, nullptr,
     DumpColumns},
    {"time-changes", "time signatures of the later columns", StagePart::Symbols, StageScope::Page,
     [](PageRun& r) {
       RecFindLaterTimeSignatures(Ctx(r), r.passes);
       return true;
     },
     nullptr, nullptr, DumpTimes},
    {"marks", "marks across each system, found on its first staff", StagePart::Symbols, StageScope::System,
     [](PageRun& r) {
       // List 6 gathers the marks of the whole page, so it is emptied once here; a reset inside
       // the per-system step would lose the marks of earlier systems.
       Ctx(r).lists[6].Reset(kMarkListHeader);
       return true;
     },
     [](PageRun& r, int sys) { RecFindSystemMarks(Ctx(r), r.passes, sys); }, nullptr, DumpMarks},
    {"segment", "the page cut into ink segments per stave and gap", StagePart::Symbols, StageScope::Page,
     [](PageRun& r) {
       // Progress is advanced before the segmenter and polled again after it, so a cancel that
       // arrives during the long pass ends the stage too.
       if (Cancelled(r.progress, kProgressSymbols)) return false;
       r.passes.SegmentPage(Ctx(r));
       return !Cancelled(r.progress, 0);
     },
     nullptr, nullptr, DumpSegments},
    {"notes", "each stave's measures prepared and its notes found", StagePart::Symbols, StageScope::Stave, nullptr,
     [](PageRun& r, int s) { RecFindStaveNotes(Ctx(r), r.passes, s); }, nullptr, DumpStems},
    {"stems", "stems assigned to gaps, voted on and settled across staves", StagePart::Symbols, StageScope::Page,
     [](PageRun& r) {
       RecMarkSystemEnds(r.engine, r.store, 0);
       r.passes.CollectStems(Ctx(r));
       r.passes.RunStemPipeline(Ctx(r));
       // The segmenter may have taken the bar past this already.
       if (CancelledAt(r.progress, std::max(kProgressStems, r.progress ? r.progress->Pos() : 0))) return false;
       // The estimate is handed back to the caller through the options, after the stem pipeline
       // has settled the stems it is taken from.
       r.options.estimateOut = RecAverageEstimate2(r.engine);
       return true;
     },
     nullptr, nullptr, DumpStems},
    {"mask", "the recognised objects painted out of the page", StagePart::Symbols, StageScope::Page,
     [](PageRun& r) {
       r.passes.RunMaskStage(Ctx(r));
       return true;
     },
     nullptr, nullptr, DumpInk},
    {"reconcile", "stems, notes and keys matched with one another, claims released", StagePart::Symbols,
     StageScope::Page,
     [](PageRun& r) {
       r.passes.RunReconcileStage(Ctx(r));
       return true;
     },
     nullptr, nullptr, DumpStems},
    {"curves", "slurs, ties and hairpins found on the untouched page", StagePart::Symbols, StageScope::Page,
     [](PageRun& r) {
       r.passes.RunCurveStage(Ctx(r));
       return true;
     },
     nullptr, nullptr, DumpEngine},
    {"write", "the collected objects written into the score", StagePart::Symbols, StageScope::Page,
     [](PageRun& r) {
       // The last chance to cancel before the score changes.
       if (CancelledAt(r.progress, kProgressWritten)) return false;
       r.passes.WriteObjects(Ctx(r));
       // Renumbering follows the writing, so it works on the finished content of the section that
       // cursor 0 is in.
       StoRenumberMeasures(r.store, StoGetSectionIndex(r.store, 0));
       return true;
     },
     nullptr, nullptr, DumpRecords},
};

bool RunStage(const RecStage& stage, PageRun& run) {
  // A false prologue returns before the repeated step and the epilogue, so neither sees
  // half-prepared state.
  if (stage.prologue && !stage.prologue(run)) return false;
  if (stage.each) {
    // System scope counts entries of systemStaves and so needs the symbol context; any other scope
    // with a repeated step counts staves.
    const int units =
        stage.scope == StageScope::System ? static_cast<int>(run.symbols->systemStaves.size()) : Staves(run);
    for (int i = 0; i < units; ++i) stage.each(run, i);
  }
  // A row without an epilogue succeeds once its repeated step is done.
  return !stage.epilogue || stage.epilogue(run);
}

}  // namespace

// The table has static storage, so the span and the pointers from RecFindStage stay valid for the
// whole program.
std::span<const RecStage> RecStages() { return kStages; }

// The match is exact and case-sensitive; an unknown name gives null.
const RecStage* RecFindStage(std::string_view name) {
  for (const RecStage& s : kStages)
    if (s.name == name) return &s;
  return nullptr;
}

int RecRunStages(StagePart part, PageRun& run) {
  for (const RecStage& stage : kStages) {
    if (stage.part != part) continue;
    // A stage that fails is not dumped, even if it is the one named in the stop, and reached keeps
    // its value.
    if (!RunStage(stage, run)) return 0;
    RecStageStop* stop = run.options.stop;
    // Stopping on request also returns 0, so that the caller goes no further; stop->reached is
    // what tells it apart from a failure or a cancel.
    if (stop && stop->name == stage.name) {
      // The dump functions append, so text from an earlier run has to go first.
      stop->dump.clear();
      stage.dump(run, stop->dump);
      stop->reached = true;
      return 0;
    }
  }
  return 1;
}

}  // namespace qv::rec
