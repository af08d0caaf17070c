#include "recognition/symbols/stem_pass.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "recognition/engine/beam_groups.h"
#include "recognition/symbols/stem_pass_internal.h"

namespace qv::rec {

using namespace detail;

namespace {

constexpr int kStaffLines = 5;
constexpr int kMinFitColumns = 17;
constexpr int kFitWindow = 5;
constexpr int kFitStep = 2;
constexpr int kMaxDeviations = 3;
constexpr int kMaxTrim = 5;
constexpr double kSlopeDeviation = 1.0;
constexpr double kSlopeAgreement = 0.9;
// A step of the traced edge between two columns no beam's slope makes.
constexpr int kLineStep = 2;
// How far off its fitted line a steep beam's traced edge may lie.
constexpr double kStraightRows = 1.5;

int Sign(int v) { return v < 0 ? -1 : 1; }

// A steep beam leaves each stem's row within a few columns, so the parts
// two stems measure can stop far apart: the band from the first part's end
// to the second's start has to be beam in every column (half its thickness
// at least), so two groups whose beams lie on one line stay apart.
bool BeamRunsOnBetween(const PageAnalysis& page, const StemEndRecord& first, const StemEndRecord& second) {
  const int t = std::min(std::abs(first.thickness), std::abs(second.thickness));
  if (second.x1 <= first.x2 + 1 || t < 2) return false;
  const double slope = double(second.y1 - first.y2) / (second.x1 - first.x2);
  for (int x = first.x2 + 1; x < second.x1; ++x)
    if (2 * BandInk(page, x, x + 1, first.x2, first.y2, slope, t) < t) return false;
  return true;
}

// Lines a run of ink of this height stands for.
int LinesInRun(int run, int B) {
  int k = run < B ? (run + B / 3 + 1) / B : (run + B / 2) / B;
  if (k > 2) k = (3 * B + 4 * run) / (5 * B);
  return k;
}

// The ink run leaving the edge row in direction dir (0 when the edge is paper).
int RunFromEdge(const PageAnalysis& page, int x, int edge, int dir) {
  int start = edge, end = 0;
  if (RecFindColumnRun(page, x, start, end) != 0) return 0;
  return dir > 0 ? end - edge : edge - start + 1;
}

// The edge row of column x's run, running in direction vdir into the run,
// is the far edge of one of the stave's lines.
bool OnStaffLine(const StemPassContext& c, int x, int edge, int vdir) {
  StaveSample lines;
  if (!StaveLinesAt(c, x, lines)) return false;
  const int thickness = c.LineThickness();
  const int a = vdir > 0 ? edge : edge - thickness + 1;
  return RecStaffLineAt(lines, a, a + thickness, (c.LineMass() / 5 + 2) / 2) >= 0;
}

// Line count and thickness of the band along the edge; false when too many
// columns show no band.
bool CountLinesAlongEdge(const StemPassContext& c, int xStart, int dir, int vdir, std::vector<int>& edges, int& lines,
                         int& thickness) {
  const int B = c.B();
  const int m = std::min((c.LineMass() + 3) / 5, 4);
  // At 150 dpi a staff line is two or three rows and a beam five: the
  // line's thickness rounded up to whole rows would take the beam for a
  // line, so the run is held against the line's own mass there.
  const int lineRun = c.H() <= kSmallPrintHeight ? (9 * std::min(c.LineMass(), 20) + 15) / 25 : (9 * m + 3) / 5;
  const int minRun = std::max(lineRun, (2 * c.Spacing() + 3) / 5);
  std::array<int, kMaxLines + 1> count{}, sum{};
  int gaps = 0, inRow = 0, withLine = 0;
  int n = static_cast<int>(edges.size());
  for (int i = 0; i < n; ++i) {
    const int run = RunFromEdge(c.page, xStart + i * dir, edges[static_cast<std::size_t>(i)], vdir);
    if (run < minRun) {
      ++gaps;
      if (++inRow == 3) {
        // Three gaps in a row: the band ended before them.
        gaps -= 3;
        n = i - 2;
        break;
      }
      continue;
    }
    inRow = 0;
    int k = LinesInRun(run, B), ink = run;
    // Further lines stand apart from the first by a white gap narrower
    // than a line; a thinner run there is a staff line, not a beam.
    for (int pos = edges[static_cast<std::size_t>(i)] + vdir * run; k < kMaxLines;) {
      const int x = xStart + i * dir;
      int start = pos, end = 0;
      if (RecFindColumnRun(c.page, x, start, end) == 0) break;
      const int gap = vdir > 0 ? end - pos : pos - start + 1;
      if (gap <= 0 || gap > run) break;
      const int next = RunFromEdge(c.page, x, pos + vdir * gap, vdir);
      if (2 * next < run) break;
      k += std::max(1, LinesInRun(next, B));
      ink += next;
      pos += vdir * (gap + next);
    }
    // On a copy a beam and a staff line beside it thicken into one run as
    // tall as two lines: with the line at either end taken off it is one
    // (small print's beam is too thin to tell it by the line's rows).
    if (k == 2 && ink == run && c.H() > kSmallPrintHeight && LinesInRun(run - c.LineThickness(), B) == 1) {
      const int x = xStart + i * dir, edge = edges[static_cast<std::size_t>(i)];
      if (OnStaffLine(c, x, edge + vdir * (run - 1), -vdir) || OnStaffLine(c, x, edge, vdir)) ++withLine;
    }
    if (k >= 1 && k <= kMaxLines) {
      ++count[static_cast<std::size_t>(k)];
      sum[static_cast<std::size_t>(k)] += ink;
    }
  }
  edges.resize(static_cast<std::size_t>(n));
  if (gaps > n / 16) return false;
  // The count most columns agree on: a staff line or a neighbour's note
  // beside the beam changes only a few columns.
  int best = 0;
  for (int k = 1; k <= kMaxLines; ++k)
    if (count[static_cast<std::size_t>(k)] > 4 &&
        count[static_cast<std::size_t>(k)] > count[static_cast<std::size_t>(best)])
      best = k;
  if (best == 0) return false;
  lines = best;
  thickness = sum[static_cast<std::size_t>(best)] / count[static_cast<std::size_t>(best)] / best;
  if (best == 2 && 10 * withLine >= 9 * count[2]) {
    // Two lines only where a staff line joined the beam: one line, as thick
    // as the columns clear of the lines show it, else as the stave's beams.
    // (Counted as two, it would lower the stave's beam thickness, and every
    // later beam of one line would count two.)
    lines = 1;
    thickness = count[1] > 0 ? sum[1] / count[1] : B;
  }
  return true;
}

// Slope and second coefficient of the edge by windowed fits; trims the end
// back to the line. The columns kept.
int FitSlope(const StemPassContext& c, int xStart, int dir, const std::vector<int>& edges, double& slope,
             double& intercept) {
  const int n = static_cast<int>(edges.size());
  std::vector<int> xs(edges.size());
  for (int i = 0; i < n; ++i) xs[static_cast<std::size_t>(i)] = xStart + i * dir;
  if (n < kMinFitColumns) {
    if (!RecFitEdgeLine(xs, edges, slope, intercept)) slope = intercept = 0;
  } else {
    double first = 0, lo = 0, hi = 0, sumS = 0, sumI = 0;
    int accepted = 0, deviations = 0;
    for (int w = 0; w + kFitWindow <= n; w += kFitStep) {
      const std::vector<int> wx(xs.begin() + w, xs.begin() + w + kFitWindow);
      const std::vector<int> wy(edges.begin() + w, edges.begin() + w + kFitWindow);
      double s = 0, b = 0;
      if (!RecFitEdgeLine(wx, wy, s, b)) continue;
      if (accepted == 0 && w == 0) first = lo = hi = s;
      if (std::fabs(s - first) > kSlopeDeviation || std::fabs(s - lo) > kSlopeDeviation ||
          std::fabs(s - hi) > kSlopeDeviation) {
        if (++deviations == kMaxDeviations) break;
        continue;
      }
      deviations = 0;
      lo = std::min(lo, s);
      hi = std::max(hi, s);
      sumS += s;
      sumI += b;
      ++accepted;
    }
    if (accepted) {
      slope = sumS / accepted;
      intercept = sumI / accepted;
    } else if (!RecFitEdgeLine(xs, edges, slope, intercept)) {
      slope = intercept = 0;
    }
  }
  const int tol = (c.B() + 1) / 2;
  int keep = n;
  for (int t = 0; t < kMaxTrim && keep > 1; ++t) {
    const int i = keep - 1;
    const double fitted = slope * xs[static_cast<std::size_t>(i)] + intercept;
    if (std::fabs(fitted - edges[static_cast<std::size_t>(i)]) <= tol) break;
    --keep;
  }
  return keep;
}

bool Present(const StemEndRecord& r) { return r.present != 0; }

// The traced edge rows lie on one line: the columns where the edge runs
// along a staff line it crosses (at most the line's thickness off) left
// out, three quarters of them within a row and a half of the line fitted
// through them.
bool RunsStraight(int xStart, int dir, const std::vector<int>& edges, int lineThickness) {
  std::vector<int> xs(edges.size()), ys = edges;
  for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = xStart + static_cast<int>(i) * dir;
  double slope = 0, intercept = 0;
  for (int pass = 0; pass < 2; ++pass) {
    if (!RecFitEdgeLine(xs, ys, slope, intercept)) return false;
    const double tol = pass == 0 ? lineThickness + kStraightRows : kStraightRows;
    std::vector<int> keptX, keptY;
    for (std::size_t i = 0; i < xs.size(); ++i) {
      if (std::fabs(slope * xs[i] + intercept - ys[i]) > tol) continue;
      keptX.push_back(xs[i]);
      keptY.push_back(ys[i]);
    }
    if (4 * keptX.size() < 3 * edges.size()) return false;
    if (pass == 1) return true;
    xs = std::move(keptX);
    ys = std::move(keptY);
  }
  return false;
}

}  // namespace

bool RecFitEdgeLine(const std::vector<int>& xs, const std::vector<int>& ys, double& slope, double& intercept) {
  const std::size_t n = std::min(xs.size(), ys.size());
  if (n < 2) return false;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sx += xs[i];
    sy += ys[i];
    sxx += double(xs[i]) * xs[i];
    sxy += double(xs[i]) * ys[i];
  }
  const double d = n * sxx - sx * sx;
  if (std::fabs(d) < 1e-9) return false;
  slope = (n * sxy - sx * sy) / d;
  intercept = (sy - slope * sx) / n;
  return true;
}

