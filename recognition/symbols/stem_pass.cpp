#include "recognition/symbols/stem_pass.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "recognition/engine/beam_groups.h"

namespace qv::rec {

namespace {

constexpr int kMaxLines = 4;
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

int Sign(int v) { return v < 0 ? -1 : 1; }

// Ink of a band t rows high whose top follows the line (x0, y0, slope),
// over the columns [x0, x1).
int BandInk(const PageAnalysis& page, int x0, int x1, int cx, int y0, double slope, int t) {
  int ink = 0;
  for (int x = x0; x < x1; ++x) {
    const int y = RecLineYAtX(x, cx, y0, slope);
    ink += page.ColumnInk(x, y, y + t);
  }
  return ink;
}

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

// Line count and thickness of the band along the edge; false when too many
// columns show no band.
bool CountLinesAlongEdge(const StemPassContext& c, int xStart, int dir, int vdir, std::vector<int>& edges, int& lines,
                         int& thickness) {
  const int B = c.B();
  const int m = std::min((c.LineMass() + 3) / 5, 4);
  const int minRun = std::max((9 * m + 3) / 5, (2 * c.Spacing() + 3) / 5);
  std::array<int, kMaxLines + 1> count{}, sum{};
  int gaps = 0, inRow = 0;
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

// The ink run [start, end) of column x is a staff line and nothing else: no
// thicker than a line and lying on one of the stave's lines.
bool StaffLineAlone(const StemPassContext& c, int x, int start, int end) {
  if (!c.params.entry || c.params.entry->SampleCount < 1) return false;
  const int thickness = std::max(1, (c.LineMass() + 3) / 5);
  if (end - start > thickness + 1) return false;
  StaveSample lines;
  lines.x = x;
  RecStaveLinesAtX(lines, *c.params.entry);
  return RecStaffLineAt(lines, start, end, (c.LineMass() / 5 + 2) / 2) >= 0;
}

// The edge row of column x's run, running in direction vdir into the run,
// is the far edge of one of the stave's lines.
bool OnStaffLine(const StemPassContext& c, int x, int edge, int vdir) {
  if (!c.params.entry || c.params.entry->SampleCount < 1) return false;
  const int thickness = std::max(1, (c.LineMass() + 3) / 5);
  StaveSample lines;
  lines.x = x;
  RecStaveLinesAtX(lines, *c.params.entry);
  const int a = vdir > 0 ? edge : edge - thickness + 1;
  return RecStaffLineAt(lines, a, a + thickness, (c.LineMass() / 5 + 2) / 2) >= 0;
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

std::vector<int> RecTraceBeamEdge(const StemPassContext& c, int xStart, int yFrom, int xEnd, int yTo) {
  const PageAnalysis& page = c.page;
  const int dir = Sign(xEnd - xStart), vdir = Sign(yTo - yFrom);
  const int H = c.H();
  int g = (c.B() + 1) / 2;
  g = std::max(g, std::max((H + 8) / 16, (3 * c.LineMass() + 5) / 10));
  const int drift = (H + 4) / 8;
  const int lineThickness = std::max(1, (c.LineMass() + 3) / 5);
  std::vector<int> edges;
  int prev = yFrom;
  // The window only gives the direction: a beam runs on beyond it, and the
  // drift limits end the trace.
  for (int x = xStart; x >= 0 && x < page.W(); x += dir) {
    int y = prev, edge = -1;
    bool lineCrossed = false;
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
        break;
      }
      // Paper: cross a short gap towards the notes. The sliver between a
      // staff line and a beam just beyond it is part of the line's crossing.
      const int length = vdir > 0 ? end - y : y - start + 1;
      if (length >= g) break;
      if (std::exchange(lineCrossed, false)) --tries;
      y = vdir > 0 ? end : start - 1;
    }
    if (edge < 0 || std::abs(edge - yFrom) > drift || std::abs(edge - prev) > drift) break;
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
  }
  return edges;
}

int RecMeasureSegment(const StemPassContext& c, StemEndRecord& out, int xStart, int yFrom, int xEnd, int yTo) {
  out.Clear();
  out.x1 = xStart;
  out.y1 = yFrom;
  const int dir = Sign(xEnd - xStart), vdir = Sign(yTo - yFrom);
  const int H = c.H();
  std::vector<int> edges = RecTraceBeamEdge(c, xStart, yFrom, xEnd, yTo);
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

int RecAttachBeam(StemSlot& s, int yc, int x1, int x2, int a, double slope, int e) {
  BeamAttachment& at = s.beams[static_cast<std::size_t>(e & 1)];
  int yo = e ? yc + a : yc;
  const int end = e ? s.box.bottom : s.box.top;
  if (std::abs(end - yo) <= (2 * a + 2) / 3) yo = (end + yo) / 2;
  at.outer = yo;
  at.slope = slope;
  at.thickness = e ? -a : a;
  at.innerLeft = at.innerRight = e ? yo - a : yo + a;
  const int reach = (3 * a + 1) / 2;
  at.leftLines = x1 <= s.box.left - reach ? 1 : 0;
  at.rightLines = x2 >= s.box.right + reach ? 1 : 0;
  if (!at.leftLines && !at.rightLines) return 0;
  if (e) s.box.bottom = yc + a;
  else s.box.top = yc;
  return 1;
}

int RecFitsStem(const StemPassContext& c, const StemEndRecord& beam, const RecRect& r, int q, int& end) {
  if (r.left > beam.x2 + q || r.right < beam.x1 - q) return 0;
  const int H = c.H(), t = beam.thickness;
  const int cx = (r.left + r.right + 1) / 2;
  const int yb = RecEndYAtX(beam, cx);
  const int m = std::max((H + 10) / 20, 4);
  // A stem beyond the measured segment: the beam has to run on up to it.
  RecRect probe{};
  bool probed = false;
  if (r.left > beam.x2 + m) {
    probe = RecRect{beam.x2 + 1, std::min(beam.y2, yb), r.left, std::max(beam.y2, yb) + t};
    probed = true;
  } else if (r.right < beam.x1 - m) {
    probe = RecRect{r.right + 1, std::min(beam.y1, yb), beam.x1, std::max(beam.y1, yb) + t};
    probed = true;
  }
  if (probed) {
    if (probe.top > probe.bottom) std::swap(probe.top, probe.bottom);
    if (!RecIsBeamInProbe(c.page, c.page.Clip(probe))) return 0;
  }
  const int h = (t + 1) / 2;
  int v = r.bottom - r.top < H ? 2 * h : h;
  if (r.top >= yb - h && r.top <= yb + t + v) {
    end = 0;
  } else if (r.bottom >= yb - v && r.bottom <= yb + t + h) {
    end = 1;
  } else if (r.top < yb && r.bottom > yb + t) {
    end = (yb + t / 2) - r.top >= r.bottom - (yb + t / 2) ? 1 : 0;
  } else {
    // The stem ends short of the band: the gap between them may hold no
    // more white rows than the slack.
    if (r.top > yb + H || r.bottom < yb - H) return 0;
    end = yb < r.top ? 0 : 1;
    const RecRect gapRect = end == 0 ? RecRect{r.left, yb, r.right, r.top} : RecRect{r.left, r.bottom, r.right, yb};
    v = std::max(v, (gapRect.bottom - gapRect.top + 2) / 3);
    ProfileStats stats;
    std::vector<int> rows;
    const RecRect clipped = c.page.Clip(gapRect);
    c.page.RowProfile(clipped, stats, rows);
    int white = 0;
    for (int i = 0; i < clipped.bottom - clipped.top && i < static_cast<int>(rows.size()); ++i)
      if (rows[static_cast<std::size_t>(i)] == 0) ++white;
    if (white > v) return 0;
  }
  return 1;
}

void RecClearBeamAttachment(StemSlot& s, int e) {
  BeamAttachment& at = s.beams[static_cast<std::size_t>(e & 1)];
  at.leftLines = at.rightLines = 0;
}

int RecGetBeamAttachment(const StemSlot& s, int e, int side, int& x, int& yTop, int& yBottom) {
  const BeamAttachment& at = s.beams[static_cast<std::size_t>(e & 1)];
  if ((side ? at.rightLines : at.leftLines) <= 0) return 0;
  x = side ? s.box.right : s.box.left;
  const int inner = side ? at.innerRight : at.innerLeft;
  yTop = std::min(at.outer, inner);
  yBottom = std::max(at.outer, inner);
  return 1;
}

namespace {

// A beam line t thick over the columns [x0, x1) whose top lies within
// reach of y along the slope; its top, or -1.
int ProbeBeamLine(const PageAnalysis& page, int x0, int x1, int cx, int y, double slope, int t, int reach) {
  const int w = x1 - x0;
  if (w < 3 || t < 2) return -1;
  int best = -1, bestInk = 0;
  for (int dy = -reach; dy <= reach; ++dy) {
    const int ink = BandInk(page, x0, x1, cx, y + dy, slope, t);
    if (ink > bestInk) {
      bestInk = ink;
      best = y + dy;
    }
  }
  return best >= 0 && 8 * bestInk >= 5 * w * t ? best : -1;
}

// A beam line followed column by column from the stem outwards (step +1 or
// -1 from x0) along the slope: each column's ink run at the line's middle
// must be at least minRun high, and the band may bend off the slope by
// less than a line from one column to the next. Its top at the stem when
// it runs for at least minColumns columns, else -1.
int FollowBeamLine(const PageAnalysis& page, int x0, int step, int y, double slope, int t, int minRun, int minColumns) {
  if (minColumns < 1 || minRun < 1) return -1;
  const int reach = std::max(1, (3 * t) / 5);
  int offset = 0, columns = 0, first = -1;
  for (int x = x0; x >= 0 && x < page.W() && columns < minColumns; x += step) {
    const int line = RecLineYAtX(x, x0, y, slope), expect = line + offset;
    // The first run long enough whose top lies within reach; a run much
    // taller than a line joins something else, and its top tells nothing
    // of the line's.
    int top = -1;
    for (int from = std::max(0, expect - reach); from <= expect + reach;) {
      int start = from, end = 0;
      const int paper = page.FindColumnRun(x, start, end);
      if (end <= from) break;
      if (!paper && end - start >= minRun) {
        if (std::abs(start - expect) <= reach) top = start;
        else if (end - start > t + reach) top = expect;
        if (top >= 0) break;
      }
      from = end;
    }
    if (top < 0) break;
    offset = top - line;
    if (first < 0) first = top;
    ++columns;
  }
  return columns >= minColumns ? first : -1;
}

// Some row between the rows a and b (either order) is mostly paper: two
// lines apart, not one thick blob (a staff line between them is one row
// or three).
bool PaperBetween(const StemPassContext& c, int x0, int x1, int cx, int a, int b, double slope) {
  const int lo = std::min(a, b), hi = std::max(a, b);
  for (int y = lo; y < hi; ++y)
    if (2 * BandInk(c.page, x0, x1, cx, y, slope, 1) < x1 - x0) return true;
  // A staff line can fill the gap between two lines (a beamlet resting on
  // it above the beam): the gap is that line and no thicker.
  return hi > lo && StaffLineAlone(c, cx, lo, hi);
}

// The outer edge where the beam's ink meets the stem: within an eighth of
// the stave from the stem's end towards the notes, the first row whose
// run at the stem's centre covers the stem from edge to edge (a ragged or
// pointed stem end is passed over).
void RefineOuterEdge(const StemPassContext& c, StemSlot& s, int e) {
  BeamAttachment& at = s.beams[static_cast<std::size_t>(e & 1)];
  const int cx = (s.box.left + s.box.right) / 2;
  const int dir = e ? -1 : 1;
  const int end = e ? s.box.bottom - 1 : s.box.top;
  const int rows = (c.H() + 4) / 8;
  for (int k = 0; k < rows; ++k) {
    const int y = end + dir * k;
    int x = cx, stop = 0;
    if (c.page.FindRowRun(x, stop, y) == 0 && x <= s.box.left && stop >= s.box.right) {
      at.outer = e ? y + 1 : y;
      return;
    }
  }
}

}  // namespace

int RecCountBeamLines(const StemPassContext& c, StemSlot& s, int e) {
  BeamAttachment& at = s.beams[static_cast<std::size_t>(e & 1)];
  if (at.leftLines <= 0 && at.rightLines <= 0) return 0;
  // The attachment holds the outer line only; the lines towards the notes
  // are counted here, once.
  if (at.leftLines > 1 || at.rightLines > 1) {
    if (at.leftLines > 0) at.leftLines = 1;
    if (at.rightLines > 0) at.rightLines = 1;
  }
  const int t = std::max(2, std::abs(at.thickness));
  const int sp = c.Spacing();
  const int window = std::min(sp, (c.H() + 3) / 6) + 2;
  const int cx = (s.box.left + s.box.right) / 2;
  const int dir = e ? -1 : 1;  // from the beam towards the notes
  const int otherEnd = e ? s.box.top : s.box.bottom;
  RefineOuterEdge(c, s, e);
  // A line the probe misses (broken by a head or a sign beside the stem)
  // may still run on as a band of its own along the slope.
  const int followColumns = (3 * c.FilledWidth() + 1) / 2;
  const int followRun = (3 * t + 2) / 4;
  int found = 0;
  for (int side = 0; side < 2; ++side) {
    int& lines = side ? at.rightLines : at.leftLines;
    if (lines <= 0) continue;
    int& inner = side ? at.innerRight : at.innerLeft;
    const int x0 = side ? s.box.right : std::max(0, s.box.left - window);
    const int x1 = side ? s.box.right + window : s.box.left;
    int count = lines;
    while (count < kMaxLines) {
      // The next line looked for one thickness beyond the inner edge; its
      // gap of about half a line lies within the probe's reach.
      const int near = inner + dir * t;
      const int top = e ? near - t : near;
      if (dir * (otherEnd - (e ? top : top + t)) <= sp) break;
      int y = ProbeBeamLine(c.page, x0, x1, cx, top, at.slope, t, (3 * t) / 5);
      if (y < 0) {
        const int edge = side ? s.box.right : s.box.left - 1;
        y = FollowBeamLine(c.page, edge, side ? 1 : -1, RecLineYAtX(edge, cx, top, at.slope), at.slope, t, followRun,
                           followColumns);
        if (y >= 0) y = RecLineYAtX(cx, edge, y, at.slope);
        if (std::abs(y - top) > (3 * t) / 5) y = -1;
      }
      if (y < 0 || !PaperBetween(c, x0, x1, cx, inner, e ? y + t : y, at.slope)) break;
      ++count;
      inner = e ? y : y + t;
    }
    found = std::max(found, count - lines);
    lines = count;
  }
  return found;
}

int RecExtendBeamLines(const StemPassContext& c, StemSlot& s, int e) {
  BeamAttachment& at = s.beams[static_cast<std::size_t>(e & 1)];
  if (at.leftLines <= 0 && at.rightLines <= 0) return 0;
  const int t = std::max(2, std::abs(at.thickness));
  const int m = std::min(c.Spacing(), (c.H() + 5) / 6) + 2;
  const int cx = (s.box.left + s.box.right) / 2;
  const int x0 = std::max(s.box.left - m, 0), x1 = std::min(s.box.right + m, c.page.W() - 1);
  const int dir = e ? 1 : -1;  // away from the notes
  // The regular pitch of the lines already counted towards the notes.
  const int have = std::max(at.leftLines, at.rightLines);
  const int span = std::abs((at.leftLines >= at.rightLines ? at.innerLeft : at.innerRight) - at.outer);
  int added = 0, pitch = have > 1 ? (span - t) / (have - 1) : 0;
  while (at.leftLines < kMaxLines && at.rightLines < kMaxLines) {
    // The next line's outer edge: one line and its gap beyond the current one.
    const int expect = at.outer + dir * (pitch > 0 ? pitch : (3 * t + 1) / 2);
    const int top = e ? expect - t : expect;
    const int yl = ProbeBeamLine(c.page, x0, cx, cx, top, at.slope, t, (3 * t) / 5);
    const int yr = ProbeBeamLine(c.page, cx, x1 + 1, cx, top, at.slope, t, (3 * t) / 5);
    const int y = yl >= 0 ? yl : yr;
    if (y < 0) break;
    const int outer = e ? y + t : y;
    if (!PaperBetween(c, x0, x1, cx, at.outer, outer, at.slope)) break;
    const int step = std::abs(outer - at.outer);
    if (std::max(at.leftLines, at.rightLines) > 1 && pitch > 0 && std::abs(step - pitch) > (3 * t + 2) / 4) break;
    pitch = step;
    if (at.leftLines > 0) ++at.leftLines;
    if (at.rightLines > 0) ++at.rightLines;
    at.outer = outer;
    ++added;
  }
  return added;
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

namespace qv::rec {

namespace {

// The band of all lines of a segment: each line and the gap after it about
// half a line thick.
int SegmentBand(const StemEndRecord& end) { return end.thickness * (3 * end.lines - 1) / 2; }

// The segment's outer line as the beam at stem s's end e (its edge is the
// top of that line); the lines towards the notes are counted by the note
// pass, those beyond the end by the cross-stave alignment.
int AttachSegment(StemSlot& s, const StemEndRecord& end, int e, int B) {
  const int a = (end.thickness + 1 + 2 * B) / 3;
  const int y = RecEndYAtX(end, (s.box.left + s.box.right) / 2);
  return RecAttachBeam(s, y, end.x1, end.x2, a, end.slope, e);
}

bool UsableSegment(const StemEndRecord& end) {
  return end.present && end.lines >= 1 && end.lines <= kMaxLines && end.thickness > 0;
}

}  // namespace

int RecGroupCrossStaveBeams(const StemPassContext& upperPass, StaveRecord& upper, const StemPassContext& lowerPass,
                            StaveRecord& lower) {
  int beamed = 0;
  // Stave `from`'s stem ends e, not beamed within their stave, against the
  // other stave's chords, which meet a beam between the staves at their
  // other end: the upper stave's lower ends, the lower stave's upper ends.
  const auto pass = [&](const StemPassContext& c, StaveRecord& from, int e, const StaveRecord& to) {
    const int n = std::min(static_cast<int>(from.stemCount), kStemSlots);
    const int m = std::min(static_cast<int>(to.stemCount), kStemSlots);
    for (int i = 0; i < n; ++i) {
      StemSlot& s = from.stems[static_cast<std::size_t>(i)];
      BeamAttachment& had = s.beams[static_cast<std::size_t>(e)];
      if (!UsableSegment(s.ends[static_cast<std::size_t>(e)])) continue;
      bool grewAny = false;
      // A steep beam leaves each stem's rows within a few columns: the
      // parts the other stave's stems measured at their other end, on its
      // line, make it reach them.
      StemEndRecord end = s.ends[static_cast<std::size_t>(e)];
      const int t = c.H() / 6;
      for (bool grew = true; grew;) {
        grew = false;
        for (int j = 0; j < m; ++j) {
          const StemEndRecord& part = to.stems[static_cast<std::size_t>(j)].ends[static_cast<std::size_t>(1 - e)];
          // Only parts within reach of it, which the merge takes on their
          // lines alone.
          if (!UsableSegment(part) || part.x2 < end.x1 - t || part.x1 > end.x2 + t ||
              (part.x1 >= end.x1 && part.x2 <= end.x2))
            continue;
          if (RecMergeSegment(c.page, end, part, t)) grew = grewAny = true;
        }
      }
      // Beamed both ways within its stave, its segment may still stop short
      // of the other stave's stem beside it (a steep beam on a turned
      // page): it takes the merged one only where that runs on.
      const bool beamedBothWays = had.leftLines > 0 && had.rightLines > 0;
      if (beamedBothWays && !grewAny) continue;
      const int tol = std::max(end.thickness, c.B());
      const int band = SegmentBand(end);
      // A segment ends where the other stave's stem crosses its edge: that
      // stem lies just beyond it, as far as beamed stems of one stave may.
      const int q = c.H() / 4;
      const int cx = (s.box.left + s.box.right) / 2;
      std::array<bool, 2> reaches{};  // a stem of the other stave meets it on the left, on the right
      for (int j = 0; j < m; ++j) {
        const StemSlot& other = to.stems[static_cast<std::size_t>(j)];
        if (other.heads.count <= 0) continue;
        const RecRect& o = other.box;
        const int ox = (o.left + o.right) / 2;
        if (ox < end.x1 - q || ox > end.x2 + q) continue;
        // The band's rows at the other stem: from the outer line's top down
        // (upper end) or up from its bottom (lower end).
        const int y = RecEndYAtX(end, ox);
        const int top = e ? y + end.thickness - band : y, bottom = top + band;
        const int oy = e ? o.top : o.bottom;
        if (oy >= top - tol && oy <= bottom + tol) reaches[ox < cx ? 0u : 1u] = true;
      }
      if (had.leftLines <= 0 && had.rightLines <= 0) {
        if ((!reaches[0] && !reaches[1]) || !AttachSegment(s, end, e, c.B())) continue;
        RecCountBeamLines(c, s, e);                 // the note pass ran before this beam was known
        s.ends[static_cast<std::size_t>(e)] = end;  // the beam as far as it was followed
        ++beamed;
        continue;
      }
      // Beamed within its stave, where the beam was cut to the columns of
      // that stave's stems: a side its segment runs on to a stem of the
      // other stave beams too, with the lines counted on the other side.
      const int reach = (3 * std::abs(had.thickness) + 1) / 2;
      if (beamedBothWays) {
        // Its segment grew on to the other stave.
      } else if (had.leftLines <= 0 && reaches[0] && end.x1 <= s.box.left - reach) {
        had.leftLines = had.rightLines;
        had.innerLeft = had.innerRight;
      } else if (had.rightLines <= 0 && reaches[1] && end.x2 >= s.box.right + reach) {
        had.rightLines = had.leftLines;
        had.innerRight = had.innerLeft;
      } else {
        continue;
      }
      s.ends[static_cast<std::size_t>(e)] = end;
      ++beamed;
    }
  };
  pass(upperPass, upper, 1, lower);
  pass(lowerPass, lower, 0, upper);
  return beamed;
}

int RecIsInnerBeam(const StemEndRecord& a, const StemEndRecord& b, std::span<const RecRect> aStems, int w) {
  if (b.x1 < a.x1 || b.x2 > a.x2) return 0;
  const int reach = std::abs(a.thickness) + std::abs(b.thickness);
  if (std::min(a.y1, a.y2) > std::max(b.y1, b.y2) + reach || std::min(b.y1, b.y2) > std::max(a.y1, a.y2) + reach)
    return 0;
  if (RecPointLineDistance(b.x1, b.y1, a.x1, a.y1, a.slope) > reach ||
      RecPointLineDistance(b.x2, b.y2, a.x1, a.y1, a.slope) > reach)
    return 0;
  return std::any_of(aStems.begin(), aStems.end(),
                     [&](const RecRect& r) { return r.left < b.x2 + w && r.right > b.x1 - w; })
             ? 1
             : 0;
}

int RecGroupBeams(const StemPassContext& c, StaveRecord& r) {
  const int n = std::min(static_cast<int>(r.stemCount), kStemSlots);
  const int q = c.H() / 4;
  const int beside = (c.H() + 2) / 4;  // how near a part one of the beam's stems stands
  int beamed = 0;
  // The stems a beam holds, kept over the stems and ends so that each
  // beam reuses the storage.
  std::vector<int> direct, fitted, met;
  std::vector<RecRect> directBoxes;  // the boxes of `direct`
  const auto attach = [&c](StemSlot& s, const StemEndRecord& end, int e) { return AttachSegment(s, end, e, c.B()); };
  for (int i = 0; i < n; ++i) {
    StemSlot& s = r.stems[static_cast<std::size_t>(i)];
    for (int e = 0; e < 2; ++e) {
      // The line count the edge gave, against the stave's beam thickness.
      RecUpdateEndLineCount(s, c.B(), e);
      if (!UsableSegment(s.ends[static_cast<std::size_t>(e)])) continue;
      StemEndRecord end = RecGetEnd(s, e);
      // A sloping beam leaves its stem's row within a few columns, so each
      // stem measures only its own part of it: the parts of the stems
      // beside it that lie on its line make the beam.
      for (bool grew = true; grew;) {
        grew = false;
        for (int j = 0; j < n; ++j) {
          const StemEndRecord& part = r.stems[static_cast<std::size_t>(j)].ends[static_cast<std::size_t>(e)];
          if (j == i || !part.present || part.thickness <= 0 || (part.x1 >= end.x1 && part.x2 <= end.x2)) continue;
          if (RecMergeSegment(c.page, end, part, c.H() / 6)) grew = true;
        }
      }
      const int tol = std::max(end.thickness, c.B());
      const int band = SegmentBand(end);
      // The stems the beam holds: those that brought a segment of their own
      // (direct), those joining it by where they meet its band (fitted) and
      // those whose end meets it but do not join.
      direct.assign(1, i);
      fitted.clear();
      met.clear();
      directBoxes.assign(1, s.box);
      for (int j = 0; j < n; ++j) {
        if (j == i) continue;
        const StemSlot& other = r.stems[static_cast<std::size_t>(j)];
        const RecRect& o = other.box;
        const int ox = (o.left + o.right) / 2;
        const StemEndRecord& part = other.ends[static_cast<std::size_t>(e)];
        bool meets = false;
        if (ox >= end.x1 - tol && ox <= end.x2 + tol) {
          const int y = RecEndYAtX(end, ox), oy = e ? o.bottom : o.top;
          meets = oy >= y - tol && oy <= y + band + tol;
        }
        if (part.present) {
          // A segment lying on the beam's line within its columns is part
          // of it, though its stem's end was measured short of the band.
          // Most parts lie outside the columns: that is looked at first.
          const bool within = part.x1 >= end.x1 && part.x2 <= end.x2;
          if (meets || (within && part.thickness > 0 && RecIsInnerBeam(end, part, directBoxes, beside))) {
            direct.push_back(j);
            directBoxes.push_back(o);
          }
          continue;
        }
        // A stem that brought no segment of its own at this end (a staff
        // line or a sign beside its end hid the beam) joins by where it
        // meets the beam's band.
        int fitEnd = -1;
        if (RecFitsStem(c, end, o, q, fitEnd) && fitEnd == e) fitted.push_back(j);
        else if (meets) met.push_back(j);
      }
      if (direct.size() + fitted.size() + met.size() < 2) continue;
      // The beam runs from its first stem to its last, whichever parts of it
      // were measured: it reaches at least the middle of each outer stem (a
      // stem inside it has lines on both sides), and a part beyond its outer
      // edge is another beam's or a flag's.
      int first = end.x2, last = end.x1, left = end.x2, right = end.x1;
      for (const std::vector<int>* list : {&direct, &fitted, &met})
        for (const int j : *list) {
          const RecRect& b = r.stems[static_cast<std::size_t>(j)].box;
          first = std::min(first, (b.left + b.right) / 2);
          last = std::max(last, (b.left + b.right) / 2);
          left = std::min(left, b.left);
          right = std::max(right, b.right);
        }
      // A beam running on far past them reaches the stems of the other
      // stave of its system: that part stays.
      const int runOn = c.H() / 2;
      int lo = end.x1, hi = end.x2;
      if (first < lo) lo = first;
      else if (left > lo && left - lo <= runOn) lo = left;
      if (last > hi) hi = last;
      else if (right < hi && hi - right <= runOn) hi = right;
      if (lo != end.x1 || hi != end.x2) {
        const bool longer = hi - lo > end.x2 - end.x1;
        RecSetXRange(end, lo, hi);
        // Its ends' rows are whole pixels: the slope is read again only
        // over a longer span, where that rounding weighs less.
        if (longer) RecUpdateSlope(end);
      }
      // Too short for a beam between stems: a flag, a slur's end or a
      // tie beside a chord. A beam that stems joined only by meeting it
      // has to be longer; a stem that fits its band (its own part hidden
      // by a staff line) holds it as one bringing a segment does.
      const int shortest = direct.size() + fitted.size() >= 2 ? (c.H() + 2) / 3 : (c.H() + 1) / 2;
      if (end.x2 - end.x1 <= shortest) continue;
      for (const int j : fitted) {
        StemSlot& other = r.stems[static_cast<std::size_t>(j)];
        BeamAttachment& now = other.beams[static_cast<std::size_t>(e)];
        const BeamAttachment before = now;
        if (!attach(other, end, e)) {
          // What an earlier segment attached stays; else the stem has none.
          if (before.leftLines > 0 || before.rightLines > 0) now = before;
          else RecClearBeamAttachment(other, e);
          continue;
        }
        // It has no segment to count its lines: the beam's count holds on
        // each side the beam leaves it, and segments of both neighbours may
        // reach it, each from its side.
        now.leftLines = std::max(now.leftLines > 0 ? end.lines : 0, before.leftLines);
        now.rightLines = std::max(now.rightLines > 0 ? end.lines : 0, before.rightLines);
        if (before.leftLines <= 0 && before.rightLines <= 0) ++beamed;
      }
      if (attach(s, end, e)) ++beamed;
    }
  }
  return beamed;
}

}  // namespace qv::rec
