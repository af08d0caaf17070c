#pragma once

// A note value or a sum of note values. Sums stay over the least common
// denominator and are not reduced (1/4 + 1/4 = 2/4).

#include <cstdint>

namespace qv {

std::uint32_t ObjGcd(std::uint32_t a, std::uint32_t b);

struct Fraction {
  std::uint32_t numerator = 0;
  std::uint32_t denominator = 1;

  bool IsGreater(std::uint32_t n, std::uint32_t d) const;
  bool IsLess(std::uint32_t n, std::uint32_t d) const;
  void Add(std::uint32_t n, std::uint32_t d);
};

}  // namespace qv
