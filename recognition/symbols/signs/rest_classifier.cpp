#include "recognition/symbols/signs/rest_classifier.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "recognition/symbols/signs/profiles.h"
#include "recognition/symbols/signs/rests.h"
#include "score/store/notes.h"

namespace qv::rec {

namespace {

// Acceptance scores of the block test and the matchers.
constexpr double kBlockAccept = 0.85;
// A breve rest fills one staff space, a longa rest two.
constexpr int kChurchRestSpaces = 2;
constexpr double kChurchRestFill = 0.85;
// With columns trimmed off its sides, a block must fill more: stacked whole
// notes on a thickened copy leave blocks nearly as full once trimmed.
constexpr double kTrimmedChurchRestFill = 0.92;
constexpr int kChurchRestMargin = 2;
constexpr double kQuarterAccept = 0.835, kQuarterRetry = 0.7;
// Two quarter rests are alike when no measure differs by more than the
// first and they differ by at most the second on average.
constexpr double kAlikeMostApart = 0.3, kAlikeMeanApart = 0.08;
constexpr double kEighthAccept = 0.87, kSixteenthAccept = 0.85, kThirtySecondAccept = 0.88;

// Prototypes of the block rests and the four matchers, feature by feature
// in the order the matchers fill their arrays.
constexpr RestWindow kBlockWindows[] = {{0.44, 0.91, 0.65}, {0.923, 1.96, 1.5}, {0.89, 1.01, 1.0}};
// A handwritten-style font's whole rest is nearly two spaces wide; taken
// only beside a breve rest, where the two count the measures of a rest
// (alone in a measure it is that measure's rest, found or not).
constexpr RestWindow kWideBlockWindows[] = {{0.44, 0.91, 0.6}, {1.5, 2.2, 1.85}, {0.89, 1.01, 1.0}};
// How far left of the whole rest the breve rest may stand, in line spacings.
constexpr double kBreveBesideReach = 1.5;
// A breve rest's column with the two lines it joins, in spaces.
constexpr double kBreveLongestRun = 1.35;
constexpr RestWindow kQuarterWindows[] = {
    {0.79, 1.432, 1.16},   {0.526, 1.006, 0.91},  {0.923, 1.01, 0.999},  {0.69, 1.01, 0.98},  {0.133, 0.843, 0.429},
    {0.699, 1.725, 1.274}, {0.022, 0.615, 0.374}, {0.601, 1.288, 1.001}, {-0.01, 0.43, 0.24}, {-0.01, 0.724, 0.271},
    {0.01, 0.524, 0.313},  {0.305, 1.14, 0.725},  {0, 0, 0.2, true}};
// An eighth rest's hook is at most this wide (in line spacings); a
// handwritten-style font's runs on into its arm, to the wider bound, where
// the stem leaves it right of its left quarter (a head whose stem goes
// down from its left edge is as wide).
constexpr double kEighthHookWidth = 0.93, kWideEighthHook = 1.0;
// An eighth rest's hook is traced again, its edge let step out a pixel a
// row, where the line spacing is this many pixels or more (600 dpi pages).
constexpr int kHookEdgeStepSpacing = 32;
constexpr RestWindow kEighthWindows[] = {{0.84, 1.31, 1.034}, {0.57, 1.01, 0.926}, {0.93, 1.01, 1.0},
                                         {0.86, 1.01, 1.0},   {0.19, 1.83, 0.664}, {0.29, kWideEighthHook, 0.586},
                                         {0.7, 1.01, 1.0},    {0.39, 1.51, 1.0},   {-0.01, 0.456, 0.242}};
// On a page turned and straightened again the hook's edges step row by
// row and leave it emptier: there its fill window reaches as low as a
// sixteenth hook's does (elsewhere that lets other ink pass for a rest).
constexpr int kEighthHookFill = 6;
static_assert(kEighthWindows[kEighthHookFill].lo == 0.7 && kEighthWindows[kEighthHookFill].hi == 1.01);
constexpr RestWindow kStraightenedEighthHookFill{0.6, 1.01, 1.0};
// On a straightened page a hook's edges step row by row and a line's
// stray row joins the upper hook's box, so the hooks measure narrower
// and emptier and the stem shorter: those windows reach lower.
constexpr RestWindow kSixteenthWindows[] = {{0.83, 1.245, 1.098}, {0.64, 1.01, 0.882},  {0.99, 1.01, 1.0},
                                            {0.79, 1.01, 1.0},    {0.46, 0.851, 0.625}, {0.32, 0.81, 0.567},
                                            {0.6, 1.01, 0.865},   {0.39, 0.82, 0.631},  {0.32, 0.973, 0.599},
                                            {0.6, 1.01, 0.836},   {0.8, 1.91, 1.611},   {0.08, 0.41, 0.21}};
// A handwritten-style font's sixteenth rest: round hooks nearly a space
// tall on a stem that ends soon past the lower one.
constexpr RestWindow kRoundSixteenthWindows[] = {{0.83, 1.1, 0.95},    {0.64, 1.01, 0.882}, {0.99, 1.01, 1.0},
                                                 {0.79, 1.01, 1.0},    {0.75, 0.98, 0.88},  {0.39, 0.81, 0.567},
                                                 {0.732, 1.01, 0.865}, {0.7, 0.98, 0.86},   {0.39, 0.973, 0.599},
                                                 {0.69, 1.01, 0.836},  {0.6, 1.3, 0.95},    {0.08, 0.41, 0.21}};
// A sixteenth rest read by its stacked hooks alone is less tall and wide
// than this, in line spacings.
constexpr double kStackedSixteenthTallest = 2.6, kStackedSixteenthWidest = 1.5;
// A round lower hook leans on the stem, which is traced from this far (in
// line spacings) above the hook's foot.
constexpr double kRoundHookStemOverlap = 0.6;
// A thirty-second rest's hooks may be as narrow as a sixteenth's: some
// fonts draw them about 0.4 of a space wide; a handwritten-style font's
// round outer hooks stand nearly a space tall (0.9 and more), the middle one
// between them less (a 9 over an 8 leaves a taller middle).
constexpr double kTallestThirtySecondHook = 0.96, kTallestMiddleHook = 0.86;
constexpr RestWindow kThirtySecondWindows[] = {{0.99, 1.31, 1.15},
                                               {0.49, 0.91, 0.882},
                                               {0.99, 1.01, 1.0},
                                               {0.99, 1.01, 1.0},
                                               {0.34, kTallestThirtySecondHook, 0.625},
                                               {0.39, 0.81, 0.567},
                                               {0.732, 1.01, 0.865},
                                               {0.34, kTallestMiddleHook, 0.625},
                                               {0.39, 0.81, 0.567},
                                               {0.732, 1.01, 0.865},
                                               {0.34, kTallestThirtySecondHook, 0.625},
                                               {0.39, 0.81, 0.567},
                                               {0.732, 1.01, 0.865},
                                               {0.79, 1.31, 0.9},
                                               {0.09, 0.41, 0.21}};

// Heights of the rests in line spacings, the height ratios' units.
constexpr double kQuarterHeight = 2.55, kEighthHeight = 1.7, kThirtySecondHeight = 3.4;
// The width every rest is measured against, in line spacings.
constexpr double kRestWidth = 1.12;

template <std::size_t N>
double Score(const double (&f)[N], const RestWindow (&w)[N]) {
  return RecRestMatchScore(f, w, static_cast<int>(N));
}

int Confidence(double score) { return static_cast<int>(100 * score); }

// A flag-rest matcher's verdict: the features scored against the prototype,
// the confidence set, true when the score reaches `accept`.
template <std::size_t N>
bool Accepts(double& score, const double (&f)[N], const RestWindow (&w)[N], double accept, int& confidence) {
  score = Score(f, w);
  confidence = Confidence(score);
  return score >= accept;
}

}  // namespace

double RecRestMatchScore(const double* features, const RestWindow* windows, int n) {
  if (n <= 0) return 0;
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    const RestWindow& w = windows[i];
    const double f = features[i];
    if (w.always || (f > w.lo && f < w.hi)) sum += 1 - std::abs(f - w.centre);
  }
  return sum / n;
}