std::vector<int> RecTraceBeamEdge(const StemPassContext& c, int xStart, int yFrom, int xEnd, int yTo, int reach) {
  const PageAnalysis& page = c.page;
  const int dir = Sign(xEnd - xStart), vdir = Sign(yTo - yFrom);
  const int H = c.H();
  int g = (c.B() + 1) / 2;
  g = std::max(g, std::max((H + 8) / 16, (3 * c.LineMass() + 5) / 10));
  const int drift = (H + 4) / 8;
  if (reach <= 0) reach = drift;
  const int lineThickness = c.LineThickness();
  std::vector<int> edges;
  int prev = yFrom;
  // A sign standing on the outer edge of a beam traced for half a space (a
  // tuplet's number) steps the edge out and thickens the beam's run: over
  // those columns, up to two spaces, the edge lies the beam's least
  // thickness so far out from its inner edge.
  int thick = 0, hidden = 0, seen = 0;
  const int maxHidden = 2 * c.Spacing(), minSeen = c.Spacing() / 2;
  // The window only gives the direction: a beam runs on beyond it, and the
  // drift limits end the trace.
  for (int x = xStart; x >= 0 && x < page.W(); x += dir) {
    int y = prev, edge = -1;
    bool lineCrossed = false, covered = false;
    for (int tries = 0, lines = 0; tries < 2 && y >= 0 && y < page.H(); ++tries) {
      int start = y, end = 0;
      if (RecFindColumnRun(page, x, start, end) == 0) {
        if (lines < kStaffLines && StaffLineAlone(c, x, start, end)) {
          // A beam that merges with a staff line further on leaves the line
          // alone beside it here: its edge lies beyond the line, which is
          // no gap to cross.
          ++lines;
          --tries;
          lineCrossed = true;
          y = vdir > 0 ? end : start - 1;
          continue;
        }
        edge = vdir > 0 ? start : end - 1;
        const int inner = vdir > 0 ? end - thick : start + thick - 1;
        if (seen >= minSeen && (prev - edge) * vdir > kLineStep && end - start > thick + kLineStep &&
            std::abs(inner - prev) <= drift && hidden < maxHidden) {
          edge = inner;
          covered = true;
        } else if (std::abs(edge - prev) <= drift) {
          thick = seen++ > 0 ? std::min(thick, end - start) : end - start;
        }
        break;
      }
      // Paper: cross a short gap towards the notes. The sliver between a
      // staff line and a beam just beyond it is part of the line's crossing.
      const int length = vdir > 0 ? end - y : y - start + 1;
      if (length >= g) break;
      if (std::exchange(lineCrossed, false)) --tries;
      y = vdir > 0 ? end : start - 1;
    }
    if (edge < 0 || std::abs(edge - yFrom) > reach || std::abs(edge - prev) > drift) break;
    // A beam whose end reaches down (or up) to a staff line's far edge
    // shows the line's edge over its first few columns, and where it leaves
    // the line the edge steps by more than a beam's slope can: those first
    // columns follow the beam's edge. (A beam lying along a line for longer
    // is traced along the line and fitted as it is. A speck on the line's
    // edge moves a column's edge by a row.)
    if (!edges.empty() && static_cast<int>(edges.size()) <= (c.B() + 1) / 2 && std::abs(edge - prev) >= kLineStep &&
        std::abs(edge - prev) <= lineThickness + 1 &&
        std::all_of(edges.begin(), edges.end(), [&](int e) { return std::abs(e - prev) <= 1; }) &&
        OnStaffLine(c, x - dir, prev, vdir))
      std::fill(edges.begin(), edges.end(), edge);
    edges.push_back(edge);
    prev = edge;
    hidden = covered ? hidden + 1 : 0;
  }
  // A trace ending under a touching sign ends where the edge was last seen.
  edges.resize(edges.size() - static_cast<std::size_t>(hidden));
  return edges;
}

