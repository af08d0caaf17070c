#include "recognition/symbols/signs/curves.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "recognition/chord_codes.h"
#include "recognition/localizer.h"
#include "recognition/symbols/signs/curve_analyser.h"
#include "recognition/symbols/signs/hairpins.h"
#include "recognition/symbols/signs/tuplets.h"
#include "score/store/record_fields.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/spanning.h"
#include "score/store/store.h"

namespace qv::rec {

namespace {

int Spacing(const StaveEntry& e) { return (e.First().y[4] - e.First().y[0]) / 4; }
int TopAt(const StaveEntry& e) { return std::min(e.First().y[0], e.Last().y[0]); }
int BottomAt(const StaveEntry& e) { return std::max(e.First().y[4], e.Last().y[4]); }

// The band's ink as one byte a pixel, with the stave's lines lifted out
// where nothing crosses them.
constexpr std::uint8_t kInk = 1, kLineInk = 3, kTaken = 2, kLineTaken = 4;

struct BandImage {
  RecRect band;
  int w = 0, h = 0;
  std::vector<std::uint8_t> ink;
  std::uint8_t& At(int x, int y) { return ink[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + x]; }
};

BandImage ReadBand(const PageAnalysis& page, const RecRect& band, const StaveEntry& e, int S) {
  BandImage b;
  b.band = band;
  b.w = band.right - band.left;
  b.h = band.bottom - band.top;
  b.ink.assign(static_cast<std::size_t>(b.w) * static_cast<std::size_t>(b.h), 0);
  for (int y = 0; y < b.h; ++y) {
    for (int x = band.left; x < band.right;) {
      int start = x, end = x;
      const bool black = page.FindRowRun(start, end, band.top + y) == 0;
      if (end <= x) break;
      if (black)
        for (int i = std::max(start, band.left); i < std::min(end, band.right); ++i) b.At(i - band.left, y) = kInk;
      x = end;
    }
  }
  // Line ink: a column run at a line no thicker than the lines' usual
  // thickness and one more. It joins the strokes that touch or cross it
  // but leads along the line only a little way.
  StaveSample at;
  std::vector<std::array<int, 2>> runs;  // per column and line: top, bottom (or -1)
  std::vector<int> lengths(static_cast<std::size_t>(S) + 2, 0);
  for (int x = 0; x < b.w; ++x) {
    at.x = band.left + x;
    RecStaveLinesAtX(at, e);
    for (int l = 0; l < 5; ++l) {
      std::array<int, 2> run{-1, -1};
      for (int dy = -1; dy <= 1; ++dy) {
        const int y = at.y[l] - band.top + dy;
        if (y < 0 || y >= b.h || !b.At(x, y)) continue;
        run = {y, y};
        while (run[0] > 0 && b.At(x, run[0] - 1)) --run[0];
        while (run[1] + 1 < b.h && b.At(x, run[1] + 1)) ++run[1];
        const int n = run[1] - run[0] + 1;
        if (n < static_cast<int>(lengths.size())) ++lengths[static_cast<std::size_t>(n)];
        break;
      }
      runs.push_back(run);
    }
  }
  const int lineRun = static_cast<int>(std::max_element(lengths.begin(), lengths.end()) - lengths.begin()) + 1;
  for (int x = 0; x < b.w; ++x)
    for (int l = 0; l < 5; ++l) {
      const std::array<int, 2>& run = runs[static_cast<std::size_t>(x * 5 + l)];
      if (run[0] >= 0 && run[1] - run[0] + 1 <= lineRun)
        for (int k = run[0]; k <= run[1]; ++k) b.At(x, k) = kLineInk;
    }
  return b;
}

struct Component {
  int left = 0, top = 0, right = 0, bottom = 0;  // band coordinates, exclusive ends
  std::vector<std::pair<int, int>> pixels;
};

// 8-connected pieces of ink at least `minWidth` wide. Line ink is entered
// from a stroke and followed at most `alongLine` columns from it (straight
// up or down is free), so a stroke crossing a line stays whole while the
// line joins nothing to it.
std::vector<Component> WidePieces(BandImage& b, int minWidth, int alongLine) {
  std::vector<Component> out;
  struct Step {
    int x, y, budget;
  };
  std::vector<Step> stack;
  for (int y = 0; y < b.h; ++y) {
    for (int x = 0; x < b.w; ++x) {
      if (b.At(x, y) != kInk) continue;
      Component c{x, y, x + 1, y + 1, {}};
      b.At(x, y) = kTaken;
      stack.assign(1, {x, y, alongLine});
      while (!stack.empty()) {
        const Step p = stack.back();
        stack.pop_back();
        const bool onLine = b.At(p.x, p.y) == kLineTaken;
        if (!onLine) c.pixels.emplace_back(p.x, p.y);
        c.left = std::min(c.left, p.x), c.right = std::max(c.right, p.x + 1);
        c.top = std::min(c.top, p.y), c.bottom = std::max(c.bottom, p.y + 1);
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = p.x + dx, ny = p.y + dy;
            if (nx < 0 || ny < 0 || nx >= b.w || ny >= b.h) continue;
            std::uint8_t& v = b.At(nx, ny);
            int budget = alongLine;
            if (v == kInk) {
              v = kTaken;
            } else if (v == kLineInk && (budget = onLine ? p.budget - (dx != 0) : alongLine) >= 0) {
              v = kLineTaken;
            } else {
              continue;
            }
            stack.push_back({nx, ny, budget});
          }
      }
      if (c.right - c.left >= minWidth) out.push_back(std::move(c));
    }
  }
  return out;
}

// A thin curved stroke: one thin run in nearly every column, a centre line
// without jumps, bending one way by at least `depth` between its tips.
bool IsCurve(const Component& c, int S, int depth, Curve& out) {
  const int w = c.right - c.left;
  std::vector<int> top(static_cast<std::size_t>(w), 1 << 20), bottom(static_cast<std::size_t>(w), -1),
      count(static_cast<std::size_t>(w), 0);
  for (const auto& [x, y] : c.pixels) {
    const std::size_t i = static_cast<std::size_t>(x - c.left);
    top[i] = std::min(top[i], y);
    bottom[i] = std::max(bottom[i], y);
    ++count[i];
  }
  // The stroke's own columns: those at its ends holding line ink alone
  // are not its tips.
  std::size_t first = 0, last = count.size();
  while (first < last && count[first] == 0) ++first;
  while (last > first && count[last - 1] == 0) --last;
  if (last - first < 3) return false;
  const int thick = std::max(3, S / 2);
  int bad = 0;
  std::vector<int> centre;
  for (std::size_t i = first; i < last; ++i) {
    // Columns holding line ink alone say nothing; they take the centre
    // of the column before.
    if (count[i] == 0) {
      centre.push_back(centre.back());
      continue;
    }
    // A column of one run holds as many pixels as its extent.
    const int extent = bottom[i] - top[i] + 1;
    if (count[i] != extent || extent > thick) ++bad;
    centre.push_back((top[i] + bottom[i]) / 2);
  }
  if (bad * 10 > w) return false;
  const int jump = std::max(2, S / 4);
  for (std::size_t i = first + 1; i < last; ++i)
    if (count[i] && count[i - 1] && std::abs(centre[i - first] - centre[i - 1 - first]) > jump) return false;
  const int a = centre.front(), b = centre.back();
  const std::size_t third = centre.size() / 3;
  const auto [lo, hi] = std::minmax_element(centre.begin() + static_cast<std::ptrdiff_t>(third),
                                            centre.end() - static_cast<std::ptrdiff_t>(third));
  const bool arch = std::max(a, b) - *lo >= depth && std::min(a, b) - *lo >= depth / 2;
  const bool cup = *hi - std::min(a, b) >= depth && *hi - std::max(a, b) >= depth / 2;
  if (arch == cup) return false;
  out.below = cup;
  out.leftEnd = {c.left + static_cast<int>(first), a};
  out.rightEnd = {c.left + static_cast<int>(last) - 1, b};
  out.level = std::abs(a - b) < std::max(2, S / 2);
  return true;
}

}  // namespace

