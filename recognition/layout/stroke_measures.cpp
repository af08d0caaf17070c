/*
 * Measures strokes and profiles for the layout finders. Run lengths come straight from a row's run
 * record, while tracing asks the page for runs, picks the longest in a rectangle, may jump one gap
 * at each end and then follows both ends over neighbouring lines. One tracer serves both
 * directions through Axis. The histogram functions work as a pair: the caller stores the length
 * and the peak in the histogram between RecProfileHistogram and RecHistogramLevel. The fits and
 * the membership ratio stand alone and keep no state.
 */
#include "recognition/layout/stroke_measures.h"

#include <algorithm>
#include <cmath>

namespace qv::rec {

namespace {

// View of a run record as start and end pairs. Ends are exclusive, and the binary search in After
// needs them in increasing order.
struct Pairs {
  RunRecord r;
  int Count() const { return (r[kRunLength] - kRunPairs) / 2; }
  int Start(int i) const { return r[kRunPairs + 2 * i]; }
  int End(int i) const { return r[kRunPairs + 1 + 2 * i]; }
  int Len(int i) const { return End(i) - Start(i); }
  // First pair whose end lies after x, Count() when none.
  int After(int x) const {
    int lo = 0, hi = Count();
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (End(mid) > x) hi = mid;
      else lo = mid + 1;
    }
    return lo;
  }
};

}  // namespace

// When the result is 0, end holds the start of the row's first run, not a position near x.
int RecRunLengthAt(RunRecord row, int x, int& end, int width) {
  const Pairs p{row};
  end = p.Start(0);
  if (x < p.Start(0) || x >= width) return 0;
  const int i = p.After(x);
  if (i == p.Count() || x < p.Start(i)) return 0;
  end = std::min(p.End(i), width);
  return std::max(end - p.Start(i), 0);
}

int RecBridgedRunLengthAt(RunRecord row, int x, int& end, int width, int dpi) {
  // At 300 dpi these are 37, 18 and 9 pixels.
  const int s8 = dpi >> 3, s16 = s8 >> 1, s32 = s8 >> 2;
  const Pairs p{row};
  end = p.Start(0);
  if (x < p.Start(0) || x >= width) return 0;
  const int i = p.After(x);
  if (i == p.Count()) return 0;
  if (x >= p.Start(i)) {
    const int len = p.Len(i);
    end = std::min(p.End(i), width);
    // A run this long stands for itself; only shorter pieces are joined with their neighbours.
    if (len > s8) return end - p.Start(i);
    int first = i, last = i, ink = len, gaps = 0;
    if (i >= 1) {
      const int g1 = p.Start(i) - p.End(i - 1), p1 = p.Len(i - 1);
      // A gap must be short in itself and less than twice as long as the run on either side. At
      // 300 dpi a run of 10, a gap of 6 and a run of 12 to its left join to a length of 28.
      if (g1 < s16 && g1 < 2 * len && g1 < 2 * p1) {
        first = i - 1;
        ink += p1;
        gaps += g1;
        if (i >= 2) {
          const int g2 = p.Start(i - 1) - p.End(i - 2);
          if (p1 >= s16 && 2 * p1 > g1 && g2 < s16 && 2 * p1 > g2) {
            first = i - 2;
            ink += p.Len(i - 2);
            gaps += g2;
          }
        }
      }
    }
    if (i + 1 < p.Count()) {
      const int g1 = p.Start(i + 1) - p.End(i), q1 = p.Len(i + 1);
      // To the right the first gap must be below s32, half the limit used on the left.
      if (g1 < s32 && g1 < 2 * len && g1 < 2 * q1) {
        last = i + 1;
        ink += q1;
        gaps += g1;
        if (i + 2 < p.Count()) {
          const int g2 = p.Start(i + 2) - p.End(i + 1), q2 = p.Len(i + 2);
          if (q2 >= s16 && 2 * q1 > g2 && g2 < s16 && 2 * q2 > g2) {
            last = i + 2;
            ink += q2;
            gaps += g2;
          }
        }
      }
    }
    // Joining is dropped when paper makes up half or more of the whole: three runs of 3 with two
    // gaps of 5 have ink 9 and gaps 10, so the plain length 3 is returned and end stays at the
    // run's own end.
    if (gaps >= ink) return len;
    end = std::min(p.End(last), width);
    return end - p.Start(first);
  }
  // x in the gap before run i.
  const int gap = p.Start(i) - p.End(i - 1);
  const int before = p.Len(i - 1), after = p.Len(i);
  // end is moved to the run after the gap even when the gap is too wide and the result is 0.
  end = std::min(p.End(i), width);
  if (gap < (dpi >> 5) && 2 * gap <= before && 2 * gap <= after && before + after >= 3 * gap)
    return end - p.Start(i - 1);
  return 0;
}