CLocRestClassifier::Run CLocRestClassifier::RowRun(int x, int y) const {
  Run r;
  r.start = x;
  r.black = m_page.FindRowRun(r.start, r.end, y) == 0;
  return r;
}

CLocRestClassifier::Run CLocRestClassifier::ColumnRun(int x, int y) const {
  Run r;
  r.start = y;
  r.black = m_page.FindColumnRun(x, r.start, r.end) == 0;
  return r;
}

StaveSample CLocRestClassifier::LinesAt(int x) const {
  StaveSample l;
  l.x = x;
  if (m_stave) RecStaveLinesAtX(l, *m_stave);
  return l;
}

// An eighth rest cut off under a line at more than this share of an eighth
// rest's height is a quarter rest's foot; so is one shorter than an eighth
// rest drawn whole whose ink runs on up through the space over the line.
constexpr double kCutQuarterFootHeight = 1.2, kCutEighthWhole = 1.0;
// Rows up to this many spaces off a stave line are the line's.
constexpr double kLineRowsSpaces = 0.3;

bool CLocRestClassifier::NearLine(int row, const StaveSample& lines) const {
  int d = m_largestExtent;
  for (int y : lines.y) d = std::min(d, std::abs(y - row));
  return d < kLineRowsSpaces * m_s;
}

bool CLocRestClassifier::SelectStave(const RecRect& box, int stave) {
  if (stave < 0 || stave >= kMaxStaves || stave >= m_page.staves.Count) return false;
  m_stave = &m_page.staves.entries[static_cast<std::size_t>(stave)];
  const StaveSample& first = m_stave->First();
  m_s = m_stave->Spacing > 0 ? m_stave->Spacing : (first.y[4] - first.y[0]) / 4;
  // Every measure divides by the spacing.
  if (m_s <= 0) return false;
  m_lineMass = m_stave->ColumnLevel;
  m_boxHeight = box.bottom - box.top;
  m_boxWidth = box.right - box.left;
  m_largestExtent = m_lineMass + 4 * m_s;
  return true;
}

bool CLocRestClassifier::Classify(RecRect& box, int stave, int& kind, int& confidence) {
  m_near = {};
  if (ClassifyBox(box, stave, kind, confidence, false)) return true;
  // The box's own measures, also when the classifier refused the stave.
  if (!SelectStave(box, stave) || m_boxHeight < m_largestExtent) return false;
  // Too tall for a rest: a rest whose zigzag touches a head only across a
  // stave line is cut off at that line, below the head or above it.
  // The part keeps clear of the line's rows, so a head on the line is not
  // taken into the rest's box.
  const StaveSample l = LinesOf(box);
  const int d = static_cast<int>(kLineRowsSpaces * m_s);
  for (int k = 0; k < 5; ++k) {
    const int line = l.y[k];
    if (line - box.top < m_s || box.bottom - line < m_s) continue;
    for (const RecRect part :
         {RecRect{box.left, line + d, box.right, box.bottom}, RecRect{box.left, box.top, box.right, line - d}}) {
      RecRect r = part;
      if (ClassifyBox(r, stave, kind, confidence, true)) {
        // A piece under the line taller than any eighth rest drawn whole is
        // the foot of a quarter rest whose top runs into the head over it.
        // Cut a line below where the rest runs into the head, the foot is
        // shorter than an eighth rest and the zigzag's middle fills the
        // space over the cut (an eighth rest only touching a head across the
        // line is whole under it).
        if (kind == rest::kEighth && part.top > line &&
            (m_eighth.heightRatio > kCutQuarterFootHeight ||
             (m_eighth.heightRatio < kCutEighthWhole && k > 0 && InkThroughSpace(r, l.y[k - 1] + d, line - d))))
          kind = rest::kQuarter;
        box = r;
        return true;
      }
    }
  }
  return false;
}

bool CLocRestClassifier::InkThroughSpace(const RecRect& piece, int top, int bottom) const {
  if (bottom <= top) return false;
  return RecRowsOf(m_page, {piece.left, top, piece.right, bottom}).stats.min > 0;
}

