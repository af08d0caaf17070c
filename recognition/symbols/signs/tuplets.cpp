#include "recognition/symbols/signs/tuplets.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "recognition/localizer.h"
#include "score/store/chords.h"
#include "score/store/record_fields.h"
#include "score/store/records.h"
#include "score/store/store.h"

namespace qv::rec {

namespace {

int TopOf(const StaveEntry& e) { return std::min(e.First().y[0], e.Last().y[0]); }
int BottomOf(const StaveEntry& e) { return std::max(e.First().y[4], e.Last().y[4]); }

struct Run {
  int top = 0, end = 0;  // end exclusive
  bool black = false;
};

Run ColumnAt(const PageAnalysis& page, int x, int y) {
  Run r{y, y, false};
  r.black = page.FindColumnRun(x, r.top, r.end) == 0;
  return r;
}

// One straight thin stroke traced column by column.
struct Half {
  int left = 0, right = 0;          // last thin columns at each end
  int yLeft = 0, yRight = 0;        // the stroke's middle row there
  int hookLeft = 0, hookRight = 0;  // +1 down, -1 up, 0 none
};

// The thin ink at column x within a row of y: its middle row, or -1.
int ThinAt(const PageAnalysis& page, int x, int y, int thick) {
  for (int dy : {0, -1, 1}) {
    const Run r = ColumnAt(page, x, y + dy);
    if (r.black && r.end - r.top <= thick) return (r.top + r.end - 1) / 2;
  }
  return -1;
}

// Follows the stroke through (x, y) both ways while it stays thin.
Half Trace(const PageAnalysis& page, int x, int y, int thick, int maxLength) {
  Half h{x, x, y, y, 0, 0};
  for (int cx = x + 1, cy = y; cx - h.left < maxLength; ++cx) {
    const int m = ThinAt(page, cx, cy, thick);
    if (m < 0) break;
    h.right = cx, h.yRight = cy = m;
  }
  for (int cx = x - 1, cy = y; h.right - cx < maxLength; --cx) {
    const int m = ThinAt(page, cx, cy, thick);
    if (m < 0) break;
    h.left = cx, h.yLeft = cy = m;
  }
  return h;
}

// A hook at the stroke's end: just past the end column (step -1 leftwards,
// +1 rightwards) the ink runs from the stroke's row up or down by at least
// `minHook` but no further than `maxHook` (longer is a stem).
int HookAt(const PageAnalysis& page, int x, int y, int step, int thick, int minHook, int maxHook) {
  for (int i = 0; i <= thick + 1; ++i) {
    const int cx = x + step * i;
    for (int dy : {0, -1, 1}) {
      const Run r = ColumnAt(page, cx, y + dy);
      if (!r.black || r.end - r.top > maxHook) continue;
      if (r.end - 1 - y >= minHook) return 1;
      if (y - r.top >= minHook) return -1;
    }
  }
  return 0;
}

}  // namespace

std::vector<TupletBracket> RecFindTupletBrackets(const PageAnalysis& page, int stave) {
  std::vector<TupletBracket> out;
  if (stave < 0 || stave >= std::min(page.staves.Count, kMaxStaves)) return out;
  const auto& entries = page.staves.entries;
  const StaveEntry& e = entries[static_cast<std::size_t>(stave)];
  const int S = (e.First().y[4] - e.First().y[0]) / 4;
  if (S < 4) return out;
  int top = TopOf(e) - 6 * S, bottom = BottomOf(e) + 6 * S;
  if (stave > 0) top = std::max(top, (BottomOf(entries[static_cast<std::size_t>(stave - 1)]) + TopOf(e)) / 2);
  if (stave + 1 < std::min(page.staves.Count, kMaxStaves))
    bottom = std::min(bottom, (BottomOf(e) + TopOf(entries[static_cast<std::size_t>(stave + 1)])) / 2);
  const RecRect region = page.Clip({e.StartX, top, e.EndX, bottom});
  const int thick = std::max(2, S / 5), minHook = S / 2, maxHook = 3 * S / 2, maxLength = 10 * S;
  const int lineTop = TopOf(e) - S / 4, lineBottom = BottomOf(e) + S / 4;

  std::vector<Half> halves;
  auto known = [&](int x, int y) {
    for (const Half& h : halves)
      if (x >= h.left - thick && x <= h.right + thick && y >= std::min(h.yLeft, h.yRight) - thick &&
          y <= std::max(h.yLeft, h.yRight) + thick)
        return true;
    return false;
  };
  for (int y = region.top; y < region.bottom; ++y) {
    if (y >= lineTop && y <= lineBottom) continue;  // brackets stand clear of the lines
    for (int x = region.left; x < region.right;) {
      int start = x, end = x;
      const bool black = page.FindRowRun(start, end, y) == 0;
      if (end <= x) break;
      x = end;
      if (!black || end - start < 3) continue;
      const int mid = (start + end) / 2, m = ThinAt(page, mid, y, thick);
      if (m < 0 || known(mid, m)) continue;
      Half h = Trace(page, mid, m, thick, maxLength);
      const int length = h.right - h.left;
      if (length < S || length >= maxLength || 2 * std::abs(h.yRight - h.yLeft) > length) continue;
      const auto outside = [&](int row) { return row < lineTop || row > lineBottom; };
      if (!outside(h.yLeft) || !outside(h.yRight)) continue;
      h.hookLeft = HookAt(page, h.left - 1, h.yLeft, -1, thick, minHook, maxHook);
      h.hookRight = HookAt(page, h.right + 1, h.yRight, 1, thick, minHook, maxHook);
      halves.push_back(h);
    }
  }
  std::sort(halves.begin(), halves.end(), [](const Half& a, const Half& b) { return a.left < b.left; });
  // A left half (hook at its left end only) and the next right half in line
  // with it, the hooks pointing the same way, the number's gap between.
  for (std::size_t i = 0; i < halves.size(); ++i) {
    const Half& a = halves[i];
    if (a.hookLeft == 0 || a.hookRight != 0) continue;
    for (std::size_t j = i + 1; j < halves.size(); ++j) {
      const Half& b = halves[j];
      const int gap = b.left - a.right;
      if (gap > 4 * S) break;
      if (gap < S / 3 || b.hookRight != a.hookLeft || b.hookLeft != 0) continue;
      const int run = std::max(1, a.right - a.left);
      const int expect = a.yRight + (a.yRight - a.yLeft) * gap / run;
      if (std::abs(b.yLeft - expect) > S / 2) continue;
      TupletBracket t;
      t.stave = stave;
      t.spacing = S;
      t.below = a.hookLeft < 0;
      const int hi = std::min({a.yLeft, a.yRight, b.yLeft, b.yRight}),
                lo = std::max({a.yLeft, a.yRight, b.yLeft, b.yRight});
      t.box = t.below ? RecRect{a.left, hi - maxHook, b.right + 1, lo + thick}
                      : RecRect{a.left, hi - thick, b.right + 1, lo + maxHook};
      out.push_back(t);
      break;
    }
  }
  return out;
}

int RecWriteTuplets(ScoreStore* store, int cursor, const std::vector<TupletBracket>& brackets) {
  int written = 0;
  for (const TupletBracket& b : brackets) {
    if (!RecSeekScoreX(store, cursor, b.stave)) continue;
    // The stems of the group reach from the bracket towards the stave.
    const int S = std::max(1, b.spacing), reach = 4 * S;
    const int top = b.below ? b.box.top - reach : b.box.top, bottom = b.below ? b.box.bottom : b.box.bottom + reach;
    const Rect16 rect{static_cast<std::int16_t>(b.box.left), static_cast<std::int16_t>(top),
                      static_cast<std::int16_t>(b.box.right), static_cast<std::int16_t>(bottom)};
    const int first = StoMakeTupletInRect(store, rect, b.number, b.base);
    if (first < 0) continue;
    std::uint8_t* recs = StoGetStaffRecords(store, cursor);
    if (!recs) continue;
    if (b.below) recs[first + tupl_field::kPlace] |= tupl_field::kPlaceBelow;
    ++written;
  }
  return written;
}

}  // namespace qv::rec
