#include <gtest/gtest.h>

#include "recognition/symbols/signs/rests.h"

namespace qv::rec {
namespace {

TEST(RestSnap, BlockRestsMoveOntoTheNearestLine) {
  constexpr int kStaff = 80, q = kStaff / 4;  // one line space
  struct Case {
    const char* name;
    int kind, top, bottom;
    bool moved;
    int wantTop;
  };
  const Case cases[] = {
      {"whole rest half a space low hangs from line 2", rest::kWhole, q + q / 2, 2 * q, true, q},
      {"whole rest exactly on line 2", rest::kWhole, q, q + q / 2, true, q},
      {"whole rest two spaces above the staff stays", rest::kWhole, -2 * q, -q - q / 2, false, -2 * q},
      {"half rest a little high sits on the middle line", rest::kHalf, q + 4, 2 * q - 3, true, q + 7},
      {"half rest far below the staff stays", rest::kHalf, 7 * q, 7 * q + q / 2, false, 7 * q},
      {"quarter rests are never moved", rest::kQuarter, q + 3, 3 * q + 3, false, q + 3},
  };
  for (const Case& c : cases) {
    Rect16 r{100, static_cast<std::int16_t>(c.top), 120, static_cast<std::int16_t>(c.bottom)};
    RecSnapBlockRest(c.kind, kStaff, r);
    EXPECT_EQ(r.top, c.wantTop) << c.name;
    EXPECT_EQ(r.bottom - r.top, c.bottom - c.top) << c.name;
    EXPECT_EQ(r.left, c.moved ? 100 - q : 100) << c.name;
    EXPECT_EQ(r.right, c.moved ? 120 + q : 120) << c.name;
  }
}

}  // namespace
}  // namespace qv::rec
