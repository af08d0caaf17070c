#include "recognition/symbols/signs/bands.h"

#include <algorithm>

#include "recognition/layout/engine.h"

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
  const int H = ((a.y[4] - a.y[0]) + (b.y[4] - b.y[0])) / 2;
  const int C = (a.y[0] + b.y[0] + a.y[4] + b.y[4]) / 4;
  out.stave = {left, C - H, right, C + H};
  out.above = {left, C - H / 2 - 2 * H, right, C - H / 2};
  out.below = {left, C + H / 2, right, C + H / 2 + 2 * H};
  if (stave > 0) {
    const StaveEntry& p = entries[static_cast<std::size_t>(stave - 1)];
    const int bottom = (RecStaveLinesAt(p, left).y[4] + RecStaveLinesAt(p, right).y[4]) / 2;
    const int g = (C - H / 2) - bottom;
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
    out.below.top = std::min(out.below.top, out.below.bottom);
  }
  out.stave.bottom = std::min(out.stave.bottom, page.H());
  out.below.bottom = std::min(out.below.bottom, page.H());
}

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

int RecMeasureBands(const PageAnalysis& page, int stave, int k, int lowest, StaveBands& out) {
  if (!Valid(page, stave)) return 0;
  const StaveEntry& e = page.staves.entries[static_cast<std::size_t>(stave)];
  const BarlineTable& bars = page.staveBarlines[static_cast<std::size_t>(stave)];
  const int u = page.U(), s = e.Spacing;
  const int next = std::min(bars.header.next, BarlineTable::kSlots);
  if (k < 1 || k > next) return 0;
  int left = e.StartX + u;
  if (k > 1) {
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
  for (int x = left; x < right; ++x) {
    const auto i = static_cast<std::size_t>(x - band.left), j = static_cast<std::size_t>(x - object.left);
    if (i < bandProfile.size() && j < objectProfile.size()) bandProfile[i] -= objectProfile[j];
  }
  return 1;
}

int RecCollectColumnRuns(int threshold, const RecRect& band, const std::vector<int>& profile, SegmentList& list) {
  const int before = list.Used();
  RecExtractProfileRuns(profile, band.left, band.right - band.left, threshold, list);
  for (int w = before; w + 4 <= list.Used(); w += 4)
    list.words[static_cast<std::size_t>(w) + 3] = static_cast<std::uint16_t>((band.top + band.bottom) / 2);
  return list.ItemCount();
}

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
      if ((ex - lx) - lw + u <= g) {
        const int nx = std::min(lx, ex - even / 2);
        merged.words[last] = static_cast<std::uint16_t>(nx);
        merged.words[last + 1] = static_cast<std::uint16_t>(std::max(lw, ex + ew + even - nx));
        merged.words[last + 2] = static_cast<std::uint16_t>(std::max(lm, em / 4));
        continue;
      }
    }
    if (!merged.Add(ex - u / 2, ew + even, std::max(em / 4, 2 * u), 0)) break;
  }
  return merged.ItemCount();
}

}  // namespace qv::rec
