#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "recognition/layout/barline_checks.h"
#include "recognition/layout/barline_detection.h"

namespace qv::rec {

namespace {

// (a + |b| / 2) / b, truncating.
// A merged system barline's kind in the gap table; the transfer measures its
// width again on every stave.
constexpr int kMergedStrokeKind = KindBits(BarlineKind::Thick);

int RoundDiv(int a, int b) { return b ? (a + (a < 0 ? -1 : 1) * std::abs(b) / 2) / b : 0; }

int SystemEnd(const PageStaveTable& t, int g) {
  int e = g + 1;
  while (e < t.Count && (t.entries[e].JoinFlags & kFlagAbove)) ++e;
  return e;
}

// Correction that carries x, measured at height y on stave s, into the
// frame of the system's first stave.
int ToReference(const StaveEntry& g, const StaveEntry& s, int x, int y, int yRef) {
  if (g.AlignMode == 1) return s.LineDrop ? RoundDiv(y - yRef, s.LineDrop) : 0;
  const int span = s.EndX - s.StartX;
  if (span <= 0) return 0;
  return -(s.LeftOffset * std::max(0, s.EndX - x) + s.RightOffset * std::max(0, x - s.StartX)) / span;
}

}  // namespace

void RecMergeGapBarlines(PageAnalysis& page) {
  const int U = page.U();
  PageStaveTable& t = page.staves;
  for (int g = 0; g < t.Count;) {
    const int e = SystemEnd(t, g);
    StaveEntry& first = t.entries[g];
    for (int s = g; s < e; ++s) {
      StaveEntry& st = t.entries[s];
      const int drop = st.Last().y[0] - st.First().y[0];
      st.LineDrop = s == g ? 0 : drop ? static_cast<std::int16_t>(RoundDiv(st.EndX - st.StartX, drop)) : kLevelLineDrop;
      st.LeftOffset = st.StartX - first.StartX;
      st.RightOffset = st.EndX - first.EndX;
      if (s > g) page.gapBarlines[s].header.mergeCursor = 1;
    }
    first.AlignMode = 2;
    for (int s = g + 1; s < e; ++s) {
      const StaveEntry &a = t.entries[s - 1], &b = t.entries[s];
      if (std::abs(a.LeftOffset - b.LeftOffset) >= 2 * U || std::abs(a.RightOffset - b.RightOffset) >= 2 * U)
        first.AlignMode = 1;
    }
    const int tol = U + (e - g >= 3 ? U / 2 : 0);
    const int yRef = first.First().y[0] - U;
    std::vector<BarlineRecord> out;
    int lastRef = -100000;
    for (;;) {
      int bestStave = -1, bestRef = 0, bestD = 0;
      bool unread = false;
      for (int s = g + 1; s < e; ++s) {
        BarlineTable& gt = page.gapBarlines[s];
        const StaveEntry& st = t.entries[s];
        while (gt.header.mergeCursor < gt.Next()) {
          unread = true;
          const BarlineRecord& r = gt[gt.header.mergeCursor];
          const int d = ToReference(first, st, r.left, r.top, yRef);
          const int ref = r.left + d;
          if (r.right < st.StartX || r.kind == 0 || std::abs(ref - lastRef) <= tol ||
              (bestStave >= 0 && std::abs(ref - bestRef) <= tol)) {
            ++gt.header.mergeCursor;
            continue;
          }
          if (bestStave < 0 || ref < bestRef) {
            bestStave = s;
            bestRef = ref;
            bestD = d;
          }
          break;
        }
      }
      if (bestStave < 0) {
        if (!unread) break;
        continue;
      }
      BarlineTable& gt = page.gapBarlines[bestStave];
      BarlineRecord r = gt[gt.header.mergeCursor++];
      const int moved = r.top - yRef;
      r.top = yRef;
      r.bottom -= moved;
      r.kind = kMergedStrokeKind;
      r.left -= std::abs(bestD);
      r.right += std::abs(bestD);
      if (!out.empty() && r.left - out.back().left < 8 * U) {
        if (bestD < 0) out.back().left -= U, out.back().right -= U;
        else if (bestD > 0) r.left += U, r.right += U;
      }
      // The table holds 149 records; further strokes of the system are dropped.
      if (static_cast<int>(out.size()) < BarlineTable::kSlots - 1) out.push_back(r);
      lastRef = bestRef;
    }
    if (!out.empty()) {
      BarlineTable& gt = page.gapBarlines[g];
      for (std::size_t i = 0; i < out.size(); ++i) gt[static_cast<int>(i) + 1] = out[i];
      gt.header.next = static_cast<int>(out.size()) + 1;
    }
    g = e;
  }
}

namespace {

// The system barline under transfer: its record in the first stave's gap
// table, the system barlines beside it, the system's staves [g, e) and the
// slot it takes on each of them.
struct SystemBarline {
  BarlineRecord B;
  const BarlineRecord* prev;
  const BarlineRecord* next;
  int g, e;
  int slot;
};

// Where the barline is expected on stave st (y1 its top line there): at the
// stave start when it lies within a spacing of it, else carried out of the
// reference frame.
int PredictedX(const StaveEntry& first, const StaveEntry& st, const BarlineRecord& B, int y1, int yRef) {
  if (B.left - st.StartX < st.Spacing) return st.StartX;
  if (first.AlignMode == 1) return st.LineDrop ? B.left - RoundDiv(y1 - yRef, st.LineDrop) : B.left;
  return B.left - ToReference(first, st, B.left, 0, 0);
}

// The probe on a stave: half a spacing either side of the prediction moved
// by the shift of the stave above, and the barline's own columns, kept off
// the neighbouring system barlines; clipped to the page.
RecRect PlacementProbe(const PageAnalysis& page, const SystemBarline& b, int at, int tt, const StaveSample& lines) {
  const int U = page.U(), W = page.W();
  const BarlineRecord& B = b.B;
  RecRect pr{std::max(0, std::min(B.left, at - tt / 2)), lines.y[0] - U,
             std::min(W, B.right + std::max(0, at + tt / 2 - B.left)), lines.y[4] + U};
  if (b.next && pr.right > b.next->left) {
    const int half = (pr.right - b.next->left + 1) / 2;
    pr.left = std::max(0, pr.left - half);
    pr.right -= half;
  } else if (b.prev && pr.left < b.prev->right) {
    const int half = (b.prev->right - pr.left + 1) / 2;
    pr.left += half;
    pr.right = std::min(W, pr.right + half);
  }
  return page.Clip(pr);
}

// Measures the barline on stave s around x = at and writes it into the
// stave's slot: its x when placed, nullopt when the stave rejects it.
std::optional<int> PlaceOnStave(PageAnalysis& page, const SystemBarline& b, int s, int at, const StaveSample& lines,
                                std::vector<int>& prof, bool& stopsInside) {
  const int U = page.U(), i = b.slot;
  const StaveEntry& st = page.staves.entries[s];
  BarlineTable& table = page.staveBarlines[s];
  const int tt = st.Spacing, S = st.Spacing, C = st.ColumnLevel;
  const RecRect pr = PlacementProbe(page, b, at, tt, lines);
  if (pr.right <= pr.left || pr.bottom <= pr.top) return std::nullopt;
  ProfileStats ps;
  page.ColumnProfile(pr, ps, prof);
  const int M = ps.max;
  // A barline of several staves crosses every line of each; a stem joining
  // two staves (a chord with notes on both) stops inside one of them.
  if (b.e - b.g > 1 && M < lines.y[4] - lines.y[0] - S / 2) {
    stopsInside = true;
    return std::nullopt;
  }
  const bool high = page.HighResolution() ? M > 2 * tt + tt / 2 : M > 2 * tt - tt / 2;
  const int L = high ? M - M / 16 - U : S + S / 2;
  int x = 0, w = 0;
  const int cls = RecMeasureStrokeWidth(page, pr, L, x, w, prof);
  table[i].kind = cls;
  if (cls == KindBits(BarlineKind::None) || cls == KindBits(BarlineKind::TooWide) ||
      (cls == KindBits(BarlineKind::Thick) && M < 4 * tt - tt / 2) ||
      (i > 1 && std::abs(x - table[i - 1].left) <= U / 2))
    return std::nullopt;
  int kind = cls;
  if (x + U < st.StartX) {
    kind = KindBits(BarlineKind::Thin);
    x = st.StartX;
    w = U < 3 ? 3 : U;
  }
  table[i] = {x, lines.y[0] - U, x + w, lines.y[4] + U, kind};
  const bool interior = x >= st.StartX + tt && x + w <= st.EndX - tt && !(st.GapFlags & kFlagNeighbours);
  if (interior) {
    const BarlineRecord &B = b.B, *prevB = b.prev, *nextB = b.next;
    const bool crowded = (prevB && B.left - prevB->right <= 2 * U) || (nextB && nextB->left - B.right <= 2 * U);
    if (!crowded) {
      if (RecTestInteriorBarline(page, st, {x, lines.y[0], x + w, lines.y[4]}, C / 8 + S) > 0) {
        table[i].kind |= KindBits(BarlineKind::Stroke);
      } else {
        table[i].kind = KindBits(BarlineKind::None);
        return std::nullopt;
      }
    }
  }
  if (x - 2 * U < st.StartX && table[i].kind) table[i].kind = KindBits(BarlineKind::SystemStart);
  return x;
}

// Places the barline on every stave of the system, each probe moved by the
// shift the stave above showed. shifts and placed receive, per stave, how
// far the barline lay from its prediction and whether it was placed. False
// when the stave tables are full.
bool PlaceOnEveryStave(PageAnalysis& page, const SystemBarline& b, int yRef, int mode, std::vector<int>& shifts,
                       std::vector<bool>& placed, std::vector<int>& prof, bool& stopsInside) {
  PageStaveTable& t = page.staves;
  const StaveEntry& first = t.entries[b.g];
  int shift = 0;
  for (int s = b.g; s < b.e; ++s) {
    t.Current = s;
    StaveEntry& st = t.entries[s];
    if (b.slot >= BarlineTable::kSlots) return false;
    if (mode == 0) st.BarlineFlags |= kFlagBarlinesPlaced;
    StaveSample lines;
    lines.x = b.B.left;
    RecStaveLinesAtX(lines, st);
    const int pred = PredictedX(first, st, b.B, lines.y[0], yRef);
    const std::optional<int> x = PlaceOnStave(page, b, s, pred + shift, lines, prof, stopsInside);
    if (!x) {
      // The slot may still hold the width class just measured; committed
      // on the other staves it would count here as a barline that is not.
      page.staveBarlines[s][b.slot].kind = KindBits(BarlineKind::None);
      continue;
    }
    shift = *x - pred;
    shifts[s - b.g] = shift;
    placed[s - b.g] = true;
  }
  return true;
}

// The placed barlines line up in the reference frame once each stave's
// shift, less the system's mean shift, is taken off.
bool LinesUp(const PageAnalysis& page, const SystemBarline& b, const std::vector<int>& shifts,
             const std::vector<bool>& placed) {
  const PageStaveTable& t = page.staves;
  const int g = b.g, e = b.e;
  long sum = 0;
  for (int s = g + 1; s < e; ++s) sum += shifts[s - g];
  const int mean = static_cast<int>(sum / (e - g));
  const int tLast = t.entries[e - 1].Spacing;
  const BarlineRecord& gSlot = page.staveBarlines[g][b.slot];
  int worst = 0;
  for (int s = g + 1; s < e; ++s) {
    if (!placed[s - g]) continue;
    const BarlineRecord& r = page.staveBarlines[s][b.slot];
    const int ref = r.left + ToReference(t.entries[g], t.entries[s], r.left, r.top, gSlot.top);
    worst = std::max(worst, std::abs(ref - gSlot.left - (shifts[s - g] - mean)));
  }
  return worst < tLast / 2 + tLast / 4;
}

// Probes over a placed barline's columns widened by half a spacing.
struct StrokeProbes {
  const PageAnalysis& page;
  const StaveEntry& st;
  const BarlineTable& table;
  int slot;
  RecRect R;
  std::vector<int>& prof;

