/*
 * Tells ledger-line note columns from other ink beside a stave by measuring rows and columns of
 * black pixels. RecCollectBandBlobs cuts a band into rows of ink, then into blobs, and keeps those
 * that RecFitLedgerGrid turns down. The fit extends the stave's lines into a LedgerGrid and walks
 * outwards from the stave; at each position RecMeasureLedgerLine gives a length and a narrowed
 * window, which RecLocateLedgerLine needs to find the line. Each line found may shift the shared
 * grid, so positions must be tried from the stave outwards.
 */
#include "recognition/symbols/signs/ledger_grid.h"

#include <algorithm>
#include <cstdlib>

#include "recognition/layout/engine.h"
#include "recognition/symbols/signs/profiles.h"

namespace qv::rec {

namespace {

// The positions beyond k (away from the stave) laid out `step` apart while
// they stay on the page; the last one laid out.
int LayOut(const PageAnalysis& page, LedgerGrid& g, int k, int step) {
  // g.y[k] must be set beforehand, as each position is derived from its neighbour. The array is
  // filled to its end even past the page's edge; only the returned index stops there. From 14 down
  // or from 10 up, the five stave lines stay untouched.
  if (k >= kGridBottomLine) {
    int last = k;
    for (int i = k + 1; i < kGridPositions; ++i) {
      g.y[static_cast<std::size_t>(i)] = g.y[static_cast<std::size_t>(i - 1)] + step;
      if (g.y[static_cast<std::size_t>(i)] < page.H()) last = i;
    }
    return last;
  }
  int first = k;
  for (int i = k - 1; i >= 0; --i) {
    g.y[static_cast<std::size_t>(i)] = g.y[static_cast<std::size_t>(i + 1)] - step;
    if (g.y[static_cast<std::size_t>(i)] >= 0) first = i;
  }
  return first;
}

}  // namespace

int RecMeasureLedgerLine(const PageAnalysis& page, RecRect& window, const RecRect& blob, const LedgerGrid& grid, int k,
                         int sp) {
  if (k < 0 || k >= kGridPositions || sp <= 0) return 0;
  const int yk = grid.y[static_cast<std::size_t>(k)], cx = (blob.left + blob.right) / 2;
  const int reach = sp / 2 + (sp + 2) / 4 + sp;
  window = {cx - reach, yk - (sp + 1) / 2, cx + reach, yk + (sp + 1) / 2 + 1};
  if (k < kGridTopLine) window.top = std::max(window.top, 0);
  // Below the stave the window reaches less far down than up: with sp 20 it ends 9 rows after yk,
  // where the general rule gives 11.
  if (k > kGridBottomLine) window.bottom = std::min(yk + (sp + 4) / 8 + (sp + 2) / 4 + 1, page.H());
  window = page.Clip(window);
  if (window.right <= window.left || window.bottom <= window.top || cx < window.left || cx >= window.right) return 0;
  const SignProfile cols = RecColumnsOf(page, window);
  const int c = cx - window.left;
  int right = c, left = c;
  while (right < cols.Size() && cols.At(right) > 0) ++right;
  while (left > 0 && cols.At(left - 1) > 0) --left;
  // Ink is needed in the middle column and in the one to its left; either one white means no line
  // here.
  if (right == c || left == c) return 0;
  // The right edge is set first because it is counted from the window's old left edge.
  window.right = window.left + right;
  window.left += left;
  const int m = RecRowsOf(page, window).stats.max;
  // With sp 20 a row of 30 returns 30, while 31 returns -(31 + 5) = -36. The sign marks a row that
  // is long for one ledger line, and the caller can still recover the length.
  return m - sp <= (sp + 1) / 2 ? m : -(m + (sp + 2) / 4);
}

int RecLocateLedgerLine(const PageAnalysis& page, LedgerGrid& grid, int k, int length, int s, const RecRect& window) {
  const int u = page.U();
  if (k < 0 || k >= kGridPositions || window.bottom <= window.top) return -1;
  const bool belowStave = k > kGridBottomLine;
  const SignProfile rows = RecRowsOf(page, window);
  const int mid = rows.Size() / 2;
  int at = -1;
  // Searches outwards from the window's middle, the upper row first at equal distance, so the long
  // row nearest the expected position wins.
  for (int d = 0; d <= rows.Size() && at < 0; ++d)
    for (int i : {mid - d, mid + d})
      if (i >= 0 && i < rows.Size() && rows.At(i) >= length - 2) {
        at = i;
        break;
      }
  if (at < 0) return -1;
  // Neighbouring rows may be somewhat shorter than the one found, so that ragged edges still count
  // towards the thickness.
  const int keep = length - (u + 1) / 2;
  int a = at, b = at;
  while (a > 0 && rows.At(a - 1) >= keep) --a;
  while (b + 1 < rows.Size() && rows.At(b + 1) >= keep) ++b;
  const int thickness = b - a + 1;
  if (thickness < 1 || thickness > (belowStave ? 3 * u / 2 : 2 * u)) return -1;
  const int y = window.top + (a + b) / 2;
  const int spGrid = (grid.y[kGridBottomLine] - grid.y[kGridTopLine] + 2) / 4;
  const int towards = belowStave ? k - 1 : k + 1;
  const int yk = grid.y[static_cast<std::size_t>(k)], yt = grid.y[static_cast<std::size_t>(towards)];
  // Off its position by more than a quarter space: a stroke reaching over
  // the whole stretch to the next position is a stem, not a ledger line.
  if (std::abs(y - yk) > (spGrid + 2) / 4 && towards >= 0 && towards < kGridPositions) {
    const RecRect stretch{window.left - spGrid / 2, std::min(y, yt), window.right + spGrid / 2, std::max(y, yt)};
    if (RecColumnsOf(page, stretch).stats.max > std::abs(y - yt) - 2) return -1;
  }
  // The line's rows must reach across more than a space.
  if (RecRowsOf(page, {window.left, window.top - u, window.right, window.bottom + u}).stats.max <= s) return -1;
  const int next = belowStave ? towards - 1 : towards + 1;
  const int step = next >= 0 && next < kGridPositions ? std::abs(yt - grid.y[static_cast<std::size_t>(next)]) : spGrid;
  // The position moves only if the line lies within one and a half steps of its inner neighbour:
  // 30 rows for a step of 20. Further off, the position stays, yet the line still counts as found.
  if (2 * std::abs(y - yt) <= 3 * step) grid.y[static_cast<std::size_t>(k)] = y;
  return LayOut(page, grid, k, std::max(1, spGrid));
}

int RecFitLedgerGrid(const PageAnalysis& page, int stave, RecRect& blob, LedgerGrid& grid) {
  if (stave < 0 || stave >= std::min(page.staves.Count, kMaxStaves)) return 0;
  blob = page.Clip(blob);
  if (blob.right <= blob.left || blob.bottom <= blob.top) return 0;
  const StaveEntry& e = page.staves.entries[static_cast<std::size_t>(stave)];
  const StaveSample lines = RecStaveLinesAt(e, blob.left);
  const int sp = (lines.y[4] - lines.y[0] + 2) / 4, s = e.Spacing;
  if (sp <= 0) return 0;
  for (int i = 0; i < 5; ++i) grid.y[static_cast<std::size_t>(kGridTopLine + i)] = lines.y[i];
  for (int i = kGridTopLine - 1; i >= 0; --i)
    grid.y[static_cast<std::size_t>(i)] = grid.y[static_cast<std::size_t>(i + 1)] - sp;
  for (int i = kGridBottomLine + 1; i < kGridPositions; ++i)
    grid.y[static_cast<std::size_t>(i)] = grid.y[static_cast<std::size_t>(i - 1)] + sp;
  // Takes the position just before the blob's top and the first at or past its bottom, each
  // stepped back onto the page. With lines at 100 to 180 and a blob from 190 to 235, that gives 14
  // and 17.
  int first = 0;
  while (first < kGridPositions - 1 && grid.y[static_cast<std::size_t>(first)] < blob.top) ++first;
  first = std::max(first - 1, 0);
  if (grid.y[static_cast<std::size_t>(first)] < 0) ++first;
  int last = 0;
  while (last < kGridPositions - 1 && grid.y[static_cast<std::size_t>(last)] < blob.bottom) ++last;
  if (grid.y[static_cast<std::size_t>(last)] >= page.H()) --last;

  // A ledger line at k: re-anchors the grid there.
  const auto lineAt = [&](int k) {
    RecRect window;
    int r = RecMeasureLedgerLine(page, window, blob, grid, k, sp);
    // A row must be at least one and a quarter spacings long: 25 for s = 20.
    if (4 * std::abs(r) < 5 * s) return false;
    // Takes the padding off a negated length again: -36 with sp 20 becomes 31.
    if (r < 0) r = -((sp + 2) / 4 + r);
    return RecLocateLedgerLine(page, grid, k, r, s, window) >= 0;
  };
  bool found = false;
  if (first < kGridTopLine) {  // the part above the stave, from the stave up
    // The walk ends at the first miss, so a gap next to the stave rules out lines further out.
    int k = kGridTopLine - 1;
    while (k >= first && lineAt(k)) --k;
    if (k < kGridTopLine - 1) {
      found = true;
      first = k + 1;
    } else {
      first = kGridTopLine;
    }
  }
  if (last > kGridBottomLine) {  // the part below, from the stave down
    int k = kGridBottomLine + 1;
    while (k <= last && lineAt(k)) ++k;
    if (k > kGridBottomLine + 1) {
      found = true;
      last = k - 1;
    } else {
      last = kGridBottomLine;
    }
  }
  // The lines must also reach the blob: if it starts at position 17 but they end at 15, first
  // exceeds last and the fit fails.
  if (!found || first > last) return 0;
  grid.first = first;
  grid.last = last;
  LayOut(page, grid, first, sp);
  LayOut(page, grid, last, sp);
  return 1;
}

void RecCollectBandBlobs(const PageAnalysis& page, int stave, bool below, const StaveBands& bands,
                         std::vector<RecRect>& out) {
  if (stave < 0 || stave >= std::min(page.staves.Count, kMaxStaves)) return;
  const StaveEntry& e = page.staves.entries[static_cast<std::size_t>(stave)];
  const int u = page.U(), H = e.First().y[4] - e.First().y[0], space = (H + 2) / 4;
  RecRect band = below ? bands.below : bands.above;
  const int shrink = below ? H / 2 : H / 4;
  band.top += shrink;
  band.bottom -= shrink;
  band = page.Clip(band);
  if (band.right <= band.left || band.bottom <= band.top) return;
  // The staff lines taken as straight across the band.
  const StaveSample lines = RecStaveLinesAt(e, (band.left + band.right) / 2);
  const SignProfile rows = RecRowsOf(page, band);
  for (int i = 0;;) {
    while (i < rows.Size() && rows.At(i) <= u) ++i;
    if (i >= rows.Size()) return;
    // A run starts above u but goes on down to about half of that, so a thin row does not split
    // it.
    const int start = i;
    while (i < rows.Size() && rows.At(i) > (u + 1) / 2) ++i;
    const int top = band.top + start, bottom = band.top + i, height = bottom - top;
    const bool clear = top > lines.y[4] + space || bottom < lines.y[0] - space;
    // For H = 80 only runs 21 to 60 rows high pass, more than a space clear of the outer stave
    // lines.
    if (!clear || height <= space || height > space + (H + 1) / 2) continue;
    // Blobs: runs of inked columns closer than a stave height.
    const RecRect strip = page.Clip({band.left, top - u, band.right, bottom + u});
    const SignProfile cols = RecColumnsOf(page, strip);
    for (int c = 0; c < cols.Size();) {
      while (c < cols.Size() && cols.At(c) < (u + 1) / 2) ++c;
      if (c >= cols.Size()) break;
      const int from = c;
      int to = c, gap = 0;
      // The end `to` stays after the last inked column, so the white that closes a blob is not
      // part of it.
      for (; c < cols.Size() && gap < H; ++c) {
        if (cols.At(c) >= (u + 1) / 2) to = c + 1, gap = 0;
        else ++gap;
      }
      RecRect blob{strip.left + from, top, strip.left + to, bottom};
      if (blob.right - blob.left <= H) continue;
      // Kept when clear ink ends it: more than u empty rows above its
      // bottom before the top of the grown rows.
      const SignProfile grown = RecRowsOf(page, page.Clip({blob.left, top - H / 2, blob.right, bottom + H / 2}));
      int empty = 0;
      bool kept = false;
      for (int y = grown.Size() - 1; y >= 0 && !kept; --y) {
        // An inked row restarts the count, so the empty rows must be consecutive.
        empty = grown.At(y) == 0 ? empty + 1 : 0;
        kept = empty > u;
      }
      if (!kept) continue;
      LedgerGrid grid;
      RecRect test = blob;
      // A blob two stave heights wide or more is kept without trying the grid. The fit works on a
      // copy because it clips its box. `out` must already be sorted by left edge on entry; equal
      // edges keep their order of arrival.
      if (blob.right - blob.left >= 2 * H || !RecFitLedgerGrid(page, stave, test, grid))
        out.insert(std::upper_bound(out.begin(), out.end(), blob,
                                    [](const RecRect& a, const RecRect& b) { return a.left < b.left; }),
                   blob);
    }
  }
}

}  // namespace qv::rec