RecRect RecCurveBand(const PageAnalysis& page, int stave) {
  const StaveEntry& e = page.staves.entries[static_cast<std::size_t>(stave)];
  const int height = BottomAt(e) - TopAt(e);
  int top = std::max(0, TopAt(e) - 2 * height), bottom = BottomAt(e) + 3 * height;
  if (stave > 0) top = (BottomAt(page.staves.entries[static_cast<std::size_t>(stave - 1)]) + TopAt(e)) / 2;
  if (stave + 1 < page.staves.Count)
    bottom = (BottomAt(e) + TopAt(page.staves.entries[static_cast<std::size_t>(stave + 1)])) / 2;
  return page.Clip({e.StartX, top, e.EndX, bottom});
}

std::vector<Curve> RecFindCurves(const PageAnalysis& page, int stave) {
  std::vector<Curve> out;
  if (stave < 0 || stave >= std::min(page.staves.Count, kMaxStaves)) return out;
  const StaveEntry& e = page.staves.entries[static_cast<std::size_t>(stave)];
  const int S = Spacing(e);
  if (S < 4) return out;
  const RecRect band = RecCurveBand(page, stave);
  if (band.right - band.left < 2 * S || band.bottom - band.top < S) return out;
  BandImage img = ReadBand(page, band, e, S);
  for (const Component& c : WidePieces(img, 3 * S / 2, S / 2)) {
    // Taller than wide is a stem, a barline or a bracket, never a curve.
    if (c.bottom - c.top > c.right - c.left) continue;
    Curve k;
    if (!IsCurve(c, S, std::max(2, 3 * S / 10), k)) continue;
    k.stave = stave;
    k.spacing = S;
    k.box = {band.left + c.left, band.top + c.top, band.left + c.right, band.top + c.bottom};
    k.leftEnd.x += band.left, k.rightEnd.x += band.left;
    k.leftEnd.y += band.top, k.rightEnd.y += band.top;
    k.anchor = RecCurveAnchor(k);
    out.push_back(k);
  }
  std::sort(out.begin(), out.end(), [](const Curve& a, const Curve& b) { return a.box.left < b.box.left; });
  return out;
}

