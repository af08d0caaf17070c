#pragma once

// The line and curve symbols of a page: ties and slurs, hairpins, ending
// brackets and tuplet brackets. Each stave's band is scanned row by row,
// downwards and then upwards; every black run longer than a note head is
// offered to the recognisers in a fixed order, so cheap tests (a staff
// line, a shape already found) settle most runs before any tracing.

#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "recognition/layout/page_analysis.h"
#include "recognition/symbols/signs/curves.h"
#include "recognition/symbols/signs/endings.h"
#include "recognition/symbols/signs/hairpins.h"
#include "recognition/symbols/signs/tuplets.h"

namespace qv {
struct ScoreHeaderBuffer;
struct ScoreStore;
namespace notation {
class CScoreLayout;
}
}  // namespace qv

namespace qv::rec {

// A candidate of the row passes: the black run [x1, x2) on row y.
struct CurveRun {
  int x1 = 0, y = 0, x2 = 0;
};

// The recognition options the analyser honours.
struct CurveOptions {
  bool endings = false;   // ending brackets looked for
  bool triplets = false;  // tuplet brackets and numbers looked for
  bool implied = false;   // a three-stem beam is a triplet without its number
};
// From the settings block; a block too short for the options takes the
// defaults of a new document.
CurveOptions RecCurveOptions(std::span<const std::uint8_t> settings);

// The units of one stave the thresholds are stated in.
struct CurveStaveScale {
  int headWidthB = 0;     // mean width of hollow note heads
  int beamThickness = 0;  // mean beam thickness
  int lineMass = 0;       // ink of the five staff lines across a column
  int lineSpacing = 0;
  int staveHeight = 0;  // top to bottom line
};
class CLocalizer;

// The engine's measures of the stave when it has them, else the values
// they start from.
CurveStaveScale RecCurveStaveScale(CLocalizer& engine, const PageAnalysis& page, int stave);
// The values the engine's measures start from, from the stave's lines.
CurveStaveScale RecSeedCurveStaveScale(const PageAnalysis& page, int stave);
using CurveScaleSource = std::function<CurveStaveScale(const PageAnalysis&, int)>;

// Moves the ends of the thin horizontal line in `rect` (its row: rect.bottom)
// outwards to where the line stops or thickens, following it from row to
// row when it slopes. With `bridge`, white gaps shorter than 3 pixels on the
// left and 5 on the right are crossed (a line broken by the scan). topOut
// gets the highest of rect.top and the rows the ends were found on; the
// rows come back too.
struct LineEnds {
  int leftRow = 0, rightRow = 0;
};
LineEnds RecExtendLine(const PageAnalysis& page, const CurveStaveScale& s, RecRect& rect, bool bridge,
                       int* topOut = nullptr);
// The mean height of the ink in row y1 over columns [x1, x2), each column
// counted up to a beam's thickness; 0 when no column is black there.
double RecMeanStrokeHeight(const PageAnalysis& page, const CurveStaveScale& s, int x1, int y1, int x2, int y2);

class CLocCurveAnalyser;

// What WriteToScore wrote.
struct CurveWriteCount {
  int ties = 0, slurs = 0, hairpins = 0, tuplets = 0, endings = 0;
};

// The recognisers the row passes offer runs to. Each Find may add to the
// analyser's lists; the defaults find nothing.
class ICurveRecognisers {
 public:
  virtual ~ICurveRecognisers() = default;
  virtual void FindEnding(CLocCurveAnalyser&, const CurveRun&) {}
  virtual void FindTuplet(CLocCurveAnalyser&, const CurveRun&) {}
  // true: the run belongs to a hairpin and goes no further.
  virtual bool FindCrescendo(CLocCurveAnalyser&, const CurveRun&) { return false; }
  virtual bool FindDecrescendo(CLocCurveAnalyser&, const CurveRun&) { return false; }
  // The run's row inside the stave: the crest of an arch (downward pass) or
  // the trough of a cup (upward pass); outside it, likewise.
  virtual bool FindInnerArch(CLocCurveAnalyser&, const CurveRun&) { return false; }
  virtual bool FindInnerCup(CLocCurveAnalyser&, const CurveRun&) { return false; }
  virtual bool FindOuterArch(CLocCurveAnalyser&, const CurveRun&) { return false; }
  virtual bool FindOuterCup(CLocCurveAnalyser&, const CurveRun&) { return false; }
  // A run shorter than a head between two heads of one step close together
  // (`heads`: the left one's box and the right one's), the crest of an arch
  // (downward pass) or the trough of a cup (upward pass) of their tie.
  virtual bool FindCloseTie(CLocCurveAnalyser&, const CurveRun&, bool /*below*/, const CloseTieHeads& /*heads*/) {
    return false;
  }
  // After all staves, with the Triplets option.
  virtual void CompleteTuplets(CLocCurveAnalyser&) {}
  virtual void FindTupletNumbers(CLocCurveAnalyser&) {}
};

class CLocCurveAnalyser {
 public:
  CLocCurveAnalyser() = default;