bool CLocRestClassifier::ClassifyBox(RecRect& box, int stave, int& kind, int& confidence, bool drawnOnly) {
  kind = 0;
  confidence = 0;
  RecRect c = box;
  if (!SelectStave(c, stave)) return false;
  // A block from one line to the next is a breve rest, however it lies
  // against lines 2 and 3: a whole or half rest is half as tall.
  if (int measures = 0; !drawnOnly && TestChurchRest(c, measures)) {
    kind = kMultiMeasureRestBit | measures;
    return true;
  }
  if (!drawnOnly && TestBlockRest(c)) {
    // The block as measured, run on past the segmenter's cut: a head beside
    // a sliver left of it is then seen under the rest.
    box = c;
    kind = m_hangsFromLine ? rest::kWhole : rest::kHalf;
    return true;
  }
  GrowToSymbol(c);
  GrowToSymbol(c);
  TrimBlankColumns(c);
  c.right += 1;
  SelectStave(c, stave);
  const StaveSample l = LinesOf(c);
  const int s = m_s;
  if (c.bottom < l.y[0] - 4 * s || c.top > l.y[4] + 4 * s || m_boxHeight >= m_largestExtent ||
      m_boxWidth >= m_largestExtent || m_boxHeight <= s || m_boxWidth <= 0.5 * s)
    return false;
  struct Matcher {
    bool (CLocRestClassifier::*match)(RecRect&, int&);
    int kind;
  };
  static constexpr Matcher kOrder[] = {{&CLocRestClassifier::MatchEighthRest, rest::kEighth},
                                       {&CLocRestClassifier::MatchSixteenthRest, rest::kSixteenth},
                                       {&CLocRestClassifier::MatchThirtySecondRest, rest::kThirtySecond},
                                       {&CLocRestClassifier::MatchQuarterRest, rest::kQuarter}};
  for (const Matcher& m : kOrder) {
    RecRect r = c;
    if ((this->*m.match)(r, confidence)) {
      box = r;
      kind = m.kind;
      // A stack of round hooks passes for a quarter's zigzag.
      if (m.kind == rest::kQuarter) {
        const int hooks = StackedHooks(c);
        if (hooks == 2) kind = rest::kSixteenth;
        if (hooks == 3) kind = rest::kThirtySecond;
      }
      return true;
    }
  }
  // A sixteenth rest drawn as two heavy round hooks, the upper run into its
  // slanted stem, misses every matcher's prototype; its closed pockets tell
  // it all the same where it is shorter and narrower than a sixteenth rest
  // (a head with its stem, or a stack of beams and heads, makes pockets too).
  if (StackedHooks(c) == 2 && c.bottom - c.top < kStackedSixteenthTallest * s &&
      c.right - c.left < kStackedSixteenthWidest * s) {
    box = c;
    kind = rest::kSixteenth;
    confidence = Confidence(kSixteenthAccept);
    return true;
  }
  return false;
}

int CLocRestClassifier::StackedHooks(const RecRect& box) const {
  const int w = box.right - box.left, h = box.bottom - box.top;
  const double s = m_s;
  if (w <= 0 || h < 2 * s) return 0;
  // Each row's black runs inside the box: a row the box's width across is a
  // stave line's, neither pocket nor wall.
  struct RowInk {
    int runs = 0, width = 0, gap = 0;
  };
  const auto inkOf = [&](int y) {
    RowInk ink;
    int lastEnd = -1;
    for (int x = box.left; x < box.right;) {
      const Run run = RowRun(x, y);
      const int from = std::max(run.start, box.left), to = std::min(run.end, box.right);
      if (run.black && to > from) {
        if (ink.runs == 1) ink.gap = from - lastEnd;
        ++ink.runs;
        ink.width += to - from;
        lastEnd = to;
      }
      x = std::max(run.end, x + 1);
    }
    return ink;
  };
  int pockets = 0, pocketRows = 0, lastPocketEnd = -1;
  bool wallAbove = false;
  std::vector<int> pocketTops;
  for (int y = box.top; y < box.bottom; ++y) {
    const RowInk ink = inkOf(y);
    if (ink.runs == 1 && ink.width >= w - 1) continue;
    if (ink.runs == 2 && ink.gap >= 2 && wallAbove) {
      if (pocketRows++ == 0) pocketTops.push_back(y - box.top);
      continue;
    }
    // A pocket closes on a row of one wide run, which is the wall above the
    // next (the top hook's tip beside the stem's leaves its own notch open).
    const bool wall = ink.runs == 1 && ink.width >= 0.6 * s;
    if (pocketRows >= 2 && wall) {
      ++pockets;
      lastPocketEnd = y - box.top;
    } else if (pocketRows > 0) {
      return 0;
    }
    pocketRows = 0;
    wallAbove = wall;
    if (ink.runs > 2) return 0;
  }
  if (pocketRows > 0 || pockets < 1 || pockets > 2) return 0;
  const int firstPocket = pocketTops.front();
  // The first pocket under the top hook, each next a hook lower, the
  // hooks reaching down over most of the rest.
  if (firstPocket < 0.5 * s || firstPocket > 1.4 * s) return 0;
  for (std::size_t k = 1; k < pocketTops.size(); ++k) {
    const int step = pocketTops[k] - pocketTops[k - 1];
    if (step < 0.5 * s || step > 1.3 * s) return 0;
  }
  if (h < (pockets + 0.8) * s || lastPocketEnd > h - 1.1 * s) return 0;
  // A short narrow stem ends it.
  for (int y = box.bottom - static_cast<int>(0.25 * s); y < box.bottom; ++y) {
    const RowInk ink = inkOf(y);
    if (ink.runs == 1 && ink.width >= w - 1) continue;  // a staff line
    if (ink.runs > 1 || ink.width >= 0.45 * s) return 0;
  }
  return pockets + 1;
}

