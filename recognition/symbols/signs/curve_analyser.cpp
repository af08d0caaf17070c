#include "recognition/symbols/signs/curve_analyser.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "recognition/engine/localizer.h"
#include "recognition/options.h"

namespace qv::rec {

namespace {

// Opposite curves whose tips lie closer than this are two edges of one shape.
constexpr double kTipMergeDistance = 10.0;
// A bracket's reach around the runs it covers.
constexpr int kBracketMargin = 10;
// Beside a grace head a run this share of a head's width may be a slur's
// crest, lying within this many spaces of the head.
constexpr int kGraceRunShare = 3;
constexpr int kGraceSlurReach = 2;
// Heads of one step no further apart than this many head widths may be
// joined by a tie too short at its crest for the row passes; its crest
// lies within this many spaces over or under them.
constexpr int kCloseTieGap = 4;
constexpr double kCloseTieReach = 1.5;

const StaveEntry& EntryOf(const PageAnalysis& page, int stave) {
  return page.staves.entries[static_cast<std::size_t>(stave)];
}

int Rounded(int a, int b) { return (a + b / 2) / b; }

bool Meets(int a1, int a2, int b1, int b2) { return a1 <= b2 && b1 <= a2; }

double TipDistance(const CurvePoint& a, const CurvePoint& b) {
  return std::hypot(static_cast<double>(a.x - b.x), static_cast<double>(a.y - b.y));
}

}  // namespace

CurveOptions RecCurveOptions(std::span<const std::uint8_t> settings) {
  std::vector<std::uint8_t> defaults;
  if (settings.size() <= opt::kFlags2) {
    defaults.assign(opt::kBlockSize, 0);
    RecSetDefaultOptions(defaults);
    settings = defaults;
  }
  CurveOptions o;
  o.endings = (settings[opt::kFlags] & opt::kEndings) != 0;
  o.triplets = (settings[opt::kFlags] & opt::kTriplets) != 0;
  o.implied = (settings[opt::kFlags2] & opt::kImplied) != 0;
  return o;
}

CurveStaveScale RecSeedCurveStaveScale(const PageAnalysis& page, int stave) {
  const StaveEntry& e = EntryOf(page, stave);
  CurveStaveScale s;
  const StaveSample& mid = e.Samples[static_cast<std::size_t>(std::clamp(e.SampleCount / 2, 1, kMaxSamples))];
  s.staveHeight = mid.y[4] - mid.y[0];
  s.lineSpacing = e.Spacing > 0 ? e.Spacing : s.staveHeight / 4;
  s.lineMass = e.ColumnLevel;
  s.headWidthB = s.lineSpacing + Rounded(s.staveHeight, 16);
  const int b = (std::max(s.lineMass, Rounded(s.staveHeight, 10)) * 3 + 2) / 5;
  s.beamThickness = (b + Rounded(s.staveHeight, 8) + 2) / 2;
  return s;
}

CurveStaveScale RecCurveStaveScale(CLocalizer& engine, const PageAnalysis& page, int stave) {
  CurveStaveScale s = RecSeedCurveStaveScale(page, stave);
  if (stave >= engine.CountStaves()) return s;
  const StaveParams& p = engine.GetStave(stave)->params;
  // Only the engine's record of this very page counts.
  if (!p.valid || p.entry != &EntryOf(page, stave)) return s;
  s.staveHeight = p.height;
  s.headWidthB = p.estimate2.mean;
  s.beamThickness = p.beamEstimate.mean;
  return s;
}

namespace {

// White gaps a bridged line crosses, leftwards and rightwards.
constexpr int kLeftBridge = 3, kRightBridge = 5;

// One end of a line moved outwards (step -1 leftwards from the column x,
// +1 rightwards): each step takes the column's ink at the end's row and,
// over its rows, the row run reaching furthest out. The end's column and
// row come back in x and row.
void ExtendEnd(const PageAnalysis& page, int& x, int& row, int step, bool bridge, int thick) {
  for (int guard = 0; guard <= page.W(); ++guard) {
    int top = row, end = row;
    if (page.FindColumnRun(x, top, end) != 0 || end - top >= thick) return;
    int best = x, bestRow = row;
    for (int r = top; r < end; ++r) {
      int start = x, stop = x;
      if (page.FindRowRun(start, stop, r) != 0) continue;
      const int reach = step < 0 ? start : stop - 1;
      if (step < 0 ? reach < best : reach > best) best = reach, bestRow = r;
      if (!bridge) continue;
      // The white gap past the row's black run.
      int gapStart = step < 0 ? start - 1 : stop, gapEnd = gapStart;
      if (gapStart < 0 || gapStart >= page.W() || page.FindRowRun(gapStart, gapEnd, r) == 0) continue;
      if (gapEnd - gapStart >= (step < 0 ? kLeftBridge : kRightBridge)) continue;
      const int across = step < 0 ? gapStart - 1 : gapEnd;
      if (across < 0 || across >= page.W()) continue;
      if (step < 0 ? across < best : across > best) best = across, bestRow = r;
    }
    if (best == x) return;
    x = best, row = bestRow;
  }
}

}  // namespace

LineEnds RecExtendLine(const PageAnalysis& page, const CurveStaveScale& s, RecRect& rect, bool bridge, int* topOut) {
  // Ink this tall across the line is something standing on it.
  const int thick = 2 * s.lineMass / 5 + 2;
  int left = rect.left, leftRow = rect.bottom;
  ExtendEnd(page, left, leftRow, -1, bridge, thick);
  int right = rect.right - 1, rightRow = rect.bottom;
  ExtendEnd(page, right, rightRow, 1, bridge, thick);
  rect.left = left;
  rect.right = right + 1;
  if (topOut) *topOut = std::min({rect.top, leftRow, rightRow});
  return {leftRow, rightRow};
}

double RecMeanStrokeHeight(const PageAnalysis& page, const CurveStaveScale& s, int x1, int y1, int x2, int /*y2*/) {
  long sum = 0;
  int count = 0;
  for (int x = x1; x < x2; ++x) {
    int top = y1, end = y1;
    if (page.FindColumnRun(x, top, end) != 0) continue;
    sum += std::min(end - top, s.beamThickness);
    ++count;
  }
  return count ? static_cast<double>(sum) / count : 0.0;
}

void CLocCurveAnalyser::RemoveAll() {
  curves.clear();
  hairpins.clear();
  tuplets.clear();
  endings.clear();
  m_graceHeads.clear();
  m_noteHeads.clear();
  m_objectRects.clear();
  m_printedPage = nullptr;
}

int CLocCurveAnalyser::TopLineAt(int stave, int x) const {
  const StaveEntry& e = EntryOf(*m_page, stave);
  const StaveSample &first = e.First(), &last = e.Last();
  const double slope =
      last.x > first.x ? static_cast<double>(last.y[0] - first.y[0]) / static_cast<double>(last.x - first.x) : 0.0;
  return first.y[0] + static_cast<int>(static_cast<double>(x - first.x) * slope);
}

int CLocCurveAnalyser::BottomLineAt(int stave, int x) const {
  const StaveEntry& e = EntryOf(*m_page, stave);
  const StaveSample& mid = e.Samples[static_cast<std::size_t>(std::clamp(e.SampleCount / 2, 1, kMaxSamples))];
  return TopLineAt(stave, x) + mid.y[4] - mid.y[0];
}

RecRect CLocCurveAnalyser::Band(int stave) const {
  const StaveEntry& e = EntryOf(*m_page, stave);
  const int x0 = e.StartX;
  const int top = TopLineAt(stave, x0), height = BottomLineAt(stave, x0) - top;
  const int bandTop = stave > 0 ? (BottomLineAt(stave - 1, x0) + top) / 2 : std::max(0, top - 2 * height);
  const int bandBottom = stave + 1 < m_staveCount ? (BottomLineAt(stave, x0) + TopLineAt(stave + 1, x0)) / 2
                                                  : std::min(m_page->H(), top + 3 * height);
  return m_page->Clip({e.StartX, bandTop, e.EndX, bandBottom});
}

void CLocCurveAnalyser::Analyse(CLocalizer& engine, const PageAnalysis& page, const CurveOptions& options,
                                ICurveRecognisers& recognisers) {
  m_engine = &engine;
  CLocalizer* e = &engine;
  Run(page, options, recognisers, [e](const PageAnalysis& p, int stave) { return RecCurveStaveScale(*e, p, stave); });
}

void CLocCurveAnalyser::Analyse(const PageAnalysis& page, const CurveOptions& options, ICurveRecognisers& recognisers,
                                CurveScaleSource scale) {
  m_engine = nullptr;
  Run(page, options, recognisers, std::move(scale));
}

CurveStaveScale CLocCurveAnalyser::EngineScaleOf(int stave) const {
  return m_engine ? RecCurveStaveScale(*m_engine, *m_page, stave) : RecSeedCurveStaveScale(*m_page, stave);
}

bool CLocCurveAnalyser::FindEngineObject(RecRect& r) const { return m_engine && m_engine->FindOverlappingObject(r); }

bool CLocCurveAnalyser::FindEngineClef(RecRect& r) const { return m_engine && m_engine->FindOverlappingClef(r); }

void CLocCurveAnalyser::Run(const PageAnalysis& page, const CurveOptions& options, ICurveRecognisers& recognisers,
                            CurveScaleSource scale) {
  m_page = &page;
  m_options = options;
  m_scaleSource = std::move(scale);
  m_staveCount = std::clamp(page.staves.Count, 0, kMaxStaves);
  m_currentStave = 0;
  for (int i = 0; i < m_staveCount; ++i) {
    const StaveEntry& e = EntryOf(page, i);
    if (e.SampleCount < 1 || e.SampleCount > kMaxSamples) continue;
    m_currentStave = i;
    m_scale = m_scaleSource(page, i);
    ScanStave(Band(i), recognisers);
  }
  MergeCurves();
  if (m_options.triplets) {
    recognisers.CompleteTuplets(*this);
    recognisers.FindTupletNumbers(*this);
  }
}

void CLocCurveAnalyser::ScanStave(const RecRect& band, ICurveRecognisers& r) {
  const int height = band.bottom - band.top;
  if (height <= 0 || band.right <= band.left) return;
  ProfileStats stats;
  std::vector<int> profile(static_cast<std::size_t>(height), 0);
  m_page->RowProfile(band, stats, profile);
  const int minLength = m_scale.headWidthB;
  const bool graces = std::any_of(m_graceHeads.begin(), m_graceHeads.end(),
                                  [&](const GraceHead& g) { return g.stave == m_currentStave; });
  const int shortLength = graces ? minLength / kGraceRunShare : minLength;
  const auto walk = [&](int row, bool downward) {
    if (profile[static_cast<std::size_t>(row)] <= shortLength) return;
    const int y = band.top + row;
    for (int x = band.left; x < band.right;) {
      int start = x, end = x;
      const bool black = m_page->FindRowRun(start, end, y) == 0;
      if (end <= x) break;
      x = end;
      if (!black) continue;
      const CurveRun run{start, y, end};
      const bool grace = end - start > shortLength && BesideGraceHead(run, downward);
      if (end - start <= minLength) {
        // A sloped tuplet bracket's line crosses each row in short steps.
        if (downward && m_options.triplets && 2 * (end - start) > minLength) ExamineStep(run, r);
        if (!grace) continue;
      }
      if (downward || grace) m_minEndOverhang = minLength / 2;
      const std::size_t before = curves.size();
      m_graceRun = grace;
      ExamineRun(run, downward, r);
      m_graceRun = false;
      if (grace)
        for (std::size_t i = before; i < curves.size(); ++i) curves[i].grace = true;
    }
  };
  for (int row = 0; row < height; ++row) walk(row, true);
  // Row 0 was the downward pass's first; the upward pass stops short of it.
  for (int row = height - 1; row >= 1; --row) walk(row, false);
  // Last, so that no curve the passes trace is taken for a tie's piece.
  m_minEndOverhang = minLength / 2;
  FindCloseTies(r);
}

void CLocCurveAnalyser::FindCloseTies(ICurveRecognisers& r) {
  std::vector<const NoteHead*> heads;
  for (const NoteHead& h : m_noteHeads)
    if (h.stave == m_currentStave && h.head.right > h.head.left) heads.push_back(&h);
  std::sort(heads.begin(), heads.end(),
            [](const NoteHead* a, const NoteHead* b) { return a->head.left < b->head.left; });
  const int w = m_scale.headWidthB;
  for (std::size_t i = 0; i < heads.size(); ++i) {
    const RecRect& a = heads[i]->head;
    // The nearest head of the step to the right, in a chord of its own.
    for (std::size_t j = i + 1; j < heads.size(); ++j) {
      const NoteHead& b = *heads[j];
      if (b.step != heads[i]->step || 4 * (b.head.left - a.left) < 3 * w) continue;
      // A head with its own accidental is no tied one's.
      if (!b.accidental && b.head.left - a.right <= kCloseTieGap * w) FindCloseTie(a, b.head, r);
      break;
    }
  }
}

void CLocCurveAnalyser::FindCloseTie(const RecRect& left, const RecRect& right, ICurveRecognisers& r) {
  // Between the heads' middles, over and under them.
  const int x1 = (left.left + left.right) / 2, x2 = (right.left + right.right) / 2;
  const int reach = static_cast<int>(kCloseTieReach * m_scale.lineSpacing);
  const RecRect area =
      m_page->Clip({x1, std::min(left.top, right.top) - reach, x2, std::max(left.bottom, right.bottom) + reach});
  if (area.right <= area.left || area.bottom <= area.top) return;
  const CloseTieHeads heads{left, right};
  const auto walk = [&](int y, bool downward) {
    for (int x = area.left; x < area.right;) {
      int start = x, end = x;
      const bool black = m_page->FindRowRun(start, end, y) == 0;
      if (end <= x) return false;
      x = end;
      // Runs reaching into either head's middle are the heads' own, and so
      // are those touching a head.
      if (!black || start < area.left || end > area.right) continue;
      const CurveRun run{start, y, end};
      const auto touches = [&](const RecRect& h) {
        return y >= h.top && y < h.bottom && Meets(start, end, h.left, h.right);
      };
      if (touches(left) || touches(right)) continue;
      if (OnStaffLine(run) || IsKnownCurve(run) || IsInTuplet({run.x1, run.y, run.x2, run.y + 1})) continue;
      if (r.FindCloseTie(*this, run, !downward, heads)) return true;
    }
    return false;
  };
  for (int y = area.top; y < area.bottom; ++y)
    if (walk(y, true)) return;
  for (int y = area.bottom - 1; y >= area.top; --y)
    if (walk(y, false)) return;
}

bool CLocCurveAnalyser::OnStaffLine(const CurveRun& run) const {
  StaveSample at;
  at.x = (run.x1 + run.x2) / 2;
  RecStaveLinesAtX(at, EntryOf(*m_page, m_currentStave));
  const int tolerance = (m_scale.lineMass / 5 + 2) / 2;
  return std::any_of(std::begin(at.y), std::end(at.y), [&](int y) { return std::abs(y - run.y) <= tolerance; });
}

bool CLocCurveAnalyser::IsKnownCurve(const CurveRun& run) const {
  const auto holds = [&](const RecRect& b) {
    return run.y >= b.top && run.y < b.bottom && Meets(run.x1, run.x2 - 1, b.left, b.right - 1);
  };
  return std::any_of(curves.begin(), curves.end(), [&](const Curve& c) { return holds(c.box); }) ||
         std::any_of(hairpins.begin(), hairpins.end(), [&](const Hairpin& h) { return holds(h.box); });
}

bool CLocCurveAnalyser::IsInTuplet(const RecRect& r) const {
  return std::any_of(tuplets.begin(), tuplets.end(), [&](const TupletBracket& t) {
    return t.Complete() && r.left >= t.box.left - kBracketMargin && r.right <= t.box.right + kBracketMargin &&
           r.top >= t.box.top - kBracketMargin && r.bottom <= t.box.bottom + kBracketMargin;
  });
}

bool CLocCurveAnalyser::IsInEnding(const RecRect& r) const {
  return std::any_of(endings.begin(), endings.end(), [&](const EndingBracket& e) {
    return r.left >= e.box.left - kBracketMargin && r.right <= e.box.right + kBracketMargin &&
           r.top >= e.box.top - kBracketMargin && r.bottom <= e.box.bottom + kBracketMargin;
  });
}

int CLocCurveAnalyser::ClearOfLine(int x, int top, int end) const {
  StaveSample at;
  at.x = x;
  RecStaveLinesAtX(at, EntryOf(*m_page, m_currentStave));
  const int thickness = std::max(1, (m_scale.lineMass + 2) / 5);
  for (const int y : at.y) {
    // The line's rows about its middle, and one row past either edge, where
    // a turned page's staircase steps.
    const int lineTop = y - (thickness - 1) / 2, lineEnd = lineTop + thickness;
    if (top < lineTop && end > lineTop && end <= lineEnd + 1) return lineTop - top;
    if (end > lineEnd && top < lineEnd && top >= lineTop - 1) return end - lineEnd;
  }
  return -1;
}

bool CLocCurveAnalyser::IsThinRun(int x1, int /*y1*/, int x2, int y2) const {
  if (x1 >= x2) return true;
  const int thick = static_cast<int>(0.8 * m_scale.beamThickness);
  // Each column's run, and its rows clear of a staff line it ends in.
  std::vector<std::pair<int, int>> columns;
  columns.reserve(static_cast<std::size_t>(x2 - x1));
  int freeThin = 0, freeThick = 0;
  for (int x = x1; x < x2; ++x) {
    int top = y2, end = y2;
    if (m_page->FindColumnRun(x, top, end) != 0) top = end = y2;
    const int clear = end > top ? ClearOfLine(x, top, end) : -1;
    if (clear < 0 && end > top) ++(end - top <= thick ? freeThin : freeThick);
    columns.emplace_back(end - top, clear);
  }
  // Where the run stands clear of the lines mostly a thin stroke, the
  // columns resting on a line count without it: a tie's crest lying along a
  // line, not a beam's edge.
  const bool stroke = freeThin > freeThick;
  const double step = 1.0 / static_cast<double>(x2 - x1);
  double fraction = 0.0;
  for (const auto& [length, clear] : columns) {
    if ((stroke && clear >= 0 ? clear : length) <= thick) continue;
    fraction += step;
    if (fraction > 0.4) return false;
  }
  return true;
}

void CLocCurveAnalyser::ExamineRun(const CurveRun& run, bool downward, ICurveRecognisers& r) {
  if (OnStaffLine(run) || IsKnownCurve(run)) return;
  if (downward) {
    // Brackets are looked for without ending the examination: their lines
    // may still be a hairpin's or a curve's.
    if (m_options.endings) r.FindEnding(*this, run);
    if (m_options.triplets) r.FindTuplet(*this, run);
  }
  if (r.FindCrescendo(*this, run) || r.FindDecrescendo(*this, run)) return;
  FindCurve(run, downward, r);
}

void CLocCurveAnalyser::ExamineStep(const CurveRun& run, ICurveRecognisers& r) {
  if (OnStaffLine(run) || IsKnownCurve(run)) return;
  r.FindTuplet(*this, run);
}

bool CLocCurveAnalyser::BesideGraceHead(const CurveRun& run, bool downward) const {
  const int reach = kGraceSlurReach * m_scale.lineSpacing, w = m_scale.headWidthB;
  return std::any_of(m_graceHeads.begin(), m_graceHeads.end(), [&](const GraceHead& g) {
    const RecRect& h = g.head;
    if (g.stave != m_currentStave || g.stemDown != downward || h.right < run.x1 - w || h.left > run.x1) return false;
    return downward ? h.top > run.y && h.top - run.y <= reach : h.bottom <= run.y && run.y - h.bottom < reach;
  });
}

void CLocCurveAnalyser::FindCurve(const CurveRun& run, bool downward, ICurveRecognisers& r) {
  if (IsInTuplet({run.x1, run.y, run.x2, run.y + 1})) return;
  const int m = (run.x1 + run.x2) / 2;
  if (run.y >= TopLineAt(m_currentStave, m) && run.y <= BottomLineAt(m_currentStave, m)) {
    RecRect covered{run.x1, run.y, run.x2, run.y + 1};
    if (FindEngineClef(covered)) return;
    if (downward) r.FindInnerArch(*this, run);
    else r.FindInnerCup(*this, run);
    return;
  }
  if (!IsThinRun(run.x1, run.y, run.x2, run.y)) return;
  if (downward) r.FindOuterArch(*this, run);
  else r.FindOuterCup(*this, run);
}

void CLocCurveAnalyser::MergeCurves() {
  for (std::size_t i = 0; i < curves.size();) {
    const Curve a = curves[i];
    // A cup above the first stave's lines belongs to no note of the page,
    // and neither do the arches it holds; but a grace note on ledger lines
    // there has its slur under it.
    const bool marked = m_page && m_staveCount > 0 && a.stave == 0 && a.below && !a.grace && !a.tieOnly &&
                        a.box.bottom <= TopLineAt(0, a.box.left);
    bool dropA = marked;
    for (std::size_t j = i + 1; j < curves.size();) {
      const Curve& b = curves[j];
      if (b.below == a.below) {
        ++j;
        continue;
      }
      if (marked) {
        if (b.box.bottom < a.box.bottom && b.box.left > a.leftEnd.x && b.box.right < a.rightEnd.x)
          curves.erase(curves.begin() + static_cast<std::ptrdiff_t>(j));
        else ++j;
        continue;
      }
      if (TipDistance(a.leftEnd, b.leftEnd) < kTipMergeDistance ||
          TipDistance(a.rightEnd, b.rightEnd) < kTipMergeDistance) {
        curves.erase(curves.begin() + static_cast<std::ptrdiff_t>(j));
        dropA = true;
        break;
      }
      ++j;
    }
    if (dropA) curves.erase(curves.begin() + static_cast<std::ptrdiff_t>(i));
    else ++i;
  }
}

void RecFinishBrackets(CLocCurveAnalyser& a) {
  RecNumberEndings(a.endings);
  std::erase_if(a.tuplets, [](const TupletBracket& t) { return !t.Complete(); });
}

void CBandShapeRecognisers::FindEnding(CLocCurveAnalyser& a, const CurveRun& run) { RecFindEnding(a, Printed(a), run); }

void CBandShapeRecognisers::FindTuplet(CLocCurveAnalyser& a, const CurveRun& run) { RecFindTuplet(a, Printed(a), run); }

void CBandShapeRecognisers::CompleteTuplets(CLocCurveAnalyser& a) { RecCompleteTuplets(a, Printed(a)); }

void CBandShapeRecognisers::FindTupletNumbers(CLocCurveAnalyser& a) { RecFindTupletNumbers(a, Printed(a), m_beams); }

// A tuplet bracket's sloped half is no hairpin line.
bool CBandShapeRecognisers::FindCrescendo(CLocCurveAnalyser& a, const CurveRun& run) {
  return !a.IsInTuplet({run.x1, run.y, run.x2, run.y + 1}) && RecFindCrescendo(a, run);
}

bool CBandShapeRecognisers::FindCloseTie(CLocCurveAnalyser& a, const CurveRun& run, bool below,
                                         const CloseTieHeads& heads) {
  return RecFindCloseTie(a, run, below, heads);
}

bool CBandShapeRecognisers::FindDecrescendo(CLocCurveAnalyser& a, const CurveRun& run) {
  return !a.IsInTuplet({run.x1, run.y, run.x2, run.y + 1}) && RecFindDecrescendo(a, run);
}

}  // namespace qv::rec
