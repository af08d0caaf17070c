#include "recognition/symbols/beam_attachment.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "recognition/symbols/stem_pass_internal.h"

namespace qv::rec {

using namespace detail;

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

// Some row between the rows a and b (either order) is mostly paper.
bool PaperRowBetween(const StemPassContext& c, int x0, int x1, int cx, int a, int b, double slope) {
  for (int y = std::min(a, b); y < std::max(a, b); ++y)
    if (2 * BandInk(c.page, x0, x1, cx, y, slope, 1) < x1 - x0) return true;
  return false;
}

// The rows a and b (either order) are two lines apart, not one thick blob
// (a staff line between them is one row or three).
bool PaperBetween(const StemPassContext& c, int x0, int x1, int cx, int a, int b, double slope) {
  if (PaperRowBetween(c, x0, x1, cx, a, b, slope)) return true;
  // A staff line can fill the gap between two lines (a beamlet resting on
  // it above the beam): the gap is that line and no thicker.
  const int lo = std::min(a, b), hi = std::max(a, b);
  return hi > lo && StaffLineAlone(c, cx, lo, hi);
}

// The outer edge where the beam's ink meets the stem. A fit that fell a
// third of a line or more inside a thickened beam (a copy) is moved out to
// the last row still running on beside the stem along the slope, the inner
// edge guessed from the fit with it; small shifts are left, as a slanted
// beam's stepped edge makes them on clean pages. Else, within an eighth of
// the stave from the stem's end towards the notes, the first row whose run
// at the stem's centre covers the stem from edge to edge (a ragged or
// pointed stem end is passed over).
void RefineOuterEdge(const StemPassContext& c, StemSlot& s, int e) {
  BeamAttachment& at = s.beams[static_cast<std::size_t>(e & 1)];
  const int cx = (s.box.left + s.box.right) / 2;
  const int dir = e ? -1 : 1;
  const int end = e ? s.box.bottom - 1 : s.box.top;
  const int t = std::max(2, std::abs(at.thickness));
  // A row along the slope mostly ink for a line's width beside the stem.
  const int w = std::max(3, t);
  const auto beamRow = [&](int y) {
    if (y < 0 || y >= c.page.H() || c.page.ColumnInk(cx, y, y + 1) == 0) return false;
    const bool left = at.leftLines > 0 && s.box.left - w >= 0 &&
                      4 * BandInk(c.page, s.box.left - w, s.box.left, cx, y, at.slope, 1) >= 3 * w;
    const bool right = at.rightLines > 0 && s.box.right + 1 + w <= c.page.W() &&
                       4 * BandInk(c.page, s.box.right + 1, s.box.right + 1 + w, cx, y, at.slope, 1) >= 3 * w;
    return left || right;
  };
  if (beamRow(end)) {
    // The real edge has to show within a line: ink running on further is
    // something joined to the beam, not the beam.
    const int reach = t;
    int out = 0;
    while (out < reach && beamRow(end - dir * (out + 1))) ++out;
    if (3 * out >= t && out < reach) {
      at.outer -= dir * out;
      at.innerLeft -= dir * out;
      at.innerRight -= dir * out;
      return;
    }
  }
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

// One of the stave's lines lies at column x strictly between the rows lo
// and hi.
bool StaffLineInside(const StemPassContext& c, int x, int lo, int hi) {
  StaveSample lines;
  if (!StaveLinesAt(c, x, lines)) return false;
  return std::any_of(std::begin(lines.y), std::end(lines.y), [&](int y) { return y > lo && y < hi; });
}

// On a photocopy two beam lines and the gap between them thicken into one
// band with no paper row: beside the stem, rows along the slope solid from
// the outer edge towards the notes for two lines of the page's beam
// thickness and a third of one more (one line joined to a staff line stays
// short of that), or for one and three quarter lines when a staff line
// lies inside the band, but under four (a blob, not beams). The inner edge
// moves to the band's end.
bool MergedPair(const StemPassContext& c, const BeamAttachment& at, int x0, int x1, int cx, int dir, int otherEnd,
                int& inner) {
  const int b = c.B();
  const int w = x1 - x0;
  if (w < 3 || b < 3) return false;
  const int outer = at.outer;
  int run = 0, ragged = 0;
  const int limit = 4 * b;
  for (int y = outer; run + ragged < limit; y += dir) {
    const int row = dir > 0 ? y : y - 1;
    if (row < 0 || row >= c.page.H()) break;
    const int ink = BandInk(c.page, x0, x1, cx, row, at.slope, 1);
    if (8 * ink >= 7 * w) {
      run += ragged + 1;
      ragged = 0;
      continue;
    }
    // Two ragged rows (a copy's rough edge where a line meets a staff line,
    // seen along the beam's slope) are crossed when solid rows follow them.
    if (2 * ink < w || ++ragged > 2) break;
  }
  // Ragged rows may have carried the band to the blob's length.
  if (run + ragged >= limit) return false;
  const int end = outer + dir * run;
  // A staff line inside the band fills the gap between the lines (a
  // beamlet resting on it): two lines and the line, less the copy's growth.
  const int need = StaffLineInside(c, cx, std::min(outer, end) + b / 2, std::max(outer, end) - b / 2)
                       ? (7 * b + 2) / 4
                       : 2 * b + std::max(1, b / 3);
  if (run < need || run >= limit) return false;
  if (dir * (otherEnd - end) <= c.Spacing()) return false;
  inner = end;
  return true;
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
      // Small print (and a copy's thickened ink) leaves a gap of a third of
      // a line or less: that place is looked at first, the probe below
      // reaching one line further on past it.
      int y = -1;
      const int close = std::max(1, t / 3);
      const int closeTop = e ? inner - close - t : inner + close;
      if (dir * (otherEnd - (e ? closeTop : closeTop + t)) > sp) {
        y = ProbeBeamLine(c.page, x0, x1, cx, closeTop, at.slope, t, close);
        // Paper between, or in small print a staff line: on a copy a slanted
        // beam and a line merge into a band thicker than the beam.
        const int edge = e ? y + t : y;
        const bool apart = c.H() <= kSmallPrintHeight ? PaperBetween(c, x0, x1, cx, inner, edge, at.slope)
                                                      : PaperRowBetween(c, x0, x1, cx, inner, edge, at.slope);
        if (y >= 0 && !apart) y = -1;
      }
      if (y < 0) {
        // The next line looked for one thickness beyond the inner edge; its
        // gap of about half a line lies within the probe's reach.
        const int near = inner + dir * t;
        const int top = e ? near - t : near;
        if (dir * (otherEnd - (e ? top : top + t)) <= sp) break;
        y = ProbeBeamLine(c.page, x0, x1, cx, top, at.slope, t, (3 * t) / 5);
        if (y < 0) {
          const int edge = side ? s.box.right : s.box.left - 1;
          y = FollowBeamLine(c.page, edge, side ? 1 : -1, RecLineYAtX(edge, cx, top, at.slope), at.slope, t, followRun,
                             followColumns);
          if (y >= 0) y = RecLineYAtX(cx, edge, y, at.slope);
          if (std::abs(y - top) > (3 * t) / 5) y = -1;
        }
        if (y < 0 || !PaperBetween(c, x0, x1, cx, inner, e ? y + t : y, at.slope)) break;
      }
      // The line found keeps a space from the heads too (a head's edge over a
      // staff line makes a band as thick).
      if (dir * (otherEnd - (e ? y : y + t)) <= sp) break;
      ++count;
      inner = e ? y : y + t;
    }
    if (count == 1 && MergedPair(c, at, x0, x1, cx, dir, otherEnd, inner)) ++count;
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

}  // namespace qv::rec