bool CLocRestClassifier::TestBlockRest(RecRect& cut) {
  RecRect box = cut;
  m_hangsFromLine = m_sitsOnLine = false;
  m_blockScore = 0;
  const int s = m_s;
  if (box.bottom - box.top > 5 * s || box.right <= box.left || box.bottom <= box.top) return false;
  const int tol = (m_lineMass / 5 + 2) / 4;
  bool onLedgerAbove = false, onLedgerBelow = false;
  PeelLedgerLine(box, tol, onLedgerAbove, onLedgerBelow);
  const StaveSample l = LinesOf(box);
  const int d = s / 2;
  const int m = static_cast<std::int16_t>((box.top + box.bottom) / 2);
  const int y2 = l.y[1], y3 = l.y[2];
  m_hangsFromLine = onLedgerAbove || (-tol < m - y2 && m - y2 < d);
  m_sitsOnLine = onLedgerBelow || (-tol < y3 - m && y3 - m < d);
  RecRect r = box;
  // The block may run on right of the box the segmenter cut.
  const double tall = 0.85 * (r.bottom - r.top);
  while (r.right < box.left + m_largestExtent) {
    const Run run = ColumnRun(r.right, m);
    if (!run.black || run.Length() <= tall) break;
    ++r.right;
  }
  if (!m_hangsFromLine && !m_sitsOnLine) {
    // Away from lines 2 and 3: a ledger or staff line along its top or bottom.
    const double reach = (r.right - r.left) + 0.5 * s;
    for (int k = static_cast<int>(-0.2 * s); k < 0.2 * s; ++k) {
      const Run above = RowRun(r.left, r.top - k);
      if (above.black && above.Length() > reach) m_hangsFromLine = true;
      const Run below = RowRun(r.left, r.bottom + k);
      if (below.black && below.Length() > reach) m_sitsOnLine = true;
    }
    if (m_hangsFromLine && m_sitsOnLine) return false;
  }
  const SignProfile rows = RecRowsOf(m_page, r);
  long black = 0;
  for (int v : rows.v) black += v;
  const int w = r.right - r.left, h = r.bottom - r.top;
  m_blockHeight = static_cast<double>(h) / s;
  m_blockWidth = static_cast<double>(w) / s;
  m_blockFill = static_cast<double>(black) / (static_cast<double>(w) * h);
  const double f[] = {m_blockHeight, m_blockWidth, m_blockFill};
  m_blockScore = Score(f, kBlockWindows);
  // A rest pushed onto a ledger line is a rest's shape whatever its width:
  // a handwritten-style font's whole and half rests are two spaces wide.
  if (m_blockScore <= kBlockAccept &&
      ((m_hangsFromLine && BreveRestLeftOf(r, y2, y3)) || onLedgerAbove || onLedgerBelow))
    m_blockScore = Score(f, kWideBlockWindows);
  if (m_blockScore <= kBlockAccept || !(m_hangsFromLine || m_sitsOnLine)) return false;
  cut = r;
  return true;
}

bool CLocRestClassifier::BreveRestLeftOf(const RecRect& block, int y2, int y3) const {
  // A column filled from line 2 to line 3 within reach, the block's rows
  // clear between them; one starting far from line 2 or running on past
  // line 3 is a barline or a stem.
  const int space = y3 - y2;
  for (int x = block.left - 1; x >= std::max(0, block.left - static_cast<int>(kBreveBesideReach * m_s)); --x) {
    const Run run = ColumnRun(x, (y2 + y3) / 2);
    if (run.black && 10 * run.Length() >= 9 * space && 4 * std::abs(run.start - y2) <= space &&
        run.Length() <= kBreveLongestRun * space)
      return true;
  }
  return false;
}

void CLocRestClassifier::PeelLedgerLine(RecRect& box, int tol, bool& above, bool& below) const {
  above = below = false;
  const SignProfile rows = RecRowsOf(m_page, box);
  const int n = rows.Size(), w = box.right - box.left;
  if (n < 2 || w <= 0) return;
  const StaveSample l = LinesOf(box);
  // A line is at most this thick, and wider than the block by this much.
  const int thick = std::max(2, 3 * m_s / 10), wider = std::max(2, m_s / 8);
  const auto full = [&](int i) { return rows.At(i) >= w - 1; };
  int b = n;
  while (b > 1 && n - b < thick && full(b - 1)) --b;
  int t = 0;
  while (t < b - 1 && t < thick && full(t)) ++t;
  // The block without the line, whose rows give its columns.
  RecRect block = box;
  // Ledger lines lie above or below the stave, never in it.
  const auto outside = [&](int from, int to) { return from > l.y[4] + tol || to < l.y[0] - tol; };
  if (b < n && rows.At(b - 1) + wider <= rows.At(b) && outside(box.top + b, box.top + n - 1)) {
    block.bottom = box.top + b;
    below = true;
  } else if (t > 0 && rows.At(t) + wider <= rows.At(t - 1) && outside(box.top, box.top + t - 1)) {
    block.top += t;
    above = true;
  }
  if (!above && !below) return;
  // The columns of the line beyond the block's ends come off; its rows stay,
  // as a staff line's stay with a block on the stave.
  const SignProfile cols = RecColumnsOf(m_page, block);
  const int half = (block.bottom - block.top) / 2;
  int a = 0, e = cols.Size();
  while (a < e && cols.At(a) <= half) ++a;
  while (e > a && cols.At(e - 1) <= half) --e;
  box.right = box.left + e;
  box.left += a;
}

bool CLocRestClassifier::TestChurchRest(const RecRect& cut, int& measures) const {
  measures = 0;
  const int s = m_s;
  // Stubs of thick staff lines left beside the block on a thinned copy are
  // no part of it: columns less than half filled come off its sides.
  RecRect box = cut;
  if (box.right > box.left && box.bottom > box.top) {
    const SignProfile cols = RecColumnsOf(m_page, box);
    const int half = (box.bottom - box.top) / 2;
    int a = 0, b = cols.Size();
    while (a < b && cols.At(a) < half) ++a;
    while (b > a && cols.At(b - 1) < half) --b;
    box.right = box.left + b;
    box.left += a;
  }
  const int w = box.right - box.left, h = box.bottom - box.top;
  if (10 * w < 3 * s || 10 * w > 9 * s || 2 * h < s) return false;
  // Its top and bottom lie on staff lines: one space for two measures,
  // two spaces for four.
  const StaveSample l = LinesOf(box);
  const int tol = std::max(1, m_lineMass / 5) + 1;
  const auto lineAt = [&](int y) {
    for (int k = 0; k < 5; ++k)
      if (std::abs(y - l.y[k]) <= tol) return k;
    return -1;
  };
  const int top = lineAt(box.top), bottom = lineAt(box.bottom);
  if (top < 0 || bottom <= top || bottom - top > kChurchRestSpaces) return false;
  // Filled through: no note head, sign or stroke leaves that much ink.
  const SignProfile rows = RecRowsOf(m_page, box);
  long black = 0;
  for (int v : rows.v) black += v;
  const bool trimmed = box.left != cut.left || box.right != cut.right;
  if (black < (trimmed ? kTrimmedChurchRestFill : kChurchRestFill) * static_cast<double>(w) * h) return false;
  // Its ink runs into both lines. At 150 dpi a dot fills most of a space
  // and passes for the block, but a white row parts it from each line.
  const Run column = ColumnRun((box.left + box.right) / 2, (box.top + box.bottom) / 2);
  if (!column.black || column.Length() < (bottom - top) * s - tol) return false;
  // It stands alone: the columns beside it hold no more than the staff
  // lines crossing them (a piece cut from a note head runs on).
  const int inside = box.bottom - box.top - 2 * tol;
  // The block may run on a column or two past the box the segmenter cut;
  // its ragged edges and stubs are looked past.
  int right = cut.right;
  while (right < cut.right + s / 4 &&
         RecColumnsOf(m_page, {right, box.top + tol, right + 1, box.bottom - tol}).stats.max >= inside)
    ++right;
  for (const int x : {cut.left - kChurchRestMargin, right}) {
    const SignProfile side = RecColumnsOf(m_page, {x, box.top + tol, x + kChurchRestMargin, box.bottom - tol});
    if (side.Size() && side.stats.max > inside / 4) return false;
  }
  measures = 2 * (bottom - top);
  return true;
}

