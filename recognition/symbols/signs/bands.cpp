/*
 * Sets up the areas around a stave where signs are looked for and narrows the ink in them to
 * candidate boxes. The stave's line rows at both ends of a stretch give three bands, held back
 * from neighbouring staves, for a whole stave or a single measure. Column runs collected per band
 * are then merged into one list, which refinement reads and rewrites in place as boxes, so merging
 * has to come first. Refinement recounts ink from the page rather than using the counts stored
 * with the runs. Rectangles are in page pixels, with right and bottom exclusive.
 */
#include "recognition/symbols/signs/bands.h"

#include <algorithm>
#include <cstdint>

#include "recognition/layout/engine.h"
#include "recognition/symbols/signs/profiles.h"

namespace qv::rec {

namespace {

using Entries = decltype(PageStaveTable::entries);

// The bands over [left, right) of stave `stave`: a band of two stave
// heights on each side, kept clear of the neighbouring staves.
void Bands(const PageAnalysis& page, int stave, int left, int right, StaveBands& out) {
  const Entries& entries = page.staves.entries;
  const int n = std::min(page.staves.Count, kMaxStaves);
  const StaveEntry& e = entries[static_cast<std::size_t>(stave)];
  const StaveSample a = RecStaveLinesAt(e, left), b = RecStaveLinesAt(e, right);
  // Height and centre are averaged over both ends, so on a sloping stave the bands stay upright
  // boxes fitted to its middle position.
  const int H = ((a.y[4] - a.y[0]) + (b.y[4] - b.y[0])) / 2;
  const int C = (a.y[0] + b.y[0] + a.y[4] + b.y[4]) / 4;
  out.stave = {left, C - H, right, C + H};
  out.above = {left, C - H / 2 - 2 * H, right, C - H / 2};
  out.below = {left, C + H / 2, right, C + H / 2 + 2 * H};
  if (stave > 0) {
    const StaveEntry& p = entries[static_cast<std::size_t>(stave - 1)];
    const int bottom = (RecStaveLinesAt(p, left).y[4] + RecStaveLinesAt(p, right).y[4]) / 2;
    const int g = (C - H / 2) - bottom;
    // This equals C - H / 2 - 3g / 4: the band may take at most three quarters of the gap g up to
    // the stave before. With H = 40, C = 200 and that stave's bottom line at 160, g is 20 and the
    // top moves from 160 to 165, while the band above starts at 170 instead of 100.
    out.stave.top = std::max(out.stave.top, H / 2 + g / 4 - g + (C - H));
    out.above.top = std::max(out.above.top, bottom + H / 4);
  }
  out.stave.top = std::max(out.stave.top, 0);
  out.above.top = std::max(out.above.top, 0);
  if (stave + 1 < n) {
    const StaveEntry& q = entries[static_cast<std::size_t>(stave + 1)];
    const int top = (RecStaveLinesAt(q, left).y[0] + RecStaveLinesAt(q, right).y[0]) / 2;
    const int g = top - (C + H);
    out.stave.bottom = std::min(out.stave.bottom, out.stave.bottom - H / 2 - g / 4 + g);
    out.below.bottom = std::min(out.below.bottom, top - H / 4);
    // When the next stave is very close, the limit can rise above the band's own top. Moving the
    // top along leaves an empty band rather than an inverted one: with H = 40, C = 200 and the
    // next top line at 225, both edges become 215.
    out.below.top = std::min(out.below.top, out.below.bottom);
  }
  out.stave.bottom = std::min(out.stave.bottom, page.H());
  out.below.bottom = std::min(out.below.bottom, page.H());
}

// Rectangles that do not overlap give an inverted result, so callers test it with Empty before
// using it.
RecRect Meet(const RecRect& a, const RecRect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}
bool Empty(const RecRect& r) { return r.right <= r.left || r.bottom <= r.top; }
// Placed objects are stored as four words, left, top, right, bottom, unlike the run lists, whose
// second word is a width.
RecRect ItemRect(const SegmentList& list, int w) {
  const auto i = static_cast<std::size_t>(w);
  return {list.words[i], list.words[i + 1], list.words[i + 2], list.words[i + 3]};
}

// Count is capped at kMaxStaves, as in Bands, so a larger count cannot lead to an index past that
// limit.
bool Valid(const PageAnalysis& page, int stave) {
  return stave >= 0 && stave < std::min(page.staves.Count, kMaxStaves);
}

}  // namespace

StaveSample RecStaveLinesAt(const StaveEntry& e, int x) {
  StaveSample s;
  s.x = x;
  RecStaveLinesAtX(s, e);
  return s;
}

int RecStaveBands(const PageAnalysis& page, int stave, StaveBands& out) {
  if (!Valid(page, stave)) return 0;
  const StaveEntry& e = page.staves.entries[static_cast<std::size_t>(stave)];
  Bands(page, stave, e.StartX, e.EndX, out);
  return 1;
}

// Slot k is the barline that closes the measure, and k equal to next is the stretch after the last
// barline, which ends at the stave's end. Both sides are pulled in by u to keep the barlines' own
// ink out of the bands. On every 0 return, out is left untouched.
int RecMeasureBands(const PageAnalysis& page, int stave, int k, int lowest, StaveBands& out) {
  if (!Valid(page, stave)) return 0;
  const StaveEntry& e = page.staves.entries[static_cast<std::size_t>(stave)];
  const BarlineTable& bars = page.staveBarlines[static_cast<std::size_t>(stave)];
  const int u = page.U(), s = e.Spacing;
  const int next = std::min(bars.header.next, BarlineTable::kSlots);
  if (k < 1 || k > next) return 0;
  // The stave's first measure starts at the stave's start: before it
  // there may stand a system-start record, which bounds no measure.
  const int first = FirstMeasureSlot(bars) > 0 ? FirstMeasureSlot(bars) : 1;
  if (k < first) return 0;
  int left = e.StartX + u;
  // The first measure has no barline before it, so neither the distance check nor lowest applies
  // to it.
  if (k != first) {
    const int previous = bars[k - 1].right;
    if (std::abs(e.EndX - previous) <= s) return 0;
    left = std::max(previous + u, lowest + u);
  }
  const int right = k < next ? bars[k].left - u : e.EndX - u;
  if (right <= left) return 0;
  Bands(page, stave, left, right, out);
  return 1;
}

int RecSubtractProfile(const RecRect& band, std::vector<int>& bandProfile, const RecRect& object,
                       const std::vector<int>& objectProfile) {
  const int left = std::max(band.left, object.left), right = std::min(band.right, object.right);
  if (left >= right || std::max(band.top, object.top) >= std::min(band.bottom, object.bottom)) return 0;
  // Each profile has its own origin: with the band starting at 100 and the object at 110, column
  // 112 takes objectProfile[2] from bandProfile[12]. Columns beyond either vector are skipped.
  for (int x = left; x < right; ++x) {
    const auto i = static_cast<std::size_t>(x - band.left), j = static_cast<std::size_t>(x - object.left);
    if (i < bandProfile.size() && j < objectProfile.size()) bandProfile[i] -= objectProfile[j];
  }
  return 1;
}

// A three-way merge that relies on each input already being in x order. merged is cleared before
// the inputs are read, so it must not be one of them.
int RecMergeBandRuns(int u, SegmentList& merged, const SegmentList& above, const SegmentList& stave,
                     const SegmentList& below) {
  merged.Reset();
  const int even = u & ~1, g = std::max(2, even / 2);
  // Ties go to the stave band, then to the band below.
  const SegmentList* lists[3] = {&stave, &below, &above};
  int at[3] = {stave.words[1], below.words[1], above.words[1]};
  for (;;) {
    int pick = -1, x = 0;
    for (int i = 0; i < 3; ++i) {
      if (at[i] + 4 > lists[i]->Used()) continue;
      const int xi = lists[i]->words[static_cast<std::size_t>(at[i])];
      if (pick < 0 || xi < x) pick = i, x = xi;
    }
    if (pick < 0) break;
    const auto w = static_cast<std::size_t>(at[pick]);
    const int ex = lists[pick]->words[w], ew = lists[pick]->words[w + 1], em = lists[pick]->words[w + 2];
    at[pick] += 4;
    if (merged.ItemCount() > 0) {
      const auto last = static_cast<std::size_t>(merged.Used() - 4);
      const int lx = merged.words[last], lw = merged.words[last + 1], lm = merged.words[last + 2];
      // The last entry is already widened by even, which the test allows for. With u = 4, a run at
      // 100 of width 10 is stored as 98, width 14; a run starting at 110 joins it, one at 111
      // starts a new entry.
      if ((ex - lx) - lw + u <= g) {
        const int nx = std::min(lx, ex - even / 2);
        merged.words[last] = static_cast<std::uint16_t>(nx);
        merged.words[last + 1] = static_cast<std::uint16_t>(std::max(lw, ex + ew + even - nx));
        merged.words[last + 2] = static_cast<std::uint16_t>(std::max(lm, em / 4));
        continue;
      }
    }
    // If the list takes no more entries, merging stops and the runs not yet read are dropped.
    if (!merged.Add(ex - u / 2, ew + even, std::max(em / 4, 2 * u), 0)) break;
  }
  return merged.ItemCount();
}

// Returns 1 on every path, so the result does not tell whether anything was refined. For an
// invalid stave or an empty union, merged keeps its unrefined runs.
int RecRefineRuns(const PageAnalysis& page, int stave, const StaveBands& bands, const SegmentList& upper,
                  int upperFirst, const SegmentList& lower, int lowerFirst, SegmentList& merged) {
  if (!Valid(page, stave)) return 1;
  const StaveEntry& e = page.staves.entries[static_cast<std::size_t>(stave)];
  const int s = e.Spacing, s2 = static_cast<std::int16_t>(e.ColumnLevel);
  // The union spans all rows from the top of the band above to the bottom of the one below, so the
  // stave's own lines count in these columns too.
  const RecRect all = page.Clip({std::min(bands.above.left, bands.below.left), bands.above.top,
                                 std::max(bands.above.right, bands.below.right), bands.below.bottom});
  if (Empty(all)) return 1;
  SignProfile columns = RecColumnsOf(page, all);
  // The objects already placed are taken out: each widened by a space,
  // kept a space clear of the one before, reaching to the union's edge.
  RecRect previous{};
  bool taken = false;
  const auto subtract = [&](const SegmentList& list, int first, bool toTop) {
    // Object entries are read from word 4 at the earliest, whatever first says.
    for (int w = std::max(first, 4); w + 4 <= list.Used(); w += 4) {
      RecRect r = Meet(ItemRect(list, w), all);
      if (Empty(r)) continue;
      r = page.Clip({r.left - s, r.top, r.right + s, r.bottom});
      if (taken) r.left = std::max(r.left, previous.right + s);
      r = Meet(r, all);
      if (Empty(r)) continue;
      (toTop ? r.top : r.bottom) = toTop ? all.top : all.bottom;
      RecSubtractProfile(all, columns.v, r, RecColumnsOf(page, r).v);
      previous = r;
      taken = true;
    }
  };
  subtract(upper, upperFirst, true);
  subtract(lower, lowerFirst, false);
  long sum = 0;
  int most = 0;
  for (int v : columns.v) sum += v, most = std::max(most, v);
  const int n = columns.Size(), mean = static_cast<int>((sum + n / 2) / n);
  // A column counts as well filled a quarter of the way from the mean to the peak, but never below
  // s2 + s. A mean of 6 and a peak of 30 give 12; with s2 = 4 and s = 10 the floor of 14 wins.
  const int T = std::max(s2 + s, mean + (most - mean) / 4);

  // Each run widened over well-filled columns; one that then overlaps its
  // left neighbour joins it.
  struct Run {
    int left, right;
  };
  // The runs are copied out here because merged is emptied below and refilled with the boxes.
  std::vector<Run> runs;
  for (int w = merged.words[1]; w + 4 <= merged.Used(); w += 4) {
    const auto i = static_cast<std::size_t>(w);
    int a = std::clamp(merged.words[i] - all.left, 0, n),
        b = std::clamp(merged.words[i] + merged.words[i + 1] - all.left, a, n);
    while (a > 0 && columns.At(a - 1) >= T) --a;
    while (b < n && columns.At(b) >= T) ++b;
    const Run r{all.left + a, all.left + b};
    // Runs that only touch stay separate. Two runs with nothing but well-filled columns between
    // them both widen across those columns, so they overlap and join.
    if (!runs.empty() && r.left < runs.back().right && r.right > runs.back().left) {
      runs.back().left = std::min(runs.back().left, r.left);
      runs.back().right = std::max(runs.back().right, r.right);
    } else {
      runs.push_back(r);
    }
  }

  // Each run's rows between the objects above and below it, cut into runs
  // of ink (a single empty row does not cut) taller than half a space.
  merged.words[0] = merged.words[1];
  for (const Run& r : runs) {
    RecRect span{r.left, all.top, r.right, all.bottom};
    if (Empty(span)) continue;
    // Here the objects count at their real size, without the widening used for the subtraction.
    // Each is tested against the span as already cut, and a run left with no rows yields no box.
    for (int w = std::max(upperFirst, 4); w + 4 <= upper.Used(); w += 4) {
      const RecRect o = ItemRect(upper, w);
      if (!Empty(Meet(o, span))) span.top = std::max(span.top, o.bottom);
    }
    for (int w = std::max(lowerFirst, 4); w + 4 <= lower.Used(); w += 4) {
      const RecRect o = ItemRect(lower, w);
      if (!Empty(Meet(o, span))) span.bottom = std::min(span.bottom, o.top);
    }
    if (Empty(span)) continue;
    const SignProfile rows = RecRowsOf(page, span);
    for (int y = 0; y < rows.Size();) {
      if (rows.At(y) == 0) {
        ++y;
        continue;
      }
      const int from = y;
      while (y < rows.Size() && (rows.At(y) > 0 || (y + 1 < rows.Size() && rows.At(y + 1) > 0))) ++y;
      const int height = y - from;
      // With s = 10 a run needs at least 6 rows, bridged empty rows included. The last word is the
      // middle row in page coordinates. A failed Add ends the work with the boxes stored so far.
      if (height > s - s / 2 && !merged.Add(r.left, r.right - r.left, height, span.top + from + height / 2)) return 1;
    }
  }
  return 1;
}

}  // namespace qv::rec
