#pragma once

// The recognition engine: the working state of the symbol passes over one
// page. One StaveRecord per stave the passes touch (made on first use), the
// lists that collect recognised objects until they are written into the
// score, the pixel mask, and per-stave links within the system. Everything
// is cleared at the end of every page.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "recognition/engine/arpeggios.h"
#include "recognition/engine/engine_errors.h"
#include "recognition/engine/object_lists.h"
#include "recognition/engine/pixel_mask.h"
#include "recognition/engine/stem_records.h"
#include "recognition/layout/stave_table.h"

namespace qv {
struct ScoreStore;
}

namespace qv::rec {

class PageAnalysis;

inline constexpr int kEngineStaves = 64;
inline constexpr int kStemSlots = 256;
inline constexpr int kMaxStemsUsed = 255;
inline constexpr int kTransferEntries = 11;

// One stem candidate of a stave. The symbol passes own its inner fields; the
// engine needs only the hand-over flag, its boxes and its reset.
struct StemSlot {
  int handOver = 0;
  RecRect box;
  RecRect extent;
  int noteCount = 0;
  int headCount = 0;
  RecRect noteBox, headBox;
  std::array<RecRect, 12> claims{};
  int claimFlags = 0;
  int kind = 0;
  int markCount = 0;
  RecRect markRect;
  // End 0 the upper, 1 the lower; filled by the stem pass.
  std::array<BeamAttachment, 2> beams{};
  std::array<StemEndRecord, 2> ends{};
  StemNotes heads;  // filled by the note pass
  // Filled by the chord passes and read by the writer.
  int whole = 0;  // a stemless hollow chord
  int dotCount = 0;
  int dotsRight = 0;  // right edge of the chord's dots, when it has any
  int flagCount = 0;  // flags of an unbeamed stem
  RecRect flagsRect;
  int markWord = 0;  // two bits per mark kind (note_writer.h)
  int written = 0;   // set once the chord went into the score
  void Clear() { *this = StemSlot{}; }
};

struct RunningMean {
  int mean = 0, count = 0, sum = 0;
  void Seed(int v) { *this = {v, 1, v}; }
  void Add(int v, int weight = 1) {
    sum += weight * v;
    count += weight;
    mean = (sum + count / 2) / count;
  }
};

struct StaveParams {
  int valid = 0;
  const StaveEntry* entry = nullptr;
  const PageRasterInfo* raster = nullptr;
  int height = 0;
  RunningMean estimate1, estimate2, beamEstimate;
  const std::array<void*, kTransferEntries>* transfer = nullptr;
  double slope = 0.0;

  // Zeroes everything but height and slope.
  void Clear();
  // Seeds the estimates; throws BadStaveParamsCut (after seeding) for an
  // entry with fewer than two samples.
  void Init(const StaveEntry* e, const PageRasterInfo* r, int seed1, int seed2, bool heavyBeams);
  void SeedBeam(int v) { beamEstimate.Seed(v); }
  void AddEstimate1(int v) { estimate1.Add(v); }
  void AddEstimate2(int v) { estimate2.Add(v); }
  void AddBeamWeighted(int v, int k) {
    if (4 - k > 0) beamEstimate.Add(v, 4 - k);
  }
  void ClampToPage(int& left, int& top, int& right, int& bottom) const;
  // Page rectangle to stave-relative: x from the origin, y from origin y
  // less dy. A null origin is the stave's cut origin.
  void OffsetRect(RecRect& r, const StaveSample* origin, int dy) const;
  StaveSample GetCutOrigin() const;  // x StartX, y[0] the first line at the first sample
  StaveSample GetCutEnd() const;
  void* GetTransferEntry(int i) const;
};

struct StaveRecord {
  // Every member starts cleared by its initialiser; a user-provided
  // constructor keeps make_unique from zeroing the 0.9 MB a second time.
  StaveRecord() {}
  std::array<StemSlot, kStemSlots> stems;
  std::uint32_t stemCount = 0;
  StaveParams params;

