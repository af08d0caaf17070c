/*
 * Checks the default text styles byte by byte and the lookups in the symbol catalogs. A style
 * table takes the process-wide lyric colour when it is built, so the style test sets that colour
 * before making its table.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/core/byte_order.h"
#include "score/objects/symbol_catalog.h"
#include "score/objects/text_style.h"
#include "score/store/record_tags.h"

namespace qv {
namespace {

TEST(TextStyles, FiveDefaultsByteForByte) {
  ObjSetLyricStyleColour(0x00FF0000);
  CTextStyleTable t;
  ASSERT_EQ(t.GetSize(), 5);
  struct Want {
    const char* name;
    std::int32_t height, weight;
    std::uint8_t italic;
    const char* face;
    std::uint32_t colour;
  };
  const Want want[5] = {{" Default", -16, 0, 0, "Times New Roman", 0},
                        {" Lyric", -13, 0, 0, "Times New Roman", 0x00FF0000},
                        {" Title (header)", -29, 700, 0, "Times New Roman", 0},
                        {" Composer name (header)", -21, 0, 1, "Arial", 0},
                        {" Instrument name", -14, 700, 1, "Times New Roman", 0}};
  // Each style is rebuilt by hand from zeroed bytes and compared whole, so a stray byte after a
  // name or between fields fails too. Negative heights pass through the unsigned cast as two's
  // complement.
  for (int i = 0; i < 5; ++i) {
    TextStyle expect{};
    std::memcpy(expect.data(), want[i].name, std::strlen(want[i].name));
    PutU32LE(expect.data() + 64, static_cast<std::uint32_t>(want[i].height));
    PutU32LE(expect.data() + 80, static_cast<std::uint32_t>(want[i].weight));
    expect[84] = want[i].italic;
    expect[87] = 1;
    std::memcpy(expect.data() + 92, want[i].face, std::strlen(want[i].face));
    PutU32LE(expect.data() + 124, want[i].colour);
    EXPECT_EQ(t[i], expect) << i;
  }
  ObjSetLyricStyleColour(0x000000FF);
  EXPECT_EQ(GetU32LE(t[1].data() + 124), 0x00FF0000u);  // existing tables keep theirs
  EXPECT_EQ(GetU32LE(CTextStyleTable()[1].data() + 124), 0x000000FFu);
  // The colour outlives the test, so it goes back to the value set at the top.
  ObjSetLyricStyleColour(0x00FF0000);
}

TEST(SymbolCatalog, Lookups) {
  EXPECT_EQ(TechniqueMarkCatalog().GetCount(), 25);
  EXPECT_EQ(TechniqueMarkCatalog().FindById(16536), 5);
  // With -1 the tag alone decides and index 5 is found; asking for 2 picks the entry after it. A
  // failed search gives -1, and an index without an entry gives null.
  EXPECT_EQ(LineMarkCatalog().FindByTag(kTagCres, -1), 5);
  EXPECT_EQ(LineMarkCatalog().FindByTag(kTagCres, 2), 6);
  EXPECT_EQ(DynamicMarkCatalog().FindByTag(kTagDyns, 1), 11);
  EXPECT_EQ(LineMarkCatalog().FindByTagAndKind(kTagAll8End, -1, '^'), 0);
  EXPECT_EQ(RepeatWordCatalog().FindById(1), -1);
  EXPECT_EQ(RepeatWordCatalog().GetEntry(12), nullptr);
  EXPECT_EQ(ObjMatchTagFilter(kTagSlur, false), 0);
  EXPECT_EQ(ObjMatchTagFilter(kTagSbeg, true), 0);
  EXPECT_EQ(ObjMatchTagFilter(kTagVrte, true), 0);
  EXPECT_EQ(ObjMatchTagFilter(kTagFing, true), 1);
  EXPECT_EQ(ObjMatchTagFilter(kTagAll8, true), 1);
}

}  // namespace
}  // namespace qv