namespace {

// Tracing along rows (horizontal) or along columns (vertical): `along` is the
// stroke's direction, `across` the neighbouring lines.
struct Axis {
  const PageAnalysis& page;
  bool vertical;
  // Run along line `line` holding position `pos`; 0 ink.
  int Find(int line, int& pos, int& end) const {
    return vertical ? page.FindColumnRun(line, pos, end) : page.FindRowRun(pos, end, line);
  }
};

// Half-open range along the stroke on one line; found stays false when no ink was met.
struct Best {
  int start = 0, end = 0, line = 0;
  bool found = false;
};

// Walks every line of the rectangle run by run. Equal lengths keep the earlier line, because only
// a longer run replaces the best.
Best LongestRun(const Axis& ax, int lineFrom, int lineTo, int posFrom, int posTo, bool vertical) {
  Best best;
  for (int line = lineFrom; line < lineTo; ++line) {
    int pos = posFrom;
    while (pos < posTo) {
      int s = pos, e = 0;
      const int bg = ax.Find(line, s, e);
      // A run that does not advance would repeat for ever, so the line is given up.
      if (e <= pos) break;
      if (!bg) {
        int len = e - s;
        int effEnd = e;
        if (vertical) {
          // A run leaving the rectangle below counts half of its overhang, and
          // a run reaching far over both edges is something else.
          if (s >= posFrom && e > posTo) effEnd = posTo + (e - posTo) / 2;
          const int over = std::max(0, posFrom - s) + std::max(0, e - posTo);
          const int inside = std::min(e, posTo) - std::max(s, posFrom);
          // For the same range a run from 20 to 260 has 140 outside and 100 inside, so its length
          // becomes 0; one from 50 to 240 has 90 outside and keeps its full length.
          if (s < posFrom && e > posTo && over > inside) effEnd = s;  // disqualified
          len = effEnd - s;
        }
        if (len > best.end - best.start) best = {s, s + len, line, true};
      }
      pos = e;
    }
  }
  return best;
}

// Follows one end outwards (dir -1 towards lower positions, +1 higher).
void FollowEnd(const Axis& ax, int& pos, int& line, int dir, int k2, int limitLines) {
  for (int guard = 0; guard < 4 * limitLines + 64; ++guard) {
    int bestLen = 0, bestPos = pos, bestLine = line, bestD = 0;
    for (int side = -1; side <= 1; side += 2) {
      int len1 = 0, st1 = 0, len2 = 0, st2 = 0;
      for (int d = 1; d <= 2; ++d) {
        // Ends are exclusive, so the last ink pixel of the higher end is pos - 1, while the lower
        // end is ink itself.
        int s = dir < 0 ? pos : pos - 1, e = 0;
        if (ax.Find(line + side * d, s, e)) continue;
        const int reach = dir < 0 ? s : e;
        (d == 1 ? len1 : len2) = e - s;
        (d == 1 ? st1 : st2) = reach;
      }
      int len = len1, st = st1, d = 1;
      // The line two away is used only if the adjacent one has ink too and it reaches more than k2
      // further out. Without ink on the adjacent line this side is skipped, so the trace does not
      // leap over paper.
      if (len1 > 0 && len2 > 0 && (dir < 0 ? st1 - st2 : st2 - st1) > k2) {
        len = len2;
        st = st2;
        d = 2;
      } else if (len1 == 0) {
        continue;
      }
      // Of the two sides the longer run wins, not the one that reaches further.
      if (len > bestLen) {
        bestLen = len;
        bestPos = st;
        bestLine = line + side * d;
        bestD = d;
      }
    }
    if (bestD == 0) return;
    // A step of two lines needs a run twice as long. With k2 15 a one-line step needs a run over
    // 15 that gains more than 3 pixels, a two-line step one over 30 that gains more than 7. Each
    // step moves the end outwards, and the guard caps their number.
    const int need = k2 << (bestD - 1);
    const int beyond = dir < 0 ? pos - bestPos : bestPos - pos;
    if (beyond <= 0 || bestLen <= need || beyond <= need / 4) return;
    pos = bestPos;
    line = bestLine;
  }
}

void Trace(const Axis& ax, const RecRect& r, int maxGap, RecPoint& a, RecPoint& b) {
  const PageAnalysis& page = ax.page;
  const int k2 = page.S() - page.S() / 4;
  const Best best = ax.vertical ? LongestRun(ax, r.left, r.right, r.top, r.bottom, true)
                                : LongestRun(ax, r.top, r.bottom, r.left, r.right, false);
  int p0 = best.start, p1 = best.end, l0 = best.line, l1 = best.line;
  if (!best.found) {
    // With no ink both points are the rectangle's top left corner, so equal points tell the caller
    // that nothing was found.
    a = b = ax.vertical ? RecPoint{r.left, r.top} : RecPoint{r.left, r.top};
    return;
  }
  if (maxGap > 0) {
    // The run beyond a gap must be longer than a quarter of the stroke, so specks do not extend
    // it: a stroke of 80 needs more than 20. The limit is fixed before either end moves.
    const int minRun = std::max(p1 - p0, 2 * page.U()) / 4;
    int s = p0 - 1, e = 0;
    // s > 0 keeps the next lookup at s - 1 on the page; a gap touching the page edge has no run
    // behind it.
    if (p0 > 0 && ax.Find(l0, s, e) == 1 && p0 - s < maxGap && s > 0) {
      int s2 = s - 1, e2 = 0;
      if (ax.Find(l0, s2, e2) == 0 && e2 - s2 > minRun) p0 = s2;
    }
    s = p1;
    if (ax.Find(l1, s, e) == 1 && e - s < maxGap) {
      int s2 = e, e2 = 0;
      if (ax.Find(l1, s2, e2) == 0 && e2 - s2 > minRun) p1 = e2;
    }
  }
  const int lines = ax.vertical ? page.W() : page.H();
  FollowEnd(ax, p0, l0, -1, k2, lines);
  FollowEnd(ax, p1, l1, +1, k2, lines);
  // Positions along the stroke are y for a vertical stroke and x for a horizontal one. The second
  // point lies one past the last ink pixel.
  if (ax.vertical) {
    a = {l0, p0};
    b = {l1, p1};
  } else {
    a = {p0, l0};
    b = {p1, l1};
  }
}

}  // namespace

