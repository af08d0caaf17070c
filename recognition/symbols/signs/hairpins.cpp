/*
 * Recognises the two-line wedges of crescendo and decrescendo signs, starting from a black run on
 * the upper line, and marks the chords a horizontal range covers. A tracer follows the upper line
 * down row by row to the point, left for a crescendo and right for a decrescendo, then traces the
 * lower line back out from there. The pair is accepted only when it opens wide enough, its lines
 * have similar lengths, it lies clear of the staves and the white between the lines closes towards
 * the point. The tracer only reads the analyser; the two entry functions at the end append to its
 * hairpin list.
 */
#include "recognition/symbols/signs/hairpins.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "recognition/engine/localizer.h"
#include "recognition/symbols/signs/curve_analyser.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/spanning.h"
#include "score/store/store.h"

namespace qv::rec {

namespace {

// The flag byte sits at this offset in both record kinds handled below. Only bit 0 is set or
// cleared, so the masks keep the byte's other bits.
constexpr int kFlagByte = 5;
constexpr std::uint8_t kTakenMark = 1;

}  // namespace

// With set, the mark goes on chords whose box touches left to right, both ends included: a box
// ending exactly at left counts. Without set the range is ignored and the marks are cleared along
// the whole staff.
void RecMarkSpannedChords(ScoreStore* store, int cursor, int left, int right, bool set) {
  std::uint8_t* recs = StoGetStaffRecords(store, cursor);
  if (!recs) return;
  const int bytes = Get16(store->cursors[static_cast<std::size_t>(cursor)].pStaff, layout::kStaffRecordBytes);
  for (int off = 0; off < bytes;) {
    std::uint8_t* r = recs + off;
    const int len = StoGetRecordLength(r);
    // A length of zero or less would never advance the offset, so the walk ends here.
    if (len <= 0) break;
    // A grace slur marks grace groups too.
    if (!set && StoTagIs(r, kTagGrcn)) r[kFlagByte] &= static_cast<std::uint8_t>(~kTakenMark);
    if (StoTagIs(r, kTagVrte)) {
      const Rect16 box = Rect16::FromRecord({r, static_cast<std::size_t>(len)});
      if (!set) r[kFlagByte] &= static_cast<std::uint8_t>(~kTakenMark);
      else if (box.right >= left && box.left <= right) r[kFlagByte] |= kTakenMark;
    }
    off += len;
  }
}

namespace {

struct Pt {
  int x = 0, y = 0;
};

// Two points of a hairpin line and the y on it at any x.
struct HairpinLine {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  double Length() const { return std::hypot(double(x2 - x1), double(y2 - y1)); }
  // The line is extended beyond its two points, and a vertical one gives y2. From (10,50) to
  // (30,40), x = 20 gives 40 + (-0.5 * -10) = 45.
  int YAt(int x) const {
    if (x1 == x2) return y2;
    return y2 + static_cast<int>(double(y1 - y2) / double(x1 - x2) * double(x - x2));
  }
};

class HairpinTracer {
 public:
  explicit HairpinTracer(const CLocCurveAnalyser& a)
      : m_a(a), m_page(a.Page()), m_s(a.Scale()), m_tol(std::max(1, static_cast<int>(0.2 * a.Scale().headWidthB))) {}

  bool Crescendo(const CurveRun& run, Hairpin& out) const;
  bool Decrescendo(const CurveRun& run, Hairpin& out) const;

