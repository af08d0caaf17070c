#include "recognition/symbols/signs/curves.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "recognition/engine/chord_codes.h"
#include "recognition/engine/localizer.h"
#include "recognition/symbols/signs/curve_analyser.h"
#include "recognition/symbols/signs/hairpins.h"
#include "recognition/symbols/signs/tuplets.h"
#include "score/store/record_fields.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/spanning.h"
#include "score/store/store.h"

namespace qv::rec {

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
// How far the tips reach beyond the crest or trough, in beam thicknesses.
constexpr double kMinDepth = 0.6, kGraceMinDepth = 0.4;
// A close tie's tips stand within this many spaces of their heads' middle
// rows, and over or under them or beside them within this many head widths
// (past an eighth's flag).
constexpr double kCloseTieTipRows = 1.25, kCloseTieTipOut = 1.25;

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
      // Under a crest (over a trough) one row thick the next row holds the
      // whole stroke and reaches past the start on both sides: the stroke
      // thickening, not a blob met by the arm.
      const bool pastCrest = fromRecogniser && y == from.y + t.dy && rs <= prevS && re >= prevE;
      if (w > 2 * prevW && !pastCrest) {
        int past = y;
        if (CrossStaffLine(t, outerX, prevW, past, rs, re)) {
          // The arm goes on past the line's far edge, a fresh stretch.
          y = past;
          remembered = false;
          out = {t.left ? rs : re - 1, y};
          prevS = rs, prevE = re, prevY = y;
          continue;
        }
      }
      int toLimit = 1 << 20;
      if (t.outer) {
        const auto [bandTop, bandBottom] = FreeBand(outerX, y);
        toLimit = t.dy < 0 ? y - bandTop : bandBottom - y;
        // A long tie's own trough (crest) is as wide where it lies along
        // the stave's edge: only a run that grew by half met something.
        if (w > 3 * m_s.headWidthB && toLimit < m_s.lineMass / 5 && 2 * w > 3 * prevW)
          return BlobEnd(t, prevS, prevE, prevY, out, fromRecogniser, depth);
      }
      bool widens = t.widenAtDouble ? w >= 2 * prevW : w > 2 * prevW;
      if (t.outer) {
        const double bound = t.dy > 0 ? 1.5 * m_s.headWidthB : m_s.headWidthB;
        widens = widens && (prevW < bound || toLimit < 2);
      }
      if (widens && !pastCrest) return BlobEnd(t, prevS, prevE, prevY, out, fromRecogniser, depth);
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

  // A tie lying along a staff line runs into the line, which is as wide as
  // the stave, and out past its far edge. From the first row of the line
  // (y), the rows of a line no thicker than the staff's are crossed when
  // the arm comes out narrow beyond them, beside the column it entered at:
  // y becomes that row, [rs, re) its run.
  bool CrossStaffLine(const ArmTrace& t, int x, int prevW, int& y, int& rs, int& re) const {
    const int thickness = std::max(1, (m_s.lineMass + 3) / 5);
    int rows = 0, s = 0, e = 0;
    for (int yy = y; RowRunAt(x, yy, s, e) && e - s > 2 * prevW; yy += t.dy) {
      if (++rows > thickness + 1 || !m_a.OnStaffLine({x, yy, x + 1})) return false;
    }
    if (rows == 0) return false;
    const int past = y + rows * t.dy;
    // Beside the column: the arm leans outwards as it falls (rises) away
    // from the crest (trough), by up to half a head over the line.
    const int out = t.left ? -1 : 1, reach = std::max(thickness + 1, m_s.headWidthB / 2);
    for (int d = 0; d <= reach; ++d) {
      if (!RowRunAt(x + d * out, past, s, e)) continue;
      if (t.outer) BridgeOutwards(t, past, s, e);
      if (e - s > 2 * prevW || e - s >= 2 * m_s.headWidthB) return false;
      // An arm goes on beyond the row past the line; a stroke's end that
      // rests on the line shows no more than its thickness there.
      bool goesOn = false;
      for (int k = s - 1; k <= e && !goesOn; ++k) goesOn = Black(k, past + t.dy);
      if (!goesOn) return false;
      y = past, rs = s, re = e;
      return true;
    }
    return false;
  }

