#pragma once

// The rest classifier of the segmenter's candidate boxes: the block test
// for whole and half rests, then the box fitted to its ink and one windowed
// matcher per rest shape (eighth, sixteenth, thirty-second, quarter), each
// comparing a fixed set of shape measures with its prototype. Lengths are
// page pixels normalised by the stave's line spacing s.

#include <array>

#include "recognition/layout/engine.h"

namespace qv::rec {

// One feature's prototype: it scores 1 - |f - centre| inside the open
// window (lo, hi), or anywhere when `always`.
struct RestWindow {
  double lo = 0, hi = 0, centre = 0;
  bool always = false;
};
// The mean of the features' window scores.
double RecRestMatchScore(const double* features, const RestWindow* windows, int n);

class CLocRestClassifier {
 public:
  // Height, width (in s) and fill of one hook of a flag rest.
  struct HookFeatures {
    double height = 0, width = 0, fill = 0;
  };
  struct QuarterFeatures {
    double score = 0, heightRatio = 0, widthRatio = 0, fullColumns = 0, fullRows = 0;
    double peakPosition = 0, peakHeight = 0, lowerDepth = 0, lowerWeight = 0, waistOffset = 0, waistWeight = 0,
           upperDepth = 0, upperWeight = 0, straightEdge = 0;
  };
  struct FlagFeatures {
    double score = 0, heightRatio = 0, widthRatio = 0, fullColumns = 0, fullRows = 0;
    HookFeatures upper, middle, lower;  // the eighth rest's one hook is `lower`
    double stemLength = 0, stemWidth = 0;
  };
  // The quarter rest's measures in the order its prototype lists them.
  static constexpr int kQuarterMeasures = 13;
  static std::array<double, kQuarterMeasures> QuarterMeasures(const QuarterFeatures& q);
  // A box the quarter matcher scored within reach of acceptance but below
  // it, in the last Classify: its refined box and its measures.
  struct NearQuarter {
    bool found = false;
    double score = 0;
    RecRect box;
    QuarterFeatures features;
  };
  // Which hook a lower-hook or upper-hook trace looks for.
  enum class Hook { kUpperSixteenth, kUpperThirtySecond, kSecondSixteenth, kMiddleThirtySecond, kThirdThirtySecond };

  explicit CLocRestClassifier(const PageAnalysis& page) : m_page(page) {}

  // The rest kind (2 whole .. 7 thirty-second, or kMultiMeasureRestBit
  // with the count of measures) of the ink in `box` near
  // stave `stave`; false when it holds none. Block rests leave the box as
  // it was; other kinds put the matcher's refined box into it.
  bool Classify(RecRect& box, int stave, int& kind, int& confidence);

  // The steps, open to tests. SelectStave refuses staves the page lacks.
  bool SelectStave(const RecRect& box, int stave);
  bool TestBlockRest(RecRect& box);
  // A block rest on a ledger line comes cut with the line: full rows outside
  // the stave along the box's bottom (top) that run wider than the row next
  // to them are the line; the columns only the line fills come off the box
  // and `below` (`above`) is set. tol: the tolerance on the stave's outer
  // lines.
  void PeelLedgerLine(RecRect& box, int tol, bool& above, bool& below) const;
  // A breve rest (a column filled from line 2, at y2, to line 3) just left
  // of the block.
  bool BreveRestLeftOf(const RecRect& block, int y2, int y3) const;
  // A rest of several measures drawn as a breve rest (a block filling one
  // staff space, two measures) or a longa rest (two spaces, four).
  bool TestChurchRest(const RecRect& box, int& measures) const;
  bool MatchQuarterRest(RecRect& box, int& confidence);
  bool MatchEighthRest(RecRect& box, int& confidence);
  bool MatchEighthRestWith(RecRect& box, int& confidence, int edgeStep);
  bool MatchSixteenthRest(RecRect& box, int& confidence);
  bool MatchThirtySecondRest(RecRect& box, int& confidence);
  // The hooks of a flag rest drawn as one solid stack of round blobs over a
  // short stem, told by the closed pockets between them; 0 when the shape
  // is no such stack.
  int StackedHooks(const RecRect& box) const;

  // Box refinement and shape measures.
  void GrowToSymbol(RecRect& box) const;
  bool FitRows(RecRect& box, int x1, int x2) const;
  void GrowColumns(RecRect& box, int y1, int y2) const;
  bool RecIsWhiteColumnSpan(int x, int y1, int y2) const;
  void TrimBlankColumns(RecRect& box) const;
  void MeasureShared(const RecRect& box);
  double MeasureFullColumns(const RecRect& box) const;
  double MeasureFullRows(const RecRect& box) const;
  bool HasIrregularColumns(const RecRect& box) const;
  double MeasureStraightEdge(const RecRect& box);
  void MeasureQuarterRows(const RecRect& box);
  void MeasureColumnPeak(const RecRect& box);