  // Empties the lists and forgets the grace and note heads (between pages).
  void RemoveAll();
  // The page's grace note heads: a run shorter than a head beside one, on
  // the side away from its stem, is offered as the crest or trough of the
  // slur to its principal.
  struct GraceHead {
    int stave = 0;
    RecRect head;
    bool stemDown = false;
  };
  void SetGraceHeads(std::vector<GraceHead> heads) { m_graceHeads = std::move(heads); }
  // The page's note heads. A tie between two heads of one step set close
  // together is shorter at its crest (trough) than a head: once the row
  // passes are done, the short runs between such heads are offered as a
  // tie's.
  struct NoteHead {
    int stave = 0;  // the stave the head stands on
    RecRect head;
    int step = 0;
    bool accidental = false;
  };
  void SetNoteHeads(std::vector<NoteHead> heads) { m_noteHeads = std::move(heads); }
  // Objects the page driver found across the systems (chord diagrams, the
  // marks above and below the staves): a slur as wide as one it meets is
  // that object's outline.
  void SetObjectRects(std::vector<RecRect> rects) { m_objectRects = std::move(rects); }
  const std::vector<RecRect>& ObjectRects() const { return m_objectRects; }
  // The page as printed, before the recognised symbols were painted out:
  // the note heads the ties meet are looked at there. Not owned; null
  // reads the analysed page.
  void SetPrintedPage(const PageAnalysis* printed) { m_printedPage = printed; }
  // The run being examined lies beside a grace head.
  bool GraceRun() const { return m_graceRun; }
  // Scans every stave of the page and merges what was found: the staves
  // measured as the job's engine has them, and no curve where it holds an
  // object.
  void Analyse(CLocalizer& engine, const PageAnalysis& page, const CurveOptions& options,
               ICurveRecognisers& recognisers);
  // The same with the staves measured by `scale`, without an engine.
  void Analyse(const PageAnalysis& page, const CurveOptions& options, ICurveRecognisers& recognisers,
               CurveScaleSource scale);

  // The stave being scanned (the last one once Analyse is done).
  const PageAnalysis& Page() const { return *m_page; }
  const CurveOptions& Options() const { return m_options; }
  int CurrentStave() const { return m_currentStave; }
  int StaveCount() const { return m_staveCount; }
  const CurveStaveScale& Scale() const { return m_scale; }
  // The units of any stave of the page, from the source Analyse was given.
  CurveStaveScale ScaleOf(int stave) const { return m_scaleSource(*m_page, stave); }
  // The stave's units as the engine measured them (without an engine the
  // values they start from).
  CurveStaveScale EngineScaleOf(int stave) const;
  // An object of the engine meeting r replaces it (none without an engine).
  bool FindEngineObject(RecRect& r) const;
  bool FindEngineClef(RecRect& r) const;
  // Half a head width: how far a curve's tips must reach past its run.
  int MinEndOverhang() const { return m_minEndOverhang; }

  // The stave's top and bottom lines at x, straight from its first sample.
  int TopLineAt(int stave, int x) const;
  int BottomLineAt(int stave, int x) const;
  // The rows scanned for a stave: halfway to each neighbour, two stave
  // heights above the first and three below the last, cut to the page.
  RecRect Band(int stave) const;

  // Over the run's columns, no more than 0.4 of them black further down
  // than a beam is thick: a line, not the edge of a solid shape.
  bool IsThinRun(int x1, int y1, int x2, int y2) const;
  // The rows of the column run [top, end) at x clear of the staff line it
  // ends in (a tie's crest resting on a line on a resampled page), or -1
  // when it ends in none.
  int ClearOfLine(int x, int top, int end) const;
  // The run lies on one of the current stave's lines.
  bool OnStaffLine(const CurveRun& run) const;
  // The run lies in a curve or hairpin already found.
  bool IsKnownCurve(const CurveRun& run) const;
  // The rectangle lies in a found bracket (a tuplet's with both halves)
  // grown by 10 pixels.
  bool IsInTuplet(const RecRect& r) const;
  bool IsInEnding(const RecRect& r) const;