// ---- Box refinement ----

bool CLocRestClassifier::RecIsWhiteColumnSpan(int x, int y1, int y2) const {
  if (y1 >= y2) return false;
  const Run r = ColumnRun(x, y1);
  return !r.black && r.start <= y1 && r.end >= y2;
}

void CLocRestClassifier::GrowColumns(RecRect& box, int y1, int y2) const {
  if (y1 >= y2) return;
  const int left = box.left;
  int x = box.right;
  while (!RecIsWhiteColumnSpan(x, y1, y2) && x < left + m_largestExtent) ++x;
  box.right = x;
  x = left;
  while (!RecIsWhiteColumnSpan(x, y1, y2) && x > left - m_largestExtent) --x;
  box.left = x;
}

bool CLocRestClassifier::FitRows(RecRect& box, int x1, int x2) const {
  const StaveSample l = LinesOf(box);
  const auto covers = [&](const Run& r, int a, int b) { return r.start <= a && r.end >= b; };
  // Bottom: up over paper and line rows.
  int r = box.bottom;
  while (r > box.top) {
    const Run run = RowRun(x1, r);
    if (covers(run, x1, x2)) {
      if (run.black && !NearLine(r, l)) break;
      --r;
      continue;
    }
    const Run above = RowRun(x1, r - 1);
    if (!covers(above, box.left, box.right)) break;
    const bool near = NearLine(r, l);
    --r;
    if (above.black && !near) break;
  }
  box.bottom = r;
  // Top: down over paper and line rows.
  bool crossed = false;
  r = box.top;
  while (r < box.bottom) {
    const Run run = RowRun(x1, r);
    if (covers(run, box.left, box.right)) {
      if (run.black && !NearLine(r, l)) break;
      ++r;
      crossed = true;
      continue;
    }
    const Run below = RowRun(x1, r + 1);
    if (!covers(below, x1, x2) || (below.black && !NearLine(r, l))) break;
    ++r;
    crossed = true;
  }
  box.top = r;
  // Both edges grow over rows that hold ink between x1 and x2.
  for (r = box.bottom + 1; r < box.top + m_largestExtent; ++r) {
    if (covers(RowRun(x1, r), x1, x2)) break;
    box.bottom = r;
  }
  box.bottom += 1;
  for (r = box.top - 1; r > box.bottom - m_largestExtent; --r) {
    if (covers(RowRun(x1, r), x1, x2)) break;
    box.top = r;
  }
  return crossed;
}

void CLocRestClassifier::GrowToSymbol(RecRect& box) const {
  FitRows(box, box.left, box.right);
  const StaveSample l = LinesOf(box);
  const int d = static_cast<int>(0.3 * m_s);
  const int y1 = l.y[0], y5 = l.y[4];
  if ((box.top < y1 - d && box.bottom < y1 - d) || (box.top > y5 + d && box.bottom > y5 + d)) {
    GrowColumns(box, box.top, box.bottom);
  } else {
    // Staff-line bands would join everything along the stave.
    if (y1 > box.top) GrowColumns(box, box.top, y1 - d);
    for (int k = 0; k < 4; ++k) GrowColumns(box, std::max(box.top, l.y[k] + d), std::min(box.bottom, l.y[k + 1] - d));
    if (y5 < box.bottom) GrowColumns(box, y5 + d, box.bottom);
  }
  box.left += 1;
}

void CLocRestClassifier::TrimBlankColumns(RecRect& box) const {
  const StaveSample l = LinesOf(box);
  const int d = static_cast<int>(0.35 * m_s);
  const int y1 = l.y[0], y5 = l.y[4];
  const bool apart = (box.top < y1 - d && box.bottom < y1 - d) || (box.top > y5 + d && box.bottom > y5 + d);
  // Paper over the span, an empty span counting as paper.
  const auto white = [&](int x, int a, int b) { return a >= b || RecIsWhiteColumnSpan(x, a, b); };
  const auto blank = [&](int x, bool leftEdge) {
    if (apart) return RecIsWhiteColumnSpan(x, box.top, box.bottom);
    if (y1 > box.top && !white(x, box.top, y1 - d)) return false;
    for (int k = 0; k < 4; ++k) {
      const int a = l.y[k] + d, b = l.y[k + 1] - d;
      if (b <= box.top || a >= box.bottom) continue;
      if (!white(x, std::max(a, box.top), std::min(b, box.bottom))) return false;
      // Ink hanging more than 10 pixels below a line is the symbol's.
      if (leftEdge && box.top <= a && box.bottom >= b) {
        const Run run = ColumnRun(x, l.y[k + 1]);
        if (run.black && run.end > l.y[k + 1] + 10) return false;
      }
    }
    return !(y5 < box.bottom) || white(x, y5 + d, box.bottom);
  };
  while (box.left <= box.right && blank(box.left, true)) ++box.left;
  while (box.right >= box.left && blank(box.right, false)) --box.right;
}

// ---- Shape measures ----

double CLocRestClassifier::MeasureFullColumns(const RecRect& box) const {
  if (m_boxWidth <= 0) return 0;
  const SignProfile p = RecColumnsOf(m_page, box);
  int n = 0;
  for (int i = 0; i < m_boxWidth; ++i)
    if (p.At(i) >= m_boxHeight) ++n;
  return 1 - static_cast<double>(n) / m_boxWidth;
}

double CLocRestClassifier::MeasureFullRows(const RecRect& box) const {
  if (m_boxHeight <= 0) return 0;
  const SignProfile p = RecRowsOf(m_page, box);
  const StaveSample l = LinesOf(box);
  int n = 0;
  for (int i = 0; i < m_boxHeight; ++i)
    if (p.At(i) >= m_boxWidth && !NearLine(box.top + i, l)) ++n;
  return 1 - static_cast<double>(n) / m_boxHeight;
}