int RecMeasureSegment(const StemPassContext& c, StemEndRecord& out, int xStart, int yFrom, int xEnd, int yTo) {
  out.Clear();
  out.x1 = xStart;
  out.y1 = yFrom;
  const int dir = Sign(xEnd - xStart), vdir = Sign(yTo - yFrom);
  const int H = c.H();
  std::vector<int> edges = RecTraceBeamEdge(c, xStart, yFrom, xEnd, yTo);
  if (static_cast<int>(edges.size()) < H / 3) {
    // A steep beam between two notes far apart leaves the stem's row
    // before it is long enough to tell from a flag: traced on further, it
    // is one when it runs straight, where a flag curves.
    std::vector<int> steep = RecTraceBeamEdge(c, xStart, yFrom, xEnd, yTo, (H + 1) / 2);
    if (static_cast<int>(steep.size()) >= H / 3 && RunsStraight(xStart, dir, steep, c.LineThickness()))
      edges = std::move(steep);
  }
  if (static_cast<int>(edges.size()) < H / 3 || edges.empty()) return 0;
  int lines = 0, thickness = 0;
  if (!CountLinesAlongEdge(c, xStart, dir, vdir, edges, lines, thickness)) return 0;
  double slope = 0, intercept = 0;
  const int n = FitSlope(c, xStart, dir, edges, slope, intercept);
  if (n < H / 3 || n < 1) return 0;
  if (n > H / 2) c.params.AddBeamWeighted(thickness, lines);
  out.lines = lines;
  out.slope = slope;
  out.intercept = intercept;
  out.x2 = xStart + (n - 1) * dir;
  const double fitted = slope * out.x2 + intercept;
  out.y2 = static_cast<int>(std::lround((fitted + edges[static_cast<std::size_t>(n - 1)]) / 2));
  out.thickness = vdir < 0 ? -thickness : thickness;
  out.present = 1;
  return 1;
}

