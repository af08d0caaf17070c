#include "recognition/symbols/signs/key_changes.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "recognition/engine/localizer.h"
#include "recognition/engine/symbol_passes.h"
#include "recognition/layout/engine.h"
#include "recognition/symbols/signs/key_signatures.h"
#include "recognition/symbols/signs/profiles.h"
#include "recognition/symbols/signs/time_signatures.h"

namespace qv::rec {

namespace {

constexpr int kKindBits = kKeySharps | kKeyFlats;
constexpr int kTopLineStep = kBottomLineStep + 8;

int Count(int key) { return key > 0 ? key & 0xFF : 0; }
int Kind(int key) { return key > 0 ? key & kKindBits : 0; }

// Keys of this many accidentals or fewer after a barline may be a note's
// own accidental instead.
constexpr int kShortKey = 2;

// A note head pressed against the right of an accidental's box: most of the
// band a third of a space wide right of it, over the box's lower three
// quarters, is ink. A key signature leaves a gap there.
// With `gap`, the head may stand up to half a space off, as one engraver
// sets a natural before its note (a cancelling natural stands further
// from what follows it).
bool HeadRightOf(const PageAnalysis& page, const RecRect& acc, bool gap = false) {
  StaveSample s;
  s.x = acc.right;
  RecCurrentStaveLinesAtX(page, s);
  const int S = (s.y[4] - s.y[0]) / 4;
  if (S <= 0) return false;
  const int h = acc.bottom - acc.top;
  int left = acc.right + 1;
  if (gap) {
    const SignProfile G = RecColumnsOf(page, {left, acc.top + h / 4, left + S / 2, acc.bottom});
    // Staff lines cross the gap: a column no heavier than the lightest is paper.
    int i = 0;
    while (i < G.Size() && G.At(i) <= G.stats.min + S / 4) ++i;
    left += i;
  }
  const SignProfile P = RecColumnsOf(page, {left, acc.top + h / 4, left + S / 3, acc.bottom});
  if (!P.Size()) return false;
  // Off the accidental the staff lines alone may fill half a space: the head
  // must fill a whole one.
  return (gap ? 1 : 2) * P.stats.mean >= S;
}

}  // namespace

std::vector<RecRect> RecStrokeBoxes(const PageAnalysis& page, const RecRect& area, int minRun) {
  const RecRect r = page.Clip(area);
  struct Run {
    int x, top, bottom, parent;
  };
  std::vector<Run> runs;
  auto root = [&](int i) {
    while (runs[static_cast<std::size_t>(i)].parent != i) i = runs[static_cast<std::size_t>(i)].parent;
    return i;
  };
  std::size_t previous = 0;  // first run of the column before
  for (int x = r.left; x < r.right; ++x) {
    const std::size_t first = runs.size();
    for (int y = r.top; y < r.bottom;) {
      int at = y, end = y;
      const int white = page.FindColumnRun(x, at, end);
      if (end <= y) end = y + 1;
      if (!white && end - at > minRun) {
        const int i = static_cast<int>(runs.size());
        runs.push_back({x, std::max(at, r.top), std::min(end, r.bottom), i});
        // Join the runs of the column before that it overlaps.
        for (std::size_t k = previous; k < first; ++k) {
          const Run& o = runs[k];
          if (o.top < runs.back().bottom && runs.back().top < o.bottom) {
            const int a = root(static_cast<int>(k)), b = root(i);
            if (a != b) runs[static_cast<std::size_t>(std::max(a, b))].parent = std::min(a, b);
          }
        }
      }
      y = end;
    }
    previous = first;
  }
  std::vector<RecRect> boxes;
  std::vector<int> boxOf(runs.size(), -1);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const auto k = static_cast<std::size_t>(root(static_cast<int>(i)));
    const Run& run = runs[i];
    if (boxOf[k] < 0) {
      boxOf[k] = static_cast<int>(boxes.size());
      boxes.push_back({run.x, run.top, run.x + 1, run.bottom});
      continue;
    }
    RecRect& b = boxes[static_cast<std::size_t>(boxOf[k])];
    b = {std::min(b.left, run.x), std::min(b.top, run.top), std::max(b.right, run.x + 1),
         std::max(b.bottom, run.bottom)};
  }
  std::stable_sort(boxes.begin(), boxes.end(), [](const RecRect& a, const RecRect& b) { return a.left < b.left; });
  return boxes;
}