void CLocRestClassifier::MeasureShared(const RecRect& box) {
  const double h = box.bottom - box.top, w = box.right - box.left, s = m_s;
  m_quarter.heightRatio = m_sixteenth.heightRatio = h / (kQuarterHeight * s);
  m_eighth.heightRatio = h / (kEighthHeight * s);
  m_thirtySecond.heightRatio = h / (kThirtySecondHeight * s);
  double r = (w / s) / kRestWidth;
  if (r > 1) r = 1 / r;
  const double cols = MeasureFullColumns(box), rows = MeasureFullRows(box);
  for (double* f : {&m_quarter.widthRatio, &m_eighth.widthRatio, &m_sixteenth.widthRatio, &m_thirtySecond.widthRatio})
    *f = r;
  for (double* f :
       {&m_quarter.fullColumns, &m_eighth.fullColumns, &m_sixteenth.fullColumns, &m_thirtySecond.fullColumns})
    *f = cols;
  for (double* f : {&m_quarter.fullRows, &m_eighth.fullRows, &m_sixteenth.fullRows, &m_thirtySecond.fullRows})
    *f = rows;
}

bool CLocRestClassifier::HasIrregularColumns(const RecRect& box) const {
  const SignProfile p = RecColumnsOf(m_page, box);
  const int jump = m_s < 20 ? m_s : static_cast<int>(0.75 * m_s);
  const int rise = static_cast<int>(0.3 * m_s);
  int rises = 0;
  bool open = false;
  for (int i = 1; i < p.Size(); ++i) {
    const int a = p.At(i - 1), b = p.At(i);
    if (std::abs(b - a) > jump) return true;
    if (!open && b - a > rise) {
      ++rises;
      open = true;
    } else if (open && a - b > rise) {
      open = false;
    }
  }
  return rises > 1;
}

double CLocRestClassifier::MeasureStraightEdge(const RecRect& box) {
  const double tol = std::max(1.0, 0.05 * m_s);
  const int mid = (box.top + box.bottom) / 2;
  Run ref = RowRun(box.left, box.top);
  if (!ref.black) ref = RowRun(ref.end, box.top);
  Run cur = ref;
  int best = 0, count = 0;
  for (int r = box.top + 1; r < box.bottom; ++r) {
    Run run = RowRun(static_cast<std::int16_t>(cur.start + cur.end) / 2, r);
    if (!run.black) {
      run = RowRun(box.left, r);
      if (!run.black) run = RowRun(run.end, r);
    }
    // A staff line crossing the rest is no part of an edge: at 150 dpi its
    // rows are a third of a space, and carried over them the zigzag's
    // thick middle stroke ran on as one edge from line to line.
    if (run.start < box.left || run.end > box.right) continue;
    cur = run;
    const bool continues = std::abs(cur.start - ref.start) <= tol || std::abs(cur.end - ref.end) <= tol;
    if (continues) {
      if (count > 0) ++count;
      else if (cur.Length() <= 0.3 * m_s) count = 1;
      continue;
    }
    // A stretch wholly in the upper half is the rest's top stroke, no edge;
    // one that ends on the middle row reaches the lower half.
    if (count > best && r >= mid) best = count;
    ref = cur;
    count = 0;
  }
  best = std::max(best, count);
  m_quarter.straightEdge = static_cast<double>(best) / m_s;
  return m_quarter.straightEdge;
}

void CLocRestClassifier::MeasureColumnPeak(const RecRect& box) {
  const SignProfile p = RecColumnsOf(m_page, box);
  const int M = p.stats.max;
  int last = 0;
  for (int i = 0; i < p.Size(); ++i)
    if (p.At(i) == M) last = i;
  m_quarter.peakPosition = static_cast<double>(last) / m_s;
  m_quarter.peakHeight = M / (2.0 * m_s);
}

void CLocRestClassifier::MeasureQuarterRows(const RecRect& box) {
  const double s = m_s;
  QuarterFeatures& q = m_quarter;
  // A box too short for a lower part measures nothing: defined zeros, not
  // what the last box left.
  q.lowerDepth = q.lowerWeight = q.waistOffset = q.waistWeight = q.upperDepth = q.upperWeight = 0;
  const int lowTop = box.top + static_cast<int>(1.5 * s);
  const int n = box.bottom - lowTop;
  if (n <= 0) return;
  const int middle = (box.left + box.right) / 2;
  const SignProfile low = RecRowsOf(m_page, {box.left, lowTop, box.right, box.bottom});
  int b = 0, bCount = 0;
  for (int i = n - 1; i >= 0; --i) {
    if (RowRun(middle, lowTop + i).Length() >= 1.3 * s) continue;
    if (low.At(i) > bCount) bCount = low.At(i), b = i;
  }
  const int yb = lowTop + b;
  q.lowerDepth = (n - b) / (2 * s);
  q.lowerWeight = bCount / s;
  const SignProfile waist = RecRowsOf(m_page, {box.left, yb - m_s, box.right, yb});
  int j = 0;
  const int least = waist.Min(0, waist.Size() - 1, &j);
  q.waistOffset = j / (2 * s);
  q.waistWeight = least / s;
  const int upTop = static_cast<int>(box.top + 0.3 * s);
  const int m = yb - m_s - upTop;
  if (m <= 0) return;
  const SignProfile up = RecRowsOf(m_page, {box.left, upTop, box.right, yb - m_s});
  int u = 0, uCount = 0;
  for (int i = m - 1; i >= 0; --i) {
    Run run = RowRun(box.left, upTop + i);
    if (!run.black) run = RowRun(run.end, upTop + i);
    if (!run.black || run.start > box.right || run.Length() >= 1.3 * s) continue;
    if (up.At(i) > uCount) uCount = up.At(i), u = i;
  }
  // No qualifying row leaves u at the part's first row: the depth is the
  // whole part's, the weight nothing.
  q.upperDepth = (m - u) / (2 * s);
  q.upperWeight = uCount / s;
}

// ---- Matchers ----

