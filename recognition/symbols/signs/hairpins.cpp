#include "recognition/symbols/signs/hairpins.h"

#include <algorithm>
#include <cstdlib>

#include "recognition/localizer.h"
#include "recognition/symbols/signs/profiles.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/spanning.h"
#include "score/store/store.h"

namespace qv::rec {

namespace {

// Record fields and values of a hairpin pair, as the editor writes them.
constexpr int kHairpinSize = 22, kHairpinLevel = 19;
constexpr int kCrescendo = 1, kDecrescendo = 2;
// Velocity levels at the quiet and the loud end.
constexpr int kQuietLevel = 50, kLoudLevel = 105;

struct Column {
  int runs = 0, top = 0, bottom = 0, thickest = 0;
};

Column Measure(const PageAnalysis& page, int x, int top, int bottom) {
  Column c;
  for (int y = top; y < bottom;) {
    int start = y, end = y;
    const bool ink = page.FindColumnRun(x, start, end) == 0;
    if (end <= y) break;
    if (ink) {
      const int a = std::max(start, top), b = std::min(end, bottom);
      if (!c.runs) c.top = a;
      c.bottom = b;
      c.thickest = std::max(c.thickest, b - a);
      ++c.runs;
    }
    y = end;
  }
  return c;
}

// The columns [a, b) hold a hairpin: two thin lines (one at the point)
// whose distance grows steadily one way, around a level middle.
bool IsHairpin(const PageAnalysis& page, int a, int b, int top, int bottom, int S, RecRect& box, bool& cresc) {
  std::vector<Column> cols;
  for (int x = a; x < b; ++x) cols.push_back(Measure(page, x, top, bottom));
  const int n = static_cast<int>(cols.size());
  int bad = 0;
  for (const Column& c : cols)
    if (c.runs == 0 || c.runs > 2 || c.thickest > S / 3) ++bad;
  if (bad * 10 > n) return false;
  auto opening = [&](int i) {
    return cols[static_cast<std::size_t>(i)].bottom - cols[static_cast<std::size_t>(i)].top;
  };
  const int edge = std::max(2, n / 10);
  int left = 0, right = 0, lc = 0, rc = 0;
  for (int i = 0; i < edge; ++i) {
    if (cols[static_cast<std::size_t>(i)].runs) left += opening(i), ++lc;
    if (cols[static_cast<std::size_t>(n - 1 - i)].runs) right += opening(n - 1 - i), ++rc;
  }
  if (!lc || !rc) return false;
  left /= lc;
  right /= rc;
  const int narrow = std::min(left, right), wide = std::max(left, right);
  if (narrow > S / 2 || wide < S / 2 || wide > 2 * S) return false;
  cresc = left < right;
  // Steady: the opening never turns back by more than a line's width, and
  // the middle stays level.
  std::vector<int> mids;
  for (const Column& c : cols)
    if (c.runs) mids.push_back((c.top + c.bottom) / 2);
  std::nth_element(mids.begin(), mids.begin() + static_cast<std::ptrdiff_t>(mids.size() / 2), mids.end());
  const int mid = mids[mids.size() / 2];
  int prev = opening(0), turns = 0;
  for (int i = 1; i < n; ++i) {
    const Column& c = cols[static_cast<std::size_t>(i)];
    if (c.runs == 0 || c.runs > 2) continue;
    const int d = opening(i);
    if ((cresc && d < prev - 2) || (!cresc && d > prev + 2)) ++turns;
    prev = d;
    // A stem crossing the hairpin moves a column's middle off the line.
    if (std::abs((c.top + c.bottom) / 2 - mid) > S / 3) ++turns;
  }
  if (turns * 10 > n) return false;
  int t = bottom, u = top;
  for (const Column& c : cols)
    if (c.runs) t = std::min(t, c.top), u = std::max(u, c.bottom);
  box = {a, t, b, u};
  return true;
}

}  // namespace

std::vector<Hairpin> RecFindHairpins(const PageAnalysis& page, int stave) {
  std::vector<Hairpin> out;
  if (stave < 0 || stave >= page.staves.Count) return out;
  const StaveEntry& e = page.staves.entries[static_cast<std::size_t>(stave)];
  const int y5 = std::max(e.First().y[4], e.Last().y[4]), S = (e.First().y[4] - e.First().y[0]) / 4;
  if (S < 4) return out;
  int bottom = y5 + 5 * S;
  if (stave + 1 < page.staves.Count) {
    const StaveEntry& next = page.staves.entries[static_cast<std::size_t>(stave + 1)];
    bottom = std::min(bottom, std::min(next.First().y[0], next.Last().y[0]) - S / 2);
  }
  const RecRect band = page.Clip({e.StartX, y5 + S / 2, e.EndX, bottom});
  const SignProfile P = RecColumnsOf(page, band);
  for (int i = 0; i < P.Size();) {
    while (i < P.Size() && P.At(i) == 0) ++i;
    int j = i, gap = 0;
    for (int k = i; k < P.Size() && gap <= 1; ++k) {
      if (P.At(k) > 0) j = k + 1, gap = 0;
      else ++gap;
    }
    if (j - i >= 3 * S) {
      Hairpin h;
      h.stave = stave;
      if (IsHairpin(page, band.left + i, band.left + j, band.top, band.bottom, S, h.box, h.crescendo)) out.push_back(h);
    }
    i = std::max(j, i + 1);
  }
  return out;
}

namespace {
constexpr int kFlagByte = 5;
constexpr std::uint8_t kTakenMark = 1;
}  // namespace

void RecMarkSpannedChords(ScoreStore* store, int cursor, int left, int right, bool set) {
  std::uint8_t* recs = StoGetStaffRecords(store, cursor);
  if (!recs) return;
  const int bytes = Get16(store->cursors[static_cast<std::size_t>(cursor)].pStaff, layout::kStaffRecordBytes);
  for (int off = 0; off < bytes;) {
    std::uint8_t* r = recs + off;
    const int len = StoGetRecordLength(r);
    if (len <= 0) break;
    if (StoTagIs(r, kTagVrte)) {
      const Rect16 box = Rect16::FromRecord({r, static_cast<std::size_t>(len)});
      if (!set) r[kFlagByte] &= static_cast<std::uint8_t>(~kTakenMark);
      else if (box.right >= left && box.left <= right) r[kFlagByte] |= kTakenMark;
    }
    off += len;
  }
}

int RecWriteHairpins(ScoreStore* store, int cursor, const std::vector<Hairpin>& hairpins) {
  int written = 0;
  for (const Hairpin& h : hairpins) {
    if (!RecSeekScoreX(store, cursor, h.stave)) continue;
    Rect16 staff{};
    if (!StoGetStaffRect(store, cursor, staff)) continue;
    // The pair is made over the chords it spans.
    SpannedChordMarks marks(store, cursor, h.box.left - staff.left, h.box.right - staff.left);
    const Point16 points[2] = {{static_cast<std::int16_t>(h.box.left), static_cast<std::int16_t>(h.box.top)},
                               {static_cast<std::int16_t>(h.box.right), static_cast<std::int16_t>(h.box.bottom)}};
    const int pair = StoInsertSpanningSymbol(store, points, kTypeHairpin, h.crescendo ? kCrescendo : kDecrescendo,
                                             false, false, true);
    if (pair < 0) continue;
    std::uint8_t* recs = StoGetStaffRecords(store, cursor);
    std::uint8_t* start = recs ? recs + (pair & 0xFFFF) : nullptr;
    std::uint8_t* end = recs ? recs + ((pair >> 16) & 0xFFFF) : nullptr;
    if (start && end && StoTagIs(start, kTagDyna) && StoGetRecordLength(start) >= kHairpinSize) {
      start[kHairpinLevel] = static_cast<std::uint8_t>(h.crescendo ? kQuietLevel : kLoudLevel);
      end[kHairpinLevel] = static_cast<std::uint8_t>(h.crescendo ? kLoudLevel : kQuietLevel);
    }
    ++written;
  }
  return written;
}

}  // namespace qv::rec
