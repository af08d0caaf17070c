#include "recognition/symbols/signs/tuplets.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "recognition/localizer.h"
#include "recognition/symbols/signs/curve_analyser.h"
#include "recognition/symbols/signs/profiles.h"
#include "recognition/symbols/signs/time_digits.h"
#include "score/store/chords.h"
#include "score/store/record_fields.h"
#include "score/store/record_tags.h"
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

// The ink box of the number in the gap between the halves: of the
// connected pieces of ink strictly between them (rows within a space of the
// bracket's line), the tallest; the halves' thin ends that reach into the
// gap are left out. Empty when the gap holds no ink.
RecRect NumberBox(const PageAnalysis& page, int left, int right, int y, int S, int thick) {
  const RecRect gap = page.Clip({left, y - S, right, y + S + 1});
  const int w = gap.right - gap.left, h = gap.bottom - gap.top;
  if (w <= 0 || h <= 0) return {};
  std::vector<char> seen(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
  auto at = [&](int x, int yy) { return static_cast<std::size_t>(yy - gap.top) * w + (x - gap.left); };
  RecRect best{};
  std::vector<std::pair<int, int>> stack;
  for (int y0 = gap.top; y0 < gap.bottom; ++y0)
    for (int x0 = gap.left; x0 < gap.right; ++x0) {
      if (seen[at(x0, y0)] || !RecInk(page, x0, y0)) continue;
      RecRect box{x0, y0, x0 + 1, y0 + 1};
      seen[at(x0, y0)] = 1;
      stack.assign(1, {x0, y0});
      while (!stack.empty()) {
        const auto [x, yy] = stack.back();
        stack.pop_back();
        box = {std::min(box.left, x), std::min(box.top, yy), std::max(box.right, x + 1), std::max(box.bottom, yy + 1)};
        for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
          const int nx = x + dx, ny = yy + dy;
          if (nx < gap.left || nx >= gap.right || ny < gap.top || ny >= gap.bottom || seen[at(nx, ny)]) continue;
          seen[at(nx, ny)] = 1;
          if (RecInk(page, nx, ny)) stack.emplace_back(nx, ny);
        }
      }
      if (box.bottom - box.top > best.bottom - best.top) best = box;
    }
  // A short bracket's ends may touch the number: a box wider than high
  // loses its thin columns at the sides.
  if (best.right - best.left <= best.bottom - best.top) return best;
  const SignProfile cols = RecColumnsOf(page, best);
  int a = 0, b = cols.Size();
  while (a < b && cols.At(a) <= thick) ++a;
  while (b > a && cols.At(b - 1) <= thick) --b;
  if (a < b) best.right = best.left + b, best.left += a;
  return best;
}

}  // namespace

int RecTupletBase(int number) {
  // Duplets and quadruplets stand for three notes, triplets for two, five to
  // seven notes for four, eight for six and nine for eight.
  static constexpr std::array<int, 10> kBase{0, 0, 3, 2, 3, 4, 4, 4, 6, 8};
  return number >= 2 && number <= 9 ? kBase[static_cast<std::size_t>(number)] : 2;
}

int RecTupletNumberGrid(const PageAnalysis& page, const RecRect& box, std::array<int, kNumberCells>& grid) {
  const int w = box.right - box.left, h = box.bottom - box.top;
  grid.fill(0);
  if (w < kNumberColumns || h < kNumberRows) return 0;
  // Each pixel counted in the cell its centre falls in; cells hold the ink
  // share in ninths.
  std::array<int, kNumberCells> ink{}, all{};
  for (int y = box.top; y < box.bottom; ++y)
    for (int x = box.left; x < box.right; ++x) {
      const auto c = static_cast<std::size_t>((2 * (y - box.top) + 1) * kNumberRows / (2 * h) * kNumberColumns +
                                              (2 * (x - box.left) + 1) * kNumberColumns / (2 * w));
      ++all[c];
      if (RecInk(page, x, y)) ++ink[c];
    }
  for (std::size_t c = 0; c < grid.size(); ++c) grid[c] = all[c] ? (kNumberShades * ink[c] + all[c] / 2) / all[c] : 0;
  return 1;
}