bool CLocRestClassifier::PassesQuarterCheck(const RecRect& box) const {
  const StaveSample l = LinesOf(box);
  if (box.top < l.y[4] && box.bottom > l.y[0]) return true;
  // Off the stave a broken column is two signs, not a rest.
  const int cut = static_cast<int>(0.1 * m_s);
  return InkThroughSpace(box, box.top + cut, box.bottom - cut);
}

bool CLocRestClassifier::QuarterPass(RecRect& box, double& score) {
  score = 0;
  SetBox(box);
  MeasureShared(box);
  if (MeasureStraightEdge(box) > 1.0) return false;
  MeasureQuarterRows(box);
  MeasureColumnPeak(box);
  const auto f = QuarterMeasures(m_quarter);
  static_assert(std::size(kQuarterWindows) == kQuarterMeasures);
  score = m_quarter.score = RecRestMatchScore(f.data(), kQuarterWindows, kQuarterMeasures);
  return true;
}

std::array<double, CLocRestClassifier::kQuarterMeasures> CLocRestClassifier::QuarterMeasures(const QuarterFeatures& q) {
  return {q.heightRatio, q.widthRatio,  q.fullRows,    q.fullColumns, q.peakPosition, q.peakHeight,  q.lowerDepth,
          q.lowerWeight, q.waistOffset, q.waistWeight, q.upperDepth,  q.upperWeight,  q.straightEdge};
}

void CLocRestClassifier::NoteNearQuarter(const RecRect& box, double score) {
  if (m_near.found && score <= m_near.score) return;
  // A stack of round hooks is no quarter rest, however near it scores.
  if (!PassesQuarterCheck(box) || StackedHooks(box) != 0) return;
  m_near = {true, score, box, m_quarter};
}

bool RecQuarterRestsAlike(const CLocRestClassifier::QuarterFeatures& a, const CLocRestClassifier::QuarterFeatures& b) {
  const auto x = CLocRestClassifier::QuarterMeasures(a), y = CLocRestClassifier::QuarterMeasures(b);
  double sum = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double d = std::abs(x[i] - y[i]);
    if (d > kAlikeMostApart) return false;
    sum += d;
  }
  return sum <= kAlikeMeanApart * static_cast<double>(x.size());
}

bool CLocRestClassifier::MatchQuarterRest(RecRect& box, int& confidence) {
  const RecRect incoming = box;
  RecRect r = box;
  // A beam or line across the top is not the rest's.
  const auto crossedAt = [&](int y) {
    const Run run = RowRun(r.left, y);
    return run.black && run.start <= r.left && run.end > r.right;
  };
  while (r.top <= r.bottom && (crossedAt(r.top) || crossedAt(r.top + 1) || crossedAt(r.top + 2))) ++r.top;
  if (HasIrregularColumns(r)) return false;
  const SignProfile rows = RecRowsOf(m_page, r);
  if (rows.Size() > 0 && rows.stats.min == 0) {
    const int h = r.bottom - r.top;
    double gaps = 0;
    for (int i = rows.Size() - 1; i >= 0; --i) {
      if (rows.At(i) == 0) gaps += 1.0 / h;
      if (gaps > 0.05) return false;
    }
  }
  const int w = r.right - r.left;
  while (r.bottom > r.top && 2 * rows.At(r.bottom - 1 - r.top) >= w) --r.bottom;
  // Widening over the zigzag's strokes, walking up from the bottom.
  Run prev = RowRun(r.left, r.bottom - 1);
  if (!prev.black) prev = RowRun(prev.end, r.bottom - 1);
  if (prev.black && prev.start < r.right) {
    bool prevNarrow = prev.Length() < 2 * m_s;
    const auto clippedMiddle = [&](const Run& run) {
      return std::clamp((run.start + run.end) / 2, r.left, std::max(r.left, r.right - 1));
    };
    int y = r.bottom - 1;
    for (int step = 0; step < incoming.bottom - incoming.top - 1; ++step) {
      --y;
      const Run run = RowRun(clippedMiddle(prev), y);
      const bool narrow = run.black && run.Length() < 2 * m_s;
      if (prevNarrow && narrow) {
        const Run above = RowRun(clippedMiddle(run), y - 1);
        if (above.black && above.Length() < 2 * m_s) {
          r.left = std::min(r.left, run.start);
          r.right = std::max(r.right, run.end);
        }
      }
      prevNarrow = run.Length() < 2 * m_s;
      prev = run;
    }
  }
  double score = 0;
  if (!QuarterPass(r, score)) return false;
  confidence = Confidence(score);
  if (score <= kQuarterAccept) {
    if (score < kQuarterRetry) return false;
    NoteNearQuarter(r, score);
    // Once more on the box as it came, untrimmed.
    r = incoming;
    if (!QuarterPass(r, score)) return false;
    confidence = Confidence(score);
    if (score <= kQuarterAccept) {
      if (score >= kQuarterRetry) NoteNearQuarter(r, score);
      return false;
    }
  }
  if (!PassesQuarterCheck(r)) return false;
  box = r;
  return true;
}

void CLocRestClassifier::TrimLightRows(RecRect& box) const {
  const SignProfile p = RecRowsOf(m_page, box);
  const double light = 0.85 * (box.right - box.left);
  const int h = p.Size();
  for (int i = h - 1; i >= 2; --i) {
    if (p.At(i) <= light && p.At(i - 1) <= light && p.At(i - 2) <= light) {
      box.bottom = box.top + i + 1;
      return;
    }
  }
  if (h >= 3) box.bottom = box.top + 2;
}

bool CLocRestClassifier::CutEighthFragments(RecRect& r, const RecRect& incoming) const {
  // Fragments under the rest: cut at the lowest empty row near the bottom.
  {
    const SignProfile p = RecRowsOf(m_page, r);
    int counter = 0;
    for (int i = p.Size() - 1; i >= 0 && counter <= 3; --i) {
      if (p.At(i) == 0) {
        r.bottom = r.top + i;
        counter = 0;
      } else {
        ++counter;
      }
    }
  }
  {
    const SignProfile p = RecRowsOf(m_page, r);
    const int rowsToCut = static_cast<int>(0.2 * (incoming.bottom - incoming.top - 1));
    int top = r.top;
    for (int i = 0; i < rowsToCut; ++i)
      if (p.At(i) < 0.2 * m_s) top = r.top + i;
    r.top = top;
  }
  const int w = incoming.right - incoming.left;
  const SignProfile p = RecRowsOf(m_page, {r.left, r.top, r.right + static_cast<int>(0.2 * w), r.bottom});
  int empty = 0;
  for (int v : p.v)
    if (v == 0) ++empty;
  if (empty > 0 && empty >= static_cast<int>(std::floor(0.1 * p.Size()))) return false;
  return r.bottom - r.top > 0 && !HasIrregularColumns(r);
}

