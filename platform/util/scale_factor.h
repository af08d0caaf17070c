#pragma once

// Unit scaling: forward v * m / d and back v * d / m, rounded by adding half
// the divisor before a division that truncates toward zero.

#include <cstdint>

#include "platform/gdi/gdi_types.h"

namespace qv {

class ScaleFactor {
 public:
  ScaleFactor() = default;
  ScaleFactor(std::int32_t multiplier, std::int32_t divisor) : m_multiplier(multiplier), m_divisor(divisor) {}

  std::int32_t Multiplier() const { return m_multiplier; }
  std::int32_t Divisor() const { return m_divisor; }
  void Set(std::int32_t multiplier, std::int32_t divisor) {
    m_multiplier = multiplier;
    m_divisor = divisor;
  }

  // A zero divisor (or multiplier, going back) leaves the value as it is.
  std::int32_t Scale(std::int32_t v) const;
  std::int32_t Unscale(std::int32_t v) const;
  qv::gdi::Point ScalePoint(std::int32_t x, std::int32_t y) const { return {Scale(x), Scale(y)}; }
  qv::gdi::Point UnscalePoint(std::int32_t x, std::int32_t y) const { return {Unscale(x), Unscale(y)}; }
  // Width and height are mapped apart from the origin, so a rectangle keeps
  // its mapped size wherever it lies.
  void ScaleRect(qv::gdi::Rect& r) const;
  void UnscaleRect(qv::gdi::Rect& r) const;

 private:
  std::int32_t m_multiplier = 1;
  std::int32_t m_divisor = 1;
};

}  // namespace qv
