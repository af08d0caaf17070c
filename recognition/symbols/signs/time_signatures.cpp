#include "recognition/symbols/signs/time_signatures.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "recognition/engine/localizer.h"
#include "recognition/engine/symbol_passes.h"
#include "recognition/layout/engine.h"
#include "recognition/symbols/accidentals.h"
#include "recognition/symbols/signs/profiles.h"
#include "recognition/symbols/signs/time_digits.h"

namespace qv::rec {

namespace {

constexpr int kVoteSlots = 20;  // indices 1..19 vote
// A numerator of two digits (10 and up) in a signature's code.
constexpr int kTwoDigits = 10;
bool TwoDigitNumerator(int code) { return (code >> 8) >= kTwoDigits; }

StaveSample LinesAt(const PageAnalysis& page, int x) {
  StaveSample s;
  s.x = x;
  RecCurrentStaveLinesAtX(page, s);
  return s;
}

int StaveHeight(const PageAnalysis& page) {
  const StaveEntry& e = page.staves.entries[static_cast<std::size_t>(page.staves.Current)];
  return e.First().y[4] - e.First().y[0];
}

// A band of `half` rows either side of row y over the columns [l, r).
SignProfile Band(const PageAnalysis& page, int l, int r, int y, int half) {
  return RecRowsOf(page, {l, y - half, r, y + half + 1});
}

bool HasEmptyRow(const SignProfile& p) { return p.Size() > 0 && p.stats.min == 0; }

// The staff spaces the digits fill, and (with `paperOutside`) the paper
// above and below them. With `thin` a thin stroke may cross the upper
// digit's spaces.
bool SpacesHoldDigits(const PageAnalysis& page, int l, int r, const StaveSample& s, int H, bool thin,
                      bool paperOutside = true) {
  const int u = page.U(), half = (H + 8) / 16, off = (H + 4) / 8;
  if (paperOutside &&
      (!HasEmptyRow(Band(page, l, r, s.y[0] - off, half)) || !HasEmptyRow(Band(page, l, r, s.y[4] + off, half))))
    return false;
  const int floor = u / 2 - (u + 4) / 8;
  for (int k = 1; k <= 4; ++k) {
    const int mid = (s.y[k - 1] + s.y[k] + 1) / 2;
    auto inked = [&](const SignProfile& p, bool first) {
      const ProfileStats& st = p.stats;
      // A hand-drawn seven's stem or nine's tail crosses the spaces of the
      // upper digit as one thin stroke, unbroken.
      const bool stroke = thin && k <= 2 && st.min >= u - (u + 4) / 8;
      const bool body = stroke || (st.mean > u - (u + 4) / 8 && st.max > floor + u);
      if (!body) return 0;
      return (st.min + (k % 2) > floor || st.mean > 2 * u) ? 1 : (first ? -1 : 0);
    };
    int ok = inked(Band(page, l, r, mid, half), true);
    if (ok < 0) ok = inked(Band(page, l, r, mid + (k % 2 ? 1 : -1), half), false);
    if (ok <= 0) return false;
  }
  return true;
}

// A note's stem in the box: a run of ink down one column for three
// quarters of the staff's height, which neither digit is tall enough for
// (digits that meet, a one over an eight, are refused with it). The last
// note of a measure, its flag or beam beside the stem, may read as two
// digits.
// `widest` bounds the stroke's width along the run: a stem is thin, where
// a one's upright, its foot joined to the digit below, is a digit's
// heavy stroke.
bool HoldsStem(const PageAnalysis& page, const RecRect& box, int H, int from, int to, int widest = 0) {
  const int need = 3 * H / 4;
  for (int x = from; x <= to; ++x) {
    int run = 0;
    for (int y = box.top - H / 4; y <= box.bottom + H / 4; ++y) {
      run = RecInk(page, x, y) ? run + 1 : 0;
      if (run < need) continue;
      if (widest <= 0) return true;
      // The middle width along the run: staff lines only widen a row.
      std::vector<int> widths;
      for (int r = y - run + 1; r <= y; ++r) {
        int a = x, b = x;
        while (a > x - H / 4 && RecInk(page, a - 1, r)) --a;
        while (b < x + H / 4 && RecInk(page, b + 1, r)) ++b;
        widths.push_back(b - a + 1);
      }
      std::nth_element(widths.begin(), widths.begin() + static_cast<std::ptrdiff_t>(widths.size() / 2), widths.end());
      if (widths[widths.size() / 2] <= widest) return true;
      break;
    }
  }
  return false;
}
bool HoldsStem(const PageAnalysis& page, const RecRect& box, int H, int bar) {
  return HoldsStem(page, box, H, box.left - page.U(), std::min(box.right + page.U(), bar - page.U()));
}

// A handwritten-style font's digits stand past the outer lines (a five's
// flag, a four's stem): the box found takes in their ink there, none of it
// left to pass for a note.
void TakeInDigitsPastLines(const PageAnalysis& page, RecRect& box, int H, bool thin) {
  const int u = page.U();
  if (box.right - box.left < H / 4 ||
      SpacesHoldDigits(page, box.left - u, box.right + u, LinesAt(page, box.left), H, thin))
    return;
  int edge = 0;
  if (RecRowsPastLine(page, box, box.top, -1, H / 2, edge) > 0) box.top = edge;
  if (RecRowsPastLine(page, box, box.bottom, 1, H / 2, edge) > 0) box.bottom = edge + 1;
}

// The digits between columns left and right read: the space tests, the
// solid-block and barline refusals, then the classifier. `thin` as for the
// spaces; with `tallOnly` only digits standing past the staff are read.
int ReadDigitBox(const PageAnalysis& page, int left, int right, int H, bool thin, bool tallOnly) {
  const int u = page.U();
  if (right - left < H / 8) return 0;
  const StaveSample s = LinesAt(page, left);
  // Digits standing well past the staff are read only as a handwritten-style
  // font's tall digits (a few rows past the outer lines are read with the
  // digit when it is classified).
  const bool tall = !SpacesHoldDigits(page, left - u, right + u, s, H, thin);
  if (tall && !SpacesHoldDigits(page, left - u, right + u, s, H, thin, false)) return 0;
  if (tallOnly && !tall) return 0;
  const int shrink = (right - left + 4) / 8;
  const RecRect inner{left + shrink, s.y[0], right - shrink, s.y[4]};
  const SignProfile solid = RecColumnsOf(page, inner);
  const int h = inner.bottom - inner.top;
  if (solid.Size() && solid.stats.mean >= h - h / 16) return 0;
  const RecRect digits{left, s.y[0], right, s.y[4]};
  if (!RecIsBarlineLike(page, digits)) return 0;
  int num = 0, den = 0;
  if (!(tall ? RecReadTallTimeSignature(page, digits, num, den) : RecClassifyTimeSignature(page, digits, num, den)))
    return 0;
  return TimeCode(num, den);
}

// Steps of the digit box: its edges by the column level, then the digits
// read between them. `past` walks
// the left edge on past a dip; 0 when that moves nothing. `thin` as for
// the spaces. `whole` keeps the box's edges as given. `tallOnly` as for
// the digits read.
int TryDigitBox(const PageAnalysis& page, RecRect box, int searchRight, int H, bool thin, bool past = false,
                bool whole = false, bool tallOnly = false) {
  const int u = page.U();
  const SignProfile P = RecColumnsOf(page, box);
  if (P.Size() == 0) return 0;
  const int level = std::max(P.stats.min + P.stats.min / 2, (P.stats.mean + P.stats.min) / 2);
  const int centre = P.Size() / 2;
  int l = centre, e = centre;
  while (l >= 0 && P.At(l) > level && !whole) --l;
  while (e < P.Size() && P.At(e) > level && !whole) ++e;
  if (whole) l = -1, e = P.Size();
  if (past) {
    // Over the ink to the paper within the box, past no stroke the staff's
    // height (a barline's), the digits staying narrower than the staff is
    // high; a column or so of a digit's edge moves nothing.
    int pl = l, tallest = 0;
    while (pl >= 0 && P.At(pl) > P.stats.min) tallest = std::max(tallest, P.At(pl--));
    if (pl < 0 || l - pl <= u || tallest >= H - H / 8 || e - pl - 1 >= (3 * H) / 4) return 0;
    l = pl;
  }
  int left = box.left + l + 1, right = box.left + e;
  if (right - left < H / 4) {
    // Two heavy strokes whose joined feet and the digit below leave little
    // ink between them (a serif 11 over an 8) split the group at the dip:
    // it runs on to the paper either side, no barline among it, narrower
    // than the staff is high.
    int pl = l, pe = e, beyondL = 0, beyondR = 0;
    while (pl >= 0 && P.At(pl) > P.stats.min) beyondL = std::max(beyondL, P.At(pl--));
    while (pe < P.Size() && P.At(pe) > P.stats.min) beyondR = std::max(beyondR, P.At(pe++));
    auto barline = [&] {
      for (int i = pl + 1; i < pe; ++i) {
        int run = 0;
        for (int y = box.top; y <= box.bottom && P.At(i) >= H - H / 8; ++y)
          if ((run = RecInk(page, box.left + i, y) ? run + 1 : 0) >= H - H / 16) return true;
      }
      return false;
    };
    if (pl >= 0 && pe < P.Size() && (beyondL > level || beyondR > level) && pe - pl - 1 < (3 * H) / 4 && !barline()) {
      left = box.left + pl + 1;
      right = box.left + pe;
    }
  }
  // The end of a second digit close after the columns up to `end`, or 0.
  // The second digit's width follows the staff's height, not the
  // resolution.
  auto secondDigitEnd = [&](int end) {
    const SignProfile Q = RecColumnsOf(page, {end, box.top, std::min(end + 5 * u + H, searchRight), box.bottom});
    int g = 0;
    while (g < Q.Size() && g < 3 * u && Q.At(g) <= level) ++g;
    int f = g;
    while (f < Q.Size() && Q.At(f) > level) ++f;
    return (g < 3 * u && f < H / 2 + u && f - g >= H / 8) ? end + f : 0;
  };
  const bool narrow = right - left < H / 4;
  if (narrow) {
    // A narrow digit may be the first of two; else the box takes in the
    // columns beside it.
    const int second = secondDigitEnd(right);
    right = second ? second : right + 3 * u;
  }
  if (right - left < H / 4) {
    // A digit open to the left (a 3) leaves only its arms' tips beside the
    // centre: the ends of the arms on the left belong to it.
    int g = l;
    while (g >= 0 && l - g < 3 * u && P.At(g) <= level) --g;
    int f = g;
    while (f >= 0 && P.At(f) > level) --f;
    if (g >= 0 && l - g < 3 * u && f >= 0 && g - f >= H / 8) left = box.left + f + 1;
  }
  const int code = ReadDigitBox(page, left, right, H, thin, tallOnly);
  // A one whose serifs, thickened by straightening a turned page, make it
  // as wide as a digit alone, with a digit close after it: the two are one
  // number when they read as one (11, 12).
  if (narrow || right - left >= H / 3) return code;
  const int second = secondDigitEnd(right);
  const int both = second ? ReadDigitBox(page, left, second, H, thin, tallOnly) : 0;
  return both && (!code || TwoDigitNumerator(both)) ? both : code;
}

// Runs of columns above `level` in a profile starting at x0: the first run
// starting at or after `from`.
bool NextRun(const SignProfile& p, int x0, int from, int level, int& start, int& end) {
  int i = std::max(from - x0, 0);
  while (i < p.Size() && p.At(i) <= level) ++i;
  if (i >= p.Size()) return false;
  start = x0 + i;
  while (i < p.Size() && p.At(i) > level) ++i;
  end = x0 + i;
  return true;
}

int Winner(const std::array<int, kVoteSlots>& t) {
  int best = 0;
  for (int i = 1; i < kVoteSlots; ++i)
    if (t[static_cast<std::size_t>(i)] && t[static_cast<std::size_t>(i)] >= t[static_cast<std::size_t>(best)]) best = i;
  return best;
}

void Count(std::array<int, kVoteSlots>& t, int v) {
  if (v >= 1 && v < kVoteSlots) ++t[static_cast<std::size_t>(v)];
}

// The probe's view of one band: its row and column profiles.
struct ProbeBand {
  RecRect r;
  SignProfile cols;
  int inked = 0, empty = 0;
  ProbeBand(const PageAnalysis& page, const RecRect& box) : r(box), cols(RecColumnsOf(page, box)) {
    empty = RecCountEmptyProfileRows(box, RecRowsOf(page, box).v);
    inked = (box.bottom - box.top) - empty;
  }
};

// A stroke in a band's column profile, walked leftwards from column `from`:
// over the columns at or below t to its right column r, then over those
// above t to the column l left of it. False when no column exceeds t.
bool StrokeFromRight(const SignProfile& p, int from, int t, int& l, int& r) {
  int i = std::min(from, p.Size() - 1);
  while (i >= 0 && p.At(i) <= t) --i;
  if (i < 0) return false;
  r = i;
  while (i >= 0 && p.At(i) > t) --i;
  l = i;
  return true;
}

// Three aligned thin strokes through the bands above, on and below the
// middle line, sought leftwards from column `from` (offsets from the bands'
// left edge).
struct ThreeStrokes {
  int lU = 0, rU = 0, lM = 0, rM = 0, lD = 0, rD = 0;
};
bool AlignedStrokes(const ProbeBand& U, const ProbeBand& M, const ProbeBand& D, int from, int tU, int tM, int tD, int u,
                    ThreeStrokes& k) {
  if (!StrokeFromRight(U.cols, from, tU, k.lU, k.rU) || !StrokeFromRight(M.cols, from, tM, k.lM, k.rM) ||
      !StrokeFromRight(D.cols, from, tD, k.lD, k.rD))
    return false;
  const int thin = u + (u + 1) / 2;
  return k.rU - k.lU < thin && k.rM - k.lM < thin && k.rD - k.lD < thin && std::abs(k.rU - k.rM) < u &&
         std::abs(k.rM - k.rD) < u;
}

// A run of columns at or above `level` starting at or after column `from`:
// [a, b) and its largest count; a = the profile's size when there is none.
int RunAtLeast(const SignProfile& p, int from, int level, int& a, int& b) {
  a = std::max(from, 0);
  while (a < p.Size() && p.At(a) < level) ++a;
  b = a;
  int peak = 0;
  while (b < p.Size() && p.At(b) >= level) peak = std::max(peak, p.At(b++));
  return peak;
}

// The C a cut C's stroke crosses, seen right of the stroke (from column
// `right` on): ink beyond the staff lines above the middle line and below
// it, the C's arcs running on to its tips, and its opening between them. A
// flat's stem has its bowl below only; a sharp's other stroke runs on
// through the middle.
bool CrossesAC(const PageAnalysis& page, int right, int y3, int H) {
  const int reach = (H + 1) / 2 + (H + 4) / 8, span = (H + 4) / 8, w = (H + 2) / 4, gap = (H + 8) / 16;
  const int upper = RecExtraInk(page, right, right + w, y3 - reach, y3 - span);
  const int lower = RecExtraInk(page, right, right + w, y3 + span, y3 + reach);
  const int middle = RecExtraInk(page, right, right + w, y3 - gap, y3 + gap + 1);
  return upper > 0 && lower > 0 && middle == 0;
}

// Stage 4: a cut C around the middle line, told by its tall thin stroke
// or by a wide part followed by a thin one.
int CutCAroundMiddle(const PageAnalysis& page, int L, int R, int y3, int H) {
  const int u = page.U(), g = (H + 4) / 8;
  const RecRect M4 = page.Clip({L - g, y3 - g - (H + 2) / 4, R + g, y3 + g + (H + 2) / 4});
  const SignProfile P = RecColumnsOf(page, M4);
  if (P.Size() == 0) return 0;
  const int m4 = P.stats.max, h4 = M4.bottom - M4.top;
  int a = 0, b = 0, c = 0, d = 0;
  const int ma = RunAtLeast(P, 0, H / 2, a, b);
  const int mb = b < P.Size() ? RunAtLeast(P, b + u, H / 2, c, d) : 0;
  if (b >= P.Size()) c = d = P.Size();
  const int near = (H + 8) / 16;
  if (b - a > 0 && b - a < 2 * u && h4 - m4 < (H + 16) / 32 &&
      (d - c < 1 || d - c >= 2 * u || std::abs(ma - mb) >= near || h4 - ma >= near || h4 - mb >= near) &&
      CrossesAC(page, M4.left + b, y3, H))
    return kAllaBreve;
  int x = (M4.left + M4.right) / 2;
  if (d - a <= H / 16 + H / 4) {
    int first = 0, end = 0;
    RunAtLeast(P, 0, m4, first, end);
    x = M4.left + (first + end) / 2;
  }
  const int gx = (H + 16) / 32 + (H + 2) / 4, gy = (H + 4) / 8 + (H + 8) / 16;
  const RecRect M5 = page.Clip({x - gx, y3 - gy, x + gx, y3 + gy});
  const SignProfile P5 = RecColumnsOf(page, M5);
  const int m5 = P5.stats.max, e5 = P5.stats.mean, h5 = M5.bottom - M5.top;
  const int t0 = std::max({h5 - h5 / 2, m5 - m5 / 2, (e5 + m5) / 2});
  // A part above t0, the level rising under its own columns; columns past
  // the profile's end count as empty.
  auto part = [&](int from, int& start, int& end) {
    int t = t0, i = from;
    while (i < P5.Size() && P5.At(i) <= t) ++i;
    start = i;
    while (i < P5.Size() && P5.At(i) > t) {
      t = std::max(t, P5.At(i) - P5.At(i + 4) / 8);
      ++i;
    }
    end = i;
  };
  int x1 = 0, x2 = 0, x3 = 0, x4 = 0;
  part(0, x1, x2);
  part(x2 + u, x3, x4);
  const int w1 = x2 - x1, w2 = x4 - x3, thin = u + (u + 1) / 2;
  return w1 > 0 && w2 > 0 && std::abs(w1 - w2) >= u && w1 > thin && w2 <= thin ? kAllaBreve : 0;
}

// The time signature read whole after `before`, when its box meets `found`.
int ReadFrom(const PageAnalysis& page, const RecRect& before, const RecRect& found) {
  RecRect b = before;
  const int code = RecRecognizeTimeSignature(page, b, true);
  return code && b.left < found.right && found.left < b.right ? code : 0;
}

// The common-time C and the cut C after the search box's first tall column
// xs: the C's back, a hollow, its tips; the cut C's stroke through the
// middle spaces and its open right part. 0 when neither stands there.
int SymbolAfter(const PageAnalysis& page, int sx0, int xs, int H, RecRect& found) {
  const int u = page.U();
  const int left = std::max(sx0, xs - H / 4);
  const StaveSample s = LinesAt(page, left);
  const RecRect box = page.Clip({left, s.y[1], xs + H / 2, s.y[3] + 1});
  const SignProfile P = RecColumnsOf(page, box);
  const int m2 = P.stats.max, i0 = xs - box.left;
  // The C's back: columns above a level rising with the thickest.
  int level = std::min(m2 - m2 / 4, P.At(i0) + 1), e1 = i0;
  while (e1 < P.Size() && P.At(e1) > level) {
    level = std::max(level, P.At(e1) - P.At(e1) / 4);
    ++e1;
  }
  // A stroke through the middle spaces and beyond.
  const int grow = (H + 4) / 8;
  const RecRect G = page.Clip({box.left, box.top - grow, box.right, box.bottom + grow});
  const SignProfile PG = RecColumnsOf(page, G);
  const int M = PG.stats.max, gh = G.bottom - G.top;
  if (M >= gh - H / 8) {
    int top = 0;
    PG.Max(0, PG.Size() - 1, &top);
    int t = M / 2, sl = top;
    while (sl >= 0 && PG.At(sl) >= t) {
      t = std::max(t, PG.At(sl) - PG.At(sl) / 4);
      --sl;
    }
    int sr = top;
    level = M / 2;
    while (sr < PG.Size() && PG.At(sr) >= level) {
      level = std::max(level, PG.At(sr) - PG.At(sr) / 4);
      ++sr;
    }
    if (sl > e1 && sr - sl < 2 * u) {
      int rs = sr + u / 2;
      while (rs < PG.Size() && PG.At(rs) < H / 4) ++rs;
      int re = rs, tr = H / 4;
      while (re < PG.Size() && PG.At(re) >= tr) {
        tr = std::max(tr, PG.At(re) - PG.At(re) / 4);
        ++re;
      }
      if (rs >= PG.Size()) level = H / 4;
      if (re > rs) {
        level = u + (u + 1) / 2;
        const int half = (H + 8) / 16, quiet = u + (u + 1) / 2;
        auto clear = [&](int mid) {
          const SignProfile b = Band(page, box.left + i0, box.left + re, mid, half);
          return b.stats.min < quiet && b.stats.mean < quiet;
        };
        if (clear((s.y[0] + s.y[1] + 1) / 2) && clear((s.y[3] + s.y[4] + 1) / 2)) {
          const StaveEntry& e = page.staves.entries[static_cast<std::size_t>(page.staves.Current)];
          const RecRect open{box.left + rs, e.First().y[1], box.left + re, e.First().y[3] + 1};
          if (!HasEmptyRow(RecRowsOf(page, open))) return 0;
          found = {box.left + i0, s.y[0], box.left + re, s.y[4] + 1};
          return kAllaBreve;
        }
      }
    }
    if (M >= gh - H / 16) return 0;
  }
  // The hollow, the level falling to twice its thinnest column, then the tips.
  int cs = e1 + u / 2;
  while (cs < P.Size() && P.At(cs) <= level) {
    level = std::min(level, 2 * P.At(cs));
    ++cs;
  }
  int ce = cs;
  while (ce < P.Size() && P.At(ce) > level) ++ce;
  if (e1 <= i0 || ce <= cs || cs - e1 <= 0 || cs - e1 > (H + 2) / 4 || ce - i0 > (H + 1) / 2) return 0;
  const int cl = box.left + i0, cr = box.left + ce, e = (H + 8) / 16;
  auto mid = [&](int k) { return (s.y[k - 1] + s.y[k] + 1) / 2; };
  // Paper in the outer spaces, ink across the inner ones.
  for (int k : {1, 4}) {
    const SignProfile b = Band(page, cl - u, cr + u, mid(k), e);
    if (!HasEmptyRow(b) || b.stats.mean >= u) return 0;
  }
  for (int k : {2, 3}) {
    const SignProfile b = Band(page, cl - u, cr + u, mid(k), e);
    if (b.stats.min <= u || b.stats.mean <= u) return 0;
  }
  // The back stands at the left edge.
  const int bandH = 2 * e + 1;
  if (RecColumnsOf(page, {cl - u, mid(2) - e, cl + 2 * u, mid(2) + e + 1}).stats.max <= bandH / 2 ||
      Band(page, cl - 2 * u, cl + 3 * u, mid(3), e).stats.max <= bandH / 2)
    return 0;
  // The opening at the right edge, or the upper tip heavier than the lower.
  found = {cl, s.y[0], cr, s.y[4] + 1};
  if (HasEmptyRow(RecRowsOf(page, {cr - 2 * u, s.y[1], cr + u, s.y[3] + 1}))) return kCommonTime;
  const SignProfile up = Band(page, cr - 2 * u, cr + u, mid(2), e), down = Band(page, cr - 2 * u, cr + u, mid(3), e);
  return up.stats.max > down.stats.max && up.stats.mean > down.stats.mean ? kCommonTime : 0;
}

}  // namespace

int RecProbeTimeSignatureAtStart(const PageAnalysis& page, const RecRect& before, const RecRect& found) {
  const StaveEntry& e = page.staves.entries[static_cast<std::size_t>(page.staves.Current)];
  const int u = page.U(), H = StaveHeight(page), y3 = e.First().y[2];
  if (H <= 0) return 0;
  const int L = found.left, R = std::min(L - (H + 8) / 16 + H / 4, found.right);
  if (R <= L) return 0;
  const int q = (H + 2) / 4, shift = (H + 1) / 2;
  const ProbeBand M(page, {L, y3 - q, R, y3 + q}), U(page, {L, y3 - q - shift, R, y3 + q - shift}),
      D(page, {L, y3 - q + shift, R, y3 + q + shift});
  const int h = 2 * q, width = R - L;

  // Stage 1: a symbol confined to the middle of the staff, unless it is one
  // or two thin strokes.
  if (M.empty <= u && U.inked < std::min(H / 4 - H / 16, U.cols.stats.min + U.cols.stats.mean) &&
      D.inked < std::min(H / 4 - H / 16, D.cols.stats.min + D.cols.stats.mean)) {
    const SignProfile& P = M.cols;
    int t = M.inked / 2 + M.inked / 16, i = 0;
    while (i < width && P.At(i) <= t) ++i;
    const int c1 = i;
    while (i < width && P.At(i) > t) {
      t = std::max(t, P.At(i) - P.At(i) / 4);
      ++i;
    }
    const int c2 = i;
    while (i < width && P.At(i) <= t) ++i;
    const int c3 = i;
    while (i < width && P.At(i) > t) ++i;
    const int c4 = i;
    const int w1 = c2 - c1, w2 = c4 - c3, thin = u + u / 2;
    const int W = std::max(thin, std::min((U.cols.stats.min + D.cols.stats.min) / 2, 2 * u));
    if (w1 < 1 || w1 > W || c3 - c2 < 1 || (w2 < 1 && c3 < width) || w2 > thin) return kCommonTime;
  }

  // Stage 2: two stacked digits, read whole from the clef on.
  const auto half = [&](int inked) { return inked >= (h - u + 1) / 2 && inked <= (h + 2 * u + 1) / 2; };
  if (M.empty < u && half(U.inked) && half(D.inked)) return ReadFrom(page, before, found);

  // Stage 3: a cut C's stroke through all three bands, alone (a stroke with
  // another to its left is a natural or a sharp).
  ThreeStrokes k;
  if (std::abs(U.inked - D.inked) < H / 8 && M.empty <= u &&
      AlignedStrokes(U, M, D, width - 1, U.inked - U.inked / 4, M.inked - M.inked / 8, D.inked - D.inked / 4, u, k) &&
      std::min(k.lU, k.lD) > u) {
    ThreeStrokes k2;
    const int from = std::min({k.lU, k.lM, k.lD});
    const bool second =
        AlignedStrokes(U, M, D, from, U.inked - U.inked / 2, M.inked - M.inked / 8, D.inked - D.inked / 2, u, k2);
    if (!second) {
      const int c = L + (k.rU + k.rD + u + 1) / 2;
      const SignProfile up = RecColumnsOf(page, {c - 2 * u, U.r.top + H / 4, c, U.r.bottom});
      const SignProfile down = RecColumnsOf(page, {c - 2 * u, D.r.top, c, D.r.bottom - H / 4});
      if (std::abs(up.stats.max - down.stats.max) <= H / 16) return kAllaBreve;
    }
  }

  // Stage 4: a symbol around the middle line.
  if (const int t = CutCAroundMiddle(page, L, R, y3, H)) return t;
  // Stage 1 takes an engraved C whose arc is no wider than 1.5u (small
  // staves) for a thin stroke: the whole signature read from the clef has
  // the last word.
  return ReadFrom(page, before, found);
}

int RecIsBarlineLike(const PageAnalysis& page, const RecRect& box) {
  constexpr int kNotBarline = TimeCode(4, 4);
  const int u = page.U(), H = StaveHeight(page);
  const SignProfile P = RecColumnsOf(page, {box.left - u, box.top, box.right + u, box.bottom});
  const int max = P.stats.max;
  if (max <= H - H / 8) return kNotBarline;
  auto run = [&](int from, int& peak, int& width) {
    int i = from;
    while (i < P.Size() && P.At(i) <= P.stats.mean) ++i;
    const int start = i;
    peak = 0;
    while (i < P.Size() && P.At(i) > P.stats.mean) peak = std::max(peak, P.At(i++));
    width = i - start;
    return i;
  };
  int p1 = 0, w1 = 0, p2 = 0, w2 = 0;
  run(run(0, p1, w1), p2, w2);
  if (w1 < 1) return kNotBarline;
  const int high = max - max / 4;
  if (w1 < u && w2 == 0 && p1 > high) return 0;
  if (w2 > 0 && w2 < u + u / 2 && p1 > high && p2 > high) return 0;
  return kNotBarline;
}

bool RecVerifyCommonTime(const PageAnalysis& page, const RecRect& box, const StaveSample& s) {
  const int H = s.y[4] - s.y[0], e = (H + 8) / 16, u = page.U();
  const int l = box.left, r = box.right, mid = (l + r) / 2;
  auto rows = [&](int top, int bottom, int left = -1, int right = -1) {
    return RecRowsOf(page, {left < 0 ? l : left, top, right < 0 ? r : right, bottom});
  };
  auto cols = [&](int top, int bottom) { return RecColumnsOf(page, {l, top, r, bottom}); };
  if (rows(s.y[0] + e, s.y[1] - e).stats.mean != 0 &&
      rows(s.y[0] + e - (u + 2) / 4, s.y[1] - e - (u + 2) / 4).stats.mean != 0)
    return false;
  const SignProfile a = cols(s.y[0] + (H + 4) / 8, s.y[1]);
  if (a.stats.max > a.stats.mean + 4) return false;
  if (rows(s.y[3] + e, s.y[4] - e).stats.mean != 0) return false;
  const SignProfile b = cols(s.y[3], s.y[4] - (H + 4) / 8);
  if (b.stats.max > b.stats.mean + 4) return false;
  if (rows(s.y[1] + e, s.y[3] - e).stats.mean < e) return false;
  const SignProfile right = RecColumnsOf(page, {mid, s.y[2] + e, r, s.y[3]});
  if (right.stats.max < right.stats.mean + 2) return false;
  return rows(s.y[1], s.y[2], l, mid).stats.min > 0 && rows(s.y[2], s.y[3], l, mid).stats.min > 0;
}

bool RecVerifyAllaBreve(const PageAnalysis& page, const RecRect& box, const StaveSample& s) {
  const int H = s.y[4] - s.y[0], t = (page.U() + 1) / 2;
  const SignProfile P = RecColumnsOf(page, box);
  // Engravers draw the stroke from half a space past the C's tips: it
  // need not reach the outer lines.
  if (P.stats.max < s.y[3] - s.y[1] + (s.y[1] - s.y[0]) / 2) return false;
  auto firstRun = [](const SignProfile& p, int value, int& x, int& w) {
    int i = 0;
    while (i < p.Size() && p.At(i) != value) ++i;
    x = i;
    while (i < p.Size() && p.At(i) == value) ++i;
    w = i - x;
  };
  int x1 = 0, w1 = 0;
  firstRun(P, P.stats.max, x1, w1);
  if (P.Max(0, x1 - 1) < (H + 4) / 4 || x1 == 0) return false;
  for (const RecRect band : {RecRect{box.left, s.y[0] - (H + 4) / 8, box.right, s.y[2]},
                             RecRect{box.left, s.y[2], box.right, s.y[4] + (H + 4) / 8}}) {
    const SignProfile B = RecColumnsOf(page, band);
    const int m = B.stats.max;
    if (m < (H + 8) / 16 || m > (H + 1) / 2 + (H + 8) / 16) return false;
    int x2 = 0, w2 = 0;
    firstRun(B, m, x2, w2);
    const bool meets =
        x2 >= x1 ? x2 <= x1 + std::max(w1, t) : x1 <= x2 + std::max(w2, t) && x2 + w2 <= x1 + std::max(w1, t);
    if (!meets) return false;
  }
  return true;
}

int RecRecognizeTimeSignature(const PageAnalysis& page, RecRect& box, bool staveStart) {
  const int u = page.U(), H = StaveHeight(page);
  if (H <= 0) return 0;
  const int x0 = box.right, sx0 = x0 + 2 * u, sx1 = std::min(x0 + 2 * H, page.W() - u);
  if (sx1 - sx0 < H / 4) return 0;
  StaveSample s = LinesAt(page, box.left);
  const SignProfile first = RecColumnsOf(page, {sx0, s.y[1], sx1, s.y[3]});
  const int m = first.stats.max;
  int xs = sx0;
  while (xs - sx0 < first.Size() && first.At(xs - sx0) <= m - m / 4) ++xs;
  RecRect sym;
  if (const int t = SymbolAfter(page, sx0, xs, H, sym)) {
    box = sym;
    return t;
  }
  // Digits: runs of the upper and lower halves that start together.
  s = LinesAt(page, sx0);
  const SignProfile up = RecColumnsOf(page, {sx0, s.y[0], sx1, s.y[2]});
  const SignProfile down = RecColumnsOf(page, {sx0, s.y[2], sx1, s.y[4]});
  // The box found, tightened to the digits' columns, from `used` over the
  // lines at `from`, reaching at least to `reach`.
  auto found = [&](const RecRect& used, int from, int reach) {
    const StaveSample at = LinesAt(page, from);
    box = {used.left, at.y[0], std::max(used.right, reach), at.y[4]};
    const SignProfile cols = RecColumnsOf(page, box);
    int a = 0, b = cols.Size();
    while (a < b && cols.At(a) <= cols.stats.min) ++a;
    while (b > a && cols.At(b - 1) <= cols.stats.min) --b;
    // A note set close after the digits (a pickup's stem) lies inside the
    // reach: the signature ends at the first clear gap past a digit's width
    // of ink, wider than the paper between two digits of one number (a speck
    // before the digits leaves them whole).
    for (int x = a + H / 4, gap = 0; x < b; ++x) {
      gap = cols.At(x) <= cols.stats.min ? gap + 1 : 0;
      if (gap >= std::max(1, H / 8)) {
        b = x + 1 - gap;
        break;
      }
    }
    box.right = box.left + b;
    box.left += a;
  };
  // Two digits over one (11 or 12 over 8), drawn small: the column level
  // cuts every box at the paper between the upper two, which the lower
  // digit spans. Read last, over both upper runs, when no box read.
  RecRect pair{};
  int us = 0, ue = 0, ls = 0, le = 0;
  bool hu = NextRun(up, sx0, sx0, H / 4, us, ue), hl = NextRun(down, sx0, sx0, H / 4, ls, le);
  while (hu && hl) {
    // A hand-drawn four's lower half is a thin stroke to its stem: only the
    // stem reaches the level, at the right end of the digit over it (and
    // the same the other way up). Runs paired so are read only as such
    // digits standing past the staff (a key's sharps pair so too).
    const bool aligned = std::abs(us - ls) < H / 4;
    const bool stemUnder = (ls > us && ls <= ue + u) || (us > ls && us <= le + u);
    if (aligned || stemUnder) {
      const int c = (us + ls) / 2;
      const RecRect digit{std::max(c - H / 4, sx0), s.y[0], std::min(c + H / 2, sx1), s.y[4]};
      // Two digits over one drawn small (12 over 8) may run on past that
      // box: taken on over the second upper digit, close after the first,
      // it reads the two-digit number whole (a key's sharps before the
      // digits read no such number).
      int code = 0;
      RecRect wide = digit;
      if (int cs = 0, ce = 0; aligned && NextRun(up, sx0, ue + 1, H / 4, cs, ce) && cs < digit.right &&
                              ce > digit.right && ce - digit.right < H / 4 && cs - ue <= H / 3) {
        wide.right = std::min(ce, sx1);
        if (const int both = TryDigitBox(page, wide, sx1, H, staveStart); TwoDigitNumerator(both)) code = both;
      }
      // A hand-drawn digit's thin middle (a seven's stem over an eight's
      // waist) dips to the level beside the centre, cutting off its left
      // part: unread, the box is tried again walked on past the dip.
      if (!code) code = TryDigitBox(page, digit, sx1, H, staveStart, false, false, !aligned);
      if (!code) code = TryDigitBox(page, digit, sx1, H, staveStart, true, false, !aligned);
      // Two narrow digits whose gap falls on that box's centre (two ones
      // close after a barline): the box centred on the first.
      RecRect used = TwoDigitNumerator(code) ? wide : digit;
      if (!code) {
        const int lead = (std::min(us, ls) + std::min(ue, le)) / 2;
        used = {std::max(lead - 3 * H / 8, sx0), s.y[0], std::min(lead + 3 * H / 8, sx1), s.y[4]};
        code = TryDigitBox(page, used, sx1, H, staveStart, false, false, !aligned);
      }
      if (code) {
        found(used, digit.left, std::min(c + H / 2, sx1));
        return code;
      }
      int us2 = 0, ue2 = 0;
      if (aligned && pair.right == 0 && NextRun(up, sx0, ue + 1, H / 4, us2, ue2) && us2 - ue <= H / 3 && ls < us2 &&
          le > ue)
        pair = {std::min(us, ls), s.y[0], std::max(ue2, le), s.y[4]};
    }
    if (us <= ls) hu = NextRun(up, sx0, ue + u, H / 4, us, ue);
    else hl = NextRun(down, sx0, le + u, H / 4, ls, le);
  }
  if (pair.right == 0) return 0;
  const int code = TryDigitBox(page, pair, sx1, H, staveStart, false, true);
  if (code) found(pair, pair.left, pair.right);
  return code;
}

TimeVote RecVoteTimeSignatures(const std::vector<int>& results) {
  std::array<int, kVoteSlots> nums{}, dens{}, syms{};
  for (int t : results) {
    if (t <= 0) continue;
    if (t >> 8) {
      Count(nums, t >> 8);
      Count(dens, t & 0xFF);
    } else {
      Count(syms, t);
    }
  }
  int n = Winner(nums), d = Winner(dens);
  const int sym = Winner(syms);
  // 8 and 9 are read for a 3 as often as the other way round.
  if ((n == 8 || n == 9) && nums[static_cast<std::size_t>(n)] == nums[3]) n = 3;
  if ((d == 8 || d == 9) && dens[static_cast<std::size_t>(d)] == dens[3]) d = 3;
  const int staves = static_cast<int>(results.size());
  TimeVote v;
  const int cs = syms[static_cast<std::size_t>(sym)], cn = nums[static_cast<std::size_t>(n)],
            cd = dens[static_cast<std::size_t>(d)];
  if (sym && (cs > cn || cs > cd)) {
    v.symbol = true;
    v.accepted = cs >= (staves + 1) / 2;
    v.codeB = sym;
    return v;
  }
  if (!n || !d || !cn || !cd) return v;
  const int need = std::min(std::max(staves, 1), 2);
  v.accepted = n == 8 ? cn + cd > need : cn + cd >= need;
  v.codeA = n;
  v.codeB = d;
  return v;
}

int RecReferenceStaff(const std::vector<int>& results, const TimeVote& vote) {
  const int n = static_cast<int>(results.size());
  if (vote.symbol) {
    for (int i = 0; i < n; ++i)
      if (results[static_cast<std::size_t>(i)] == vote.codeB) return i;
    return -1;
  }
  for (int i = 0; i < n; ++i)
    if (results[static_cast<std::size_t>(i)] == TimeCode(vote.codeA, vote.codeB)) return i;
  for (int i = 0; i < n; ++i) {
    const int t = results[static_cast<std::size_t>(i)];
    if (t > 0 && ((t >> 8) == vote.codeA || (t & 0xFF) == vote.codeB)) return i;
  }
  return -1;
}

void RecRecognizeSystemTimeSignatures(SymbolContext& ctx, int column) {
  PageAnalysis& page = ctx.page;
  if (column < 0 || column >= static_cast<int>(ctx.measures.size())) return;
  MeasureColumn& col = ctx.measures[static_cast<std::size_t>(column)];
  const int staves = std::min(page.staves.Count, kMaxStaves);
  for (int sys = 0, s0 = 0; sys < static_cast<int>(ctx.systemStaves.size()) && s0 < staves;
       s0 += ctx.systemStaves[static_cast<std::size_t>(sys++)]) {
    const int s1 = std::min(s0 + ctx.systemStaves[static_cast<std::size_t>(sys)], staves);
    std::vector<int> results;
    // Opening signatures whose box holds a stem, with the signs box before.
    std::vector<std::pair<int, RecRect>> stemmed;
    // Every sign found after the barline lies past the measure's music,
    // against the next barline: printed ahead of that one, it is the next
    // column's. One found ahead of this column's barline is put after it.
    bool allLate = true, ahead = false;
    for (int s = s0; s < s1; ++s) {
      const auto si = static_cast<std::size_t>(s);
      page.staves.Current = s;
      const int keys = col.key[si] & 0xFF;
      auto& start = col.start[si];
      // After the key signature in force at the stave start or changed at
      // this barline; otherwise after the barline.
      start[8] = start[static_cast<std::size_t>(col.key[si] > 0 && keys <= 7 ? keys : 0)];
      RecRect found = start[8];
      const int signsRight = found.right;
      // A later column's barline inside the stave's opening signs (the
      // system's start line) starts no new signature.
      const auto& opening = ctx.measures[0].start[si];
      const bool inOpening = column > 0 && start[0].left <= std::max(opening[0].right, opening[8].right);
      int t = inOpening ? 0 : RecRecognizeTimeSignature(page, found, column == 0);
      const int H = StaveHeight(page), bar = start[0].left;
      if (t > 0 && column > 0 &&
          HoldsStem(page, found, H, std::max(found.left, start[0].right + 1), found.right, 3 * page.U() / 2)) {
        // A flagged note just after the barline: its stem, head and flag.
        // Only within the box: the first note after a real signature may
        // stand close.
        t = 0;
      }
      if (t > 0 && column == 0 && found.left - signsRight > page.U() &&
          HoldsStem(page, found, H, signsRight + 1, found.left - 1, 3 * page.U() / 2)) {
        // A note stands between the opening signs and the box: grace notes
        // or a rest after it, not a signature.
        t = 0;
      }
      const bool hasNext = column + 1 < static_cast<int>(ctx.measures.size());
      const RecRect nextBar = hasNext ? ctx.measures[static_cast<std::size_t>(column + 1)].start[si][0] : RecRect{};
      const int next = nextBar.left;
      // A box running on over the next barline and past it has read a start
      // repeat's thick line and dots as digits: a signature printed ahead of
      // a barline stops at its edge.
      if (t > 0 && hasNext && column > 0 && found.left < next && found.right > nextBar.right + 1) t = 0;
      if (t > 0) {
        allLate = allLate && column > 0 && found.left - start[8].right > H && next > found.right &&
                  next - found.right < H / 2;
      } else if (column > 0 && !inOpening) {
        // Ahead of the barline: within a stave height before it, close to
        // it, past the barline and the opening signs before.
        const int before = std::max({ctx.measures[static_cast<std::size_t>(column - 1)].start[si][0].right,
                                     opening[0].right, opening[8].right});
        RecRect printed{std::max(bar - H, before) - 2 * page.U(), start[0].top, 0, start[0].bottom};
        printed.right = printed.left;
        t = RecRecognizeTimeSignature(page, printed, false);
        // Its box tightened to the ink may take in the barline's edge.
        printed.right = std::min(printed.right, bar - 1);
        if (t > 0 && printed.left > before && printed.right - printed.left >= H / 4 && bar - printed.right < H / 3 &&
            !HoldsStem(page, printed, H, bar)) {
          found = printed;
          ahead = true;
        } else {
          t = 0;
        }
      }
      if (t > 0 && (t >> 8) && column == 0 && HoldsStem(page, found, H, found.left, found.right, 3 * page.U() / 2))
        stemmed.emplace_back(s - s0, start[8]);
      if (t > 0 && t >> 8) TakeInDigitsPastLines(page, found, H, column == 0);
      if (t > 0) start[8] = found;
      results.push_back(t);
    }
    // At a system's start a stem in the box is a note close after the
    // signs (a pickup whose staff's own signature went unread, a line
    // opening on a rest and beamed notes) unless another staff reads the
    // same signature: a hand-drawn 4's upright over another stands as tall.
    // A staff alone in its system keeps what it read.
    for (const auto& [i, signs] : stemmed) {
      const int t = results[static_cast<std::size_t>(i)];
      if (std::count(results.begin(), results.end(), t) > 1 || s1 - s0 < 2) continue;
      results[static_cast<std::size_t>(i)] = 0;
      col.start[static_cast<std::size_t>(s0 + i)][8] = signs;
    }
    const TimeVote vote = RecVoteTimeSignatures(results);
    int kept = 0;
    // The symbol is checked again on every staff over the columns of all
    // the boxes found, grown by 2u.
    RecRect all{};
    bool any = false;
    for (int i = 0; i < s1 - s0; ++i) {
      if (results[static_cast<std::size_t>(i)] <= 0) continue;
      const RecRect& r = col.start[static_cast<std::size_t>(s0 + i)][8];
      all = any ? RecRect{std::min(all.left, r.left), 0, std::max(all.right, r.right), 0} : r;
      any = true;
    }
    for (int i = 0; i < s1 - s0; ++i) {
      int& t = results[static_cast<std::size_t>(i)];
      if (!vote.accepted) t = 0;
      if (vote.accepted && vote.symbol) {
        page.staves.Current = s0 + i;
        const RecRect& own = col.start[static_cast<std::size_t>(s0 + i)][8];
        const RecRect r{all.left - 2 * page.U(), own.top, all.right + 2 * page.U(), own.bottom};
        const StaveSample at = LinesAt(page, r.left);
        // A C reads as a C in every font seen, a cut C at times by its
        // stroke alone; after a barline a quarter rest's zigzag passes for
        // that stroke, so there a C must read as a C. At the start of the
        // page's first system a small-print C may read by its stroke only;
        // a later system may open on a rest just as a measure does.
        const bool common = RecVerifyCommonTime(page, r, at);
        const bool strokeOnly = (column == 0 && sys == 0) || t == kAllaBreve;
        if (t != vote.codeB || !(common || (strokeOnly && RecVerifyAllaBreve(page, r, at)))) t = 0;
      }
      kept += t > 0;
    }
    const int ref = RecReferenceStaff(results, vote);
    // After a barline a rest passes for a C or a cut C far more often than
    // a change of time is printed on one staff of a system only.
    const bool fewSymbols = column > 0 && vote.symbol && s1 - s0 > 1 && 2 * kept <= s1 - s0;
    if (!vote.accepted || ref < 0 || 4 * kept < s1 - s0 || fewSymbols || (allLate && !ahead)) {
      for (int s = s0; s < s1; ++s) {
        auto& start = col.start[static_cast<std::size_t>(s)];
        const int keys = col.key[static_cast<std::size_t>(s)] & 0xFF;
        const int edge = keys >= 1 && keys <= 7 ? start[static_cast<std::size_t>(keys)].right : -start[0].right;
        start[8] = {edge, start[0].top, edge, start[0].top};
        col.time[static_cast<std::size_t>(s)] = 0;
      }
      continue;
    }
    // Staves without a box take the columns of the first one found.
    int first = 0;
    while (first + 1 < s1 - s0 && results[static_cast<std::size_t>(first)] <= 0) ++first;
    const RecRect refBox = col.start[static_cast<std::size_t>(s0 + first)][8];
    for (int s = s0; s < s1; ++s) {
      const auto si = static_cast<std::size_t>(s);
      RecRect& r = col.start[si][8];
      if (results[static_cast<std::size_t>(s - s0)] <= 0) {
        const StaveEntry& e = page.staves.entries[si];
        r = {refBox.left, e.First().y[0], refBox.right, e.First().y[4]};
      }
      col.time[si] = vote.symbol ? vote.codeB : TimeCode(vote.codeA, vote.codeB);
    }
    // One item per system: the list's adder would join a system to the one
    // before it when their codes match, and the second would be lost.
    auto item = std::make_unique<TimeSignatureItem>();
    item->stave = s0;
    item->codeA = vote.codeA;
    item->codeB = vote.codeB;
    // Closing: the staff lines end within two spaces past it, and no
    // barline lies beyond it (a measure running on into the next system
    // after a change keeps it where it stands).
    const BarlineTable& bars = page.staveBarlines[static_cast<std::size_t>(s0 + ref)];
    const RecRect& refFound = col.start[static_cast<std::size_t>(s0 + ref)][8];
    const StaveEntry& refStave = page.staves.entries[static_cast<std::size_t>(s0 + ref)];
    item->closing = column > 0 && refStave.EndX - refFound.right < 2 * refStave.Spacing;
    for (int k = 1; k < std::min(bars.Next(), BarlineTable::kSlots); ++k)
      if (bars[k].left > refFound.right) item->closing = false;
    if (ahead) item->placeX = col.start[static_cast<std::size_t>(s0)][0].left + page.U() + 1;
    item->barLeft = col.start[static_cast<std::size_t>(s0)][0].left;
    for (int s = s0; s < s1 && item->partCount < static_cast<int>(item->parts.size()); ++s)
      item->parts[static_cast<std::size_t>(item->partCount++)] = col.start[static_cast<std::size_t>(s)][8];
    item->bounds = item->parts[0];
    for (int i = 1; i < item->partCount; ++i) {
      const RecRect& p = item->parts[static_cast<std::size_t>(i)];
      item->bounds = {std::min(item->bounds.left, p.left), std::min(item->bounds.top, p.top),
                      std::max(item->bounds.right, p.right), std::max(item->bounds.bottom, p.bottom)};
    }
    ctx.engine.timeSignatures.Append(std::move(item));
  }
}

}  // namespace qv::rec