  // The clipped probe and its column max, -1 when it is empty.
  std::pair<RecRect, int> Probe(int top, int bottom) const {
    const int tt = st.Spacing;
    const RecRect p = page.Clip({R.left - tt / 2, top, R.right + tt / 2, bottom});
    ProfileStats ps;
    if (p.right <= p.left || p.bottom <= p.top) return std::pair{RecRect{}, -1};
    page.ColumnProfile(p, ps, prof);
    return std::pair{p, ps.max};
  }
  bool WidthOk(const RecRect& p, int max) const {
    const int C = st.ColumnLevel;
    return RecCheckStrokeWidth(page, p, C + C / 4, max, prof) != 0;
  }
  // A stroke passes when it fills the probe's height and has a barline's
  // width, or stands near the stave end or just right of the last barline.
  bool Passes(int top, int bottom, int height) const {
    const int U = page.U(), tt = st.Spacing;
    const auto [p, max] = Probe(top, bottom);
    if (max < 0 || max <= height - U / 2 - U) return false;
    return WidthOk(p, max) || std::abs(R.left - st.EndX) <= 4 * tt ||
           (slot > 2 && std::abs(R.left - table[slot - 1].right) <= U);
  }
  bool NearlyEmpty(int top, int bottom) const { return Probe(top, bottom).second < page.U(); }
};

// A stroke that runs on through the connected gaps, or ends cleanly where
// nothing continues it, needs no end checks.
bool EndsNeedNoCheck(const StrokeProbes& p) {
  const int U = p.page.U(), tt = p.st.Spacing;
  const RecRect& R = p.R;
  const bool above = (p.st.BarlineFlags & kFlagAbove) != 0, below = (p.st.BarlineFlags & kFlagBelow) != 0;
  if (above && below) {
    const auto [probe, max] = p.Probe(R.top - tt - U, R.bottom + tt + U);
    if (max > (probe.bottom - probe.top) - U && p.WidthOk(probe, max)) return true;
  }
  const int height = R.bottom - R.top;
  if (!above && p.NearlyEmpty(R.top - U - tt, R.top - U)) {
    if (below) {
      if (p.Passes(R.top, R.bottom + tt, height + tt)) return true;
    } else if (p.NearlyEmpty(R.bottom + U, R.bottom + U + tt) && p.Passes(R.top - U, R.bottom + U, height)) {
      return true;
    }
  }
  if (!below && p.NearlyEmpty(R.bottom + U, R.bottom + U + tt)) {
    if (above) return p.Passes(R.top - tt, R.bottom, height + tt);
    if (p.NearlyEmpty(R.top - U - tt, R.top - U)) return p.Passes(R.top - U, R.bottom + U, height);
  }
  return false;
}

// The verification budgets of a system barline: end-check failures (A,
// forgiven while every stave passed) and strokes no taller than the stave (B).
struct Budgets {
  int a, b;
  bool allPassed = true;
};

// Verifies the placed barline on stave s, recording whether it continues
// into the gaps above and below.
void VerifyOnStave(PageAnalysis& page, const SystemBarline& b, int s, Budgets& budgets, std::vector<int>& prof) {
  const int U = page.U(), n = b.e - b.g;
  const StaveEntry& st = page.staves.entries[s];
  BarlineTable& table = page.staveBarlines[s];
  const BarlineRecord& r = table[b.slot];
  if (r.kind == KindBits(BarlineKind::None)) return;
  const RecRect R{r.left, r.top, r.right, r.bottom};
  const int tt = st.Spacing, C = st.ColumnLevel;
  const StrokeProbes p{page, st, table, b.slot, R, prof};
  if (st.GapFlags & kFlagEndsJoined) {
    budgets.a = n / 2 + n / 4;
    const auto [probe, max] = p.Probe(R.top, R.bottom);
    if (max > (probe.bottom - probe.top) - 2 * U && !p.WidthOk(probe, max)) --budgets.a;
  }
  const bool nearStart = std::abs(R.left - st.StartX) <= 2 * tt;
  table.header.pendingStopShortAbove = nearStart ? 0 : !p.Passes(R.top - tt, R.bottom, R.bottom - R.top + tt);
  table.header.pendingStopShortBelow = nearStart ? 0 : !p.Passes(R.top, R.bottom + tt, R.bottom - R.top + tt);
  if (nearStart) return;
  if (!EndsNeedNoCheck(p)) {
    const bool above = (st.BarlineFlags & kFlagAbove) != 0, below = (st.BarlineFlags & kFlagBelow) != 0;
    const int ok = above ? 1 : RecCheckBarlineTopEnd(page, st, R);
    if (!ok || (!below && !RecCheckBarlineBottomEnd(page, st, R))) {
      --budgets.a;
      budgets.allPassed = false;
    }
  }
  if (page.HighResolution()) {
    ProfileStats ps;
    page.ColumnProfile(page.Clip({R.left - U, R.top, R.right + U, R.bottom}), ps, prof);
    if (ps.max <= C + 2 * st.Spacing) --budgets.b;
  }
}

// Commits the barline's slot on every stave of the system, or leaves it
// free; the pending continuation findings are added or dropped.
void CommitOrDrop(PageAnalysis& page, const SystemBarline& b, bool keep) {
  for (int s = b.g; s < b.e; ++s) {
    BarlineTableHeader& h = page.staveBarlines[s].header;
    if (keep) {
      h.next = b.slot + 1;
      h.stopShortAbove += h.pendingStopShortAbove;
      h.stopShortBelow += h.pendingStopShortBelow;
    }
    h.pendingStopShortAbove = h.pendingStopShortBelow = 0;
  }
}

// System barline j of the first stave's gap table, placed on every stave of
// the system [g, e), checked for lining up and verified on each stave:
// committed on all staves or on none.
void TransferOne(PageAnalysis& page, int j, int g, int e, int yRef, int mode) {
  const BarlineTable& gapTable = page.gapBarlines[g];
  const SystemBarline b{
      gapTable[j], j > 1 ? &gapTable[j - 1] : nullptr, j + 1 < gapTable.Next() ? &gapTable[j + 1] : nullptr, g,
      e,           page.staveBarlines[g].Next()};
  std::vector<int> prof;
  std::vector<int> shifts(e - g, 0);
  std::vector<bool> placed(e - g, false);
  bool stopsInside = false;
  if (!PlaceOnEveryStave(page, b, yRef, mode, shifts, placed, prof, stopsInside)) return;
  if (stopsInside) {
    // Not a barline on any of the staves.
    for (int s = g; s < e; ++s) page.staveBarlines[s][b.slot].kind = KindBits(BarlineKind::None);
    CommitOrDrop(page, b, false);
    return;
  }
  if (!LinesUp(page, b, shifts, placed)) return;
  Budgets budgets{(e - g) / 4, (e - g) / 4};
  for (int s = g; s < e; ++s) VerifyOnStave(page, b, s, budgets, prof);
  CommitOrDrop(page, b, !((!budgets.allPassed && budgets.a < 0) || budgets.b < 0));
}

}  // namespace

void RecTransferSystemBarlines(PageAnalysis& page, int g, int e, int mode) {
  PageStaveTable& t = page.staves;
  const BarlineTable& gt = page.gapBarlines[g];
  t.Current = g;
  StaveSample at;
  at.x = gt.Next() > 1 ? gt[1].left : t.entries[g].StartX;
  RecStaveLinesAtX(at, t.entries[g]);
  const int yRef = at.y[0];
  for (int s = g; s < e; ++s) {
    BarlineTableHeader& h = page.staveBarlines[s].header;
    h.stopShortAbove = h.stopShortBelow = 0;
  }
  for (int j = 1; j < gt.Next(); ++j)
    if (gt[j].kind) TransferOne(page, j, g, e, yRef, mode);
  // In a system not joined at its ends: staves that kept no more than
  // their start and end barlines go back to the per-stave search, and a
  // connection that most barlines do not continue into is withdrawn.
  if (t.entries[g].GapFlags & kFlagEndsJoined) {
    for (int s = g; s < e; ++s) {
      StaveEntry& st = t.entries[s];
      const BarlineTable& table = page.staveBarlines[s];
      int n = table.Count();
      if (st.JoinFlags) st.JoinFlags |= kFlagTallStart, --n;
      if (st.GapFlags) st.GapFlags |= kFlagGapBarline, --n;
      if (n < 1) {
        for (int r = s; r < e; ++r) {
          t.entries[r].GapFlags &= ~(kFlagEndsJoined | kFlagNeighbours);
          t.entries[r].BarlineFlags &= ~(kFlagBarlinesPlaced | kFlagNeighbours);
        }
        break;
      }
      const int half = n / 2;
      if (table.header.stopShortAbove > half) {
        st.BarlineFlags &= ~kFlagAbove;
        st.GapFlags &= ~kFlagAbove;
        if (s > g) {
          t.entries[s - 1].BarlineFlags &= ~kFlagBelow;
          t.entries[s - 1].GapFlags &= ~kFlagAbove;
        }
      }
      if (table.header.stopShortBelow > half) {
        st.BarlineFlags &= ~kFlagBelow;
        st.GapFlags &= ~kFlagBelow;
        if (s + 1 < e) {
          t.entries[s + 1].BarlineFlags &= ~kFlagAbove;
          t.entries[s + 1].GapFlags &= ~kFlagBelow;
        }
      }
    }
  }
  RecClassifyBarlineWidths(page, g, e);
}

void RecTransferAllSystemBarlines(PageAnalysis& page) {
  PageStaveTable& t = page.staves;
  for (int g = 0; g < t.Count - 1;) {
    const int e = SystemEnd(t, g);
    bool crossed = false;
    for (int s = g; s < e; ++s) {
      page.staveBarlines[s].header.next = 1;
      if (s > g && (t.entries[s].BarlineFlags & kFlagAbove)) crossed = true;
    }
    if (crossed) {
      RecTransferSystemBarlines(page, g, e, 0);
    } else {
      for (int s = g; s < e; ++s) {
        t.entries[s].GapFlags &= ~(kFlagEndsJoined | kFlagNeighbours);
        t.entries[s].BarlineFlags &= ~(kFlagBarlinesPlaced | kFlagNeighbours);
      }
      if (e == t.Count && e - g > 1) RecTransferSystemBarlines(page, g, e, 1);
    }
    g = e;
  }
}

}  // namespace qv::rec