RecRect RecCurveAnchor(const Curve& c) {
  if (c.below) return {c.leftEnd.x, std::min(c.leftEnd.y, c.rightEnd.y), c.rightEnd.x, c.box.bottom};
  return {c.leftEnd.x, c.box.top, c.rightEnd.x, std::max(c.leftEnd.y, c.rightEnd.y)};
}

namespace {

// An arm that jumps a white gap this wide has left the curve.
constexpr int kMaxArmGap = 4;
// Tips reaching this far past a run's end are the curve's own.
constexpr int kOverhang = 2;
// Blobs an outer arm is carried through before its tip is taken.
constexpr int kMaxArmContinuations = 4;

// One arm tracer: which tip, which way the rows go, and whether it runs
// outside the stave (where gaps are bridged and the free band limits it).
struct ArmTrace {
  bool left = true;
  int dy = 1;  // +1 down (an arch's arms), -1 up (a cup's)
  bool outer = false;
  bool widenAtDouble = false;  // hands over at exactly twice the width
};

class CurveTracer {
 public:
  CurveTracer(const CLocCurveAnalyser& a, const CurveRun& run) : m_a(a), m_page(a.Page()), m_s(a.Scale()), m_run(run) {}

  // The tip of the arm starting at `from`; false when `from` is white.
  bool Trace(const ArmTrace& t, CurvePoint from, CurvePoint& out, bool fromRecogniser = true, int depth = 0) const {
    int prevS = 0, prevE = 0;
    if (!RowRunAt(from.x, from.y, prevS, prevE)) return false;
    out = from;
    int remS = 0, remE = 0, count = 0;
    bool remembered = false;
    int prevY = from.y;
    for (int y = from.y + t.dy; y >= 0 && y < m_page.H(); y += t.dy) {
      const int outerX = t.left ? prevS : prevE - 1;
      int rs = 0, re = 0;
      if (!RowRunAt(outerX, y, rs, re)) {
        if (!t.outer) break;
        int ws = outerX, we = outerX;
        m_page.FindRowRun(ws, we, y);
        const int gap = t.left ? we - outerX : outerX - ws + 1;
        if (gap >= kMaxArmGap || !RowRunAt(t.left ? we : ws - 1, y, rs, re)) break;
      }
      const int w = re - rs, prevW = prevE - prevS;
      int toLimit = 1 << 20;
      if (t.outer) {
        const auto [bandTop, bandBottom] = FreeBand(outerX, y);
        toLimit = t.dy < 0 ? y - bandTop : bandBottom - y;
        if (w > 3 * m_s.headWidthB && toLimit < m_s.lineMass / 5)
          return BlobEnd(t, prevS, prevE, prevY, out, fromRecogniser, depth);
      }
      bool widens = t.widenAtDouble ? w >= 2 * prevW : w > 2 * prevW;
      if (t.outer) {
        const double bound = t.dy > 0 ? 1.5 * m_s.headWidthB : m_s.headWidthB;
        widens = widens && (prevW < bound || toLimit < 2);
      }
      if (widens) return BlobEnd(t, prevS, prevE, prevY, out, fromRecogniser, depth);
      // A run standing still for half a beam's thickness is a stem or a
      // barline the arm has run into.
      const bool slants = std::abs(rs - prevS) >= 2 && std::abs(re - prevE) >= 2;
      if (!slants) {
        if (!remembered || (std::abs(rs - remS) >= 2 && std::abs(re - remE) >= 2)) {
          remS = prevS, remE = prevE, count = 1, remembered = true;
        } else if (++count > m_s.beamThickness / 2) {
          out = {t.left ? remS : remE - 1, y - t.dy * count};
          return true;
        }
      }
      out = {t.left ? rs : re - 1, y};
      prevS = rs, prevE = re, prevY = y;
    }
    return true;
  }

