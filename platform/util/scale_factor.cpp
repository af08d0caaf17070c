#include "platform/util/scale_factor.h"

#include <algorithm>
#include <limits>

namespace qv {
namespace {

// 64-bit intermediate so a large product does not overflow; the result is
// what 32-bit arithmetic gives whenever that does not overflow.
std::int32_t MulDivHalf(std::int32_t v, std::int32_t m, std::int32_t d) {
  if (d == 0) return v;
  std::int64_t r = (static_cast<std::int64_t>(v) * m + (d >> 1)) / d;
  r = std::clamp<std::int64_t>(r, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
  return static_cast<std::int32_t>(r);
}

}  // namespace

std::int32_t ScaleFactor::Scale(std::int32_t v) const { return MulDivHalf(v, m_multiplier, m_divisor); }

std::int32_t ScaleFactor::Unscale(std::int32_t v) const { return MulDivHalf(v, m_divisor, m_multiplier); }

namespace {

template <class Map>
void MapRect(qv::gdi::Rect& r, Map map) {
  std::int32_t w = map(r.right - r.left), h = map(r.bottom - r.top);
  r.left = map(r.left);
  r.top = map(r.top);
  r.right = r.left + w;
  r.bottom = r.top + h;
}

}  // namespace

void ScaleFactor::ScaleRect(qv::gdi::Rect& r) const {
  MapRect(r, [this](std::int32_t v) { return Scale(v); });
}

void ScaleFactor::UnscaleRect(qv::gdi::Rect& r) const {
  MapRect(r, [this](std::int32_t v) { return Unscale(v); });
}

}  // namespace qv
