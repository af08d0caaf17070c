/*
 * Tests the text format of resource tables, the lookups in them and the filling of message
 * placeholders. Find and Try calls report a missing entry with an empty result, while Load calls
 * throw ResourceError.
 */
#include "platform/core/resources.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(Resources, ParsesStringsDataAndTexts) {
  auto t = ResourceTable::Parse(
      "# comment\n"
      "100 Cannot open %1:\\n%2\n"
      "101 tab\\there \\x41\n"
      "@data 7\n"
      "4e 46 \"ab\" w:0x1234 d:1\n"
      "@end\n"
      "@text help\n"
      "  kept as is\n"
      "@end\n");
  EXPECT_EQ(t.FindString(100), "Cannot open %1:\n%2");
  EXPECT_EQ(t.FindString(101), "tab\there A");
  ASSERT_NE(t.FindData(7), nullptr);
  // Bare pairs are hex bytes and quotes give characters; w: and d: write 16 and 32 bits with the
  // low byte first, so w:0x1234 becomes 34 12 and d:1 becomes 01 00 00 00.
  EXPECT_EQ(*t.FindData(7), (std::vector<std::uint8_t>{0x4e, 0x46, 'a', 'b', 0x34, 0x12, 1, 0, 0, 0}));
  EXPECT_EQ(t.FindText("help"), "  kept as is\n");
  EXPECT_FALSE(t.FindString(102));
  EXPECT_EQ(t.FindData(8), nullptr);
}

TEST(Resources, MalformedTablesAreRejected) {
  const char* bad[] = {
      "1 a\n1 b\n",           // repeated id
      "x text\n",             // not an id
      "@data 3\nzz\n@end\n",  // bad byte
      "@data 3\n01\n",        // no @end
      "5 bad \\q escape\n",
  };
  for (const char* text : bad) EXPECT_THROW(ResourceTable::Parse(text), ResourceError) << text;
}

TEST(Resources, FormatMessageArguments) {
  // Arguments are placed by their number, counted from 1, and a doubled percent sign gives a
  // single one.
  EXPECT_EQ(FormatMessage("%1 of %2 (100%%)", {"3", "7"}), "3 of 7 (100%)");
  EXPECT_EQ(FormatMessage("%2%1", {"a", "b"}), "ba");
  EXPECT_EQ(FormatMessage("%3 stays", {"a"}), "%3 stays");
}

TEST(Resources, ProgramTableLoadsAndMissingIdRaises) {
  EXPECT_EQ(LoadResString(57344), "Quavertone Studio");
  EXPECT_THROW(LoadResString(0xfffffff0u), ResourceError);
  EXPECT_FALSE(TryLoadResString(0xfffffff0u));
  EXPECT_THROW(LoadDataResource(0xfffffff0u), ResourceError);
}

}  // namespace
}  // namespace qv