  StemSlot& GetStem(int slot);
  // A copy goes to `at` (0 .. min(count, 255)); BadNumStem when `at` is
  // outside that or all 256 slots are used.
  void InsertStem(int at, const StemSlot& copy);
  // A copy goes behind the slots whose left edge is greater or equal, so
  // the right-to-left order holds; both the copy and the caller's slot are
  // flagged handed over. NoEmptyStem at 255 used: a stem offered by another
  // stave never takes the last slot. Returns the copy's index.
  int InsertByX(StemSlot& slot);
  // Throws BadNumStem for a slot not in use.
  void RemoveStem(int slot);
  void Reset();
};

struct StaveLinks {
  int hasStaveBelow = 1;
  int hasStaveAbove = 1;
};

// Key signature: the accidentals found, flats or sharps.
struct KeySignatureItem : LocItem {
  int flat = 0;
  int partCount = 0;
  std::array<RecRect, 8> parts{};
};

// Time signature: one part per staff of the system.
struct TimeSignatureItem : LocItem {
  int codeA = 0, codeB = 0;
  // No barline follows it on its staves: it closes the system, after the
  // last barline however far that was moved to the system's edge.
  bool closing = false;
  // Where the score takes it when not where it was printed: a sign printed
  // ahead of a barline is put at that barline, after it; 0 at its first part.
  int placeX = 0;
  // Page x where the system's first staff shows that barline's left edge.
  int barLeft = 0;
  int partCount = 0;
  std::array<RecRect, 36> parts{};
};

// Clefs: the extra is the clef code (high bit: a clef change).
class CLocClefList : public CLocObjectList {
 public:
  int WriteItem(int k, ScoreStore* store, int cursor) override;
  void MarkInMask(CLocPixelMask& mask) override;
};

class CLocKeySignatureList : public CLocObjectList {
 public:
  void Add(int stave, int flat, std::span<const RecRect> accidentals);
  // Whether the middle of r lies in one of the signatures' signs.
  bool HoldsSign(const RecRect& r) const;
  void SetLastBounds(const RecRect& r);
  int WriteItem(int k, ScoreStore* store, int cursor) override;
  void MarkInMask(CLocPixelMask& mask) override;
};

class CLocTimeSignatureList : public CLocObjectList {
 public:
  // Joins the last item when its codes match; otherwise starts one when
  // startNew is set, else records nothing.
  void AddPart(bool startNew, int stave, const RecRect& r, int codeA, int codeB);
  int WriteItem(int k, ScoreStore* store, int cursor) override;
  void MarkInMask(CLocPixelMask& mask) override;
};

// A recogniser of marks in the bands between staves (dynamics, pedal
// marks): each item becomes one record of the catalog entry of the
// recogniser's palette command. A command the catalog lacks writes nothing.
class CLocMarkWriter : public CLocRecognizer {
 public:
  enum class Catalog { Dynamics, Marks };
  CLocMarkWriter(int command, Catalog catalog) : CLocRecognizer(command), m_catalog(catalog) {}
  // Arranges the items and writes them; the items written.
  int WriteToScore(ScoreStore* store, int cursor) override;

 private:
  Catalog m_catalog;
};

// Palette commands of the marks the engine writes.
inline constexpr std::array<int, 9> kDynamicsCommands{16509, 16510, 16511, 16558, 16512,
                                                      16513, 16514, 16516, 16517};  // pp .. sfz
inline constexpr std::array<int, 2> kPedalCommands{16532, 16533};
inline constexpr int kFortepianoCommand = kDynamicsCommands[3];

class CLocalizer {
 public:
  CLocalizer() = default;
  CLocalizer(const CLocalizer&) = delete;
  CLocalizer& operator=(const CLocalizer&) = delete;

  StaveRecord* GetStave(int i);
  StemSlot* GetStem(int stave, int slot);
  int CountStaves() const;
  int StaveCount() const { return m_staveCount; }
  StaveLinks* GetStaveLinks(int i);
  void Clear();

  bool FindOverlappingObject(RecRect& r) const;
  // The first clef meeting r (closed edges) replaces r. The search may keep
  // to one stave and to clefs whose code carries `codeBits` (a clef change
  // carries the small-clef bit).
  static constexpr int kAnyStave = -1;
  bool FindOverlappingClef(RecRect& r, int stave = kAnyStave, int codeBits = 0) const;
  bool FindOverlappingTimeSignature(RecRect& r) const { return timeSignatures.FindOverlapping(r); }
  // The first eighth rest meeting r (closed edges) replaces r: a mark a
  // stem claims there is the rest's hook.
  bool FindOverlappingEighthRest(RecRect& r) const;
  // The first recognised pedal or dynamics mark meeting r (closed edges)
  // replaces r: the pedal marks first, then the dynamics from pp.
  bool IsInMarkList(RecRect& r) const;
  // Whether r meets a recognised pedal mark or dynamic other than
  // fortepiano (whose f and p stand apart and are not a chord's mark).
  bool FindRecognizedMark(const RecRect& r) const;
  // Clears the outer links of every system of the open page.
  void MarkSystemEnds(ScoreStore* store, int cursor);

