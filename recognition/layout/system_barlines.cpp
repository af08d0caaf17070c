#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "recognition/layout/barline_detection.h"
#include "recognition/layout/barline_tests.h"

namespace qv::rec {

namespace {

// (a + |b| / 2) / b, truncating.
// A merged system barline's kind in the gap table; the transfer measures its
// width again on every stave.
constexpr int kMergedStrokeKind = KindBits(BarlineKind::Thick);

int RoundDiv(int a, int b) { return b ? (a + (a < 0 ? -1 : 1) * std::abs(b) / 2) / b : 0; }

int SystemEnd(const PageStaveTable& t, int g) {
  int e = g + 1;
  while (e < t.Count && (t.entries[e].JoinFlags & 8)) ++e;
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
      st.LineDrop = s == g ? 0 : drop ? static_cast<std::int16_t>(RoundDiv(st.EndX - st.StartX, drop)) : 32767;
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

void TransferOne(PageAnalysis& page, int j, int g, int e, int yRef, int mode) {
  const int U = page.U(), W = page.W();
  PageStaveTable& t = page.staves;
  const BarlineTable& gapTable = page.gapBarlines[g];
  const BarlineRecord B = gapTable[j];
  const BarlineRecord* prevB = j > 1 ? &gapTable[j - 1] : nullptr;
  const BarlineRecord* nextB = j + 1 < gapTable.Next() ? &gapTable[j + 1] : nullptr;
  const StaveEntry& first = t.entries[g];
  std::vector<int> prof;
  std::vector<int> shifts(e - g, 0);
  std::vector<bool> placed(e - g, false);
  const int i = page.staveBarlines[g].Next();
  int shift = 0;
  for (int s = g; s < e; ++s) {
    t.Current = s;
    StaveEntry& st = t.entries[s];
    BarlineTable& table = page.staveBarlines[s];
    if (i >= BarlineTable::kSlots) return;
    const int tt = st.Spacing, S = st.Spacing, C = st.ColumnLevel;
    if (mode == 0) st.BarlineFlags |= 2;
    StaveSample at;
    at.x = B.left;
    RecStaveLinesAtX(at, st);
    int pred;
    if (B.left - st.StartX < tt) pred = st.StartX;
    else if (first.AlignMode == 1) pred = st.LineDrop ? B.left - RoundDiv(at.y[0] - yRef, st.LineDrop) : B.left;
    else pred = B.left - ToReference(first, st, B.left, 0, 0);
    RecRect pr{std::max(0, std::min(B.left, pred + shift - tt / 2)), at.y[0] - U,
              std::min(W, B.right + std::max(0, pred + shift + tt / 2 - B.left)), at.y[4] + U};
    if (nextB && pr.right > nextB->left) {
      const int half = (pr.right - nextB->left + 1) / 2;
      pr.left = std::max(0, pr.left - half);
      pr.right -= half;
    } else if (prevB && pr.left < prevB->right) {
      const int half = (prevB->right - pr.left + 1) / 2;
      pr.left += half;
      pr.right = std::min(W, pr.right + half);
    }
    pr = page.Clip(pr);
    if (pr.right <= pr.left || pr.bottom <= pr.top) continue;
    ProfileStats ps;
    page.ColumnProfile(pr, ps, prof);
    const int M = ps.max;
    const bool high = page.HighResolution() ? M > 2 * tt + tt / 2 : M > 2 * tt - tt / 2;
    const int L = high ? M - M / 16 - U : S + S / 2;
    int x = 0, w = 0;
    const int cls = RecMeasureStrokeWidth(page, pr, L, x, w, prof);
    table[i].kind = cls;
    if (cls == KindBits(BarlineKind::None) || cls == KindBits(BarlineKind::TooWide) ||
        (cls == KindBits(BarlineKind::Thick) && M < 4 * tt - tt / 2) ||
        (i > 1 && std::abs(x - table[i - 1].left) <= U / 2))
      continue;
    int kind = cls;
    if (x + U < st.StartX) {
      kind = KindBits(BarlineKind::Thin);
      x = st.StartX;
      w = U < 3 ? 3 : U;
    }
    table[i] = {x, at.y[0] - U, x + w, at.y[4] + U, kind};
    const bool interior = x >= st.StartX + tt && x + w <= st.EndX - tt && !(st.GapFlags & 12);
    if (interior) {
      const bool crowded = (prevB && B.left - prevB->right <= 2 * U) || (nextB && nextB->left - B.right <= 2 * U);
      if (!crowded) {
        const int r = RecTestInteriorBarline(page, st, {x, at.y[0], x + w, at.y[4]}, C / 8 + S);
        if (r > 0) {
          table[i].kind |= KindBits(BarlineKind::Stroke);
        } else {
          table[i].kind = KindBits(BarlineKind::None);
          continue;
        }
      }
    }
    if (x - 2 * U < st.StartX && table[i].kind) table[i].kind = KindBits(BarlineKind::SystemStart);
    shift = x - pred;
    shifts[s - g] = shift;
    placed[s - g] = true;
  }
  // Consistency: the placed barlines must line up in the reference frame.
  long sum = 0;
  for (int s = g + 1; s < e; ++s) sum += shifts[s - g];
  const int mean = static_cast<int>(sum / (e - g));
  const int tLast = t.entries[e - 1].Spacing;
  const BarlineRecord& gSlot = page.staveBarlines[g][i];
  int worst = 0;
  for (int s = g + 1; s < e; ++s) {
    if (!placed[s - g]) continue;
    const BarlineRecord& r = page.staveBarlines[s][i];
    const int ref = r.left + ToReference(first, t.entries[s], r.left, r.top, gSlot.top);
    worst = std::max(worst, std::abs(ref - gSlot.left - (shifts[s - g] - mean)));
  }
  if (worst >= tLast / 2 + tLast / 4) return;
  // Verification on every stave with two budgets.
  int budgetA = (e - g) / 4, budgetB = (e - g) / 4;
  bool allPassed = true;
  for (int s = g; s < e; ++s) {
    const StaveEntry& st = t.entries[s];
    BarlineTable& table = page.staveBarlines[s];
    const BarlineRecord& r = table[i];
    if (r.kind == 0) continue;
    const RecRect R{r.left, r.top, r.right, r.bottom};
    const int tt = st.Spacing, C = st.ColumnLevel;
    // Probes over the stroke's columns widened by half a spacing.
    auto probe = [&](int top, int bottom) {
      const RecRect p = page.Clip({R.left - tt / 2, top, R.right + tt / 2, bottom});
      ProfileStats ps;
      if (p.right <= p.left || p.bottom <= p.top) return std::pair{RecRect{}, -1};
      page.ColumnProfile(p, ps, prof);
      return std::pair{p, ps.max};
    };
    auto widthOk = [&](const RecRect& p, int max) { return RecCheckStrokeWidth(page, p, C + C / 4, max, prof) != 0; };
    // A stroke passes when it fills the probe's height and has a barline's
    // width, or stands near the stave end or just right of the last barline.
    auto passes = [&](int top, int bottom, int height) {
      const auto [p, max] = probe(top, bottom);
      if (max < 0 || max <= height - U / 2 - U) return false;
      return widthOk(p, max) || std::abs(R.left - st.EndX) <= 4 * tt ||
             (i > 2 && std::abs(R.left - table[i - 1].right) <= U);
    };
    auto nearlyEmpty = [&](int top, int bottom) { return probe(top, bottom).second < U; };
    if (st.GapFlags & 0x10) {
      budgetA = (e - g) / 2 + (e - g) / 4;
      const auto [p, max] = probe(R.top, R.bottom);
      if (max > (p.bottom - p.top) - 2 * U && !widthOk(p, max)) --budgetA;
    }
    const bool nearStart = std::abs(R.left - st.StartX) <= 2 * tt;
    table.header.pendingStopShortAbove = nearStart ? 0 : !passes(R.top - tt, R.bottom, R.bottom - R.top + tt);
    table.header.pendingStopShortBelow = nearStart ? 0 : !passes(R.top, R.bottom + tt, R.bottom - R.top + tt);
    if (nearStart) continue;
    bool endsChecked = false;
    const bool above = (st.BarlineFlags & 8) != 0, below = (st.BarlineFlags & 4) != 0;
    if (above && below) {
      const auto [p, max] = probe(R.top - tt - U, R.bottom + tt + U);
      endsChecked = max > (p.bottom - p.top) - U && widthOk(p, max);
    }
    const int height = R.bottom - R.top;
    if (!endsChecked && !above && nearlyEmpty(R.top - U - tt, R.top - U)) {
      if (below) endsChecked = passes(R.top, R.bottom + tt, height + tt);
      else if (nearlyEmpty(R.bottom + U, R.bottom + U + tt)) endsChecked = passes(R.top - U, R.bottom + U, height);
    }
    if (!endsChecked && !below && nearlyEmpty(R.bottom + U, R.bottom + U + tt)) {
      if (above) endsChecked = passes(R.top - tt, R.bottom, height + tt);
      else if (nearlyEmpty(R.top - U - tt, R.top - U)) endsChecked = passes(R.top - U, R.bottom + U, height);
    }
    if (!endsChecked) {
      const int ok = above ? 1 : RecCheckBarlineTopEnd(page, st, R);
      if (!ok || (!below && !RecCheckBarlineBottomEnd(page, st, R))) {
        --budgetA;
        allPassed = false;
      }
    }
    if (page.HighResolution()) {
      ProfileStats ps;
      page.ColumnProfile(page.Clip({R.left - U, R.top, R.right + U, R.bottom}), ps, prof);
      if (ps.max <= C + 2 * st.Spacing) --budgetB;
    }
  }
  const bool keep = !((!allPassed && budgetA < 0) || budgetB < 0);
  for (int s = g; s < e; ++s) {
    BarlineTable& table = page.staveBarlines[s];
    if (keep) {
      table.header.next = i + 1;
      table.header.stopShortAbove += table.header.pendingStopShortAbove;
      table.header.stopShortBelow += table.header.pendingStopShortBelow;
    }
    table.header.pendingStopShortAbove = table.header.pendingStopShortBelow = 0;
  }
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
  if (t.entries[g].GapFlags & 0x10) {
    for (int s = g; s < e; ++s) {
      StaveEntry& st = t.entries[s];
      const BarlineTable& table = page.staveBarlines[s];
      int n = table.Count();
      if (st.JoinFlags) st.JoinFlags |= 2, --n;
      if (st.GapFlags) st.GapFlags |= 2, --n;
      if (n < 1) {
        for (int r = s; r < e; ++r) {
          t.entries[r].GapFlags &= ~0x1C;
          t.entries[r].BarlineFlags &= ~0xE;
        }
        break;
      }
      const int half = n / 2;
      if (table.header.stopShortAbove > half) {
        st.BarlineFlags &= ~8;
        st.GapFlags &= ~8;
        if (s > g) {
          t.entries[s - 1].BarlineFlags &= ~4;
          t.entries[s - 1].GapFlags &= ~8;
        }
      }
      if (table.header.stopShortBelow > half) {
        st.BarlineFlags &= ~4;
        st.GapFlags &= ~4;
        if (s + 1 < e) {
          t.entries[s + 1].BarlineFlags &= ~8;
          t.entries[s + 1].GapFlags &= ~4;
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
      if (s > g && (t.entries[s].BarlineFlags & 8)) crossed = true;
    }
    if (crossed) {
      RecTransferSystemBarlines(page, g, e, 0);
    } else {
      for (int s = g; s < e; ++s) {
        t.entries[s].GapFlags &= ~0x1C;
        t.entries[s].BarlineFlags &= ~0xE;
      }
      if (e == t.Count && e - g > 1) RecTransferSystemBarlines(page, g, e, 1);
    }
    g = e;
  }
}

}  // namespace qv::rec