namespace {

// Row of staff step `step` from the five lines: between the lines, or half
// a space on per step beyond them.
int PredictedRow(const StaveSample& s, int step) {
  const int n = std::clamp(kTopLineStep - step, 0, 8), k = n / 2;
  if (k == 0) return s.y[0] + ((s.y[1] - s.y[0]) * (kTopLineStep - step)) / 2;
  const auto i = static_cast<std::size_t>(k);
  return s.y[i] + ((s.y[i] - s.y[i - 1]) * (kTopLineStep - step - 2 * k)) / 2;
}

// The nearest step to row y from the ledger line above down to the ledger
// line below, within an eighth of the stave height; -1 for none.
int NearestStep(const StaveSample& s, int y, int H) {
  int best = -1, distance = 0;
  for (int step = kTopLineStep + 2; step >= kBottomLineStep - 2; --step) {
    const int d = std::abs(PredictedRow(s, step) - y);
    if (best < 0 || d < distance) best = step, distance = d;
  }
  return distance < H / 8 ? best : -1;
}

// One more natural right of `rect` at staff step `step`, read from the
// column profile of a band about the step's row: its two strokes, the left
// one standing higher. rect grows over it when it is found.
bool ReadNextNatural(const PageAnalysis& page, RecRect& rect, int step, int lineMass) {
  StaveSample s;
  s.x = rect.right;
  RecCurrentStaveLinesAtX(page, s);
  const int H = s.y[4] - s.y[0], u = page.U();
  if (H <= 0) return false;
  const int y = PredictedRow(s, step), g = H / 2 - (H + 8) / 16;
  const RecRect box = page.Clip({rect.right + 1, y - g, rect.right + 2 + H / 2, y + g + 1});
  const SignProfile P = RecColumnsOf(page, box);
  const int n = P.Size();
  // A stroke runs while its columns stay above a level that rises to three
  // quarters of the tallest column met.
  auto stroke = [&](int& i, int& level) {
    const int from = i;
    while (i < n && P.At(i) > level) level = std::max(level, 3 * P.At(i++) / 4);
    return from;
  };
  int i = 0;
  while (i < n && P.At(i) <= H / 4) ++i;
  int levelA = H / 4;
  const int a0 = stroke(i, levelA), a1 = i;
  i += u / 2;
  const int gapLevel = std::max(levelA - (levelA + 4) / 8, H / 4);
  while (i < n && P.At(i) <= gapLevel) ++i;
  int levelB = H / 4;
  const int b0 = stroke(i, levelB), b1 = i;
  if (a1 <= a0 || b1 <= b0) return false;
  if (box.left + a0 - rect.right >= H / 2 || b0 - a1 >= H / 4) return false;
  if (a1 - a0 >= gapLevel || b1 - b0 >= gapLevel) return false;
  // Each stroke's ends from its tallest column above and below the step's
  // row (the band's middle).
  auto tallest = [&](int c0, int c1, int top, int bottom) {
    int most = 0;
    for (int c = c0; c < c1; ++c) most = std::max(most, page.ColumnInk(box.left + c, top, bottom));
    return most;
  };
  const int aTop = y - tallest(a0, a1, box.top, y);
  const int aBottom = aTop + tallest(a0, a1, aTop, box.bottom);
  const int bBottom = y + tallest(b0, b1, y, box.bottom);
  const int bTop = bBottom - tallest(b0, b1, box.top, bBottom);
  const int drop = aBottom - bTop;
  if (drop <= H / 4 || drop >= static_cast<std::int16_t>(lineMass) / 2 + H / 2) return false;
  if ((bTop - aTop) + (bBottom - aBottom) <= 2 * u || bTop - aTop < u || bBottom - aBottom < u) return false;
  rect = {rect.left, std::min({rect.top, aTop, bTop}), box.left + b1, std::max({rect.bottom, aBottom, bBottom})};
  return true;
}

}  // namespace