  // The curve stage of the symbol stage: runs `analyse` on the page the
  // mask stage kept untouched and puts the painted one back, rebuilding the
  // run images it leaves behind.
  template <class F>
  void RunCurveStage(PageAnalysis& page, F&& analyse) {
    const bool swapped = SwapInPristine(page);
    analyse();
    if (swapped) SwapInPristine(page);
  }
  // Paints every list's items into the mask, in the order the lists are
  // explained by one another.
  void MarkAllObjects();

  // Adders of the entry functions.
  void AddUniqueMarkRect(int stave, const RecRect& r);

  // The page being recognised (for the mask and the page swap) and the
  // settings the passes read; both set by the symbol driver.
  RecPageOptions* options = nullptr;
  std::span<const std::uint8_t> settings;

  CLocObjectList workListA;
  CLocObjectList workListB;
  CLocObjectList stems;
  CLocClefList clefs;
  CLocKeySignatureList keySignatures;
  CLocTimeSignatureList timeSignatures;
  CLocObjectList rests;  // extra: the rest kind (rest::)
  CLocObjectList barlines;
  // pianissimo, piano, mezzopiano, fortepiano, mezzoforte, forte,
  // fortissimo, sforzato, sforzando; the two pedal marks.
  std::array<CLocMarkWriter, kDynamicsCommands.size()> dynamics =
      MakeWriters(kDynamicsCommands, CLocMarkWriter::Catalog::Dynamics);
  std::array<CLocMarkWriter, kPedalCommands.size()> pedals =
      MakeWriters(kPedalCommands, CLocMarkWriter::Catalog::Marks);
  CLocPixelMask mask;
  CLocArpeggioCollector arpeggios;
  // The untouched page while the mask paints the one in the options.
  std::vector<std::uint8_t> savedPage;
  bool hasSavedPage = false;

 private:
  template <std::size_t N>
  static std::array<CLocMarkWriter, N> MakeWriters(const std::array<int, N>& commands, CLocMarkWriter::Catalog c) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return std::array<CLocMarkWriter, N>{CLocMarkWriter(commands[I], c)...};
    }
    (std::make_index_sequence<N>{});
  }
  bool SwapInPristine(PageAnalysis& page);
  int m_staveCount = 0;
  std::array<std::unique_ptr<StaveRecord>, kEngineStaves> m_staves{};
  // Records of earlier pages, cleared again when a stave needs one.
  std::vector<std::unique_ptr<StaveRecord>> m_spareStaves;
  std::array<StaveLinks, kEngineStaves> m_links{};
};

// Entry functions over a job's engine: each recogniser is handed the engine
// of its job, so jobs on other threads never share one.
void RecClearEngine(CLocalizer& engine);
void RecSwapPageImage(CLocalizer& engine);
void RecMarkSystemEnds(CLocalizer& engine, ScoreStore* store, int cursor);
void RecAddObjectRect(CLocalizer& engine, int stave, const RecRect& r, std::uint32_t kind);
void RecAddKeySignature(CLocalizer& engine, int stave, int flag, int count, std::span<const RecRect> accidentals);
// Naturals cancelling the key in force: a key of no accidentals where they
// stand.
void RecAddKeyCancellation(CLocalizer& engine, int stave, const RecRect& naturals);
void RecAddTimeSignature(CLocalizer& engine, int startNew, int stave, const RecRect& r, int groupA, int groupB);
void RecAddBarlineRect(CLocalizer& engine, int stave, const RecRect& r, int fromGap);
void RecAddMarkRect(CLocalizer& engine, int stave, const RecRect& r);
void RecAddUniqueMarkRect(CLocalizer& engine, int stave, const RecRect& r);
void RecInitStaveParams(CLocalizer& engine, int stave, const StaveEntry* entry, const PageRasterInfo* raster, int seed1,
                        int seed2);
int RecAverageEstimate2(CLocalizer& engine);
// Opens stave n of the open page, counted across its systems.
bool RecSeekScoreX(ScoreStore* store, int cursor, int n);

// Steps of a note: kStaveBottomStep the bottom line, one per half space.
inline constexpr int kStaveBottomStep = 128, kStaveTopStep = 136, kMaxLedgerSearch = 20;
// The ledger-line test of the note recognisers over a search rectangle with
// L ledger lines to look for.
using LedgerLineTest = int (*)(const RecRect& r, int ledgers, const StaveParams& params, void* context);
// The head test of a note outside the stave: 0 for a step on the stave;
// otherwise the rectangle, widened by a tenth and cut to the side of the
// stave it stands on, goes to the ledger test.
int RecTestNoteHeadAt(CLocalizer& engine, int step, RecRect r, int stave, LedgerLineTest test, void* context);

}  // namespace qv::rec