int RecReadTupletNumber(const PageAnalysis& page, const RecRect& box) {
  // The italic digits of engraved tuplet numbers, each as its ink share per
  // cell of a 6 by 9 grid over the digit's box, row by row.
  static constexpr std::array<const char*, 8> kDigits{
      "004562033049074029045048000182002620026102250034899990",  // 2
      "005463046019036029000065004660000074850085810381356610",  // 3
      "000006000067000475004283042290431481555885000830026972",  // 4
      "008998015330042000056750060083100083850082710460155500",  // 5
      "003553037049081023472510684480930083920181520360146500",  // 6
      "186666543345400060000610004600018100075000392000360000",  // 7
      "004452034018073009068353038960350293810054720061166520",  // 8
      "005451064035181029380039194367015374220181940740355300",  // 9
  };
  // Digits of one font lie at least 79 apart; a number further than this
  // from every digit, or nearly as near to two, stays unread.
  constexpr int kMaxDistance = 60, kMinMargin = 20;
  const int w = box.right - box.left, h = box.bottom - box.top;
  // A number stands upright, between half and once as wide as high.
  if (2 * w < h || w > h) return 0;
  std::array<int, kNumberCells> grid{};
  if (!RecTupletNumberGrid(page, box, grid)) return 0;
  int best = 0, bestDistance = 1 << 30, second = 1 << 30;
  for (std::size_t d = 0; d < kDigits.size(); ++d) {
    int distance = 0;
    for (std::size_t c = 0; c < grid.size(); ++c) distance += std::abs(grid[c] - (kDigits[d][c] - '0'));
    if (distance < bestDistance) {
      second = bestDistance;
      bestDistance = distance;
      best = static_cast<int>(d) + 2;
    } else {
      second = std::min(second, distance);
    }
  }
  return bestDistance <= kMaxDistance && second - bestDistance >= kMinMargin ? best : 0;
}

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
  // Within `d` of one of the staff lines at column x (the lines taken as
  // straight from the stave's first sample to its last).
  const StaveSample &p0 = e.First(), &p1 = e.Last();
  const auto onLine = [&](int x, int y, int d) {
    for (int i = 0; i < 5; ++i) {
      const int ly = p1.x == p0.x ? p0.y[i] : p0.y[i] + (p1.y[i] - p0.y[i]) * (x - p0.x) / (p1.x - p0.x);
      if (std::abs(y - ly) <= d) return true;
    }
    return false;
  };

  std::vector<Half> halves;
  auto known = [&](int x, int y) {
    for (const Half& h : halves)
      if (x >= h.left - thick && x <= h.right + thick && y >= std::min(h.yLeft, h.yRight) - thick &&
          y <= std::max(h.yLeft, h.yRight) + thick)
        return true;
    return false;
  };
  for (int y = region.top; y < region.bottom; ++y) {
    const bool inStave = y >= lineTop && y <= lineBottom;
    for (int x = region.left; x < region.right;) {
      int start = x, end = x;
      const bool black = page.FindRowRun(start, end, y) == 0;
      if (end <= x) break;
      x = end;
      if (!black || end - start < 3) continue;
      const int mid = (start + end) / 2;
      // Inside the stave a bracket stands in a space, clear of the lines.
      if (inStave && onLine(mid, y, thick)) continue;
      const int m = ThinAt(page, mid, y, thick);
      if (m < 0 || known(mid, m)) continue;
      Half h = Trace(page, mid, m, thick, maxLength);
      const int length = h.right - h.left;
      if (length < S || length >= maxLength || 2 * std::abs(h.yRight - h.yLeft) > length) continue;
      const auto outside = [&](int row) { return row < lineTop || row > lineBottom; };
      // A sloped bracket may end within a quarter space of the outer line.
      const bool inSpace = !onLine(h.left, h.yLeft, thick) && !onLine(h.right, h.yRight, thick);
      if (!outside(h.yLeft) && !outside(h.yRight) && !inSpace) continue;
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
      // An unread number keeps the bracket a triplet.
      const int number =
          RecReadTupletNumber(page, NumberBox(page, a.right + 2, b.left - 1, (a.yRight + b.yLeft) / 2, S, thick));
      if (number) {
        t.number = number;
        t.base = RecTupletBase(number);
      }
      out.push_back(t);
      break;
    }
  }
  return out;
}