  // The free rows between the current stave and its neighbour on the
  // row's side.
  std::pair<int, int> FreeBand(int x, int y) const {
    const int stave = m_a.CurrentStave(), margin = static_cast<int>(0.1 * m_s.lineSpacing);
    if (y <= m_a.BottomLineAt(stave, x))
      return {stave > 0 ? m_a.BottomLineAt(stave - 1, x) + margin : 0, m_a.TopLineAt(stave, x) - margin};
    return {m_a.BottomLineAt(stave, x) + margin,
            stave + 1 < m_a.StaveCount() ? m_a.TopLineAt(stave + 1, x) - margin : m_page.H()};
  }

  bool RowRunAt(int x, int y, int& start, int& end) const {
    start = x, end = x;
    return x >= 0 && m_page.FindRowRun(start, end, y) == 0 && end > x;
  }
  bool Black(int x, int y) const {
    int s = 0, e = 0;
    return RowRunAt(x, y, s, e);
  }
  // The black column run through (x, y), [top, bottom); false when white.
  bool ColumnRunAt(int x, int y, int& top, int& bottom) const {
    top = y, bottom = y;
    return y >= 0 && m_page.FindColumnRun(x, top, bottom) == 0 && bottom > y;
  }

 private:
  // The arm has met a wide object (a head, a stem, a beam) on the row after
  // the narrow run [ns, ne) of row ny: the arm's line is carried on into it.
  bool BlobEnd(const ArmTrace& t, int ns, int ne, int ny, CurvePoint& out, bool fromRecogniser, int depth) const {
    const int m = (ns + ne) / 2;
    // The column nearest the curve's middle still black on the side the
    // trace came from.
    int cx = -1, r = 0;
    const int from = t.left ? ne - 1 : ns, step = t.left ? -1 : 1;
    for (int x = from; t.left ? x > m : x < m; x += step) {
      int top = 0, bottom = 0;
      if (!ColumnRunAt(x, ny, top, bottom)) continue;
      const int far = t.dy > 0 ? top : bottom - 1;
      if (t.dy > 0 ? far < ny : far > ny) {
        cx = x, r = far;
        break;
      }
    }
    if (cx < 0) return true;
    int rs = 0, re = 0;
    RowRunAt(cx, r, rs, re);
    int refX = (rs + re) / 2;
    const int runEnd = t.left ? m_run.x1 : m_run.x2 - 1;
    if (fromRecogniser && (t.left ? refX > runEnd : refX < runEnd) && Black(runEnd, r)) refX = runEnd;
    if (refX == m) return true;
    const double slope = static_cast<double>(ny - r) / static_cast<double>(m - refX);
    CurvePoint tip{m, ny};
    for (int x = m + step;; x += step) {
      const int y = ny + static_cast<int>(slope * static_cast<double>(x - m));
      if (!Black(x, y)) break;
      tip = {x, y};
    }
    if (std::abs(tip.y - ny) < 2 || std::abs(tip.x - m) < 2) return true;
    RowRunAt(tip.x, tip.y, rs, re);
    if (t.outer) {
      if (re - rs >= m_s.headWidthB) {
        out = tip;
        return true;
      }
      // Each continuation must lead further along the arm, and only so
      // many are followed: a blob can hand the trace back to itself.
      CurvePoint further = tip;
      out = tip;
      if (depth < kMaxArmContinuations && Trace(t, tip, further, false, depth + 1) && (further.y - tip.y) * t.dy > 0)
        out = further;
      return true;
    }
    if (re - rs < m_s.headWidthB) out = tip;
    return true;
  }