int RecCombineSides(const StemEndRecord& right, const StemEndRecord& left, StemEndRecord& out) {
  out.Clear();
  if (!Present(right) && !Present(left)) return 0;
  if (Present(right) != Present(left)) {
    out = Present(right) ? right : left;
    return 1;
  }
  if (!RecSlopesAgree(right.slope, left.slope)) return 0;
  // Each side runs away from the stem; the bands lie on one side of the edge.
  if (right.x2 < right.x1 || left.x2 > left.x1 || (right.thickness < 0) != (left.thickness < 0)) return 0;
  StemEndRecord r = right;
  RecBlendSlope(r, left);
  out = r;
  out.x1 = right.x2;
  out.y1 = right.y2;
  out.x2 = left.x2;
  out.y2 = left.y2;
  out.thickness = (right.thickness + left.thickness + 1) / 2;
  out.lines = std::max(right.lines, left.lines);
  out.present = 1;
  return 1;
}

int RecFindStemGap(const PageAnalysis& page, int mode, int from, int to, int l, int r, int& start, int& end) {
  start = end = -1;
  if (std::abs(to - from) < 2) return 0;
  const int step = Sign(to - from);
  const int centre = (l + 1 + r) / 2;
  for (int pass = 0; pass < (mode == 0 ? 2 : 1); ++pass) {
    bool seenInk = false;
    int whiteFirst = -1, whiteCount = 0;
    for (int y = from; y != to + step; y += step) {
      int x = l, e = 0;
      const int paper = RecFindRowRun(page, x, e, y);
      const bool white = pass == 0 ? paper && x <= l && e >= r : (!paper && e <= centre) || (paper && e > centre);
      if (white) {
        if (whiteCount++ == 0) whiteFirst = y;
        continue;
      }
      if (whiteCount >= 2 && seenInk) {
        start = whiteFirst;
        end = y - step;
        return 1;
      }
      whiteCount = 0;
      seenInk = true;
    }
  }
  return 0;
}

