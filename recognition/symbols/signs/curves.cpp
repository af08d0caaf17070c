#include "recognition/symbols/signs/curves.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

#include "recognition/chord_codes.h"
#include "recognition/localizer.h"
#include "recognition/symbols/signs/hairpins.h"
#include "score/store/record_fields.h"
#include "score/store/record_tags.h"
#include "score/store/records.h"
#include "score/store/spanning.h"
#include "score/store/store.h"

namespace qv::rec {

namespace {

int Spacing(const StaveEntry& e) { return (e.First().y[4] - e.First().y[0]) / 4; }
int TopAt(const StaveEntry& e) { return std::min(e.First().y[0], e.Last().y[0]); }
int BottomAt(const StaveEntry& e) { return std::max(e.First().y[4], e.Last().y[4]); }

// The band's ink as one byte a pixel, with the stave's lines lifted out
// where nothing crosses them.
constexpr std::uint8_t kInk = 1, kLineInk = 3, kTaken = 2, kLineTaken = 4;

struct BandImage {
  RecRect band;
  int w = 0, h = 0;
  std::vector<std::uint8_t> ink;
  std::uint8_t& At(int x, int y) { return ink[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + x]; }
};

BandImage ReadBand(const PageAnalysis& page, const RecRect& band, const StaveEntry& e, int S) {
  BandImage b;
  b.band = band;
  b.w = band.right - band.left;
  b.h = band.bottom - band.top;
  b.ink.assign(static_cast<std::size_t>(b.w) * static_cast<std::size_t>(b.h), 0);
  for (int y = 0; y < b.h; ++y) {
    for (int x = band.left; x < band.right;) {
      int start = x, end = x;
      const bool black = page.FindRowRun(start, end, band.top + y) == 0;
      if (end <= x) break;
      if (black)
        for (int i = std::max(start, band.left); i < std::min(end, band.right); ++i) b.At(i - band.left, y) = kInk;
      x = end;
    }
  }
  // Line ink: a column run at a line no thicker than the lines' usual
  // thickness and one more. It joins the strokes that touch or cross it
  // but leads along the line only a little way.
  StaveSample at;
  std::vector<std::array<int, 2>> runs;  // per column and line: top, bottom (or -1)
  std::vector<int> lengths(static_cast<std::size_t>(S) + 2, 0);
  for (int x = 0; x < b.w; ++x) {
    at.x = band.left + x;
    RecStaveLinesAtX(at, e);
    for (int l = 0; l < 5; ++l) {
      std::array<int, 2> run{-1, -1};
      for (int dy = -1; dy <= 1; ++dy) {
        const int y = at.y[l] - band.top + dy;
        if (y < 0 || y >= b.h || !b.At(x, y)) continue;
        run = {y, y};
        while (run[0] > 0 && b.At(x, run[0] - 1)) --run[0];
        while (run[1] + 1 < b.h && b.At(x, run[1] + 1)) ++run[1];
        const int n = run[1] - run[0] + 1;
        if (n < static_cast<int>(lengths.size())) ++lengths[static_cast<std::size_t>(n)];
        break;
      }
      runs.push_back(run);
    }
  }
  const int lineRun = static_cast<int>(std::max_element(lengths.begin(), lengths.end()) - lengths.begin()) + 1;
  for (int x = 0; x < b.w; ++x)
    for (int l = 0; l < 5; ++l) {
      const std::array<int, 2>& run = runs[static_cast<std::size_t>(x * 5 + l)];
      if (run[0] >= 0 && run[1] - run[0] + 1 <= lineRun)
        for (int k = run[0]; k <= run[1]; ++k) b.At(x, k) = kLineInk;
    }
  return b;
}

struct Component {
  int left = 0, top = 0, right = 0, bottom = 0;  // band coordinates, exclusive ends
  std::vector<std::pair<int, int>> pixels;
};

// 8-connected pieces of ink at least `minWidth` wide. Line ink is entered
// from a stroke and followed at most `alongLine` columns from it (straight
// up or down is free), so a stroke crossing a line stays whole while the
// line joins nothing to it.
std::vector<Component> WidePieces(BandImage& b, int minWidth, int alongLine) {
  std::vector<Component> out;
  struct Step {
    int x, y, budget;
  };
  std::vector<Step> stack;
  for (int y = 0; y < b.h; ++y) {
    for (int x = 0; x < b.w; ++x) {
      if (b.At(x, y) != kInk) continue;
      Component c{x, y, x + 1, y + 1, {}};
      b.At(x, y) = kTaken;
      stack.assign(1, {x, y, alongLine});
      while (!stack.empty()) {
        const Step p = stack.back();
        stack.pop_back();
        const bool onLine = b.At(p.x, p.y) == kLineTaken;
        if (!onLine) c.pixels.emplace_back(p.x, p.y);
        c.left = std::min(c.left, p.x), c.right = std::max(c.right, p.x + 1);
        c.top = std::min(c.top, p.y), c.bottom = std::max(c.bottom, p.y + 1);
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = p.x + dx, ny = p.y + dy;
            if (nx < 0 || ny < 0 || nx >= b.w || ny >= b.h) continue;
            std::uint8_t& v = b.At(nx, ny);
            int budget = alongLine;
            if (v == kInk) {
              v = kTaken;
            } else if (v == kLineInk && (budget = onLine ? p.budget - (dx != 0) : alongLine) >= 0) {
              v = kLineTaken;
            } else {
              continue;
            }
            stack.push_back({nx, ny, budget});
          }
      }
      if (c.right - c.left >= minWidth) out.push_back(std::move(c));
    }
  }
  return out;
}

// A thin curved stroke: one thin run in nearly every column, a centre line
// without jumps, bending one way by at least `depth` between its tips.
bool IsCurve(const Component& c, int S, int depth, Curve& out) {
  const int w = c.right - c.left;
  std::vector<int> top(static_cast<std::size_t>(w), 1 << 20), bottom(static_cast<std::size_t>(w), -1),
      count(static_cast<std::size_t>(w), 0);
  for (const auto& [x, y] : c.pixels) {
    const std::size_t i = static_cast<std::size_t>(x - c.left);
    top[i] = std::min(top[i], y);
    bottom[i] = std::max(bottom[i], y);
    ++count[i];
  }
  // The stroke's own columns: those at its ends holding line ink alone
  // are not its tips.
  std::size_t first = 0, last = count.size();
  while (first < last && count[first] == 0) ++first;
  while (last > first && count[last - 1] == 0) --last;
  if (last - first < 3) return false;
  const int thick = std::max(3, S / 2);
  int bad = 0;
  std::vector<int> centre;
  for (std::size_t i = first; i < last; ++i) {
    // Columns holding line ink alone say nothing; they take the centre
    // of the column before.
    if (count[i] == 0) {
      centre.push_back(centre.back());
      continue;
    }
    // A column of one run holds as many pixels as its extent.
    const int extent = bottom[i] - top[i] + 1;
    if (count[i] != extent || extent > thick) ++bad;
    centre.push_back((top[i] + bottom[i]) / 2);
  }
  if (bad * 10 > w) return false;
  const int jump = std::max(2, S / 4);
  for (std::size_t i = first + 1; i < last; ++i)
    if (count[i] && count[i - 1] && std::abs(centre[i - first] - centre[i - 1 - first]) > jump) return false;
  const int a = centre.front(), b = centre.back();
  const std::size_t third = centre.size() / 3;
  const auto [lo, hi] = std::minmax_element(centre.begin() + static_cast<std::ptrdiff_t>(third),
                                            centre.end() - static_cast<std::ptrdiff_t>(third));
  const bool arch = std::max(a, b) - *lo >= depth && std::min(a, b) - *lo >= depth / 2;
  const bool cup = *hi - std::min(a, b) >= depth && *hi - std::max(a, b) >= depth / 2;
  if (arch == cup) return false;
  out.below = cup;
  out.leftEnd = {c.left + static_cast<int>(first), a};
  out.rightEnd = {c.left + static_cast<int>(last) - 1, b};
  out.level = std::abs(a - b) < std::max(2, S / 2);
  return true;
}

}  // namespace

