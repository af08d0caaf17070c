/*
 * Plain arithmetic on the values passed in: each function takes the state before a drag step and
 * gives back the state after it, keeping nothing between calls. The reshaping functions first move
 * the coordinates that the handle owns and then compare opposite sides. Where sides have crossed,
 * the hairpin and trill results are put back in order and carry the handle that now lies under the
 * pointer, so the next step has to start from that returned handle.
 */
#include "notation/edit/drag_rules.h"

#include <algorithm>
#include <utility>

#include "notation/edit/drag_families.h"

namespace qv::notation {

namespace F = drag_family;

namespace {

bool MovesHorizontallyOnly(int family) {
  return family == F::kClef || family == F::kTime || family == F::kKey || family == F::kBarline ||
         family == F::kArpeggio || family == F::kChord;
}

}  // namespace

DragStep NotaConstrainDrag(int family, gdi::Point last, int x, int y) {
  if (MovesHorizontallyOnly(family)) y = last.y;
  if (family == F::kTuplet) x = last.x;
  // The step is taken after the axis lock, so the held axis reports a step of 0.
  return {x, y, x - last.x, y - last.y};
}

int NotaShiftManualHeight(int height, int dy) { return height + dy == 0 ? kManualZeroHeight : height + dy; }

std::optional<int> NotaSlidePedalPoint(int previous, int next, int current, int space, int dx) {
  const int low = previous + space, high = next - space;
  if (low > high) return std::nullopt;
  return std::clamp(current + dx, low, high);
}

HairpinShape NotaDragHairpinHandle(const gdi::Rect& before, bool crescendo, int handle, int dx, int dy) {
  gdi::Rect r = before;
  if (handle == 0) r.top += dy;
  if (handle == 2) r.bottom += dy;
  int& pointSide = crescendo ? r.left : r.right;
  int& openSide = crescendo ? r.right : r.left;
  (handle == 1 ? pointSide : openSide) += dx;
  // The crossing tests below read the unsorted r, since sorting the box would hide a crossing. A
  // crescendo from 10 to 50 whose point moves by 60 has left 70 and right 50: it becomes a
  // decrescendo from 50 to 70, with its point still at 70.
  HairpinShape out{r, crescendo, handle};
  if (r.left > r.right) out.crescendo = !crescendo;
  if (r.top > r.bottom && (handle == 0 || handle == 2)) out.handle = 2 - handle;
  out.box.Normalize();
  return out;
}

TrillShape NotaDragTrillHandle(const gdi::Rect& before, int handle, int dx) {
  TrillShape out{before, handle};
  (handle == 0 ? out.box.left : out.box.right) += dx;
  if (out.box.left > out.box.right) {
    out.handle = 1 - handle;
    out.box.Normalize();
  }
  return out;
}

void NotaDragCurveHandle(int (&p)[8], int handle, int dx, int dy) {
  const auto move = [&](int h) { p[2 * h] += dx, p[2 * h + 1] += dy; };
  move(handle);
  if (handle == 0) move(1);
  if (handle == 3) move(2);
  if (p[0] > p[6]) {
    std::swap(p[0], p[6]), std::swap(p[1], p[7]);
    std::swap(p[2], p[4]), std::swap(p[3], p[5]);
  }
}

LineShape NotaDragLineHandle(const gdi::Rect& line, const gdi::Rect& box, std::uint8_t slope, int handle, int dy,
                             bool beam) {
  LineShape out{line, box, 0};
  if (handle == 0) {
    out.line.top += dy;
    if (beam) ((slope & kRightHigher) ? out.box.bottom : out.box.top) += dy;
  } else {
    out.line.bottom += dy;
    if (beam) ((slope & kLeftHigher) ? out.box.bottom : out.box.top) += dy;
  }
  // Here top and bottom are the heights of the left and right ends, so top may exceed bottom. Ends
  // at 20 and 12 set kRightHigher; level ends set neither bit, and the byte's other bits pass
  // through.
  out.slope = slope & static_cast<std::uint8_t>(~kSlopeBits);
  if (out.line.top < out.line.bottom) out.slope |= kLeftHigher;
  if (out.line.bottom < out.line.top) out.slope |= kRightHigher;
  return out;
}

}  // namespace qv::notation
