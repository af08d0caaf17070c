#pragma once

// What the symbol passes work on and offer: the symbol context of a page
// (the page, the score, the options, the job's engine and the measure
// bookkeeping), the passes' interface with the engine stages as its
// defaults, and the writers the driver hands in. The passes sit above the
// engine; the driver that runs them, and the writers, sit above the passes.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "recognition/engine/grace_groups.h"
#include "recognition/engine/page_options.h"
#include "recognition/engine/rect_list.h"
#include "recognition/layout/page_analysis.h"

namespace qv {
struct ScoreStore;
}

namespace qv::rec {

// A segment list: word 0 the words in use (header included), word 1 the
// value word 0 had before the current measure or system, then items of four
// words. At most kSegmentWords words are used.
struct SegmentList {
  static constexpr int kSegmentWords = 1000;
  std::vector<std::uint16_t> words = std::vector<std::uint16_t>(kSegmentWords + 4, 0);
  void Reset(int header = 4) {
    words[0] = static_cast<std::uint16_t>(header);
    words[1] = static_cast<std::uint16_t>(header);
  }
  int Used() const { return words[0]; }
  int ItemCount() const { return (words[0] - 4) / 4; }
  bool Add(int a, int b, int c, int d);
  // Inserts the rectangle {left, top, right, bottom} among the items from
  // word `first` on, before those with a greater left edge or the same left
  // edge and a top edge not above its own; false when the list is full.
  bool InsertSorted(const RecRect& r, int first = 4);
};

inline constexpr int kStartRects = 9;

// The signs in force on each stave at the start of one measure column.
struct MeasureColumn {
  std::array<int, kMaxStaves> clef{};
  std::array<int, kMaxStaves> key{};  // low byte the accidentals, 0x200 a flag of the finder
  std::array<int, kMaxStaves> time{};
  // Per stave: 0 the clef or the left barline marker, 1-7 the key's
  // accidentals, 8 the time signature (or the start extent).
  std::array<std::array<RecRect, kStartRects>, kMaxStaves> start{};
};

// Rectangle 0 the measure's start extent, 1-3 its three zones.
struct ZoneRecord {
  std::array<RecRect, 4> r{};
};

class ISymbolPasses;
class IReconcileOps;
class IStemSettlement;
class CLocalizer;
class IRecProgress;
struct StaveParams;
struct StemSlot;

// The score writers of the engine's findings, handed in by the driver so
// the passes need not link them.
class IRecWriters {
 public:
  virtual ~IRecWriters() = default;
  // Every list of the engine, its chords and marks; the items
  // written.
  virtual int WriteEngineObjects(CLocalizer& engine, ScoreStore* store, int cursor) = 0;
  // One slot as a chord of the open staff (cursor 0); the notes written.
  // settings: the document's settings block (the playback values of marks).
  virtual int WriteStemSlot(ScoreStore* store, StemSlot& slot, const StaveParams& params, int staveOffset,
                            std::span<const std::uint8_t> settings) = 0;
  // Grace groups into their staves, before the chords right of them; the
  // notes written.
  virtual int WriteGraceGroups(ScoreStore* /*store*/, std::span<const RecGraceGroup> /*groups*/) { return 0; }
};

struct SymbolContext {
  PageAnalysis& page;
  ScoreStore* store;
  RecPageOptions& options;
  CLocalizer& engine;  // the job's: what the passes collect until it is written
  std::vector<MeasureColumn> measures;
  std::array<SegmentList, 10> lists;
  std::vector<SegmentList> staveLists;  // one per stave (lists 8)
  std::vector<SegmentList> gapLists;    // one per stave and one below (lists 9)
  std::vector<int> systemStaves;        // staves per system, in page order
  ZoneRecord zones;
  // Per stave: the clefs found inside it, cleared when the stave's measures
  // are searched.
  std::vector<RecRectList> clefRects;
  IRecWriters* writers = nullptr;    // none: the engine's findings are not written
  IRecProgress* progress = nullptr;  // the job's, for the longer page passes
};

// Where stave s's music starts: right of its clef, key and time signature
// as the stave-start passes found them (0 before they ran).
int RecMusicStart(const SymbolContext& ctx, int stave);

class IRecProgress {
 public:
  virtual ~IRecProgress() = default;
  // false when the user cancelled.
  virtual bool Advance(int delta) = 0;
  virtual bool SetPos(int pos) = 0;
  virtual int Pos() const = 0;
  virtual void SetText(const std::string& /*text*/) {}
};

// The passes of the symbol recognisers. The defaults find nothing, so a page
// without recognisers still gets its measures bookkept and nothing written.
class ISymbolPasses {
 public:
  virtual ~ISymbolPasses() = default;
  // Nonzero: the clef kind, its rectangle in r.
  virtual int FindStartClef(SymbolContext&, int /*stave*/, RecRect& /*r*/) { return 0; }
  // Nonzero: the key answer, its accidentals in rects[1..7].
  virtual int FindStartKey(SymbolContext&, int /*stave*/, int /*clef*/, std::array<RecRect, kStartRects>& /*rects*/) {
    return 0;
  }
  virtual void FindTimeSignatures(SymbolContext&, int /*column*/) {}
  // 0 ends the measure loop.
  virtual int SetupMeasureZones(SymbolContext&, int /*stave*/, int /*measure*/, ZoneRecord& /*z*/) { return 0; }
  virtual int FindClefChange(SymbolContext&, int /*stave*/, int /*column*/, int /*a*/, int /*b*/) { return 0; }
  // 0 clears the measure's key and time answers.
  virtual int FindKeyChange(SymbolContext&, int /*stave*/, int /*column*/, int /*a*/, int /*b*/) { return 0; }
  virtual void SetupStaveZones(SymbolContext&, int /*stave*/, ZoneRecord&) {}
  virtual void FindStaveMarks(SymbolContext&, int /*stave*/, ZoneRecord&) {}
  virtual void RecordMeasure(SymbolContext&, int /*stave*/, const ZoneRecord&) {}
  // Cuts the page into ink segments and classifies them; ctx.progress,
  // when set, is driven on from where the page stands.
  virtual void SegmentPage(SymbolContext&) {}
  virtual int PrepareFromMeasure(SymbolContext&, int /*stave*/, const ZoneRecord&) { return 1; }
  virtual void ScanFirstStaveMeasures(SymbolContext&, int /*stave*/, int /*measure*/, const ZoneRecord&) {}
  virtual void RunNotePass(SymbolContext&, int /*stave*/) {}
  // Page stages of the engine.
  // The engine's gap assignment of stems.
  virtual void CollectStems(SymbolContext& ctx);
  // Empty stems removed, the stem vote, the cross-stave step and the
  // rejected stems removed.
  virtual void RunStemPipeline(SymbolContext& ctx);
  // The stem tests and note settlement the stem pipeline runs with.
  virtual IStemSettlement& StemSettlement();
  // Paints the recognised objects out of the page (the engine's mask stage).
  virtual void RunMaskStage(SymbolContext& ctx);
  // Candidate stems from the segmentation, notes and keys matched with the
  // stems, claims released (the engine's reconciliation stage over the
  // recognisers' operations).
  virtual void RunReconcileStage(SymbolContext& ctx);
  virtual IReconcileOps& ReconcileOps();
  // Runs AnalyseCurves on the untouched page.
  virtual void RunCurveStage(SymbolContext& ctx);
  virtual void AnalyseCurves(SymbolContext&) {}
  // The grace notes found by the curve stage, until the objects are written.
  virtual std::span<const RecGraceGroup> GraceGroups() const { return {}; }
  // Writes everything the engine collected; the default writes its lists.
  virtual void WriteObjects(SymbolContext& ctx);
};

// Appends (x, columns, highest value, 0) per run of profile values reaching
// the level, while the list has room.
void RecExtractProfileRuns(const std::vector<int>& profile, int x0, int count, int level, SegmentList& out);
// Appends {x, columns, highest count, band's middle y} per run of columns
// reaching `threshold` while the list has room; the list's entries after.
int RecCollectColumnRuns(int threshold, const RecRect& band, const std::vector<int>& profile, SegmentList& list);

}  // namespace qv::rec
