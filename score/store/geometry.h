#pragma once

// Rectangles and points of the score's 16-bit page and staff coordinates, and
// the helpers over them. A rectangle holds its left and top edges but not its
// right and bottom ones (StoPtInRect), except where a caller asks for all
// four (ContainsInclusive).

#include <cstddef>
#include <cstdint>
#include <span>

namespace qv {

// A 16-bit rectangle: left, top, right, bottom.
struct Rect16 {
  std::int16_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Rect16&) const = default;
  // All four edges count as inside.
  bool ContainsInclusive(int x, int y) const { return left <= x && x <= right && top <= y && y <= bottom; }
  // The box of a stored record (bytes 8..15, little-endian); bytes past the
  // record's end read as 0.
  static Rect16 FromRecord(std::span<const std::uint8_t> record);
};
struct Point16 {
  int x = 0, y = 0;
};
// The rectangle at a byte offset of a block image whose bounds the caller knows.
Rect16 GetRect(const std::uint8_t* p, std::size_t off);
void PutRect(std::uint8_t* p, std::size_t off, const Rect16& r);

void StoSetRect(Rect16& r, int left, int top, int right, int bottom);
int StoOffsetRect(Rect16& r, int dx, int dy);
bool StoIsRectEmpty(const Rect16& r);
bool StoInRange(int v, int low, int high);
bool StoRangesOverlap(int a0, int a1, int b0, int b1);
bool StoPtInRect(const Rect16& r, Point16 p);
bool StoRectsOverlapX(const Rect16& a, const Rect16& b);
bool StoRectsTouch(const Rect16& a, const Rect16& b);
bool StoIntersectRect(Rect16& out, const Rect16& a, const Rect16& b);
bool StoUnionRect(Rect16& out, const Rect16& a, const Rect16& b);
bool StoCenterRectIn(const Rect16& outer, Rect16& inner);
bool StoClipRectToImage(Rect16& out, const Rect16& r);
bool StoInflateRectClipped(Rect16& r, int dx, int dy);

}  // namespace qv