  // Flag-rest part tracers (rest_tracers.cpp).
  void TraceStem(const RecRect& box, FlagFeatures& set);
  // The hook's rows run on down while the run through them grows wider by at
  // most `edgeStep` pixels a row; where they stop, m_hookWidening is by how
  // much the run grew past that.
  void TraceEighthHook(const RecRect& box, int edgeStep);
  void TraceHook(const RecRect& box, Hook which);

  int LineSpacing() const { return m_s; }
  int LargestExtent() const { return m_largestExtent; }
  int BoxHeight() const { return m_boxHeight; }
  int BoxWidth() const { return m_boxWidth; }
  bool HangsFromLine() const { return m_hangsFromLine; }
  bool SitsOnLine() const { return m_sitsOnLine; }
  const QuarterFeatures& Quarter() const { return m_quarter; }
  const FlagFeatures& Eighth() const { return m_eighth; }
  const FlagFeatures& Sixteenth() const { return m_sixteenth; }
  const FlagFeatures& ThirtySecond() const { return m_thirtySecond; }
  const NearQuarter& NearMiss() const { return m_near; }
  const RecRect& StemPart() const { return m_stemPart; }
  const RecRect& LowerHook() const { return m_lowerHook; }
  const RecRect& MiddleHook() const { return m_middleHook; }
  const RecRect& UpperHook() const { return m_upperHook; }

 private:
  struct Run {
    bool black = false;
    int start = 0, end = 0;
    int Length() const { return end - start; }
  };
  Run RowRun(int x, int y) const;
  Run ColumnRun(int x, int y) const;
  StaveSample LinesAt(int x) const;
  // One pass of Classify; with drawnOnly no block or breve rest, for a
  // part cut off at a line, where half a head would pass for a block.
  bool ClassifyBox(RecRect& box, int stave, int& kind, int& confidence, bool drawnOnly);
  bool NearLine(int row, const StaveSample& lines) const;
  // Every row from top to bottom holds ink in the piece's columns.
  bool InkThroughSpace(const RecRect& piece, int top, int bottom) const;
  // The five lines at the box's middle column.
  StaveSample LinesOf(const RecRect& box) const { return LinesAt((box.left + box.right) / 2); }
  // boxHeight and boxWidth of the box now measured.
  void SetBox(const RecRect& box) {
    m_boxHeight = box.bottom - box.top;
    m_boxWidth = box.right - box.left;
  }
  bool QuarterPass(RecRect& box, double& score);
  bool PassesQuarterCheck(const RecRect& box) const;
  void TrimLightRows(RecRect& box) const;
  // What the flag-rest matcher of `kind` opens with: the box trimmed and
  // set, the parts cleared, the stem traced and the shared measures taken.
  // False when no box is left to match.
  bool BeginFlagMatch(RecRect& r, int kind, int edgeStep = 0);
  // The eighth rest's own trim: fragments cut off below and light rows off
  // the top; false when the rest would have gaps or irregular columns.
  bool CutEighthFragments(RecRect& r, const RecRect& incoming) const;
  void SetHook(RecRect& part, HookFeatures& f, const RecRect& r, long black) const;
  // Keeps the box as the near miss when it scores better than the last one.
  void NoteNearQuarter(const RecRect& box, double score);
  void ClearHook(RecRect& part, HookFeatures& f) const;

  const PageAnalysis& m_page;
  int m_boxHeight = 0, m_boxWidth = 0, m_largestExtent = 0;
  int m_s = 0, m_lineMass = 0, m_hookWidening = 0;
  const StaveEntry* m_stave = nullptr;
  bool m_hangsFromLine = false, m_sitsOnLine = false;
  double m_blockScore = 0, m_blockHeight = 0, m_blockWidth = 0, m_blockFill = 0;
  QuarterFeatures m_quarter;
  FlagFeatures m_eighth, m_sixteenth, m_thirtySecond;
  RecRect m_stemPart, m_lowerHook, m_middleHook, m_upperHook;
  NearQuarter m_near;
};

// Two quarter rests drawn alike: their measures differ little on average
// and none by much (one font's rests, the thin strokes of one thinned on a
// turned or grey page).
bool RecQuarterRestsAlike(const CLocRestClassifier::QuarterFeatures& a, const CLocRestClassifier::QuarterFeatures& b);

}  // namespace qv::rec
