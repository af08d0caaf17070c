#include "recognition/layout/barline_checks.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "recognition/layout/stroke_measures.h"
#include "recognition/layout/wavy_stroke.h"

namespace qv::rec {

namespace {

// Profiles of small probe rectangles, clipped to the page.
struct Prober {
  const PageAnalysis& page;
  std::vector<int> prof;

  ProfileStats Cols(RecRect r) {
    ProfileStats st;
    r = page.Clip(r);
    if (r.right - r.left >= kProfileScratch) return st;
    page.ColumnProfile(r, st, prof);
    return st;
  }
  ProfileStats Rows(RecRect r) {
    ProfileStats st;
    page.RowProfile(page.Clip(r), st, prof);
    return st;
  }
  // A row probe "has an empty row" when some row of it holds no ink.
  bool EmptyRow(const RecRect& r) {
    const RecRect c = page.Clip(r);
    if (c.right <= c.left || c.bottom <= c.top) return true;
    return Rows(c).min == 0;
  }
};

struct Centre {
  bool found = false;
  int narrowStart = 0, narrowEnd = 0, wideStart = 0, wideEnd = 0;
};

// Centre search from n / 2 outwards, then the narrow run at `search` and the
// wide run at `widen`.
Centre FindCentre(const std::vector<int>& p, int n, int search, int widen, int leftLimit) {
  Centre c;
  int at = -1;
  for (int d = 0; d <= n; ++d) {
    const int r = n / 2 + d, l = n / 2 - d;
    if (r < n && p[r] >= search) {
      at = r;
      break;
    }
    if (d > 0 && l >= leftLimit && l >= 0 && p[l] >= search) {
      at = l;
      break;
    }
    if (r >= n && l < leftLimit) break;
  }
  if (at < 0) return c;
  c.found = true;
  c.narrowStart = c.narrowEnd = at;
  while (c.narrowStart > 0 && p[c.narrowStart - 1] >= search) --c.narrowStart;
  while (c.narrowEnd + 1 < n && p[c.narrowEnd + 1] >= search) ++c.narrowEnd;
  ++c.narrowEnd;
  c.wideStart = c.narrowStart;
  c.wideEnd = c.narrowEnd;
  while (c.wideStart > 0 && p[c.wideStart - 1] >= widen) --c.wideStart;
  while (c.wideEnd < n && p[c.wideEnd] >= widen) ++c.wideEnd;
  return c;
}

int WidthClass(int w, int U) {
  return KindBits(w < 2 * U ? BarlineKind::Thin : w < 4 * U ? BarlineKind::Thick : BarlineKind::None);
}

}  // namespace

int RecThickBarlineBound(const PageAnalysis& page) {
  return page.HighResolution() ? 4 * page.U() : (4 * page.D()) >> 6;
}

int RecClassifyStroke(const PageAnalysis& page, const RecRect& r, int l1, int l2, int& x, int& width,
                      const std::vector<int>& p) {
  const int U = page.U(), n = r.right - r.left;
  const Centre c = FindCentre(p, n, l2 - 2 * U, l1, n / 4);
  if (!c.found) return 0;
  const int narrow = c.narrowEnd - c.narrowStart, wide = c.wideEnd - c.wideStart;
  x = r.left + c.narrowStart;
  width = (narrow + wide) / 2;
  if (wide - narrow >= U / 2 + U) return 0;
  return WidthClass(width, U);
}

int RecCheckStrokeWidth(const PageAnalysis& page, const RecRect& r, int l1, int l2, const std::vector<int>& p) {
  const int U = page.U(), n = r.right - r.left;
  const Centre c = FindCentre(p, n, l2 - 2 * U, l1, n / 4);
  if (!c.found) return 0;
  const int narrow = c.narrowEnd - c.narrowStart, wide = c.wideEnd - c.wideStart;
  if (wide - narrow >= U / 2 + U) return 0;
  return WidthClass(wide, U);
}

int RecMeasureStrokeWidth(const PageAnalysis& page, const RecRect& r, int level, int& x, int& width,
                          const std::vector<int>& p) {
  const int U = page.U(), n = r.right - r.left;
  const Centre c = FindCentre(p, n, level, page.HighResolution() ? level : level - level / 16, 0);
  if (!c.found) {
    x = (r.left + r.right) / 2;
    width = 0;
    return 0;
  }
  x = r.left + c.wideStart;
  width = c.wideEnd - c.wideStart;
  if (2 * U < 4 ? width < 5 : width <= 2 * U) return KindBits(BarlineKind::Thin);
  if (width > 2 * std::max(2 * U, 4) + (U < 3 ? 3 : U)) return KindBits(BarlineKind::TooWide);
  return KindBits(BarlineKind::Thick);
}

int RecMeasureBarStroke(const PageAnalysis& page, const RecRect& r, int l, int l2, int l3, int& x, int& width,
                        const std::vector<int>& p, bool lone) {
  const int U = page.U(), n = r.right - r.left, h = r.bottom - r.top;
  // The stroke widens only over columns that hold more than the staff
  // lines: at any resolution a lower level would take the lines' columns
  // either side, and every barline of a lone stave would measure too wide.
  const int widen = l - l / 16;
  const Centre c = FindCentre(p, n, l, widen, 0);
  if (!c.found) return lone ? KindBits(BarlineKind::None) : kNoStrokeCentre;
  if (l2 < h / 2 + 4 * U) {
    int a = 0, b = 0;
    for (int i = 0; i < n; ++i) {
      a += p[i] >= l2 - U / 2;
      b += p[i] >= l3 + U;
    }
    if (b - a > U / 2) {
      x = r.left + c.narrowStart;
      width = b;
      return KindBits(BarlineKind::None);
    }
  }
  x = r.left + c.wideStart;
  const int w = width = c.wideEnd - c.wideStart;
  if (w < 2 * U) return KindBits(BarlineKind::Thin);
  if (w >= RecThickBarlineBound(page)) return KindBits(BarlineKind::None);
  int tall = 0;
  for (int i = c.wideStart; i < c.wideEnd; ++i) tall += p[i] >= (h - 2 * U) - U;
  if (std::abs(tall - w) <= U && tall > 2 * U - U / 2) return KindBits(BarlineKind::Thick);
  // A photocopy thickens a thin barline and roughens its edges: its full
  // height core stays under two units, the rough columns beside it only
  // widen it.
  return KindBits(tall > 0 && tall < 2 * U ? BarlineKind::Thin : BarlineKind::None);
}

namespace {

struct StaveTestCase {
  int x, w;  // the candidate run
  int prevEnd, nextX;
  bool hasPrev, hasNext;
};

StaveTestCase RunAt(const PageAnalysis& page, int j) {
  const auto& runs = page.runList.runs;
  StaveTestCase c{runs[j].x, runs[j].width, 0, page.W(), j > 0, j + 1 < static_cast<int>(runs.size())};
  if (c.hasPrev) c.prevEnd = runs[j - 1].x + runs[j - 1].width;
  if (c.hasNext) c.nextX = runs[j + 1].x;
  return c;
}

// A probe's columns around the candidate run: halfWidth either side, kept
// off the neighbouring runs and the page's right edge; an empty range is
// widened by max(1, U / 2) on both sides.
RecRect ProbeAroundRun(const StaveTestCase& run, int halfWidth, int top, int bottom, int W, int U) {
  RecRect R{std::max(run.x - halfWidth, run.prevEnd), top, std::min({W, run.x + run.w + halfWidth, run.nextX}), bottom};
  if (R.right - R.left < 1) {
    const int half = std::max(1, U / 2), oldLeft = R.left;
    R.left = R.right - half;
    R.right = oldLeft + half;
  }
  return R;
}

// A barline ends at the stave: over and under the stroke some row holds no
// ink within 8U.
bool ClearAboveAndBelow(Prober& pr, const RecRect& stroke, int U) {
  const int right = stroke.right + std::max(2, U / 2);
  return pr.EmptyRow({stroke.left - U, stroke.top - 8 * U, right, stroke.top + U}) &&
         pr.EmptyRow({stroke.left - U, stroke.bottom - U, right, stroke.bottom + 8 * U});
}

// Stems run on beyond the stave into a head or a beam: a strip of S + U over
// or under the stroke's columns that is inked almost to its full height.
bool RunsOnLikeAStem(const PageAnalysis& page, Prober& pr, const RecRect& stroke, int U, int S) {
  for (RecRect strip : {RecRect{stroke.left, stroke.top - U - S, stroke.right, stroke.top},
                        RecRect{stroke.left, stroke.bottom, stroke.right, stroke.bottom + U + S}}) {
    const RecRect cs = page.Clip(strip);
    if (cs.bottom > cs.top && (cs.bottom - cs.top) - pr.Cols(cs).max <= U) return true;
  }
  return false;
}

// Whether most columns of the strip hold ink off the staff lines (each
// line's rows, and C / 5 either side, left out) among rows [top, bottom),
// from its first to its last row at least half of twiceSpan rows.
bool MostColumnsInkedOffLines(const PageAnalysis& page, const RecRect& strip, int top, int bottom,
                              const StaveSample& lines, int C, int twiceSpan) {
  const int line = std::max(1, C / static_cast<int>(std::size(lines.y)));
  int inked = 0;
  for (int x = strip.left; x < strip.right; ++x) {
    int first = -1, last = -1;
    for (int y = top; y < bottom; ++y) {
      const bool onLine =
          std::any_of(std::begin(lines.y), std::end(lines.y), [&](int ly) { return std::abs(y - ly) <= line; });
      if (onLine || page.ColumnInk(x, y, y + 1) == 0) continue;
      if (first < 0) first = y;
      last = y;
    }
    inked += first >= 0 && 2 * (last - first + 1) >= twiceSpan;
  }
  return 2 * inked >= strip.right - strip.left;
}

// A head's ink reaches over half a space in most columns beside the stroke
// (a hollow head's outline from its top to its bottom); a tie across it,
// however thick, is one short run in each.
bool InkSpansHalfASpace(const PageAnalysis& page, const RecRect& strip, const StaveSample& lines, int C, int S) {
  return MostColumnsInkedOffLines(page, strip, strip.top, strip.bottom, lines, C, S);
}

// Small print: a hollow head's tip beside its stem may span too few rows to
// tell, but it lies inside the stave, where a tie over or under the stave
// (three rows thick there, as much as a head's outline) leaves only the
// lines.
bool InkInsideStave(const PageAnalysis& page, const RecRect& strip, const StaveSample& lines, int C) {
  return MostColumnsInkedOffLines(page, strip, lines.y[0], lines.y[4], lines, C, 1);
}

// A note head against a stem: over half a space of columns starting right
// at the stroke's edge, every column holds well more ink than the stave
// lines give it (a hollow head's outline counts). Ties, slurs and repeat
// dots beside a barline leave thinner or detached ink. A tie crosses a
// column about as thick as a staff line (a fifth of the lines' ink), a
// hollow head twice: where copying has thickened the lines, more than one
// and a half such crossings are asked for.
bool HeadAgainstStroke(Prober& pr, const StaveEntry& e, const RecRect& stroke, int y1, int y5) {
  const int S = e.Spacing, C = e.ColumnLevel, half = std::max(2, S / 2);
  const int level = C + std::max({2, S / 4, pr.page.HighResolution() ? 3 * C / 10 : 0});
  StaveSample lines;
  lines.x = stroke.left;
  RecStaveLinesAtX(lines, e);
  for (RecRect side : {RecRect{stroke.left - half, y1 - S, stroke.left, y5 + S},
                       RecRect{stroke.right, y1 - S, stroke.right + half, y5 + S}}) {
    const RecRect cs = pr.page.Clip(side);
    if (cs.right - cs.left != half) continue;
    const ProfileStats st = pr.Cols(cs);
    // A tie under the stroke's foot crosses every column once, thinner
    // than a third of a space; a head's side next to its stem is thicker.
    // Compared unrounded: a three-row tie under a ten-pixel space (150 dpi)
    // is no head.
    if (st.min >= level && 3 * (st.max - C) >= S &&
        (InkSpansHalfASpace(pr.page, cs, lines, C, S) ||
         (!pr.page.HighResolution() && InkInsideStave(pr.page, cs, lines, C))))
      return true;
  }
  return false;
}

// What the steps of the stave test share: the candidate run, its stave,
// and the stroke measured in the probe.
struct StaveCandidate {
  const PageAnalysis& page;
  const StaveEntry& e;
  StaveTestCase run;
  bool lone;
  int U, S, C;
  int y1, y5, mid;  // top and bottom line at the run, and halfway
  Prober pr;
  RecRect probe;               // rows y1 - U .. y5 + U, before clipping
  int Rh = 0;                  // the probe's height
  int M = 0;                   // the stroke's column max in the clipped probe
  int x1 = 0, w1 = 0, xr = 0;  // the measured stroke [x1, xr)
  int strokeMax = 0;           // its column max over the lower half stave

