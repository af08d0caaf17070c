/*
 * Converts text between Windows-1252 and UTF-8. The table kHigh covers the codes 0x80 to 0x9F; the
 * other bytes equal their Unicode code points. Towards UTF-8 a byte is looked up and then encoded
 * by appendUtf8; on the way back nextCodePoint decodes and the table is searched in reverse.
 */
#include "platform/core/text_codec.h"

#include <cstdint>

namespace qv {
namespace {

// 0x80..0x9F; 0 marks the five codes Windows-1252 leaves undefined, which
// map to the C1 control of the same value, as Windows does.
constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// For the euro sign, 0x20AC, the three-byte branch gives 0xE0|2, 0x80|2 and 0x80|0x2C, which is E2
// 82 AC.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one code point; returns false (consuming one byte) on bad input.
bool nextCodePoint(std::string_view s, std::size_t& i, char32_t& c) {
  auto b = static_cast<std::uint8_t>(s[i]);
  int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  // One byte is consumed per failure, so the rest is examined again: a cut sequence E4 B8 at the
  // end yields two replacements.
  if (len == 0 || i + len > s.size()) {
    ++i;
    return false;
  }
  // The mask strips the length bits: for three bytes 0x7F >> 3 is 0x0F, so E2 leaves 2.
  c = len == 1 ? b : b & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    auto cb = static_cast<std::uint8_t>(s[i + k]);
    if ((cb & 0xC0) != 0x80) {
      ++i;
      return false;
    }
    c = (c << 6) | (cb & 0x3F);
  }
  i += len;
  return true;
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (char ch : in) {
    auto b = static_cast<std::uint8_t>(ch);
    char32_t c = b;
    if (b >= 0x80 && b < 0xA0 && kHigh[b - 0x80]) c = kHigh[b - 0x80];
    appendUtf8(out, c);
  }
  return out;
}

std::string Utf8ToCp1252(std::string_view in, char replacement) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    char32_t c = 0;
    if (!nextCodePoint(in, i, c)) {
      out += replacement;
      continue;
    }
    if (c < 0x80 || (c >= 0xA0 && c < 0x100)) {
      out += static_cast<char>(c);
      continue;
    }
    char mapped = replacement;
    for (int k = 0; k < 32; ++k) {
      // An undefined slot matches the control code of its own value, so 0x81 survives a round
      // trip.
      if (kHigh[k] ? kHigh[k] == c : c == char32_t(0x80 + k)) {
        mapped = static_cast<char>(0x80 + k);
        break;
      }
    }
    out += mapped;
  }
  return out;
}

}  // namespace qv
