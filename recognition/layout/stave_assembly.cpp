#include "recognition/layout/stave_assembly.h"

#include <algorithm>
#include <cstdlib>

#include "recognition/layout/systems.h"

namespace qv::rec {

namespace {

int CandidateSlope(const StaffLineCandidate& c) {
  const int dx = c.XRight - c.XLeft;
  return dx != 0 ? ((c.RowRight - c.RowLeft) * 65536 / dx) >> 6 : 0;
}

// Rows of a run of ledger lines above a stave that are looked through for
// the stave's own lines (more than the ledger lines of any note).
constexpr int kLedgerRowLookahead = 14;
constexpr int kLinesPerStave = 5;

// Distance of q below p corrected for the stave's slope a (1/1024).
int CorrectedDistance(const StaffLineCandidate& p, const StaffLineCandidate& q, int a) {
  const int t = ((q.CoreRight - p.CoreRight) + (q.CoreLeft - p.CoreLeft)) * a;
  const int c = t > 0 ? (t + 1024) >> 11 : (t - 1024) >> 11;
  return q.Row - p.Row - c;
}

// Ledger lines of a run of notes high above a stave lie as evenly spaced
// as staff lines, and are as solid across the middle of the page, but end
// where the run ends. A stave started on them fills its line slots before
// it reaches the staff lines below and is cut to the wrong five. A
// candidate is such a row when a candidate of the same evenly spaced run
// further down reaches well past it on either side.
bool IsLedgerRow(const StaffLineCandidateList& list, int i, int span) {
  const StaffLineCandidate& a = list.c[i];
  const int gapLimit = 2 * std::max(list.Spacing, list.SpacingEstimate) + 2;
  for (int j = i + 1; j < list.End && j <= i + kLedgerRowLookahead; ++j) {
    const StaffLineCandidate& b = list.c[j];
    if (b.Row - list.c[j - 1].Row > gapLimit) break;
    if ((b.XRight - b.XLeft) > 2 * (a.XRight - a.XLeft) && b.XLeft < a.XLeft - span && b.XRight > a.XRight + span)
      return true;
  }
  return false;
}

}  // namespace

int RecScanForLineCandidate(const PageAnalysis& page, int y, int rows, StaffLineCandidate& found) {
  StaffLineCandidateList scratch;
  const int S = page.S(), x0 = page.W() >> 1;
  for (int k = 0; k < rows; ++k) {
    const int yy = y + k;
    if (yy < 0 || yy >= page.H()) continue;
    scratch.End = 0;
    RecTraceCandidateRows(page, yy, scratch, S, x0);
    if (scratch.End > 0) {
      found = scratch.c[1];
      found.Slope = CandidateSlope(found);
      return k;
    }
  }
  return rows;
}

int RecBuildStave(const PageAnalysis& page, int i, StaveLineSet& set, StaffLineCandidateList& list) {
  const int U = page.U(), S = page.S(), H = page.H();
  auto& c = list.c;
  if (i + 1 >= list.End) return 0;
  const int d = list.MinSpacing ? list.MinSpacing : list.SpacingEstimate;
  const int maxSp = std::max(U + 2 * d, list.Spacing + std::max(U, 3));

  struct Cluster {
    int value, count;
  };
  std::vector<Cluster> clusters;
  int prev = 0;
  for (int j = i + 1; j < list.End && clusters.size() < 20 && prev < 2 * maxSp; ++j) {
    const int g = c[j].RowLeft - c[j - 1].RowLeft;
    prev = g;
    auto it =
        std::find_if(clusters.begin(), clusters.end(), [&](const Cluster& k) { return std::abs(k.value - g) < U; });
    if (it != clusters.end()) {
      ++it->count;
      it->value = it->count > 1 ? ((it->count - 1) * it->value + (it->count + 1) / 2 + g) / it->count : g;
      if (it->count >= 5) break;
    } else {
      clusters.push_back({g, 1});
    }
  }
  int spMin = d, spMax = maxSp;
  auto best = std::max_element(clusters.begin(), clusters.end(),
                               [](const Cluster& a, const Cluster& b) { return a.count < b.count; });
  if (best != clusters.end() && best->count > 3) {
    spMin = std::max(d, best->value - U);
    spMax = std::min(maxSp, best->value + U);
  }

  const StaffLineCandidate &c0 = c[i], &c1 = c[i + 1];
  if (std::abs(c0.Slope) > kMaxLineSlope || std::abs(c1.Slope) > kMaxLineSlope) return 0;
  const bool apart = std::abs(c0.XLeft - c1.XLeft) > 4 * S || std::abs(c0.XRight - c1.XRight) > 4 * S;
  if (std::abs(c0.Slope - c1.Slope) > (apart ? 8 : 4)) return 0;
  const int a = (c0.Slope + c1.Slope) >> 1;
  int sp = CorrectedDistance(c0, c1, a);
  set = {};
  set.clusterTolerance = ((U + 1) >> 1) + 1;
  RecMakeStaveLine(set.lines[4], c0, i, S);
  RecMakeStaveLine(set.lines[5], c1, i + 1, S);
  int next = 6, used = 2, last = i + 1;
  const int q = spMin >> 2;
  const bool spacingFits = spMin <= sp && sp <= spMax + ((U + 2) >> 2);
  if (spacingFits) {
    for (int j = i + 2; j < list.End && next < StaveLineSet::kSlots; ++j) {
      const StaffLineCandidate& cj = c[j];
      const StaffLineCandidate& cl = c[last];
      if (cj.Row > cl.Row + q + 2 * sp || std::abs(cj.Slope) > kMaxLineSlope) break;
      const int delta = CorrectedDistance(cl, cj, a);
      bool add = false;
      if (std::abs(cj.Slope - a) <= kLineSlopeTolerance && std::abs(delta - sp) <= q + 1) {
        sp = (delta + sp) >> 1;
        add = true;
      } else if (std::abs(delta - 2 * sp) <= q + 2) {
        StaffLineCandidate f;
        const int y0 = set.lines[next - 1].CoreY() - (spMin >> 2) + sp;
        const int rows = (spMin >> 1) + 1;
        if (RecScanForLineCandidate(page, y0, rows, f) < rows) {
          sp = (delta + sp) / 3;
          RecMakeStaveLine(set.lines[next++], f, 0, S);
          add = next < StaveLineSet::kSlots;
        } else if (delta - sp <= (spMin >> 1) + 1) {
          sp = (delta + sp) >> 1;
          add = true;
        }
      } else if (std::abs(cj.Row - cl.Row - sp) <= (spMin >> 1) + 1) {
        sp = (delta + sp) >> 1;
        add = true;
      }
      if (add) {
        RecMakeStaveLine(set.lines[next++], cj, j, S);
        ++used;
        last = j;
      }
    }
  }
  set.LineSpacing = sp;
  // Two lines alone make a stave only when the scans around them find the
  // other three: on a turned page a beam across the middle band can merge
  // two staff lines into one candidate of another slope, which the walk
  // then cannot use.
  if (used < 2 || (used == 2 && !spacingFits)) {
    set.FirstSlot = set.EndSlot = set.LineSpacing = 0;
    return 0;
  }
  int first = 4;
  for (int slot = 3; slot >= 1; --slot) {
    const int y0 = set.lines[slot + 1].CoreY() - (spMin >> 2) - sp;
    const int rows = (spMin >> 1) + 2;
    StaffLineCandidate f;
    if (y0 < U || RecScanForLineCandidate(page, y0, rows, f) >= rows) break;
    RecMakeStaveLine(set.lines[slot], f, 0, S);
    first = slot;
  }
  while (next < 11) {
    const int y0 = set.lines[next - 1].CoreY() - (spMin >> 2) + sp;
    const int rows = (spMin >> 1) + 2;
    StaffLineCandidate f;
    if (y0 + spMin + 4 > H || RecScanForLineCandidate(page, y0, rows, f) >= rows) break;
    RecMakeStaveLine(set.lines[next++], f, 0, S);
  }
  set.FirstSlot = first;
  set.EndSlot = next;
  if (used == 2 && set.Count() < kLinesPerStave) {
    set.FirstSlot = set.EndSlot = set.LineSpacing = 0;
    return 0;
  }
  return used;
}

int RecAssembleStaves(PageAnalysis& page, StaffLineCandidateList& list) {
  const int S = page.S();
  PageStaveTable& table = page.staves;
  table.Clear();
  for (int i = 1; i < list.End; ++i) list.c[i].Slope = CandidateSlope(list.c[i]);
  std::vector<int> work;
  int prevRow = 0;
  StaveLineSet set;
  for (int i = 1; i <= list.End - 3; ++i) {
    if (list.c[i].Row - prevRow < S - (S >> 2)) continue;
    if (IsLedgerRow(list, i, S)) continue;
    const int n = RecBuildStave(page, i, set, list);
    if (n > 0) {
      RecClusterLineEnds(set, 0);
      RecClusterLineEnds(set, 1);
      RecNormaliseLineCount(page, set, true);
      RecTraceLineEnds(page, set, 0);
      RecClusterLineEnds(set, 0);
      RecTraceLineEnds(page, set, 1);
      RecClusterLineEnds(set, 1);
      RecNormaliseLineCount(page, set, false);

      const int okL = RecReachStaveEnd(page, set, 0, 0, work);
      RecTraceLineEnds(page, set, 0);
      RecClusterLineEnds(set, 0);
      const int okR = RecReachStaveEnd(page, set, 0, 1, work);
      RecTraceLineEnds(page, set, 1);
      RecClusterLineEnds(set, 1);
      RecNormaliseLineCount(page, set, false);
      RecClusterLineEnds(set, 0);
      RecClusterLineEnds(set, 1);
      for (int side = 0; side < 2; ++side) {
        if ((side == 0 ? okL : okR) != 0) continue;
        int ok = 0;
        for (int round = 0; round < 5 && !ok; ++round) {
          const int before = side == 0 ? set.LeftX1 : set.RightX1;
          RecTraceLineEnds(page, set, side);
          ok = RecReachStaveEnd(page, set, 0, side, work);
          RecClusterLineEnds(set, side);
          if (side == 0 && set.LeftX1 == before) break;
        }
        ok = 0;
        for (int round = 0; round < 5 && !ok; ++round) {
          const int before = side == 0 ? set.LeftX1 : set.RightX1;
          ok = RecReachStaveEnd(page, set, 1, side, work);
          RecClusterLineEnds(set, side);
          if (side == 0 && set.LeftX1 == before) break;
        }
      }
      if (table.Count >= kMaxStaves) {
        page.Report(RecFormatCount(RecText(kMsgTooManyStaves), kMaxStaves), RecText(kCaptionWarning));
        break;
      }
      RecNormaliseLineCount(page, set, false);
      RecClusterLineEnds(set, 0);
      RecClusterLineEnds(set, 1);
      if (RecAddStaveEntry(page, table, set)) i += n - 1;
      prevRow = list.c[i].Row;
    }
    // A run that made no stave leaves prevRow alone: a stave whose second
    // line was lost among the notes fails from its first line, and is then
    // built from its third, whose missing lines above are scanned for.
  }
  table.Current = 0;
  const int staves = table.Count;
  RecRefineStaveSamples(page);
  const int grouped = RecGroupSystems(page);
  RecPruneStaveSamples(table);
  RecMeasurePageSlant(table, S);
  return grouped ? staves : 0;
}

}  // namespace qv::rec
