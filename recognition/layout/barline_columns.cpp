#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "recognition/layout/barline_detection.h"

namespace qv::rec {

namespace {

void DropRejected(BarlineTable& t) {
  int kept = 0;
  for (int i = 1; i < t.Next() && i < BarlineTable::kSlots; ++i)
    if (t[i].kind != KindBits(BarlineKind::None)) t[++kept] = t[i];
  if (t.header.next > 0) t.header.next = kept + 1;
}

void RemoveSlot(BarlineTable& t, int b) {
  for (int k = b; k + 1 < t.Next(); ++k) t[k] = t[k + 1];
  --t.header.next;
}

// Column b is an insertion on the staves that hold it near its left edge
// (`in`) when they are no majority and their next barline lines up with
// the b-th barline of the others: stems of two voices moving together are
// taken as barlines on two staves of four, where half the staves would
// otherwise keep them.
bool IsInsertion(PageAnalysis& page, int first, int end, int b, const std::vector<char>& in, int T) {
  auto table = [&](int s) -> BarlineTable& { return page.staveBarlines[static_cast<std::size_t>(s)]; };
  auto has = [&](int s, int k) { return k < std::min(table(s).Next(), BarlineTable::kSlots); };
  int c = 0, others = 0, x2 = INT_MAX;
  for (int s = first; s < end; ++s) {
    if (in[static_cast<std::size_t>(s - first)]) {
      ++c;
    } else if (has(s, b)) {
      ++others;
      x2 = std::min(x2, table(s)[b].left);
    }
  }
  if (others == 0 || c > others) return false;
  for (int s = first; s < end; ++s) {
    const bool inside = in[static_cast<std::size_t>(s - first)];
    const int k = inside ? b + 1 : b;
    if (!has(s, k)) {
      if (inside) return false;
      continue;
    }
    if (std::abs(table(s)[k].left - x2) > T) return false;
  }
  return true;
}

}  // namespace

void RecAlignSystemBarlines(PageAnalysis& page, int first, int end) {
  first = std::max(first, 0);
  end = std::min(end, std::min(page.staves.Count, kMaxStaves));
  const int n = end - first;
  if (n <= 0) return;
  const int U = page.U();
  const int T = std::max(5 * U, ((n >> 1) + (n >> 2)) * U);
  const int quorum = (n + (n >> 2)) >> 1;
  auto table = [&](int s) -> BarlineTable& { return page.staveBarlines[static_cast<std::size_t>(s)]; };
  auto has = [&](int s, int b) { return b < std::min(table(s).Next(), BarlineTable::kSlots); };
  for (int s = first; s < end; ++s) DropRejected(table(s));
  std::vector<char> in(static_cast<std::size_t>(n));
  for (int b = 1;;) {
    int xmin = INT_MAX;
    for (int s = first; s < end; ++s)
      if (has(s, b)) xmin = std::min(xmin, table(s)[b].left);
    if (xmin == INT_MAX) break;
    int c = 0;
    for (int s = first; s < end; ++s) {
      in[static_cast<std::size_t>(s - first)] = has(s, b) && table(s)[b].left - xmin <= T;
      c += in[static_cast<std::size_t>(s - first)];
    }
    bool remove = c < quorum || (n > 1 && c < 2) || IsInsertion(page, first, end, b, in, T);
    if (!remove && b > 1) {
      bool crowded = false;
      long sum = 0;
      int m = 0;
      for (int s = first; s < end; ++s) {
        if (!has(s, b) || !has(s, b - 1)) continue;
        const int d = table(s)[b].left - table(s)[b - 1].left;
        crowded = crowded || d <= T;
        sum += d;
        ++m;
      }
      remove = crowded && m > 0 && sum / m > T;
    }
    if (!remove) {
      ++b;
      continue;
    }
    for (int s = first; s < end; ++s)
      if (in[static_cast<std::size_t>(s - first)]) RemoveSlot(table(s), b);
  }
  // A column every stave holds within a pixel or two is one stroke: on a
  // straightened page what is left of the turn moves it by a pixel from
  // stave to stave. Each stave's box starts where the leftmost does, so the
  // column reads the same on all of them and every box still covers its ink.
  if (n < 2) return;
  const int lean = std::max(1, U / 4);
  for (int b = 1;; ++b) {
    int lo = INT_MAX, hi = INT_MIN, held = 0;
    for (int s = first; s < end; ++s) {
      if (!has(s, b)) continue;
      ++held;
      lo = std::min(lo, table(s)[b].left);
      hi = std::max(hi, table(s)[b].left);
    }
    if (held == 0) break;
    if (held < n || hi - lo > lean) continue;
    for (int s = first; s < end; ++s) table(s)[b].left = lo;
  }
}

void RecAlignSystemBarlines(PageAnalysis& page) {
  const PageStaveTable& t = page.staves;
  const int count = std::min(t.Count, kMaxStaves);
  for (int g = 0; g < count;) {
    int e = g + 1;
    while (e < count && (t.entries[static_cast<std::size_t>(e) - 1].JoinFlags & kFlagBelow)) ++e;
    RecAlignSystemBarlines(page, g, e);
    g = e;
  }
}

}  // namespace qv::rec
