#include "recognition/symbols/signs/key_signatures.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "recognition/layout/engine.h"
#include "recognition/symbols/accidentals.h"
#include "recognition/symbols/signs/profiles.h"
#include "recognition/symbols/signs/time_signatures.h"

namespace qv::rec {

namespace {

constexpr int kTableClefs = 8;
// Offsets above the bottom line, per clef code 1..8 (6 has none).
constexpr std::array<std::array<int, 7>, kTableClefs + 1> kSharpOffsets{{
    {},
    {8, 5, 9, 6, 3, 7, 4},  // treble
    {6, 3, 7, 4, 1, 5, 2},  // bass
    {5, 2, 6, 3, 7, 4, 8},  // mezzosoprano
    {7, 4, 8, 5, 9, 6, 3},  // alto
    {2, 6, 3, 7, 4, 8, 5},  // tenor
    {},
    {8, 5, 9, 6, 3, 7, 4},  // treble, octave form
    {6, 3, 7, 4, 1, 5, 2},  // bass, octave form
}};
constexpr std::array<std::array<int, 7>, kTableClefs + 1> kFlatOffsets{{
    {},
    {4, 7, 3, 6, 2, 5, 8},
    {2, 5, 1, 4, 0, 3, 6},
    {1, 4, 0, 3, 6, 9, 5},
    {3, 6, 2, 5, 1, 4, 0},
    {5, 8, 4, 7, 3, 6, 2},
    {},
    {4, 7, 3, 6, 2, 5, 8},
    {2, 5, 1, 4, 0, 3, 6},
}};
constexpr int kMezzo = 3, kTenor = 5, kTrebleOctave = 7;

StaveSample LinesAt(const PageAnalysis& page, int x) {
  StaveSample s;
  s.x = x;
  RecCurrentStaveLinesAtX(page, s);
  return s;
}

// Slack of the peak searches: the sharp's left stroke, a full-height
// obstacle.
constexpr int kSharpStrokeSlack = 7, kObstacleSlack = 4;
// Right edges of the sharp's two halves this close are one edge.
constexpr int kEdgeSlack = 3;

// The first column of a profile taken from x (profiles are clipped to the page).
int BandLeft(int x) { return std::max(x, 0); }

// Where a stem, a barline or a gap in the staff ends the search in
// [left, right): its x less 2, or 0 when nothing cuts it. Gaps count only
// when `gaps`.
int ObstacleCut(const PageAnalysis& page, const StaveSample& s, int left, int right, int H, bool gaps) {
  const SignProfile P = RecColumnsOf(page, {left, s.y[0], right, s.y[4]});
  if (!P.Size()) return 0;
  const int first = BandLeft(left);
  if (gaps && P.stats.min == 0) {
    int i = 0;
    while (P.At(i) != 0) ++i;
    if (i > 2) return first + i - 2;
  }
  if (P.stats.max > H - 3) {
    const int i = RecFindFirstPeak(P.v, P.stats.max, kObstacleSlack);
    if (i > 2) return first + i - 2;
  }
  return 0;
}

// Edges of the sharp's half in the rows [top, bottom) around its left
// stroke at xs: walked left over the columns above a level from the
// lowest column before xs, and right over those above (or at, with
// `orEqual`) a level from the lowest column after it, lower in a space.
bool SharpEdges(const PageAnalysis& page, int xs, int limit, int top, int bottom, int d, int step, bool orEqual,
                int& left, int& right) {
  const SignProfile P = RecColumnsOf(page, {xs - d, top, limit, bottom});
  if (!P.Size() || !(P.stats.min < P.stats.mean - 1 || P.stats.mean + 1 < P.stats.max)) return false;
  const int k = xs - BandLeft(xs - d), mean = P.stats.mean;
  const int m = RecProfileMin(P.v, 0, k);
  int steps = 0;
  while (steps < d && k - 1 - steps >= 0 && P.At(k - 1 - steps) > (m + mean) / 2) ++steps;
  left = xs - steps;
  const int m2 = RecProfileMin(P.v, k, k + d);
  const int level = std::max(1, step % 2 == 0 ? (m2 + mean) / 2 : (mean + 3 * m2) / 4);
  steps = 0;
  while (k + steps < P.Size() && (orEqual ? P.At(k + steps) >= level : P.At(k + steps) > level)) ++steps;
  right = xs + steps;
  return true;
}

// A stem runs through the rows [top, bottom) over [l, r): some column
// holds three quarters of them. Spaces lower than `minHeight` say nothing.
bool StemThrough(const PageAnalysis& page, int l, int r, int top, int bottom, int minHeight) {
  const int height = bottom - top;
  if (height < std::max(minHeight, 1)) return false;
  const SignProfile P = RecColumnsOf(page, {l, top, r, bottom});
  return P.Size() && 4 * P.stats.max >= 3 * height;
}

// Runs of columns at or above `level` in P from index `from`.
bool StrokeRun(const SignProfile& P, int from, int level, int& a, int& b) {
  a = std::max(from, 0);
  while (a < P.Size() && P.At(a) < level) ++a;
  if (a >= P.Size()) return false;
  b = a;
  while (b < P.Size() && P.At(b) >= level) ++b;
  return true;
}

// Mean ink per column of the rows [top, bottom) over [l, r) beyond the
// staff lines crossing them (their thickness taken from the stave's
// emptiest column).
int MeanInkOverLines(const PageAnalysis& page, const StaveSample& s, int l, int r, int top, int bottom) {
  const StaveEntry& e = page.staves.entries[static_cast<std::size_t>(page.staves.Current)];
  const SignProfile all = RecColumnsOf(page, {e.StartX + page.U(), s.y[0] - 2, e.EndX - page.U(), s.y[4] + 3});
  const int thickness = all.stats.min / 5;
  int lines = 0;
  for (int y : s.y) lines += y >= top && y < bottom;
  const SignProfile Q = RecColumnsOf(page, {l, top, r, bottom});
  return Q.Size() ? Q.stats.mean - lines * thickness : 0;
}

// The flat's strokes as engraved pages show them, sought in the caller's
// window: a thin stem that ends a little above the step and at the bowl,
// and a bowl with nothing over it; the stem's x, or -1. The scored test
// lets a note's stem with its flag, an eighth rest or a common time pass
// for a flat; these refuse them.
int FlatStrokes(const PageAnalysis& page, const RecRect& window, int step) {
  const StaveSample s = LinesAt(page, (window.left + window.right) / 2);
  const int H = s.y[4] - s.y[0];
  if (H <= 0 || window.right <= window.left) return -1;
  const int yc = RecStepY(s, step);
  // The stem: from well above the step down to the bowl's foot.
  const int top = yc - 3 * H / 8, bottom = yc + H / 16;
  const SignProfile P = RecColumnsOf(page, {window.left, top, window.right, bottom});
  if (!P.Size()) return -1;
  // A copy's thick staff lines must not lift the level over the stem's
  // full height.
  const int base = P.stats.min, level = std::min(base + (bottom - top) - H / 8, bottom - top - 1);
  int a = 0, b = 0;
  if (!StrokeRun(P, 0, level, a, b) || b - a > H / 10 + 1) return -1;
  const int x0 = BandLeft(window.left) + a, x1 = BandLeft(window.left) + b;
  // The bowl right of the stem, with nothing above it.
  const int bowl = std::max(H / 6, 2);
  if (MeanInkOverLines(page, s, x1, x1 + bowl, yc - H / 16, yc + H / 8) < H / 20) return -1;
  // A hand-drawn bowl drawn high rises into the lower half of these rows
  // beside the stem; a flag or a head over it reaches the upper half or
  // fills the lower.
  const int over = RecExtraInk(page, x1 + 1, x1 + bowl, top, yc - H / 8);
  if (over >= H / 16 && (over >= H / 8 || RecExtraInk(page, x1 + 1, x1 + bowl, top, yc - H / 4) >= H / 16)) return -1;
  // Its top ends a little above the step; a note's stem runs on.
  {
    int y = yc - H / 4, end = y;
    if (page.FindColumnRun((x0 + x1) / 2, y, end) == 0 && y < yc - 5 * H / 8) return -1;
  }
  // (A neighbouring flat's bowl may touch it from the left.)
  int y = yc + H / 6, end = y;
  if (page.FindColumnRun((x0 + x1) / 2, y, end) == 0 && end >= yc + H / 2) return -1;
  return x0;
}

constexpr int kKeyFlatLenience = 2;
// A low resolution's hollow bowl: its top and bottom strokes a pixel each
// over the lines.
constexpr int kThinBowlInk = 2;

// A flat whose stem starts at column `stem`; its confidence, and rect
// becomes its box.
int FlatFromStem(const PageAnalysis& page, const StaveSample& s, const RecRect& window, RecRect& rect, int stem,
                 int cut, int step, int H) {
  const int yc = RecStepY(s, step);
  int windowEnd = stem + H / 2 + H / 8;
  if (cut > 0 && cut < windowEnd) windowEnd = cut;
  const SignProfile band = RecColumnsOf(page, {stem, yc - H / 8, windowEnd, yc + H / 8});
  // Its mean unrounded: a small staff's bowl is a few pixels, and a sign
  // with paper after it brings the rounded mean down to the line.
  const long sum = std::accumulate(band.v.begin(), band.v.end(), 0L), n = band.Size();
  if (!n || !((band.stats.min + 1) * n < sum && sum < (band.stats.max - 1) * n)) return 0;
  const int t = (band.stats.min + 2 * band.stats.mean) / 3;
  int w = H / 8;
  while (w < band.Size() && band.At(w) > t) ++w;
  if (w == H / 8) {
    // At a low resolution the bowl is hollow: its thin top and bottom
    // strokes lead to its far wall, which ends at the bowl's foot (a
    // natural's right stroke runs on down past it).
    int k = w;
    while (k < band.Size() && k <= H / 4 + H / 8 && band.At(k) > band.stats.min && band.At(k) <= t &&
           band.At(k) - band.stats.min <= kThinBowlInk)
      ++k;
    const auto wallEnds = [&] {
      const int rows = H / 4;
      const SignProfile below = RecColumnsOf(page, {stem + k, yc + H / 8 + 1, stem + k + 1, yc + H / 8 + 1 + rows});
      return below.Size() && 2 * below.stats.max < rows;
    };
    if (k < band.Size() && k <= H / 4 + H / 8 && band.At(k) > t && wallEnds()) {
      w = k;
      while (w < band.Size() && band.At(w) > t) ++w;
    }
  }
  if (w == H / 8 || w < H / 16 || w > H / 4 + H / 8) return 0;
  const RecRect box{stem, yc - H / 4, stem + w, yc + H / 4};
  if (RecColumnsOf(page, box).stats.max <= H / 4) return 0;
  // No stem runs on below the bowl or far above it.
  const int half = (stem + stem + w) / 2;
  if (StemThrough(page, stem, half, yc + H / 4, s.y[4], H / 4) ||
      StemThrough(page, stem, half, s.y[0], yc - H / 2, H / 4))
    return 0;
  // Both readings must see the same stem.
  const int x0 = FlatStrokes(page, window, step);
  if (x0 < stem - page.U() || x0 > stem + w) return 0;
  // The two readings agree on the stem: a hand-drawn flat, its bowl
  // narrow and high (or touching the next one's stem where the key packs
  // them), passes two points short of the shape test's mark.
  const int confidence = RecScoreFlat(page, box, rect, yc, H, kKeyFlatLenience);
  // The stem rises about half the staff over the step: the box takes it
  // all, for the mask and for telling a note's own flat by the head beside
  // it.
  if (confidence > 0) rect.top = std::min(rect.top, yc - H / 2);
  return confidence;
}
}  // namespace

int RecStepY(const StaveSample& s, int step) {
  const int H = s.y[4] - s.y[0];
  int shift = 0;
  while (step < kBottomLineStep) step += 8, shift += H;
  while (step > kBottomLineStep + 8) step -= 8, shift -= H;
  const int a = (kBottomLineStep + 9 - step) >> 1, b = (kBottomLineStep + 8 - step) >> 1;
  return (s.y[a] + s.y[b]) / 2 + shift;
}

bool RecKeySteps(int clef, bool flats, std::array<int, 7>& steps) {
  if (clef < 1 || clef > kTableClefs || clef == 6) return false;
  const auto& t = (flats ? kFlatOffsets : kSharpOffsets)[static_cast<std::size_t>(clef)];
  for (std::size_t i = 0; i < steps.size(); ++i) steps[i] = kBottomLineStep + t[i];
  return true;
}

int RecTraceKeySharp(const PageAnalysis& page, RecRect& rect, int step) {
  const StaveSample s = LinesAt(page, (rect.left + rect.right) / 2);
  const int H = s.y[4] - s.y[0];
  if (H <= 0 || rect.right <= rect.left) return 0;
  const int yc = RecStepY(s, step), d = 2 * H / 5;
  if (d <= 0) return 0;
  // A stem or a barline in the window ends the search before it.
  const int cut = ObstacleCut(page, s, rect.left, rect.right, H, true);
  const int end = cut > 0 ? cut : rect.right;
  const SignProfile band = RecColumnsOf(page, {rect.left, yc - d, end, yc + d});
  if (!band.Size() || !(band.stats.min < band.stats.mean - 2 && band.stats.mean + 2 < band.stats.max)) return 0;
  const int xs = BandLeft(rect.left) + RecFindFirstPeak(band.v, band.stats.max, kSharpStrokeSlack);
  const int limit = cut > 0 ? cut : xs + d;
  int A = 0, A2 = 0, B = 0, B2 = 0;
  if (!SharpEdges(page, xs, limit, yc - H / 4, yc, d, step, false, A, A2)) return 0;
  if (!SharpEdges(page, xs, limit, yc, yc + H / 4, d, step, true, B, B2)) return 0;
  const int left = std::max(A, B);
  int right = std::min(A2, B2), shift = 0;
  if (std::abs(A2 - B2) < kEdgeSlack) {
    shift = std::abs(A2 - B2);
    right += shift;
  }
  const int w = right - left;
  if (w < d / 16 + d / 8 + d / 4 || w > 2 * d || (left + right) / 2 < rect.left) return 0;
  // No stem runs on above or below it, from its left stroke on: where
  // sharps are packed the one before reaches under its bars, and the edge
  // the halves were evened out to may be the next one's stroke. Some fonts
  // draw the strokes over half the staff beyond the step: a stem runs on
  // past that.
  const int from = std::max(left, xs);
  const int runOn = d + H / 6;
  if (StemThrough(page, from, right - shift, yc + runOn, s.y[4], H / 8) ||
      StemThrough(page, from, right - shift, s.y[0], yc - runOn, H / 8))
    return 0;
  const RecRect box{left, yc - d, right, yc + d};
  const SignProfile P = RecColumnsOf(page, box);
  if (RecIsSinglePeak(P.v, w - shift) || 4 * w < 2 * d) return 0;
  return RecScoreSharp(page, box, rect, yc, w / 2, d, H);
}

int RecTraceKeyFlat(const PageAnalysis& page, RecRect& rect, int step) {
  const int u = page.U();
  const RecRect window = rect;
  rect.left -= u;
  const StaveSample s = LinesAt(page, (rect.left + rect.right) / 2);
  const int H = s.y[4] - s.y[0];
  if (H <= 0 || rect.right <= rect.left) return 0;
  const int yc = RecStepY(s, step);
  const int cut = ObstacleCut(page, s, rect.left, rect.right, H, false);
  const int end = cut > 0 ? cut : rect.right;
  // The stem: the first full column of the middle band, walked back to its
  // left edge.
  const SignProfile mid = RecColumnsOf(page, {rect.left, yc - H / 4, end, yc + H / 4});
  if (!mid.Size()) return 0;
  int i = RecFindFirstPeak(mid.v, mid.stats.max, H / 8);
  while (i >= 0 && mid.At(i) >= mid.stats.mean) --i;
  const int first = BandLeft(rect.left);
  const int found = FlatFromStem(page, s, window, rect, first + i + 1, cut, step, H);
  if (found > 0 || i >= 0) return found;
  // The stroke found runs on left of the window: the sign before it (a
  // natural's stroke on a turned page) reaches in. The stem is sought again
  // past that stroke.
  int past = 0;
  while (past < mid.Size() && mid.At(past) >= mid.stats.mean) ++past;
  const std::span<const int> rest(mid.v.data() + past, mid.v.size() - static_cast<std::size_t>(past));
  if (rest.empty()) return 0;
  int j = RecFindFirstPeak(rest, *std::max_element(rest.begin(), rest.end()), H / 8);
  while (j >= 0 && rest[static_cast<std::size_t>(j)] >= mid.stats.mean) --j;
  return FlatFromStem(page, s, window, rect, first + past + j + 1, cut, step, H);
}

namespace {

using Tracer = int (*)(const PageAnalysis&, RecRect&, int);

// The box is where a time signature starts, read whole after `before`.
bool TimeSignatureAt(const PageAnalysis& page, const RecRect& before, const RecRect& found) {
  return RecProbeTimeSignatureAtStart(page, before, found) != 0;
}

bool Trace(const PageAnalysis& page, Tracer tracer, RecRect& r, int step, bool retry) {
  const RecRect keep = r;
  if (tracer(page, r, step) > 0) return true;
  if (!retry) return false;
  r = keep;
  if (step <= kBottomLineStep + 2) return tracer(page, r, step + 7) > 0;
  if (step >= kBottomLineStep + 6) return tracer(page, r, step - 7) > 0;
  return false;
}

// The key's accidental after the k-th, whose box is r, is traced next to it.
bool NextTraced(const PageAnalysis& page, Tracer tracer, const std::array<int, 7>& steps, int k, const RecRect& r,
                const RecRect& after, int limit, bool retry) {
  if (k + 1 >= static_cast<int>(steps.size())) return false;
  const StaveEntry& e = page.staves.entries[static_cast<std::size_t>(page.staves.Current)];
  const int H = e.First().y[4] - e.First().y[0];
  const int x = r.right;
  RecRect next{x, after.top, std::min(x + (H + 4) / 8 + (H + 2) / 4, limit), after.bottom};
  return Trace(page, tracer, next, steps[static_cast<std::size_t>(k + 1)], retry);
}

int TraceKey(const PageAnalysis& page, Tracer tracer, const std::array<int, 7>& steps, bool retry, bool atStart,
             const RecRect& after, int startX, std::array<RecRect, 9>& out) {
  const StaveEntry& e = page.staves.entries[static_cast<std::size_t>(page.staves.Current)];
  const int H = e.First().y[4] - e.First().y[0], u = page.U();
  const int limit = page.W() - u;
  const int wide = atStart ? H : (H + 1) / 2 + (H + 2) / 4;
  RecRect probe{startX, after.top, std::min(startX + wide, limit), after.bottom};
  if (!Trace(page, tracer, probe, steps[0], retry)) return 0;
  if (atStart && TimeSignatureAt(page, after, probe)) return 0;
  int x = probe.left - u, count = 0, previousLeft = startX;
  for (int k = 0; k < 7; ++k) {
    const int span = (H + 4) / 8 + (H + 2) / 4;
    RecRect r{x, after.top, std::min(x + span, limit), after.bottom};
    // The seventh accidental is engraved in either octave.
    const bool either = retry || k == 6;
    bool traced = Trace(page, tracer, r, steps[static_cast<std::size_t>(k)], either);
    if (!traced && k > 0) {
      // Engravers that pack the signs tighter overlap them: the next one
      // starts inside the last one's box.
      const RecRect& last = out[static_cast<std::size_t>(k)];
      const int mx = (last.left + last.right) / 2 + 1;
      r = {mx, after.top, std::min(mx + span, limit), after.bottom};
      traced = Trace(page, tracer, r, steps[static_cast<std::size_t>(k)], either);
    }
    if (!traced) break;
    // Past a gap the box may be the time signature after the key: the key
    // ends before it, unless the key's next accidental follows it (a
    // hand-drawn flat's long stem beside the box reads as a cut C's stroke).
    // A sign touching the last one's box follows no gap, however wide the
    // font draws them.
    const RecRect& before = k == 0 ? after : out[static_cast<std::size_t>(k)];
    const bool gap = r.left - previousLeft > H / 4 && (k == 0 || r.left >= before.right);
    // A sign as far from the last as that one from the sign before it is
    // the key's next: a time signature keeps a wider gap (a tall sharp on
    // the middle line reads as a cut C's stroke and tips).
    const bool inStep =
        k >= 2 && std::abs(r.left - previousLeft - (previousLeft - out[static_cast<std::size_t>(k - 1)].left)) <= u;
    if (atStart && gap && !inStep && TimeSignatureAt(page, before, r) &&
        !NextTraced(page, tracer, steps, k, r, after, limit, either))
      break;
    previousLeft = r.left;
    out[static_cast<std::size_t>(k + 1)] = r;
    ++count;
    x = r.right;
  }
  return count;
}

}  // namespace

int RecRecognizeKeySignature(const PageAnalysis& page, bool atStaveStart, int clef, std::array<RecRect, 9>& rects) {
  std::array<int, 7> sharpSteps{}, flatSteps{};
  if (!RecKeySteps(clef, false, sharpSteps) || !RecKeySteps(clef, true, flatSteps)) return 0;
  const int u = page.U();
  const RecRect after = rects[0];
  const bool retry = clef >= kMezzo && clef <= kTenor;
  int sharpStart = after.right, flatStart = after.right;
  if (atStaveStart && clef == 1) sharpStart -= u;
  if (atStaveStart && (clef == 1 || clef == kTrebleOctave || clef == 4 || clef == kTenor)) flatStart += u;
  std::array<RecRect, 9> sharps{}, flats{};
  int ns = TraceKey(page, RecTraceKeySharp, sharpSteps, retry, atStaveStart, after, sharpStart, sharps);
  int nf = TraceKey(page, RecTraceKeyFlat, flatSteps, retry, atStaveStart, after, flatStart, flats);
  if (ns && nf) {
    if (sharps[1].left < flats[1].left + u) nf = 0;
    else ns = 0;
  }
  if (ns == nf) return 0;
  const bool flat = nf > ns;
  const int n = flat ? nf : ns;
  const auto& found = flat ? flats : sharps;
  for (int i = 1; i <= n; ++i) rects[static_cast<std::size_t>(i)] = found[static_cast<std::size_t>(i)];
  const int edge = rects[static_cast<std::size_t>(n)].right;
  if (n < 7) rects[static_cast<std::size_t>(n + 1)] = {edge, after.top, edge, after.bottom};
  return n | (flat ? kKeyFlats : kKeySharps);
}

}  // namespace qv::rec