RecRect RecCurveBand(const PageAnalysis& page, int stave) {
  const StaveEntry& e = page.staves.entries[static_cast<std::size_t>(stave)];
  const int height = BottomAt(e) - TopAt(e);
  int top = std::max(0, TopAt(e) - 2 * height), bottom = BottomAt(e) + 3 * height;
  if (stave > 0) top = (BottomAt(page.staves.entries[static_cast<std::size_t>(stave - 1)]) + TopAt(e)) / 2;
  if (stave + 1 < page.staves.Count)
    bottom = (BottomAt(e) + TopAt(page.staves.entries[static_cast<std::size_t>(stave + 1)])) / 2;
  return page.Clip({e.StartX, top, e.EndX, bottom});
}

std::vector<Curve> RecFindCurves(const PageAnalysis& page, int stave) {
  std::vector<Curve> out;
  if (stave < 0 || stave >= std::min(page.staves.Count, kMaxStaves)) return out;
  const StaveEntry& e = page.staves.entries[static_cast<std::size_t>(stave)];
  const int S = Spacing(e);
  if (S < 4) return out;
  const RecRect band = RecCurveBand(page, stave);
  if (band.right - band.left < 2 * S || band.bottom - band.top < S) return out;
  BandImage img = ReadBand(page, band, e, S);
  for (const Component& c : WidePieces(img, 3 * S / 2, S / 2)) {
    // Taller than wide is a stem, a barline or a bracket, never a curve.
    if (c.bottom - c.top > c.right - c.left) continue;
    Curve k;
    if (!IsCurve(c, S, std::max(2, 3 * S / 10), k)) continue;
    k.stave = stave;
    k.spacing = S;
    k.box = {band.left + c.left, band.top + c.top, band.left + c.right, band.top + c.bottom};
    k.leftEnd.x += band.left, k.rightEnd.x += band.left;
    k.leftEnd.y += band.top, k.rightEnd.y += band.top;
    out.push_back(k);
  }
  std::sort(out.begin(), out.end(), [](const Curve& a, const Curve& b) { return a.box.left < b.box.left; });
  return out;
}