void RecTraceHorizontalStroke(const PageAnalysis& page, const RecRect& r, int maxGap, RecPoint& left, RecPoint& right) {
  Trace(Axis{page, false}, r, maxGap, left, right);
}

void RecTraceVerticalStroke(const PageAnalysis& page, const RecRect& r, int maxGap, RecPoint& top, RecPoint& bottom) {
  Trace(Axis{page, true}, r, maxGap, top, bottom);
}

// values holds one entry per column of the rectangle, counted from r.left; entries outside 0 to h
// are skipped. The peak is returned, not stored, and kLength and kPeak are reset to 0.
int RecProfileHistogram(const RecRect& r, const std::vector<int>& values, ProfileHistogram& out) {
  const int h = r.bottom - r.top;
  // The whole array is cleared, so a reused histogram keeps no stale counts.
  using H = ProfileHistogram;
  out.words.assign(static_cast<std::size_t>(std::max(h, 0)) + 1 + H::kCounts, 0);
  out.words[H::kLeft] = r.left;
  out.words[H::kTop] = r.top;
  out.words[H::kRight] = r.right;
  out.words[H::kBottom] = r.bottom;
  for (int i = 0; i < r.right - r.left; ++i) {
    const int v = values[i];
    if (v >= 0 && v <= h) ++out.words[H::kCounts + v];
  }
  int peak = 0;
  // Bins 0, 1 and h are left out, so empty and fully inked columns cannot form the peak.
  for (int v = 2; v <= h - 1; ++v) peak = std::max(peak, out.words[H::kCounts + v]);
  return h < 3 ? 0 : peak;
}

