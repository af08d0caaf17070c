#pragma once

// The geometry of a drag gesture, apart from the records it changes: how a
// move is held to its axis and how a grabbed handle reshapes a hairpin, a
// trill, a curve, a pedal change point or a beam or bracket line. The drag
// tracker reads the records, asks these, and writes the answers back.

#include <cstdint>
#include <optional>

#include "platform/gdi/gdi_types.h"

namespace qv::notation {

// The point a move reaches and its step from the last accepted point:
// clefs, keys, times, barlines, arpeggios and chords move only sideways,
// tuplets only up and down.
struct DragStep {
  int x = 0, y = 0, dx = 0, dy = 0;
};
DragStep NotaConstrainDrag(int family, gdi::Point last, int x, int y);

// A tuplet's manual end height moved by dy; 0 would read as automatic
// placement, so it becomes the manual zero.
int NotaShiftManualHeight(int height, int dy);

// A pedal change point slid by dx along its line, kept a line spacing clear
// of the points before (0 for the line's start) and after it; none when the
// neighbours leave no room.
std::optional<int> NotaSlidePedalPoint(int previous, int next, int current, int space, int dx);

// A hairpin's handle moved: 0 its top edge, 1 its point, 2 its bottom edge
// (else the open end). Crossing its point over the open end turns a
// crescendo into a decrescendo and back; crossing the edges swaps handles 0
// and 2.
struct HairpinShape {
  gdi::Rect box;
  bool crescendo = true;
  int handle = 0;
};
HairpinShape NotaDragHairpinHandle(const gdi::Rect& before, bool crescendo, int handle, int dx, int dy);

// A trill's end moved sideways: handle 0 the left end, else the right;
// crossing over swaps the ends.
struct TrillShape {
  gdi::Rect box;
  int handle = 0;
};
TrillShape NotaDragTrillHandle(const gdi::Rect& before, int handle, int dx);

// A curve's points P0..P3 (x, y pairs) with one handle moved: an end takes
// its neighbouring control point along, and a curve whose start passes its
// end is turned round.
void NotaDragCurveHandle(int (&points)[8], int handle, int dx, int dy);

// A beam or bracket line with its left (handle 0) or right end moved by dy,
// and the slope bits of the byte that follow from it. A beam's box follows
// the end on the side the old slope puts higher.
struct LineShape {
  gdi::Rect line, box;
  std::uint8_t slope = 0;
};
LineShape NotaDragLineHandle(const gdi::Rect& line, const gdi::Rect& box, std::uint8_t slope, int handle, int dy,
                             bool beam);

}  // namespace qv::notation