  const CLocCurveAnalyser& m_a;
  const PageAnalysis& m_page;
  const CurveStaveScale& m_s;
  CurveRun m_run;
};

RecRect Intersection(const RecRect& a, const RecRect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}
bool Intersects(const RecRect& a, const RecRect& b) {
  const RecRect i = Intersection(a, b);
  return i.left < i.right && i.top < i.bottom;
}
double Area(const RecRect& r) {
  return static_cast<double>(std::max(0, r.right - r.left)) * static_cast<double>(std::max(0, r.bottom - r.top));
}

// Both tips reach past the run that found the curve: the whole curve.
bool OverhangsBoth(const Curve& c) {
  return c.box.left - c.leftEnd.x >= kOverhang && c.rightEnd.x - (c.box.right - 1) >= kOverhang;
}

void SetTips(Curve& c, CurvePoint left, CurvePoint right, int beamThickness) {
  c.leftEnd = left, c.rightEnd = right;
  c.level = std::abs(left.y - right.y) < beamThickness;
  c.anchor = RecCurveAnchor(c);
}

// `n` repeats or completes `e` (which it may replace or extend).
bool MergeWithCurve(const Curve& n, Curve& e, int beamThickness) {
  if (!Intersects(n.anchor, e.anchor)) return false;
  const auto same = [](CurvePoint a, CurvePoint b) { return a.x == b.x && a.y == b.y; };
  if (same(n.leftEnd, e.leftEnd) || same(n.rightEnd, e.rightEnd)) return true;
  if (!OverhangsBoth(n)) return true;  // a piece of e
  if (!OverhangsBoth(e)) {
    e = n;
    return true;
  }
  const double shared = Area(Intersection(n.anchor, e.anchor));
  if (n.below != e.below) {
    const double r1 = shared / std::max(1.0, Area(e.anchor)), r2 = shared / std::max(1.0, Area(n.anchor));
    if (std::max(r1, r2) > 0.5) {
      if (r1 > r2) e = n;
      return true;
    }
  }
  const double h = e.box.bottom - e.box.top;
  const double centres = std::abs((n.box.top + n.box.bottom) / 2.0 - (e.box.top + e.box.bottom) / 2.0);
  if (centres >= 0.2 * h) return false;
  const int gapRight = n.box.left - e.box.right, gapLeft = e.box.left - n.box.right;
  if (gapRight > 0 && gapRight < 0.3 * h) {
    e.box.right = n.box.right;
    SetTips(e, e.leftEnd, n.rightEnd, beamThickness);
    return true;
  }
  if (gapLeft > 0 && gapLeft < 0.3 * h) {
    e.box.left = n.box.left;
    SetTips(e, n.leftEnd, e.rightEnd, beamThickness);
    return true;
  }
  return false;
}

bool FindDuplicateCurve(CLocCurveAnalyser& a, const Curve& c) {
  return std::any_of(a.curves.begin(), a.curves.end(),
                     [&](Curve& e) { return MergeWithCurve(c, e, a.Scale().beamThickness); });
}

// A piece of a curve cut off by a head or a line joins the piece found
// before it.
bool MergeInnerCurve(CLocCurveAnalyser& a, const CurveTracer& tr, const Curve& c) {
  if (FindDuplicateCurve(a, c)) return true;
  const bool rightOut = c.rightEnd.x - (c.box.right - 1) >= kOverhang, leftOut = c.box.left - c.leftEnd.x >= kOverhang;
  if (rightOut && leftOut) return false;
  const int mid = (c.box.top + c.box.bottom) / 2;
  CurvePoint probe{};
  int s = 0, e = 0;
  if (rightOut) {
    tr.RowRunAt(c.leftEnd.x - 1, mid, s, e);
    probe = {s - 1, mid};
  } else {
    tr.RowRunAt(c.rightEnd.x, mid, s, e);
    probe = {e, mid};
  }
  const CurveStaveScale& sc = a.Scale();
  for (Curve& k : a.curves) {
    if (std::abs(k.leftEnd.y - c.rightEnd.y) < sc.beamThickness &&
        std::abs(k.leftEnd.x - c.rightEnd.x) < 1.5 * sc.headWidthB) {
      SetTips(k, c.leftEnd, k.rightEnd, sc.beamThickness);
      return true;
    }
    if (std::abs(k.rightEnd.y - c.leftEnd.y) < sc.beamThickness &&
        std::abs(k.rightEnd.x - c.leftEnd.x) < 1.5 * sc.headWidthB) {
      SetTips(k, k.leftEnd, c.rightEnd, sc.beamThickness);
      return true;
    }
    if (probe.x >= k.box.left && probe.x < k.box.right && probe.y >= k.box.top && probe.y < k.box.bottom) {
      k.box.left = std::min(k.box.left, c.box.left);
      k.box.right = std::max(k.box.right, c.box.right);
      if (k.leftEnd.x <= c.leftEnd.x) SetTips(k, k.leftEnd, c.rightEnd, sc.beamThickness);
      else SetTips(k, c.leftEnd, k.rightEnd, sc.beamThickness);
      return true;
    }
  }
  return false;
}

// Black share of the regions the tips reach past the run: a curve's arms
// are thin, a filled shape's sides are not.
bool DenseOverhangs(const CLocCurveAnalyser& a, const Curve& c) {
  const RecRect& b = c.box;
  if (b.right - b.left <= (b.left - c.leftEnd.x) + (c.rightEnd.x - b.right)) return false;
  const auto density = [&](RecRect r) {
    if (r.right <= r.left || r.bottom <= r.top) return 1.0;
    r = a.Page().Clip(r);
    if (r.right <= r.left || r.bottom <= r.top) return 1.0;
    std::vector<int> profile(static_cast<std::size_t>(r.right - r.left), 0);
    ProfileStats stats;
    a.Page().ColumnProfile(r, stats, profile);
    double black = 0;
    for (int v : profile) black += v;
    return black / Area(r);
  };
  const double left = density({c.leftEnd.x, std::min(c.leftEnd.y, b.top), b.left, std::max(c.leftEnd.y + 1, b.bottom)});
  const double right =
      density({b.right, std::min(c.rightEnd.y, b.top), c.rightEnd.x, std::max(c.rightEnd.y + 1, b.bottom)});
  return (left + right) / 2 > 0.9;
}

bool WideAndFlat(const CLocCurveAnalyser& a, const Curve& c) {
  const CurveStaveScale& s = a.Scale();
  return c.anchor.right - c.anchor.left > 10 * s.headWidthB && c.anchor.bottom - c.anchor.top <= 1.2 * s.beamThickness;
}

// A curve reaching past its run on one side only must fall steeply there:
// a gently sloping line is a bracket or a beam's edge, not an arm.
bool OneArmTooFlat(const CLocCurveAnalyser& a, const Curve& c) {
  const CurveStaveScale& s = a.Scale();
  const int oa = c.box.left - c.leftEnd.x, ob = c.rightEnd.x - c.box.right;
  // One arm only: it must fall steeply enough to be an arm.
  const auto steep = [&](int over, CurvePoint tip) {
    if (over < 0) return false;
    if (over == 0) return true;
    const double h = std::min(std::abs(tip.y - c.box.top), std::abs(tip.y - c.box.bottom)) / double(over);
    return !((over < s.headWidthB && h < 0.75) || h < 0.4);
  };
  if (oa >= 1 && ob < 1 && !steep(oa, c.leftEnd)) return true;
  return oa < 1 && !steep(ob, c.rightEnd);
}

bool RejectInnerCurve(const CLocCurveAnalyser& a, const Curve& c) {
  const CurveStaveScale& s = a.Scale();
  if (WideAndFlat(a, c)) return true;
  const int depth =
      c.below ? c.box.bottom - std::min(c.leftEnd.y, c.rightEnd.y) : std::max(c.leftEnd.y, c.rightEnd.y) - c.box.top;
  if (c.rightEnd.x - c.leftEnd.x > 10 * s.headWidthB && depth < 2 * (c.box.bottom - c.box.top)) return true;
  return OneArmTooFlat(a, c) || DenseOverhangs(a, c);
}

bool RejectOuterCurve(const CLocCurveAnalyser& a, const Curve& c) {
  const CurveStaveScale& s = a.Scale();
  if (WideAndFlat(a, c) || OneArmTooFlat(a, c)) return true;
  const int oa = c.box.left - c.leftEnd.x, ob = c.rightEnd.x - c.box.right;
  const auto flatArm = [&](int over, CurvePoint tip) {
    return over > 2 * s.headWidthB &&
           std::max(std::abs(tip.y - c.box.top), std::abs(tip.y - c.box.bottom)) < s.beamThickness;
  };
  if (flatArm(ob, c.rightEnd) || flatArm(oa, c.leftEnd)) return true;
  if (c.box.right - c.box.left > 3 * s.headWidthB && oa + ob < s.headWidthB) return true;
  RecRect covered = c.box;
  if (RecEngine().FindOverlappingObject(covered)) return true;
  return DenseOverhangs(a, c);
}

// The run is the edge of a filled shape (a beam, a head) rather than of a
// stroke.
bool IsSolidShape(const CLocCurveAnalyser& a, const CurveTracer& tr, const Curve& c) {
  const CurveStaveScale& s = a.Scale();
  const RecRect& b = c.box;
  if (c.rightEnd.x - b.left >= 2 * s.headWidthB && b.right - c.leftEnd.x >= 2 * s.headWidthB) return false;
  if (b.left - c.leftEnd.x >= 3 && c.rightEnd.x - b.right >= 3) return false;
  if (b.left >= b.right) return false;
  const int row = c.below ? b.bottom - 1 : b.top, width = b.right - b.left;
  double fraction = 0;
  for (int x = b.left; x < b.right; ++x) {
    int top = 0, bottom = 0;
    if (!tr.ColumnRunAt(x, row, top, bottom)) continue;
    const int length = bottom - top;
    if (length > 2 * s.beamThickness) fraction += 5.0 / width;
    else if (length > static_cast<int>(0.8 * s.beamThickness)) fraction += 1.0 / width;
    if (fraction > 0.4) return true;
  }
  return false;
}

// The tips and box of the curve whose crest or trough is `run`; false
// when the arms do not make one.
bool TraceCurve(const CLocCurveAnalyser& a, const CurveTracer& tr, const CurveRun& run, bool below, bool outer,
                Curve& c) {
  const CurveStaveScale& s = a.Scale();
  const int dy = below ? -1 : 1;
  CurvePoint left{}, right{};
  if (!tr.Trace({true, dy, outer, false}, {run.x1, run.y}, left) ||
      !tr.Trace({false, dy, outer, below}, {run.x2 - 1, run.y}, right))
    return false;
  if (left.x >= run.x1) left = {run.x1, below ? left.y : run.y};
  if (right.x <= run.x2 - 1) right = {run.x2 - 1, below ? right.y : run.y};
  const int depth = below ? std::max(run.y - left.y, run.y - right.y) : std::max(left.y - run.y, right.y - run.y);
  if (depth < 0.6 * s.beamThickness) return false;
  if (right.x - left.x > a.Page().W() / 2) {
    const int shallow = below ? std::min(run.y - left.y, run.y - right.y) : std::min(left.y - run.y, right.y - run.y);
    if (shallow < s.beamThickness) return false;
  }
  if ((run.x1 - left.x) + (right.x - (run.x2 - 1)) < a.MinEndOverhang()) return false;
  // The box reaches across the stroke from the run's row to its other edge.
  int edge = run.y + (below ? 0 : 1);
  const auto edgeAt = [&](int x) {
    int top = 0, bottom = 0;
    if (!tr.ColumnRunAt(x, run.y, top, bottom) || bottom - top >= s.beamThickness) return false;
    edge = below ? std::min(edge, top) : std::max(edge, bottom);
    return true;
  };
  for (int x = run.x1; x < run.x2 && !edgeAt(x); ++x) {
  }
  for (int x = run.x2 - 1; x >= run.x1 && !edgeAt(x); --x) {
  }
  c = Curve{};
  c.stave = a.CurrentStave();
  c.spacing = s.lineSpacing;
  c.box = below ? RecRect{run.x1, edge, run.x2, run.y + 1} : RecRect{run.x1, run.y, run.x2, edge};
  c.below = below;
  SetTips(c, left, right, s.beamThickness);
  return true;
}

bool FindInner(CLocCurveAnalyser& a, const CurveRun& run, bool below) {
  if (!a.IsThinRun(run.x1, run.y, run.x2, run.y)) return false;
  const CurveTracer tr(a, run);
  Curve c;
  if (!TraceCurve(a, tr, run, below, false, c)) return false;
  if (MergeInnerCurve(a, tr, c)) return true;
  if (RejectInnerCurve(a, c)) return false;
  a.curves.push_back(c);
  return true;
}

bool FindOuter(CLocCurveAnalyser& a, const CurveRun& run, bool below) {
  const CurveTracer tr(a, run);
  Curve c;
  if (!TraceCurve(a, tr, run, below, true, c)) return false;
  // A cup over the stave's top line belongs to the stave above, an arch
  // under its bottom line to the stave below.
  if (below && run.y < a.TopLineAt(c.stave, run.x1)) c.stave = std::max(0, c.stave - 1);
  if (!below && run.y > a.BottomLineAt(c.stave, run.x1)) c.stave = std::min(a.StaveCount() - 1, c.stave + 1);
  if (FindDuplicateCurve(a, c)) return true;
  if (RejectOuterCurve(a, c) || IsSolidShape(a, tr, c)) return false;
  // A short crest over a tuplet's number is the tuplet's curved bracket.
  if (a.Options().triplets && RecFindCurvedTuplet(a, c)) return true;
  a.curves.push_back(c);
  return true;
}

}  // namespace

bool RecFindInnerArch(CLocCurveAnalyser& a, const CurveRun& run) { return FindInner(a, run, false); }
bool RecFindInnerCup(CLocCurveAnalyser& a, const CurveRun& run) { return FindInner(a, run, true); }
bool RecFindOuterArch(CLocCurveAnalyser& a, const CurveRun& run) { return FindOuter(a, run, false); }
bool RecFindOuterCup(CLocCurveAnalyser& a, const CurveRun& run) { return FindOuter(a, run, true); }

}  // namespace qv::rec