  RecRect Stroke() const { return {x1, y1, xr, y5}; }
};

StaveCandidate CandidateAt(const PageAnalysis& page, int j, int a, bool lone) {
  const StaveEntry& e = page.staves.entries[page.staves.Current];
  const StaveTestCase run = RunAt(page, j);
  StaveSample at;
  at.x = run.x;
  RecStaveLinesAtX(at, e);
  const int U = page.U(), y1 = at.y[0], y5 = at.y[4];
  StaveCandidate c{page,
                   e,
                   run,
                   lone,
                   U,
                   e.Spacing,
                   e.ColumnLevel,
                   y1,
                   y5,
                   (y1 + y5) / 2,
                   Prober{page, {}},
                   ProbeAroundRun(run, a / 2, y1 - U, y5 + U, page.W(), U)};
  c.Rh = c.probe.bottom - c.probe.top;
  return c;
}

// Away from the stave start, a stroke that fills the stave between its
// outer lines is classified by its width alone, unless a note head stands
// against it. The answer, or nullopt to go on with the full probe.
std::optional<int> ClassifyWithinLines(StaveCandidate& c, int a, int k, const BarlineTable& table, BarlineRecord& rec) {
  const int U = c.U, C = c.C;
  const RecRect r1{c.run.x - a / 2, c.y1, c.run.x + c.run.w + a / 2, c.y5};
  const RecRect r2{r1.left, c.y1 - a, r1.right, c.y5 + a};
  const ProfileStats s2 = c.pr.Cols(r2);
  const ProfileStats s1 = c.pr.Cols(r1);
  if (std::abs(s2.max - c.Rh) > U / 2 + U || std::abs(s1.max - (c.Rh - 2 * U)) > U) return std::nullopt;
  c.pr.Cols(r1);
  const int cls =
      RecClassifyStroke(c.page, c.page.Clip(r1), std::max(s2.mean, C + C / 4), s2.max, c.x1, c.w1, c.pr.prof);
  if (cls == KindBits(BarlineKind::None)) return std::nullopt;
  rec = {c.x1, c.y1 - U, c.x1 + c.w1, c.y5 + U, 0};
  if (HeadAgainstStroke(c.pr, c.e, {c.x1, c.y1, c.x1 + c.w1, c.y5}, c.y1, c.y5)) return KindBits(BarlineKind::None);
  // The same stroke as the previous slot's.
  if (k > 1 && std::abs(c.x1 - table[k - 1].left) <= U) return KindBits(BarlineKind::None);
  return cls;
}

// Measures the stroke in the clipped probe and writes its rectangle: its
// class, or nullopt when the probe is unusable or (joined staves) no column
// reaches the level.
std::optional<int> MeasureInProbe(StaveCandidate& c, BarlineRecord& rec) {
  const int U = c.U, S = c.S, C = c.C;
  const RecRect Rc = c.page.Clip(c.probe);
  if (Rc.right - Rc.left >= kProfileScratch || Rc.right <= Rc.left) return std::nullopt;
  const ProfileStats sr = c.pr.Cols(Rc);
  c.M = sr.max;
  int L = ((2 * C) & 0xFFFF) - C / 4 + (C > S ? U / 2 : 0);
  if (c.page.HighResolution()) L = std::max(L, 2 * S);
  // The lone stave's measure answers None rather than kNoStrokeCentre.
  const int cls = RecMeasureBarStroke(c.page, Rc, L, c.M, sr.mean, c.x1, c.w1, c.pr.prof, c.lone);
  if (cls == kNoStrokeCentre) return std::nullopt;
  rec = {c.x1, c.y1 - U, c.x1 + c.w1, Rc.top + c.M, 0};
  c.xr = c.x1 + c.w1;
  return cls;
}

// The class the stroke keeps: near the stave start a joined stave's stroke
// is thin or thick by its width, and a lone stave's wide stroke is its thick
// start line; a lone stave's stroke traced shorter than most of the stave is
// no barline. None rejects.
int SettleClass(StaveCandidate& c, int cls) {
  const int U = c.U, S = c.S;
  const StaveEntry& e = c.e;
  if (c.lone) {
    RecPoint top, bottom;
    RecTraceVerticalStroke(c.page, c.page.Clip({c.x1 - U, c.y1 - U, c.x1 + c.w1 + U, c.y5 + U}), S / 2, top, bottom);
    if (bottom.y - top.y < 4 * S - S / 2) cls = KindBits(BarlineKind::None);
    if (c.x1 - 2 * U < e.StartX && c.w1 >= 4 * U) cls = KindBits(BarlineKind::Thick);
    return cls;
  }
  if (c.x1 - 4 * U < e.StartX)
    return KindBits(c.w1 < std::max(2 * U, c.C / 2) ? BarlineKind::Thin : BarlineKind::Thick);
  return cls;
}

// The stroke is tall enough for its class and stands clear of the clef
// zone; a thin stroke only just tall enough is kept as Stroke.
bool TallAndClearOfClef(const StaveCandidate& c, int cls, int& kind) {
  const int S = c.S;
  if (c.M < S + S / 2 + c.C) {
    if (cls != KindBits(BarlineKind::Thin)) return false;
    kind = KindBits(BarlineKind::Stroke);
  }
  if (c.M < c.Rh / 2 - c.Rh / 8) return false;
  return !(c.e.StartX + S / 2 < c.x1 && c.x1 < c.e.StartX + 2 * S);
}

// Ink beside the stroke over the stave, and whether a neighbouring run is
// close on either side.
struct SideInk {
  int mL, ML, mR, MR;
  bool closeL, closeR;
};

SideInk MeasureSideInk(StaveCandidate& c) {
  const int U = c.U, yPad = (U + 1) / 2;
  // A lone stave's sides are read between its outer lines: a break in an
  // outer line beside the stroke says nothing about it.
  const int top = c.lone ? c.y1 + U : c.y1 - yPad, bottom = c.lone ? c.y5 - U : c.y5 + yPad;
  const ProfileStats left = c.pr.Cols({c.x1 - 2 * U, top, c.x1, bottom});
  const ProfileStats right = c.pr.Cols({c.xr, top, c.xr + 2 * U, bottom});
  const int closeGap = (U + 1) / 2 + U;
  const StaveTestCase& run = c.run;
  return {left.min,
          left.max,
          right.min,
          right.max,
          run.hasPrev && run.x - run.prevEnd < closeGap,
          run.hasNext && run.nextX - (run.x + run.w) < closeGap};
}

// Too much ink on a side: a note head or accidental beside a stem.
bool SidesTooInked(const StaveCandidate& c, const SideInk& s) {
  const int S = c.S, C = c.C;
  if (c.lone) return std::max(s.mL, s.mR) > C / 2 + C;
  const int T = std::max((4 * S + 3) / 5, (6 * C + 3) / 5);
  if (s.closeL ? s.mL > std::max(S, C) : s.mL > T) return true;
  return s.closeR ? s.mR > std::max(S, C) : s.mR > T;
}

// Unequal ink on the two sides: rejected, or near the stave end answered by
// the stroke's height, or kept as Stroke. The answer, or nullopt to go on.
std::optional<int> JudgeUnevenSides(StaveCandidate& c, const SideInk& s, int& kind) {
  const int U = c.U, S = c.S, C = c.C;
  const StaveEntry& e = c.e;
  if (!c.lone && (s.closeL || s.closeR)) {
    // Beside a close neighbour only the far side is compared.
    const int d = s.closeL ? s.mR - s.mL : s.mL - s.mR;
    if (0 < d && d < S && d >= U) return KindBits(BarlineKind::None);
    return std::nullopt;
  }
  const int e2 = std::abs(s.mL - s.mR);
  int v = (0 < C && C <= (S + 1) / 2) ? (C + 3) / 5 : 2 * U;
  v = std::max(v, U / 2 + U);
  const bool nearEnd = std::abs(c.run.x - e.EndX) <= U || std::abs(c.run.x + c.run.w - e.EndX) <= U;
  if (!c.lone && e2 >= v && !nearEnd) return KindBits(BarlineKind::None);
  if (e2 >= U) {
    if (std::abs(c.xr - e.EndX) <= 2 * U) {
      const ProfileStats h = c.pr.Cols({c.x1 - U / 2, c.y1, c.xr + U / 2, c.y5});
      return h.max > C + C / 2 + S ? kind : KindBits(BarlineKind::None);
    }
    if (e2 > U / 2 + U) {
      if (std::max(s.mL, s.mR) > C - e2 / 4 - U) return KindBits(BarlineKind::None);
    } else if (std::max(s.ML, s.MR) < (c.y5 - c.y1) / 2) {
      kind = KindBits(BarlineKind::Stroke);
    }
  }
  return std::nullopt;
}

// Ink beside the stave ends: unequal sides over the upper and the lower
// half, unless a row beside the outer line is empty (the lone stave allows
// no difference over U below).
bool InkBesideStaveEnds(StaveCandidate& c) {
  const int U = c.U, S = c.S, C = c.C, x1 = c.x1, xr = c.xr, y1 = c.y1, y5 = c.y5, mid = c.mid;
  Prober& pr = c.pr;
  const ProfileStats a1 = pr.Cols({x1 - U, y1 - S, x1, mid + S / 2});
  const ProfileStats b1 = pr.Cols({xr, y1 - S, xr + U, mid + S / 2});
  if (std::abs(a1.min - b1.min) > C / 2 && !pr.EmptyRow({x1 - U, y1 - S / 2, xr + U, y1 + U})) return true;
  const int top2 = c.lone ? mid + S / 2 : mid - S / 2;
  const ProfileStats a2 = pr.Cols({x1 - U, top2, x1, y5 + S});
  const ProfileStats b2 = pr.Cols({xr, top2, xr + U, y5 + S});
  return c.lone ? std::abs(a2.min - b2.min) > U
                : (std::abs(a2.min - b2.min) > C / 2 && !pr.EmptyRow({x1 - U, y5 - U, xr + U, y5 + S / 2}));
}

// Over each half stave the two sides hold about the same ink and the stroke
// stands out of it. Skipped for the profile's last run at the stave end.
bool HalfStavesAgree(StaveCandidate& c) {
  const int U = c.U, C = c.C, x1 = c.x1, xr = c.xr, y1 = c.y1, y5 = c.y5, mid = c.mid;
  Prober& pr = c.pr;
  const bool lastNearEnd = !c.run.hasNext && std::abs(c.run.x + c.run.w - c.e.EndX) <= U;
  if (lastNearEnd) return true;
  ProfileStats l = pr.Cols({x1 - U, y1, x1, mid}), s = pr.Cols({x1, y1, xr, mid}), r = pr.Cols({xr, y1, xr + U, mid});
  if (std::abs(l.min - r.min) > U || s.max - std::max(l.min, r.min) < 2 * U) return false;
  l = pr.Cols({x1 - U, mid, x1, y5});
  s = pr.Cols({x1, mid, xr, y5});
  r = pr.Cols({xr, mid, xr + U, y5});
  c.strokeMax = s.max;
  if (std::abs(l.min - r.min) <= C / 2 && s.max - std::max(l.min, r.min) > C / 2) return true;
  if (c.lone) return false;
  // Joined staves: the lowest quarter decides.
  const int q = (mid + y5) / 2;
  return std::abs(pr.Cols({x1 - U, q, x1, y5}).min - pr.Cols({xr, q, xr + U, y5}).min) <= C / 2;
}

// End strips: the stroke's columns [left, right) widened by U / 2 over the
// upper and the lower quarter of the stave must hold some variation (or be
// clear of the stroke) in sum. strokeMax is the stroke's column max over
// the lower half stave, 0 when it was not measured.
bool EndStripsPass(Prober& pr, int left, int right, int y1, int y5, int strokeMax, int U) {
  const int q = (y5 - y1) / 4;
  int sum = 0;
  for (RecRect strip :
       {RecRect{left - U / 2, y5 - q, right + U / 2, y5}, RecRect{left - U / 2, y1, right + U / 2, y1 + q}}) {
    const RecRect cs = pr.page.Clip(strip);
    const int h = cs.bottom - cs.top;
    if (h <= 0) continue;
    const ProfileStats s = pr.Cols(cs);
    if (h - strokeMax <= 2 * U) {
      if (s.max - s.min < U) return false;
      sum += s.max - s.min;
    } else {
      sum += h;
    }
  }
  return sum >= U;
}

bool EndStripsPass(StaveCandidate& c) { return EndStripsPass(c.pr, c.x1, c.xr, c.y1, c.y5, c.strokeMax, c.U); }

// An arpeggio's wavy line is no barline, however tall and straight its
// column profile looks: the test sees half a space either side of the run.
RecRect AroundRun(const PageAnalysis& page, const StaveTestCase& run, int top, int bottom, int S) {
  return page.Clip(RecRect{run.x - S / 2, top, run.x + run.w + S / 2, bottom});
}

bool WavyStroke(const PageAnalysis& page, RecRect r) {
  return r.right > r.left && r.bottom > r.top && RecTestWavyStrokeBox(page, r);
}

bool WavyStroke(const PageAnalysis& page, const StaveTestCase& run, int top, int bottom, int S) {
  return WavyStroke(page, AroundRun(page, run, top, bottom, S));
}

// The joined and the lone stave test share their steps; `lone` picks the
// variants of the lone test.
int StaveBarlineTest(PageAnalysis& page, int j, int k, int a, BarlineRecord& rec, bool lone) {
  constexpr int kReject = KindBits(BarlineKind::None);
  StaveCandidate c = CandidateAt(page, j, a, lone);
  const StaveEntry& e = c.e;
  if (!lone && c.run.x > e.StartX + 4 * a) {
    const BarlineTable& table = page.staveBarlines[page.staves.Current];
    if (const std::optional<int> answer = ClassifyWithinLines(c, a, k, table, rec)) return *answer;
  }
  const std::optional<int> measured = MeasureInProbe(c, rec);
  if (!measured || WavyStroke(page, c.run, c.probe.top, c.probe.bottom, c.S)) return kReject;
  const int cls = SettleClass(c, *measured);
  if (cls == kReject) return kReject;
  // At the stave start a stroke not much taller than the stave is Stroke.
  if (c.x1 - 2 * c.U < e.StartX) return c.M >= c.C + 2 * c.S ? cls : KindBits(BarlineKind::Stroke);
  int kind = cls;
  if (HeadAgainstStroke(c.pr, e, c.Stroke(), c.y1, c.y5)) return kReject;
  if (!TallAndClearOfClef(c, cls, kind)) return kReject;
  if (!ClearAboveAndBelow(c.pr, c.Stroke(), c.U)) return kReject;
  if (!page.HighResolution()) return kind;
  if (RunsOnLikeAStem(page, c.pr, c.Stroke(), c.U, c.S)) return kReject;
  const SideInk sides = MeasureSideInk(c);
  if (SidesTooInked(c, sides)) return kReject;
  if (const std::optional<int> answer = JudgeUnevenSides(c, sides, kind)) return *answer;
  if (InkBesideStaveEnds(c) || !HalfStavesAgree(c)) return kReject;
  return EndStripsPass(c) ? kind : kReject;
}

}  // namespace

int RecTestStaveBarline(PageAnalysis& page, int j, int k, int a, BarlineRecord& rec) {
  return StaveBarlineTest(page, j, k, a, rec, false);
}

int RecTestLoneStaveBarline(PageAnalysis& page, int j, int k, int a, BarlineRecord& rec) {
  return StaveBarlineTest(page, j, k, a, rec, true);
}

int RecTestGapStroke(const PageAnalysis& page, const StaveEntry& e, const RecRect& R, int level) {
  const int U = page.U(), S = e.Spacing, C = e.ColumnLevel;
  Prober pr{page, {}};
  const RecRect Rc = page.Clip(R);
  if (Rc.right <= Rc.left || Rc.bottom <= Rc.top) return 0;
  const ProfileStats st = pr.Cols(Rc);
  const int n = Rc.right - Rc.left;
  const Centre c = FindCentre(pr.prof, n, st.max, (st.max + st.mean + 1) / 2, 0);
  if (!c.found) return 0;
  const int left = Rc.left + c.wideStart, right = Rc.left + c.wideEnd, middle = (left + right + 1) / 2;
  for (int x : {left, right, middle})
    if (std::abs(x - e.EndX) <= 2 * U + U / 2 || std::abs(x - e.StartX) <= U + U / 2) return 1;
  const ProfileStats l = pr.Cols({left - 2 * U, Rc.top + U, left, Rc.bottom - U});
  const ProfileStats r = pr.Cols({right, Rc.top + U, right + 2 * U, Rc.bottom - U});
  const int big = std::max(l.min, r.min), diff = std::abs(l.min - r.min);
  if (big > std::max(C, S) + U && diff > (U + 1) / 2) return big >= S + (S + 2) / 4 ? -1 : -2;
  if (diff >= std::max(U, std::min(l.min, r.min))) {
    if (std::abs(right - e.EndX) <= 2 * U) {
      return pr.Cols({left - U / 2, Rc.top, right + U / 2, Rc.bottom}).max > level + S + S / 2 ? 1 : 0;
    }
    if (diff > U / 2 + U && big > S - diff / 4 - U) return 0;
  }
  const int midRow = (Rc.top + Rc.bottom) / 2;
  for (auto [top, bottom] : {std::pair{Rc.top, midRow}, std::pair{midRow, Rc.bottom}}) {
    const int a = pr.Cols({left - 4 * U, top, left, bottom}).min;
    const int b = pr.Cols({right, top, right + 4 * U, bottom}).min;
    const int s = pr.Cols({left, top, right, bottom}).max;
    if (std::abs(a - b) > S / 2 || s - std::max(a, b) <= S / 2) return 0;
  }
  return 1;
}

int RecTestStaveStroke(const PageAnalysis& page, const StaveEntry& e, const RecRect& R, int level, int* lowerMax) {
  if (lowerMax) *lowerMax = 0;
  const int U = page.U(), S = e.Spacing, C = e.ColumnLevel;
  Prober pr{page, {}};
  const int left = R.left, right = R.right;
  const ProfileStats l = pr.Cols({left - 2 * U, R.top + U, left, R.bottom - U});
  const ProfileStats r = pr.Cols({right, R.top + U, right + 2 * U, R.bottom - U});
  const int big = std::max(l.min, r.min), diff = std::abs(l.min - r.min);
  if (big > C) {
    if (big < C + (C + 1) / 2) return -2;
    if (diff < U) return -1;
  }
  if (diff >= U) {
    if (std::abs(right - e.EndX) <= 2 * U)
      return pr.Cols({left - U / 2, R.top, right + U / 2, R.bottom}).max > level + C + C / 2 ? 1 : 0;
    if (diff > U / 2 + U && big > C - diff / 4 - U) return 0;
  }
  const int midRow = (R.top + R.bottom) / 2;
  int a = pr.Cols({left - U, R.top, left, midRow}).min;
  int b = pr.Cols({right, R.top, right + U, midRow}).min;
  int s = pr.Cols({left, R.top, right, midRow}).max;
  if (std::abs(a - b) > 3 * U) return 0;
  if (std::abs(a - b) > 2 * U &&
      std::abs(pr.Cols({left - U / 2, R.top - 2 * U, right + U / 2, R.bottom + 2 * U}).max - 4 * S) > U)
    return 0;
  if (s - std::max(a, b) < 2 * U) return 0;
  a = pr.Cols({left - U, midRow, left, R.bottom}).min;
  b = pr.Cols({right, midRow, right + U, R.bottom}).min;
  s = pr.Cols({left, midRow, right, R.bottom}).max;
  if (lowerMax) *lowerMax = s;
  if (std::abs(a - b) > C / 2) return 0;
  return s - std::max(a, b) > C / 2 ? 1 : 0;
}

int RecTestInteriorBarline(const PageAnalysis& page, const StaveEntry& e, const RecRect& R, int level) {
  const int U = page.U(), S = e.Spacing, C = e.ColumnLevel;
  Prober pr{page, {}};
  if (!ClearAboveAndBelow(pr, R, U)) return -1;
  if (!page.HighResolution()) return 1;
  if (RunsOnLikeAStem(page, pr, R, U, S)) return 0;
  int lowerMax = 0;
  if (RecTestStaveStroke(page, e, R, level, &lowerMax) != 1) return 0;
  const int middle = (R.top + R.bottom) / 2;
  if (std::abs(pr.Cols({R.left - U, R.top - S, R.left, middle + S / 2}).min -
               pr.Cols({R.right, R.top - S, R.right + U, middle + S / 2}).min) > C + C / 2 &&
      !pr.EmptyRow({R.left - U, R.top - S / 2, R.right + U, R.top + U}))
    return 0;
  if (std::abs(pr.Cols({R.left - U, middle + S / 2, R.left, R.bottom + S}).min -
               pr.Cols({R.right, middle + S / 2, R.right + U, R.bottom + S}).min) > U &&
      !pr.EmptyRow({R.left - U, R.bottom, R.right + U, R.bottom + S}))
    return 0;
  return EndStripsPass(pr, R.left, R.right, R.top, R.bottom, lowerMax, U) ? 1 : 0;
}

namespace {

int CheckEnd(const PageAnalysis& page, const StaveEntry& e, const RecRect& R, bool top) {
  const int U = page.U(), S = e.Spacing;
  Prober pr{page, {}};
  auto passes = [&](RecRect r) {
    const RecRect c = page.Clip(r);
    const int h = c.bottom - c.top;
    return h > 0 && pr.Cols(c).max > h / 2;
  };
  if (!page.HighResolution()) {
    if (top) {
      if (pr.EmptyRow({R.left - S, R.top - 2 * U, R.right + S, R.top})) return 1;
      const RecRect c = page.Clip({R.left - U, R.top - 2 * S - U, R.right + U, R.top - U});
      return pr.Cols(c).max <= (c.bottom - c.top) / 4 ? 1 : 0;
    }
    if (pr.EmptyRow({R.left - S, R.bottom + U, R.right + S, R.bottom + 2 * U})) return 1;
    const RecRect c = page.Clip({R.left - U, R.bottom + U, R.right + U, R.bottom + 2 * S + U});
    return pr.Cols(c).max <= (c.bottom - c.top) / 4 ? 1 : 0;
  }
  using Probes = std::array<RecRect, 3>;
  const Probes s = top ? Probes{RecRect{R.left - U, R.top - S, R.right + U, R.top},
                                RecRect{R.left - U, R.top - 2 * S - U, R.right + U, R.top - U},
                                RecRect{R.left - U, R.top - 4 * S - U, R.right + U, R.top - U}}
                       : Probes{RecRect{R.left - U, R.bottom, R.right + U, R.bottom + S},
                                RecRect{R.left - U, R.bottom + U, R.right + U, R.bottom + 2 * S + U},
                                RecRect{R.left - U, R.bottom + U, R.right + U, R.bottom + 4 * S + U}};
  bool allThree = true;
  for (const RecRect& r : s) {
    if (!passes(r)) {
      allThree = false;
      break;
    }
  }
  // A stroke inked far on beyond the end goes to the final probe; above the
  // stave only when no row beside the end is clear.
  bool finalProbe = allThree && (!top || !pr.EmptyRow({R.left - S, R.top - 2 * U, R.right + S, R.top + 2 * U}));
  bool ok = false;
  if (!finalProbe) {
    if (!(e.BarlineFlags & (top ? kFlagBelow : kFlagAbove))) return 1;
    const RecRect E = page.Clip(top ? RecRect{R.left - U, R.top + S, R.right + U, R.bottom + 3 * S}
                                    : RecRect{R.left - 2 * U, R.top - 3 * S, R.right + U, R.bottom - S});
    const int eh = E.bottom - E.top;
    ok = eh > 0 && pr.Cols(E).max >= eh - (eh + 4) / 8 - (eh + 2) / 4;
    if (top) {
      const int a = pr.Cols({R.left - 2 * U, R.top - S / 2, (R.left + R.right) / 2, R.bottom + S / 2}).min;
      const int b = pr.Cols({(R.left + R.right) / 2, R.top - S / 2, R.right + 2 * U, R.bottom + S / 2}).min;
      if (ok) return 1;
      finalProbe = std::abs(a - b) <= 4 * U;
    } else {
      if (ok) return 1;
      finalProbe = true;
    }
  }
  if (finalProbe) {
    const RecRect f = page.Clip(top ? RecRect{R.left - U, R.top - U, R.right + U, R.bottom + 4 * S}
                                    : RecRect{R.left - U, R.top - 4 * S, R.right + U, R.bottom + U});
    const int h = f.bottom - f.top;
    if (h > 0 && pr.Cols(f).max >= h - h / 16) return 1;
  }
  return ok ? 1 : 0;
}

}  // namespace

int RecCheckBarlineTopEnd(const PageAnalysis& page, const StaveEntry& e, const RecRect& r) {
  return CheckEnd(page, e, r, true);
}

int RecCheckBarlineBottomEnd(const PageAnalysis& page, const StaveEntry& e, const RecRect& r) {
  return CheckEnd(page, e, r, false);
}

int RecTestGapBarline(PageAnalysis& page, int j, int /*k*/, int t, BarlineRecord& rec) {
  const int U = page.U(), W = page.W();
  PageStaveTable& table = page.staves;
  const StaveTestCase run = RunAt(page, j);
  const int cur = table.Current;
  const StaveEntry& e = table.entries[cur];
  const StaveEntry& above = table.entries[cur - 1];
  StaveSample a, b;
  a.x = b.x = run.x;
  RecStaveLinesAtX(a, above);
  RecStaveLinesAtX(b, e);
  const RecRect probe = page.Clip(ProbeAroundRun(run, t / 2, a.y[4] + U, b.y[0] - U, W, U));
  if (probe.right <= probe.left || probe.bottom <= probe.top) return 0;
  const bool crowded = (run.hasPrev && run.x - run.prevEnd <= 3) || (run.hasNext && run.nextX - (run.x + run.w) <= 3);
  if (!crowded && RecTestGapStroke(page, e, probe, (above.Spacing + e.Spacing) / 2) < 1) return 0;
  Prober pr{page, {}};
  const ProfileStats st = pr.Cols(probe);
  const int m = st.min, M = st.max, h = probe.bottom - probe.top;
  rec = {run.x, probe.top, run.x + run.w, probe.top + M, 0};
  if (M < h / 4 || m > M / 2 || (t > 2 * m && t > 3 * M / 4) || (page.HighResolution() && M < h / 8 + h / 2)) return 0;
  // The shape tests last, as they cost the most. The probe stops at the
  // neighbouring runs, so a wavy line that a stroke beside it hides from
  // the wider look shows there.
  const RecRect around = AroundRun(page, run, probe.top, probe.bottom, (above.Spacing + e.Spacing) / 2);
  if (WavyStroke(page, around)) return 0;
  const bool kept = probe.left != around.left || probe.right != around.right;
  if (kept && WavyStroke(page, probe)) return 0;
  const int p = std::max(4, 2 * U);
  const int x0 = run.x - probe.left, n = probe.right - probe.left;
  auto walk = [&](int threshold, auto&& each) {
    for (int i = x0 + 1; i < n && pr.prof[i] > threshold; ++i) each(pr.prof[i]);
    for (int i = x0; i >= 0 && i < n && pr.prof[i] > threshold; --i) each(pr.prof[i]);
  };
  if (h - M >= h / 4) {
    const int hi = M - 2 * U, half = M / 2;
    if (hi - 2 * U < 2 * U) return 0;
    int cnt = 0, nh = 0, nm = 0;
    walk(2 * U, [&](int v) {
      ++cnt;
      nh += v > hi;
      nm += v > half;
    });
    if (cnt - nh > U || std::abs(nm - cnt) + std::abs(nh - nm) + std::abs(nh - cnt) > 2 * U) return 5;
    if (nh > 2 * U) {
      if (nm <= 2 * U || cnt <= 2 * U || nh > 4 * U || nm > 4 * U || cnt > 4 * U) return 6;
      return run.w > 4 * U ? 3 : 2;
    }
    if (nm > 2 * U || cnt > 2 * U) return 6;
    return run.w > 4 * U ? 3 : 1;
  }
  int cols = 0;
  walk(M / 2, [&](int) { ++cols; });
  if (cols <= p) return 2;
  if (cols > 2 * p + (U < 3 ? 3 : U)) return 0;
  return 4;
}

int RecFindRepeatDots(const PageAnalysis& page, const StaveEntry& e, BarlineRecord& rec, int dir, int mask,
                      const BarlineRecord* partner) {
  const int U = page.U(), C = e.ColumnLevel;
  Prober pr{page, {}};
  const int s = (U & ~1) < 2 ? 1 : std::max(1, U / 2);
  const int x = dir > 0 ? rec.right + s : rec.left - s;
  StaveSample at;
  at.x = x;
  RecStaveLinesAtX(at, e);
  const int y1 = at.y[0], y2 = at.y[1], y3 = at.y[2], y4 = at.y[3], y5 = at.y[4];
  const int reach = kRepeatDotsReachUnits * U;
  const RecRect look = page.Clip(dir > 0 ? RecRect{x + 1, y1, x + reach, y5} : RecRect{x - reach, y1, x - 1, y5});
  if (look.right <= look.left) return 0;
  const ProfileStats ls = pr.Cols(look);
  const int n = look.right - look.left;
  int i = 0;
  for (; i < n; ++i) {
    const int v = pr.prof[dir > 0 ? i : n - 1 - i];
    if (v > ls.mean) break;
  }
  const int z = std::max(2 * U, i + U);
  const int h = y5 - y1;
  if (pr.Cols(dir > 0 ? RecRect{x, y1, x + z, y5} : RecRect{x - z, y1, x, y5}).max > h - h / 4) return 0;
  if (pr.Cols(dir > 0 ? RecRect{x, y2, x + z, y4} : RecRect{x - 6 * U, y2, x - 3 * U, y4}).max >
      (y4 - y2) - U + (U + 2) / 4)
    return 0;
  const int farApart =
      partner && std::abs((dir > 0 ? partner->right : partner->left) - (dir > 0 ? rec.left : rec.right)) > 3 * U;
  const int width = farApart ? 5 * U : 4 * U;
  const int d0 = std::max(U, std::min(C / 2, U / 2 + U));
  const int lines[5] = {y1, y2, y3, y4, y5};
  for (int sp = 0; sp < 4; ++sp) {
    int top = lines[sp] + U / 2 + U, bottom = lines[sp + 1] - U / 2 - U;
    if (bottom - top < U) {
      top -= U / 2;
      bottom += U / 2;
    }
    if (bottom - top < U) {
      top -= (U + 2) / 4;
      bottom += (U + 2) / 4;
    }
    const RecRect zone = dir > 0 ? RecRect{x, top, x + width, bottom} : RecRect{x - width, top, x, bottom};
    const ProfileStats rs = pr.Rows(zone), cs = pr.Cols(zone);
    const bool empty = rs.max < d0 || cs.max < d0;
    if (sp == 0 || sp == 3) {
      if (!empty) return 0;
    } else {
      const bool bothLow = rs.max < d0 && cs.max < d0;
      const bool flat = (rs.max < U || rs.min > U / 2) && (cs.max < U || cs.min > U / 2);
      if (bothLow && flat) return 0;
    }
  }
  // Right of a thin line the dots must be dots: up to the end of the blob
  // (the third change of slope of its profile), neither space beside the
  // middle line may hold a solid block.
  if (HasKind(mask, BarlineKind::Thin) && dir > 0) {
    const RecRect blob = page.Clip({x, y2, x + width + 2 * U, y4});
    const int m = blob.right - blob.left;
    if (m > 0 && m < kProfileScratch) {
      pr.Cols(blob);
      const std::vector<int> p(pr.prof.begin(), pr.prof.begin() + m);
      int end = m, changes = 0;
      bool rising = false;
      for (int k = 1; k + 1 < m; ++k) {
        const bool r = p[k - 1] + p[k] <= 2 * p[k + 1];
        if (r != rising && ++changes == 3) {
          end = k + 1;
          break;
        }
        rising = r;
      }
      for (const auto& [top, bottom] : {std::pair{y2, y3}, std::pair{y3, y4}}) {
        const RecRect space{x, top, blob.left + end, bottom};
        if (space.right <= space.left || bottom <= top) continue;
        const int tall = (bottom - top) - std::max(3, (U + 1) / 2);
        if (pr.Cols(space).max > tall && pr.Rows(space).min > 0) return 0;
      }
    }
  }
  rec.kind |= KindBits(BarlineKind::RepeatDots);
  return 1;
}

void RecFinishStaveBarlines(PageAnalysis& page) {
  constexpr int kThickAndThin = KindBits(BarlineKind::Thick) | KindBits(BarlineKind::Thin);
  const int U = page.U();
  for (int s = 0; s < page.staves.Count; ++s) {
    BarlineTable& t = page.staveBarlines[s];
    int kept = 0;
    for (int i = 1; i < t.Next(); ++i)
      if (t[i].kind != 0) t[++kept] = t[i];
    t.header.next = kept + 1;
    const StaveEntry& e = page.staves.entries[s];
    for (int j = 2; j < t.Next();) {
      BarlineRecord &a = t[j - 1], &b = t[j];
      if (b.left - a.left >= 8 * U) {
        ++j;
        continue;
      }
      const bool thickA = HasKind(a.kind, BarlineKind::Thick), thickB = HasKind(b.kind, BarlineKind::Thick);
      const bool thinA = HasKind(a.kind, BarlineKind::Thin), thinB = HasKind(b.kind, BarlineKind::Thin);
      const BarlineRecord* before = j >= 3 ? &t[j - 2] : nullptr;
      const BarlineRecord* after = j + 1 < t.Next() ? &t[j + 1] : nullptr;
      if (thickA && thinB) RecFindRepeatDots(page, e, b, +1, kThickAndThin, &a);
      else if (thinA && thickB) RecFindRepeatDots(page, e, a, -1, kThickAndThin, &b);
      else if (thickA && thickB) {
        RecFindRepeatDots(page, e, b, +1, KindBits(BarlineKind::Thick), &a);
        RecFindRepeatDots(page, e, a, -1, KindBits(BarlineKind::Thick), &b);
      } else if (thinA && thinB && b.left - a.left < U / 2 + 4 * U) {
        RecFindRepeatDots(page, e, b, +1, KindBits(BarlineKind::Thin), &a);
        RecFindRepeatDots(page, e, a, -1, KindBits(BarlineKind::Thin), &b);
      }
      (void)before;
      j += (thickB && after && HasKind(after->kind, BarlineKind::Thin)) ? 1 : 2;
    }
  }
}

}  // namespace qv::rec
