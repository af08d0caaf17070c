// The text dump of a store.

#include <gtest/gtest.h>

#include <string>

#include "score/store/records/clef.h"
#include "score/store/store_dump.h"
#include "score/store/tests/store_fixture.h"

namespace qv::test {
namespace {

TEST(StoreDump, StaffRecordsAndTotals) {
  OneStaffFixture f;
  // Append files the clef before the staff-end record, so the staff holds one sbeg, one clef and
  // one send, which is what the counts line and the totals must show.
  std::uint8_t* clef = f.Append(kTagClef);
  clef[clef_field::kCode] = 2;
  const std::string text = StoDumpSections(*f.store, true);
  EXPECT_NE(text.find("sections 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  system 0 staves 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("clef 12"), std::string::npos) << text;
  EXPECT_NE(text.find("    counts clef=1 sbeg=1 send=1\n"), std::string::npos) << text;
  // The system line holds the word "staves" too, so rfind picks its last use. Comparing from there
  // to the end proves that the totals close the dump.
  EXPECT_EQ(text.substr(text.rfind("staves ")), "staves 1 records clef=1 sbeg=1 send=1\n");
  // Without records: the counts but no record lines.
  const std::string brief = StoDumpSections(*f.store, false);
  EXPECT_EQ(brief.find("clef 12"), std::string::npos);
  EXPECT_NE(brief.find("counts clef=1"), std::string::npos);
}

}  // namespace
}  // namespace qv::test
