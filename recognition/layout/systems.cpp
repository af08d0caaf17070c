/*
 * Settles where each stave starts and ends and which staves form a system, from ink counts per row
 * and column in small windows. RecRefineStaveSamples first fits the sampled line rows, then the
 * two ends, and records marks found right of the staves. RecGroupSystems then looks for strokes
 * joining neighbouring staves, at their starts and at their ends, and turns them into flags. Both
 * work in place on the page's stave entries, and the end marks left by refinement limit the later
 * search for end barlines.
 */
#include "recognition/layout/systems.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "recognition/layout/barline_checks.h"

namespace qv::rec {

// Scans from the right and returns a page x, not an index. With no column reaching level it
// returns w.left - 1, so callers can tell failure from a hit in the first column.
int RecLastProfileIndexAtLeast(int level, const RecRect& w, const std::vector<int>& prof) {
  for (int i = w.right - w.left - 1; i >= 0; --i)
    if (prof[i] >= level) return w.left + i;
  return w.left - 1;
}

// Moves the sample's five rows onto peaks of the row profile. A line without a usable peak keeps
// its row, and that row still serves as the base from which the next line is looked for.
void RecFitSampleRows(const PageAnalysis& page, const RecRect& w, int max, int sp, StaveSample& s,
                      const std::vector<int>& prof) {
  const int U = page.U();
  const int level = max - 4 * U;
  const int n = w.bottom - w.top;
  int prev = 0;
  bool prevFound = false;
  std::array<bool, 5> found{};
  for (int t = 0; t < 5; ++t) {
    // Each line is looked for a spacing below the line above; when that
    // one was not found and the sample puts this line far from there, the
    // sample's row for the line above is doubtful: this line is looked for
    // where the sample has it.
    const bool ownRow = t == 0 || (!prevFound && std::abs(s.y[t] - (prev + sp)) > sp / 4);
    // With sp 16, a line above left unfound at 100 and a sample row of 125, the expected row is
    // 116; 125 is more than 4 away, so the search starts at 125 instead.
    const int start = (ownRow ? s.y[t] : prev + sp) - w.top;
    int hit = -1;
    // Searches outward from the start and stops short of half a spacing, so that it cannot settle
    // on a neighbouring line. At equal distance the upper row wins.
    for (int k = 0; k <= std::max((sp >> 1) - 1, 0) && hit < 0; ++k) {
      for (int y : {start - k, start + k})
        if (hit < 0 && y >= 0 && y < n && prof[y] > level) hit = y;
    }
    if (hit >= 0) {
      int a = hit, b = hit + 1;
      while (a > 0 && prof[a - 1] >= level) --a;
      while (b < n && prof[b] >= level) ++b;
      // A run of 2 * U rows or more is too thick for a stave line and leaves the sample's row
      // unchanged.
      if (b - a > 0 && b - a < 2 * U) {
        s.y[t] = w.top + ((a + b) >> 1);
        found[t] = true;
      }
    }
    prevFound = found[t];
    prev = s.y[t];
  }
  // A top line with no ink where the sample put it (the sample followed a
  // ledger line off the stave) lies a spacing above the second, when the
  // four below were found; a pixel or two off is left alone.
  if (!found[0] && found[1] && found[2] && found[3] && found[4]) {
    // The spacing is the mean of the three gaps below: with rows 116 and 164 it is 49 / 3 = 16,
    // which puts the top line at 100.
    const int above = s.y[1] - (s.y[4] - s.y[1] + 1) / 3;
    if (std::abs(above - s.y[0]) > std::max(2, U / 2)) s.y[0] = above;
  }
}

// Looks for a tall mark standing left of the stave and separated from it by white, and starts the
// stave at the first ink after that white. Where ink runs on from the mark without a blank column,
// c and d reach n and the start stays as it was.
void RecFindStaveStartFromColumns(const PageAnalysis& page, const RecRect& w, int max, StaveEntry& e,
                                  const std::vector<int>& prof) {
  const int U = page.U();
  const int level = max - ((U + 1) >> 1);
  const int n = w.right - w.left;
  int a = 0;
  while (a < n && prof[a] < level) ++a;
  // The tall part ends only where three columns in a row fall below level, so a gap of one or two
  // columns does not split it.
  int b = a + 1;
  while (b < n && !(b + 2 < n && prof[b] < level && prof[b + 1] < level && prof[b + 2] < level)) ++b;
  int c = b;
  while (c < n && prof[c] != 0) ++c;
  int d = c;
  while (d < n && prof[d] == 0) ++d;
  if (a < b && b <= c && c < d && d < n - 1) e.StartX = e.First().x = w.left + d;
}

// Mirror of the start search, going left from the last tall column: past the tall part, then to a
// blank column, then over specks to the stave's own ink. If no blank column separates them, the
// end is taken at the tall part itself.
void RecFindStaveEndFromColumns(const PageAnalysis& page, const RecRect& w, int max, StaveEntry& e,
                                const std::vector<int>& prof) {
  const int U = page.U();
  const int level = max + ((U + 2) >> 2) - U;
  const int n = w.right - w.left;
  int a = n - 1;
  while (a >= 0 && prof[a] < level) --a;
  if (a < 0) return;
  // Four low columns in a row are needed here; b becomes 0 when there is no room left for them.
  int b = a - 1;
  while (b >= 3 && !(prof[b] < level && prof[b - 1] < level && prof[b - 2] < level && prof[b - 3] < level)) --b;
  if (b < 3) b = 0;
  int c = b;
  while (c > 0 && prof[c] != 0) --c;
  int d = 0;
  if (c > 0) {
    d = c;
    int ink = 0;
    const int thin = std::max((U + 1) >> 1, 1);
    // Columns with next to no ink are skipped, and so are denser ones while their sum stays within
    // 2 * U, so that isolated specks in the white are not taken for the stave's end.
    while (d > 0 && (prof[d] <= thin || ink + prof[d] <= 2 * U)) {
      ink += prof[d];
      --d;
    }
  }
  if (0 < d && d < c && c <= b && b < a) {
    e.EndX = e.Last().x = w.left + d;
  } else if (c == 0 && d == 0 && 0 < b && b < a) {
    // The end is the first of two successive nearly empty columns, but never left of the last tall
    // column a, which also serves when no such pair exists.
    const int low = std::max((e.Spacing + 2) >> 2, U);
    int run = 0, x = a;
    for (int i = 0; i < n; ++i) {
      run = prof[i] <= low ? run + 1 : 0;
      if (run == 2) {
        x = std::max(i - 1, a);
        break;
      }
    }
    e.EndX = e.Last().x = w.left + x;
  }
}

// Looks for a block of full-height columns right of the stave and records its edges in
// EndMarkOuter and EndMarkInner, pulling EndX back from it. Returns 1 when marks were set;
// EndMarkOuter is 0 after a search that found nothing. A non-zero extra reaches further right and
// sets fallback marks if no block shows up.
int RecCheckStaveRightEnd(const PageAnalysis& page, StaveEntry& e, std::vector<int>& prof, int extra) {
  const int U = page.U(), S = page.S(), W = page.W(), sp = e.Spacing;
  const StaveSample& last = e.Last();
  RecRect w = page.Clip({last.x - 4 * S, last.y[0] - 2 * sp, last.x, last.y[4] + 2 * sp});
  ProfileStats st;
  page.RowProfile(w, st, prof);
  // Widens the window to the left, at most twice, while the mean row count leaves less than half a
  // spacing of its width.
  for (int k = 0; k < 2 && (w.right - st.mean) - w.left < ((sp + 1) >> 1); ++k) {
    w.left = std::max(0, w.left - 4 * S);
    page.RowProfile(w, st, prof);
  }
  w.right = std::min(last.x + extra, W);
  if (w.right <= w.left || w.bottom <= w.top) return 0;
  page.ColumnProfile(w, st, prof);
  const int h = w.bottom - w.top;
  int p = w.right - 1, met = 0;
  const int need = std::min((U + 1) >> 1, 3);
  // Walks in from the right until enough columns are at least two short of full height. They need
  // not be adjacent, so one broken column does not end the block.
  for (; p > w.left; --p) {
    if (prof[p - w.left] + 1 < h && ++met >= need) break;
  }
  e.EndMarkOuter = e.EndMarkInner = 0;
  if (w.right - p <= 2 * sp) {
    // On the wider search the window's right edge and the present end stand in as marks, and EndX
    // is not moved.
    if (extra != 0) {
      e.EndMarkOuter = w.right;
      e.EndMarkInner = e.EndX;
      return 1;
    }
    page.RowProfile(w, st, prof);
    if (st.min > 2 * sp || st.mean > 4 * sp) {
      w.left = std::max(w.left, w.right - st.mean);
      page.RowProfile(w, st, prof);
    }
    // The rows must fill more than 7/8 of the window on average. With w.right 1000 and counts of
    // min 90, mean 100 and max 110, the inner mark is 1000 - 105 = 895 and the outer 1000 - 95 =
    // 905.
    if (st.mean * 8 > (w.right - w.left) * 7) {
      e.EndMarkInner = w.right - (st.max + 1 + st.mean) / 2;
      e.EndMarkOuter = w.right - (st.min + 1 + st.mean) / 2;
      // The end stays two spacings clear of the inner mark; it can only move left, and not past
      // the start.
      e.EndX = e.Last().x = std::max(std::min(e.EndMarkInner - 2 * sp, e.EndX), e.StartX);
      return 1;
    }
    return 0;
  }
  e.EndMarkOuter = p;
  // Columns outside the window read as 0, which lets the walk below look three columns ahead at
  // the right edge. It goes on left until a column holds more than each of those three.
  auto at = [&](int x) { return x >= w.left && x < w.right ? prof[x - w.left] : 0; };
  while (p > w.left && at(p) <= std::max({at(p + 1), at(p + 2), at(p + 3)})) --p;
  e.EndX = e.Last().x = e.EndMarkInner = p + 1;
  return 1;
}

// Rows are fitted before columns because the window for the stave's end is built from the rows
// just fitted. The marks right of the staves come last, since they start from the ends found here.
void RecRefineStaveSamples(PageAnalysis& page) {
  const int U = page.U(), S = page.S();
  PageStaveTable& t = page.staves;
  std::vector<int> prof;
  ProfileStats st;
  for (int k = 0; k < t.Count; ++k) {
    t.Current = k;
    StaveEntry& e = t.entries[k];
    const int sp = e.Spacing;
    for (int i = 1; i <= e.SampleCount; ++i) {
      StaveSample& s = e.Samples[i];
      const int top = s.y[0] - 4 * U, bottom = s.y[4] + 4 * U;
      // Samples count from 1. The first and last windows reach only inwards, since there may be no
      // stave lines beyond the ends; the others straddle the sample.
      RecRect r = i == 1               ? RecRect{s.x, top, s.x + 2 * S, bottom}
                  : i == e.SampleCount ? RecRect{s.x - 2 * S, top, s.x, bottom}
                                       : RecRect{s.x - S, top, s.x + S, bottom};
      r = page.Clip(r);
      if (page.RowProfile(r, st, prof) > 0 || st.max > 0) RecFitSampleRows(page, r, st.max, sp, s, prof);
      if (i == 1) {
        RecRect c = page.Clip({s.x - 8 * U, top, s.x + 2 * S, bottom});
        page.ColumnProfile(c, st, prof);
        if (st.max > 0) RecFindStaveStartFromColumns(page, c, st.max, e, prof);
      } else if (i == e.SampleCount) {
        const int v = std::max((U + 1) >> 1, 2);
        RecRect c = page.Clip({s.x - 2 * S, s.y[0] - v, s.x + 8 * U, s.y[4] + v});
        page.ColumnProfile(c, st, prof);
        if (st.max > 0) RecFindStaveEndFromColumns(page, c, st.max, e, prof);
      }
    }
  }
  bool any = false;
  // The |= runs the check on every stave, where || would stop calling it after the first success.
  // Once one stave shows a mark, those without one are searched again 2 * S further right.
  for (int k = 0; k < t.Count; ++k) any |= RecCheckStaveRightEnd(page, t.entries[k], prof, 0) == 1;
  if (any)
    for (int k = 0; k < t.Count; ++k)
      if (t.entries[k].EndMarkOuter == 0) RecCheckStaveRightEnd(page, t.entries[k], prof, 2 * S);
}

namespace {

// Rightmost column of the window whose count reaches level, minus U.
int TallColumn(const RecRect& w, const std::vector<int>& prof, int level, int U) {
  // When no column reaches level the result is w.left - 1 - U, which the callers' comparisons with
  // the window's left edge reject.
  return RecLastProfileIndexAtLeast(level, w, prof) - U;
}

// Clears the flags of every stave and makes a first guess at its start and at strokes leaving it
// upwards or downwards. JoinStarts confirms or withdraws that guess.
void MarkStarts(PageAnalysis& page, std::vector<int>& prof) {
  const int U = page.U();
  PageStaveTable& t = page.staves;
  ProfileStats st;
  for (int k = 0; k < t.Count; ++k) {
    StaveEntry& e = t.entries[k];
    e.JoinFlags = e.GapFlags = e.BarlineFlags = 0;
    const int sp = e.Spacing;
    StaveSample& s1 = e.First();
    // Two and a half spacings: 25 for a spacing of 10. The window holds three spacings of stave
    // and two above it, so a column of more than 40 must rise at least a spacing over the top
    // line.
    const int tall = 2 * sp + ((2 * sp) >> 2);
    RecRect w = page.Clip({s1.x - sp, s1.y[0] - 2 * sp, s1.x + sp, s1.y[3]});
    page.ColumnProfile(w, st, prof);
    if (st.max < tall) {
      // Without a tall stroke the start is where the ink, followed leftwards from the right edge,
      // first breaks off. Only StartX moves; the sample's x stays.
      int x = w.right - 1;
      while (x > w.left && prof[x - w.left] >= std::max(U, 2)) --x;
      e.StartX = x;
    } else {
      e.JoinFlags = st.max > 4 * sp ? kFlagAbove | kFlagTallStart : kFlagTallStart;
      e.StartX = s1.x = TallColumn(w, prof, tall, U);
    }
    RecRect b = page.Clip({e.StartX - sp, s1.y[1], e.StartX + sp, s1.y[4] + 2 * sp});
    page.ColumnProfile(b, st, prof);
    if (st.max > 4 * sp) {
      // A start already taken from the upper window is kept.
      if (e.JoinFlags == 0) e.StartX = s1.x = TallColumn(b, prof, 4 * sp, U);
      e.JoinFlags |= kFlagBelow;
    }
  }
  // The outermost staves have no neighbour on that side, and the grouping relies on the last one
  // not pointing below.
  if (t.Count > 0) {
    t.entries[0].JoinFlags &= ~kFlagAbove;
    t.entries[t.Count - 1].JoinFlags &= ~kFlagBelow;
  }
}

// Decides for each neighbouring pair whether a stroke runs through the gap between their starts,
// and if so gives both staves its x. The flags on the two sides are set or cleared together.
void JoinStarts(PageAnalysis& page, std::vector<int>& prof) {
  const int U = page.U(), W = page.W();
  PageStaveTable& t = page.staves;
  ProfileStats st;
  int joined = 0;
  for (int k = 1; k < t.Count; ++k) {
    StaveEntry &up = t.entries[k - 1], &lo = t.entries[k];
    const int g = std::max(up.Spacing, lo.Spacing);
    const int top0 = up.First().y[4], bottom0 = lo.First().y[0];
    // Trims a quarter of what the gap has beyond two spacings from each side, to keep clear of ink
    // near the staves. A gap of 100 with spacing 10 gives q = 20 and a probe 60 high.
    const int q = std::max(0, (bottom0 - top0) - 2 * g) >> 2;
    RecRect w{std::max(std::min(up.StartX, lo.StartX) - 2 * g, U), top0 + q,
              std::min(std::max(up.StartX, lo.StartX) + 2 * g, W), bottom0 - q};
    w = page.Clip(w);
    const int gh = w.bottom - w.top;
    bool join = false;
    int xv = 0;
    if (gh > 0 && w.right > w.left) {
      page.ColumnProfile(w, st, prof);
      xv = TallColumn(w, prof, gh / 2 + gh / 4, U);
      // The second condition also fails when no column fills three quarters of the probe, so a
      // high maximum alone does not join.
      join = st.max > gh / 8 + gh / 2 && xv > w.left + U;
    }
    if (!join) {
      up.JoinFlags &= ~kFlagBelow;
      lo.JoinFlags &= ~kFlagAbove;
      joined = 0;
      continue;
    }
    // The stroke lies left of both starts: a lower level may find a column further right, nearer
    // to them. In the opposite case a stricter level may find one further left.
    if (xv + 2 * U < std::min(up.StartX, lo.StartX)) {
      const int x = TallColumn(w, prof, gh / 2, U);
      if (x < w.right - 2 * U) xv = x;
    } else if (xv - 2 * U > std::max(up.StartX, lo.StartX)) {
      const int x = TallColumn(w, prof, gh - gh / 8, U);
      if (x > w.left + 2 * U) xv = x;
    }
    // An eighth of the probe's height, rounded. The comparison must come before both starts are
    // overwritten with xv.
    const int off = (gh + 4) >> 3;
    if (up.StartX > xv + off || lo.StartX > xv + off) {
      up.StartGapFlags |= kFlagAbove;
      lo.StartGapFlags |= kFlagBelow;
    }
    up.StartX = up.First().x = xv;
    lo.StartX = lo.First().x = xv;
    // Counts joined pairs in a row. A count of 3 guarantees that entry k - 3 exists, which is why
    // joined < 3 is tested before it is read.
    ++joined;
    if (joined >= 2 && k >= 2) {
      // The stave two above follows a start apart from the previous pair's
      // and, from the fourth joined stave on, from the pair's before it.
      StaveEntry& above2 = t.entries[k - 2];
      const int apart = std::max(2 * U, 4);
      const bool fromEarlier = joined < 3 || std::abs(xv - t.entries[k - 3].StartX) > apart;
      // As apart is at least 2 * U, the last condition only leaves the case of xv lying to the
      // left, so the stave two above is never moved right.
      if (std::abs(xv - above2.StartX) > apart && fromEarlier && xv - 2 * U <= above2.StartX) {
        above2.StartX = above2.First().x = xv;
        above2.StartGapFlags = kFlagBelow;
      }
    }
    up.JoinFlags |= kFlagBelow;
    lo.JoinFlags |= kFlagAbove;
    for (int side = 0; side < 2; ++side) {
      StaveEntry& e = side == 0 ? up : lo;
      const int sp = e.Spacing;
      const StaveSample& s = e.First();
      RecRect r = side == 0 ? RecRect{xv - sp / 2, s.y[2], xv + sp / 2, s.y[4] + 2 * sp}
                            : RecRect{xv - sp / 2, s.y[0] - 2 * sp, xv + sp / 2, s.y[2]};
      r = page.Clip(r);
      if (r.right <= r.left || r.bottom <= r.top) continue;
      page.ColumnProfile(r, st, prof);
      const int x = TallColumn(r, prof, 3 * sp, U);
      // Refines the start within the stave itself, by no more than 2 * U. The first condition is
      // false when no column was tall enough.
      if (x >= r.left - U && std::abs(x - e.StartX) <= 2 * U) e.StartX = e.First().x = x;
    }
  }
}

// Looks for a barline crossing the gap between the ends of two neighbouring staves. It must show
// in the gap and in a band reaching into each stave, and it sets gap flags and may adjust the
// ends.
void JoinEnds(PageAnalysis& page, std::vector<int>& prof) {
  const int U = page.U();
  PageStaveTable& t = page.staves;
  ProfileStats st;
  std::vector<int> bandA, bandB;
  for (int k = 1; k < t.Count; ++k) {
    StaveEntry &up = t.entries[k - 1], &lo = t.entries[k];
    const int g = std::max(up.Spacing, lo.Spacing);
    const StaveSample &a = up.Last(), &b = lo.Last();
    int left = std::min(up.EndX, lo.EndX) - 4 * g;
    int right = std::max(up.EndX, lo.EndX) + g / 2;
    for (const StaveEntry* e : {&up, &lo})
      if (e->EndMarkOuter) right = std::min(right, (e->EndMarkOuter + e->EndMarkInner) / 2 + 1);
    // Staves whose lines touch or overlap at the end have no gap to measure.
    const int gap = b.y[0] - a.y[4];
    if (gap <= 0) continue;
    int barX = -1;
    // The second attempt starts 8 * g further left and, at high resolution, asks for a fuller
    // column: with a gap of 80, 60 instead of 45.
    for (int attempt = 0; attempt < 2 && barX < 0; ++attempt) {
      RecRect wa = page.Clip({left, a.y[3], right, a.y[3] + 3 * up.Spacing});
      RecRect wb = page.Clip({left, b.y[1] - 3 * lo.Spacing, right, b.y[1]});
      RecRect wg = page.Clip({left, a.y[4], right, b.y[0]});
      if (wa.right <= wa.left || wg.bottom <= wg.top) break;
      ProfileStats sa, sb, sg;
      page.ColumnProfile(wa, sa, bandA);
      page.ColumnProfile(wb, sb, bandB);
      page.ColumnProfile(wg, sg, prof);
      const int gh = wg.bottom - wg.top;
      const int need = !page.HighResolution() ? gh / 2 : attempt == 0 ? gh / 2 + gh / 16 : gh * 3 / 4;
      if (sa.max >= (wa.bottom - wa.top) / 2 && sb.max >= (wb.bottom - wb.top) / 2 && sg.max > need) {
        // The barline is the rightmost gap column that also crosses both bands.
        const int level = need * 3 / 4;
        // The three windows share left and right, so index i is the same page column in each
        // profile.
        for (int i = wg.right - wg.left - 1; i >= 0; --i) {
          if (prof[i] >= level && bandA[i] >= (wa.bottom - wa.top) / 2 && bandB[i] >= (wb.bottom - wb.top) / 2) {
            barX = wg.left + i;
            break;
          }
        }
      }
      left -= 8 * g;
    }
    if (barX < 0) continue;
    int barLeft = barX;
    // Extends the barline leftwards column by column while the gap stays at least half filled,
    // through 2 * g columns at most. The barline covers barLeft up to but not including barRight.
    for (RecRect wg = page.Clip({barX - 2 * g, a.y[4], barX + 1, b.y[0]}); barLeft > wg.left;) {
      page.ColumnProfile({barLeft - 1, wg.top, barLeft, wg.bottom}, st, prof);
      if (st.max < (wg.bottom - wg.top) / 2) break;
      --barLeft;
    }
    const int barRight = barX + 1;
    if ((up.JoinFlags & kFlagBelow) && barRight - barLeft < g + U) {
      const int dx = lo.EndX - barRight;
      // Only a small overshoot is drawn back to the barline: with g 10 and U 3, from 3 to 13
      // columns.
      if (dx >= U && dx <= g + U) lo.EndX = lo.Last().x = barRight;
    }
    int hits = 0;
    for (int side = 0; side < 2; ++side) {
      StaveEntry& e = side == 0 ? up : lo;
      StaveSample at;
      at.x = barLeft;
      RecStaveLinesAtX(at, e);
      RecRect r = page.Clip({barLeft - U, at.y[0], barRight + U, at.y[4]});
      if (RecTestGapStroke(page, e, r, e.Spacing) >= 1) {
        e.GapFlags |= kFlagGapBarline;
        ++hits;
      }
    }
    // The gap counts as crossed only if the stroke passes on both staves; a single pass leaves
    // just that stave's kFlagGapBarline.
    if (hits == 2) {
      up.GapFlags |= kFlagBelow;
      lo.GapFlags |= kFlagAbove;
    }
    // An end found inside the barline moves out to the barline's right side:
    // the rightmost column near the end that fills most of the stave's band.
    for (int side = 0; side < 2; ++side) {
      StaveEntry& e = side == 0 ? up : lo;
      const StaveSample& s = e.Last();
      const RecRect band =
          page.Clip(side == 0 ? RecRect{e.EndX - U, s.y[3], e.EndX + 2 * g + 1, s.y[3] + 3 * e.Spacing}
                              : RecRect{e.EndX - U, s.y[1] - 3 * e.Spacing, e.EndX + 2 * g + 1, s.y[1]});
      if (band.right <= band.left || band.bottom <= band.top) continue;
      page.ColumnProfile(band, st, prof);
      // Seven eighths of the band, rounded up: 27 of 30 rows. A miss returns a column left of EndX
      // and so changes nothing.
      const int x = RecLastProfileIndexAtLeast(((band.bottom - band.top) * 7 + 7) / 8, band, prof);
      if (x > e.EndX) e.EndX = x;
    }
  }
}

}  // namespace

// The three steps must run in this order: the joins correct the flags of the first guess, and the
// end search reads the start joins. Always returns 1.
int RecGroupSystems(PageAnalysis& page) {
  std::vector<int> prof;
  PageStaveTable& t = page.staves;
  MarkStarts(page, prof);
  JoinStarts(page, prof);
  JoinEnds(page, prof);
  for (int k = 0; k < t.Count;) {
    int e = k + 1;
    while (e < t.Count && (t.entries[e - 1].JoinFlags & kFlagBelow)) ++e;
    if (e - k > 1) {
      bool lacks = false, allBelow = true;
      for (int i = k; i < e; ++i) {
        lacks |= !(t.entries[i].GapFlags & kFlagGapBarline);
        allBelow &= (t.entries[i].GapFlags & kFlagBelow) != 0 || i == e - 1;
      }
      // If one stave lacks a barline at its end, the whole system is flagged as connected: below
      // for the first stave, above for the last, kFlagNeighbours for those between.
      if (lacks) {
        for (int i = k; i < e; ++i)
          t.entries[i].GapFlags |= kFlagEndsJoined | (i == k ? kFlagBelow : i + 1 < e ? kFlagNeighbours : kFlagAbove);
      } else if (e - k > 2 && allBelow) {
        for (int i = k; i < e; ++i) t.entries[i].GapFlags |= kFlagEndsJoined;
      }
    }
    k = e;
  }
  if (t.Count > 0 && t.Count % 2 == 0) RecPairGrandStaves(t);
  return 1;
}

// Applies only when the whole page is made of two-stave systems; the first pair that does not fit
// returns before anything is changed.
void RecPairGrandStaves(PageStaveTable& t) {
  int m = 0, r = 0;
  for (int k = 0; k + 1 < t.Count; k += 2) {
    const StaveEntry &up = t.entries[k], &lo = t.entries[k + 1];
    if ((up.JoinFlags & kFlagNeighbours) != kFlagBelow || (lo.JoinFlags & kFlagNeighbours) != kFlagAbove) return;
    m += 2;
    r += ((up.GapFlags & kFlagNeighbours) == kFlagBelow) + ((lo.GapFlags & kFlagNeighbours) == kFlagAbove);
  }
  // Flags every pair when more than half of the staves already have their gap flag. Of 6 staves, 4
  // are enough (2 < 3) but 3 are not.
  if (m - r < m / 2) {
    for (int k = 0; k + 1 < t.Count; k += 2) {
      t.entries[k].GapFlags |= kFlagBelow;
      t.entries[k + 1].GapFlags |= kFlagAbove;
    }
  }
}

}  // namespace qv::rec
