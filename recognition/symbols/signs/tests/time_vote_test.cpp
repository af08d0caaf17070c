#include <gtest/gtest.h>

#include <vector>

#include "recognition/symbols/signs/time_signatures.h"

namespace qv::rec {
namespace {

struct VoteCase {
  const char* name;
  std::vector<int> results;
  bool accepted, symbol;
  int codeA, codeB;
};

TEST(TimeSignatureVote, SystemsAgreeOnOneSignature) {
  const VoteCase cases[] = {
      {"two 3/4 outvote an 8/4", {TimeCode(3, 4), TimeCode(3, 4), TimeCode(8, 4)}, true, false, 3, 4},
      {"8 and 3 tied: 3", {TimeCode(8, 4), TimeCode(3, 4)}, true, false, 3, 4},
      {"single staff reads both", {TimeCode(6, 8)}, true, false, 6, 8},
      {"nothing read", {0, 0, 0}, false, false, 0, 0},
      {"common time on most staves", {kCommonTime, kCommonTime, 0}, true, true, 0, kCommonTime},
      {"one cut C of three staves", {kAllaBreve, 0, 0}, false, true, 0, kAllaBreve},
      {"a lone 8/8 on two staves is too weak", {TimeCode(8, 8), 0}, false, false, 8, 8},
      {"a later index wins a tie", {TimeCode(2, 4), TimeCode(4, 4)}, true, false, 4, 4},
  };
  for (const VoteCase& c : cases) {
    const TimeVote v = RecVoteTimeSignatures(c.results);
    EXPECT_EQ(v.accepted, c.accepted) << c.name;
    if (!c.accepted) continue;
    EXPECT_EQ(v.symbol, c.symbol) << c.name;
    EXPECT_EQ(v.codeA, c.codeA) << c.name;
    EXPECT_EQ(v.codeB, c.codeB) << c.name;
  }
}

TEST(TimeSignatureVote, ReferenceStaffMatchesBothNumbersFirst) {
  const std::vector<int> r{TimeCode(8, 4), TimeCode(3, 8), TimeCode(3, 4)};
  EXPECT_EQ(RecReferenceStaff(r, {true, false, 3, 4}), 2);
  EXPECT_EQ(RecReferenceStaff(r, {true, false, 3, 2}), 1);
  EXPECT_EQ(RecReferenceStaff(r, {true, false, 5, 2}), -1);
  EXPECT_EQ(RecReferenceStaff({0, kAllaBreve}, {true, true, 0, kAllaBreve}), 1);
}

}  // namespace
}  // namespace qv::rec
