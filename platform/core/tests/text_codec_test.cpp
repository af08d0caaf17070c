/*
 * Checks conversion between Windows-1252 and UTF-8 in both directions, and the replacement
 * character for input that cannot be converted.
 */
#include "platform/core/text_codec.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(TextCodec, Cp1252RoundTrip) {
  struct Case {
    std::string cp1252;
    std::string utf8;
  } cases[] = {
      {"plain", "plain"},
      {"\x80", "\xE2\x82\xAC"},            // euro sign
      {"\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},  // été
      {"\x93q\x94", "\xE2\x80\x9Cq\xE2\x80\x9D"},
      {"\xFF", "\xC3\xBF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cp1252ToUtf8(c.cp1252), c.utf8);
    EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252);
  }
}

TEST(TextCodec, UnmappableAndMalformedBecomeReplacement) {
  // The literal is split because the hex escape would otherwise take the b after it as one more
  // digit.
  EXPECT_EQ(Utf8ToCp1252("a\xE4\xB8\xAD"
                         "b"),
            "a?b");                        // a CJK character
  EXPECT_EQ(Utf8ToCp1252("a\xC3"), "a?");  // cut sequence
  EXPECT_EQ(Utf8ToCp1252("\xFF", '_'), "_");
}

}  // namespace
}  // namespace qv