  // Outside the stave an arm's run goes on across white gaps narrower
  // than kMaxArmGap, as the trace bridges them: [s, e) on row y grows
  // outwards over them.
  void BridgeOutwards(const ArmTrace& t, int y, int& s, int& e) const {
    for (;;) {
      int ws = t.left ? s - 1 : e, we = ws, ns = 0, ne = 0;
      if (ws < 0 || ws >= m_page.W()) return;
      m_page.FindRowRun(ws, we, y);
      const int gap = we - ws, next = t.left ? ws - 1 : we;
      if (gap >= kMaxArmGap || !RowRunAt(next, y, ns, ne)) return;
      if (t.left) s = ns;
      else e = ne;
    }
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
  return DenseOverhangs(a, c);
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
  if (a.FindEngineObject(covered)) return true;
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
  // A grace slur is short, and a staff line or its principal's stem may
  // cut its arms: shallower is enough there.
  if (depth < (a.GraceRun() ? kGraceMinDepth : kMinDepth) * s.beamThickness) return false;
  if (right.x - left.x > a.Page().W() / 2) {
    const int shallow = below ? std::min(run.y - left.y, run.y - right.y) : std::min(left.y - run.y, right.y - run.y);
    if (shallow < s.beamThickness) return false;
  }
  const int overhang = a.GraceRun() ? a.MinEndOverhang() * 2 / 3 : a.MinEndOverhang();
  if ((run.x1 - left.x) + (right.x - (run.x2 - 1)) < overhang) return false;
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

// The tie's tips lie beside or under (over) its heads, the run that found
// it about their middle: not a head's rim, a stem or one end of a stroke.
bool JoinsHeads(const CLocCurveAnalyser& a, const Curve& c, const CurveRun& run, const CloseTieHeads& heads) {
  const CurveStaveScale& s = a.Scale();
  const int rows = static_cast<int>(kCloseTieTipRows * s.lineSpacing);
  const int out = static_cast<int>(kCloseTieTipOut * s.headWidthB);
  const auto near = [&](const CurvePoint& p, const RecRect& h, bool left) {
    const bool beside = left ? p.x >= h.left && p.x <= h.right + out : p.x >= h.left - out && p.x <= h.right;
    return beside && std::abs(2 * p.y - h.top - h.bottom) <= 2 * rows;
  };
  if (!near(c.leftEnd, heads.left, true) || !near(c.rightEnd, heads.right, false)) return false;
  const int span = c.rightEnd.x - c.leftEnd.x;
  return 4 * std::abs(run.x1 + run.x2 - 1 - c.leftEnd.x - c.rightEnd.x) <= 2 * span;
}

}  // namespace

bool RecFindCloseTie(CLocCurveAnalyser& a, const CurveRun& run, bool below, const CloseTieHeads& heads) {
  const int m = (run.x1 + run.x2) / 2;
  const bool inner = run.y >= a.TopLineAt(a.CurrentStave(), m) && run.y <= a.BottomLineAt(a.CurrentStave(), m);
  if (!a.IsThinRun(run.x1, run.y, run.x2, run.y)) return false;
  const CurveTracer tr(a, run);
  Curve c;
  if (!TraceCurve(a, tr, run, below, !inner, c)) return false;
  if (!c.level || !OverhangsBoth(c) || !JoinsHeads(a, c, run, heads)) return false;
  if (inner ? RejectInnerCurve(a, c) : RejectOuterCurve(a, c) || IsSolidShape(a, tr, c)) return false;
  // A curve found before holds it: a piece of that one.
  if (std::any_of(a.curves.begin(), a.curves.end(), [&](const Curve& e) { return Intersects(c.anchor, e.anchor); }))
    return false;
  c.tieOnly = true;
  a.curves.push_back(c);
  return true;
}

bool RecFindInnerArch(CLocCurveAnalyser& a, const CurveRun& run) { return FindInner(a, run, false); }
bool RecFindInnerCup(CLocCurveAnalyser& a, const CurveRun& run) { return FindInner(a, run, true); }
bool RecFindOuterArch(CLocCurveAnalyser& a, const CurveRun& run) { return FindOuter(a, run, false); }
bool RecFindOuterCup(CLocCurveAnalyser& a, const CurveRun& run) { return FindOuter(a, run, true); }

}  // namespace qv::rec
