/*
 * Builds the staff lines of one stave as polylines and turns the finished set into an entry of the
 * page's stave table. Lines are shaped from candidates, their ends grouped into two clusters per
 * side, the set trimmed or padded, and five lines sampled and tested. All steps share one
 * StaveLineSet. The clusters of both sides must be up to date before RecAddStaveEntry, which takes
 * StartX and EndX from them; moving an end or dropping a line does not refresh them.
 */
#include "recognition/layout/stave_lines.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace qv::rec {

namespace {

// The product comes before the division to keep the slope's fraction; a pair without increasing x
// yields a.y.
int Interpolate(const RecPoint& a, const RecPoint& b, int x) {
  const int dx = b.x - a.x;
  return dx > 0 ? (b.y - a.y) * (x - a.x) / dx + a.y : a.y;
}

}  // namespace

// The height is flat before the front, sloped up to kCoreA, level across the core, sloped after
// kCoreB and flat past the back. This needs first <= kCoreA and end > kCoreB.
int RecLineYAtX(const StaveLinePolyline& l, int x) {
  using P = StaveLinePolyline;
  if (x <= l.Front().x) return l.Front().y;
  for (int i = l.first + 1; i <= P::kCoreA; ++i)
    if (l.p[i].x >= x) return Interpolate(l.p[i - 1], l.p[i], x);
  if (x <= l.p[P::kCoreB].x) return l.p[P::kCoreA].y;
  for (int i = P::kCoreB + 1; i < l.end; ++i)
    if (l.p[i].x >= x) return Interpolate(l.p[i - 1], l.p[i], x);
  return l.Back().y;
}

void RecMakeStaveLine(StaveLinePolyline& slot, const StaffLineCandidate& c, int candidateIndex, int span) {
  slot = {};
  slot.first = StaveLinePolyline::kNewFirst;
  slot.end = StaveLinePolyline::kNewEnd;
  slot.candidate = candidateIndex;
  slot.slope = c.Slope;
  // A line that ends inside or near the probe window is lengthened by S.
  const int e = c.CoreLeft - c.XLeft <= (span >> 1) ? span : 0;
  const int f = c.XRight - c.CoreRight <= (span >> 1) ? span : 0;
  using P = StaveLinePolyline;
  // With span 20, CoreLeft 100 and XLeft 92 the distance 8 is within 10, so the left end moves out
  // to 72; an XLeft of 80 would stay.
  slot.p[P::kNewFirst] = {c.XLeft - e, c.RowLeft};
  slot.p[P::kCoreA] = {c.CoreLeft, c.Row};
  slot.p[P::kCoreB] = {c.CoreRight, c.Row};
  slot.p[P::kNewLast] = {c.XRight + f, c.RowRight};
}

void RecClusterLineEnds(StaveLineSet& s, int side) {
  // tol is set by the caller's page; the set itself knows no scale, so the
  // clusters use the tolerance stored with the spacing (see ClusterTolerance).
  const int tol = s.clusterTolerance;
  // A cluster is measured from the x that opened it, not from a mean. With tol 5, fronts at 100,
  // 102, 80 and 101 open cluster 1 at 100, push it down to cluster 2 when 80 arrives, and end as
  // 80 with one line and 100 with three.
  if (side == 0) {
    s.LeftX1 = s.LeftX2 = kMaxPageSide;
    s.LeftCount1 = s.LeftCount2 = s.LeftSlot1 = s.LeftSlot2 = 0;
    for (int k = s.FirstSlot; k < s.EndSlot; ++k) {
      const int x = s.lines[k].Front().x;
      if (std::abs(s.LeftX1 - x) < tol) {
        ++s.LeftCount1;
        s.LeftSlot1 = k;
      } else if (std::abs(s.LeftX2 - x) < tol) {
        ++s.LeftCount2;
        s.LeftSlot2 = k;
      } else if (x < s.LeftX1 - tol) {
        s.LeftX2 = s.LeftX1;
        s.LeftCount2 = s.LeftCount1;
        s.LeftSlot2 = s.LeftSlot1;
        s.LeftX1 = x;
        s.LeftCount1 = 1;
        s.LeftSlot1 = k;
      } else if (x < s.LeftX2 - tol) {
        s.LeftX2 = x;
        s.LeftCount2 = 1;
        s.LeftSlot2 = k;
      }
    }
  } else {
    s.RightX1 = s.RightX2 = s.RightCount1 = s.RightCount2 = s.RightSlot1 = s.RightSlot2 = 0;
    for (int k = s.FirstSlot; k < s.EndSlot; ++k) {
      const int x = s.lines[k].Back().x;
      if (std::abs(s.RightX1 - x) < tol) {
        ++s.RightCount1;
      } else if (std::abs(s.RightX2 - x) < tol) {
        ++s.RightCount2;
      } else if (x > s.RightX1 + tol) {
        s.RightX2 = s.RightX1;
        s.RightCount2 = s.RightCount1;
        s.RightSlot2 = s.RightSlot1;
        s.RightX1 = x;
        s.RightCount1 = 1;
        s.RightSlot1 = k;
      } else if (x > s.RightX2 + tol) {
        s.RightX2 = x;
        s.RightCount2 = 1;
        s.RightSlot2 = k;
      }
    }
  }
}