int RecRecognizeCancellation(const PageAnalysis& page, int clef, int keyInForce, RecRect& box) {
  const int c0 = Count(keyInForce);
  if (c0 == 0) return 0;
  std::array<int, 7> steps{};
  if (!RecKeySteps(clef, (keyInForce & kKeyFlats) != 0, steps)) return 0;
  const StaveEntry& entry = page.staves.entries[static_cast<std::size_t>(page.staves.Current)];
  const int start = box.right, u = page.U(), e = u + (u + 1) / 2;
  StaveSample s;
  s.x = start;
  RecCurrentStaveLinesAtX(page, s);
  const int H = s.y[4] - s.y[0], reach = 2 * (s.y[4] - s.y[1]);
  if (H <= 0) return 0;
  // The first natural splits into its two strokes once the staff lines and
  // its bars (short upright runs) are left out.
  // The stave's own strokes: a neighbouring stave's stems end halfway.
  int top = s.y[0] - 3 * H / 2, bottom = s.y[4] + 3 * H / 4;
  const int current = page.staves.Current;
  if (current > 0 && current - 1 < page.staves.Count) {
    StaveSample above;
    above.x = start;
    RecStaveLinesAtX(above, page.staves.entries[static_cast<std::size_t>(current - 1)]);
    if (above.y[4] < s.y[0]) top = std::max(top, (above.y[4] + s.y[0]) / 2);
  }
  if (current + 1 < page.staves.Count) {
    StaveSample below;
    below.x = start;
    RecStaveLinesAtX(below, page.staves.entries[static_cast<std::size_t>(current + 1)]);
    if (below.y[0] > s.y[4]) bottom = std::min(bottom, (s.y[4] + below.y[0]) / 2);
  }
  const std::vector<RecRect> boxes = RecStrokeBoxes(page, {start + 1, top, start + 2 + reach + H, bottom}, H / 4);
  if (boxes.size() < 2) return 0;
  const RecRect A = boxes[0], B = boxes[1];
  if (A.left - start > reach) return 0;
  const bool overlap = (A.top >= B.top && A.top < B.bottom) || (A.bottom >= B.top && A.bottom < B.bottom);
  const int offset = std::abs(A.bottom - B.top), m = (A.bottom + B.top) / 2;
  if (!overlap || std::abs(A.left - start) >= H / 2 || std::abs(B.left - A.right) >= H / 4) return 0;
  if (A.right - A.left > 2 * e || B.right - B.left > 2 * e) return 0;
  if (offset <= H / 4 || offset >= H / 2 + H / 16) return 0;
  if (std::abs(B.top - A.top) < u || std::abs(B.bottom - A.bottom) < u) return 0;
  if (s.y[0] - m > H + (H + 4) / 8) return 0;
  StaveSample at;
  at.x = A.left;
  RecCurrentStaveLinesAtX(page, at);
  const int step = NearestStep(at, m, H);
  int j = 0;
  while (j < c0 && steps[static_cast<std::size_t>(j)] != step) ++j;
  if (step < 0 || j == c0) return 0;
  RecRect rect{A.left, std::min(A.top, B.top), B.right, std::max(A.bottom, B.bottom)};
  int found = 1;
  // A natural not read leaves the search where it was: the next one stands
  // at another height and may still be in reach.
  for (int k = j + 1; k < c0; ++k)
    if (ReadNextNatural(page, rect, steps[static_cast<std::size_t>(k)], entry.ColumnLevel)) ++found;
  if (c0 - j >= 2 * found) return 0;
  box = {box.left, rect.top, rect.right, rect.bottom};
  return c0 - j;
}

bool RecAcceptKeyChange(int keyInForce, int key, int n1, int n2, bool n2Searched, int& result) {
  const int c = Count(key), c0 = Count(keyInForce), k = Kind(key), k0 = Kind(keyInForce);
  result = 0;
  if (key > 0 && n1 == 0) {
    const bool same = k == k0 || k0 == 0;
    // Engravers often print no naturals before a new key. Fewer of the same
    // kind: those left are in force already, so no note prints them as its
    // own, but a lone one may be a rest or a stray sign read as a key.
    // Another kind: three or more in their places are a key.
    const bool accepted = n2Searched ? (n2 > 0 || c >= kShortKey) && n2 <= c0 : (same ? c > c0 : c > kShortKey);
    if (accepted) result = key;
    return accepted;
  }
  if (key > 0 && n1 > 0) {
    const bool accepted = (k != k0 && n1 == c0) || (k == k0 && n1 <= c0);
    if (accepted) result = key;
    return accepted;
  }
  if (key <= 0 && n1 > 0 && k0 != 0 && n1 == c0) {
    result = -n1;
    return true;
  }
  return false;
}

