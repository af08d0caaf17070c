#include "recognition/symbols/signs/key_signatures.h"

#include <algorithm>

#include "recognition/layout/engine.h"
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

// Runs of columns at or above `level` in P from index `from`.
bool StrokeRun(const SignProfile& P, int from, int level, int& a, int& b) {
  a = std::max(from, 0);
  while (a < P.Size() && P.At(a) < level) ++a;
  if (a >= P.Size()) return false;
  b = a;
  while (b < P.Size() && P.At(b) >= level) ++b;
  return true;
}

// Ink beyond the staff lines in the rows [top, bottom) over [l, r): the
// column range's largest count less its smallest (lines cross every column).
int ExtraInk(const PageAnalysis& page, int l, int r, int top, int bottom) {
  if (bottom - top < 1) return 0;
  const SignProfile Q = RecColumnsOf(page, {l, top, r, bottom});
  return Q.Size() ? Q.stats.max - Q.stats.min : 0;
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

// The rows [top, bottom) of the black column run through row y at the
// fullest column of the stroke [a, b) of P (P's column 0 at x0).
bool StrokeSpan(const PageAnalysis& page, const SignProfile& P, int x0, int a, int b, int y, int& top, int& bottom) {
  int at = a;
  P.Max(a, b - 1, &at);
  top = y;
  return page.FindColumnRun(x0 + at, top, bottom) == 0;
}

// Widens [l, r) over columns holding more than the lines in the band.
void GrowOverInk(const SignProfile& P, int base, int limit, int& l, int& r) {
  for (int n = 0; n < limit && l > 0 && P.At(l - 1) > base + 1; ++n) --l;
  for (int n = 0; n < limit && r < P.Size() && P.At(r) > base + 1; ++n) ++r;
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

bool RecTraceKeySharp(const PageAnalysis& page, RecRect& box, int step) {
  const StaveSample s = LinesAt(page, (box.left + box.right) / 2);
  const int H = s.y[4] - s.y[0];
  if (H <= 0 || box.right <= box.left) return false;
  const int yc = RecStepY(s, step), d = 2 * H / 5;
  // The window bounds the left stroke; the sign reaches up to d past it,
  // beyond the window when the accidentals stand apart.
  const int window = box.right - box.left;
  const SignProfile whole = RecColumnsOf(page, {box.left, yc - d, std::min(box.right + d, page.W()), yc + d});
  if (!whole.Size()) return false;
  const int base = whole.stats.min, level = base + d;
  // Two upright strokes a little apart.
  int a1 = 0, b1 = 0, a2 = 0, b2 = 0;
  if (!StrokeRun(whole, 0, level, a1, b1) || a1 >= window) return false;
  const SignProfile P = RecColumnsOf(page, {box.left, yc - d, box.left + std::min(a1 + d, whole.Size()), yc + d});
  if (!StrokeRun(P, b1, level, a2, b2)) return false;
  const int maxStroke = H / 10 + 1;
  if (b1 - a1 > maxStroke || b2 - a2 > maxStroke || a2 - a1 < H / 12 || a2 - a1 > H / 4) return false;
  // The bars join them.
  if (P.Min(b1, a2 - 1) <= base) return false;
  // A natural's left stroke rises above its right one and the right one
  // falls below it; a sharp's strokes stand nearly level.
  {
    int top1 = 0, bottom1 = 0, top2 = 0, bottom2 = 0;
    if (StrokeSpan(page, P, box.left, a1, b1, yc, top1, bottom1) &&
        StrokeSpan(page, P, box.left, a2, b2, yc, top2, bottom2) && top2 - top1 > H / 8 && bottom2 - bottom1 > H / 8)
      return false;
  }
  int l = a1, r = b2;
  GrowOverInk(P, base, H / 8, l, r);
  // No stem runs on above or below.
  const int x0 = box.left + a1, x1 = box.left + b2;
  if (ExtraInk(page, x0, x1, yc + d + H / 16, std::min(yc + d + H / 4, s.y[4] + H / 4)) >= H / 8) return false;
  if (ExtraInk(page, x0, x1, std::max(yc - d - H / 4, s.y[0] - H / 4), yc - d - H / 16) >= H / 8) return false;
  box = {box.left + l, yc - d, box.left + r, yc + d};
  return true;
}

bool RecTraceKeyFlat(const PageAnalysis& page, RecRect& box, int step) {
  const StaveSample s = LinesAt(page, (box.left + box.right) / 2);
  const int H = s.y[4] - s.y[0];
  if (H <= 0 || box.right <= box.left) return false;
  const int yc = RecStepY(s, step);
  // The stem: from well above the step down to the bowl's foot.
  const int top = yc - 3 * H / 8, bottom = yc + H / 16;
  const SignProfile P = RecColumnsOf(page, {box.left, top, box.right, bottom});
  if (!P.Size()) return false;
  const int base = P.stats.min, level = base + (bottom - top) - H / 8;
  int a = 0, b = 0;
  if (!StrokeRun(P, 0, level, a, b) || b - a > H / 10 + 1) return false;
  const int x0 = box.left + a, x1 = box.left + b;
  // The bowl right of the stem, with nothing above it.
  const int bowl = std::max(H / 6, 2);
  if (MeanInkOverLines(page, s, x1, x1 + bowl, yc - H / 16, yc + H / 8) < H / 20) return false;
  if (ExtraInk(page, x1 + 1, x1 + bowl, top, yc - H / 8) >= H / 16) return false;
  // The stem stops at the bowl: a note stem or a barline runs on.
  // Its top ends a little above the step; a note's stem runs on.
  {
    int y = yc - H / 4, end = y;
    if (page.FindColumnRun((x0 + x1) / 2, y, end) == 0 && y < yc - 5 * H / 8) return false;
  }
  // (A neighbouring flat's bowl may touch it from the left.)
  int y = yc + H / 6, end = y;
  if (page.FindColumnRun((x0 + x1) / 2, y, end) == 0 && end >= yc + H / 2) return false;
  const SignProfile W = RecColumnsOf(page, {x1, yc - H / 16, x1 + bowl + H / 8, yc + H / 8});
  // The bowl ends where the ink fades or the next flat's stem rises.
  int r = 0;
  while (r < W.Size() && r < H / 5 && W.At(r) > W.stats.min && !(r > bowl / 2 && W.At(r) > W.At(r - 1) + 2)) ++r;
  box = {x0, yc - H / 2, x1 + std::max(r, 1), yc + H / 8};
  return true;
}

namespace {

using Tracer = bool (*)(const PageAnalysis&, RecRect&, int);

// The box is where a time signature starts, read whole after `before`.
bool TimeSignatureAt(const PageAnalysis& page, const RecRect& before, const RecRect& found) {
  return RecProbeTimeSignatureAtStart(page, before, found) != 0;
}

bool Trace(const PageAnalysis& page, Tracer tracer, RecRect& r, int step, bool retry) {
  const RecRect keep = r;
  if (tracer(page, r, step)) return true;
  if (!retry) return false;
  r = keep;
  if (step <= kBottomLineStep + 2) return tracer(page, r, step + 7);
  if (step >= kBottomLineStep + 6) return tracer(page, r, step - 7);
  return false;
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
    // ends before it.
    const RecRect& before = k == 0 ? after : out[static_cast<std::size_t>(k)];
    if (atStart && r.left - previousLeft > H / 4 && TimeSignatureAt(page, before, r)) break;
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