 private:
  bool Black(int x, int y) const {
    int s = x, e = x;
    return m_page.FindRowRun(s, e, y) == 0;
  }
  // The row run holding x: [start, end), true when black.
  bool RowRun(int x, int y, int& start, int& end) const {
    // The bounds are filled in even when the pixel is white: the edge walks read the white run's
    // start and end after a false result to measure gaps.
    start = x, end = x;
    return m_page.FindRowRun(start, end, y) == 0 && end > start;
  }
  bool LineEdgeLeft(Pt& p, Pt ref) const;
  bool LineEdgeRight(Pt& p, Pt ref) const;
  // The lower line leaving the point `p` where the lines meet: from each row
  // of the point's column near it, the longest trace away from the point
  // (to the right for a crescendo, to the left for a decrescendo).
  struct LowerTrace {
    HairpinLine line;
    bool found = false;
    int lastRow = -1;   // the last row of the column tried; -1 when none
    int columnEnd = 0;  // the end of the point's column run
  };
  LowerTrace TraceLowerLine(Pt p, bool rightwards) const;
  // The stretch test shared by both edges: false when the line stands
  // vertical or runs level longer than `limit` rows.
  struct Stretch {
    bool counting = false;
    int count = 0, start = 0, end = 0;
  };
  bool Step(Stretch& st, int prevStart, int prevEnd, int start, int end, double limit) const;
  bool AssignStave(const RecRect& bounds, int& stave) const;
  bool ShapeConverges(const HairpinLine& upper, const HairpinLine& lower, const RecRect& b, bool crescendo) const;
  // The allowed difference is 40% of the shorter line, but at least one head width. With a head
  // width of 20, lines of 100 and 135 agree (35 against 40), while 40 and 65 do not (25 against
  // 20).
  bool LengthsAgree(const HairpinLine& a, const HairpinLine& b) const {
    const double m = std::min(a.Length(), b.Length());
    const double tolerance = 0.4 * m > m_s.headWidthB ? 0.4 * m : double(m_s.headWidthB);
    return std::abs(a.Length() - b.Length()) <= tolerance;
  }
  bool InsideStave(const CurveRun& run) const {
    const int m = (run.x1 + run.x2) / 2;
    return run.y > m_a.TopLineAt(m_a.CurrentStave(), m) && run.y < m_a.BottomLineAt(m_a.CurrentStave(), m);
  }