int RecRecognizeMeasureStart(SymbolContext& ctx, int stave, int column) {
  PageAnalysis& page = ctx.page;
  if (column <= 0 || column >= static_cast<int>(ctx.measures.size())) return 0;
  page.staves.Current = stave;
  MeasureColumn& col = ctx.measures[static_cast<std::size_t>(column)];
  const auto si = static_cast<std::size_t>(stave);
  auto& rects = col.start[si];
  const int clef = col.clef[si] & 0x7F, inForce = std::max(col.key[si], 0), u = page.U();
  // The search starts past the barline's strokes.
  {
    const int H = rects[0].bottom - rects[0].top;
    const SignProfile P = RecColumnsOf(page, {rects[0].left, rects[0].top, rects[0].left + 4 * u, rects[0].bottom});
    int last = -1;
    for (int i = 0; i < P.Size(); ++i)
      if (P.At(i) >= H - H / 8) last = i;
    if (last >= 0) rects[0].right = std::max(rects[0].right, rects[0].left + last + 1);
  }
  rects[1] = rects[0];
  const int searchStart = rects[1].right;
  RecRect naturals = rects[1];
  const int n1 = RecRecognizeCancellation(page, clef, inForce, naturals);
  if (n1 > 0) {
    rects[1].right = naturals.right + u;
    rects[0].right = rects[1].right;
  }
  std::array<RecRect, kStartRects> keyRects{};
  keyRects[0] = rects[1];
  const int key = RecRecognizeKeySignature(page, false, clef, keyRects);
  const int c = Count(key);
  int n2 = 0;
  bool n2Searched = false;
  RecRect after{};
  if (key > 0 && n1 == 0 && (Kind(key) == Kind(inForce) || inForce == 0) && c < Count(inForce)) {
    after = keyRects[static_cast<std::size_t>(c)];
    n2 = RecRecognizeCancellation(page, clef, inForce, after);
    n2Searched = true;
  }
  int result = 0;
  // Naturals after the accidentals tell a key from a note's own accidental.
  // A natural or two against a note head, with nothing after them, are
  // the note's own: a key cancelled stands clear of the music.
  const bool noteAccidental = (key > 0 && n1 == 0 && n2 == 0 && c <= kShortKey && c >= 1 &&
                               HeadRightOf(page, keyRects[static_cast<std::size_t>(c)])) ||
                              (key <= 0 && n1 >= 1 && n1 <= kShortKey && HeadRightOf(page, naturals, true));
  const bool accepted = !noteAccidental && RecAcceptKeyChange(inForce, key, n1, n2, n2Searched, result);
  if (accepted) {
    for (int i = 1; i <= c; ++i) rects[static_cast<std::size_t>(i)] = keyRects[static_cast<std::size_t>(i)];
    col.key[si] = result;
    rects[8] = rects[static_cast<std::size_t>(c)];
    const RecRect cancel{naturals.left, rects[0].top, naturals.right, rects[0].bottom};
    // Naturals alone (also at a system's end, before the line break) still
    // change the key, where they stand: past the barline's strokes, or the
    // key would be set before the barline.
    if (result < 0) RecAddKeyCancellation(ctx.engine, stave, {searchStart, cancel.top, cancel.right, cancel.bottom});
    else RecAddKeySignature(ctx.engine, stave, key & kKeyFlats, c, std::span<const RecRect>(rects.data() + 1, 7));
    if (n1 > 0) RecAddMarkRect(ctx.engine, stave, cancel);
    // Naturals after the new key are no note's accidentals either.
    if (n2 > 0) RecAddMarkRect(ctx.engine, stave, {after.left, rects[0].top, after.right, rects[0].bottom});
  } else {
    col.key[si] = 0;
    rects[8] = rects[0];
  }
  RecRect time = rects[8];
  const int t = RecRecognizeTimeSignature(page, time);
  col.time[si] = t;
  if (t) rects[8] = time;
  return accepted || t ? 1 : 0;
}

}  // namespace qv::rec
