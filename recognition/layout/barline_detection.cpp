#include "recognition/layout/barline_detection.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "recognition/layout/barline_checks.h"
#include "recognition/layout/stroke_measures.h"

namespace qv::rec {

namespace {

RecRect StaveRect(const PageAnalysis& page, const StaveEntry& e) {
  const int S = e.Spacing, U = page.U();
  return {std::max(0, e.First().x - 4 * S), std::max(0, std::min(e.First().y[0], e.Last().y[0]) - U),
          std::min(page.W(), e.EndX + 2 * S), std::min(page.H(), std::max(e.First().y[4], e.Last().y[4]) + U)};
}

void ColumnLevels(PageAnalysis& page, std::vector<int>& prof) {
  const int U = page.U();
  for (int k = 0; k < page.staves.Count; ++k) {
    page.staves.Current = k;
    StaveEntry& e = page.staves.entries[k];
    const RecRect r = StaveRect(page, e);
    e.ColumnLevel = (U & ~1) < 4 ? 2 : U / 2;
    if (r.bottom - r.top >= kProfileScratch || r.right <= r.left || r.bottom <= r.top) continue;
    ProfileStats st;
    page.ColumnProfile(r, st, prof);
    ProfileHistogram h;
    const int peak = RecProfileHistogram(r, prof, h);
    h.Length() = e.Spacing;
    h.Peak() = peak;
    e.ColumnLevel = RecHistogramLevel(h);
  }
}

// The runs a space wide or more right of column `from`, each replaced by
// its stretches of columns reaching `high` (prof holds the columns of r).
void SplitWideRuns(RunList& list, const std::vector<int>& prof, const RecRect& r, int space, int from, int high) {
  std::vector<RunList::Run> out;
  RunList parts;
  for (const RunList::Run& run : list.runs) {
    const int begin = run.x - r.left;
    const int end = std::min(begin + run.width, static_cast<int>(prof.size()));
    if (run.width < space || run.x <= from || begin < 0 || begin >= end) {
      out.push_back(run);
      continue;
    }
    const std::vector<int> columns(prof.begin() + begin, prof.begin() + end);
    RecProfileRuns(high, {run.x, r.top, run.x + (end - begin), r.bottom}, columns, parts);
    out.insert(out.end(), parts.runs.begin(), parts.runs.end());
  }
  list.runs = std::move(out);
}

void GapStrokes(PageAnalysis& page, std::vector<int>& prof) {
  const int U = page.U(), H = page.H();
  PageStaveTable& t = page.staves;
  for (int k = 1; k < t.Count; ++k) {
    StaveEntry& e = t.entries[k];
    if (!(e.GapFlags & kFlagAbove)) continue;
    t.Current = k;
    const StaveEntry& up = t.entries[k - 1];
    const int S = e.Spacing;
    const RecRect sr = StaveRect(page, e);
    RecRect g{sr.left, std::max(0, std::min(up.First().y[4], up.Last().y[4]) - U), sr.right,
              std::min(H, std::max(e.First().y[0], e.Last().y[0]) + U)};
    const int clear = std::min(e.First().y[0], e.Last().y[0]) - std::max(up.First().y[4], up.Last().y[4]);
    if (page.HighResolution() && clear > 2 * S && g.bottom - g.top > 4 * S) {
      g.top += (g.bottom - 4 * S - g.top) >> 2;
      g.bottom -= (g.bottom - 4 * S - g.top) >> 2;
    }
    if (g.right <= g.left || g.bottom <= g.top) continue;
    ProfileStats st;
    page.ColumnProfile(g, st, prof);
    // The rows take in the outer line of each stave. At low resolution a
    // tie or slur crossing the gap (drawn thick in its middle) adds up to
    // half a space to its columns: the level stands a space over the lines'
    // ink, so such a curve does not join the barline beside it into one
    // wide run.
    const int lines = 2 * e.ColumnLevel / 5;
    const int level = page.HighResolution() ? S / 2 : std::max((S / 2 + st.mean) / 2, lines + S);
    RecProfileRuns(level, g, prof, page.runList);
    // A tie or slur through the gap, thickened on a copy past the level,
    // joins the barline it meets into one run wider than a space, which no
    // barline is: such a run is read again at half the gap's height, which
    // only strokes across the gap reach.
    SplitWideRuns(page.runList, prof, g, S, e.StartX + U, std::max(level, (g.bottom - g.top) / 2));
    BarlineTable& table = page.gapBarlines[k];
    const auto& runs = page.runList.runs;
    const int nRuns = static_cast<int>(runs.size());
    int slot = 1, j = 0;
    auto test = [&](int jj) {
      BarlineRecord& rec = table[slot];
      rec = {runs[jj].x, g.top, runs[jj].x + runs[jj].width, g.bottom, 0};
      return RecTestGapBarline(page, jj, slot, S, rec);
    };
    for (; j < nRuns && runs[j].x + runs[j].width <= e.StartX - U / 2 && slot < BarlineTable::kSlots; ++j) {
      const int answer = test(j);
      table[slot++].kind = (answer == 2 || answer == 4) ? KindBits(BarlineKind::TooWide) : KindBits(BarlineKind::None);
    }
    if (j < nRuns && runs[j].x <= e.StartX + U && slot < BarlineTable::kSlots) {
      const int w = std::max(2 * U, 6);
      if (runs[j].width > w) page.runList.runs[j] = {e.StartX - (w + 1) / 2, w};
      const int answer = test(j);
      table[slot++].kind = answer == 0 ? 1 : answer;
      ++j;
    }
    for (; j < nRuns && slot < BarlineTable::kSlots; ++j) {
      if (runs[j].width >= S) continue;
      const int answer = test(j);
      table[slot].kind = answer;
      if (answer) ++slot;
    }
    table.header.next = slot;
    if (slot > 2) {
      t.entries[k - 1].BarlineFlags |= kFlagBelow;
      e.BarlineFlags |= kFlagAbove;
    }
  }
}

// Once every stave of a system has its barlines: columns lined up, then
// their width classes.
void EndSystem(PageAnalysis& page, int first, int end) {
  RecAlignSystemBarlines(page, first, end);
  RecClassifyBarlineWidths(page, first, end);
}

// Barlines the system pass placed and verified on every stave of a system
// it then handed back to the per-stave search: a stroke through the gap
// runs on like a stem there and would be lost, so each is put back in its
// place where the search found none within tol.
void KeepPlacedBarlines(BarlineTable& table, const std::vector<BarlineRecord>& placed, int tol) {
  for (const BarlineRecord& p : placed) {
    const int next = table.Next();
    if (next >= BarlineTable::kSlots) return;
    bool found = false;
    int at = next;
    for (int i = next - 1; i >= 1; --i) {
      found = found || (table[i].kind != KindBits(BarlineKind::None) && std::abs(table[i].left - p.left) <= tol);
      if (table[i].left > p.left) at = i;
    }
    if (found) continue;
    for (int i = next; i > at; --i) table[i] = table[i - 1];
    table[at] = p;
    table.header.next = next + 1;
  }
}

void StaveBarlines(PageAnalysis& page, std::vector<int>& prof) {
  const int U = page.U();
  PageStaveTable& t = page.staves;
  int s = 0;
  for (int k = 0; k < t.Count; ++k) {
    t.Current = k;
    StaveEntry& e = t.entries[k];
    if (!(e.JoinFlags & kFlagAbove)) s = k;
    const int S = e.Spacing, C = e.ColumnLevel;
    BarlineTable& table = page.staveBarlines[k];
    if (e.BarlineFlags & kFlagBarlinesPlaced) {
      if (!(e.JoinFlags & kFlagBelow)) EndSystem(page, s, k + 1);
      continue;
    }
    const RecRect r = StaveRect(page, e);
    if (r.right <= r.left || r.bottom <= r.top) continue;
    std::vector<BarlineRecord> placed;
    for (int i = 1; i < std::min(table.Next(), BarlineTable::kSlots); ++i)
      if (table[i].kind != KindBits(BarlineKind::None)) placed.push_back(table[i]);
    ProfileStats st;
    page.ColumnProfile(r, st, prof);
    int L = ((2 * C) & 0xFFFF) - C / 8;
    if (page.HighResolution()) L = std::max(L, 2 * S);
    RecProfileRuns(L, r, prof, page.runList);
    const auto& runs = page.runList.runs;
    const int nRuns = static_cast<int>(runs.size());
    if (nRuns > 0) {
      const int a = C / 8 + S;
      const bool lone = !(e.JoinFlags & kFlagNeighbours);
      int slot = 1, j = 0;
      for (; j < nRuns && runs[j].x <= e.StartX - (U + 2) / 4 - 2 * U && slot < BarlineTable::kSlots; ++j) {
        if (runs[j].width < 1000) RecTestStaveBarline(page, j, slot, a, table[slot]);
        table[slot++].kind = KindBits(BarlineKind::None);
      }
      for (; j < nRuns && runs[j].x < e.StartX + U / 2 + U && runs[j].width < 4 * U && slot < BarlineTable::kSlots;
           ++j) {
        const int answer = RecTestStaveBarline(page, j, slot, a, table[slot]);
        if (answer == KindBits(BarlineKind::None)) continue;
        if (answer == KindBits(BarlineKind::Stroke)) {
          table[slot++].kind = KindBits(BarlineKind::Stroke);
          continue;
        }
        table[slot].kind = KindBits(BarlineKind::SystemStart);
        if (runs[j].width > 2 * U) {
          table[slot].left = e.StartX;
          table[slot].right = e.StartX + U;
        }
        ++slot;
      }
      for (; j < nRuns && slot < BarlineTable::kSlots; ++j) {
        if (runs[j].width >= RecThickBarlineBound(page)) continue;
        const int answer = lone ? RecTestLoneStaveBarline(page, j, slot, a, table[slot])
                                : RecTestStaveBarline(page, j, slot, a, table[slot]);
        table[slot].kind = answer;
        if (answer) ++slot;
      }
      table.header.next = slot;
      KeepPlacedBarlines(table, placed, 2 * U);
    }
    if (nRuns > 0 && !(e.JoinFlags & kFlagBelow)) EndSystem(page, s, k + 1);
  }
}

}  // namespace

void RecClassifyBarlineWidths(PageAnalysis& page, int g, int e) {
  constexpr std::size_t kMaxWidthClasses = 10;  // the weakest class makes room
  const int U = page.U();
  struct Class {
    int mean, count;
  };
  std::vector<Class> classes;
  const int tol = std::max(1, std::min(2, (U + 1) / 2));
  for (int s = g; s < e; ++s) {
    const BarlineTable& t = page.staveBarlines[s];
    for (int i = 1; i < t.Next(); ++i) {
      if (!t[i].kind) continue;
      const int w = t[i].right - t[i].left;
      auto it =
          std::find_if(classes.begin(), classes.end(), [&](const Class& c) { return std::abs(c.mean - w) <= tol; });
      if (it != classes.end()) {
        it->mean = (it->mean * it->count + w + (it->count + 1) / 2) / (it->count + 1);
        ++it->count;
        continue;
      }
      if (classes.size() == kMaxWidthClasses) {
        auto weakest = classes.begin();
        for (auto c = classes.begin(); c != classes.end(); ++c)
          if (c->count <= weakest->count) weakest = c;
        classes.erase(weakest);
      }
      classes.push_back({w, 1});
    }
  }
  auto topTwo = [&](int& a, int& b) {
    a = b = -1;
    for (int i = 0; i < static_cast<int>(classes.size()); ++i) {
      if (classes[i].count == 0) continue;
      if (a < 0 || classes[i].count > classes[a].count) {
        b = a;
        a = i;
      } else if (b < 0 || classes[i].count > classes[b].count) {
        b = i;
      }
    }
  };
  const int mtol = std::max(2, std::min(3, U - (U + 2) / 4));
  int a = -1, b = -1;
  for (bool merged = true; merged;) {
    merged = false;
    topTwo(a, b);
    if (a < 0 || b < 0) break;
    for (int into : {a, b}) {
      for (int i = 0; i < static_cast<int>(classes.size()); ++i) {
        if (i == a || i == b || classes[i].count == 0) continue;
        if (std::abs(classes[i].mean - classes[into].mean) <= mtol) {
          classes[into].count += classes[i].count;
          classes[i].count = 0;
          merged = true;
        }
      }
      if (merged) break;
    }
  }
  topTwo(a, b);
  int m = 0;
  for (int s = g; s < e; ++s) m = std::max(m, page.staveBarlines[s].Next());
  if (m < 2) return;
  // Two pixels tell a thick line from a thin one where the unit is two
  // pixels (150 dpi: thin 3, thick 5); three elsewhere, and never fewer
  // than two.
  const bool twoWidths = a >= 0 && b >= 0 &&
                         std::abs(classes[a].mean - classes[b].mean) >=
                             std::max(std::clamp(U, 2, 3), 3 * std::min(classes[a].mean, classes[b].mean) / 4);
  const int mid = twoWidths ? (classes[a].mean + classes[b].mean + 1) / 2 : 0;
  for (int i = 1; i < m; ++i) {
    int zero = 0, wide = 0;
    for (int s = g; s < e; ++s) {
      const BarlineTable& t = page.staveBarlines[s];
      if (i >= t.Next() || t[i].kind == 0) {
        ++zero;
        continue;
      }
      wide += t[i].right - t[i].left > mid;
    }
    if (zero == e - g) continue;
    const int cls = KindBits(twoWidths && wide >= (e - g) / 2 + 1 ? BarlineKind::Thick : BarlineKind::Thin);
    for (int s = g; s < e; ++s) {
      BarlineTable& t = page.staveBarlines[s];
      // Only barlines change class: a rejected slot of one stave stays rejected.
      if (i < t.Next() && t[i].kind != 0) t[i].kind = (t[i].kind & ~kBarlineClassBits) | cls;
    }
  }
}

int RecDetectBarlines(PageAnalysis& page) {
  std::vector<int> prof;
  ColumnLevels(page, prof);
  GapStrokes(page, prof);
  RecMergeGapBarlines(page);
  RecTransferAllSystemBarlines(page);
  StaveBarlines(page, prof);
  RecFinishStaveBarlines(page);
  RecDetectBracesAndBrackets(page);
  return 1;
}

}  // namespace qv::rec
