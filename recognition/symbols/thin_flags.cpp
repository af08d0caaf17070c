#include "recognition/symbols/thin_flags.h"

#include <algorithm>
#include <vector>

namespace qv::rec {

namespace {

constexpr int kMaxThinFlags = 6;

RecRect Grow(const RecRect& a, const RecRect& b) {
  if (a.right <= a.left || a.bottom <= a.top) return b;
  return RecRectUnion(a, b);
}

}  // namespace

int RecCountFlagsThin(const PageAnalysis& page, const RecRect& stem, bool atTop, RecRect& flags, int H, int headWidth) {
  if (H <= 0 || headWidth <= 0) return 0;
  // The band beside the stem, short of the heads' end by a quarter stave.
  const RecRect band = page.Clip({stem.right, atTop ? stem.top : stem.top + H / 4, stem.right + headWidth,
                                  atTop ? stem.bottom - H / 4 : stem.bottom});
  const int width = band.right - band.left, n = band.bottom - band.top;
  if (width <= 0 || n <= 0) return 0;
  ProfileStats st;
  std::vector<int> rows;
  page.RowProfile(band, st, rows);
  rows.resize(static_cast<std::size_t>(n));
  // Each stretch of rows crossing a third of the band, taller than an eighth
  // of the stave and not solid (a head, a beam) holds flags a quarter stave
  // apart.
  int found = 0;
  for (int y = 0; y < n && found < kMaxThinFlags;) {
    if (3 * rows[static_cast<std::size_t>(y)] <= width) {
      ++y;
      continue;
    }
    int end = y;
    long ink = 0;
    while (end < n && 3 * rows[static_cast<std::size_t>(end)] > width) ink += rows[static_cast<std::size_t>(end++)];
    const int run = end - y;
    if (run > H / 8 && 4 * ink <= 3L * headWidth * run) {
      const int count = std::min((run + H / 8) / std::max(1, H / 4), kMaxThinFlags - found);
      if (count > 0) {
        found += count;
        flags = Grow(flags, {stem.left, band.top + y, band.right, band.top + end});
      }
    }
    y = end;
  }
  return found;
}

}  // namespace qv::rec