int RecNormaliseLineCount(const PageAnalysis& page, StaveLineSet& s, bool pad) {
  auto extent = [&](int slot) { return s.lines[slot].Back().x - s.lines[slot].Front().x; };
  while (s.Count() >= 6) {
    const int a = extent(s.FirstSlot), b = extent(s.EndSlot - 1);
    // With equal extents and eight or more lines both outer lines go at once; at six or seven a
    // tie drops only the bottom one, so the cut stops at exactly five.
    if (a == b && s.Count() >= 8) {
      ++s.FirstSlot;
      --s.EndSlot;
    } else if (b <= a) {
      --s.EndSlot;
    } else {
      ++s.FirstSlot;
    }
  }
  // countedFirst can fall to 0 while FirstSlot stays 1: slot 0 then counts as a line without being
  // filled, so the result may be one more than Count().
  int countedFirst = s.FirstSlot;
  if (pad && s.Count() > 0) {
    const int U = page.U(), W = page.W(), H = page.H(), sp = s.LineSpacing;
    using P = StaveLinePolyline;
    auto copyLine = [&](int from, int to, int dy) {
      StaveLinePolyline l = s.lines[from];
      StaveLinePolyline& n = s.lines[to];
      n = {};
      n.candidate = l.candidate;
      n.slope = l.slope;
      n.first = P::kNewFirst;
      n.end = P::kNewEnd;
      for (int k = P::kNewFirst; k < P::kNewEnd; ++k) n.p[k] = {l.p[k].x, l.p[k].y + dy};
      int lo = n.p[P::kNewFirst].y, hi = n.p[P::kNewFirst].y;
      for (int k = P::kCoreA; k < P::kNewEnd; ++k) {
        lo = std::min(lo, n.p[k].y);
        hi = std::max(hi, n.p[k].y);
      }
      // A nearly level copy gets four new x values around the page centre; otherwise its ends
      // become level stubs reaching U beyond the core.
      if (hi - lo <= U) {
        const int xs[4] = {W / 2 - 2 * sp, W / 2 - sp, W / 2 + sp, W / 2 + 2 * sp};
        for (int k = 0; k < 4; ++k) n.p[P::kNewFirst + k].x = xs[k];
      } else {
        n.p[P::kNewFirst] = {n.p[P::kCoreA].x - U, n.p[P::kCoreA].y};
        n.p[P::kNewLast] = {n.p[P::kCoreB].x + U, n.p[P::kCoreB].y};
      }
    };
    // Each round must add or count a line, else padding stops: with no room
    // above and none below the count could never reach 7.
    while (s.EndSlot - countedFirst < 7) {
      bool grew = false;
      // Slot 0 must stay free, hence FirstSlot >= 2. Slots 5 to 9 become 4 to 10 in one round,
      // which makes 7.
      if (countedFirst == s.FirstSlot && s.FirstSlot >= 2 && s.lines[s.FirstSlot].CoreY() - sp > U) {
        copyLine(s.FirstSlot, s.FirstSlot - 1, -sp);
        countedFirst = --s.FirstSlot;
        grew = true;
      } else if (s.FirstSlot == 1 && countedFirst == 1) {
        countedFirst = 0;
        grew = true;
      }
      if (s.EndSlot - countedFirst < 7 && s.EndSlot < 12 && s.lines[s.EndSlot - 1].CoreY() + sp < H - U) {
        copyLine(s.EndSlot - 1, s.EndSlot, sp);
        ++s.EndSlot;
        grew = true;
      }
      if (!grew) break;
    }
  }
  return s.EndSlot - countedFirst;
}

}  // namespace qv::rec