namespace {

// A band as thick as the beam `r` measured from row y at a stem's upper end
// lies within two of its thicknesses above it, mostly ink over the beam's
// columns.
bool BeamLineAbove(const StemPassContext& c, const StemEndRecord& r, int cx, int y) {
  const int t = std::abs(r.thickness), x0 = std::min(r.x1, r.x2), x1 = std::max(r.x1, r.x2) + 1;
  if (t < 1 || x1 - x0 < 3) return false;
  for (int off = 1; off <= 2 * t; ++off)
    if (8 * BandInk(c.page, x0, x1, cx, y - off - t, r.slope, t) >= 5 * (x1 - x0) * t) return true;
  return false;
}

}  // namespace

int RecAnalyseStem(const StemPassContext& c, StemSlot& s) {
  const int W = c.page.W(), Himg = c.page.H();
  RecRect& b = s.box;
  const int L = 3 * (b.bottom - b.top) / 4;
  const int wf = c.FilledWidth();
  const int rightEnd = std::min(W, b.right + wf), leftEnd = std::max(b.left - wf, 0) - 1;
  auto measureEnd = [&](int e, int row, int far) {
    StemEndRecord rs, ls;
    RecMeasureSegment(c, rs, b.right, row, rightEnd, far);
    RecMeasureSegment(c, ls, b.left - 1, row, leftEnd, far);
    return RecCombineSides(rs, ls, s.ends[static_cast<std::size_t>(e)]);
  };
  // A sign touching a beam's outer edge over the stem's upper end (a
  // tuplet's number standing on it, its bracket's hook) carries the stroke
  // on past the beam: below half a space where the stroke is no wider than
  // the stem (not the gap between two beam lines), the beam is looked for
  // again at each row where it widens, within a third of the stem. A beam
  // line found there with another as thick just above it is an inner line
  // of the stem's own beams. The sign's rows above that narrow stroke are
  // fewer than half a space: a head there (a stem down through stave lines
  // to beams not found) is taller.
  auto widenedTop = [&](int from) {
    const int cx = (b.left + b.right) / 2, reach = (b.bottom - b.top) / 3, thin = b.right - b.left + 2;
    const int neckRows = (c.Spacing() + 1) / 2;
    int before = -1, thinRows = 0;
    bool neck = false;
    for (int y = from; y < from + reach; ++y) {
      int x = cx, stop = 0;
      const int width = c.page.FindRowRun(x, stop, y) == 0 ? stop - x : 0;
      if (neck && width > before + 1 && measureEnd(0, y, y + L) && !BeamLineAbove(c, s.ends[0], cx, y)) return y;
      before = width;
      thinRows = width <= thin ? thinRows + 1 : 0;
      neck = neck || (thinRows >= neckRows && y + 1 - thinRows - from < neckRows);
      if (!neck && y - from >= 2 * neckRows) break;
    }
    s.ends[0] = {};
    return -1;
  };
  s.ends = {};
  // Upper end, then the lower; each may first be cut at a short gap.
  const int top = std::max(b.top, 0);
  if (!measureEnd(0, top, top + L)) {
    int g0 = 0, g1 = 0;
    if (RecFindStemGap(c.page, 1, b.top, b.bottom, b.left, b.right, g0, g1) && g1 - b.top >= 4 &&
        g1 - b.top < (b.bottom - b.top) / 3 && measureEnd(0, g1, g1 + L))
      b.top = g1;
  }
  const int bottom = std::min(Himg, b.bottom);
  if (!measureEnd(1, bottom, bottom - L)) {
    int g0 = 0, g1 = 0;
    if (RecFindStemGap(c.page, 1, b.bottom, b.top, b.left, b.right, g0, g1) && b.bottom - g1 >= 4 &&
        b.bottom - g1 < (b.bottom - b.top) / 3 && measureEnd(1, g1, g1 - L))
      b.bottom = g1;
  }
  // A stem beamed at neither end may have its beam under a sign at the top
  // (where the lower end holds a beam, the upper one holds the head).
  if (!s.ends[0].present && !s.ends[1].present)
    if (const int y = widenedTop(top); y >= 0) b.top = y;
  int found = 0;
  for (StemEndRecord& r : s.ends) {
    if (!r.present) continue;
    found = 1;
    if (r.x1 > r.x2) {
      std::swap(r.x1, r.x2);
      std::swap(r.y1, r.y2);
    }
    if (r.thickness < 0) {
      r.y1 = std::max(0, r.y1 + r.thickness);
      r.y2 = std::max(0, r.y2 + r.thickness);
      r.thickness = -r.thickness;
    }
  }
  return found;
}

