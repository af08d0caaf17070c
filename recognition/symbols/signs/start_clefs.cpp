#include "recognition/symbols/signs/start_clefs.h"

#include <algorithm>
#include <cstdlib>

#include "recognition/symbols/signs/clefs.h"
#include "recognition/symbols/signs/profiles.h"

namespace qv::rec {

namespace {

// How far below the staff, per its height, a treble clef's tail reaches at
// least: 0.3 and more in every font seen, a hand-drawn alto clef's lower
// lobe 0.17-0.2.
constexpr double kTrebleTailDepth = 0.25;

// Whether some row of r crosses ink twice: an 8's loops do, a lone stroke
// (a long, hand-drawn tail) does not.
bool LoopInRows(const PageAnalysis& page, const RecRect& r) {
  for (int y = r.top; y < r.bottom; ++y) {
    int runs = 0;
    bool inInk = false;
    for (int x = r.left; x < r.right; ++x) {
      const bool ink = RecInk(page, x, y);
      if (ink && !inInk) ++runs;
      inInk = ink;
    }
    if (runs >= 2) return true;
  }
  return false;
}

// The clef's columns and how far its ink reaches out of the staff: a treble
// clef well above and below, an 8 under its tail past half the staff.
// 0 when no clef stands there.
int ClefByExtent(const PageAnalysis& page, int stave, RecRect& box) {
  const StaveEntry& e = page.staves.entries[static_cast<std::size_t>(stave)];
  const int y1 = e.First().y[0], y5 = e.First().y[4], H = y5 - y1, u = page.U();
  if (H <= 0) return 0;
  const RecRect staff = page.Clip({e.StartX + u, y1, std::min(e.StartX + 2 * H, e.EndX), y5 + 1});
  const SignProfile P = RecColumnsOf(page, staff);
  if (P.Size() == 0) return 0;
  // A column of staff lines only: the least ink of a column whose
  // neighbours hold about as much. A copy's rough line ends can start the
  // stave a few columns left of its lines, where the ink rises steeply.
  int base = -1;
  for (int i = 1; i + 1 < P.Size(); ++i) {
    const int v = P.At(i);
    if (v > 0 && std::abs(P.At(i - 1) - v) <= u / 2 && std::abs(P.At(i + 1) - v) <= u / 2 && (base < 0 || v < base))
      base = v;
  }
  if (base < 0) base = P.stats.min;
  // The system's start barline (a thin stroke the staff's height) is
  // passed over, and so is a thin stroke standing apart from what follows
  // (the end of a barline or bracket cut short where a straightened page's
  // lines part from it): a clef's strokes lie closer together.
  int a = 0;
  for (;;) {
    while (a < P.Size() && P.At(a) <= base + u) ++a;
    int end = a;
    while (end < P.Size() && P.At(end) > base + u) ++end;
    int next = end;
    while (next < P.Size() && P.At(next) <= base + u) ++next;
    const bool barline = P.Max(a, end - 1) >= H - H / 8, apart = next - end >= (H + 8) / 16;
    if (end - a > u || !(barline || apart) || next >= P.Size()) break;
    a = end;
  }
  if (a >= P.Size() || a > H / 2) return 0;
  // The clef runs on over gaps narrower than 2u (the bass clef's dots). A
  // straightened page's lines vary in thickness from column to column, so
  // only ink beyond that counts: else the clef runs on into the first note.
  int b = a, gap = 0;
  for (int i = a; i < P.Size() && gap <= 2 * u; ++i) {
    if (P.At(i) > base + u) b = i + 1, gap = 0;
    else ++gap;
  }
  if (b - a < H / 4 || b - a > 2 * H) return 0;
  // No clef is as wide as the staff is high: a tie carried over from the
  // line before, drawn from the clef's edge to the first head, ran it on.
  // The clef ends where a thin stroke, a tie's, runs on for a quarter of
  // the staff.
  if (b - a > H) {
    const int thin = base + 3 * u / 2, run = H / 4;
    for (int i = a + run, thinRun = 0; i < b; ++i) {
      thinRun = P.At(i) <= thin ? thinRun + 1 : 0;
      if (thinRun < run) continue;
      b = i - run + 1;
      break;
    }
  }
  const int left = staff.left + a, right = staff.left + b;
  const int reach = H / 8;
  const RecRect above = page.Clip({left, y1 - H / 2, right, y1 - reach});
  const RecRect below = page.Clip({left, y5 + reach + 1, right, y5 + H / 2});
  const bool up = RecRowsOf(page, above).stats.max > 0, down = RecRowsOf(page, below).stats.max > 0;
  // The tail ends about a third of the staff below it; an 8 hanging
  // from it carries the ink on past half the staff, in loops: a
  // hand-drawn tail reaches as far as a single stroke.
  const SignProfile rows = RecRowsOf(page, page.Clip({left, y5 + 1, right, y5 + 3 * H / 4}));
  int depth = 0;
  while (depth < rows.Size() && rows.At(depth) > 0) ++depth;
  // A hand-drawn C clef's lobes stand out of the staff too, but by less
  // than a fifth of it; every treble clef's tail hangs lower.
  if (up && down && depth >= kTrebleTailDepth * H) {
    box = {left, y1 - H / 2, right, std::max(y5 + H / 2, y5 + 1 + depth)};
    const bool eight = depth > H / 2 && LoopInRows(page, page.Clip({left, y5 + H / 4, right, y5 + 1 + depth}));
    return eight ? clef::kTrebleOctaveDown : clef::kTreble;
  }
  box = {left, y1, right, y5 + 1};
  const SignProfile front = RecColumnsOf(page, {left, y1, left + (b - a) / 3 + 1, y5 + 1});
  return front.stats.max >= H - H / 8 ? clef::kAlto : clef::kBass;
}

}  // namespace

int RecFindStartClef(const PageAnalysis& page, int stave, RecRect& box) {
  if (stave < 0 || stave >= page.staves.Count) return 0;
  RecRect extentBox{};
  const int extent = ClefByExtent(page, stave, extentBox);
  StartClefTests shapes = RecTestStartClef(page, stave);
  // A C clef set high rises above the staff, and its lobes without the
  // bars pass as a treble clef's loops; a treble clef's tail always
  // reaches well below the staff.
  const bool trebleReach = extent == clef::kTreble || extent == clef::kTrebleOctaveDown;
  if (extent && !trebleReach) shapes.treble.score = -1.0;
  int code = RecDecideStartClef(shapes, box);
  if (!code) {
    // Shapes the scores cannot rate (a coarse scan) still read by extent.
    box = extentBox;
    return extent;
  }
  if (code == clef::kTreble && extent == clef::kTrebleOctaveDown) code = extent;
  // The box is the clef's own ink where its columns were told apart: the
  // tests' candidates are cut to the staff's height, and one joined to the
  // sign after the clef would hide that sign from the key search.
  if (extent) box = extentBox;
  box.left = std::max(box.left, page.staves.entries[static_cast<std::size_t>(stave)].StartX);
  return code;
}

}  // namespace qv::rec
