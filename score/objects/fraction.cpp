#include "score/objects/fraction.h"

namespace qv {

// Euclid by remainders: the same result as repeated subtraction without its
// billions of steps for values far apart.
std::uint32_t ObjGcd(std::uint32_t a, std::uint32_t b) {
  while (b != 0) {
    const std::uint32_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

namespace {
// Compares N/D with n/d exactly; products are taken in 64 bits so large
// denominators cannot wrap.
int Compare(std::uint32_t N, std::uint32_t D, std::uint32_t n, std::uint32_t d) {
  const unsigned __int128 left = static_cast<unsigned __int128>(N) * d;
  const unsigned __int128 right = static_cast<unsigned __int128>(n) * D;
  return left < right ? -1 : (left > right ? 1 : 0);
}
}  // namespace

bool Fraction::IsGreater(std::uint32_t n, std::uint32_t d) const { return Compare(numerator, denominator, n, d) > 0; }
bool Fraction::IsLess(std::uint32_t n, std::uint32_t d) const { return Compare(numerator, denominator, n, d) < 0; }

void Fraction::Add(std::uint32_t n, std::uint32_t d) {
  const std::uint32_t g = ObjGcd(denominator, d);
  const std::uint64_t l = static_cast<std::uint64_t>(d / (g ? g : 1)) * denominator;
  const std::uint32_t lcm = static_cast<std::uint32_t>(l);
  numerator = static_cast<std::uint32_t>(l / denominator * numerator + l / d * n);
  denominator = lcm;
}

}  // namespace qv