  // Writes the lists into the score of `header` through the score layout:
  // hairpins, then ties where their notes are found, then the other curves
  // as slurs, the tuplets and the endings (curve_writer.cpp). Items of a
  // stave the score lacks, and curves inside a tuplet bracket, are left out.
  CurveWriteCount WriteToScore(ScoreHeaderBuffer* header, ScoreStore* store) const;
  // The same through a layout the caller holds open with RecWriterSettings.
  CurveWriteCount WriteToScore(notation::CScoreLayout& layout) const;

  // Removes pairs of opposite curves meeting at a tip (the two edges of one
  // shape) and cups standing above the page's first stave.
  void MergeCurves();

  // Ties and slurs, hairpins, tuplet brackets and endings, in the order found.
  std::vector<Curve> curves;
  std::vector<Hairpin> hairpins;
  std::vector<TupletBracket> tuplets;
  std::vector<EndingBracket> endings;

 private:
  void ScanStave(const RecRect& band, ICurveRecognisers& r);
  void ExamineRun(const CurveRun& run, bool downward, ICurveRecognisers& r);
  // A run of the downward pass shorter than a head but longer than half of
  // one: a step of a sloped line, offered to the tuplet bracket finder only.
  void ExamineStep(const CurveRun& run, ICurveRecognisers& r);
  void FindCurve(const CurveRun& run, bool downward, ICurveRecognisers& r);
  // A grace head of the current stave stands over (a cup, its stem up) or
  // under (an arch, its stem down) the short run, at its left end.
  bool BesideGraceHead(const CurveRun& run, bool downward) const;
  // The short runs between close heads of one step on the current stave.
  void FindCloseTies(ICurveRecognisers& r);
  void FindCloseTie(const RecRect& left, const RecRect& right, ICurveRecognisers& r);

  void Run(const PageAnalysis& page, const CurveOptions& options, ICurveRecognisers& recognisers,
           CurveScaleSource scale);

  const PageAnalysis* m_page = nullptr;
  CLocalizer* m_engine = nullptr;
  CurveOptions m_options;
  int m_currentStave = 0;
  int m_staveCount = 0;
  CurveStaveScale m_scale;
  CurveScaleSource m_scaleSource = RecSeedCurveStaveScale;
  int m_minEndOverhang = 0;
  std::vector<GraceHead> m_graceHeads;
  std::vector<NoteHead> m_noteHeads;
  std::vector<RecRect> m_objectRects;
  const PageAnalysis* m_printedPage = nullptr;
  bool m_graceRun = false;
};

// Once the page is analysed: the endings numbered by their passes, and the
// tuplet brackets that never found their second half dropped.
void RecFinishBrackets(CLocCurveAnalyser& a);

// The recognisers of the page: hairpins, ties and slurs traced from the
// runs, ending and tuplet brackets traced from the runs of the downward pass
// on the page as printed.
class CBandShapeRecognisers : public ICurveRecognisers {
 public:
  // Brackets are looked for on `printed`, the page before its recognised
  // symbols were painted out, when given; else on the analysed page.
  explicit CBandShapeRecognisers(const PageAnalysis* printed = nullptr) : m_printed(printed) {}
  // The page's beams, for the triplet numbers beside them.
  void SetBeams(std::vector<TupletBeam> beams) { m_beams = std::move(beams); }

  void FindEnding(CLocCurveAnalyser& a, const CurveRun& run) override;
  void FindTuplet(CLocCurveAnalyser& a, const CurveRun& run) override;
  void CompleteTuplets(CLocCurveAnalyser& a) override;
  void FindTupletNumbers(CLocCurveAnalyser& a) override;
  // Hairpins are traced from the run itself.
  bool FindCrescendo(CLocCurveAnalyser& a, const CurveRun& run) override;
  bool FindDecrescendo(CLocCurveAnalyser& a, const CurveRun& run) override;
  bool FindInnerArch(CLocCurveAnalyser& a, const CurveRun& run) override { return RecFindInnerArch(a, run); }
  bool FindInnerCup(CLocCurveAnalyser& a, const CurveRun& run) override { return RecFindInnerCup(a, run); }
  bool FindOuterArch(CLocCurveAnalyser& a, const CurveRun& run) override { return RecFindOuterArch(a, run); }
  bool FindOuterCup(CLocCurveAnalyser& a, const CurveRun& run) override { return RecFindOuterCup(a, run); }
  bool FindCloseTie(CLocCurveAnalyser& a, const CurveRun& run, bool below, const CloseTieHeads& heads) override;

 private:
  const PageAnalysis& Printed(const CLocCurveAnalyser& a) const { return m_printed ? *m_printed : a.Page(); }

  const PageAnalysis* m_printed = nullptr;
  std::vector<TupletBeam> m_beams;
};

}  // namespace qv::rec
