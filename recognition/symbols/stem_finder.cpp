#include "recognition/symbols/stem_finder.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "recognition/engine/localizer.h"
#include "recognition/engine/object_lists.h"

namespace qv::rec {

namespace {

constexpr int kFarAway = 1000;
// Share of a head-sized place a head fills more than the place beyond it,
// and by how much more than at the stroke's other end.
constexpr double kHeadEndFill = 0.4, kHeadEndMargin = 0.2;

int I16(int v) { return static_cast<std::int16_t>(v); }

bool Within(const RecRect& a, const RecRect& b) {
  return a.left >= b.left && a.right <= b.right && a.top >= b.top && a.bottom <= b.bottom;
}

// The list order: greater left edge first, then greater top.
bool GoesBefore(const RecRect& a, const RecRect& b) { return a.left > b.left || (a.left == b.left && a.top > b.top); }

bool LinesAt(const StaveEntry* e, int x, StaveSample& out) {
  if (!e || e->SampleCount < 1) return false;
  out.x = x;
  RecStaveLinesAtX(out, *e);
  return true;
}

// How an object cuts a stroke: -1 rejects it, 1 changed it, 0 left it.
int CutByObject(RecRect& s, const RecRect& o) {
  if (Within(s, o)) return -1;
  const bool leftIn = s.left >= o.left && s.left <= o.right;
  const bool rightIn = s.right >= o.left && s.right <= o.right;
  if (!leftIn && !rightIn) return 0;
  if (s.bottom >= o.top && s.bottom <= o.bottom) {
    s.bottom = o.top;
  } else if (s.top >= o.top && s.top <= o.bottom) {
    s.top = o.bottom;
  } else if (s.top < o.top && s.bottom > o.bottom) {
    // Keep the longer part.
    if (s.bottom - o.bottom < o.top - s.top) s.bottom = o.top;
    else s.top = o.bottom;
  } else {
    return 0;
  }
  return 1;
}

}  // namespace

void CLocStemFinder::SelectStave(int stave) {
  if (stave != m_stave) Reset();
  m_stave = stave;
}

void CLocStemFinder::FindStems(const PageAnalysis& page, const StaveEntry* prev, const StaveEntry& cur,
                               const StaveEntry* next, const std::array<RecRect, 3>& regions) {
  m_page = &page;
  m_prev = prev;
  m_cur = &cur;
  m_next = next;
  m_regions = regions;
  const int S = cur.Spacing, m = cur.ColumnLevel;
  probes = 4;
  gap = static_cast<int>(0.3 * S);
  rise = static_cast<int>(0.4 * S);
  // A stroke narrower than a fifth of the spacing is thin enough for a stem
  // however thin the staff lines: at 600 dpi a stem may be twice a line.
  widthLimit = std::max({6, static_cast<int>(1.3 * (m / 5 + 2)), S / 5});
  for (const RecRect& r : m_regions) ScanRegion(r);
  m_page = nullptr;
}

void CLocStemFinder::ScanRegion(const RecRect& region) {
  if (!m_page || !m_cur) return;
  ProfileStats stats;
  m_page->ColumnProfile(region, stats, m_profile);
  m_profileWidth = stats.max > 0 ? region.right - region.left : 0;
  if (m_profileWidth <= 0 || stats.max < rise) return;
  for (int x = m_profileWidth - window; x >= 0; --x) {
    const int k = ColumnStep(x);
    if (!k) continue;
    // A rise already taken from the column to the left.
    if (x > 0) {
      const int k2 = ColumnStep(x - 1);
      if (k2 && x - 1 + k2 == x + k) continue;
    }
    const int column = region.left + x + k;
    int y = region.top;
    while (y < region.bottom) {
      int top = 0, bottom = 0;
      if (!FindVerticalRun(column, y, top, bottom)) {
        y = std::max(bottom, y + 1);
        continue;
      }
      RecRect s{column, top, column + 1, bottom};
      if (Verify(s)) AddStroke(s);
      y = std::max(bottom + 2, y + 1);
    }
  }
}

bool CLocStemFinder::FindVerticalRun(int x, int y, int& top, int& bottom) const {
  const int H = m_page->H();
  int start = y, end = 0;
  const int paper = RecFindColumnRun(*m_page, x, start, end);
  if (end <= start) {
    top = bottom = H;
    return false;
  }
  if (paper && end - start > gap) {
    top = start;
    bottom = end;
    return false;
  }
  // Up to the nearest long white run; the page top counts as one.
  top = std::min(2, y);
  for (int t = start; t > 0;) {
    int s = t - 1, e = 0;
    const int p = RecFindColumnRun(*m_page, x, s, e);
    if (p && e - s > gap) {
      top = e;
      break;
    }
    t = s;
  }
  bottom = H;
  for (int b = end; b < H;) {
    int s = b, e = 0;
    const int p = RecFindColumnRun(*m_page, x, s, e);
    if (e <= s) break;
    if (p && e - s > gap) {
      bottom = s;
      break;
    }
    b = e;
  }
  return true;
}

bool CLocStemFinder::TraceStrokeHeight(RecRect& s) const {
  for (int i = 0; i <= probes; ++i) {
    int top = 0, bottom = 0;
    if (FindVerticalRun(s.left + i, (s.top + s.bottom) / 2, top, bottom)) {
      s.top = std::min(s.top, top);
      s.bottom = std::max(s.bottom, bottom);
    }
  }
  return s.bottom - s.top > m_cur->Spacing;
}

bool CLocStemFinder::FitStrokeWidth(RecRect& s) {
  const RecRect r = m_page->Clip(RecRect{s.left, s.top, m_regions[1].right, s.bottom});
  const int n = r.right - r.left;
  if (n <= 0 || r.bottom <= r.top) return false;
  // Columns are counted as the search reaches them: the drop lies a few
  // columns right of the stroke, far short of the region's edge.
  m_scratch.clear();
  auto at = [&](int i) {
    if (i >= n) return 0;
    for (auto k = static_cast<int>(m_scratch.size()); k <= i; ++k)
      m_scratch.push_back(m_page->ColumnInk(r.left + k, r.top, r.bottom));
    return m_scratch[static_cast<std::size_t>(i)];
  };
  int right = -1;
  for (int i = 0; i < n && right < 0; ++i)
    for (int k = 1; k <= window; ++k)
      if (at(i) - at(i + k) >= rise) {
        right = r.left + i + k;
        break;
      }
  if (right < 0) return false;
  s.right = right;
  // Widen leftwards while the column beside is ink all the way.
  while (s.left > 0 && s.right - s.left < widthLimit) {
    int top = 0, bottom = 0;
    if (!FindVerticalRun(s.left - 1, (s.top + s.bottom) / 2, top, bottom) || top > s.top || bottom < s.bottom) break;
    --s.left;
  }
  return s.right > s.left && s.right - s.left < widthLimit;
}

bool CLocStemFinder::Verify(RecRect& s) {
  RecRect t = s;
  bool ok = TraceStrokeHeight(t) && FitStrokeWidth(t);
  if (!ok) {
    // Once more without bridging gaps: a stroke that only looked too wide
    // or too short through a gap it should not have crossed.
    const int saved = gap;
    gap = 0;
    int top = 0, bottom = 0;
    if (FindVerticalRun(s.left, (s.top + s.bottom) / 2, top, bottom)) {
      t = RecRect{s.left, top, s.left + 1, bottom};
      ok = TraceStrokeHeight(t) && FitStrokeWidth(t);
    }
    gap = saved;
  }
  if (!ok || !BelongsToStave(t) || !ClipAgainstObjects(t)) return false;
  s = t;
  return true;
}

bool CLocStemFinder::BelongsToStave(const RecRect& s) const {
  StaveSample cur, prev, next;
  const int x = (s.left + s.right) / 2;
  if (!LinesAt(m_cur, x, cur)) return false;
  const int l1 = cur.y[0], l5 = cur.y[4];
  if (s.top >= l1 && s.bottom <= l5) return true;
  int dCur;
  if (s.bottom < l5) dCur = I16(l1 - s.bottom);
  else if (s.top >= l1) dCur = I16(s.top - l5);
  else dCur = std::min(I16(l1 - s.top), I16(s.bottom - l5));
  int dPrev = kFarAway, dNext = kFarAway;
  const bool hasPrev = LinesAt(m_prev, x, prev), hasNext = LinesAt(m_next, x, next);
  if (hasPrev) dPrev = s.top > prev.y[0] ? I16(s.top - prev.y[4]) : I16(prev.y[0] - s.top);
  if (hasNext) dNext = s.bottom < next.y[4] ? I16(next.y[0] - s.bottom) : I16(s.bottom - next.y[4]);
  // A stem wholly between two staves belongs where its head lies: a head
  // on ledger lines under the upper stave hangs its stem down towards the
  // lower one, nearer it than the head is.
  const int headEnd = m_cur ? HeadEnd(s, m_cur->Spacing) : 0;
  if (headEnd != 0 && hasNext && s.top >= l5 && s.bottom <= next.y[0]) {
    const int y = headEnd < 0 ? s.top : s.bottom;
    return y - l5 <= next.y[0] - y;
  }
  if (headEnd != 0 && hasPrev && s.bottom <= l1 && s.top >= prev.y[4]) {
    const int y = headEnd < 0 ? s.top : s.bottom;
    return l1 - y <= y - prev.y[4];
  }
  return dCur <= std::min(dPrev, dNext);
}

int CLocStemFinder::HeadEnd(const RecRect& s, int space) const {
  if (!m_page || space <= 2) return 0;
  // A head-sized place beside either end, to one side of the stroke, less
  // the same place beyond it: a head fills the near one alone, a beam
  // both, a flag's curve little of either.
  auto fill = [&](int y) {
    const int top = std::max(y - space / 2, 0), bottom = std::min(y + space / 2, m_page->H());
    const int w = (6 * space + 2) / 5;
    auto share = [&](int from) {
      const int l = std::max(from, 0), r = std::min(from + w, m_page->W());
      long ink = 0;
      for (int c = l; c < r; ++c) ink += m_page->ColumnInk(c, top, bottom);
      const long area = long(std::max(0, r - l)) * std::max(0, bottom - top);
      return area > 0 ? double(ink) / double(area) : 0.0;
    };
    return std::max(share(s.left - w) - share(s.left - 2 * w), share(s.right) - share(s.right + w));
  };
  const double top = fill(s.top), bottom = fill(s.bottom);
  if (top >= kHeadEndFill && top >= bottom + kHeadEndMargin) return -1;
  if (bottom >= kHeadEndFill && bottom >= top + kHeadEndMargin) return 1;
  return 0;
}

bool CLocStemFinder::ClipAgainstObjects(RecRect& s) const {
  bool changed = false;
  if (m_objects) {
    for (int i = 0; i < m_objects->GetCount() && !changed; ++i) {
      const int cut = CutByObject(s, m_objects->GetItem(i).bounds);
      if (cut < 0) return false;
      changed = cut > 0;
    }
  }
  if (!changed && !CutByMarks(s)) return false;
  return m_cur && s.bottom - s.top > m_cur->Spacing;
}

bool CLocStemFinder::CutByMarks(RecRect& s) const {
  // The first recognised mark the stroke meets: the stem of a p or the
  // strokes of a Ped. are no note's.
  RecRect mark = s;
  if (m_marks && m_marks->IsInMarkList(mark)) return CutByObject(s, mark) >= 0;
  if (!m_naturals) return true;
  // The naturals cancelling a key: their upright strokes are as tall and
  // thin as a stem's.
  for (int i = 0; i < m_naturals->GetCount(); ++i) {
    const RecRect& o = m_naturals->GetItem(i).bounds;
    if (RecRectsMeet(s, o)) return CutByObject(s, o) >= 0;
  }
  return true;
}

bool CLocStemFinder::MergeStroke(RecRect& listed, const RecRect& s) {
  if (listed.left > s.right || s.left > listed.right || listed.top > s.bottom || s.top > listed.bottom) return false;
  const int h = std::max(listed.bottom - listed.top, s.bottom - s.top);
  const bool sameHeight = std::abs(listed.bottom - s.bottom) < 0.2 * h && std::abs(listed.top - s.top) < 0.2 * h;
  const bool sameColumns = std::abs(listed.left - s.left) < 2 && std::abs(listed.right - s.right) < 2;
  if (!sameHeight && !sameColumns) return false;
  listed = RecRect{std::min(listed.left, s.left), std::min(listed.top, s.top), std::max(listed.right, s.right),
                   std::max(listed.bottom, s.bottom)};
  return true;
}

void CLocStemFinder::AddStroke(const RecRect& s) {
  if (m_count >= kMaxStemStrokes) return;
  for (int i = m_count - 1; i >= 0; --i) {
    RecRect& listed = m_list[static_cast<std::size_t>(i)];
    const int oldLeft = listed.left;
    if (!MergeStroke(listed, s)) continue;
    if (listed.left != oldLeft) {
      const RecRect moved = listed;
      EraseAt(i);
      InsertOrdered(moved);
    }
    return;
  }
  InsertOrdered(s);
}

void CLocStemFinder::InsertOrdered(const RecRect& s) {
  if (m_count >= kMaxStemStrokes) return;
  int at = 0;
  for (int j = m_count - 1; j >= 0; --j)
    if (!GoesBefore(s, m_list[static_cast<std::size_t>(j)])) {
      at = j + 1;
      break;
    }
  std::copy_backward(m_list.begin() + at, m_list.begin() + m_count, m_list.begin() + m_count + 1);
  m_list[static_cast<std::size_t>(at)] = s;
  ++m_count;
}

void CLocStemFinder::EraseAt(int i) {
  std::copy(m_list.begin() + i + 1, m_list.begin() + m_count, m_list.begin() + i);
  --m_count;
}

void CLocStemFinder::RemoveBarlines(const StaveEntry& stave, std::span<const RecRect> barlines, int slack) {
  // A system's barline runs on through the gap to the stave above or
  // below: there its stroke ends at that stave's outer line.
  auto endsAtLine = [&](int x, int y, bool top) {
    for (const StaveEntry* e : {&stave, m_prev, m_next}) {
      StaveSample at;
      if (LinesAt(e, x, at) && std::abs(y - (top ? at.y[0] : at.y[4])) <= slack) return true;
    }
    return false;
  };
  // Searched from the stave next to it, the same barline is a stroke over
  // the gap alone: from within one stave across to within the other.
  auto crossesGap = [&](int x, const RecRect& s) {
    for (const auto& [upper, lower] : {std::pair{m_prev, &stave}, std::pair{&stave, m_next}}) {
      StaveSample a, b;
      if (!LinesAt(upper, x, a) || !LinesAt(lower, x, b)) continue;
      if (s.top >= a.y[0] - slack && s.top <= a.y[4] + slack && s.bottom >= b.y[0] - slack &&
          s.bottom <= b.y[4] + slack)
        return true;
    }
    return false;
  };
  auto isBarline = [&](const RecRect& s) {
    StaveSample at;
    const int x = (s.left + s.right) / 2;
    if (!LinesAt(&stave, x, at)) return false;
    const bool overStave = s.top <= at.y[0] + slack && s.bottom >= at.y[4] - slack && endsAtLine(x, s.top, true) &&
                           endsAtLine(x, s.bottom, false);
    if (!overStave && !crossesGap(x, s)) return false;
    return std::ranges::any_of(barlines, [&](const RecRect& b) { return s.right > b.left && s.left < b.right; });
  };
  for (int i = m_count - 1; i >= 0; --i)
    if (isBarline(m_list[static_cast<std::size_t>(i)])) EraseAt(i);
}

void CLocStemFinder::RemoveWithin(std::span<const RecRect> boxes) {
  auto within = [&](const RecRect& s) {
    return std::ranges::any_of(boxes, [&](const RecRect& b) {
      return s.left >= b.left && s.right <= b.right && s.top < b.bottom && s.bottom > b.top;
    });
  };
  for (int i = m_count - 1; i >= 0; --i)
    if (within(m_list[static_cast<std::size_t>(i)])) EraseAt(i);
}

void CLocStemFinder::RemoveCovered() {
  // A removal ends the pair: the walk goes on with the entry after it.
  int i = 0;
  while (i + 1 < m_count) {
    const RecRect a = m_list[static_cast<std::size_t>(i)], b = m_list[static_cast<std::size_t>(i + 1)];
    if (Within(a, b)) {
      EraseAt(i);
      ++i;
    } else if (Within(b, a)) {
      EraseAt(i + 1);
      ++i;
    } else {
      ++i;
    }
  }
}

}  // namespace qv::rec