bool RecFindCurvedTuplet(CLocCurveAnalyser& a, const Curve& c) {
  const CurveStaveScale& s = a.Scale();
  const int hw = s.headWidthB, S = s.lineSpacing;
  if (hw <= 0 || S <= 0 || a.StaveCount() < 1) return false;
  const RecRect& run = c.box;
  if (run.right - run.left > 2 * hw) return false;
  // The number stands under the crest (over the trough), within two
  // spaces of it; a short crest still leaves room for a whole digit.
  const int mid = (run.left + run.right) / 2;
  const int y = c.below ? run.top - S : run.bottom + S;
  const RecRect number = NumberBox(a.Page(), std::min(run.left, mid - hw / 2), std::max(run.right, mid + hw / 2), y, S,
                                   std::max(2, S / 5));
  const int digit = RecReadTupletNumber(a.Page(), number);
  if (!digit) return false;
  const int stave = std::clamp(c.stave, 0, a.StaveCount() - 1);
  const int nx = (number.left + number.right) / 2, ny = (number.top + number.bottom) / 2;
  const int top = a.TopLineAt(stave, nx), bottom = a.BottomLineAt(stave, nx);
  if (c.below ? ny <= bottom : ny >= top) return false;
  const RecRect& anchor = c.anchor;
  if (anchor.right - anchor.left > 10 * hw) return false;
  // A crest reaching nearly to a tip leaves that tip short of the outer
  // note's stem: the bracket reaches further on that side.
  const int d = (bottom - top) / 4, far = static_cast<int>(2.5 * hw);
  TupletBracket t;
  t.stave = stave;
  t.spacing = S;
  t.below = c.below;
  t.number = digit;
  t.base = RecTupletBase(digit);
  t.box = {anchor.left - (run.left - anchor.left < d ? far : hw), anchor.top,
           anchor.right + (anchor.right - run.right < d ? far : hw), anchor.bottom};
  const auto meets = [&](const TupletBracket& o) {
    return t.box.left <= o.box.right && o.box.left <= t.box.right && t.box.top <= o.box.bottom &&
           o.box.top <= t.box.bottom;
  };
  if (std::none_of(a.tuplets.begin(), a.tuplets.end(), meets)) a.tuplets.push_back(t);
  return true;
}

namespace {

constexpr int kImpliedNumber = 3, kImpliedBase = 2, kImpliedStems = 3;

// The stem's attached beam and tuplet records include a tuplet's.
bool InTuplet(const std::uint8_t* recs, int bytes, int stem) {
  for (int off = stem + StoGetRecordLength(recs + stem); off < bytes;) {
    const int len = StoGetRecordLength(recs + off);
    const int type = StoFindObjectType(recs + off);
    if (len <= 0 || off + len > bytes ||
        (type != kTypeBeam && type != kTypeBeamCont && type != kTypeTuplet && type != kTypeTupletCont))
      return false;
    if (type == kTypeTuplet || type == kTypeTupletCont) return true;
    off += len;
  }
  return false;
}

// The page rectangles of the three-stem beams of the open staff that no
// tuplet holds yet.
std::vector<Rect16> ThreeStemBeams(ScoreStore* store, int cursor, const Rect16& staff) {
  std::vector<Rect16> out;
  std::uint8_t* block = store->cursors[static_cast<std::size_t>(cursor)].pStaff;
  const std::uint8_t* recs = StoGetStaffRecords(store, cursor);
  if (!block || !recs) return out;
  const int bytes = Get16(block, layout::kStaffRecordBytes);
  int stem = -1;
  for (int off = 0; off < bytes;) {
    const std::uint8_t* r = recs + off;
    const int len = StoGetRecordLength(r);
    if (len <= 0 || off + len > bytes) break;
    if (StoTagIs(r, kTagStem)) stem = off;
    if (stem >= 0 && StoFindObjectType(r) == kTypeBeam) {
      std::array<BeamPair, kImpliedStems + 1> pairs{};
      const int n = StoCollectBeamGroup(block, stem, kTypeBeam, StoGetBeamRecordId(block, off, kTypeBeam), pairs.data(),
                                        static_cast<int>(pairs.size()));
      const auto stems = std::span(pairs).first(static_cast<std::size_t>(std::max(n, 0)));
      if (n == kImpliedStems && std::none_of(stems.begin(), stems.end(), [&](const BeamPair& p) {
            return p.stem < 0 || InTuplet(recs, bytes, p.stem);
          })) {
        const auto boxOf = [&](int at) {
          return Rect16::FromRecord({recs + at, static_cast<std::size_t>(StoGetRecordLength(recs + at))});
        };
        Rect16 box = boxOf(stems[0].stem);
        for (const BeamPair& p : stems) {
          const Rect16 b = boxOf(p.stem);
          box.left = std::min(box.left, b.left), box.top = std::min(box.top, b.top);
          box.right = std::max(box.right, b.right), box.bottom = std::max(box.bottom, b.bottom);
        }
        StoOffsetRect(box, staff.left, staff.top);
        out.push_back(box);
      }
    }
    off += len;
  }
  return out;
}

}  // namespace

int RecWriteImpliedTuplets(ScoreStore* store, int cursor, int staves) {
  int written = 0;
  for (int s = 0; s < staves; ++s) {
    Rect16 staff{};
    if (!RecSeekScoreX(store, cursor, s) || !StoGetStaffRect(store, cursor, staff)) continue;
    // Collected first: each tuplet made moves the staff's records.
    for (const Rect16& box : ThreeStemBeams(store, cursor, staff))
      if (StoMakeTupletInRect(store, box, kImpliedNumber, kImpliedBase) >= 0) ++written;
  }
  return written;
}

}  // namespace qv::rec