bool CLocRestClassifier::BeginFlagMatch(RecRect& r, int kind, int edgeStep) {
  const RecRect incoming = r;
  TrimLightRows(r);
  const bool left = kind == rest::kEighth ? CutEighthFragments(r, incoming) : r.bottom - r.top > 0;
  if (!left) return false;
  SetBox(r);
  // Parts a matcher leaves unset must not be the last box's.
  m_lowerHook = m_middleHook = m_upperHook = m_stemPart = {};
  FlagFeatures& set = kind == rest::kEighth ? m_eighth : kind == rest::kSixteenth ? m_sixteenth : m_thirtySecond;
  // The eighth rest's stem is traced up to its hook, so the hook comes first.
  if (kind == rest::kEighth) TraceEighthHook(r, edgeStep);
  TraceStem(r, set);
  MeasureShared(r);
  return true;
}

bool CLocRestClassifier::MatchEighthRest(RecRect& box, int& confidence) {
  m_hookWidening = 0;
  if (MatchEighthRestWith(box, confidence, 0)) return true;
  // At high resolutions a hook's rounded edge steps out a pixel a row over
  // many rows, and its trace stops at the first: traced again letting it.
  const int step = m_s / kHookEdgeStepSpacing;
  return step > 0 && m_hookWidening > 0 && m_hookWidening <= step && MatchEighthRestWith(box, confidence, step);
}

bool CLocRestClassifier::MatchEighthRestWith(RecRect& box, int& confidence, int edgeStep) {
  RecRect r = box;
  if (!BeginFlagMatch(r, rest::kEighth, edgeStep)) return false;
  const double s = m_s;
  const RecRect& hook = m_lowerHook;
  const RecRect& stem = m_stemPart;
  if (stem.top - hook.bottom > 0.5 * s || stem.right - stem.left >= hook.right - hook.left ||
      stem.bottom - stem.top <= hook.bottom - hook.top)
    return false;
  const StaveSample l = LinesOf(r);
  if (l.y[4] <= r.top) {
    // Below the stave a full top row is a beam or ledger line.
    const SignProfile p = RecRowsOf(m_page, {r.left, r.top, r.right, r.top + 2});
    if (p.At(0) > 0.9 * m_boxWidth || p.At(1) > 0.9 * m_boxWidth) return false;
  }
  if (stem.left > hook.right + 2) return false;
  const FlagFeatures& e = m_eighth;
  if (e.lower.width >= kEighthHookWidth && 4 * (stem.left - hook.left) < hook.right - hook.left) return false;
  const double f[] = {e.heightRatio, e.widthRatio, e.fullColumns, e.fullRows, e.lower.height,
                      e.lower.width, e.lower.fill, e.stemLength,  e.stemWidth};
  RestWindow windows[std::size(kEighthWindows)];
  std::copy(std::begin(kEighthWindows), std::end(kEighthWindows), windows);
  if (m_page.straightened) windows[kEighthHookFill] = kStraightenedEighthHookFill;
  if (!Accepts(m_eighth.score, f, windows, kEighthAccept, confidence)) return false;
  box = r;
  return true;
}

bool CLocRestClassifier::MatchSixteenthRest(RecRect& box, int& confidence) {
  RecRect r = box;
  if (!BeginFlagMatch(r, rest::kSixteenth)) return false;
  TraceHook(r, Hook::kUpperSixteenth);
  TraceHook(r, Hook::kSecondSixteenth);
  const double s = m_s;
  const int uw = m_upperHook.right - m_upperHook.left, lw = m_lowerHook.right - m_lowerHook.left;
  if (!(std::abs(uw - lw) < 0.5 * std::max(uw, lw)) || m_upperHook.left < m_lowerHook.left ||
      !(m_stemPart.top - m_lowerHook.bottom < 0.5 * s) ||
      !(m_lowerHook.bottom - m_stemPart.top < kRoundHookStemOverlap * s) || m_stemPart.right - m_stemPart.left >= lw ||
      m_stemPart.bottom - m_stemPart.top < m_lowerHook.bottom - m_lowerHook.top)
    return false;
  const FlagFeatures& x = m_sixteenth;
  const double f[] = {x.heightRatio, x.widthRatio,   x.fullColumns, x.fullRows,   x.upper.height, x.upper.width,
                      x.upper.fill,  x.lower.height, x.lower.width, x.lower.fill, x.stemLength,   x.stemWidth};
  if (!Accepts(m_sixteenth.score, f, kSixteenthWindows, kSixteenthAccept, confidence) &&
      !Accepts(m_sixteenth.score, f, kRoundSixteenthWindows, kSixteenthAccept, confidence))
    return false;
  box = r;
  return true;
}

bool CLocRestClassifier::MatchThirtySecondRest(RecRect& box, int& confidence) {
  RecRect r = box;
  if (!BeginFlagMatch(r, rest::kThirtySecond)) return false;
  TraceHook(r, Hook::kUpperThirtySecond);
  TraceHook(r, Hook::kMiddleThirtySecond);
  TraceHook(r, Hook::kThirdThirtySecond);
  // The stem goes on from the lowest hook; a staff line between them, which
  // a copy thickens and leaves out of both traces, is no gap.
  const StaveSample l = LinesOf(r);
  int gap = 0;
  for (int y = m_lowerHook.bottom; y < m_stemPart.top; ++y) gap += NearLine(y, l) ? 0 : 1;
  if (!(std::abs(m_stemPart.top > m_lowerHook.bottom ? gap : m_stemPart.top - m_lowerHook.bottom) < 0.3 * m_s))
    return false;
  const FlagFeatures& x = m_thirtySecond;
  const double f[] = {x.heightRatio,  x.widthRatio,  x.fullColumns,   x.fullRows,     x.upper.height,
                      x.upper.width,  x.upper.fill,  x.middle.height, x.middle.width, x.middle.fill,
                      x.lower.height, x.lower.width, x.lower.fill,    x.stemLength,   x.stemWidth};
  if (!Accepts(m_thirtySecond.score, f, kThirtySecondWindows, kThirtySecondAccept, confidence)) return false;
  box = r;
  return true;
}

}  // namespace qv::rec