// Looks for the histogram's first hump above a falling level and returns the profile value of its
// highest bin, past the bin where it starts. Later passes at lower levels replace earlier finds.
int RecHistogramLevel(const ProfileHistogram& hist) {
  using H = ProfileHistogram;
  // The search runs over word indexes (kCounts + value) down from kTop.
  constexpr int kTop = 4095;
  const std::vector<int>& w = hist.words;
  const int peak = w[H::kPeak], t = w[H::kLength];
  const int floor = t + (t >> 2) + H::kCounts;
  if (floor >= kTop) return kTop - H::kCounts;
  const int end = (w[H::kBottom] - w[H::kTop]) + H::kCounts;
  int level = peak - (peak >> 2);
  int best = kTop;
  do {
    if (level < (peak >> 1)) break;
    // The level drops before its first use: a peak of 80 starts at 60 and is tried at 50, 40 and
    // 30, then the loop ends.
    level -= peak >> 3;
    const int before = best;
    int i = H::kCounts + 2;
    while (i < end && w[i] <= level) ++i;
    // A hit in the last bin is refused, since the code below reads the bin after it.
    const bool hit = i < end && i != end - 1;
    if (!hit) {
      // Without a hit best only creeps down. With a peak below 8 it creeps until it meets the
      // floor, so the result is the stored length plus a quarter.
      --best;
    } else {
      best = i + 1;
      int m = w[i + 1];
      for (int j = i + 2; j < end && w[j] > level; ++j) {
        if (w[j] > m) {
          best = j;
          m = w[j];
        }
      }
      if (best == before) --best;
    }
    // With a peak below 8 the level never drops, and a hit would swing best
    // between two indexes for ever: one hit is all the search can give.
    if ((peak >> 3) == 0 && hit) break;
  } while (best > floor);
  return best - H::kCounts;
}

void RecCumulativeProfile(const RecRect& r, int from, int to, const std::vector<int>& heights,
                          std::vector<int>& counts) {
  const int h = std::max(r.bottom - r.top, 0);
  counts.assign(static_cast<std::size_t>(h) + 1, 0);
  for (int c = std::max(from, r.left); c < to && c < r.right; ++c) {
    const int height = heights[c - r.left];
    // counts[k] becomes the number of columns at least k high: heights 2, 0 and 3 give 3, 2, 2, 1.
    // The bound on r.bottom keeps taller columns inside the array.
    for (int k = 0; k <= height && r.top + k < r.bottom; ++k) ++counts[k];
  }
}

namespace {

// Samples start at index 1 and a 0 marks the end of the data, so a genuine value of 0 cannot be
// passed in.
int TakenCount(const std::vector<int>& s, int n) {
  int i = 1;
  while (i < n && i < static_cast<int>(s.size()) && s[i] != 0) ++i;
  return i;
}

}  // namespace

int RecFitLine(const std::vector<int>& s, int n, int unit, float& a, float& b, float& residual) {
  const int N = TakenCount(s, n);
  // With n 100 and unit 4 a count below 25 is refused. On a 0 result a, b and residual keep their
  // old values.
  if (N < std::max(n >> 2, 2 * unit)) return 0;
  double si = 0, sii = 0, sy = 0, siy = 0;
  for (int i = 1; i < N; ++i) {
    si += i;
    sii += static_cast<double>(i) * i;
    sy += s[i];
    siy += static_cast<double>(i) * s[i];
  }
  const double det = N * sii - si * si;
  if (std::fabs(det) < 1e-10) return 0;
  a = static_cast<float>((N * siy - si * sy) / det);
  b = static_cast<float>((sii * sy - si * siy) / det);
  double sum = 0;
  for (int i = 1; i < N; ++i) {
    const double d = s[i] - (a * i + b);
    sum += d * d;
  }
  residual = static_cast<float>(sum / N);
  return N;
}