namespace {

constexpr int kNoteTieByte = 11;
constexpr std::uint8_t kTieStartAbove = 0x80, kTieStartBelow = 0xC0, kTieEndAbove = 0x08, kTieEndBelow = 0x0C;
constexpr std::uint8_t kTieStarts = 0xF0, kTieEnds = 0x0F;

struct ChordNotes {
  Rect16 box{};
  std::vector<int> notes;  // offsets of its "not~" records
};

std::vector<ChordNotes> StaffChords(ScoreStore* store, int cursor) {
  std::vector<ChordNotes> out;
  std::uint8_t* recs = StoGetStaffRecords(store, cursor);
  if (!recs) return out;
  const int bytes = Get16(store->cursors[static_cast<std::size_t>(cursor)].pStaff, layout::kStaffRecordBytes);
  for (int off = 0; off < bytes;) {
    const std::uint8_t* r = recs + off;
    const int len = StoGetRecordLength(r);
    if (len <= 0 || off + len > bytes) break;
    if (StoTagIs(r, kTagVrte)) out.push_back({Rect16::FromRecord({r, static_cast<std::size_t>(len)}), {}});
    else if (StoTagIs(r, kTagNote) && !out.empty() && len >= kNoteRecordSize) out.back().notes.push_back(off);
    off += len;
  }
  return out;
}

// The chord whose box lies nearest to x (staff-relative), within reach.
int ChordNear(const std::vector<ChordNotes>& chords, int x, int reach) {
  int best = -1, bestD = reach + 1;
  for (std::size_t i = 0; i < chords.size(); ++i) {
    const Rect16& b = chords[i].box;
    if (chords[i].notes.empty()) continue;
    const int d = x < b.left ? b.left - x : (x > b.right ? x - b.right : 0);
    if (d < bestD) best = static_cast<int>(i), bestD = d;
  }
  return best;
}

struct TipPoints {
  Point16 p[2];
};
// The pair spans the tips, over the stroke's height.
TipPoints TipsOf(const Curve& c) {
  return {{{static_cast<std::int16_t>(c.leftEnd.x), static_cast<std::int16_t>(c.box.top)},
           {static_cast<std::int16_t>(c.rightEnd.x), static_cast<std::int16_t>(c.box.bottom)}}};
}

bool WriteTie(ScoreStore* store, int cursor, const Curve& c, const Rect16& staff, int reach) {
  const std::vector<ChordNotes> chords = StaffChords(store, cursor);
  const int a = ChordNear(chords, c.leftEnd.x - staff.left, reach);
  const int b = ChordNear(chords, c.rightEnd.x - staff.left, reach);
  // Neighbouring chords only (rests count as chords).
  if (a < 0 || b != a + 1) return false;
  std::uint8_t* recs = StoGetStaffRecords(store, cursor);
  for (int from : chords[static_cast<std::size_t>(a)].notes)
    for (int to : chords[static_cast<std::size_t>(b)].notes) {
      std::uint8_t* n1 = recs + from;
      std::uint8_t* n2 = recs + to;
      if (n1[kNoteStepByte] != n2[kNoteStepByte] || (n1[kNoteTieByte] & kTieStarts) || (n2[kNoteTieByte] & kTieEnds))
        continue;
      // The bits ride in the note records, which the pair's records move.
      const std::uint8_t before1 = n1[kNoteTieByte], before2 = n2[kNoteTieByte];
      n1[kNoteTieByte] |= c.below ? kTieStartBelow : kTieStartAbove;
      n2[kNoteTieByte] |= c.below ? kTieEndBelow : kTieEndAbove;
      if (StoInsertSpanningSymbol(store, TipsOf(c).p, kTypeTie, 0, false, false, false) < 0) {
        n1[kNoteTieByte] = before1;
        n2[kNoteTieByte] = before2;
        return false;
      }
      return true;
    }
  return false;
}

}  // namespace

CurveWriteCount RecWriteCurves(ScoreStore* store, int cursor, const std::vector<Curve>& curves) {
  CurveWriteCount n;
  for (const Curve& c : curves) {
    if (!RecSeekScoreX(store, cursor, c.stave)) continue;
    Rect16 staff{};
    if (!StoGetStaffRect(store, cursor, staff)) continue;
    const int S = std::max(1, c.spacing);
    if (c.level && WriteTie(store, cursor, c, staff, S)) {
      ++n.ties;
      continue;
    }
    SpannedChordMarks marks(store, cursor, c.leftEnd.x - staff.left - S, c.rightEnd.x - staff.left + S);
    if (StoInsertSpanningSymbol(store, TipsOf(c).p, kTypeSlur, 0, false, false, false) >= 0) ++n.slurs;
  }
  return n;
}

}  // namespace qv::rec