StemEndRecord& RecGetEnd(StemSlot& s, int e) {
  StemEndRecord& r = s.ends[static_cast<std::size_t>(e & 1)];
  if (!r.present) throw CLocExc(LocError::NotRecognizedBeam);
  return r;
}

int RecLineYAtX(int x, int px, int py, double slope) { return py + static_cast<int>((x - px) * slope + 0.5); }

int RecEndYAtX(const StemEndRecord& r, int x) { return RecLineYAtX(x, r.x1, r.y1, r.slope); }

void RecSetXRange(StemEndRecord& r, int xa, int xb) {
  const StemEndRecord old = r;
  if (xa != old.x1) r.y1 = RecEndYAtX(old, xa);
  if (xb != old.x2) r.y2 = RecEndYAtX(old, xb);
  r.x1 = xa;
  r.x2 = xb;
}

int RecUpdateSlope(StemEndRecord& r) {
  if (r.x2 != r.x1) r.slope = double(r.y2 - r.y1) / (r.x2 - r.x1);
  return r.x2 - r.x1;
}

void RecBlendSlope(StemEndRecord& r, const StemEndRecord& other) {
  const int mine = std::abs(r.x2 - r.x1), theirs = std::abs(other.x2 - other.x1);
  double w = 0;
  if (mine < 1) w = 0;
  else if (theirs <= 0) w = 1;
  else w = double(mine) / (theirs + mine);
  r.slope = (1 - w) * other.slope + w * r.slope;
  r.intercept = (1 - w) * other.intercept + w * r.intercept;
}

int RecPointLineDistance(int px, int py, int qx, int qy, double slope) {
  return std::abs(static_cast<int>((px - qx) * slope + 0.5) - py + qy);
}