int RecFitParabola(const std::vector<int>& s, int n, int unit, float& a, float& b, float& c, float& residual) {
  const int N = TakenCount(s, n);
  if (N < std::max(n >> 2, 2 * unit)) return 0;
  double s1 = 0, s2 = 0, s3 = 0, s4 = 0, sy = 0, s1y = 0, s2y = 0;
  for (int i = 1; i < N; ++i) {
    // The square is formed in float, which is exact up to i = 4096.
    const float sq = static_cast<float>(i) * static_cast<float>(i);
    s1 += i;
    s2 += sq;
    s3 += static_cast<double>(sq) * i;
    s4 += static_cast<double>(sq) * sq;
    sy += s[i];
    s1y += static_cast<double>(i) * s[i];
    s2y += static_cast<double>(sq) * s[i];
  }
  // | s4 s3 s2 | |a|   |s2y|
  // | s3 s2 s1 | |b| = |s1y|
  // | s2 s1 N  | |c|   |sy |
  const double m[3][3] = {{s4, s3, s2}, {s3, s2, s1}, {s2, s1, static_cast<double>(N)}};
  const double v[3] = {s2y, s1y, sy};
  auto det3 = [](const double k[3][3]) {
    return k[0][0] * (k[1][1] * k[2][2] - k[1][2] * k[2][1]) - k[0][1] * (k[1][0] * k[2][2] - k[1][2] * k[2][0]) +
           k[0][2] * (k[1][0] * k[2][1] - k[1][1] * k[2][0]);
  };
  const double det = det3(m);
  if (std::fabs(det) < 1e-10) return 0;
  double out[3];
  // Cramer's rule: each coefficient is the determinant with its own column replaced by the
  // right-hand side, divided by det, which the test above keeps away from zero.
  for (int col = 0; col < 3; ++col) {
    double k[3][3];
    for (int r = 0; r < 3; ++r)
      for (int q = 0; q < 3; ++q) k[r][q] = q == col ? v[r] : m[r][q];
    out[col] = det3(k) / det;
  }
  a = static_cast<float>(out[0]);
  b = static_cast<float>(out[1]);
  c = static_cast<float>(out[2]);
  double sum = 0;
  for (int i = 1; i < N; ++i) {
    // The residual uses the double coefficients, not the rounded floats handed back.
    const double d = s[i] - (out[0] * i * i + out[1] * i + out[2]);
    sum += d * d;
  }
  residual = static_cast<float>(sum / N);
  return N;
}

double RecWeightedPositionRatio(std::span<MembershipSample> samples) {
  if (samples.empty()) return 0;
  double wsum = 0, sum = 0;
  // The last element is not rated; it only receives the result, so the caller must append one
  // extra.
  for (std::size_t k = 0; k + 1 < samples.size(); ++k) {
    MembershipSample& s = samples[k];
    double r;
    if (s.value < s.low || s.value > s.high) r = 0;
    else if (s.value >= s.innerLow && s.value <= s.innerHigh) r = 1;
    else if (s.value < s.innerLow) r = s.innerLow - s.low < 1e-5 ? 0.5 : (s.value - s.low) / (s.innerLow - s.low);
    else r = s.high - s.innerHigh < 1e-5 ? 0.5 : (s.high - s.value) / (s.high - s.innerHigh);
    s.ratio = r;
    wsum += s.weight;
    sum += s.weight * r;
  }
  const double result = wsum <= 1e-5 ? 0 : sum / wsum;
  samples.back().value = result;
  samples.back().ratio = result;
  return result;
}

}  // namespace qv::rec
