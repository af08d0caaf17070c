#pragma once

// Rectangles and points of the score's 16-bit page and staff coordinates, and
// the helpers over them. An empty rectangle (StoIsRectEmpty) has no right
// edge past its left or no bottom below its top; ContainsInclusive counts all
// four edges as inside.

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
bool StoRectsTouch(const Rect16& a, const Rect16& b);
bool StoIntersectRect(Rect16& out, const Rect16& a, const Rect16& b);
bool StoUnionRect(Rect16& out, const Rect16& a, const Rect16& b);

}  // namespace qv
