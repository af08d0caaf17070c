#include "recognition/symbols/signs/key_changes.h"

#include <algorithm>
#include <cstdlib>

#include "recognition/engine/localizer.h"
#include "recognition/engine/symbol_passes.h"
#include "recognition/layout/engine.h"
#include "recognition/symbols/signs/key_signatures.h"
#include "recognition/symbols/signs/profiles.h"
#include "recognition/symbols/signs/time_signatures.h"

namespace qv::rec {

namespace {

constexpr int kKindBits = kKeySharps | kKeyFlats;

int Count(int key) { return key > 0 ? key & 0xFF : 0; }
int Kind(int key) { return key > 0 ? key & kKindBits : 0; }

// Keys of this many accidentals or fewer after a barline may be a note's
// own accidental instead.
constexpr int kShortKey = 2;

// A note head pressed against the right of an accidental's box: most of the
// band a third of a space wide right of it, over the box's lower three
// quarters, is ink. A key signature leaves a gap there.
bool HeadRightOf(const PageAnalysis& page, const RecRect& acc) {
  StaveSample s;
  s.x = acc.right;
  RecCurrentStaveLinesAtX(page, s);
  const int S = (s.y[4] - s.y[0]) / 4;
  if (S <= 0) return false;
  const int h = acc.bottom - acc.top;
  const SignProfile P = RecColumnsOf(page, {acc.right + 1, acc.top + h / 4, acc.right + 1 + S / 3, acc.bottom});
  if (!P.Size()) return false;
  return 2 * P.stats.mean >= S;
}

}  // namespace

bool RecTraceNatural(const PageAnalysis& page, RecRect& box, int step) {
  StaveSample s;
  s.x = (box.left + box.right) / 2;
  RecCurrentStaveLinesAtX(page, s);
  const int H = s.y[4] - s.y[0];
  if (H <= 0 || box.right <= box.left) return false;
  const int yc = RecStepY(s, step), S = H / 4;
  // The left stroke rises above the step, the right one falls below it.
  const SignProfile up = RecColumnsOf(page, {box.left, yc - 3 * S / 2, box.right, yc - S / 2});
  const SignProfile down = RecColumnsOf(page, {box.left, yc + S / 2, box.right, yc + 3 * S / 2});
  if (!up.Size() || !down.Size()) return false;
  auto stroke = [&](const SignProfile& p, int from, int& a, int& b) {
    const int level = p.stats.min + 3 * S / 4;
    a = from;
    while (a < p.Size() && p.At(a) < level) ++a;
    b = a;
    while (b < p.Size() && p.At(b) >= level) ++b;
    return a < p.Size();
  };
  // A stroke through both bands (a barline, a stem) is passed over, and
  // so is one below left of the first one above.
  int ua = 0, ub = 0, da = 0, db = 0, pu = 0, pd = 0;
  for (;;) {
    if (!stroke(up, pu, ua, ub) || !stroke(down, pd, da, db)) return false;
    if (std::abs(ua - da) <= 1) pu = ub, pd = db;
    else if (da < ua) pd = db;
    else break;
  }
  const int gap = da - ua;
  if (ub - ua > S / 3 + 1 || db - da > S / 3 + 1 || gap < S / 3 || gap > S) return false;
  // Nothing else stands upright in the upper band right of the left stroke
  // (a sharp's second stroke does).
  for (int i = ub + 1; i < std::min(up.Size(), db + 2); ++i)
    if (up.At(i) >= up.stats.min + 3 * S / 4) return false;
  // The two bars join the strokes about the step: every column between the
  // strokes crosses two runs that are no staff line. They lie up to a space
  // apart, further on coarse pages, and may merge with a line.
  const int lineRun = S / 5 + 1;
  auto onLine = [&](int top, int bottom) {
    if (bottom - top > lineRun) return false;
    for (int y : s.y)
      if (y >= top - 1 && y <= bottom) return true;
    return false;
  };
  for (int x = box.left + ub; x < box.left + da; ++x) {
    int bars = 0;
    for (int y = yc - S; y <= yc + S;) {
      if (!RecInk(page, x, y)) {
        ++y;
        continue;
      }
      const int top = y;
      while (y <= yc + S && RecInk(page, x, y)) ++y;
      if (!onLine(top, y)) ++bars;
    }
    if (bars < 2) return false;
  }
  box = {box.left + ua, yc - 3 * S / 2, box.left + db, yc + 3 * S / 2};
  return true;
}

int RecRecognizeCancellation(const PageAnalysis& page, int clef, int keyInForce, RecRect& box) {
  const int c0 = Count(keyInForce);
  if (c0 == 0) return 0;
  std::array<int, 7> steps{};
  if (!RecKeySteps(clef, (keyInForce & kKeyFlats) != 0, steps)) return 0;
  const StaveEntry& e = page.staves.entries[static_cast<std::size_t>(page.staves.Current)];
  const int H = e.First().y[4] - e.First().y[0], u = page.U();
  const int start = box.right, limit = page.W() - u;
  // The first natural, at any step of the key in force.
  int j = 0;
  RecRect first{};
  for (; j < c0; ++j) {
    first = {start, box.top, std::min(start + H / 2, limit), box.bottom};
    if (RecTraceNatural(page, first, steps[static_cast<std::size_t>(j)])) break;
  }
  if (j == c0) return 0;
  RecRect all = first;
  int found = 1, x = first.right;
  for (int k = j + 1; k < c0; ++k) {
    RecRect r{x, box.top, std::min(x + H / 2, limit), box.bottom};
    // A natural that is not read leaves the search where it was: the next
    // one stands at another height and may still be in reach.
    if (!RecTraceNatural(page, r, steps[static_cast<std::size_t>(k)])) continue;
    all = {all.left, std::min(all.top, r.top), r.right, std::max(all.bottom, r.bottom)};
    x = r.right;
    ++found;
  }
  if (c0 - j >= 2 * found) return 0;
  box = {box.left, all.top, all.right, all.bottom};
  return c0 - j;
}

bool RecAcceptKeyChange(int keyInForce, int key, int n1, int n2, bool n2Searched, int& result) {
  const int c = Count(key), c0 = Count(keyInForce), k = Kind(key), k0 = Kind(keyInForce);
  result = 0;
  if (key > 0 && n1 == 0) {
    const bool same = k == k0 || k0 == 0;
    const bool accepted = n2Searched ? (n2 > 0 && n2 <= c0) : (same && c > c0);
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
  const bool noteAccidental = key > 0 && n1 == 0 && n2 == 0 && c <= kShortKey && c >= 1 &&
                              HeadRightOf(page, keyRects[static_cast<std::size_t>(c)]);
  const bool accepted = !noteAccidental && RecAcceptKeyChange(inForce, key, n1, n2, n2Searched, result);
  if (accepted) {
    for (int i = 1; i <= c; ++i) rects[static_cast<std::size_t>(i)] = keyRects[static_cast<std::size_t>(i)];
    col.key[si] = result;
    rects[8] = rects[static_cast<std::size_t>(c)];
    const RecRect cancel{naturals.left, rects[0].top, naturals.right, rects[0].bottom};
    // Naturals alone (also at a system's end, before the line break) still
    // change the key, where they stand.
    if (result < 0) RecAddKeyCancellation(ctx.engine, stave, cancel);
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
