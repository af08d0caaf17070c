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
    if (i + 2 > record.size()) return 0;
    return static_cast<std::int16_t>(GetU16LE(record.data() + i));
  };
  return {word(8), word(10), word(12), word(14)};
}

void StoSetRect(Rect16& r, int left, int top, int right, int bottom) {
  r = {static_cast<std::int16_t>(left), static_cast<std::int16_t>(top), static_cast<std::int16_t>(right),
       static_cast<std::int16_t>(bottom)};
}
int StoOffsetRect(Rect16& r, int dx, int dy) {
  StoSetRect(r, r.left + dx, r.top + dy, r.right + dx, r.bottom + dy);
  return 1;
}
bool StoIsRectEmpty(const Rect16& r) { return r.right <= r.left || r.bottom <= r.top; }
bool StoInRange(int v, int low, int high) { return low <= v && v < high; }
bool StoRangesOverlap(int a0, int a1, int b0, int b1) {
  return StoInRange(b0, a0, a1) || StoInRange(b1, a0, a1) || StoInRange(a0, b0, b1) || StoInRange(a1, b0, b1);
}
bool StoPtInRect(const Rect16& r, Point16 p) {
  return StoInRange(p.x, r.left, r.right) && StoInRange(p.y, r.top, r.bottom);
}
bool StoRectsOverlapX(const Rect16& a, const Rect16& b) {
  return !StoIsRectEmpty(a) && !StoIsRectEmpty(b) && StoRangesOverlap(a.left, a.right, b.left, b.right);
}
bool StoRectsTouch(const Rect16& a, const Rect16& b) {
  return b.left <= a.right && a.left <= b.right && b.top <= a.bottom && a.top <= b.bottom;
}
bool StoIntersectRect(Rect16& out, const Rect16& a, const Rect16& b) {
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
bool StoCenterRectIn(const Rect16& outer, Rect16& inner) {
  const int w = inner.right - inner.left, h = inner.bottom - inner.top;
  if (w > outer.right - outer.left || h > outer.bottom - outer.top) return false;
  const int left = (outer.left + outer.right - w) >> 1;
  const int top = (outer.top + outer.bottom - h) >> 1;
  StoSetRect(inner, left, top, left + w, top + h);
  return true;
}
bool StoClipRectToImage(Rect16& out, const Rect16& r) {
  if (StoIsRectEmpty(r)) return false;
  const RecImageGeometry& g = RecGetImageGeometry();
  StoSetRect(out, std::max<int>(r.left, 0), std::max<int>(r.top, 0), std::min<int>(r.right, g.width),
             std::min<int>(r.bottom, g.height));
  return !StoIsRectEmpty(out);
}
bool StoInflateRectClipped(Rect16& r, int dx, int dy) {
  Rect16 grown;
  StoSetRect(grown, r.left - dx, r.top - dy, r.right + dx, r.bottom + dy);
  const RecImageGeometry& g = RecGetImageGeometry();
  StoSetRect(r, std::max<int>(grown.left, 0), std::max<int>(grown.top, 0), std::min<int>(grown.right, g.width),
             std::min<int>(grown.bottom, g.height));
  return r == grown;
}

}  // namespace qv