bool RecSlopesAgree(double a, double b) { return std::fabs(a - b) < kSlopeAgreement; }

int RecIsBeamInProbe(const PageAnalysis& page, const RecRect& r) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w < 3 || h < 3) return 1;
  ProfileStats stats;
  std::vector<int> rows;
  page.RowProfile(r, stats, rows);  // outside the page: no ink counted
  long ink = 0;
  for (int i = 0; i < h && i < static_cast<int>(rows.size()); ++i) ink += rows[static_cast<std::size_t>(i)];
  return ink * 8 >= 5L * w * h ? 1 : 0;
}

int RecMergeSegment(const PageAnalysis& page, StemEndRecord& a, const StemEndRecord& b, int t) {
  const bool farApart = a.x1 > b.x2 + t || b.x1 > a.x2 + t;
  if (farApart && !BeamRunsOnBetween(page, a.x2 < b.x1 ? a : b, a.x2 < b.x1 ? b : a)) return 0;
  const int ta = std::abs(a.thickness), tb = std::abs(b.thickness);
  // The bands meet where the segments come nearest: compared over their
  // whole lengths, two parts of one sloping beam lie apart. Parts with a
  // gap between them are compared in its middle, each carried on along
  // its slope: their own ends lie a gap's drop apart.
  int x = std::min(std::max(a.x1, b.x1), std::min(a.x2, b.x2));
  if (a.x2 < b.x1 || b.x2 < a.x1) x = a.x2 < b.x1 ? (a.x2 + b.x1) / 2 : (b.x2 + a.x1) / 2;
  const int ya = RecEndYAtX(a, x), yb = RecEndYAtX(b, x);
  if (ya > yb + tb || yb > ya + ta) return 0;
  if (ta > 2 * tb || tb > 2 * ta) return 0;
  if (!RecSlopesAgree(a.slope, b.slope)) return 0;
  const int tol = (3 * ta) / 4 + 1;
  // A part less than half as long as the other has a poorly fitted slope
  // (its end may run along a staff line): only the longer part's line
  // decides, carried far it would miss the other's ends.
  const int la = a.x2 - a.x1, lb = b.x2 - b.x1;
  if ((2 * la >= lb && (RecPointLineDistance(b.x1, b.y1, a.x1, a.y1, a.slope) > tol ||
                        RecPointLineDistance(b.x2, b.y2, a.x1, a.y1, a.slope) > tol)) ||
      (2 * lb >= la && (RecPointLineDistance(a.x1, a.y1, b.x1, b.y1, b.slope) > tol ||
                        RecPointLineDistance(a.x2, a.y2, b.x1, b.y1, b.slope) > tol)))
    return 0;
  if (!farApart && (a.x2 < b.x1 || b.x2 < a.x1)) {
    // The gap between them must be beam too.
    const StemEndRecord& first = a.x2 < b.x1 ? a : b;
    const StemEndRecord& second = a.x2 < b.x1 ? b : a;
    int l = first.x2 - 1, r = second.x1 + 2;
    if (r - l < 4) r = l + 4;
    const int y = std::min(first.y2, second.y1);
    if (!RecIsBeamInProbe(page, RecRect{l, y, r, y + ta})) return 0;
  }
  RecBlendSlope(a, b);
  if (b.x1 < a.x1) {
    a.x1 = b.x1;
    a.y1 = b.y1;
  }
  if (b.x2 > a.x2) {
    a.x2 = b.x2;
    a.y2 = b.y2;
  }
  a.thickness = (a.thickness + b.thickness + 1) / 2;
  return 1;
}

void RecUpdateEndLineCount(StemSlot& s, int B, int e) {
  StemEndRecord& r = s.ends[static_cast<std::size_t>(e & 1)];
  if (!r.present || r.lines < 2) return;
  const int T = std::abs(r.thickness) * r.lines;
  const int before = r.lines;
  if (r.lines * B > T + B / 2) --r.lines;
  else if (r.lines * B < T - B / 2) ++r.lines;
  if (r.lines != before) r.thickness = (T + r.lines / 2) / r.lines;
}

}  // namespace qv::rec