namespace qv::rec {

int RecAddStaveEntry(const PageAnalysis& page, PageStaveTable& table, const StaveLineSet& s) {
  if (table.Count >= kMaxStaves || s.Count() < 5) return 0;
  const int U = page.U(), W = page.W();
  StaveEntry& e = table.entries[table.Count];
  // The entry is written before the tests; a rejection leaves Count alone, so the next call
  // overwrites it.
  e = {};
  e.Spacing = s.LineSpacing;
  e.StartX = s.LeftCount1 > s.LeftCount2 ? s.LeftX1 : s.LeftX2;
  e.EndX = s.RightCount1 > s.RightCount2 ? s.RightX1 : s.RightX2;
  int words = 0;
  for (int k = s.FirstSlot; k < s.FirstSlot + 5; ++k) words = std::max(words, 2 * (s.lines[k].end - s.lines[k].first));
  // Four points give 8, so k is 2 and five samples are taken; k 4 gives nine, the most an entry
  // may hold.
  const int k = std::clamp(words >> 2, 1, 4);
  e.SampleCount = 2 * k + 1;
  // With k 4 and a width of 1600 the step is 100: offsets 0, 100, 200, 400, the middle at 800,
  // then the mirror image.
  const int step = (e.EndX - e.StartX) >> k;
  // Samples crowd towards the ends: 0, s, 2s, 4s, ... and mirrored.
  std::array<int, kMaxSamples + 2> xs{};
  xs[1] = e.StartX;
  xs[e.SampleCount] = e.EndX;
  for (int i = 2, off = step; i <= k; ++i, off *= 2) {
    xs[i] = e.StartX + off;
    xs[e.SampleCount + 1 - i] = e.EndX - off;
  }
  xs[k + 1] = (xs[k] + xs[k + 2]) / 2;
  for (int i = 1; i <= e.SampleCount; ++i) e.Samples[i].x = xs[i];
  for (int t = 0; t < 5; ++t) {
    const StaveLinePolyline& l = s.lines[s.FirstSlot + t];
    e.Samples[1].y[t] = l.Front().y;
    e.Samples[e.SampleCount].y[t] = l.Back().y;
    for (int i = 2; i < e.SampleCount; ++i) e.Samples[i].y[t] = RecLineYAtX(l, xs[i]);
  }
  if (e.EndX - e.StartX < (W >> 3)) return 0;
  const int minGap = std::min((e.Spacing + 1) >> 1, 2 * U);
  for (int i = 1; i <= k + 1; ++i)
    for (int t = 0; t < 4; ++t)
      if (e.Samples[i].y[t + 1] - e.Samples[i].y[t] < minGap) return 0;
  int dense = 0;
  std::vector<int> profile;
  for (int i = 2; i < e.SampleCount; ++i) {
    const StaveSample& m = e.Samples[i];
    const int h = m.y[4] - m.y[0];
    if (h >= kProfileScratch) return 0;
    RecRect r{std::max(m.x - h, e.Samples[i - 1].x), m.y[0], std::min(m.x + h, e.Samples[i + 1].x), m.y[4]};
    r = page.Clip(r);
    ProfileStats st;
    page.RowProfile(r, st, profile);
    long ink = 0;
    for (int y = 0; y < r.bottom - r.top; ++y) ink += profile[y];
    const long area = static_cast<long>(r.right - r.left) * (r.bottom - r.top);
    if (area > 0 && ink * 10 > area * 9) ++dense;
  }
  // There are 2k - 1 inner samples, so for k 4 five dense ones of seven reject the stave. The
  // first test matters for k 1, where the other bound is negative.
  if (dense >= 1 && dense >= 2 * k - 3) return 0;
  ++table.Count;
  ++table.Current;
  return 1;
}

}  // namespace qv::rec
