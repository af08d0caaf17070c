/*
 * Helpers over Rect16 without shared state: they read and write rectangles in block images and
 * stored records, and move, compare, intersect and join them.
 */
#include "score/store/geometry.h"

#include <algorithm>

#include "platform/core/byte_order.h"
#include "score/store/store_services.h"
#include "score/store/store_types.h"

namespace qv {

Rect16 GetRect(const std::uint8_t* p, std::size_t off) {
  return {GetS16(p, off), GetS16(p, off + 2), GetS16(p, off + 4), GetS16(p, off + 6)};
}
void PutRect(std::uint8_t* p, std::size_t off, const Rect16& r) {
  Set16(p, off, r.left);
  Set16(p, off + 2, r.top);
  Set16(p, off + 4, r.right);
  Set16(p, off + 6, r.bottom);
}

Rect16 Rect16::FromRecord(std::span<const std::uint8_t> record) {
  auto word = [&](std::size_t i) -> std::int16_t {
    // A word not wholly inside the record reads as 0: a 12-byte record gives left and top, while
    // right and bottom are 0.
    if (i + 2 > record.size()) return 0;
    return static_cast<std::int16_t>(GetU16LE(record.data() + i));
  };
  return {word(8), word(10), word(12), word(14)};
}

void StoSetRect(Rect16& r, int left, int top, int right, int bottom) {
  // Values are cut to 16 bits, so 32767 moved by 1 becomes -32768.
  r = {static_cast<std::int16_t>(left), static_cast<std::int16_t>(top), static_cast<std::int16_t>(right),
       static_cast<std::int16_t>(bottom)};
}
int StoOffsetRect(Rect16& r, int dx, int dy) {
  StoSetRect(r, r.left + dx, r.top + dy, r.right + dx, r.bottom + dy);
  return 1;
}
bool StoIsRectEmpty(const Rect16& r) { return r.right <= r.left || r.bottom <= r.top; }
bool StoRectsTouch(const Rect16& a, const Rect16& b) {
  // Shared edges count: boxes spanning 0..10 and 10..20 touch, yet StoIntersectRect returns false
  // for them because the overlap has no width.
  return b.left <= a.right && a.left <= b.right && b.top <= a.bottom && a.top <= b.bottom;
}
bool StoIntersectRect(Rect16& out, const Rect16& a, const Rect16& b) {
  // With an empty input, out keeps its old value; for disjoint boxes it is overwritten before
  // false is returned.
  if (StoIsRectEmpty(a) || StoIsRectEmpty(b)) return false;
  StoSetRect(out, std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
             std::min(a.bottom, b.bottom));
  return !StoIsRectEmpty(out);
}
bool StoUnionRect(Rect16& out, const Rect16& a, const Rect16& b) {
  if (StoIsRectEmpty(a) || StoIsRectEmpty(b)) return false;
  StoSetRect(out, std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
             std::max(a.bottom, b.bottom));
  return true;
}

}  // namespace qv