  const CLocCurveAnalyser& m_a;
  const PageAnalysis& m_page;
  const CurveStaveScale& m_s;
  int m_tol;
};

// Called once per row with the previous and current black runs. A slanting line shifts both ends
// by the tolerance and resets the count. With a tolerance of 4, the runs 50-55, 49-54, 49-54 fail
// at the third row: the run is narrower than 8 and neither end has left the place where the
// stretch began.
bool HairpinTracer::Step(Stretch& st, int prevStart, int prevEnd, int start, int end, double limit) const {
  const bool moved = std::abs(end - prevEnd) >= m_tol && std::abs(start - prevStart) >= m_tol;
  if (moved) {
    st.counting = false;
    st.count = 0;
    return true;
  }
  if (!st.counting) {
    st = {true, 1, prevStart, prevEnd};
    return true;
  }
  // The comparison is with the row that opened the stretch, not the previous one, so a line
  // drifting less than the tolerance per row still counts as sloping once both ends have moved far
  // enough.
  const bool farEnd = std::abs(end - st.end) >= m_tol, farStart = std::abs(start - st.start) >= m_tol;
  if (farEnd && farStart) {
    st.counting = false;
    st.count = 0;
    return true;
  }
  ++st.count;
  if (end - start < 2 * m_tol && !farEnd && !farStart) return false;  // a vertical stroke
  return st.count <= limit;
}

// Follows a line down and to the left from p, whose final value is the left end of the last row
// reached; ref holds the starting run's other end and row. It fails on a bad stretch or when no
// lower row was reached. p is changed even on failure.
bool HairpinTracer::LineEdgeLeft(Pt& p, Pt ref) const {
  int x = p.x, prevStart = p.x, prevEnd = ref.x;
  int s = 0, e = 0;
  if (RowRun(p.x, p.y, s, e)) x = prevStart = s, prevEnd = e;
  Stretch st;
  for (int y = p.y + 1; y < m_page.H(); ++y) {
    int start = 0, end = 0;
    if (!RowRun(x, y, start, end)) {
      // White below the left end: the line goes on only if black resumes less than the tolerance
      // to the right, otherwise it ends here.
      if (end - x >= m_tol || !RowRun(end, y, start, end)) break;
    } else if (start > 0) {
      // A gap narrower than tol on the left is a break in the stroke.
      int ws = 0, we = 0;
      if (!RowRun(start - 1, y, ws, we) && start - ws < m_tol && ws > 0 && RowRun(ws - 1, y, s, e)) start = s;
    }
    if (!Step(st, prevStart, prevEnd, start, end, 0.6 * m_s.beamThickness)) return false;
    prevStart = start, prevEnd = end;
    x = start;
    p = {start, y};
  }
  return p.y != ref.y;
}

// The mirror walk, down and to the right. Here x is an exclusive end, so the probe is at x - 1,
// and p.x finishes on the last black pixel, not one past it.
bool HairpinTracer::LineEdgeRight(Pt& p, Pt ref) const {
  int prevStart = ref.x, prevEnd = p.x, x = p.x;
  Stretch st;
  for (int y = p.y + 1; y < m_page.H(); ++y) {
    int start = 0, end = 0;
    if (x < 1) break;
    if (!RowRun(x - 1, y, start, end)) {
      if (x - start + 1 >= m_tol || start < 1 || !RowRun(start - 1, y, start, end)) break;
    } else {
      int ws = 0, we = 0, s = 0, e = 0;
      if (!RowRun(end, y, ws, we) && we - end < m_tol && we < m_page.W() && RowRun(we, y, s, e)) end = e;
    }
    if (!Step(st, prevStart, prevEnd, start, end, double(m_s.beamThickness / 2))) return false;
    prevStart = start, prevEnd = end;
    x = end;
    p = {x - 1, y};
  }
  return p.y != ref.y;
}

// Several starting rows are tried because the two lines merge near the point and some rows follow
// the wrong edge. The trace reaching farthest wins, and on a tie the upper row stays. The result
// runs left to right in both directions, so the point is the line's first end for a crescendo and
// its second for a decrescendo.
HairpinTracer::LowerTrace HairpinTracer::TraceLowerLine(Pt p, bool rightwards) const {
  LowerTrace out;
  int t = p.y;
  out.columnEnd = p.y;
  m_page.FindColumnRun(p.x, t, out.columnEnd);
  const int away = rightwards ? 1 : -1;
  for (int r = t; r < out.columnEnd && std::abs(p.y - r) <= 0.8 * m_s.beamThickness; ++r) {
    out.lastRow = r;
    int s = 0, end = 0;
    if (!RowRun(p.x, r, s, end)) continue;
    Pt far{rightwards ? end : s, r};
    if (!(rightwards ? LineEdgeRight(far, {p.x, r}) : LineEdgeLeft(far, {p.x, r}))) continue;
    const int farthest = rightwards ? out.line.x2 : out.line.x1;
    if (away * (far.x - p.x) > 0 && (!out.found || away * (far.x - farthest) > 0)) {
      out.line = rightwards ? HairpinLine{p.x, r, far.x, far.y} : HairpinLine{far.x, far.y, p.x, r};
      out.found = true;
    }
  }
  return out;
}

// Chooses the stave the sign belongs to and rejects a box that comes within a tenth of a line
// space of a stave. Box edges here are inclusive.
bool HairpinTracer::AssignStave(const RecRect& c, int& stave) const {
  const int cur = m_a.CurrentStave(), m = (c.left + c.right) / 2;
  const int top = m_a.TopLineAt(cur, m), bottom = m_a.BottomLineAt(cur, m);
  const int g = static_cast<int>(0.1 * m_s.lineSpacing);
  const int centre = (c.top + c.bottom) / 2;
  if (bottom >= c.bottom) {
    if (cur == 0) {
      stave = 0;
      return c.bottom < top - g;
    }
    const int pb = m_a.BottomLineAt(cur - 1, m) + g, pt = top - g;
    if (c.top <= pb || c.bottom >= pt) return false;
    // The nearer stave wins by the box's centre. With the gap from 100 to 200, a centre at 140 is
    // 40 from the upper stave and 60 from the lower, so the upper one is taken; equal distances go
    // to the lower stave, here and in the branch below.
    stave = centre - pb < pt - centre ? cur - 1 : cur;
    return true;
  }
  if (cur + 1 >= m_a.StaveCount()) {
    stave = cur;
    return c.top > bottom + g;
  }
  const int pb = bottom + g, pt = m_a.TopLineAt(cur + 1, m) - g;
  if (c.top <= pb || c.bottom >= pt) return false;
  stave = centre - pb < pt - centre ? cur : cur + 1;
  return true;
}

// From the open end towards the point: the two lines stand apart with
// white between them until they meet in the first (crescendo) or last
// (decrescendo) quarter or so of the hairpin.
bool HairpinTracer::ShapeConverges(const HairpinLine& upper, const HairpinLine& lower, const RecRect& b,
                                   bool crescendo) const {
  const int width = b.right - b.left;
  if (width <= 0) return false;
  const bool wide = 3 * m_s.headWidthB < width;
  const int step = crescendo ? -1 : 1;
  const int from = crescendo ? b.right : b.left, to = crescendo ? b.left : b.right;
  int total = 0, filled = 0, broken = 0, x = from;
  bool fitting = false, stopped = false;
  for (; crescendo ? x >= to : x <= to; x += step) {
    const int yu = upper.YAt(x), yl = lower.YAt(x), m = (yu + yl) / 2;
    const bool black = Black(x, m);
    // Near the point the lines' own ink fills the gap, so black there ends the walk instead of
    // counting against the shape. This needs a wide sign and an earlier column whose white fitted
    // between the lines.
    if (fitting && wide && yl - yu <= 2.0 / 3.0 * m_s.beamThickness && black) {
      stopped = true;
      break;
    }
    if (black) {
      total += broken;
      broken = 0;
      ++filled;
    } else {
      // A white column ends a filled stretch. Its white must stay between the lines, give or take
      // half a beam thickness; white spilling past a line means that line is missing here and
      // counts as broken.
      total += filled;
      filled = 0;
      int t = m, e = m;
      m_page.FindColumnRun(x, t, e);
      if (t >= yu - m_s.beamThickness / 2 && e - 1 <= yl + m_s.beamThickness / 2) fitting = true;
      else ++broken;
    }
    if (filled > m_s.headWidthB || broken > m_s.headWidthB) return false;
  }
  // Without an early stop x is set one past the far end, so the loop below does nothing and the
  // share check passes.
  if (!stopped) x = crescendo ? b.left - 1 : b.right + 1;
  const int walked = crescendo ? b.right - x : x - b.left;
  // Limits the share of bad columns among those walked. With 64 bad in 160 the ratio is 0.4, which
  // passes for a crescendo but not for a decrescendo.
  if (walked <= 0 || double(total + filled + broken) / walked > (crescendo ? 0.45 : 0.25)) return false;
  while ((crescendo ? x >= b.left : x <= b.right) && lower.YAt(x) - upper.YAt(x) >= 1) x += step;
  // The distance left to the point once the lines meet, as a share of the width. Meeting 40
  // columns short in a width of 200 gives 0.2, which passes both limits.
  const double share = crescendo ? double(x - b.left) / width : double(b.right - x) / width;
  return share <= (crescendo ? 0.25 : 0.35);
}

// Traces the upper line from the run's left end down to the point, then the lower line back to the
// right. The upper line must drop at least one row and span two head widths. out is written only
// on success.
bool HairpinTracer::Crescendo(const CurveRun& run, Hairpin& out) const {
  if (InsideStave(run)) return false;
  const int hw = m_s.headWidthB;
  Pt p{run.x1, run.y};
  if (!LineEdgeLeft(p, {run.x2, run.y})) return false;
  if (p.y < run.y + 1 || run.x2 - p.x < 2 * hw) return false;
  const HairpinLine upper{p.x, p.y, run.x2, run.y};
  const LowerTrace walk = TraceLowerLine(p, true);
  HairpinLine lower = walk.line;
  const int e = walk.columnEnd, last = walk.lastRow;
  // The lines may not touch at the point. If the ink there is thin and the upper line longer than
  // three head widths, a separate lower line is sought two rows below the last row tried, starting
  // within one head width of the point.
  if (!walk.found) {
    if (e - p.y >= 2 || run.x2 - p.x <= 3 * hw) return false;
    const int r2 = (last >= 0 ? last : p.y) + 2;
    int s = 0, end = 0;
    if (!RowRun(p.x, r2, s, end)) {
      if (end - p.x > hw || !RowRun(end, r2, s, end)) return false;
    } else if (end - p.x > hw) {
      return false;
    }
    Pt far{end, r2};
    if (!LineEdgeRight(far, {s, r2})) return false;
    lower = {s, r2, far.x, far.y};
  }
  // The opening is measured where the shorter line ends, since beyond that one of the heights
  // would only be extrapolated.
  const int xr = std::min(run.x2, lower.x2);
  const int yu = upper.YAt(xr), yl = lower.YAt(xr);
  if (xr - p.x < 2 * hw || yl - yu < 0.6 * m_s.lineMass || !LengthsAgree(upper, lower)) return false;
  const RecRect bounds{p.x, yu, xr, yl};
  int stave = 0;
  if (!AssignStave(bounds, stave) || !ShapeConverges(upper, lower, bounds, true)) return false;
  // The tests above use inclusive edges; the stored box has exclusive right and bottom, hence the
  // added ones.
  out = {stave, {bounds.left, bounds.top, bounds.right + 1, bounds.bottom + 1}, true};
  return true;
}

// Mirrors the crescendo: the upper line goes from the run's right end down to the point on the
// right, and the lower line is traced back to the left.
bool HairpinTracer::Decrescendo(const CurveRun& run, Hairpin& out) const {
  if (InsideStave(run)) return false;
  const int hw = m_s.headWidthB;
  Pt q{run.x2, run.y};
  if (!LineEdgeRight(q, {run.x1, run.y})) return false;
  if (q.y - run.y < 1 || q.x - run.x1 < 2 * hw) return false;
  const HairpinLine upper{run.x1, run.y, q.x, q.y};
  const LowerTrace walk = TraceLowerLine(q, false);
  HairpinLine lower = walk.line;
  const int e = walk.columnEnd, last = walk.lastRow;
  // As for the crescendo, a detached lower line is sought two rows down, but with no extra length
  // demanded of the upper line.
  if (!walk.found) {
    if (e - q.y >= 2) return false;
    const int r2 = (last >= 0 ? last : q.y) + 2;
    int s = 0, end = 0;
    if (!RowRun(q.x, r2, s, end)) {
      if (q.x - s > hw || s < 1 || !RowRun(s - 1, r2, s, end)) return false;
    } else if (q.x - s > hw) {
      return false;
    }
    Pt far{s, r2};
    if (!LineEdgeLeft(far, {q.x, r2})) return false;
    lower = {far.x, far.y, q.x, r2};
  }
  const int xl = std::max(run.x1, lower.x1);
  const int yu = upper.YAt(xl), yl = lower.YAt(xl);
  if (q.x - xl < 2 * hw || yl - yu < 0.6 * m_s.lineMass || !LengthsAgree(upper, lower)) return false;
  const RecRect bounds{xl, yu, q.x, yl};
  int stave = 0;
  if (!AssignStave(bounds, stave) || !ShapeConverges(upper, lower, bounds, false)) return false;
  out = {stave, {bounds.left, bounds.top, bounds.right + 1, bounds.bottom + 1}, false};
  return true;
}

}  // namespace

bool RecFindCrescendo(CLocCurveAnalyser& a, const CurveRun& run) {
  Hairpin h;
  if (!HairpinTracer(a).Crescendo(run, h)) return false;
  a.hairpins.push_back(h);
  return true;
}

// Returns true for a repeated decrescendo too, although nothing is added: the result says that the
// run belongs to one, not that the list grew.
bool RecFindDecrescendo(CLocCurveAnalyser& a, const CurveRun& run) {
  Hairpin h;
  if (!HairpinTracer(a).Decrescendo(run, h)) return false;
  // The same decrescendo may be met from a second run.
  const bool known = std::any_of(a.hairpins.begin(), a.hairpins.end(), [&](const Hairpin& o) {
    return !o.crescendo && o.stave == h.stave && o.box.left == h.box.left && o.box.top == h.box.top &&
           o.box.right == h.box.right && o.box.bottom == h.box.bottom;
  });
  if (!known) a.hairpins.push_back(h);
  return true;
}

}  // namespace qv::rec
